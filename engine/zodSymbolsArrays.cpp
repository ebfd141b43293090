// Arrays, sets and enumerations.
#include <atomic>
#include <limits>
#include <mutex>
#include <string>

#include "zodSymbols.h"
#include "zodUtils.h"

namespace zod {

namespace {

// Implements the array, set and enumeration types: how many cells a value takes, how those cells
// are first filled and which other types it accepts. Constructors turn bounds into a cell count,
// and InitData later writes the starting value at an offset in a TData block, static arrays
// handing each element to the element type's own InitData. Dynamic arrays get their cell from the
// process-wide initializer held here, or an empty interface cell while none is set. Sort and map
// signatures are built on first request and cached per array symbol. Enumerations grow element by
// element, keeping bounds that lookups by value rely on.
std::atomic<TDynamicArrayInitializer> gDynamicArrayInitializer{nullptr};

// Guards the cached function types: arrays of the system table are shared
// by compilations on several threads.
std::mutex& functionTypeLock() {
    static std::mutex m;
    return m;
}

UnicodeString intText(int64_t v) { return UnicodeString(std::to_string(v)); }

// Clamps instead of wrapping, because a count derived from two 32-bit bounds can need 33 bits:
// -2147483648..2147483647 holds 4294967296 values and becomes 2147483647 here.
int32_t saturate32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

void setCell(TData& data, int32_t offset, Variant v) {
    // The sign is tested before the cast, since a negative offset turned into size_t would be a
    // huge index.
    ZOD_ASSERT(offset >= 0 && size_t(offset) < data.size());
    data[size_t(offset)] = std::move(v);
}

} // namespace

// The release store pairs with the acquire load in TDynamicArraySymbol::InitData, so a thread that
// sees the pointer also sees what was written before it was set. Passing nullptr brings back the
// empty interface cell.
void SetDynamicArrayInitializer(TDynamicArrayInitializer init) {
    gDynamicArrayInitializer.store(init, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// TArraySymbol

TArraySymbol::TArraySymbol(const UnicodeString& name, TTypeSymbol* elementType, TTypeSymbol* indexType)
    : TTypeSymbol(name, elementType), IndexType(indexType) {}

TArraySymbol::~TArraySymbol() {
    // These pointers hold the references that SortFunctionType and MapFunctionType detached, so
    // they have to be given back here by hand.
    TRefCountedObject::Free(sortFunctionType_.load());
    TRefCountedObject::Free(mapFunctionType_.load());
}

// Double-checked creation: the first load avoids the mutex once the type exists, and the second,
// under the lock, stops two threads from both building it. The result is cached per array symbol,
// so resultType matters only on the call that builds it.
TFuncSymbol* TArraySymbol::SortFunctionType(TTypeSymbol* resultType) {
    if (TFuncSymbol* f = sortFunctionType_.load(std::memory_order_acquire)) return f;
    std::lock_guard<std::mutex> lock(functionTypeLock());
    if (TFuncSymbol* f = sortFunctionType_.load(std::memory_order_acquire)) return f;
    auto f = MakeRef<TFuncSymbol>(UnicodeString(), fkFunction, int16_t(0));
    f->SetType(resultType);
    f->AddParam(MakeRef<TParamSymbol>(UnicodeString(u"left"), Typ));
    f->AddParam(MakeRef<TParamSymbol>(UnicodeString(u"right"), Typ));
    // Published only after the result type and both parameters are in place, because readers on
    // the fast path take no lock and would otherwise see a half-built signature.
    sortFunctionType_.store(f.get(), std::memory_order_release);
    // Detaching leaves the reference with the cached pointer; letting f release it would leave the
    // cache dangling. The caller gets a borrowed pointer that lives as long as this array symbol.
    return f.detach();
}

// Same caching scheme as SortFunctionType and the same mutex, but with one parameter of the
// element type. The mutex is not recursive, so nothing called while building may ask for a cached
// function type again.
TFuncSymbol* TArraySymbol::MapFunctionType(TTypeSymbol* resultType) {
    if (TFuncSymbol* f = mapFunctionType_.load(std::memory_order_acquire)) return f;
    std::lock_guard<std::mutex> lock(functionTypeLock());
    if (TFuncSymbol* f = mapFunctionType_.load(std::memory_order_acquire)) return f;
    auto f = MakeRef<TFuncSymbol>(UnicodeString(), fkFunction, int16_t(0));
    f->SetType(resultType);
    f->AddParam(MakeRef<TParamSymbol>(UnicodeString(u"v"), Typ));
    mapFunctionType_.store(f.get(), std::memory_order_release);
    return f.detach();
}

// ---------------------------------------------------------------------------
// Dynamic arrays

TDynamicArraySymbol::TDynamicArraySymbol(const UnicodeString& name, TTypeSymbol* elementType, TTypeSymbol* indexType)
    : TArraySymbol(name, elementType, indexType) {
    // The variable holds one cell whatever the array's length; the elements live behind that cell.
    Size = 1;
}

UnicodeString TDynamicArraySymbol::GetCaption() const { return u"array of " + SafeGetCaption(Typ); }

void TDynamicArraySymbol::InitData(TData& data, int32_t offset) const {
    ZOD_ASSERT(offset >= 0 && size_t(offset) < data.size());
    if (auto init = gDynamicArrayInitializer.load(std::memory_order_acquire)) init(this, data[size_t(offset)]);
    else data[size_t(offset)] = EmptyInterfaceCell();
}

// An array whose element type is nil fits any dynamic array, whatever this one holds. Otherwise
// the element types decide, and a static array is accepted only when it is empty.
bool TDynamicArraySymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    if (auto* d = As<TDynamicArraySymbol>(other)) {
        if (::zod::Is<TNilSymbol>(d->Typ)) return true;
        return Typ && Typ->IsCompatible(d->Typ);
    }
    auto* s = As<TStaticArraySymbol>(other);
    return s && s->IsEmptyArray();
}

bool TDynamicArraySymbol::DoIsOfType(const TTypeSymbol* other) const {
    if (other == this) return true;
    auto* d = As<TDynamicArraySymbol>(other);
    return d && d->Typ && Typ && d->Typ->DoIsOfType(Typ);
}

bool TDynamicArraySymbol::SameType(const TTypeSymbol* other) const {
    return other && other->IsExactly<TDynamicArraySymbol>() && Typ && Typ->SameType(other->Typ);
}

// ---------------------------------------------------------------------------
// Static and open arrays

TStaticArraySymbol::TStaticArraySymbol(const UnicodeString& name, TTypeSymbol* elementType, TTypeSymbol* indexType,
                                       int32_t lowBound, int32_t highBound)
    : TArraySymbol(name, elementType, indexType), HighBound(highBound), LowBound(lowBound),
      ElementCount(saturate32(int64_t(highBound) - int64_t(lowBound) + 1)) {
    // Must follow the ElementCount initializer, which works in 64 bits so that extreme bounds
    // cannot overflow: 1..3 gives 3, and 0..-1 gives 0.
    UpdateSize();
}

// An empty or reversed range takes no cells, so a negative ElementCount never reaches the
// multiplication.
void TStaticArraySymbol::UpdateSize() { Size = ElementCount > 0 ? CellsMul(ElementCells(), ElementCount) : 0; }

// Moves the upper bound and the count together and then recomputes Size; changing just one of them
// would break the link between bounds, count and storage.
void TStaticArraySymbol::AddElement() {
    HighBound = CellsAdd(HighBound, 1);
    ElementCount = CellsAdd(ElementCount, 1);
    UpdateSize();
}

UnicodeString TStaticArraySymbol::GetCaption() const {
    return u"array [" + intText(LowBound) + u".." + intText(HighBound) + u"] of " + SafeGetCaption(Typ);
}

void TStaticArraySymbol::InitData(TData& data, int32_t offset) const {
    if (ElementCount <= 0 || !Typ) return;
    // Elements lie back to back, one step apart. With three elements of 2 cells at offset 10, the
    // element type's InitData runs at 10, 12 and 14.
    int32_t step = Typ->BaseType()->Size;
    int32_t at = offset;
    for (int32_t i = 0; i < ElementCount; ++i) {
        Typ->InitData(data, at);
        at = CellsAdd(at, step);
    }
}

// Only the number of elements has to agree, not the bounds: 0..2 and 1..3 both hold 3 and can
// match. SameType is stricter and compares both bounds.
bool TStaticArraySymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    auto* s = As<TStaticArraySymbol>(other->UnAliasedType());
    return s && s->ElementCount == ElementCount && Typ && Typ->IsCompatible(s->Typ);
}

bool TStaticArraySymbol::SameType(const TTypeSymbol* other) const {
    if (!other || other->ClassType() != ClassType()) return false;
    auto* s = static_cast<const TStaticArraySymbol*>(other);
    return Typ && Typ->SameType(s->Typ) && s->LowBound == LowBound && s->HighBound == HighBound;
}

bool TStaticArraySymbol::DoIsOfType(const TTypeSymbol* other) const {
    if (TTypeSymbol::DoIsOfType(other)) return true;
    if (other->IsExactly<TStaticArraySymbol>()) {
        auto* s = static_cast<const TStaticArraySymbol*>(other);
        return s->LowBound == LowBound && s->HighBound == HighBound && Typ && Typ->IsCompatible(s->Typ);
    }
    // An empty static array passes for an open array of any element type; otherwise the element
    // types have to be compatible.
    if (auto* o = As<TOpenArraySymbol>(other)) return ElementCount <= 0 || (Typ && Typ->IsCompatible(o->Typ));
    return false;
}

TOpenArraySymbol::TOpenArraySymbol(const UnicodeString& name, TTypeSymbol* elementType, TTypeSymbol* indexType)
    : TStaticArraySymbol(name, elementType, indexType, 0, -1) {
    // The bounds 0..-1 make the base constructor compute a Size of 0, so the single cell must be
    // set afterwards.
    Size = 1;
}

bool TOpenArraySymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    auto* s = As<TStaticArraySymbol>(other->BaseType());
    return s && Typ && Typ->IsCompatible(s->Typ);
}

