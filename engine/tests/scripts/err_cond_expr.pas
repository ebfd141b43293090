PrintLn(if True then 'a' else 2);
PrintLn(if True 1);
