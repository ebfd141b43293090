// Symbol tables: scopes, lookups, helper and operator search.
#include <algorithm>
#include <unordered_set>

#include "zodSymbols.h"
#include "zodUtils.h"

namespace zod {

TSymbolTable::TSymbolTable(TSymbolTable* parent, TCellAllocator* allocator) : CellAllocator(allocator) {
    if (parent) AddParent(parent);
}

// Symbols in the table are released here, last added first. Parents are plain pointers and are
// left alone.
TSymbolTable::~TSymbolTable() {
    for (size_t i = symbols_.size(); i-- > 0;) TRefCountedObject::Free(symbols_[i]);
}

// The position matters: FindSymbol asks the parents in list order, and the first visible hit wins.
void TSymbolTable::InsertParent(int32_t index, TSymbolTable* parent) {
    ZOD_ASSERT(parent && index >= 0 && index <= ParentCount());
    parent->SetFlags(stfUsedAsParent);
    parents_.insert(parents_.begin() + index, parent);
    // The parent's flag is read at this moment and copied down, which lets operator searches skip
    // parents when none of them had operators.
    if (parent->OperatorsInScope()) SetFlags(stfParentsHaveOperators | stfOperatorsInScope);
}

// Takes out the first entry for this parent and ignores one that is not listed. The operator flags
// stay set, which costs no more than a fruitless search.
void TSymbolTable::RemoveParent(TSymbolTable* parent) {
    auto it = std::find(parents_.begin(), parents_.end(), parent);
    if (it != parents_.end()) parents_.erase(it);
}

void TSymbolTable::ClearParents() { parents_.clear(); }

int32_t TSymbolTable::IndexOfParent(const TSymbolTable* parent) const {
    for (size_t i = 0; i < parents_.size(); ++i)
        if (parents_[i] == parent) return int32_t(i);
    return -1;
}

// The target counts in the list after the removal: moving 0 to 2 in A, B, C leaves B, C, then
// inserts at 2 and gives B, C, A.
void TSymbolTable::MoveParent(int32_t from, int32_t to) {
    ZOD_ASSERT(from >= 0 && from < ParentCount() && to >= 0 && to < ParentCount());
    TSymbolTable* p = parents_[size_t(from)];
    parents_.erase(parents_.begin() + from);
    parents_.insert(parents_.begin() + to, p);
}

// ---------------------------------------------------------------------------
// Name index

namespace {

// Linear probing. The size must be a power of two for the mask to work, and one slot must be free
// or the loop would not end. With 16 slots, hash 35 starts at slot 3 and goes on to 4 if 3 is
// taken. Symbols of equal name therefore lie along the run in the order they were added, which
// FindLocalBase relies on.
template <class TSlot> void PlaceInIndex(std::vector<TSlot>& index, uint32_t hash, TSymbol* sym) {
    const size_t mask = index.size() - 1;
    size_t i = hash & mask;
    while (index[i].Sym) i = (i + 1) & mask;
    index[i].Hash = hash;
    index[i].Sym = sym;
}

} // namespace

// Doubles from 16 until at least 2n + 2 slots exist, so no more than half are used: 7 symbols fit
// in 16, while 8 need 18 and get 32.
void TSymbolTable::BuildIndex() {
    size_t size = 16;
    while (size < symbols_.size() * 2 + 2) size *= 2;
    // Complete before the flag says so: readers of shared tables look at
    // the index once the flag is set, without a lock.
    std::vector<TIndexSlot> fresh(size);
    for (TSymbol* sym : symbols_) PlaceInIndex(fresh, FastTextHash(sym->Name.view()), sym);
    index_.swap(fresh);
    SetFlags(stfIndexed);
}

void TSymbolTable::IndexInsert(TSymbol* sym) {
    // Keeps the index at most half full. With 16 slots the eighth symbol is still placed, and the
    // ninth (18 > 16) causes a rebuild with 32.
    if (symbols_.size() * 2 > index_.size()) BuildIndex(); // sym is among the symbols already
    else PlaceInIndex(index_, FastTextHash(sym->Name.view()), sym);
}

// The search starts at the slot the name hashes to, so a symbol's name must not change while it is
// indexed.
void TSymbolTable::IndexErase(TSymbol* sym) {
    const size_t mask = index_.size() - 1;
    size_t hole = FastTextHash(sym->Name.view()) & mask;
    while (index_[hole].Sym != sym) {
        ZOD_ASSERT(index_[hole].Sym); // every symbol of the table is in the index
        hole = (hole + 1) & mask;
    }
    // Backward-shift deletion: a later slot of the run moves into the hole
    // unless its home lies cyclically after the hole, up to itself.
    for (size_t j = (hole + 1) & mask; index_[j].Sym; j = (j + 1) & mask) {
        // Simply emptying the slot would cut the run, and lookups would miss the symbols behind
        // it. With the hole at 3, a symbol in slot 5 whose home is 4 stays, but one whose home is
        // 3 moves. After a wrap in 16 slots, with the hole at 14 and j at 1, home 15 stays and
        // home 14 moves.
        const size_t home = index_[j].Hash & mask;
        const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        index_[hole] = index_[j];
        hole = j;
    }
    index_[hole] = TIndexSlot{};
}

// The flag goes too, so lookups fall back to a plain walk until FindLocalBase builds a new index.
void TSymbolTable::DropIndex() {
    index_.clear();
    ClearFlags(stfIndexed);
}

// Appends matches in the order they were added, with or without an index. Being const, it does not
// build one. The indexed path needs FastTextHash to give equal hashes for names that FastSameText
// takes as equal.
void TSymbolTable::LocalsOfName(const UnicodeString& name, std::vector<TSymbol*>& found) const {
    if (!IsIndexed()) {
        for (TSymbol* s : symbols_)
            if (FastSameText(s->Name, name)) found.push_back(s);
        return;
    }
    const uint32_t hash = FastTextHash(name.view());
    const size_t mask = index_.size() - 1;
    for (size_t i = hash & mask; index_[i].Sym; i = (i + 1) & mask)
        if (index_[i].Hash == hash && FastSameText(index_[i].Sym->Name, name)) found.push_back(index_[i].Sym);
}

// Among symbols of the same name the last added wins. Fewer than seven symbols without an index
// are walked backwards; from seven on, the first lookup builds the index, so even a search can
// change the table.
TSymbol* TSymbolTable::FindLocalBase(const UnicodeString& name, TClass filter) {
    TSymbol* found = nullptr;
    if (symbols_.size() < 7 && !IsIndexed()) {
        for (size_t i = symbols_.size(); i-- > 0;) {
            if (FastSameText(symbols_[i]->Name, name)) {
                found = symbols_[i];
                break;
            }
        }
    } else {
        if (!IsIndexed()) BuildIndex();
        const uint32_t hash = FastTextHash(name.view());
        const size_t mask = index_.size() - 1;
        // No early exit: the last match in the run is the newest one.
        for (size_t i = hash & mask; index_[i].Sym; i = (i + 1) & mask)
            if (index_[i].Hash == hash && FastSameText(index_[i].Sym->Name, name)) found = index_[i].Sym;
    }
    // The filter judges the winner alone. If the newest symbol of the name has the wrong class the
    // result is null, even when an older one would fit.
    if (found && filter && !found->InheritsFrom(filter)) return nullptr;
    return found;
}

TSymbol* TSymbolTable::FindLocal(const UnicodeString& name, TClass filter) { return FindLocalBase(name, filter); }

// Searches depth first, each parent with its own parents before the next. A local symbol that is
// not visible does not end the search. Visited tables are not remembered, so the parent links must
// not form a cycle.
TSymbol* TSymbolTable::FindSymbol(const UnicodeString& name, TzodVisibility minVisibility, TClass filter) {
    TSymbol* s = FindLocal(name, filter);
    if (s && s->IsVisibleFor(minVisibility)) return s;
    for (TSymbolTable* p : parents_) {
        s = p->FindSymbol(name, minVisibility, filter);
        if (s) return s;
    }
    return nullptr;
}

TTypeSymbol* TSymbolTable::FindTypeLocal(const UnicodeString& name) {
    // The cast relies on the filter, which lets through nothing but type symbols or null.
    return static_cast<TTypeSymbol*>(FindLocal(name, TTypeSymbol::StaticClass()));
}

TTypeSymbol* TSymbolTable::FindTypeSymbol(const UnicodeString& name, TzodVisibility minVisibility) {
    return static_cast<TTypeSymbol*>(FindSymbol(name, minVisibility, TTypeSymbol::StaticClass()));
}

// The table takes over the symbol and frees it in its destructor. The returned position holds
// until a Remove before it shifts the rest. Helpers and operators get a second entry in their own
// list, so that searches for them need not walk all symbols.
int32_t TSymbolTable::AddSymbol(TSymbol* sym) {
    ZOD_ASSERT(sym);
    int32_t index = AddSymbolDirect(sym);
    if (sym->IsExactly<THelperSymbol>()) {
        helpers_.push_back(sym);
        SetFlags(stfHoldsHelpers);
    } else if (sym->IsExactly<TOperatorSymbol>()) {
        operators_.push_back(sym);
        // The second flag is the one InsertParent reads when another table takes this one as its
        // parent.
        SetFlags(stfHasOperators | stfOperatorsInScope);
    } else if (CellAllocator) {
        // Only a table with an allocator gives its data symbols a stack address.
        if (auto* d = As<TDataSymbol>(sym)) d->AllocateStackAddr(*CellAllocator);
    }
    return index;
}

// Leaves out the helper and operator lists and the stack address. The symbol has to be stored
// before IndexInsert, which counts it when deciding on a rebuild.
int32_t TSymbolTable::AddSymbolDirect(TSymbol* sym) {
    symbols_.push_back(sym);
    if (IsIndexed()) IndexInsert(sym);
    return int32_t(symbols_.size() - 1);
}

// Hands the symbol back without freeing it, so the caller must see to that. The result is its
// former position, or -1 if it was not here; later symbols move down by one.
int32_t TSymbolTable::Remove(TSymbol* sym) {
    // From the end: what is removed is mostly what was just added.
    auto it = std::find(symbols_.rbegin(), symbols_.rend(), sym);
    if (it == symbols_.rend()) return -1;
    // Turns the reverse iterator into a forward position: for the last of five symbols the
    // distance to rend is 5, which gives 4.
    int32_t index = int32_t(symbols_.rend() - it) - 1;
    symbols_.erase(symbols_.begin() + index);
    std::erase(helpers_, sym);
    std::erase(operators_, sym);
    if (IsIndexed()) IndexErase(sym);
    return index;
}

// This table is emptied first, so its destructor no longer frees the symbols. Going through
// AddSymbol files helpers and operators anew in dest, and gives data symbols an address there if
// dest has an allocator.
void TSymbolTable::TransferSymbolsTo(TSymbolTable* dest) {
    ZOD_ASSERT(dest && dest != this);
    std::vector<TSymbol*> moving;
    moving.swap(symbols_);
    helpers_.clear();
    operators_.clear();
    DropIndex();
    for (TSymbol* s : moving) dest->AddSymbol(s);
}

// Looks for this very object, not for its name; the name serves to find the starting slot.
bool TSymbolTable::HasSymbol(const TSymbol* sym) const {
    if (!sym) return false;
    if (!IsIndexed()) return std::find(symbols_.begin(), symbols_.end(), sym) != symbols_.end();
    const uint32_t hash = FastTextHash(sym->Name.view());
    const size_t mask = index_.size() - 1;
    for (size_t i = hash & mask; index_[i].Sym; i = (i + 1) & mask)
        if (index_[i].Sym == sym) return true;
    return false;
}

bool TSymbolTable::HasClass(TClass cls) const {
    for (size_t i = symbols_.size(); i-- > 0;)
        if (symbols_[i]->InheritsFrom(cls)) return true;
    return false;
}

bool TSymbolTable::HasMethods() const {
    for (size_t i = symbols_.size(); i-- > 0;)
        if (symbols_[i]->AsFuncSymbol()) return true;
    return false;
}

// A callback that returns true ends the walk, and that is also the result; false means all were
// offered.
bool TSymbolTable::EnumerateLocalSymbolsOfName(const UnicodeString& name, const TSymbolCallback& callback) {
    // Collected first: a callback may add symbols. Those of the name that it
    // adds are offered too, as a walk by index would.
    std::vector<TSymbol*> found;
    LocalsOfName(name, found);
    const size_t known = symbols_.size();
    for (TSymbol* s : found)
        if (callback(s)) return true;
    // The size is read anew at each step, so symbols added during this second walk are reached as
    // well.
    for (size_t i = known; i < symbols_.size(); ++i) {
        TSymbol* s = symbols_[i];
        if (FastSameText(s->Name, name) && callback(s)) return true;
    }
    return false;
}

// The visited set keeps a table reached by two paths from being searched twice and makes cycles
// harmless. The stack takes the last parent first: with parents A, B the order is this table, B,
// A, unlike in FindSymbol.
bool TSymbolTable::EnumerateSymbolsOfNameInScope(const UnicodeString& name, const TSymbolCallback& callback) {
    std::vector<TSymbolTable*> stack{this};
    std::unordered_set<TSymbolTable*> visited;
    while (!stack.empty()) {
        TSymbolTable* t = stack.back();
        stack.pop_back();
        if (!visited.insert(t).second) continue;
        if (t->EnumerateLocalSymbolsOfName(name, callback)) return true;
        for (TSymbolTable* p : t->parents_) stack.push_back(p);
    }
    return false;
}

bool TSymbolTable::EnumerateLocalHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback) {
    if (!HoldsHelpers()) return false;
    // By index: a callback may declare further helpers.
    for (size_t i = 0; i < helpers_.size(); ++i) {
        auto* h = static_cast<THelperSymbol*>(helpers_[i]);
        if (h->AppliesTo(helpedType) && callback(h)) return true;
    }
    return false;
}

