procedure Nothing; helper;
begin
end;
function Twice(i: Integer): Integer; helper;
begin
  Result := i * 2;
end;
PrintLn(Integer.Twice);
