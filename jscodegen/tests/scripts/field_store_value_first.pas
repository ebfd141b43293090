// A field store whose value runs code: the value runs first, so a value
// that frees the object fails the store, and calls run in the order the
// interpreter runs them.
type
  TBox = class
    Value: Integer;
    Name: String;
    Next: TBox;
  end;

var a, b: TBox;

function FreeA: Integer;
begin
  a.Free;
  Result := 7;
end;

function Say(const s: String; v: Integer): Integer;
begin
  PrintLn(s);
  Result := v;
end;

function Box(const s: String): TBox;
begin
  PrintLn(s);
  Result := b;
end;

function Renamed: String;
begin
  b.Name := 'inner';
  Result := 'outer';
end;

begin
  a := TBox.Create;
  try
    a.Value := FreeA;
    PrintLn('stored');
  except
    on E: Exception do PrintLn(E.Message);
  end;

  b := TBox.Create;
  Box('object').Value := Say('value', 3);
  PrintLn(b.Value);

  b.Name := Renamed;
  PrintLn(b.Name);

  b.Next := TBox.Create;
  b.Next.Value := Say('nested', 5) + 1;
  PrintLn(b.Next.Value);

  b.Value := b.Value + Say('sum', 10);
  PrintLn(b.Value);
end.
