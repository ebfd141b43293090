type TBase = class
  Name: String;
end;
type TDerived = class(TBase)
end;
type TOther = class(TDerived)
end;

type TBaseHelper = class helper for TBase
  const Kind = 'base';
  const Level = 1;
  class var Made: Integer;
end;
type TDerivedHelper = class helper for TDerived
  const Kind = 'derived';
end;

var b := TBase.Create;
var d := TDerived.Create;
var o := TOther.Create;
PrintLn(b.Kind);
PrintLn(d.Kind);
PrintLn(o.Kind);
PrintLn(o.Level);
PrintLn(TBase.Kind);
PrintLn(TDerived.Kind);
TBase.Made := 2;
d.Made := d.Made + 1;
PrintLn(TOther.Made);
