// Virtual methods with parameters reached through the class's forwarders:
// instance and class methods, one to three parameters, var parameters and
// defaults, calls on Self's fields, through class references and through
// method values taken from the base class.
type TShape = class
  Name: String;
  Next: TShape;
  constructor Create(n: String; x: TShape); virtual;
  function Area(scale: Integer): Integer; virtual;
  function Describe(prefix: String; count: Integer; suffix: String = '.'): String; virtual;
  procedure Grow(var total: Integer; by: Integer); virtual;
  class function Kind(code: Integer): String; virtual;
  function NextArea(scale: Integer): Integer;
end;
type TSquare = class(TShape)
  Side: Integer;
  constructor Create(n: String; x: TShape); override;
  function Area(scale: Integer): Integer; override;
  function Describe(prefix: String; count: Integer; suffix: String = '!'): String; override;
  procedure Grow(var total: Integer; by: Integer); override;
  class function Kind(code: Integer): String; override;
end;
type TShapeClass = class of TShape;
type TAreaFunc = function(scale: Integer): Integer of object;
type TKindFunc = function(code: Integer): String of object;

constructor TShape.Create(n: String; x: TShape);
begin
  Name := n;
  Next := x;
end;

function TShape.Area(scale: Integer): Integer; begin Result := scale; end;

function TShape.Describe(prefix: String; count: Integer; suffix: String): String;
begin
  Result := prefix + ' ' + Name + ' x' + IntToStr(count) + suffix;
end;

procedure TShape.Grow(var total: Integer; by: Integer); begin total := total + by; end;

class function TShape.Kind(code: Integer): String; begin Result := ClassName + '#' + IntToStr(code); end;

function TShape.NextArea(scale: Integer): Integer;
begin
  if Next = nil then Result := -1 else Result := Next.Area(scale);
end;

constructor TSquare.Create(n: String; x: TShape);
begin
  inherited Create(n + '[]', x);
  Side := Length(n);
end;

function TSquare.Area(scale: Integer): Integer; begin Result := Side * Side * scale; end;

function TSquare.Describe(prefix: String; count: Integer; suffix: String): String;
begin
  Result := inherited Describe(prefix + '>', count + 1, suffix + suffix);
end;

procedure TSquare.Grow(var total: Integer; by: Integer);
begin
  inherited Grow(total, by * 2);
  Inc(Side);
end;

class function TSquare.Kind(code: Integer): String; begin Result := 'square/' + inherited Kind(code * 2); end;

var plain: TShape := TShape.Create('p', nil);
var square: TShape := TSquare.Create('abc', plain);
var cls: TShapeClass := TSquare;
var made := cls.Create('zz', square);
var total := 1;
PrintLn(plain.Area(3));
PrintLn(square.Area(3));
PrintLn(square.NextArea(5));
PrintLn(made.NextArea(2));
PrintLn(plain.Describe('a', 1));
PrintLn(square.Describe('b', 2));
PrintLn(square.Describe('c', 3, '?'));
square.Grow(total, 5);
plain.Grow(total, 5);
PrintLn(total);
PrintLn(square.Area(1));
PrintLn(plain.Kind(1));
PrintLn(square.Kind(2));
PrintLn(cls.Kind(3));
PrintLn(TShape.Kind(4));
var f: TAreaFunc := square.Area;
PrintLn(f(10));
f := made.Area;
PrintLn(f(10));
var k: TKindFunc := square.Kind;
PrintLn(k(7));
made.Free;
square.Free;
plain.Free;
