procedure Length;
begin
end;
procedure (a: Integer);
begin
end;
PrintLn(1);
