type TVec = record
  X, Y: Integer;
  function Len2: Integer;
  procedure Scale(f: Integer);
  class function Make(ax, ay: Integer): TVec; static;
  function Twice: Integer; begin Result := Len2 * 2; end;
end;
function TVec.Len2: Integer;
begin
  Result := X * X + Self.Y * Y;
end;
procedure TVec.Scale(f: Integer);
begin
  X := X * f;
  Y *= f;
end;
class function TVec.Make(ax, ay: Integer): TVec;
begin
  Result.X := ax;
  Result.Y := ay;
end;
var v := TVec.Make(1, 2);
PrintLn(v.Len2);
v.Scale(3);
PrintLn(IntToStr(v.X) + ',' + IntToStr(v.Y));
PrintLn(v.Twice);
type TBox = class
private
  FSize: Integer;
  function GetArea: Integer;
  procedure SetSize(v: Integer);
public
  property Size: Integer read FSize write SetSize;
  property Area: Integer read GetArea;
  procedure Grow;
end;
type TBigBox = class(TBox)
  procedure Grow;
end;
function TBox.GetArea: Integer; begin Result := Size * Size; end;
procedure TBox.SetSize(v: Integer); begin FSize := v; end;
procedure TBox.Grow;
begin
  Size := Size + 1;
  PrintLn(Area);
end;
procedure TBigBox.Grow;
begin
  inherited Size := inherited Size + 10;
  inherited Grow;
end;
var b := TBigBox.Create;
b.Grow;
type TR2 = record
  Tag: Integer;
  procedure Put(i: Integer); overload;
  procedure Put(s: String); overload;
end;
procedure TR2.Put(i: Integer); begin PrintLn('int'); end;
procedure TR2.Put(s: String); begin PrintLn('str ' + s); end;
var r2: TR2;
r2.Put(1);
r2.Put('a');
