var a: array of Integer := [1, 2, 3];
a.Delete(0, -1);
