/*
 * Builds call expressions from hand-made symbols and checks which node or method kind comes back
 * and which messages are reported on the way. Most tests start from a compiled program, which
 * supplies the main program object, its symbol table and its message list, and then pass symbols
 * straight to the helper functions. What decides a result is the owner of the method, its virtual,
 * static and class flags, the type of the object expression and the reference kind. Message checks
 * share one read position per program, so each check sees only what was reported since the
 * previous one.
 */
#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodCompilerUtils.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"
#include "zodMethodExprs.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

using scripttest::Utf8;

// Host and compiled program for one test. The host is declared before the program, so it is
// destroyed after it.
struct Program {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;
    explicit Program(const char* text = "") { prog = host.Compile(UnicodeString(text)); }
    TzodMainProgram* Main() { return prog->ProgramObject(); }
    TzodCompileMessageList& Msgs() { return prog->Msgs(); }
    // The texts of the messages added since the last call.
    std::vector<std::string> NewMessages() {
        std::vector<std::string> texts;
        // Reading starts at the stored position and then moves it to the end, so a message is
        // returned once. The first call also returns whatever the compilation itself reported.
        for (int32_t i = seen; i < Msgs().Count(); ++i) texts.push_back(Utf8(Msgs().Msgs(i)->FormattedText()));
        seen = Msgs().Count();
        return texts;
    }
    TTypeSymbol* Type(const char16_t* name) { return Main()->Table()->FindTypeSymbol(name, cvMagic); }
    int32_t seen = 0;
};

// Makes a public method at level 1 with no parameters or result type. Virtual, static and abstract
// flags are set afterwards by the test, and the owner may be null, which one test relies on.
RefPtr<TMethodSymbol> Method(const char16_t* name, TFuncKind kind, TCompositeTypeSymbol* owner,
                             bool isClassMethod = false) {
    return MakeRef<TMethodSymbol>(name, kind, owner, cvPublic, isClassMethod, int16_t(1));
}

std::vector<std::string> None() { return {}; }

// Gives the magic method in CallNodes an integer function class to be built from. The argument is
// evaluated once and kept, so squaring does not run its expression twice.
class TSquare : public TInternalMagicIntFunction {
public:
    int64_t DoEvalAsInteger(const TExprBaseListExec& args) override {
        int64_t v = args.GetAsInteger(0);
        return v * v;
    }
};

} // namespace

