procedure Fail;
begin
  raise Exception.Create('boom');
end;
try
  PrintLn('start');
  Fail;
finally
  PrintLn('cleanup');
end;
