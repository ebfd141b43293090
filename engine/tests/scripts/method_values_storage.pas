// Method values with var parameters, kept in globals, record fields and arrays.
type TIncr = procedure(var x: Integer) of object;
type TNotify = procedure(s: String) of object;
type TA = class
  Step: Integer;
  procedure Add(var x: Integer); begin x := x + Step; end;
  procedure Rec(s: String);
end;
type TH = record N: TNotify; end;
var gn: TNotify;
procedure TA.Rec(s: String);
begin
  PrintLn(s);
  if Length(s) < 3 then gn(s + '.');
end;
var a := TA.Create; a.Step := 5;
var addIt: TIncr := a.Add;
var v := 1;
addIt(v); addIt(v);
PrintLn(v);
gn := a.Rec;
gn('x');
var h: TH;
h.N := a.Rec;
h.N('rec');
var arr: array of TNotify;
arr.Add(a.Rec);
arr[0]('arr');
a.Free;
try
  gn('after');
except
  on E: Exception do PrintLn(E.Message);
end;
