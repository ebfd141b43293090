function Twice(i: Integer): Integer; helper;
begin
  Result := i * 2;
end;

function Shout(s: String): String; helper Loud;
begin
  Result := UpperCase(s) + '!';
end;

type TInts = array of Integer;

function Total(a: TInts; start: Integer): Integer; helper;
begin
  Result := start;
  for var v in a do Result += v;
end;

var n := 21;
PrintLn(n.Twice);
PrintLn((5).Twice);
PrintLn(n.Twice.Twice);
PrintLn(Twice(4));
PrintLn('hi'.Loud);
var s := 'abc';
PrintLn(s.Loud.Length);
PrintLn(n.ToString + '!');
var d: TInts;
d := [1, 2, 3];
PrintLn(d.Total(10));
