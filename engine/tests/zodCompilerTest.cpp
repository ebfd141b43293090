// The compiler's readers and core: compile and recompile sequences, the
// configuration and its system table, language extensions, sources and
// sections, declarations, statements, names and expressions.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <filesystem>
#include <thread>

#include "zodTestFiles.h"

#include "zodComp.h"
#include "zodScriptTestUtils.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodExprsProgramInfo.h"
#include "zodSysUtils.h"
#include "zodUtils.h"

using namespace zod;

namespace {

using scripttest::Utf8;

// Compiles with a fresh component; Messages() lists the formatted messages
// one per line, Run() the output and run-time messages.
using Script = scripttest::TScript;

// Each call builds a component of its own, so no symbol, option or message carries over from one
// expectation to the next. The script is compiled but not run.
std::string Compile(const char* text) { return Script(text).Messages(); }

// Messages, then the output with its CRs when the script compiled.
std::string MessagesAndOutput(const char* text) {
    // Messages are copied before Run, so the result holds the compile messages first and the run's
    // text after them. Hints and warnings do not end it early; an error does, since a program with
    // errors cannot be executed and the messages alone are then the answer.
    Script s(text);
    std::string msgs = s.Messages();
    if (s.prog->Msgs().HasErrors()) return msgs;
    return msgs + s.Run();
}

} // namespace

// ---------------------------------------------------------------------------
// Core

TEST(CompilerCore, EmptyTextCompilesToAnEmptyStatement) {
    Script s("");
    EXPECT_EQ(s.prog->Msgs().Count(), 0);
    EXPECT_EQ(s.prog->Msgs().State(), mlsCompleted);
    TProgramExpr* expr = s.Main()->Expr.get();
    ASSERT_NE(expr, nullptr);
    auto* block = As<TBlockExprBase>(expr);
    // Either form of emptiness is accepted, a null expression or a block without statements, so
    // the test does not tie the compiler to one of them. The assertion before it is fatal because
    // expr is dereferenced here.
    EXPECT_TRUE(expr->Is<TNullExpr>() || (block && block->StatementCount() == 0)) << expr->ClassName();
    EXPECT_EQ(s.Run(), "");
}

TEST(CompilerCore, StopLeavesTheListStopped) {
    Script s("PrintLn(1);\nx := 2;");
    EXPECT_EQ(s.prog->Msgs().State(), mlsStopped);
    EXPECT_EQ(s.Messages(), "Syntax Error: Unknown name \"x\" [line: 2, column: 1]\n");
    EXPECT_THROW(s.prog->Execute(), EScriptException);
}

TEST(CompilerCore, HintsAndWarningsCanBeDisabled) {
    const char* text = "const C = 1;\nC;\ntype T = Integer; deprecated;\nvar v: T;";
    Script plain(text);
    EXPECT_EQ(plain.Messages(),
              "Hint: Constant Instruction - has no effect [line: 2, column: 1]\n"
              "Warning: \"T\" has been deprecated [line: 4, column: 8]\n");

    Script quiet;
    // Both options are added to the defaults with |=, so the rest of the configuration stays as in
    // the plain run. The level is raised to pedantic as well, to show that the disabling options
    // win over a level that would allow more hints.
    quiet.host.Config().CompilerOptions |= CompilerOptions(coHintsDisabled, coWarningsDisabled);
    quiet.host.Config().HintsLevel = hlPedantic;
    quiet.Compile(text);
    EXPECT_EQ(quiet.prog->Msgs().Count(), 0) << quiet.Messages();
}

// A MaxDataSize of 0 stands for no limit of its own and becomes 2147483647, the largest 32-bit
// signed value; 1000 is passed on as 1000. The second compilation uses the same component, which
// shows that the settings are read anew for each program.
TEST(CompilerCore, StackParametersFromTheConfiguration) {
    Script s;
    s.host.Config().MaxDataSize = 0;
    s.host.Config().MaxRecursionDepth = 77;
    s.host.Config().StackChunkSize = 16;
    s.Compile("");
    EXPECT_EQ(s.Main()->StackParameters.MaxByteSize, 2147483647);
    EXPECT_EQ(s.Main()->StackParameters.MaxRecursionDepth, 77);
    EXPECT_EQ(s.Main()->StackParameters.ChunkSize, 16);
    s.host.Config().MaxDataSize = 1000;
    s.Compile("");
    EXPECT_EQ(s.Main()->StackParameters.MaxByteSize, 1000);
}

namespace {

// Asks for an abort from inside the compilation, at its first statement.
class TAbortingExtension : public TzodLanguageExtension {
    ZOD_CLASS(TAbortingExtension, TzodLanguageExtension)
public:
    // The flag is raised while the first statement is being read, and nullptr then declines the
    // statement, so the compiler goes on to read it in the normal way. The abort is therefore
    // noticed later than it was asked for.
    RefPtr<TProgramExpr> TryReadStatement(TzodCompiler* compiler) override {
        compiler->AbortCompilation();
        return nullptr;
    }
};

} // namespace

TEST(CompilerCore, AbortStopsAtTheNextRootStatement) {
    TAbortingExtension ext;
    Script s;
    s.host.AddExtension(&ext);
    s.Compile("PrintLn(1);\nPrintLn(2);\nPrintLn(3);");
    EXPECT_EQ(s.Messages(), "Syntax Error: Compilation aborted [line: 2, column: 1]\n");
    EXPECT_EQ(s.prog->Msgs().State(), mlsStopped);

    // A flag set before a compilation does not reach it.
    s.host.RemoveExtension(&ext);
    // The extension is removed first, so that this call is the sole source of an abort. Compile
    // must clear the flag when it starts; otherwise a late request meant for one program would
    // break the following one.
    s.host.AbortCompilation();
    s.Compile("PrintLn(1);");
    EXPECT_EQ(s.prog->Msgs().Count(), 0);
}

TEST(CompilerCore, AbortFromAnotherThread) {
    std::string text;
    // The source is long so that the compilation is still running when the other thread gets its
    // turn. Shortening it much would let the compiler finish before a request arrives.
    for (int i = 0; i < 50000; ++i) text += "PrintLn(1);\n";
    TDadadaVizAvador host;
    std::atomic<bool> done{false};
    // The request is repeated until done is set, because a flag raised before Compile starts is
    // discarded and a single call could come too early. The thread is joined before host goes out
    // of scope, as the lambda holds a reference to it.
    std::thread aborter([&] {
        while (!done.load()) host.AbortCompilation();
    });
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(text));
    done.store(true);
    aborter.join();
    int32_t n = prog->Msgs().Count();
    // A fatal check, since n - 1 is used as an index just below. The abort is expected as the last
    // message, whatever its line may be.
    ASSERT_GT(n, 0);
    EXPECT_EQ(Utf8(prog->Msgs().Msgs(n - 1)->Text()), "Compilation aborted");
}

TEST(CompilerCore, ComponentsCompileOnSeveralThreads) {
    // Each thread owns its component, so what is tested is the state that components share within
    // the process. Results are counted in an atomic instead of being checked inside the threads,
    // and 4 threads with 20 scripts each must give 80.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&good, t] {
            TDadadaVizAvador host;
            for (int i = 0; i < 20; ++i) {
                std::string text = "var x := " + std::to_string(t * 100 + i) + ";\nfor var k := 1 to 3 do x += k;\nPrintLn(x);";
                RefPtr<IzodProgram> prog = host.Compile(UnicodeString(text));
                if (prog->Msgs().HasErrors()) continue;
                auto exec = prog->Execute();
                // The loop adds 1 + 2 + 3 = 6 to the start value. With t = 2 and i = 5 the script
                // starts at 205 and must print 211; as the start values differ in every script, a
                // result that leaked from another thread would not match.
                if (exec->Result()->ToUTF8String() == std::to_string(t * 100 + i + 6) + "\r\n") ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 80);
}

