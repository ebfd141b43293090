type TA = record
  X: Integer
  Y: Integer;
end;
