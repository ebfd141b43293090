program P;
var
  a: Integer;
  b: String = 'x';
const
  C = 3;
  D = C * 2;
begin
  a := D;
  PrintLn(a);
  PrintLn(b);
end.
