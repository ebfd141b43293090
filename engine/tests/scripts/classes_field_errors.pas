type TBad = class
  A: Integer;
  A: String;
  B;
  C: Integer = 'x';
  D := nil;
  E: Float = 3;
  F, G: Integer = 1; external 'x';
  H: Integer; external 42;
end;
