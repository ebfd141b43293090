var a: array [5..7] of Integer;
var i := 8;
a[i] := 1;
