// Symbol tables: scopes, lookups, helper and operator search.
#include <algorithm>
#include <unordered_set>

#include "zodSymbols.h"
#include "zodUtils.h"

namespace zod {

TSymbolTable::TSymbolTable(TSymbolTable* parent, TCellAllocator* allocator) : CellAllocator(allocator) {
    if (parent) AddParent(parent);
}

TSymbolTable::~TSymbolTable() {
    for (size_t i = symbols_.size(); i-- > 0;) TRefCountedObject::Free(symbols_[i]);
}

void TSymbolTable::InsertParent(int32_t index, TSymbolTable* parent) {
    ZOD_ASSERT(parent && index >= 0 && index <= ParentCount());
    parent->SetFlags(stfUsedAsParent);
    parents_.insert(parents_.begin() + index, parent);
    if (parent->OperatorsInScope()) SetFlags(stfParentsHaveOperators | stfOperatorsInScope);
}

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

void TSymbolTable::MoveParent(int32_t from, int32_t to) {
    ZOD_ASSERT(from >= 0 && from < ParentCount() && to >= 0 && to < ParentCount());
    TSymbolTable* p = parents_[size_t(from)];
    parents_.erase(parents_.begin() + from);
    parents_.insert(parents_.begin() + to, p);
}

void TSymbolTable::SortSymbols() {
    std::sort(symbols_.begin(), symbols_.end(),
              [](const TSymbol* a, const TSymbol* b) { return FastCompareText(a->Name, b->Name) < 0; });
    SetFlags(stfSorted);
}

TSymbol* TSymbolTable::FindLocalBase(const UnicodeString& name, TClass filter) {
    TSymbol* found = nullptr;
    size_t n = symbols_.size();
    if (n < 7) {
        for (size_t i = n; i-- > 0;) {
            if (FastSameText(symbols_[i]->Name, name)) {
                found = symbols_[i];
                break;
            }
        }
    } else {
        if (!IsSorted()) SortSymbols();
        int32_t lo = 0, hi = int32_t(n) - 1;
        while (lo <= hi) {
            int32_t mid = int32_t((uint32_t(lo) + uint32_t(hi)) / 2);
            int c = FastCompareText(symbols_[size_t(mid)]->Name, name);
            if (c < 0) lo = mid + 1;
            else if (c == 0) {
                found = symbols_[size_t(mid)];
                break;
            } else hi = mid - 1;
        }
    }
    if (found && filter && !found->InheritsFrom(filter)) return nullptr;
    return found;
}

TSymbol* TSymbolTable::FindLocal(const UnicodeString& name, TClass filter) { return FindLocalBase(name, filter); }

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
    return static_cast<TTypeSymbol*>(FindLocal(name, TTypeSymbol::StaticClass()));
}

TTypeSymbol* TSymbolTable::FindTypeSymbol(const UnicodeString& name, TzodVisibility minVisibility) {
    return static_cast<TTypeSymbol*>(FindSymbol(name, minVisibility, TTypeSymbol::StaticClass()));
}

int32_t TSymbolTable::AddSymbol(TSymbol* sym) {
    ZOD_ASSERT(sym);
    int32_t index = AddSymbolDirect(sym);
    if (sym->IsExactly<THelperSymbol>()) {
        SetFlags(stfHoldsHelpers);
    } else if (sym->IsExactly<TOperatorSymbol>()) {
        SetFlags(stfHasOperators | stfOperatorsInScope);
    } else if (CellAllocator) {
        if (auto* d = As<TDataSymbol>(sym)) d->AllocateStackAddr(*CellAllocator);
    }
    return index;
}

int32_t TSymbolTable::AddSymbolDirect(TSymbol* sym) {
    if (!IsSorted()) {
        symbols_.push_back(sym);
        return int32_t(symbols_.size() - 1);
    }
    // Before the first symbol whose name is not less: equal names keep their
    // order of addition, the last added first.
    auto at = std::lower_bound(symbols_.begin(), symbols_.end(), sym, [](const TSymbol* a, const TSymbol* b) {
        return FastCompareText(a->Name, b->Name) < 0;
    });
    at = symbols_.insert(at, sym);
    return int32_t(at - symbols_.begin());
}