TEST(CompilerCore, RecompileInContextKeepsSymbolsAndMessages) {
    Script s("var x := 40;\nvar y: Foo;");
    ASSERT_EQ(s.prog->Msgs().Count(), 1);
    EXPECT_EQ(s.prog->LineCount(), 2);
    s.host.RecompileInContext(s.prog.get(), u"PrintLn(x + 2);\nz := 1;\n\n");
    EXPECT_EQ(s.prog->LineCount(), 4);
    EXPECT_EQ(s.Messages(),
              "Syntax Error: Unknown name \"Foo\" [line: 2, column: 8]\n"
              "Syntax Error: Unknown name \"z\" [line: 2, column: 1]\n");
}

TEST(CompilerCore, InterningIsResetEveryEighthCompilation) {
    UnicodeString first = UnifyString(u"zodCompilerInternProbe");
    TDadadaVizAvador host;
    // Eight compilations in a row include a reset wherever the count stood before, so the test
    // does not depend on how many scripts earlier tests compiled.
    for (int i = 0; i < 8; ++i) host.Compile(u"");
    UnicodeString later = UnifyString(u"zodCompilerInternProbe");
    EXPECT_EQ(first, later);
    // After the reset the same text is interned again as a new string: equal in content, but
    // another instance. Holding first keeps the old string alive, so the two can really be
    // compared by identity.
    EXPECT_FALSE(first.sameInstance(later));
}

TEST(CompilerCore, FloatingPointTrapsAreMaskedWhileCompiling) {
    // With the division trap enabled, folding 1/0 would kill the process.
    feclearexcept(FE_ALL_EXCEPT);
    // The traps in force are saved and raised flags are cleared before new traps are enabled,
    // because the floating-point state belongs to the thread and would otherwise reach the tests
    // that follow.
    int before = fegetexcept();
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    Script s("const C = 1.0 / 0.0;\nconst D = C - C;\nvar x := 1e308 * 10.0;");
    // Read straight after the compilation and before the traps are switched off, since this is the
    // value that shows whether the compiler put the caller's mask back.
    int during = fegetexcept();
    // feenableexcept only adds traps. Everything has to be disabled first, or the three enabled
    // above would stay on next to the saved ones.
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(before);
    feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(s.prog->Msgs().Count(), 0) << s.Messages();
    EXPECT_EQ(during & FE_DIVBYZERO, FE_DIVBYZERO); // restored afterwards
    EXPECT_EQ(s.Run(), "");
}

TEST(CompilerCore, LongOperatorChainsCompileAndRun) {
    // Flat code, however long, is not nesting.
    for (int n : {1000, 100000}) {
        std::string text = "var x := 1;\nx := x";
        // Even steps add x and odd steps subtract it, so each pair cancels and the chain gives the
        // starting value 1 as long as n is even. An odd n would leave one addition over and print
        // 2.
        for (int i = 0; i < n; ++i) text += i % 2 ? " - x" : " + x";
        EXPECT_EQ(MessagesAndOutput((text + ";\nPrintLn(x);").c_str()), "1\r\n") << n;
    }
}

TEST(CompilerCore, LoopBookkeeping) {
    // The compiler is used through a raw pointer while holder owns the one reference that detach
    // gave up. Adopt takes it over without counting again, so the object is released when the test
    // ends.
    TzodCompiler* c = MakeRef<TzodCompiler>().detach();
    RefPtr<TzodCompiler> holder = RefPtr<TzodCompiler>::Adopt(c);
    auto outer = MakeRef<TNullExpr>(NullScriptPos);
    auto inner = MakeRef<TNullExpr>(NullScriptPos);
    // With an empty loop stack the call has no loop to mark and must simply return.
    c->SetLoopExitable(leBreak); // outside of loops: nothing
    c->EnterLoop(outer.get());
    c->EnterLoop(inner.get());
    // Index 0 is the outer loop and index 1 the inner one. A break marks the top entry alone and
    // leaves the outer loop as not exitable, while an exit marks each loop on the stack, replacing
    // the earlier break.
    c->SetLoopExitable(leBreak);
    EXPECT_EQ(c->LoopExitStack[0], leNotExitable);
    EXPECT_EQ(c->LoopExitStack[1], leBreak);
    c->SetLoopExitable(leExit);
    EXPECT_EQ(c->LoopExitStack[0], leExit);
    EXPECT_EQ(c->LoopExitStack[1], leExit);
    // Both stacks are emptied by hand, as the two loops were entered but not left. They run in
    // parallel, so clearing one without the other would spoil the part below.
    c->LoopExitStack.clear();
    c->LoopStack.clear();
    // A loop inside a finally part keeps the finally stack balanced.
    c->FinallyStack.push_back(true);
    // EnterLoop pushes an entry of its own on the finally stack, on top of the one that stands for
    // the surrounding finally part: 1 becomes 2. LeaveLoop takes that entry off again and returns
    // how the loop could be left, here the leBreak stored by hand.
    c->EnterLoop(outer.get());
    EXPECT_EQ(c->FinallyStack.size(), 2u);
    c->LoopExitStack.back() = leBreak;
    EXPECT_EQ(c->LeaveLoop(), leBreak);
    EXPECT_EQ(c->FinallyStack.size(), 1u);
}

// ---------------------------------------------------------------------------
// Configuration and system table

TEST(CompilerConfig, Properties) {
    TzodConfiguration a;
    EXPECT_EQ(a.CompilerOptions, CompilerOptions(coOptimize, coAssertions));
    EXPECT_EQ(a.HintsLevel, hlStrict);
    EXPECT_EQ(a.StackChunkSize, 4096);
    // SetTimeOut takes seconds and the field holds milliseconds, so 3 becomes 3000. Assigning the
    // field directly, as is done with b further down, does no such conversion.
    a.SetTimeOut(3);
    EXPECT_EQ(a.TimeoutMilliseconds, 3000);
    TzodResultType* def = a.ResultType();
    TzodDefaultResultType other;
    a.SetResultType(&other);
    EXPECT_EQ(a.ResultType(), &other);
    // Setting nullptr does not leave the configuration without a result type; it goes back to the
    // very default object it started with, which is why def was remembered.
    a.SetResultType(nullptr);
    EXPECT_EQ(a.ResultType(), def);

    TzodConfiguration b;
    b.CompilerOptions = CompilerOptions(coSymbolDictionary);
    b.MaxDataSize = 123;
    b.TimeoutMilliseconds = 5;
    b.HintsLevel = hlPedantic;
    b.ScriptPaths.Add(u"/x");
    b.Conditionals.Add(u"FOO");
    b.OnInclude = [](const UnicodeString&, UnicodeString&) {};
    // Assign is a partial copy. Options, data size, timeout and script paths are taken from b, but
    // the hints level, the conditionals and the include event of a keep their own values. Anyone
    // who adds a setting has to decide on which side it belongs.
    a.Assign(b);
    EXPECT_EQ(a.CompilerOptions, b.CompilerOptions);
    EXPECT_EQ(a.MaxDataSize, 123);
    EXPECT_EQ(a.TimeoutMilliseconds, 5);
    EXPECT_EQ(a.ScriptPaths.Count(), 1);
    EXPECT_EQ(a.HintsLevel, hlStrict);
    EXPECT_EQ(a.Conditionals.Count(), 0);
    EXPECT_FALSE(a.OnInclude);
}

