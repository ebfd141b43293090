// Name maps and the order in which output names are given.
#include "zodCodeGen.h"
#include "zodCodeGenKinds.h"

#include "zodSysUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// TzodCodeGenSymbolMap

TzodCodeGenSymbolMap::TzodCodeGenSymbolMap(TzodCodeGen* codeGen, TzodCodeGenSymbolMap* parent, TSymbol* symbol)
    : Parent(parent), Symbol(symbol), CodeGen(codeGen), FReserved(MakeRef<TSymbol>(UnicodeString(), nullptr)) {}

namespace {

// Names such as the quoted field names of anonymous records are no
// identifiers: other characters become "_".
UnicodeString IdentifierOf(const UnicodeString& name) {
    // Reads the first character, so the name must not be empty; MakeCandidateName handles unnamed
    // symbols before it calls this. A leading digit makes the name invalid.
    bool valid = !(name[0] >= u'0' && name[0] <= u'9');
    for (char16_t c : name.view())
        if (c < 128 && !((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'_' || c == u'$'))
            valid = false;
    if (valid) return name;
    std::u16string r;
    // A leading digit is kept behind an underscore: "1st item" becomes "_1st_item".
    if (name[0] >= u'0' && name[0] <= u'9') r += u'_';
    for (char16_t c : name.view()) {
        // Different names can end up the same here: "a b" and "a-b" both give "a_b". The search
        // for a free name in MapSymbol then tells them apart, as "a_b" and "a_b$1".
        bool keep = c >= 128 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                    c == u'$';
        r += keep ? c : u'_';
    }
    return UnicodeString(r);
}

} // namespace

// With an empty prefix a symbol Foo yields Foo, Foo$1, Foo$2; an unnamed one yields a$, a$1, a$2,
// without the prefix. Each attempt must give a new name, since MapSymbol raises the number until
// it meets a free one and has no other way out of its loop.
UnicodeString TzodCodeGenSymbolMap::MakeCandidateName(TSymbol* symbol, int32_t attempt, bool) {
    if (symbol->Name.empty()) return attempt == 0 ? UnicodeString(u"a$") : u"a$" + IntToStr(attempt);
    UnicodeString name = IdentifierOf(symbol->Name);
    if (attempt == 0) return Prefix + name;
    return Prefix + name + u"$" + IntToStr(attempt);
}

// A reserved word returns the placeholder, not null, so callers that test for null see the name as
// taken.
TSymbol* TzodCodeGenSymbolMap::OwnNameHolder(const UnicodeString& name) const {
    TSymbol* const* holder = FNames.Find(name);
    return holder ? *holder : nullptr;
}

// Finds names given by MapSymbol. Names that were merely reserved are entered as used but have no
// entry here.
const UnicodeString* TzodCodeGenSymbolMap::OwnMappedName(const TSymbol* symbol) const {
    return FMappedNames.Find(symbol);
}

// Searches from the innermost scope outwards, so a name given in an inner map wins over one given
// further out.
UnicodeString TzodCodeGenSymbolMap::FindMappedName(const TSymbol* symbol) const {
    for (const TzodCodeGenSymbolMap* m = this; m; m = m->Parent)
        if (const UnicodeString* name = m->OwnMappedName(symbol)) return *name;
    return {};
}

TSymbol* TzodCodeGenSymbolMap::FindNameOwner(const UnicodeString& name) const {
    // The own map is asked first because the two can disagree on the holder: EnterName replaces
    // the entry in this map, while the common index keeps the first holder.
    if (TSymbol* own = OwnNameHolder(name)) return own;
    // The index over every map answers for the chain and all other maps.
    return Maps ? Maps->FindNameHolder(name) : nullptr;
}

void TzodCodeGenSymbolMap::EnterName(const UnicodeString& name, TSymbol* holder) {
    *FNames.Insert(name).first = holder;
    if (Maps) Maps->NoteName(name, holder);
}

void TzodCodeGenSymbolMap::ReserveName(const UnicodeString& name) { EnterName(name, FReserved.get()); }

// Gives the symbol its name on first request and returns the same one afterwards. With an empty
// prefix, the first Foo finds attempt 0 free, becomes Foo and stores 1 for its family; a second
// symbol Foo, even in another map, starts at 1 and becomes Foo$1.
UnicodeString TzodCodeGenSymbolMap::MapSymbol(TSymbol* symbol, bool lookupOnly, bool canObfuscate) {
    UnicodeString name = FindMappedName(symbol);
    // A look-up that finds nothing returns an empty string and enters nothing. A symbol already
    // named in an enclosing map keeps that name and gets no second one here.
    if (!name.empty() || lookupOnly) return name;
    // Names are never given back: attempts found taken stay taken, and the
    // search of a name family goes on where it stopped last time.
    bool sequential = Maps && SequentialCandidates(canObfuscate);
    // The key has to separate names whose candidates differ, hence the prefix. Unnamed symbols
    // share one key without it, because their candidates carry no prefix either.
    UnicodeString family = sequential ? (symbol->Name.empty() ? UnicodeString(u"$") : Prefix + symbol->Name) : UnicodeString();
    // One look-up of the family: no other family is added before the store.
    int32_t* next = sequential ? &Maps->NextAttempt(family) : nullptr;
    int32_t attempt = next ? *next : 0;
    name = MakeCandidateName(symbol, attempt, canObfuscate);
    while (FindNameOwner(name)) name = MakeCandidateName(symbol, ++attempt, canObfuscate);
    // The attempt just used is taken as well, so the next search of this family starts one past
    // it.
    if (next) *next = attempt + 1;
    EnterName(name, symbol);
    *FMappedNames.Insert(symbol).first = name;
    if (Maps) Maps->NoteMapping(this, symbol, name);
    return name;
}

// Marks a name as used without mapping the symbol to it. For functions that is the external name,
// which SymbolMappedName returns for external functions without asking the maps.
void TzodCodeGenSymbolMap::ReserveOwnName(TSymbol* symbol) {
    TFuncSymbol* func = As<TFuncSymbol>(symbol);
    UnicodeString name = func ? func->ExternalName() : symbol->Name;
    if (name.empty()) return;
    TSymbol* holder = OwnNameHolder(name);
    // The placeholder of a reserved word gives way to the real symbol, but a name that another
    // symbol holds in this map stays with that symbol.
    if (!holder || holder == FReserved.get() || holder == symbol) EnterName(name, symbol);
}

// ---------------------------------------------------------------------------
// TzodCodeGenSymbolMaps

void TzodCodeGenSymbolMaps::Add(RefPtr<TzodCodeGenSymbolMap> map) {
    // Must be set before names are entered: without it EnterName does not reach the common index,
    // and other maps could give out the same name.
    map->Maps = this;
    map->Index = Count();
    auto [slot, added] = FMapOf.Insert(map->Symbol);
    // When a symbol gets more than one map, FindMapOf goes on answering with the first.
    if (added) *slot = map.get();
    FMaps.push_back(std::move(map));
}

TzodCodeGenSymbolMap* TzodCodeGenSymbolMaps::FindMapOf(const TSymbol* symbol) const {
    TzodCodeGenSymbolMap* const* map = FMapOf.Find(symbol);
    return map ? *map : nullptr;
}

// The indexes hold raw pointers to the maps and to the placeholders the maps own, so they have to
// be emptied along with the list. Name families start again at attempt 0.
void TzodCodeGenSymbolMaps::Clear() noexcept {
    FMapOf.Clear();
    FNameHolders.Clear();
    FMappings.Clear();
    FNextAttempt.Clear();
    FMaps.clear();
}

TSymbol* TzodCodeGenSymbolMaps::FindNameHolder(const UnicodeString& name) const {
    TSymbol* const* holder = FNameHolders.Find(name);
    return holder ? *holder : nullptr;
}

UnicodeString TzodCodeGenSymbolMaps::FindAnyMappedName(const TSymbol* symbol) const {
    const std::pair<int32_t, UnicodeString>* mapping = FMappings.Find(symbol);
    return mapping ? mapping->second : UnicodeString();
}

void TzodCodeGenSymbolMaps::NoteName(const UnicodeString& name, TSymbol* holder) {
    auto [slot, added] = FNameHolders.Insert(name);
    // The first holder stays. For the search of a free name it matters just that there is one.
    if (added) *slot = holder;
}

void TzodCodeGenSymbolMaps::NoteMapping(const TzodCodeGenSymbolMap* map, const TSymbol* symbol,
                                        const UnicodeString& name) {
    auto [mapping, added] = FMappings.Insert(symbol);
    // The map created earliest wins, whatever the order of naming: a name from map 5 is replaced
    // by a later one from map 2, and one from map 7 is then ignored.
    if (added || map->Index < mapping->first) *mapping = std::make_pair(map->Index, name);
}

// ---------------------------------------------------------------------------
// TzodCodeGen: names

RefPtr<TzodCodeGenSymbolMap> TzodCodeGen::CreateSymbolMap(TzodCodeGenSymbolMap* parent, TSymbol* symbol) {
    return MakeRef<TzodCodeGenSymbolMap>(this, parent, symbol);
}

namespace {

enum : uint64_t {
    nkFunc = 1 << 0,
    nkMethod = 1 << 1,
    nkData = 1 << 2,
    nkClass = 1 << 3,
    nkField = 1 << 4,
    nkBase = 1 << 5,
    // Shared by the integer and float types, which are written under one name.
    nkBaseNumber = 1 << 6,
    nkBaseString = 1 << 7,
    nkBaseBoolean = 1 << 8,
    nkBaseVariant = 1 << 9,
};

// These are is-a tests, so a class can pass several of them and its bits are combined.
constexpr TKindTest cNameKinds[] = {
    {TFuncSymbol::StaticClass(), nkFunc},
    {TMethodSymbol::StaticClass(), nkMethod},
    {TDataSymbol::StaticClass(), nkData},
    {TClassSymbol::StaticClass(), nkClass},
    {TFieldSymbol::StaticClass(), nkField},
    {TBaseSymbol::StaticClass(), nkBase},
    {TBaseIntegerSymbol::StaticClass(), nkBaseNumber},
    {TBaseFloatSymbol::StaticClass(), nkBaseNumber},
    {TBaseStringSymbol::StaticClass(), nkBaseString},
    {TBaseBooleanSymbol::StaticClass(), nkBaseBoolean},
    {TBaseVariantSymbol::StaticClass(), nkBaseVariant},
};

} // namespace

// Tries the fixed names first: external names, the root of an override, base types. After that
// come the current chain of scopes, then the earliest map that holds the symbol, and last a new
// name in the current map.
UnicodeString TzodCodeGen::SymbolMappedName(TSymbol* symbol, bool lookupOnly) {
    uint64_t kinds = KindsOf<cNameKinds>(symbol);
    if (kinds & nkFunc) {
        auto* func = static_cast<TFuncSymbol*>(symbol);
        if (func->IsExternal() || func->HasExternalName()) return func->ExternalName();
    }
    // An override is written under the name of the method it finally overrides, so that the whole
    // family of methods shares one output name.
    if (auto* meth = (kinds & nkMethod) ? static_cast<TMethodSymbol*>(symbol) : nullptr; meth && meth->IsOverride()) {
        TMethodSymbol* root = meth->RootParentMeth();
        if (root && root != meth) {
            if (root->StructSymbol && root->StructSymbol->IsExternalRooted()) return root->ExternalName();
            symbol = root;
            // The symbol is now the root method, and the casts below rely on the bits describing
            // it.
            kinds = KindsOf<cNameKinds>(symbol);
            if (root->IsExternal() || root->HasExternalName()) return root->ExternalName();
        }
    }
    if (auto* data = (kinds & nkData) ? static_cast<TDataSymbol*>(symbol) : nullptr; data && IsExternalData(data))
        return data->ExternalName();
    if (auto* cls = (kinds & nkClass) ? static_cast<TClassSymbol*>(symbol) : nullptr; cls && cls->IsExternalRooted())
        return cls->GetExternalName();
    if (kinds & nkField) {
        auto* field = static_cast<TFieldSymbol*>(symbol);
        if (field->StructSymbol && field->StructSymbol->IsExternalRooted()) return field->ExternalName();
    }
    if (kinds & nkBase) {
        if (kinds & nkBaseNumber) return u"Number";
        if (kinds & nkBaseString) return u"String";
        if (kinds & nkBaseBoolean) return u"Boolean";
        if (kinds & nkBaseVariant) return u"Object";
        ZOD_ASSERT(false);
    }
    if (FSymbolMap) {
        UnicodeString name = FSymbolMap->FindMappedName(symbol);
        if (!name.empty()) return name;
    }
    // The symbol's scope may not be on the current chain, for instance when it belongs to another
    // unit; its name from there still holds.
    UnicodeString name = FSymbolMaps.FindAnyMappedName(symbol);
    if (!name.empty() || !FSymbolMap) return name;
    // Unless this is a look-up only, asking for a name can create one, and it lands in whichever
    // scope is current at that moment.
    return FSymbolMap->MapSymbol(symbol, lookupOnly, true);
}

void TzodCodeGen::MapTableNames(TSymbolTable* table) {
    if (!table) return;
    for (int32_t i = 0; i < table->Count(); ++i) {
        TSymbol* sym = table->GetSymbol(i);
        if (sym->Is<TFuncSymbol>() || sym->Is<TDataSymbol>() || sym->Is<TInterfaceSymbol>()) {
            FSymbolMap->MapSymbol(sym, false, false);
        } else if (sym->Is<TClassSymbol>() || sym->Is<TRecordSymbol>()) {
            MapStructuredSymbol(static_cast<TCompositeTypeSymbol*>(sym), false);
        }
    }
}

void TzodCodeGen::MapInternalSymbolNames(TSymbolTable* rootTable, TSymbolTable* systemTable) {
    // A linked table stands in front of a shared one; the symbols to name are taken from the
    // shared table.
    if (auto* linked = As<TLinkedSymbolTable>(systemTable)) systemTable = linked->SharedTableObject;
    MapTableNames(systemTable);
    for (const char16_t* unitName : {u"Internal", u"Default"}) {
        if (auto* unit = As<TUnitSymbol>(rootTable->FindLocal(unitName, TUnitSymbol::StaticClass())))
            if (unit->Main()) MapTableNames(unit->Main()->DeclTable.get());
    }
}

void TzodCodeGen::ReserveExternalSymbolNames(TSymbolTable* table) {
    if (!table) return;
    for (int32_t i = 0; i < table->Count(); ++i) {
        TSymbol* sym = table->GetSymbol(i);
        if (auto* unit = As<TUnitSymbol>(sym)) {
            // Descends into units with a static table; the last test keeps a table that lists its
            // own unit from recursing into itself.
            if (unit->Main() && unit->Main()->DeclTable && unit->Main()->DeclTable->Is<TStaticSymbolTable>() &&
                unit->Main()->DeclTable.get() != table)
                ReserveExternalSymbolNames(unit->Main()->DeclTable.get());
        } else if (auto* cls = As<TClassSymbol>(sym)) {
            if (cls->IsExternal()) FSymbolMap->ReserveOwnName(cls);
        } else if (auto* func = As<TFuncSymbol>(sym)) {
            if (func->IsExternal()) FSymbolMap->ReserveOwnName(func);
        }
    }
}

void TzodCodeGen::MapSymbolNames(TSymbolTable* table) {
    if (!table) return;
    for (int32_t i = 0; i < table->Count(); ++i) {
        TSymbol* sym = table->GetSymbol(i);
        if (auto* unit = As<TUnitSymbol>(sym)) {
            TUnitMainSymbol* main = unit->Main();
            if (!main || !main->DeclTable || main->DeclTable->Is<TStaticSymbolTable>()) continue;
            // Entered before the unit's tables are walked, so a unit reached by several paths is
            // mapped once and units that refer to each other do not recurse endlessly.
            if (!FMappedUnits.insert(main).second) continue;
            TzodScopeGuard scope(this, main);
            // Declared names come before those of the implementation and so get the first pick: of
            // two symbols Foo, the declared one takes the lower number.
            MapSymbolNames(main->DeclTable.get());
            MapSymbolNames(main->ImplementationScope.get());
        } else if (sym->Is<TClassSymbol>() || sym->Is<TRecordSymbol>()) {
            MapStructuredSymbol(static_cast<TCompositeTypeSymbol*>(sym), true);
        } else if (sym->Is<TInterfaceSymbol>()) {
            FSymbolMap->MapSymbol(sym, false, true);
        } else if (auto* func = As<TFuncSymbol>(sym)) {
            FSymbolMap->MapSymbol(func, false, true);
            // No scope is entered for the function, so its local names go into the same map as the
            // function itself.
            if (TzodProcedure* proc = ProcedureOf(func)) MapSymbolNames(proc->OwnTable.get());
        } else if (sym->Is<TDataSymbol>()) {
            FSymbolMap->MapSymbol(sym, false, true);
        }
    }
}

// Names a type, its ancestors and its members. A type that already has a map counts as done, which
// makes repeated calls harmless.
void TzodCodeGen::MapStructuredSymbol(TCompositeTypeSymbol* structSym, bool canObfuscate) {
    if (FSymbolMaps.FindMapOf(structSym)) return;
    bool changed = false;
    // Comes before the naming, so that members it takes out are no longer there to be given names.
    // The result in changed is not used here.
    PruneStructuredType(structSym, changed);
    // Ancestors go first, so their members hold their names before the members of this type look
    // for free ones.
    if (structSym->Parent) MapStructuredSymbol(structSym->Parent, canObfuscate);
    TUnitMainSymbol* unit = structSym->UnitSymbol;
    // The type's name belongs in the scope of its own unit, which may not be active when the type
    // is reached as the parent of a type elsewhere.
    if (!unit || IsScopeActive(unit)) {
        FSymbolMap->MapSymbol(structSym, false, canObfuscate);
    } else {
        TzodScopeGuard scope(this, unit);
        FSymbolMap->MapSymbol(structSym, false, canObfuscate);
    }
    // The number of scopes entered varies, so it is kept and the same number is left on both the
    // normal and the exception path.
    int32_t entered = EnterStructScope(structSym);
    try {
        if (structSym->Members)
            for (int32_t i = 0; i < structSym->Members->Count(); ++i)
                FSymbolMap->MapSymbol(structSym->Members->GetSymbol(i), false, canObfuscate);
    } catch (...) {
        LeaveScopes(entered);
        throw;
    }
    LeaveScopes(entered);
}

} // namespace zod
