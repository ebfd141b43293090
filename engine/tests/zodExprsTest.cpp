/*
 * Runs scripts through the engine and compares what comes out: syntax tree nodes, compiler
 * messages, execution states, printed text and run-time errors. Source text goes into a helper
 * that compiles it to a program; the program yields an execution, whose Result holds the output
 * and whose RuntimeMsgs hold the errors. A run can go through Execute or be driven by hand as
 * BeginProgram, RunProgram, EndProgram, in that order. Several tests reach below the interfaces
 * through ProgramObject and ExecutionObject to build, replace or step single nodes.
 */
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"

using namespace zod;

namespace {

// Compiles in the constructor without checking messages, so tests of faulty scripts can inspect
// them. prog is declared after host and is therefore released before the host is destroyed.
struct Compiled {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;
    explicit Compiled(const char* text) { prog = host.Compile(UnicodeString(text)); }
    TzodMainProgram* Main() { return prog->ProgramObject(); }
    // Output comes first, then each run-time message followed by "|", so one string comparison
    // covers both. A program with compile errors throws from Execute here.
    std::string Run() {
        auto exec = prog->Execute();
        std::string out = exec->Result() ? exec->Result()->ToUTF8String() : std::string();
        for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
            out += exec->RuntimeMsgs().Msgs(i)->FormattedText().toUtf8() + "|";
        return out;
    }
    // The casts are unchecked: the tree's root must be a block and the caller must know what
    // statement i is.
    TProgramExpr* Statement(int32_t i) { return static_cast<TBlockExprBase*>(Main()->Expr.get())->Statement(i); }
};

// A node that fails with a script error, for error plumbing tests.
class TFailingExpr : public TNoResultExpr {
    ZOD_CLASS(TFailingExpr, TNoResultExpr)
public:
    using TNoResultExpr::TNoResultExpr;
    void EvalNoResult(TzodExecution* exec) override { RaiseNodeError(exec, u"boom"); }
};

} // namespace

TEST(ZodExecution, RandomSequences) {
    Compiled c("");
    auto e1 = c.prog->CreateNewExecution();
    auto e2 = c.prog->CreateNewExecution();
    TzodExecution* x1 = e1->ExecutionObject();
    TzodExecution* x2 = e2->ExecutionObject();
    // Independent seeds: sequences differ (a clash of 2^31 seeds is negligible).
    bool differ = false;
    // The |= does not short-circuit, so both generators advance on each pass, and one chance match
    // among the four pairs does not fail the test.
    for (int i = 0; i < 4; ++i) differ |= x1->RandomFloat() != x2->RandomFloat();
    EXPECT_TRUE(differ);
    // Seed 0 selects the default seed, so this execution must produce the same numbers as one
    // given that seed explicitly.
    x1->SetRandomSeed(0);
    x2->SetRandomSeed(static_cast<int64_t>(TzodExecution::cDefaultRandomSeed));
    for (int i = 0; i < 8; ++i) {
        double a = x1->RandomFloat();
        EXPECT_EQ(a, x2->RandomFloat());
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, 1.0);
    }
}

TEST(ZodExecution, RecordErrorExprKeepsFirst) {
    Compiled c("");
    auto e = c.prog->CreateNewExecution();
    // Both nodes are held by these references, so the raw pointers recorded and compared below
    // stay valid.
    auto a = MakeRef<TNullExpr>(NullScriptPos);
    auto b = MakeRef<TNullExpr>(NullScriptPos);
    e->ExecutionObject()->RecordErrorExpr(a.get());
    e->ExecutionObject()->RecordErrorExpr(b.get());
    EXPECT_EQ(e->ExecutionObject()->LastErrorExpr, a.get());
    e->ExecutionObject()->ClearErrorExpr();
    EXPECT_EQ(e->ExecutionObject()->LastErrorExpr, nullptr);
}

