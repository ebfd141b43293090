var a: array of Integer;
PrintLn(a.Copy.Length);
PrintLn(a.Copy(0).Length);
