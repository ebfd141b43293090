// Array and string element nodes, new arrays, lengths.
#include "zodCoreExprsArrays.h"

#include "zodCellReads.h"
#include "zodCoreExprs.h"
#include "zodMethodExprs.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"

namespace zod {

// Evaluates, assigns and creates array and string elements for a script's expression tree. An
// element node works out its index, checks it against the bounds as a 64-bit number, and turns it
// into a cell offset. It then reads or writes the cell directly when the constructor or the field
// lookup found that possible, and otherwise goes through a data context or a counted array
// reference. The direct and general ways must agree in result, errors and evaluation order. Cell
// pointers are fetched after the index, and for stores after the value, because evaluation can
// move the stack's cells.
void RaiseIndexOutOfBounds(TzodExecution* exec, TExprBase* node, int64_t index) {
    // The sign alone picks the message, so index 0 of an empty array is reported as an upper bound
    // error.
    UnicodeString fmt = index < 0 ? UnicodeString(u"Lower bound exceeded! Index %d")
                                  : UnicodeString(u"Upper bound exceeded! Index %d");
    node->RaiseNodeError(exec, EScriptOutOfBounds(Format(fmt, {index})));
}

namespace {

// A script cannot make arrays of more cells than this with one "new".
constexpr int64_t cMaxNewArrayCells = int64_t(1) << 26;

// The index checked against count as a full 64-bit value.
inline int32_t CheckedIndex(TzodExecution* exec, TExprBase* node, int64_t index, int32_t count) {
    // The unsigned comparison covers both bounds at once. With count 5, index -1 becomes 2^64 - 1
    // and fails just as index 5 does, while 4 passes. A negative count is taken as 0, so no index
    // gets through, and the narrowing below is reached only by values that fit.
    if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(std::max(count, 0)))
        RaiseIndexOutOfBounds(exec, node, index);
    return static_cast<int32_t>(index);
}

template <class I> RefPtr<I> InterfaceAs(const RefPtr<IInterface>& p) {
    return RefPtr<I>::Share(InterfaceCast<I>(p.get()));
}

RefPtr<IScriptDynArray> DynArrayOfCell(const Variant& v) {
    if (!v.IsInterface()) return nullptr;
    return RefPtr<IScriptDynArray>::Share(InterfaceCast<IScriptDynArray>(v.AsInterfaceUnchecked()));
}

} // namespace

// ---------------------------------------------------------------------------
// TArrayExpr

TArrayExpr::TArrayExpr(const TScriptPos& pos, RefPtr<TTypedExpr> baseExpr, RefPtr<TTypedExpr> indexExpr,
                       TArraySymbol* arrayType)
    : TPosDataExpr(pos, arrayType->Typ), BaseExpr(std::move(baseExpr)), IndexExpr(std::move(indexExpr)),
      ElementSize(arrayType->Typ ? std::max(arrayType->Typ->Size, 0) : 0) {}

// The class must match exactly, so a Boolean-indexed node is never the same data as a node of its
// base class, even over the same base and index.
bool TArrayExpr::SameDataExpr(TTypedExpr* other) {
    auto* o = As<TArrayExpr>(other);
    return o && o->ClassType() == ClassType() && BaseExpr->SameDataExpr(o->BaseExpr.get()) &&
           IndexExpr->SameDataExpr(o->IndexExpr.get());
}

bool TArrayExpr::ReferencesVariable(TDataSymbol* sym) {
    return (BaseExpr && BaseExpr->ReferencesVariable(sym)) || (IndexExpr && IndexExpr->ReferencesVariable(sym));
}

// ---------------------------------------------------------------------------
// Static arrays

TStaticArrayExpr::TStaticArrayExpr(const TScriptPos& pos, RefPtr<TTypedExpr> baseExpr, RefPtr<TTypedExpr> indexExpr,
                                   TStaticArraySymbol* arrayType)
    : TArrayExpr(pos, std::move(baseExpr), std::move(indexExpr), arrayType), LowBound(arrayType->LowBound),
      Count(arrayType->ElementCount), Base(As<TDataExpr>(BaseExpr.get())) {
    // Aliases are resolved first, so an array whose element type is another name for Integer or
    // Float still gets the typed reads and stores.
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(Typ());
    if (zod::Is<TBaseIntegerSymbol>(t)) ElementKind = kIntElement;
    else if (zod::Is<TBaseFloatSymbol>(t)) ElementKind = kFloatElement;
    // Bool-indexed arrays are a subclass, which the base constructor cannot
    // see yet: such an index is never an Integer leaf or sum below.
    FrameIntArray = ElementKind == kIntElement && ElementSize == 1 && Count > 0 && Base.InFrame(ArrayAddr) &&
                    IndexExpr && zod::Is<TBaseIntegerSymbol>(TTypeSymbol::SafeUnAliasedType(IndexExpr->Typ()));
    if (!FrameIntArray) return;
    int64_t c = 0;
    // An index that matches none of the shapes below keeps kIndexNode and is evaluated through
    // IndexExpr each time. For the rest only a bias and perhaps a variable's address are kept.
    if (IndexExpr->IsIntConst(c)) {
        IndexShape = kIndexConst;
        IndexBias = c;
    } else if (IndexExpr->IsIntFrameVar(IndexAddr)) {
        IndexShape = kIndexVarPlus;
    } else if (IndexExpr->IsExactly<TAddIntExpr>() || IndexExpr->IsExactly<TSubIntExpr>()) {
        auto* op = static_cast<TBinaryOpExpr*>(IndexExpr.get());
        bool add = IndexExpr->IsExactly<TAddIntExpr>();
        if (op->Left->IsIntFrameVar(IndexAddr) && op->Right->IsIntConst(c)) {
            IndexShape = kIndexVarPlus;
            // Subtraction is stored as a negated bias, so one addition serves both operators. For
            // a[v - 1] with low bound 1 and v = 3, the bias is -1, the index 2 and the element's
            // address ArrayAddr + 1. The wrapping negation keeps the lowest 64-bit constant
            // defined.
            IndexBias = add ? c : WrappingNeg(c);
        } else if (add && op->Left->IsIntConst(c) && op->Right->IsIntFrameVar(IndexAddr)) {
            // Only a sum may have its constant on the left: c - v is not v plus a constant and
            // stays with the general index.
            IndexShape = kIndexVarPlus;
            IndexBias = c;
        }
    }
}

