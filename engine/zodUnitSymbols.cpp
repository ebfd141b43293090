// Unit symbols, unit tables and the shared static tables.
#include "zodUnitSymbols.h"

#include <algorithm>

#include "zodUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// TUnitMainSymbol

TUnitMainSymbol::TUnitMainSymbol(const UnicodeString& name, TUnitMainSymbols* unitList, TSymbolTable* table)
    : TSourceSymbol(name, nullptr), DeclTable(RefPtr<TSymbolTable>::Share(table)) {
    // Add takes its reference while the constructor is still running, so the list can keep the
    // symbol alive without any help from the caller.
    if (unitList) unitList->Add(this);
}

TUnitMainSymbol::~TUnitMainSymbol() {
    // A unit destroyed between StoreParents and RestoreParents still owns the references taken
    // there, and this returns them.
    for (TSymbolTable* t : SavedParents) TRefCountedObject::Free(t);
}

void TUnitMainSymbol::Initialize(TzodCompileMessageList& msgs) {
    if (DeclTable) DeclTable->Initialize(msgs);
    if (ImplementationScope) ImplementationScope->Initialize(msgs);
}

// Must run once, and before the unit's TUnitImplementationTable is built, because that constructor
// adds InterfaceScope as a parent only if it already exists.
void TUnitMainSymbol::CreateInterfaceScope() {
    ZOD_ASSERT(!InterfaceScope && DeclTable);
    InterfaceScope = MakeRef<TSymbolTable>();
    DeclTable->AddParent(InterfaceScope.get());
}

// Detaches the parents of DeclTable until RestoreParents puts them back in the same order. The
// assertion refuses a second call while a set is stored, and also a table without parents, since
// RestoreParents reads an empty SavedParents as nothing stored.
void TUnitMainSymbol::StoreParents() {
    ZOD_ASSERT(SavedParents.empty() && DeclTable && DeclTable->ParentCount() > 0);
    // The saved tables are held so that none goes away while set aside.
    for (int32_t i = 0, n = DeclTable->ParentCount(); i < n; ++i) {
        TSymbolTable* p = DeclTable->GetParents(i);
        p->IncRefCount();
        SavedParents.push_back(p);
    }
    // Comes after the loop because clearing can drop the table's own references: a static table
    // frees its parents here.
    DeclTable->ClearParents();
}

void TUnitMainSymbol::RestoreParents() {
    if (SavedParents.empty()) return;
    ZOD_ASSERT(DeclTable->ParentCount() == 0);
    std::vector<TSymbolTable*> saved;
    // Emptying the member first leaves the references with the local list alone, so the destructor
    // cannot free them again and a later StoreParents passes its check.
    saved.swap(SavedParents);
    for (TSymbolTable* p : saved) DeclTable->AddParent(p);
    // The set-aside references go in a second pass, after the tables are parents again, so a
    // static DeclTable has taken its own references by then.
    for (TSymbolTable* p : saved) TRefCountedObject::Free(p);
}

bool TUnitMainSymbol::HasSymbol(const TSymbol* sym) const {
    return TSymbolTable::HasSymbol(DeclTable.get(), sym) || TSymbolTable::HasSymbol(ImplementationScope.get(), sym);
}

