begin
  var y := 1;
end;
PrintLn(y);
