var a: array of Integer := [3, 1, 2, 5, 4];
function Evil(x, y: Integer): Integer;
begin
  a.Clear;
  Result := x - y;
end;
a.Sort(Evil);
PrintLn('not reached');
