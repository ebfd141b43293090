// Symbols, base types, aliases and value symbols.
#include "zodSymbols.h"

#include <limits>
#include <string>

#include "zodUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// Shared helpers

UnicodeString VisibilityToString(TzodVisibility v) {
    // The switch has no default, so a value outside the five enumerators drops out of it and gets
    // the empty string below.
    switch (v) {
    case cvMagic: return u"magic";
    case cvPrivate: return u"private";
    case cvProtected: return u"protected";
    case cvPublic: return u"public";
    case cvPublished: return u"published";
    }
    return UnicodeString();
}

// Adds in 64 bits, where two 32-bit operands cannot overflow, and clamps afterwards: 2147483647
// plus 1 answers 2147483647 instead of wrapping to a negative size.
int32_t CellsAdd(int32_t a, int32_t b) noexcept {
    int64_t r = int64_t(a) + int64_t(b);
    if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

// The product of two 32-bit values fits in 64 bits, so the clamp sees the true result: 100000
// times 100000 is 10000000000 and answers 2147483647.
int32_t CellsMul(int32_t a, int32_t b) noexcept {
    int64_t r = int64_t(a) * int64_t(b);
    if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

Variant EmptyInterfaceCell() noexcept { return Variant(nullptr); }

bool SameDataCells(const TData& a, const TData& b, int32_t size) {
    // A size of zero or less compares nothing and answers true, even for empty containers. The
    // length test that follows keeps the range comparison inside both.
    if (size <= 0) return true;
    if (a.size() < size_t(size) || b.size() < size_t(size)) return false;
    return SameDataRange(a, b, 0, 0, size);
}

// Checks the range but never grows data: the caller must have sized the container before InitData
// fills it.
static void ensureCells(TData& data, int32_t offset, int32_t count) {
    ZOD_ASSERT(offset >= 0 && count >= 0);
    size_t need = size_t(offset) + size_t(count);
    ZOD_ASSERT(need <= data.size());
}

// ---------------------------------------------------------------------------
// TCellAllocator

void TCellAllocator::StartUpward(int16_t level, int32_t initialSize) {
    Level = level;
    Downward = false;
    CellsUsed = initialSize;
}

void TCellAllocator::StartDownward(int16_t level) {
    Level = level;
    Downward = true;
    CellsUsed = 0;
}

// Upward from 3, a request for 2 cells answers 3 and leaves 5 as the next address. Downward from
// 0, requests for 2 and then 1 answer -2 and -3. The negation cannot overflow, because the count
// stops at INT32_MAX.
int32_t TCellAllocator::NextAddress(int32_t size) {
    if (Downward) {
        CellsUsed = CellsAdd(CellsUsed, size);
        return -CellsUsed;
    }
    int32_t r = CellsUsed;
    CellsUsed = CellsAdd(CellsUsed, size);
    return r;
}

// ---------------------------------------------------------------------------
// TSymbol

TSymbol::TSymbol(const UnicodeString& name, TTypeSymbol* typ) : Name(name), Typ(typ), Size(typ ? typ->Size : 0) {}

UnicodeString TSymbol::GetCaption() const { return Name; }
UnicodeString TSymbol::GetDescription() const { return GetCaption(); }
TFuncSymbol* TSymbol::AsFuncSymbol() const { return nullptr; }
void TSymbol::Initialize(TzodCompileMessageList&) {}
TTypeSymbol* TSymbol::BaseType() const { return nullptr; }
bool TSymbol::IsBaseType() const { return false; }
bool TSymbol::IsType() const { return false; }
UnicodeString TSymbol::QualifiedName() const { return Name; }
bool TSymbol::IsVisibleFor(TzodVisibility) const { return true; }

// Asserts that no name was set before, so this names a symbol once and does not rename it.
void TSymbol::SetName(const UnicodeString& name) {
    ZOD_ASSERT(Name.empty());
    Name = name;
}

UnicodeString TSymbol::SafeGetCaption(const TSymbol* s) { return s ? s->GetCaption() : UnicodeString(u"void"); }

// ---------------------------------------------------------------------------
// TTypeSymbol

TTypeSymbol* TTypeSymbol::BaseType() const { return const_cast<TTypeSymbol*>(this); }
bool TTypeSymbol::IsType() const { return true; }

// Unwraps only the other side. An alias as receiver never gets here, because TAliasSymbol forwards
// the question to its target.
bool TTypeSymbol::DoIsOfType(const TTypeSymbol* other) const { return this == other->UnAliasedType(); }

void TTypeSymbol::InitData(TData&, int32_t) const {
    ZOD_ASSERT(!"InitData of a type that does not override it");
}

TTypeSymbol* TTypeSymbol::UnAliasedType() const { return const_cast<TTypeSymbol*>(this); }

bool TTypeSymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    TTypeSymbol* base = BaseType();
    // A type that is its own base and states no rule accepts only itself.
    if (base == this) return other->BaseType() == this;
    // Both sides are reduced to their base types, so a type without a rule of its own is judged by
    // the rule of its base.
    return base->IsCompatible(other->BaseType());
}

// Smaller is closer. Measured from Integer: Integer itself is 0, an alias of Integer 1, an
// enumeration based on Integer 2 and String 3.
int32_t TTypeSymbol::DistanceTo(const TTypeSymbol* other) const {
    if (other == this) return 0;
    if (other && other->UnAliasedType() == UnAliasedType()) return 1;
    if (IsCompatible(other)) return 2;
    return 3;
}

bool TTypeSymbol::SameType(const TTypeSymbol* other) const { return other == this; }
bool TTypeSymbol::HasMetaSymbol() const { return false; }

// ---------------------------------------------------------------------------
// Base types

TBaseSymbol::TBaseSymbol(const UnicodeString& name) : TTypeSymbol(name, nullptr) { Size = 1; }

bool TBaseSymbol::IsCompatible(const TTypeSymbol* other) const {
    return other && other->UnAliasedType() == UnAliasedType();
}

void TBaseIntegerSymbol::InitData(TData& data, int32_t offset) const {
    ensureCells(data, offset, 1);
    data[size_t(offset)] = Variant(int64_t(0));
}

// Accepts Integer, its aliases and enumerations whose chain of base types ends in Integer; the
// recursion climbs one enumeration at a time.
bool TBaseIntegerSymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    if (other->UnAliasedType() == UnAliasedType()) return true;
    // The class of the type itself: an alias of an enumeration is refused.
    return other->IsExactly<TEnumerationSymbol>() && IsCompatible(other->BaseType());
}