TEST(ZodCompilerUtils, ClassMethodCalls) {
    Program p;
    TzodMainProgram* prog = p.Main();
    auto cls = MakeRef<TClassSymbol>(u"TFoo", nullptr);
    // The two receivers differ in type: this one has the class itself as its type and stands for
    // an instance, the next has the metaclass and stands for a class reference.
    auto objExpr = MakeRef<TConstExpr>(prog, Variant(nullptr), cls.get());
    auto classExpr = MakeRef<TConstExpr>(prog, Variant(int64_t(1)), cls->MetaSymbol.get());

    auto doIt = Method(u"DoIt", fkProcedure, cls.get());
    auto virt = Method(u"Virt", fkFunction, cls.get());
    virt->SetIsVirtual(true);
    auto classProc = Method(u"Make", fkProcedure, cls.get(), true);
    auto classVirt = Method(u"MakeV", fkProcedure, cls.get(), true);
    classVirt->SetIsVirtual(true);
    auto staticMeth = Method(u"Helper", fkFunction, cls.get(), true);
    staticMeth->SetIsStatic();
    auto ctor = Method(u"Build", fkConstructor, cls.get());
    auto virtCtor = Method(u"BuildV", fkConstructor, cls.get());
    virtCtor->SetIsVirtual(true);
    auto dtor = Method(u"Destroy", fkDestructor, cls.get());
    dtor->SetIsVirtual(true);

    // The pointers are borrowed from the local references above, which must outlive the table.
    struct Case {
        TMethodSymbol* meth;
        TTypedExpr* expr;
        TRefKind refKind;
        bool forceStatic;
        TMethodExprKind kind;
        std::vector<std::string> messages;
    };
    // A kind is returned even when the call is wrong: DoIt on a class reference still gives
    // mekMethodStatic, with an error beside it. The wording of that error depends on the reference
    // kind, since only rkClassOfRef mentions constructors. Forcing static turns a virtual method,
    // constructor or destructor into its static kind.
    const Case cases[] = {
        {doIt.get(), objExpr.get(), rkObjRef, false, mekMethodStatic, None()},
        {virt.get(), objExpr.get(), rkObjRef, false, mekMethodVirtual, None()},
        // "inherited" calls are forced static.
        {virt.get(), objExpr.get(), rkObjRef, true, mekMethodStatic, None()},
        {doIt.get(), classExpr.get(), rkClassOfRef, false, mekMethodStatic,
         {"Syntax Error: Class method or constructor expected"}},
        {doIt.get(), classExpr.get(), rkObjRef, false, mekMethodStatic, {"Syntax Error: Class method expected"}},
        {classProc.get(), classExpr.get(), rkClassOfRef, false, mekClassMethodStatic, None()},
        {classVirt.get(), objExpr.get(), rkObjRef, false, mekClassMethodVirtual, None()},
        {staticMeth.get(), classExpr.get(), rkClassOfRef, false, mekFuncSimple, None()},
        {ctor.get(), classExpr.get(), rkClassOfRef, false, mekConstructorStatic, None()},
        {virtCtor.get(), classExpr.get(), rkClassOfRef, false, mekConstructorVirtual, None()},
        {virtCtor.get(), classExpr.get(), rkClassOfRef, true, mekConstructorStatic, None()},
        {ctor.get(), objExpr.get(), rkObjRef, false, mekConstructorStaticObj,
         {"Warning: Constructor invoked on instance outside of constructor"}},
        {virtCtor.get(), objExpr.get(), rkIntfRef, false, mekConstructorVirtualObj,
         {"Warning: Constructor invoked on instance outside of constructor"}},
        {dtor.get(), objExpr.get(), rkObjRef, false, mekDestructorVirtual, None()},
        {dtor.get(), classExpr.get(), rkClassOfRef, true, mekDestructorStatic,
         {"Syntax Error: Destructor can only be invoked on instance"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.meth->Name));
        EXPECT_EQ(SelectMethodExpr(prog, c.meth, c.expr, c.refKind, NullScriptPos, c.forceStatic), c.kind);
        // Must follow the selection, and has to run for every case, because an unread message
        // would show up in the next case.
        EXPECT_EQ(p.NewMessages(), c.messages);
    }

    // Inside a constructor's body, calling a constructor on an instance is
    // how an inherited or sibling constructor is reached.
    auto body = MakeRef<TzodProcedure>(prog);
    // The body, not the main program, is passed as the calling program below. The same constructor
    // and object gave a warning in the table above; here the kind is unchanged and the warning is
    // absent.
    body->BindToFuncSymbol(ctor.get());
    EXPECT_EQ(SelectMethodExpr(body.get(), ctor.get(), objExpr.get(), rkObjRef, NullScriptPos, false),
              mekConstructorStaticObj);
    EXPECT_EQ(p.NewMessages(), None());
    // Clears the link to the body so that the remaining checks run with a constructor that has no
    // executable.
    ctor->Executable = nullptr;

    // Instances of a static class cannot be had.
    cls->SetIsStatic(true);
    // The kind is the same as for an ordinary class; only the message differs. A class method
    // reached through the class reference stays allowed, as the last check shows.
    EXPECT_EQ(SelectMethodExpr(prog, doIt.get(), objExpr.get(), rkObjRef, NullScriptPos, false), mekMethodStatic);
    EXPECT_EQ(p.NewMessages(), std::vector<std::string>{"Syntax Error: Class \"TFoo\" is static, instantiation not allowed"});
    EXPECT_EQ(SelectMethodExpr(prog, classProc.get(), classExpr.get(), rkClassOfRef, NullScriptPos, false),
              mekClassMethodStatic);
    EXPECT_EQ(p.NewMessages(), None());
}

