// Function and method values whose result takes more than one cell.
type TP = record X, Y: Integer; end;
type TMake = function(a: Integer): TP of object;
type TF = function(a: Integer): TP;
type TC = class
  K: Integer;
  function Make(a: Integer): TP; begin Result.X := a; Result.Y := a * K; end;
end;
function MakeP(a: Integer): TP; begin Result.X := a; Result.Y := -a; end;
var c := TC.Create; c.K := 10;
var m: TMake := c.Make;
var p := m(3);
PrintLn(IntToStr(p.X) + ' ' + IntToStr(p.Y));
PrintLn(m(4).Y);
var f: TF := MakeP;
PrintLn(f(5).Y);
