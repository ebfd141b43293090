var n := 1;
repeat
  Print(n);
  Print(' ');
  n *= 2;
until n > 100;
PrintLn('');
repeat n -= 1 until True;
PrintLn(n);
