type TFoo = class
  Value: Integer;
  procedure Inst;
  class procedure Cls;
  class procedure Stat; static;
end;
procedure TFoo.Inst; begin end;
class procedure TFoo.Cls;
begin
  Value := 1;
  Inst;
end;
class procedure TFoo.Stat;
begin
  PrintLn(Value);
  Cls;
end;
