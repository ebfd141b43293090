// A compound assignment to a dynamic array appends what is on the right.
var a: array of Integer;
a += 5;
a += 6;
var more: array of Integer = [7, 8];
a += more;
a += [9];
var f: array of Float;
f += 1;
f += 2.5;
PrintLn(a.Length);
for var x in a do Print(IntToStr(x) + ' ');
PrintLn('');
PrintLn(f[0] + f[1]);
