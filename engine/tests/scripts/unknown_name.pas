PrintLn(y);
