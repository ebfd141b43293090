/*
 * Registers operators by hand and looks them up by token and operand types, then checks which node
 * classes the built-in entries produce, and finally compiles short scripts to find such nodes in
 * their trees. The factory looks an operator up through the resolver, which weighs operators
 * declared in the program's symbol table against the entries of the operator table; the entry
 * found supplies the function that builds the node. Symbols made with AddNew belong to their
 * symbol table, so the tests pass them as raw pointers while that table lives. Operand nodes are
 * reference counted and stay with the caller when no operator applies.
 */
#include <gtest/gtest.h>

#include "zodCoreExprs.h"
#include "zodOperatorsTestUtils.h"
#include "zodRelExprs.h"
#include "zodSystemOperators.h"

using namespace zod;
using namespace zodtest;

namespace {

// Types owned by a table of their own, for the operator table on its own.
struct OperatorTypes {
    // Members are initialised in declaration order, so the table has to stand before the symbols
    // it creates, and F before the alias that refers to it.
    RefPtr<TSystemSymbolTable> table = MakeRef<TSystemSymbolTable>();
    TTypeSymbol* I = table->AddNew<TBaseIntegerSymbol>();
    TTypeSymbol* F = table->AddNew<TBaseFloatSymbol>();
    TTypeSymbol* FloatAlias = table->AddNew<TAliasSymbol>(UnicodeString(u"TReal"), F);
};

// Collects the matching entries by answering false from the callback, which lets the enumeration
// run to its end. The enumeration then reports false itself, and that result is checked here too.
std::vector<TOperatorSymbol*> Visited(const TOperators& ops, TTokenType t, TTypeSymbol* l, TTypeSymbol* r) {
    std::vector<TOperatorSymbol*> seen;
    EXPECT_FALSE(ops.EnumerateOperatorsFor(t, l, r, [&](TOperatorSymbol* op) {
        seen.push_back(op);
        return false;
    }));
    return seen;
}

} // namespace

TEST(ZodOperatorsTable, EnumerationMatchesByTypeInRegistrationOrder) {
    OperatorTypes t;
    TOperators ops;
    // A token without entries is an ordinary empty answer, not an error.
    EXPECT_TRUE(Visited(ops, ttPLUS, t.I, t.I).empty());

    // Integer x Float goes in first, so a lookup that took the first ttPLUS entry without
    // comparing types would return it for Float x Float below.
    TOperatorSymbol* intFloat = ops.RegisterOperator(ttPLUS, &CreateBinaryOp<TAddFloatExpr>, t.I, t.F);
    TOperatorSymbol* floatFloat = ops.RegisterOperator(ttPLUS, &CreateBinaryOp<TAddFloatExpr>, t.F, t.F);
    EXPECT_EQ(ops.Count(), 2);
    EXPECT_EQ(floatFloat->Name, u"operator +");
    ASSERT_EQ(floatFloat->Params.size(), 2u);
    EXPECT_EQ(floatFloat->Params[0], t.F);

    // Integer is not of Float: only the second entry answers.
    EXPECT_EQ(Visited(ops, ttPLUS, t.F, t.F), std::vector<TOperatorSymbol*>{floatFloat});
    // TReal is a different symbol from Float, so this match depends on the lookup seeing through
    // the alias and not comparing bare pointers.
    EXPECT_EQ(Visited(ops, ttPLUS, t.FloatAlias, t.FloatAlias), std::vector<TOperatorSymbol*>{floatFloat});
    EXPECT_EQ(Visited(ops, ttPLUS, t.I, t.F), std::vector<TOperatorSymbol*>{intFloat});
    EXPECT_TRUE(Visited(ops, ttMINUS, t.F, t.F).empty());
    // A missing operand type matches nothing, even though the other operand fits both entries.
    EXPECT_TRUE(Visited(ops, ttPLUS, nullptr, t.F).empty());

    // A callback answering true stops the enumeration.
    int calls = 0;
    // The increment comes before the comparison, so the first call gives 1 > 0 and answers true,
    // which the enumeration hands back as its own result.
    EXPECT_TRUE(ops.EnumerateOperatorsFor(ttPLUS, t.F, t.F, [&](TOperatorSymbol*) { return ++calls > 0; }));
    EXPECT_EQ(calls, 1);
}

