/*
 * Builds and evaluates constant nodes and array literals. The Create functions choose a node class
 * from the type; Integer, Float, String and Boolean values then pass through the root program's
 * constant list, which swaps a freshly built candidate for an equal stored node. An array literal
 * goes through a fixed order: elements are added while its type widens, the common type is
 * checked, Prepare reserves a block of global data, and Eval fills that block and yields its
 * address. EvalAsTData and EvalToData write the literal into caller-owned cells instead and need
 * no block.
 */
#include "zodConstExprs.h"

#include <algorithm>
#include <cstring>

#include "zodConvExprs.h"
#include "zodUtils.h"

namespace zod {

// A nil type counts as one cell. For a type of several cells the value is dropped and the cells
// stay empty; for size 0 there are no cells at all, which is why readers test Data.empty() first.
TConstExpr::TConstExpr(TzodProgram*, const Variant& value, TTypeSymbol* typ) : TDataExpr(typ) {
    int32_t size = typ ? typ->Size : 1;
    if (size > 0) {
        Data.resize(static_cast<size_t>(size));
        if (size == 1) Data[0] = value;
    }
}

// A nil type gives no cells here, unlike the constructor above. The caller must supply at least
// offset plus the type's size of cells.
TConstExpr::TConstExpr(TTypeSymbol* typ, const TData& data, int32_t offset) : TDataExpr(typ) {
    int32_t size = typ ? typ->Size : 0;
    if (size > 0) {
        Data.resize(static_cast<size_t>(size));
        CopyData(data, offset, Data, 0, size);
    }
}

TConstExpr::TConstExpr(TTypeSymbol* typ) : TDataExpr(typ) {
    if (typ && typ->Size > 0) Data.resize(static_cast<size_t>(typ->Size));
}

// A nil holder is replaced by a new one because Data is a reference into the holder and must have
// something to bind to.
TConstExpr::TConstExpr(TTypeSymbol* typ, RefPtr<TSharedData> sharedData)
    : TDataExpr(typ), Cells(sharedData ? std::move(sharedData) : MakeRef<TSharedData>()) {}

// Picks the node class by testing the type in turn. Types that match no test get a plain node of
// their own, which is not shared, so such constants cannot be compared by identity.
RefPtr<TTypedExpr> TConstExpr::CreateTypedValue(TzodProgram* prog, TTypeSymbol* typ, const Variant& value) {
    if (!typ) return MakeRef<TConstExpr>(prog, value, typ);
    TTypeSymbol* base = typ->BaseType();
    if (base == prog->TypString) return TUnifiedConstExpr::CreateUnified<TConstStringExpr>(prog, typ, value);
    if (auto* dyn = As<TDynamicArraySymbol>(typ->UnAliasedType())) {
        IScriptDynArray* array = nullptr;
        // A value that is not an interface leaves array nil, and the call below then starts a new
        // empty array.
        if (value.IsInterface()) array = InterfaceCast<IScriptDynArray>(value.AsInterfaceUnchecked());
        return CreateDynamicArrayValue(prog, dyn, array);
    }
    if (typ == prog->TypInteger || base == prog->TypInteger)
        return TUnifiedConstExpr::CreateUnified<TConstIntExpr>(prog, typ, value);
    // Boolean passes the program's own type and not typ, so types based on Boolean share the same
    // nodes. Integer and Float pass typ, so the value 1 under two different types makes two nodes.
    if (base == prog->TypBoolean)
        return TUnifiedConstExpr::CreateUnified<TConstBooleanExpr>(prog, prog->TypBoolean, value);
    if (base == prog->TypFloat) return TUnifiedConstExpr::CreateUnified<TConstFloatExpr>(prog, typ, value);
    return MakeRef<TConstExpr>(prog, value, typ);
}

// Cells in, fitting node out. No cells gives a Null constant, one cell goes through
// CreateTypedValue and may be unified, and a longer run is copied into a separate node.
RefPtr<TTypedExpr> TConstExpr::CreateTypedData(TzodProgram* prog, TTypeSymbol* typ, const TData& data,
                                               int32_t offset) {
    if (data.empty()) return MakeRef<TConstExpr>(prog, Variant::Null(), typ);
    ZOD_ASSERT(offset >= 0 && static_cast<size_t>(offset) < data.size());
    // A one-cell value inside a longer run (a field, an element) is a typed
    // value too.
    if (data.size() == 1 || (typ && typ->Size == 1))
        return CreateTypedValue(prog, typ, data[static_cast<size_t>(offset)]);
    return MakeRef<TConstExpr>(typ, data, offset);
}

// Lets the type initialise a scratch run of cells and wraps the result, so an Integer default ends
// up as a shared node. Without a type the default is nil.
RefPtr<TTypedExpr> TConstExpr::CreateDefaultValue(TzodProgram* prog, TTypeSymbol* typ) {
    if (!typ) return MakeRef<TConstNilExpr>(prog, prog->TypNil);
    // A negative size is raised to 0 first, as the cast to size_t would turn it into a huge count.
    TData data(static_cast<size_t>(std::max(typ->Size, 0)));
    if (!data.empty()) typ->InitData(data, 0);
    return CreateTypedData(prog, typ, data, 0);
}

// Arrays, also behind an alias, get a node that remembers the symbol; other types only need the
// value.
RefPtr<TTypedExpr> TConstExpr::CreateForConstSymbol(TzodProgram* prog, TTypeSymbol* typ, TConstSymbol* sym) {
    if (zod::Is<TArraySymbol>(typ ? typ->UnAliasedType() : nullptr)) return MakeRef<TConstArrayExpr>(prog, sym);
    return CreateTypedData(prog, typ, sym->Data, 0);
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

// Makes a new node on each call and never unifies it. The type must not be nil, since InitData is
// called on it when no array is given.
RefPtr<TTypedExpr> TConstExpr::CreateDynamicArrayValue(TzodProgram*, TDynamicArraySymbol* typ, IScriptDynArray* array) {
    auto c = MakeRef<TConstExpr>(typ);
    // Cell 0 is written below, so one cell must exist even if the type reports size 0.
    if (c->Data.empty()) c->Data.resize(1);
    if (array) c->Data[0] = Variant(static_cast<IInterface*>(array));
    else typ->InitData(c->Data, 0);
    return c;
}

void TConstExpr::EvalAsString(TzodExecution*, UnicodeString& result) {
    result = Data.empty() ? UnicodeString() : VariantToString(Data[0]);
}

namespace {
// Gives nil when there is no cell or cell 0 holds something other than an interface, so the
// caller's previous reference never survives the call.
template <class I> void InterfaceOfCell(const TData& data, RefPtr<I>& result) {
    if (!data.empty() && data[0].IsInterface())
        result = RefPtr<I>::Share(InterfaceCast<I>(data[0].AsInterfaceUnchecked()));
    else
        result = nullptr;
}
} // namespace

void TConstExpr::EvalAsScriptObj(TzodExecution*, RefPtr<IScriptObj>& result) { InterfaceOfCell(Data, result); }
void TConstExpr::EvalAsScriptObjInterface(TzodExecution*, RefPtr<IScriptObjInterface>& result) {
    InterfaceOfCell(Data, result);
}
void TConstExpr::EvalAsScriptDynArray(TzodExecution*, RefPtr<IScriptDynArray>& result) {
    InterfaceOfCell(Data, result);
}

RefPtr<IDataContext> TConstExpr::GetDataPtr(TzodExecution*) { return MakeRef<TDataContext>(Cells, 0); }

bool TConstExpr::SameData(const TConstExpr* other) const { return other && ::zod::SameData(Data, other->Data); }

// The class test comes first because it is what makes the static_cast valid.
bool TConstExpr::SameDataExpr(TTypedExpr* other) {
    return other && other->ClassType() == ClassType() && SameData(static_cast<TConstExpr*>(other));
}

// The value is converted before it reaches the cell. Candidates built from different kinds of
// input thus carry the same kind of cell and can match in the unified list.
TConstBooleanExpr::TConstBooleanExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ)
    : TUnifiedConstExpr(prog, Variant(value.ToBoolean()), typ ? typ : prog->TypBoolean), Value(value.ToBoolean()) {}

// Value is read back from the cell the base constructor has just filled, and is 0 if the type has
// no cells.
TConstIntExpr::TConstIntExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ)
    : TUnifiedConstExpr(prog, Variant(VariantToInt64(value)), typ ? typ : prog->TypInteger),
      Value(Data.empty() ? 0 : Data[0].AsInt64Unchecked()) {
    SetIntLeaf(false, Value);
}

