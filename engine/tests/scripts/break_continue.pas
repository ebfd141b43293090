var i: Integer;
for i := 1 to 10 do begin
  if i mod 2 = 0 then continue;
  if i > 7 then break;
  Print(i);
end;
PrintLn('');
var n := 0;
while True do begin
  n += 1;
  if n >= 4 then break;
end;
PrintLn(n);
repeat
  n -= 1;
  if n = 2 then continue;
  Print(n);
until n <= 0;
PrintLn('');
