// Interface calls reach inherited methods of a class that lists the
// interface again or overrides one of its methods.
type IShape = interface
  function Name: String;
  function Sides: Integer;
  function Scaled(k: Integer): Integer;
end;
type TShape = class(TObject, IShape)
  function Name: String;
  function Sides: Integer; virtual;
  function Scaled(k: Integer): Integer; virtual;
end;
// Lists the interface again and overrides one method.
type TSquare = class(TShape, IShape)
  function Sides: Integer; override;
end;
// Overrides another method without listing the interface.
type TBigSquare = class(TSquare)
  function Scaled(k: Integer): Integer; override;
end;
// Lists the interface again and implements nothing itself.
type TPlain = class(TShape, IShape)
end;
function TShape.Name: String; begin Result := 'shape ' + ClassName; end;
function TShape.Sides: Integer; begin Result := 0; end;
function TShape.Scaled(k: Integer): Integer; begin Result := k; end;
function TSquare.Sides: Integer; begin Result := 4; end;
function TBigSquare.Scaled(k: Integer): Integer; begin Result := k * 100; end;

procedure Show(s: IShape);
begin
  PrintLn(s.Name + ' ' + IntToStr(s.Sides) + ' ' + IntToStr(s.Scaled(3)));
end;

Show(TShape.Create as IShape);
Show(TSquare.Create as IShape);
Show(TBigSquare.Create as IShape);
Show(TPlain.Create as IShape);
var i: IShape := TBigSquare.Create;
PrintLn(i.Name);
var o: TShape := TSquare.Create;
Show(o as IShape);