TEST(ZodOperatorsTable, ClassOperandMatchesAncestorEntry) {
    OperatorTypes t;
    auto* base = t.table->AddNew<TClassSymbol>(UnicodeString(u"TBase"), nullptr);
    auto* derived = t.table->AddNew<TClassSymbol>(UnicodeString(u"TDerived"), nullptr);
    // The link to the ancestor is what makes the entry for base x base fit a TDerived operand; the
    // two classes are otherwise unrelated symbols.
    derived->InheritFrom(base);
    TOperators ops;
    TOperatorSymbol* op = ops.RegisterOperator(ttEQ, &CreateBinaryOp<TRelEqualIntExpr>, base, base);
    EXPECT_EQ(Visited(ops, ttEQ, derived, base), std::vector<TOperatorSymbol*>{op});
    // Both operands must fit: TBase matches on the left, Integer does not on the right, so the
    // entry is passed over.
    EXPECT_TRUE(Visited(ops, ttEQ, base, t.I).empty());
}

TEST(ZodOperatorsTable, OwnershipOfEntries) {
    OperatorTypes t;
    // This symbol is held by the test's own RefPtr. The reference count reads 0 while that is the
    // sole holder, which is why 0 is expected once the table is gone.
    auto external = MakeRef<TOperatorSymbol>(ttTIMES);
    external->AddParam(t.I);
    external->AddParam(t.F);
    auto func = MakeRef<TFuncSymbol>(UnicodeString(u"Times"), fkFunction, 0);
    func->SetType(t.F);
    {
        // The inner scope destroys the table before the checks at the end, so that they show what
        // its destruction did to the external symbol.
        TOperators ops;
        // Registering an existing symbol records it without ownership, whereas registering a
        // function makes a new operator symbol that belongs to the table. The rows keep this
        // order, hence Owned is false at index 0 and true at index 1.
        ops.RegisterOperatorSymbol(external.get());
        TOperatorSymbol* byFunc = ops.RegisterFunctionOperator(ttTIMES, func.get(), t.F, t.F);
        EXPECT_EQ(byFunc->ImplementingSym, func.get());
        EXPECT_EQ(byFunc->Typ, t.F);
        ASSERT_EQ(ops.Row(ttTIMES).size(), 2u);
        EXPECT_FALSE(ops.Row(ttTIMES)[0].Owned);
        EXPECT_TRUE(ops.Row(ttTIMES)[1].Owned);
        // Integer x Float fits the external symbol exactly; the Float x Float entry made for the
        // function does not accept an Integer.
        EXPECT_EQ(Visited(ops, ttTIMES, t.I, t.F), std::vector<TOperatorSymbol*>{external.get()});
    }
    // Still alive and unshared after the table went: its unit owns it.
    EXPECT_EQ(external->GetRefCount(), 0);
    EXPECT_EQ(external->Params.size(), 2u);
}

// ---------------------------------------------------------------------------
// Built-in operators and resolution

namespace {

struct SystemOperatorsTest : ProgramFixture {
    // The factory below keeps the addresses of ops and resolver, so both are declared before it
    // and outlive it. P and exec come from the base fixture, which is constructed earlier still.
    TSystemOperators ops{P->SystemTable.get()};
    TOperatorResolver resolver;
    // Optimisation starts switched off and no call builder is set; tests that need either assign
    // it on the factory first.
    TOperatorExprFactory factory{P, &ops, exec, &resolver, false, {}};

