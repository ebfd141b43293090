var a: array of Integer;
PrintLn('y' in a);
