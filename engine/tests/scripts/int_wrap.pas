var a := 9223372036854775807;
a += 1;
PrintLn(a);
var b := -9223372036854775807 - 1;
PrintLn(b div -1);
PrintLn(b mod -1);
PrintLn(b * -1);
