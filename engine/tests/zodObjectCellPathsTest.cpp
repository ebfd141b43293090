// Object references read and written in their cells where only the
// interpreter shows it: destructors that run as the last reference goes,
// while a store or a call is under way, and the order of a store's value and
// its object; loop conditions testing them against nil; arrays held in
// object fields.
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

// When a replaced or dropped object reference was the last one, the
// object's destructor runs right there, in the same order as before; when
// other holders keep the object, nothing runs. Field stores, variable stores
// from cells, a list walk, arguments and Self at the end of a call, and
// arrays held in object fields. (JavaScript runs no destructor then, so this
// is not a corpus script.)
TEST(ObjectCellPaths, ReleasesWhereTheLastReferenceGoes) {
    const char* text = R"(type
  TNode = class
    Name: String;
    Next: TNode;
    constructor Create(const AName: String; ANext: TNode);
    destructor Destroy; override;
    function Show(n: TNode): String;
  end;

type THolder = class
    Node: TNode;
    Items: array[0..2] of TNode;
    Counts: array[1..3] of Integer;
    Ratios: array[0..1] of Float;
    Words: array[0..1] of String;
    function FirstName: String;
    procedure Put(i: Integer; n: TNode);
  end;

var log: String;

constructor TNode.Create(const AName: String; ANext: TNode);
begin
  Name := AName;
  Next := ANext;
end;

destructor TNode.Destroy;
begin
  log := log + ' ~' + Name;
  inherited Destroy;
end;

function TNode.Show(n: TNode): String;
begin
  Result := Name;
  if n <> nil then Result := Result + '/' + n.Name;
end;

function THolder.FirstName: String;
begin
  if Items[0] = nil then Result := '-' else Result := Items[0].Name;
end;

procedure THolder.Put(i: Integer; n: TNode);
begin
  Items[i] := n;
end;

procedure Step(const what: String);
begin
  PrintLn(what + ':' + log);
  log := '';
end;

var h := THolder.Create;
var keep: TNode;
var v, w: TNode;
var i: Integer;

// Field stores: the last reference, a shared one, the same object again.
h.Node := TNode.Create('a', nil);
h.Node := TNode.Create('b', nil);
Step('field last');
keep := h.Node;
h.Node := TNode.Create('c', nil);
Step('field shared');
h.Node := h.Node;
Step('field same');
h.Node := keep;
Step('field back');
h.Node := nil;
Step('field nil shared');
keep := nil;
Step('var last');

// Variable stores from cells: walking a list the variable alone holds.
v := TNode.Create('x', TNode.Create('y', TNode.Create('z', nil)));
while v <> nil do
begin
  log := log + ' at ' + v.Name;
  v := v.Next;
end;
Step('walk');
v := TNode.Create('p', nil);
w := v;
v := v;
Step('var same');
v := w.Next;
Step('var nil shared');
w := v;
Step('var last nil');

// Arguments and Self that a call alone holds go when the call ends.
PrintLn(TNode.Create('s', nil).Show(TNode.Create('t', nil)));
Step('call');
keep := TNode.Create('k', nil);
PrintLn(keep.Show(keep));
Step('call shared');

// Arrays in object fields: elements read and stored through the holder.
h.Items[0] := TNode.Create('e0', nil);
h.Items[1] := h.Items[0];
h.Put(2, TNode.Create('e2', nil));
PrintLn(h.FirstName + ' ' + h.Items[1].Name + ' ' + h.Items[2].Name);
h.Items[0] := nil;
Step('shared element');
h.Items[1] := TNode.Create('e1', nil);
Step('last element');
h.Put(2, h.Items[2]);
h.Put(1, nil);
Step('put');
for i := 1 to 3 do
  h.Counts[i] := i * 10;
h.Counts[2] := h.Counts[1] + h.Counts[3];
h.Ratios[1] := h.Counts[2] / 8;
h.Words[0] := 'w' + IntToStr(h.Counts[2]);
h.Words[1] := h.Words[0] + h.Words[0];
PrintLn(IntToStr(h.Counts[1]) + ' ' + IntToStr(h.Counts[2]) + ' ' + FloatToStr(h.Ratios[1]) + ' ' + h.Words[1]);
Step('scalars');
h := nil;
Step('holder');
)";
    const char* expected = R"(field last: ~a
