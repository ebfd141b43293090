var a: array of Integer := [1, 2, 3];
var i := 3;
a[i] := 4;
