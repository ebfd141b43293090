type TBase = class
  Log: String;
  constructor Create(msg: String; n: Integer); virtual;
  procedure Note(s: String); virtual;
  function Calc(a, b: Integer): Integer; virtual;
end;
type TChild = class(TBase)
  constructor Create(msg: String; n: Integer); override;
  procedure Note(s: String); override;
  function Calc(a, b: Integer): Integer; override;
end;
constructor TBase.Create(msg: String; n: Integer);
begin
  Log := msg + IntToStr(n);
end;
procedure TBase.Note(s: String);
begin
  Log := Log + ' ' + s;
end;
function TBase.Calc(a, b: Integer): Integer;
begin
  Result := a * b;
end;
constructor TChild.Create(msg: String; n: Integer);
begin
  inherited;
  Log := '[' + Log + ']';
end;
procedure TChild.Note(s: String);
begin
  inherited;
  inherited Note(s + '!');
end;
function TChild.Calc(a, b: Integer): Integer;
begin
  Result := inherited + 1;
end;
var c: TBase := TChild.Create('c', 1);
c.Note('hi');
PrintLn(c.Log);
PrintLn(c.Calc(3, 4));
var k: TBase := TBase.Create('b', 2);
PrintLn(k.Log);
