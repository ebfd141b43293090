// Index checks that generated code makes in place (plain indexes, i + 1)
// report as the run-time calls do; constant divisions, float constants and
// freed instances.
type TBox = class
  Value: Integer;
end;

var s: array[0..3] of Integer;
var t: array[-1..1] of Integer;
var d: array of Integer;
var str := 'abc';
var i, k: Integer;
for k := 0 to 3 do s[k] := k * 10;
for k := -1 to 1 do t[k] := k;
d.SetLength(3);
for k := 0 to 2 do d[k] := s[k + 1];
i := 2;
PrintLn(s[i + 1] + t[i - 1] + d[i] + s[i - 1]);
PrintLn(str[i] + str[i + 1] + str[i - 1]);
PrintLn(Ord(str[i + 1]));

i := 4;
try PrintLn(s[i]); except on E: Exception do PrintLn(E.Message); end;
try PrintLn(s[i - 5]); except on E: Exception do PrintLn(E.Message); end;
try PrintLn(t[i - 2]); except on E: Exception do PrintLn(E.Message); end;
try t[i] := 1; except on E: Exception do PrintLn(E.Message); end;
i := 3;
try PrintLn(d[i]); except on E: Exception do PrintLn(E.Message); end;
try PrintLn(d[i - 4]); except on E: Exception do PrintLn(E.Message); end;
try d[i] := k; except on E: Exception do PrintLn(E.Message); end;
try PrintLn(str[i + 1]); except on E: Exception do PrintLn(E.Message); end;
try PrintLn(Ord(str[i - 3])); except on E: Exception do PrintLn(E.Message); end;

var n := -7;
PrintLn(n div 2);
PrintLn(n div -2);
PrintLn((n - 1) div 4);
PrintLn(-n div 2);
PrintLn(n mod 2);

const Sum = 0.1 + 0.2;
PrintLn(Sum = 0.3);
PrintLn(Sum - 0.3 > 0);
var mass := 39.47841760435743;
PrintLn(mass * 1e14 = 3947841760435743);

var box := TBox.Create;
box.Value := 5;
box.Free;
try PrintLn(box.Value); except on E: Exception do PrintLn(E.Message); end;

// Quotients by constants: a zero quotient of a negative dividend has no sign.
PrintLn((n * 3 + 1) div 4);
var q: Float := (n + 6) div 2;
PrintLn(1 / q);

// Field stores in a row check their object once: a nil Self fails at the
// first, an object freed or replaced between two stores at the second.
type TPair = class
  A, B: Integer;
  procedure Both(x: Integer);
  procedure FreeBetween;
end;
procedure TPair.Both(x: Integer);
begin
  A := x;
  B := x;
end;
procedure TPair.FreeBetween;
begin
  A := 1;
  Free;
  B := 2;
end;
// The message without the routine it was raised in.
function Plain(m: String): String;
begin
  var p := Pos(' in ', m);
  var q := Pos(' [', m);
  if (p > 0) and (q > p) then Result := Copy(m, 1, p - 1) + Copy(m, q, Length(m)) else Result := m;
end;
var pair: TPair;
try pair.Both(1); except on E: Exception do PrintLn(Plain(E.Message)); end;
pair := TPair.Create;
pair.Both(2);
PrintLn(pair.B);
try pair.FreeBetween; except on E: Exception do PrintLn(Plain(E.Message)); end;
var other := TPair.Create;
other.A := 3;
other := nil;
try other.B := 4; except on E: Exception do PrintLn(E.Message); end;
