type TShape = class
  function Area: Float; virtual; abstract;
  function Perimeter: Float; virtual; abstract; begin Result := 0; end;
end;
type TBad = class(TShape)
  function Area: Float; override;
end;
function TBad.Area: Float;
begin
  Result := inherited Area;
end;
function TShape.Area: Float;
begin
end;
var s := TShape.Create;
