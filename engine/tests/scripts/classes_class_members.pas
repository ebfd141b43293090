type TCounter = class
  class var Count: Integer;
  class var Title: String := 'counter';
  const Step = 2;
  class const Limit: Integer = 10;
  Value: Integer;
end;
TCounter.Count := TCounter.Count + TCounter.Step;
PrintLn(TCounter.Count);
PrintLn(TCounter.Title);
PrintLn(TCounter.Limit);
var c := TCounter.Create;
PrintLn(c.Step * 3);
