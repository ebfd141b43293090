var i: Integer;
var total := 0;
for i := 1 to 100 do total += i;
PrintLn(total);
for i := 5 downto 1 do Print(i);
PrintLn('');
for i := 0 to 10 step 3 do Print(i);
PrintLn('');
for i := 10 downto 0 step 4 do Print(i);
PrintLn('');
for i := 3 to 1 do PrintLn('never');
for var j := 1 to 3 do begin
  Print(j * j);
  Print(' ');
end;
PrintLn('');
