var i := 7;
var s := -2;
PrintLn('before');
for i := 1 to 3 step s do PrintLn(i);
PrintLn('not reached');
