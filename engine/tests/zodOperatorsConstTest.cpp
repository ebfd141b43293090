/*
 * Checks how constant nodes are created and shared within a program, and how array literals settle
 * their element type and produce their data. The constant tests ask the factories for the same
 * value twice and compare node pointers, so identity is the property under test, not just equal
 * values. The literal tests add elements through a helper, then call TypeCheckElements or Prepare,
 * which convert the elements in place. Reading a literal through its data block needs Prepare
 * first, because that is what gives the literal its own address.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodOperatorsTestUtils.h"

using namespace zod;
using namespace zodtest;

namespace {

struct ConstantsTest : ProgramFixture {
    TUnifiedConstList* List() { return UnifiedConstListOf(P); }
    // The reference returned by CreateUnified ends with this call, so the raw pointer is usable
    // only while the program's constant list holds the node.
    TTypedExpr* Unified(TTypeSymbol* typ, const Variant& v) {
        return TUnifiedConstExpr::CreateUnified<TUnifiedConstExpr>(P, typ, v).get();
    }
};

} // namespace

TEST_F(ConstantsTest, EqualLiteralsShareOneNode) {
    auto* intAlias = P->Table()->AddNew<TAliasSymbol>(UnicodeString(u"TMyInt"), I());
    auto* enumType = P->Table()->AddNew<TEnumerationSymbol>(UnicodeString(u"TColor"), I(), enumClassic);
    // Kept in a RefPtr for the whole test, so its address cannot be reused by a later node and
    // make a comparison pass by accident.
    RefPtr<TTypedExpr> a = TConstExpr::CreateIntegerValue(P, 42);
    EXPECT_EQ(a.get(), TConstExpr::CreateIntegerValue(P, 42).get());
    // The type is part of a constant's identity: 42 as TMyInt or TColor must not be the node for a
    // plain Integer 42, or expressions would report the wrong type.
    EXPECT_NE(a.get(), TConstExpr::CreateTypedIntegerValue(P, intAlias, 42).get());
    EXPECT_NE(a.get(), TConstExpr::CreateTypedIntegerValue(P, enumType, 42).get());
    EXPECT_EQ(TConstExpr::CreateTypedIntegerValue(P, enumType, 42).get(),
              TConstExpr::CreateTypedIntegerValue(P, enumType, 42).get());
    // 1 and 1.0: different classes.
    EXPECT_NE(static_cast<TTypedExpr*>(TConstExpr::CreateIntegerValue(P, 1).get()),
              TConstExpr::CreateFloatValue(P, 1.0).get());
    // Frequent values resolve to the nodes that the list also exposes as members, so other code
    // can compare against those members by pointer.
    EXPECT_EQ(TConstExpr::CreateIntegerValue(P, 1).get(), List()->IntOne.get());
    EXPECT_EQ(TConstExpr::CreateStringValue(P, UnicodeString()).get(), List()->EmptyString.get());
    EXPECT_EQ(TConstExpr::CreateBooleanValue(P, false).get(), List()->FalseConst.get());
    EXPECT_EQ(TConstExpr::CreateFloatValue(P, 0.0).get(), List()->FloatZero.get());
    // -0.0 equals 0.0 numerically, but the sign shows in results such as 1/x, so a lookup with
    // plain == would wrongly merge them.
    EXPECT_NE(TConstExpr::CreateFloatValue(P, -0.0).get(), List()->FloatZero.get());
    // NaN never equals itself, so a lookup with plain == would miss the existing node and add a
    // new one for each request.
    EXPECT_EQ(TConstExpr::CreateFloatValue(P, std::nan("")).get(), TConstExpr::CreateFloatValue(P, std::nan("")).get());
    // Strings compare case-sensitively.
    EXPECT_NE(TConstExpr::CreateStringValue(P, u"a").get(), TConstExpr::CreateStringValue(P, u"A").get());
    EXPECT_EQ(TConstExpr::CreateStringValue(P, u"ab").get(), TConstExpr::CreateStringValue(P, u"ab").get());
}

TEST_F(ConstantsTest, VariantConstantsKeepTheirKind) {
    // Equal as Variants, but not the same constant.
    TTypedExpr* one = Unified(V(), 1);
    // If this returned the node made for 1, a script would see an Integer where it wrote a Float;
    // the kind checks below guard against that.
    TTypedExpr* oneFloat = Unified(V(), 1.0);
    EXPECT_NE(one, oneFloat);
    EXPECT_TRUE(one->EvalValue(exec).IsInt64());
    EXPECT_TRUE(oneFloat->EvalValue(exec).IsDouble());
    // The date carries the same double as 1.0, so only the Variant kind tells the two apart.
    EXPECT_NE(Unified(V(), Variant::FromDate(1.0)), oneFloat);
    EXPECT_EQ(Unified(V(), u"x"), Unified(V(), u"x"));
    EXPECT_EQ(Unified(V(), Variant::Null()), Unified(V(), Variant::Null()));
    // Null and a default-constructed Variant are two different values and need separate nodes.
    EXPECT_NE(Unified(V(), Variant::Null()), Unified(V(), Variant()));
}

TEST_F(ConstantsTest, TypedValuesAndData) {
    auto* strAlias = P->Table()->AddNew<TAliasSymbol>(UnicodeString(u"TName"), S());
    // The alias is looked through to choose the node class, while Typ still reports the alias
    // itself.
    RefPtr<TTypedExpr> s = TConstExpr::CreateTypedValue(P, strAlias, u"n");
    EXPECT_TRUE(s->IsExactly<TConstStringExpr>());
    EXPECT_EQ(s->Typ(), strAlias);
    // The integer 1 is converted to the requested type, so the node evaluates to a Boolean Variant
    // that still reads as 1 when an integer is wanted.
    RefPtr<TTypedExpr> b = TConstExpr::CreateTypedValue(P, B(), 1);
    ASSERT_TRUE(b->IsExactly<TConstBooleanExpr>());
    EXPECT_TRUE(b->EvalValue(exec).IsBoolean());
    EXPECT_EQ(b->EvalAsInteger(exec), 1);
    EXPECT_TRUE(TConstExpr::CreateTypedValue(P, F(), 2)->IsExactly<TConstFloatExpr>());
    // A Variant can hold more than one kind, so the general class is used here instead of one
    // bound to a base type.
    EXPECT_TRUE(TConstExpr::CreateTypedValue(P, V(), 2)->IsExactly<TConstExpr>());

    // A one-cell value inside longer data.
    TData data{Variant(1), Variant(u"x"), Variant(3)};
    // Offset 1 selects the cell holding "x"; the result is the same shared node that
    // CreateStringValue gives.
    RefPtr<TTypedExpr> field = TConstExpr::CreateTypedData(P, S(), data, 1);
    EXPECT_EQ(field.get(), TConstExpr::CreateStringValue(P, u"x").get());
    // With no cells to read, a Variant constant becomes Null instead of reading past the end of
    // the data.
    RefPtr<TTypedExpr> none = TConstExpr::CreateTypedData(P, V(), TData{}, 0);
    EXPECT_TRUE(none->EvalValue(exec).IsNull());

    RefPtr<TTypedExpr> def = TConstExpr::CreateDefaultValue(P, I());
    EXPECT_EQ(def.get(), List()->IntZero.get());
    // Without a type the default is the nil constant, which reads as 0.
    RefPtr<TTypedExpr> nil = TConstExpr::CreateDefaultValue(P, nullptr);
    ASSERT_TRUE(nil->IsExactly<TConstNilExpr>());
    EXPECT_EQ(nil->EvalAsInteger(exec), 0);
    EXPECT_FALSE(static_cast<TConstExpr*>(def.get())->IsWritable());
    // Same data means same kind as well: Integer 0 matches Integer 0 but not Float 0, although the
    // numbers are equal.
    EXPECT_TRUE(static_cast<TConstExpr*>(def.get())->SameDataExpr(TConstExpr::CreateIntegerValue(P, 0).get()));
    EXPECT_FALSE(static_cast<TConstExpr*>(def.get())->SameDataExpr(TConstExpr::CreateFloatValue(P, 0).get()));
}

TEST_F(ConstantsTest, ArrayTypedConstantSymbol) {
    // Bounds 0 to 1 give the array two cells, matching the two values in the symbol's data.
    auto arr = MakeRef<TStaticArraySymbol>(UnicodeString(u"TPair"), I(), I(), 0, 1);
    auto* sym = P->Table()->AddNew<TConstSymbol>(UnicodeString(u"Pair"), TData{Variant(4), Variant(5)}, arr.get());
    RefPtr<TTypedExpr> c = TConstExpr::CreateForConstSymbol(P, sym);
    ASSERT_TRUE(c->IsExactly<TConstArrayExpr>());
    EXPECT_EQ(static_cast<TConstArrayExpr*>(c.get())->Symbol, sym);
    // The data pointer starts at the array's first cell, so index 1 reads the second value, 5.
    EXPECT_EQ(static_cast<TDataExpr*>(c.get())->GetDataPtr(exec)->GetAsInteger(1), 5);
}

// ---------------------------------------------------------------------------
// Array literals

namespace {

struct ArrayLiteralTest : ConstantsTest {
    // Adds the elements in order but neither type-checks nor prepares the literal, so a test can
    // look at the element type as AddElementExpr alone leaves it.
    RefPtr<TArrayConstantExpr> Literal(std::initializer_list<RefPtr<TTypedExpr>> elems) {
        auto a = TArrayConstantExpr::Create(P, NullScriptPos);
        for (const auto& e : elems) a->AddElementExpr(P, e);
        return a;
    }
    RefPtr<TTypedExpr> Int(int64_t v) { return TConstExpr::CreateIntegerValue(P, v); }
};

} // namespace

TEST_F(ArrayLiteralTest, ElementTypeWidens) {
    // With no element to take a type from, the literal starts out with the nil type.
    EXPECT_EQ(Literal({})->ElementType(), P->TypNil);
    EXPECT_EQ(Literal({Int(1), Int(2)})->ElementType(), I());
    EXPECT_EQ(Literal({Int(1), TConstExpr::CreateFloatValue(P, 2.5)})->ElementType(), F());
    // Float wins whichever element comes first; a later Integer must not narrow the type again.
    EXPECT_EQ(Literal({TConstExpr::CreateFloatValue(P, 2.5), Int(1)})->ElementType(), F());
    // Integer and String share no narrower type, so the element type falls back to Variant.
    EXPECT_EQ(Literal({Int(1), TConstExpr::CreateStringValue(P, u"a")})->ElementType(), V());
    EXPECT_EQ(Literal({Value(V(), 1), Int(1)})->ElementType(), V());
    auto three = Literal({Int(1), Int(2), Int(3)});
    EXPECT_EQ(three->ArraySym()->ElementCount, 3);
    // Size counts cells, not elements; the two agree here because an Integer takes one cell.
    EXPECT_EQ(three->ArraySym()->Size, 3);
}

TEST_F(ArrayLiteralTest, TypeCheckSettlesCommonType) {
    auto mixed = Literal({Int(1), TConstExpr::CreateFloatValue(P, 2.5)});
    mixed->TypeCheckElements(P);
    EXPECT_EQ(mixed->ElementType(), F());
    // The Integer constant is folded to a Float constant, so no conversion is left to do at run
    // time.
    ASSERT_TRUE(mixed->Element(0)->IsExactly<TConstFloatExpr>());
    EXPECT_EQ(mixed->Element(0)->EvalAsFloat(exec), 1.0);

    auto withVar = Literal({TConstExpr::CreateFloatValue(P, 0.5), Value(I(), 3)});
    withVar->TypeCheckElements(P);
    // The value of this element is not known at compile time, so it is wrapped in a conversion
    // node instead of being folded.
    EXPECT_TRUE(withVar->Element(1)->IsExactly<TConvIntToFloatExpr>());

    auto variant = Literal({Int(1), TConstExpr::CreateStringValue(P, u"a")});
    variant->TypeCheckElements(P);
    EXPECT_EQ(variant->ElementType(), V());
    EXPECT_EQ(Messages(), "");

    // Messages accumulate over the test, so this failing case has to come after the check that
    // there are none.
    Literal({})->TypeCheckElements(P);
    EXPECT_EQ(Messages(), "Invalid const type \"void\"\n");
}

TEST_F(ArrayLiteralTest, ClassesMeetAtTheirAncestor) {
    auto* base = P->Table()->AddNew<TClassSymbol>(UnicodeString(u"TBase"), nullptr);
    auto* a = P->Table()->AddNew<TClassSymbol>(UnicodeString(u"TA"), nullptr);
    auto* b = P->Table()->AddNew<TClassSymbol>(UnicodeString(u"TB"), nullptr);
    auto* lone = P->Table()->AddNew<TClassSymbol>(UnicodeString(u"TLone"), nullptr);
    a->InheritFrom(base);
    b->InheritFrom(base);
    // The values are nil because only the declared types of the elements matter here; no object is
    // needed.
    auto pair = Literal({Value(a, nullptr), Value(b, nullptr)});
    pair->TypeCheckElements(P);
    EXPECT_EQ(pair->ElementType(), base);
    EXPECT_EQ(Messages(), "");

    auto unrelated = Literal({Value(a, nullptr), Value(lone, nullptr)});
    unrelated->TypeCheckElements(P);
    // Without a common ancestor the first element's class stays the target, and the second is
    // reported against it.
    EXPECT_EQ(Messages(), "Incompatible types: Cannot assign \"TLone\" to \"TA\"\n");
}

TEST_F(ArrayLiteralTest, RangesCountEitherWay) {
    auto down = TArrayConstantExpr::Create(P, NullScriptPos);
    // A start above the end counts down, so the elements are 3, 2, 1 and element i is 3 - i.
    down->AddElementRange(P, I(), 3, 1);
    ASSERT_EQ(down->ElementCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(down->Element(i)->EvalAsInteger(exec), 3 - i);
    auto one = TArrayConstantExpr::Create(P, NullScriptPos);
    // A loop that steps once more after the last value would overflow at INT64_MAX; exactly one
    // element must come out.
    one->AddElementRange(P, I(), INT64_MAX, INT64_MAX);
    EXPECT_EQ(one->ElementCount(), 1);
    // A range a script cannot mean stops the compilation instead of
    // exhausting memory.
    auto huge = TArrayConstantExpr::Create(P, NullScriptPos);
    // The full range holds 2^64 values, so even its element count does not fit in 64 bits and the
    // size check must not overflow.
    EXPECT_THROW(huge->AddElementRange(P, I(), INT64_MIN, INT64_MAX), ECompileError);
    // The range is rejected before anything is added, so the literal is left unchanged.
    EXPECT_EQ(huge->ElementCount(), 0);
}

TEST_F(ArrayLiteralTest, PreparedLiteralFillsItsBlock) {
    auto c = Literal({Int(7), Int(8)});
    auto x = MakeRef<TTestValueExpr>(I(), 1);
    auto v = Literal({x, Int(9)});
    // Each literal gets its own block in the stack; if two shared an address, evaluating one would
    // overwrite the other's values.
    c->Prepare(P, nullptr);
    v->Prepare(P, nullptr);
    EXPECT_NE(c->DataAddr, v->DataAddr);
    EXPECT_TRUE(c->IsConstant());
    EXPECT_FALSE(v->IsConstant());

    auto run1 = prog->BeginNewExecution();
    TzodExecution* e1 = run1->ExecutionObject();
    // As a plain value the literal evaluates to the address of its block, not to its contents.
    EXPECT_EQ(c->EvalValue(e1).ToInt64(), c->DataAddr);
    EXPECT_EQ(c->GetDataPtr(e1)->GetAsInteger(1), 8);
    // A constant literal fills its block once per run; one with a changing
    // element each time.
    e1->Stack.Cell(c->DataAddr + 1) = Variant(99);
    EXPECT_EQ(c->GetDataPtr(e1)->GetAsInteger(1), 99);
    EXPECT_EQ(v->GetDataPtr(e1)->GetAsInteger(0), 1);
    // The literal holds a reference to x, so the new value shows up the next time the block is
    // filled.
    x->Value = 5;
    EXPECT_EQ(v->GetDataPtr(e1)->GetAsInteger(0), 5);
    run1->EndProgram();

    // The fill mark belongs to a run, so a new run fills the block again and gives 8, not the 99
    // left by the first.
    auto run2 = prog->BeginNewExecution();
    EXPECT_EQ(c->GetDataPtr(run2->ExecutionObject())->GetAsInteger(1), 8);
    run2->EndProgram();

    TData data;
    c->EvalAsTData(exec, data);
    EXPECT_TRUE(SameData(data, TData{Variant(int64_t(7)), Variant(int64_t(8))}));
    auto varRecs = v->EvalAsVarRecArray(exec);
    ASSERT_EQ(varRecs->Count(), 2);
    // x still holds 5 from above, and the array is built by evaluating the elements again.
    EXPECT_EQ(varRecs->VarRecArray()[0].ToInt64(), 5);
}

TEST_F(ArrayLiteralTest, PrepareAdaptsToTheWantedElementType) {
    auto ints = Literal({Int(1), Int(2)});
    // Passing Float as the wanted element type converts Integer elements, as an assignment to an
    // array of Float needs.
    ints->Prepare(P, F());
    EXPECT_EQ(ints->ElementType(), F());
    EXPECT_TRUE(ints->Element(1)->IsExactly<TConstFloatExpr>());

    auto nested = Literal({Literal({Int(1)}), Literal({Int(2)})});
    nested->TypeCheckElements(P);
    auto* outer = nested->ArraySym();
    ASSERT_TRUE(zod::Is<TStaticArraySymbol>(outer->Typ));
    // Two inner arrays of one cell each make two cells in total.
    EXPECT_EQ(outer->Size, 2);
    TData data;
    nested->Prepare(P, nullptr);
    nested->EvalAsTData(exec, data);
    // Inner arrays are laid out one after the other, so the nested literal yields the flat cells
    // 1, 2.
    EXPECT_TRUE(SameData(data, TData{Variant(int64_t(1)), Variant(int64_t(2))}));
}

TEST_F(ArrayLiteralTest, OptimizeReplacesElements) {
    // 2 + 3 can be folded, but the other element is not constant, so the literal as a whole is not
    // either.
    auto literal = Literal({CreateBinaryOp<TAddIntExpr>(P, NullScriptPos, Int(2), Int(3)), Value(I(), 1)});
    EXPECT_FALSE(literal->IsConstant());
    // Optimize works in place: it returns the same literal, with the sum replaced by the shared
    // constant 5 and the variable element untouched.
    EXPECT_EQ(literal->Optimize(P, exec).get(), literal.get());
    EXPECT_EQ(literal->Element(0), TConstExpr::CreateIntegerValue(P, 5).get());
    EXPECT_TRUE(literal->Element(1)->IsExactly<TTestValueExpr>());
}
