procedure P(const a: array of const);
begin
  PrintLn(Length(a));
  PrintLn(a[1]);
  PrintLn(High(a));
  PrintLn(a.Length);
end;
P([1, 'x', 2.5]);
P([]);
