// Free and inherited Destroy on the paths objects take most: nil and
// destroyed receivers, fields read after the object is marked destroyed,
// destructors that raise below Free, and trees freed through their fields.
type
  TNode = class
    Left, Right: TNode;
    Name: String;
    constructor Create(n: String; l, r: TNode);
    destructor Destroy; override;
  end;

constructor TNode.Create(n: String; l, r: TNode);
begin
  Name := n;
  Left := l;
  Right := r;
end;

destructor TNode.Destroy;
begin
  Left.Free;
  Right.Free;
  PrintLn('destroyed ' + Name);
  inherited Destroy;
end;

type
  TLate = class
    Tag: Integer;
    destructor Destroy; override;
  end;

destructor TLate.Destroy;
begin
  inherited Destroy;
  PrintLn('after inherited');
  PrintLn(Tag);
end;

type
  TTwice = class
    destructor Destroy; override;
  end;

destructor TTwice.Destroy;
begin
  inherited Destroy;
  inherited Destroy;
end;

type
  TTrace = class
    destructor Destroy; override;
  end;

procedure Fail;
begin
  raise Exception.Create('in destructor');
end;

destructor TTrace.Destroy;
begin
  try
    Fail;
  except
    on E: Exception do PrintLn(E.StackTrace);
  end;
  inherited Destroy;
end;

type
  THolder = class
    Item: TNode;
    Other: TObject;
    destructor Destroy; override;
  end;

destructor THolder.Destroy;
begin
  PrintLn('holder destroyed');
end;

var t := TNode.Create('root', TNode.Create('a', nil, nil), TNode.Create('b', TNode.Create('c', nil, nil), nil));
t.Free;
try
  t.Free;
except
  on E: Exception do PrintLn('again: ' + E.Message);
end;

var h := THolder.Create;
h.Item.Free;
PrintLn('nil field freed');
h.Item := TNode.Create('held', nil, nil);
h.Item.Free;
try
  h.Item.Free;
except
  on E: Exception do PrintLn('held again: ' + E.Message);
end;

try
  TLate.Create.Free;
except
  on E: Exception do PrintLn('late: ' + E.Message);
end;

try
  TTwice.Create.Free;
except
  on E: Exception do PrintLn('twice: ' + E.Message);
end;

TTrace.Create.Free;

var n: TNode;
n.Free;
PrintLn('nil variable freed');
var d := TNode.Create('direct', nil, nil);
d.Destroy;
try
  d.Destroy;
except
  on E: Exception do PrintLn('direct again: ' + E.Message);
end;

// Field stores: into nil and destroyed objects, and replacing an object
// whose destructor, run as its last reference goes, drops the holder.
type
  TDropper = class
    destructor Destroy; override;
  end;

var Keeper: THolder;

destructor TDropper.Destroy;
begin
  PrintLn('dropper destroyed');
  Keeper := nil;
  PrintLn('holder dropped');
end;

var none: THolder;
try
  none.Item := nil;
except
  on E: Exception do PrintLn('store nil: ' + E.Message);
end;
var gone := THolder.Create;
gone.Free;
try
  gone.Item := nil;
except
  on E: Exception do PrintLn('store destroyed: ' + E.Message);
end;
Keeper := THolder.Create;
var k := Keeper;
k := nil;
Keeper.Other := TDropper.Create;
Keeper.Other := nil;
PrintLn('stored');
