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
