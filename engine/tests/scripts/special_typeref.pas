PrintLn(Integer);
Print(String);
var v: Variant := Float;
