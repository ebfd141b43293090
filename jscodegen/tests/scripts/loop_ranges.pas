// Index checks that loops make unnecessary are left out, and only those:
// a loop variable the body changes, a bound beyond the array, or code the
// body calls that could change the variable still reach the checks.
var s: array[0..3] of Integer;
var g: Integer;

procedure Bump(var v: Integer);
begin
  v := v + 5;
end;

procedure Outer;
var k: Integer;
  procedure Skip;
  begin
    k := k + 5;
  end;
begin
  try
    for k := 0 to 3 do begin s[k] := k; Skip; s[k] := 1; end;
  except on E: Exception do PrintLn(E.ClassName + ' in a nested change'); end;
end;

procedure Global;
begin
  g := g + 5;
end;

type TTouch = class
  destructor Destroy; override;
end;

destructor TTouch.Destroy;
begin
  g := g + 5;
  inherited Destroy;
end;

var i, j, n, sum: Integer;
for i := 0 to 3 do s[i] := i * 10;
sum := 0;
for i := 0 to 2 do
  for j := i + 1 to 3 do sum := sum + s[i] * s[j] + s[j - i];
PrintLn(sum);
for i := 3 downto 0 do sum := sum - s[i] + s[3 - i];
PrintLn(sum);

n := 4;
try for i := 0 to n do s[i] := i; except on E: Exception do PrintLn(E.Message); end;
try for i := 1 to 3 do sum := s[i + 1]; except on E: Exception do PrintLn(E.Message); end;
try for i := 2 downto -1 do sum := s[i]; except on E: Exception do PrintLn(E.Message); end;
try for i := 0 to 3 do begin if i = 2 then i := 5; s[i] := 0; end; except on E: Exception do PrintLn(E.Message); end;
try for i := 0 to 3 do begin Inc(i, 2); s[i] := 0; end; except on E: Exception do PrintLn(E.Message); end;
try for i := 0 to 3 do begin Bump(i); s[i] := 0; end; except on E: Exception do PrintLn(E.Message); end;
try for g := 0 to 3 do begin Global; s[g] := 0; end; except on E: Exception do PrintLn(E.Message); end;
var touch := TTouch.Create;
try for g := 0 to 3 do begin touch.Free; s[g] := 0; end; except on E: Exception do PrintLn(E.Message); end;
Outer;
for i := 0 to 3 do s[i] := i;
for i := 0 to 3 do PrintLn(IntToStr(s[i]) + IntToStr(s[3 - i]));

// While loops whose counters close in on each other, and for loops with a
// bound known only when they start, run unchecked when the values on entry
// keep every index in bounds; otherwise the checks still report.
procedure Reverse(lo, hi: Integer);
var a, b, t: Integer;
begin
  a := lo;
  b := hi;
  while a < b do begin t := s[a]; s[a] := s[b]; s[b] := t; Inc(a); Dec(b); end;
  PrintLn(IntToStr(s[0]) + IntToStr(s[1]) + IntToStr(s[2]) + IntToStr(s[3]));
end;

var a, b, m, t: Integer;
for a := 0 to 3 do s[a] := a;
Reverse(0, 3);
Reverse(1, 2);
try a := 1; b := 4; while a < b do begin t := s[a]; s[a] := s[b]; s[b] := t; Inc(a); Dec(b); end;
except on E: Exception do PrintLn(E.Message); end;
try a := -1; b := 2; while a < b do begin t := s[a]; s[a] := s[b]; s[b] := t; Inc(a); Dec(b); end;
except on E: Exception do PrintLn(E.Message); end;
m := 0;
a := 4;
while a <> 0 do begin m := m + s[a - 1]; Dec(a); end;
PrintLn(m);
try a := 5; while a <> 0 do begin m := s[a - 1]; Dec(a); end; except on E: Exception do PrintLn(E.Message); end;
// Started past the value it steps towards, the counter never meets it.
try a := 3; while a <> 2 do begin m := s[a]; Inc(a); end; except on E: Exception do PrintLn(E.Message); end;
a := 0;
while a <= 3 do begin s[a] := a * 2; a := a + 1; end;
try a := 1; while a <= 4 do begin m := s[a]; a += 1; end; except on E: Exception do PrintLn(E.Message); end;
a := 3; b := -1; m := 0;
while a > b do begin m := m + s[a]; a := a - 1; end;
PrintLn(m);
try a := 3; b := -2; while a > b do begin m := s[a]; Dec(a); end; except on E: Exception do PrintLn(E.Message); end;
// A bound the body changes keeps the checks.
try a := 0; b := 2; while a < b do begin s[b] := 0; b := b + 2; Inc(a); end; except on E: Exception do PrintLn(E.Message); end;
m := 5;
try for a := 3 downto m - 6 do b := s[a]; except on E: Exception do PrintLn(E.Message); end;
m := 3;
for a := 1 to m do s[a - 1] := s[a] + 1;
PrintLn(IntToStr(s[0]) + IntToStr(s[1]) + IntToStr(s[2]) + IntToStr(s[3]));
try for a := 0 to m do s[a + 1] := a; except on E: Exception do PrintLn(E.Message); end;

// Record elements read ahead once a pass: only in bounds, and not where the
// body replaces an element as a whole.
type TPair = record a, b: Integer; end;
var pairs: array[0..2] of TPair;
var other: TPair;
for a := 0 to 2 do begin pairs[a].a := a; pairs[a].b := a * a; end;
m := 2;
for a := 0 to m do PrintLn(pairs[a].a + pairs[a].b);
m := 3;
try for a := 1 to m do begin PrintLn(a); b := pairs[a].b + pairs[a].a; end;
except on E: Exception do PrintLn(E.Message); end;
other.a := 10;
other.b := 20;
for a := 0 to 1 do begin pairs[a].a := 5; pairs[a] := other; pairs[a].b := pairs[a].b + pairs[a].a; end;
PrintLn(IntToStr(pairs[0].b) + ' ' + IntToStr(pairs[1].a) + ' ' + IntToStr(other.b));
