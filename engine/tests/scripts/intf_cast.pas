type IMark = interface
end;
type IOther = interface
end;
type TThing = class(TObject, IMark)
  FV: Integer;
end;
type TSub = class(TThing)
end;
var t := TThing.Create;
t.FV := 42;
var m: IMark := t;
PrintLn(Assigned(m));
PrintLn(t implements IMark);
PrintLn(t implements IOther);
PrintLn(TSub implements IMark);
var back := m as TThing;
PrintLn(back.FV);
var m2 := t as IMark;
PrintLn(m2 = m);
m := nil;
PrintLn(Assigned(m));
try
  var o := t as IOther;
  PrintLn('no');
except
  on E: Exception do PrintLn(E.Message);
end;
var keep: IMark := TThing.Create;
(keep as TThing).FV := 7;
t := nil;
back := nil;
PrintLn((keep as TThing).FV);