TConstFloatExpr::TConstFloatExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ)
    : TUnifiedConstExpr(prog, Variant(value.ToDouble()), typ ? typ : prog->TypFloat), Value(value.ToDouble()) {
    SetFloatConstLeaf(Value);
}

// The text goes through UnifyString before it is stored, and Value is taken from the cell, so both
// hold the unified string.
TConstStringExpr::TConstStringExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ)
    : TUnifiedConstExpr(prog, Variant(UnifyString(VariantToString(value))), typ ? typ : prog->TypString),
      Value(Data.empty() ? UnicodeString() : Data[0].AsStringUnchecked()) {}

TConstNilExpr::TConstNilExpr(TzodProgram* prog, TTypeSymbol* typ) : TConstExpr(prog, Variant(nullptr), typ) {}

TConstArrayExpr::TConstArrayExpr(TzodProgram*, TConstSymbol* symbol)
    : TConstExpr(symbol->Typ, MakeRef<TSharedData>(symbol->Data)), Symbol(symbol) {}

// ---------------------------------------------------------------------------
// Array literals

namespace {
// Ranges inside a literal make one node per value: bound what a script can
// ask for.
constexpr uint64_t cMaxArrayConstantRange = uint64_t(1) << 20;

// Looks through aliases and accepts nil, which simply does not match.
bool IsIntegerType(TzodProgram* prog, const TTypeSymbol* t) { return t && t->UnAliasedType() == prog->TypInteger; }
bool IsFloatType(TzodProgram* prog, const TTypeSymbol* t) { return t && t->UnAliasedType() == prog->TypFloat; }
} // namespace

