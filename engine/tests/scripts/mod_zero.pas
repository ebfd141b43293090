var i := 7;
var z := 0;
Print(i mod 2);
PrintLn(i mod z);