// This table's own helpers come before those of its parents, and the first callback to return true
// stops the whole search.
bool TSymbolTable::BaseEnumerateHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback) {
    if (EnumerateLocalHelpers(helpedType, callback)) return true;
    for (TSymbolTable* p : parents_) {
        if (p->IsUnitTable() && p->EnumerateLocalHelpers(helpedType, callback)) return true;
        if (p->EnumerateHelpers(helpedType, callback)) return true;
    }
    return false;
}

bool TSymbolTable::EnumerateHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback) {
    return BaseEnumerateHelpers(helpedType, callback);
}

// An operand fits if it is the same type or one that IsOfType accepts. A null type matches nothing
// but a null operand.
static bool operandMatches(const TTypeSymbol* given, const TTypeSymbol* operand) {
    return given == operand || (given && given->IsOfType(operand));
}

// Offers candidates in the order they were added and does not rank them: an exact match may come
// after a looser one, so choosing is up to the callback.
bool TSymbolTable::EnumerateLocalOperatorsFor(TTokenType token, const TTypeSymbol* left, const TTypeSymbol* right,
                                              const TOperatorCallback& callback) {
    if (!HasOperators()) return false;
    for (size_t i = 0; i < operators_.size(); ++i) {
        auto* op = static_cast<TOperatorSymbol*>(operators_[i]);
        if (op->OpToken != token || op->Params.size() < 2) continue;
        if (!operandMatches(left, op->Params[0]) || !operandMatches(right, op->Params[1])) continue;
        if (callback(op)) return true;
    }
    return false;
}

