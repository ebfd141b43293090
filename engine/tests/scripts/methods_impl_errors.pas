type TFoo = class
  procedure A;
  class procedure B;
  function C(x: Integer): Integer;
  procedure D(x: Integer); overload;
  procedure D(s: String); overload;
  procedure E; virtual; abstract;
  procedure G(x: Integer);
end;
procedure TFoo.A; begin end;
procedure TFoo.A; begin end;
procedure TFoo.B; begin end;
class procedure TFoo.C(x: Integer): Integer; begin end;
procedure TFoo.D(x: Float); begin end;
procedure TFoo.D(s: String); begin PrintLn(s); end;
procedure TFoo.E; begin end;
procedure TFoo.G(y: Integer); begin end;
procedure TFoo.Nope(a: Integer); begin end;
function TFoo.C: Integer; begin Result := 1; end;
