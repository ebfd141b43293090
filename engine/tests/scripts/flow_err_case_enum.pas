type TDay = (Mon, Tue);
var d: TDay;
case d of
  'a': ;
  1: ;
  Tue: ;
end;
