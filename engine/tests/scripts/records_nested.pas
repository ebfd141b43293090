type TVec = record
  Items: array[0..2] of Integer;
  Dyn: array of String;
  Count: Integer;
end;
type THolder = class
  V: TVec;
  Name: String;
end;

procedure Fill(var v: TVec; n: Integer);
var i: Integer;
begin
  for i := 0 to 2 do v.Items[i] := n + i;
  v.Count := 3;
end;

function Total(v: TVec): Integer;
var i: Integer;
begin
  for i := 0 to v.Count - 1 do Result := Result + v.Items[i];
end;

function Fresh: TVec;
begin
  Result.Count := 1;
end;

procedure Local;
var v: TVec;
begin
  PrintLn(v.Count);
  v.Count := 9;
end;

var a, b: TVec;
Fill(a, 10);
b := a;
b.Items[0] := 0;
PrintLn(IntToStr(a.Items[0]) + ' ' + IntToStr(b.Items[0]));
PrintLn(Total(a));
PrintLn(Total(b));
a.Dyn := ['x'];
b := a;
b.Dyn[0] := 'y';
PrintLn(a.Dyn[0]);
PrintLn(Fresh.Count);
PrintLn(Fresh.Items[2]);
Local;
Local;

var h := THolder.Create;
Fill(h.V, 1);
h.V.Count := 2;
PrintLn(Total(h.V));
h.V.Items[1] := 50;
PrintLn(h.V.Items[1]);
var copy := h.V;
copy.Items[1] := 0;
PrintLn(h.V.Items[1]);

var grid: array of TVec;
grid.SetLength(2);
Fill(grid[1], 100);
PrintLn(Total(grid[1]));
grid[0] := grid[1];
grid[0].Items[0] := -5;
PrintLn(grid[1].Items[0]);
