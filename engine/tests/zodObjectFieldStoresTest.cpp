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

// Trees freed through destructors that only free fields and end in inherited
// Destroy: nil fields, objects of other destructors among them, a field
// holding an object already destroyed, a destructor raising two levels down
// (its trace), one-statement bodies, and chains as deep as the recursion
// limit. Only the interpreter shows these (traces, destruction when the last
// reference goes, its recursion limit), so they are not corpus scripts.
namespace {

const char* const cFreeWalkScript = R"(// Destructors that only free fields and end in inherited Destroy, freed as
// trees: nil fields, objects of other destructors among them, a field that
// holds an object already destroyed, a destructor raising deep in a tree,
// chains deeper than the recursion limit, and one-statement bodies.
type
  TNode = class
    Left, Right: TNode;
    constructor Create(l, r: TNode);
    destructor Destroy; override;
  end;

type
  TLoud = class(TNode)
    Name: String;
    destructor Destroy; override;
  end;

type
  TBad = class(TNode)
    destructor Destroy; override;
  end;

type
  TOne = class
    Next: TOne;
    destructor Destroy; override;
  end;

type
  TBare = class
    Next: TBare;
    destructor Destroy; override;
  end;

constructor TNode.Create(l, r: TNode);
begin
  Left := l;
  Right := r;
end;

destructor TNode.Destroy;
begin
  Left.Free;
  Right.Free;
  inherited Destroy;
end;

destructor TLoud.Destroy;
begin
  PrintLn('loud ' + Name);
  inherited Destroy;
end;

destructor TBad.Destroy;
begin
  raise Exception.Create('bad leaf');
end;

destructor TOne.Destroy;
begin
  Next.Free;
end;

destructor TBare.Destroy;
begin
  inherited Destroy;
end;

function Loud(n: String): TLoud;
begin
  Result := TLoud.Create(nil, nil);
  Result.Name := n;
end;

function Count(n: TNode): Integer;
begin
  if n = nil then Exit(0);
  Result := 1 + Count(n.Left) + Count(n.Right);
end;

var t, held: TNode;
var chain, o: TOne;
var bare: TBare;
var i: Integer;
begin
  // Other destructors among the fields run in field order.
  t := TNode.Create(TNode.Create(Loud('a'), nil), TNode.Create(nil, Loud('b')));
  PrintLn(Count(t));
  t.Free;
  try
    PrintLn(t.Left = nil);
  except
    on E: Exception do PrintLn('after free: ' + E.Message);
  end;

  // A field holding an object freed before.
  held := TNode.Create(nil, nil);
  t := TNode.Create(TNode.Create(nil, held), nil);
  held.Free;
  try
    t.Free;
  except
    on E: Exception do PrintLn('held: ' + E.Message);
  end;
  try
    t.Free;
  except
    on E: Exception do PrintLn('again: ' + E.Message);
  end;

  // A destructor raising under two levels of Free.
  t := TNode.Create(TNode.Create(Loud('c'), TBad.Create(nil, nil)), Loud('d'));
  try
    t.Free;
  except
    on E: Exception do begin
      PrintLn('raised: ' + E.Message);
      PrintLn(E.StackTrace);
    end;
  end;

  // One-statement bodies: a chain freed through Next.
  chain := nil;
  for i := 1 to 5 do begin
    o := TOne.Create;
    o.Next := chain;
    chain := o;
  end;
  chain.Free;
  try
    PrintLn(chain.Next = nil);
  except
    on E: Exception do PrintLn('chain: ' + E.Message);
  end;
  bare := TBare.Create;
  bare.Next := TBare.Create;
  bare.Free;
  try
    bare.Free;
  except
    on E: Exception do PrintLn('bare: ' + E.Message);
  end;

  // A chain freed level by level, two calls a level.
  t := nil;
  for i := 1 to DEPTH do t := TNode.Create(t, nil);
  try
    t.Free;
    PrintLn('deep freed');
  except
    on E: Exception do PrintLn('deep: ' + E.Message);
  end;
  PrintLn('done');
end.
)";

std::string FreeWalkScript(int depth) {
    std::string text = cFreeWalkScript;
    text.replace(text.find("DEPTH"), 5, std::to_string(depth));
    return text;
}

} // namespace

