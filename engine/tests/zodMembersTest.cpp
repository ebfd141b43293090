/*
 * Tests expression nodes on two levels. Some tests build a node by hand on top of a compiled,
 * often empty, program and evaluate it with that program's execution. Others compile a script,
 * search the main program's tree for the node class the compiler should have picked, and in some
 * cases run it and compare the output. The Program helper carries both uses: it holds the host,
 * the compiled program and an execution that is created but not run.
 */
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodCompilerUtils.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodExprsProgramInfo.h"
#include "zodFunctions.h"
#include "zodMethodExprs.h"
#include "zodScriptObjects.h"

using namespace zod;

namespace {

// Members are destroyed in reverse order, so the execution goes before the program and the program
// before the host that compiled it.
struct Program {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;
    RefPtr<IzodProgramExecution> exec;
    explicit Program(const char* text = "") {
        prog = host.Compile(UnicodeString(text));
        // With compile errors exec stays null, so Exec() may be called only for text that
        // compiles.
        if (prog->Msgs().ErrorCount() == 0) exec = prog->CreateNewExecution();
    }
    TzodMainProgram* Main() { return prog->ProgramObject(); }
    TzodExecution* Exec() { return exec->ExecutionObject(); }
    bool Holds(TClass cls) {
        auto finder = MakeRef<TRecursiveHasSubExprClass>(cls);
        return finder->HasSubExprClass(Main()->Expr.get());
    }
    // Goes through prog->Execute() and not through exec. The check on the error count is
    // non-fatal, and a missing result object reads as an empty string. Line ends stay CR LF, which
    // is why expected texts contain \r\n.
    std::string Run() {
        EXPECT_EQ(Main()->Msgs().ErrorCount(), 0);
        auto e = prog->Execute();
        return e->Result() ? e->Result()->ToUTF8String() : std::string();
    }
};

// The static type is passed apart from the value, so a test can wrap an integer or a string as a
// Variant constant and leave the node to sort out the kind when it is evaluated.
RefPtr<TTypedExpr> Const(TzodProgram* prog, const Variant& v, TTypeSymbol* typ) {
    return MakeRef<TConstExpr>(prog, v, typ);
}

// Host-side body for the interface test; it ignores the object it is handed, so a result of 42
// shows only that this body was reached.
class TAnswerMethod : public TInternalMethod {
    ZOD_CLASS(TAnswerMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*&) override { info.SetResultAsInteger(42); }
};

} // namespace

// ---------------------------------------------------------------------------
// Ord and enumeration names

TEST(ZodTestNodes, OrdOfVariantsAndStrings) {
    Program p;
    TzodMainProgram* prog = p.Main();
    struct Case {
        Variant value;
        int64_t expected;
    };
    // Floats round to the even neighbour on a tie (2.5 gives 2, 3.5 gives 4), a string yields its
    // first character and an empty string 0.
    const Case cases[] = {
        {Variant(2.5), 2}, {Variant(3.5), 4}, {Variant(-2.5), -2}, {Variant(int64_t(7)), 7},
        {Variant(true), 1}, {Variant(UnicodeString(u"A")), 65}, {Variant(UnicodeString()), 0},
    };
    for (const Case& c : cases) {
        auto ord = MakeRef<TOrdExpr>(prog, NullScriptPos, Const(prog, c.value, prog->TypVariant));
        EXPECT_EQ(ord->EvalAsInteger(p.Exec()), c.expected) << VariantToString(c.value).toUtf8();
    }
    // A date, Null, an unassigned Variant and a float far beyond 64 bits have no ordinal.
    // Returning normally is a failure too, hence the ADD_FAILURE after the call.
    for (const Variant& bad : {Variant::FromDate(1.5), Variant::Null(), Variant(), Variant(1e300)}) {
        auto ord = MakeRef<TOrdExpr>(prog, NullScriptPos, Const(prog, bad, prog->TypVariant));
        try {
            ord->EvalAsInteger(p.Exec());
            ADD_FAILURE() << "no error";
        } catch (const EScriptError& e) {
            EXPECT_EQ(e.Message().toUtf8(), "Ordinal expected");
        }
    }
    // A surrogate pair counts as its code point; a lone high surrogate as itself.
    UnicodeString smiley;
    // The pair decodes as 0x10000 + 0x3D * 0x400 + 0x200 = 128512.
    smiley += char16_t(0xD83D);
    smiley += char16_t(0xDE00);
    auto pair = MakeRef<TOrdStrExpr>(prog, NullScriptPos, Const(prog, Variant(smiley), prog->TypString));
    EXPECT_EQ(pair->EvalAsInteger(p.Exec()), 128512);
    UnicodeString lone;
    lone += char16_t(0xD83D);
    auto single = MakeRef<TOrdStrExpr>(prog, NullScriptPos, Const(prog, Variant(lone), prog->TypString));
    EXPECT_EQ(single->EvalAsInteger(p.Exec()), 0xD83D);
}

