// Dynamic-array pseudo-method nodes and array concatenation.
#include "zodCoreExprsArrays.h"

#include "zodCoreExprs.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"

namespace zod {

namespace {

// A script cannot make a dynamic array larger than this many cells.
constexpr int64_t cMaxDynArrayCells = int64_t(1) << 26;

// The cast to unsigned lets one comparison reject both ends: index -1 becomes 2^64 - 1, which is
// above any count. With a count of 0 every index raises. The index stays 64 bits wide here, so
// callers check it before they narrow it to int32_t.
inline void CheckIndex(TzodExecution* exec, TExprBase* node, int64_t index, int32_t count) {
    if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(std::max(count, 0)))
        RaiseIndexOutOfBounds(exec, node, index);
}

RefPtr<TScriptDynamicArray> NewArray(TTypeSymbol* elementType) {
    return TScriptDynamicArray::CreateNewArray(elementType);
}

RefPtr<IScriptDynArray> AsDynArray(const RefPtr<TScriptDynamicArray>& a) {
    return RefPtr<IScriptDynArray>::Share(static_cast<IScriptDynArray*>(a.get()));
}

// New length n for array, bounded.
void GrowTo(TzodExecution* exec, TExprBase* node, IScriptDynArray* array, int64_t n) {
    // The limit counts cells, not elements: with four-cell elements at most 2^26 / 4 = 16777216
    // elements pass. An element size of 0 counts as 1, so such arrays are bounded too. Nothing
    // compares n with the current length, so SetLength also uses this to shrink an array.
    if (n < 0 || n * std::max(array->GetElementSize(), 1) > cMaxDynArrayCells)
        node->RaiseNodeError(exec, EScriptOutOfBounds(Format(u"Array length is incorrect (%d)", {n})));
    array->SetArrayLength(static_cast<int32_t>(n));
}

// Gives null when the expression or its type is missing. Callers must cope with that: AddItems
// then skips its single-element branch, and IndexOf assumes one-cell elements.
TTypeSymbol* ElementTypeOf(TTypedExpr* arrayExpr) {
    TTypeSymbol* t = arrayExpr && arrayExpr->Typ() ? arrayExpr->Typ()->UnAliasedType() : nullptr;
    return t ? t->Typ : nullptr;
}

// The value of item as element cells: one cell, or the item's data.
void ReadItemCells(TzodExecution* exec, TTypedExpr* item, int32_t size, TData& cells) {
    // At least one cell is made even for size 0, so the writes to cells[0] below always have a
    // target.
    cells.assign(size_t(std::max(size, 1)), Variant());
    if (size <= 1) item->EvalAsVariant(exec, cells[0]);
    else if (auto* d = As<TDataExpr>(item)) d->GetDataPtr(exec)->CopyCellsTo(cells, 0, size);
    else item->EvalAsVariant(exec, cells[0]);
}

void WriteElement(IScriptDynArray* array, int32_t index, const TData& cells, int32_t size) {
    if (size <= 0) return;
    // Offsets are in cells: element 3 of an array with four-cell elements starts at cell 12.
    array->MakeOffsetContext(index * size)->WriteCellsFrom(cells, 0, size);
}

// Copies element index of array into the stack cells at addr.
void ElementToStack(TzodExecution* exec, IScriptDynArray* array, int32_t index, int32_t size, int32_t addr) {
    if (size == 1) {
        Variant v;
        array->ReadVariantInto(index, v);
        exec->Stack.Cell(addr) = std::move(v);
    } else if (size > 1) {
        array->MakeOffsetContext(index * size)->CopyCellsTo(exec->Stack.Cells(), addr, size);
    }
}

// The raw pointer is obtained from holder, so the caller keeps holder alive as long as it calls
// through the pointer. The sort comparer stores it in a field, Map in a local variable.
IFuncPointer* FetchFuncPointer(TzodExecution* exec, TFuncPtrExpr* call, Variant& holder) {
    call->CodeExpr->EvalAsVariant(exec, holder);
    IFuncPointer* p = TFuncPointer::FromVariant(holder);
    if (!p) call->RaiseNodeError(exec, u"Function pointer is nil");
    return p;
}

// A temporary variable of typ in prog's frame, and a node reading it.
RefPtr<TDataSymbol> MakeTempVar(TzodProgram* prog, TTypeSymbol* typ) {
    // The symbol has no name, so only the node that made it refers to it. Its StackAddress is
    // relative to the frame; sort and Map add exec->Stack.BasePointer at run time to find the
    // cell.
    auto sym = MakeRef<TScriptDataSymbol>(UnicodeString(), typ);
    sym->AllocateStackAddr(prog->CellAllocator);
    return sym;
}

} // namespace