void TBaseFloatSymbol::InitData(TData& data, int32_t offset) const {
    ensureCells(data, offset, 1);
    data[size_t(offset)] = Variant(0.0);
}

void TBaseStringSymbol::InitData(TData& data, int32_t offset) const {
    ensureCells(data, offset, 1);
    data[size_t(offset)] = Variant(UnicodeString());
}

void TBaseBooleanSymbol::InitData(TData& data, int32_t offset) const {
    ensureCells(data, offset, 1);
    data[size_t(offset)] = Variant(false);
}

TBaseVariantSymbol::TBaseVariantSymbol(const UnicodeString& name)
    : TBaseSymbol(name.empty() ? UnicodeString(u"Variant") : name) {}

void TBaseVariantSymbol::InitData(TData& data, int32_t offset) const {
    ensureCells(data, offset, 1);
    data[size_t(offset)] = Variant();
}

// Unwraps aliases first, so an alias of an enumeration passes here although Integer refuses it.
// The exact class tests leave out records and arrays.
bool TBaseVariantSymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    const TTypeSymbol* u = other->UnAliasedType();
    if (u->Is<TBaseSymbol>()) return true;
    return u->IsExactly<TEnumerationSymbol>() || u->IsExactly<TClassSymbol>() || u->IsExactly<TNilSymbol>() ||
           u->IsExactly<TInterfaceSymbol>();
}

// ---------------------------------------------------------------------------
// Alias and nil

TFuncSymbol* TAliasSymbol::AsFuncSymbol() const { return Typ ? Typ->AsFuncSymbol() : nullptr; }
// An alias needs a target: this and the forwards below dereference Typ unchecked, and chained
// aliases resolve one link per call.
TTypeSymbol* TAliasSymbol::BaseType() const { return Typ->BaseType(); }
TTypeSymbol* TAliasSymbol::UnAliasedType() const { return Typ->UnAliasedType(); }
void TAliasSymbol::InitData(TData& data, int32_t offset) const { Typ->InitData(data, offset); }
bool TAliasSymbol::IsCompatible(const TTypeSymbol* other) const { return Typ->IsCompatible(other); }
bool TAliasSymbol::DoIsOfType(const TTypeSymbol* other) const { return Typ->DoIsOfType(other); }

