#include "zodConstExprs.h"

#include <algorithm>
#include <cstring>

#include "zodUtils.h"

namespace zod {

TConstExpr::TConstExpr(TzodProgram*, const Variant& value, TTypeSymbol* typ) : TDataExpr(typ) {
    int32_t size = typ ? typ->Size : 1;
    if (size > 0) {
        Data.resize(static_cast<size_t>(size));
        if (size == 1) Data[0] = value;
    }
}

TConstExpr::TConstExpr(TTypeSymbol* typ, const TData& data, int32_t offset) : TDataExpr(typ) {
    int32_t size = typ->Size;
    Data.resize(static_cast<size_t>(std::max(size, 0)));
    CopyData(data, offset, Data, 0, size);
}

TConstExpr::TConstExpr(TTypeSymbol* typ) : TDataExpr(typ) {
    if (typ && typ->Size > 0) Data.resize(static_cast<size_t>(typ->Size));
}

RefPtr<TTypedExpr> TConstExpr::CreateTypedValue(TzodProgram* prog, TTypeSymbol* typ, const Variant& value) {
    if (typ == prog->TypString) return TUnifiedConstExpr::CreateUnified<TConstStringExpr>(prog, typ, value);
    if (typ && (typ == prog->TypInteger || typ->BaseType() == prog->TypInteger))
        return TUnifiedConstExpr::CreateUnified<TConstIntExpr>(prog, typ, value);
    if (typ == prog->TypBoolean) return TUnifiedConstExpr::CreateUnified<TConstBooleanExpr>(prog, prog->TypBoolean, value);
    if (typ == prog->TypFloat) return TUnifiedConstExpr::CreateUnified<TConstFloatExpr>(prog, typ, value);
    return MakeRef<TConstExpr>(prog, value, typ);
}

RefPtr<TTypedExpr> TConstExpr::CreateTypedData(TzodProgram* prog, TTypeSymbol* typ, const TData& data,
                                               int32_t offset) {
    if (data.empty()) return MakeRef<TConstExpr>(prog, Variant::Null(), typ);
    if (data.size() == 1) return CreateTypedValue(prog, typ, data[static_cast<size_t>(offset)]);
    return MakeRef<TConstExpr>(typ, data, offset);
}

RefPtr<TTypedExpr> TConstExpr::CreateDefaultValue(TzodProgram* prog, TTypeSymbol* typ) {
    if (!typ) return MakeRef<TConstNilExpr>(prog, prog->TypNil);
    TData data(static_cast<size_t>(std::max(typ->Size, 0)));
    typ->InitData(data, 0);
    return CreateTypedData(prog, typ, data, 0);
}

RefPtr<TTypedExpr> TConstExpr::CreateForConstSymbol(TzodProgram* prog, TConstSymbol* sym) {
    return CreateTypedData(prog, sym->Typ, sym->Data, 0);
}

RefPtr<TTypedExpr> TConstExpr::CreateIntegerValue(TzodProgram* prog, int64_t value) {
    return TUnifiedConstExpr::CreateUnified<TConstIntExpr>(prog, prog->TypInteger, Variant(value));
}

RefPtr<TTypedExpr> TConstExpr::CreateTypedIntegerValue(TzodProgram* prog, TTypeSymbol* typ, int64_t value) {
    return TUnifiedConstExpr::CreateUnified<TConstIntExpr>(prog, typ ? typ : prog->TypInteger, Variant(value));
}

RefPtr<TTypedExpr> TConstExpr::CreateFloatFromInteger(TzodProgram* prog, int64_t value) {
    return CreateFloatValue(prog, static_cast<double>(value));
}

RefPtr<TTypedExpr> TConstExpr::CreateFloatValue(TzodProgram* prog, double value) {
    return TUnifiedConstExpr::CreateUnified<TConstFloatExpr>(prog, prog->TypFloat, Variant(value));
}

RefPtr<TTypedExpr> TConstExpr::CreateStringValue(TzodProgram* prog, const UnicodeString& value) {
    return TUnifiedConstExpr::CreateUnified<TConstStringExpr>(prog, prog->TypString, Variant(value));
}

RefPtr<TTypedExpr> TConstExpr::CreateBooleanValue(TzodProgram* prog, bool value) {
    return TUnifiedConstExpr::CreateUnified<TConstBooleanExpr>(prog, prog->TypBoolean, Variant(value));
}

void TConstExpr::EvalAsString(TzodExecution*, UnicodeString& result) {
    result = Data.empty() ? UnicodeString() : VariantToString(Data[0]);
}

RefPtr<IDataContext> TConstExpr::GetDataPtr(TzodExecution*) { return MakeRef<TDataContext>(Cells, 0); }

bool TConstExpr::SameData(const TConstExpr* other) const { return SameDataCells(Data, other->Data, int32_t(Data.size())) && Data.size() == other->Data.size(); }

bool TConstExpr::SameDataExpr(TTypedExpr* other) {
    return other && other->ClassType() == ClassType() && SameData(static_cast<TConstExpr*>(other));
}

TConstBooleanExpr::TConstBooleanExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ)
    : TUnifiedConstExpr(prog, Variant(value.ToBoolean()), typ), Value(value.ToBoolean()) {}

