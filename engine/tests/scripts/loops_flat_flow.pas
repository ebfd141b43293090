// Loops nested in loops, with break, continue and exit taken directly, from
// inside try, case and with-table blocks, and from routines; loop variables
// and bounds changed by the body; a loop run again by a recursive call from
// its own body; globals of the main program and of routines.
procedure Nesting;
var i, j, k, n: Integer;
    s: String;
begin
  s := '';
  for i := 1 to 4 do
  begin
    j := 0;
    while True do
    begin
      Inc(j);
      if j > i then Break;
      if j = 2 then Continue;
      k := 0;
      repeat
        Inc(k);
        if k = 2 then Continue;
        if (i = 4) and (k = 3) then Break;
        s := s + IntToStr(i) + IntToStr(j) + IntToStr(k) + ' ';
      until k >= j;
    end;
  end;
  PrintLn(s);
  // Break and continue from statements that run as their own nodes.
  n := 0;
  for i := 1 to 10 do
  begin
    try
      if i = 3 then Continue;
      if i = 8 then Break;
      Inc(n, i);
    finally
      Inc(n, 100);
    end;
    case i mod 3 of
      0: Continue;
      1: Inc(n);
    end;
    Inc(n, 1000);
  end;
  PrintLn(IntToStr(n) + ' ' + IntToStr(i));
  // A block with a table of its own as the body.
  n := 0;
  for i := 1 to 5 do
  begin
    var d := i * 2;
    if d = 6 then Continue;
    n := n + d;
    var e := n;
    if e > 12 then Break;
  end;
  PrintLn(IntToStr(n) + ' ' + IntToStr(i));
end;

function FindPair(target: Integer): String;
var i, j: Integer;
begin
  Result := 'none';
  for i := 0 to 9 do
    for j := i to 9 do
      if i * j = target then
      begin
        Result := IntToStr(i) + 'x' + IntToStr(j);
        Exit;
      end;
end;

function CountTo(limit: Integer): Integer;
begin
  Result := 0;
  while True do
  begin
    Inc(Result);
    try
      if Result >= limit then Exit;
    finally
      Inc(Result, 10);
    end;
  end;
end;

procedure Changes;
var i, hi, step: Integer;
    s: String;
begin
  // The bound is read once; the variable the body changes moves the loop.
  s := '';
  hi := 5;
  for i := 1 to hi do
  begin
    s := s + IntToStr(i);
    hi := 2;
    if i = 2 then i := 4;
  end;
  PrintLn(s + ' ' + IntToStr(i));
  s := '';
  for i := 10 downto 1 do
  begin
    s := s + IntToStr(i) + ' ';
    Dec(i, 2);
  end;
  PrintLn(s + IntToStr(i));
  step := 3;
  s := '';
  for i := 1 to 12 step step do
  begin
    s := s + IntToStr(i) + ' ';
    step := 1;
  end;
  PrintLn(s + IntToStr(i));
  s := '';
  for i := 20 downto 1 step 7 do s := s + IntToStr(i) + ' ';
  PrintLn(s + IntToStr(i));
  // A loop that never runs leaves the variable at the first value.
  for i := 5 to 4 do PrintLn('never');
  PrintLn(i);
  for i := 4 downto 5 do PrintLn('never');
  PrintLn(i);
end;

var depth: Integer;

procedure Again(level: Integer);
var i, sum: Integer;
begin
  sum := 0;
  for i := 1 to 3 do
  begin
    sum := sum + i * level;
    if (level < 3) and (i = 2) then Again(level + 1);
  end;
  Inc(depth);
  PrintLn('level ' + IntToStr(level) + ': ' + IntToStr(sum) + ' ' + IntToStr(i));
end;

// Globals of the main program and of routines, and counted loops over
// them, in code at the top level.
var gi, gn: Integer;
var ga: array [0..3] of Integer;

procedure Globals;
var i: Integer;
begin
  for i := 0 to 3 do
  begin
    ga[i] := ga[i] + i;
    Inc(gn);
  end;
end;

begin
  Nesting;
  PrintLn(FindPair(12));
  PrintLn(FindPair(100));
  PrintLn(CountTo(3));
  Changes;
  Again(1);
  PrintLn(depth);
  for gi := 1 to 3 do Globals;
  gi := 0;
  while gi < 4 do
  begin
    ga[gi] := ga[gi] * 10 + gn;
    Inc(gi);
  end;
  PrintLn(IntToStr(ga[0]) + ' ' + IntToStr(ga[1]) + ' ' + IntToStr(ga[2]) + ' ' + IntToStr(ga[3]));
end.
