procedure Work;
begin
  try
    PrintLn('working');
    exit;
  finally
    PrintLn('cleanup');
  end;
  PrintLn('not reached');
end;

function Compute(n: Integer): Integer;
begin
  Result := 0;
  try
    if n > 0 then exit(n * 2);
    Result := -1;
  finally
    PrintLn('finally of Compute');
  end;
end;

Work;
PrintLn(Compute(4));
PrintLn(Compute(0));
var i: Integer;
for i := 1 to 5 do begin
  try
    if i = 2 then continue;
    if i = 4 then break;
    Print(i);
  finally
    Print('f');
  end;
end;
PrintLn('');
try
  for i := 1 to 3 do
    if i = 2 then break;
finally
  PrintLn(i);
end;
