uses NoSuchUnit;
PrintLn('never');