// The index is evaluated first, then the element is read or written in
// place when the base has its cells in place, else through the base's
// context, with the same conversions as TDataContext.

namespace {
// The cells of an array held in an object's field, in place where the field
// node reads its cell so (a live plain instance in a frame variable, or in a
// field of one held there): no context is made. Nil for any other base, and
// for a nil or destroyed object (the context's way raises).
Variant* FieldArrayCells(TzodExecution* exec, TTypedExpr* base) {
    // The classes are compared exactly rather than with Is, so a node derived from one of these,
    // which may read its field in another way, goes through the context.
    TClass kind = base->ClassType();
    if (kind != TFieldVarExpr::StaticClass() && kind != TFieldExpr::StaticClass() &&
        kind != TReadOnlyFieldExpr::StaticClass())
        return nullptr;
    return static_cast<TFieldExpr*>(base)->SettledFieldCell(exec->Stack);
}

// A cell in an object that a store may overwrite in place: its old value
// holds no reference, or an object other holders keep (dropped now, which
// runs nothing). Anything else is stored through a context that holds the
// object while the old value goes.
bool StorableInPlace(Variant& cell) { return !cell.HoldsReference() || cell.ClearSharedObject(); }

// The element's cell in an object's field for a store, nil where the
// context's way stores.
Variant* FieldElementForStore(TzodExecution* exec, TTypedExpr* base, int32_t offset) {
    Variant* c = FieldArrayCells(exec, base);
    // A successful test may already have dropped the object the cell held, so the caller has to
    // store into the returned cell straight away and must not read the old value from it.
    return c && StorableInPlace(c[offset]) ? &c[offset] : nullptr;
}
} // namespace

// The node's own index runs before its base. In m[i][j] over static arrays, j is therefore
// evaluated before i. The offset counts cells: with low bound 1 and three-cell elements, index 4
// starts at (4 - 1) * 3 = 9.
RefPtr<IDataContext> TStaticArrayExpr::GetDataPtr(TzodExecution* exec) {
    int32_t offset = GetIndex(exec);
    return BaseData()->GetDataPtr(exec)->MakeOffsetContext(offset);
}

// Call this only when HasCellsInPlace is true. ElementCells adds the offset to the base's cells
// without a null test, so a base reachable only through a context would give a meaningless
// pointer.
Variant* TStaticArrayExpr::DataCells(TzodExecution* exec) {
    if (FrameIntArray) return &exec->Stack.FrameCell(FrameIntAddr(exec));
    return ElementCells(exec);
}

int64_t TStaticArrayExpr::EvalAsInteger(TzodExecution* exec) {
    if (FrameIntArray) return FrameIntValue(exec);
    // The index is evaluated before any cell pointer is fetched, since a function called in it may
    // grow the stack and leave an earlier pointer stale. The same order holds in the other readers
    // and in the stores.
    int32_t offset = GetIndex(exec);
    if (Variant* c = BaseCells(exec)) return c[offset].ToInt64();
    if (Variant* c = FieldArrayCells(exec, BaseExpr.get())) return c[offset].ToInt64();
    return BaseData()->GetDataPtr(exec)->GetAsInteger(offset);
}

bool TStaticArrayExpr::EvalAsBoolean(TzodExecution* exec) {
    int32_t offset = GetIndex(exec);
    if (Variant* c = BaseCells(exec)) return c[offset].ToBoolean();
    if (Variant* c = FieldArrayCells(exec, BaseExpr.get())) return c[offset].ToBoolean();
    return BaseData()->GetDataPtr(exec)->GetAsBoolean(offset);
}

double TStaticArrayExpr::EvalAsFloat(TzodExecution* exec) {
    int32_t offset = GetIndex(exec);
    if (Variant* c = BaseCells(exec)) return c[offset].ToDouble();
    if (Variant* c = FieldArrayCells(exec, BaseExpr.get())) return c[offset].ToDouble();
    return BaseData()->GetDataPtr(exec)->GetAsFloat(offset);
}

void TStaticArrayExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    int32_t offset = GetIndex(exec);
    if (Variant* c = BaseCells(exec)) {
        Variant& cell = c[offset];
        // A string cell is copied as it is, and only other kinds of value pay for a conversion. An
        // array in an object's field has no direct way here and is read through the context below.
        result = cell.IsString() ? cell.AsStringUnchecked() : cell.ToString();
        return;
    }
    BaseData()->GetDataPtr(exec)->ReadStringInto(offset, result);
}

void TStaticArrayExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    int32_t offset = GetIndex(exec);
    if (Variant* c = BaseCells(exec)) {
        result = c[offset];
    } else if (Variant* f = FieldArrayCells(exec, BaseExpr.get())) {
        // Read first: releasing what result held may run a destructor.
        Variant v;
        v.AssignObjectCounted(f[offset]);
        result = std::move(v);
    } else {
        BaseData()->GetDataPtr(exec)->ReadVariantInto(offset, result);
    }
}

RefPtr<IInterface> TStaticArrayExpr::ElementInterface(TzodExecution* exec) {
    int32_t offset = GetIndex(exec);
    Variant* c = BaseCells(exec);
    if (!c) c = FieldArrayCells(exec, BaseExpr.get());
    if (c) {
        Variant& cell = c[offset];
        // A cell that already holds an interface is shared with a new reference, so the result
        // stays valid if the element is overwritten later. Other contents are left to the
        // variant's own conversion.
        if (cell.IsUnknown()) return RefPtr<IInterface>::Share(cell.AsInterfaceUnchecked());
        return cell.ToInterface();
    }
    return BaseData()->GetDataPtr(exec)->GetAsInterface(offset);
}

void TStaticArrayExpr::EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) {
    result = InterfaceAs<IScriptObj>(ElementInterface(exec));
}

void TStaticArrayExpr::EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) {
    result = InterfaceAs<IScriptDynArray>(ElementInterface(exec));
}

void TStaticArrayExpr::AssignValue(TzodExecution* exec, const Variant& value) {
    int32_t offset = GetIndex(exec);
    if (Variant* c = BaseCells(exec)) c[offset] = value;
    else BaseData()->GetDataPtr(exec)->SetAsVariant(offset, value);
}

void TStaticArrayExpr::AssignValueAsInteger(TzodExecution* exec, int64_t value) {
    // The bounds are checked while the address is computed, so a failing index raises before the
    // cell is touched.
    if (FrameIntArray) return exec->Stack.FrameCell(FrameIntAddr(exec)).SetInt64(value);
    int32_t offset = GetIndex(exec);
    if (Variant* c = BaseCells(exec)) c[offset].SetInt64(value);
    else if (Variant* f = FieldElementForStore(exec, BaseExpr.get(), offset)) f->SetInt64(value);
    else BaseData()->GetDataPtr(exec)->SetAsInteger(offset, value);
}

void TStaticArrayExpr::AssignValueAsBoolean(TzodExecution* exec, bool value) {
    int32_t offset = GetIndex(exec);
    // Boolean stores, like string stores and AssignValue, have no direct way into an object's
    // field, so such arrays are written through the context.
    if (Variant* c = BaseCells(exec)) c[offset].SetBoolean(value);
    else BaseData()->GetDataPtr(exec)->SetAsBoolean(offset, value);
}

void TStaticArrayExpr::AssignValueAsFloat(TzodExecution* exec, double value) {
    int32_t offset = GetIndex(exec);
    if (Variant* c = BaseCells(exec)) c[offset].SetDouble(value);
    else if (Variant* f = FieldElementForStore(exec, BaseExpr.get(), offset)) f->SetDouble(value);
    else BaseData()->GetDataPtr(exec)->SetAsFloat(offset, value);
}

void TStaticArrayExpr::AssignValueAsString(TzodExecution* exec, const UnicodeString& value) {
    int32_t offset = GetIndex(exec);
    if (Variant* c = BaseCells(exec)) c[offset].SetString(value);
    else BaseData()->GetDataPtr(exec)->SetAsString(offset, value);
}

void TStaticArrayExpr::AssignExpr(TzodExecution* exec, TTypedExpr* expr) {
    if (FrameIntArray) {
        // The address is kept as a number, not as a pointer, across the evaluation of the value.
        // It stays right when the stack moves, and the bound error still comes before any effect
        // of the value.
        int32_t addr = FrameIntAddr(exec);
        int64_t v = expr->EvalInt(exec);
        exec->Stack.FrameCell(addr).SetInt64(v);
        return;
    }
    int32_t offset = GetIndex(exec);
    // The value first: evaluating may grow the stack and move its cells.
    if (ElementKind == kIntElement && Base.InPlace()) {
        int64_t v = expr->EvalInt(exec);
        BaseCells(exec)[offset].SetInt64(v);
        return;
    }
    if (ElementKind == kFloatElement && Base.InPlace()) {
        double v = expr->EvalAsFloat(exec);
        BaseCells(exec)[offset].SetDouble(v);
        return;
    }
    Variant value;
    expr->EvalAsVariant(exec, value);
    // The finished value is moved into the cell, and the base is looked up only now. If evaluating
    // the value raises, the element keeps what it had.
    if (Variant* c = BaseCells(exec)) c[offset] = std::move(value);
    else if (Variant* f = FieldElementForStore(exec, BaseExpr.get(), offset)) *f = std::move(value);
    else BaseData()->GetDataPtr(exec)->CellRefAt(offset) = std::move(value);
}