// Finds or makes a symbol for the part of the name before the first dot. For "System" that head
// symbol is the result and gets this unit as UnitMain. For "System.SysUtils" the head "System" may
// be a pure name space with a null UnitMain, and a second symbol with the full dotted name is
// added to the table and listed under the head.
TUnitSymbol* TUnitMainSymbol::ReferenceInSymbolTable(TSymbolTable* table, bool implicit) {
    ZOD_ASSERT(table);
    int32_t dot = Name.indexOf(u'.');
    UnicodeString head = dot < 0 ? Name : Name.substr(0, dot);
    auto* headSym = static_cast<TUnitSymbol*>(table->FindLocal(head, TUnitSymbol::StaticClass()));
    if (!headSym) {
        headSym = table->AddNew<TUnitSymbol>(nullptr, head);
        // Set only on a head created here; one that was found keeps the flag it had.
        headSym->CompilerAdded = implicit;
    }
    TUnitSymbol* result;
    if (dot < 0) {
        // The head may exist already because a dotted unit such as "System.SysUtils" was
        // referenced first. Its UnitMain is then null and is filled in now, while a different unit
        // under the same name fails the assertion.
        ZOD_ASSERT(!headSym->UnitMain || headSym->UnitMain == this);
        headSym->UnitMain = this;
        result = headSym;
    } else {
        result = table->AddNew<TUnitSymbol>(this, Name);
        headSym->AddSubUnit(result);
    }
    // Index 0 puts the newest unit in front. After referencing A and then B the parents are B, A,
    // so a search that walks them in order meets B's symbols first.
    table->InsertParent(0, DeclTable.get());
    return result;
}

// ---------------------------------------------------------------------------
// TUnitMainSymbols

TUnitMainSymbols::~TUnitMainSymbols() {
    // Releases in reverse order of registration, so a later unit lets go before the earlier ones.
    for (size_t i = items_.size(); i-- > 0;) TRefCountedObject::Free(items_[i]);
}

void TUnitMainSymbols::Add(TUnitMainSymbol* unit) {
    ZOD_ASSERT(unit);
    unit->IncRefCount();
    items_.push_back(unit);
}

int32_t TUnitMainSymbols::IndexOf(const TUnitMainSymbol* unit) const {
    auto it = std::find(items_.begin(), items_.end(), unit);
    return it == items_.end() ? -1 : int32_t(it - items_.begin());
}

// Linear search ignoring case. Add does not check for duplicates, so with two units of one name
// the first registered is found.
TUnitMainSymbol* TUnitMainSymbols::Find(const UnicodeString& name) const {
    for (TUnitMainSymbol* u : items_)
        if (FastSameText(u->Name, name)) return u;
    return nullptr;
}

void TUnitMainSymbols::Initialize(TzodCompileMessageList& msgs) {
    // Indexes and rereads the size on each pass, so a unit registered during initialisation is
    // reached too and a reallocation of the vector does no harm.
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->Initialize(msgs);
}

void TUnitMainSymbols::CollectPublishedSymbols(std::vector<TSymbol*>& list, bool skipImplementation) {
    for (TUnitMainSymbol* u : items_) {
        if (u->DeclTable) u->DeclTable->CollectPublishedSymbols(list);
        if (!skipImplementation && u->ImplementationScope) u->ImplementationScope->CollectPublishedSymbols(list);
    }
}

// ---------------------------------------------------------------------------
// TUnitSymbol

TUnitSymbol::TUnitSymbol(TUnitMainSymbol* main, const UnicodeString& name) : TTypeSymbol(name, nullptr), UnitMain(main) {}

// Index of the first entry not less than name, or the entry count if there is none. Insertion and
// both look-ups go through it, so they share one case-blind order; inserting by any other order
// would break the binary search.
size_t TUnitSymbol::LowerBound(const UnicodeString& name) const {
    auto it = std::lower_bound(subUnits_.begin(), subUnits_.end(), name,
                               [](const std::pair<UnicodeString, TUnitSymbol*>& e, const UnicodeString& n) {
                                   return FastCompareText(e.first, n) < 0;
                               });
    return size_t(it - subUnits_.begin());
}

void TUnitSymbol::AddSubUnit(TUnitSymbol* unit) {
    size_t i = LowerBound(unit->Name);
    // On a duplicate name the first symbol stays and the new one is not listed.
    if (i < subUnits_.size() && FastSameText(subUnits_[i].first, unit->Name)) return;
    subUnits_.insert(subUnits_.begin() + ptrdiff_t(i), {unit->Name, unit});
}

