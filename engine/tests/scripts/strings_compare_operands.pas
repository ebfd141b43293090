// String comparisons between variables, parameters, constants, fields and
// calls: the left operand is read before the right one runs.
var g: String := 'b';
function Bump: String;
begin
  g := g + 'x';
  Result := 'bx';
end;
function Same(const a: String; b: String; var c: String): String;
begin
  Result := '';
  if a = b then Result := Result + '1' else Result := Result + '0';
  if b = c then Result := Result + '1' else Result := Result + '0';
  if c = a then Result := Result + '1' else Result := Result + '0';
  if a < c then Result := Result + '<';
  if c >= b then Result := Result + '>=';
  if a <> 'k' then Result := Result + '!';
  if 'k' = c then Result := Result + 'k';
end;
type TItem = class
  Key: String;
end;
var s, t: String;
var v: Variant;
var it := TItem.Create;
s := 'abc';
t := 'ab' + 'c';
PrintLn(s = t);
PrintLn(s <> t);
PrintLn(s < 'abd');
PrintLn('abd' > s);
PrintLn(s <= t);
PrintLn(s > t);
PrintLn(g = Bump);
PrintLn(g);
PrintLn(Bump = g);
PrintLn(g);
PrintLn(Same('k', 'k', t));
t := 'k';
PrintLn(Same('k', 'k', t));
PrintLn(Same('a', 'b', t));
it.Key := 'abc';
PrintLn(it.Key = s);
PrintLn(s = it.Key);
s := '';
PrintLn(s = '');
PrintLn(s < 'a');
var u: String;
PrintLn(u = s);
v := 12;
s := '12';
PrintLn(s = v);
