var a: array of Integer := [1, 2, 3];
a.Delete(1, 2);
PrintLn(a.Length);
a := [1, 2, 3];
a.Delete(1, 3);
