var a: array of Integer := [1, 2, 3];
var i := -1;
PrintLn(a[i]);
