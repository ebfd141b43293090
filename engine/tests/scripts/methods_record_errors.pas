type TRec = record
  A: Integer;
  procedure P(x: Integer);
  class procedure Q;
end;
procedure TRec.P(y: Integer); begin end;
procedure TRec.Q; begin end;
procedure TRec.R; begin end;
type TCls = class
  F: Integer;
  property Prop: Integer read F;
  class procedure C;
end;
class procedure TCls.C;
begin
  PrintLn(Prop);
end;
