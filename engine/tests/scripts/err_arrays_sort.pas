function Bad(a: String): Integer;
begin
  Result := 0;
end;
procedure NoResult(v: Integer);
begin
end;
var a: array of Integer;
var r: array of Boolean;
a.Sort(Bad);
var m := a.Map(Bad);
var n := a.Map(NoResult);
r.Sort;
a.sort(1, 2);
a.Insert(0, 'x');
a.Delete('y');
a.Add(1, 'z');
a.Pop(1);
a.IndexOf(2, 'w');
a.Frobnicate;
