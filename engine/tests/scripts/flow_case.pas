var i: Integer;
for i := 0 to 12 do begin
  case i of
    0: Print('zero');
    1, 2, 5..7: Print('few');
    8..9, 11: begin
      Print('many');
    end;
  else
    Print('other');
  end;
  Print(' ');
end;
PrintLn('');
var s := 'beta';
case s of
  'alpha': PrintLn('A');
  'beta', 'gamma': PrintLn('B or G');
else
  PrintLn('?');
end;
case 'Beta' of
  'beta': PrintLn('lower');
  'Beta': PrintLn('upper');
end;
case 'm' of
  'a'..'l': PrintLn('first half');
  'm'..'z': PrintLn('second half');
end;
var f := 2.5;
case f of
  1..2: PrintLn('1-2');
  2.5: PrintLn('two and a half');
end;
var b := i > 5;
case b of
  True: PrintLn('yes');
  False: PrintLn('no');
end;
i := 12;
case i of
  12: PrintLn('twelve first');
  10..20: PrintLn('range second');
end;
var n := 0;
while True do begin
  n += 1;
  case n of
    3: break;
  end;
end;
PrintLn(n);
case n of
  1: PrintLn('one');
end;
PrintLn('end');
