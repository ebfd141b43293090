var x := 1;
asm console.log(@x);
