/*
 * Exercises how a script engine declares, resolves, compiles and runs function calls, from
 * host-registered functions to hand-built call nodes. Small host functions with telltale results
 * are registered by AddTestFunctions, which TTestResultType calls when its symbols are added;
 * FunctionsScript then compiles a text against them and returns the compiler messages or the run's
 * output as one string to compare. Other tests build procedures and calls node by node on an
 * already compiled program, where arguments are added before Initialize and evaluation happens
 * between BeginNewExecution and EndProgram. The last groups drive the function registry and the
 * unit list directly. Two global counters record calls, so a test resets its counter before
 * running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zodComp.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodExprsProgramInfo.h"
#include "zodFunctions.h"

using namespace zod;

namespace {

// ---------------------------------------------------------------------------
// Host functions the scripts below call.

// Magic bodies (evaluated by their call nodes).
class TWhichInt : public TInternalMagicStringFunction {
public:
    // The fixed text tells which registration was picked; the argument is not read. Pick reuses
    // this class for its TBase overload, so there "int" stands for TBase and "float" for TDerived.
    void DoEvalAsString(const TExprBaseListExec&, UnicodeString& r) override { r = u"int"; }
};
class TWhichFloat : public TInternalMagicStringFunction {
public:
    void DoEvalAsString(const TExprBaseListExec&, UnicodeString& r) override { r = u"float"; }
};
class TWhichStr : public TInternalMagicStringFunction {
public:
    void DoEvalAsString(const TExprBaseListExec&, UnicodeString& r) override { r = u"str"; }
};
class TConstInt : public TInternalMagicIntFunction {
public:
    // Registration names just a class and passes no constructor arguments, so the subclasses below
    // fix their value through a default constructor.
    explicit TConstInt(int64_t v = 0) : Value(v) {}
    int64_t DoEvalAsInteger(const TExprBaseListExec&) override { return Value; }
    int64_t Value;
};
class TAmbA : public TConstInt {
public:
    TAmbA() : TConstInt(1) {}
};
class TAmbB : public TConstInt {
public:
    TAmbB() : TConstInt(2) {}
};
// a * 100 + b
class TOpt : public TInternalMagicIntFunction {
public:
    // The factor of 100 keeps both arguments visible in one number: Opt(3) with b defaulting to 5
    // gives 305, and Opt(3, 4) gives 304.
    int64_t DoEvalAsInteger(const TExprBaseListExec& args) override {
        return args.GetAsInteger(0) * 100 + args.GetAsInteger(1);
    }
};
class TOptStr : public TConstInt {
public:
    // The test passes no negative numbers to the Integer overload, so -1 can come just from this
    // one.
    TOptStr() : TConstInt(-1) {}
};
class THalf : public TInternalMagicFloatFunction {
public:
    // Evaluates the argument's own node as a float, so an Integer argument of 3 arrives as 3.0 and
    // gives 1.5.
    void DoEvalAsFloat(const TExprBaseListExec& args, double& r) override { r = args.ExprBase(0)->EvalAsFloat(args.Execution) / 2; }
};
class TIncBy : public TInternalMagicProcedure {
public:
    void DoEvalProc(const TExprBaseListExec& args) override {
        // Reads both arguments first, then stores the sum back through argument 0, which therefore
        // has to be something assignable. That is why IncBy declares it as a var parameter.
        args.AsInteger(0, args.GetAsInteger(0) + args.GetAsInteger(1));
    }
};
// Stateless: folded when its argument is constant; fails on negatives.
class TSq : public TInternalMagicIntFunction {
public:
    int64_t DoEvalAsInteger(const TExprBaseListExec& args) override {
        int64_t v = args.GetAsInteger(0);
        // When the argument is constant this throws during compilation, and the text "bad" turns
        // up in a compiler message instead of a runtime one.
        if (v < 0) throw Exception(u"bad");
        return v * v;
    }
};
// Shared by the whole process and never reset by the function itself, so a test sets it to zero
// before the run it measures.
std::atomic<int> gCountCalls{0};
class TCountCall : public TInternalMagicProcedure {
public:
    void DoEvalProc(const TExprBaseListExec&) override { ++gCountCalls; }
};

// Frame bodies: read their parameters from the call's frame.
class TStackFunction : public TInternalFunction {
public:
    // Call is overridden to go straight to Run with the execution's stack, so these functions work
    // without program information and Execute has nothing to do.
    void Execute(TProgramInfo&) override {}
    void Call(TzodExecution* exec, TFuncSymbol* func) override { Run(exec->Stack, func); }
    virtual void Run(TStackMixIn& st, TFuncSymbol* f) = 0;
    // Returns the live cell, not a copy: base pointer plus the parameter's stack address. It is
    // meaningful just while this call's frame is the current one.
    static Variant& Param(TStackMixIn& st, TFuncSymbol* f, int32_t i) {
        return st.Cell(st.BasePointer + f->GetParam(i)->StackAddress);
    }
    // The result has a cell in the same frame, addressed the same way; writing to it is how a
    // frame body returns its value.
    static Variant& Result(TStackMixIn& st, TFuncSymbol* f) { return st.Cell(st.BasePointer + f->Result->StackAddress); }
    // A var parameter's cell holds an interface to the caller's variable instead of a value. The
    // cast gives null if the interface is not a data context, and the caller of Ref does not test
    // for that, so use it on var parameters only.
    static IDataContext* Ref(Variant& cell) { return dynamic_cast<IDataContext*>(cell.AsInterfaceUnchecked()); }
};
class TTwice : public TStackFunction {
public:
    void Run(TStackMixIn& st, TFuncSymbol* f) override {
        ASSERT_TRUE(Param(st, f, 0).IsInt64()); // an Integer push writes a 64-bit cell
        // ASSERT_TRUE returns from Run when it fails, so the unchecked read here happens only on a
        // cell known to hold a 64-bit integer.
        Result(st, f).SetInt64(Param(st, f, 0).AsInt64Unchecked() * 2);
    }
};
class TBump : public TStackFunction {
public:
    void Run(TStackMixIn& st, TFuncSymbol* f) override {
        // Reads and writes go through the reference, so the caller's variable changes at once.
        // With j = 4 both the result and j end up as 5.
        IDataContext* v = Ref(Param(st, f, 0));
        v->SetAsInteger(0, v->GetAsInteger(0) + 1);
        Result(st, f).SetInt64(v->GetAsInteger(0));
    }
};
class TJoin3 : public TStackFunction {
public:
    void Run(TStackMixIn& st, TFuncSymbol* f) override {
        // Concatenates in declaration order, which shows the defaults that were filled in:
        // Join3('a') gives "a", then "-", then 1.5, hence "a-1.5".
        Result(st, f).SetString(Param(st, f, 0).ToString() + Param(st, f, 1).ToString() +
                                VariantToString(Param(st, f, 2)));
    }
};

// Host functions reading their arguments through the program information.
class TInfoAdd : public TInternalFunction {
public:
    void Execute(TProgramInfo& info) override {
        // Both values are read before parameter 1 is changed, so the result uses the old b.
        // InfoAdd(5, b) with b = 10 returns 15 and leaves b at 11.
        int64_t a = info.GetParamAsInteger(0), b = info.GetParamAsInteger(1);
        info.SetParamAsInteger(1, b + 1);
        info.SetResultAsInteger(a + b);
    }
};
class TInfoFail : public TInternalFunction {
public:
    // Reaches the script's caller as a runtime message, and the statements after the call do not
    // run.
    void Execute(TProgramInfo&) override { throw Exception(u"host failure"); }
};
std::atomic<int> gCounted{0};
class TCounted : public TInternalMagicIntFunction {
public:
    // Answers 1, 2, 3 and so on, so the returned values show how many times a call was evaluated
    // and not merely that it was.
    int64_t DoEvalAsInteger(const TExprBaseListExec&) override { return ++gCounted; }
};

// Parameter texts come in pairs, name then type. In a name, "@" marks a var parameter and "="
// introduces a default. An empty result type makes a procedure.
void AddTestFunctions(TSymbolTable* t) {
    const TRegistrationFlags O = rfOverloaded;
    TInternalFunction::Create<TWhichInt>(t, u"Which", {u"i", u"Integer"}, u"String", O);
    TInternalFunction::Create<TWhichFloat>(t, u"Which", {u"f", u"Float"}, u"String", O);
    TInternalFunction::Create<TWhichStr>(t, u"WhichS", {u"i", u"Integer"}, u"String", O);
    TInternalFunction::Create<TWhichStr>(t, u"WhichS", {u"s", u"String"}, u"String", O);
    // The two overloads mirror each other, so two Integer arguments need one widening to Float in
    // either of them and neither is cheaper.
    TInternalFunction::Create<TAmbA>(t, u"Amb", {u"a", u"Integer", u"b", u"Float"}, u"Integer", O);
    TInternalFunction::Create<TAmbB>(t, u"Amb", {u"a", u"Float", u"b", u"Integer"}, u"Integer", O);
    TInternalFunction::Create<TOpt>(t, u"Opt", {u"a", u"Integer", u"b=5", u"Integer"}, u"Integer", O);
    TInternalFunction::Create<TOptStr>(t, u"Opt", {u"s", u"String"}, u"Integer", O);
    TInternalFunction::Create<THalf>(t, u"Half", {u"f", u"Float"}, u"Float");
    TInternalFunction::Create<TIncBy>(t, u"IncBy", {u"@v", u"Integer", u"n = 1", u"Integer"}, UnicodeString());
    // rfStateless is what permits the compiler to evaluate a call with constant arguments itself.
    TInternalFunction::Create<TSq>(t, u"Sq", {u"i", u"Integer"}, u"Integer", rfStateless);
    TInternalFunction::Create<TCountCall>(t, u"CountCall", {}, UnicodeString());
    TInternalFunction::Create<TTwice>(t, u"Twice", {u"x", u"Integer"}, u"Integer");
    TInternalFunction::Create<TBump>(t, u"Bump", {u"@v", u"Integer"}, u"Integer");
    // The string default is written bare, without quotes: the text after "=" is the value.
    TInternalFunction::Create<TJoin3>(t, u"Join3", {u"a", u"String", u"b=-", u"String", u"c=1.5", u"Float"},
                                      u"String");
    // The script using these two is compiled but not run, so only the declarations matter: they
    // disagree on whether the single parameter is a var parameter.
    TInternalFunction::Create<TIncBy>(t, u"VarOrNot", {u"@v", u"Integer"}, UnicodeString(), O);
    TInternalFunction::Create<TIncBy>(t, u"VarOrNot", {u"s", u"String"}, UnicodeString(), O);
    TInternalFunction::Create<TInfoAdd>(t, u"InfoAdd", {u"a", u"Integer", u"@b", u"Integer"}, u"Integer");
    TInternalFunction::Create<TInfoFail>(t, u"InfoFail", {}, UnicodeString());
    TInternalFunction::Create<TCounted>(t, u"Counted", {}, u"Integer");
    // The null is the owning type, absent here. The last text asks for a second name, under which
    // the function is also offered as a method on its first parameter's type.
    TInternalFunction::Create<TSq>(t, u"SqHelped", {u"i", u"Integer"}, u"Integer", rfStateless, nullptr, u"Squared");
    // TBase <- TDerived <- TMore, and Pick overloaded on the first two.
    auto* tobject = As<TClassSymbol>(t->FindTypeSymbol(u"TObject", cvMagic));
    // The classes have to be in the table before Pick is registered, because its parameter types
    // are looked up by name.
    auto* base = t->AddNew<TClassSymbol>(UnicodeString(u"TBase"), nullptr);
    // Without a TObject to be found, TBase simply stays without an ancestor; the chain below it is
    // built all the same.
    if (tobject) base->InheritFrom(tobject);
    auto* derived = t->AddNew<TClassSymbol>(UnicodeString(u"TDerived"), nullptr);
    derived->InheritFrom(base);
    t->AddNew<TClassSymbol>(UnicodeString(u"TMore"), nullptr)->InheritFrom(derived);
    TInternalFunction::Create<TWhichInt>(t, u"Pick", {u"b", u"TBase"}, u"String", O);
    TInternalFunction::Create<TWhichFloat>(t, u"Pick", {u"d", u"TDerived"}, u"String", O);
    // SetIsType turns this function symbol into a type name, so scripts can declare variables of
    // type TIntFunc and assign functions to them.
    auto* intFunc = t->AddNew<TFuncSymbol>(UnicodeString(u"TIntFunc"), fkFunction, int16_t(-1));
    intFunc->AddParam(MakeRef<TParamSymbol>(UnicodeString(u"x"), t->FindTypeSymbol(u"Integer", cvMagic)));
    intFunc->SetType(t->FindTypeSymbol(u"Integer", cvMagic));
    intFunc->SetIsType();
    // Declared as external and given no body here. Compiling a call to it succeeds, and the
    // failure comes when the call runs.
    auto* ext = t->AddNew<TFuncSymbol>(UnicodeString(u"Ext"), fkProcedure, int16_t(1));
    ext->SetIsExternal(true);
}

class TTestResultType : public TzodDefaultResultType {
public:
    void AddResultSymbols(TSymbolTable* table) override {
        TzodDefaultResultType::AddResultSymbols(table);
        AddTestFunctions(table);
    }
};

// A script compiled with the test functions in the "Default" unit.
struct FunctionsScript {
    TTestResultType resultType; // outlives the host's configuration
    // Members are destroyed in reverse order, so the program goes before the host, and the host
    // before the result type its configuration points to. Keep this order when adding members.
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;

    explicit FunctionsScript(const char* text, int32_t maxRecursion = 1024, TCompilerOptions extraOptions = 0) {
        // The configuration must be complete before Compile, since the result type supplies the
        // test functions that the script text refers to. Extra options are added to the defaults
        // and do not replace them.
        host.Config().SetResultType(&resultType);
        host.Config().MaxRecursionDepth = maxRecursion;
        host.Config().CompilerOptions |= extraOptions;
        // A null text leaves prog empty, so the helpers that use prog may be called only after a
        // later Compile. An empty text still compiles, to an empty program.
        if (text) Compile(text);
    }
    void Compile(const char* text) { prog = host.Compile(UnicodeString(text)); }
    TzodMainProgram* Main() { return prog->ProgramObject(); }
    // One line per message, each ended by a newline, so a compilation without messages compares
    // equal to an empty string.
    std::string Messages() {
        std::string out;
        for (int32_t i = 0; i < prog->Msgs().Count(); ++i) out += prog->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
        return out;
    }
    // Printed output comes first, then the runtime messages, each closed by "|". A run without
    // errors therefore gives exactly what the script printed.
    std::string Run() {
        auto exec = prog->Execute();
        std::string out = exec->Result() ? exec->Result()->ToUTF8String() : std::string();
        for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
            out += exec->RuntimeMsgs().Msgs(i)->FormattedText().toUtf8() + "|";
        return out;
    }
    // The lookup result is used without a null test, so the name has to exist in the scope of the
    // main table.
    TFuncSymbol* Func(const char16_t* name) {
        return Main()->Table()->FindSymbol(UnicodeString(name), cvMagic)->AsFuncSymbol();
    }
};

// Builds the text that a series of PrintLn calls leaves behind, each line ended by CR and LF:
// {"42", "7"} becomes "42\r\n7\r\n".
std::string Lines(std::initializer_list<const char*> lines) {
    std::string r;
    for (const char* l : lines) r += std::string(l) + "\r\n";
    return r;
}

// ---------------------------------------------------------------------------

TEST(ZodFunctionsParams, ParseParamArray) {
    // Each case holds a single name and type pair. The def text is compared only when hasDefault
    // is set, which separates "no default" from "a default that is empty", as in "quoteChar=".
    struct Case {
        std::vector<UnicodeString> texts;
        const char16_t* name;
        bool byRef, isConst, hasDefault;
        const char16_t* def;
    };
    // The "@" and "&" marks are removed from the name, and blanks around the name, the default and
    // the type are trimmed: "  n  =  2 " yields name "n" and default "2".
    const Case cases[] = {
        {{u"@remainder", u"Integer"}, u"remainder", true, false, false, u""},
        {{u"&t1", u"String"}, u"t1", false, true, false, u""},
        {{u"startIndex=1", u"Integer"}, u"startIndex", false, false, true, u"1"},
        {{u"quoteChar=", u"String"}, u"quoteChar", false, false, true, u""},
        {{u"  n  =  2 ", u" Integer "}, u"n", false, false, true, u"2"},
    };
    for (const Case& c : cases) {
        TParamArray a = ParseParamArray(c.texts);
        // Has to be an assertion that stops the test, as the checks below index element 0.
        ASSERT_EQ(a.size(), 1u) << UnicodeString(c.name).toUtf8();
        EXPECT_EQ(a[0].Name, UnicodeString(c.name));
        EXPECT_EQ(a[0].ByRef, c.byRef);
        EXPECT_EQ(a[0].IsConst, c.isConst);
        EXPECT_EQ(a[0].HasDefault, c.hasDefault);
        if (c.hasDefault) {
            EXPECT_EQ(a[0].DefaultData.at(0).ToString(), UnicodeString(c.def));
        }
    }
    EXPECT_EQ(ParseParamArray({}).size(), 0u);
    EXPECT_EQ(ParseParamArray({u"a", u"Integer", u"b"}).size(), 1u); // an odd last text is ignored
    EXPECT_EQ(ParseParamArray({u"a", u" Integer "})[0].TypeName, UnicodeString(u"Integer"));
}

// ---------------------------------------------------------------------------
// Calls from scripts

TEST(ZodFunctionsCalls, OverloadsPickTheCheapestConversion) {
    FunctionsScript s("PrintLn(Which(1)); PrintLn(Which(1.5)); PrintLn(WhichS('a'));"
             "var v: Variant := 2; PrintLn(Which(v));");
    ASSERT_EQ(s.Messages(), "");
    // An Integer argument matches Integer exactly (0) rather than Float (1);
    // a Variant costs 1 for Float and 256 for Integer.
    EXPECT_EQ(s.Run(), Lines({"int", "float", "str", "float"}));
    // A Float fits neither Integer nor String.
    FunctionsScript none("PrintLn(WhichS(1.5));");
    // Column 9 is the start of WhichS, since "PrintLn(" fills the first eight columns. The message
    // belongs to the call, not to the argument that does not fit.
    EXPECT_EQ(none.Messages(), "Syntax Error: There is no overloaded version of \"WhichS\" that can be called with "
                               "these arguments [line: 1, column: 9]\n");
}

TEST(ZodFunctionsCalls, DictionaryFollowsTheChosenOverload) {
    // The dictionary is recorded only on request, hence the extra option; 1024 merely repeats the
    // default recursion limit to reach the third parameter.
    FunctionsScript s("PrintLn(Which(1.5));\nvar i := 1;\nVarOrNot(i);", 1024, CompilerOptionBit(coSymbolDictionary));
    ASSERT_EQ(s.Messages(), "");
    TzodSymbolDictionary* dict = s.prog->SymbolDictionary();
    ASSERT_NE(dict, nullptr);
    TSymbol* at = dict->FindSymbolAtPosition(9, 1, UnicodeString(cMainModuleName));
    ASSERT_NE(at, nullptr);
    // A Float parameter shows that the dictionary entry refers to the overload finally chosen for
    // 1.5.
    EXPECT_EQ(at->AsFuncSymbol()->GetParamType(0), s.Main()->TypFloat);
    // i was read as a value (the overloads disagree on the parameter), and
    // goes to a var parameter: the use is a write.
    TSymbol* i = s.Main()->Table()->FindSymbol(u"i", cvMagic);
    TSymbolPositionList* uses = dict->FindSymbolPosList(i);
    ASSERT_NE(uses, nullptr);
    bool written = false;
    for (int32_t k = 0; k < uses->Count(); ++k)
        if (uses->Items(k)->ScriptPos.Line == 3) written = uses->Items(k)->SymbolUsages.Contains(suWrite);
    EXPECT_TRUE(written);
}

TEST(ZodFunctionsCalls, ClassArgumentsPickTheNearestAncestor) {
    // TMore has no overload of its own. TDerived is one step up and TBase two, so the nearer one
    // wins; for a TBase variable only the TBase overload fits.
    FunctionsScript s("var m: TMore; PrintLn(Pick(m)); var b: TBase; PrintLn(Pick(b));");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), Lines({"float", "int"})); // TDerived's overload, then TBase's
}

TEST(ZodFunctionsCalls, TiedOverloadsAreAnError) {
    // Amb(1, 1) costs 0 + 1 for one overload and 1 + 0 for the other, and a tie counts as no
    // match. Amb(1, 1.5) fits only the first, as a Float does not convert to Integer, so the
    // second line adds no message.
    FunctionsScript s("PrintLn(Amb(1, 1));\nPrintLn(Amb(1, 1.5));");
    EXPECT_EQ(s.Messages(), "Syntax Error: There is no overloaded version of \"Amb\" that can be called with these "
                            "arguments [line: 1, column: 9]\n");
}

TEST(ZodFunctionsCalls, OverloadWithDefaultsIsFilledIn) {
    // Opt(3) passes fewer arguments than the overload declares. The overload still fits because b
    // has a default, and the chosen call is then completed with that value.
    FunctionsScript s("PrintLn(Opt(3)); PrintLn(Opt(3, 4)); PrintLn(Opt('x'));");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), Lines({"305", "304", "-1"}));
}

TEST(ZodFunctionsCalls, IntegerArgumentsWidenToFloat) {
    // A constant and a variable are both tried, since the widening must work for a value known
    // during compilation and for one read at run time.
    FunctionsScript s("PrintLn(Half(3)); var i := 5; PrintLn(Half(i));");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), Lines({"1.5", "2.5"}));
}

TEST(ZodFunctionsCalls, ArgumentErrorsCountFromZero) {
    struct Case {
        const char* text;
        const char* messages;
    };
    // Type errors point at the offending argument, while errors in the number of arguments point
    // at the function name: 'a' in Half('a') is column 14, but Twice() is reported at column 9.
    const Case cases[] = {
        {"PrintLn(Half('a'));",
         "Syntax Error: Argument 0 expects type \"Float\" instead of \"String\" [line: 1, column: 14]\n"},
        {"PrintLn(Join3('a', 'b', 'c'));",
         "Syntax Error: Argument 2 expects type \"Float\" instead of \"String\" [line: 1, column: 25]\n"},
        {"IncBy(1);", "Syntax Error: Argument 0 (v) cannot be passed as Var-parameter [line: 1, column: 7]\n"},
        {"var f := 1.5; IncBy(f);",
         "Syntax Error: Argument 0 expects type \"Integer\" instead of \"Float\" [line: 1, column: 21]\n"},
        {"PrintLn(Twice(1, 2, 3));", "Syntax Error: Too many arguments [line: 1, column: 9]\n"},
        // Surplus arguments are only reported when the others are sound.
        {"PrintLn(Twice('a', 2, 3));",
         "Syntax Error: Argument 0 expects type \"Integer\" instead of \"String\" [line: 1, column: 15]\n"},
        {"PrintLn(Twice());", "Syntax Error: More arguments expected [line: 1, column: 9]\n"},
        {"PrintLn(Twice);", "Syntax Error: More arguments expected [line: 1, column: 9]\n"},
    };
    for (const Case& c : cases) {
        // A new script for each case keeps its message list apart from the others.
        FunctionsScript s(c.text);
        EXPECT_EQ(s.Messages(), c.messages) << c.text;
    }
}

TEST(ZodFunctionsCalls, MissingCloseStopsTheCompilation) {
    // Column 16 is the semicolon, the place where the bracket was expected. A single message shows
    // that the parser did not carry on to the next line.
    FunctionsScript s("PrintLn(Twice(1;\nPrintLn(2);");
    EXPECT_EQ(s.Messages(), "Syntax Error: \")\" expected. [line: 1, column: 16]\n");
}

TEST(ZodFunctionsCalls, VarParametersWriteThrough) {
    // i goes from 1 to 2 through the default step, then to 7 with the step of 5. Bump(j) returns
    // the new value 5, and j itself is 5 afterwards.
    FunctionsScript s("var i := 1; IncBy(i); IncBy(i, 5); PrintLn(i); var j := 4; PrintLn(Bump(j)); PrintLn(j);");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), Lines({"7", "5", "5"}));
}

TEST(ZodFunctionsCalls, FrameCallsWithDefaults) {
    // The last call passes a computed string next to a plain variable: t + 'y' is "xy", t is "x"
    // and the default adds 1.5, giving "xyx1.5".
    FunctionsScript s("PrintLn(Twice(21)); PrintLn(Join3('a')); PrintLn(Join3('a', 'b', 2));"
             "var t := 'x'; PrintLn(Join3(t + 'y', t));");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), Lines({"42", "a-1.5", "ab2", "xyx1.5"}));
}

TEST(ZodFunctionsCalls, HostFunctionsSeeTheirCallThroughProgramInformation) {
    FunctionsScript s("var b := 10; PrintLn(InfoAdd(5, b)); PrintLn(b);");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), Lines({"15", "11"}));
    FunctionsScript f("PrintLn('a'); InfoFail; PrintLn('b');");
    std::string out = f.Run();
    // rfind limited to position 0 is a test for a prefix, so the message's position text after it
    // may vary.
    EXPECT_EQ(out.rfind("a\r\nRuntime Error: host failure", 0), 0u) << out;
    // The second PrintLn must not have run, because the exception ends the program at InfoFail.
    EXPECT_EQ(out.find("b\r\n"), std::string::npos);
}

TEST(ZodFunctionsCalls, HelperNamesDeclareAnAliasMethod) {
    FunctionsScript s("");
    // The result type's symbols make up the host component's own unit.
    TUnitMainSymbol* unit = s.Main()->UnitMains().Find(u"Default");
    ASSERT_NE(unit, nullptr);
    TSymbolTable* table = unit->DeclTable.get();
    THelperSymbol* helper = nullptr;
    // Searches by helped type because the helper was created by the registration and its own name
    // is not known here.
    for (int32_t i = 0; i < table->Count(); ++i)
        if (auto* h = As<THelperSymbol>(table->GetSymbol(i)); h && h->HelpedType == s.Main()->TypInteger) helper = h;
    ASSERT_NE(helper, nullptr);
    auto* alias = As<TAliasMethodSymbol>(helper->Members->FindLocal(u"Squared"));
    ASSERT_NE(alias, nullptr);
    // The alias keeps no function of its own: it leads to the same symbol that a plain call to
    // SqHelped uses.
    EXPECT_EQ(alias->AliasedFunc, s.Func(u"SqHelped"));
}

TEST(ZodFunctionsCalls, StatelessCallsFoldAndFailuresAreReported) {
    // The argument is constant and Sq is stateless, so the value 9 is computed by the compiler.
    FunctionsScript s("var k := Sq(3); PrintLn(k);");
    ASSERT_EQ(s.Messages(), "");
    auto* block = static_cast<TBlockExprBase*>(s.Main()->Expr.get());
    // The first statement is checked for its exact class: an assignment of a constant means that
    // no call to Sq is left in the program.
    EXPECT_TRUE(block->Statement(0)->IsExactly<TAssignConstToIntegerVarExpr>());
    EXPECT_EQ(s.Run(), Lines({"9"}));

    // Folding runs the host function while compiling, so its exception becomes a syntax error at
    // the call, column 10.
    FunctionsScript f("var k := Sq(-1);");
    EXPECT_EQ(f.Messages(), "Syntax Error: Evaluation of \"Sq\" failed: Exception bad [line: 1, column: 10]\n");

    // A call on a variable is not folded.
    FunctionsScript v("var i := 2; var k := Sq(i); PrintLn(k);");
    EXPECT_EQ(v.Run(), Lines({"4"}));
}

TEST(ZodFunctionsCalls, FunctionValuesFromScripts) {
    // Naming a function where a TIntFunc is expected gives a reference and not a call. Twice is a
    // frame function and Sq a magic one, so both kinds pass through the same variable. g is never
    // assigned, and column 93 is the opening bracket of g(1).
    FunctionsScript s("var f: TIntFunc := Twice; PrintLn(f(21)); f := Sq; PrintLn(f(5)); var g: TIntFunc; PrintLn(g(1));");
    ASSERT_EQ(s.Messages(), "");
    EXPECT_EQ(s.Run(), "42\r\n25\r\nRuntime Error: Function pointer is nil [line: 1, column: 93]|");
}

TEST(ZodFunctionsCalls, ExternalFunctionsFailWhenCalled) {
    FunctionsScript s("Ext;");
    ASSERT_EQ(s.Messages(), "");
    // The compiler has supplied a handler as the symbol's executable; this handler raises the
    // error checked below.
    EXPECT_NE(dynamic_cast<TExternalFuncHandler*>(s.Func(u"Ext")->Executable.get()), nullptr);
    EXPECT_NE(s.Run().find("Unhandled call to external symbol \"Ext\" from [line: 1, column: 1]"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Call nodes built directly

TEST(ZodFunctionsCalls, RecursionIsBoundedByTheExecution) {
    // procedure Rec; begin CountCall; Rec; end; Rec;
    const int32_t depth = 6;
    // The empty text gives a compiled program whose tree can be replaced, with the recursion limit
    // set to 6 before compilation.
    FunctionsScript s("", depth);
    TzodMainProgram* main = s.Main();
    auto* rec = main->Table()->AddNew<TSourceFuncSymbol>(UnicodeString(u"Rec"), fkProcedure, int16_t(1));
    auto proc = MakeRef<TzodProcedure>(main);
    proc->BindToFuncSymbol(rec);
    auto body = MakeRef<TBlockExpr>(NullScriptPos);
    auto count = CreateMagicFuncExpr(proc.get(), NullScriptPos, s.Func(u"CountCall"));
    // Counting comes before the recursive call, so each Rec that really starts is counted and the
    // refused one is not.
    body->AddStatement(count);
    TScriptPos innerPos = TScriptPos::Create(main->SourceList.MainScript()->SourceFile.get(), 2, 3);
    auto inner = MakeRef<TFuncSimpleExpr>(proc.get(), innerPos, rec);
    // Initialized for proc because this call runs inside Rec. The outer call is initialized for
    // the main program, the place where it runs.
    inner->Initialize(proc.get());
    body->AddStatement(inner);
    proc->Expr = body;
    auto outer = MakeRef<TFuncSimpleExpr>(main, TScriptPos::Create(main->SourceList.MainScript()->SourceFile.get(), 1, 1), rec);
    outer->Initialize(main);
    auto mainBlock = MakeRef<TBlockExpr>(NullScriptPos);
    mainBlock->AddStatement(outer);
    main->Expr = mainBlock;

    gCountCalls = 0;
    auto exec = s.prog->CreateNewExecution();
    exec->Execute();
    // The root frame counts: depth - 1 calls run, the next one fails.
    EXPECT_EQ(gCountCalls.load(), depth - 1);
    ASSERT_EQ(exec->RuntimeMsgs().Count(), 1);
    std::string msg = exec->RuntimeMsgs().Msgs(0)->FormattedText().toUtf8();
    EXPECT_NE(msg.find("Maximal recursion exceeded (6 calls) [line: 2, column: 3]"), std::string::npos) << msg;
    // Every frame was unwound.
    EXPECT_EQ(exec->ExecutionObject()->Stack.StackPointer, 0);
    // A depth of zero shows that the call stack was unwound as well as the data stack, even though
    // the program ended in an error.
    EXPECT_EQ(static_cast<TzodProgramExecution*>(exec->ExecutionObject())->CallStackDepth(), 0);
    proc->Expr.reset(); // the body's call refers to rec, owned by the table
}

// A procedure built from nodes, as the declaration reader will build it.
struct ProcFixture {
    // Not owned: the main program's table holds the symbol. Declare the fixture after the script,
    // so that it is destroyed first, while that table still exists.
    TFuncSymbol* func;
    RefPtr<TzodProcedure> proc;
    // A null result type makes a procedure; any other makes a function of that type, whose Result
    // symbol the tests can assign to.
    ProcFixture(TzodMainProgram* main, const char16_t* name, TTypeSymbol* result) {
        func = main->Table()->AddNew<TSourceFuncSymbol>(UnicodeString(name), result ? fkFunction : fkProcedure,
                                                        int16_t(1));
        if (result) func->SetType(result);
        proc = MakeRef<TzodProcedure>(main);
        proc->BindToFuncSymbol(func);
    }
    ~ProcFixture() { proc->Expr.reset(); } // nodes refer to symbols the tables own
};

TEST(ZodFunctionsCalls, LazyArgumentsRunInTheCallersFrameOnEachRead) {
    // function Twice2(lazy x: Integer): Integer; begin Result := x + x; end;
    FunctionsScript s("var i := 0;");
    TzodMainProgram* main = s.Main();
    ProcFixture f(main, u"Twice2", main->TypInteger);
    // detach gives up the local reference, which AddParam then takes over. The raw pointer stays
    // usable for building the nodes below.
    auto* x = MakeRef<TLazyParamSymbol>(UnicodeString(u"x"), main->TypInteger).detach();
    f.func->AddParam(x);
    // Two separate nodes stand for the two uses of x, and each of them evaluates the caller's
    // argument anew.
    auto sum = MakeRef<TAddIntExpr>(f.proc.get(), NullScriptPos, MakeRef<TLazyParamExpr>(f.proc.get(), x),
                                    MakeRef<TLazyParamExpr>(f.proc.get(), x));
    f.proc->Expr = MakeRef<TAssignExpr>(f.proc.get(), NullScriptPos, nullptr,
                                        TVarExpr::CreateTyped(f.proc.get(), f.func->Result), std::move(sum));
    auto call = MakeRef<TFuncSimpleExpr>(main, NullScriptPos, f.func);
    call->AddArg(CreateMagicFuncExpr(main, NullScriptPos, s.Func(u"Counted")));
    // Initialize decides how each argument is pushed, so the arguments have to be added before it.
    // A lazy parameter is pushed as an expression and not as a value.
    call->Initialize(main);
    ASSERT_EQ(call->Pushes.at(0).Kind, apLazy);
    gCounted = 0;
    auto exec = s.prog->BeginNewExecution();
    // The first read of x gives 1 and the second 2, so the sum is 3. Evaluating the argument once
    // and reusing it would give 2.
    EXPECT_EQ(call->EvalAsInteger(exec->ExecutionObject()), 1 + 2);
    EXPECT_EQ(gCounted.load(), 2);
    exec->EndProgram();
}

TEST(ZodFunctionsCalls, VarParametersPassOnToFurtherCalls) {
    // procedure P(var v: Integer); begin Bump(v); end; var i := 1; P(i);
    FunctionsScript s("var i := 1;");
    TzodMainProgram* main = s.Main();
    ProcFixture f(main, u"P", nullptr);
    auto* v = MakeRef<TVarParamSymbol>(UnicodeString(u"v"), main->TypInteger).detach();
    f.func->AddParam(v);
    auto bump = MakeRef<TFuncSimpleExpr>(f.proc.get(), NullScriptPos, s.Func(u"Bump"));
    bump->AddArg(MakeRef<TVarParamExpr>(f.proc.get(), v));
    bump->Initialize(f.proc.get());
    // Inside P the cell of v already holds a reference to the caller's variable, so it is handed
    // on as it is instead of being wrapped again.
    ASSERT_EQ(bump->Pushes.at(0).Kind, apPassAddr);
    f.proc->Expr = bump;
    auto call = MakeRef<TFuncSimpleExpr>(main, NullScriptPos, f.func);
    auto* i = static_cast<TDataSymbol*>(main->Table()->FindSymbol(u"i", cvMagic));
    call->AddArg(TVarExpr::CreateTyped(main, i));
    call->Initialize(main);
    // i is an ordinary variable of the main program, so here a reference to it has to be made
    // first.
    ASSERT_EQ(call->Pushes.at(0).Kind, apAddr);
    auto block = MakeRef<TBlockExpr>(NullScriptPos);
    // The compiled tree stays in front, because it performs i := 1. The same call node is then run
    // twice and takes i from 1 to 2 and then to 3.
    block->AddStatement(main->Expr);
    block->AddStatement(call);
    block->AddStatement(call);
    main->Expr = block;
    auto exec = s.prog->BeginNewExecution();
    exec->RunProgram();
    TzodExecution* e = exec->ExecutionObject();
    // Read before EndProgram, while the main program's data is still on the stack. The address is
    // used without a base pointer because i lies in the outermost frame.
    EXPECT_EQ(e->Stack.Cell(i->StackAddress).ToInt64(), 3);
    exec->EndProgram();
}

TEST(ZodFunctionsCompiler, VariableNodesAreSharedAtTheirLevel) {
    FunctionsScript s("var i := 1;");
    TzodMainProgram* main = s.Main();
    auto* i = static_cast<TDataSymbol*>(main->Table()->FindSymbol(u"i", cvMagic));
    // The compiler is driven by hand: CurrentProg tells it from which procedure a symbol is being
    // used, and the node class depends on that.
    auto compiler = MakeRef<TzodCompiler>();
    compiler->CurrentProg = main;
    RefPtr<TVarExpr> a = compiler->GetVarExpr(i);
    // A variable used at its own level gets one node, which later uses share.
    EXPECT_EQ(compiler->GetVarExpr(i).get(), a.get());
    EXPECT_TRUE(a->IsExactly<TIntVarExpr>());
    ProcFixture f(main, u"Inner", nullptr);
    compiler->CurrentProg = f.proc.get();
    RefPtr<TVarExpr> p = compiler->GetVarExpr(i);
    EXPECT_TRUE(p->IsExactly<TVarParentExpr>());
    // Seen from an inner procedure, i needs a node that reaches into the parent's frame, and such
    // nodes are made anew for each use.
    EXPECT_NE(compiler->GetVarExpr(i).get(), p.get());
    auto* c = MakeRef<TConstParamSymbol>(UnicodeString(u"c"), main->TypInteger).detach();
    auto* v = MakeRef<TVarParamSymbol>(UnicodeString(u"v"), main->TypInteger).detach();
    auto* d = MakeRef<TParamSymbolWithDefaultValue>(UnicodeString(u"d"), main->TypInteger, TData{Variant(1)}).detach();
    f.func->AddParam(c);
    f.func->AddParam(v);
    f.func->AddParam(d);
    EXPECT_TRUE(compiler->GetParamExpr(c)->IsExactly<TConstParamExpr>());
    EXPECT_TRUE(compiler->GetParamExpr(v)->IsExactly<TVarParamExpr>());
    // A parameter with a default is passed by value, so it is read like a local integer variable.
    EXPECT_TRUE(compiler->GetParamExpr(d)->IsExactly<TIntVarExpr>());
    compiler->CurrentProg = main; // the parameters now live one level down
    EXPECT_TRUE(compiler->GetParamExpr(v)->IsExactly<TVarParamParentExpr>());
    EXPECT_TRUE(compiler->GetParamExpr(c)->IsExactly<TConstParamParentExpr>());
    compiler->CurrentProg = nullptr;
}

TEST(ZodFunctionsCompiler, MethodOfTheMostDerivedTypeWinsATie) {
    FunctionsScript s("");
    TzodMainProgram* main = s.Main();
    auto* base = main->Table()->AddNew<TClassSymbol>(UnicodeString(u"TA"), nullptr);
    base->InheritFrom(main->TypTObject);
    auto* child = main->Table()->AddNew<TClassSymbol>(UnicodeString(u"TB"), nullptr);
    child->InheritFrom(base);
    // Adds the same overloaded method M(i: Integer) to the given class, so that the two candidates
    // differ only in their owner.
    auto add = [&](TClassSymbol* owner) {
        auto m = MakeRef<TMethodSymbol>(UnicodeString(u"M"), fkProcedure, owner, cvPublic, false, int16_t(1));
        m->AddParam(MakeRef<TParamSymbol>(UnicodeString(u"i"), main->TypInteger));
        m->SetIsOverloaded(true);
        // The pointer is saved before detach empties m; after that the class owns the method.
        TMethodSymbol* raw = m.get();
        owner->AddMethod(m.detach());
        return raw;
    };
    TMethodSymbol* inBase = add(base);
    TMethodSymbol* inChild = add(child);
    auto compiler = MakeRef<TzodCompiler>();
    compiler->CurrentProg = main;
    compiler->Msgs = &main->Msgs();
    TFuncSymbolList overloads;
    // Starting from the child's method, the search also gathers the inherited one, hence two
    // entries.
    compiler->CollectMethodOverloads(inChild, overloads);
    ASSERT_EQ(overloads.size(), 2u);
    // The call begins on the base method, so finding inChild afterwards proves that the resolver
    // moved it. Both candidates match Integer exactly, and the tie goes to the derived class
    // without a message.
    RefPtr<TFuncExprBase> call = MakeRef<TFuncSimpleExpr>(main, NullScriptPos, inBase);
    call->AddArg(TConstExpr::CreateIntegerValue(main, 1));
    ASSERT_TRUE(compiler->ResolveOverload(call, overloads, nullptr, nullptr));
    EXPECT_EQ(call->FuncSym, inChild);
    EXPECT_EQ(main->Msgs().Count(), 0);
    compiler->CurrentProg = nullptr;
    compiler->Msgs = nullptr;
}

TEST(ZodFunctionsCompiler, HiddenMembersAreReportedAndStillFound) {
    FunctionsScript s("");
    TzodMainProgram* main = s.Main();
    auto* cls = main->Table()->AddNew<TClassSymbol>(UnicodeString(u"TSecret"), nullptr);
    cls->AddField(MakeRef<TFieldSymbol>(UnicodeString(u"FHidden"), main->TypInteger, cvPrivate).detach());
    auto compiler = MakeRef<TzodCompiler>();
    compiler->CurrentProg = main;
    // Sends the compiler's messages to the program's own list, which Messages reads.
    compiler->Msgs = &main->Msgs();
    TScriptPos pos = TScriptPos::Create(main->SourceList.MainScript()->SourceFile.get(), 2, 4);
    // The field is returned although an error is reported, so a caller cannot take a non-null
    // result to mean that access was allowed.
    EXPECT_NE(compiler->FindMemberSymbol(cls, u"FHidden", pos), nullptr);
    EXPECT_EQ(s.Messages(), "Syntax Error: Member symbol \"FHidden\" is not visible from this scope [line: 2, column: 4]\n");
    compiler->CurrentStructure = cls; // from inside the class it is visible
    EXPECT_NE(compiler->FindMemberSymbol(cls, u"FHidden", pos), nullptr);
    // The count is still 1: the second lookup, made from inside the class, added nothing.
    EXPECT_EQ(main->Msgs().Count(), 1);
    compiler->CurrentStructure = nullptr;
    compiler->CurrentProg = nullptr;
    compiler->Msgs = nullptr;
}

TEST(ZodFunctionsRegistry, StaticMethodsJoinTheirType) {
    FunctionsScript s("");
    TzodMainProgram* main = s.Main();
    auto* rec = main->Table()->AddNew<TRecordSymbol>(UnicodeString(u"TRec"), nullptr);
    // With an owning type and rfStaticMethod the function becomes a member of the record, so it is
    // looked up in the record's members below.
    TInternalFunction::Create<TSq>(main->Table(), u"Sq2", {u"i", u"Integer"}, u"Integer", rfStaticMethod | rfStateless,
                                   rec);
    auto* m = As<TMagicStaticMethodSymbol>(rec->Members->FindLocal(u"Sq2"));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->IsStatic());
    EXPECT_TRUE(m->IsClassMethod());
    EXPECT_TRUE(m->IsStateless());
    EXPECT_EQ(MagicFunctionOf(m), m->InternalFunction);
    // A static method already belongs to a type, so asking for a helper name as well is refused
    // with an exception.
    EXPECT_THROW(TInternalFunction::Create<TSq>(main->Table(), u"Sq3", {u"i", u"Integer"}, u"Integer", rfStaticMethod,
                                                rec, u"Helper"),
                 Exception);
}

// A function type taking and answering an Integer, and a constant holding a
// pointer to a function of that type.
struct PointerFixture : FunctionsScript {
    // AddTestFunctions registers another symbol of the same name; this one is added to the main
    // program's table and used here by pointer, not by name.
    TFuncSymbol* funcType;
    PointerFixture() : FunctionsScript("") {
        funcType = Main()->Table()->AddNew<TFuncSymbol>(UnicodeString(u"TIntFunc"), fkFunction, int16_t(-1));
        funcType->AddParam(MakeRef<TParamSymbol>(UnicodeString(u"x"), Main()->TypInteger));
        funcType->SetType(Main()->TypInteger);
        funcType->SetIsType();
    }
    // The pointer is wrapped in a constant node typed as funcType, from which the call knows its
    // parameter and result. A nil pointer can be wrapped too, and then fails only on evaluation.
    RefPtr<TFuncPtrExpr> CallThrough(const Variant& pointer, int64_t arg) {
        auto code = MakeRef<TConstExpr>(Main(), pointer, funcType);
        auto call = MakeRef<TFuncPtrExpr>(Main(), NullScriptPos, std::move(code));
        call->AddArg(TConstExpr::CreateIntegerValue(Main(), arg));
        call->Initialize(Main());
        return call;
    }
};

TEST(ZodFunctionsCalls, FunctionPointers) {
    PointerFixture f;
    auto exec = f.prog->BeginNewExecution();
    TzodExecution* e = exec->ExecutionObject();

    auto twice = MakeRef<TFuncSimpleExpr>(f.Main(), NullScriptPos, f.Func(u"Twice"));
    // The referenced call has no argument and was not initialized; only its target function
    // matters, since the reference does not perform the call.
    auto ref = MakeRef<TFuncRefExpr>(f.Main(), twice);
    EXPECT_EQ(ref->Typ(), f.Func(u"Twice"));
    Variant pointer;
    ref->EvalAsVariant(e, pointer);
    ASSERT_NE(TFuncPointer::FromVariant(pointer), nullptr);

    auto call = f.CallThrough(pointer, 21);
    EXPECT_EQ(call->EvalAsInteger(e), 42);
    EXPECT_EQ(call->EvalValue(e).ToInt64(), 42);
    // Both evaluations gave back their frames, so only the main program's own data is left on the
    // stack.
    EXPECT_EQ(e->Stack.StackPointer, f.Main()->DataSize());

    // Two pointers to one function are the same function.
    Variant other;
    // Evaluating the reference again may give another pointer object, so equality is asked through
    // SameFunc and not by comparing addresses.
    ref->EvalAsVariant(e, other);
    EXPECT_TRUE(TFuncPointer::FromVariant(pointer)->SameFunc(other));

    // A pointer to a magic function.
    auto sq = CreateMagicFuncExpr(f.Main(), NullScriptPos, f.Func(u"Sq"));
    auto sqRef = MakeRef<TFuncRefExpr>(f.Main(), sq);
    Variant sqPointer;
    sqRef->EvalAsVariant(e, sqPointer);
    EXPECT_EQ(f.CallThrough(sqPointer, 7)->EvalAsInteger(e), 49);
    EXPECT_FALSE(TFuncPointer::FromVariant(pointer)->SameFunc(sqPointer));

    // A reference to a call through a pointer is the pointer itself.
    auto again = MakeRef<TFuncRefExpr>(f.Main(), f.CallThrough(pointer, 0));
    Variant same;
    again->EvalAsVariant(e, same);
    EXPECT_EQ(same.AsInterfaceUnchecked(), pointer.AsInterfaceUnchecked());

    auto nilCall = f.CallThrough(Variant(static_cast<IInterface*>(nullptr)), 1);
    try {
        nilCall->EvalAsInteger(e);
        FAIL() << "no error";
    } catch (const EScriptError& err) {
        EXPECT_EQ(err.Message(), UnicodeString(u"Function pointer is nil"));
    }
    exec->EndProgram();
}

TEST(ZodFunctionsCalls, StackGrowthLimitLeavesTheFrameClean) {
    FunctionsScript s("");
    auto exec = s.prog->BeginNewExecution();
    TzodExecution* e = exec->ExecutionObject();
    auto call = MakeRef<TFuncSimpleExpr>(s.Main(), NullScriptPos, s.Func(u"Twice"));
    call->AddArg(TConstExpr::CreateIntegerValue(s.Main(), 1));
    call->Initialize(s.Main());
    // The stack is full: the frame does not fit.
    int32_t sp = e->Stack.StackPointer;
    // Both values are saved because the test fakes a full stack and must put it back before the
    // execution can be used again.
    int32_t maxCells = e->Stack.MaxCells;
    e->Stack.StackPointer = e->Stack.AllocatedCells;
    // With the limit equal to what is allocated, the stack can neither hold the new frame nor grow
    // to make room.
    e->Stack.MaxCells = e->Stack.AllocatedCells;
    EXPECT_THROW(call->EvalAsInteger(e), EScriptStackException);
    // The pointer is back where it was before the failed call, so no half-built frame remains.
    EXPECT_EQ(e->Stack.StackPointer, e->Stack.AllocatedCells);
    e->Stack.StackPointer = sp;
    e->Stack.MaxCells = maxCells;
    // The same node works once there is room again, so the failure left nothing behind in it
    // either. 1 doubled gives 2.
    EXPECT_EQ(call->EvalAsInteger(e), 2);
    exec->EndProgram();
}

TEST(ZodFunctionsCalls, RetargetToAMagicFunctionBuildsAMagicNode) {
    FunctionsScript s("");
    auto call = MakeRef<TFuncSimpleExpr>(s.Main(), NullScriptPos, s.Func(u"Twice"));
    call->AddArg(TConstExpr::CreateIntegerValue(s.Main(), 5));
    // A magic function needs another node class, so a new node is returned and the argument moves
    // over: one argument in the new node, none in the old. Continue with the returned node, not
    // with call.
    RefPtr<TFuncExprBase> n = call->Retarget(s.Main(), s.Func(u"Sq"));
    ASSERT_TRUE(n->IsExactly<TMagicIntFuncExpr>());
    EXPECT_EQ(n->ArgCount(), 1);
    EXPECT_EQ(call->ArgCount(), 0);
    auto exec = s.prog->BeginNewExecution();
    EXPECT_EQ(n->EvalAsInteger(exec->ExecutionObject()), 25);
    exec->EndProgram();
    // Between plain functions the node stays and takes the new type.
    auto plain = MakeRef<TFuncSimpleExpr>(s.Main(), NullScriptPos, s.Func(u"Twice"));
    // Both functions run in a frame, so the same node can serve; its type changes from Integer to
    // String.
    EXPECT_EQ(plain->Retarget(s.Main(), s.Func(u"Join3")).get(), plain.get());
    EXPECT_EQ(plain->Typ(), s.Main()->TypString);
}

TEST(ZodFunctionsCalls, OverloadsHelperAgreesOnTheNextParameter) {
    FunctionsScript s("");
    TFuncSymbolList which, opt;
    s.Main()->Table()->EnumerateSymbolsOfNameInScope(u"Which", [&](TSymbol* x) {
        which.push_back(x->AsFuncSymbol());
        // Returning false lets the enumeration continue, so the list receives more than the first
        // overload found.
        return false;
    });
    s.Main()->Table()->EnumerateSymbolsOfNameInScope(u"Opt", [&](TSymbol* x) {
        opt.push_back(x->AsFuncSymbol());
        return false;
    });
    TExprNodeList none;
    EXPECT_EQ(TFuncExprOverloadsHelper(&none, &which).NextParamSymbol(), nullptr); // types differ
    TFuncSymbolList twoInts;
    // The same overload twice stands for candidates that agree on their next parameter, in which
    // case that parameter is returned.
    twoInts.push_back(which[0]);
    twoInts.push_back(which[0]);
    EXPECT_EQ(TFuncExprOverloadsHelper(&none, &twoInts).NextParamSymbol(), which[0]->GetParam(0));
    TExprNodeList one;
    // An empty entry is enough here: one argument counts as given, so the question is about the
    // second parameter.
    one.Add(nullptr);
    EXPECT_EQ(TFuncExprOverloadsHelper(&one, &opt).NextParamSymbol(), nullptr); // Opt(s) has no second
}

// ---------------------------------------------------------------------------
// The registry

class TRegTest : public TInternalMagicIntFunction {
public:
    int64_t DoEvalAsInteger(const TExprBaseListExec&) override { return 7; }
};

// The table belongs to the host's configuration, so the host has to outlive every use of the
// returned pointer.
TSystemSymbolTable* NewSystemTable(TDadadaVizAvador& host) {
    host.Compile(u"");
    return host.Config().GetSystemTable();
}

TEST(ZodFunctionsRegistry, SharedTableIsBuiltOncePerSystemTable) {
    // Goes into the unit shared by the whole process, so the function remains registered for tests
    // that run later.
    RegisterInternalFunction<TRegTest>(u"RegTestSeven", {}, u"Integer", rfStateless);
    TInternalUnit* unit = GetInternalUnit();
    EXPECT_EQ(unit->GetUnitName(), UnicodeString(u"Internal"));
    EXPECT_EQ(unit->GetUnitFlags(), ufImplicitUse);
    EXPECT_EQ(unit->GetDependencies().Count(), 0);

    TDadadaVizAvador host;
    TSystemSymbolTable* sys = NewSystemTable(host);
    TUnitMainSymbols mains;
    // Each compilation gets a table of its own, but both lead to one shared table, so looking up
    // RegTestSeven in either finds the identical symbol.
    RefPtr<TSymbolTable> a = unit->GetUnitTable(sys, &mains, nullptr);
    TStaticSymbolTable* shared = unit->SharedTable();
    RefPtr<TSymbolTable> b = unit->GetUnitTable(sys, &mains, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(unit->SharedTable(), shared);
    TSymbol* seven = a->FindSymbol(u"RegTestSeven", cvMagic);
    ASSERT_NE(seven, nullptr);
    EXPECT_TRUE(seven->IsExactly<TMagicFuncSymbol>());
    EXPECT_TRUE(seven->AsFuncSymbol()->IsStateless());
    EXPECT_EQ(b->FindSymbol(u"RegTestSeven", cvMagic), seven);

    TDadadaVizAvador other;
    other.Config().SetResultType(nullptr);
    TSystemSymbolTable* sys2 = NewSystemTable(other);
    ASSERT_NE(sys2, sys);
    // A different system table forces a new shared table, since the symbols built for the first
    // one refer to that one's types. RegTestSeven is therefore a different symbol here.
    RefPtr<TSymbolTable> c = unit->GetUnitTable(sys2, &mains, nullptr);
    EXPECT_NE(unit->SharedTable(), shared);
    EXPECT_NE(c->FindSymbol(u"RegTestSeven", cvMagic), seven);
}

TEST(ZodFunctionsRegistry, UnknownTypeFailsEveryBuildWithTheFunctionName) {
    TInternalUnit unit; // a registry of its own
    TRegisteredInternalFunction rif;
    rif.FuncClass = &InternalFunctionClass<TRegTest>;
    rif.FuncName = u"Broken";
    rif.FuncType = u"NoSuchType";
    unit.AddInternalFunction(rif);
    TDadadaVizAvador host;
    TSystemSymbolTable* sys = NewSystemTable(host);
    TUnitMainSymbols mains;
    // Runs twice to show that a failed build leaves no partial table behind: the second attempt
    // starts again and fails with the same message.
    for (int i = 0; i < 2; ++i) {
        try {
            unit.GetUnitTable(sys, &mains, nullptr);
            FAIL() << "no error";
        } catch (const Exception& e) {
            // The original error is kept on the second line, with the name of the function being
            // registered put in front.
            EXPECT_EQ(e.Message(), UnicodeString(u"AddInternalFunctions failed on Broken\r\nType \"NoSuchType\" unknown"));
        }
        EXPECT_EQ(unit.SharedTable(), nullptr);
    }
}

TEST(ZodFunctionsRegistry, ProceduresAndTheirParameters) {
    TInternalUnit unit;
    int symbolProcs = 0, operatorProcs = 0;
    // The counters tell the two kinds of procedure apart: one adds symbols to the shared table,
    // the other adds operators to the table of each compilation.
    unit.AddSymbolsRegistrationProc([&](TSystemSymbolTable*, TUnitMainSymbols*, TSymbolTable*) { ++symbolProcs; });
    unit.AddOperatorsRegistrationProc([&](TSystemSymbolTable*, TSymbolTable*, TOperators*) { ++operatorProcs; });
    TRegisteredInternalFunction rif;
    rif.FuncClass = &InternalFunctionClass<TIncBy>;
    rif.FuncName = u"RegIncBy";
    rif.Params = ParseParamArray({u"@v", u"Integer", u"n=1", u"Integer"});
    rif.Flags = rfDeprecated;
    unit.AddInternalFunction(rif);
    TDadadaVizAvador host;
    TSystemSymbolTable* sys = NewSystemTable(host);
    TUnitMainSymbols mains;
    RefPtr<TSymbolTable> t = unit.GetUnitTable(sys, &mains, nullptr);
    // A second request with the same system table, made only to let the counters differ: 1 for
    // symbols, 2 for operators.
    unit.GetUnitTable(sys, &mains, nullptr);
    EXPECT_EQ(symbolProcs, 1);   // once per shared table
    EXPECT_EQ(operatorProcs, 2); // once per compilation's table
    TFuncSymbol* f = t->FindSymbol(u"RegIncBy", cvMagic)->AsFuncSymbol();
    EXPECT_EQ(f->Kind, fkProcedure);
    EXPECT_TRUE(f->GetParam(0)->IsExactly<TVarParamSymbol>());
    EXPECT_TRUE(f->GetParam(1)->IsExactly<TParamSymbolWithDefaultValue>());
    // The flag carries no text of its own, yet the symbol ends up with a non-empty deprecation
    // message.
    EXPECT_FALSE(f->DeprecatedMessage.empty());
    // No FuncType was set, so the description says procedure; it also shows "@v" as var and "n=1"
    // as a typed default.
    EXPECT_EQ(f->GetDescription(), UnicodeString(u"procedure RegIncBy(var v: Integer; n: Integer = 1)"));
}

TEST(ZodFunctionsRegistry, ConcurrentCompilationsShareOneTable) {
    RegisterInternalFunctions(); // idempotent
    RegisterInternalFunctions();
    TInternalUnit* unit = GetInternalUnit();
    TDadadaVizAvador host;
    TSystemSymbolTable* sys = NewSystemTable(host);
    std::vector<std::thread> threads;
    // Sized in advance so that each thread writes only its own element and the vector never
    // reallocates while they run.
    std::vector<RefPtr<TSymbolTable>> tables(4);
    for (size_t i = 0; i < tables.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread has a unit list of its own; the registry unit and the system table are
            // what they share.
            TUnitMainSymbols mains;
            tables[i] = unit->GetUnitTable(sys, &mains, nullptr);
        });
    // Joined before the tables are read, so that all the writes are finished and visible here.
    for (auto& t : threads) t.join();
    for (auto& t : tables) EXPECT_EQ(static_cast<TLinkedSymbolTable*>(t.get())->SharedTableObject, unit->SharedTable());
}

TEST(ZodFunctionsRegistry, AbsHandlersAnswerInOrder) {
    TInternalUnit unit;
    FunctionsScript s("");
    EXPECT_EQ(unit.HandleAbs(nullptr, TConstExpr::CreateIntegerValue(s.Main(), 1)), nullptr);
    // A null answer means "not mine" and passes the argument to the next handler in the order of
    // registration. The second one accepts and hands the argument itself back.
    unit.AddAbsHandler([](TSymbolTable*, RefPtr<TTypedExpr>&) { return RefPtr<TTypedExpr>(); });
    unit.AddAbsHandler([](TSymbolTable*, RefPtr<TTypedExpr>& arg) { return std::move(arg); });
    auto arg = TConstExpr::CreateIntegerValue(s.Main(), 2);
    EXPECT_EQ(unit.HandleAbs(nullptr, arg).get(), arg.get());
}

// ---------------------------------------------------------------------------
// Units

class TNamedUnit : public TInterfacedSelfObject, public virtual IzodUnit {
public:
    explicit TNamedUnit(const char16_t* name) : Name(name) {}
    UnicodeString GetUnitName() override { return Name; }
    // The list tests look only at names and positions, so no symbol table is needed.
    RefPtr<TSymbolTable> GetUnitTable(TSystemSymbolTable*, TUnitMainSymbols*, TOperators*) override { return nullptr; }
    TStrings& GetDependencies() override { return Deps; }
    TzodUnitFlags GetUnitFlags() override { return 0; }
    UnicodeString GetDeprecatedMessage() override { return {}; }
    UnicodeString Name;
    TStringList Deps;
};

TEST(ZodFunctionsUnits, UnitList) {
    TIzodUnitList list;
    list.push_back(MakeRef<TNamedUnit>(u"Alpha"));
    list.push_back(MakeRef<TNamedUnit>(u"beta"));
    // Names are compared without regard to case, so "BETA" finds "beta" at index 1; a name that is
    // not in the list gives -1.
    EXPECT_EQ(list.IndexOfName(u"BETA"), 1);
    EXPECT_EQ(list.IndexOfName(u"gamma"), -1);
    EXPECT_EQ(list.IndexOf(list[0].get()), 0);
    EXPECT_EQ(list.FindDuplicateUnitName(), UnicodeString());
    // Adding the list to itself must read the two original entries while appending to the same
    // container. Duplicates are not filtered out, so four remain.
    list.AddUnits(list);
    EXPECT_EQ(list.size(), 4u);
    // Both names now occur twice, and the one that comes first in the list is reported.
    EXPECT_EQ(list.FindDuplicateUnitName(), UnicodeString(u"Alpha"));
}

TEST(ZodFunctionsUnits, SourceUnitReferencesTheSystemUnits) {
    FunctionsScript s("");
    TUnitMainSymbols& mains = s.Main()->UnitMains();
    auto unit = MakeRef<TSourceUnit>(UnicodeString(u"MyUnit"), &mains, &s.Main()->CellAllocator);
    EXPECT_EQ(unit->GetUnitName(), UnicodeString(u"MyUnit"));
    EXPECT_EQ(unit->GetUnitFlags(), ufOwnsSymbolTable);
    // Constructing the unit has already entered its symbol in the program's list, with no separate
    // registration step.
    EXPECT_EQ(mains.Find(u"MyUnit"), unit->Symbol.get());
    ASSERT_TRUE(unit->Symbol->ImplementationScope);
    // The system unit is visible from the implementation part from the start, without a uses
    // clause.
    EXPECT_NE(unit->Symbol->ImplementationScope->FindLocal(u"System", TUnitSymbol::StaticClass()), nullptr);
    // The arguments may be null because a source unit hands out its own declaration table, in
    // keeping with the ufOwnsSymbolTable flag.
    EXPECT_EQ(unit->GetUnitTable(nullptr, nullptr, nullptr).get(), unit->Symbol->DeclTable.get());
}

} // namespace