// Raises on a nil array, so callers use the result without a test. The returned reference also
// keeps the array alive while argument expressions or callbacks run, even if they assign something
// else to the script's variable.
RefPtr<IScriptDynArray> TArrayPseudoMethodExpr::EvalArray(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a;
    ArrayExpr->EvalAsScriptDynArray(exec, a);
    if (!a) RaiseNotInstantiated(exec);
    return a;
}

// Same contract as the pseudo-method version above, for the nodes that yield a value.
RefPtr<IScriptDynArray> TArrayTypedExpr::EvalArray(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a;
    ArrayExpr->EvalAsScriptDynArray(exec, a);
    if (!a) RaiseNotInstantiated(exec);
    return a;
}

// ---------------------------------------------------------------------------

void TArraySetLengthExpr::EvalNoResult(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a = EvalArray(exec);
    // Evaluated after the array, so a nil array raises before the length expression runs.
    int64_t n = LengthExpr->EvalAsInteger(exec);
    GrowTo(exec, this, a.get(), n);
}

void TArraySwapExpr::EvalNoResult(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a = EvalArray(exec);
    int64_t i = Index1->EvalAsInteger(exec);
    int64_t j = Index2->EvalAsInteger(exec);
    // Both indexes are checked before anything moves, so a bad second index leaves the array as it
    // was.
    CheckIndex(exec, this, i, a->GetArrayLength());
    CheckIndex(exec, this, j, a->GetArrayLength());
    a->Swap(static_cast<int32_t>(i), static_cast<int32_t>(j));
}

void TArrayReverseExpr::EvalNoResult(TzodExecution* exec) { EvalArray(exec)->Reverse(); }

// ---------------------------------------------------------------------------
// Sorting

TArraySortExpr::TArraySortExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                               RefPtr<TFuncPtrExpr> comparer)
    : TArrayPseudoMethodExpr(pos, std::move(arrayExpr)), CompareExpr(std::move(comparer)) {
    // Without a function symbol of at least two parameters no temporaries are made and LeftSym is
    // not assigned. EvalNoResult tests for this and then leaves the array unsorted.
    if (!CompareExpr || !CompareExpr->FuncSym || CompareExpr->FuncSym->ParamCount() < 2) return;
    // Both temporaries take the type of the first parameter.
    TTypeSymbol* paramType = CompareExpr->FuncSym->GetParam(0)->Typ;
    FLeft = MakeTempVar(prog, paramType);
    FRight = MakeTempVar(prog, paramType);
    LeftSym = FLeft.get();
    RightSym = FRight.get();
    // The call's arguments are nodes that read the two temporaries. One prepared call therefore
    // serves every comparison: Compare stores new values in the cells and calls again. Left is
    // added before right, which fixes the meaning of the result's sign.
    CompareExpr->AddArg(TVarExpr::CreateTyped(prog, LeftSym));
    CompareExpr->AddArg(TVarExpr::CreateTyped(prog, RightSym));
    CompareExpr->Initialize(prog);
}

// The stack addresses are made absolute once, from the current BasePointer, so a comparer is only
// good within the frame that created it. EvalNoResult creates one for each sort.
TArraySortComparer::TArraySortComparer(TzodExecution* exec, IScriptDynArray* array, TArraySortExpr* sortExpr)
    : Exec(exec), Array(array), CompareExpr(sortExpr->CompareExpr.get()), ElementSize(array->GetElementSize()),
      LeftAddr(exec->Stack.BasePointer + sortExpr->LeftSym->StackAddress),
      RightAddr(exec->Stack.BasePointer + sortExpr->RightSym->StackAddress) {
    // The function pointer expression runs once per sort, not once per comparison, and a nil
    // pointer raises before any element has moved.
    FuncPointer = FetchFuncPointer(exec, CompareExpr, FuncHolder);
}

