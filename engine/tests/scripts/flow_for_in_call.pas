var calls := 0;
function Letters: String;
begin
  calls += 1;
  Result := 'xyz';
end;

type TDay = (Mon, Tue, Wed);

for var c in Letters do Print(c);
PrintLn('');
PrintLn(calls);
for var d in TDay do Print(d);
PrintLn('');
var day: TDay;
for day in TDay do ;
PrintLn(day);
