// Routines: declarations and bodies, the recursion limit of their calls,
// contracts, enumerations and the symbols the readers leave behind.
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodScriptTestUtils.h"
#include "zodExprsContracts.h"

using namespace zod;

namespace {

using scripttest::Utf8;

// Adds execution to the shared script helper. Compile has to come first, because Run executes
// whatever program was compiled last.
struct RoutinesScript : scripttest::TScript {
    static std::string Output(IzodProgramExecution* exec) {
        std::string r = scripttest::OutputText(exec);
        // Carriage returns are dropped so that the expected texts in these tests can be written
        // with plain "\n".
        std::erase(r, '\r');
        return r;
    }
    // The temporary that holds the execution lives until the end of the full expression, so the
    // output is copied into the string before the execution is released.
    std::string Run() { return Output(prog->Execute().get()); }
};

const char* cDepthScript = R"(
function Depth(n: Integer): Integer;
begin
  if n <= 0 then Result := 0 else Result := 1 + Depth(n - 1);
end;
PrintLn('start');
var x := Depth(%d);
PrintLn(x);
)";

std::string DepthScript(int n) {
    // snprintf cuts the text off at the buffer size, so a longer template needs a larger buffer as
    // well.
    char buf[512];
    snprintf(buf, sizeof buf, cDepthScript, n);
    return buf;
}

} // namespace

TEST(CompilerRoutines, RecursionLimitStopsTheNthCallAndTheExecutionStaysUsable) {
    RoutinesScript s;
    // The limit is set before compiling and holds for both programs of this test.
    s.host.Config().MaxRecursionDepth = 10;
    // Depth(n) nests n + 1 calls; the root frame counts as one.
    s.Compile(DepthScript(8).c_str());
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "start\n8\n");

    // Depth(8) made 9 calls and the root frame, 10 in all, which just fits. Depth(9) needs 11, so
    // the innermost call is refused.
    s.Compile(DepthScript(9).c_str());
    ASSERT_EQ(s.Messages(), "");
    // The execution is kept in a variable here, unlike in Run, because it is inspected and
    // executed a second time.
    RefPtr<IzodProgramExecution> exec = s.prog->CreateNewExecution();
    const std::string expected = "start\nRuntime Error: Maximal recursion exceeded (10 calls) [line: 4, column: 49]\n";
    exec->Execute();
    std::string first = RoutinesScript::Output(exec.get());
    // Compares only the start of the output, since the call stack is printed after the message and
    // is not part of the expected text.
    EXPECT_EQ(first.substr(0, expected.size()), expected);
    // The same execution runs again from a clean stack.
    auto* pexec = As<TzodProgramExecution>(exec->GetSelf());
    ASSERT_NE(pexec, nullptr);
    // The error leaves from deep inside nested calls. A stack pointer or call depth that was not
    // unwound would make the next run start with less room.
    EXPECT_EQ(pexec->Stack.StackPointer, 0);
    EXPECT_EQ(pexec->CallStackDepth(), 0);
    exec->Execute();
    // Equal output also shows that the limit is hit at the same depth again and that the text of
    // the first run is not carried over into the second.
    EXPECT_EQ(RoutinesScript::Output(exec.get()), first);
    EXPECT_EQ(pexec->Stack.StackPointer, 0);
}

TEST(CompilerRoutines, ForwardAndImplementationAreOneSymbol) {
    RoutinesScript s;
    // Q calls P between the forward declaration and the body, so its call is bound to the symbol
    // while that has no body yet.
    s.Compile("procedure P(a: Integer); forward;\n"
              "procedure Q; begin P(1); end;\n"
              "procedure P(a: Integer); begin PrintLn(a); end;\n"
              "Q;");
    ASSERT_EQ(s.Messages(), "");
    TSymbolTable* table = s.prog->ProgramObject()->OwnTable.get();
    int found = 0;
    // Walks the whole table instead of using FindLocal, which would return one match and hide a
    // second symbol of the same name.
    for (int32_t i = 0; i < table->Count(); ++i)
        if (FastSameText(table->GetSymbol(i)->Name, u"P")) ++found;
    EXPECT_EQ(found, 1);
    auto* p = As<TSourceFuncSymbol>(table->FindLocal(u"P"));
    ASSERT_NE(p, nullptr);
    // Supplying the body clears the forward state and attaches a TzodProcedure as the executable
    // of the symbol that was already there.
    EXPECT_FALSE(p->IsForwarded());
    EXPECT_TRUE(Is<TzodProcedure>(p->Executable->GetSelf()));
    // The call compiled into Q before the body was read still reaches that body and prints 1.
    EXPECT_EQ(s.Run(), "1\n");
}