int TArraySortComparer::Compare(int32_t i, int32_t j) {
    // The comparer may change the array: indexes are checked every time.
    if (TScriptDynamicArray* plain = Array->PlainArray(); plain && ElementSize == 1) {
        // Direct cell access, for plain arrays with one-cell elements; the other branch does the
        // same work through the array interface.
        int32_t n = plain->ArrayLength;
        CheckIndex(Exec, CompareExpr, i, n);
        CheckIndex(Exec, CompareExpr, j, n);
        // Both copied out before the stack cells' old values go: a release
        // may run script code that changes the array.
        Variant left = plain->Cell(i);
        Variant right = plain->Cell(j);
        Exec->Stack.Cell(LeftAddr) = std::move(left);
        Exec->Stack.Cell(RightAddr) = std::move(right);
    } else {
        int32_t n = Array->GetArrayLength();
        CheckIndex(Exec, CompareExpr, i, n);
        CheckIndex(Exec, CompareExpr, j, n);
        ElementToStack(Exec, Array, i, ElementSize, LeftAddr);
        ElementToStack(Exec, Array, j, ElementSize, RightAddr);
    }
    // The 64-bit result is reduced to its sign, not cast: 4294967296 cut to 32 bits would read as
    // 0, that is, equal.
    int64_t r = FuncPointer->EvalAsInteger(Exec, CompareExpr);
    return r > 0 ? 1 : (r < 0 ? -1 : 0);
}

void TArraySortExpr::EvalNoResult(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a = EvalArray(exec);
    // Tested after EvalArray, so a nil array raises even when there is no usable comparer.
    if (!CompareExpr || !LeftSym) return;
    int32_t n = a->GetArrayLength();
    // Fewer than two elements need no order. The function pointer is not fetched either, so a nil
    // one goes unnoticed here.
    if (n < 2) return;
    TArraySortComparer comparer(exec, a.get(), this);
    // The sort works on indexes only, through the two callbacks, and rearranges the array in
    // place.
    IndexQuickSort(
        0, n - 1, [&](int32_t i, int32_t j) { return comparer.Compare(i, j); },
        [&](int32_t i, int32_t j) {
            // The length is read again for each swap because the script comparer may have
            // shortened the array since the sort began.
            int32_t len = a->GetArrayLength();
            CheckIndex(exec, this, i, len);
            CheckIndex(exec, this, j, len);
            a->Swap(i, j);
        });
}

int32_t TArraySortNaturalExpr::Compare(IScriptDynArray*, int32_t, int32_t) {
    ZOD_ASSERT(false && "Not supported yet");
    return 0;
}

void TArraySortNaturalExpr::EvalNoResult(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a = EvalArray(exec);
    int32_t n = a->GetArrayLength();
    if (n < 2) return;
    IScriptDynArray* arr = a.get();
    IndexQuickSort(
        0, n - 1, [&](int32_t i, int32_t j) { return Compare(arr, i, j); },
        [&](int32_t i, int32_t j) { arr->Swap(i, j); });
}

// ---------------------------------------------------------------------------
// Adding, deleting, inserting