TEST(FreeFieldWalk, TreesFreedThroughTheirFields) {
    EXPECT_EQ(CompileAndRun(FreeWalkScript(500).c_str()),
              "5\n"
              "loud a\n"
              "loud b\n"
              "after free: Object already destroyed [line: 91, column: 15]\n"
              "held: Object already destroyed in TObject.Free [line: 44, column: 9]\n"
              "again: Object already destroyed [line: 106, column: 7]\n"
              "loud c\n"
              "raised: bad leaf\n"
              "TBad.Destroy [line: 56, column: 19]\n"
              "TNode.Destroy [line: 44, column: 9]\n"
              "TNode.Destroy [line: 44, column: 9]\n"
              "TNode.Destroy [line: 43, column: 8]\n"
              "TNode.Destroy [line: 43, column: 8]\n"
              " [line: 114, column: 7]\n"
              " [line: 114, column: 7]\n"
              "chain: Object already destroyed [line: 131, column: 19]\n"
              "bare: Object already destroyed [line: 139, column: 10]\n"
              "loud d\n"
              "deep freed\n"
              "done\n");
}

// The recursion limit is reached at the same depth as when each Free and each
// destructor goes through its call node, and reported at the same statement.
TEST(FreeFieldWalk, RecursionLimitAtTheSameDepth) {
    std::string fits = CompileAndRun(FreeWalkScript(511).c_str());
    EXPECT_NE(fits.find("deep freed\ndone\n"), std::string::npos) << fits.substr(0, 2000);
    std::string deep = CompileAndRun(FreeWalkScript(512).c_str());
    const char* overflow = "loud d\nRuntime Error: Maximal recursion exceeded (1024 calls) [line: 43, column: 8]\n"
                           "TNode.Destroy [line: 43, column: 8]\n";
    EXPECT_NE(deep.find(overflow), std::string::npos) << deep.substr(0, 2000);
    EXPECT_EQ(deep.find("deep freed"), std::string::npos);
}

// Destructors walked in part: freeing statements before others that read
// Self's fields and locals, a body that starts with inherited Destroy, a
// subclass that keeps its parent's destructor, one Free call meeting objects
// of several destructors, and Free in a finally block run by Exit.
TEST(FreeFieldWalk, BodiesWalkedInPart) {
    const char* text = R"(type
  TLeaf = class
    Tag: Integer;
    destructor Destroy; override;
  end;

type
  TMixed = class
    Child: TLeaf;
    Other: TLeaf;
    Tag: Integer;
    destructor Destroy; override;
  end;

type
  TMore = class(TMixed)
    Extra: TLeaf;
  end;

type
  TLate = class
    Child: TLeaf;
    destructor Destroy; override;
  end;

destructor TLeaf.Destroy;
begin
  PrintLn('leaf ' + IntToStr(Tag));
  inherited Destroy;
end;

destructor TMixed.Destroy;
var k: Integer;
begin
  Child.Free;
  Other.Free;
  k := Tag * 2;
  PrintLn('mixed ' + IntToStr(k) + ' ' + BoolToStr(Child <> nil));
  inherited Destroy;
end;

destructor TLate.Destroy;
begin
  inherited Destroy;
  Child.Free;
end;

function Leaf(t: Integer): TLeaf;
begin
  Result := TLeaf.Create;
  Result.Tag := t;
end;

function Mixed(t: Integer): TMixed;
begin
  Result := TMixed.Create;
  Result.Tag := t;
  Result.Child := Leaf(t + 1);
end;

procedure FreeOnExit(m: TObject);
begin
  try
    Exit;
  finally
    m.Free;
    PrintLn('after free on exit');
  end;
  PrintLn('not reached');
end;

procedure FreeAll(const items: array of TObject);
var i: Integer;
begin
  for i := 0 to High(items) do items[i].Free;
end;

var m: TMixed;
var more: TMore;
var late: TLate;
begin
  m := Mixed(10);
  m.Free;
  FreeOnExit(Mixed(20));
  more := TMore.Create;
  more.Tag := 30;
  more.Extra := Leaf(31);
  more.Other := Leaf(32);
  more.Free;
  more := nil;
  FreeAll([Mixed(40), Leaf(50), Mixed(60), Leaf(70)]);
  late := TLate.Create;
  late.Child := Leaf(80);
  try
    late.Free;
  except
    on E: Exception do PrintLn('late: ' + E.Message);
  end;
  PrintLn('done');
end.)";
    EXPECT_EQ(CompileAndRun(text),
              "leaf 11\n"
              "mixed 20 True\n"
              "leaf 21\n"
              "mixed 40 True\n"
              "after free on exit\n"
              "leaf 32\n"
              "mixed 60 False\n"
              "leaf 31\n"
              "leaf 41\n"
              "mixed 80 True\n"
              "leaf 50\n"
              "leaf 61\n"
              "mixed 120 True\n"
              "leaf 70\n"
              "late: Object already destroyed in TObject.Free [line: 45, column: 3]\n"
              "done\n"
              "leaf 80\n");
}