// A null type gives Size 0 in TSymbol, so the one cell that InitData fills is set here.
TNilSymbol::TNilSymbol() : TTypeSymbol(u"<nil>", nullptr) { Size = 1; }

void TNilSymbol::InitData(TData& data, int32_t offset) const {
    ensureCells(data, offset, 1);
    data[size_t(offset)] = EmptyInterfaceCell();
}

// Looks at the base type, so an alias of a class is accepted just like the class; interfaces are
// not covered by this rule.
bool TNilSymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    const TTypeSymbol* b = other->BaseType();
    return b && (b->Is<TClassSymbol>() || b->Is<TNilSymbol>());
}

// ---------------------------------------------------------------------------
// Value symbols

TValueSymbol::TValueSymbol(const UnicodeString& name, TTypeSymbol* typ) : TSymbol(UnifyString(name), typ) {}

UnicodeString TValueSymbol::GetCaption() const { return Name + u": " + SafeGetCaption(Typ); }
UnicodeString TValueSymbol::GetDescription() const { return Name + u": " + SafeGetCaption(Typ); }

TConstSymbol::TConstSymbol(const UnicodeString& name, const Variant& value, TTypeSymbol* typ)
    : TValueSymbol(name, typ) {
    ZOD_ASSERT(typ && typ->Size == 1);
    Data.assign(1, value);
}

// Copies just the cells the type needs: with a 2-cell type and 5 cells of data the constant keeps
// the first 2. Without a type it keeps none.
TConstSymbol::TConstSymbol(const UnicodeString& name, const TData& data, TTypeSymbol* typ) : TValueSymbol(name, typ) {
    int32_t n = typ ? typ->Size : 0;
    ZOD_ASSERT(n >= 0 && data.size() >= size_t(n));
    Data.assign(data.begin(), data.begin() + n);
}

UnicodeString TConstSymbol::GetCaption() const { return u"const " + TValueSymbol::GetCaption(); }

UnicodeString TConstSymbol::GetDescription() const {
    UnicodeString r = u"const " + TValueSymbol::GetDescription();
    if (Data.empty()) return r;
    // An error value is shown by a fixed text and never reaches VariantToString. Constants of
    // several cells show the first one.
    if (Data[0].VarType() == varError) return r + u" = [varError]";
    return r + u" = " + VariantToString(Data[0]);
}

UnicodeString TDataSymbol::GetDescription() const {
    if (!Typ) return Name + u": ???";
    // An unnamed type has no name to print, so its own description stands in for it.
    if (!Typ->Name.empty()) return Name + u": " + Typ->Name;
    return Name + u": " + Typ->GetDescription();
}

// Reserves Size cells as they stand now; a second call would reserve more cells and move the
// symbol to them.
void TDataSymbol::AllocateStackAddr(TCellAllocator& generator) {
    Level = generator.Level;
    StackAddress = generator.NextAddress(Size);
}

TExternalVarSymbol::~TExternalVarSymbol() = default;
TFuncSymbol* TExternalVarSymbol::GetReadFunc() const { return ReadFuncSym.get(); }
TFuncSymbol* TExternalVarSymbol::GetWriteFunc() const { return WriteFuncSym.get(); }

TResourceStringSymbol::TResourceStringSymbol(const UnicodeString& name, const UnicodeString& value)
    : TSymbol(name, nullptr), Value(value) {}

UnicodeString TResourceStringSymbol::GetCaption() const { return u"resourcestring " + Name; }

UnicodeString TResourceStringSymbol::GetDescription() const {
    UnicodeString quoted;
    for (char16_t c : Value.view()) {
        quoted += c;
        // Doubles each quote so that the result reads as a source literal: It's is written
        // 'It''s'.
        if (c == u'\'') quoted += c;
    }
    return u"resourcestring " + Name + u" = '" + quoted + u"'";
}

// Indexes are plain positions in the list, so this has to run again after further symbols are
// added.
void TResourceStringSymbolList::ComputeIndexes() {
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->Index = int32_t(i);
}

TConditionSymbol::TConditionSymbol(const TScriptPos& pos, TRefCountedObject* condition, TRefCountedObject* message)
    : TSymbol(UnicodeString(), nullptr), ScriptPos(pos) {
    Condition.Adopt(condition);
    Message.Adopt(message);
}

} // namespace zod