void TArrayAddExpr::AddItems(TzodExecution* exec, IScriptDynArray* array) {
    TTypeSymbol* elemType = ElementTypeOf(ArrayExpr.get());
    int32_t size = array->GetElementSize();
    for (auto& itemRef : Items) {
        TTypedExpr* item = itemRef.get();
        TTypeSymbol* itemType = item->Typ();
        // Compatibility with the element type is tested first. In an array of arrays, an item that
        // fits as an element is therefore appended as one element and not spliced in.
        if (elemType && elemType->IsCompatible(itemType)) {
            TData cells;
            ReadItemCells(exec, item, size, cells);
            // Read only after the item has been evaluated, since that may run script code that
            // changes the array. The new element goes at the length found now.
            int32_t n = array->GetArrayLength();
            GrowTo(exec, this, array, int64_t(n) + 1);
            WriteElement(array, n, cells, size);
        } else if (itemType && itemType->UnAliasedType()->IsExactly<TDynamicArraySymbol>()) {
            RefPtr<IScriptDynArray> other;
            item->EvalAsScriptDynArray(exec, other);
            // A nil array counts as empty and adds nothing.
            if (!other) continue;
            // Summed in 64 bits, as two int32_t lengths could overflow. The limit is checked here
            // because Concat does not go through GrowTo.
            int64_t total = int64_t(array->GetArrayLength()) + other->GetArrayLength();
            if (total * std::max(size, 1) > cMaxDynArrayCells)
                RaiseNodeError(exec, EScriptOutOfBounds(Format(u"Array length is incorrect (%d)", {total})));
            array->Concat(other.get());
        } else if (itemType && size > 0) {
            // An item that is itself a block of elements: with two-cell elements, an item of 6
            // cells gives k = 3. If the array holds 5 elements, it grows to 8 and the 6 cells are
            // written from cell 10. An item smaller than one element gives 0 and is skipped.
            int32_t k = std::max(itemType->Size, 0) / size;
            if (k <= 0) continue;
            TData cells;
            if (auto* c = As<TArrayConstantExpr>(item)) c->EvalAsTData(exec, cells);
            else {
                cells.assign(size_t(k) * size_t(size), Variant());
                static_cast<TDataExpr*>(item)->GetDataPtr(exec)->CopyCellsTo(cells, 0, k * size);
            }
            int32_t n = array->GetArrayLength();
            GrowTo(exec, this, array, int64_t(n) + k);
            array->MakeOffsetContext(n * size)->WriteCellsFrom(cells, 0, k * size);
        }
    }
}

void TArrayAddExpr::EvalNoResult(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a = EvalArray(exec);
    // Appends in place to the evaluated array. Concatenation calls AddItems directly with an array
    // of its own.
    AddItems(exec, a.get());
}

void TArrayDeleteExpr::EvalNoResult(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a = EvalArray(exec);
    int64_t i = IndexExpr->EvalAsInteger(exec);
    // The index must be valid even if the count turns out to be 0: deleting 0 elements at index 3
    // of a three-element array still raises.
    CheckIndex(exec, this, i, a->GetArrayLength());
    int64_t c = 1;
    if (CountExpr) {
        c = CountExpr->EvalAsInteger(exec);
        if (c < 0) RaiseNodeError(exec, EScriptError(Format(u"Positive count expected (got %d)", {c})));
        if (c == 0) return;
        // i + c - 1 without overflow: i is within the array here.
        if (c > int64_t(a->GetArrayLength()) - i) {
            // The error names the last index asked for: with length 5, i = 3 and c = 3, that is 5.
            // A huge count is capped first so that the sum cannot overflow.
            int64_t last = i + std::min<int64_t>(c, int64_t(INT32_MAX) * 2) - 1;
            RaiseIndexOutOfBounds(exec, this, last);
        }
    }
    a->Delete(static_cast<int32_t>(i), static_cast<int32_t>(c));
}

void TArrayInsertExpr::EvalNoResult(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a = EvalArray(exec);
    int64_t i = IndexExpr->EvalAsInteger(exec);
    int32_t n = a->GetArrayLength();
    // An index equal to the length is allowed and means append.
    if (i != n) CheckIndex(exec, this, i, n);
    int32_t size = a->GetElementSize();
    // The item first: an error leaves the array unchanged.
    TData cells;
    ReadItemCells(exec, ItemExpr.get(), size, cells);
    // Evaluating the item may have changed the length, so the choice between append and insert is
    // made afresh. If i and n were both 3 and the array has since grown to 5, the item goes in
    // before element 3; if it has shrunk to 2, the check below raises.
    n = a->GetArrayLength();
    if (i == n) GrowTo(exec, this, a.get(), int64_t(n) + 1);
    else {
        CheckIndex(exec, this, i, n);
        // Insert does not go through GrowTo, so the cell limit is applied here for one more
        // element.
        if ((int64_t(n) + 1) * std::max(size, 1) > cMaxDynArrayCells)
            RaiseNodeError(exec, EScriptOutOfBounds(Format(u"Array length is incorrect (%d)", {int64_t(n) + 1})));
        a->Insert(static_cast<int32_t>(i));
    }
    WriteElement(a.get(), static_cast<int32_t>(i), cells, size);
}