TEST(ZodExprBase, EnumerateSubExprs) {
    // A null root is accepted: the callback is not called and the result is false, meaning not
    // aborted.
    EXPECT_FALSE(TExprBase::EnumerateSubExprsRecursive(nullptr, [](TExprBase*, TExprBase*, bool&) { FAIL(); }));
    // The variable operand keeps the sum from folding into a constant, so statement 1 retains a
    // nested node to walk.
    Compiled c("var x := 1; x := 2 + x;");
    int visited = 0;
    // The starting node itself is not reported, only what lies beneath it; the return value tells
    // whether the callback asked to abort.
    bool aborted = c.Statement(1)->EnumerateSubExprsRecursive([&](TExprBase*, TExprBase* e, bool&) {
        ASSERT_NE(e, nullptr);
        ++visited;
    });
    EXPECT_FALSE(aborted);
    EXPECT_EQ(visited, 4); // left var, right add, and the add's two operands
    int seen = 0;
    EXPECT_TRUE(c.Statement(1)->EnumerateSubExprsRecursive([&](TExprBase*, TExprBase*, bool& abort) {
        // Parsed as abort = (++seen == 2): the first visit gives false, the second true, and the
        // two remaining nodes are not visited.
        abort = ++seen == 2;
    }));
    EXPECT_EQ(seen, 2);
}

TEST(ZodRuntimeErrorMessage, CallStackText) {
    TzodRuntimeMessageList list;
    // Without a position or call stack the text is only prefix and message; no bracketed line and
    // column follows.
    AddRunError(list, NullScriptPos, u"oops", {});
    EXPECT_EQ(list.Msgs(0)->FormattedText(), u"Runtime Error: oops");
}

TEST(ZodConstExprs, UnifiedAndFolded) {
    Compiled c("var a := 2 + 3; var b := 5; var f := 5.0;");
    ASSERT_FALSE(c.prog->Msgs().HasErrors());
    auto* a = static_cast<TAssignExpr*>(c.Statement(0));
    auto* b = static_cast<TAssignExpr*>(c.Statement(1));
    auto* f = static_cast<TAssignExpr*>(c.Statement(2));
    // Declarations with a constant value become constant stores.
    ASSERT_TRUE(a->IsExactly<TAssignConstToIntegerVarExpr>());
    // The downcast is valid only because the exact class was asserted just before. The value 5
    // shows that 2 + 3 was computed at compile time.
    EXPECT_EQ(static_cast<TAssignConstToIntegerVarExpr*>(a)->Value, 5);
    ASSERT_TRUE(f->IsExactly<TAssignConstToFloatVarExpr>());
    (void)b;
    TzodProgram* prog = c.Main();
    auto i1 = TConstExpr::CreateIntegerValue(prog, 42);
    auto i2 = TConstExpr::CreateIntegerValue(prog, 42);
    auto d1 = TConstExpr::CreateFloatValue(prog, 42.0);
    // Equal constants of one type share a node within a program, hence the pointer comparison. 42
    // and 42.0 differ in type and stay separate nodes.
    EXPECT_EQ(i1.get(), i2.get());
    EXPECT_NE(static_cast<TTypedExpr*>(i1.get()), d1.get());
    EXPECT_TRUE(i1->IsExactly<TConstIntExpr>());
}

TEST(ZodConstExprs, BinaryFoldingYieldsSharedConstant) {
    Compiled c("");
    TzodProgram* prog = c.Main();
    auto exec = c.prog->CreateNewExecution();
    // The add node is built by hand so that Optimize can be called on it directly, rather than
    // receiving a tree the compiler has already folded.
    RefPtr<TTypedExpr> add = CreateBinaryOp<TAddIntExpr>(prog, NullScriptPos, TConstExpr::CreateIntegerValue(prog, 2),
                                                         TConstExpr::CreateIntegerValue(prog, 3));
    RefPtr<TProgramExpr> folded = add->Optimize(prog, exec->ExecutionObject());
    ASSERT_TRUE(folded->IsExactly<TConstIntExpr>());
    // Comparing addresses proves that folding 2 + 3 returns the program's shared node for 5, not a
    // new node with an equal value.
    EXPECT_EQ(folded.get(), static_cast<TProgramExpr*>(TConstExpr::CreateIntegerValue(prog, 5).get()));
}

