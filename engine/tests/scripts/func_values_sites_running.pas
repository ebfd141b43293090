// A value called recursively from more sites than it keeps plans for, so
// that every plan is under way when the next site calls; values returning
// records and strings.
type TStep = function(n: Integer): Integer;
type TPoint = record X, Y: Integer; end;
type TMake = function(x, y: Integer): TPoint;
type TName = function(n: Integer): String;
var step: TStep;
function Walk(n: Integer): Integer;
begin
  if n <= 0 then Exit(0);
  case n mod 6 of
    0: Result := 1 + step(n - 1);
    1: Result := 10 + step(n - 1);
    2: Result := 100 + step(n - 1);
    3: Result := 1000 + step(n - 1);
    4: Result := 10000 + step(n - 1);
  else
    Result := 100000 + step(n - 1);
  end;
end;
function MakePoint(x, y: Integer): TPoint;
begin
  Result.X := x;
  Result.Y := y * 2;
end;
function Name(n: Integer): String;
begin
  Result := 'n' + IntToStr(n);
end;
step := Walk;
PrintLn(step(12));
PrintLn(step(30));
var m: TMake := MakePoint;
var p := m(3, 4);
var q := m(p.Y, p.X);
PrintLn(IntToStr(p.X) + ',' + IntToStr(p.Y) + ' ' + IntToStr(q.X) + ',' + IntToStr(q.Y));
var nm: TName := Name;
PrintLn(nm(1) + nm(22) + nm(Length(nm(333))));
