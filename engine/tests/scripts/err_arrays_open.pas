var v: array of const;
type T = array [0..1] of const;
procedure P(a: array of const);
begin
end;
