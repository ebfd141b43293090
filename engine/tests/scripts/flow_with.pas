with a := 3, b: Integer = 4 do
  PrintLn(a * b);
with s := 'x' do begin
  s := s + 'y';
  PrintLn(s);
end;
var a := 'outer';
with a := 10 do PrintLn(a + 1);
PrintLn(a);
with unused := 5 do PrintLn('body');
with y: Integer do PrintLn('b');
