// Node trees built directly: evaluation edge cases, the optimiser's exact
// replacement classes, assignments and control flow.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "zodComp.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodCoreExprsAppend.h"

using namespace zod;

namespace {

// The ends of the 64-bit range. Integer nodes wrap around, so kMax + 1 gives kMin. Expected
// results are written as constants because the same signed overflow done in C++ would be undefined
// behaviour.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Yields a fixed value and counts its evaluations; never constant.
class TCountingExpr : public TTypedExpr {
    ZOD_CLASS(TCountingExpr, TTypedExpr)
public:
    // The counter is borrowed, so it must outlive the node. Tests pass the address of a local int
    // and may share one counter between several nodes.
    TCountingExpr(TTypeSymbol* typ, Variant value, int* counter) : TTypedExpr(typ), Value(value), Counter(counter) {}
    // The one evaluation method overridden here. Typed reads such as EvalAsInteger and
    // EvalAsBoolean arrive through the base class, so each of them also raises the count by one.
    void Eval(TzodExecution*, Variant& result) override {
        ++*Counter;
        result = Value;
    }
    Variant Value;
    int* Counter;
};

// A statement that runs a callback.
class TCallbackExpr : public TNoResultExpr {
    ZOD_CLASS(TCallbackExpr, TNoResultExpr)
public:
    // The callbacks mostly capture test locals by reference, so a node must be evaluated while
    // those locals are still in scope.
    explicit TCallbackExpr(std::function<void(TzodExecution*)> fn) : TNoResultExpr(NullScriptPos), Fn(std::move(fn)) {}
    void EvalNoResult(TzodExecution* exec) override { Fn(exec); }
    std::function<void(TzodExecution*)> Fn;
};

// left = right on integers (the relational nodes live elsewhere).
class TTestEqualIntExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TTestEqualIntExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override {
        // Left is read in its own statement to fix the order. C++ leaves the order of the two
        // operands of == open, and either side may have side effects.
        int64_t a = Left->EvalAsInteger(exec);
        return a == Right->EvalAsInteger(exec);
    }
};

class NodeTest : public ::testing::Test {
protected:
    // Compiles the shared variables and begins an execution on them; the tests then evaluate
    // hand-built nodes against that execution's stack. If the ASSERT fails, googletest skips the
    // test body but still runs TearDown, with exec left null.
    void SetUp() override {
        // Tests look variables up by these names. Keep spare1 and spare2 next to each other and in
        // this order: the array tests lay a two-element array over them, starting at spare1's
        // address.
        prog = host.Compile(u"var i, j, k: Integer; var s, t: String; var f, g, h: Float; var b: Boolean;"
                            u"var v: Variant; var spare1, spare2: Integer;");
        ASSERT_FALSE(prog->Msgs().HasErrors()) << prog->Msgs().AllMessagesText();
        P = prog->ProgramObject();
        exec = prog->BeginNewExecution();
        X = exec->ExecutionObject();
    }
    // exec is null when SetUp stopped at the compile check. A test may also have requested a stop,
    // so that state needs EndProgram just as the running state does.
    void TearDown() override {
        if (exec && (exec->GetProgramState() == psRunning || exec->GetProgramState() == psStopRequested))
            exec->EndProgram();
    }

    // The name must be one declared in SetUp, because callers such as Cell dereference the result
    // without checking it.
    TDataSymbol* Sym(const char16_t* name) { return As<TDataSymbol>(P->Table()->FindLocal(name)); }
    RefPtr<TVarExpr> Var(const char16_t* name) { return TVarExpr::CreateTyped(P, Sym(name)); }
    // Uses the symbol's address as an absolute cell index, with no base pointer added. That is
    // right for the main program's variables, whose frame starts at 0, and it keeps working while
    // a test has moved the base pointer.
    Variant& Cell(const char16_t* name) { return X->Stack.Cell(Sym(name)->StackAddress); }
    // Constants are shared within a program: equal values give the same node. Several tests rely
    // on this and compare an optimiser result with Int(...), Bool(...) or Str(...) by pointer.
    RefPtr<TTypedExpr> Int(int64_t v) { return TConstExpr::CreateIntegerValue(P, v); }
    RefPtr<TTypedExpr> Flt(double v) { return TConstExpr::CreateFloatValue(P, v); }
    RefPtr<TTypedExpr> Str(const char16_t* v) { return TConstExpr::CreateStringValue(P, v); }
    RefPtr<TTypedExpr> Bool(bool v) { return TConstExpr::CreateBooleanValue(P, v); }
    // Builds the operator node without optimising it, so a test decides itself whether the plain
    // node is evaluated or is first passed through Opt.
    template <class T> RefPtr<TTypedExpr> Bin(RefPtr<TTypedExpr> a, RefPtr<TTypedExpr> b) {
        return CreateBinaryOp<T>(P, NullScriptPos, std::move(a), std::move(b));
    }
    template <class T> RefPtr<TTypedExpr> Un(RefPtr<TTypedExpr> a) {
        return CreateUnaryOp<T>(P, NullScriptPos, std::move(a));
    }
    // May return the same node, one of its operands, a shared constant or a new node. It can also
    // change the given node in place, as the negated if statement shows, so the old tree should
    // not be assumed unchanged.
    RefPtr<TProgramExpr> Opt(RefPtr<TProgramExpr> e) { return e->Optimize(P, X); }
    // T selects the assignment class. The type check happens in the constructor, so merely
    // building the node can add a conversion on the right side or report a compile error.
    template <class T = TAssignExpr> RefPtr<TProgramExpr> Assign(RefPtr<TVarExpr> left, RefPtr<TTypedExpr> right) {
        return MakeRef<T>(P, NullScriptPos, X, RefPtr<TDataExpr>(std::move(left)), std::move(right));
    }
    RefPtr<TProgramExpr> Call(std::function<void(TzodExecution*)> fn) { return MakeRef<TCallbackExpr>(std::move(fn)); }
    RefPtr<TTypedExpr> Counting(TTypeSymbol* typ, Variant value, int* counter) {
        return MakeRef<TCountingExpr>(typ, value, counter);
    }
    // Gives an empty string when there are no messages, so a missing message shows up as a failed
    // comparison and not as a bad index.
    UnicodeString FirstMessage() { return P->Msgs().Count() ? P->Msgs().Msgs(0)->Text() : UnicodeString(); }

