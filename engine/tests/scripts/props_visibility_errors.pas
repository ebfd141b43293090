type TBase = class
protected
  FX: Integer;
  property X: Integer read FX write FX;
public
  property Y: Integer read FX;
end;

type TBad = class(TBase)
protected
  property Y;
  property FX;
  property Nope;
end;

var b := TBase.Create;
b.X := 1;
