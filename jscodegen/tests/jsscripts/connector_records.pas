type TPoint = record
  X, Y: Integer;
end;
type TNamed = record
  published
    Name: String;
  public
    Hidden: Integer;
end;
var p: TPoint;
p.X := 3; p.Y := 4;
var n: TNamed;
n.Name := 'n'; n.Hidden := 9;
var o: Variant := new JObject;
o.p := p;
o.n := n;
p.X := 30;
PrintLn(o.p.X);
PrintLn(o.p.Y);
PrintLn(o.n.Name);
PrintLn(o.n.Hidden = Undefined);
