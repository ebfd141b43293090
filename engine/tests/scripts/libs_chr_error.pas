var n := $10FFFF;
PrintLn(Chr(n) = Chr($DBFF) + Chr($DFFF));
n := n + 1;
PrintLn(Chr(n));
PrintLn('not reached');
