var d: array of Integer;
var i := 4294967296;
d.SetLength(2);
d[0] := 42;
PrintLn(d[0]);
PrintLn(d[i]);
