/*
 * Evaluates record members, resets data to initial values and builds anonymous record values.
 * TRecordExpr's constructor decides once whether a member can be reached by a precomputed
 * static-array path; each read or write then tries that path, next the base's cells in place, and
 * last a context asked from the base. TRecordVarExpr needs none of these, as its cell lies at a
 * fixed distance from the base pointer. Evaluating another node may move the stack's cells, so the
 * code that stores an evaluated value finishes the evaluation before it takes a cell or an
 * address.
 */
#include "zodCoreExprsRecords.h"

#include "zodConstExprs.h"
#include "zodCoreExprsVars.h"

namespace zod {

// ---------------------------------------------------------------------------
// TRecordExpr

TRecordExpr::TRecordExpr(const TScriptPos& pos, RefPtr<TDataExpr> baseExpr, TFieldSymbol* fieldSym)
    : TPosDataExpr(pos, fieldSym->Typ), BaseExpr(std::move(baseExpr)), MemberOffset(fieldSym->Offset),
      FieldSym(fieldSym), Base(BaseExpr.get()) {
    if (Base.InPlace()) ElementBase = As<TStaticArrayExpr>(BaseExpr.get());
    // A member of a member extends the path its base already worked out, keeping the index, bounds
    // and level and shifting only the address. For a[i].p.y with p at offset 2 and y at offset 1,
    // the inner node has added 2 and this one adds 1, so y lies 3 cells into the element.
    if (auto* inner = As<TRecordExpr>(BaseExpr.get()); inner && inner->Element.Array) {
        Element = inner->Element;
        Element.Addr += MemberOffset;
        SetElementMemberLeaf(&Element);
        return;
    }
    auto* array = ElementBase;
    // Leaving here keeps Element.Array null, which sends each access through OtherCell instead.
    // Subclasses of the array node are turned away because the path copies the plain node's
    // fields, and a negative count because it would become a huge bound once widened to unsigned
    // below.
    if (!array || !array->IsExactly<TStaticArrayExpr>() || !array->IndexExpr || array->Count < 0) return;
    // The array's cells as TBaseCells finds them, for the bases it reads from
    // a frame itself.
    int32_t addr;
    // A level of -1 stands for the running frame; only a variable of an enclosing frame replaces
    // it.
    int16_t level = -1;
    TTypedExpr* arrayBase = array->BaseExpr.get();
    if (auto* v = As<TVarExpr>(arrayBase)) {
        if (auto* parent = As<TVarParentExpr>(v)) level = parent->Level;
        else if (v->Is<TByRefParamExpr>()) return;
        addr = v->StackAddr;
    } else if (arrayBase && arrayBase->IsExactly<TRecordVarExpr>()) {
        // This address already includes the offset of the array field within its record: a record
        // at 10 with the array at offset 3 gives 13.
        addr = static_cast<TRecordVarExpr*>(arrayBase)->AbsStackAddr;
    } else {
        return;
    }
    Element.Array = array;
    Element.Index = array->IndexExpr.get();
    Element.Low = array->LowBound;
    Element.Count = static_cast<uint64_t>(array->Count);
    Element.ElementSize = array->ElementSize;
    // The address is that of the member in the array's first element, before any index is applied:
    // an array at 10 and a member at offset 2 give 12.
    Element.Addr = addr + MemberOffset;
    Element.Level = level;
    SetElementMemberLeaf(&Element);
}

// Each access reads or writes the member's cell in place when the base has
// its cells in place, else through the base's context, with the same
// conversions as TDataContext.

void TRecordExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    if (Variant* c = MemberCell(exec)) result = *c;
    else BaseExpr->GetDataPtr(exec)->ReadVariantInto(MemberOffset, result);
}

int64_t TRecordExpr::EvalAsInteger(TzodExecution* exec) {
    if (Variant* c = MemberCell(exec)) return c->ToInt64();
    return BaseExpr->GetDataPtr(exec)->GetAsInteger(MemberOffset);
}

double TRecordExpr::OtherFloat(TzodExecution* exec) {
    // EvalAsFloat comes here only after finding no element path, so OtherCell is asked directly
    // and that test isn't repeated.
    if (Variant* c = OtherCell(exec)) return c->ToDouble();
    return BaseExpr->GetDataPtr(exec)->GetAsFloat(MemberOffset);
}

bool TRecordExpr::EvalAsBoolean(TzodExecution* exec) {
    if (Variant* c = MemberCell(exec)) return c->ToBoolean();
    return BaseExpr->GetDataPtr(exec)->GetAsBoolean(MemberOffset);
}

void TRecordExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    if (Variant* c = MemberCell(exec)) result = c->IsString() ? c->AsStringUnchecked() : c->ToString();
    else BaseExpr->GetDataPtr(exec)->ReadStringInto(MemberOffset, result);
}

