PrintLn('before');
var x := ;
PrintLn(x);
