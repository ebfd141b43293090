var a: array of Integer;
var n := -2;
a.SetLength(n);
