/*
 * Runs short scripts through RunScript and compares everything they produce, including compiler
 * hints and runtime errors, as one text. A few checks call VarToStr directly from C++.
 */
#include <gtest/gtest.h>

#include "zodLibTestUtils.h"
#include "zodVariantFunctions.h"

using namespace zod;
using namespace zod::libtest;

TEST(ZodVariantFunctions, InspectAndConvert) {
    // Must stay alive while the script runs, as the expected "2.5" depends on the decimal
    // separator.
    TPinnedFormatSettings pinned;
    // A cleared variant is empty but not Null, so VarIsNull gives False until Null is assigned.
    // The brackets make the empty text of a Null visible.
    EXPECT_EQ(RunScript("var v: Variant;\n"
                        "PrintLn(VarType(v));\n"
                        "v := 'abc';\n"
                        "PrintLn(VarType(v));\n"
                        "PrintLn(VarType(v) = varString);\n"
                        "v := 12;\n"
                        "PrintLn(VarType(v) = varInt64);\n"
                        "VarClear(v);\n"
                        "PrintLn(VarIsEmpty(v));\n"
                        "PrintLn(VarIsClear(v));\n"
                        "PrintLn(VarIsNull(v));\n"
                        "v := Null;\n"
                        "PrintLn(VarIsNull(v));\n"
                        "PrintLn('[' + VarToStr(v) + ']');\n"
                        "v := 2.5;\n"
                        "PrintLn(VarToStr(v));\n"
                        "v := VarAsType('42', varInt64);\n"
                        "PrintLn(VarType(v) = varInt64);\n"
                        "PrintLn(v + 1);\n"),
              "0\n258\nTrue\nTrue\nTrue\nTrue\nFalse\nTrue\n[]\n2.5\nTrue\n43\n");
}

TEST(ZodVariantFunctions, RedundantVarToStrIsHinted) {
    // Constants and shared variable nodes carry no position of their own:
    // the hint goes to the call.
    EXPECT_EQ(RunScript("PrintLn(VarToStr('abc'));"), "Hint: Redundant function call [line: 1, column: 9]\nabc\n");
    EXPECT_EQ(RunScript("var s := 'x';\nPrintLn(VarToStr(s));"),
              "Hint: Redundant function call [line: 2, column: 9]\nx\n");
    // A Variant argument really needs the conversion, so no hint is expected.
    EXPECT_EQ(RunScript("var v: Variant := 'x';\nPrintLn(VarToStr(v));"), "x\n");
}

TEST(ZodVariantFunctions, ConversionErrorsReachTheScript) {
    EXPECT_EQ(RunScript("var v := VarAsType('abc', varInt64);"),
              "Runtime Error: Could not convert variant of type (UnicodeString) into type (Int64) in VarAsType\n");
    // Null gives an empty text here, whereas VariantToString returns "Null".
    EXPECT_EQ(VarToStr(Variant::Null()), UnicodeString());
    EXPECT_EQ(VarToStr(Variant(int64_t(7))), UnicodeString(u"7"));
}