// The symbol answers to its own name only when it stands for a real unit. Sub-units are matched by
// their full dotted name, so "System.SysUtils" is found and "SysUtils" is not.
TUnitSymbol* TUnitSymbol::FindNameSpaceUnit(const UnicodeString& name) const {
    if (UnitMain && FastSameText(name, Name)) return const_cast<TUnitSymbol*>(this);
    size_t i = LowerBound(name);
    if (i < subUnits_.size() && FastSameText(subUnits_[i].first, name)) return subUnits_[i].second;
    return nullptr;
}

// True if dottedName is a listed unit or a leading part of one that ends at a dot. With
// "System.SysUtils" and "System.Win.Registry" listed, "System.Win" lands on the second entry,
// whose unit at index 10 is a dot, and succeeds; "System.Wi" lands there too but finds "n" at
// index 9 and fails.
bool TUnitSymbol::PossibleNameSpace(const UnicodeString& dottedName) const {
    size_t i = LowerBound(dottedName);
    if (i >= subUnits_.size()) return false;
    const UnicodeString& entry = subUnits_[i].first;
    if (FastSameText(entry, dottedName)) return true;
    int32_t n = dottedName.length();
    // Looking at one entry is enough for ordinary identifiers, as a dot sorts before digits,
    // letters and the underscore, so "System.Win.X" comes ahead of "System.WinX".
    return entry.length() > n && entry[n] == u'.' && FastSameText(entry.substr(0, n), dottedName);
}

// ---------------------------------------------------------------------------
// Lists

TUnitSymbolList::~TUnitSymbolList() { Clear(); }

void TUnitSymbolList::Add(TUnitSymbol* unit) { items_.push_back(unit); }

void TUnitSymbolList::Clear() {
    std::vector<TUnitSymbol*> items;
    // The list is already empty while symbols are being released, so code reached from a
    // destructor does not meet freed entries. A non-owning list just drops its pointers.
    items.swap(items_);
    if (owns_)
        for (size_t i = items.size(); i-- > 0;) TRefCountedObject::Free(items[i]);
}

// ---------------------------------------------------------------------------
// Unit tables

TUnitPrivateTable::TUnitPrivateTable(TUnitMainSymbol* unitMain)
    : TSymbolTable(unitMain->DeclTable.get(), unitMain->DeclTable ? unitMain->DeclTable->CellAllocator : nullptr),
      UnitMainSymbol(unitMain) {}

// Registers the table with its unit during construction. The table keeps a plain pointer back to
// the unit and follows it in later look-ups, so the unit must still exist whenever the table is
// searched.
TUnitImplementationTable::TUnitImplementationTable(TUnitMainSymbol* unitMain) : TUnitPrivateTable(unitMain) {
    unitMain->ImplementationScope = RefPtr<TUnitImplementationTable>::Share(this);
    if (unitMain->InterfaceScope) AddParent(unitMain->InterfaceScope.get());
}

// Own symbols come first and the declaration table second, so both sections of a unit act as one
// local scope in which an implementation symbol hides a declared one.
TSymbol* TUnitImplementationTable::FindLocal(const UnicodeString& name, TClass filter) {
    if (TSymbol* s = TUnitPrivateTable::FindLocal(name, filter)) return s;
    TSymbolTable* decl = UnitMainSymbol->DeclTable.get();
    return decl ? decl->FindLocal(name, filter) : nullptr;
}

bool TUnitImplementationTable::EnumerateHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback) {
    TSymbolTable* decl = UnitMainSymbol->DeclTable.get();
    // Helpers run in the opposite order to FindLocal: declared ones first, and a true answer there
    // ends the enumeration.
    if (decl && decl->EnumerateHelpers(helpedType, callback)) return true;
    return TUnitPrivateTable::EnumerateHelpers(helpedType, callback);
}

// ---------------------------------------------------------------------------
// TStaticSymbolTable

TStaticSymbolTable::TStaticSymbolTable(TSymbolTable* parent, TCellAllocator* allocator)
    : TUnitSymbolTable(nullptr, allocator) {
    // Here, not in the base constructor, so that the parent is checked and held.
    if (parent) AddParent(parent);
}

