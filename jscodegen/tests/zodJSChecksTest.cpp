// Run-time checks of generated code: written where range checks are on, the
// plain forms where they are off.
#include <gtest/gtest.h>

#include "zodJSTestUtils.h"

namespace zod::jstest {
namespace {

TEST(JSChecks, CheckedFormsOnlyWithRangeChecks) {
    struct TCase {
        const char* Statement;
        const char* Checked;
        const char* Plain;
    };
    const TCase cases[] = {
        {"PrintLn(i mod z);", "$ModChk(i,z,\" [line: 6, column: 11]\")", "(i%z)"},
        {"PrintLn(i div z);", "$DivChk(i,z,\" [line: 6, column: 11]\")", "$Div(i,z)"},
        {"PrintLn(i mod 3);", "(i%3)", "(i%3)"},
        {"a.Delete(i, n);", "$ArrayDelete(a,i,n,\" [line: 6, column: 3]\")", "a.splice(i,n)"},
        {"a.SetLength(n);", "$ArraySetLen(a,$SetLen(n,\" [line: 6, column: 3]\"),0)", "$ArraySetLen(a,n,0)"},
        {"a := new Integer[n];", "$NewArray($NewLen(n,\" [line: 6, column: 10]\"),0)", "$NewArray(n,0)"},
        {"var m := new Integer[n, i];", "$NewArrayMD([n,i],function (){return 0},\" [line: 6, column: 14]\")",
         "$NewArrayFn(n,function (){return $NewArray(i,0)})"},
        {"a.Sort(Cmp);", "$ArraySortChk(a,Cmp,\" [line: 6, column: 8]\",\" [line: 6, column: 3]\")", "a.sort(Cmp)"},
        // The script's IntToStr: the library's name stays the library's.
        {"PrintLn(a.Map(IntToStr).Join(','));", "$ArrayMapChk(a,IntToStr$1,", "a.map(IntToStr$1)"},
        {"s[2] := t;", "s = $StrSet(s,2,t,\" [line: 6, column: 6]\")", "s = $StrSet(s,2,t)"},
    };
    for (const TCase& c : cases) {
        TJSScript s;
        s.Compile(std::string("var i := 7; var z := 0; var n := 2;\nvar a: array of Integer := [1, 2];\n"
                              "var s := 'abc'; var t := 'x';\n"
                              "function Cmp(x, y: Integer): Integer; begin Result := x - y; end;\n"
                              "function IntToStr(x: Integer): String; begin Result := x.ToString; end;\n") +
                  c.Statement);
        std::string checked = s.GenerateCode();
        std::string plain = s.GenerateCode(CodeGenOptionBit(cgoNoRangeChecking));
        EXPECT_TRUE(Contains(checked, c.Checked)) << c.Statement << "\n" << checked;
        EXPECT_TRUE(Contains(plain, c.Plain)) << c.Statement << "\n" << plain;
    }
}

// With checks the sort is the interpreter's: elements that compare equal
// come out in its order, and a comparison that empties the array fails where
// it fails there.
TEST(JSChecks, CheckedSortKeepsTheInterpretersOrder) {
    TJSScript s;
    s.Compile(R"(var a, b: array of Integer;
function ByTens(x, y: Integer): Integer; begin Result := (x div 10) - (y div 10); end;
function Shrinking(x, y: Integer): Integer; begin b.SetLength(3); Result := x - y; end;
for var i := 0 to 40 do a.Add((i * 7919) mod 61);
a.Sort(ByTens);
for var v in a do Print(IntToStr(v) + ' ');
PrintLn('');
b := [5, 4, 3, 2, 1, 0, 9];
try
  b.Sort(Shrinking);
except
  on E: Exception do PrintLn(E.Message);
end;)");
    std::string expected = Lf(s.Interpret());
    EXPECT_TRUE(Contains(expected, "Upper bound exceeded")) << expected;
    EXPECT_EQ(RunJS(s.Generate()), expected);
}

} // namespace
} // namespace zod::jstest
