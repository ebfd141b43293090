/*
 * Records where a script's symbols are used, which source ranges nest in which, and which source
 * files take part. The dictionary finds a symbol's position list through a hash table keyed by
 * address, while the lists are owned by a sorted vector plus a second one for recent additions.
 * Adding and removing mark the dictionary unsettled; walks over all lists first settle it, which
 * drops removed entries and merges the additions. The context map builds a tree by opening and
 * closing contexts around a current one, and look-ups descend that tree by position or search it
 * by symbol. The source list keeps one item per name.
 */
#include "zodExprsDictionary.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "zodSymbols.h"
#include "zodUtils.h"
#include "zodXPlatform.h"

namespace zod {

// ---------------------------------------------------------------------------
// TSymbolPositionList

RefPtr<TSymbolPositionList> TSymbolPositionList::CopyOf(const TSymbolPositionList& source) {
    // The copy refers to the same symbol; just the positions are duplicated.
    auto copy = MakeRef<TSymbolPositionList>(source.symbol_);
    copy->positions_ = source.positions_;
    // As adding each position would: a deletion leaves the source's file
    // unset even when the rest now lie in one file.
    if (!copy->positions_.empty()) {
        copy->sourceFile_ = copy->positions_.front().ScriptPos.SourceFile;
        for (const TSymbolPosition& p : copy->positions_)
            if (p.ScriptPos.SourceFile != copy->sourceFile_) {
                copy->sourceFile_ = nullptr;
                break;
            }
    }
    return copy;
}

// SourceFile stands for all positions or is null: after adding positions in files A, A and B it is
// A, A, then null, and a further A leaves it null.
void TSymbolPositionList::Add(const TScriptPos& pos, TSymbolUsages usages) {
    // A position without a line or a file is dropped silently, so a caller may end up with an
    // empty list.
    if (pos.Line <= 0 || pos.SourceFile == nullptr) return;
    // Count rather than a flag decides "first": a list emptied by deletions
    // starts over, and SourceFile never names a file some position is not in.
    if (positions_.empty()) sourceFile_ = pos.SourceFile;
    else if (sourceFile_ != pos.SourceFile) sourceFile_ = nullptr;
    // Most symbols are recorded more than once (declared, then used): room
    // for two from the start spares the list its first regrowth.
    if (positions_.capacity() == 0) positions_.reserve(2);
    positions_.push_back(TSymbolPosition{pos, usages});
}

void TSymbolPositionList::Delete(int32_t index) {
    // The cast folds both bounds into one comparison: -1 becomes 4294967295 and fails as too
    // large.
    ZOD_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(positions_.size()));
    positions_.erase(positions_.begin() + index);
}

// Swapping with a temporary gives the memory back, which clear() would not. The stale SourceFile
// does no harm, as the next Add sees an empty list and sets it anew.
void TSymbolPositionList::Clear() noexcept { std::vector<TSymbolPosition>().swap(positions_); }

// The result points into the vector: adding or deleting a position may leave it dangling.
TSymbolPosition* TSymbolPositionList::FindUsage(TSymbolUsage usage) const noexcept {
    for (TSymbolPosition& p : positions_)
        if (p.SymbolUsages.Contains(usage)) return &p;
    return nullptr;
}

// One common usage is enough; the position need not have all of them.
TSymbolPosition* TSymbolPositionList::FindAnyUsage(TSymbolUsages usages) const noexcept {
    for (TSymbolPosition& p : positions_)
        if (p.SymbolUsages.Intersects(usages)) return &p;
    return nullptr;
}

int32_t TSymbolPositionList::IndexOfPosition(const TScriptPos& pos) const noexcept {
    for (size_t i = 0; i < positions_.size(); ++i)
        if (TScriptPos::Equals(positions_[i].ScriptPos, pos)) return static_cast<int32_t>(i);
    return -1;
}

// The remaining positions keep their order. A list that becomes empty stays in the dictionary, and
// SourceFile is left as it was.
void TSymbolPositionList::RemoveInRange(const TScriptPos& startPos, const TScriptPos& endPos) {
    positions_.erase(std::remove_if(positions_.begin(), positions_.end(),
                                    [&](const TSymbolPosition& p) {
                                        return IsScriptPosInRange(p.ScriptPos, startPos, endPos);
                                    }),
                     positions_.end());
}

