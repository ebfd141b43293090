var f := 1e19;
PrintLn(Trunc(-f / 10));
PrintLn(Trunc(f));
PrintLn('not reached');
