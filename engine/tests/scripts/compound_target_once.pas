// A compound assignment finds its target once.
var calls := 0;
function F: Integer;
begin
  Inc(calls);
  Result := 1;
end;
type TObj = class
  X: Integer;
  Y: Float;
  S: String;
  V: Variant;
end;
var o := TObj.Create;
function G: TObj;
begin
  Inc(calls);
  Result := o;
end;
type TPt = record X: Integer; end;
var a: array of Integer := [10, 20, 30];
var s: array [0..2] of Integer := [1, 2, 3];
var fl: array of Float := [1.5, 2.5];
var st: array of String := ['a', 'b'];
var v: array of Variant := [1, 'x'];
var pts: array of TPt;
pts.SetLength(3);
a[F] += 5;
a[F] -= 2;
a[F] *= 3;
s[F] += 7;
fl[F] += 0.5;
fl[F] /= 2;
fl[F] *= 4;
fl[F] -= 1;
st[F] += 'c';
v[F] += 'y';
pts[F].X += 4;
PrintLn(calls);
PrintLn(IntToStr(a[1]) + ' ' + IntToStr(s[1]) + ' ' + FloatToStr(fl[1]) + ' ' + st[1] + ' ' + v[1] + ' ' + IntToStr(pts[1].X));
calls := 0;
G.X += 2;
G.X *= 3;
G.X -= 1;
G.Y += 1.5;
G.S += 'z';
G.V := 1;
G.V += 2;
PrintLn(calls);
PrintLn(IntToStr(o.X) + ' ' + FloatToStr(o.Y) + ' ' + o.S + ' ' + IntToStr(o.V));
calls := 0;
Inc(a[F]);
Inc(a[F], 5);
Dec(a[F]);
Dec(a[F], 2);
PrintLn(calls);
PrintLn(a[1]);
var j := 2;
Inc(a[j]);
Dec(a[j], 10);
PrintLn(a[j]);
PrintLn(Inc(a[F]) + 1);
// The value may shorten the array: the element read must still be there.
function Shrink: Integer;
begin
  a.SetLength(1);
  Result := 1;
end;
try
  a[F] += Shrink;
except
  on e: Exception do PrintLn(e.Message);
end;
PrintLn(a.Length);
