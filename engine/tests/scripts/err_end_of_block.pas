begin
  PrintLn('open');
