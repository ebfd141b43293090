// An overload for a derived class may follow one for its ancestor; the
// nearest declared class wins.
type TBase = class end;
type TDerived = class(TBase) end;
type TMore = class(TDerived) end;

procedure Cls(a: TBase); overload;
begin
  PrintLn('base');
end;

procedure Cls(a: TDerived); overload;
begin
  PrintLn('derived');
end;

type THost = class
  procedure M(a: TBase); overload;
  procedure M(a: TDerived); overload;
end;

procedure THost.M(a: TBase);
begin
  PrintLn('M base');
end;

procedure THost.M(a: TDerived);
begin
  PrintLn('M derived');
end;

Cls(TBase.Create);
Cls(TDerived.Create);
Cls(TMore.Create);
var h := THost.Create;
h.M(TMore.Create);
h.M(TBase.Create);
