type TDay = (Mon, Tue);
type TDays = set of TDay;
var days: TDays;
Include(days, 1);
var i: Integer;
Exclude(i, Mon);
