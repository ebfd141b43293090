type IShape = interface;
type IShape = interface
  ['{12345678-1234-1234-1234-123456789012}']
  function Area: Float;
  procedure Scale(factor: Float);
  method Reset;
  function GetName: String;
  property Name: String read GetName;
end;
type ISolid = interface(IShape)
  function Volume: Float;
end;
type IEmpty = interface
end;

var s: IShape;
var d: ISolid;
PrintLn(Assigned(s));
PrintLn(s = nil);
s := d;
PrintLn(Assigned(s));
PrintLn(d <> nil);