TEST(ZodPrograms, ErrorsNeverRun) {
    // The first statement is valid, yet one error anywhere blocks the whole program, whichever way
    // a run is started.
    Compiled c("PrintLn('x'); var y := ;");
    ASSERT_TRUE(c.prog->Msgs().HasErrors());
    EXPECT_THROW(c.prog->CreateNewExecution(), EScriptException);
    EXPECT_THROW(c.prog->Execute(), EScriptException);
}

TEST(ZodPrograms, ExecutionStates) {
    Compiled c("PrintLn('hi');");
    auto exec = c.prog->CreateNewExecution();
    // Running before BeginProgram does not throw; it records a run-time message instead.
    exec->RunProgram();
    ASSERT_EQ(exec->RuntimeMsgs().Count(), 1);
    EXPECT_EQ(exec->RuntimeMsgs().Msgs(0)->FormattedText(), u"Runtime Error: Program state psRunning expected");
    // A successful begin also drops earlier messages, which is why the refusal of the second begin
    // is found at index 0. That refusal leaves the first run active, so RunProgram still works.
    EXPECT_TRUE(exec->BeginProgram());
    EXPECT_FALSE(exec->BeginProgram());
    EXPECT_EQ(exec->RuntimeMsgs().Msgs(0)->Text(), u"Script is already running");
    exec->RunProgram();
    exec->EndProgram();
    EXPECT_EQ(exec->Result()->ToString(), u"hi\r\n");
    // Unlike RunProgram, ending a run that is not active throws.
    EXPECT_THROW(exec->EndProgram(), Exception);
    // A finished execution can run again.
    exec->Execute();
    // The text appears once, not twice: each run starts with an empty result.
    EXPECT_EQ(exec->Result()->ToString(), u"hi\r\n");
}

// Errors of the initializations, finalizations and destructors at the end are
// the run's messages, and the execution can run again.
TEST(ZodPrograms, ErrorsBeforeAndAfterTheMainBlock) {
    // expected is the output, a "|", then each message with its own "|". In the first case "final"
    // is absent, because an error in the initialization skips the finalization.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"unit Main; interface implementation\ninitialization\nPrintLn('init');\nraise Exception.Create('in init');\n"
         "finalization\nPrintLn('final');\nend.",
         "init\r\n|Runtime Error: User defined exception: in init [line: 4, column: 1]|"},
        {"unit Main; interface implementation\ninitialization\nPrintLn('init');\nfinalization\nPrintLn('final');\n"
         "raise Exception.Create('in final');\nend.",
         "init\r\nfinal\r\n|Runtime Error: User defined exception: in final [line: 6, column: 1]|"},
        {"unit Main; interface implementation\nfinalization\nvar i := 0;\nPrintLn(1 div i);\nend.",
         "|Runtime Error: Division by zero [line: 4, column: 11]|"},
        {"type T = class destructor Destroy; override; end;\n"
         "destructor T.Destroy; begin raise Exception.Create('at the end'); end;\nvar o := T.Create;",
         "|Runtime Error: User defined exception: at the end [line: 2, column: 29]|"},
        // Objects still alive at the end go before the other values.
        {"var n: Integer; var s: String;\ntype T = class destructor Destroy; override; end;\n"
         "destructor T.Destroy; begin PrintLn('n=' + IntToStr(n) + ' s=' + s); end;\n"
         "var o := T.Create;\nvar p := T.Create;\nn := 7; s := 'abc';",
         "n=7 s=abc\r\nn=7 s=abc\r\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Compiled compiled(c.text);
        ASSERT_FALSE(compiled.prog->Msgs().HasErrors());
        auto exec = compiled.prog->CreateNewExecution();
        // The second pass must match the first exactly, so variables, output and messages left by
        // a failed run may not carry over.
        for (int run = 0; run < 2; ++run) {
            exec->Execute();
            std::string out = exec->Result()->ToUTF8String() + "|";
            for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
                out += exec->RuntimeMsgs().Msgs(i)->FormattedText().toUtf8() + "|";
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(exec->GetProgramState(), psReadyToRun);
        }
    }
}

