var i: Integer;
for i := 1 to 10 do begin
  Print(i);
  if i = 3 then exit;
end;
PrintLn('not reached');
