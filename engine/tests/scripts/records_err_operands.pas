type TA = record
  X: Integer;
end;
var a, b: TA;
PrintLn(a = b);
var v: Variant := a;
PrintLn(a.Z);
