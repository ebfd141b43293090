// Control flow: case statements and their labels, for-in loops, with, the
// loop nodes they build, and loops run as flat code.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zodComp.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"

using namespace zod;

namespace {

struct FlowScript {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;

    explicit FlowScript(const char* text) { prog = host.Compile(UnicodeString(text)); }
    TzodMainProgram* Main() { return prog->ProgramObject(); }
    std::string Messages() {
        std::string r;
        for (int32_t i = 0; i < prog->Msgs().Count(); ++i) r += prog->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        return r;
    }
    std::string Run() {
        auto exec = prog->Execute();
        std::string out = exec->Result() ? exec->Result()->ToUTF8String() : std::string();
        for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
            out += exec->RuntimeMsgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        return out;
    }
    // The first node of the program's tree that is exactly class cls.
    TExprBase* Find(TClass cls) {
        TExprBase* found = nullptr;
        TExprBase::EnumerateSubExprsRecursive(Main()->Expr.get(), [&](TExprBase*, TExprBase* e, bool& abort) {
            if (e && e->ClassType() == cls) {
                found = e;
                abort = true;
            }
        });
        return found;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Case

TEST(FlowCase, OptimisedCaseNodeClasses) {
    struct Row {
        const char* text;
        TClass expected;
    };
    const Row rows[] = {
        {"var i := 1; case i of 1: PrintLn(1); 2..3: PrintLn(2); end;", TCaseIntegerExpr::StaticClass()},
        {"var i := 1; var j := 2; case i of 1: PrintLn(1); j: PrintLn(2); end;", TCaseExpr::StaticClass()},
        {"var s := 'a'; case s of 'a': PrintLn(1); 'b'..'c': PrintLn(2); end;", TCaseStringExpr::StaticClass()},
        {"var f := 1.5; case f of 1: PrintLn(1); end;", TCaseExpr::StaticClass()},
        {"var b := True; case b of False: PrintLn(0); True: PrintLn(1); else PrintLn(2); end;",
         TIfThenElseExpr::StaticClass()},
        {"var b := True; case b of True: PrintLn(0); True: PrintLn(1); end;", TCaseExpr::StaticClass()},
    };
    for (const Row& r : rows) {
        FlowScript s(r.text);
        ASSERT_EQ(s.Messages(), "") << r.text;
        EXPECT_NE(s.Find(r.expected), nullptr) << r.text;
    }
}

TEST(FlowCase, BooleanCaseTakesTheTrueLabelAsThen) {
    FlowScript s("var b := False; case b of False: PrintLn('f'); True: PrintLn('t'); else PrintLn('e'); end;");
    auto* node = As<TIfThenElseExpr>(s.Find(TIfThenElseExpr::StaticClass()));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(s.Run(), "f\r\n");
}

TEST(FlowCase, BranchStatementIsSharedByItsLabels) {
    FlowScript s("var i := 7; case i of 1, 3..4, 7: PrintLn('hit'); end;");
    auto* node = As<TCaseExpr>(s.Find(TCaseIntegerExpr::StaticClass()));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->CaseConditions.size(), 3u);
    EXPECT_TRUE(node->CaseConditions[0]->OwnsTrueExpr);
    EXPECT_FALSE(node->CaseConditions[1]->OwnsTrueExpr);
    EXPECT_EQ(node->CaseConditions[0]->TrueExpr.get(), node->CaseConditions[2]->TrueExpr.get());
    // value, else, then 2 + 3 + 2 of the labels
    EXPECT_EQ(node->GetSubExprCount(), 9);
    EXPECT_EQ(s.Run(), "hit\r\n");
}

TEST(FlowCase, RangeLabelSkipsItsUpperEndWhenTheLowerFails) {
    // The upper end divides by zero: evaluating it would raise.
    FlowScript s("var z := 0; var i := 1;\n"
                 "case i of 5..(10 div z): PrintLn('no'); 1: PrintLn('one'); end;");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "one\r\n");
}

TEST(FlowCase, LabelTypeErrors) {
    EXPECT_EQ(FlowScript("var i := 1; case i of 'a': ; end;").Messages(),
              "Syntax Error: Incompatible types: \"Integer\" and \"String\" [line: 1, column: 23]\n");
    EXPECT_EQ(FlowScript("var i := 1; case i of 1..'b': ; end;").Messages(),
              "Syntax Error: Range start and range stop are of incompatible types: \"Integer\" and \"String\" "
              "[line: 1, column: 23]\n");
    EXPECT_EQ(FlowScript("var s := ''; case s of 1..2: ; end;").Messages(),
              "Syntax Error: Incompatible types: \"String\" and \"Integer\" [line: 1, column: 24]\n");
    // Integer, Float and Variant meet freely.
    EXPECT_EQ(FlowScript("var f := 1.5; case f of 1..2, 3: ; end;").Messages(), "");
}

// ---------------------------------------------------------------------------
// For-in over enumerations and sets, with types a language extension adds:
// TColor = (Red, Green, Blue, Cyan); TColors = set of TColor; the constant
// Warm = [Red, Blue]; TDigits = set of 0..69 with the constant Spread =
// [1, 64, 69] (two cells).

namespace {

// The compiler's messages, then, when it compiled, the output and run-time
// messages of a run.
std::string ProgramOutput(IzodProgram* prog) {
    std::string r;
    for (int32_t i = 0; i < prog->Msgs().Count(); ++i) r += prog->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
    if (prog->Msgs().HasErrors()) return r;
    auto exec = prog->Execute();
    r += exec->Result() ? exec->Result()->ToUTF8String() : std::string();
    for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
        r += exec->RuntimeMsgs().Msgs(i)->FormattedText().toUtf8() + "\n";
    return r;
}

class TColorExtension : public TzodLanguageExtension {
public:
    void AddSystemSymbols(TSystemSymbolTable* table) override {
        TTypeSymbol* integer = table->FindTypeLocal(u"Integer");
        auto* color = table->AddNew<TEnumerationSymbol>(u"TColor", integer, enumClassic);
        const char16_t* names[] = {u"Red", u"Green", u"Blue", u"Cyan"};
        for (int i = 0; i < 4; ++i) {
            auto elem = MakeRef<TElementSymbol>(UnicodeString(names[i]), color, i, false);
            elem->Enumeration = color;
            table->AddSymbol(RefPtr<TElementSymbol>::Share(elem.get()).detach());
            color->AddElement(elem.detach());
        }
        auto* colors = table->AddNew<TSetOfSymbol>(u"TColors", color, 0, 3);
        TData warm(1);
        warm[0] = Variant(int64_t(1 | 4));
        table->AddNew<TConstSymbol>(u"Warm", warm, colors);
        auto* digits = table->AddNew<TSetOfSymbol>(u"TDigits", integer, 0, 69);
        TData spread(2);
        spread[0] = Variant(int64_t(2));
        spread[1] = Variant(int64_t(1 | 32));
        table->AddNew<TConstSymbol>(u"Spread", spread, digits);
    }
};

struct ColorScript {
    TColorExtension ext;
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;