// ---------------------------------------------------------------------------
// Sets

TSetOfSymbol::TSetOfSymbol(const UnicodeString& name, TTypeSymbol* elementType, int32_t lowValue, int32_t highValue)
    : TTypeSymbol(name, elementType), MinValue(lowValue),
      CountValue(saturate32(int64_t(highValue) - int64_t(lowValue) + 1)) {
    // Each cell covers 64 values, and there is at least one cell even for an empty range: 10
    // values take 10/64+1 = 1 cell, 130 take 3.
    Size = (CountValue > 0 ? CountValue / 64 : 0) + 1;
}

void TSetOfSymbol::InitData(TData& data, int32_t offset) const {
    ZOD_ASSERT(offset >= 0 && size_t(offset) + size_t(Size) <= data.size());
    for (int32_t i = 0; i < Size; ++i) data[size_t(offset) + size_t(i)] = Variant(int64_t(0));
}

bool TSetOfSymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    auto* s = As<TSetOfSymbol>(other->UnAliasedType());
    // The range has to match as well as the element type, because MinValue and CountValue
    // determine the layout of the cells.
    return s && s->Typ && Typ && s->Typ->IsOfType(Typ) && s->MinValue == MinValue && s->CountValue == CountValue;
}

// ---------------------------------------------------------------------------
// Enumerations

