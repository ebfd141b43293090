procedure Check(x: Integer);
begin
  Assert(x > 0, 'x must be positive');
end;
try
  Check(0);
except
  on E: EAssertionFailed do PrintLn(E.ClassName + ': ' + E.Message);
end;
PrintLn('after');
