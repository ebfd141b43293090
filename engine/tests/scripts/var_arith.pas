var x := 1 + 2 * 3;
x += 1;
var s := 'a' + 'b';
PrintLn(x);
PrintLn(s);
