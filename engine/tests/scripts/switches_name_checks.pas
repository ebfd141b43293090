var x := 1;
begin
  var x := 2;
  PrintLn(x);
end;
var x: Integer;
var length: Integer;
