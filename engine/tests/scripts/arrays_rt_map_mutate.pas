var a: array of Integer := [3, 1, 2];
function Shrink(x: Integer): Integer;
begin
  a.SetLength(1);
  Result := x;
end;
var m := a.Map(Shrink);
PrintLn('not reached');