// Bounds 0 to -1 describe an array of no elements; each added element extends it.
TArrayConstantExpr::TArrayConstantExpr(TzodProgram* prog, const TScriptPos& pos)
    : TPosDataExpr(pos, nullptr),
      FArraySym(MakeRef<TStaticArraySymbol>(UnicodeString(), prog->TypNil, prog->TypInteger, 0, -1)) {
    // Set here because the base is constructed before FArraySym exists.
    FTyp = FArraySym.get();
}

// Takes over the reference given in element. The replaced node is adopted into a local, so the
// list's reference to it is dropped on return, after the new node is in place.
void TArrayConstantExpr::SetElement(int32_t i, RefPtr<TTypedExpr> element) {
    RefPtr<TExprBase> old = RefPtr<TExprBase>::Adopt(Elements[i]);
    Elements.SetExpr(i, element.detach());
}

// Keeps the array's size in step with its element type: 4 elements of 3 cells give 12. The product
// is formed in 64 bits and capped at INT32_MAX. It reads ElementCount, so it has to run again
// whenever an element is added.
void TArrayConstantExpr::SetElementType(TTypeSymbol* typ) {
    FArraySym->Typ = typ;
    int64_t cells = int64_t(typ ? std::max(typ->Size, 0) : 0) * int64_t(FArraySym->ElementCount);
    FArraySym->Size = static_cast<int32_t>(std::min<int64_t>(cells, INT32_MAX));
}

// Widens the element type step by step: 1 then 2.5 moves from Integer to Float, and a String after
// that moves it to Variant, where it stays. Elements are not converted here; an Integer in a Float
// literal remains one until ElementsToFloat runs.
void TArrayConstantExpr::AddElementExpr(TzodProgram* prog, RefPtr<TTypedExpr> element) {
    ZOD_ASSERT(element);
    TTypeSymbol* current = ElementType();
    TTypeSymbol* typ = element->Typ() ? element->Typ() : prog->TypNil;
    if (current == prog->TypVariant) {
        // stays Variant
    } else if (!current || current == prog->TypNil) {
        // The nil type doubles as "not known yet", so a leading nil element gives way to the type
        // of the next one.
        current = typ;
    } else if (current->UnAliasedType() == typ->UnAliasedType()) {
        // stays
    } else if (IsIntegerType(prog, current) && IsFloatType(prog, typ)) {
        current = prog->TypFloat;
    } else if (IsFloatType(prog, current) && IsIntegerType(prog, typ)) {
        // stays Float
    } else {
        current = prog->TypVariant;
    }
    // The order matters: the count must have grown before SetElementType computes the size from
    // it.
    Elements.Add(element.detach());
    FArraySym->AddElement();
    SetElementType(current);
}