TEST(CompilerConfig, SystemTable) {
    TzodConfiguration config;
    TSystemSymbolTable* sys = config.GetSystemTable();
    // Asking twice must give the same table, as symbols are compared by address and two tables
    // would hold two different Integer types.
    EXPECT_EQ(config.GetSystemTable(), sys);
    for (const char16_t* name : {u"Boolean", u"Integer", u"Float", u"String", u"Variant", u"Null", u"Unassigned",
                                 u"EmptyParam", u"array of const", u"IInterface", u"Object", u"TObject", u"TClass",
                                 u"Exception", u"EAssertionFailed", u"EDelphi", u"TCustomAttribute", u"ExceptObject",
                                 u"Param", u"ParamStr", u"ParamCount", u"CompilerVersion"})
        EXPECT_NE(sys->FindLocal(name), nullptr) << Utf8(name);
    // The ancestry runs from Exception to TObject to Object, and TClass is the class reference of
    // TObject. The comparisons are by pointer, so symbols with matching names alone would not
    // satisfy them.
    EXPECT_EQ(sys->TypTObject->Parent, sys->TypObject);
    EXPECT_EQ(sys->TypException->Parent, sys->TypTObject);
    EXPECT_EQ(sys->TypClass->TypClassSymbol(), sys->TypTObject);
    EXPECT_TRUE(sys->TypCustomAttribute->IsAttribute());
    for (const char16_t* m : {u"Create", u"Destroy", u"Free", u"ClassName", u"ClassType", u"ClassParent"})
        EXPECT_TRUE(Is<TMethodSymbol>(sys->TypTObject->Members->FindLocal(m))) << Utf8(m);
    auto* destroy = As<TMethodSymbol>(sys->TypException->Members->FindLocal(u"Destroy"));
    ASSERT_TRUE(destroy);
    EXPECT_TRUE(destroy->IsOverride());
    auto* message = As<TPropertySymbol>(sys->TypException->Members->FindLocal(u"Message"));
    ASSERT_TRUE(message);
    // Message reads the field directly: its ReadSym is the FMessage symbol itself, with no getter
    // method between them.
    EXPECT_EQ(message->ReadSym, sys->TypException->Members->FindLocal(u"FMessage"));
    auto* version = As<TConstSymbol>(sys->FindLocal(u"CompilerVersion"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->Data[0].ToDouble(), 20140918.0);
    EXPECT_EQ(MessagesAndOutput("PrintLn(CompilerVersion);"), "20140918\r\n");
    config.DetachSystemTable();
    EXPECT_FALSE(config.HasSystemTable());
}

TEST(CompilerConfig, ParametersOfTheExecution) {
    // Two parameters are passed, so ParamCount is 2 and the valid indexes are 0 and 1. ParamStr
    // gives an empty string outside that range, tried here with -1 and with 2, and raises no
    // run-time message. Param(1) keeps the integer it was given, so adding 1 to it prints 42.
    Script s("PrintLn(ParamCount);\nPrintLn('[' + ParamStr(0) + ']');\nPrintLn('[' + ParamStr(-1) + ']');\n"
             "PrintLn('[' + ParamStr(ParamCount) + ']');\nPrintLn(Param(1) + 1);");
    ASSERT_EQ(s.Messages(), "");
    auto exec = s.prog->ExecuteParam({Variant(UnicodeString(u"first")), Variant(int64_t(41))});
    EXPECT_EQ(exec->RuntimeMsgs().Count(), 0) << Utf8(exec->RuntimeMsgs().AllMessagesText());
    EXPECT_EQ(exec->Result()->ToUTF8String(), "2\r\n[first]\r\n[]\r\n[]\r\n42\r\n");
}

namespace {

class TNoVariantExtension : public TzodLanguageExtension {
    ZOD_CLASS(TNoVariantExtension, TzodLanguageExtension)
public:
    // Answering nullptr means that the system table gets no Variant type, and then nothing that is
    // declared in terms of one either.
    TTypeSymbol* CreateVariantType(TSystemSymbolTable*) override { return nullptr; }
};

// Replaces "shout" by "PrintLn" and needs a unit.
class TShoutFilter : public TzodFilter {
    ZOD_CLASS(TShoutFilter, TzodFilter)
public:
    UnicodeString ProcessText(const UnicodeString& text, TzodCompileMessageList& msgs) override {
        // The base class gets the text first and its result is what is searched, so what the base
        // does with the text and with msgs is kept. Replacing in the original text instead would
        // lose it.
        UnicodeString r = TzodFilter::ProcessText(text, msgs);
        FastStringReplace(r, u"shout", u"PrintLn");
        return r;
    }
};

} // namespace

TEST(CompilerConfig, WithoutVariantTheVariantSymbolsAreAbsent) {
    TNoVariantExtension ext;
    TzodResultType silent; // Print and PrintLn take Variants
    TDadadaVizAvador host;
    host.AddExtension(&ext);
    // The result type and the extension are both in place before the first compilation, since the
    // symbols inspected below have to reflect them.
    host.Config().SetResultType(&silent);
    host.Compile(u"");
    TSystemSymbolTable* sys = host.Config().GetSystemTable();
    EXPECT_EQ(sys->TypVariant, nullptr);
    for (const char16_t* name : {u"Variant", u"Null", u"Unassigned", u"EmptyParam", u"array of const", u"Param"})
        EXPECT_EQ(sys->FindLocal(name), nullptr) << Utf8(name);
    // ParamStr yields a string and so survives without Variants, unlike Param, which returns one.
    EXPECT_NE(sys->FindLocal(u"ParamStr"), nullptr);
}

TEST(CompilerConfig, FiltersProcessTheMainSource) {
    TShoutFilter filter, sub;
    filter.SetSubFilter(&sub);
    Script s;
    s.host.Config().SetFilter(&filter);
    s.Compile("shout('loud');");
    EXPECT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "loud\r\n");

    // The dependency is put on the inner filter and must show up in the list of the outer one,
    // which is the filter the configuration knows. The unit is missing, so the compilation ends
    // with a message that has no position, as no source has been read yet.
    sub.Dependencies.Add(u"Missing");
    EXPECT_EQ(filter.GetDependencies().Count(), 1);
    s.Compile("shout(1);");
    EXPECT_EQ(s.Messages(), "Syntax Error: The filter \"TShoutFilter\" depends on unit \"Missing\" that is not available.\n");

    // Notifying the configuration about the filter makes it forget the pointer, so it does not go
    // on using an object that is going away.
    s.host.Config().Notification(&filter);
    EXPECT_EQ(s.host.Config().Filter(), nullptr);
}

// ---------------------------------------------------------------------------
// Language extensions

