var q, r: Integer;
var z := 0;
DivMod(7, 2, q, r);
PrintLn(q * 10 + r);
DivMod(7, z, q, r);
PrintLn('not reached');
