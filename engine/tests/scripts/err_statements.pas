const C = 1;
C;
PrintLn(1) := 2;
end.
