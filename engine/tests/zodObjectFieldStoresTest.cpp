// Integer and Float fields stored and stepped in place, and object
// arguments copied from their cells, where a nil or destroyed object on the
// way raises at the node that reads it, and a stored value that drops the
// object it goes into is computed first. (The corpus script
// objects_field_stores runs the same stores where nothing raises.)
#include <gtest/gtest.h>

#include <string>

#include "zodComp.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

using scripttest::CompileAndRun;

} // namespace

// The same stores, steps and calls with the object nil, live with a nil
// field, live with a live field, live with a destroyed field, and destroyed.
TEST(ObjectFieldStores, NilAndDestroyedObjectsRaiseAtTheirNode) {
    const char* text = R"(
type TCell = class
  N: Integer;
  F: Float;
  Next: TCell;
  procedure Bump;
end;
var g: TCell;
procedure TCell.Bump;
begin
  Inc(N);
  Next.N := N + 1;
end;
function DropGlobal: Integer;
begin
  g := nil;
  Result := 7;
end;
function Describe(a, b: TCell; n: Integer): String;
begin
  Result := IntToStr(n);
  if a <> nil then Result := Result + ' a';
  if b <> nil then Result := Result + ' b';
end;
procedure Try1(c: TCell);
begin
  try
    c.N := 1;
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    Inc(c.N);
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    Dec(c.Next.N, 4);
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    c.Next.F := 0.25;
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    PrintLn(Describe(c, c.Next, 3));
  except
    on e: Exception do PrintLn(e.Message);
  end;
  try
    c.Bump;
  except
    on e: Exception do PrintLn(e.Message);
  end;
end;
var none: TCell;
var a := TCell.Create;
var b := TCell.Create;
Try1(none);
Try1(a);
a.Next := b;
Try1(a);
b.Free;
Try1(a);
PrintLn(a.N);
a.Free;
Try1(a);
g := TCell.Create;
try
  g.N := DropGlobal;
except
  on e: Exception do PrintLn(e.Message);
end;
PrintLn(g = nil);
g := TCell.Create;
try
  g.F := DropGlobal;
except
  on e: Exception do PrintLn(e.Message);
end;
PrintLn(g = nil);
)";
    const char* expected = R"(Object not instantiated in Try1 [line: 28, column: 7]
Object not instantiated in Try1 [line: 33, column: 11]
Object not instantiated in Try1 [line: 38, column: 11]
Object not instantiated in Try1 [line: 43, column: 7]
Object not instantiated in Try1 [line: 48, column: 27]
Object not instantiated in TCell.Bump [line: 11, column: 7]
Object not instantiated in Try1 [line: 38, column: 16]
Object not instantiated in Try1 [line: 43, column: 12]
3 a
Object not instantiated in TCell.Bump [line: 12, column: 8]
3 a b
Object already destroyed in Try1 [line: 38, column: 16]
Object already destroyed in Try1 [line: 43, column: 12]
3 a b
Object already destroyed in TCell.Bump [line: 12, column: 8]
3
Object already destroyed in Try1 [line: 28, column: 7]
Object already destroyed in Try1 [line: 33, column: 11]
Object already destroyed in Try1 [line: 38, column: 11]
Object already destroyed in Try1 [line: 43, column: 7]
Object already destroyed in Try1 [line: 48, column: 27]
Object already destroyed in Try1 [line: 53, column: 7]
Object not instantiated [line: 72, column: 5]
True
Object not instantiated [line: 79, column: 5]
True
)";
    EXPECT_EQ(CompileAndRun(text), expected);
}

// When a replaced or dropped object reference was the last one, the
// object's destructor runs right there, in the same order as before; when
// other holders keep the object, nothing runs. Field stores, variable stores
// from cells, a list walk, arguments and Self at the end of a call, and
// arrays held in object fields. (JavaScript runs no destructor then, so this
// is not a corpus script.)
TEST(ObjectFieldStores, ReleasesWhereTheLastReferenceGoes) {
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
TEST(ObjectFieldStores, ArraysInFieldsOfNilAndDestroyedObjects) {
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
