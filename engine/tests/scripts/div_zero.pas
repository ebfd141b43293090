var i := 1;
var z := 0;
i := i div z;
PrintLn('not reached');
