PrintLn(1;
PrintLn(2);
