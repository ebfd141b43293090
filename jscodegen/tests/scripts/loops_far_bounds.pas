// Counted loops with a bound beyond 2^53, where adding 1 no longer changes a
// JavaScript number, end after as many iterations as in the interpreter.
var n := 0;
var i: Integer;
for i := High(Integer) - 2 to High(Integer) do n += 1;
PrintLn(n);
n := 0;
for i := Low(Integer) + 1 downto Low(Integer) do n += 1;
PrintLn(n);
n := 0;
for i := High(Integer) - 10 to High(Integer) step 4 do n += 1;
PrintLn(n);
n := 0;
for i := High(Integer) to High(Integer) - 1 do n += 1;
PrintLn(n);
for i := Low(Integer) to 0 do begin
  n += 1;
  if n = 5 then Break;
end;
PrintLn(n);
