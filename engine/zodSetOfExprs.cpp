/*
 * Evaluates set membership and changes on bit cells. The offset of a value from the set's low
 * bound is worked out first; a negative offset ends the operation, otherwise it picks the cell and
 * the bit. Include and Exclude share one evaluation path and differ only in how they rewrite the
 * cell, while the membership test has a general form and a shorter one for small sets.
 */
#include "zodSetOfExprs.h"

namespace zod {

namespace {
TSetOfSymbol* SetTypeOf(TTypedExpr* setExpr) {
    // A null expression, one without a type, or one whose unaliased type is no set all end in the
    // assertion below.
    auto* set = As<TSetOfSymbol>(setExpr && setExpr->Typ() ? setExpr->Typ()->UnAliasedType() : nullptr);
    ZOD_ASSERT(set);
    return set;
}

// v - low, unsigned, when below the element count; else -1.
int64_t OffsetInSet(const TSetOfSymbol* set, int64_t v) {
    // One unsigned comparison covers both bounds, because a value below low wraps to a huge
    // number. With low -3 and count 10, v = 2 gives 5, while v = -4 gives 2^64 - 1 and so fails.
    uint64_t offset = uint64_t(v) - uint64_t(int64_t(set->MinValue));
    uint64_t count = set->CountValue > 0 ? uint64_t(set->CountValue) : 0;
    return offset < count ? int64_t(offset) : -1;
}

uint64_t Bit(int64_t offset) { return uint64_t(1) << (uint64_t(offset) % 64); }
} // namespace

TSetOfFunctionExpr::TSetOfFunctionExpr(TzodProgram*, RefPtr<TDataExpr> setExpr, RefPtr<TTypedExpr> elemExpr,
                                       const TScriptPos& pos)
    : TNoResultExpr(pos), SetExpr(std::move(setExpr)), ElemExpr(std::move(elemExpr)), SetType(SetTypeOf(SetExpr.get())) {}

void TSetOfFunctionExpr::EvalNoResult(TzodExecution* exec) {
    int64_t v = ElemExpr->EvalAsInteger(exec);
    // The element is evaluated first, and an out-of-range value returns before the set expression
    // is evaluated at all.
    if (OffsetInSet(SetType, v) < 0) return;
    RefPtr<IDataContext> context = SetExpr->GetDataPtr(exec);
    ApplyToCell(context.get(), v);
}

void TSetOfIncludeExpr::ApplyToCell(IDataContext* context, int64_t value) {
    int64_t offset = OffsetInSet(SetType, value);
    if (offset < 0) return;
    int32_t cell = int32_t(offset / 64);
    // Offset 70 lands in cell 1, bit 6; the other 63 bits are written back as read.
    context->SetAsInteger(cell, int64_t(uint64_t(context->GetAsInteger(cell)) | Bit(offset)));
}

void TSetOfExcludeExpr::ApplyToCell(IDataContext* context, int64_t value) {
    int64_t offset = OffsetInSet(SetType, value);
    if (offset < 0) return;
    int32_t cell = int32_t(offset / 64);
    context->SetAsInteger(cell, int64_t(uint64_t(context->GetAsInteger(cell)) & ~Bit(offset)));
}

// ---------------------------------------------------------------------------

TSetOfInExpr::TSetOfInExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> elemExpr,
                           RefPtr<TTypedExpr> setExpr)
    : TBooleanBinOpExpr(prog, pos, std::move(elemExpr), std::move(setExpr)), SetType(SetTypeOf(Right.get())) {}

RefPtr<TSetOfInExpr> TSetOfInExpr::CreateOptimal(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> elemExpr,
                                                 RefPtr<TTypedExpr> setExpr) {
    TSetOfSymbol* set = SetTypeOf(setExpr.get());
    // At most 32 elements means offsets 0..31, which all lie in cell 0, so the small form can read
    // the set as one integer.
    if (set->CountValue <= 32) return MakeRef<TSetOfSmallInExpr>(prog, pos, std::move(elemExpr), std::move(setExpr));
    return MakeRef<TSetOfInExpr>(prog, pos, std::move(elemExpr), std::move(setExpr));
}

int64_t TSetOfInExpr::ElementOffset(TzodExecution* exec) { return OffsetInSet(SetType, Left->EvalAsInteger(exec)); }

bool TSetOfInExpr::EvalAsBoolean(TzodExecution* exec) {
    int64_t offset = ElementOffset(exec);
    if (offset < 0) return false;
    // The general form needs cell access, so the right side must be a data expression and not
    // merely a typed one.
    auto* data = As<TDataExpr>(Right.get());
    ZOD_ASSERT(data);
    RefPtr<IDataContext> context = data->GetDataPtr(exec);
    return (uint64_t(context->GetAsInteger(int32_t(offset / 64))) & Bit(offset)) != 0;
}

bool TSetOfSmallInExpr::EvalAsBoolean(TzodExecution* exec) {
    int64_t offset = ElementOffset(exec);
    if (offset < 0) return false;
    // The offset is already below 32 here, so the modulo leaves it unchanged.
    return ((uint64_t(Right->EvalAsInteger(exec)) >> (uint64_t(offset) % 32)) & 1) != 0;
}

} // namespace zod
