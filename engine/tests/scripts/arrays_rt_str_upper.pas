var s := 'abc';
PrintLn(s[4]);
