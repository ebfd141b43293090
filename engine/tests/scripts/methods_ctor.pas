type TPoint = class
  X, Y: Integer;
  constructor Create(ax, ay: Integer);
  destructor Destroy; override;
  function Sum: Integer;
  procedure Move(dx: Integer);
  class function Origin: TPoint;
  class function Describe: String; static;
end;
type TPoint3 = class(TPoint)
  Z: Integer;
  constructor Create(ax, ay, az: Integer);
  destructor Destroy; override;
  function Sum: Integer;
end;
constructor TPoint.Create(ax, ay: Integer);
begin
  X := ax;
  Self.Y := ay;
end;
destructor TPoint.Destroy;
begin
  PrintLn('destroy point ' + IntToStr(Sum));
  inherited;
end;
function TPoint.Sum: Integer;
begin
  Result := X + Y;
end;
procedure TPoint.Move(dx: Integer);
begin
  X := X + dx;
  Y += dx;
end;
class function TPoint.Origin: TPoint;
begin
  Result := Create(0, 0);
end;
class function TPoint.Describe: String;
begin
  Result := 'points';
end;
constructor TPoint3.Create(ax, ay, az: Integer);
begin
  inherited Create(ax, ay);
  Z := az;
end;
destructor TPoint3.Destroy;
begin
  PrintLn('destroy point3');
  inherited;
end;
function TPoint3.Sum: Integer;
begin
  Result := inherited Sum + Z;
end;
var p := TPoint.Create(1, 2);
PrintLn(p.Sum);
p.Move(10);
PrintLn(IntToStr(p.X) + ',' + IntToStr(p.Y));
p.Free;
var q := TPoint3.Create(1, 2, 3);
PrintLn(q.Sum);
q.Free;
var o := TPoint.Origin;
PrintLn(o.Sum);
PrintLn(TPoint.Describe);
PrintLn(o.ClassName);