void TArrayConstantExpr::AddElementRange(TzodProgram* prog, TTypeSymbol* typ, int64_t fromValue, int64_t toValue) {
    // Subtracting as unsigned keeps the distance exact even between the lowest and highest
    // int64_t. It is one less than the number of values: 3..5 has span 2 and three elements.
    uint64_t span = toValue >= fromValue ? uint64_t(toValue) - uint64_t(fromValue) : uint64_t(fromValue) - uint64_t(toValue);
    // The test lets through at most 2^20 elements in total, those already present included.
    // Testing span alone first keeps the sum from wrapping around.
    if (span >= cMaxArrayConstantRange || uint64_t(Elements.Count()) + span >= cMaxArrayConstantRange)
        prog->CompileMsgs->AddStop(FScriptPos, u"Range is too large");
    int64_t step = toValue >= fromValue ? 1 : -1;
    // The end test sits after the element is added and before the step, so equal bounds give one
    // element and a range ending at the highest int64_t never steps past it. 5..3 yields 5, 4, 3.
    for (int64_t v = fromValue;; v += step) {
        AddElementExpr(prog, TConstExpr::CreateTypedIntegerValue(prog, typ, v));
        if (v == toValue) break;
    }
}

// Integer constants become shared Float constants, other Integer elements are wrapped in a
// conversion node, and the rest are left alone.
void TArrayConstantExpr::ElementsToFloat(TzodProgram* prog) {
    for (int32_t i = 0; i < Elements.Count(); ++i) {
        TTypedExpr* e = Element(i);
        if (!e || !e->Typ() || !e->Typ()->IsOfType(prog->TypInteger)) continue;
        if (auto* c = As<TConstIntExpr>(e)) SetElement(i, TConstExpr::CreateFloatFromInteger(prog, c->Value));
        else SetElement(i, MakeRef<TConvIntToFloatExpr>(prog, FScriptPos, RefPtr<TTypedExpr>::Share(e)));
    }
    SetElementType(prog->TypFloat);
}

// Folds the element types from left to right into one common type. On an error it returns early,
// leaving the type that AddElementExpr arrived at.
void TArrayConstantExpr::TypeCheckElements(TzodProgram* prog) {
    TTypeSymbol* elemType = ElementType();
    if (!elemType || elemType == prog->TypNil || Elements.Count() == 0) {
        prog->CompileMsgs->AddErrorFmt(FScriptPos, u"Invalid const type \"%s\"", {UnicodeString(u"void")});
        return;
    }
    TTypeSymbol* common = Element(0)->Typ();
    for (int32_t i = 1; i < Elements.Count(); ++i) {
        TTypeSymbol* typ = Element(i)->Typ();
        if (common && common->IsCompatible(typ)) continue;
        if (IsIntegerType(prog, common) && IsFloatType(prog, typ)) {
            common = prog->TypFloat;
            continue;
        }
        if (IsFloatType(prog, common) && IsIntegerType(prog, typ)) continue;
        // The reverse case: the new element's type accepts what came before, so it becomes the
        // common type.
        if (typ && typ->IsCompatible(common)) {
            common = typ;
            continue;
        }
        // Tells a search through ancestors apart from the case where no rule applied; only a
        // search that found a type passes the test below.
        bool walked = false;
        if (common && typ &&
            ((zod::Is<TRecordSymbol>(common) && zod::Is<TRecordSymbol>(typ)) ||
             (zod::Is<TClassSymbol>(common) && zod::Is<TClassSymbol>(typ)))) {
            walked = true;
            // Climbs from the common type's parent to the nearest ancestor that accepts typ. Two
            // sibling classes thus settle on their shared parent; running out of parents leaves
            // common nil.
            auto* c = static_cast<TCompositeTypeSymbol*>(common)->Parent;
            while (c && !c->IsCompatible(typ)) c = c->Parent;
            common = c;
        } else if (zod::Is<TStructuredTypeMetaSymbol>(common) && zod::Is<TStructuredTypeMetaSymbol>(typ)) {
            walked = true;
            TStructuredTypeMetaSymbol* m = static_cast<TStructuredTypeMetaSymbol*>(common)->ParentMetaSymbol();
            while (m && !m->IsCompatible(typ)) m = m->ParentMetaSymbol();
            common = m;
        } else if (prog->TypVariant->IsCompatible(common) && prog->TypVariant->IsCompatible(typ)) {
            // Unrelated types can still meet in Variant if it accepts both.
            common = prog->TypVariant;
            continue;
        }
        if (!walked || !common) {
            // A failed search has set common to nil, so the message falls back to the first
            // element's type.
            TTypeSymbol* shown = common ? common : Element(0)->Typ();
            TScriptPos pos = Element(i)->ScriptPos();
            prog->CompileMsgs->AddErrorFmt(pos.IsDefined() ? pos : FScriptPos,
                                           u"Incompatible types: Cannot assign \"%s\" to \"%s\"",
                                           {TSymbol::SafeGetCaption(typ), TSymbol::SafeGetCaption(shown)});
            return;
        }
    }
    // Conversion waits until the whole list has been seen, as a Float may come last: in [1, 2,
    // 2.5] the first two elements are converted only now.
    if (IsFloatType(prog, common)) ElementsToFloat(prog);
    SetElementType(common);
}

