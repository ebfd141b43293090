function SafeDiv(a, b: Integer): Integer;
require
  b <> 0 : 'b must not be zero';
  a >= 0;
begin
  Result := a div b;
ensure
  Result * b <= a;
  Result <= old a : 'grew';
end;

var x := SafeDiv(10, 2);
PrintLn(x);
x := SafeDiv(-1, 1);
PrintLn('not reached');
