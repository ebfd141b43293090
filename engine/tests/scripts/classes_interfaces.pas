type IGreeter = interface
  function Greet: String;
end;
type ICounter = interface
  procedure Bump;
end;
type TGreeter = class(TObject, IGreeter)
  function Greet: String;
  begin
    Result := 'hello';
  end;
end;
type TBoth = class(IGreeter, ICounter)
  N: Integer;
  function Greet: String; begin Result := 'both ' + IntToStr(N); end;
  procedure Bump; begin N := N + 1; end;
end;
var g: IGreeter := TGreeter.Create;
PrintLn(g.Greet);
var b := TBoth.Create;
var c: ICounter := b;
c.Bump; c.Bump;
PrintLn((b as IGreeter).Greet);
