// Element and member reads and writes through the shapes the interpreter
// takes short paths for, and the operands that must keep the long ones.
type TIntArr = array of Integer;
type TPoint = record x, y: Float; end;

var g: array [0..2] of TPoint;
var gi: array [1..3] of Integer;
var flags: array [Boolean] of Integer;
var d: TIntArr;

procedure Nested;
var k: Integer;
  procedure Inner;
  begin
    g[k].x := g[k].x + k * 1.5;
    Inc(gi[k + 1], 10);
  end;
begin
  for k := 0 to 2 do Inner;
end;

procedure Fill(var a: TIntArr; const b: TIntArr);
var i: Integer;
begin
  for i := 0 to b.Length - 1 do a[i] := b[i] * 2 + a[i];
end;

function Replace: Integer;
begin
  d := new Integer[3];
  Result := 1;
end;

var i: Integer;
var fa: array [0..2] of Float;
var e, f: TIntArr;
for i := 0 to 2 do begin
  g[i].x := i;
  g[i].y := -i;
  gi[i + 1] := i;
  fa[i] := i * 2;
end;
Nested;
for i := 0 to 2 do PrintLn(FloatToStr(g[i].x) + ' ' + FloatToStr(g[i].y) + ' ' + IntToStr(gi[i + 1]) + ' ' + FloatToStr(fa[i]));

flags[i > 1] := 5;
Inc(flags[False], 2);
PrintLn(IntToStr(flags[False]) + ' ' + IntToStr(flags[True]));

e := new Integer[3];
f := new Integer[3];
for i := 0 to 2 do begin e[i] := i + 1; f[i] := 100; end;
Fill(f, e);
PrintLn(IntToStr(f[0]) + ' ' + IntToStr(f[1]) + ' ' + IntToStr(f[2]));

for i := 3 downto -1 do
  try
    if i <> 0 then PrintLn(e[i]) else PrintLn(d[i]);
  except
    on E: Exception do PrintLn(E.Message);
  end;
i := 3;
try
  e[i + 1] := 1;
except
  on E: Exception do PrintLn(E.Message);
end;

// The index reassigns d: the element goes to the array d held before.
d := new Integer[3];
var old := d;
d[Replace] := 7;
PrintLn(IntToStr(old[1]) + ' ' + IntToStr(d[1]));
