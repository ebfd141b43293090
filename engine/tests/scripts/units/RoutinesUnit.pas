unit RoutinesUnit;

interface

function Square(x: Integer): Integer;
procedure Greet(const s: String); forward;

implementation

function Hidden: Integer;
begin
  Result := 7;
end;

function Square(x: Integer): Integer;
begin
  Result := x * x;
end;

procedure Greet(const s: String);
begin
  PrintLn('hi ' + s);
end;

initialization
  PrintLn(Hidden);
end.
