procedure P;
var x: Integer;
begin
  x := 1;