TEST(CompilerRoutines, UnimplementedForwardIsReported) {
    RoutinesScript s;
    s.Compile("procedure P; forward;\nPrintLn(1);");
    // The message points at the name in the forward declaration: "procedure " takes ten columns,
    // so P is at column 11.
    EXPECT_EQ(s.Messages(),
              "Syntax Error: The function \"P\" was forward declared but not implemented [line: 1, column: 11]\n");
}

TEST(CompilerRoutines, ConditionsAreStoredOnProcedureAndSymbol) {
    RoutinesScript s;
    // Two conditions follow "require", the second with its own text, and one follows "ensure".
    // This gives the counts 2 and 1 on the procedure and 3 on the symbol.
    s.Compile("function F(x: Integer): Integer;\n"
              "require x > 0; x < 10 : 'small';\n"
              "begin Result := x; ensure Result = old x; end;\n"
              "var v := F(3); PrintLn(v);");
    ASSERT_EQ(s.Messages(), "");
    auto* f = As<TFuncSymbol>(s.prog->ProgramObject()->OwnTable->FindLocal(u"F"));
    ASSERT_NE(f, nullptr);
    auto* proc = As<TzodProcedure>(f->Executable->GetSelf());
    ASSERT_NE(proc, nullptr);
    // Each list is tested for presence before it is dereferenced.
    ASSERT_TRUE(proc->PreConditions);
    ASSERT_TRUE(proc->PostConditions);
    // IsExactly excludes derived classes, so the lists must be of precisely these two types.
    EXPECT_TRUE(proc->PreConditions->IsExactly<TSourcePreConditions>());
    EXPECT_TRUE(proc->PostConditions->IsExactly<TSourcePostConditions>());
    EXPECT_EQ(proc->PreConditions->Count(), 2);
    EXPECT_EQ(proc->PostConditions->Count(), 1);
    ASSERT_TRUE(f->Conditions);
    // The symbol keeps both kinds in one list in source order: indexes 0 and 1 are the
    // preconditions, index 2 is the postcondition.
    EXPECT_EQ(f->Conditions->Count(), 3);
    EXPECT_TRUE(f->Conditions->GetSymbol(0)->IsExactly<TPreConditionSymbol>());
    EXPECT_TRUE(f->Conditions->GetSymbol(2)->IsExactly<TPostConditionSymbol>());
    // With 3 as argument all three conditions hold, so the checks leave no trace in the output.
    EXPECT_EQ(s.Run(), "3\n");
}

TEST(CompilerRoutines, FailedConditionsRaiseWithTheirTexts) {
    // A call to put into the script and the beginning of the output it must produce.
    struct Case {
        const char* call;
        const char* expected;
    };
    // F(0) breaks the first condition, which has no text of its own, so its source text is shown.
    // F(20) passes x > 0 and breaks the second, which shows "small". F(5) passes both, but the
    // body then sets Result to 0 while old x is 5, so the postcondition fails.
    const Case cases[] = {
        {"F(0)", "Runtime Error: Pre-condition failed in F, x > 0 [line: 2, column: 9]\n"},
        {"F(20)", "Runtime Error: Pre-condition failed in F, small [line: 2, column: 16]\n"},
        {"F(5)", "Runtime Error: Post-condition failed in F, Result = old x [line: 3, column: 54]\n"},
    };
    for (const Case& c : cases) {
        // A new script for each case, so that an error in one cannot affect the next.
        RoutinesScript s;
        std::string text = std::string("function F(x: Integer): Integer;\n"
                                       "require x > 0; x < 10 : 'small';\n"
                                       "begin Result := x; if x = 5 then Result := 0; ensure Result = old x; end;\n"
                                       "var v := ") +
                           c.call + ";\nPrintLn('after');";
        s.Compile(text.c_str());
        // The conditions are legal source, so they must fail while running and not while
        // compiling.
        ASSERT_EQ(s.Messages(), "") << c.call;
        std::string out = s.Run();
        // The call stack follows the message.
        EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected) << c.call;
        // The error ends the script, so the PrintLn after the failed call must not run.
        EXPECT_EQ(out.find("after"), std::string::npos) << c.call;
    }
}

