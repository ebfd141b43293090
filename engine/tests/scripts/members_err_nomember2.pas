var i := 1;
PrintLn(i.Foo);
