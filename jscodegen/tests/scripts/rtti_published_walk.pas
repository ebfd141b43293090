type
  TItem = class
  private
    FTitle: String;
    FSize: Integer;
    function GetDouble: Integer; begin Result := FSize * 2; end;
    procedure SetSize(v: Integer); begin FSize := v + 1; end;
  published
    property Title: String read FTitle write FTitle;
    property Size: Integer read FSize write SetSize;
    property Double: Integer read GetDouble;
    Ratio: Float;
  end;

var item := TItem.Create;
item.Title := 'box';
item.Size := 4;
item.Ratio := 1.5;
var a := RTTIRawAttributes;
for var i := 0 to High(a) do
  if a[i].A is RTTIPropertyAttribute then begin
    var p := RTTIPropertyAttribute(a[i].A);
    PrintLn(a[i].T.Name + '.' + p.Name + ': ' + p.Typ.Name + ' = ' + VarToStr(p.Getter(item))
            + ' (' + IntToStr(p.Capabilities) + ')');
    if p.Name = 'Size' then p.Setter(item, 10);
  end;
PrintLn(item.Size);
PrintLn(item.Double);
