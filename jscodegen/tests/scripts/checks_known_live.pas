// An object checked once stays checked only while nothing can free or
// replace it: each case frees or replaces it between two uses, and the second
// use must fail as in the interpreter. Free skips nil, whatever holds it.
type TNode = class
  Value: Integer;
  Next: TNode;
  procedure Kill;
  procedure Touch; virtual;
  destructor Destroy; override;
end;

procedure TNode.Kill;
begin
  Free;
end;

procedure TNode.Touch;
begin
  Value := Value + 1;
end;

destructor TNode.Destroy;
begin
  Next.Free;
  inherited Destroy;
end;

procedure FreeIt(n: TNode);
begin
  n.Free;
end;

function Sum(n: TNode): Integer;
begin
  Result := n.Value;
  if n.Next <> nil then Result := Result + Sum(n.Next);
end;

var g: TNode;

procedure FreeGlobal;
begin
  g.Free;
end;

// The message and its position, without the routine's name.
procedure Report(const what: String; e: Exception);
var m: String;
begin
  m := e.Message;
  if Pos(' in ', m) > 0 then m := Copy(m, 1, Pos(' in ', m) - 1) + Copy(m, Pos(' [', m), Length(m));
  PrintLn(what + ': ' + m);
end;

procedure FreedByCall;
var a: TNode;
begin
  a := TNode.Create;
  a.Value := 1;
  FreeIt(a);
  PrintLn(a.Value);
end;

procedure FreedBySelf;
var a: TNode;
begin
  a := TNode.Create;
  a.Value := 2;
  a.Kill;
  a.Value := 3;
end;

procedure Replaced;
var a: TNode;
begin
  a := TNode.Create;
  a.Value := Sum(a);
  a := nil;
  PrintLn(a.Value);
end;

procedure ReplacedByNested;
var a: TNode;
  procedure Clear;
  begin
    a := nil;
  end;
begin
  a := TNode.Create;
  a.Value := 4;
  Clear;
  PrintLn(a.Value);
end;

procedure FreedInLoop;
var a: TNode;
    i: Integer;
begin
  a := TNode.Create;
  for i := 1 to 2 do
  begin
    a.Value := i;
    PrintLn(a.Value);
    a.Free;
  end;
end;

procedure NilOnOneBranch(b: Boolean);
var a: TNode;
begin
  a := TNode.Create;
  a.Value := 5;
  if b then a := nil else a.Value := 6;
  PrintLn(a.Value);
end;

procedure CheckedOnOneSide(a: TNode);
begin
  if (a <> nil) and (a.Value = 7) then PrintLn('seven');
  PrintLn(a.Value);
end;

procedure FreedThroughEvent;
var a: TNode;
    p: procedure of object;
begin
  a := TNode.Create;
  a.Value := 8;
  p := a.Kill;
  p;
  PrintLn(a.Value);
end;

procedure FreedByVirtualCall;
var a, b: TNode;
begin
  a := TNode.Create;
  b := TNode.Create;
  a.Next := b;
  b.Value := 9;
  a.Touch;
  a.Free;
  PrintLn(b.Value);
end;

procedure FreedInHandler;
var a: TNode;
begin
  a := TNode.Create;
  a.Value := 10;
  try
    raise Exception.Create('inner');
  except
    a.Free;
  end;
  PrintLn(a.Value);
end;

procedure Frees;
var a, b: TNode;
begin
  a := TNode.Create;
  a.Free;
  a := nil;
  a.Free;
  b := TNode.Create;
  b.Next := TNode.Create;
  b.Next.Next := TNode.Create;
  b.Next.Free;
  b.Next := nil;
  b.Value := Sum(b) + 1;
  PrintLn(b.Value);
  b.Free;
  b.Free;
end;

procedure FreesNilObject;
var a: TNode;
begin
  a.Next.Free;
end;

try FreedByCall; except on E: Exception do Report('call', E); end;
try FreedBySelf; except on E: Exception do Report('self', E); end;
try Replaced; except on E: Exception do Report('replaced', E); end;
try ReplacedByNested; except on E: Exception do Report('nested', E); end;
try FreedInLoop; except on E: Exception do Report('loop', E); end;
NilOnOneBranch(False);
try NilOnOneBranch(True); except on E: Exception do Report('branch', E); end;
CheckedOnOneSide(TNode.Create);
try CheckedOnOneSide(nil); except on E: Exception do Report('and', E); end;
try FreedThroughEvent; except on E: Exception do Report('event', E); end;
try FreedByVirtualCall; except on E: Exception do Report('virtual', E); end;
try FreedInHandler; except on E: Exception do Report('handler', E); end;
try Frees; except on E: Exception do Report('free', E); end;
try FreesNilObject; except on E: Exception do Report('free nil', E); end;

g := TNode.Create;
g.Value := 11;
FreeGlobal;
try PrintLn(g.Value); except on E: Exception do Report('global', E); end;