TElementSymbol::TElementSymbol(const UnicodeString& name, TTypeSymbol* enumType, int64_t value, bool isUserDef)
    : TConstSymbol(name, Variant(value), enumType), IsUserDef(isUserDef) {}

int64_t TElementSymbol::Value() const { return VariantToInt64(Data[0]); }

UnicodeString TElementSymbol::GetDescription() const {
    return IsUserDef ? Name + u" = " + intText(Value()) : Name;
}

UnicodeString TElementSymbol::QualifiedName() const {
    const TSymbol* owner = Enumeration ? static_cast<const TSymbol*>(Enumeration) : Typ;
    return owner ? owner->Name + u"." + Name : Name;
}

TEnumerationSymbol::TEnumerationSymbol(const UnicodeString& name, TTypeSymbol* baseType,
                                       TEnumerationSymbolStyle style)
    : TTypeSymbol(name, baseType), Elements(MakeRef<TUnSortedSymbolTable>()), Style(style) {}

// Elements must arrive in declaration order. Continuous survives only while each value is exactly
// one above the previous highest: 3, 4, 5 keeps it, while a gap, a repeat or a step back clears it
// for good.
void TEnumerationSymbol::AddElement(TElementSymbol* element) {
    int64_t v = element->Value();
    if (Elements->Count() == 0) {
        // The first element sets both bounds, whatever its magnitude.
        LowBound = v;
        HighBound = v;
    } else {
        // The test against the maximum comes first because HighBound + 1 would overflow there,
        // which is undefined for signed integers.
        if (Continuous && (HighBound == std::numeric_limits<int64_t>::max() || v != HighBound + 1)) Continuous = false;
        if (v < LowBound) LowBound = v;
        if (v > HighBound) HighBound = v;
    }
    Elements->AddSymbol(element);
    element->Enumeration = this;
}

