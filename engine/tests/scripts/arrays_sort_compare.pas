function Cmp(a, b: Integer): Integer;
begin
  Result := a - b;
end;
function Desc(a, b: Integer): Integer;
begin
  Result := b - a;
end;
function AlwaysLess(a, b: Integer): Integer;
begin
  Result := -1;
end;
function Twice(v: Integer): Integer;
begin
  Result := v * 2;
end;
function Half(v: Integer): Float;
begin
  Result := v / 2;
end;
var a: array of Integer := [5, 3, 9, 1, 7, 2, 8];
var i: Integer;
a.Sort(Cmp);
for i := 0 to a.High do Print(a[i]);
PrintLn('');
a.Sort(Desc);
for i := 0 to a.High do Print(a[i]);
PrintLn('');
a.Sort(AlwaysLess);
PrintLn(a.Length);
var big: array of Integer;
for i := 0 to 999 do big.Add((i * 7919) mod 1000);
big.Sort(AlwaysLess);
PrintLn(big.Length);
big.Sort(Cmp);
PrintLn(big[0] + big[999]);
var m := a.Map(Twice);
a.Sort;
m.Sort;
PrintLn(m[0] + m[6]);
var h := a.Map(Half);
PrintLn(h[0]);
