type TShape = class
  Name: String = 'shape';
  function Area: Float; virtual; abstract;
  function Describe: String; virtual;
  begin
    Result := Name + ' ' + FloatToStr(Area);
  end;
  class function Kind: String; virtual;
  begin
    Result := 'generic';
  end;
end;
type TRect = class(TShape)
  W, H: Float;
  constructor Create(aw, ah: Float);
  begin
    W := aw; H := ah; Name := 'rect';
  end;
  function Area: Float; override;
  begin
    Result := W * H;
  end;
  class function Kind: String; override;
  begin
    Result := 'rect-' + inherited Kind;
  end;
end;
type TSquare = class(TRect)
  constructor Create(side: Float);
  begin
    inherited Create(side, side);
    Name := 'square';
  end;
  function Describe: String; override;
  begin
    Result := '[' + inherited Describe + ']';
  end;
end;
type TShapeClass = class of TShape;
var shapes: array of TShape;
shapes.Add(TRect.Create(2, 3));
shapes.Add(TSquare.Create(4));
for var s in shapes do
  PrintLn(s.Describe);
PrintLn(shapes[1] is TRect);
PrintLn((shapes[1] as TRect).W);
var k: TShapeClass := TSquare;
PrintLn(k.Kind);
PrintLn(TRect.Kind);
PrintLn(TShape.Kind);
try
  var r := shapes[0] as TSquare;
  PrintLn(r.Name);
except
  on E: Exception do PrintLn(E.ClassName);
end;
