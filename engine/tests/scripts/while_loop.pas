var n := 0;
var sum := 0;
while n < 10 do begin
  n += 1;
  sum += n;
end;
PrintLn(sum);
while False do PrintLn('never');
var k := 3;
while k > 0 do k -= 1;
PrintLn(k);
