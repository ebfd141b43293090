Print(1);
Print(' ');
PrintLn(2.5);
var s := 'x';
PrintLn(s + 'y');
PrintLn((3));
PrintLn('');
PrintLn(-4);