namespace {

// One log is shared by several extensions, so that the order of calls between them can be checked
// and not just the calls of each one.
struct TExtensionLog {
    std::vector<std::string> calls;
};

// An extension that writes down what it is asked. With answer set it also takes statements that
// begin with a caret, reads the name magic as 42 and supplies an environment; without it, it
// declines each of these. The log is held by reference and has to outlive the extension.
class TLoggingExtension : public TzodLanguageExtension {
    ZOD_CLASS(TLoggingExtension, TzodLanguageExtension)
public:
    TLoggingExtension(TExtensionLog& log, std::string name, bool answer, bool shares = false)
        : FLog(log), FName(std::move(name)), FAnswer(answer), FShares(shares) {}
    bool SharesSystemTable() override { return FShares; }
    RefPtr<TProgramExpr> TryReadStatement(TzodCompiler* c) override {
        // The call is logged before the decision, so a refusal leaves a trace too. When the
        // statement is taken, its token must be discarded here, or the compiler would meet the
        // same caret again.
        FLog.calls.push_back(FName + ".statement");
        if (!FAnswer || !c->Tokenizer->CurrentIs(ttCARET)) return nullptr;
        c->Tokenizer->DiscardToken();
        return MakeRef<TNullExpr>(c->TokenPos());
    }
    TSymbol* TryFindUnknownName(TzodCompiler*, const UnicodeString& name) override {
        // The lookup is logged but finds nothing, which leaves the name unknown and leads on to
        // TryReadUnknownName. That second step is not logged, so it does not show up in the
        // expected calls.
        FLog.calls.push_back(FName + ".find " + Utf8(name));
        return nullptr;
    }
    RefPtr<TTypedExpr> TryReadUnknownName(TzodCompiler* c) override {
        if (!FAnswer || !FastSameText(c->Tokenizer->GetToken()->Text, u"magic")) return nullptr;
        c->Tokenizer->DiscardToken();
        return TConstExpr::CreateIntegerValue(c->CurrentProg, 42);
    }
    void ReadScriptStarted(TzodCompiler*, TSourceFile* f, TScriptSourceType kind) override {
        FLog.calls.push_back(FName + ".started " + Utf8(f->Name) + " " + std::to_string(int(kind)));
    }
    void SectionChanged(TzodCompiler*) override { FLog.calls.push_back(FName + ".section"); }
    void ProvideDefaultEnvironment(RefPtr<IzodEnvironment>& env) override {
        if (FAnswer) env = MakeRef<TEnvironment>();
    }

private:
    class TEnvironment : public TInterfacedSelfObject, public virtual IzodEnvironment {
        ZOD_CLASS(TEnvironment, TInterfacedSelfObject)
    };
    TExtensionLog& FLog;
    std::string FName;
    bool FAnswer;
    bool FShares;
};

} // namespace

TEST(CompilerExtensions, FirstAnswerWinsAndEveryExtensionIsTold) {
    TExtensionLog log;
    TLoggingExtension first(log, "a", true), second(log, "b", false);
    Script s;
    s.host.AddExtension(&first);
    s.host.AddExtension(&second);
    s.Compile("^;\nPrintLn(magic);");
    EXPECT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "42\r\n");
    // The first statement is taken by a, so b is not asked about it. For the PrintLn statement a
    // declines and b is asked as well, which makes two entries for a and one for b. Start notices
    // go to both whatever they answer, and neither finds magic, so both lookups appear.
    std::vector<std::string> expected = {"a.started *MainModule* 0", "b.started *MainModule* 0",
                                         "a.statement", "a.statement", "b.statement",
                                         "a.find magic", "b.find magic"};
    EXPECT_EQ(log.calls, expected);
    EXPECT_TRUE(s.Main()->DefaultEnvironment);
}

TEST(CompilerExtensions, SystemTableSharing) {
    TExtensionLog log;
    Script plain;
    plain.Compile("");
    // The first program is kept alive while the second is compiled. Without that reference its
    // table could be freed and the new one placed at the same address, and comparing the pointers
    // would prove nothing.
    RefPtr<IzodProgram> p1 = plain.prog;
    plain.Compile("");
    EXPECT_EQ(p1->ProgramObject()->SystemTable, plain.Main()->SystemTable);

    TLoggingExtension own(log, "a", false);
    Script fresh;
    fresh.host.AddExtension(&own);
    fresh.Compile("");
    RefPtr<IzodProgram> q1 = fresh.prog;
    fresh.Compile("");
    EXPECT_NE(q1->ProgramObject()->SystemTable, fresh.Main()->SystemTable);

    // The same extension class with sharing switched on: now both programs must use one table
    // again. An extension that does not agree to share gets a new table for each program, as the
    // case before shows.
    TLoggingExtension shares(log, "s", false, true);
    Script shared;
    shared.host.AddExtension(&shares);
    shared.Compile("");
    RefPtr<IzodProgram> r1 = shared.prog;
    shared.Compile("");
    EXPECT_EQ(r1->ProgramObject()->SystemTable, shared.Main()->SystemTable);
}

TEST(CompilerExtensions, AggregatorRules) {
    TExtensionLog log;
    TzodLanguageExtensionAggregator agg;
    // With no members the aggregator agrees to share, and one member that refuses is enough to
    // turn the answer. The rule is a logical AND over the members, and it is asked afresh, so
    // adding b changes the result at once.
    EXPECT_TRUE(agg.SharesSystemTable());
    EXPECT_EQ(agg.CreateVariantType(nullptr), nullptr);
    TLoggingExtension a(log, "a", false, true), b(log, "b", false, false);
    agg.Add(&a);
    EXPECT_TRUE(agg.SharesSystemTable());
    agg.Add(&b);
    EXPECT_FALSE(agg.SharesSystemTable());
    agg.Remove(&b);
    EXPECT_EQ(agg.Count(), 1);
}

// ---------------------------------------------------------------------------
// Sources and sections (see also the script corpus)

TEST(CompilerSources, ProgramHeaderAndEnd) {
    // The final "end." closes the program and the rest of the text is ignored, so 'after' is not
    // printed. The last statement of a text may omit its semicolon, but two statements on a line
    // may not do without one.
    EXPECT_EQ(MessagesAndOutput("program P;\nbegin\n  PrintLn('in');\nend.\nPrintLn('after');"), "in\r\n");
    EXPECT_EQ(Compile("program;\nPrintLn(1);"), "Syntax Error: Name expected [line: 1, column: 8]\n");
    EXPECT_EQ(MessagesAndOutput("PrintLn(1);\nPrintLn(2)"), "1\r\n2\r\n");
    EXPECT_EQ(Compile("PrintLn(1) PrintLn(2);"), "Syntax Error: Unexpected \"NAME\". [line: 1, column: 12]\n");
}

TEST(CompilerSources, MainSourceWrittenAsAUnit) {
    // Statements belong to the initialization and finalization parts only.
    Script s("unit Main;\ninterface\nPrintLn('interface');\nimplementation\nPrintLn('implementation');\nend.");
    EXPECT_EQ(s.Messages(),
              "Syntax Error: Unexpected statement [line: 3, column: 1]\n"
              "Syntax Error: Unexpected statement [line: 5, column: 1]\n");
    // A constant from the interface part is visible in the initialization part, and finalization
    // output comes after that of initialization. Text behind "end." is not compiled here either.
    Script ok("unit Main;\ninterface\nconst C = 'init';\nimplementation\n"
              "initialization\nPrintLn(C);\nfinalization\nPrintLn('final');\nend.\nPrintLn('ignored');");
    EXPECT_EQ(ok.Messages(), "");
    EXPECT_EQ(ok.Run(), "init\r\nfinal\r\n");
}

TEST(CompilerSources, BlocksHaveTheirOwnScope) {
    EXPECT_EQ(Compile("begin\n  var y := 1;\nend;\nPrintLn(y);"), "Syntax Error: Unknown name \"y\" [line: 4, column: 9]\n");
    // A block that runs into the end of the text is reported at the last token read, the semicolon
    // in column 13. A missing semicolon inside a block is a different message, placed at the
    // statement that follows.
    EXPECT_EQ(Compile("begin\n  PrintLn(1);"), "Syntax Error: End of block expected [line: 2, column: 13]\n");
    EXPECT_EQ(Compile("begin\n  PrintLn(1)\n  PrintLn(2);\nend;"), "Syntax Error: \"END\" expected. [line: 3, column: 3]\n");
}

// ---------------------------------------------------------------------------
// Declarations