// ---------------------------------------------------------------------------
// Peek, Pop

TArrayDataExpr::TArrayDataExpr(TzodProgram*, RefPtr<TTypedExpr> arrayExpr, const TScriptPos& pos)
    : TPosDataExpr(pos, ElementTypeOf(arrayExpr.get())), ArrayExpr(std::move(arrayExpr)), TempAddr(-1) {}

RefPtr<IDataContext> TArrayPeekExpr::GetDataPtr(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a;
    ArrayExpr->EvalAsScriptDynArray(exec, a);
    if (!a) RaiseNotInstantiated(exec);
    int32_t n = a->GetArrayLength();
    if (n <= 0) RaiseUpperExceeded(exec, 0);
    int32_t size = a->GetElementSize();
    // A copy of the element: it stays valid after a Pop.
    auto cells = MakeRef<TSharedData>(TData(size_t(std::max(size, 1))));
    // The last element starts at cell (n - 1) * size: with 4 elements of 3 cells, that is cell 9.
    if (size > 0) a->MakeOffsetContext((n - 1) * size)->CopyCellsTo(cells->Cells, 0, size);
    // Must follow the copy, because for Pop this step deletes the element just read.
    AfterPeek(a.get());
    return MakeRef<TDataContext>(std::move(cells), 0);
}

// GetDataPtr has already refused an empty array, so the index is not negative. Each evaluation of
// a Pop node removes one element, so code that needs the value twice must keep it and not evaluate
// the node again.
void TArrayPopExpr::AfterPeek(IScriptDynArray* array) { array->Delete(array->GetArrayLength() - 1, 1); }

// ---------------------------------------------------------------------------
// Copy, IndexOf, Remove, Map

TArrayCopyExpr::TArrayCopyExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                               RefPtr<TTypedExpr> indexExpr, RefPtr<TTypedExpr> countExpr)
    : TArrayTypedExpr(pos, arrayExpr, arrayExpr ? arrayExpr->Typ() : nullptr), IndexExpr(std::move(indexExpr)),
      CountExpr(std::move(countExpr)) {}

void TArrayCopyExpr::EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) {
    RefPtr<IScriptDynArray> source = EvalArray(exec);
    int32_t n = source->GetArrayLength();
    int64_t i = 0;
    if (IndexExpr) {
        i = IndexExpr->EvalAsInteger(exec);
        // An explicit index must name an existing element, so index 0 on an empty array raises.
        // With no index given, an empty array simply yields an empty copy.
        CheckIndex(exec, this, i, n);
    }
    int64_t c;
    if (CountExpr) {
        c = CountExpr->EvalAsInteger(exec);
        if (c < 0) RaiseNodeError(exec, EScriptError(Format(u"Positive count expected (got %d)", {c})));
        // With length 5, i = 2 and c = 4, only 3 elements remain, so this raises for index 5. A
        // count of 0 passes and gives an empty result.
        if (c > 0 && c > int64_t(n) - i) RaiseIndexOutOfBounds(exec, this, i + std::min<int64_t>(c, INT32_MAX) - 1);
    } else {
        c = int64_t(n) - i;
    }
    // The result is a new array in every case, so a copy of nothing is an empty array and not nil.
    RefPtr<TScriptDynamicArray> copy = NewArray(source->GetElementType());
    if (c > 0) copy->Copy(source.get(), static_cast<int32_t>(i), static_cast<int32_t>(c));
    result = AsDynArray(copy);
}

void TArrayCopyExpr::Eval(TzodExecution* exec, Variant& result) {
    RefPtr<IScriptDynArray> a;
    EvalAsScriptDynArray(exec, a);
    result = Variant(static_cast<IInterface*>(a.get()));
}