RefPtr<TProgramExpr> TStaticArrayExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    // Only one-cell elements are folded, because the constant is built from a single variant. The
    // folding reads the element in the normal way, so a constant index outside the bounds raises
    // here rather than when the script runs.
    if (ElementSize == 1 && IsConstant()) {
        Variant v;
        EvalAsVariant(exec, v);
        return TConstExpr::CreateTypedValue(prog, Typ(), v);
    }
    return RefPtr<TProgramExpr>::Share(this);
}

// ---------------------------------------------------------------------------
// Open arrays: one cell per element

RefPtr<IDataContext> TOpenArrayExpr::GetDataPtr(TzodExecution* exec) {
    // The index is evaluated before the base's context is made, and the count comes from that
    // context. Each element takes one cell, so the checked index is also the cell offset.
    int64_t i = IndexExpr->EvalAsInteger(exec);
    RefPtr<IDataContext> base = BaseData()->GetDataPtr(exec);
    CheckedIndex(exec, this, i, base->CellCount());
    return base->MakeOffsetContext(static_cast<int32_t>(i));
}

// ---------------------------------------------------------------------------
// Dynamic arrays

namespace {

// The array of the script object model a cell holds, as a borrowed
// pointer; nil for an empty cell and for other arrays.
[[gnu::always_inline]] inline TScriptDynamicArray* PlainArrayInCell(const Variant& v) {
    if (!v.IsInterface()) return nullptr;
    IScriptDynArray* a = InterfaceCast<IScriptDynArray>(v.AsInterfaceUnchecked());
    return a ? a->PlainArray() : nullptr;
}

// The cell of a variable holding an array, when its array may be borrowed
// while the given operands are evaluated.
TBaseCells BorrowableArrayCell(TTypedExpr* arrayExpr, bool operandsSideEffectFree) {
    // Operands with side effects rule out borrowing: in a[f(x)], f could assign a new array to a
    // and release the one being read. Anything other than a variable node gets an empty
    // TBaseCells, which the constructors read as no borrowing.
    if (!operandsSideEffectFree || !zod::Is<TVarExpr>(arrayExpr)) return TBaseCells(nullptr);
    return TBaseCells(static_cast<TVarExpr*>(arrayExpr));
}

} // namespace

TDynamicArrayExpr::TDynamicArrayExpr(const TScriptPos& pos, RefPtr<TTypedExpr> baseExpr, RefPtr<TTypedExpr> indexExpr,
                                     TArraySymbol* arrayType)
    : TArrayExpr(pos, std::move(baseExpr), std::move(indexExpr), arrayType),
      ArrayCell(BorrowableArrayCell(BaseExpr.get(), IsSideEffectFree(IndexExpr.get()))) {
    Borrow = ArrayCell.InPlace();
    // The field path is tried only when the variable way is not available, and it makes the same
    // demand on the index. FramePathOf fills in the variable's address and the field offset that
    // BorrowedCell follows at run time.
    if (!Borrow && IsSideEffectFree(IndexExpr.get()))
        BorrowField = FramePathOf(BaseExpr.get(), FieldVarAddr, FieldOffset) && FieldOffset >= 0;
}

// The pointer returned is borrowed, with no reference held on the array. Callers must use it
// before they evaluate anything else, because a resize or release of the array would invalidate
// it. A null result sends them to ElementAddr, which may evaluate the index a second time,
// harmless because borrowing requires an index without side effects.
[[gnu::always_inline]] inline Variant* TDynamicArrayExpr::BorrowedCell(TzodExecution* exec) {
    if (!Borrow) [[unlikely]] {
        if (!BorrowField) return nullptr;
        // The holder first, as the base's evaluation: a nil or destroyed one
        // (no cell) raises the general way, before the index.
        Variant* cell = FramePathCell(exec->Stack, FieldVarAddr, FieldOffset);
        TScriptDynamicArray* a = cell ? PlainArrayInCell(*cell) : nullptr;
        if (!a) return nullptr;
        // The array pointer is kept across the index evaluation. It points to the array object and
        // not to a stack cell, so a moving stack does not affect it.
        int64_t i = IndexExpr->EvalInt(exec);
        int32_t index = CheckedIndex(exec, this, i, a->ArrayLength);
        return &a->Cell(static_cast<int32_t>(int64_t(index) * a->ElementSize));
    }
    int64_t i = IndexExpr->EvalInt(exec);
    // The variable's cell is looked up after the index has run, since it lives on the stack and
    // may have moved.
    TScriptDynamicArray* a = PlainArrayInCell(*ArrayCell.Get(exec, BaseData()));
    if (!a) return nullptr;
    int32_t index = CheckedIndex(exec, this, i, a->ArrayLength);
    return &a->Cell(static_cast<int32_t>(int64_t(index) * a->ElementSize));
}

