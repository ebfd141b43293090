var a: array of Integer := [1, 2];
a.Swap(1, 2);