bool TSymbolTable::BaseEnumerateOperatorsFor(TTokenType token, const TTypeSymbol* left, const TTypeSymbol* right,
                                             const TOperatorCallback& callback) {
    if (HasOperators() && EnumerateLocalOperatorsFor(token, left, right, callback)) return true;
    if (ParentsHaveOperators())
        for (TSymbolTable* p : parents_)
            if (p->EnumerateOperatorsFor(token, left, right, callback)) return true;
    return false;
}

bool TSymbolTable::EnumerateOperatorsFor(TTokenType token, const TTypeSymbol* left, const TTypeSymbol* right,
                                         const TOperatorCallback& callback) {
    return BaseEnumerateOperatorsFor(token, left, right, callback);
}

// Compares types by identity after resolving aliases, so two operators that differ only in an
// alias name count as the same. The looser IsOfType test plays no part here. The operator asked
// about may already be in the table and is skipped.
bool TSymbolTable::HasSameLocalOperator(const TOperatorSymbol* op) {
    if (!HasOperators() || !op || op->Params.size() != 2 || !op->Params[0] || !op->Params[1]) return false;
    const TTypeSymbol* l = op->Params[0]->UnAliasedType();
    const TTypeSymbol* r = op->Params[1]->UnAliasedType();
    for (TSymbol* s : operators_) {
        if (s == op) continue;
        auto* o = static_cast<TOperatorSymbol*>(s);
        if (o->OpToken != op->OpToken || o->Params.size() != 2 || !o->Params[0] || !o->Params[1]) continue;
        if (o->Params[0]->UnAliasedType() == l && o->Params[1]->UnAliasedType() == r) return true;
    }
    return false;
}

