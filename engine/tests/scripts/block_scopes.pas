var x := 'outer';
begin
  var y := 'inner';
  PrintLn(x + ' ' + y);
end;
begin
  var y := 2;
  PrintLn(y);
end;
