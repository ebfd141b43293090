var a := 1;
Assert(a = 2);
PrintLn('not reached');
