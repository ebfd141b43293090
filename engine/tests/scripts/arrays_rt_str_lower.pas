var s := 'abc';
var i := 0;
PrintLn(s[i]);
