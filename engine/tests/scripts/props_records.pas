type TVec = record
  FX, FY: Integer;
  function GetLen2: Integer;
  property X: Integer read FX write FX;
  property Y: Integer read FY write (FY := Value * 2);
  property Len2: Integer read GetLen2;
  property Sum: Integer read (FX + FY);
  property Auto: Integer;
end;

function TVec.GetLen2: Integer;
begin
  Result := FX * FX + FY * FY;
end;

var v: TVec;
v.X := 3;
v.Y := 2;
PrintLn(v.Y);
PrintLn(v.Len2);
PrintLn(v.Sum);
v.Auto := 9;
PrintLn(v.Auto);
