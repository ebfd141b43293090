var i := 1 + 'b';
var b := True < False;
var s: String;
s -= 'x';
PrintLn(- 'a');
PrintLn(not 'a');
PrintLn(if 1 then 2 else 3);
var x := i not 1;
