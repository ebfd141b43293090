type TRec = record X: Integer; end;
type TObj = class
  Count: Integer;
  FHidden: Integer;
  R: TRec;
  property Hidden: Integer read FHidden write FHidden;
end;
procedure P(var n: Integer);
begin
  n := n + 10;
end;
var o := TObj.Create;
P(o.Count);

P(o.R.X);
var a: array of Integer;
a.Add(1); a.Add(2);
P(a[1]);
var s: array [1..3] of Integer;
P(s[2]);
var r: TRec;
P(r.X);
var ra: array of TRec;
ra.SetLength(2);
P(ra[1].X);
PrintLn(o.Count); PrintLn(o.Hidden); PrintLn(o.R.X); PrintLn(a[1]); PrintLn(s[2]); PrintLn(r.X); PrintLn(ra[1].X);
