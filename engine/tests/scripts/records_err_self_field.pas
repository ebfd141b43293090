type TA = record
  X: Integer;
  Next: TA;
end;