TEST(ZodTestNodes, EnumerationNamesOfValuesWithoutElement) {
    // Red is 0 and Green 5, so 3 lies between the two without being an element.
    Program p("type TColor = (Red, Green = 5);");
    TzodMainProgram* prog = p.Main();
    auto* color = As<TEnumerationSymbol>(prog->Table()->FindTypeSymbol(u"TColor", cvMagic));
    ASSERT_TRUE(color);
    auto name = [&](int64_t v, bool qualified) {
        RefPtr<TTypedExpr> operand = TConstExpr::CreateTypedIntegerValue(prog, color, v);
        // Both arms are converted to RefPtr<TTypedExpr> because the conditional operator needs one
        // common type.
        RefPtr<TTypedExpr> e = qualified
                                   ? RefPtr<TTypedExpr>(MakeRef<TEnumerationElementQualifiedNameExpr>(prog, NullScriptPos, operand))
                                   : RefPtr<TTypedExpr>(MakeRef<TEnumerationElementNameExpr>(prog, NullScriptPos, operand));
        return e->EvalAsStringValue(p.Exec()).toUtf8();
    };
    EXPECT_EQ(name(5, false), "Green");
    EXPECT_EQ(name(5, true), "TColor.Green");
    EXPECT_EQ(name(3, false), "?");
    EXPECT_EQ(name(3, true), "TColor.?");
}

// ---------------------------------------------------------------------------
// Membership and containment: the optimised forms

TEST(ZodTestNodes, InBecomesItsFasterForms) {
    struct Case {
        const char* text;
        TClass cls;
        const char* output;
    };
    // Each row names the node class expected for its operands. In the first, the set holds
    // ordinals 0, 2 and 3, so c (2) is in and b (1) is not. The variable j in [j, 5] keeps the
    // general TInOpExpr, while the constant [1, 5..9] gets the integer form.
    const Case cases[] = {
        {"type TE = (a, b, c, d); var e := c; PrintLn(e in [a, c..d]); PrintLn(b in [a, c..d]);",
         TBitwiseInOpExpr::StaticClass(), "True\r\nFalse\r\n"},
        {"var s := 'x'; PrintLn(s in ['a', 'w'..'y']);", TStringInOpExpr::StaticClass(), "True\r\n"},
        {"var i := 7; PrintLn(i in [1, 5..9]);", TIntegerInOpExpr::StaticClass(), "True\r\n"},
        {"var i := 7; var j := 3; PrintLn(i in [j, 5]);", TInOpExpr::StaticClass(), "False\r\n"},
        {"var s := 'bc'; PrintLn(s in 'abcd');", TVarStringInConstStringExpr::StaticClass(), "True\r\n"},
        {"var s := 'bc'; PrintLn('c' in s);", TConstStringInVarStringExpr::StaticClass(), "True\r\n"},
    };
    for (const Case& c : cases) {
        Program p(c.text);
        // Hints and warnings count here as well, not just errors, and a failure leaves the whole
        // test, skipping the remaining rows.
        ASSERT_EQ(p.Main()->Msgs().Count(), 0) << c.text << ": " << p.Main()->Msgs().AllMessagesText().toUtf8();
        EXPECT_TRUE(p.Holds(c.cls)) << c.text;
        EXPECT_EQ(p.Run(), c.output) << c.text;
    }
    // The general node stays when its forms do not apply.
    Program general("var i := 7; var j := 3; PrintLn(i in [j, 5]);");
    // The row above shows only that a TInOpExpr is present; this shows that no integer form sits
    // in the tree as well.
    EXPECT_FALSE(general.Holds(TIntegerInOpExpr::StaticClass()));
}

// ---------------------------------------------------------------------------
// Interface method calls (scripts cannot declare interfaces yet)