TEST(ZodCompilerUtils, OtherOwners) {
    Program p;
    TzodMainProgram* prog = p.Main();
    auto rec = MakeRef<TRecordSymbol>(u"TRec", nullptr);
    auto intf = MakeRef<TInterfaceSymbol>(u"IFoo", nullptr);
    auto cls = MakeRef<TClassSymbol>(u"TFoo", nullptr);
    auto intHelper = MakeRef<THelperSymbol>(u"TIntHelper", p.Type(u"Integer"), nullptr);
    auto clsHelper = MakeRef<THelperSymbol>(u"TFooHelper", cls.get(), nullptr);
    // One Integer constant serves every owner below, so the differences in kind come from the
    // method and its owner, not from the expression.
    auto expr = MakeRef<TConstExpr>(prog, Variant(int64_t(0)), p.Type(u"Integer"));

    auto recMeth = Method(u"M", fkProcedure, rec.get());
    auto recClassMeth = Method(u"C", fkProcedure, rec.get(), true);
    auto intfMeth = Method(u"M", fkProcedure, intf.get());
    auto intfAnon = Method(u"", fkProcedure, intf.get());
    auto intHelperMeth = Method(u"M", fkProcedure, intHelper.get());
    auto intHelperClass = Method(u"C", fkProcedure, intHelper.get(), true);
    auto clsHelperClass = Method(u"C", fkProcedure, clsHelper.get(), true);
    auto clsHelperStatic = Method(u"S", fkProcedure, clsHelper.get(), true);
    clsHelperStatic->SetIsStatic();

    // Class methods of records and of the Integer helper become plain function calls, while a
    // class method of a helper for a class stays a helper call. Marking that last one static makes
    // it a plain call too.
    const std::pair<TMethodSymbol*, TMethodExprKind> cases[] = {
        {recMeth.get(), mekRecordMethod},          {recClassMeth.get(), mekFuncSimple},
        {intfMeth.get(), mekMethodInterface},      {intfAnon.get(), mekMethodInterfaceAnonymous},
        {intHelperMeth.get(), mekHelperMethod},    {intHelperClass.get(), mekFuncSimple},
        {clsHelperClass.get(), mekHelperMethod},   {clsHelperStatic.get(), mekFuncSimple},
    };
    for (auto& [meth, kind] : cases) {
        SCOPED_TRACE(Utf8(meth->StructSymbol->Name + u"." + meth->Name));
        EXPECT_EQ(SelectMethodExpr(prog, meth, expr.get(), rkObjRef, NullScriptPos, false), kind);
    }
    // Read once after the loop, so it covers all the cases together.
    EXPECT_EQ(p.NewMessages(), None());

    // A method without an owner raises an exception instead of reporting a message. It is kept out
    // of the table because the trace there reads the owner's name.
    auto orphan = Method(u"Lost", fkProcedure, nullptr);
    EXPECT_THROW(SelectMethodExpr(prog, orphan.get(), expr.get(), rkObjRef, NullScriptPos, false), EAssertionFailed);
}

