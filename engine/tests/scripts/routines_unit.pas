uses RoutinesUnit;

type TIntFunc = function(x: Integer): Integer;

function Apply(f: TIntFunc; v: Integer): Integer;
begin
  Result := f(v);
end;

PrintLn(Square(4));
Greet('unit');
var f: TIntFunc := Square;
PrintLn(f(3));
PrintLn(Apply(Square, 5));
PrintLn(RoutinesUnit.Square(6));
