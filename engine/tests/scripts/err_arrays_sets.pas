type TColor = (Red, Green);
type X = set of Integer;
type Y = set TColor;
var s: set of TColor;
s.Include(1);
s.Add(Red);
s.Include Red;
