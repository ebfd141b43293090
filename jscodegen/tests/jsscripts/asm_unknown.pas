var x := 1;
asm console.log(@y); end;
PrintLn(x);