field shared:
field same:
field back: ~c
field nil shared:
var last: ~b
walk: at x ~x at y ~y at z ~z
var same:
var nil shared:
var last nil: ~p
s/t
call: ~s ~t
k/k
call shared:
e0 e0 e2
shared element:
last element: ~e0
put: ~e1
10 40 5 w40w40
scalars:
holder: ~e2
)";
    EXPECT_EQ(CompileAndRun(text), expected);
}

// Arrays in fields, read and stored through a frame variable and through a
// field of one, with the holder nil, live, live with a destroyed field, and
// destroyed, and an index out of bounds: each raises at its node, the index
// checked first.
TEST(ObjectCellPaths, ArraysInFieldsOfNilAndDestroyedObjects) {
    const char* text = R"(type TBag = class
  Counts: array[0..2] of Integer;
  Ratios: array[0..1] of Float;
  Items: array[0..1] of TBag;
  Next: TBag;
  function Sum: Integer;
end;
function TBag.Sum: Integer;
begin
  Result := Counts[0] + Counts[1] + Counts[2] + Next.Counts[1];
end;
procedure Try2(c: TBag; i: Integer);
begin
  try
    c.Counts[i] := 5;
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    PrintLn(c.Counts[i]);
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    c.Next.Ratios[1] := 0.5;
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    PrintLn(c.Next.Ratios[1]);
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    c.Items[i] := c;
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    PrintLn(c.Next.Items[i] = nil);
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    PrintLn(c.Sum);
  except
    on e: Exception do PrintLn(e.Message);
  end;
end;
var none: TBag;
var a := TBag.Create;
var b := TBag.Create;
Try2(none, 1);
Try2(a, 1);
a.Next := b;
Try2(a, 1);
Try2(a, 3);
b.Free;
Try2(a, 0);
a.Free;
Try2(a, 1);
)";
    const char* expected = R"(Object not instantiated in Try2 [line: 15, column: 7]
Object not instantiated in Try2 [line: 20, column: 15]
Object not instantiated in Try2 [line: 25, column: 7]
Object not instantiated in Try2 [line: 30, column: 15]
Object not instantiated in Try2 [line: 35, column: 7]
Object not instantiated in Try2 [line: 40, column: 15]
Object not instantiated in TBag.Sum [line: 10, column: 13]
5
Object not instantiated in Try2 [line: 25, column: 12]
Object not instantiated in Try2 [line: 30, column: 20]
Object not instantiated in Try2 [line: 40, column: 20]
Object not instantiated in TBag.Sum [line: 10, column: 54]
5
0.5
True
5
Upper bound exceeded! Index 3 in Try2 [line: 15, column: 14]
Upper bound exceeded! Index 3 in Try2 [line: 20, column: 22]
0.5
Upper bound exceeded! Index 3 in Try2 [line: 35, column: 13]
Upper bound exceeded! Index 3 in Try2 [line: 40, column: 26]
5
5
Object already destroyed in Try2 [line: 25, column: 12]
Object already destroyed in Try2 [line: 30, column: 20]
Object already destroyed in Try2 [line: 40, column: 20]
Object already destroyed in TBag.Sum [line: 10, column: 54]
Object already destroyed in Try2 [line: 15, column: 7]
Object already destroyed in Try2 [line: 20, column: 15]
Object already destroyed in Try2 [line: 25, column: 7]
Object already destroyed in Try2 [line: 30, column: 15]
Object already destroyed in Try2 [line: 35, column: 7]
Object already destroyed in Try2 [line: 40, column: 15]
Object already destroyed in Try2 [line: 45, column: 15]
)";
    EXPECT_EQ(CompileAndRun(text), expected);
}