    // Takes the operands by value, so callers can pass temporaries or null, and whatever the
    // factory does to l and r happens to these copies.
    RefPtr<TTypedExpr> Op(TTokenType token, const TScriptPos& pos, RefPtr<TTypedExpr> l, RefPtr<TTypedExpr> r) {
        return factory.CreateOperatorExpr(token, pos, l, r);
    }
    // The variable is passed by value for the same reason as in Op: one var can serve several
    // calls.
    RefPtr<TProgramExpr> Assign(TTokenType token, RefPtr<TDataExpr> var, RefPtr<TTypedExpr> value) {
        return factory.CreateCompoundAssignExpr(token, NullScriptPos, var, value);
    }
    // Class name of the node built for two operands of the types; "nil"
    // when no operator applies.
    std::string Built(TTokenType token, TTypeSymbol* l, TTypeSymbol* r) {
        // The value is 1 whatever the type, even for String: the node is built but not evaluated,
        // and the operand types alone select it.
        RefPtr<TTypedExpr> node = Op(token, NullScriptPos, Value(l, 1), Value(r, 1));
        return node ? node->ClassName() : "nil";
    }
};

} // namespace

TEST_F(SystemOperatorsTest, BuiltNodeClasses) {
    // Two distinct aliases of Integer, so that the row adding them shows both sides being reduced
    // to the base type before the lookup.
    TTypeSymbol* intAlias = P->Table()->AddNew<TAliasSymbol>(UnicodeString(u"TMyInt"), I());
    TTypeSymbol* otherAlias = P->Table()->AddNew<TAliasSymbol>(UnicodeString(u"TOtherInt"), I());
    // The rows fix how a Variant operand resolves. In addition and ordering, Float or String
    // beside it selects the typed node, as Variant + Float gives TAddFloatExpr, while Integer
    // beside it selects the Variant node, as Integer + Variant gives TAddVariantExpr. Bitwise,
    // shift and ttDIV rows keep the integer node instead. Rows expecting "nil" are pairs without
    // an operator, such as String + Integer.
    struct Case {
        TTokenType token;
        TTypeSymbol* left;
        TTypeSymbol* right;
        const char* expected;
    } cases[] = {
        {ttPLUS, I(), I(), "TAddIntExpr"},
        {ttPLUS, I(), F(), "TAddFloatExpr"},
        {ttPLUS, V(), F(), "TAddFloatExpr"},
        {ttPLUS, S(), V(), "TAddStrExpr"},
        {ttPLUS, intAlias, otherAlias, "TAddIntExpr"},
        {ttPLUS, S(), I(), "nil"},
        {ttPLUS, I(), V(), "TAddVariantExpr"},
        {ttMINUS, V(), V(), "TSubVariantExpr"},
        {ttTIMES, V(), I(), "TMultVariantExpr"},
        {ttOR, B(), B(), "TBoolOrExpr"},
        {ttOR, V(), V(), "TVariantOrExpr"},
        {ttAND, I(), V(), "TIntAndExpr"},
        {ttAND, B(), I(), "nil"},
        {ttXOR, V(), B(), "TBoolXorExpr"},
        {ttIMPLIES, V(), V(), "TBoolImpliesExpr"},
        {ttIMPLIES, I(), I(), "nil"},
        {ttSHL, I(), I(), "TShlExpr"},
        {ttSAR, V(), I(), "TSarExpr"},
        {ttSHR, F(), I(), "nil"},
        {ttMINUS, F(), I(), "TSubFloatExpr"},
        {ttTIMES, I(), I(), "TMultIntExpr"},
        {ttDIVIDE, I(), I(), "TDivideExpr"},
        {ttDIV, I(), V(), "TDivExpr"},
        {ttDIV, F(), I(), "nil"},
        {ttMOD, I(), I(), "TModExpr"},
        {ttEQ, B(), B(), "TRelEqualBoolExpr"},
        {ttEQ, V(), B(), "TRelEqualBoolExpr"},
        {ttNOTEQ, B(), V(), "TRelNotEqualBoolExpr"},
        {ttLESS, B(), B(), "nil"},
        {ttEQ, I(), I(), "TRelEqualIntExpr"},
        {ttLESS, I(), F(), "TRelLessFloatExpr"},
        {ttGTREQ, S(), S(), "TRelGreaterEqualStringExpr"},
        {ttLESSEQ, V(), S(), "TRelLessEqualStringExpr"},
        {ttGTR, I(), V(), "TRelGreaterVariantExpr"},
        {ttNOTEQ, V(), V(), "TRelNotEqualVariantExpr"},
        {ttEQ, S(), I(), "nil"},
        {ttCARET, I(), I(), "nil"},
        {ttPERCENT, I(), I(), "nil"},
    };
    // One expectation serves the whole table, so the token and both type names are streamed to
    // tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(Built(c.token, c.left, c.right), c.expected)
            << TokenText(c.token).toUtf8() << " " << c.left->Name.toUtf8() << " " << c.right->Name.toUtf8();
}

