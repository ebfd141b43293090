var b := True;
PrintLn(if b then 'yes' else 'no');
PrintLn(if not b then 1 else 2.5);
PrintLn(if b then 10);
PrintLn(if not b then 10);
var n := 7;
PrintLn(if n mod 2 = 0 then 'even' else 'odd');
