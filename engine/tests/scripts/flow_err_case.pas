var i := 1;
case i of
  'a': PrintLn('a');
  1..'z': PrintLn('b');
  'c'..'d': PrintLn('c');
  2.5: PrintLn('float label is allowed');
end;
case i of
  1: PrintLn('x')
  2: PrintLn('y');
end;
