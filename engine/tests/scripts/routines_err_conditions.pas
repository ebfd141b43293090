function F(x: Integer): Integer;
require
  x;
  x > 0 : 12;
  True;
begin
  Result := x;
end;
