// x := x + e on a member of an array element, where e moves the index: the
// member is read at the element the index named first and stored at the
// one it names after e.
type TPoint = record x, w: Float; end;

var g: array [0..2] of TPoint;
var k, calls: Integer;

function Bump: Float;
begin
  Inc(k);
  Inc(calls);
  Result := 100;
end;

procedure Update;
begin
  g[k].w := g[k].w + Bump;
  g[k].x := g[k].x - Bump * 2;
end;

begin
  g[0].w := 1;
  g[1].x := 5;
  Update;
  PrintLn(FloatToStr(g[0].w) + ' ' + FloatToStr(g[1].w) + ' ' + FloatToStr(g[1].x) + ' ' + FloatToStr(g[2].x) + ' ' +
    IntToStr(k) + ' ' + IntToStr(calls));
end.
