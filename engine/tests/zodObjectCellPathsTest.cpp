// Object references read and written in their cells where only the
// interpreter shows it: destructors that run as the last reference goes,
// while a store or a call is under way, and the order of a store's value and
// its object.
#include <gtest/gtest.h>

#include <string>

#include "zodComp.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

using scripttest::CompileAndRun;

} // namespace

// A field store through a chain whose replaced reference goes last: its
// destructor drops the object stored into, which lives to the end of the store.
TEST(ObjectCellPaths, ReplacedReferenceDropsTheHolder) {
    const char* text = R"(
type TNode = class
  Name: String;
  Next: TNode;
  constructor Create(n: String; x: TNode);
  destructor Destroy; override;
end;
var root: TNode;
constructor TNode.Create(n: String; x: TNode);
begin
  Name := n;
  Next := x;
end;
destructor TNode.Destroy;
begin
  PrintLn('destroy ' + Name);
  if Name = 'dropper' then root.Next := nil;
  inherited Destroy;
end;
root := TNode.Create('root', TNode.Create('mid', TNode.Create('dropper', nil)));
root.Next.Next := nil;
PrintLn(root.Next = nil);
root.Next := TNode.Create('mid2', TNode.Create('dropper', nil));
var keep := root.Next;
root.Next.Next := TNode.Create('other', nil);
PrintLn(keep.Next.Name + ' ' + BoolToStr(root.Next = nil));
var e := TNode.Create('a', TNode.Create('b', TNode.Create('c', nil)));
e.Next.Next := TNode.Create('d', nil);
PrintLn(e.Next.Next.Name);
)";
    const char* expected = R"(destroy dropper
destroy mid
True
destroy dropper
other True
destroy c
d
destroy a
destroy b
destroy d
destroy mid2
destroy other
destroy root
)";
    EXPECT_EQ(CompileAndRun(text), expected);
}

// The value of a store through a chain is computed before the objects on the
// way are read: it may replace them or leave one nil.
TEST(ObjectCellPaths, ValueBeforeTheObjects) {
    const char* text = R"(
type TNode = class
  Name: String;
  Count: Integer;
  Next: TNode;
  constructor Create(n: String; x: TNode);
end;
constructor TNode.Create(n: String; x: TNode);
begin
  Name := n;
  Next := x;
end;
var a := TNode.Create('a', TNode.Create('b', TNode.Create('c', nil)));
var old := a.Next;
function Swapped: Integer;
begin
  a.Next := TNode.Create('new', TNode.Create('tail', nil));
  Result := 99;
end;
a.Next.Next.Count := Swapped;
PrintLn(a.Next.Name + ' ' + a.Next.Next.Name + ' ' + IntToStr(a.Next.Next.Count) + ' ' + IntToStr(old.Next.Count));
function Dropped: TNode;
begin
  a.Next := nil;
  Result := TNode.Create('x', nil);
end;
try
  a.Next.Next := Dropped;
except
  on e: Exception do PrintLn('raised');
end;
PrintLn(a.Next = nil);
)";
    const char* expected = R"(new tail 99 0
raised
True
)";
    EXPECT_EQ(CompileAndRun(text), expected);
}

// A method called on a field drops the last other reference to its object,
// which lives to the end of the call; a walk off the only reference of a list
// releases each element as it moves on.
TEST(ObjectCellPaths, ReceiversAndWalksOffTheLastReference) {
    const char* text = R"(
type TItem = class
  Name: String;
  Next: TItem;
  constructor Create(n: String; x: TItem);
  destructor Destroy; override;
  procedure DropMe;
end;
var root: TItem;
constructor TItem.Create(n: String; x: TItem);
begin
  Name := n;
  Next := x;
end;
destructor TItem.Destroy;
begin
  PrintLn('destroy ' + Name);
  inherited Destroy;
end;
procedure TItem.DropMe;
begin
  root.Next := nil;
  PrintLn('still here: ' + Name);
end;
procedure Chain;
var p, q: TItem;
    i: Integer;
begin
  p := nil;
  for i := 1 to 3 do p := TItem.Create('n' + IntToStr(i), p);
  q := p;
  p := nil;
  while q <> nil do
  begin
    PrintLn('at ' + q.Name);
    q := q.Next;
  end;
end;
root := TItem.Create('r', TItem.Create('s', nil));
root.Next.DropMe;
PrintLn(root.Next = nil);
Chain;
PrintLn('end');
)";
    const char* expected = R"(still here: s
destroy s
True
at n3
destroy n3
at n2
destroy n2
at n1
destroy n1
end
destroy r
)";
    EXPECT_EQ(CompileAndRun(text), expected);
}

// Loop conditions that test a frame variable or an object field of an object
// held in one against nil (while, repeat, negated, with break), and a
// condition whose holder is nil or destroyed, which raises at its node.
TEST(ObjectCellPaths, LoopConditionsTestingNil) {
    const char* text = R"(type TItem = class
  V: Integer;
  Next: TItem;
  Owner: TItem;
  constructor Create(AV: Integer; ANext: TItem);
  function Walk: String;
end;
constructor TItem.Create(AV: Integer; ANext: TItem);
begin
  V := AV;
  Next := ANext;
end;
function TItem.Walk: String;
var
  p: TItem;
begin
  p := Self;
  while p.Next <> nil do
  begin
    Result := Result + IntToStr(p.V);
    p := p.Next;
  end;
  repeat
    Result := Result + '.';
  until Owner = nil;
end;
procedure Loops(head: TItem);
var
  p, q: TItem;
  n: Integer;
begin
  p := head;
  while p <> nil do
  begin
    q := p;
    while q.Next <> nil do
    begin
      Inc(n);
      q := q.Next;
    end;
    p := p.Next;
  end;
  PrintLn(n);
  p := head;
  n := 0;
  repeat
    Inc(n);
    p := p.Next;
  until p = nil;
  PrintLn(n);
  p := head;
  while not (p = nil) do
  begin
    if p.Next = nil then Break;
    p := p.Next;
  end;
  PrintLn(p.V);
end;
procedure Fails(p: TItem);
begin
  try
    while p.Next <> nil do
      p := p.Next;
    PrintLn('end ' + IntToStr(p.V));
  except
    on e: Exception do PrintLn(e.Message);
  end;
end;
var list := TItem.Create(1, TItem.Create(2, TItem.Create(3, nil)));
Loops(list);
PrintLn(list.Walk);
list.Owner := list;
var k := 0;
while list.Owner <> nil do
begin
  Inc(k);
  if k = 3 then list.Owner := nil;
end;
PrintLn(k);
Fails(list);
Fails(nil);
var last := list.Next.Next;
last.Free;
Fails(list);
)";
    const char* expected = R"(3
3
3
12.
3
end 3
Object not instantiated in Fails [line: 62, column: 13]
Object already destroyed in Fails [line: 62, column: 13]
)";
    EXPECT_EQ(CompileAndRun(text), expected);
}
