// Instances whose destroyed mark takes over one of their fields once freed:
// every later use fails as in the interpreter, whatever the static type it is
// reached through, and the field itself is never read again.
type TNode = class
    Left, Right: TNode;
    Name: String;
    constructor Create(const AName: String; ALeft: TNode = nil);
    destructor Destroy; override;
    function Describe: String; virtual;
  end;

type TLeaf = class(TNode)
    Extra: Integer;
    function Describe: String; override;
  end;

type TBad = class(TNode)
    destructor Destroy; override;
  end;

type TPlain = class
    Count: Integer;
  end;

constructor TNode.Create(const AName: String; ALeft: TNode);
begin
  Name := AName;
  Left := ALeft;
end;

destructor TNode.Destroy;
begin
  PrintLn('destroy ' + Name);
  Left.Free;
  inherited Destroy;
end;

function TNode.Describe: String;
begin
  Result := Name;
  if Left <> nil then Result := Result + '(' + Left.Describe + ')';
end;

function TLeaf.Describe: String;
begin
  Result := 'leaf ' + inherited Describe;
end;

destructor TBad.Destroy;
begin
  inherited Destroy;
  raise Exception.Create('bad destructor');
end;

procedure Report(const what: String; e: Exception);
var m: String;
begin
  m := e.Message;
  if Pos(' in ', m) > 0 then m := Copy(m, 1, Pos(' in ', m) - 1) + Copy(m, Pos(' [', m), Length(m));
  PrintLn(what + ': ' + e.ClassName + ': ' + m);
end;

procedure SetToNil(var n: TNode; holder: TNode);
begin
  holder.Free;
  n := nil;
end;

var a, b: TNode;
var o: TObject;
var l: TLeaf;
var p: TPlain;
begin
  a := TNode.Create('a', TNode.Create('b'));
  PrintLn(a.Describe);
  b := a.Left;
  a.Free;
  try PrintLn(a.Name); except on e: Exception do Report('field of freed', e); end;
  try PrintLn(a.Left = nil); except on e: Exception do Report('key field of freed', e); end;
  try PrintLn(b.Describe); except on e: Exception do Report('method of freed child', e); end;
  try a.Free; except on e: Exception do Report('second Free', e); end;
  PrintLn(Assigned(a));
  try PrintLn(a.ClassName); except on e: Exception do Report('ClassName of freed', e); end;

  // Through TObject and through a subclass.
  l := TLeaf.Create('l', nil);
  o := l;
  PrintLn(l.Describe);
  o.Free;
  try PrintLn(l.Extra); except on e: Exception do Report('subclass field', e); end;
  try PrintLn(TNode(o).Describe); except on e: Exception do Report('cast', e); end;
  try o.Free; except on e: Exception do Report('Free through TObject', e); end;

  // A destructor that raises leaves the object destroyed.
  a := TBad.Create('bad', nil);
  try a.Free; except on e: Exception do Report('raising destructor', e); end;
  try PrintLn(a.Name); except on e: Exception do Report('after raising destructor', e); end;

  // A var parameter bound to the key field of an object that the callee
  // frees: the store goes nowhere, the object stays destroyed.
  a := TNode.Create('holder', TNode.Create('inner'));
  SetToNil(a.Left, a);
  try PrintLn(a.Name); except on e: Exception do Report('after store through var', e); end;

  // A class without a field of a class type keeps a slot for the mark.
  p := TPlain.Create;
  p.Count := 3;
  p.Free;
  try PrintLn(p.Count); except on e: Exception do Report('plain', e); end;
  PrintLn('done');
end.
