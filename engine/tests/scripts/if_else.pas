var n := 5;
if n > 3 then PrintLn('big');
if n > 10 then PrintLn('huge') else PrintLn('not huge');
if n = 5 then
  begin
    PrintLn('five');
    if n mod 2 = 1 then PrintLn('odd') else PrintLn('even');
  end
else
  PrintLn('other');
if n < 0 then else PrintLn('only else');
if not (n < 0) then PrintLn('not negative');
