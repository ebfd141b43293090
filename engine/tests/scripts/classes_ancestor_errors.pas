type TSealed = class sealed
end;
type TChild = class(TSealed)
end;
type TNotClass = class(Integer)
end;
type TSelf = class;
type TSelf = class(TSelf)
end;
type TTwice = class(TObject, Integer)
end;
type TStat = static class
end;
type TStatChild = static class(TSealed)
end;
var v: TStat;
type TExt = class external
end;
type TExtBad = class external (TObject)
end;
type TExtNamed = class external 'JSThing'
end;
type TExtChild = class(TExtNamed)
end;
