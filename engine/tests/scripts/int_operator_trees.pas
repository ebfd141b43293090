// Trees of Integer operators with three and more operators: association,
// div and mod of negatives and by -1, operands of every kind (variables,
// constants, parameters, calls, variables of the routine around), operands
// that a call in the same tree changes, an exception in the middle of a
// tree, and trees too deep to keep every intermediate value.
var calls := 0;

function Id(x: Integer): Integer;
begin
  Inc(calls);
  Result := x;
end;

function Bump(var x: Integer): Integer;
begin
  x := x + 10;
  Result := 1;
end;

function Boom(x: Integer): Integer;
begin
  if x > 2 then
    raise Exception.Create('boom ' + IntToStr(x));
  Result := x;
end;

var a := 7;
var b := -3;
var c := 5;
var d := 2;

PrintLn('association');
PrintLn(a - b - c - d);
PrintLn(a - (b - (c - d)));
PrintLn(a - b * c - d);
PrintLn((a - b) * (c - d) - a);
PrintLn(a * b * c * d);
PrintLn(a + b * c + d * a - 1);
PrintLn(100 - a - (b + c) - (d - a));
PrintLn((a + b) * (a + b + 1) div 2 + a + 1);

PrintLn('div and mod');
PrintLn((a * 3 + b) div 4 + (a - 20) div 3);
PrintLn((a * 3 + b) mod 4 + (a - 20) mod 3);
PrintLn((b * 7 - 1) div d + (b * 7 - 1) mod d);
PrintLn((b * 7 - 1) div -1 + (b - a) mod -1 + 1);
PrintLn((a + c) div (b - d) + (a + c) mod (b - d));
PrintLn((a * c) div b - (a * c) mod b + d);
PrintLn(Id(-45) div (a - 2) + Id(-45) mod (a - 2) + 1);
PrintLn((a - 50) div Id(7) + (a - 50) mod Id(-7) - 1);
PrintLn(a div (c * d - b) + 1 + 100 div (c * d - b * 4) - 1);
PrintLn(a mod (c * d - b) - 2 + -100 mod (c * d - b * 4) - 1);
PrintLn(100 - (a * b + c * d) - 1);
PrintLn((b * 7 - 1) div 4 + (b * 7 - 1) mod 4 * 10 + (a * 5) div 8 * 100 - (a * 5) mod 8);
var m := -13;
PrintLn(m div 2);
PrintLn(m mod 2);
PrintLn((m - 3) div 4);
PrintLn((m - 2) mod 4);
PrintLn((m + 40) div 16);
PrintLn((m + 40) mod 16);
PrintLn(m div 1 + m mod 1);
PrintLn(-(a * b) + -(c - d) * 3);
PrintLn((a + b) * (a + b) - (c - d) * (c - d) + 1);
PrintLn((a + b) * 4 + (c - d) * 8 - a);

PrintLn('operands');
var k := 4;
PrintLn(k * k - 3 * k + Id(k) * 2 - Id(k + 1) + 7);
PrintLn(calls);

procedure Params(var v: Integer; const w: Integer; x: Integer);
begin
  PrintLn(v * w - x * 2 + v div w - 1);
  PrintLn(x - (v + w) * (x - 1) + Id(v) mod w);
  v := v * 3 + w * 2 - x;
end;

var p := 11;
Params(p, 4, 6);
PrintLn(p);

procedure Outer(n: Integer);
var
  m: Integer;

  procedure Inner(q: Integer);
  begin
    PrintLn(n * m + q * 2 - n div 2 + (m - q) mod 3);
    m := m + n * 2 - q + 1;
  end;

begin
  m := n + 1;
  Inner(3);
  Inner(-4);
  PrintLn(m * n - m + n * 2 - 1);
end;

Outer(5);

PrintLn('changed by a call');
var x := 3;
PrintLn(x + Bump(x) + x * 2 + 1);
PrintLn(x);
x := 3;
PrintLn(x - (2 + Bump(x) * 3) + x);
PrintLn(x);
x := 3;
PrintLn(x - (2 + d * 3) + x - 1);
x := 3;
PrintLn(Bump(x) * 5 - x + x * 2 - 1);
PrintLn(x);

PrintLn('exception');
var r := -1;
try
  r := a * 3 + Boom(2) * 2 - 1;
  PrintLn(r);
  r := a * 3 + Boom(a) * 2 - 1;
  PrintLn(r);
except
  on E: Exception do
    PrintLn(E.Message);
end;
PrintLn(r);

function Tri(n: Integer): Integer;
begin
  if n <= 1 then
    Result := n
  else
    Result := Tri(n - 1) + n * 2 - Tri(n - 2) + (n - 1) div 2 - 1;
end;

PrintLn('recursion');
PrintLn(Tri(12));

PrintLn('deep');
var g := 1;
PrintLn((a - (b - (c - (d - (g - (a - (b - (c - (d - (g - (Id(a) - (Id(b) - Id(c))))))))))))) * 2);
PrintLn((Id(a) * 1 - (Id(b) * 2 - (Id(c) * 3 - (Id(d) * 4 - (Id(g) * 5 - (Id(a) * 6 - (Id(b) * 7 - (Id(c) * 8 - (Id(d) * 9 - (Id(g) * 10 - Id(a) * 11)))))))))));
PrintLn((((((((((a + 1) * 2 - 3) * 2 + b) * 2 - c) * 2 + d) * 2 - g) * 2 + a) * 2 - b) * 2 + c) * 2 - d);