// Found by fuzzing: a condition starting with ")" was read again for ever.
TEST(CompilerRoutines, ConditionThatReadsNoTokenEndsTheCompilation) {
    RoutinesScript s;
    s.Compile("function F(x: Integer): Integer;\nrequire\n  x;\n) x > 0 : 12ATs;rbue;\n"
              "begin\n  Result := x;\nend;\n");
    // Coming this far already shows that Compile returned. Only one of the messages is looked for,
    // as the rest depends on how the reader recovers from the broken text.
    EXPECT_NE(s.Messages().find("Boolean expected"), std::string::npos) << s.Messages();
}

TEST(CompilerRoutines, EnumerationValues) {
    RoutinesScript s;
    // An element without a value takes the one before it plus one: B is 5 + 1 = 6 and D is 1 + 1 =
    // 2. X is one below the largest 64-bit integer, so Y lands exactly on the limit without
    // overflowing.
    s.Compile("type TE = (A = 5, B, C = 1, D);\ntype TF = flags (F1, F2, F3);\n"
              "type TX = (X = 9223372036854775806, Y);");
    ASSERT_EQ(s.Messages(), "");
    TSymbolTable* table = s.prog->ProgramObject()->OwnTable.get();
    auto value = [&](const char16_t* name) {
        auto* e = As<TElementSymbol>(table->FindLocal(name));
        // The fallback differs from all the values expected below, so a missing element shows up
        // as a failed comparison and not as a crash.
        return e ? e->Value() : int64_t(-12345);
    };
    EXPECT_EQ(value(u"B"), 6);
    EXPECT_EQ(value(u"D"), 2);
    EXPECT_EQ(value(u"Y"), INT64_MAX);
    // Flags elements are reached through their type only.
    EXPECT_EQ(table->FindLocal(u"F1"), nullptr);
    // The table entry may be an alias, so it is resolved before the cast to the enumeration class.
    auto* flags = As<TEnumerationSymbol>(TTypeSymbol::SafeUnAliasedType(table->FindTypeLocal(u"TF")));
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->Style, enumFlags);
    ASSERT_EQ(flags->Elements->Count(), 3);
    // Elements of a flags type are powers of two: F1 is 1, F2 is 2 and F3 is 4.
    EXPECT_EQ(As<TElementSymbol>(flags->Elements->GetSymbol(2))->Value(), 4);
}

TEST(CompilerRoutines, ProceduralTypeOfObjectIsLegacyAtPedanticLevel) {
    RoutinesScript s;
    // The hint belongs to the pedantic level, so the level is raised before compiling.
    s.host.Config().HintsLevel = hlPedantic;
    s.Compile("type TP = procedure of object;\ntype TQ = procedure of;");
    // The first type is accepted with a hint. In the second, "of" is followed by the semicolon at
    // column 23, which is an error.
    EXPECT_EQ(s.Messages(), "Hint: OF OBJECT modifier is legacy and ignored [line: 1, column: 24]\n"
                            "Syntax Error: OF OBJECT expected [line: 2, column: 23]\n");
}

TEST(CompilerRoutines, LambdasAndAnonymousFunctions) {
    // The parameters in "lambda (a, b)" have no types and "lambda => 20" has no parameters at all;
    // both must fit the TBin they are assigned or passed to. The lines print 2 + 3 = 5, then 20
    // whatever the arguments are, then 9 - 4 = 5, then the joined string.
    const char* text = "type TBin = function(a, b: Integer): Integer;\n"
                       "type TProc = procedure(s: String);\n"
                       "function Fold(f: TBin; x, y: Integer): Integer; begin Result := f(x, y); end;\n"
                       "var add: TBin := lambda (a, b) => a + b;\n"
                       "PrintLn(add(2, 3));\n"
                       "PrintLn(Fold(lambda => 20, 4, 5));\n"
                       "PrintLn(Fold(function(p, q: Integer): Integer begin Result := p - q; end, 9, 4));\n"
                       "var say: TProc := lambda (s) PrintLn('say ' + s); end;\n"
                       "say('hi');";
    {
        RoutinesScript s;
        // Using a lambda as a value needs this option. It is added to the options already set, not
        // put in their place.
        s.host.Config().CompilerOptions |= CompilerOptionBit(coAllowClosures);
        s.Compile(text);
        ASSERT_EQ(s.Messages(), "");
        EXPECT_EQ(s.Run(), "5\n20\n5\nsay hi\n");
    }
    {
        RoutinesScript s;
        // The same kind of lambda without the option is refused while compiling, at the lambda
        // itself in column 18.
        s.Compile("type TBin = function(a, b: Integer): Integer;\nvar add: TBin := lambda (a, b) => a + b;");
        EXPECT_EQ(s.Messages(),
                  "Syntax Error: Local procedure/function cannot be used as delegate [line: 2, column: 18]\n");
    }
}

