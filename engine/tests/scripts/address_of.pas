var p := @PrintLn;
p('via pointer');
p('twice');
