// Control flow: case statements and their labels, for-in loops, with, and
// the loop nodes they build.
#include <gtest/gtest.h>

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
    std::string Output() {
        std::string r;
        for (int32_t i = 0; i < prog->Msgs().Count(); ++i) r += prog->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        if (prog->Msgs().HasErrors()) return r;
        auto exec = prog->Execute();
        r += exec->Result() ? exec->Result()->ToUTF8String() : std::string();
        for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
            r += exec->RuntimeMsgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        return r;
    }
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