TEST_F(SystemOperatorsTest, CompoundAssignmentEntries) {
    // Yields the function that would build the assignment node. Comparing its address identifies
    // the node class without building a node; null stands for no operator as well as for an
    // operator that has no such function.
    auto assignClass = [&](TTokenType t, TTypeSymbol* l, TTypeSymbol* r) {
        TOperatorSymbol* op = factory.FindOperator(t, l, r);
        return op ? op->AssignExprClass : nullptr;
    };
    EXPECT_EQ(assignClass(ttPLUS_ASSIGN, I(), I()), &CreateAssignOp<TPlusAssignIntExpr>);
    // The right operand can decide the class: Integer += Float takes the Float entry although the
    // variable is an Integer.
    EXPECT_EQ(assignClass(ttPLUS_ASSIGN, I(), F()), &CreateAssignOp<TPlusAssignFloatExpr>);
    EXPECT_EQ(assignClass(ttPLUS_ASSIGN, S(), V()), &CreateAssignOp<TPlusAssignStrExpr>);
    // With a Variant on either side of an Integer the general class is used, here for += and below
    // for *=.
    EXPECT_EQ(assignClass(ttPLUS_ASSIGN, V(), I()), &CreateAssignOp<TPlusAssignExpr>);
    EXPECT_EQ(assignClass(ttMINUS_ASSIGN, F(), I()), &CreateAssignOp<TMinusAssignFloatExpr>);
    EXPECT_EQ(assignClass(ttTIMES_ASSIGN, I(), V()), &CreateAssignOp<TMultAssignExpr>);
    EXPECT_EQ(assignClass(ttDIVIDE_ASSIGN, I(), I()), &CreateAssignOp<TDivideAssignExpr>);
    EXPECT_EQ(assignClass(ttCARET_ASSIGN, I(), I()), nullptr);
    EXPECT_EQ(assignClass(ttMINUS_ASSIGN, S(), S()), nullptr);

    // Built through the table: the variable and the value move in.
    auto* sym = P->Table()->AddNew<TScriptDataSymbol>(UnicodeString(u"s"), S());
    auto var = TVarExpr::CreateTyped(P, sym);
    RefPtr<TProgramExpr> node = Assign(ttPLUS_ASSIGN, var, TConstExpr::CreateStringValue(P, u"x"));
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->IsExactly<TPlusAssignStrExpr>());
    // ttPLUS is the plain operator, not its assigning form, so no assignment node comes back.
    EXPECT_FALSE(Assign(ttPLUS, var, Value(S(), u"x")));
    EXPECT_FALSE(Assign(ttPLUS_ASSIGN, nullptr, Value(S(), u"x")));
    // Without an operator the operands stay with the caller.
    RefPtr<TDataExpr> v = var;
    RefPtr<TTypedExpr> value = Value(I(), 1);
    // Calls the factory directly, because Assign would hand over copies and leave v and value
    // intact whatever the factory did.
    EXPECT_FALSE(factory.CreateCompoundAssignExpr(ttMINUS_ASSIGN, NullScriptPos, v, value));
    EXPECT_EQ(v.get(), var.get());
    EXPECT_TRUE(value);
}

