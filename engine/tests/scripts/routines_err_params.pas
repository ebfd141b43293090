procedure A(lazy x: Integer = 1);
begin
end;
procedure B(a);
begin
end;
