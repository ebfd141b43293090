procedure Check(x: Integer);
begin
  Assert(x > 0, 'x must be positive');
end;
Check(1);
PrintLn('one');
Check(0);
PrintLn('not reached');