    // Members are destroyed in reverse order, so the execution is released before the program, and
    // the program before the host. P and X are plain pointers borrowed from prog and exec and must
    // not be used beyond them.
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;
    RefPtr<IzodProgramExecution> exec;
    TzodMainProgram* P = nullptr;
    TzodExecution* X = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------
// Variable access

TEST_F(NodeTest, CreateTypedPicksTheClass) {
    // IsExactly rejects derived classes. That matters because the specialised variable nodes share
    // bases, and a looser test could not tell them apart.
    EXPECT_TRUE(Var(u"i")->IsExactly<TIntVarExpr>());
    EXPECT_TRUE(Var(u"f")->IsExactly<TFloatVarExpr>());
    EXPECT_TRUE(Var(u"s")->IsExactly<TStrVarExpr>());
    EXPECT_TRUE(Var(u"b")->IsExactly<TBoolVarExpr>());
    EXPECT_TRUE(Var(u"v")->IsExactly<TBaseTypeVarExpr>());

    // The class is chosen by the type behind the alias, so a variable of an alias of Integer gets
    // the Integer node.
    auto alias = MakeRef<TAliasSymbol>(u"TMyInt", P->TypInteger);
    auto aliasVar = MakeRef<TScriptDataSymbol>(u"a", alias.get());
    EXPECT_TRUE(TVarExpr::CreateTyped(P, aliasVar.get())->IsExactly<TIntVarExpr>());

    // The number of cells decides here. Bounds 0..0 give one Integer, which fits a single cell and
    // gets the base type node; bounds 0..1 need two cells and fall back to the general TVarExpr.
    auto one = MakeRef<TStaticArraySymbol>(u"", P->TypInteger, P->TypInteger, 0, 0);
    auto two = MakeRef<TStaticArraySymbol>(u"", P->TypInteger, P->TypInteger, 0, 1);
    auto oneVar = MakeRef<TScriptDataSymbol>(u"o", one.get());
    auto twoVar = MakeRef<TScriptDataSymbol>(u"w", two.get());
    EXPECT_TRUE(TVarExpr::CreateTyped(P, oneVar.get())->IsExactly<TBaseTypeVarExpr>());
    EXPECT_TRUE(TVarExpr::CreateTyped(P, twoVar.get())->IsExactly<TVarExpr>());

    // Self gets nodes of its own, one for an object and another for a type spanning several cells
    // such as the array `two`. Neither is writable, while an ordinary object variable gets
    // TObjectVarExpr.
    auto cls = MakeRef<TClassSymbol>(u"TFoo", nullptr);
    auto objVar = MakeRef<TScriptDataSymbol>(u"o", cls.get());
    auto selfObj = MakeRef<TSelfSymbol>(u"Self", cls.get());
    auto selfRec = MakeRef<TSelfSymbol>(u"Self", two.get());
    EXPECT_TRUE(TVarExpr::CreateTyped(P, objVar.get())->IsExactly<TObjectVarExpr>());
    auto so = TVarExpr::CreateTyped(P, selfObj.get());
    auto sr = TVarExpr::CreateTyped(P, selfRec.get());
    EXPECT_TRUE(so->IsExactly<TSelfObjectVarExpr>());
    EXPECT_TRUE(sr->IsExactly<TSelfVarExpr>());
    EXPECT_FALSE(so->IsWritable());
    EXPECT_FALSE(sr->IsWritable());
}

TEST_F(NodeTest, TypedWritesKeepTheCellKind) {
    auto i = Var(u"i");
    // The cell is emptied first, so the typed write has to set the Integer kind itself and cannot
    // rely on what the cell held before.
    Cell(u"i").Clear();
    i->AssignValueAsInteger(X, 42);
    EXPECT_TRUE(Cell(u"i").IsInt64());
    EXPECT_EQ(i->EvalAsInteger(X), 42);
    EXPECT_EQ(i->EvalAsFloat(X), 42.0);
    // An untyped write converts to the variable's own type: the string "17" is parsed and stored
    // as the integer 17. Fast reads such as AsInt64Unchecked depend on the cell never changing its
    // kind.
    i->AssignValue(X, Variant(u"17"));
    EXPECT_TRUE(Cell(u"i").IsInt64());
    EXPECT_EQ(Cell(u"i").AsInt64Unchecked(), 17);
    // A failed conversion leaves the old value.
    EXPECT_THROW(i->AssignValue(X, Variant(u"x")), Exception);
    EXPECT_EQ(Cell(u"i").AsInt64Unchecked(), 17);

    auto b = Var(u"b");
    b->AssignValueAsBoolean(X, true);
    EXPECT_EQ(b->EvalAsInteger(X), 1);
    // The same rule in the other directions: integer 3 goes into a Float cell as a double, and
    // integer 12 goes into a String cell as the text "12".
    auto f = Var(u"f");
    f->AssignValue(X, Variant(int64_t(3)));
    EXPECT_TRUE(Cell(u"f").IsDouble());
    auto s = Var(u"s");
    s->AssignValue(X, Variant(int64_t(12)));
    EXPECT_EQ(Cell(u"s").AsStringUnchecked(), u"12");
}

TEST_F(NodeTest, SameDataExprNeedsTheSameClassAndSymbol) {
    EXPECT_TRUE(Var(u"i")->SameDataExpr(Var(u"i").get()));
    EXPECT_FALSE(Var(u"i")->SameDataExpr(Var(u"j").get()));
    // A general TVarExpr on the same symbol. It addresses the same cell as Var(u"i"), but its
    // class is not TIntVarExpr, so the two do not count as the same.
    auto plain = MakeRef<TVarExpr>(P, Sym(u"i"));
    EXPECT_FALSE(Var(u"i")->SameDataExpr(plain.get()));
    EXPECT_TRUE(Var(u"i")->ReferencesVariable(Sym(u"i")));
}

TEST_F(NodeTest, StringCellOperations) {
    auto s = RefCast<TStrVarExpr>(Var(u"s"));
    s->AssignValueAsString(X, u"abc");
    // Keeps a second holder of the text "abc" while the cell is edited. An edit that worked
    // directly on the shared buffer would show up here as well.
    UnicodeString shared = Cell(u"s").AsStringUnchecked();
    s->Append(X, u"de", s.get());
    EXPECT_EQ(Cell(u"s").AsStringUnchecked(), u"abcde");
    // Positions count from 1. In the five-character "abcde", 2 is the b, while 6 lies past the end
    // and 0 before the start; both of those return false and leave the text alone.
    EXPECT_TRUE(s->SetChar(X, 2, u'X'));
    EXPECT_FALSE(s->SetChar(X, 6, u'Y'));
    EXPECT_FALSE(s->SetChar(X, 0, u'Y'));
    EXPECT_EQ(Cell(u"s").AsStringUnchecked(), u"aXcde");
    EXPECT_EQ(shared, u"abc"); // the cell's string was made unique first
    s->SetOneChar(X, u'q');
    EXPECT_EQ(Cell(u"s").AsStringUnchecked(), u"q");
    // Now the cell already holds exactly one character, and `one` holds the same text. Overwriting
    // that character in the shared buffer would turn `one` into "r", so the second SetOneChar must
    // leave it at "q".
    UnicodeString one = Cell(u"s").AsStringUnchecked();
    s->SetOneChar(X, u'r');
    EXPECT_EQ(Cell(u"s").AsStringUnchecked(), u"r");
    EXPECT_EQ(one, u"q");
}

TEST_F(NodeTest, ParentLevelVariable) {
    // A level-1 frame at cell 100 whose variable at address 2 is read from a
    // deeper frame.
    auto sym = MakeRef<TScriptDataSymbol>(u"p", P->TypInteger);
    // The node takes the frame's base from the top of LevelBaseStacks[1] and adds the symbol's
    // address: 100 + 2 = cell 102. The current base pointer plays no part, which is what lets a
    // deeper frame reach the variable.
    sym->Level = 1;
    sym->StackAddress = 2;
    // The stack has to be grown before anything touches cell 102. The base is pushed next, because
    // the node reads it at evaluation time and not when it is built.
    X->Stack.GrowTo(200);
    X->Stack.LevelBaseStacks[1].Push(100);
    auto node = MakeRef<TVarParentExpr>(P, sym.get());
    node->AssignValueAsInteger(X, 9);
    EXPECT_EQ(X->Stack.Cell(102).ToInt64(), 9);
    EXPECT_EQ(node->EvalAsInteger(X), 9);
    EXPECT_EQ(node->GetDataPtr(X)->GetAsInteger(0), 9);
    // Balances the Push above, so the level's base stack is left as the test found it.
    X->Stack.LevelBaseStacks[1].Pop();
}

TEST_F(NodeTest, ByReferenceParameters) {
    // A reference parameter's cell holds a data context, not the value. Here the context points at
    // element 0 of `data`, which stands for the caller's variable and starts at 5.
    auto data = MakeRef<TSharedData>(TData{Variant(int64_t(5))});
    auto ctx = MakeRef<TDataContext>(data, 0);
    Cell(u"spare1") = Variant(static_cast<IDataContext*>(ctx.get()));

    // Both parameter symbols use the address of spare1 and so reach the same context. That is why
    // a write through r is visible through c: after r receives 8, c reads 8 too.
    auto varSym = MakeRef<TVarParamSymbol>(u"r", P->TypInteger);
    varSym->StackAddress = Sym(u"spare1")->StackAddress;
    auto constSym = MakeRef<TConstParamSymbol>(u"c", P->TypInteger);
    constSym->StackAddress = Sym(u"spare1")->StackAddress;
    auto r = MakeRef<TVarParamExpr>(P, varSym.get());
    auto c = MakeRef<TConstParamExpr>(P, constSym.get());

    EXPECT_TRUE(r->IsWritable());
    EXPECT_FALSE(c->IsWritable());
    EXPECT_EQ(c->EvalAsInteger(X), 5);
    r->AssignValueAsInteger(X, 8);
    EXPECT_EQ(data->Cells[0].ToInt64(), 8);
    EXPECT_EQ(c->EvalAsInteger(X), 8);
    Assign(r, Int(11))->EvalNoResult(X);
    EXPECT_EQ(data->Cells[0].ToInt64(), 11);

    // r := r * 3 on a parameter: the compound form, not an in-place one.
    auto mult = Opt(Assign(r, Bin<TMultIntExpr>(r, Int(3))));
    ASSERT_TRUE(mult->IsExactly<TMultAssignIntExpr>());
    mult->EvalNoResult(X);
    EXPECT_EQ(data->Cells[0].ToInt64(), 33);
    // Optimised twice on purpose. For a plain Integer variable, optimising TPlusAssignIntExpr
    // gives TIncIntVarExpr; for a parameter the second pass has to leave the compound node as it
    // is, since the value lies behind the context.
    auto plus = Opt(Opt(Assign(r, Bin<TAddIntExpr>(r, Int(1)))));
    EXPECT_TRUE(plus->IsExactly<TPlusAssignIntExpr>());
    // Drops the context from a cell that is declared as an Integer, so no reference to it stays on
    // the stack after the test.
    Cell(u"spare1").Clear();
}

TEST_F(NodeTest, LazyParameterEvaluatesInTheCallersFrame) {
    int evaluations = 0;
    Cell(u"i").SetInt64(40);
    // The argument is i + 2, with i = 40 in the caller's frame. The counting operand shows how
    // often the argument is evaluated, and the local `arg` keeps the tree alive while the stack
    // cell holds it packed as an integer.
    auto arg = Bin<TAddIntExpr>(Var(u"i"), Counting(P->TypInteger, Variant(int64_t(2)), &evaluations));
    auto lazySym = MakeRef<TLazyParamSymbol>(u"l", P->TypInteger);
    lazySym->StackAddress = 3;
    auto lazy = MakeRef<TLazyParamExpr>(P, lazySym.get());

    // The callee's frame at 50; the caller's base pointer is 0.
    X->Stack.GrowTo(100);
    // The parameter's address is 3 and the callee's base is 50, so its cell is 53. The packed
    // value combines the argument's node with the caller's base pointer 0, under which i is found
    // again.
    X->Stack.Cell(53).SetInt64(TLazyParamExpr::PackArgument(arg.get(), 0));
    X->Stack.SetBasePointer(50);
    // Each reading runs the argument anew: two readings give 42 twice and a count of 2. Afterwards
    // the callee's base pointer of 50 must be back, or the callee's next variable access would hit
    // the caller's frame.
    EXPECT_EQ(lazy->EvalAsInteger(X), 42);
    EXPECT_EQ(lazy->EvalValue(X).ToInt64(), 42);
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(X->Stack.BasePointer, 50);
    // Even compared with itself the node is not the same data expression. Each read evaluates the
    // argument again, so two reads need not agree, and rewrites that rely on equal operands must
    // not apply.
    EXPECT_FALSE(lazy->SameDataExpr(lazy.get()));

    // The base pointer comes back also when the argument raises.
    auto failing = Bin<TDivExpr>(Int(1), Int(0));
    X->Stack.Cell(53).SetInt64(TLazyParamExpr::PackArgument(failing.get(), 0));
    EXPECT_THROW(lazy->EvalAsInteger(X), EDivByZero);
    EXPECT_EQ(X->Stack.BasePointer, 50);
    X->ClearErrorExpr();
    // A cell that no call packed is an error, not a wild read.
    X->Stack.Cell(53).SetInt64(int64_t(0x7FFFFFF0));
    EXPECT_THROW(lazy->EvalAsInteger(X), EScriptError);
    // Back to the main program's frame, which variable nodes and the fixture expect.
    X->Stack.SetBasePointer(0);
}

// ---------------------------------------------------------------------------
// Arithmetic

TEST_F(NodeTest, IntegerEdgeArithmetic) {
    // Each expression is evaluated as built, without Opt, so the run-time arithmetic is tested and
    // not the folding. Examples of the wrapping: -min is 2^63, which wraps to kMin; sqr(max) is
    // 2^126 - 2^64 + 1, which leaves 1 modulo 2^64.
    struct Case {
        const char* what;
        RefPtr<TTypedExpr> expr;
        int64_t expected;
    };
    // The last argument is the exponent minus one, so 2 means times 2^3 = 8. With max = 2^63 - 1
    // the product is 2^66 - 8, which wraps to -8.
    auto pow2 = MakeRef<TMultIntPow2Expr>(P, NullScriptPos, Int(kMax), 2);
    // Division truncates towards zero and mod takes the sign of the dividend: 7 div -2 = -3, -7
    // mod 2 = -1. The case min div -1 needs special care, as its true result does not fit and the
    // plain C++ operation is undefined. Shift counts act modulo 64: 64 acts as 0, 65 as 1, -1 as
    // 63 and -60 as 4, so -256 sar -60 is -256 / 16 = -16. shr fills with zeros, sar with the sign
    // bit.
    Case cases[] = {
        {"max + 1", Bin<TAddIntExpr>(Int(kMax), Int(1)), kMin},
        {"min - 1", Bin<TSubIntExpr>(Int(kMin), Int(1)), kMax},
        {"min * -1", Bin<TMultIntExpr>(Int(kMin), Int(-1)), kMin},
        {"max * 8 (pow2)", pow2, -8},
        {"-min", Un<TNegIntExpr>(Int(kMin)), kMin},
        {"abs(min)", Un<TAbsIntExpr>(Int(kMin)), kMin},
        {"abs(-5)", Un<TAbsIntExpr>(Int(-5)), 5},
        {"sqr(max)", Un<TSqrIntExpr>(Int(kMax)), 1},
        {"7 div -2", Bin<TDivExpr>(Int(7), Int(-2)), -3},
        {"-7 mod 2", Bin<TModExpr>(Int(-7), Int(2)), -1},
        {"7 mod -2", Bin<TModExpr>(Int(7), Int(-2)), 1},
        {"min div -1", Bin<TDivExpr>(Int(kMin), Int(-1)), kMin},
        {"min mod -1", Bin<TModExpr>(Int(kMin), Int(-1)), 0},
        {"min div -1 (const)", MakeRef<TDivConstExpr>(P, NullScriptPos, Int(kMin), Int(-1)), kMin},
        {"min mod -1 (const)", MakeRef<TModConstExpr>(P, NullScriptPos, Int(kMin), Int(-1)), 0},
        {"not 0", Un<TNotIntExpr>(Int(0)), -1},
        {"12 and 10", Bin<TIntAndExpr>(Int(12), Int(10)), 8},
        {"12 or 10", Bin<TIntOrExpr>(Int(12), Int(10)), 14},
        {"12 xor 10", Bin<TIntXorExpr>(Int(12), Int(10)), 6},
        {"1 shl 64", Bin<TShlExpr>(Int(1), Int(64)), 1},
        {"1 shl 63", Bin<TShlExpr>(Int(1), Int(63)), kMin},
        {"1 shl -1", Bin<TShlExpr>(Int(1), Int(-1)), kMin},
        {"-1 shr 1", Bin<TShrExpr>(Int(-1), Int(1)), kMax},
        {"8 shr 65", Bin<TShrExpr>(Int(8), Int(65)), 4},
        {"-8 sar 1", Bin<TSarExpr>(Int(-8), Int(1)), -4},
        {"-8 sar 100", Bin<TSarExpr>(Int(-8), Int(100)), -1},
        {"8 sar 100", Bin<TSarExpr>(Int(8), Int(100)), 0},
        {"-8 sar 0", Bin<TSarExpr>(Int(-8), Int(0)), -8},
        {"min sar 63", Bin<TSarExpr>(Int(kMin), Int(63)), -1},
        {"16 sar -60", Bin<TSarExpr>(Int(16), Int(-60)), 1},
        {"-16 sar -60", Bin<TSarExpr>(Int(-16), Int(-60)), -1},
        {"-256 sar -60", Bin<TSarExpr>(Int(-256), Int(-60)), -16},
        {"-1 sar min", Bin<TSarExpr>(Int(-1), Int(kMin)), -1},
    };
    for (auto& c : cases) EXPECT_EQ(c.expr->EvalAsInteger(X), c.expected) << c.what;
    // The integer nodes' float reading converts the wrapped result.
    EXPECT_EQ(Bin<TAddIntExpr>(Int(kMax), Int(1))->EvalAsFloat(X), -9223372036854775808.0);
}

TEST_F(NodeTest, DivisionByZeroRaisesAndRecordsTheNode) {
    int calls = 0;
    // The divisor is a counting node, so the zero is not known as a constant and first shows up
    // when the node is evaluated.
    auto zero = Bin<TDivExpr>(Int(5), Counting(P->TypInteger, Variant(int64_t(0)), &calls));
    // Clears any earlier record, so that the check on LastErrorExpr below can only be met by this
    // division.
    X->ClearErrorExpr();
    try {
        zero->EvalAsInteger(X);
        FAIL();
    } catch (const EDivByZero& e) {
        EXPECT_EQ(e.Message(), u"Division by zero");
    }
    // The division node itself is recorded, not its zero operand, so the error is tied to the
    // operator.
    EXPECT_EQ(X->LastErrorExpr, zero.get());
    X->ClearErrorExpr();
    EXPECT_THROW(Bin<TModExpr>(Int(5), Int(0))->EvalAsInteger(X), EDivByZero);
    X->ClearErrorExpr();
    // A constant divisor of 0 that reached run time all the same.
    EXPECT_THROW(MakeRef<TModConstExpr>(P, NullScriptPos, Int(5), Int(0))->EvalAsInteger(X), EDivByZero);
    X->ClearErrorExpr();
}

TEST_F(NodeTest, FloatBooleanAndVariantOperators) {
    EXPECT_EQ(Bin<TDivideExpr>(Flt(1), Flt(4))->EvalAsFloat(X), 0.25);
    EXPECT_EQ(Un<TAbsFloatExpr>(Flt(-2.5))->EvalAsFloat(X), 2.5);
    EXPECT_EQ(Un<TSqrFloatExpr>(Flt(1.5))->EvalAsFloat(X), 2.25);
    EXPECT_EQ(Un<TNegFloatExpr>(Flt(2))->EvalAsFloat(X), -2.0);

    EXPECT_TRUE(Bin<TBoolXorExpr>(Bool(true), Bool(false))->EvalAsBoolean(X));
    EXPECT_FALSE(Un<TNotBoolExpr>(Bool(true))->EvalAsBoolean(X));
    int calls = 0;
    // Yields True and counts its calls. The first three uses have a left side that settles the
    // result, False for and, True for or, False for implies, so the right side must not run and
    // the count stays 0.
    auto f = [&] { return Counting(P->TypBoolean, Variant(true), &calls); };
    EXPECT_FALSE(Bin<TBoolAndExpr>(Bool(false), f())->EvalAsBoolean(X));
    EXPECT_TRUE(Bin<TBoolOrExpr>(Bool(true), f())->EvalAsBoolean(X));
    EXPECT_TRUE(Bin<TBoolImpliesExpr>(Bool(false), f())->EvalAsBoolean(X));
    EXPECT_EQ(calls, 0);
    // With True on the left, implies needs its right side, and xor needs both operands whatever
    // they are. Each of these two lines runs one counting node, which makes 2.
    EXPECT_TRUE(Bin<TBoolImpliesExpr>(Bool(true), f())->EvalAsBoolean(X));
    EXPECT_TRUE(Bin<TBoolXorExpr>(f(), Bool(false))->EvalAsBoolean(X));
    EXPECT_EQ(calls, 2);

    // Operands with the static type Variant, so the operation is chosen by the values found at run
    // time. The same `calls` counter goes on rising here but is no longer checked.
    auto var = [&](Variant value) { return Counting(P->TypVariant, value, &calls); };
    // Integer plus float gives a float, 2 + 3.5 = 5.5. Two integers stay an integer, and a numeric
    // string takes part as a number, "4" * 5 = 20.
    EXPECT_EQ(Bin<TAddVariantExpr>(var(int64_t(2)), var(3.5))->EvalValue(X).ToDouble(), 5.5);
    EXPECT_EQ(Bin<TSubVariantExpr>(var(int64_t(2)), var(int64_t(5)))->EvalValue(X).ToInt64(), -3);
    EXPECT_EQ(Bin<TMultVariantExpr>(var(u"4"), var(int64_t(5)))->EvalValue(X).ToInt64(), 20);
    EXPECT_EQ(Un<TNegVariantExpr>(var(int64_t(7)))->EvalValue(X).ToInt64(), -7);
    EXPECT_EQ(Un<TNotVariantExpr>(var(int64_t(0)))->EvalValue(X).ToInt64(), -1);
    // Abs on a Variant gives a double even for an integer operand: -3 becomes 3.0, not the integer
    // 3.
    Variant a = Un<TAbsVariantExpr>(var(int64_t(-3)))->EvalValue(X);
    EXPECT_TRUE(a.IsDouble());
    EXPECT_EQ(a.AsDoubleUnchecked(), 3.0);
    // and, or and xor follow the operands' kind: logical on two booleans, bitwise on integers,
    // where 12 or 3 is 1100 or 0011 = 1111 = 15.
    EXPECT_FALSE(Bin<TVariantAndExpr>(var(true), var(false))->EvalValue(X).ToBoolean());
    EXPECT_EQ(Bin<TVariantOrExpr>(var(int64_t(12)), var(int64_t(3)))->EvalValue(X).ToInt64(), 15);
    EXPECT_EQ(Bin<TVariantXorExpr>(var(true), var(true))->EvalValue(X).ToBoolean(), false);
    EXPECT_THROW(Bin<TAddVariantExpr>(var(u"x"), var(int64_t(1)))->EvalValue(X), Exception);
}

TEST_F(NodeTest, FoldingGivesSharedConstants) {
    auto five = Opt(Bin<TAddIntExpr>(Int(2), Int(3)));
    ASSERT_TRUE(five->IsExactly<TConstIntExpr>());
    // Compares pointers, not values: the folded result must be the very node the program keeps for
    // 5. A new constant node with the same value would fail here.
    EXPECT_EQ(five.get(), static_cast<TProgramExpr*>(Int(5).get()));
    EXPECT_TRUE(Opt(Bin<TAddIntExpr>(Var(u"i"), Int(3)))->IsExactly<TAddIntExpr>());
    // Both operands are the same shared node for 3, yet the product must fold to the constant 9
    // and not become a square node, as a variable times itself does.
    auto nine = Opt(Bin<TMultIntExpr>(Int(3), Int(3)));
    ASSERT_TRUE(nine->IsExactly<TConstIntExpr>());
    EXPECT_EQ(static_cast<TConstIntExpr*>(nine.get())->Value, 9);
    auto str = Opt(Bin<TAddStrExpr>(Str(u"a"), Str(u"b")));
    EXPECT_EQ(str.get(), static_cast<TProgramExpr*>(Str(u"ab").get()));
    EXPECT_TRUE(Opt(Un<TNegIntExpr>(Int(4)))->IsExactly<TConstIntExpr>());
    EXPECT_TRUE(Opt(Bin<TDivExpr>(Int(7), Int(2)))->IsExactly<TConstIntExpr>());
    // Shifts fold only a zero count away.
    EXPECT_TRUE(Opt(Bin<TShlExpr>(Int(1), Int(3)))->IsExactly<TShlExpr>());
    auto i = Var(u"i");
    // A shift by zero gives back the operand node itself, with no new node around it.
    EXPECT_EQ(Opt(Bin<TSarExpr>(i, Int(0))).get(), static_cast<TProgramExpr*>(i.get()));
    EXPECT_TRUE(Opt(Bin<TShrExpr>(i, Int(1)))->IsExactly<TShrExpr>());
}

TEST_F(NodeTest, MultiplicationStrengthReduction) {
    auto x8 = Opt(Bin<TMultIntExpr>(Var(u"i"), Int(8)));
    ASSERT_TRUE(x8->IsExactly<TMultIntPow2Expr>());
    // Shift holds the exponent minus one: 8 = 2^3 gives 2, and 2^62 below gives 61. Code reading
    // this field has to add the one back.
    EXPECT_EQ(static_cast<TMultIntPow2Expr*>(x8.get())->Shift, 2);
    // The constant may stand on either side, as multiplication does not depend on the order.
    auto eightX = Opt(Bin<TMultIntExpr>(Int(8), Var(u"i")));
    ASSERT_TRUE(eightX->IsExactly<TMultIntPow2Expr>());
    auto top = Opt(Bin<TMultIntExpr>(Var(u"i"), Int(int64_t(1) << 62)));
    ASSERT_TRUE(top->IsExactly<TMultIntPow2Expr>());
    EXPECT_EQ(static_cast<TMultIntPow2Expr*>(top.get())->Shift, 61);
    // A factor of 1 is 2^0, for which the exponent minus one would be -1, so it stays a normal
    // multiplication. So do 6, which is no power of two, and the negative -8.
    EXPECT_TRUE(Opt(Bin<TMultIntExpr>(Var(u"i"), Int(1)))->IsExactly<TMultIntExpr>());
    EXPECT_TRUE(Opt(Bin<TMultIntExpr>(Var(u"i"), Int(6)))->IsExactly<TMultIntExpr>());
    EXPECT_TRUE(Opt(Bin<TMultIntExpr>(Var(u"i"), Int(-8)))->IsExactly<TMultIntExpr>());
    EXPECT_TRUE(Opt(Bin<TMultIntExpr>(Var(u"i"), Var(u"i")))->IsExactly<TSqrIntExpr>());
    EXPECT_TRUE(Opt(Bin<TMultIntExpr>(Var(u"i"), Var(u"j")))->IsExactly<TMultIntExpr>());
    EXPECT_TRUE(Opt(Bin<TMultFloatExpr>(Var(u"f"), Var(u"f")))->IsExactly<TSqrFloatExpr>());

    // Same results, wrap-around included.
    for (int64_t v : {int64_t(5), int64_t(-3), kMax, kMin, int64_t(1) << 61}) {
        Cell(u"i").SetInt64(v);
        EXPECT_EQ(x8->EvalAsInteger(X), WrappingMul(v, 8)) << v;
        EXPECT_EQ(top->EvalAsInteger(X), WrappingMul(v, int64_t(1) << 62)) << v;
    }
}

TEST_F(NodeTest, DivisionRewrites) {
    Cell(u"f").SetDouble(3);
    Cell(u"g").SetDouble(4);
    Cell(u"h").SetDouble(8);
    // f / (g / h) becomes f * (h / g), which saves one division. With 3, 4 and 8 the original is 3
    // / 0.5 = 6 and the rewritten form 3 * 2 = 6. The check on Left makes sure that g and h really
    // were swapped.
    auto nested = Opt(Bin<TDivideExpr>(Var(u"f"), Bin<TDivideExpr>(Var(u"g"), Var(u"h"))));
    ASSERT_TRUE(nested->IsExactly<TMultFloatExpr>());
    auto* right = static_cast<TBinaryOpExpr*>(nested.get())->Right.get();
    ASSERT_TRUE(right->IsExactly<TDivideExpr>());
    EXPECT_TRUE(static_cast<TVarExpr*>(static_cast<TBinaryOpExpr*>(right)->Left.get())->DataSym == Sym(u"h"));
    EXPECT_EQ(nested->EvalAsFloat(X), 6.0);

    // Constant operands of a float operation become float constants.
    auto mixed = Opt(Bin<TAddFloatExpr>(Var(u"f"), Int(2)));
    ASSERT_TRUE(mixed->IsExactly<TAddFloatExpr>());
    EXPECT_TRUE(static_cast<TBinaryOpExpr*>(mixed.get())->Right->IsExactly<TConstFloatExpr>());

    EXPECT_TRUE(Opt(Bin<TDivExpr>(Var(u"i"), Int(4)))->IsExactly<TDivConstExpr>());
    EXPECT_TRUE(Opt(Bin<TModExpr>(Var(u"i"), Int(3)))->IsExactly<TModConstExpr>());
    EXPECT_TRUE(Opt(Bin<TDivExpr>(Var(u"i"), Var(u"j")))->IsExactly<TDivExpr>());
    // Confirms that the rewrites so far reported nothing, so the error counts below start from
    // zero.
    EXPECT_FALSE(P->Msgs().HasErrors());
    // A constant zero divisor is a compile error at the operator.
    EXPECT_TRUE(Opt(Bin<TModExpr>(Var(u"i"), Int(0)))->IsExactly<TModConstExpr>());
    EXPECT_EQ(P->Msgs().ErrorCount(), 1);
    EXPECT_EQ(FirstMessage(), u"Division by zero");
    // Both operands are constant, but folding would mean dividing by zero. The node is kept in its
    // constant-divisor form and the error is reported, the second one in this test.
    EXPECT_TRUE(Opt(Bin<TDivExpr>(Int(3), Int(0)))->IsExactly<TDivConstExpr>());
    EXPECT_EQ(P->Msgs().ErrorCount(), 2);
}

TEST_F(NodeTest, BooleanShortCircuitOptimisation) {
    int calls = 0;
    auto f = [&] { return Counting(P->TypBoolean, Variant(true), &calls); };
    auto falseAndF = Opt(Bin<TBoolAndExpr>(Bool(false), f()));
    EXPECT_EQ(falseAndF.get(), static_cast<TProgramExpr*>(Bool(false).get()));
    // The result is False whatever the left side yields, so the left side is dropped together with
    // its evaluation, although it is a node that counts calls.
    auto fAndFalse = Opt(Bin<TBoolAndExpr>(f(), Bool(false)));
    EXPECT_EQ(fAndFalse.get(), static_cast<TProgramExpr*>(Bool(false).get()));
    // One node kept in a variable, so the tests can check by pointer that a neutral operand (True
    // for and, False for or) simply disappears and leaves the other side untouched.
    auto g = f();
    EXPECT_EQ(Opt(Bin<TBoolAndExpr>(Bool(true), g)).get(), static_cast<TProgramExpr*>(g.get()));
    EXPECT_EQ(Opt(Bin<TBoolAndExpr>(g, Bool(true))).get(), static_cast<TProgramExpr*>(g.get()));
    EXPECT_EQ(Opt(Bin<TBoolOrExpr>(g, Bool(true))).get(), static_cast<TProgramExpr*>(Bool(true).get()));
    EXPECT_EQ(Opt(Bin<TBoolOrExpr>(Bool(false), g)).get(), static_cast<TProgramExpr*>(g.get()));
    EXPECT_EQ(Opt(Bin<TBoolOrExpr>(Bool(true), Bool(false))).get(), static_cast<TProgramExpr*>(Bool(true).get()));
    EXPECT_TRUE(Opt(Bin<TBoolAndExpr>(f(), f()))->IsExactly<TBoolAndExpr>());
    // Evaluating the two results runs neither of the counting operands they were built from, so
    // the count stays at 0.
    falseAndF->EvalValue(X);
    fAndFalse->EvalValue(X);
    EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------------------
// Assignments

TEST_F(NodeTest, AssignmentOptimisations) {
    auto i = [&] { return Var(u"i"); };
    auto s = [&] { return Var(u"s"); };
    EXPECT_TRUE(Opt(Assign(i(), Bin<TAddIntExpr>(i(), Int(1))))->IsExactly<TIncIntVarExpr>());
    // The in-place form is used when the target is the left operand. i := 1 + i keeps the general
    // node, and for strings the order matters in any case: s := t + s puts t in front, which an
    // append cannot do.
    EXPECT_TRUE(Opt(Assign(i(), Bin<TAddIntExpr>(Int(1), i())))->IsExactly<TAssignExpr>());
    EXPECT_TRUE(Opt(Assign(i(), Bin<TSubIntExpr>(i(), Var(u"j"))))->IsExactly<TDecIntVarExpr>());
    EXPECT_TRUE(Opt(Assign(i(), Bin<TMultIntExpr>(i(), Var(u"j"))))->IsExactly<TMultAssignIntExpr>());
    EXPECT_TRUE(Opt(Assign(i(), Bin<TAddIntExpr>(Var(u"j"), Int(1))))->IsExactly<TAssignExpr>());
    // With a constant on the right, the text is stored in the node itself, so no operand has to be
    // evaluated at run time. A variable on the right gives the general append node below.
    auto appendConst = Opt(Assign(s(), Bin<TAddStrExpr>(s(), Str(u"xy"))));
    ASSERT_TRUE(appendConst->IsExactly<TAppendConstStringVarExpr>());
    EXPECT_EQ(static_cast<TAppendConstStringVarExpr*>(appendConst.get())->AppendString, u"xy");
    EXPECT_TRUE(Opt(Assign(s(), Bin<TAddStrExpr>(s(), Var(u"t"))))->IsExactly<TAppendStringVarExpr>());
    EXPECT_TRUE(Opt(Assign(s(), Bin<TAddStrExpr>(Var(u"t"), s())))->IsExactly<TAssignExpr>());
    // s + t + 'x' is parsed as (s + t) + 'x', so the target is the leftmost leaf of a nested tree.
    // The rest can then be appended piece by piece, without building the whole sum first.
    auto parts = Opt(Assign(s(), Bin<TAddStrExpr>(Bin<TAddStrExpr>(s(), Var(u"t")), Str(u"x"))));
    EXPECT_TRUE(parts->IsExactly<TAppendPartsVarExpr>());
    auto f = [&] { return Var(u"f"); };
    EXPECT_TRUE(Opt(Assign(f(), Bin<TAddFloatExpr>(f(), Var(u"g"))))->IsExactly<TPlusAssignFloatExpr>());
    EXPECT_TRUE(Opt(Assign(f(), Bin<TSubFloatExpr>(f(), Var(u"g"))))->IsExactly<TMinusAssignFloatExpr>());
    EXPECT_TRUE(Opt(Assign(f(), Bin<TMultFloatExpr>(f(), Var(u"g"))))->IsExactly<TMultAssignFloatExpr>());
    EXPECT_TRUE(Opt(Assign(f(), Bin<TDivideExpr>(f(), Var(u"g"))))->IsExactly<TDivideAssignExpr>());

    auto c1 = Opt(Assign(i(), Int(7)));
    ASSERT_TRUE(c1->IsExactly<TAssignConstToIntegerVarExpr>());
    // The constant lives in the node as a plain value and no longer as a child, hence the null for
    // sub-expression 1. Code walking the tree has to use RightValue to see it.
    EXPECT_EQ(static_cast<TAssignConstExpr*>(c1.get())->RightValue().ToInt64(), 7);
    EXPECT_EQ(c1->GetSubExpr(1), nullptr);
    // The Integer 2 is converted to 2.0 while optimising, so the node writes a double and keeps
    // the cell's Float kind.
    auto c2 = Opt(Assign(f(), Int(2)));
    ASSERT_TRUE(c2->IsExactly<TAssignConstToFloatVarExpr>());
    EXPECT_EQ(static_cast<TAssignConstToFloatVarExpr*>(c2.get())->Value, 2.0);
    EXPECT_TRUE(Opt(Assign(Var(u"b"), Bool(true)))->IsExactly<TAssignConstToBoolVarExpr>());
    EXPECT_TRUE(Opt(Assign(s(), Str(u"k")))->IsExactly<TAssignConstToStringVarExpr>());
    // A Variant target has no fixed kind, so even a constant goes through the general assignment.
    EXPECT_TRUE(Opt(Assign(Var(u"v"), Int(5)))->IsExactly<TAssignExpr>());

    // nil has two forms: an object variable and a class reference each get their own node. Both
    // symbols borrow the cell of spare2, which is fine because just the class reference assignment
    // is run; it leaves the number 0 in the cell.
    auto cls = MakeRef<TClassSymbol>(u"TFoo", nullptr);
    auto objSym = MakeRef<TScriptDataSymbol>(u"o", cls.get());
    objSym->StackAddress = Sym(u"spare2")->StackAddress;
    auto metaSym = MakeRef<TScriptDataSymbol>(u"m", cls->MetaSymbol.get());
    metaSym->StackAddress = Sym(u"spare2")->StackAddress;
    auto nil = UnifiedConstListOf(P)->Nil;
    auto toObj = Opt(Assign(TVarExpr::CreateTyped(P, objSym.get()), nil));
    EXPECT_TRUE(toObj->IsExactly<TAssignNilToVarExpr>());
    auto toMeta = Opt(Assign(TVarExpr::CreateTyped(P, metaSym.get()), nil));
    EXPECT_TRUE(toMeta->IsExactly<TAssignNilClassToVarExpr>());
    toMeta->EvalNoResult(X);
    EXPECT_EQ(Cell(u"spare2").ToInt64(), 0);
    EXPECT_FALSE(P->Msgs().HasErrors()) << P->Msgs().AllMessagesText();
}

TEST_F(NodeTest, CompoundAssignmentOptimisations) {
    auto i = [&] { return Var(u"i"); };
    // += and -= on an Integer variable become the increment and decrement nodes. *= has no such
    // in-place form and stays as it is.
    EXPECT_TRUE(Opt(Assign<TPlusAssignIntExpr>(i(), Int(2)))->IsExactly<TIncIntVarExpr>());
    EXPECT_TRUE(Opt(Assign<TMinusAssignIntExpr>(i(), Int(2)))->IsExactly<TDecIntVarExpr>());
    EXPECT_TRUE(Opt(Assign<TMultAssignIntExpr>(i(), Int(2)))->IsExactly<TMultAssignIntExpr>());
    // Unlike s := s + 'xy', the compound form gives the general append node even though the
    // operand is a constant.
    EXPECT_TRUE(Opt(Assign<TPlusAssignStrExpr>(Var(u"s"), Str(u"a")))->IsExactly<TAppendStringVarExpr>());
    // In-place forms stay as they are, constant operand or not.
    auto inc = Opt(Opt(Assign<TPlusAssignIntExpr>(i(), Int(2))));
    EXPECT_TRUE(inc->IsExactly<TIncIntVarExpr>());
}

TEST_F(NodeTest, AssignmentsRun) {
    // Follows i through both ends of the range: max + 1 = min, min - 1 = max. Then max - min is
    // 2^64 - 1, which wraps to -1; -1 * min wraps to min; and min - 1 is max again.
    Cell(u"i").SetInt64(kMax);
    Opt(Assign(Var(u"i"), Bin<TAddIntExpr>(Var(u"i"), Int(1))))->EvalNoResult(X);
    EXPECT_EQ(Cell(u"i").AsInt64Unchecked(), kMin);
    Opt(Assign(Var(u"i"), Bin<TSubIntExpr>(Var(u"i"), Int(1))))->EvalNoResult(X);
    EXPECT_EQ(Cell(u"i").AsInt64Unchecked(), kMax);
    Assign<TDecIntVarExpr>(Var(u"i"), Int(kMin))->EvalNoResult(X);
    EXPECT_EQ(Cell(u"i").AsInt64Unchecked(), -1);
    Assign<TMultAssignIntExpr>(Var(u"i"), Int(kMin))->EvalNoResult(X);
    EXPECT_EQ(Cell(u"i").AsInt64Unchecked(), kMin);
    Assign<TMinusAssignIntExpr>(Var(u"i"), Int(1))->EvalNoResult(X);
    EXPECT_EQ(Cell(u"i").AsInt64Unchecked(), kMax);

    Cell(u"s").SetString(u"ab");
    Cell(u"t").SetString(u"!");
    Opt(Assign(Var(u"s"), Bin<TAddStrExpr>(Var(u"s"), Str(u"cd"))))->EvalNoResult(X);
    // Source and target are the same string here, so the append must not be disturbed by its own
    // growth: "abcd" becomes "abcdabcd", and the next line adds the "!".
    Opt(Assign(Var(u"s"), Bin<TAddStrExpr>(Var(u"s"), Var(u"s"))))->EvalNoResult(X);
    Assign<TPlusAssignStrExpr>(Var(u"s"), Var(u"t"))->EvalNoResult(X);
    EXPECT_EQ(Cell(u"s").AsStringUnchecked(), u"abcdabcd!");

    // Runs (1.5 + 1) * 2 - 1 = 4, and 4 / 8 = 0.5. All steps are exact in binary, so the result
    // can be compared for equality.
    Cell(u"f").SetDouble(1.5);
    Assign<TPlusAssignFloatExpr>(Var(u"f"), Flt(1))->EvalNoResult(X);
    Assign<TMultAssignFloatExpr>(Var(u"f"), Flt(2))->EvalNoResult(X);
    Assign<TMinusAssignFloatExpr>(Var(u"f"), Flt(1))->EvalNoResult(X);
    Assign<TDivideAssignExpr>(Var(u"f"), Int(8))->EvalNoResult(X); // the Integer is converted
    EXPECT_EQ(Cell(u"f").AsDoubleUnchecked(), 0.5);

    // The Variant starts as the integer 2 and turns into a float on the first step: (2 + 0.5) * 4
    // - 1 = 9.
    Cell(u"v").SetInt64(2);
    Assign<TPlusAssignExpr>(Var(u"v"), Flt(0.5))->EvalNoResult(X);
    Assign<TMultAssignExpr>(Var(u"v"), Int(4))->EvalNoResult(X);
    Assign<TMinusAssignExpr>(Var(u"v"), Int(1))->EvalNoResult(X);
    EXPECT_EQ(Cell(u"v").ToDouble(), 9.0);
    EXPECT_FALSE(P->Msgs().HasErrors()) << P->Msgs().AllMessagesText();
}

TEST_F(NodeTest, AssignmentTypeCheck) {
    // Nothing is evaluated or optimised in this test. The constructor alone wraps the Integer
    // operand in a conversion node, and below it alone reports the error.
    auto toFloat = Assign(Var(u"f"), Var(u"i"));
    EXPECT_TRUE(static_cast<TAssignExpr*>(toFloat.get())->Right->IsExactly<TConvIntToFloatExpr>());
    EXPECT_FALSE(P->Msgs().HasErrors());
    Assign(Var(u"i"), Var(u"s"));
    EXPECT_EQ(FirstMessage(), u"Incompatible types: Cannot assign \"String\" to \"Integer\"");
}

TEST_F(NodeTest, AssignDataCopiesCells) {
    // Bounds 0..1 make an array of two cells. Placed at spare1's address it covers spare1 and
    // spare2, so the test can check the copy through those two names.
    auto two = MakeRef<TStaticArraySymbol>(u"", P->TypInteger, P->TypInteger, 0, 1);
    auto a = MakeRef<TScriptDataSymbol>(u"a", two.get());
    a->StackAddress = Sym(u"spare1")->StackAddress; // spare1, spare2
    TData cells{Variant(int64_t(4)), Variant(int64_t(5))};
    auto constant = TConstExpr::CreateTypedData(P, two.get(), cells, 0);
    auto copy = MakeRef<TAssignConstDataToVarExpr>(P, NullScriptPos, X, RefPtr<TDataExpr>(TVarExpr::CreateTyped(P, a.get())),
                                                  constant);
    EXPECT_EQ(copy->Size, 2);
    copy->EvalNoResult(X);
    EXPECT_EQ(Cell(u"spare1").ToInt64(), 4);
    EXPECT_EQ(Cell(u"spare2").ToInt64(), 5);
    // Zeroed so that the second copy, made by the general data assignment, cannot pass on the
    // values left by the first.
    Cell(u"spare1").SetInt64(0);
    Cell(u"spare2").SetInt64(0);
    MakeRef<TAssignDataExpr>(P, NullScriptPos, X, RefPtr<TDataExpr>(TVarExpr::CreateTyped(P, a.get())), constant)
        ->EvalNoResult(X);
    EXPECT_EQ(Cell(u"spare2").ToInt64(), 5);
}

namespace {
// A dynamic array as the script object model would make it.
class TTestDynArray : public TDataContext, public virtual IScriptDynArray {
    ZOD_CLASS(TTestDynArray, TDataContext)
public:
    // Wraps the cells in shared data starting at offset 0. Holders of the array see the same
    // cells, which the replacement test below depends on.
    explicit TTestDynArray(TData cells) : TDataContext(MakeRef<TSharedData>(std::move(cells)), 0) {}
};
} // namespace

TEST_F(NodeTest, AssignArrayConstants) {
    // Elements are added first and type-checked afterwards, since the check has to see them all.
    // The literal must go through both steps before it is handed to an assignment.
    auto literal = [&](std::initializer_list<int64_t> values) {
        auto c = TArrayConstantExpr::Create(P, NullScriptPos);
        for (int64_t v : values) c->AddElementExpr(P, Int(v));
        c->TypeCheckElements(P);
        return c;
    };
    // Integers into an array of Float are converted.
    auto floats = MakeRef<TStaticArraySymbol>(u"", P->TypFloat, P->TypInteger, 0, 1);
    auto a = MakeRef<TScriptDataSymbol>(u"a", floats.get());
    a->StackAddress = Sym(u"spare1")->StackAddress;
    // The constructor converts the elements to the target's element type, so 1 and 2 are stored as
    // 1.0 and 2.0. Checking the second element shows that the conversion is not limited to the
    // first.
    auto toFloats = MakeRef<TAssignArrayConstantExpr>(P, NullScriptPos, X,
                                                      RefPtr<TDataExpr>(TVarExpr::CreateTyped(P, a.get())), literal({1, 2}));
    EXPECT_FALSE(P->Msgs().HasErrors()) << P->Msgs().AllMessagesText();
    toFloats->EvalNoResult(X);
    EXPECT_TRUE(Cell(u"spare2").IsDouble());
    EXPECT_EQ(Cell(u"spare2").AsDoubleUnchecked(), 2.0);

    // Into an array of String they are an error.
    auto strings = MakeRef<TDynamicArraySymbol>(u"", P->TypString, P->TypInteger);
    auto bad = MakeRef<TScriptDataSymbol>(u"d", strings.get());
    // Building the node is enough to report the error; it is never evaluated. The comparison below
    // covers the first 34 characters, the part of the message before the type names.
    MakeRef<TAssignArrayConstantExpr>(P, NullScriptPos, X, RefPtr<TDataExpr>(TVarExpr::CreateTyped(P, bad.get())),
                                      literal({1}));
    ASSERT_TRUE(P->Msgs().HasErrors());
    EXPECT_EQ(FirstMessage().substr(0, 34), u"Incompatible types: Cannot assign ");

    // An empty dynamic array variable gets a new array; a second literal
    // replaces that array's contents, which every holder sees.
    TScriptObjectModel saved = ScriptObjectModel();
    TScriptObjectModel model = saved;
    model.NewDynArray = [](const TDynamicArraySymbol*, TData cells) -> RefPtr<IScriptDynArray> {
        return MakeRef<TTestDynArray>(std::move(cells));
    };
    SetScriptObjectModel(model);
    auto ints = MakeRef<TDynamicArraySymbol>(u"", P->TypInteger, P->TypInteger);
    auto d = MakeRef<TScriptDataSymbol>(u"d", ints.get());
    d->StackAddress = Sym(u"spare1")->StackAddress;
    // The value of a dynamic array variable that holds no array yet. With it in the cell, the
    // first assignment has to ask NewDynArray for one.
    Cell(u"spare1") = EmptyInterfaceCell();
    auto dv = [&] { return RefPtr<TDataExpr>(TVarExpr::CreateTyped(P, d.get())); };
    MakeRef<TAssignArrayConstantExpr>(P, NullScriptPos, X, dv(), literal({4, 5, 6}))->EvalNoResult(X);
    RefPtr<IScriptDynArray> first;
    dv()->EvalAsScriptDynArray(X, first);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->DataRef().size(), 3u);
    EXPECT_EQ(first->GetAsInteger(2), 6);
    // `first` still refers to the array from the first assignment. The new literal must be written
    // into that same object, so the pointer stays equal and `first` itself shrinks from 3 elements
    // to 1.
    MakeRef<TAssignArrayConstantExpr>(P, NullScriptPos, X, dv(), literal({7}))->EvalNoResult(X);
    RefPtr<IScriptDynArray> second;
    dv()->EvalAsScriptDynArray(X, second);
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(first->DataRef().size(), 1u);
    EXPECT_EQ(first->GetAsInteger(0), 7);
    SetScriptObjectModel(saved);
    // Releases the array from a cell that is declared as an Integer, after the object model has
    // been put back.
    Cell(u"spare1").Clear();
}

TEST_F(NodeTest, AssignClassReferences) {
    auto cls = MakeRef<TClassSymbol>(u"TFoo", nullptr);
    auto meta = MakeRef<TScriptDataSymbol>(u"m", cls->MetaSymbol.get());
    meta->StackAddress = Sym(u"spare1")->StackAddress;
    int calls = 0;
    // Assigns the value to the class reference and returns what the cell then holds. The counting
    // node carries the metaclass type, so the assignment's type check sees a matching class
    // reference.
    auto assign = [&](Variant value) {
        MakeRef<TAssignClassOfExpr>(P, NullScriptPos, X, RefPtr<TDataExpr>(TVarExpr::CreateTyped(P, meta.get())),
                                    Counting(cls->MetaSymbol.get(), value, &calls))
            ->EvalNoResult(X);
        return Cell(u"spare1").ToInt64();
    };
    // A class reference is stored as a plain number. An empty interface value, the other form of
    // nil, has to be turned into 0 rather than stored as it is.
    EXPECT_EQ(assign(Variant(ClassSymbolToRef(cls.get()))), ClassSymbolToRef(cls.get()));
    EXPECT_EQ(assign(EmptyInterfaceCell()), 0);
}

// ---------------------------------------------------------------------------
// Blocks and control flow

namespace {
// Log of integer values seen by a statement.
struct Log {
    std::vector<int64_t> values;
};
} // namespace

TEST_F(NodeTest, BlocksStopOnFlowStatusAndRecordErrors) {
    Log log;
    auto block = MakeRef<TBlockExpr>(P, NullScriptPos);
    block->AddStatement(Call([&](TzodExecution*) { log.values.push_back(1); }));
    block->AddStatement(MakeRef<TExitExpr>(NullScriptPos));
    block->AddStatement(Call([&](TzodExecution*) { log.values.push_back(2); }));
    block->EvalNoResult(X);
    EXPECT_EQ(log.values, std::vector<int64_t>{1});
    EXPECT_EQ(X->Status, esrExit);
    // The block stops on the status but does not clear it. No procedure encloses it here, so the
    // test resets the status by hand; otherwise the next block would see it after its first
    // statement.
    X->Status = esrNone;

    auto failing = Call([](TzodExecution*) { throw EScriptError(u"boom"); });
    auto inner = MakeRef<TBlockExpr>(P, NullScriptPos);
    inner->AddStatement(failing);
    X->ClearErrorExpr();
    EXPECT_THROW(inner->EvalNoResult(X), EScriptError);
    // The block with a table records the statement that raised, not itself. The light block below
    // lets the same exception pass without recording anything, so LastErrorExpr stays null.
    EXPECT_EQ(X->LastErrorExpr, failing.get());
    X->ClearErrorExpr();
    auto light = MakeRef<TBlockExprNoTable>(NullScriptPos);
    light->AddStatement(failing);
    EXPECT_THROW(light->EvalNoResult(X), EScriptError);
    EXPECT_EQ(X->LastErrorExpr, nullptr);
}

TEST_F(NodeTest, BlockOptimisation) {
    auto null = [] { return MakeRef<TNullExpr>(NullScriptPos); };
    // i := j has no shorter form in the optimiser, so these statements stay what they are and the
    // block tests see just the changes to the block.
    auto stmt = [&] { return Assign(Var(u"i"), Var(u"j")); };
    auto empty = MakeRef<TBlockExpr>(P, NullScriptPos);
    empty->AddStatement(null());
    empty->AddStatement(null());
    EXPECT_TRUE(Opt(empty)->IsExactly<TNullExpr>());

    auto one = MakeRef<TBlockExpr>(P, NullScriptPos);
    auto only = stmt();
    one->AddStatement(null());
    one->AddStatement(only);
    // After the null statement is dropped a single one is left, and that statement replaces the
    // whole block.
    EXPECT_EQ(Opt(one).get(), only.get());

    // Builds a block of n real statements and one null statement. The count afterwards must be n,
    // so the null one was removed before the class was chosen: 2, 3 and 4 have unrolled classes, 5
    // takes the general one.
    auto classOf = [&](int n) {
        auto block = MakeRef<TBlockExpr>(P, NullScriptPos);
        for (int k = 0; k < n; ++k) block->AddStatement(stmt());
        block->AddStatement(null());
        auto r = Opt(block);
        EXPECT_EQ(static_cast<TBlockExprBase*>(r.get())->StatementCount(), n);
        return r->ClassType();
    };
    EXPECT_EQ(classOf(2), TBlockExprNoTable2::StaticClass());
    EXPECT_EQ(classOf(3), TBlockExprNoTable3::StaticClass());
    EXPECT_EQ(classOf(4), TBlockExprNoTable4::StaticClass());
    EXPECT_EQ(classOf(5), TBlockExprNoTable::StaticClass());

    // A block with a declaration keeps its table.
    auto declaring = MakeRef<TBlockExpr>(P, NullScriptPos);
    declaring->Table->AddNew<TScriptDataSymbol>(u"local", P->TypInteger);
    declaring->AddStatement(null());
    EXPECT_EQ(Opt(declaring).get(), static_cast<TProgramExpr*>(declaring.get()));
    // The null statement goes even though the block stays. An empty block is kept because its
    // table still owns the declared symbol.
    EXPECT_EQ(declaring->StatementCount(), 0);
    // So does one whose table is another table's parent.
    auto outer = MakeRef<TBlockExpr>(P, NullScriptPos);
    // Makes outer's table the current one, so the nested block's table gets it as its parent.
    // `nested` has to stay alive up to the Opt call, since the link between the tables is what
    // keeps outer from being replaced.
    P->EnterSubTable(outer->Table.get());
    auto nested = MakeRef<TBlockExpr>(P, NullScriptPos);
    P->LeaveSubTable();
    EXPECT_EQ(Opt(outer).get(), static_cast<TProgramExpr*>(outer.get()));

    // The unrolled blocks run in order and stop on a flow status.
    Log log;
    auto two = MakeRef<TBlockExpr>(P, NullScriptPos);
    two->AddStatement(Call([&](TzodExecution*) { log.values.push_back(1); }));
    two->AddStatement(MakeRef<TBreakExpr>(NullScriptPos));
    auto three = MakeRef<TBlockExpr>(P, NullScriptPos);
    // The first statement is itself an optimised block of two, which ends with break. The status
    // has to pass from the inner block to the outer one, so 2 and 3 are never logged.
    three->AddStatement(Opt(two));
    three->AddStatement(Call([&](TzodExecution*) { log.values.push_back(2); }));
    three->AddStatement(Call([&](TzodExecution*) { log.values.push_back(3); }));
    auto run = Opt(three);
    ASSERT_TRUE(run->IsExactly<TBlockExprNoTable3>());
    run->EvalNoResult(X);
    EXPECT_EQ(log.values, std::vector<int64_t>{1});
    EXPECT_EQ(X->Status, esrBreak);
    X->Status = esrNone;
}

TEST_F(NodeTest, IfStatementsAndValues) {
    Log log;
    auto yes = Call([&](TzodExecution*) { log.values.push_back(1); });
    auto no = Call([&](TzodExecution*) { log.values.push_back(0); });
    // With b True, the first statement logs 1 through its then branch, and the second, on `not b`,
    // logs nothing. One entry therefore covers both checks.
    Cell(u"b").SetBoolean(true);
    MakeRef<TIfThenElseExpr>(P, NullScriptPos, Var(u"b"), yes, no)->EvalNoResult(X);
    MakeRef<TIfThenExpr>(P, NullScriptPos, Un<TNotBoolExpr>(Var(u"b")), yes)->EvalNoResult(X);
    EXPECT_EQ(log.values, std::vector<int64_t>{1});

    EXPECT_EQ(Opt(MakeRef<TIfThenExpr>(P, NullScriptPos, Bool(true), yes)).get(), yes.get());
    EXPECT_TRUE(Opt(MakeRef<TIfThenExpr>(P, NullScriptPos, Bool(false), yes))->IsExactly<TNullExpr>());
    EXPECT_EQ(Opt(MakeRef<TIfThenElseExpr>(P, NullScriptPos, Bool(false), yes, no)).get(), no.get());
    // `if not b then yes else no` is changed in place to `if b then no else yes`, which saves the
    // negation on each run. The node stays the same object while its branches trade places.
    auto negated = MakeRef<TIfThenElseExpr>(P, NullScriptPos, Un<TNotBoolExpr>(Var(u"b")), yes, no);
    auto unwrapped = Opt(negated);
    ASSERT_EQ(unwrapped.get(), static_cast<TProgramExpr*>(negated.get()));
    EXPECT_TRUE(negated->CondExpr->IsExactly<TBoolVarExpr>());
    EXPECT_EQ(negated->ThenExpr.get(), no.get());
    EXPECT_EQ(negated->GetSubExpr(2), yes.get());

    int trueCalls = 0, falseCalls = 0;
    // Just the chosen branch may be evaluated. One reading with b True and one with b False leave
    // each counter at exactly 1.
    auto value = MakeRef<TIfThenElseValueExpr>(P, NullScriptPos, P->TypInteger, Var(u"b"),
                                               Counting(P->TypInteger, Variant(int64_t(1)), &trueCalls),
                                               Counting(P->TypInteger, Variant(int64_t(2)), &falseCalls));
    EXPECT_EQ(value->EvalAsInteger(X), 1);
    Cell(u"b").SetBoolean(false);
    EXPECT_EQ(value->EvalAsInteger(X), 2);
    EXPECT_EQ(trueCalls, 1);
    EXPECT_EQ(falseCalls, 1);
    EXPECT_FALSE(value->IsConstant());
    auto constValue = MakeRef<TIfThenElseValueExpr>(P, NullScriptPos, P->TypInteger, Bool(false), Int(1), Int(2));
    // The condition and both values are constants here, while the value above has a variable as
    // its condition. Optimising picks the else value and returns the shared node for 2.
    EXPECT_TRUE(constValue->IsConstant());
    EXPECT_EQ(Opt(constValue).get(), static_cast<TProgramExpr*>(Int(2).get()));
}

TEST_F(NodeTest, CountedLoops) {
    Log log;
    // Reads i from its cell on each pass, so the log shows what the body sees and not what the
    // loop computes internally.
    auto record = [&] { return Call([&](TzodExecution* e) { log.values.push_back(Var(u"i")->EvalAsInteger(e)); }); };
    // Runs `for i := from to to` and returns a copy of the values seen. After a full run i is one
    // past the bound, 5 after 1..4.
    auto up = [&](int64_t from, int64_t to) {
        log.values.clear();
        MakeRef<TForUpwardExpr>(P, NullScriptPos, Var(u"i"), Int(from), Int(to), record())->EvalNoResult(X);
        return log.values;
    };
    EXPECT_EQ(up(1, 4), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(Cell(u"i").ToInt64(), 5);
    EXPECT_TRUE(up(5, 4).empty());
    EXPECT_EQ(Cell(u"i").ToInt64(), 5);
    // Loops up to High(Int64) or down to Low(Int64) end.
    EXPECT_EQ(up(kMax - 2, kMax), (std::vector<int64_t>{kMax - 2, kMax - 1, kMax}));
    // The loop has to notice that it is at the bound before it adds one. Otherwise max + 1 would
    // wrap to min, still be below the bound, and the loop would never end.
    EXPECT_EQ(Cell(u"i").ToInt64(), kMax);
    log.values.clear();
    MakeRef<TForDownwardExpr>(P, NullScriptPos, Var(u"i"), Int(kMin + 1), Int(kMin), record())->EvalNoResult(X);
    EXPECT_EQ(log.values, (std::vector<int64_t>{kMin + 1, kMin}));
    EXPECT_EQ(Cell(u"i").ToInt64(), kMin);

    // Runs a stepped loop in either direction. The log is cleared first, so that after a rejected
    // step it shows whether the body ran.
    auto step = [&](bool upward, int64_t from, int64_t to, int64_t by) {
        log.values.clear();
        RefPtr<TProgramExpr> loop;
        if (upward) loop = MakeRef<TForUpwardStepExpr>(P, NullScriptPos, Var(u"i"), Int(from), Int(to), Int(by), record());
        else loop = MakeRef<TForDownwardStepExpr>(P, NullScriptPos, Var(u"i"), Int(from), Int(to), Int(by), record());
        loop->EvalNoResult(X);
        return log.values;
    };
    EXPECT_EQ(step(true, 1, 10, 3), (std::vector<int64_t>{1, 4, 7, 10}));
    // The variable is left at the first value past the bound, 10 + 3 = 13. Downwards from 10 by 4
    // the values are 10, 6 and 2, and the next one, -2, is below 1.
    EXPECT_EQ(Cell(u"i").ToInt64(), 13);
    EXPECT_EQ(step(false, 10, 1, 4), (std::vector<int64_t>{10, 6, 2}));
    // After max - 5 and max - 1, another step of 4 would wrap to a negative number, which looks as
    // if it were within the bound. The loop has to end on the overflow instead; the downward case
    // with a step of max tests the same at the other end.
    EXPECT_EQ(step(true, kMax - 5, kMax, 4), (std::vector<int64_t>{kMax - 5, kMax - 1}));
    EXPECT_EQ(step(false, kMin + 5, kMin, kMax), (std::vector<int64_t>{kMin + 5}));
    for (int64_t bad : {int64_t(0), int64_t(-2)}) {
        try {
            step(true, 3, 10, bad);
            FAIL();
        } catch (const EScriptError& e) {
            EXPECT_EQ(e.Message(), u"FOR loop STEP should be strictly positive: " + FastInt64ToStr(bad));
        }
        EXPECT_TRUE(log.values.empty());
        // The start value is assigned before the step is checked, so i is already 3 when the error
        // is raised, although the body never ran.
        EXPECT_EQ(Cell(u"i").ToInt64(), 3);
    }

    // A body that moves the variable past the bound ends the loop.
    auto jump = MakeRef<TBlockExpr>(P, NullScriptPos);
    jump->AddStatement(record());
    jump->AddStatement(Assign(Var(u"i"), Int(100)));
    log.values.clear();
    MakeRef<TForUpwardExpr>(P, NullScriptPos, Var(u"i"), Int(1), Int(10), jump)->EvalNoResult(X);
    EXPECT_EQ(log.values, std::vector<int64_t>{1});
    // ... also when it moves it to High(Int64).
    auto top = MakeRef<TBlockExpr>(P, NullScriptPos);
    top->AddStatement(record());
    // With i at max while the bound is 10, adding one would wrap to min and the loop would start
    // over from there. It must end after this single pass.
    top->AddStatement(Assign(Var(u"i"), Int(kMax)));
    log.values.clear();
    MakeRef<TForUpwardExpr>(P, NullScriptPos, Var(u"i"), Int(1), Int(10), top)->EvalNoResult(X);
    EXPECT_EQ(log.values, std::vector<int64_t>{1});
}

TEST_F(NodeTest, BreakContinueAndExitInLoops) {
    Log log;
    auto i = [&] { return Var(u"i"); };
    auto record = [&] { return Call([&](TzodExecution* e) { log.values.push_back(Var(u"i")->EvalAsInteger(e)); }); };
    // for i := 1 to 6 do begin if i = 2 then continue; if i = 5 then break; record; end
    auto body = MakeRef<TBlockExpr>(P, NullScriptPos);
    // The continue sits in a block of its own, so its status has to travel up through that block,
    // the if and the body before the loop takes it.
    auto skip = MakeRef<TBlockExpr>(P, NullScriptPos);
    skip->AddStatement(MakeRef<TContinueExpr>(NullScriptPos));
    body->AddStatement(MakeRef<TIfThenExpr>(P, NullScriptPos, Bin<TTestEqualIntExpr>(i(), Int(2)), skip));
    body->AddStatement(
        MakeRef<TIfThenExpr>(P, NullScriptPos, Bin<TTestEqualIntExpr>(i(), Int(5)), MakeRef<TBreakExpr>(NullScriptPos)));
    body->AddStatement(record());
    MakeRef<TForUpwardExpr>(P, NullScriptPos, i(), Int(1), Int(6), body)->EvalNoResult(X);
    EXPECT_EQ(log.values, (std::vector<int64_t>{1, 3, 4}));
    // The loop uses up both continue and break, so no status is left for the code after it. The
    // break comes before the increment, which leaves i at 5.
    EXPECT_EQ(X->Status, esrNone);
    EXPECT_EQ(Cell(u"i").ToInt64(), 5);

    // exit leaves the loop with the status kept for the procedure.
    log.values.clear();
    auto exitBody = MakeRef<TBlockExpr>(P, NullScriptPos);
    exitBody->AddStatement(record());
    // The assignment runs before the exit status is set, so j already holds 77 when the loop ends.
    // The log shows 5 because i was left there by the loop above.
    exitBody->AddStatement(MakeRef<TExitValueExpr>(P, NullScriptPos, Assign(Var(u"j"), Int(77))));
    MakeRef<TWhileExpr>(P, NullScriptPos, Bool(true), exitBody)->EvalNoResult(X);
    EXPECT_EQ(log.values, std::vector<int64_t>{5});
    EXPECT_EQ(X->Status, esrExit);
    EXPECT_EQ(Cell(u"j").ToInt64(), 77);
    X->Status = esrNone;
    // Exit may come without a value, hence the null assignment. InterruptsFlow answers from the
    // node's class alone, without evaluating it.
    EXPECT_TRUE(MakeRef<TExitValueExpr>(P, NullScriptPos, nullptr)->InterruptsFlow());
    EXPECT_TRUE(MakeRef<TBreakExpr>(NullScriptPos)->InterruptsFlow());
    EXPECT_FALSE(MakeRef<TNullExpr>(NullScriptPos)->InterruptsFlow());
}

TEST_F(NodeTest, WhileRepeatAndEndlessLoops) {
    auto i = [&] { return Var(u"i"); };
    auto incI = [&] { return Opt(Assign(i(), Bin<TAddIntExpr>(i(), Int(1)))); };
    Cell(u"i").SetInt64(0);
    // repeat i += 1 until True: once.
    MakeRef<TRepeatExpr>(P, NullScriptPos, Bool(true), incI())->EvalNoResult(X);
    EXPECT_EQ(Cell(u"i").ToInt64(), 1);
    // while False never runs.
    MakeRef<TWhileExpr>(P, NullScriptPos, Bool(false), incI())->EvalNoResult(X);
    EXPECT_EQ(Cell(u"i").ToInt64(), 1);
    // while i <> 5 ... (counting up)
    MakeRef<TWhileExpr>(P, NullScriptPos, Un<TNotBoolExpr>(Bin<TTestEqualIntExpr>(i(), Int(5))), incI())
        ->EvalNoResult(X);
    EXPECT_EQ(Cell(u"i").ToInt64(), 5);
    // repeat with continue still tests the condition.
    auto body = MakeRef<TBlockExpr>(P, NullScriptPos);
    body->AddStatement(incI());
    body->AddStatement(MakeRef<TContinueExpr>(NullScriptPos));
    // Must never run. If continue did not skip it, i would be thrown back to -100 on each pass and
    // never reach 8. As it is, i goes from 5 over 6 and 7 to 8.
    body->AddStatement(Assign(i(), Int(-100)));
    MakeRef<TRepeatExpr>(P, NullScriptPos, Bin<TTestEqualIntExpr>(i(), Int(8)), body)->EvalNoResult(X);
    EXPECT_EQ(Cell(u"i").ToInt64(), 8);

    EXPECT_TRUE(Opt(MakeRef<TWhileExpr>(P, NullScriptPos, Bool(false), incI()))->IsExactly<TNullExpr>());
    // A condition that is constantly true for while, or constantly false for repeat, needs no
    // test, so both become the endless loop. repeat until True keeps its node because its body
    // still runs once.
    EXPECT_TRUE(Opt(MakeRef<TWhileExpr>(P, NullScriptPos, Bool(true), incI()))->IsExactly<TLoopExpr>());
    EXPECT_TRUE(Opt(MakeRef<TRepeatExpr>(P, NullScriptPos, Bool(false), incI()))->IsExactly<TLoopExpr>());
    EXPECT_TRUE(Opt(MakeRef<TRepeatExpr>(P, NullScriptPos, Bool(true), incI()))->IsExactly<TRepeatExpr>());

    // The endless loop ends by break ...
    auto endless = MakeRef<TBlockExpr>(P, NullScriptPos);
    endless->AddStatement(incI());
    endless->AddStatement(
        MakeRef<TIfThenExpr>(P, NullScriptPos, Bin<TTestEqualIntExpr>(i(), Int(20)), MakeRef<TBreakExpr>(NullScriptPos)));
    // The endless loop has no condition, so null is passed for it. Starting at 8, the body counts
    // i up to 20, where the break ends the loop.
    MakeRef<TLoopExpr>(P, NullScriptPos, nullptr, endless)->EvalNoResult(X);
    EXPECT_EQ(Cell(u"i").ToInt64(), 20);
    // ... or by a stop request, at the next step check.
    int passes = 0;
    // Requests the stop during the third pass. The request does not cut that pass short; the loop
    // raises EScriptStopped before a fourth begins, so exactly 3 passes are counted.
    auto stopper = Call([&](TzodExecution*) {
        if (++passes == 3) exec->Stop();
    });
    try {
        MakeRef<TLoopExpr>(P, NullScriptPos, nullptr, stopper)->EvalNoResult(X);
        FAIL();
    } catch (const EScriptStopped& e) {
        EXPECT_EQ(e.Message(), u"Script was stopped.");
    }
    EXPECT_EQ(passes, 3);
}

TEST_F(NodeTest, ForInString) {
    std::vector<Variant> seen;
    auto record = [&](const char16_t* name) {
        // `name` is captured by value because it is a parameter of the outer lambda and would be
        // gone by the time the callback runs. `seen` lives in the test and is captured by
        // reference.
        return Call([&seen, this, name](TzodExecution* e) { seen.push_back(Var(name)->EvalValue(e)); });
    };
    // Four UTF-16 units but three characters: D83D DE00 is a surrogate pair. Its code is 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600 = 128512. The final 0 ends the string.
    const char16_t text[] = {u'a', 0xD83D, 0xDE00, u'b', 0};
    MakeRef<TForCharCodeInStrExpr>(P, NullScriptPos, Var(u"i"), Str(text), record(u"i"))->EvalNoResult(X);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].ToInt64(), 97);
    EXPECT_EQ(seen[1].ToInt64(), 128512);
    EXPECT_EQ(seen[2].ToInt64(), 98);
    seen.clear();
    MakeRef<TForCharInStrExpr>(P, NullScriptPos, Var(u"s"), Str(text), record(u"s"))->EvalNoResult(X);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].ToString(), u"a");
    // In the string form a character may be two units long: the pair arrives as one string and is
    // not split.
    EXPECT_EQ(seen[1].ToString(), UnicodeString(text + 1, 2));
    EXPECT_EQ(seen[2].ToString(), u"b");
    // Unpaired surrogates: a high one stands alone, a low one is skipped.
    seen.clear();
    // The leading DE00 is a low half without a high one and is skipped. The first D83D is followed
    // by y, and the last by the end of the string, so each is passed on alone. That makes four
    // values from five units.
    const char16_t broken[] = {0xDE00, u'x', 0xD83D, u'y', 0xD83D, 0};
    MakeRef<TForCharCodeInStrExpr>(P, NullScriptPos, Var(u"i"), Str(broken), record(u"i"))->EvalNoResult(X);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].ToInt64(), u'x');
    EXPECT_EQ(seen[1].ToInt64(), 0xD83D);
    EXPECT_EQ(seen[2].ToInt64(), u'y');
    EXPECT_EQ(seen[3].ToInt64(), 0xD83D);
    // break ends the loop.
    seen.clear();
    auto body = MakeRef<TBlockExpr>(P, NullScriptPos);
    body->AddStatement(record(u"s"));
    body->AddStatement(MakeRef<TBreakExpr>(NullScriptPos));
    MakeRef<TForCharInStrExpr>(P, NullScriptPos, Var(u"s"), Str(u"xyz"), body)->EvalNoResult(X);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(X->Status, esrNone);
}

