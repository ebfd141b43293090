type TFoo = class
  private
    FValue: Integer;
    function GetTwice: Integer; begin Result := 2 * FValue; end;
  published
    property Value: Integer read FValue write FValue;
    property Twice: Integer read GetTwice;
    function Add(a, b: Integer): Integer; begin Result := a + b + FValue; end;
    class function Hello(s: String): String; begin Result := 'hi ' + s; end;
end;
var f := TFoo.Create;
f.Value := 10;
var a := RTTIRawAttributes;
for var i := 0 to High(a) do begin
  if a[i].A is RTTIPropertyAttribute then begin
    var p := RTTIPropertyAttribute(a[i].A);
    PrintLn(p.Name + ' ' + IntToStr(p.Capabilities) + ' ' + IntToStr(p.Getter(f)));
  end else if a[i].A is RTTIMethodAttribute then begin
    var m := RTTIMethodAttribute(a[i].A);
    PrintLn(m.Name + ' ' + IntToStr(m.Info) + ' ' + IntToStr(m.VMTIndex));
    if m.Name = 'Add' then PrintLn(m.Call(f, [1, 2]));
    if m.Name = 'Hello' then begin
      PrintLn(m.Call(f, ['you']));
      try m.Call(12345, ['x']); except on E: Exception do PrintLn(E.Message); end;
    end;
  end;
end;
