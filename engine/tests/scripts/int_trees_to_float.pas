// Integer operator trees read as Float: into Float variables, parameters and
// results, inside Float expressions, beyond a Float's mantissa, with a
// division error and a call that changes an operand in the middle of the tree.
var a := 7;
var b := -3;
var c := 5;

function Bump(var x: Integer): Integer;
begin
  x := x + 10;
  Result := 1;
end;

function Denom(i, j: Integer): Float;
var
  d: Float;
begin
  d := ((i + j) * (i + j + 1)) div 2 + i + 1;
  Result := 1.0 / d;
end;

function Half(x: Float): Float;
begin
  Result := x / 2;
end;

procedure Show(const what: String; x: Float);
begin
  PrintLn(what + ' ' + Format('%.4f', [x]));
end;

var f: Float;
f := (a + b) * (a - b) div 3 - c;
Show('assigned', f);
f := (a * b - c) mod 4 + (a - 20) div 3;
Show('div and mod of negatives', f);
Show('parameter', Half((a + c) * (b - c) - a));
Show('in a Float sum', 0.5 + (a * c + b) div 2);
Show('in a Float product', 1.5 * ((a - b) * c - a));
Show('result', Denom(3, 5));
var sum := 0.0;
var i, j: Integer;
for i := 0 to 3 do
  for j := 0 to 3 do
    sum := sum + Denom(i, j) * (i * 4 + j + 1);
Show('kernel sum', sum);

// Beyond the 53 bits of a Float's mantissa.
var big := 1 shl 40;
f := big * (1 shl 20) + 3;
Show('large', f / big);

// An operand changed by a call in the same tree.
var k := 5;
f := k * 100 + Bump(k) + k * 2;
Show('changed operand', f);

// A division by zero in the middle of a tree read as Float.
procedure Attempt(z: Integer);
begin
  try
    f := (a + b) * c div (z * a) + 1;
    Show('divided', f);
  except
    // Only the start: the interpreter adds the position when the error
    // leaves a call, the generated code always.
    on E: Exception do PrintLn(E.ClassName + ': ' + Copy(E.Message, 1, 16));
  end;
end;

Attempt(1);
Attempt(0);
Show('unchanged', f);
