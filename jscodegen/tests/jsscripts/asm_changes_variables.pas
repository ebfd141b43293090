// An asm block may change the variables it names: what was known of them
// before it (an object checked, not nil) no longer holds after it.
type
  TBox = class
    Value: Integer;
  end;

procedure LocalSetToNil;
var
  b: TBox;
begin
  b := TBox.Create;
  b.Value := 1;
  asm @b = null; end;
  b.Value := 2;
  PrintLn('not reached');
end;

var g: TBox;

procedure GlobalSetToNil;
begin
  g := TBox.Create;
  g.Value := 1;
  asm @g = null; end;
  PrintLn(g.Value);
end;

procedure CheckedThenSetToNil(b: TBox);
begin
  if b <> nil then begin
    asm @b = null; end;
    b.Value := 3;
  end;
end;

try
  LocalSetToNil;
except
  on E: Exception do PrintLn(E.Message);
end;
try
  GlobalSetToNil;
except
  on E: Exception do PrintLn(E.Message);
end;
try
  CheckedThenSetToNil(TBox.Create);
except
  on E: Exception do PrintLn(E.Message);
end;