TEST(CompilerDecls, Variables) {
    // A list of names cannot share an initial value, so after "a, b" a colon is required and the
    // error points at the := in column 10. In the next case nil gives the compiler nothing to
    // infer a type from.
    EXPECT_EQ(Compile("var a, b := 1;"), "Syntax Error: Colon \":\" expected [line: 1, column: 10]\n");
    EXPECT_EQ(Compile("var p := nil;"), "Syntax Error: Type could not be inferenced [line: 1, column: 13]\n");
    EXPECT_EQ(Compile("var x := 1;\nvar x := 2;"), "Syntax Error: Name \"x\" already exists [line: 2, column: 5]\n");
    EXPECT_EQ(Compile("var length: Integer;"), "Syntax Error: Name \"length\" is reserved [line: 1, column: 5]\n");
    EXPECT_EQ(MessagesAndOutput("var i: Integer; var f: Float; var s: String; var b: Boolean; var v: Variant;\n"
                            "PrintLn(i); PrintLn(f); PrintLn('[' + s + ']'); PrintLn(b);"),
              "0\r\n0\r\n[]\r\nFalse\r\n");
    // Shadowing a name of an enclosing scope is legal but hinted.
    EXPECT_EQ(Compile("var x := 1;\nbegin\n  var x := 2;\nend;"),
              "Hint: Name \"x\" could be ambiguous in its scope context [line: 3, column: 7]\n");
}

TEST(CompilerDecls, ConstantsAndResourceStrings) {
    // An integer constant may initialise a Float constant, and 5 as a Float prints without
    // decimals. The folded expressions behave like plain literals when they are used in later
    // declarations.
    EXPECT_EQ(MessagesAndOutput("const A = 2 + 3;\nconst B: Float = A;\nconst S = 'x' + 'y';\nPrintLn(A); PrintLn(B); PrintLn(S);"),
              "5\r\n5\r\nxy\r\n");
    EXPECT_EQ(Compile("var v := 1;\nconst C = v;"), "Syntax Error: Constant expression expected [line: 2, column: 12]\n");
    // The type is checked once the value has been read, which is why the column is 20, the
    // semicolon, and not 19, where the literal stands.
    EXPECT_EQ(Compile("const C: String = 1;"),
              "Syntax Error: Incompatible types: \"Integer\" and \"String\" [line: 1, column: 20]\n");
    EXPECT_EQ(Compile("const C 1;"), "Syntax Error: \"=\" expected [line: 1, column: 9]\n");
    // A single message is expected: the use of R on the second line does not add an unknown name
    // to it.
    EXPECT_EQ(Compile("resourcestring R = 5;\nPrintLn('[' + R + ']');"),
              "Syntax Error: String expected [line: 1, column: 21]\n");
    EXPECT_EQ(MessagesAndOutput("resourcestring R = 'hello';\nPrintLn(R);"), "hello\r\n");
    Script s("resourcestring R = 'a'; resourcestring Q = 'b';");
    EXPECT_EQ(s.Main()->ResourceStringList.Count(), 2);
}

TEST(CompilerDecls, TypesAndDeprecation) {
    EXPECT_EQ(MessagesAndOutput("type TCount = Integer;\nvar c: TCount := 41;\nc += 1;\nPrintLn(c);"), "42\r\n");
    EXPECT_EQ(Compile("type Integer = String;"), "Syntax Error: Name \"Integer\" is reserved [line: 1, column: 6]\n");
    EXPECT_EQ(Compile("type T;"), "Syntax Error: \"=\" expected [line: 1, column: 7]\n");
    // The text behind deprecated may stand on a following line and is appended to the warning
    // after a colon. Without a text the warning ends with the word deprecated.
    EXPECT_EQ(Compile("type T = Integer;\ndeprecated 'use U';\nvar x: T;"),
              "Warning: \"T\" has been deprecated: use U [line: 3, column: 8]\n");
    EXPECT_EQ(Compile("var x: PrintLn;"), "Syntax Error: PrintLn is not a Type [line: 1, column: 8]\n");
}

// ---------------------------------------------------------------------------
// Statements

TEST(CompilerStatements, Messages) {
    // Each text is paired with its complete message list, so an empty string demands silence and
    // an extra hint fails the case. Several cases come in pairs that mark a border: an endless
    // loop warns unless it holds a break, and a lone constant earns a hint while a lone variable
    // does not.
    struct Case {
        const char* text;
        const char* messages;
    } cases[] = {
        {"break;", "Syntax Error: \"Break\" outside of loop [line: 1, column: 1]\n"},
        {"continue;", "Syntax Error: \"Continue\" outside of loop [line: 1, column: 1]\n"},
        {"while True do PrintLn(1);", "Warning: Infinite loop [line: 1, column: 1]\n"},
        {"while True do begin PrintLn(1); break; end;", ""},
        {"repeat PrintLn(1); until False;", "Warning: Infinite loop [line: 1, column: 26]\n"},
        {"var i: Integer;\nfor i := 1 to 2 do i := 3;", "Warning: Assignment to FOR-Loop variable [line: 2, column: 22]\n"},
        {"PrintLn(1) := 2;", "Syntax Error: Cannot assign a value to the left-side argument [line: 1, column: 12]\n"},
        {"const C = 1;\nC;", "Hint: Constant Instruction - has no effect [line: 2, column: 1]\n"},
        {"var v := 1;\nv;", ""},
        {";;", ""},
        {"while True do begin exit; PrintLn(1); end;", "Warning: Unreachable code [line: 1, column: 27]\n"},
        {"if 1 then PrintLn(1);", "Syntax Error: Boolean expected [line: 1, column: 1]\n"},
        {"var i: Integer;\nfor i := 1 to 3 step 0 do PrintLn(i);",
         "Syntax Error: FOR loop STEP should be strictly positive: 0 [line: 2, column: 22]\n"},
        {"var f: Float;\nfor f := 1 to 3 do ;", "Syntax Error: Integer expected [line: 2, column: 7]\n"},
        {"exit 1;", "Syntax Error: No result required [line: 1, column: 6]\n"},
    };
    for (auto& c : cases) EXPECT_EQ(Compile(c.text), c.messages) << c.text;
}

TEST(CompilerStatements, NestedLoopsAndExit) {
    // exit marks every enclosing loop; break only the innermost.
    EXPECT_EQ(Compile("while True do while True do exit;"), "");
    EXPECT_EQ(Compile("while True do while True do break;"), "Warning: Infinite loop [line: 1, column: 1]\n");
    // The counter reaches 4 in the fourth round, where exit leaves the main program and not just
    // the loop, so 'no' is not printed. The empty result also shows that no infinite loop was
    // reported.
    EXPECT_EQ(MessagesAndOutput("var n := 0;\nwhile True do begin\n  n += 1;\n  if n > 3 then exit;\nend;\nPrintLn('no');"),
              "");
}

// ---------------------------------------------------------------------------
// Names

TEST(CompilerNames, CaseOfDeclarationIsAPedanticHint) {
    Script s;
    // The hint needs the pedantic level and points at the use that differs, not at the
    // declaration; the use with matching case stays silent. The second compilation leaves the
    // level as it is and shows that the disabling option overrides it.
    s.host.Config().HintsLevel = hlPedantic;
    s.Compile("var Foo := 1;\nPrintLn(foo);\nPrintLn(Foo);");
    EXPECT_EQ(s.Messages(), "Hint: \"foo\" does not match case of declaration (\"Foo\") [line: 2, column: 9]\n");
    s.host.Config().CompilerOptions |= CompilerOptionBit(coHintsDisabled);
    s.Compile("var Foo := 1;\nPrintLn(foo);");
    EXPECT_EQ(s.Messages(), "");
}

TEST(CompilerNames, UnitQualifiedNames) {
    EXPECT_EQ(MessagesAndOutput("var i: System.Integer := 3;\nPrintLn(System.CompilerVersion);\nPrintLn(i);"),
              "20140918\r\n3\r\n");
    // The message gives the qualified name in full, but the position is that of the part that
    // could not be found: column 16, just behind the dot.
    EXPECT_EQ(Compile("PrintLn(System.Nope);"), "Syntax Error: Unknown name \"System.Nope\" [line: 1, column: 16]\n");
}