TEST_F(SystemOperatorsTest, MissingOperandGivesNothing) {
    EXPECT_FALSE(Op(ttPLUS, NullScriptPos, nullptr, Value(I(), 1)));
    EXPECT_FALSE(Op(ttPLUS, NullScriptPos, Value(I(), 1), nullptr));
    // String + Integer has no operator. The operands are named variables so that the check
    // afterwards can see whether they were taken.
    RefPtr<TTypedExpr> l = Value(S(), u"a"), r = Value(I(), 1);
    EXPECT_FALSE(factory.CreateOperatorExpr(ttPLUS, NullScriptPos, l, r));
    EXPECT_TRUE(l && r);
}

TEST_F(SystemOperatorsTest, OptimisedWhenAllowed) {
    factory.Optimize = true;
    RefPtr<TTypedExpr> sum = Op(ttPLUS, NullScriptPos, TConstExpr::CreateIntegerValue(P, 2),
                                TConstExpr::CreateIntegerValue(P, 3));
    ASSERT_TRUE(sum->IsExactly<TConstIntExpr>());
    // Comparing pointers works because the program shares one node for the constant 5, so the
    // folded sum 2 + 3 is that very node and not just an equal one.
    EXPECT_EQ(sum.get(), TConstExpr::CreateIntegerValue(P, 5).get());

    // A folding failure is a compile error at the operator and keeps the node.
    TScriptPos pos = TScriptPos::Create(nullptr, 3, 7);
    // Both constants are typed Variant, which selects the Variant comparison, and both are
    // constant, which lets folding be attempted. The text "x" cannot be compared with the number
    // 1, so the evaluation fails.
    auto text = TUnifiedConstExpr::CreateUnified<TUnifiedConstExpr>(P, V(), u"x");
    auto number = TUnifiedConstExpr::CreateUnified<TUnifiedConstExpr>(P, V(), 1);
    RefPtr<TTypedExpr> less = Op(ttLESS, pos, text, number);
    EXPECT_TRUE(less->IsExactly<TRelLessVariantExpr>());
    ASSERT_EQ(P->Msgs().Count(), 1);
    EXPECT_TRUE(P->Msgs().HasErrors());
    EXPECT_FALSE(P->Msgs().Msgs(0)->Text().empty());

    // No optimisation once an error is reported.
    RefPtr<TTypedExpr> later = Op(ttPLUS, NullScriptPos, TConstExpr::CreateIntegerValue(P, 2),
                                  TConstExpr::CreateIntegerValue(P, 3));
    // The flag is still set and the operands are the same as for sum above. The error reported in
    // between is what leaves the addition unfolded.
    EXPECT_TRUE(later->IsExactly<TAddIntExpr>());
}

