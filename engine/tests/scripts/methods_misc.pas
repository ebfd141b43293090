type TMaker = class
  Tag: String;
  constructor Build(t: String); default;
  method Show;
  procedure Hello; virtual;
end;
type TKid = class(TMaker)
  procedure Hello; reintroduce;
end;
type TUtil = static class
  class function Two: Integer;
end;
type TExt = class external 'Ext'
  procedure A(i: Integer); overload;
  procedure B; external 'bee';
end;
constructor TMaker.Build(t: String); begin Tag := t; end;
method TMaker.Show; begin PrintLn(Tag); end;
procedure TMaker.Hello; begin PrintLn('hello'); end;
procedure TKid.Hello; begin PrintLn('kid'); end;
class function TUtil.Two: Integer; begin Result := 2; end;
var m := new TMaker('made');
m.Show;
var k: TMaker := TKid.Build('k');
k.Hello;
TKid(k).Hello;
PrintLn(TUtil.Two);
