constructor Make;
begin
end;
