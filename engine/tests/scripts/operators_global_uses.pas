// A global operator keeps the function that implements it, also where
// unused code is left out.
type TMoney = record
  Cents: Integer;
end;
function AddMoney(a, b: TMoney): TMoney;
begin
  Result.Cents := a.Cents + b.Cents;
end;
function Times(a: TMoney; k: Integer): TMoney;
begin
  Result.Cents := a.Cents * k;
end;
operator + (TMoney, TMoney): TMoney uses AddMoney;
operator * (TMoney, Integer): TMoney uses Times;
var a, b: TMoney;
a.Cents := 150;
b.Cents := 275;
var c := a + b;
PrintLn(c.Cents);
PrintLn((c * 3).Cents);
