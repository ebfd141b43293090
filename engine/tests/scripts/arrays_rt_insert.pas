var a: array of Integer := [1, 2];
a.Insert(3, 5);
