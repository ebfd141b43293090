// Loops, ifs and blocks whose statements are Integer stores and steps:
// break, continue and exit between them, an error in the middle of a
// block, and steps of variables that are not Integer frame variables.
type TColor = (Red, Green, Blue);

var total: Integer;

function FirstOver(limit: Integer): Integer;
var k, s: Integer;
begin
  k := 0;
  s := 0;
  while True do
  begin
    Inc(k);
    s := s + k;
    if s > limit then Exit(k);
  end;
end;

procedure Counts;
var i, j, n, odd: Integer;
    c: TColor;
    a: array [0..4] of Integer;
begin
  n := 0;
  odd := 0;
  for i := 1 to 10 do
  begin
    if i mod 2 = 0 then Continue;
    Inc(odd);
    if i > 7 then Break;
    n := n + i;
  end;
  PrintLn(IntToStr(n) + ' ' + IntToStr(odd) + ' ' + IntToStr(i));
  j := 10;
  repeat
    Dec(j, 3);
  until j < 0;
  PrintLn(j);
  i := 0;
  while i < 5 do
  begin
    a[i] := i * i;
    i := i + 2;
  end;
  for i := 0 to 4 do
    if a[i] <> 0 then Inc(total, a[i]) else Dec(total);
  PrintLn(total);
  c := Red;
  Inc(c);
  Inc(c);
  PrintLn(Ord(c));
end;

procedure Nested;
var k: Integer;

  procedure Step;
  begin
    Inc(k, 2);
    Inc(total);
  end;

begin
  k := 1;
  while k < 9 do Step;
  PrintLn(IntToStr(k) + ' ' + IntToStr(total));
end;

var g: array [0..4] of Integer;
var gi: Integer;

begin
  total := 0;
  PrintLn(FirstOver(20));
  Counts;
  Nested;
  // The stores before the failing one stay done.
  gi := 0;
  try
    while True do
    begin
      Inc(gi);
      g[gi] := gi;
    end;
  except
    on E: Exception do PrintLn(IntToStr(gi) + ' ' + IntToStr(g[4]) + ' ' + E.Message);
  end;
end.
