// Special functions, casts, the special nodes and the magic-function
// shortcuts, through compiled scripts and on nodes directly.
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodScriptTestUtils.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodMagicExprs.h"

using namespace zod;

namespace {

using scripttest::Utf8;

using Script = scripttest::TScript;

// Keeps the CRs that PrintLn writes, so expected output lines end in \r\n while compiler and
// run-time messages end in a bare \n. When the compile has errors, only the messages come back and
// nothing is run.
std::string CompileAndRun(const char* text, TCompilerOptions clearOptions = 0) {
    Script s;
    // Must come before Compile, which takes the options from this configuration. The default mask
    // of 0 clears nothing.
    s.host.Config().CompilerOptions &= ~clearOptions;
    s.Compile(text);
    std::string msgs = s.Messages();
    if (s.prog->Msgs().HasErrors()) return msgs;
    return msgs + s.Run();
}

// Registered before any compilation: the internal unit declares them.
class TSpecialEscape : public TInternalMagicStringFunction {
public:
    void DoEvalAsString(const TExprBaseListExec& args, UnicodeString& r) override { r = EscapeHtml(args.GetAsString(0)); }
};
class TSpecialTwice : public TInternalMagicIntFunction {
public:
    int64_t DoEvalAsInteger(const TExprBaseListExec& args) override { return args.GetAsInteger(0) * 2; }
};
class TSpecialIsEven : public TInternalMagicBoolFunction {
public:
    // Holds for negative numbers too: -3 % 2 is -1 in C++, which is not 0, so the answer is False.
    bool DoEvalAsBoolean(const TExprBaseListExec& args) override { return args.GetAsInteger(0) % 2 == 0; }
};
class TSpecialHalf : public TInternalMagicFloatFunction {
public:
    // The cast comes before the division; an integer division would turn 3 / 2 into 1 instead of
    // 1.5.
    void DoEvalAsFloat(const TExprBaseListExec& args, double& r) override { r = double(args.GetAsInteger(0)) / 2; }
};
// The initialiser runs during static initialisation, ahead of the test bodies, so scripts compiled
// in them find the four functions. The lambda returns true just to give the constant a value the
// first test can assert.
const bool gRegistered = [] {
    RegisterInternalStringFunction<TSpecialEscape>(u"SpecialEscape", {u"s", u"String"}, rfStateless);
    RegisterInternalIntFunction<TSpecialTwice>(u"SpecialTwice", {u"i", u"Integer"});
    RegisterInternalBoolFunction<TSpecialIsEven>(u"SpecialIsEven", {u"i", u"Integer"}, 0, u"SpecialIsEven");
    RegisterInternalFloatFunction(&InternalFunctionClass<TSpecialHalf>, u"SpecialHalf", {u"i", u"Integer"});
    return true;
}();

} // namespace

TEST(SpecialMagic, RegisteredShortcutsAreCalledFromScripts) {
    ASSERT_TRUE(gRegistered);
    // One call for each result kind: string, integer, boolean and float. Each goes through the
    // matching DoEvalAs method above.
    EXPECT_EQ(CompileAndRun("PrintLn(SpecialEscape('a<b & \"c\"'));\n"
                            "PrintLn(SpecialTwice(21));\n"
                            "PrintLn(SpecialIsEven(4));\n"
                            "PrintLn(SpecialHalf(3));\n"),
              "a&lt;b &amp; &quot;c&quot;\r\n42\r\nTrue\r\n1.5\r\n");
}