// The kind of search is settled once, from the static types, and DoIndexOf switches on it at run
// time. A function-typed item takes precedence over the element type; one-cell strings and
// integers get their own comparisons, and multi-cell elements are compared as data.
TArrayIndexOfExpr::TArrayIndexOfExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                                     RefPtr<TTypedExpr> itemExpr, RefPtr<TTypedExpr> fromIndexExpr)
    : TArrayTypedExpr(pos, std::move(arrayExpr), prog->TypInteger), ItemExpr(std::move(itemExpr)),
      FromIndexExpr(std::move(fromIndexExpr)) {
    // Uses the member, because the arrayExpr parameter has already been moved from.
    TTypeSymbol* elemType = ElementTypeOf(ArrayExpr.get());
    TTypeSymbol* itemType = ItemExpr && ItemExpr->Typ() ? ItemExpr->Typ()->UnAliasedType() : nullptr;
    int32_t size = elemType ? elemType->Size : 1;
    if (itemType && itemType->AsFuncSymbol()) Search = sFuncPtr;
    else if (size == 1 && elemType && elemType->UnAliasedType()->Is<TBaseStringSymbol>()) Search = sString;
    else if (size == 1 && elemType && elemType->UnAliasedType()->Is<TBaseIntegerSymbol>()) Search = sInteger;
    else if (size == 1) Search = sValue;
    else Search = sData;
}

// Returns the index of the match, or -1 when the start lies at or past the end. The item is
// evaluated once on each path, in the form its search needs.
int32_t TArrayIndexOfExpr::DoIndexOf(TzodExecution* exec, IScriptDynArray* array) {
    int64_t from = FromIndexExpr ? FromIndexExpr->EvalAsInteger(exec) : 0;
    // A search never starts before the first element.
    if (from < 0) from = 0;
    if (from >= array->GetArrayLength()) {
        // The item is still evaluated, as it would be for any search.
        Variant discarded;
        ItemExpr->EvalAsVariant(exec, discarded);
        return -1;
    }
    auto f = static_cast<int32_t>(from);
    switch (Search) {
    case sFuncPtr: {
        Variant v;
        ItemExpr->EvalAsVariant(exec, v);
        return array->IndexOfFuncPtr(v, f);
    }
    case sString: {
        UnicodeString s;
        ItemExpr->EvalAsString(exec, s);
        return array->IndexOfString(s, f);
    }
    case sInteger:
        return array->IndexOfInteger(ItemExpr->EvalAsInteger(exec), f);
    case sValue: {
        Variant v;
        ItemExpr->EvalAsVariant(exec, v);
        return array->IndexOfValue(v, f);
    }
    case sData:
    default: {
        int32_t size = array->GetElementSize();
        TData cells;
        ReadItemCells(exec, ItemExpr.get(), size, cells);
        return array->IndexOfData(cells, f);
    }
    }
}

int64_t TArrayIndexOfExpr::EvalAsInteger(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a = EvalArray(exec);
    return DoIndexOf(exec, a.get());
}

int64_t TArrayRemoveExpr::EvalAsInteger(TzodExecution* exec) {
    RefPtr<IScriptDynArray> a = EvalArray(exec);
    int32_t k = DoIndexOf(exec, a.get());
    if (k >= 0) {
        // The array expression is evaluated a second time, so the deletion applies to whatever
        // array it yields after the item has been evaluated. That array may be shorter, hence the
        // test of k. The index found is returned either way.
        RefPtr<IScriptDynArray> again = EvalArray(exec);
        if (k < again->GetArrayLength()) again->Delete(k, 1);
    }
    return k;
}

TArrayMapExpr::TArrayMapExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                             RefPtr<TFuncPtrExpr> mapFunc)
    : TArrayTypedExpr(pos, std::move(arrayExpr), nullptr), MapFuncExpr(std::move(mapFunc)) {
    // The result's element type is the function's return type, or Variant when none is known.
    TTypeSymbol* resultElem = MapFuncExpr && MapFuncExpr->FuncSym && MapFuncExpr->FuncSym->Typ
                                  ? MapFuncExpr->FuncSym->Typ
                                  : prog->TypVariant;
    // This array type is created for the node, which holds it in ResultType; FTyp merely points to
    // it.
    ResultType = MakeRef<TDynamicArraySymbol>(UnicodeString(), resultElem, prog->TypInteger);
    FTyp = ResultType.get();
    if (!MapFuncExpr || !MapFuncExpr->FuncSym || MapFuncExpr->FuncSym->ParamCount() < 1) {
        // Dropping the call marks the node as having nothing to apply; evaluation then returns an
        // empty array.
        MapFuncExpr = nullptr;
        return;
    }
    // As in sorting, the call reads its argument from a temporary that the loop refills for each
    // element.
    FItem = MakeTempVar(prog, MapFuncExpr->FuncSym->GetParam(0)->Typ);
    ItemSym = FItem.get();
    MapFuncExpr->AddArg(TVarExpr::CreateTyped(prog, ItemSym));
    MapFuncExpr->Initialize(prog);
}

