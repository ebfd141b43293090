// Calls whose arguments are variables and constants of scalar kinds: the
// caller's locals, globals and parameters passed on, results read before
// they are assigned, frames reused by the next call after a normal return
// and after an exception, nested routines reaching the frames around them
// whichever routine calls them, and x += a * b in its forms.
var calls := 0;

function Mix(i: Integer; f: Float; k: Integer): Float;
begin
  Inc(calls);
  Result := Result + i * f - k;
end;

function Count(n: Integer): Integer;
begin
  Result := Result + n;
  Result := Result * 2;
end;

function IsBig(x: Float): Boolean;
begin
  if x > 10 then
    Result := True;
end;

function Pass(i: Integer; f: Float): Float;
begin
  // The parameters are passed on as variables of this frame.
  Result := Mix(i, f, 1) + Mix(i + 1, f, i) + Mix(3, 0.5, 2);
end;

var gi := 4;
var gf := 2.5;
PrintLn(Mix(gi, gf, 3));
PrintLn(Mix(7, 0.25, -2));
PrintLn(Count(gi) + Count(0) + Count(-3));
PrintLn(IsBig(gf));
PrintLn(IsBig(11.5));
PrintLn(Pass(gi, gf));
PrintLn(calls);

function Fact(n: Integer): Integer;
begin
  if n <= 1 then
    Result := 1
  else
    Result := n * Fact(n - 1);
end;

function Harmonic(n: Integer; acc: Float): Float;
begin
  if n = 0 then
    Result := acc
  else
    Result := Harmonic(n - 1, acc + 1.0 / n);
end;

PrintLn(Fact(12));
PrintLn(Format('%.9f', [Harmonic(50, 0.0)]));

function Fail(n: Integer): Integer;
var
  local: Integer;
begin
  local := n * 3;
  if n > 2 then
    raise Exception.Create('fail ' + IntToStr(local));
  Result := local;
end;

var t, got: Integer;
for t := 1 to 4 do
  try
    got := Fail(t);
    PrintLn(got);
  except
    on E: Exception do
      PrintLn(E.Message);
  end;
PrintLn(Count(5));

// Nested routines: each reads the frames around it, whether called by the
// routine around it, by a sibling, by itself or after a call of a routine
// of another level.
function Outer(n: Integer): Integer;
var
  base: Integer;

  function Leaf(k: Integer): Integer;
  begin
    Result := base * 10 + k;
  end;

  function Sibling(k: Integer): Integer;
  begin
    if k > 0 then
      Result := Leaf(k) + Sibling(k - 1)
    else
      Result := Leaf(0) + Count(base);
  end;

  function Deeper(k: Integer): Integer;

    function Deepest(m: Integer): Integer;
    begin
      Result := base + k * 100 + m;
    end;

  begin
    Result := Deepest(k) + Leaf(k) + Fact(3);
  end;

begin
  base := n;
  Result := Sibling(2) + Deeper(n);
  if n > 1 then
    Result := Result + Outer(n - 1) + Leaf(1);
end;

PrintLn(Outer(3));

PrintLn('updates');
function Tag(s: String; x: Float): Float;
begin
  Print(s + ' ');
  Result := x;
end;

function Bump(var x: Float): Float;
begin
  x := x + 100;
  Result := 2;
end;

type TPoint = record
  x, y: Float;
end;

var sum := 1.5;
sum += Tag('a', 2) * Tag('b', 3);
PrintLn(sum);
sum += Bump(sum) * 0.5;
PrintLn(sum);
sum := sum + gf * gi;
PrintLn(sum);
var arr: array[0..2] of Float;
var pts: array[0..1] of TPoint;
var k: Integer;
for k := 0 to 2 do
  arr[k] += Tag('c', k) * (k + 0.5);
PrintLn(arr[0] + arr[1] + arr[2]);
for k := 0 to 1 do
begin
  pts[k].x += gf * k;
  pts[k].y := pts[k].y + (k + 1) * gf;
end;
PrintLn(pts[1].x + pts[1].y + pts[0].y);
try
  sum += Tag('d', 1) * Fail(5);
except
  on E: Exception do
    PrintLn(E.Message);
end;
PrintLn(sum);
