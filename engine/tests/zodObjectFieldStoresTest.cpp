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