TEST(ZodCompilerUtils, AbstractClassErrorsAreDecidedAtTheEnd) {
    Program p;
    TzodMainProgram* prog = p.Main();
    auto cls = MakeRef<TClassSymbol>(u"TShape", nullptr);
    auto ctor = Method(u"Create", fkConstructor, cls.get());
    auto area = Method(u"Area", fkFunction, cls.get());
    area->SetIsAbstract(true);
    area->SetIsVirtual(true);
    auto classExpr = MakeRef<TConstExpr>(prog, Variant(int64_t(1)), cls->MetaSymbol.get());

    // A separate list replaces the program's own, so the test can move its state back and forth
    // and count from zero. The program only holds a pointer to it.
    TzodCompileMessageList msgs;
    prog->CompileMsgs = &msgs;
    cls->SetIsExplicitAbstract(true);
    // The two calls leave three messages: the constructor call adds the construction check, and
    // the call of the abstract method adds the abstract use check and an ordinary error. Only the
    // ordinary one counts at first.
    SelectMethodExpr(prog, ctor.get(), classExpr.get(), rkClassOfRef, NullScriptPos, false);
    SelectMethodExpr(prog, area.get(), classExpr.get(), rkClassOfRef, NullScriptPos, false);
    ASSERT_EQ(msgs.Count(), 3);
    EXPECT_TRUE(msgs.Msgs(0)->IsExactly<TCheckAbstractClassConstruction>());
    EXPECT_EQ(Utf8(msgs.Msgs(0)->Text()), "Error: Trying to create an instance of an abstract class");
    EXPECT_EQ(Utf8(msgs.Msgs(1)->Text()), "Error: Trying to use an abstract class");
    // While the compilation runs they do not count.
    EXPECT_EQ(msgs.ErrorCount(), 1); // "Class method or constructor expected"

    // Still abstract at the end: they stay and count.
    msgs.SetState(mlsCompleted);
    // The class is still abstract, so nothing is dropped, and completion raises the error count
    // from 1 to 3.
    msgs.DropInvalidMessages();
    EXPECT_EQ(msgs.Count(), 3);
    EXPECT_EQ(msgs.ErrorCount(), 3);

    // No longer abstract at the end (the method got its body later): gone.
    msgs.SetState(mlsInProgress);
    // The check looks at the class as it is when invalid messages are dropped, not as it was when
    // they were added. With the flag cleared, two of the three go and one remains.
    cls->SetIsExplicitAbstract(false);
    msgs.SetState(mlsCompleted);
    msgs.DropInvalidMessages();
    EXPECT_EQ(msgs.Count(), 1);
    EXPECT_EQ(msgs.ErrorCount(), 1);
    // The local list is destroyed before the program, so the pointer has to go back to the
    // program's own list first.
    prog->CompileMsgs = &prog->Msgs();
}

TEST(ZodCompilerUtils, IntToFloatConversion) {
    Program p("var i := 1; var s := 'a';");
    TzodMainProgram* prog = p.Main();
    // Discards anything the compilation reported, so the later checks see only messages from the
    // conversions.
    p.NewMessages();
    // The first placeholder takes the wanted type and the second the actual one: asking for
    // Integer with a String variable gives "Integer" expected, instead of "String".
    const UnicodeString fmt = u"Incompatible parameter types - \"%s\" expected (instead of \"%s\")";
    TTypeSymbol* flt = p.Type(u"Float");

    // A constant is converted on the spot: 3 becomes a float constant holding 3.0, with no
    // conversion node around it.
    RefPtr<TTypedExpr> three = CreateIntToFloatConvOrError(prog, TConstExpr::CreateIntegerValue(prog, 3), flt, fmt, NullScriptPos);
    ASSERT_TRUE(three->IsExactly<TConstFloatExpr>());
    EXPECT_EQ(static_cast<TConstFloatExpr*>(three.get())->Value, 3.0);

    auto* i = As<TDataSymbol>(prog->Table()->FindLocal(u"i"));
    // The value of a variable is not known yet, so it is wrapped in a node that converts when
    // evaluated.
    RefPtr<TTypedExpr> widened = CreateIntToFloatConvOrError(prog, TVarExpr::CreateTyped(prog, i), flt, fmt, NullScriptPos);
    EXPECT_TRUE(widened->IsExactly<TConvIntToFloatExpr>());
    EXPECT_EQ(widened->Typ(), flt);
    EXPECT_EQ(p.NewMessages(), None());

    auto* s = As<TDataSymbol>(prog->Table()->FindLocal(u"s"));
    // A failed conversion still returns a node, typed as the requested type, so the caller can
    // carry on after the error. It does not pass for a constant even though it can never yield a
    // value.
    RefPtr<TTypedExpr> invalid =
        CreateIntToFloatConvOrError(prog, TVarExpr::CreateTyped(prog, s), p.Type(u"Integer"), fmt, NullScriptPos);
    EXPECT_TRUE(invalid->IsExactly<TConvInvalidExpr>());
    EXPECT_EQ(invalid->Typ(), p.Type(u"Integer"));
    EXPECT_FALSE(invalid->IsConstant());
    EXPECT_EQ(p.NewMessages(),
              std::vector<std::string>{"Syntax Error: Incompatible parameter types - \"Integer\" expected (instead of \"String\")"});

    // A null type is printed as "void" rather than being dereferenced.
    ReportIncompatibleTypes(prog, NullScriptPos, u"Incompatible types: \"%s\" and \"%s\"", nullptr, flt);
    EXPECT_EQ(p.NewMessages(), std::vector<std::string>{"Syntax Error: Incompatible types: \"void\" and \"Float\""});
}