// ---------------------------------------------------------------------------
// Through the compiler

TEST(CoreExprsCompiled, OptimisedStatementClasses) {
    TDadadaVizAvador host;
    // Eleven statements in which a variable declaration with a start value counts as one. The
    // expected classes below follow the same order, and the indexes 7, 9 and 10 are the three
    // assignments to y, so adding a statement shifts them.
    auto prog = host.Compile(u"var x := 1; x := x + 1; x := x - 2; var s := 'a'; s := s + 'b'; var t := s;"
                             u"s := s + t; var y := x * 8; x += 3; y := x div 4; y := y * y;");
    ASSERT_FALSE(prog->Msgs().HasErrors()) << prog->Msgs().AllMessagesText();
    // The cast relies on the compiled program being a block of several statements. With a single
    // one, the optimiser could return that statement itself.
    auto* block = static_cast<TBlockExprBase*>(prog->ProgramObject()->Expr.get());
    std::vector<std::string> classes;
    for (int32_t n = 0; n < block->StatementCount(); ++n) classes.emplace_back(block->Statement(n)->ClassName());
    EXPECT_EQ(classes, (std::vector<std::string>{"TAssignConstToIntegerVarExpr", "TIncIntVarExpr", "TDecIntVarExpr",
                                                 "TAssignConstToStringVarExpr", "TAppendConstStringVarExpr",
                                                 "TAssignExpr", "TAppendStringVarExpr", "TAssignExpr",
                                                 "TIncIntVarExpr", "TAssignExpr", "TAssignExpr"}));
    // These assignments to y keep the general class, since their right sides do not start with a
    // matching in-place form. The gain is in the operand: x * 8 becomes a shift, x div 4 a
    // constant division and y * y a square.
    auto* y = static_cast<TAssignExpr*>(block->Statement(7));
    EXPECT_TRUE(y->Right->IsExactly<TMultIntPow2Expr>());
    EXPECT_TRUE(static_cast<TAssignExpr*>(block->Statement(9))->Right->IsExactly<TDivConstExpr>());
    EXPECT_TRUE(static_cast<TAssignExpr*>(block->Statement(10))->Right->IsExactly<TSqrIntExpr>());
    // The program is also run, to show that the rewritten statements execute without a run-time
    // message.
    auto exec = prog->Execute();
    EXPECT_EQ(exec->RuntimeMsgs().Count(), 0);
}
