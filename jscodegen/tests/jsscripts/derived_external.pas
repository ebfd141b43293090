type
  TShape = class(JObject)
    Name: String;
    Sides: array of Integer;
    constructor Create(n: String);
    function Describe: String;
  end;

constructor TShape.Create(n: String);
begin
  Name := n;
  Sides.Add(3);
end;

function TShape.Describe: String;
begin
  Result := Name + ' ' + IntToStr(Sides.Length);
end;

var s := new TShape('tri');
PrintLn(s.Describe);
var v: Variant := s;
PrintLn(v.Name);
