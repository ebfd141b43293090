break;
continue;
var i: Integer;
for i := 1 to 3 step 0 do PrintLn(i);
for i := 1 to 3 do i := 2;
while True do PrintLn('forever');
repeat PrintLn('again') until False;
while 1 do ;
