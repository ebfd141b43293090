type TA = record
protected
  X: Integer;
public
  Y: Integer;
private
  Z: Integer;
end;
type TEmpty = record
end;
type TB = record
  X, Y: Integer;
end;
const C1: TB = (X: 1; X: 2);
const C2: TB = (Q: 1);
const C3: TB = (X: 'a');
var v: Integer;
const C4: TB = (X: v);
const C5: TA = (Z: 1);
