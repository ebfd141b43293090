function Level1(a: Integer; var acc: Integer): Integer;
var local: Integer := 100;

  function Level2(b: Integer): Integer;

    function Level3(c: Integer): Integer;
    begin
      acc := acc + 1;
      Result := a + b + c + local;
    end;

  begin
    if b > 0 then
      Result := Level2(b - 1) + Level3(b)
    else
      Result := Level3(0);
  end;

  procedure Bump;
  begin
    local := local + 1000;
  end;

begin
  Result := Level2(2);
  Bump;
  Result := Result + local;
end;

procedure Early(n: Integer);
begin
  if n > 2 then begin
    PrintLn('big');
    Exit;
  end;
  PrintLn('small');
end;

function Scale(x: Float = 2): Float;
begin
  Result := x * 1.5;
end;

function Fib(n: Integer): Integer;
begin
  if n < 2 then
    Result := n
  else
    Result := Fib(n - 1) + Fib(n - 2);
end;

var count := 0;
PrintLn(Level1(1, count));
PrintLn(count);
Early(1);
Early(5);
PrintLn(Scale);
PrintLn(Scale(3));
PrintLn(Fib(20));