// Fixes the order of preference: an exact script operator, then an exact built-in entry, then a
// script operator that is merely compatible.
TEST_F(SystemOperatorsTest, ScriptOperatorsAgainstBuiltIns) {
    auto* base = P->Table()->AddNew<TClassSymbol>(UnicodeString(u"TBase"), nullptr);
    auto* derived = P->Table()->AddNew<TClassSymbol>(UnicodeString(u"TDerived"), nullptr);
    derived->InheritFrom(base);

    // Declares the operator in the program's symbol table and not in ops, so the resolver has to
    // find it among the script's symbols.
    auto declare = [&](TTokenType token, TTypeSymbol* l, TTypeSymbol* r) {
        auto* op = P->Table()->AddNew<TOperatorSymbol>(token);
        op->AddParam(l);
        op->AddParam(r);
        return op;
    };
    // Exactly Integer x Integer: wins over the built-in entry.
    TOperatorSymbol* intPlus = declare(ttPLUS, I(), I());
    EXPECT_EQ(factory.FindOperator(ttPLUS, I(), I()), intPlus);
    // Float x Float is only compatible with an Integer x Integer operator:
    // the built-in exact entry wins.
    EXPECT_EQ(factory.FindOperator(ttPLUS, F(), F())->BinExprClass, &CreateBinaryOp<TAddFloatExpr>);

    // An operator for an ancestor class: used when no exact entry exists.
    TOperatorSymbol* baseEq = declare(ttEQ, base, base);
    EXPECT_EQ(factory.FindOperator(ttEQ, derived, derived), baseEq);
    // Registered after the script operator and still preferred to it, because derived x derived
    // matches exactly while base x base matches through the ancestor.
    TOperatorSymbol* exactEq = ops.RegisterOperator(ttEQ, &CreateBinaryOp<TRelEqualIntExpr>, derived, derived);
    EXPECT_EQ(factory.FindOperator(ttEQ, derived, derived), exactEq);
    // A TBase operand does not fit the exact entry's TDerived on the right, so the script operator
    // answers again.
    EXPECT_EQ(factory.FindOperator(ttEQ, derived, base), baseEq);

    // A script operator is built through the call builder.
    EXPECT_EQ(Built(ttEQ, derived, base), "nil");
    factory.CreateCall = [&](TOperatorSymbol* op, const TScriptPos&, RefPtr<TTypedExpr> l, RefPtr<TTypedExpr> r) {
        EXPECT_EQ(op, baseEq);
        EXPECT_TRUE(l && r);
        return Value(B(), true);
    };
    baseEq->ImplementingSym = P->Table()->AddNew<TFuncSymbol>(UnicodeString(u"SameBase"), fkFunction, 0);
    // TTestValueExpr is the class of the node the builder returned, so the factory passes that
    // node on as it is.
    EXPECT_EQ(Built(ttEQ, derived, base), "TTestValueExpr");
}

TEST(ZodSystemOperators, ClassReferenceRowsNeedTheClassType) {
    // The base types are assigned by hand and TypClass is left unset, which gives the first set of
    // operators no class reference type to work with.
    auto table = MakeRef<TSystemSymbolTable>();
    table->TypInteger = table->AddNew<TBaseIntegerSymbol>();
    table->TypFloat = table->AddNew<TBaseFloatSymbol>();
    table->TypString = table->AddNew<TBaseStringSymbol>();
    table->TypBoolean = table->AddNew<TBaseBooleanSymbol>();
    table->TypVariant = table->AddNew<TBaseVariantSymbol>(UnicodeString(u"Variant"));
    {
        TSystemOperators ops(table.get());
        EXPECT_TRUE(ops.Row(ttEQ).size() > 0);
        // Rows for a type that is not set have to be left out altogether; a row with a null
        // operand type would fail here.
        for (const TRegisteredOperator& r : ops.Row(ttEQ)) EXPECT_TRUE(r.LeftType && r.RightType);
    }
    auto* obj = table->AddNew<TClassSymbol>(UnicodeString(u"TObject"), nullptr);
    table->TypClass = obj->ClassOf();
    // A new object is needed because the entries are registered during construction, from the
    // types the table holds at that moment.
    TSystemOperators ops(table.get());
    // The class reference row is looked for at the back, so this check depends on those rows being
    // registered last.
    const TRegisteredOperator& last = ops.Row(ttNOTEQ).back();
    EXPECT_EQ(last.LeftType, table->TypClass);
    EXPECT_EQ(last.Operator->BinExprClass, &CreateBinaryOp<TRelNotEqualMetaExpr>);
    // Boolean rows come first.
    EXPECT_EQ(ops.Row(ttEQ).front().Operator->BinExprClass, &CreateBinaryOp<TRelEqualBoolExpr>);
}

namespace {
// Class names of every node of the compiled main block.
std::string NodeClasses(const char* text) {
    // The host and the program stay alive for the whole walk, since the nodes belong to the
    // program; the result is a string of its own.
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(text));
    EXPECT_FALSE(prog->Msgs().HasErrors());
    std::string names;
    TExprBase::EnumerateSubExprsRecursive(prog->ProgramObject()->Expr.get(), [&](TExprBase*, TExprBase* e, bool&) {
        names += std::string(e->ClassName()) + " ";
    });
    return names;
}
} // namespace

