class procedure X;
begin
end;