// The base runs first, then the index, and only then is a missing array reported, so an error
// inside the index comes first and the message can show the index. The result is a cell number:
// index 2 with three-cell elements gives 6. The array parameter keeps the array alive while the
// caller reads from it.
int32_t TDynamicArrayExpr::ElementAddr(TzodExecution* exec, RefPtr<IScriptDynArray>& array) {
    BaseExpr->EvalAsScriptDynArray(exec, array);
    int64_t i = IndexExpr->EvalAsInteger(exec);
    if (!array) RaiseUpperExceeded(exec, i);
    int32_t index = CheckedIndex(exec, this, i, array->GetArrayLength());
    return static_cast<int32_t>(int64_t(index) * array->GetElementSize());
}

void TDynamicArrayExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    if (Variant* c = BorrowedCell(exec)) {
        result.AssignObject(*c);
        return;
    }
    RefPtr<IScriptDynArray> a;
    int32_t addr = ElementAddr(exec, a);
    a->ReadVariantInto(addr, result);
}

int64_t TDynamicArrayExpr::EvalAsInteger(TzodExecution* exec) {
    if (Variant* c = BorrowedCell(exec)) return c->ToInt64();
    RefPtr<IScriptDynArray> a;
    int32_t addr = ElementAddr(exec, a);
    return a->GetAsInteger(addr);
}

double TDynamicArrayExpr::EvalAsFloat(TzodExecution* exec) {
    if (Variant* c = BorrowedCell(exec)) return c->ToDouble();
    RefPtr<IScriptDynArray> a;
    int32_t addr = ElementAddr(exec, a);
    return a->GetAsFloat(addr);
}

bool TDynamicArrayExpr::EvalAsBoolean(TzodExecution* exec) {
    if (Variant* c = BorrowedCell(exec)) return c->ToBoolean();
    RefPtr<IScriptDynArray> a;
    int32_t addr = ElementAddr(exec, a);
    return a->GetAsBoolean(addr);
}

void TDynamicArrayExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    if (Variant* c = BorrowedCell(exec)) {
        result = c->IsString() ? c->AsStringUnchecked() : c->ToString();
        return;
    }
    RefPtr<IScriptDynArray> a;
    int32_t addr = ElementAddr(exec, a);
    a->ReadStringInto(addr, result);
}

void TDynamicArrayExpr::EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) {
    if (Variant* c = BorrowedCell(exec)) {
        RefPtr<IInterface> intf = CellInterface(*c);
        result = InterfaceAs<IScriptObj>(std::move(intf));
        return;
    }
    RefPtr<IScriptDynArray> a;
    int32_t addr = ElementAddr(exec, a);
    result = InterfaceAs<IScriptObj>(a->GetAsInterface(addr));
}

void TDynamicArrayExpr::EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) {
    RefPtr<IScriptDynArray> a;
    int32_t addr = ElementAddr(exec, a);
    // The local reference holds the outer array until the inner one has been fetched. In a[1][2],
    // the node for a[1] hands its row to the outer node this way.
    result = InterfaceAs<IScriptDynArray>(a->GetAsInterface(addr));
}

RefPtr<IDataContext> TDynamicArrayExpr::GetDataPtr(TzodExecution* exec) {
    // A var argument a[i]: the context holds the array, so the variable's
    // array is only borrowed on the way (no side effects in the index).
    if (Borrow) {
        int64_t i = IndexExpr->EvalInt(exec);
        // Without a plain array in the cell, control falls through to the general way, which
        // evaluates the index again. A base that is an object's field always goes that way here,
        // as only variables are borrowed.
        if (TScriptDynamicArray* plain = PlainArrayInCell(*ArrayCell.Get(exec, BaseData()))) {
            int32_t index = CheckedIndex(exec, this, i, plain->ArrayLength);
            return plain->MakeOffsetContext(static_cast<int32_t>(int64_t(index) * plain->ElementSize));
        }
    }
    RefPtr<IScriptDynArray> a;
    int32_t addr = ElementAddr(exec, a);
    return a->MakeOffsetContext(addr);
}

// ---------------------------------------------------------------------------
// a[i] := v

TDynamicArraySetExpr::TDynamicArraySetExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                                           RefPtr<TTypedExpr> indexExpr, RefPtr<TTypedExpr> valueExpr)
    : TNoResultExpr(pos), ArrayExpr(std::move(arrayExpr)), IndexExpr(std::move(indexExpr)),
      ValueExpr(std::move(valueExpr)),
      ArrayCell(BorrowableArrayCell(ArrayExpr.get(),
                                    IsSideEffectFree(IndexExpr.get()) && IsSideEffectFree(ValueExpr.get()))) {
    // Borrowing for a store needs both the index and the value to be free of side effects, since
    // either could otherwise replace or resize the array between the bound check and the write.
    Borrow = ArrayCell.InPlace();
}

bool TDynamicArraySetExpr::SetBorrowed(TzodExecution* exec) {
    if (!Borrow) return false;
    TScriptDynamicArray* a = PlainArrayInCell(*ArrayCell.Get(exec, static_cast<TDataExpr*>(ArrayExpr.get())));
    // Both refusals come before any operand is evaluated, so EvalNoResult can start over without
    // running the index or the value twice.
    if (!a) return false;
    int64_t i = IndexExpr->EvalInt(exec);
    CheckedIndex(exec, this, i, a->ArrayLength);
    Variant v;
    ValueExpr->EvalAsVariant(exec, v);
    // The checked index is used as the cell number without scaling, which holds only for one-cell
    // elements. The value is complete before it is moved in, so an error while evaluating it
    // leaves the element unchanged.
    a->Cell(static_cast<int32_t>(i)) = std::move(v);
    return true;
}

