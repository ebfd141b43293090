function Deep(n: Integer): Integer;
begin
  Result := Deep(n + 1);
end;

PrintLn('start');
PrintLn(Deep(0));