TEST(SpecialMagic, EscapeHtml) {
    // The apostrophe becomes the numeric entity &#39; while the other characters get named ones.
    // Ten ampersands grow from 10 to 50 characters, which checks a result much longer than its
    // input.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"a<b & \"c\"", u"a&lt;b &amp; &quot;c&quot;"},
        {u"'<>'", u"&#39;&lt;&gt;&#39;"},
        {u"&&&&&&&&&&", u"&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(Utf8(EscapeHtml(in)), Utf8(out)) << Utf8(in);
}

TEST(SpecialMagic, IteratorsWrapAndOnlyIncDecWrite) {
    // Succ wraps 9223372036854775807 to -9223372036854775808 but leaves i as it was, as the second
    // line of output shows. Inc stores the wrapped value, Dec wraps it back, and Pred of the
    // lowest integer gives the highest.
    EXPECT_EQ(CompileAndRun("var i := High(Integer);\nPrintLn(Succ(i));\nPrintLn(i);\nInc(i);\nPrintLn(i);\n"
                            "Dec(i);\nPrintLn(i);\nPrintLn(Pred(Low(Integer)));\n"),
              "-9223372036854775808\r\n9223372036854775807\r\n-9223372036854775808\r\n"
              "9223372036854775807\r\n9223372036854775807\r\n");
}

TEST(SpecialFunctions, AssertionsOffLeaveNoCode) {
    EXPECT_EQ(CompileAndRun("Assert(False, 'x');\nPrintLn('after');\n", CompilerOptions(coAssertions)),
              "after\r\n");
    // With the option left on, the failed assertion ends the script before PrintLn, so 'after' is
    // missing and the run-time message is the whole result.
    EXPECT_EQ(CompileAndRun("Assert(False, 'x');\nPrintLn('after');\n"),
              "Runtime Error: Assertion failed : x [line: 1, column: 1]\n");
}

TEST(SpecialFunctions, ConstantTrueAssertionIsOptimisedAway) {
    Script s;
    s.Compile("Assert(True);");
    ASSERT_FALSE(s.prog->Msgs().HasErrors());
    auto* main = s.prog->ProgramObject();
    bool found = false;
    // A std::function because the lambda calls itself by name. Sub-expressions may be null, so the
    // walk checks before it asks for the type or the children.
    std::function<void(TExprBase*)> walk = [&](TExprBase* e) {
        if (!e) return;
        if (e->Is<TAssertExpr>()) found = true;
        for (int32_t i = 0; i < e->GetSubExprCount(); ++i) walk(e->GetSubExpr(i));
    };
    walk(main->Expr.get());
    EXPECT_FALSE(found);
}

TEST(SpecialFunctions, CastsAndTheirErrors) {
    // In order: c has ordinal 2; TE(1) is b, so 1 + 10 gives 11; a non-zero integer casts to True;
    // Float(7) / 2 is 3.5. The Variant '12' converts to a number for + 1 and to text for + 'x'.
    // Integer() without an argument yields 0.
    EXPECT_EQ(CompileAndRun("type TE = (a, b, c);\nPrintLn(Integer(c));\nPrintLn(Ord(TE(1)) + 10);\n"
                            "PrintLn(Integer(2.0));\nPrintLn(Boolean(2));\nPrintLn(Float(7) / 2);\n"
                            "var v: Variant := '12';\nPrintLn(Integer(v) + 1);\nPrintLn(String(v) + 'x');\n"
                            "PrintLn(Integer());\n"),
              "2\r\n11\r\n2\r\nTrue\r\n3.5\r\n13\r\n12x\r\n0\r\n");
    // A rejected cast does not stop the compiler, so one compile reports all three. Each column is
    // that of the argument, not of the type name: in the first line the 1 stands at column 16.
    EXPECT_EQ(CompileAndRun("PrintLn(String(1));\nPrintLn(Boolean('x'));\nPrintLn(Float('x'));\n"),
              "Syntax Error: Simple type expected [line: 1, column: 16]\n"
              "Syntax Error: Boolean or integer operand expected [line: 2, column: 17]\n"
              "Syntax Error: Numerical operand expected [line: 3, column: 15]\n");
    EXPECT_EQ(CompileAndRun("type TE = (a, b);\nPrintLn(Integer(TObject));\n"),
              "Syntax Error: Cannot cast this type to \"Integer\" [line: 2, column: 17]\n");
}

TEST(SpecialFunctions, TypeNamesAsValuesNeedACast) {
    // The error sits at column 17, on the semicolon, where the bracket of a cast was due.
    EXPECT_EQ(CompileAndRun("var i := Integer;\n"), "Syntax Error: \"(\" expected. [line: 1, column: 17]\n");
    // High accepts the bare type name, so the rule above does not apply to its argument.
    EXPECT_EQ(CompileAndRun("PrintLn(High(Integer) = 9223372036854775807);\n"), "True\r\n");
}

TEST(SpecialFunctions, DefinedAndDeclaredInSwitchesAreDecidedWhileCompiling) {
    // X is defined and Y is not, so just the first of the two PrintLn calls is compiled. Declared
    // takes a qualified name and finds the constructor through its class.
    EXPECT_EQ(CompileAndRun("{$DEFINE X}\n{$IF Defined('X')}PrintLn('x');{$ENDIF}\n"
                            "{$IF Defined('Y')}PrintLn('y');{$ENDIF}\n"
                            "{$IF Declared('TObject.Create')}PrintLn('c');{$ENDIF}\n"),
              "x\r\nc\r\n");
    // The variable s holds 'X' only once the script runs, too late for a switch that decides what
    // gets compiled.
    EXPECT_EQ(CompileAndRun("var s := 'X';\n{$IF Defined(s)}{$ENDIF}\n"),
              "Syntax Error: Constant expression expected [line: 2, column: 13]\n");
}

TEST(SpecialFunctions, ConditionalDefinedUsesTheDefinesAtTheEnd) {
    // The define follows the call in the source, so an answer settled on reaching the call would
    // print False.
    EXPECT_EQ(CompileAndRun("PrintLn(ConditionalDefined('LATE'));\n{$DEFINE LATE}\n"), "True\r\n");
}

TEST(SpecialFunctions, SpecialNamesCaseHint) {
    Script s;
    s.Compile("{$HINTS PEDANTIC}\nvar i: Integer;\nINC(i);\n");
    // Looks for the hint inside the messages instead of comparing them whole, so further pedantic
    // hints do not matter.
    EXPECT_NE(s.Messages().find("\"INC\" does not match case of declaration (\"Inc\")"), std::string::npos)
        << s.Messages();
}

// ---------------------------------------------------------------------------
// Qualified lookup

TEST(SpecialNodes, FindQualifiedSymbol) {
    Script s;
    // An empty script is enough: its program table already reaches the System and Internal units.
    s.Compile("");
    ASSERT_FALSE(s.prog->Msgs().HasErrors()) << s.Messages();
    TSymbolTable* table = s.prog->ProgramObject()->Table();
    EXPECT_NE(FindQualifiedSymbol(table, u"TObject"), nullptr);
    // Both parts of the name are matched without regard to case.
    EXPECT_NE(FindQualifiedSymbol(table, u"tobject.create"), nullptr);
    EXPECT_EQ(FindQualifiedSymbol(table, u"TObject.Nothing"), nullptr);
    EXPECT_EQ(FindQualifiedSymbol(table, u"Nothing"), nullptr);
    // An unknown first part ends the lookup with null, as does an unknown member of a known class.
    // A null table is accepted as well and also gives null.
    EXPECT_EQ(FindQualifiedSymbol(table, u"Nothing.X"), nullptr);
    EXPECT_NE(FindQualifiedSymbol(table, u"System.TObject"), nullptr);
    EXPECT_NE(FindQualifiedSymbol(table, u"Internal.SpecialTwice"), nullptr);
    EXPECT_EQ(FindQualifiedSymbol(nullptr, u"TObject"), nullptr);
}

TEST(SpecialNodes, SwapAndDefined) {
    // After the swap a is 'y' and b is 'x'; swapping a with itself leaves 'y'. A fresh Variant
    // counts as undefined, but one assigned Null counts as defined.
    EXPECT_EQ(CompileAndRun("var a := 'x';\nvar b := 'y';\nSwap(a, b);\nPrintLn(a + b);\nSwap(a, a);\nPrintLn(a);\n"
                            "var v: Variant;\nPrintLn(Defined(v));\nv := Null;\nPrintLn(Defined(v));\n"),
              "yx\r\ny\r\nFalse\r\nTrue\r\n");
}

namespace {
// Cells of its own, of a type two cells wide.
class TPairExpr : public TDataExpr {
public:
    TPairExpr(TTypeSymbol* typ, int64_t a, int64_t b) : TDataExpr(typ), Data(MakeRef<TSharedData>(TData(2))) {
        Data->Cells[0] = Variant(a);
        Data->Cells[1] = Variant(b);
    }
    // Each call wraps the same Data in a new context, so what a swap writes through one context is
    // what Cell reads afterwards.
    RefPtr<IDataContext> GetDataPtr(TzodExecution*) override { return MakeRef<TDataContext>(Data, 0); }
    int64_t Cell(int i) { return Data->Cells[size_t(i)].AsInt64Unchecked(); }
    RefPtr<TSharedData> Data;
};
} // namespace

TEST(SpecialNodes, SwapOfSeveralCellsExchangesThemAll) {
    Script s;
    s.Compile("");
    auto* prog = s.prog->ProgramObject();
    auto pairType = MakeRef<TTypeSymbol>(UnicodeString(u"TPair"), nullptr);
    // Matches the two cells TPairExpr allocates. The swap has to cover the full size of the type,
    // not just the first cell.
    pairType->Size = 2;
    auto a = MakeRef<TPairExpr>(pairType.get(), 1, 2);
    auto b = MakeRef<TPairExpr>(pairType.get(), 3, 4);
    auto swap = MakeRef<TSwapExpr>(prog, NullScriptPos, a, b);
    auto exec = prog->CreateNewExecution();
    swap->EvalNoResult(exec->ExecutionObject());
    EXPECT_EQ(a->Cell(0), 3);
    EXPECT_EQ(a->Cell(1), 4);
    EXPECT_EQ(b->Cell(0), 1);
    EXPECT_EQ(b->Cell(1), 2);
    // Both operands are the same cells here. They must still hold 3 and 4 from the first swap, so
    // neither value may be lost on the way.
    auto self = MakeRef<TSwapExpr>(prog, NullScriptPos, a, a);
    self->EvalNoResult(exec->ExecutionObject());
    EXPECT_EQ(a->Cell(0), 3);
    EXPECT_EQ(a->Cell(1), 4);
}