TExprBase* TDynamicArraySetExpr::GetSubExpr(int32_t i) {
    switch (i) {
    case 0: return ArrayExpr.get();
    case 1: return IndexExpr.get();
    default: return ValueExpr.get();
    }
}

void TDynamicArraySetExpr::EvalNoResult(TzodExecution* exec) {
    if (SetBorrowed(exec)) return;
    RefPtr<IScriptDynArray> a;
    ArrayExpr->EvalAsScriptDynArray(exec, a);
    int64_t i = IndexExpr->EvalAsInteger(exec);
    // A nil array is reported as an upper bound error after the index has been evaluated, and the
    // value is then never evaluated.
    if (!a) RaiseUpperExceeded(exec, i);
    CheckedIndex(exec, this, i, a->GetArrayLength());
    Variant v;
    ValueExpr->EvalAsVariant(exec, v);
    // The value may have resized the array (a function of it).
    CheckedIndex(exec, this, i, a->GetArrayLength());
    a->CellRefAt(static_cast<int32_t>(i)) = std::move(v);
}

void TDynamicArraySetVarExpr::EvalNoResult(TzodExecution* exec) {
    if (SetBorrowed(exec)) return;
    // ArrayExpr must be a TVarExpr for this node. The counted reference keeps the array alive even
    // if the index or value assigns something else to the variable; the store then goes to the
    // array that was held at the start.
    RefPtr<IScriptDynArray> a = DynArrayOfCell(static_cast<TVarExpr*>(ArrayExpr.get())->DataCell(exec));
    int64_t i = IndexExpr->EvalAsInteger(exec);
    if (!a) RaiseUpperExceeded(exec, i);
    CheckedIndex(exec, this, i, a->GetArrayLength());
    Variant v;
    ValueExpr->EvalAsVariant(exec, v);
    // The bound is tested again because the value may have shortened the array: with i = 4 and a
    // length cut from 5 to 3, the first check passes and this one raises.
    CheckedIndex(exec, this, i, a->GetArrayLength());
    a->CellRefAt(static_cast<int32_t>(i)) = std::move(v);
}

void TDynamicArraySetDataExpr::EvalNoResult(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a;
    ArrayExpr->EvalAsScriptDynArray(exec, a);
    int64_t i = IndexExpr->EvalAsInteger(exec);
    if (!a) RaiseUpperExceeded(exec, i);
    CheckedIndex(exec, this, i, a->GetArrayLength());
    int32_t size = a->GetElementSize();
    // The value's cells are copied to a buffer before the target is touched. The source may lie in
    // the same array, as in a[0] := a[1], or its evaluation may resize that array, so the target's
    // context is made only after the second check.
    TData cells(static_cast<size_t>(std::max(size, 0)));
    static_cast<TDataExpr*>(ValueExpr.get())->GetDataPtr(exec)->CopyCellsTo(cells, 0, size);
    CheckedIndex(exec, this, i, a->GetArrayLength());
    // The start is scaled by the element size: index 2 with three-cell elements writes cells 6 to
    // 8.
    a->MakeOffsetContext(static_cast<int32_t>(i * size))->WriteCellsFrom(cells, 0, size);
}

// ---------------------------------------------------------------------------
// New arrays

void TDynamicArrayDataExpr::Eval(TzodExecution* exec, Variant& result) {
    RefPtr<IScriptDynArray> a;
    EvalAsScriptDynArray(exec, a);
    // The variant takes the array as a plain interface, the form in which DynArrayOfCell and
    // PlainArrayInCell expect to find it in a cell.
    result = Variant(static_cast<IInterface*>(a.get()));
}

RefPtr<IDataContext> TDynamicArrayDataExpr::GetDataPtr(TzodExecution* exec) {
    Variant v;
    Eval(exec, v);
    // The context covers one cell holding the array reference, not the array's elements. Each call
    // evaluates the node again and so creates another array.
    return MakeRef<TDataContext>(MakeRef<TSharedData>(TData{std::move(v)}), 0);
}

TNewArrayExpr::TNewArrayExpr(TzodProgram* prog, TTypeSymbol* elementType, const TScriptPos& pos)
    : TDynamicArrayDataExpr(pos, nullptr) {
    // The base constructor is given no type because the array symbol is only made here. Typs holds
    // the reference that keeps that symbol alive.
    Typs.push_back(MakeRef<TDynamicArraySymbol>(UnicodeString(), elementType, prog->TypInteger));
    FTyp = Typs.back().get();
}

TNewArrayExpr::TNewArrayExpr(const TScriptPos& pos, TDynamicArraySymbol* arrayType)
    : TDynamicArrayDataExpr(pos, arrayType) {}

