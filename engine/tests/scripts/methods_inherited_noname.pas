type TFoo = class
  procedure A;
end;
procedure TFoo.A;
begin
  inherited;
end;
