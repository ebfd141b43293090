// Integer elements of static arrays read, written, copied, stepped and
// compared in loop and if conditions: local, global, parent-frame and var
// parameter arrays, indexes as variables, constants and variable plus or
// minus a constant, low bounds other than 0, and the bound errors on the way.
type TRow = array [-2..3] of Integer;

var g: array [5..9] of Integer;
var gi: Integer;

function Bump: Integer;
begin
  Inc(gi);
  Result := 100 + gi;
end;

// A local array large enough to grow the stack while a caller's element
// store waits for its value.
function Deep(n: Integer): Integer;
var big: array [0..5000] of Integer;
begin
  big[n] := n;
  if n > 0 then Result := Deep(n - 1) + big[n] else Result := 0;
end;

procedure Show(const title: String; const r: TRow);
var i: Integer;
    s: String;
begin
  s := title + ':';
  for i := -2 to 3 do s := s + ' ' + IntToStr(r[i]);
  PrintLn(s);
end;

procedure Fill(var r: TRow);
var i: Integer;
begin
  for i := -2 to 3 do r[i] := i * 10;
  i := 4;
  r[i - 3] := r[-2] + 1;
end;

procedure Locals;
var a, b: TRow;
    i, j, k, t: Integer;

  procedure Nested;
  begin
    a[1] := a[1] + 1000;
    PrintLn(a[1]);
  end;

begin
  Show('fresh', a);
  for i := -2 to 3 do a[i] := i;
  i := -2;
  j := 3;
  while i < j do
  begin
    t := a[i];
    a[i] := a[j];
    a[j] := t;
    Inc(i);
    Dec(j);
  end;
  Show('reversed', a);
  for i := -2 to 2 do b[i + 1] := a[i];
  b[-2] := a[3];
  Show('rotated', b);
  for i := 3 downto -1 do b[i - 1] := b[i];
  Show('shifted', b);
  k := 1;
  b[0] := 2 + k;
  b[1 + k] := 7;
  Show('sums', b);
  Inc(b[k]);
  Dec(b[k + 1], 3);
  Inc(b[-2], 5);
  Show('stepped', b);
  k := 0;
  while b[k] <> 0 do Dec(b[k]);
  repeat
    Inc(k);
  until a[k] = 0;
  if b[0] = 0 then PrintLn('zero at ' + IntToStr(k));
  if a[-2] > b[-1] then PrintLn('greater') else PrintLn('not greater');
  if a[-2] <= 3 then PrintLn('at most 3') else PrintLn('more than 3');
  k := 0;
  while k < 3 do Inc(k);
  while k >= 0 do Dec(k);
  PrintLn(k);
  Nested;
  Fill(a);
  Show('filled', a);
  a[0] := Deep(1000);
  PrintLn(a[0]);
  i := 0;
  a[i] := Deep(500) + a[i + 1];
  PrintLn(a[i]);
end;

// Float, String and Boolean elements keep their own paths.
procedure Others;
var f: array [1..3] of Float;
    s: array [0..2] of String;
    b: array [0..1] of Boolean;
    i: Integer;
begin
  for i := 1 to 3 do f[i] := i / 4;
  f[1] := f[2] + f[3];
  s[0] := 'x';
  for i := 1 to 2 do s[i] := s[i - 1] + 'y';
  b[1] := s[2] = 'xyy';
  PrintLn(FloatToStr(f[1]) + ' ' + s[2] + ' ' + BoolToStr(b[1]) + ' ' + BoolToStr(b[0]));
end;

var e: array [1..4] of Integer;
var i, j, n: Integer;

begin
  Locals;
  Others;
  // Bound errors, raised at the top level.
  for n := 0 to 10 do
    try
      i := 5;
      j := 0;
      case n of
        0: PrintLn(e[i]);
        1: PrintLn(e[j]);
        2: e[i] := 1;
        3: e[j] := e[1];
        4: e[i - 5] := 2;
        5: e[j + 1] := e[i + 1];
        6: e[4] := e[j];
        7: Inc(e[i]);
        8: while e[j] = 0 do Inc(j);
        9: for j := 4 downto 0 do Inc(e[j], 2);
      else
        if e[i] > 0 then PrintLn('no');
      end;
    except
      on E: Exception do PrintLn(E.Message);
    end;
  PrintLn(IntToStr(e[1]) + ' ' + IntToStr(e[4]));
  // Global arrays: frame cells of the main program.
  for gi := 5 to 9 do g[gi] := gi * gi;
  gi := 9;
  g[gi] := g[5] + g[gi - 3];
  gi := 5;
  // The element is chosen before the value moves the index.
  g[gi] := Bump;
  PrintLn(IntToStr(g[5]) + ' ' + IntToStr(g[6]) + ' ' + IntToStr(g[9]) + ' ' + IntToStr(gi));
  gi := 0;
  g[gi] := 1;
end.