TEST(CompilerNames, SymbolDictionaryRecordsUses) {
    Script s;
    s.host.Config().CompilerOptions |= CompilerOptionBit(coSymbolDictionary);
    s.Compile("var x := 1;\nx := x + 1;");
    TzodSymbolDictionary* dict = s.prog->SymbolDictionary();
    ASSERT_TRUE(dict);
    TSymbolPositionList* list = dict->FindSymbolPosListByName(u"x");
    ASSERT_TRUE(list);
    // Three positions are recorded for x: its declaration, the left side of the assignment and its
    // use on the right. The dictionary has to be switched on before compiling, and the fatal
    // checks guard the pointers used below.
    EXPECT_EQ(list->Count(), 3);
    EXPECT_TRUE(dict->FindSymbolUsage(list->Symbol(), suDeclaration));
    EXPECT_TRUE(dict->FindSymbolUsage(list->Symbol(), suWrite));
}

// ---------------------------------------------------------------------------
// Expressions

TEST(CompilerExprs, Precedence) {
    EXPECT_EQ(MessagesAndOutput("PrintLn(1 + 2 * 3);\nPrintLn((1 + 2) * 3);\nPrintLn(10 - 4 - 3);\nPrintLn(7 / 2);"),
              "7\r\n9\r\n3\r\n3.5\r\n");
    // Comparisons group from the left, so the first line means (1 < 2) = True. Integer division
    // cuts off towards zero: -7 div 2 gives -3, where rounding down would give -4.
    EXPECT_EQ(MessagesAndOutput("PrintLn(1 < 2 = True);\nPrintLn(-7 div 2);\nPrintLn(- - 3);"), "True\r\n-3\r\n3\r\n");
}

TEST(CompilerExprs, SharedAndUnifiedLiterals) {
    Script s("var a := 2; var b := 2; var c := 3; var d := 3;");
    ASSERT_EQ(s.prog->Msgs().Count(), 0);
    TUnifiedConstList* list = s.Main()->UnifiedConstList.get();
    auto* block = As<TBlockExprBase>(s.Main()->Expr.get());
    ASSERT_TRUE(block);
    // Each declaration is an assignment of a literal; the literal nodes are
    // found again by value.
    RefPtr<TTypedExpr> two = TConstExpr::CreateIntegerValue(s.Main(), 2);
    EXPECT_EQ(two.get(), list->IntTwo.get());
    RefPtr<TTypedExpr> three1 = TConstExpr::CreateIntegerValue(s.Main(), 3);
    RefPtr<TTypedExpr> three2 = TConstExpr::CreateIntegerValue(s.Main(), 3);
    EXPECT_EQ(three1.get(), three2.get());
}

TEST(CompilerExprs, NegatedLiteralIsConstantWithoutOptimisation) {
    Script s;
    // Setting the options to 0 also removes coOptimize. The minus sign must still be folded, or -7
    // would count as an expression and be refused as the value of a constant.
    s.host.Config().CompilerOptions = 0;
    s.Compile("const C = -7;\nPrintLn(C);");
    EXPECT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "-7\r\n");
    EXPECT_EQ(Compile("PrintLn(- 'a');"), "Syntax Error: Numerical operand expected [line: 1, column: 9]\n");
    EXPECT_EQ(Compile("PrintLn(not 'a');"), "Syntax Error: Boolean or integer operand expected [line: 1, column: 9]\n");
}

TEST(CompilerExprs, ConditionalExpressions) {
    // An integer and a Float branch meet as Float, so the result is 2.5. Without an else part the
    // false case gives the default of the branch type, 0 for an integer. A string and an integer
    // have no common type and are refused further down.
    EXPECT_EQ(MessagesAndOutput("var b := False;\nPrintLn(if b then 1 else 2.5);\nPrintLn(if b then 1);\n"
                            "PrintLn(if not b then 'yes' else 'no');"),
              "2.5\r\n0\r\nyes\r\n");
    EXPECT_EQ(Compile("PrintLn(if 1 then 2 else 3);"), "Syntax Error: Boolean expected [line: 1, column: 9]\n");
    EXPECT_EQ(Compile("PrintLn(if True 2);"), "Syntax Error: THEN expected [line: 1, column: 17]\n");
    EXPECT_EQ(Compile("PrintLn(if True then 'a' else 2);"),
              "Syntax Error: Invalid argument combination [line: 1, column: 9]\n");
}

TEST(CompilerExprs, OperatorMessages) {
    // Behind an operand, not can only begin "not in", hence the message that IN is expected. The
    // compound assignment adds first and assigns afterwards: Integer plus 2.5 is a Float, and a
    // Float is not narrowed silently to fit the Integer variable.
    struct Case {
        const char* text;
        const char* messages;
    } cases[] = {
        {"var i := 1 + 'b';", "Syntax Error: Invalid Operands [line: 1, column: 12]\n"},
        {"var b := True < False;", "Syntax Error: Invalid Operands [line: 1, column: 15]\n"},
        {"var x := 1; x := x not 1;", "Syntax Error: IN expected [line: 1, column: 24]\n"},
        {"var x := PrintLn(1);", "Syntax Error: Expression expected [line: 1, column: 10]\n"},
        {"var x := (1 + 2;", "Syntax Error: \")\" expected. [line: 1, column: 16]\n"},
        {"var s: String; s -= 'a';", "Syntax Error: Incompatible operands [line: 1, column: 18]\n"},
        {"var i: Integer; i += 2.5;",
         "Syntax Error: Incompatible types: Cannot assign \"Float\" to \"Integer\" [line: 1, column: 19]\n"},
    };
    for (auto& c : cases) EXPECT_EQ(Compile(c.text), c.messages) << c.text;
}

TEST(CompilerExprs, CompoundAssignmentsByOperandTypes) {
    // The integer goes from 5 to 3. The Float goes from 1.0 to 0.25 by the division and to 1.25 by
    // the addition, with integer literals on the right-hand side. Strings support += as joining.
    EXPECT_EQ(MessagesAndOutput("var i := 5;\ni -= 2;\nPrintLn(i);\nvar f := 1.0;\nf /= 4;\nf += 1;\nPrintLn(f);\n"
                            "var s := 'a';\ns += 'b';\nPrintLn(s);"),
              "3\r\n1.25\r\nab\r\n");
}

// ---------------------------------------------------------------------------
// Every corpus script also compiles with the context map and the symbol
// dictionary: the contexts the readers open are closed on every path.

TEST(CompilerCore, CorpusCompilesWithContextMapAndDictionary) {
    std::filesystem::path folder = std::filesystem::path(ZOD_TEST_DATA_DIR).parent_path() / "scripts";
    int count = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".pas") continue;
        std::string text = zodtest::readFile(entry.path().string());
        Script plain(text.c_str());
        Script full;
        full.host.Config().CompilerOptions |= CompilerOptions(coContextMap, coSymbolDictionary);
        full.Compile(text.c_str());
        // The corpus also holds scripts that are meant to fail, so the error count is compared
        // with that of a plain compilation and not with zero. Collecting the extra information
        // must not change the outcome.
        EXPECT_EQ(full.prog->Msgs().ErrorCount(), plain.prog->Msgs().ErrorCount()) << entry.path();
        TzodSourceContextMap* map = full.prog->SourceContextMap();
        ASSERT_TRUE(map);
        // Current returns to nullptr once each context that was opened has been closed. Scripts
        // with errors are left out of this check.
        if (!plain.prog->Msgs().HasErrors()) {
            EXPECT_EQ(map->Current(), nullptr) << entry.path();
        }
        ++count;
    }
    // Guards against a wrong or empty folder, for which the loop above would pass without having
    // compiled anything.
    EXPECT_GT(count, 10);
}