// A nested routine used as a value reads the locals and parameters of the
// activation it was made in, whoever calls it; once that activation has ended
// calling it is a run-time error, never a read of a frame that is gone.
TEST(CompilerRoutines, ClosuresUseTheFrameTheyWereMadeIn) {
    const char* prelude = "type TF = function(x: Integer): Integer;\n"
                          "type TP = procedure;\n"
                          "function Apply(f: TF; v: Integer): Integer;\n"
                          "var pad1, pad2, pad3: Integer;\n"
                          "begin pad1 := 100; pad2 := 200; pad3 := 300; Result := f(v); end;\n";
    // In the cases that succeed, the lambda gives 1 + 7 = 8 and Inner gives 4 * 10 + 1 = 41. Sum
    // takes n from 0 to 5 to 7 and total from 1 to 6. R prints 0, the depth of the activation that
    // made the lambda, while the innermost one has depth 3.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"procedure P; var k: Integer; begin k := 7; PrintLn(Apply(lambda (x) => x + k, 1)); end;\nP;", "8\n"},
        {"function Outer(x: Integer): Integer;\n"
         "  function Inner(d: Integer): Integer; begin Result := x * 10 + d; end;\n"
         "begin Result := Apply(Inner, 1); end;\nPrintLn(Outer(4));",
         "41\n"},
        // Writes reach the routine's own locals and its var parameters.
        {"procedure Sum(var total: Integer); var n: Integer;\n"
         "begin n := 0; Apply(lambda (x) begin n := n + x; total := total + x; Result := 0; end, 5);\n"
         "Apply(lambda (x) begin n := n + x; Result := 0; end, 2); PrintLn(n); end;\n"
         "var t := 1; Sum(t); PrintLn(t);",
         "7\n6\n"},
        // Each activation keeps its own frame: the value made by the outer
        // one still sees its own depth.
        {"procedure R(depth: Integer; f: TF);\n"
         "begin if depth = 0 then R(1, lambda (x) => x + depth) else if depth < 3 then R(depth + 1, f)\n"
         "else PrintLn(f(0)); end;\nR(0, nil);",
         "0\n"},
        {"function MakeCounter(start: Integer): TF; var n: Integer;\n"
         "begin n := start; Result := lambda (x) => n + x; end;\n"
         "var f := MakeCounter(5);\nPrintLn(f(1));",
         "Runtime Error: Anonymous routine called after the routine it belongs to ended [line: 9, column: 10]\n"},
        {"var saved: TP;\nprocedure Keep(var v: Integer); begin saved := procedure begin v := v + 1; end; end;\n"
         "var g := 1; Keep(g);\nsaved();\nPrintLn(g);",
         "Runtime Error: Anonymous routine called after the routine it belongs to ended [line: 9, column: 6]\n"},
        {"function Get(x: Integer): TF;\n  function Inner(d: Integer): Integer; begin Result := x + d; end;\n"
         "begin Result := Inner; end;\nvar f := Get(1);\nPrintLn(f(2));",
         "Runtime Error: Local routine \"Inner\" called after the routine it belongs to ended [line: 10, column: 10]\n"},
        // A later activation at the same place on the stack is not the one
        // the value was made in.
        {"var saved: TF; var made := False;\nprocedure Make(k: Integer);\n"
         "begin if made then PrintLn(saved(1)) else saved := lambda (x) => x + k; made := True; end;\n"
         "Make(1); Make(2);",
         "Runtime Error: Anonymous routine called after the routine it belongs to ended [line: 8, column: 33]\n [line: 9, column: 10]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RoutinesScript s;
        // Each case makes a routine value out of a nested or anonymous routine, so all of them
        // need the option.
        s.host.Config().CompilerOptions |= CompilerOptionBit(coAllowClosures);
        s.Compile(std::string(prelude) + c.text);
        // Calling a value too late is not detected by the compiler: the failing cases compile
        // without messages as well, and their error appears in the output.
        ASSERT_EQ(s.Messages(), "");
        EXPECT_EQ(s.Run(), c.expected);
    }
}

