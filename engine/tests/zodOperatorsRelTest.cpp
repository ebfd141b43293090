/*
 * Checks the comparison nodes in two respects: what Optimize turns them into and what they
 * evaluate to. Constant operands fold to the shared Boolean constants, Integer equality with zero
 * becomes a dedicated zero test, and Integer constants in Float comparisons become Float
 * constants. The value tests run through one helper that evaluates a node as a Variant and as a
 * Boolean and requires both to agree. They concentrate on operands where a shortcut would go
 * wrong, such as extreme integers, NaN and surrogates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zodOperatorsTestUtils.h"
#include "zodRelExprs.h"

using namespace zod;
using namespace zodtest;

namespace {

struct RelExprsTest : ProgramFixture {
    template <class T> RefPtr<TTypedExpr> Make(RefPtr<TTypedExpr> l, RefPtr<TTypedExpr> r) {
        // The node is returned as built; tests of rewriting pass it to Optimized themselves.
        return CreateBinaryOp<T>(P, NullScriptPos, std::move(l), std::move(r));
    }
    template <class T> bool Eval(RefPtr<TTypedExpr> l, RefPtr<TTypedExpr> r) {
        // The node is evaluated three times in all, once as a Variant and twice as a Boolean, so
        // operands with side effects run three times too.
        RefPtr<TTypedExpr> node = Make<T>(std::move(l), std::move(r));
        Variant v;
        node->EvalAsVariant(exec, v);
        EXPECT_TRUE(v.IsBoolean());
        EXPECT_EQ(v.AsBooleanUnchecked(), node->EvalAsBoolean(exec));
        return node->EvalAsBoolean(exec);
    }
    RefPtr<TProgramExpr> Optimized(RefPtr<TTypedExpr> node) { return node->Optimize(P, exec); }
    RefPtr<TTypedExpr> Int(int64_t v) { return TConstExpr::CreateIntegerValue(P, v); }
};

} // namespace

TEST_F(RelExprsTest, IntegerEqualityWithZeroBecomesZeroTest) {
    auto x = Value(I(), 5);
    RefPtr<TProgramExpr> a = Optimized(Make<TRelEqualIntExpr>(x, Int(0)));
    ASSERT_TRUE(a->IsExactly<TRelIntIsZeroExpr>());
    // The zero test works on x directly; the constant 0 and the original comparison are gone.
    EXPECT_EQ(static_cast<TRelIntIsZeroExpr*>(a.get())->Expr.get(), x.get());
    EXPECT_FALSE(a->EvalAsBoolean(exec));

    // Equality is symmetric, so the zero may stand on either side.
    RefPtr<TProgramExpr> b = Optimized(Make<TRelEqualIntExpr>(Int(0), x));
    ASSERT_TRUE(b->IsExactly<TRelIntIsZeroExpr>());
    EXPECT_EQ(static_cast<TRelIntIsZeroExpr*>(b.get())->Expr.get(), x.get());

    RefPtr<TProgramExpr> c = Optimized(Make<TRelNotEqualIntExpr>(x, Int(0)));
    ASSERT_TRUE(c->IsExactly<TRelIntIsNotZeroExpr>());
    EXPECT_TRUE(c->EvalAsBoolean(exec));

    RefPtr<TProgramExpr> meta = Optimized(Make<TRelNotEqualMetaExpr>(Int(0), x));
    EXPECT_TRUE(meta->IsExactly<TRelIntIsNotZeroExpr>());

    // The rewrite needs both an equality operator and the constant 0; x = 1 and x < 0 keep their
    // nodes.
    EXPECT_TRUE(Optimized(Make<TRelEqualIntExpr>(x, Int(1)))->IsExactly<TRelEqualIntExpr>());
    EXPECT_TRUE(Optimized(Make<TRelLessIntExpr>(x, Int(0)))->IsExactly<TRelLessIntExpr>());
}

TEST_F(RelExprsTest, ConstantOperandsFoldToSharedBoolean) {
    RefPtr<TProgramExpr> eq = Optimized(Make<TRelEqualIntExpr>(Int(0), Int(0)));
    // With two constants the comparison is folded completely instead of stopping at a zero test.
    EXPECT_EQ(eq.get(), UnifiedConstListOf(P)->TrueConst.get());
    RefPtr<TProgramExpr> lt = Optimized(Make<TRelLessStringExpr>(TConstExpr::CreateStringValue(P, u"b"),
                                                                 TConstExpr::CreateStringValue(P, u"a")));
    EXPECT_EQ(lt.get(), UnifiedConstListOf(P)->FalseConst.get());
}

TEST_F(RelExprsTest, FloatOperandsBecomeFloatConstants) {
    auto x = Value(F(), 2.5);
    RefPtr<TTypedExpr> node = Make<TRelLessFloatExpr>(Int(3), x);
    RefPtr<TProgramExpr> opt = Optimized(node);
    // The operand is replaced inside the node, so Optimize returns the same node and x stays as it
    // was.
    ASSERT_EQ(opt.get(), node.get());
    auto* rel = static_cast<TRelLessFloatExpr*>(opt.get());
    EXPECT_TRUE(rel->Left->IsExactly<TConstFloatExpr>());
    EXPECT_EQ(rel->Right.get(), x.get());
    // 3.0 < 2.5 is False.
    EXPECT_FALSE(rel->EvalAsBoolean(exec));
}

TEST_F(RelExprsTest, IntegerComparisons) {
    // The extremes catch a comparison done by subtraction: lo - hi does not fit in 64 bits and
    // would wrap to 1, making lo look larger.
    const int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    EXPECT_TRUE(Eval<TRelLessIntExpr>(Value(I(), lo), Value(I(), hi)));
    EXPECT_FALSE(Eval<TRelGreaterIntExpr>(Value(I(), lo), Value(I(), hi)));
    EXPECT_TRUE(Eval<TRelLessEqualIntExpr>(Value(I(), 4), Value(I(), 4)));
    EXPECT_TRUE(Eval<TRelGreaterEqualIntExpr>(Value(I(), 4), Value(I(), 4)));
    EXPECT_FALSE(Eval<TRelNotEqualIntExpr>(Value(I(), 4), Value(I(), 4)));
    EXPECT_TRUE(Eval<TRelEqualBoolExpr>(Value(B(), false), Value(B(), false)));
    EXPECT_TRUE(Eval<TRelNotEqualBoolExpr>(Value(B(), true), Value(B(), false)));
}

TEST_F(RelExprsTest, NaNIsUnorderedAndUnequal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto n = [&] { return Value(F(), nan); };
    auto one = [&] { return Value(F(), 1.0); };
    EXPECT_FALSE(Eval<TRelEqualFloatExpr>(n(), n()));
    EXPECT_TRUE(Eval<TRelNotEqualFloatExpr>(n(), one()));
    EXPECT_FALSE(Eval<TRelLessFloatExpr>(n(), one()));
    // An ordered comparison with NaN is False, so <= must not be computed as the negation of >,
    // which would give True here.
    EXPECT_FALSE(Eval<TRelLessEqualFloatExpr>(n(), one()));
    EXPECT_FALSE(Eval<TRelGreaterFloatExpr>(n(), one()));
    EXPECT_FALSE(Eval<TRelGreaterEqualFloatExpr>(one(), n()));
    // The two zeros compare equal despite their different signs.
    EXPECT_TRUE(Eval<TRelEqualFloatExpr>(Value(F(), 0.0), Value(F(), -0.0)));
    // The Integer operand is read as a Float, so this compares 2.0 with 1.5.
    EXPECT_TRUE(Eval<TRelGreaterEqualFloatExpr>(Value(I(), 2), Value(F(), 1.5)));
}

TEST_F(RelExprsTest, StringsCompareByCodeUnit) {
    auto s = [&](const char16_t* t) { return Value(S(), UnicodeString(t)); };
    // 'a' is 0x61 and 'B' is 0x42, so lower case sorts after upper case; a locale-aware comparison
    // would say otherwise.
    EXPECT_FALSE(Eval<TRelLessStringExpr>(s(u"a"), s(u"B")));
    EXPECT_TRUE(Eval<TRelGreaterStringExpr>(s(u"a"), s(u"B")));
    // A string that is a prefix of another sorts before it.
    EXPECT_TRUE(Eval<TRelLessStringExpr>(s(u"ab"), s(u"abc")));
    EXPECT_TRUE(Eval<TRelLessEqualStringExpr>(s(u""), s(u"")));
    EXPECT_FALSE(Eval<TRelEqualStringExpr>(s(u"a"), s(u"A")));
    // A surrogate (0xD83D) sorts below U+FFFD by code unit.
    EXPECT_TRUE(Eval<TRelLessStringExpr>(s(u"\U0001F600"), s(u"\uFFFD")));
    EXPECT_TRUE(Eval<TRelGreaterEqualStringExpr>(s(u"b"), Value(V(), u"a")));
}

TEST_F(RelExprsTest, VariantComparisons) {
    EXPECT_TRUE(Eval<TRelEqualVariantExpr>(Value(V(), 1), Value(V(), 1.0)));
    EXPECT_TRUE(Eval<TRelLessVariantExpr>(Value(V(), 1), Value(I(), 2)));
    EXPECT_TRUE(Eval<TRelGreaterEqualVariantExpr>(Value(V(), u"b"), Value(V(), u"a")));
    EXPECT_TRUE(Eval<TRelNotEqualVariantExpr>(Value(V(), u"a"), Value(V(), u"b")));
    // Null compared with 0 raises no error and satisfies <=.
    EXPECT_TRUE(Eval<TRelLessEqualVariantExpr>(Value(V(), Variant::Null()), Value(V(), 0)));
    // NaN inside a Variant is not greater than 0 either.
    EXPECT_FALSE(Eval<TRelGreaterVariantExpr>(Value(V(), std::nan("")), Value(V(), 0.0)));
}

TEST_F(RelExprsTest, LeftOperandEvaluatedFirst) {
    std::string order;
    // Logs its tag on each evaluation, so the string records the order in which the operands run.
    // Log is a reference, so the string has to outlive the nodes.
    struct TOrdered : TTestValueExpr {
        TOrdered(TTypeSymbol* t, std::string& log, char tag) : TTestValueExpr(t, 1), Log(log), Tag(tag) {}
        void Eval(TzodExecution* e, Variant& r) override {
            Log += Tag;
            TTestValueExpr::Eval(e, r);
        }
        std::string& Log;
        char Tag;
    };
    // Operands may have side effects, so swapping their evaluation would change what a script does
    // even when the result is the same.
    Eval<TRelLessIntExpr>(MakeRef<TOrdered>(I(), order, 'L'), MakeRef<TOrdered>(I(), order, 'R'));
    EXPECT_EQ(order, "LRLRLR"); // the helper evaluates three times
}