void TNewArrayExpr::AddLengthExpr(RefPtr<TTypedExpr> lengthExpr, TTypeSymbol* indexType) {
    // The first length belongs to the array type the constructor made, so its indexType is not
    // used. Each further length wraps the current type in one more array and puts it in front. Two
    // lengths over Integer thus give Typs[0] as an array of arrays and Typs[1] as an array of
    // Integer.
    if (!LengthExprs.empty()) {
        Typs.insert(Typs.begin(), MakeRef<TDynamicArraySymbol>(UnicodeString(), FTyp, indexType));
        FTyp = Typs.front().get();
    }
    LengthExprs.push_back(std::move(lengthExpr));
}

RefPtr<IScriptDynArray> TNewArrayExpr::CreateDimension(TzodExecution* exec, const std::vector<int64_t>& lengths,
                                                       size_t d) {
    // Level d takes its type from Typs[d], outermost first. When Typs is empty, the type given to
    // the constructor is used instead.
    auto* typ = Typs.empty() ? static_cast<TDynamicArraySymbol*>(Typ()) : Typs[d].get();
    RefPtr<TScriptDynamicArray> a = TScriptDynamicArray::CreateNewArray(typ->Typ);
    int32_t n = static_cast<int32_t>(lengths[d]);
    a->SetArrayLength(n);
    // Each element of an outer level gets its own fresh array. For lengths 2 and 3, one array of
    // two elements is made and then two separate arrays of three. A length of 0 ends the work
    // there, whatever lengths follow.
    if (d + 1 < lengths.size()) {
        for (int32_t k = 0; k < n; ++k) {
            RefPtr<IScriptDynArray> sub = CreateDimension(exec, lengths, d + 1);
            a->SetAsInterface(k, sub.get());
        }
    }
    return RefPtr<IScriptDynArray>::Share(static_cast<IScriptDynArray*>(a.get()));
}

void TNewArrayExpr::EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) {
    if (LengthExprs.empty()) {
        auto* typ = static_cast<TDynamicArraySymbol*>(Typ());
        RefPtr<TScriptDynamicArray> a = TScriptDynamicArray::CreateNewArray(typ->Typ);
        result = RefPtr<IScriptDynArray>::Share(static_cast<IScriptDynArray*>(a.get()));
        return;
    }
    // All lengths are evaluated and checked, left to right, before the first array is created, so
    // a bad length in a later dimension leaves nothing half built. Dimensions in the error text
    // count from 0.
    std::vector<int64_t> lengths;
    int64_t total = 1;
    for (size_t d = 0; d < LengthExprs.size(); ++d) {
        int64_t n = LengthExprs[d]->EvalAsInteger(exec);
        if (n < 0 || n > INT32_MAX)
            RaiseNodeError(exec, EScriptOutOfBounds(Format(u"Array length is incorrect (%d) for dimension %d",
                                                            {n, int64_t(d)})));
        lengths.push_back(n);
        // Every level but the last holds its own arrays: bound the total
        // so that a script cannot ask for an unbounded allocation.
        total = total * std::max<int64_t>(n, 1);
        // The limit is 2^26 = 67108864: lengths 10000 and 10000 give 100000000 and raise at
        // dimension 1. A length of 0 counts as 1, so it cannot hide a huge one after it. The
        // product cannot overflow, as it was at most 2^26 before being multiplied by a number
        // below 2^31.
        if (total > cMaxNewArrayCells)
            RaiseNodeError(exec, EScriptOutOfBounds(Format(u"Array length is incorrect (%d) for dimension %d",
                                                            {n, int64_t(d)})));
    }
    result = CreateDimension(exec, lengths, 0);
}

// ---------------------------------------------------------------------------
// Lengths

TArrayLengthExpr::TArrayLengthExpr(TzodProgram* prog, RefPtr<TTypedExpr> arrayExpr, bool ownsOperand)
    : TUnaryOpIntExpr(prog, NullScriptPos, std::move(arrayExpr)), OwnsOperand(ownsOperand) {}

int64_t TArrayLengthExpr::EvalAsInteger(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a;
    Expr->EvalAsScriptDynArray(exec, a);
    // A nil array has length 0 and raises nothing. Delta shifts the result, so with Delta = -1
    // five elements give 4 and a nil array gives -1.
    return int64_t(a ? a->GetArrayLength() : 0) + Delta;
}

int64_t TOpenArrayLengthExpr::EvalAsInteger(TzodExecution* exec) {
    RefPtr<IDataContext> ctx = static_cast<TDataExpr*>(Expr.get())->GetDataPtr(exec);
    // The cell count serves as the length because open arrays use one cell per element.
    return int64_t(ctx->CellCount()) + Delta;
}

int64_t TStringLengthExpr::EvalAsInteger(TzodExecution* exec) {
    UnicodeString s;
    Expr->EvalAsString(exec, s);
    return int64_t(s.length());
}

// ---------------------------------------------------------------------------
// String elements