// One virtual call site meeting more classes than it keeps bodies for, in
// turn (own bodies, inherited ones, inherited Run reached from an override),
// a static call on a nil receiver, and fields of an object held in a
// variable far up a large frame, read, stored and tested for nil there.
TEST(CallSiteBodies, ManyClassesAndFarFrameVariables) {
    const char* text = R"(
type TBase = class
  Tag: Integer;
  Link: TBase;
  function Run(x: Integer): Integer; virtual;
  procedure Hello;
end;
type TA = class(TBase) function Run(x: Integer): Integer; override; end;
type TB = class(TBase) function Run(x: Integer): Integer; override; end;
type TC = class(TA) end;
type TD = class(TB) function Run(x: Integer): Integer; override; end;
type TE = class(TBase) end;
type TF = class(TD) function Run(x: Integer): Integer; override; end;
type TG = class(TF) end;
function TBase.Run(x: Integer): Integer; begin Result := x + Tag; end;
procedure TBase.Hello; begin PrintLn('hello'); end;
function TA.Run(x: Integer): Integer; begin Result := 10 * x + Tag; end;
function TB.Run(x: Integer): Integer; begin Result := 100 * x + Tag; end;
function TD.Run(x: Integer): Integer; begin Result := inherited Run(x) + 1; end;
function TF.Run(x: Integer): Integer; begin Result := -x - Tag; end;
function Make(i: Integer): TBase;
begin
  case i of
    0: Result := TA.Create;
    1: Result := TB.Create;
    2: Result := TC.Create;
    3: Result := TD.Create;
    4: Result := TE.Create;
    5: Result := TF.Create;
  else
    Result := TG.Create;
  end;
  Result.Tag := i;
end;
procedure Far;
var
  big: array[0..39999] of Integer;
  c, d: TBase;
  i: Integer;
begin
  big[39999] := 2;
  c := TA.Create;
  d := TB.Create;
  for i := 1 to 3 do
    c.Tag := c.Tag + i * big[39999];
  if c.Link = nil then PrintLn('no link');
  c.Link := d;
  c.Link.Tag := 40;
  if c.Link <> nil then PrintLn(c.Tag + d.Tag);
  PrintLn(c.Run(1) + c.Link.Run(1));
end;
var objs: array[0..6] of TBase;
var i, k, s: Integer;
var none: TBase;
begin
  for i := 0 to 6 do objs[i] := Make(i);
  for k := 1 to 3 do
  begin
    s := 0;
    for i := 0 to 6 do
    begin
      Print(IntToStr(objs[(i + k) mod 7].Run(k)) + ' ');
      s := s + objs[i].Run(k);
    end;
    PrintLn(s);
  end;
  none.Hello;
  Far;
end.)";
    // Run(k) by class: TA 10k+0, TB 100k+1, TC 10k+2, TD 100k+3+1,
    // TE k+4, TF -k-5, TG -k-6.
    EXPECT_EQ(CompileAndRun(text),
              "101 12 104 5 -6 -7 10 219\n"
              "22 204 6 -7 -8 20 201 438\n"
              "304 7 -8 -9 30 301 32 657\n"
              "hello\n"
              "no link\n"
              "52\n"
              "162\n");
}
