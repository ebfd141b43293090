// Trees of Integer operators where the interpreter's own rules show: the
// right operand of *, div and mod is evaluated first, values wrap around at
// 64 bits in the middle of a tree, and a division by zero anywhere in a tree
// raises at its own operator.
function T(tag: String; v: Integer): Integer;
begin
  Print(tag + ' ');
  Result := v;
end;

function Bump(var x: Integer): Integer;
begin
  x := x + 10;
  Result := 2;
end;

PrintLn('order');
var r := T('a', 1) + T('b', 2) * T('c', 3) - T('d', 40) div T('e', 2) + T('f', 7) mod T('g', 4);
PrintLn(r);
r := T('a', 5) * (T('b', 2) + T('c', 3)) * T('d', 2) - T('e', 1);
PrintLn(r);
r := (T('a', 50) - T('b', 2)) div (T('c', 3) + T('d', 1)) mod (T('e', 5) * T('f', 1));
PrintLn(r);
r := T('a', 9) div (T('b', 2) - T('c', 1)) - T('d', 9) mod (T('e', 3) * T('f', 2)) + 1;
PrintLn(r);

PrintLn('changed by a call');
var x := 3;
PrintLn(x * Bump(x) + x - 1);
PrintLn(x);
x := 3;
PrintLn(Bump(x) * x * 2 + x);
PrintLn(x);
x := 3;
PrintLn((x + 1) * (Bump(x) + x) - x);
PrintLn(x);
x := 30;
PrintLn(x div Bump(x) + x mod 7 - 1);
PrintLn(x);
x := 30;
PrintLn((x + 4) div (Bump(x) + 1) + (x - 5) mod (Bump(x) * 2 + 1));
PrintLn(x);

PrintLn('wrapping');
var big := High(Integer);
var one := 1;
PrintLn(big + one - one + one * 2 - 1);
PrintLn((big + one) * 2 + one - 1);
PrintLn((big * 3 + one) div 2 - one);
PrintLn(-(big + one) + one - 1);
PrintLn((big + one) div -1 + (big + one) mod -1 + 0);
PrintLn((big + one) * (big + one) - one + 1);
PrintLn((big + one) div 2);
PrintLn((big + one) mod 4);
PrintLn(((big + one) + 1) div 4 * 2 - 1);
PrintLn(((big + one) + 3) mod 8 - one + 1);

PrintLn('division by zero');
var zero := 0;
var a := 12;
procedure Attempt(n: Integer);
begin
  try
    case n of
      1: PrintLn(a * 2 + a div zero - 1);
      2: PrintLn(a * 2 + a mod (zero * a) - 1);
      3: PrintLn(a * 2 + T('x', 5) div (a - 12) - 1);
      4: PrintLn((a + 1) * 2 - (a * 2) mod T('y', 0) + 1);
      5: PrintLn(a - (a + 1) div (zero * 3) * 2 + 1);
    end;
  except
    on E: Exception do
      PrintLn(E.ClassName + ': ' + E.Message);
  end;
end;
var n: Integer;
for n := 1 to 5 do
  Attempt(n);

function Ratio(p, q: Integer): Integer;
begin
  Result := (p * 3 + 1) div (q * 2 - 4) + p - 1;
end;

PrintLn(Ratio(5, 3));
PrintLn(Ratio(5, 2));