// An Integer literal is converted when Float is wanted, a compatible type is simply adopted, and
// with anything else the literal keeps its own type.
void TArrayConstantExpr::Prepare(TzodProgram* prog, TTypeSymbol* elementType) {
    TTypeSymbol* current = ElementType();
    if (elementType && elementType != current) {
        if (IsFloatType(prog, elementType) && IsIntegerType(prog, current)) ElementsToFloat(prog);
        else if (elementType->IsCompatible(current)) SetElementType(elementType);
    }
    // Read again after the possible change above, so nested literals adapt to the new type. They
    // are prepared even when no type can be passed down, because each needs its own block.
    auto* arrayElem = As<TArraySymbol>(ElementType());
    for (int32_t i = 0; i < Elements.Count(); ++i)
        if (auto* nested = As<TArrayConstantExpr>(Element(i))) nested->Prepare(prog, arrayElem ? arrayElem->Typ : nullptr);
    // Must follow the type change, since the block is as large as the array's final size.
    DataAddr = prog->GetGlobalAddr(FArraySym->Size);
}

// An empty literal counts as constant; a missing element makes the literal not constant.
bool TArrayConstantExpr::IsConstant() {
    for (TExprBase* e : Elements)
        if (!e || !e->IsConstant()) return false;
    return true;
}

// The block belongs to the execution's global data, so every run fills its
// own. A literal of constants is filled once per run (its first cell is no
// longer Unassigned afterwards); any other is filled at each evaluation, as
// its elements may change.
void TArrayConstantExpr::Eval(TzodExecution* exec, Variant& result) {
    // Prepare must have run, as it is what assigns the address.
    ZOD_ASSERT(DataAddr >= 0);
    int32_t size = FArraySym->Size;
    if (size > 0) {
        TStackMixIn& stack = exec->Stack;
        // One past the block's last cell, computed in 64 bits so that a large address plus size
        // cannot wrap.
        int64_t end = static_cast<int64_t>(DataAddr) + size;
        // Beyond the stack's limit GrowTo raises.
        if (end > static_cast<int64_t>(stack.Cells().size()))
            stack.GrowTo(static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX)));
        // The cheap test of the first cell comes first, so the elements are walked only when the
        // block may already be filled.
        if (!stack.Cell(DataAddr).IsEmpty() && IsConstant()) {
            result = Variant(int64_t(DataAddr));
            return;
        }
        int32_t elemSize = ElementType() ? ElementType()->Size : 0;
        for (int32_t i = 0; i < Elements.Count(); ++i) {
            // With DataAddr 10 and elements of 3 cells, element 2 starts at 16.
            int32_t addr = DataAddr + i * elemSize;
            TTypedExpr* e = Element(i);
            if (elemSize == 1) {
                // Through a temporary: evaluating may grow the stack.
                Variant v;
                e->EvalAsVariant(exec, v);
                stack.Cell(addr) = std::move(v);
            } else if (elemSize > 1) {
                // Wide elements are also gathered outside the stack first. For a nested literal,
                // GetDataPtr fills that literal's own block, which is then copied into this one.
                TData cells(static_cast<size_t>(elemSize));
                if (auto* data = As<TDataExpr>(e)) data->GetDataPtr(exec)->CopyCellsTo(cells, 0, elemSize);
                else e->EvalAsVariant(exec, cells[0]);
                stack.CopyCellsIn(0, addr, elemSize, cells);
            }
        }
    }
    result = Variant(int64_t(DataAddr));
}

