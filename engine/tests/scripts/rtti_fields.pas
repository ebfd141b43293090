type TBar = class
  FOther: Integer;
end;
type TFoo = class
  published
    FCount: Integer;
    FName: String;
end;

var f := TFoo.Create;
f.FCount := 3;
f.FName := 'foo';
PrintLn(TypeOf(TFoo) = TypeOf(TFoo));
PrintLn(TypeOf(TFoo) = TypeOf(TBar));
PrintLn(TypeOf(TFoo).Name);
var a := RTTIRawAttributes;
PrintLn(Length(a));
for var i := 0 to High(a) do begin
  PrintLn(a[i].T.Name);
  if a[i].A is RTTIPropertyAttribute then begin
    var p := RTTIPropertyAttribute(a[i].A);
    PrintLn(p.Name + ' ' + IntToStr(p.Capabilities) + ' ' + p.Typ.Name);
    if a[i].T = TypeOf(TFoo) then begin
      PrintLn(p.Getter(f));
      p.Setter(f, p.Getter(f) + p.Getter(f));
    end;
  end;
end;
PrintLn(f.FCount);
PrintLn(f.FName);
var p0 := RTTIPropertyAttribute(a[0].A);
PrintLn(p0.Name);
try
  p0.Getter(12345);
except
  on E: Exception do PrintLn(E.Message);
end;
try
  p0.Getter(TBar.Create);
except
  on E: Exception do PrintLn(E.Message);
end;
try
  p0.Getter(nil);
except
  on E: Exception do PrintLn(E.Message);
end;
