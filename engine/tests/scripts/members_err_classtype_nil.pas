var c : TClass;
PrintLn('before');
PrintLn(c.ClassName);
PrintLn('after');
