type TShape = class
  function Area: Float; virtual; abstract;
  function Describe: String;
end;
type TSquare = class(TShape)
  Side: Float;
  function Area: Float; override;
end;
function TShape.Describe: String;
begin
  Result := ClassName + ' ' + FloatToStr(Area);
end;
function TSquare.Area: Float;
begin
  Result := Side * Side;
end;
var s := TSquare.Create;
s.Side := 3;
PrintLn(s.Describe);
var sh: TShape := s;
PrintLn(sh.Area);
