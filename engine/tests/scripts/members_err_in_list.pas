var x := 4;
PrintLn(x in ['a', 2]);
PrintLn(x in [1, 2);
