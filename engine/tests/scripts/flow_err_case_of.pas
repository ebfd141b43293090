var i := 1;
case i
  1: PrintLn('x');
end;
