procedure Bump(var x: Integer; by: Integer);
begin
  Inc(x, by);
end;
var n := 1;
Bump(n, 41);
PrintLn(n);
var i: Integer;
for i := 1 to 2 do
  Inc(i);
var v: Variant := 3;
Dec(n, v);
PrintLn(n);
type TE = (e1, e2, e3);
const Last = Succ(e2);
PrintLn(Ord(Last));
PrintLn(Ord(Pred(Last, 2)));