void TArrayMapExpr::EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) {
    RefPtr<IScriptDynArray> source = EvalArray(exec);
    RefPtr<TScriptDynamicArray> mapped = NewArray(ResultType->Typ);
    result = AsDynArray(mapped);
    if (!MapFuncExpr) return;
    Variant holder;
    IFuncPointer* func = FetchFuncPointer(exec, MapFuncExpr.get(), holder);
    // The count is fixed before the first call: elements that the function appends to the source
    // are not mapped, while a source that becomes too short raises in the loop.
    int32_t n = source->GetArrayLength();
    // The result gets its full length up front, so the loop can write each element by index.
    GrowTo(exec, this, mapped.get(), n);
    int32_t srcSize = source->GetElementSize();
    int32_t dstSize = mapped->GetElementSize();
    int32_t itemAddr = exec->Stack.BasePointer + ItemSym->StackAddress;
    for (int32_t k = 0; k < n; ++k) {
        // The function may shrink the source.
        CheckIndex(exec, this, k, source->GetArrayLength());
        ElementToStack(exec, source.get(), k, srcSize, itemAddr);
        if (dstSize == 1) {
            Variant v;
            func->EvalAsVariant(exec, MapFuncExpr.get(), v);
            // The cell is looked up only after the call has returned, so no reference into the
            // array is held while script code runs.
            mapped->CellRefAt(k) = std::move(v);
        } else if (dstSize > 1) {
            // A multi-cell result comes back as a data context; its cells are copied out and then
            // written at element k.
            RefPtr<IDataContext> r = func->EvalDataPtr(exec, MapFuncExpr.get());
            TData cells(static_cast<size_t>(dstSize));
            r->CopyCellsTo(cells, 0, dstSize);
            WriteElement(mapped.get(), k, cells, dstSize);
        }
    }
}

void TArrayMapExpr::Eval(TzodExecution* exec, Variant& result) {
    RefPtr<IScriptDynArray> a;
    EvalAsScriptDynArray(exec, a);
    result = Variant(static_cast<IInterface*>(a.get()));
}

// ---------------------------------------------------------------------------
// Concatenation

TArrayConcatExpr::TArrayConcatExpr(const TScriptPos& pos, TDynamicArraySymbol* arrayType)
    : TDynamicArrayDataExpr(pos, arrayType),
      AddExpr(MakeRef<TArrayAddExpr>(pos, MakeRef<TNewArrayExpr>(pos, arrayType))) {}

// Nested concatenations are flattened: for (a + b) + c the operands a and b move into this node's
// list, and c follows. One new array then collects all three in order, with no intermediate array.
// The nested list is cleared because its entries have been moved out.
void TArrayConcatExpr::AddArg(RefPtr<TTypedExpr> operand) {
    if (auto* nested = As<TArrayConcatExpr>(operand.get())) {
        for (auto& item : nested->AddExpr->Items) AddExpr->AddArg(std::move(item));
        nested->AddExpr->Items.clear();
        return;
    }
    AddExpr->AddArg(std::move(operand));
}

void TArrayConcatExpr::EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) {
    RefPtr<IScriptDynArray> a;
    // The target is a new-array node, so the items are appended to a separate array and not to the
    // first operand.
    AddExpr->ArrayExpr->EvalAsScriptDynArray(exec, a);
    AddExpr->AddItems(exec, a.get());
    // Assigned last, so result keeps its old value while the operands are evaluated, and also if
    // one of them raises.
    result = std::move(a);
}

} // namespace zod
