var s := 'ab';
var n := 1 shl 40;
PrintLn(StringOfString(s, 3));
PrintLn(DupeString(s, n));
PrintLn('not reached');
