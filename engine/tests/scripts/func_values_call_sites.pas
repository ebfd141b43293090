// Calls through function values from several sites, recursively, with
// exceptions mid-call, from comparators that sort again or change the array.
type TIntFunc = function(i: Integer): Integer;
type TCmp = function(a, b: Integer): Integer;
type TStrFunc = function(s: String; n: Integer): String;

var f: TIntFunc;

function Fact(i: Integer): Integer;
begin
  if i <= 1 then Result := 1
  else Result := i * f(i - 1);
end;

function Twice(i: Integer): Integer;
begin
  Result := i * 2;
end;

function Fails(i: Integer): Integer;
begin
  if i = 3 then raise Exception.Create('fails at ' + IntToStr(i));
  Result := i + 100;
end;

function Rep(s: String; n: Integer): String;
var i: Integer;
begin
  Result := '';
  for i := 1 to n do Result := Result + s;
end;

// Recursion through one site of one value.
f := Fact;
PrintLn(f(10));
PrintLn(Fact(5));

// The same value from more sites than it keeps plans for.
f := Twice;
PrintLn(f(1) + f(2) + f(3) + f(4) + f(5) + f(6));
var i, total: Integer;
total := 0;
for i := 1 to 3 do
  total := total + f(i) + f(i * 10) + f(f(i));
PrintLn(total);

// A value called with constants, variables, strings and results.
var g: TStrFunc := Rep;
var s := 'ab';
PrintLn(g(s, 3) + g('-', 2) + g(g('x', 2), 2));

// An exception in the middle of calls through the value.
f := Fails;
for i := 1 to 5 do
  try
    PrintLn(f(i));
  except
    on e: Exception do PrintLn('caught ' + BoolToStr(Pos('fails at 3', e.Message) > 0));
  end;
PrintLn(f(7));

// Another value at the same site after the first raised.
f := Twice;
PrintLn(f(21));

// A comparator that sorts another array (and calls itself through a value).
var inner: array of Integer;
var calls: Integer;
function ByValue(a, b: Integer): Integer;
begin
  Inc(calls);
  Result := a - b;
end;
function Sorting(a, b: Integer): Integer;
var c: TCmp;
begin
  inner := [3, 1, 2];
  inner.Sort(ByValue);
  c := ByValue;
  Result := c(b, a);
end;
var a: array of Integer := [5, 3, 9, 1, 7, 2, 8, 4, 6];
a.Sort(Sorting);
for i := 0 to a.High do Print(a[i]);
PrintLn('');
PrintLn(inner[0] * 100 + inner[1] * 10 + inner[2]);
PrintLn(calls > 0);

// A comparator that raises partway through a sort.
var limit: Integer;
function Limited(a, b: Integer): Integer;
begin
  Dec(limit);
  if limit = 0 then raise Exception.Create('enough');
  Result := a - b;
end;
limit := 5;
try
  a.Sort(Limited);
except
  on e: Exception do PrintLn('sort stopped: ' + BoolToStr(Pos('enough', e.Message) > 0));
end;
limit := 1000;
a.Sort(Limited);
for i := 0 to a.High do Print(a[i]);
PrintLn('');

// A comparator that grows the array while it sorts.
var grown: array of Integer := [4, 2, 3, 1];
function Growing(a, b: Integer): Integer;
begin
  if grown.Length < 8 then grown.Add(0);
  Result := a - b;
end;
grown.Sort(Growing);
PrintLn(grown.Length);