TEST(ZodCompilerUtils, HelperAliases) {
    Program p;
    TSymbolTable* table = p.Main()->Table();
    TParamRec s, n;
    s.Name = u"s";
    s.TypeName = u"String";
    n.Name = u"n";
    n.TypeName = u"Integer";
    auto repeat = TFuncSymbol::CreateFromSpec(table, u"StringOfChar", {s, n}, u"String");
    repeat->SetIsOverloaded(true);
    auto upper = TFuncSymbol::CreateFromSpec(table, u"UpperCase", {s}, u"String");

    // The count before registration is also the index of the next symbol added, which is how the
    // helper is fetched below. Both functions take a String first, so the second registration
    // reuses the helper made by the first.
    int32_t before = table->Count();
    RegisterHelperAlias(u"Repeat", table, repeat.get(), NullScriptPos);
    RegisterHelperAlias(u"ToUpper", table, upper.get(), NullScriptPos);
    ASSERT_EQ(table->Count(), before + 1); // one helper per type
    auto* helper = As<THelperSymbol>(table->GetSymbol(before));
    ASSERT_TRUE(helper);
    EXPECT_TRUE(helper->Name.empty());
    EXPECT_EQ(helper->HelpedType, p.Type(u"String"));

    // Registered as "Repeat" and found as "repeat": member lookup ignores case.
    auto* alias = As<TAliasMethodSymbol>(helper->Members->FindLocal(u"repeat"));
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->AliasedFunc, repeat.get());
    EXPECT_EQ(alias->StructSymbol, helper);
    EXPECT_EQ(alias->Kind, fkFunction);
    EXPECT_TRUE(alias->IsStatic());
    EXPECT_FALSE(alias->IsClassMethod());
    EXPECT_TRUE(alias->IsOverloaded());
    EXPECT_EQ(alias->Visibility, cvPublic);
    EXPECT_EQ(alias->Level(), 1);
    EXPECT_EQ(alias->Typ, p.Type(u"String"));
    ASSERT_EQ(alias->ParamCount(), 2);
    EXPECT_EQ(alias->GetParam(0)->Name, UnicodeString(u"s"));
    // The alias has parameter objects of its own, with the same names and types as those of the
    // function it stands for.
    EXPECT_NE(alias->GetParam(0), repeat->GetParam(0));
    EXPECT_EQ(alias->GetParamType(1), p.Type(u"Integer"));
    EXPECT_FALSE(As<TAliasMethodSymbol>(helper->Members->FindLocal(u"ToUpper"))->IsOverloaded());
    // A plain call of a static helper method on a base type.
    EXPECT_EQ(SelectMethodExpr(p.Main(), alias, nullptr, rkObjRef, NullScriptPos, false), mekHelperMethod);
}

TEST(ZodCompilerUtils, SubExpressionSearch) {
    auto inner = MakeRef<TBlockRawExpr>(NullScriptPos);
    inner->AddStatement(MakeRef<TErrorExpr>(NullScriptPos));
    auto root = MakeRef<TBlockRawExpr>(NullScriptPos);
    // The root holds an empty block and then the block with the error node, so a search must go
    // past a first child that has no match.
    root->AddStatement(MakeRef<TBlockRawExpr>(NullScriptPos));
    root->AddStatement(inner);

    auto hasNull = MakeRef<TRecursiveHasSubExprClass>(TNullExpr::StaticClass());
    EXPECT_TRUE(hasNull->HasSubExprClass(root.get()));   // a descendant class, two levels down
    EXPECT_FALSE(hasNull->HasSubExprClass(MakeRef<TBlockRawExpr>(NullScriptPos).get()));
    RefPtr<IRecursiveHasSubExprClass> hasBlock = MakeRef<TRecursiveHasSubExprClass>(TBlockRawExpr::StaticClass());
    EXPECT_TRUE(hasBlock->HasSubExprClass(root.get()));
    // The same searcher has just found a match in the root, so this also shows that an earlier
    // result does not carry over.
    EXPECT_FALSE(hasBlock->HasSubExprClass(inner.get())); // the node itself does not count
    auto hasAssign = MakeRef<TRecursiveHasSubExprClass>(TAssignExpr::StaticClass());
    EXPECT_FALSE(hasAssign->HasSubExprClass(root.get()));
}

