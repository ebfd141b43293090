type TPoint = class
private
  FX, FY: Integer;
  FName: String;
public
  property X: Integer read FX write FX;
  property Y: Integer read FY;
  property Z: Integer;
  property Name: String read FName write FName;
  property Label: String write FName;
  property Nick: String read Name write Name;
end;

var p := TPoint.Create;
p.X := 3;
p.Z := 7;
p.Z := p.Z + p.X;
p.Name := 'alpha';
PrintLn(p.X);
PrintLn(p.Y);
PrintLn(p.Z);
PrintLn(p.Name);
p.Label := 'beta';
PrintLn(p.Nick);
p.Nick := 'gamma';
PrintLn(p.Name);
