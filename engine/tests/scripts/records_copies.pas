type TPoint = record
  X, Y: Integer;
  function Sum: Integer;
end;
function TPoint.Sum: Integer; begin Result := X + Y; end;
procedure Bump(var p: TPoint); begin p.X := p.X + 10; end;
var a, b: TPoint;
a.X := 1; a.Y := 2;
b := a;
b.X := 5;
PrintLn(a.X);
PrintLn(b.X);
Bump(a);
PrintLn(a.Sum);
var arr: array of TPoint;
arr.Add(a);
arr[0].Y := 7;
PrintLn(arr[0].Sum);
PrintLn(a.Y);
