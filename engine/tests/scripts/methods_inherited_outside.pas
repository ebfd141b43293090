procedure P;
begin
  inherited;
end;
