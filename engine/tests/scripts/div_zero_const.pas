var i := 1;
i := i div 0;
PrintLn(i);
