function Classify(i: Integer): String;
begin
  case i of
    0: exit('zero');
    1..9: exit 'small';
  end;
  Result := 'big';
end;

function FirstOver(limit: Integer): Integer;
var i: Integer;
begin
  for i := 1 to 100 do
    while True do begin
      if i * i > limit then exit(i);
      break;
    end;
  Result := -1;
end;

procedure Count(n: Integer);
var i: Integer;
begin
  for i := 1 to n do begin
    if i > 3 then exit;
    Print(i);
  end;
  Print('never');
end;

PrintLn(Classify(0));
PrintLn(Classify(5));
PrintLn(Classify(50));
PrintLn(FirstOver(50));
Count(10);
PrintLn('');
PrintLn('after');