TConstIntExpr::TConstIntExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ)
    : TUnifiedConstExpr(prog, Variant(VariantToInt64(value)), typ), Value(VariantToInt64(value)) {}

TConstFloatExpr::TConstFloatExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ)
    : TUnifiedConstExpr(prog, Variant(value.ToDouble()), typ), Value(value.ToDouble()) {}

TConstStringExpr::TConstStringExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ)
    : TUnifiedConstExpr(prog, Variant(UnifyString(VariantToString(value))), typ),
      Value(UnifyString(VariantToString(value))) {}

TConstNilExpr::TConstNilExpr(TzodProgram* prog, TTypeSymbol* typ) : TConstExpr(prog, Variant(nullptr), typ) {}

// ---------------------------------------------------------------------------

TUnifiedConstList::TUnifiedConstList(TzodProgram* prog) {
    auto add = [&](RefPtr<TConstExpr> c) { return Unify(std::move(c)); };
    EmptyString = add(MakeRef<TConstStringExpr>(prog, Variant(UnicodeString()), prog->TypString));
    IntMinusOne = add(MakeRef<TConstIntExpr>(prog, Variant(-1), prog->TypInteger));
    IntZero = add(MakeRef<TConstIntExpr>(prog, Variant(0), prog->TypInteger));
    IntOne = add(MakeRef<TConstIntExpr>(prog, Variant(1), prog->TypInteger));
    IntTwo = add(MakeRef<TConstIntExpr>(prog, Variant(2), prog->TypInteger));
    FloatZero = add(MakeRef<TConstFloatExpr>(prog, Variant(0.0), prog->TypFloat));
    TrueConst = add(MakeRef<TConstBooleanExpr>(prog, Variant(true), prog->TypBoolean));
    FalseConst = add(MakeRef<TConstBooleanExpr>(prog, Variant(false), prog->TypBoolean));
    Nil = MakeRef<TConstNilExpr>(prog, prog->TypNil);
}

TUnifiedConstList::~TUnifiedConstList() = default;

int TUnifiedConstList::Compare(TConstExpr* a, TConstExpr* b) {
    TClass ca = a->ClassType(), cb = b->ClassType();
    if (ca != cb) return std::less<TClass>()(ca, cb) ? -1 : 1;
    TTypeSymbol* ta = a->Typ();
    TTypeSymbol* tb = b->Typ();
    if (ta != tb) return std::less<TTypeSymbol*>()(ta, tb) ? -1 : 1;
    const Variant va = a->Data.empty() ? Variant() : a->Data[0];
    const Variant vb = b->Data.empty() ? Variant() : b->Data[0];
    if (va.IsBoolean() && vb.IsBoolean()) return int(va.AsBooleanUnchecked()) - int(vb.AsBooleanUnchecked());
    if (va.IsInt64() && vb.IsInt64()) {
        int64_t x = va.AsInt64Unchecked(), y = vb.AsInt64Unchecked();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (va.IsString() && vb.IsString()) {
        auto r = va.AsStringUnchecked() <=> vb.AsStringUnchecked();
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (va.IsDouble() && vb.IsDouble()) {
        // Bitwise order keeps NaN, 0 and -0 apart and the order total.
        double x = va.AsDoubleUnchecked(), y = vb.AsDoubleUnchecked();
        if (x < y) return -1;
        if (x > y) return 1;
        uint64_t bx, by;
        std::memcpy(&bx, &x, 8);
        std::memcpy(&by, &y, 8);
        return bx < by ? -1 : (bx > by ? 1 : 0);
    }
    try {
        TVariantRelationship r = VarCompare(va, vb);
        if (r == vrLessThan) return -1;
        if (r == vrGreaterThan) return 1;
        if (r == vrEqual) return 0;
    } catch (const Exception&) {
    }
    // Incomparable values: order by kind so the list stays consistent.
    return va.VarType() < vb.VarType() ? -1 : (va.VarType() > vb.VarType() ? 1 : 0);
}

RefPtr<TTypedExpr> TUnifiedConstList::Unify(RefPtr<TConstExpr> candidate) {
    auto it = std::lower_bound(items_.begin(), items_.end(), candidate, [](const RefPtr<TConstExpr>& x, const RefPtr<TConstExpr>& y) {
        return Compare(x.get(), y.get()) < 0;
    });
    if (it != items_.end() && Compare(it->get(), candidate.get()) == 0) return RefPtr<TTypedExpr>(*it);
    items_.insert(it, candidate);
    return RefPtr<TTypedExpr>(std::move(candidate));
}

TUnifiedConstList* UnifiedConstListOf(TzodProgram* prog) { return prog->Root->UnifiedConstList.get(); }

} // namespace zod
