/*
 * Checks sets stored as bits in 64-bit cells, where an element's bit is its value minus the set's
 * low bound. The helpers include, exclude and test single values through the real nodes, and the
 * tests then compare the raw cells as well. The cases cover values outside the bounds, sets
 * spanning several cells, the node chosen for small sets, and constant folding.
 */
#include <gtest/gtest.h>

#include "zodOperatorsTestUtils.h"
#include "zodSetOfExprs.h"

using namespace zod;
using namespace zodtest;

namespace {

struct SetExprsTest : ProgramFixture {
    // Both bounds are inclusive. The tests keep the returned reference, because the data nodes are
    // given only a raw pointer to the type.
    RefPtr<TSetOfSymbol> Set(int32_t low, int32_t high) {
        return MakeRef<TSetOfSymbol>(UnicodeString(u"TSet"), I(), low, high);
    }
    void Include(const RefPtr<TTestDataExpr>& set, int64_t v) {
        MakeRef<TSetOfIncludeExpr>(P, set, TConstExpr::CreateIntegerValue(P, v), NullScriptPos)->EvalNoResult(exec);
    }
    void Exclude(const RefPtr<TTestDataExpr>& set, int64_t v) {
        MakeRef<TSetOfExcludeExpr>(P, set, TConstExpr::CreateIntegerValue(P, v), NullScriptPos)->EvalNoResult(exec);
    }
    bool In(const RefPtr<TTestDataExpr>& set, int64_t v) {
        return TSetOfInExpr::CreateOptimal(P, NullScriptPos, Value(I(), v), set)->EvalAsBoolean(exec);
    }
};

} // namespace

TEST_F(SetExprsTest, ElementsOffsetByTheLowValue) {
    auto typ = Set(5, 9);
    auto set = MakeRef<TTestDataExpr>(typ.get());
    Include(set, 6);
    EXPECT_TRUE(In(set, 6));
    EXPECT_FALSE(In(set, 5));
    // 6 is offset 1 from the low bound 5, so bit 1 is set and the cell is 2.
    EXPECT_EQ(set->Cells->Cells[0].ToInt64(), 2);
    Include(set, 9);
    Exclude(set, 6);
    EXPECT_FALSE(In(set, 6));
    EXPECT_TRUE(In(set, 9));
}

TEST_F(SetExprsTest, ValuesOutsideTheRangeAreIgnored) {
    auto typ = Set(5, 9);
    auto set = MakeRef<TTestDataExpr>(typ.get());
    // The last value is 5 + 2^32: cut to 32 bits it would become 5, a valid element. INT64_MIN - 5
    // does not fit in 64 bits, so the bounds must be checked without relying on that difference.
    for (int64_t v : std::initializer_list<int64_t>{4, 10, -1, INT64_MIN, INT64_MAX, int64_t(5) + (int64_t(1) << 32)}) {
        Include(set, v);
        EXPECT_FALSE(In(set, v)) << v;
    }
    EXPECT_EQ(set->Cells->Cells[0].ToInt64(), 0);
}

TEST_F(SetExprsTest, LargeSetsSpanCells) {
    // 189 + 10 + 1 = 200 bits, and three cells hold only 192.
    auto typ = Set(-10, 189); // 200 elements, four cells
    ASSERT_EQ(typ->Size, 4);
    auto set = MakeRef<TTestDataExpr>(typ.get());
    for (int64_t v : std::initializer_list<int64_t>{-10, 53, 54, 117, 189}) Include(set, v);
    for (int64_t v : std::initializer_list<int64_t>{-10, 53, 54, 117, 189}) EXPECT_TRUE(In(set, v)) << v;
    // 190 has offset 200, which still falls inside the fourth cell, so the test must use the set's
    // bounds and not the cell count.
    for (int64_t v : std::initializer_list<int64_t>{-9, 52, 55, 118, 188, 190}) EXPECT_FALSE(In(set, v)) << v;
    // Offsets 0, 63 | 64, 127 | - | 199.
    const uint64_t ends = (uint64_t(1) << 0) | (uint64_t(1) << 63);
    EXPECT_EQ(uint64_t(set->Cells->Cells[0].ToInt64()), ends);
    EXPECT_EQ(uint64_t(set->Cells->Cells[1].ToInt64()), ends);
    EXPECT_EQ(set->Cells->Cells[2].ToInt64(), 0);
    // 199 = 3 * 64 + 7, so the last element is bit 7 of the fourth cell.
    EXPECT_EQ(set->Cells->Cells[3].ToInt64(), 1 << 7);
    Exclude(set, 53);
    EXPECT_FALSE(In(set, 53));
    EXPECT_TRUE(In(set, 54));
}

TEST_F(SetExprsTest, SmallTestUpToThirtyTwoElements) {
    // 32 elements is the largest size for the small test; 40 elements need the general one.
    auto small = Set(0, 31), large = Set(0, 39);
    auto a = MakeRef<TTestDataExpr>(small.get()), b = MakeRef<TTestDataExpr>(large.get());
    EXPECT_TRUE(TSetOfInExpr::CreateOptimal(P, NullScriptPos, Value(I(), 0), a)->IsExactly<TSetOfSmallInExpr>());
    EXPECT_TRUE(TSetOfInExpr::CreateOptimal(P, NullScriptPos, Value(I(), 0), b)->IsExactly<TSetOfInExpr>());
    Include(a, 31);
    Include(b, 39);
    EXPECT_TRUE(In(a, 31));
    // 32 is just past the last element and must not wrap round to another bit.
    EXPECT_FALSE(In(a, 32));
    EXPECT_TRUE(In(b, 39));
}

TEST_F(SetExprsTest, ConstantTestFolds) {
    auto typ = Set(0, 7);
    // Bit 2 is set and the low bound is 0, so the set holds just the element 2, and testing for it
    // folds to True.
    TData cells{Variant(int64_t(0b100))};
    auto set = TConstExpr::CreateFromData(typ.get(), cells, 0);
    RefPtr<TTypedExpr> in = TSetOfInExpr::CreateOptimal(P, NullScriptPos, TConstExpr::CreateIntegerValue(P, 2), set);
    RefPtr<TProgramExpr> folded = in->Optimize(P, exec);
    EXPECT_EQ(folded.get(), UnifiedConstListOf(P)->TrueConst.get());
}
