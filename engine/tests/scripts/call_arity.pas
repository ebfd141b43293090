PrintLn();
PrintLn('a', 'b');
PrintLn(PrintLn('x'));
