var a: array of Integer := [4];
PrintLn(a.Pop);
PrintLn(a.Pop);
