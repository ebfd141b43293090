type TPoint = class
  X, Y: Integer;
end;
var p := TPoint.Create;
p.X := 3; p.Y := p.X + 1;
PrintLn(p.X + p.Y);

type TDefaults = class
  A, B: Integer = 5;
  Name := 'none';
  Ratio: Float = 2;
  private
    Hidden: Boolean = True;
  public
    Flag: Boolean;
end;
var d := TDefaults.Create;
PrintLn(d.A + d.B);
PrintLn(d.Name);
PrintLn(d.Ratio);
PrintLn(d.Flag);
d.Name := 'set';
PrintLn(d.Name);