// Calls ReleaseParents and not ClearParents, because the latter throws on a shared table and an
// exception leaving a destructor ends the process.
TStaticSymbolTable::~TStaticSymbolTable() { ReleaseParents(); }

void TStaticSymbolTable::AssertChangeable() const {
    if (IsShared()) throw EAssertionFailed(u"Shared static symbol table cannot be changed");
}

void TStaticSymbolTable::ReleaseParents() noexcept {
    std::vector<TSymbolTable*> parents;
    parents.swap(parents_);
    for (TSymbolTable* p : parents) TRefCountedObject::Free(p);
}

// Accepts only static tables as parents. A linked table is replaced by the static table beneath
// it, so a table used by several compilations does not point into one program's view.
void TStaticSymbolTable::InsertParent(int32_t index, TSymbolTable* parent) {
    AssertChangeable();
    ZOD_ASSERT(parent);
    TSymbolTable* p = parent;
    if (auto* linked = As<TLinkedSymbolTable>(parent)) p = linked->SharedTableObject;
    else if (!parent->Is<TStaticSymbolTable>()) throw EAssertionFailed(u"Invalid use of static symbols");
    // This reference is the one that RemoveParent or ReleaseParents later frees.
    p->IncRefCount();
    TUnitSymbolTable::InsertParent(index, p);
}

void TStaticSymbolTable::RemoveParent(TSymbolTable* parent) {
    AssertChangeable();
    TSymbolTable* p = parent;
    // Unwraps as InsertParent does, so a caller may pass the same linked table it inserted.
    if (auto* linked = As<TLinkedSymbolTable>(parent)) p = linked->SharedTableObject;
    // A table that is not a parent must not be freed, as no reference was taken for it.
    if (IndexOfParent(p) < 0) return;
    TUnitSymbolTable::RemoveParent(p);
    TRefCountedObject::Free(p);
}

void TStaticSymbolTable::ClearParents() {
    AssertChangeable();
    ReleaseParents();
}

TSymbol* TStaticSymbolTable::FindLocal(const UnicodeString& name, TClass filter) {
    // The lazy index is the only change a lookup makes: built once, under
    // the lock, before any reader uses it.
    if (Count() >= 7 && !IsIndexed()) {
        std::lock_guard<std::mutex> lock(indexLock_);
        // Tested again under the lock, so a thread that waited while another built the index does
        // not build it twice.
        if (!IsIndexed()) BuildIndex();
    }
    return FindLocalBase(name, filter);
}

int32_t TStaticSymbolTable::AddSymbolDirect(TSymbol* sym) {
    AssertChangeable();
    return TUnitSymbolTable::AddSymbolDirect(sym);
}