TEST(ZodMethodExprs, InterfaceCallsRunTheImplementingMethod) {
    Program p;
    TzodMainProgram* prog = p.Main();
    TSymbolTable* table = prog->Table();

    auto intf = MakeRef<TInterfaceSymbol>(u"IAnswer", nullptr);
    intf->InheritFrom(prog->TypInterface);
    RefPtr<TMethodSymbol> intfMeth = TMethodSymbol::CreateFromSpec(table, mkFunction, 0, u"Answer", {}, u"Integer",
                                                                   intf.get(), cvPublic, false);
    // Taken before detach() hands the reference over to the interface; the calls below still need
    // the symbol.
    TMethodSymbol* answer = intfMeth.get();
    intf->AddMethod(intfMeth.detach());

    auto cls = MakeRef<TClassSymbol>(u"TAnswer", nullptr);
    cls->InheritFrom(prog->TypTObject);
    // Registered under the same name, parameters and result type as the interface's method, and
    // before AddInterface, which has to find an implementation in the class.
    TInternalMethod::Create<TAnswerMethod>(mkFunction, 0, u"Answer", std::vector<UnicodeString>{}, u"Integer",
                                           cls.get(), cvPublic, table);
    cls->Initialize(prog->Msgs());
    TMethodSymbol* missing = nullptr;
    ASSERT_TRUE(cls->AddInterface(intf.get(), cvPublic, missing));

    RefPtr<TScriptObjInstance> obj = TScriptObjInstance::Create(cls.get(), nullptr);
    const TResolvedInterface* resolved = FindResolvedInterface(cls.get(), intf.get());
    ASSERT_TRUE(resolved);
    RefPtr<IScriptObjInterface> ref = ScriptObjectModel().NewInterface(obj.get(), *resolved);

    RefPtr<TFuncExprBase> call = CreateBoundInterfaceMethodExpr(prog, answer, ref.get());
    ASSERT_TRUE(call->IsExactly<TMethodInterfaceExpr>());
    call->Initialize(prog);
    EXPECT_EQ(call->EvalAsInteger(p.Exec()), 42);

    // Building and initialising a call on a nil interface succeeds; the error belongs to
    // evaluation.
    RefPtr<TFuncExprBase> nilCall = CreateBoundInterfaceMethodExpr(prog, answer, nullptr);
    nilCall->Initialize(prog);
    try {
        nilCall->EvalAsInteger(p.Exec());
        ADD_FAILURE() << "no error";
    } catch (const EScriptError& e) {
        EXPECT_EQ(e.Message().toUtf8(), "Interface is nil");
    }
    // The Self slot is given back after the call, also after the error.
    EXPECT_TRUE(p.Exec()->SelfObjectSlot.IsClear());
}

// ---------------------------------------------------------------------------
// Method calls through scripts: nodes picked and the Self slot

TEST(ZodMethodExprs, CallsOfTheSystemClasses) {
    struct Case {
        const char* text;
        TClass cls;
    };
    // These programs are compiled but not run; only the chosen node matters. A null class marks
    // the row that must not compile: Message is looked up on a TObject variable, where it is not
    // accessible.
    const Case cases[] = {
        {"var o := TObject.Create;", TConstructorStaticDefaultExpr::StaticClass()},
        {"var e := Exception.Create('x');", TConstructorStaticExpr::StaticClass()},
        {"var e := Exception.Create('x'); e.Destroy;", TDestructorVirtualExpr::StaticClass()},
        {"var e := Exception.Create('x'); e.Free;", TMethodStaticExpr::StaticClass()},
        {"var e := Exception.Create('x'); PrintLn(e.ClassName);", TClassMethodStaticExpr::StaticClass()},
        {"var e := Exception.Create('x'); PrintLn(e.StackTrace);", TMethodStaticExpr::StaticClass()},
        {"var o : TObject; PrintLn(o.Message);", nullptr},
    };
    for (const Case& c : cases) {
        Program p(c.text);
        if (!c.cls) {
            EXPECT_NE(p.Main()->Msgs().AllMessagesText().toUtf8().find(
                          "There is no accessible member with name \"Message\""),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(p.Main()->Msgs().Count(), 0) << c.text << ": " << p.Main()->Msgs().AllMessagesText().toUtf8();
        EXPECT_TRUE(p.Holds(c.cls)) << c.text;
    }
}

TEST(ZodMethodExprs, DestructorRunsOnceThroughFree) {
    // Both variables refer to one object, so f.Free meets an object that e.Free has already
    // destroyed. The error stops the script before 'again' is printed. Execute is called directly
    // because Run would drop the run-time messages.
    Program p("var e := Exception.Create('x'); var f := e; e.Free; PrintLn('freed'); f.Free; PrintLn('again');");
    auto exec = p.prog->Execute();
    EXPECT_EQ(exec->Result()->ToUTF8String(), "freed\r\n");
    EXPECT_NE(exec->RuntimeMsgs().AllMessagesText().toUtf8().find("Object already destroyed"), std::string::npos);
}
