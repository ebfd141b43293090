// and, or, xor, not and shr over values inside and outside 32 bits, negative
// ones and ones at 2^53: read from locals, from Self's fields and from a
// field of another object, alone and in trees of several operators. Each
// result prints as its quotient and remainder by 2^20, which both sides
// print exactly. An operand that runs code is evaluated once.
const Values: array[0..12] of Integer = [0, 1, -1, 5, -6, 2147483647, 2147483648, -2147483648,
  -2147483649, 4294967295, 4294967296, 9007199254740991, -9007199254740992];

type TBox = class
  V: Integer;
  Other: TBox;
  function Mix: String;
  function Shifted: String;
end;

var calls: Integer;

function Show(r: Integer): String;
begin
  Result := IntToStr(r div 1048576) + ':' + IntToStr(r mod 1048576);
end;

function Counted(x: Integer): Integer;
begin
  Inc(calls);
  Result := x;
end;

function TBox.Mix: String;
begin
  Result := Show(V and -5) + ' ' + Show(V or 4) + ' ' + Show(V xor 53256) + ' ' + Show(not V)
    + ' ' + Show((V and 255) or (V xor 3)) + ' ' + Show(not V and 7) + ' ' + Show(V or not 4)
    + ' ' + Show(Other.V xor V) + ' ' + Show(V and Other.V);
end;

// Counts from 11 up keep every result within 2^53 for negative values too.
function TBox.Shifted: String;
begin
  Result := Show(V shr 31) + ' ' + Show(V shr 32) + ' ' + Show(V shr 0) + ' ' + Show(V shr 11)
    + ' ' + Show((V shr 20) xor 53256);
end;

var i: Integer;
var a, b: TBox;
var v, w: Integer;
begin
  a := TBox.Create;
  b := TBox.Create;
  a.Other := b;
  for i := 0 to High(Values) do
  begin
    a.V := Values[i];
    b.V := Values[High(Values) - i];
    PrintLn(IntToStr(Values[i]) + ': ' + a.Mix);
    PrintLn('  shr: ' + a.Shifted);
    v := Values[i];
    w := b.V;
    if v >= 0 then
      PrintLn('  locals: ' + Show(v shr 1) + ' ' + Show(v shr 5) + ' ' + Show((v shr 1) xor 53256)
        + ' ' + Show(v and w) + ' ' + Show(v or w) + ' ' + Show((v xor w) and not 1))
    else
      PrintLn('  locals: ' + Show(v and w) + ' ' + Show(v or w) + ' ' + Show((v xor w) and not 1));
  end;
  PrintLn('-2^53 shr 1: ' + Show(-9007199254740992 shr 1) + ', through a variable: ' + Show(a.V shr 1));
  calls := 0;
  v := Counted(a.V) or 4;
  w := (Counted(v) shr 11) xor Counted(3);
  PrintLn('calls ' + IntToStr(calls) + ' ' + Show(v) + ' ' + Show(w));
  a.Free;
  b.Free;
end.
