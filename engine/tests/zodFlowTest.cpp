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