TElementSymbol* TEnumerationSymbol::ElementByValue(int64_t value) const {
    if (Elements->Count() == 0 || value < LowBound || value > HighBound) return nullptr;
    if (Continuous) {
        // With no gaps, the distance from LowBound is the position in the table: low bound 3 and
        // value 5 give index 2. Unsigned subtraction avoids signed overflow when the bounds are
        // far apart.
        uint64_t index = uint64_t(value) - uint64_t(LowBound);
        if (index < uint64_t(Elements->Count())) return static_cast<TElementSymbol*>(Elements->GetSymbol(int32_t(index)));
        return nullptr;
    }
    // With gaps or repeats the table is scanned in order, so of several elements sharing a value
    // the first declared one is returned.
    for (int32_t i = 0, n = Elements->Count(); i < n; ++i) {
        auto* e = static_cast<TElementSymbol*>(Elements->GetSymbol(i));
        if (e->Value() == value) return e;
    }
    return nullptr;
}

// The default is the first declared element, not the lowest and not necessarily zero; an
// enumeration without elements gives 0.
int64_t TEnumerationSymbol::DefaultValue() const {
    return Elements->Count() > 0 ? static_cast<TElementSymbol*>(Elements->GetSymbol(0))->Value() : 0;
}

UnicodeString TEnumerationSymbol::ShortDescription() const {
    int32_t n = Elements->Count();
    if (n == 0) return u"( )";
    if (n == 1) return u"(" + Elements->GetSymbol(0)->GetDescription() + u")";
    return u"(" + Elements->GetSymbol(0)->Name + u",...)";
}

UnicodeString TEnumerationSymbol::GetDescription() const {
    UnicodeString r = u"(";
    for (int32_t i = 0, n = Elements->Count(); i < n; ++i) {
        if (i > 0) r += std::u16string_view(u", ");
        r += Elements->GetSymbol(i)->GetDescription();
    }
    return r + u")";
}

void TEnumerationSymbol::InitData(TData& data, int32_t offset) const { setCell(data, offset, Variant(DefaultValue())); }

bool TEnumerationSymbol::DoIsOfType(const TTypeSymbol* other) const {
    // An enumeration also counts as whatever its base type counts as, so the question is passed on
    // to Typ when the direct test fails.
    return TTypeSymbol::DoIsOfType(other) || (Typ && Typ->DoIsOfType(other));
}

} // namespace zod
