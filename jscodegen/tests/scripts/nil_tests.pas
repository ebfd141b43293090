// A test against nil tells that the object is not nil where the test
// passed, and nothing of whether it was freed: each case tests, then frees
// or stores between the test and the use, or tests and uses in one
// condition; the use must fail, or not, as in the interpreter. Free of a
// field, which is not nil where it is tested, still fails on a freed object.
type TNode = class
  Value: Integer;
  Next: TNode;
  procedure Unlink;
  function Cut: Boolean;
  function IsOk: Boolean;
end;

procedure TNode.Unlink;
begin
  Next := nil;
end;

function TNode.Cut: Boolean;
begin
  Next := nil;
  Result := True;
end;

function TNode.IsOk: Boolean;
begin
  Result := True;
end;

procedure Report(const what: String; e: Exception);
var m: String;
begin
  m := e.Message;
  if Pos(' in ', m) > 0 then m := Copy(m, 1, Pos(' in ', m) - 1) + Copy(m, Pos(' [', m), Length(m));
  PrintLn(what + ': ' + m);
end;

function Pair: TNode;
begin
  Result := TNode.Create;
  Result.Next := TNode.Create;
  Result.Next.Value := 7;
end;

procedure TestedThenFreed;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  if a.Next <> nil then begin
    v := a.Next.Value;
    PrintLn(IntToStr(v));
    a.Next.Free;
    v := a.Next.Value;
    PrintLn(IntToStr(v));
  end;
end;

procedure TestedThenStored;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  if a.Next <> nil then begin
    a.Unlink;
    v := a.Next.Value;
    PrintLn(IntToStr(v));
  end;
end;

procedure StoredInTheCondition;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  if (a.Next <> nil) and a.Cut and a.Next.IsOk then begin
    v := a.Next.Value;
    PrintLn(IntToStr(v));
  end;
end;

procedure FreedVariable;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  a.Free;
  if a <> nil then begin
    v := a.Value;
    PrintLn(IntToStr(v));
  end;
end;

procedure TestAndUse;
var a, b: TNode;
begin
  a := nil;
  if (a <> nil) and (a.Value = 7) then PrintLn('nil passed') else PrintLn('nil stopped');
  if (a = nil) or (a.Value = 7) then PrintLn('nil or') else PrintLn('?');
  b := Pair;
  if (b.Next <> nil) and (b.Next.Value = 7) then PrintLn('field passed');
  b.Next.Free;
  if (b.Next <> nil) and (b.Next.Value = 7) then PrintLn('freed passed');
end;

procedure ElseOfEqual;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  if a.Next = nil then PrintLn('nil') else begin
    v := a.Next.Value;
    PrintLn(IntToStr(v));
  end;
  a.Next.Free;
  if a.Next = nil then PrintLn('nil') else begin
    v := a.Next.Value;
    PrintLn(IntToStr(v));
  end;
end;

procedure LoopTest;
var a, n: TNode;
  s: Integer;
begin
  a := Pair;
  a.Next.Next := TNode.Create;
  a.Next.Next.Value := 9;
  n := a;
  s := 0;
  while n.Next <> nil do begin
    s := s + n.Next.Value;
    n := n.Next;
  end;
  PrintLn(IntToStr(s));
  n := a;
  while n.Next <> nil do begin
    s := s + n.Next.Value;
    n.Next.Free;
    s := s + n.Next.Value;
  end;
end;

procedure FieldFreedTwice;
var a, b: TNode;
begin
  a := Pair;
  b := a.Next;
  b.Free;
  a.Next.Free;
end;

begin
  try TestedThenFreed; except on e: Exception do Report('tested then freed', e); end;
  try TestedThenStored; except on e: Exception do Report('tested then stored', e); end;
  try StoredInTheCondition; except on e: Exception do Report('stored in the condition', e); end;
  try FreedVariable; except on e: Exception do Report('freed variable', e); end;
  try TestAndUse; except on e: Exception do Report('test and use', e); end;
  try ElseOfEqual; except on e: Exception do Report('else of equal', e); end;
  try LoopTest; except on e: Exception do Report('loop test', e); end;
  try FieldFreedTwice; except on e: Exception do Report('field freed twice', e); end;
end.
