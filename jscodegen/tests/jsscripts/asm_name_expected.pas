asm console.log(@ 12); end;
