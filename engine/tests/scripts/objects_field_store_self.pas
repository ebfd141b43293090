// Field stores from a variable into fields that hold nothing, nil or an
// object, into a holder that is nil or destroyed; and Self as host
// constructors and methods see it when script constructors and destructors
// run around them.
type
  TItem = class
    Name: String;
    constructor Create(AName: String);
  end;

type
  THolder = class
    Item, Spare: TItem;
    Count: Integer;
  end;

type
  EStage = class(Exception)
    Stage: Integer;
    constructor Create(AStage: Integer);
  end;

type
  TMaker = class
    Note: String;
    constructor Create;
    destructor Destroy; override;
  end;

constructor TItem.Create(AName: String);
begin
  Name := AName;
end;

constructor EStage.Create(AStage: Integer);
begin
  Stage := AStage;
  inherited Create('stage ' + IntToStr(AStage) + ' in ' + ClassName);
end;

constructor TMaker.Create;
var inner: TItem;
begin
  inner := TItem.Create('inner');
  Note := ClassName + ' made ' + inner.Name + ' then ' + Self.ClassName;
  inner.Free;
end;

destructor TMaker.Destroy;
begin
  PrintLn('destroying ' + ClassName + ': ' + Note);
  inherited Destroy;
end;

var h := THolder.Create;
var a := TItem.Create('a');
var b := TItem.Create('b');
var none: TItem;

h.Item := a;
PrintLn('into an empty field: ' + h.Item.Name);
h.Item := b;
PrintLn('over an object: ' + h.Item.Name);
h.Item := none;
PrintLn('nil stored: ' + BoolToStr(h.Item = nil));
h.Item := a;
h.Spare := h.Item;
PrintLn('field to field: ' + h.Spare.Name);
h.Count := 3;
h.Spare := b;
PrintLn('after other fields: ' + h.Spare.Name + ' ' + IntToStr(h.Count));

var empty: THolder;
try
  empty.Item := a;
except
  on E: Exception do PrintLn('nil holder: ' + E.ClassName);
end;

var gone := THolder.Create;
gone.Free;
try
  gone.Item := a;
  PrintLn('stored into a destroyed holder');
except
  on E: Exception do PrintLn('destroyed holder: ' + E.ClassName);
end;

try
  raise EStage.Create(2);
except
  on E: EStage do PrintLn(E.Message + ', stage ' + IntToStr(E.Stage));
end;

var m := TMaker.Create;
PrintLn(m.Note);
m.Free;

var e := EStage.Create(5);
PrintLn(e.Message + ' ' + e.ClassName);
e.Free;
