// A typed constant is copied into the variables that take its value.
const Primes: array [0..3] of Integer = (2, 3, 5, 7);
type TPt = record X, Y: Integer; end;
const P0: TPt = (X: 1; Y: 2);
const P1: TPt = (X: 3; Y: 4);
const Pts: array [0..1] of TPt = [P0, P1];

procedure Bump(a: array [0..3] of Integer);
begin
  a[0] := 1000;
  PrintLn('in Bump ' + IntToStr(a[0]));
end;

var i := 1;
var p := Primes;
p[i] := 100;
PrintLn(IntToStr(Primes[i]) + ' ' + IntToStr(p[i]));
var q: array [0..3] of Integer;
q := Primes;
q[i] := 50;
PrintLn(IntToStr(Primes[i]) + ' ' + IntToStr(q[i]));
Bump(Primes);
i := 0;
PrintLn(Primes[i]);
var pa := Pts;
pa[i].X := 99;
PrintLn(IntToStr(Pts[i].X) + ' ' + IntToStr(pa[i].X));
var pp := P0;
pp.X := 42;
PrintLn(IntToStr(P0.X) + ' ' + IntToStr(pp.X));
var d := Primes;
d := Primes;
d[3] := -7;
var s := 0;
for var e in Primes do s += e;
PrintLn(s);
