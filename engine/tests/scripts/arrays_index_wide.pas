var a: array [0..3] of Integer;
var i := 4294967296;
a[0] := 42;
PrintLn(a[i - 4294967296]);
PrintLn(a[i]);
