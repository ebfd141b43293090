type TPoint = record
  X, Y: Integer;
end;
type TPointHelper = record helper for TPoint
  function Sum: Integer;
  class function Origin: String;
end;

function TPointHelper.Sum: Integer;
begin
  Result := X + Y;
end;

class function TPointHelper.Origin: String;
begin
  Result := 'origin';
end;

var p: TPoint;
p.X := 3;
p.Y := 4;
PrintLn(p.Sum);
PrintLn(TPoint.Origin);
PrintLn(p.Origin);