TEST(ZodSystemOperators, CompilerBuildsThroughTheTable) {
    // Comparing with a literal zero gives a dedicated node, whichever side the zero is on. The
    // comparison with 1 further down shows the general node for other values.
    EXPECT_NE(NodeClasses("var x := 1; PrintLn(x = 0);").find("TRelIntIsZeroExpr"), std::string::npos);
    EXPECT_NE(NodeClasses("var x := 1; PrintLn(0 <> x);").find("TRelIntIsNotZeroExpr"), std::string::npos);
    EXPECT_NE(NodeClasses("var x := 1; PrintLn(x = 1);").find("TRelEqualIntExpr"), std::string::npos);
    std::string mixed = NodeClasses("var x := 1; var f := 0.5; PrintLn(x + f); PrintLn(f < 2);");
    EXPECT_NE(mixed.find("TAddFloatExpr"), std::string::npos);
    EXPECT_NE(mixed.find("TRelLessFloatExpr"), std::string::npos);
    // The Float nodes take the Integer operands x and 2 directly, so no conversion node may appear
    // in the tree.
    EXPECT_EQ(mixed.find("TConvIntToFloatExpr"), std::string::npos);
    // Constant comparisons fold.
    EXPECT_EQ(NodeClasses("PrintLn(2 + 3 < 6);").find("Rel"), std::string::npos);
}

namespace {
// Stands for a routine body that is never run.
class TNoBody : public TInterfacedSelfObject, public virtual IExecutable {
public:
    void InitSymbol(TSymbol*, TzodCompileMessageList&) override {}
    void InitExpression(TExprBase*) override {}
    // Reporting no children keeps a walk over expressions from going any further here.
    TExprBase* SubExpr(int32_t) override { return nullptr; }
    int32_t SubExprCount() override { return 0; }
};
} // namespace

TEST(ZodSystemOperators, OperatorImplementedByAFunctionIsACall) {
    auto compiler = MakeRef<TzodCompiler>();
    TFuncSymbol* glue = nullptr;
    // The callback runs while the system table is being set up, so the function and its operator
    // exist before the script is compiled.
    compiler->OnAddSystemSymbols = [&](TSystemSymbolTable* t) {
        TParamArray params(2);
        params[0].Name = u"a";
        params[0].TypeName = u"Integer";
        params[1].Name = u"b";
        params[1].TypeName = u"String";
        RefPtr<TFuncSymbol> f = TFuncSymbol::CreateFromSpec(t, u"Glue", params, u"String");
        f->Executable = MakeRef<TNoBody>();
        // The raw pointer is taken before detach, which gives the reference to the table and
        // leaves f empty.
        glue = f.get();
        t->AddSymbol(f.detach());
        auto* op = t->AddNew<TOperatorSymbol>(ttPLUS);
        op->AddParam(t->TypInteger);
        op->AddParam(t->TypString);
        // Naming the implementing function is what turns a use of this operator into a call to it.
        op->ImplementingSym = glue;
        op->Typ = t->TypString;
    };
    TzodConfiguration config;
    // The Integer x String operands of 1 + 'x' meet the new operator; 1 + 2 has two Integers and
    // does not fit it.
    RefPtr<IzodProgram> prog = compiler->Compile(u"var s := 1 + 'x'; var t := 1 + 2;", config);
    // The streamed part is evaluated when the assertion fails, so message 0 is read when there is
    // at least one message.
    ASSERT_EQ(prog->Msgs().Count(), 0) << prog->Msgs().Msgs(0)->Text().toUtf8();
    bool found = false;
    TExprBase::EnumerateSubExprsRecursive(prog->ProgramObject()->Expr.get(), [&](TExprBase*, TExprBase* e, bool&) {
        auto* call = As<TFuncExprBase>(e);
        if (!call || call->FuncSym != glue) return;
        found = true;
        EXPECT_EQ(call->ArgCount(), 2);
        EXPECT_EQ(call->Typ(), prog->ProgramObject()->TypString);
    });
    // Without this the test would pass on a tree without the call, since the expectations inside
    // the walk would not run.
    EXPECT_TRUE(found);
}
