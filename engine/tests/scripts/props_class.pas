type TCounter = class
private
  class var FCount: Integer;
public
  class property Count: Integer read FCount write FCount;
  class property Auto: Integer := 5;
  class property Other: String;
end;

TCounter.Count := 3;
PrintLn(TCounter.Count);
PrintLn(TCounter.Auto);
TCounter.Auto := TCounter.Auto + 1;
PrintLn(TCounter.Auto);
TCounter.Other := 'x';
PrintLn(TCounter.Other);
var c := TCounter.Create;
PrintLn(c.Count);
