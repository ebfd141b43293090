type TA = record
  X: Integer;
  class X2: Integer;
end;
