var s := 'ab';
for var c in s do begin
  var k := c + '!';
  Print(k);
end;
PrintLn('');
var i: Integer;
for i := 1 to 3 do
  case i of
    2: continue;
  else
    Print(i);
  end;
PrintLn('');
repeat
  for var c in s do
    if c = 'b' then break;
  PrintLn('once');
until True;
if i = 4 then else PrintLn('neg');
if i = 3 then else PrintLn('neg2');
