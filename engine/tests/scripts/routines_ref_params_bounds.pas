type TInts = array of Integer;

function Element(const v: TInts; i: Integer): Integer;
begin
  Result := v[i];
end;

function Sum(const v: TInts): Integer;
var
  i: Integer;
begin
  for i := 0 to v.High do
    Result := Result + v[i];
end;

var g: TInts;

procedure ReplaceG;
begin
  g := [7, 8, 9, 10];
end;

// The parameter stands for the caller's variable: a new array stored there
// during the call is what the parameter reads afterwards.
function FirstAfterReplace(const a: TInts): Integer;
begin
  ReplaceG;
  Result := a[0] + a.Length * 100;
end;

var n: TInts := [3, 1, 4, 1, 5];
var i: Integer;
// Out of range and empty arrays through a parameter.
var empty: TInts;
for i := -1 to 5 do
  try
    PrintLn(Element(n, i));
  except
    on E: Exception do
      PrintLn(E.Message);
  end;
try
  PrintLn(Element(empty, 0));
except
  on E: Exception do
    PrintLn(E.Message);
end;
PrintLn(Sum(empty));

g := [1, 2];
PrintLn(FirstAfterReplace(g));
PrintLn(g.Length);
