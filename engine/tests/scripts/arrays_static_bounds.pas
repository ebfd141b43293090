var a: array [5..7] of Integer;
var i := 4;
a[5] := 1;
a[7] := 3;
PrintLn(a[5] + a[7]);
PrintLn(a[i]);