// ---------------------------------------------------------------------------
// Units

namespace {

// A host unit declaring one constant named after it.
class TTestUnit : public TInterfacedSelfObject, public virtual IzodUnit {
    ZOD_CLASS(TTestUnit, TInterfacedSelfObject)
public:
    TTestUnit(const char16_t* name, std::initializer_list<const char16_t*> deps, TzodUnitFlags flags = 0)
        : FName(name), FFlags(flags) {
        for (auto d : deps) FDependencies.Add(d);
    }
    UnicodeString GetUnitName() override { return FName; }
    // Unit A yields the constant AValue with the value 'A', so the output of a script shows which
    // units it could see. The table is built anew on each call, since the string type has to come
    // from the system table passed in.
    RefPtr<TSymbolTable> GetUnitTable(TSystemSymbolTable* sys, TUnitMainSymbols*, TOperators*) override {
        auto table = MakeRef<TUnitSymbolTable>();
        table->AddNew<TConstSymbol>(FName + u"Value", Variant(FName), sys->TypString);
        return table;
    }
    TStrings& GetDependencies() override { return FDependencies; }
    TzodUnitFlags GetUnitFlags() override { return FFlags; }
    UnicodeString GetDeprecatedMessage() override { return {}; }

private:
    UnicodeString FName;
    TzodUnitFlags FFlags;
    TStringList FDependencies;
};

// Unit sources served by the host's unit event.
struct UnitScript : Script {
    std::vector<std::pair<std::u16string, std::string>> sources;
    std::vector<std::string> asked;
    UnitScript() {
        // The request is recorded before the search, so names that are not found are listed too.
        // Returning nullptr with source filled hands over a text to compile; leaving source
        // untouched means the unit is unknown here. The lambda captures this, so the object must
        // stay where it was created.
        host.Config().OnNeedUnit = [this](const UnicodeString& name, UnicodeString& source) -> RefPtr<IzodUnit> {
            asked.push_back(Utf8(name));
            for (auto& [n, text] : sources)
                if (FastSameText(UnicodeString(n), name)) source = UnicodeString(text);
            return nullptr;
        };
    }
};

} // namespace

TEST(CompilerUnits, HostUnitsAreUsedInDependencyOrder) {
    Script s;
    // B depends on A but is registered first.
    s.host.Config().Units.push_back(MakeRef<TTestUnit>(u"B", std::initializer_list<const char16_t*>{u"A"}));
    s.host.Config().Units.push_back(MakeRef<TTestUnit>(u"A", std::initializer_list<const char16_t*>{}));
    s.Compile("PrintLn(AValue + BValue);");
    EXPECT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "AB\r\n");
    TUnitMainSymbols& units = s.Main()->UnitMains();
    // Registration order is B, A, but the placed order must be A before B, because a unit may rely
    // on those it depends on. Plain output could not show this, so the positions are compared.
    EXPECT_LT(units.IndexOf(units.Find(u"A")), units.IndexOf(units.Find(u"B")));

    // Without implicit use only the flagged units are visible.
    s.host.Config().CompilerOptions |= CompilerOptionBit(coExplicitUnitUses);
    s.Compile("PrintLn(AValue);");
    EXPECT_EQ(s.Messages(), "Syntax Error: Unknown name \"AValue\" [line: 1, column: 9]\n");
    // The same host and units as before: the uses clause alone makes AValue visible again under
    // the explicit option.
    s.Compile("uses A;\nPrintLn(AValue);");
    EXPECT_EQ(s.Messages(), "");
}

TEST(CompilerUnits, HostComponentListsUnitsOnce) {
    TDadadaVizAvador host;
    // The configuration may hold units from the start, so the expectations are relative to this
    // count.
    size_t base = host.Config().Units.size();
    auto a = MakeRef<TTestUnit>(u"A", std::initializer_list<const char16_t*>{});
    auto b = MakeRef<TTestUnit>(u"B", std::initializer_list<const char16_t*>{});
    host.AddUnit(a.get());
    host.AddUnit(b.get());
    host.AddUnit(a.get());
    ASSERT_EQ(host.Config().Units.size(), base + 2);
    // Adding a for the second time does not make a second entry but moves it behind b. The cast
    // gives the address of the IzodUnit part, which is what the list stores.
    EXPECT_EQ(host.Config().Units.back().get(), static_cast<IzodUnit*>(a.get()));
    EXPECT_TRUE(host.RemoveUnit(b.get()));
    EXPECT_FALSE(host.RemoveUnit(b.get()));
    EXPECT_EQ(host.Config().Units.size(), base + 1);
}

TEST(CompilerUnits, OrderingFailures) {
    // These failures arise while the host's units are put in order, before any source position
    // exists, so the messages carry none. Unit names are compared without regard to case, which
    // makes "a" a second "A". RefPtr entries keep the units alive through the loop.
    struct Case {
        std::vector<RefPtr<TTestUnit>> units;
        TCompilerOptions options;
        const char* messages;
    } cases[] = {
        {{MakeRef<TTestUnit>(u"A", std::initializer_list<const char16_t*>{u"B"}),
          MakeRef<TTestUnit>(u"B", std::initializer_list<const char16_t*>{u"A"})},
         0,
         "Syntax Error: Circular referencing units detected\n"},
        {{MakeRef<TTestUnit>(u"A", std::initializer_list<const char16_t*>{u"Nowhere"})},
         0,
         "Syntax Error: Unit \"Nowhere\" referenced in unit \"A\" not found\n"},
        {{MakeRef<TTestUnit>(u"A", std::initializer_list<const char16_t*>{}),
          MakeRef<TTestUnit>(u"a", std::initializer_list<const char16_t*>{})},
         0,
         "Syntax Error: Unit \"a\" redeclared\n"},
        // A flagged unit depending on one that is not flagged is never placed.
        {{MakeRef<TTestUnit>(u"A", std::initializer_list<const char16_t*>{u"B"}, ufImplicitUse),
          MakeRef<TTestUnit>(u"B", std::initializer_list<const char16_t*>{})},
         CompilerOptionBit(coExplicitUnitUses),
         "Syntax Error: Circular referencing units detected\n"},
    };
    for (auto& c : cases) {
        Script s;
        // Units and options go into a new component for each case, because leftovers of an earlier
        // case would change the ordering.
        for (auto& u : c.units) s.host.Config().Units.push_back(u);
        s.host.Config().CompilerOptions |= c.options;
        s.Compile("PrintLn(1);");
        EXPECT_EQ(s.Messages(), c.messages);
    }
}

TEST(CompilerUnits, SourceUnitsFromTheHostEvent) {
    UnitScript s;
    s.sources = {
        {u"First", "unit First;\ninterface\nuses Second;\nconst F = 'first+' + S;\nimplementation\n"
                   "initialization\nPrintLn('init First');\nfinalization\nPrintLn('final First');\nend."},
        {u"Second", "unit Second;\ninterface\nconst S = 'second';\nvar Count: Integer := 2;\nimplementation\n"
                    "initialization\nPrintLn('init Second');\nfinalization\nPrintLn('final Second');\nend."},
    };
    s.Compile("uses First;\nPrintLn(F);\nPrintLn(Count);\nPrintLn(First.F);");
    EXPECT_EQ(s.Messages(), "");
    // Second is initialised before First because First uses it, and finalization runs in the
    // opposite order, so First can still rely on Second while it closes down. Count comes from
    // Second, although the main program names only First.
    EXPECT_EQ(s.Run(), "init Second\r\ninit First\r\nfirst+second\r\n2\r\nfirst+second\r\nfinal First\r\nfinal Second\r\n");
    // Each source is asked for once, First by the main program and Second when the uses clause of
    // First is read. Later references reuse the loaded unit.
    std::vector<std::string> asked = {"First", "Second"};
    EXPECT_EQ(s.asked, asked);
}

