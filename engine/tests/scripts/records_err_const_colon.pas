type TA = record
  X, Y: Integer;
end;
const C: TA = (X 1);