// Matches the recorded position exactly, so a column in the middle of a name finds nothing. The
// numbers are compared first, which saves most of the file name comparisons.
TSymbolPosition* TSymbolPositionList::FindAtPosition(int32_t col, int32_t line,
                                                     const UnicodeString& sourceFileName) const {
    for (TSymbolPosition& p : positions_) {
        const TScriptPos& sp = p.ScriptPos;
        if (sp.Line == line && sp.Col == col && sp.IsSourceFile(sourceFileName)) return &p;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// TzodSymbolDictionary

namespace {

// std::less: a total order over unrelated addresses.
bool KeyBefore(const TSymbol* a, const TSymbol* b) noexcept { return std::less<const TSymbol*>()(a, b); }

// The mask must be a power of two minus one. With 64 slots it is 63, and bits 32 to 37 of the
// product choose the slot.
size_t HomeSlot(const TSymbol* key, size_t mask) noexcept {
    // Fibonacci hashing: allocation addresses differ in their middle bits.
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & mask;
}

// Entries (of distinct keys) in KeyBefore's order. A big program's thousands
// of new symbols go by the digits of their addresses: comparison sorting them
// was most of settling. Without memory for that, the plain sort.
template <class TEntry> void SortByKey(std::vector<TEntry>& entries) noexcept {
    auto byKey = [](const TEntry& a, const TEntry& b) { return KeyBefore(a.Key, b.Key); };
    const size_t n = entries.size();
    // Small lists do not repay the extra buffers, and an index beyond 32 bits would not fit TItem.
    if (n < 4096 || n > UINT32_MAX) {
        std::sort(entries.begin(), entries.end(), byKey);
        return;
    }
    try {
        struct TItem {
            uintptr_t Key; // from the lowest address
            uint32_t Index;
        };
        // Keys are taken relative to the lowest address, so the number of passes depends on the
        // spread. A span of 1,000,000 needs two passes of 11 bits, however high the addresses are.
        uintptr_t lo = UINTPTR_MAX, hi = 0;
        for (const TEntry& e : entries) {
            auto k = reinterpret_cast<uintptr_t>(e.Key);
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
        std::vector<TItem> items(n), spare(n);
        for (size_t i = 0; i < n; ++i)
            items[i] = TItem{reinterpret_cast<uintptr_t>(entries[i].Key) - lo, static_cast<uint32_t>(i)};
        constexpr unsigned cDigitBits = 11;
        constexpr size_t cDigits = size_t(1) << cDigitBits;
        const uintptr_t span = hi - lo;
        for (unsigned shift = 0; shift < 64 && (span >> shift) != 0; shift += cDigitBits) {
            size_t start[cDigits] = {};
            for (const TItem& it : items) ++start[(it.Key >> shift) & (cDigits - 1)];
            // Turns the counts into start offsets: counts of 3, 0, 2 become 0, 3, 3.
            size_t sum = 0;
            for (size_t& s : start) {
                size_t count = s;
                s = sum;
                sum += count;
            }
            // Items are placed in their present order, which keeps the pass stable. Otherwise a
            // higher digit would scramble the order made by the lower ones.
            for (const TItem& it : items) spare[start[(it.Key >> shift) & (cDigits - 1)]++] = it;
            items.swap(spare);
        }
        std::vector<TEntry> sorted;
        // The last allocation comes before the first entry is moved. If it fails, the entries are
        // still whole and the plain sort can take over.
        sorted.reserve(n);
        for (const TItem& it : items) sorted.push_back(std::move(entries[it.Index]));
        entries.swap(sorted);
    } catch (const std::bad_alloc&) {
        std::sort(entries.begin(), entries.end(), byKey);
    }
}

} // namespace

TzodSymbolDictionary::~TzodSymbolDictionary() = default;

// Linear probing. The loop ends because InsertSlot keeps at least half of the slots empty, and a
// null key marks such a slot, which is why a null symbol is turned away first.
TzodSymbolDictionary::TSlot* TzodSymbolDictionary::FindSlot(const TSymbol* symbol) const noexcept {
    if (slots_.empty() || symbol == nullptr) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = HomeSlot(symbol, mask);; i = (i + 1) & mask) {
        TSlot& s = slots_[i];
        if (s.Key == symbol) return &s;
        if (s.Key == nullptr) return nullptr;
    }
}

// The key must not be in the table yet; this is not checked, and a duplicate would take a second
// slot.
void TzodSymbolDictionary::InsertSlot(const TSlot& slot) {
    // Keeps the table at most half full: 64 slots take 32 symbols and the 33rd doubles them to
    // 128. An empty table starts here with 64.
    if ((slotsUsed_ + 1) * 2 > slots_.size()) {
        std::vector<TSlot> old(std::max<size_t>(64, slots_.size() * 2), TSlot{nullptr, nullptr, -1});
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        // The home slot depends on the mask, so after growing each key has to be placed again.
        for (const TSlot& s : old) {
            if (s.Key == nullptr) continue;
            size_t i = HomeSlot(s.Key, mask);
            while (slots_[i].Key != nullptr) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }
    const size_t mask = slots_.size() - 1;
    size_t i = HomeSlot(slot.Key, mask);
    while (slots_[i].Key != nullptr) i = (i + 1) & mask;
    slots_[i] = slot;
    ++slotsUsed_;
}

// Other slots may move, so pointers to slots taken before this call are no longer valid.
void TzodSymbolDictionary::EraseSlot(TSlot* slot) noexcept {
    // Backward shift: later members of the probe run move up into the gap,
    // so look-ups never need markers of deleted slots.
    const size_t mask = slots_.size() - 1;
    size_t gap = static_cast<size_t>(slot - slots_.data());
    for (size_t j = (gap + 1) & mask; slots_[j].Key != nullptr; j = (j + 1) & mask) {
        // With 64 slots, a gap at 62 and j at 1, homes 63, 0 and 1 stay, while home 62 must move:
        // a probe starting there would stop at the gap.
        size_t home = HomeSlot(slots_[j].Key, mask);
        // Stays when its home lies cyclically in (gap, j].
        bool stays = gap <= j ? (gap < home && home <= j) : (gap < home || home <= j);
        if (stays) continue;
        slots_[gap] = slots_[j];
        // The moved slot leaves a new gap, which the rest of the run is now measured against.
        gap = j;
    }
    slots_[gap] = TSlot{nullptr, nullptr, -1};
    --slotsUsed_;
}

void TzodSymbolDictionary::SettleSlow() const noexcept {
    std::lock_guard<std::mutex> lock(settleMutex_);
    // Another thread may have settled the lists while this one waited for the lock.
    if (!unsettled_.load(std::memory_order_relaxed)) return;
    auto hole = [](const TEntry& e) { return !e.List; };
    // Holes go before anything else: their keys have left the hash table, so the FindSlot below
    // would return null for them. They may be in either vector.
    if (holes_ > 0) {
        lists_.erase(std::remove_if(lists_.begin(), lists_.end(), hole), lists_.end());
        added_.erase(std::remove_if(added_.begin(), added_.end(), hole), added_.end());
        holes_ = 0;
    }
    if (!added_.empty()) {
        // The indexes into added_ are about to lose their meaning; -1 says that the entry is found
        // by binary search in lists_.
        for (const TEntry& e : added_) FindSlot(e.Key)->Added = -1;
        auto byKey = [](const TEntry& a, const TEntry& b) { return KeyBefore(a.Key, b.Key); };
        SortByKey(added_);
        auto middle = static_cast<std::ptrdiff_t>(lists_.size());
        // Within capacity (see AddSymbol): no allocation.
        for (TEntry& e : added_) lists_.push_back(std::move(e));
        added_.clear();
        // Lists usually come in address order: then there is nothing to merge.
        if (middle > 0 && middle < static_cast<std::ptrdiff_t>(lists_.size()) &&
            KeyBefore(lists_[static_cast<size_t>(middle)].Key, lists_[static_cast<size_t>(middle - 1)].Key))
            std::inplace_merge(lists_.begin(), lists_.begin() + middle, lists_.end(), byKey);
    }
    // The release store publishes the merged vectors to a thread that reads the flag with acquire
    // order.
    unsettled_.store(false, std::memory_order_release);
}

void TzodSymbolDictionary::Clean() noexcept {
    std::lock_guard<std::mutex> lock(settleMutex_);
    // The slots hold plain pointers to the lists, so they go before the lists are released. An
    // empty table makes FindSlot return null at once.
    slots_.clear();
    slotsUsed_ = 0;
    lists_.clear();
    added_.clear();
    holes_ = 0;
    unsettled_.store(false, std::memory_order_release);
}

// The target must be empty. Symbols are shared with the source, position lists are copied.
void TzodSymbolDictionary::CopyFrom(const TzodSymbolDictionary& source) {
    ZOD_ASSERT(slotsUsed_ == 0 && lists_.empty() && added_.empty());
    const int32_t count = source.Count(); // settles the source: its lists come in key order
    // Sized so that InsertSlot never has to grow: 100 symbols need at least 200 slots, which gives
    // 256.
    size_t slots = 64;
    while (slots < 2 * static_cast<size_t>(count)) slots *= 2;
    slots_.assign(slots, TSlot{nullptr, nullptr, -1});
    lists_.reserve(static_cast<size_t>(count));
    for (const TEntry& e : source.lists_) {
        // The source's lists arrive in key order, so appending keeps lists_ sorted and nothing is
        // left to settle.
        lists_.push_back(TEntry{e.Key, TSymbolPositionList::CopyOf(*e.List)});
        InsertSlot(TSlot{e.Key, lists_.back().List.get(), -1});
    }
}

void TzodSymbolDictionary::AddSymbol(TSymbol* symbol, const TScriptPos& pos, TSymbolUsages usages) {
    // Base types are not recorded, so looking one up finds no list.
    if (symbol == nullptr || symbol->IsBaseType()) return;
    TSymbolPositionList* list = FindSymbolPosList(symbol);
    if (list == nullptr) {
        // Keeps the capacity of lists_ above the number of recorded symbols, so that settling,
        // which is noexcept, can move the additions over without allocating. With 16 symbols and a
        // capacity of 16, the next one raises it to 32.
        if (lists_.capacity() <= slotsUsed_)
            lists_.reserve(std::max({size_t(16), 2 * lists_.capacity(), slotsUsed_ + 1}));
        auto created = MakeRef<TSymbolPositionList>(symbol);
        list = created.get();
        added_.push_back(TEntry{symbol, std::move(created)});
        try {
            InsertSlot(TSlot{symbol, list, static_cast<int32_t>(added_.size() - 1)});
        } catch (...) {
            // Without its slot the entry could not be found again, so it is taken back before the
            // exception goes on.
            added_.pop_back();
            throw;
        }
        unsettled_.store(true, std::memory_order_relaxed);
    }
    // The list may be new and still stay empty, since Add ignores a position without line or file.
    list->Add(pos, usages);
}

// Needs no settling: the slot points at the list itself, whichever vector owns it.
TSymbolPositionList* TzodSymbolDictionary::FindSymbolPosList(const TSymbol* symbol) const noexcept {
    TSlot* slot = FindSlot(symbol);
    return slot ? slot->List : nullptr;
}

// A linear search. When several symbols share the name, the one at the lowest address wins, not
// the first in the source.
TSymbolPositionList* TzodSymbolDictionary::FindSymbolPosListByName(const UnicodeString& name) const {
    Settle();
    for (const TEntry& e : lists_)
        if (e.List->Symbol() && LocaleCompareText(e.List->Symbol()->Name, name) == 0) return e.List.get();
    return nullptr;
}

TSymbolPositionList* TzodSymbolDictionary::FindSymbolPosListOfType(const UnicodeString& name,
                                                                   TClass symbolClass) const {
    Settle();
    for (const TEntry& e : lists_) {
        TSymbol* s = e.List->Symbol();
        if (s && s->InheritsFrom(symbolClass) && LocaleCompareText(s->Name, name) == 0) return e.List.get();
    }
    return nullptr;
}

TSymbolPosition* TzodSymbolDictionary::FindSymbolUsage(const TSymbol* symbol, TSymbolUsage usage) const noexcept {
    TSymbolPositionList* list = FindSymbolPosList(symbol);
    return list ? list->FindUsage(usage) : nullptr;
}

TSymbol* TzodSymbolDictionary::FindSymbolAtPosition(int32_t col, int32_t line,
                                                    const UnicodeString& sourceFileName) const {
    Settle();
    for (const TEntry& e : lists_)
        if (e.List->FindAtPosition(col, line, sourceFileName)) return e.List->Symbol();
    return nullptr;
}

namespace {

// Remove calls this in turn, so removing a class also reaches the parameters of its methods.
void removeTableSymbols(TzodSymbolDictionary& dict, const TSymbolTable* table) {
    if (table == nullptr) return;
    for (int32_t i = 0; i < table->Count(); ++i) dict.Remove(table->GetSymbol(i));
}

} // namespace

void TzodSymbolDictionary::Remove(TSymbol* symbol) {
    if (symbol == nullptr) return;
    // The contained symbols go even when the symbol itself was never recorded.
    if (auto* func = As<TFuncSymbol>(symbol)) removeTableSymbols(*this, func->Params.get());
    else if (auto* prop = As<TPropertySymbol>(symbol)) removeTableSymbols(*this, prop->ArrayIndices.get());
    else if (auto* composite = As<TCompositeTypeSymbol>(symbol)) removeTableSymbols(*this, composite->Members.get());
    // Looked up after the members are gone, because erasing their slots may have moved this one.
    TSlot* slot = FindSlot(symbol);
    if (slot == nullptr) return;
    TEntry* entry;
    if (slot->Added >= 0) {
        entry = &added_[static_cast<size_t>(slot->Added)];
    } else {
        // Holes keep their keys, so lists_ is still sorted and the binary search works between
        // settlings.
        auto at = std::lower_bound(lists_.begin(), lists_.end(), symbol,
                                   [](const TEntry& e, const TSymbol* s) { return KeyBefore(e.Key, s); });
        ZOD_ASSERT(at != lists_.end() && at->List.get() == slot->List);
        entry = &*at;
    }
    EraseSlot(slot);
    // The entry stays as a hole. Erasing it now would shift the later ones and spoil the indexes
    // that the slots hold into added_.
    ++holes_;
    unsettled_.store(true, std::memory_order_relaxed);
    // Last: releasing the list ends its positions.
    entry->List.reset();
}

void TzodSymbolDictionary::RemoveInRange(const TScriptPos& startPos, const TScriptPos& endPos) {
    TSourceFile* file = startPos.SourceFile;
    // Both ends must name the same file; otherwise nothing is removed.
    if (file == nullptr || file != endPos.SourceFile) return;
    ForEachList([&](TSymbolPositionList* list) {
        if (list->SourceFile() == file) list->RemoveInRange(startPos, endPos);
    });
}

void TzodSymbolDictionary::EnumerateInRange(const TScriptPos& startPos, const TScriptPos& endPos,
                                            const TSymbolPositionCallback& callback) const {
    if (startPos.SourceFile == nullptr || startPos.SourceFile != endPos.SourceFile) return;
    // By index: the callback may edit the dictionary.
    for (int32_t i = 0; i < Count(); ++i) {
        TSymbolPositionList* list = Items(i);
        for (int32_t j = list->Count() - 1; j >= 0; --j) {
            if (IsScriptPosInRange(list->Items(j)->ScriptPos, startPos, endPos)) {
                // Reported once per symbol, however many of its positions lie in the range. The
                // loop is left right after the callback, which may have removed this very list.
                callback(list->Symbol());
                break;
            }
        }
    }
}

// The old symbol must be recorded at pos; both asserts depend on it.
void TzodSymbolDictionary::ReplaceSymbolAt(TSymbol* oldSymbol, TSymbol* newSymbol, const TScriptPos& pos) {
    TSymbolPositionList* oldList = FindSymbolPosList(oldSymbol);
    ZOD_ASSERT(oldList != nullptr);
    int32_t index = oldList->IndexOfPosition(pos);
    ZOD_ASSERT(index >= 0);
    // Going on would only move the position to the end of its own list.
    if (oldSymbol == newSymbol) return;
    // The usages are read before the old position is deleted. oldList stays valid even if the
    // dictionary grows, since the lists are separate objects. If the new symbol is null or a base
    // type, nothing is added and the position just disappears.
    AddSymbol(newSymbol, pos, oldList->Items(index)->SymbolUsages);
    oldList->Delete(index);
}

void TzodSymbolDictionary::ChangeUsageAt(const TScriptPos& pos, TSymbolUsages addUsages,
                                         TSymbolUsages removeUsages) {
    ForEachList([&](TSymbolPositionList* list) {
        // A list whose positions all lie in another file has none at pos.
        if (list->SourceFile() && list->SourceFile() != pos.SourceFile) return;
        for (int32_t i = 0; i < list->Count(); ++i) {
            TSymbolPosition* p = list->Items(i);
            // Removal comes last, so a usage given in both sets ends up removed.
            if (TScriptPos::Equals(p->ScriptPos, pos)) p->SymbolUsages = (p->SymbolUsages + addUsages) - removeUsages;
        }
    });
}

// ---------------------------------------------------------------------------
// TzodSourceContext

bool TzodSourceContext::IsPositionInContext(int32_t col, int32_t line, const UnicodeString& sourceFileName) const {
    if (!sourceFileName.empty() && !StartPos.IsSourceFile(sourceFileName)) return false;
    // Lines strictly between the ends lie inside whatever the column.
    if (StartPos.Line < line && line < EndPos.Line) return true;
    if (StartPos.Line != EndPos.Line) {
        if (EndPos.SourceFile == nullptr) // still open
            return line > StartPos.Line || (line == StartPos.Line && col >= StartPos.Col);
        if (line == StartPos.Line) return col >= StartPos.Col;
        return line == EndPos.Line && col <= EndPos.Col;
    }
    return line == StartPos.Line && StartPos.Col <= col && col <= EndPos.Col;
}

bool TzodSourceContext::HasParentSymbolOfClass(TClass symbolClass, bool searchParents) const noexcept {
    // The search begins with this context itself; without searchParents it also ends there.
    for (const TzodSourceContext* c = this; c; c = c->Parent) {
        if (c->ParentSym && c->ParentSym->InheritsFrom(symbolClass)) return true;
        if (!searchParents) break;
    }
    return false;
}

TzodSourceContext* TzodSourceContext::FindContextBySymbol(const TSymbol* symbol) noexcept {
    // Pre-order without recursion: nesting depth follows the script.
    std::vector<TzodSourceContext*> pending{this};
    while (!pending.empty()) {
        TzodSourceContext* c = pending.back();
        pending.pop_back();
        if (c->ParentSym == symbol) return c;
        // Pushed in reverse, so that the first sub-context is popped first.
        for (auto it = c->subContexts_.rbegin(); it != c->subContexts_.rend(); ++it) pending.push_back(it->get());
    }
    return nullptr;
}

// Looks at the direct sub-contexts only, not deeper.
TzodSourceContext* TzodSourceContext::FindContextByToken(TTokenType token) const noexcept {
    for (const auto& c : subContexts_)
        if (c->Token == token) return c.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// TzodSourceContextMap

TzodSourceContextMap::~TzodSourceContextMap() {
    // Takes the tree apart level by level so that deep nesting does not
    // recurse through the destructors. A context someone else still holds
    // keeps its sub-contexts.
    std::vector<RefPtr<TzodSourceContext>> pending;
    pending.swap(contexts_);
    current_ = nullptr;
    while (!pending.empty()) {
        RefPtr<TzodSourceContext> c = std::move(pending.back());
        pending.pop_back();
        // With no other holder the sub-contexts move to the work list, and c is destroyed without
        // children at the end of this round.
        if (c->GetRefCount() == 0) {
            for (auto& sub : c->subContexts_) pending.push_back(std::move(sub));
            c->subContexts_.clear();
        }
    }
}

// The new context becomes current, so contexts opened before it is closed nest inside it.
TzodSourceContext* TzodSourceContextMap::OpenContext(const TScriptPos& startPos, TSymbol* parentSym,
                                                     TTokenType token) {
    auto context = MakeRef<TzodSourceContext>(current_, startPos, parentSym, token);
    // The plain pointer is taken before the reference is moved into the tree, which then owns the
    // context.
    TzodSourceContext* result = context.get();
    if (current_) current_->subContexts_.push_back(std::move(context));
    else contexts_.push_back(std::move(context));
    current_ = result;
    return result;
}

void TzodSourceContextMap::CloseContext(const TScriptPos& endPos, TTokenType token) {
    ZOD_ASSERT(current_ != nullptr);
    // A token that does not match the current context closes nothing; ttNone closes it whatever
    // its token.
    if (token != ttNone && token != current_->Token) return;
    current_->EndPos = endPos;
    current_ = current_->Parent;
}

// Goes from the innermost context outwards, giving all open ones the same end.
void TzodSourceContextMap::CloseAllContexts(const TScriptPos& endPos) {
    while (current_) CloseContext(endPos);
}

// The caller must keep the result for ResumeContext. Until then, newly opened contexts start at
// the top level.
TzodSourceContext* TzodSourceContextMap::SuspendContext() noexcept {
    TzodSourceContext* c = current_;
    current_ = nullptr;
    return c;
}

void TzodSourceContextMap::ResumeContext(TzodSourceContext* context) {
    // Contexts opened during the suspension must have been closed again.
    ZOD_ASSERT(current_ == nullptr);
    current_ = context;
}

TzodSourceContext* TzodSourceContextMap::FindContextAt(int32_t col, int32_t line,
                                                       const UnicodeString& sourceFileName) const {
    TzodSourceContext* result = nullptr;
    for (const auto& c : contexts_)
        if (c->IsPositionInContext(col, line, sourceFileName)) {
            result = c.get();
            break;
        }
    while (result) {
        TzodSourceContext* inner = nullptr;
        // No break here: where two sub-contexts meet, say columns 1 to 5 and 5 to 9 of one line,
        // column 5 belongs to both and the later one wins. At the top level the first match is
        // taken.
        for (const auto& sub : result->subContexts_)
            if (sub->IsPositionInContext(col, line, sourceFileName)) inner = sub.get();
        if (inner == nullptr) break;
        result = inner;
    }
    return result;
}

TzodSourceContext* TzodSourceContextMap::FindContextAtPos(const TScriptPos& pos) const {
    // A position without a file passes an empty name, which turns the file check off.
    return FindContextAt(pos.Col, pos.Line, pos.SourceFile ? pos.SourceFile->Name : UnicodeString());
}

// Searches the top-level contexts only, whereas the method of the same name on a context goes
// through its whole subtree.
TzodSourceContext* TzodSourceContextMap::FindContextBySymbol(const TSymbol* symbol) const noexcept {
    for (const auto& c : contexts_)
        if (c->ParentSym == symbol) return c.get();
    return nullptr;
}

void TzodSourceContextMap::EnumerateContextsOfSymbol(const TSymbol* symbol,
                                                     const TzodSourceContextCallback& callback) const {
    std::vector<TzodSourceContext*> pending;
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) pending.push_back(it->get());
    while (!pending.empty()) {
        TzodSourceContext* c = pending.back();
        pending.pop_back();
        // A context is reported before its sub-contexts, and siblings in the order they were
        // opened.
        if (c->ParentSym == symbol) callback(c);
        for (auto it = c->subContexts_.rbegin(); it != c->subContexts_.rend(); ++it) pending.push_back(it->get());
    }
}

// ---------------------------------------------------------------------------
// TScriptSourceList

TScriptSourceList::~TScriptSourceList() { Clear(); }

TSourceFile* TScriptSourceList::Add(const UnicodeString& name, const UnicodeString& code,
                                    TScriptSourceType sourceType) {
    // A known name returns its existing file; the new code and source type are ignored.
    if (TScriptSourceItem* existing = FindScriptSourceItem(name)) return existing->SourceFile.get();
    auto item = MakeRef<TScriptSourceItem>(name, MakeRef<TSourceFile>(name, code), sourceType);
    TScriptSourceItem* added = item.get();
    items_.push_back(std::move(item));
    // A later main script under another name takes the place of the earlier one.
    if (sourceType == stMain) mainScript_ = added;
    return added->SourceFile.get();
}

TScriptSourceItem* TScriptSourceList::FindScriptSourceItem(const UnicodeString& name) const noexcept {
    int32_t i = IndexOf(name);
    return i >= 0 ? items_[static_cast<size_t>(i)].get() : nullptr;
}

int32_t TScriptSourceList::IndexOf(const UnicodeString& name) const noexcept {
    for (size_t i = 0; i < items_.size(); ++i)
        if (FastSameText(items_[i]->Name, name)) return static_cast<int32_t>(i);
    return -1;
}

void TScriptSourceList::Clear() noexcept {
    // The pointer refers to an item of the list, so it is reset before the items go. They are
    // released from the local vector, when items_ is already empty.
    mainScript_ = nullptr;
    std::vector<RefPtr<TScriptSourceItem>> items;
    items.swap(items_);
}

} // namespace zod
