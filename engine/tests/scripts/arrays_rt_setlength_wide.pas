var a: array of Integer := [1];
var n := 4294967296;
a.SetLength(n);
