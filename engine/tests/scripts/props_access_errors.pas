type TPoint = class
private
  FX: Integer;
  FName: String;
public
  property X: Integer read FX;
  property Name: String write FName;
end;

var p := TPoint.Create;
p.X := 3;
PrintLn(p.Name);
p.X += 1;