TEST(ZodCompilerUtils, CallNodes) {
    Program p;
    TzodMainProgram* prog = p.Main();
    TSymbolTable* table = prog->Table();
    auto* rec = table->AddNew<TRecordSymbol>(UnicodeString(u"TRec"), nullptr);
    // Creation adds the method to the record's members, from where it is fetched by name. The
    // parameter list is flat: a name followed by its type.
    TInternalFunction::Create<TSquare>(table, u"Square", {u"i", u"Integer"}, u"Integer", rfStaticMethod, rec);
    auto* magic = As<TMethodSymbol>(rec->Members->FindLocal(u"Square"));
    ASSERT_TRUE(magic);
    auto staticMeth = MakeRef<TMethodSymbol>(u"Twice", fkFunction, rec, cvPublic, true, int16_t(1));
    staticMeth->SetIsStatic();
    // The call node takes its type from the symbol, which is checked below as Integer.
    staticMeth->SetType(p.Type(u"Integer"));
    auto instance = MakeRef<TMethodSymbol>(u"Reset", fkProcedure, rec, cvPublic, false, int16_t(1));
    // Makes a new constant for each call, so no node is shared between the expressions built
    // below.
    auto object = [&] { return RefPtr<TTypedExpr>(MakeRef<TConstExpr>(prog, Variant(int64_t(0)), p.Type(u"Integer"))); };

    // The node class follows from the function behind the symbol: an integer magic function gives
    // TMagicIntFuncExpr, while the ordinary static method below gives TFuncSimpleExpr.
    RefPtr<TFuncExprBase> call = CreateMethodExpr(prog, magic, object(), rkClassOfRef, NullScriptPos, false);
    EXPECT_TRUE(call->IsExactly<TMagicIntFuncExpr>());
    EXPECT_EQ(call->FuncSym, magic);
    EXPECT_EQ(call->ArgCount(), 0); // the object is dropped
    call = CreateMethodExpr(prog, staticMeth.get(), object(), rkClassOfRef, NullScriptPos, false);
    EXPECT_TRUE(call->IsExactly<TFuncSimpleExpr>());
    EXPECT_EQ(call->Typ(), p.Type(u"Integer"));
    EXPECT_EQ(call->ArgCount(), 0);

    // A bound call of a plain function, and of a method on its owner type.
    auto* println = As<TFuncSymbol>(table->FindSymbol(u"PrintLn", cvMagic));
    // PrintLn is a magic procedure, so even without arguments it gets a magic node, unlike the
    // ordinary function that follows.
    EXPECT_TRUE(CreateBoundFuncExpr(prog, println, nullptr, false, nullptr)->IsExactly<TMagicProcedureExpr>());
    auto plain = TFuncSymbol::CreateFromSpec(table, u"Plain", {}, u"Integer");
    EXPECT_TRUE(CreateBoundFuncExpr(prog, plain.get(), nullptr, false, nullptr)->IsExactly<TFuncSimpleExpr>());
    EXPECT_TRUE(CreateBoundFuncExpr(prog, staticMeth.get(), nullptr, false, nullptr)->IsExactly<TFuncSimpleExpr>());

    // An instance method of a record gets the object as its first argument.
    call = CreateMethodExpr(prog, instance.get(), object(), rkObjRef, NullScriptPos, false);
    EXPECT_TRUE(call->IsExactly<TRecordMethodExpr>());
    EXPECT_EQ(call->ArgCount(), 1);
}
