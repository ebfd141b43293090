type TFoo = class
  procedure A;
end;
procedure Outer;
  procedure TFoo.A; begin end;
begin
end;