void TStaticSymbolTable::Initialize(TzodCompileMessageList& msgs) {
    if (initialized_.load(std::memory_order_acquire)) return;
    // The mutex is recursive because a symbol being initialised can lead back here on the same
    // thread, where a plain mutex would deadlock. Other threads wait until the run ends.
    std::lock_guard<std::recursive_mutex> lock(initLock_);
    // Re-entered from one of its own symbols on this thread: already running.
    if (initialized_.load(std::memory_order_relaxed) || initializing_) return;
    initializing_ = true;
    try {
        TUnitSymbolTable::Initialize(msgs);
    } catch (...) {
        // Clearing the flag lets a later call try again after a failure; left set, it would make
        // that call return as if a run were in progress.
        initializing_ = false;
        throw;
    }
    initializing_ = false;
    // Pairs with the acquire load at the top, so a thread that sees true also sees the initialised
    // symbols.
    initialized_.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// TLinkedSymbolTable

TLinkedSymbolTable::TLinkedSymbolTable(IStaticSymbolTable* sharedTable, TCellAllocator* allocator)
    : TUnitSymbolTable(nullptr, allocator), SharedTable(RefPtr<IStaticSymbolTable>::Share(sharedTable)),
      SharedTableObject(sharedTable ? sharedTable->SymbolTable() : nullptr) {
    // A null shared table stops here, before it is used. After MarkShared, adding symbols to it or
    // changing its parents throws.
    ZOD_ASSERT(SharedTableObject);
    SharedTableObject->MarkShared();
}

// The shared table wins, so a program symbol of the same name cannot hide a shared one.
TSymbol* TLinkedSymbolTable::FindLocal(const UnicodeString& name, TClass filter) {
    if (TSymbol* s = SharedTableObject->FindLocal(name, filter)) return s;
    return TUnitSymbolTable::FindLocal(name, filter);
}

TSymbol* TLinkedSymbolTable::FindSymbol(const UnicodeString& name, TzodVisibility minVisibility, TClass filter) {
    if (TSymbol* s = SharedTableObject->FindSymbol(name, minVisibility, filter)) return s;
    // Calls the base version on purpose, since this class's own FindLocal would search the shared
    // table again.
    TSymbol* s = TUnitSymbolTable::FindLocal(name, filter);
    // A symbol that is found but not visible enough does not end the search; the parents are still
    // tried.
    if (s && s->IsVisibleFor(minVisibility)) return s;
    for (TSymbolTable* p : parents_)
        if ((s = p->FindSymbol(name, minVisibility, filter))) return s;
    return nullptr;
}

void TLinkedSymbolTable::Initialize(TzodCompileMessageList& msgs) {
    // The shared table does its work for the first compilation that asks, and messages from that
    // run go to that compilation's list.
    SharedTableObject->Initialize(msgs);
    TUnitSymbolTable::Initialize(msgs);
}

bool TLinkedSymbolTable::EnumerateLocalSymbolsOfName(const UnicodeString& name, const TSymbolCallback& callback) {
    return SharedTableObject->EnumerateLocalSymbolsOfName(name, callback);
}

bool TLinkedSymbolTable::EnumerateSymbolsOfNameInScope(const UnicodeString& name, const TSymbolCallback& callback) {
    return SharedTableObject->EnumerateSymbolsOfNameInScope(name, callback);
}

bool TLinkedSymbolTable::EnumerateLocalHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback) {
    return SharedTableObject->EnumerateLocalHelpers(helpedType, callback);
}

bool TLinkedSymbolTable::EnumerateHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback) {
    return SharedTableObject->EnumerateHelpers(helpedType, callback);
}

bool TLinkedSymbolTable::EnumerateLocalOperatorsFor(TTokenType token, const TTypeSymbol* left,
                                                    const TTypeSymbol* right, const TOperatorCallback& callback) {
    return SharedTableObject->EnumerateLocalOperatorsFor(token, left, right, callback);
}

bool TLinkedSymbolTable::EnumerateOperatorsFor(TTokenType token, const TTypeSymbol* left, const TTypeSymbol* right,
                                               const TOperatorCallback& callback) {
    return SharedTableObject->EnumerateOperatorsFor(token, left, right, callback);
}

bool TLinkedSymbolTable::HasSameLocalOperator(const TOperatorSymbol* op) {
    return SharedTableObject->HasSameLocalOperator(op);
}

// ---------------------------------------------------------------------------

TSystemSymbolTable::TSystemSymbolTable(TSymbolTable* parent, TCellAllocator* allocator)
    : TStaticSymbolTable(parent, allocator), TypAnyType(MakeRef<TAnyTypeSymbol>(UnicodeString(u"Any Type"), nullptr)) {}

TSystemSymbolTable::~TSystemSymbolTable() = default;

void TProgramSymbolTable::AddToDestructionList(TSymbol* sym) { destructionList_.push_back(sym); }

TProgramSymbolTable::~TProgramSymbolTable() {
    // Frees in reverse order of adding, so a symbol goes before those queued ahead of it.
    for (size_t i = destructionList_.size(); i-- > 0;) TRefCountedObject::Free(destructionList_[i]);
}

} // namespace zod
