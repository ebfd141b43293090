begin
  PrintLn(1)
  PrintLn(2);
end;