    explicit ColorScript(const char* text) {
        host.AddExtension(&ext);
        prog = host.Compile(UnicodeString(text));
    }
    ~ColorScript() {
        prog.reset();
        host.RemoveExtension(&ext);
    }
    std::string Output() { return ProgramOutput(prog.get()); }
};

} // namespace

TEST(FlowForIn, EnumerationTypeRunsFromLowToHigh) {
    EXPECT_EQ(ColorScript("for var c in TColor do Print(c);").Output(), "0123");
    EXPECT_EQ(ColorScript("var c: TColor; for c in TColor do ; PrintLn(c);").Output(), "4\r\n");
    EXPECT_EQ(ColorScript("var c: TColor;\nfor c in TColor do begin if c = Blue then break; Print(c); end;")
                  .Output(),
              "01");
    EXPECT_EQ(ColorScript("var s: String;\nfor s in TColor do ;").Output(),
              "Syntax Error: Incompatible types: \"String\" and \"TColor\" [line: 2, column: 5]\n");
    EXPECT_EQ(ColorScript("var c: TColor;\nfor c in Red do ;").Output(),
              "Syntax Error: Array expected [line: 2, column: 10]\n");
}

TEST(FlowForIn, SetRunsTheBodyForItsMembers) {
    EXPECT_EQ(ColorScript("for var c in Warm do Print(c);").Output(), "02");
    EXPECT_EQ(ColorScript("var i: Integer; for i in Spread do begin Print(i); Print(' '); end;").Output(),
              "1 64 69 ");
    // The set loop is no loop for break: without an enclosing loop it is
    // outside of one.
    EXPECT_EQ(ColorScript("for var c in Warm do break;").Output(),
              "Syntax Error: \"Break\" outside of loop [line: 1, column: 22]\n");
}

TEST(FlowForIn, OtherTypeNameIsNoEnumeration) {
    EXPECT_EQ(ColorScript("for var i in Integer do PrintLn(i);").Output(),
              "Syntax Error: Enumeration expected [line: 1, column: 14]\n");
    EXPECT_EQ(ColorScript("var s: String;\nfor s in String do ;").Output(),
              "Syntax Error: Enumeration expected [line: 2, column: 10]\n"
              "Syntax Error: Incompatible types: \"String\" and \"Integer\" [line: 2, column: 5]\n");
}

// ---------------------------------------------------------------------------
// With

TEST(FlowWith, VariablesAreLocalAndHintedWhenUnused) {
    TDadadaVizAvador host;
    host.Config().CompilerOptions |= CompilerOptionBit(coSymbolDictionary);
    RefPtr<IzodProgram> prog = host.Compile(u"with a := 2, y: Integer do PrintLn(a);\nPrintLn(a);");
    std::string msgs;
    for (int32_t i = 0; i < prog->Msgs().Count(); ++i) msgs += prog->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
    EXPECT_EQ(msgs, "Hint: Variable \"y\" declared but not used [line: 1, column: 14]\n"
                    "Syntax Error: Unknown name \"a\" [line: 2, column: 9]\n");
}

// ---------------------------------------------------------------------------
// Loops as flat code

namespace {

// The output and run-time messages of text, compiled with or without the
// optimiser (without it, loops run their nodes).
std::string RunText(const char* text, bool optimise) {
    TDadadaVizAvador host;
    if (!optimise) host.Config().CompilerOptions &= ~CompilerOptionBit(coOptimize);
    return ProgramOutput(host.Compile(UnicodeString(text)).get());
}

} // namespace

TEST(FlowLoopCode, RunsAsTheNodesDo) {
    const char* const programs[] = {
        // Nested loops left by break, continue and exit, directly and from
        // statements that run as their own nodes.
        "procedure P;\nvar i, j, n: Integer;\nbegin\n  n := 0;\n  for i := 1 to 5 do\n  begin\n    j := 0;\n"
        "    while j < i do\n    begin\n      Inc(j);\n      if j = 2 then Continue;\n      try\n"
        "        if j = 4 then Break;\n      finally\n        Inc(n, 100);\n      end;\n      Inc(n, j);\n"
        "    end;\n    case i of 3: Continue; 5: Exit; end;\n    Print(IntToStr(n) + ' ');\n  end;\n"
        "  Print('never');\nend;\nP;\nPrintLn('');",
        // A bound error in the middle of a block with a table of its own,
        // uncaught: the stores before it stay done.
        "var a: array [0..3] of Integer;\nvar i: Integer;\nfor i := 0 to 9 do\nbegin\n  var k := i * 2;\n"
        "  a[i] := k;\n  Print(a[i]);\nend;",
        // A host error inside the block of a loop, caught by the script.
        "var i, t: Integer;\ntry\n  for i := 1 to 4 do\n  begin\n    var s := IntToStr(i);\n"
        "    if i = 3 then s := 'x';\n    t := t + StrToInt(s);\n  end;\nexcept\n"
        "  on E: Exception do PrintLn(E.Message);\nend;\nPrintLn(t);",
        // A step that is not positive, and loops that never run.
        "var i, s: Integer;\ns := 0;\nfor i := 5 to 4 do Inc(s);\nfor i := 1 downto 2 do Inc(s);\n"
        "PrintLn(IntToStr(s) + ' ' + IntToStr(i));\nfor i := 1 to 3 step s do PrintLn(i);",
        // A routine that runs the loop it is called from.
        "function F(n: Integer): Integer;\nvar i: Integer;\nbegin\n  Result := 0;\n  for i := 1 to n do\n"
        "    Result := Result + i + F(n - 1);\nend;\nPrintLn(F(5));",
        // Loops over a global variable from a routine (not the routine's
        // frame) and a by-reference loop bound.
        "var g: Integer;\nprocedure Q(var n: Integer);\nbegin\n  for g := 1 to n do Inc(n);\nend;\n"
        "var m := 3;\nQ(m);\nPrintLn(IntToStr(g) + ' ' + IntToStr(m));",
    };
    for (const char* text : programs) EXPECT_EQ(RunText(text, true), RunText(text, false)) << text;
}

TEST(FlowLoopCode, OneProgramRunsOnSeveralThreads) {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(
        u"var a: array [0..15] of Integer;\nvar i, j, t, s: Integer;\n"
        u"for t := 1 to 2000 do\nbegin\n  for i := 0 to 15 do a[i] := i * t;\n  i := 0;\n  j := 15;\n"
        u"  while i < j do\n  begin\n    s := a[i];\n    a[i] := a[j];\n    a[j] := s;\n    Inc(i);\n    Dec(j);\n"
        u"  end;\nend;\ns := 0;\nfor i := 0 to 15 do s := s + a[i] * (i + 1);\nPrintLn(s);");
    ASSERT_FALSE(prog->Msgs().HasErrors()) << prog->Msgs().AllMessagesText().toUtf8();
    std::vector<std::string> outputs(4);
    std::vector<std::thread> threads;
    for (auto& out : outputs)
        threads.emplace_back([&prog, &out] {
            for (int k = 0; k < 5; ++k) {
                auto exec = prog->Execute();
                out += exec->Result()->ToUTF8String();
            }
        });
    for (auto& th : threads) th.join();
    std::string expected;
    for (int k = 0; k < 5; ++k) expected += "1360000\r\n";
    for (const auto& out : outputs) EXPECT_EQ(out, expected);
}
