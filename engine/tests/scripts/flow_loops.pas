var i: Integer;
var n := 0;
const Max = 9223372036854775807;
for i := Max - 2 to Max do n += 1;
PrintLn(n);
PrintLn(i = Max);
n := 0;
for i := -Max downto -Max - 1 do n += 1;
PrintLn(n);
n := 0;
for i := Max - 10 to Max step 4 do n += 1;
PrintLn(n);
PrintLn(i);
for i := 1 to 10 STEP 3 do Print(i);
PrintLn('');
for i := 10 downto 1 Step 4 do Print(i);
PrintLn('');
var step := 2;
for i := 1 to 6 step step do Print(i);
PrintLn('');
for i := 5 to 1 do PrintLn('never');
PrintLn(i);
for i := 1 to 10 do begin
  Print(i);
  if i = 2 then i := 8;
end;
PrintLn('');
for var k := 3 downto 1 do Print(k);
PrintLn('');
var total := 0;
for i := 1 to 5 do begin
  var j: Integer;
  for j := 1 to 5 do begin
    if j > i then break;
    if j = 2 then continue;
    total += j;
  end;
end;
PrintLn(total);
