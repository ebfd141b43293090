type TBase = class
  X: Integer = 1;
end;
type TDerived = class(TBase)
  Y: Integer = 2;
end;
type TBaseClass = class of TBase;
var k: TBaseClass := TDerived;
PrintLn(k.ClassName);
var o := k.Create;
PrintLn(o.ClassName);
PrintLn(o is TDerived);
k := TBase;
PrintLn(k.Create.ClassName);
var anon: class of TDerived;
anon := TDerived;
PrintLn(anon.ClassName);
