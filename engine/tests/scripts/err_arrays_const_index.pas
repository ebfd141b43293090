var a: array [0..9] of Integer;
var s: array of String;
a[10] := 1;
a[-1] := 2;
a[1, 2] := 3;
a['x'] := 4;
s[0] := 5;
a.Add(1);
s.Sort;
