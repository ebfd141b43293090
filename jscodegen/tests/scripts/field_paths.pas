// An object read from a field, once checked, stays checked only while
// nothing can store that field (through any object holding it, a call or a
// var argument), replace the variable holding the outer object, or free
// anything: each case does one of these between two uses, and the second use
// must fail as in the interpreter. A while loop's condition check holds in
// its body until the body frees, and after the loop unless a break leaves it.
type TNode = class
  Value: Integer;
  Next: TNode;
  Other: TNode;
  procedure Unlink;
  procedure Touch;
  function NextValue: Integer;
  procedure Drop(k: Integer); virtual;
end;

procedure TNode.Unlink;
begin
  Next := nil;
end;

procedure TNode.Touch;
begin
  Value := Value + 1;
end;

function TNode.NextValue: Integer;
begin
  Result := Next.Value;
end;

procedure TNode.Drop(k: Integer);
begin
  Value := k;
  Next.Free;
end;

procedure ClearLink(var n: TNode);
begin
  n := nil;
end;

procedure FreeNext(n: TNode);
begin
  n.Next.Free;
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

procedure StoreThroughAlias;
var a, b: TNode;
  v: Integer;
begin
  a := Pair;
  b := a;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
  b.Next := nil;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
end;

procedure StoreByCall;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
  a.Touch;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
  a.Unlink;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
end;

procedure StoreByVarArgument;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
  ClearLink(a.Next);
  v := a.Next.Value;
  PrintLn(IntToStr(v));
end;

procedure FreeByCall;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
  FreeNext(a);
  v := a.Next.Value;
  PrintLn(IntToStr(v));
end;

procedure ReplaceOuter;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
  a := TNode.Create;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
end;

procedure OtherFieldKeeps;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  a.Other := a.Next;
  v := a.Next.Value + a.NextValue;
  PrintLn(IntToStr(v));
  a.Other := nil;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
  a.Next.Next := nil;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
  a.Next := a.Next.Next;
  v := a.Next.Value;
  PrintLn(IntToStr(v));
end;

procedure FreeByVirtualCall;
var a: TNode;
  v: Integer;
begin
  a := Pair;
  a.Next.Value := a.Next.Value + 1;
  a.Drop(a.Next.Value);
  v := a.Value;
  PrintLn(IntToStr(v));
  v := a.Next.Value;
  PrintLn(IntToStr(v));
end;

function FreedNext(n: TNode): Integer;
begin
  n.Next.Free;
  Result := 1;
end;

procedure ElementReads;
var a: TNode;
  arr: array[0..2] of Integer;
  v: Integer;
begin
  a := Pair;
  arr[1] := 5;
  v := arr[a.Next.Value - 6];
  v := v + a.Next.Value;
  PrintLn(IntToStr(v));
  v := arr[FreedNext(a)];
  PrintLn(IntToStr(v));
  v := a.Next.Value;
  PrintLn(IntToStr(v));
end;

procedure LoopEnds;
var n: TNode;
  v: Integer;
begin
  n := Pair;
  n.Value := 1;
  while n.Value < 3 do
    n.Value := n.Value + 1;
  v := n.Value;
  PrintLn(IntToStr(v));
  while n.Value < 9 do begin
    if n.Value = 4 then begin
      n.Free;
      break;
    end;
    n.Value := n.Value + 1;
  end;
  v := n.Value;
  PrintLn(IntToStr(v));
end;

procedure LoopFrees;
var n: TNode;
begin
  n := TNode.Create;
  while n.Value < 5 do begin
    n.Value := n.Value + 2;
    if n.Value > 3 then n.Free;
  end;
end;

procedure LoopWalks;
var a, n: TNode;
  s: Integer;
begin
  a := Pair;
  a.Next.Next := TNode.Create;
  a.Next.Next.Value := 9;
  n := a;
  while n.Next <> nil do begin
    s := s + n.Next.Value;
    n := n.Next;
  end;
  PrintLn(IntToStr(s));
  n := a;
  while n.Value < 20 do begin
    n.Value := n.Value + n.Next.Value;
    if n.Value > 10 then FreeNext(n);
  end;
end;

begin
  try StoreThroughAlias; except on e: Exception do Report('store through alias', e); end;
  try StoreByCall; except on e: Exception do Report('store by call', e); end;
  try StoreByVarArgument; except on e: Exception do Report('store by var argument', e); end;
  try FreeByCall; except on e: Exception do Report('free by call', e); end;
  try ReplaceOuter; except on e: Exception do Report('replace outer', e); end;
  try OtherFieldKeeps; except on e: Exception do Report('other field', e); end;
  try FreeByVirtualCall; except on e: Exception do Report('free by virtual call', e); end;
  try ElementReads; except on e: Exception do Report('element reads', e); end;
  try LoopEnds; except on e: Exception do Report('loop ends', e); end;
  try LoopFrees; except on e: Exception do Report('loop frees', e); end;
  try LoopWalks; except on e: Exception do Report('loop walks', e); end;
end.
