var i : Integer;
i := 7 div 2;
PrintLn(i);
i := 7 mod 2;
PrintLn(i);
i := -5;
i -= 3;
i *= 2;
PrintLn(i);
begin
  Print('x');
  PrintLn('y');
end;
var f := 1 / 4;
PrintLn(f);
