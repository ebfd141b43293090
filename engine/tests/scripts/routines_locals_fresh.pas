{ Locals and results start from their defaults on every call; arguments
  from variables, constants and expressions reach the right parameters. }
type
  TPoint = record
    X, Y: Integer;
  end;

function Bump(n: Integer): Integer;
var
  count: Integer;
  total: Float;
  seen: Boolean;
  name: String;
begin
  PrintLn(Format('in %d: %d %.1f %s [%s]', [n, count, total, BoolToStr(seen), name]));
  count := count + 10;
  total := total + 1.5;
  seen := True;
  name := name + 'x';
  if n > 0 then
    Result := Bump(n - 1) + count
  else
    Result := count;
  PrintLn(Format('out %d: %d %.1f %s [%s]', [n, count, total, BoolToStr(seen), name]));
end;

function AfterRecord(k: Integer): Integer;
var
  p: TPoint;
  late: Integer;
begin
  Result := p.X + late;
  p.X := k;
  late := k * 2;
  Result := Result + p.X + late;
end;

function NoInt: Integer; begin end;
function NoFloat: Float; begin end;
function NoBool: Boolean; begin end;
function NoStr: String; begin end;

procedure Fail(n: Integer);
var
  m: Integer;
begin
  PrintLn(Format('fail sees %d', [m]));
  m := n;
  if n > 0 then raise Exception.Create('stop ' + IntToStr(m));
end;

function Mix(a: Integer; b: Float; c: Integer; d: Float): Float;
begin
  Result := a * 1000 + b * 100 + c * 10 + d;
end;

procedure Twice(var v: Integer; w: Integer);
begin
  v := v * 2;
  w := w * 2;
end;

procedure Outer;
var
  shared: Integer;
  procedure Inner(step: Integer);
  var
    own: Integer;
  begin
    own := own + step;
    shared := shared + own;
  end;
begin
  Inner(3);
  Inner(4);
  PrintLn('outer ' + IntToStr(shared));
end;

var i: Integer;
var f: Float;
begin
  PrintLn(Bump(2));
  PrintLn(Bump(0));
  PrintLn(AfterRecord(5));
  PrintLn(AfterRecord(7));
  PrintLn(Format('%d %.1f %s [%s]', [NoInt, NoFloat, BoolToStr(NoBool), NoStr]));
  try
    Fail(1);
  except
    on E: Exception do PrintLn(E.Message);
  end;
  Fail(0);
  i := 4;
  f := 0.5;
  PrintLn(Format('%.1f', [Mix(i, f, 7, 2.5)]));
  PrintLn(Format('%.1f', [Mix(i + 1, i, i, f * 2)]));
  Twice(i, i);
  PrintLn(i);
  Outer;
  Outer;
end.
