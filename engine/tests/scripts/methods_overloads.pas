type TWriter = class
  procedure Put(i: Integer); overload;
  procedure Put(s: String); overload;
  procedure Put(a, b: Integer); overload;
  class function Twice(i: Integer): Integer; overload;
  class function Twice(s: String): String; overload;
  procedure Both;
end;
type TLoud = class(TWriter)
  procedure Put(s: String); overload;
end;
procedure TWriter.Put(i: Integer); begin PrintLn('int ' + IntToStr(i)); end;
procedure TWriter.Put(s: String); begin PrintLn('str ' + s); end;
procedure TWriter.Put(a, b: Integer); begin PrintLn('pair ' + IntToStr(a + b)); end;
class function TWriter.Twice(i: Integer): Integer; begin Result := i * 2; end;
class function TWriter.Twice(s: String): String; begin Result := s + s; end;
procedure TWriter.Both;
begin
  Put(1);
  Put('x');
  Put(2, 3);
end;
procedure TLoud.Put(s: String);
begin
  inherited Put(UpperCase(s));
end;
var w := TWriter.Create;
w.Both;
PrintLn(TWriter.Twice(21));
PrintLn(TWriter.Twice('ab'));
var l := TLoud.Create;
l.Put('quiet');
l.Put(7);
l.Both;