// Appends to the list without clearing it. Classes and their members are both taken from last to
// first, so the result runs against the order of declaration.
void TSymbolTable::CollectPublishedSymbols(std::vector<TSymbol*>& list) {
    for (size_t i = symbols_.size(); i-- > 0;) {
        TSymbol* s = symbols_[i];
        if (!s->IsExactly<TClassSymbol>()) continue;
        auto* members = static_cast<TClassSymbol*>(s)->Members.get();
        for (size_t j = size_t(members->Count()); j-- > 0;) {
            TSymbol* m = members->GetSymbol(int32_t(j));
            TzodVisibility v;
            if (auto* p = As<TPropertySymbol>(m)) v = p->Visibility;
            else if (auto* f = As<TFieldSymbol>(m)) v = f->Visibility;
            else if (auto* me = As<TMethodSymbol>(m)) v = me->Visibility;
            else continue;
            if (v == cvPublished) list.push_back(m);
        }
    }
}

void TSymbolTable::Initialize(TzodCompileMessageList& msgs) {
    // By index with a fresh size each time, so symbols added during initialization get their turn
    // too.
    for (size_t i = 0; i < symbols_.size(); ++i) symbols_[i]->Initialize(msgs);
}

// ---------------------------------------------------------------------------

TSymbol* TUnSortedSymbolTable::FindLocal(const UnicodeString& name, TClass filter) {
    return FindLocalBase(name, filter);
}

