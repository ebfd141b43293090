// Array elements read and passed in their cells where only the interpreter
// shows it: the range errors of var arguments and of comparators that shrink
// the array (generated code may run without range checks), and destructors
// that change an array while its elements are deleted or sorted.
#include <gtest/gtest.h>

#include <string>

#include "zodComp.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

using scripttest::CompileAndRun;

} // namespace

// The index of an element passed to a var parameter is checked before the
// call, against the array the variable holds then.
TEST(ElementCells, VarArgumentIndexesAreChecked) {
    const char* text = R"(
procedure Exchange(var x, y: Integer);
var t: Integer;
begin
  t := x;
  x := y;
  y := t;
end;
var a, empty: array of Integer;
var i: Integer;
for i := 0 to 5 do a.Add(i);
i := 6;
try
  Exchange(a[0], a[i]);
except
  on E: Exception do PrintLn(E.Message);
end;
i := -1;
try
  Exchange(a[i], a[0]);
except
  on E: Exception do PrintLn(E.Message);
end;
try
  Exchange(empty[0], a[0]);
except
  on E: Exception do PrintLn(E.Message);
end;
PrintLn(a[0]);
)";
    EXPECT_EQ(CompileAndRun(text), "Upper bound exceeded! Index 6 [line: 14, column: 20]\n"
                            "Lower bound exceeded! Index -1 [line: 20, column: 14]\n"
                            "Upper bound exceeded! Index 0 [line: 25, column: 18]\n"
                            "0\n");
}

// A comparator that shrinks the array: the next comparison raises.
TEST(ElementCells, ComparatorShrinkingTheArray) {
    const char* text = R"(
var g: array of Integer;
function Shrinking(a, b: Integer): Integer;
begin
  if g.Length > 3 then g.SetLength(3);
  Result := a - b;
end;
var i: Integer;
for i := 0 to 19 do g.Add(20 - i);
try
  g.Sort(Shrinking);
except
  on E: Exception do PrintLn(E.Message);
end;
PrintLn(g.Length);
)";
    EXPECT_EQ(CompileAndRun(text), "Upper bound exceeded! Index 19 [line: 11, column: 10]\n3\n");
}

// Destructors of deleted or dropped elements run once the array is whole
// again, so they may change it; those of elements only the comparator's
// copies still hold run when the next comparison replaces them.
TEST(ElementCells, DestructorsChangingTheArray) {
    const char* text = R"(
type TBox = class
  V: Integer;
  constructor Create(AV: Integer);
  destructor Destroy; override;
end;
var boxes: array of TBox;
constructor TBox.Create(AV: Integer);
begin
  V := AV;
end;
destructor TBox.Destroy;
begin
  PrintLn('destroy ' + IntToStr(V) + ' of ' + IntToStr(boxes.Length));
  boxes.SetLength(0);
  inherited Destroy;
end;
var calls: Integer;
function ByV(a, b: TBox): Integer;
begin
  Inc(calls);
  if calls = 1 then boxes.Delete(0, boxes.Length);
  Result := a.V - b.V;
end;
var i: Integer;
for i := 0 to 3 do boxes.Add(TBox.Create(i));
boxes.Delete(1, 2);
PrintLn(boxes.Length);
for i := 0 to 3 do boxes.Add(TBox.Create(10 + i));
boxes.SetLength(1);
PrintLn(boxes.Length);
for i := 0 to 5 do boxes.Add(TBox.Create(20 + i));
try
  boxes.Sort(ByV);
except
  on E: Exception do PrintLn(E.Message);
end;
PrintLn(IntToStr(boxes.Length) + ' ' + IntToStr(calls));
)";
    EXPECT_EQ(CompileAndRun(text), "destroy 1 of 2\ndestroy 0 of 0\ndestroy 3 of 0\ndestroy 2 of 0\n0\n"
                            "destroy 11 of 1\ndestroy 10 of 0\ndestroy 12 of 0\ndestroy 13 of 0\n0\n"
                            "destroy 21 of 0\ndestroy 23 of 0\ndestroy 24 of 0\ndestroy 25 of 0\n"
                            "Upper bound exceeded! Index 1 [line: 34, column: 14]\n0 1\n"
                            "destroy 22 of 0\ndestroy 20 of 0\n");
}
