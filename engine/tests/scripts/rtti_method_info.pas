type TBase = class
  published
    procedure Run; virtual; begin end;
end;
type TChild = class(TBase)
  published
    procedure Run; override; final; begin end;
end;
var a := RTTIRawAttributes;
for var i := 0 to High(a) do
  if a[i].A is RTTIMethodAttribute then begin
    var m := RTTIMethodAttribute(a[i].A);
    PrintLn(a[i].T.Name + '.' + m.Name + ' ' + IntToStr(m.Info) + ' ' + IntToStr(m.VMTIndex));
  end;
