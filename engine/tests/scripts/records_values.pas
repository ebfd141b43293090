type TPoint = record
  X, Y: Integer;
end;
type TLine = record
  A, B: TPoint;
  Name: String;
  Len: Float;
end;

procedure Show(const p: TPoint);
begin
  PrintLn(IntToStr(p.X) + ',' + IntToStr(p.Y));
end;

procedure Move(var p: TPoint; dx: Integer);
begin
  p.X := p.X + dx;
end;

procedure Touch(p: TPoint);
begin
  p.X := -1;
  Show(p);
end;

function MakePoint(x, y: Integer): TPoint;
begin
  Result.X := x;
  Result.Y := y;
end;

var p, q: TPoint;
Show(p);
p.X := 1; p.Y := 2;
q := p;
q.X := 10;
Show(p);
Show(q);
Move(p, 5);
Show(p);
Touch(p);
Show(p);
q := MakePoint(7, 8);
Show(q);
PrintLn(MakePoint(3, 4).Y);

var l: TLine;
l.A := p;
l.B.Y := 9;
l.Name := 'line';
l.Len := 2.5;
Show(l.A);
Show(l.B);
PrintLn(l.Name + ' ' + FloatToStr(l.Len));
var m := l;
m.A.X := 100;
Show(l.A);
Show(m.A);

var arr: array[0..2] of TPoint;
arr[1].X := 11;
arr[2] := MakePoint(21, 22);
Show(arr[0]);
Show(arr[1]);
Show(arr[2]);
var dyn: array of TPoint;
dyn.SetLength(2);
dyn[1].Y := 5;
dyn[0] := arr[2];
Show(dyn[0]);
Show(dyn[1]);
arr[2].X := 0;
Show(dyn[0]);
