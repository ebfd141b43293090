type TDay = (Mon, Tue, Wed, Thu);
var d: TDay;
for d in TDay do
  case d of
    Mon: Print('M');
    Tue..Wed: Print('-');
  else
    Print('T');
  end;
PrintLn('');
var v: Variant := 'x';
case v of
  'x': PrintLn('ex');
  1: PrintLn('one');
end;
v := 3;
case v of
  1..5: PrintLn('low');
end;
