var x := 1;
asm var s = 'abc; end;
PrintLn(x);
