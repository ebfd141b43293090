type TBag = class
  X: Integer;
  class operator += Integer uses X;
end;
