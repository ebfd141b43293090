type TFloats = array of Float;
type TInts = array of Integer;
type TStrs = array of String;
type TFlags = array of Boolean;
type TPoint = record
  x, y: Float;
end;
type TLine = record
  a, b: TPoint;
end;
type TTriple = array [1..3] of Integer;

function SumFloats(const v: TFloats): Float;
var
  i: Integer;
begin
  for i := 0 to v.High do
    Result := Result + v[i] * 0.5;
end;

function SumInts(const v: TInts): Integer;
var
  i: Integer;
begin
  for i := 0 to v.High do
    Result := Result + v[i];
end;

function JoinStrs(const v: TStrs): String;
var
  i: Integer;
begin
  for i := 0 to v.High do
    Result := Result + v[i] + ';';
end;

function CountSet(const v: TFlags): Integer;
var
  i: Integer;
begin
  for i := 0 to v.High do
    if v[i] then
      Inc(Result);
end;

procedure Scale(var v: TFloats; k: Float);
var
  i: Integer;
begin
  for i := 0 to v.High do
    v[i] := v[i] * k;
  v.SetLength(v.Length + 1);
  v[v.High] := k;
end;

// A nested routine reads the array parameter of the routine around it.
function NestedSum(const v: TInts): Integer;
  function Part(i: Integer): Integer;
  begin
    Result := v[i] * 10;
  end;
var
  i: Integer;
begin
  for i := 0 to v.High do
    Result := Result + Part(i);
end;

procedure Twice(var x: Float; var n: Integer; var b: Boolean; const s: String);
begin
  x := x * 2;
  n := n + Length(s);
  b := not b;
end;

procedure Outer(var total: Integer);
  procedure AddIt(k: Integer);
  begin
    total := total + k;
  end;
var
  i: Integer;
begin
  for i := 1 to 4 do
    AddIt(i);
end;

function Length2(const p: TPoint): Float;
begin
  Result := p.x * p.x + p.y * p.y;
end;

procedure MoveLine(var l: TLine; d: Float);
begin
  l.a.x := l.a.x + d;
  l.b.y := l.b.y - d;
end;

function TripleSum(const t: TTriple): Integer;
var
  i: Integer;
begin
  for i := 1 to 3 do
    Result := Result + t[i];
end;

function Half(x: Integer): Float;
begin
  Result := x / 2;
end;

function IsOdd(x: Integer): Boolean;
begin
  Result := x mod 2 = 1;
end;

function Name(x: Integer): String;
begin
  Result := 'n' + IntToStr(x);
end;

function MakePoint(x, y: Float): TPoint;
begin
  Result.x := x;
  Result.y := y;
end;

function Fail(x: Integer): Integer;
begin
  if x > 2 then
    raise Exception.Create('too big: ' + IntToStr(x));
  Result := x;
end;

function Depth(n: Integer): Integer;
var
  local: Integer;
begin
  local := n * 3;
  if n = 0 then
    Result := Fail(5)
  else
    try
      Result := Depth(n - 1);
    except
      on E: Exception do
        Result := local + 1000;
    end;
end;

function Add(a, b: Integer): Integer;
begin
  Result := a + b;
end;

var f: TFloats;
f.SetLength(4);
var i: Integer;
for i := 0 to 3 do
  f[i] := i + 1;
PrintLn(SumFloats(f));
var n: TInts := [3, 1, 4, 1, 5];
PrintLn(SumInts(n));
var s: TStrs := ['a', 'bc', ''];
PrintLn(JoinStrs(s));
var flags: TFlags := [True, False, True, True];
PrintLn(CountSet(flags));
Scale(f, 3);
PrintLn(f.Length);
for i := 0 to f.High do
  Print(FloatToStr(f[i]) + ' ');
PrintLn('');
PrintLn(NestedSum(n));

var x: Float := 1.5;
var k: Integer := 1;
var b: Boolean := False;
Twice(x, k, b, 'four');
PrintLn(x);
PrintLn(k);
PrintLn(b);
var total: Integer := 100;
Outer(total);
PrintLn(total);

var p: TPoint;
p.x := 3;
p.y := 4;
PrintLn(Length2(p));
var l: TLine;
MoveLine(l, 2.5);
PrintLn(FloatToStr(l.a.x) + ' ' + FloatToStr(l.b.y));
var t: TTriple := [4, 5, 6];
PrintLn(TripleSum(t));

PrintLn(Half(7) + Half(1));
PrintLn(IsOdd(3) and not IsOdd(4));
PrintLn(Name(12) + Name(3));
PrintLn(Length2(MakePoint(1, 2)));
PrintLn(Add(Add(1, 2), Add(Add(3, 4), 5)));

// An exception raised in the middle of the arguments, and one raised deep in
// a recursion and handled on the way out, leave the frames as they were.
try
  var never := Add(Fail(1), Fail(3));
  PrintLn(never);
except
  on E: Exception do
    PrintLn(E.Message);
end;
PrintLn(Add(Fail(2), 40));
PrintLn(Depth(3));
PrintLn(Add(k, total));