TStringArrayOpExpr::TStringArrayOpExpr(TzodProgram* prog, RefPtr<TTypedExpr> stringExpr,
                                       RefPtr<TTypedExpr> indexExpr, const TScriptPos& pos)
    : TStringBinOpExpr(prog, pos, std::move(stringExpr), std::move(indexExpr)), FScriptPos(pos) {
    auto* data = As<TDataExpr>(Left.get());
    // A constant or a plain variable as index cannot alter the string while it is read, which lets
    // EvalCharSlow look at the cell without first taking a copy.
    FInPlace = data && Right && data->HasCellsInPlace() && (Right->IsConstant() || zod::Is<TVarExpr>(Right.get()));
    // The narrower case feeds the inline way in EvalAsChar. InFrame stores the string's address in
    // FStringAddr, so that field may be used only while FFrameString is set.
    FFrameString = FInPlace && Right->IsIntLeaf() && TBaseCells(data).InFrame(FStringAddr);
}

namespace {
// One-character strings of the ASCII range, made once and shared, so that
// reading a character allocates nothing.
UnicodeString OneCharString(char16_t c) {
    static const std::vector<UnicodeString> ascii = [] {
        std::vector<UnicodeString> t;
        for (char16_t k = 0; k < 128; ++k) t.push_back(UnicodeString::fromChar(k));
        return t;
    }();
    return c < 128 ? ascii[c] : UnicodeString::fromChar(c);
}
} // namespace

void TStringArrayOpExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    result = OneCharString(EvalAsChar(exec));
}

void TStringArrayOpExpr::RaiseIndexError(TzodExecution* exec, int64_t i) {
    // This is called only for an index already found to be outside, so 1 or more means past the
    // end, and 0 or less means below the first character.
    if (i >= 1) RaiseUpperExceeded(exec, i);
    RaiseLowerExceeded(exec, i);
}

char16_t TStringArrayOpExpr::EvalCharSlow(TzodExecution* exec) {
    // Script strings count from 1, so index 3 of "abc" reads data()[2]. In an empty string every
    // index fails: 1 with the upper bound error and 0 with the lower one.
    auto charAt = [&](const UnicodeString& s, int64_t i) {
        if (i > int64_t(s.length())) RaiseUpperExceeded(exec, i);
        if (i < 1) RaiseLowerExceeded(exec, i);
        return s.data()[i - 1];
    };
    UnicodeString s;
    // A string variable indexed by a variable or a constant is read in its
    // cell: evaluating such an index cannot change the string.
    if (FInPlace) {
        auto* data = static_cast<TDataExpr*>(Left.get());
        int64_t i = Right->EvalInt(exec);
        // The cell is fetched after the index so that the reference is taken from the stack as it
        // then stands. A cell holding something other than a string is converted into s first.
        const Variant& cell = *data->DataCells(exec);
        if (cell.IsString()) return charAt(cell.AsStringUnchecked(), i);
        data->EvalAsString(exec, s); // converts as below
        return charAt(s, i);
    }
    // The string is taken before the index runs, so a function in the index that changes the
    // variable does not affect the character read.
    Left->EvalAsString(exec, s);
    return charAt(s, Right->EvalAsInteger(exec));
}

TStringArraySetExpr::TStringArraySetExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TDataExpr> stringExpr,
                                         RefPtr<TTypedExpr> indexExpr, RefPtr<TTypedExpr> valueExpr)
    : TNoResultExpr(pos), StringExpr(std::move(stringExpr)), IndexExpr(std::move(indexExpr)),
      ValueExpr(std::move(valueExpr)) {}

TExprBase* TStringArraySetExpr::GetSubExpr(int32_t i) {
    switch (i) {
    case 0: return StringExpr.get();
    case 1: return IndexExpr.get();
    default: return ValueExpr.get();
    }
}

char16_t TStringArraySetExpr::ReadChar(TzodExecution* exec) {
    UnicodeString ch;
    ValueExpr->EvalAsString(exec, ch);
    // An empty value raises as well as a longer one. StringArraySet nodes call this before they
    // write, so a rejected value leaves the string as it was.
    if (ch.length() != 1)
        RaiseNodeError(exec, EScriptError(Format(u"Input data of invalid size: %d instead of %d",
                                                 {int64_t(ch.length()), int64_t(1)})));
    return ch.data()[0];
}

void TStringArraySetExpr::EvalNoResult(TzodExecution* exec) {
    UnicodeString s;
    StringExpr->EvalAsString(exec, s);
    int64_t i = IndexExpr->EvalAsInteger(exec);
    if (i > int64_t(s.length())) RaiseUpperExceeded(exec, i);
    if (i <= 0) RaiseLowerExceeded(exec, i);
    char16_t c = ReadChar(exec);
    // The change is made in the local string and reaches the variable only through the assignment
    // below. Both bounds are checked before the value is evaluated, and index 1 writes position 0.
    s.uniqueData()[i - 1] = c;
    StringExpr->AssignValueAsString(exec, s);
}

void TVarStringArraySetExpr::EvalNoResult(TzodExecution* exec) {
    int64_t i = IndexExpr->EvalAsInteger(exec);
    // Only the lower bound is tested before the value runs. The upper one is left to SetChar,
    // which reports failure for an index past the end, so that error comes after the value's
    // effects. StringExpr must be a TStrVarExpr for the cast.
    if (i <= 0) RaiseLowerExceeded(exec, i);
    char16_t c = ReadChar(exec);
    if (!static_cast<TStrVarExpr*>(StringExpr.get())->SetChar(exec, i, c)) RaiseUpperExceeded(exec, i);
}

} // namespace zod
