type TBase = class
protected
  FX: Integer;
  property X: Integer read FX write FX;
public
  property Y: Integer read FX;
end;

type TDerived = class(TBase)
public
  property X;
end;

var d := TDerived.Create;
d.X := 4;
PrintLn(d.X);
PrintLn(d.Y);
