// Elements of dynamic arrays passed to var parameters: the parameter is the
// element itself, for every element type.
procedure Exchange(var x, y: Integer);
var t: Integer;
begin
  t := x;
  x := y;
  y := t;
end;
procedure ExchangeS(var x, y: String);
var t: String;
begin
  t := x;
  x := y;
  y := t;
end;
type TNode = class
  Name: String;
end;
procedure Rename(var n: TNode; const s: String);
begin
  n := TNode.Create;
  n.Name := s;
end;
var a: array of Integer;
procedure GrowAndSet(var x: Integer);
begin
  a.SetLength(1000);
  x := 42;
end;
var i, j: Integer;
for i := 0 to 5 do a.Add(i * 10);
i := 1;
j := 4;
Exchange(a[i], a[j]);
Exchange(a[0], a[5]);
for i := 0 to a.High do Print(IntToStr(a[i]) + ' ');
PrintLn('');
var s: array of String := ['one', 'two', 'three'];
ExchangeS(s[0], s[2]);
PrintLn(s[0] + ' ' + s[1] + ' ' + s[2]);
var nodes: array of TNode;
nodes.SetLength(2);
Rename(nodes[1], 'second');
PrintLn(nodes[1].Name);
PrintLn(nodes[0] = nil);
PrintLn(a[0]);
a.SetLength(3);
GrowAndSet(a[2]);
PrintLn(IntToStr(a.Length) + ' ' + IntToStr(a[2]));