TEST(ZodPrograms, ScriptErrorsCarryPosition) {
    Compiled c("");
    auto* main = c.Main();
    auto file = MakeRef<TSourceFile>(UnicodeString(cMainModuleName), u"x");
    // Replaces the compiled tree of the empty script, so Execute runs only the failing node and
    // the reported 3 and 4 can come only from its position.
    main->Expr = MakeRef<TFailingExpr>(TScriptPos::Create(file.get(), 3, 4));
    auto exec = c.prog->Execute();
    ASSERT_EQ(exec->RuntimeMsgs().Count(), 1);
    EXPECT_EQ(exec->RuntimeMsgs().Msgs(0)->FormattedText(), u"Runtime Error: boom [line: 3, column: 4]");
}

TEST(ZodPrograms, StopRequestEndsAtNextStatement) {
    Compiled c("PrintLn('a'); PrintLn('b');");
    auto exec = c.prog->CreateNewExecution();
    ASSERT_TRUE(exec->BeginProgram());
    exec->Stop();
    EXPECT_EQ(exec->GetProgramState(), psStopRequested);
    try {
        // Stepping a statement by hand shows where a stop takes effect: DoStep throws before the
        // statement prints anything.
        exec->ExecutionObject()->DoStep(c.Statement(1));
        FAIL();
    } catch (const EScriptStopped& e) {
        EXPECT_EQ(e.Message(), u"Script was stopped.");
    }
    // A run that was asked to stop does not start its body.
    exec->RunProgram();
    EXPECT_EQ(exec->Result()->ToString(), u"");
    // The stopped run still has to be ended; this is what brings the state back to ready.
    exec->EndProgram();
    EXPECT_EQ(exec->GetProgramState(), psReadyToRun);
}

TEST(ZodResults, DataString) {
    TzodDefaultResult r(nullptr);
    r.AddString(u"\u00e9");
    r.AddInteger(-12);
    // Each character becomes one byte, so U+00E9 gives E9 and not the two UTF-8 bytes C3 A9. The
    // hex escape ends at "-", which is no hex digit.
    EXPECT_EQ(r.ToDataString(), std::string("\xE9-12"));
}

TEST(ZodCompiler, IntegerArithmeticWraps) {
    // The literal is the largest 64-bit integer, so adding 1 must give the smallest. Column 73 is
    // that of the mod operator, and the line printed before the error is kept.
    Compiled c("var a := 9223372036854775807; a += 1; PrintLn(a); var z := 0; PrintLn(5 mod z);");
    ASSERT_FALSE(c.prog->Msgs().HasErrors()) << c.prog->Msgs().AllMessagesText();
    EXPECT_EQ(c.Run(), "-9223372036854775808\r\nRuntime Error: Division by zero [line: 1, column: 73]|");
}

TEST(ZodCompiler, AbortFlagIsResetBySetup) {
    TDadadaVizAvador host;
    // An abort requested while nothing is compiling must not cancel the next Compile.
    host.AbortCompilation();
    auto prog = host.Compile(u"PrintLn('x');");
    EXPECT_FALSE(prog->Msgs().HasErrors());
    EXPECT_EQ(prog->Msgs().State(), mlsCompleted);
}

TEST(ZodCompiler, EmptyTextCompiles) {
    Compiled c("");
    EXPECT_EQ(c.prog->Msgs().Count(), 0);
    EXPECT_EQ(c.Run(), "");
}

TEST(ZodCompiler, DeepNestingStopsCleanly) {
    // At 100000 levels the parser has to give up with a message of its own instead of exhausting
    // the native stack by recursion.
    std::string text = "var x := " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";";
    Compiled c(text.c_str());
    ASSERT_TRUE(c.prog->Msgs().HasErrors());
    EXPECT_EQ(c.prog->Msgs().Msgs(0)->Text(), u"Nesting too deep");
    std::string blocks;
    for (int i = 0; i < 100000; ++i) blocks += "begin ";
    Compiled d(blocks.c_str());
    // These blocks are also never closed, so only the presence of an error is checked, not its
    // text.
    EXPECT_TRUE(d.prog->Msgs().HasErrors());
}
