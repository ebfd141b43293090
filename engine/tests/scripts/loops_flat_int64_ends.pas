// Counted loops at the ends of the Integer range end instead of wrapping,
// the variable keeping its last value; Integer steps in loops wrap.
procedure Ends;
var i, n: Integer;
begin
  n := 0;
  for i := High(Integer) - 2 to High(Integer) do Inc(n);
  PrintLn(IntToStr(n) + ' ' + IntToStr(i));
  n := 0;
  for i := Low(Integer) + 1 downto Low(Integer) do Inc(n);
  PrintLn(IntToStr(n) + ' ' + IntToStr(i));
  n := 0;
  for i := High(Integer) - 5 to High(Integer) step 4 do Inc(n);
  PrintLn(IntToStr(n) + ' ' + IntToStr(i));
  // Integer steps that wrap.
  n := High(Integer);
  i := 0;
  while i < 2 do
  begin
    Inc(n);
    Inc(i);
  end;
  PrintLn(n);
  n := Low(Integer);
  repeat
    n := n - 1;
  until n > 0;
  PrintLn(n);
end;

begin
  Ends;
end.
