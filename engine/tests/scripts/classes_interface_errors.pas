type IFoo = interface
  procedure Foo;
end;
type IFwd = interface;
type TNoFoo = class(TObject, IFoo)
  procedure Bar; begin end;
end;
type TTwice = class(IFoo, IFoo)
  procedure Foo; begin end;
end;
type TFwdUse = class(TObject, IFwd)
end;
type IFwd = interface
end;
