var b := True;
PrintLn(b < False);
PrintLn('a' - 'b');
PrintLn(1.5 div 2);
var s := 'x';
s -= 'y';
PrintLn(1 = 'a');
