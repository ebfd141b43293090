var Value := 1;
PrintLn(System.Missing);