RefPtr<IDataContext> TArrayConstantExpr::GetDataPtr(TzodExecution* exec) {
    Variant addr;
    // Run for its effect: the block must exist and be filled before a context is opened on it. The
    // returned address equals DataAddr.
    Eval(exec, addr);
    return exec->Stack.ContextPool->Acquire(exec->Stack.Data, DataAddr);
}

void TArrayConstantExpr::EvalAsTData(TzodExecution* exec, TData& data) {
    int32_t size = FArraySym->Size;
    // Discards whatever the caller's data held before.
    data.assign(static_cast<size_t>(std::max(size, 0)), Variant());
    if (size > 0 && ElementType()) FArraySym->InitData(data, 0);
    EvalToData(exec, data, 0);
}

// The caller must have sized data to hold offset plus the whole literal. Nested literals recurse
// with their own start: in [[1, 2], [3, 4]] the inner ones write at 0 and 2, giving 1, 2, 3, 4.
void TArrayConstantExpr::EvalToData(TzodExecution* exec, TData& data, int32_t offset) {
    int32_t elemSize = ElementType() ? ElementType()->Size : 0;
    if (elemSize <= 0) return;
    for (int32_t i = 0; i < Elements.Count(); ++i) {
        int32_t addr = offset + i * elemSize;
        TTypedExpr* e = Element(i);
        if (auto* nested = As<TArrayConstantExpr>(e)) {
            nested->EvalToData(exec, data, addr);
        } else if (auto* c = As<TConstExpr>(e); c && static_cast<int32_t>(c->Data.size()) >= elemSize) {
            // Constants are copied straight from their cells without evaluation. One with fewer
            // cells than the element needs falls through to the cases below.
            CopyData(c->Data, 0, data, addr, elemSize);
        } else if (elemSize == 1) {
            Variant v;
            e->EvalAsVariant(exec, v);
            data[static_cast<size_t>(addr)] = std::move(v);
        } else if (auto* d = As<TDataExpr>(e)) {
            d->GetDataPtr(exec)->CopyCellsTo(data, addr, elemSize);
        } else {
            e->EvalAsVariant(exec, data[static_cast<size_t>(addr)]);
        }
    }
}

// Evaluates the elements in order and adds each as a Variant, so they need not share a type.
std::unique_ptr<TVarRecArrayContainer> TArrayConstantExpr::EvalAsVarRecArray(TzodExecution* exec) {
    auto result = std::make_unique<TVarRecArrayContainer>();
    for (int32_t i = 0; i < Elements.Count(); ++i) {
        Variant v;
        Element(i)->EvalAsVariant(exec, v);
        result->AddVariant(v);
    }
    return result;
}

// Optimises the elements in place and returns this same node, so the literal itself is never
// replaced.
RefPtr<TProgramExpr> TArrayConstantExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    for (int32_t i = 0; i < Elements.Count(); ++i) {
        TTypedExpr* e = Element(i);
        if (!e) continue;
        RefPtr<TTypedExpr> opt = OptimizeToTypedExpr(RefPtr<TTypedExpr>::Share(e), prog, exec, e->ScriptPos());
        if (opt.get() != e) SetElement(i, std::move(opt));
    }
    return RefPtr<TProgramExpr>::Share(this);
}

// ---------------------------------------------------------------------------
// Unified constants

