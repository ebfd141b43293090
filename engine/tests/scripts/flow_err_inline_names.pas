procedure P(i: Integer);
begin
  for var i := 1 to 2 do ;
end;
var k := 1;
begin
  for var k := 1 to 2 do ;
end;