TEST(CompilerRoutines, DictionaryAndContextMapFollowRoutines) {
    RoutinesScript s;
    s.host.Config().CompilerOptions |= CompilerOptions(coSymbolDictionary, coContextMap, coAllowClosures);
    s.Compile("procedure P(a: Integer); forward;\n"
              "function Outer(x: Integer): Integer;\n"
              "  function Inner: Integer; begin Result := x; end;\n"
              "begin\n"
              "  Result := Inner;\n"
              "end;\n"
              "procedure P(a: Integer); begin PrintLn(a + Outer(2)); end;\n"
              "type TF = function: Integer;\n"
              "var f: TF := lambda => 3;\n"
              "P(1);");
    ASSERT_EQ(s.Messages(), "");
    TzodSymbolDictionary* dict = s.prog->SymbolDictionary();
    ASSERT_NE(dict, nullptr);
    TSymbol* p = s.prog->ProgramObject()->OwnTable->FindLocal(u"P");
    TSymbolPosition* decl = dict->FindSymbolUsage(p, suDeclaration);
    TSymbolPosition* impl = dict->FindSymbolUsage(p, suImplementation);
    // The usage entries are dereferenced below, so both must exist.
    ASSERT_NE(decl, nullptr);
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(decl->ScriptPos.Line, 1);
    EXPECT_EQ(impl->ScriptPos.Line, 7);
    EXPECT_EQ(impl->ScriptPos.Col, 11);
    // The routine's parameter is one symbol, used by the implementation.
    TSymbolPositionList* a = dict->FindSymbolPosList(As<TFuncSymbol>(p)->GetParam(0));
    ASSERT_NE(a, nullptr);
    EXPECT_GE(a->Count(), 2);
    // Every context opened by the routines is closed again.
    TzodSourceContextMap* map = s.prog->SourceContextMap();
    ASSERT_NE(map, nullptr);
    // The current context is the innermost one still open; null means that each opening had its
    // closing.
    EXPECT_EQ(map->Current(), nullptr);
    TSymbol* outer = s.prog->ProgramObject()->OwnTable->FindLocal(u"Outer");
    std::vector<TzodSourceContext*> found;
    map->EnumerateContextsOfSymbol(outer, [&](TzodSourceContext* c) { found.push_back(c); });
    // The declaration and its body; both end with the routine's "end".
    ASSERT_EQ(found.size(), 2u);
    for (TzodSourceContext* c : found) EXPECT_EQ(c->EndPos.Line, 6);
    // The context of the declaration holds those of Inner.
    EXPECT_EQ(found[0]->Parent->Token, ttPROGRAM);
    // Outer(2) returns 2 through Inner, and P(1) prints 1 + 2 = 3. The lambda in f is not called.
    EXPECT_EQ(s.Run(), "3\n");
}

TEST(CompilerRoutines, SameMethodParams) {
    RoutinesScript s;
    // An empty source is enough to get a program object, from which the base types below are
    // taken.
    s.Compile("");
    TzodMainProgram* prog = s.prog->ProgramObject();
    // Builds a method with the given parameter names and types, so that each comparison differs
    // from the base in one respect only.
    auto method = [&](std::initializer_list<std::pair<const char16_t*, TTypeSymbol*>> params) {
        auto m = MakeRef<TMethodSymbol>(u"M", fkProcedure, nullptr, cvPublic, false, int16_t(1));
        for (auto& p : params) m->AddParam(MakeRef<TParamSymbol>(p.first, p.second));
        return m;
    };
    auto base = method({{u"a", prog->TypInteger}, {u"s", prog->TypString}});
    auto same = [&](const RefPtr<TMethodSymbol>& other) {
        return TzodCompiler::SameMethodParams(base.get(), other.get());
    };
    // Names are compared without regard to case. The other three differ in the number of
    // parameters, in a name and in a type, and each of these alone makes the lists unequal.
    EXPECT_TRUE(same(method({{u"A", prog->TypInteger}, {u"S", prog->TypString}})));
    EXPECT_FALSE(same(method({{u"a", prog->TypInteger}})));
    EXPECT_FALSE(same(method({{u"b", prog->TypInteger}, {u"s", prog->TypString}})));
    EXPECT_FALSE(same(method({{u"a", prog->TypFloat}, {u"s", prog->TypString}})));
}
