// Float updates (+=, -=, *=, /= and x := x op e) in loops: on frame
// variables, members of records in local and global arrays, elements of
// Float arrays, with a right side that moves the index, and with a bound
// error in the target's index, raised before the right side runs.
type TBody = record
  x, v, m: Float;
end;

var bodies: array [0..2] of TBody;
var moved: Integer;

function Bump: Float;
begin
  Inc(moved);
  Result := 0.5;
end;

procedure Step(dt: Float);
var i, j: Integer;
    d, e: Float;
    f: array [1..3] of Float;
begin
  for i := 0 to 2 do
    for j := i + 1 to 2 do
    begin
      d := bodies[i].x - bodies[j].x;
      bodies[i].v := bodies[i].v - d * bodies[j].m * dt;
      bodies[j].v += d * bodies[i].m * dt;
    end;
  for i := 0 to 2 do
  begin
    bodies[i].x := bodies[i].x + dt * bodies[i].v;
    bodies[i].m *= 1.5;
    bodies[i].m /= 1.5;
  end;
  e := 1;
  for i := 1 to 3 do
  begin
    f[i] := i;
    f[i] *= f[i] + 1;
    e += f[i];
    e -= 0.25;
    e *= 2;
    e /= 4;
  end;
  PrintLn(Format('%.4f %.4f %.4f %.4f', [e, f[1], f[2], f[3]]));
  // The right side moves the index: the node's own order.
  i := 1;
  f[i] += Bump + i;
  PrintLn(Format('%.4f %d', [f[1], moved]));
end;

var k, n: Integer;
var local: array [0..1] of TBody;

begin
  for k := 0 to 2 do
  begin
    bodies[k].x := k * 1.5;
    bodies[k].v := 0;
    bodies[k].m := k + 1;
  end;
  for n := 1 to 3 do Step(0.125);
  for k := 0 to 2 do
    PrintLn(Format('%.6f %.6f %.6f', [bodies[k].x, bodies[k].v, bodies[k].m]));
  for k := 0 to 1 do local[k].x := k;
  k := 0;
  while k < 2 do
  begin
    local[k].x += 10;
    local[k].v -= local[k].x / 4;
    Inc(k);
  end;
  PrintLn(Format('%.2f %.2f %.2f %.2f', [local[0].x, local[0].v, local[1].x, local[1].v]));
  for n := 0 to 1 do
    try
      k := 2 + n;
      if n = 0 then local[k].x += Bump
      else local[k - 5].v *= Bump;
    except
      on E: Exception do PrintLn(E.Message + ' ' + IntToStr(moved));
    end;
end.