TUnifiedConstList::TUnifiedConstList(TzodProgram* prog) {
    // Calls Unify directly because CreateUnified would look up the list through the program, which
    // cannot hold it before this constructor has returned.
    auto add = [&](RefPtr<TConstExpr> c) { return Unify(std::move(c)); };
    EmptyString = add(MakeRef<TConstStringExpr>(prog, Variant(UnicodeString()), prog->TypString));
    IntMinusOne = add(MakeRef<TConstIntExpr>(prog, Variant(-1), prog->TypInteger));
    IntZero = add(MakeRef<TConstIntExpr>(prog, Variant(0), prog->TypInteger));
    IntOne = add(MakeRef<TConstIntExpr>(prog, Variant(1), prog->TypInteger));
    IntTwo = add(MakeRef<TConstIntExpr>(prog, Variant(2), prog->TypInteger));
    FloatZero = add(MakeRef<TConstFloatExpr>(prog, Variant(0.0), prog->TypFloat));
    TrueConst = add(MakeRef<TConstBooleanExpr>(prog, Variant(true), prog->TypBoolean));
    FalseConst = add(MakeRef<TConstBooleanExpr>(prog, Variant(false), prog->TypBoolean));
    // Kept outside the ordered set, as nil is not one of the unified classes.
    Nil = MakeRef<TConstNilExpr>(prog, prog->TypNil);
}

// Releases only the list's references; a node still held elsewhere lives on.
TUnifiedConstList::~TUnifiedConstList() {
    items_.clear();
    EmptyString = IntMinusOne = IntZero = IntOne = IntTwo = FloatZero = TrueConst = FalseConst = Nil = nullptr;
}

namespace {
template <class T> int Order(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }
} // namespace

// Types are ordered by address, so the order holds within one run only. Only cell 0 is compared,
// which means stored constants should have a single cell.
int TUnifiedConstList::Compare(TConstExpr* a, TConstExpr* b) {
    if (int r = Order(a->ClassType(), b->ClassType())) return r;
    if (int r = Order(a->Typ(), b->Typ())) return r;
    const Variant va = a->Data.empty() ? Variant() : a->Data[0];
    const Variant vb = b->Data.empty() ? Variant() : b->Data[0];
    // Values of different kinds are different constants even when they
    // compare equal (1 and 1.0 as Variants), so the kind comes first.
    if (int r = Order(va.VarType(), vb.VarType())) return r;
    // Both kinds are equal from here on, so testing va alone is enough.
    if (va.IsBoolean()) return Order(va.AsBooleanUnchecked(), vb.AsBooleanUnchecked());
    if (va.IsInt64()) return Order(va.AsInt64Unchecked(), vb.AsInt64Unchecked());
    if (va.IsString()) {
        auto r = va.AsStringUnchecked() <=> vb.AsStringUnchecked();
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (va.IsDouble() || va.VarType() == varDate || va.VarType() == varSingle) {
        // Bit patterns keep NaN, 0 and -0 apart and the order total.
        double x = va.IsDouble() || va.VarType() == varDate ? va.AsDoubleUnchecked() : va.AsSingleUnchecked();
        double y = vb.IsDouble() || vb.VarType() == varDate ? vb.AsDoubleUnchecked() : vb.AsSingleUnchecked();
        // The order is not numeric: -1.0 has its sign bit set and sorts after 1.0. With a plain
        // less-than, NaN would look equal to any number and the set could hand back the wrong
        // node.
        uint64_t bx, by;
        std::memcpy(&bx, &x, 8);
        std::memcpy(&by, &y, 8);
        return Order(bx, by);
    }
    if (va.IsInterface()) return Order(va.AsInterfaceUnchecked(), vb.AsInterfaceUnchecked());
    // These kinds carry no value, so equal kinds mean equal constants.
    if (va.IsEmpty() || va.IsNull()) return 0;
    // The set needs an answer for every pair, so an exception from the comparison is swallowed and
    // the identity order below decides.
    try {
        TVariantRelationship r = VarCompare(va, vb);
        if (r == vrLessThan) return -1;
        if (r == vrGreaterThan) return 1;
        if (r == vrEqual) return 0;
    } catch (const Exception&) {
    }
    // Incomparable values of one kind (arrays): keep them apart by identity.
    return Order(a, b);
}

// If an equal node is already stored, insert returns that one and the candidate is released on
// return. Callers must therefore go on with the result, not with the node they passed in.
RefPtr<TTypedExpr> TUnifiedConstList::Unify(RefPtr<TConstExpr> candidate) {
    auto it = items_.insert(std::move(candidate)).first;
    return RefPtr<TTypedExpr>(*it);
}

// Goes through Root, so programs with the same root share one list. The list must already be in
// place there.
TUnifiedConstList* UnifiedConstListOf(TzodProgram* prog) { return prog->Root->UnifiedConstList.get(); }

} // namespace zod