// Narrows the result type for callers, which holds as long as nothing but parameters is added to
// such a table.
TParamSymbol* TParamsSymbolTable::GetSymbol(int32_t i) const {
    ZOD_ASSERT(i >= 0 && i < Count());
    TSymbol* s = symbols_[size_t(i)];
    ZOD_ASSERT(s->Is<TParamSymbol>());
    return static_cast<TParamSymbol*>(s);
}

// ---------------------------------------------------------------------------
// Members

TSymbol* TMembersSymbolTable::FindSymbol(const UnicodeString& name, TzodVisibility minVisibility, TClass filter) {
    TSymbol* s = FindLocal(name, filter);
    if (s) {
        if (s->IsVisibleFor(minVisibility)) return s;
        // A hidden member must not hide a visible overload of the same name.
        std::vector<TSymbol*> same;
        LocalsOfName(name, same);
        // Backwards, so that the newest visible overload wins, in line with FindLocalBase.
        for (size_t i = same.size(); i-- > 0;)
            if (same[i]->IsVisibleFor(minVisibility)) return same[i];
    }
    // Private access ends at this class: for the ancestors the search goes on with protected
    // access.
    if (minVisibility == cvPrivate) minVisibility = cvProtected;
    for (TSymbolTable* p : parents_) {
        ZOD_ASSERT(p->Is<TMembersSymbolTable>());
        s = p->FindSymbol(name, minVisibility, filter);
        if (s) return s;
    }
    return nullptr;
}

// Tests run from the widest access to the narrowest. The class itself and classes of the same unit
// see private members, a descendant from another unit sees protected ones, and everything else,
// including code outside any class (null), sees the public ones.
TzodVisibility TMembersSymbolTable::VisibilityFromScope(const TCompositeTypeSymbol* from) const {
    if (!from) return cvPublic;
    if (from == Owner) return cvPrivate;
    if (from->UnitSymbol && Owner && from->UnitSymbol == Owner->UnitSymbol) return cvPrivate;
    if (Owner && from->DoIsOfType(Owner)) return cvProtected;
    return cvPublic;
}

TSymbol* TMembersSymbolTable::FindSymbolFromScope(const UnicodeString& name, const TCompositeTypeSymbol* from) {
    return FindSymbol(name, VisibilityFromScope(from), nullptr);
}

// Builds a bit set with one bit per visibility in use: members with the values 1 and 3 give 2 | 8
// = 10. Symbols other than fields, properties and methods add nothing, and an empty table gives 0.
TzodVisibilities TMembersSymbolTable::Visibilities() const {
    TzodVisibilities r = 0;
    for (TSymbol* s : symbols_) {
        if (auto* f = As<TFieldSymbol>(s)) r |= TzodVisibilities(1u << f->Visibility);
        else if (auto* p = As<TPropertySymbol>(s)) r |= TzodVisibilities(1u << p->Visibility);
        else if (auto* m = As<TMethodSymbol>(s)) r |= TzodVisibilities(1u << m->Visibility);
    }
    return r;
}

} // namespace zod
