type TFoo = class
  procedure A;
end;
procedure TFoo.A;
begin
  inherited Nothing;
end;
