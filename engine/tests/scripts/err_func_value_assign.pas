var p := @PrintLn;
p := 3;