int32_t TSymbolTable::Remove(TSymbol* sym) {
    auto it = std::find(symbols_.begin(), symbols_.end(), sym);
    if (it == symbols_.end()) return -1;
    int32_t index = int32_t(it - symbols_.begin());
    symbols_.erase(it);
    return index;
}

void TSymbolTable::TransferSymbolsTo(TSymbolTable* dest) {
    ZOD_ASSERT(dest && dest != this);
    std::vector<TSymbol*> moving;
    moving.swap(symbols_);
    for (TSymbol* s : moving) dest->AddSymbol(s);
}

bool TSymbolTable::HasSymbol(const TSymbol* sym) const {
    return sym && std::find(symbols_.begin(), symbols_.end(), sym) != symbols_.end();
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

bool TSymbolTable::EnumerateLocalSymbolsOfName(const UnicodeString& name, const TSymbolCallback& callback) {
    // By index: a callback that adds a symbol must not invalidate the walk.
    for (size_t i = 0; i < symbols_.size(); ++i) {
        TSymbol* s = symbols_[i];
        if (FastSameText(s->Name, name) && callback(s)) return true;
    }
    return false;
}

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
    for (size_t i = 0; i < symbols_.size(); ++i) {
        TSymbol* s = symbols_[i];
        if (s->IsExactly<THelperSymbol>()) {
            auto* h = static_cast<THelperSymbol*>(s);
            if (h->AppliesTo(helpedType) && callback(h)) return true;
        }
    }
    return false;
}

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

static bool operandMatches(const TTypeSymbol* given, const TTypeSymbol* operand) {
    return given == operand || (given && given->IsOfType(operand));
}

bool TSymbolTable::EnumerateLocalOperatorsFor(TTokenType token, const TTypeSymbol* left, const TTypeSymbol* right,
                                              const TOperatorCallback& callback) {
    if (!HasOperators()) return false;
    for (size_t i = 0; i < symbols_.size(); ++i) {
        TSymbol* s = symbols_[i];
        if (!s->IsExactly<TOperatorSymbol>()) continue;
        auto* op = static_cast<TOperatorSymbol*>(s);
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

bool TSymbolTable::HasSameLocalOperator(const TOperatorSymbol* op) {
    if (!HasOperators() || !op || op->Params.size() != 2 || !op->Params[0] || !op->Params[1]) return false;
    const TTypeSymbol* l = op->Params[0]->UnAliasedType();
    const TTypeSymbol* r = op->Params[1]->UnAliasedType();
    for (TSymbol* s : symbols_) {
        if (s == op || !s->IsExactly<TOperatorSymbol>()) continue;
        auto* o = static_cast<TOperatorSymbol*>(s);
        if (o->OpToken != op->OpToken || o->Params.size() != 2 || !o->Params[0] || !o->Params[1]) continue;
        if (o->Params[0]->UnAliasedType() == l && o->Params[1]->UnAliasedType() == r) return true;
    }
    return false;
}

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
    for (size_t i = 0; i < symbols_.size(); ++i) symbols_[i]->Initialize(msgs);
}

// ---------------------------------------------------------------------------

TSymbol* TUnSortedSymbolTable::FindLocal(const UnicodeString& name, TClass filter) {
    for (size_t i = symbols_.size(); i-- > 0;) {
        if (FastSameText(symbols_[i]->Name, name)) {
            TSymbol* s = symbols_[i];
            return (!filter || s->InheritsFrom(filter)) ? s : nullptr;
        }
    }
    return nullptr;
}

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
        for (size_t i = symbols_.size(); i-- > 0;) {
            TSymbol* m = symbols_[i];
            if (FastSameText(m->Name, name) && m->IsVisibleFor(minVisibility)) return m;
        }
    }
    if (minVisibility == cvPrivate) minVisibility = cvProtected;
    for (TSymbolTable* p : parents_) {
        ZOD_ASSERT(p->Is<TMembersSymbolTable>());
        s = p->FindSymbol(name, minVisibility, filter);
        if (s) return s;
    }
    return nullptr;
}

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
