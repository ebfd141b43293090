function Add(a, b: Integer): Integer;
begin
  Result := a + b;
end;

procedure Hello(const s: String);
begin
  PrintLn('Hello ' + s);
end;

procedure Inc2(var x: Integer; by: Integer = 2);
begin
  x := x + by;
end;

function Fact(n: Integer): Integer;
begin
  if n <= 1 then Exit(1);
  Result := n * Fact(n - 1);
end;

function Outer(n: Integer): Integer;
var total: Integer;
  procedure AddIt(k: Integer);
  begin
    total := total + k * n;
  end;
var i: Integer;
begin
  for i := 1 to 3 do AddIt(i);
  Result := total;
end;

function Twice(lazy v: Integer): Integer;
begin
  Result := v + v;
end;

var counter := 0;
function Next: Integer;
begin
  counter := counter + 1;
  Result := counter;
end;

procedure Later(x: Integer); forward;

procedure Early;
begin
  Later(5);
end;

procedure Later(x: Integer);
begin
  PrintLn('later'); PrintLn(x);
end;

function Show(i: Integer): String; overload;
begin
  Result := 'int';
end;

function Show(s: String): String; overload;
begin
  Result := 'str ' + s;
end;

PrintLn(Add(2, 3));
Hello('world');
var v := 1;
Inc2(v);
Inc2(v, 10);
PrintLn(v);
PrintLn(Fact(10));
PrintLn(Outer(2));
PrintLn(Twice(Next));
Early;
PrintLn(Show(4));
PrintLn(Show('x'));
