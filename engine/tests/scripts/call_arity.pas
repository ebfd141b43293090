PrintLn();
PrintLn('a', 'b');
