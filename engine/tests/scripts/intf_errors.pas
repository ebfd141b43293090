var Q: Integer;
type IA = interface end;
type IA2 = interface;
type IA2 = interface;
type IB = interface(Integer) end;
type IC = interface [123] end;
type ID = interface
  function F: Integer;
  function F: String;
end;
type IE = interface
  property P: Integer;
end;
type IA = interface end;
type IF2 = interface(IA2) end;
type IA2 = interface end;
type Q = interface end;
type IG = interface
  function : Integer;
end;
type IC2 = interface ['{x}' end;
type IZ = interface;
PrintLn('done');
