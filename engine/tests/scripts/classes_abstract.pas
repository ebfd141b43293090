type TAbs = class abstract
  X: Integer;
end;
type TConcrete = class(TAbs)
end;
var c := TConcrete.Create;
c.X := 1;
PrintLn(c.X);
var a := TAbs.Create;