TEST(CompilerUnits, SourceUnitFailures) {
    UnitScript s;
    s.sources = {
        {u"A", "unit A;\ninterface\nuses B;\nimplementation\nend."},
        {u"B", "unit B;\ninterface\nuses A;\nimplementation\nend."},
        {u"C", "unit Other;\ninterface\nimplementation\nend."},
        {u"D", "unit D;\ninterface\nuses Missing;\nimplementation\nend."},
    };
    // One component serves all the compilations here, and each result must hold its own messages
    // alone. A unit missing in the main program is simply unknown, while one missing inside a unit
    // is reported together with the name and file of the unit that wanted it.
    s.Compile("uses Nowhere;");
    EXPECT_EQ(s.Messages(), "Syntax Error: Unknown unit \"Nowhere\" [line: 1, column: 6]\n");
    s.Compile("uses A;");
    // The circle is noticed in B, where its uses clause leads back to A, which is still being
    // read. The position is therefore in file B and not in the main text.
    EXPECT_EQ(s.Messages(), "Syntax Error: Circular referencing units detected [line: 3, column: 6, file: B]\n");
    s.Compile("uses C;");
    // Source C calls itself Other. That is worth just a warning, so the program still compiles.
    EXPECT_EQ(s.Messages(), "Warning: Unit name does not match file name [line: 1, column: 6, file: C]\n");
    s.Compile("uses D;");
    EXPECT_EQ(s.Messages(), "Syntax Error: Unit \"Missing\" referenced in unit \"D\" not found [line: 3, column: 6, file: D]\n");
    s.Compile("uses A, A;");
    EXPECT_NE(s.Messages().find("Circular"), std::string::npos);
}

TEST(CompilerUnits, UnitFilesFromTheScriptPaths) {
    zodtest::TempFolder folder;
    zodtest::writeFile(folder / "Lib.pas", "unit Lib;\ninterface\nconst Name = 'lib file';\nimplementation\nend.");
    Script s;
    // No unit event is set here, so Lib must be found as Lib.pas in the listed folder. The folder
    // object has to live until the compilation is done.
    s.host.Config().ScriptPaths.Add(UnicodeString(folder.path()));
    s.Compile("uses Lib;\nPrintLn(Name);");
    EXPECT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "lib file\r\n");
}

// Bytes that are not UTF-8 read as replacement characters: the file's code
// is compiled, never dropped.
TEST(CompilerUnits, MalformedUtf8InUnitAndIncludeFiles) {
    zodtest::TempFolder folder;
    // The byte E9 would begin a three-byte sequence in UTF-8, but a quote follows it. Replacing
    // just the bad byte is essential: if the quote were swallowed with it, the string literal
    // would not end and the rest of the unit would be lost.
    zodtest::writeFile(folder / "Latin.pas", "unit Latin;\ninterface\nconst Name = 'caf\xE9';\nimplementation\nend.");
    // Both the middle and the end of a literal are covered. Take care when changing the text: a
    // C++ hex escape goes on as long as hex digits follow, and it stops here because v and the
    // quote are not hex digits.
    zodtest::writeFile(folder / "bits.inc", "PrintLn('na\xEFve' + '\xC3');");
    Script s;
    s.host.Config().ScriptPaths.Add(UnicodeString(folder.path()));
    s.Compile("uses Latin;\nPrintLn(Name);\n{$I 'bits.inc'}");
    EXPECT_EQ(s.Messages(), "");
    // EF BF BD is the UTF-8 form of the replacement character U+FFFD. It appears once for each
    // malformed byte, and the characters around it are intact.
    EXPECT_EQ(s.Run(), "caf\xEF\xBF\xBD\r\nna\xEF\xBF\xBDve\xEF\xBF\xBD\r\n");
}

// ---------------------------------------------------------------------------
// Operator declarations

namespace {

class TJoinFunc : public TInternalFunction {
    ZOD_CLASS(TJoinFunc, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override {
        // The first parameter is turned from any value into text and joined to the second with a
        // tilde, so 1 and 'x' give "1~x". The tilde tells this function's result apart from
        // built-in string joining.
        info.SetResultAsVariant(Variant(VariantToString(info.GetParamAsVariant(0)) + u"~" + info.GetParamAsString(1)));
    }
};

// Declares host functions for operators to use.
class TJoinExtension : public TzodLanguageExtension {
    ZOD_CLASS(TJoinExtension, TzodLanguageExtension)
public:
    // The parameter list alternates names and types, and a leading @ makes a var parameter. All
    // three functions share one class, but only JoinIS is run; the other two exist for their
    // signatures, which the operator checks must refuse.
    void AddSystemSymbols(TSystemSymbolTable* table) override {
        TInternalFunction::Create<TJoinFunc>(table, u"JoinIS", {u"a", u"Integer", u"b", u"String"}, u"String");
        TInternalFunction::Create<TJoinFunc>(table, u"JoinVar", {u"a", u"Integer", u"@b", u"String"}, u"String");
        TInternalFunction::Create<TJoinFunc>(table, u"JoinOne", {u"a", u"Integer"}, u"String");
    }
};

} // namespace

TEST(CompilerDecls, OperatorDeclarations) {
    TJoinExtension ext;
    Script s;
    s.host.AddExtension(&ext);
    // The overload applies to Integer and String, so 1 + 'x' goes through JoinIS, while two
    // strings still use the built-in joining and give "ab" without a tilde.
    s.Compile("operator + (Integer, String) : String uses JoinIS;\nPrintLn(1 + 'x');\nPrintLn('a' + 'b');");
    EXPECT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "1~x\r\nab\r\n");

    // Parameters are numbered from 0 in these messages, so "Parameter 1" is the second one. The
    // declared operand types, their number and the result type must all match the function
    // exactly.
    struct Case {
        const char* text;
        const char* messages;
    } cases[] = {
        {"operator + (Integer, String) : Integer uses JoinIS;",
         "Syntax Error: Result type should be \"Integer\" [line: 1, column: 45]\n"},
        {"operator + (Integer, String) : String uses JoinOne;",
         "Syntax Error: Expected 2 parameters (instead of 1) [line: 1, column: 44]\n"},
        {"operator + (Integer, String) : String uses JoinVar;",
         "Syntax Error: Parameter 1 - Var-parameter forbidden [line: 1, column: 44]\n"},
        {"operator + (String, String) : String uses JoinIS;",
         "Syntax Error: Parameter 0 - Type \"String\" expected (instead of \"Integer\") [line: 1, column: 43]\n"},
        {"operator + (Integer) : String uses JoinIS;",
         "Syntax Error: Expected 2 parameters (instead of 1) [line: 1, column: 20]\n"},
        {"operator := (Integer, String) : String uses JoinIS;",
         "Syntax Error: Overloadable operator expected [line: 1, column: 10]\n"},
        {"operator + (Integer, String) : String uses Integer;",
         "Syntax Error: Function expected [line: 1, column: 44]\n"},
        {"operator + (Integer, String) : String uses JoinIS;\noperator + (Integer, String) : String uses JoinIS;",
         "Syntax Error: An overload already exists for this operator and types [line: 2, column: 1]\n"},
    };
    for (auto& c : cases) {
        s.Compile(c.text);
        EXPECT_EQ(s.Messages(), c.messages) << c.text;
    }
}