void TRecordExpr::AssignValue(TzodExecution* exec, const Variant& value) {
    if (Variant* c = MemberCell(exec)) *c = value;
    else BaseExpr->GetDataPtr(exec)->SetAsVariant(MemberOffset, value);
}

void TRecordExpr::AssignValueAsInteger(TzodExecution* exec, int64_t value) {
    if (Variant* c = MemberCell(exec)) c->SetInt64(value);
    else BaseExpr->GetDataPtr(exec)->SetAsInteger(MemberOffset, value);
}

void TRecordExpr::AssignValueAsBoolean(TzodExecution* exec, bool value) {
    if (Variant* c = MemberCell(exec)) c->SetBoolean(value);
    else BaseExpr->GetDataPtr(exec)->SetAsBoolean(MemberOffset, value);
}

void TRecordExpr::AssignOtherFloat(TzodExecution* exec, double value) {
    if (Variant* c = OtherCell(exec)) c->SetDouble(value);
    else BaseExpr->GetDataPtr(exec)->SetAsFloat(MemberOffset, value);
}

void TRecordExpr::AssignValueAsString(TzodExecution* exec, const UnicodeString& value) {
    if (Variant* c = MemberCell(exec)) c->SetString(value);
    else BaseExpr->GetDataPtr(exec)->SetAsString(MemberOffset, value);
}

void TRecordExpr::AssignValueAsScriptObj(TzodExecution* exec, IScriptObj* value) {
    if (Variant* c = MemberCell(exec)) c->SetInterface(value);
    else BaseExpr->GetDataPtr(exec)->SetAsInterface(MemberOffset, value);
}

// Script objects and dynamic arrays are both stored as interface values, so this takes the same
// steps as AssignValueAsScriptObj.
void TRecordExpr::AssignValueAsScriptDynArray(TzodExecution* exec, IScriptDynArray* value) {
    if (Variant* c = MemberCell(exec)) c->SetInterface(value);
    else BaseExpr->GetDataPtr(exec)->SetAsInterface(MemberOffset, value);
}

void TRecordExpr::AssignExpr(TzodExecution* exec, TTypedExpr* expr) {
    // Evaluate before taking the cell: the evaluation may move the cells.
    Variant v;
    expr->EvalAsVariant(exec, v);
    if (Variant* c = MemberCell(exec)) *c = std::move(v);
    else BaseExpr->GetDataPtr(exec)->CellRefAt(MemberOffset) = std::move(v);
}

RefPtr<IDataContext> TRecordExpr::GetDataPtr(TzodExecution* exec) {
    return BaseExpr->GetDataPtr(exec)->MakeOffsetContext(MemberOffset);
}

// Both levels must agree: a writable variable doesn't make a field of an immutable structure
// writable, and a field without a structure symbol depends on the base alone.
bool TRecordExpr::IsWritable() {
    if (!BaseExpr || !BaseExpr->IsWritable()) return false;
    return !(FieldSym->StructSymbol && FieldSym->StructSymbol->IsImmutable());
}

// Bases are compared recursively, so two nodes match only when the whole chain of fields down to
// the root does. The class must be identical too: a TRecordVarExpr doesn't match a plain
// TRecordExpr.
bool TRecordExpr::SameDataExpr(TTypedExpr* other) {
    if (!other || other->ClassType() != ClassType()) return false;
    auto* o = static_cast<TRecordExpr*>(other);
    return o->FieldSym == FieldSym && BaseExpr && BaseExpr->SameDataExpr(o->BaseExpr.get());
}

RefPtr<TProgramExpr> TRecordExpr::Optimize(TzodProgram* prog, TzodExecution*) {
    auto* c = As<TConstExpr>(BaseExpr.get());
    TTypeSymbol* typ = Typ();
    // The member's cells must lie wholly within the constant's data: offset 2 and size 2 need at
    // least 4 cells. The sum is taken in 64 bits so that it can't wrap, and a member that fails a
    // test stays an ordinary node.
    if (!c || !typ || MemberOffset < 0 || int64_t(MemberOffset) + typ->Size > int64_t(c->Data.size()))
        return RefPtr<TProgramExpr>::Share(this);
    return TConstExpr::CreateTypedData(prog, typ, c->Data, MemberOffset);
}

// ---------------------------------------------------------------------------
// TRecordVarExpr

TRecordVarExpr::TRecordVarExpr(const TScriptPos& pos, RefPtr<TVarExpr> baseExpr, TFieldSymbol* fieldSym)
    : TRecordExpr(pos, baseExpr, fieldSym), AbsStackAddr(baseExpr->StackAddr + fieldSym->Offset) {}

// Doubles and integers are handled here without the general conversion; integers beyond 2^53 may
// be rounded, as a double can't hold them all.
double TRecordVarExpr::EvalAsFloat(TzodExecution* exec) {
    Variant& c = Cell(exec);
    if (c.IsDouble()) return c.AsDoubleUnchecked();
    if (c.IsInt64()) return static_cast<double>(c.AsInt64Unchecked());
    return c.ToDouble();
}

void TRecordVarExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    Variant& c = Cell(exec);
    if (c.IsString()) result = c.AsStringUnchecked();
    else result = c.ToString();
}

RefPtr<IDataContext> TRecordVarExpr::GetDataPtr(TzodExecution* exec) {
    // The base pointer is read at each call, so one node serves every activation of a routine:
    // with the base pointer at 100 and an address of 13, the context starts at cell 113.
    return exec->Stack.ContextPool->Acquire(exec->Stack.Data, exec->Stack.BasePointer + AbsStackAddr);
}

// ---------------------------------------------------------------------------
// TInitDataExpr

TInitDataExpr::TInitDataExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TDataExpr> expr)
    : TNoResultExpr(pos), Expr(std::move(expr)) {}

void TInitDataExpr::EvalNoResult(TzodExecution* exec) {
    TTypeSymbol* typ = Expr->Typ();
    // Data without cells is left before GetDataPtr runs, so nothing inside Expr is evaluated for
    // it.
    if (!typ || typ->Size <= 0) return;
    RefPtr<IDataContext> ctx = Expr->GetDataPtr(exec);
    typ->InitData(ctx->DataRef(), ctx->StartAddr());
}

// ---------------------------------------------------------------------------
// TDynamicRecordExpr

TDynamicRecordExpr::TDynamicRecordExpr(TzodProgram* prog, TRecordSymbol* recordType, const TScriptPos& pos)
    : TPosDataExpr(pos, recordType), TempAddr(prog->GetTempAddr(std::max(recordType->Size, 1))) {}

// The list is built anew on each call, in the order EvalNoResult evaluates the fields. GetSubExpr
// and GetSubExprCount both rely on it, which keeps index and count in step.
std::vector<TExprBase*> TDynamicRecordExpr::ValueExprs() const {
    std::vector<TExprBase*> list;
    for (TSymbol* s : *RecordSym()->Members) {
        if (!s->IsExactly<TFieldSymbol>()) continue;
        if (auto* e = static_cast<TFieldSymbol*>(s)->DefaultValueExpr.Get()) list.push_back(e);
    }
    return list;
}

TExprBase* TDynamicRecordExpr::GetSubExpr(int32_t i) {
    std::vector<TExprBase*> list = ValueExprs();
    return i >= 0 && size_t(i) < list.size() ? list[size_t(i)] : nullptr;
}

int32_t TDynamicRecordExpr::GetSubExprCount() { return static_cast<int32_t>(ValueExprs().size()); }

// Fills the temporary cells field by field in member order. A value expression comes first, then a
// stored default value, and last the initial value of the field's type, so cells left from an
// earlier build are overwritten.
void TDynamicRecordExpr::EvalNoResult(TzodExecution* exec) {
    for (TSymbol* s : *RecordSym()->Members) {
        if (!s->IsExactly<TFieldSymbol>()) continue;
        auto* field = static_cast<TFieldSymbol*>(s);
        TTypeSymbol* ft = field->Typ;
        int32_t size = ft ? ft->Size : 0;
        auto* valueExpr = field->DefaultValueExpr.Get<TTypedExpr>();
        // The address is taken anew after every evaluation: it may grow the
        // stack and move its cells.
        auto addr = [&] { return exec->Stack.BasePointer + TempAddr + field->Offset; };
        if (!valueExpr) {
            if (size <= 0) continue;
            if (!field->DefaultValue.empty()) CopyData(field->DefaultValue, 0, exec->Stack.Cells(), addr(), size);
            else ft->InitData(exec->Stack.Cells(), addr());
        } else if (auto* dataExpr = As<TDataExpr>(valueExpr)) {
            // A data expression may span several cells, so they are copied as a block of the
            // field's size; any other expression yields a single Variant for one cell.
            RefPtr<IDataContext> src = dataExpr->GetDataPtr(exec);
            src->CopyCellsTo(exec->Stack.Cells(), addr(), size);
        } else {
            // The value goes into a local first, because a cell reference taken before the
            // evaluation could be left pointing at moved storage.
            Variant v;
            valueExpr->EvalAsVariant(exec, v);
            exec->Stack.Cell(addr()) = std::move(v);
        }
    }
}

RefPtr<IDataContext> TDynamicRecordExpr::GetDataPtr(TzodExecution* exec) {
    // The build must come first, as the context only points at the temporary cells. Each call in a
    // frame refills the same cells, so a context kept from an earlier call doesn't preserve the
    // earlier values.
    EvalNoResult(exec);
    return exec->Stack.ContextPool->Acquire(exec->Stack.Data, exec->Stack.BasePointer + TempAddr);
}

} // namespace zod
