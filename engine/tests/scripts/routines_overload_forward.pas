function F(i: Integer): String; overload; forward;
function F(s: String): String; overload; forward;

procedure UseThem;
begin
  PrintLn(F(1));
  PrintLn(F('a'));
end;

function F(i: Integer): String; overload;
begin
  Result := 'int';
end;

function F(s: String): String; overload;
begin
  Result := 'str ' + s;
end;

procedure Walk(n: Integer);
  procedure Step(k: Integer);
  begin
    if k = 0 then Exit;
    PrintLn(k);
    Step(k - 1);
  end;
begin
  Step(n);
end;

UseThem;
Walk(3);
