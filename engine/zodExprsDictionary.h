// What a compiled program knows about its source text for the tools around
// the compiler: the symbol dictionary (every declaration, implementation and
// use of every symbol with its position), the source context map (the tree
// of nested regions of the source) and the list of sources the compilation
// read.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "zodBase.h"
#include "zodErrors.h"
#include "zodString.h"
#include "zodTokenizer.h"
#include "zodUtilsContainers.h"

namespace zod {

class TSymbol;
class TSymbolTable;

namespace detail {

// Walks Owner's Items from the last to the first. The index is clamped to
// the count before every step, so deleting the current item (or any others)
// inside the loop neither reads past the end nor visits an item twice when
// only the current one went away.
template <class Owner>
class TCountDownIterator {
public:
    TCountDownIterator(const Owner* owner, int32_t index) noexcept : owner_(owner), index_(index) {}
    auto operator*() const { return owner_->Items(index_); }
    TCountDownIterator& operator++() noexcept {
        index_ = std::min(index_, owner_->Count()) - 1;
        return *this;
    }
    bool operator==(const TCountDownIterator& other) const noexcept { return index_ == other.index_; }

private:
    const Owner* owner_;
    int32_t index_;
};

template <class Owner>
class TCountDownRange {
public:
    explicit TCountDownRange(const Owner* owner) noexcept : owner_(owner) {}
    TCountDownIterator<Owner> begin() const noexcept { return {owner_, owner_->Count() - 1}; }
    TCountDownIterator<Owner> end() const noexcept { return {owner_, -1}; }

private:
    const Owner* owner_;
};

} // namespace detail

// ---------------------------------------------------------------------------
// Symbol dictionary

// The order is part of the interface: usage sets are bit sets over it.
enum TSymbolUsage : uint8_t {
    suReserved, // never recorded by the compiler
    suDeclaration,
    suImplementation,
    suReference,
    suRead,
    suWrite,
    suImplicit,
    suRTTI,
};

// A set of usages in one byte, bit n for usage n.
struct TSymbolUsages {
    uint8_t Bits = 0;

    constexpr TSymbolUsages() noexcept = default;
    constexpr TSymbolUsages(TSymbolUsage usage) noexcept : Bits(BitOf(usage)) {}
    constexpr TSymbolUsages(std::initializer_list<TSymbolUsage> usages) noexcept {
        for (TSymbolUsage u : usages) Bits = static_cast<uint8_t>(Bits | BitOf(u));
    }
    static constexpr TSymbolUsages FromBits(uint8_t bits) noexcept {
        TSymbolUsages s;
        s.Bits = bits;
        return s;
    }

    // A value outside the enumeration is in no set.
    constexpr bool Contains(TSymbolUsage usage) const noexcept { return (Bits & BitOf(usage)) != 0; }
    constexpr bool Intersects(TSymbolUsages other) const noexcept { return (Bits & other.Bits) != 0; }
    constexpr bool Empty() const noexcept { return Bits == 0; }

    friend constexpr TSymbolUsages operator+(TSymbolUsages a, TSymbolUsages b) noexcept {
        return FromBits(static_cast<uint8_t>(a.Bits | b.Bits));
    }
    friend constexpr TSymbolUsages operator-(TSymbolUsages a, TSymbolUsages b) noexcept {
        return FromBits(static_cast<uint8_t>(a.Bits & ~b.Bits));
    }
    friend constexpr TSymbolUsages operator*(TSymbolUsages a, TSymbolUsages b) noexcept {
        return FromBits(static_cast<uint8_t>(a.Bits & b.Bits));
    }
    constexpr TSymbolUsages& operator+=(TSymbolUsages o) noexcept { return *this = *this + o; }
    constexpr TSymbolUsages& operator-=(TSymbolUsages o) noexcept { return *this = *this - o; }
    friend constexpr bool operator==(TSymbolUsages a, TSymbolUsages b) noexcept { return a.Bits == b.Bits; }

private:
    static constexpr uint8_t BitOf(TSymbolUsage u) noexcept {
        return u <= suRTTI ? static_cast<uint8_t>(1u << u) : uint8_t(0);
    }
};

struct TSymbolPosition {
    TScriptPos ScriptPos;
    TSymbolUsages SymbolUsages;
};

// p lies in the same file as a and b and between them, both ends included.
inline bool IsScriptPosInRange(const TScriptPos& p, const TScriptPos& a, const TScriptPos& b) noexcept {
    return TScriptPos::IsBeforeOrEqual(a, p) && TScriptPos::IsBeforeOrEqual(p, b);
}

// The recorded positions of one symbol, in recording order. Positions are
// stored in place (a block per position cost more than the position), so a
// position handed out moves once positions are added or deleted.
class TSymbolPositionList : public TRefCountedObject {
    ZOD_CLASS(TSymbolPositionList, TRefCountedObject)
public:
    explicit TSymbolPositionList(TSymbol* symbol) noexcept : symbol_(symbol) {}
    // The same symbol and positions as source.
    static RefPtr<TSymbolPositionList> CopyOf(const TSymbolPositionList& source);

    TSymbol* Symbol() const noexcept { return symbol_; }
    // The file of every position; null once positions lie in two files (or
    // while there are none).
    TSourceFile* SourceFile() const noexcept { return sourceFile_; }

    // Positions with a line below 1 or without a source file are ignored.
    void Add(const TScriptPos& pos, TSymbolUsages usages);
    void Delete(int32_t index);
    void Clear() noexcept;
    int32_t Count() const noexcept { return static_cast<int32_t>(positions_.size()); }
    TSymbolPosition* Items(int32_t index) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(positions_.size()));
        return &positions_[static_cast<size_t>(index)];
    }
    TSymbolPosition* operator[](int32_t index) const noexcept { return Items(index); }

    // The first position having the usage, null when none.
    TSymbolPosition* FindUsage(TSymbolUsage usage) const noexcept;
    // The first position sharing any of the usages, null when none.
    TSymbolPosition* FindAnyUsage(TSymbolUsages usages) const noexcept;
    // Index of the position equal in line, column and file; -1 when none.
    int32_t IndexOfPosition(const TScriptPos& pos) const noexcept;
    // Deletes the positions from startPos to endPos inclusive.
    void RemoveInRange(const TScriptPos& startPos, const TScriptPos& endPos);
    // The first position at exactly that column and line in a file of that
    // name (ignoring case), null when none.
    TSymbolPosition* FindAtPosition(int32_t col, int32_t line, const UnicodeString& sourceFileName) const;

    // The last position first.
    detail::TCountDownRange<TSymbolPositionList> GetEnumerator() const noexcept {
        return detail::TCountDownRange<TSymbolPositionList>(this);
    }
    auto begin() const noexcept { return GetEnumerator().begin(); }
    auto end() const noexcept { return GetEnumerator().end(); }

protected:
    ~TSymbolPositionList() override = default;

private:
    TSymbol* symbol_;
    TSourceFile* sourceFile_ = nullptr;
    // Mutable: the readers hand out positions to edit, as a list of
    // pointers would.
    mutable std::vector<TSymbolPosition> positions_;
};

using TSymbolPositionCallback = std::function<void(TSymbol* symbol)>;

class TzodSymbolDictionary : public TObject {
    ZOD_CLASS(TzodSymbolDictionary, TObject)
public:
    TzodSymbolDictionary() = default;
    TzodSymbolDictionary(const TzodSymbolDictionary&) = delete;
    TzodSymbolDictionary& operator=(const TzodSymbolDictionary&) = delete;
    ~TzodSymbolDictionary() override;

    // The compiler's recording operation. A nil symbol and base types are
    // not recorded; otherwise the symbol gets a list even when the position
    // itself is ignored (see TSymbolPositionList::Add).
    void AddSymbol(TSymbol* symbol, const TScriptPos& pos, TSymbolUsages usages);

    TSymbolPositionList* FindSymbolPosList(const TSymbol* symbol) const noexcept;
    // The first list, in list order, whose symbol has that name ignoring case.
    TSymbolPositionList* FindSymbolPosListByName(const UnicodeString& name) const;
    // The same, for a symbol of that class (or a descendant).
    TSymbolPositionList* FindSymbolPosListOfType(const UnicodeString& name, TClass symbolClass) const;
    TSymbolPosition* FindSymbolUsage(const TSymbol* symbol, TSymbolUsage usage) const noexcept;
    // The first symbol, in list order, recorded at exactly that place.
    TSymbol* FindSymbolAtPosition(int32_t col, int32_t line, const UnicodeString& sourceFileName) const;

    // Removes the symbol's list and, first, those of its parameters, index
    // parameters or members, recursively. A symbol without a list is no
    // error.
    void Remove(TSymbol* symbol);
    // Only when both ends lie in one file, and only from lists whose
    // positions all lie in that file.
    void RemoveInRange(const TScriptPos& startPos, const TScriptPos& endPos);
    // Only when both ends lie in one file: once per symbol, in list order,
    // that has a position in the range.
    void EnumerateInRange(const TScriptPos& startPos, const TScriptPos& endPos,
                          const TSymbolPositionCallback& callback) const;
    // Moves the position recorded for oldSymbol at pos to newSymbol, usages
    // and all. The position must be recorded (assertion).
    void ReplaceSymbolAt(TSymbol* oldSymbol, TSymbol* newSymbol, const TScriptPos& pos);
    // Every position equal to pos, in any list:
    // usages := (usages + addUsages) - removeUsages.
    void ChangeUsageAt(const TScriptPos& pos, TSymbolUsages addUsages, TSymbolUsages removeUsages);

    // Lists in order of their symbols' identities.
    int32_t Count() const noexcept {
        Settle();
        return static_cast<int32_t>(lists_.size());
    }
    TSymbolPositionList* Items(int32_t index) const noexcept {
        Settle();
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(lists_.size()));
        return lists_[static_cast<size_t>(index)].List.get();
    }
    TSymbolPositionList* operator[](int32_t index) const noexcept { return Items(index); }
    // The last list first.
    detail::TCountDownRange<TzodSymbolDictionary> GetEnumerator() const noexcept {
        return detail::TCountDownRange<TzodSymbolDictionary>(this);
    }
    auto begin() const noexcept { return GetEnumerator().begin(); }
    auto end() const noexcept { return GetEnumerator().end(); }
    // Frees all lists.
    void Clean() noexcept;
    // Copies every list of source (lists and positions of its own, in the
    // same order) into this dictionary, which must be empty (assertion).
    void CopyFrom(const TzodSymbolDictionary& source);

private:
    // Adding into a sorted vector and erasing from it moved half of it per
    // symbol, quadratic for large programs. Look-ups go through the index;
    // new lists wait unsorted and removed ones leave a hole (the list itself
    // is released at once), until something asks for the order: then the
    // holes are closed and the new lists merged in, once for a whole batch.
    struct TEntry {
        const TSymbol* Key;
        RefPtr<TSymbolPositionList> List; // null: removed
    };
    // Open addressing over the symbols' addresses; a null key is free.
    struct TSlot {
        const TSymbol* Key;
        TSymbolPositionList* List;
        int32_t Added; // index in added_, -1 once in lists_
    };

    void Settle() const noexcept {
        if (unsettled_.load(std::memory_order_acquire)) SettleSlow();
    }
    void SettleSlow() const noexcept;
    TSlot* FindSlot(const TSymbol* symbol) const noexcept;
    void InsertSlot(const TSlot& slot);
    void EraseSlot(TSlot* slot) noexcept;
    // Calls f on every list, in no particular order.
    template <class F>
    void ForEachList(F&& f) const {
        for (const TEntry& e : lists_)
            if (e.List) f(e.List.get());
        for (const TEntry& e : added_)
            if (e.List) f(e.List.get());
    }

    // Sorted by key; its capacity always holds every list, so settling
    // never allocates.
    mutable std::vector<TEntry> lists_;
    mutable std::vector<TEntry> added_;
    mutable std::vector<TSlot> slots_; // a power of two long, at most half full
    size_t slotsUsed_ = 0;
    mutable int32_t holes_ = 0;
    // Readers may settle from several threads at once.
    mutable std::atomic<bool> unsettled_{false};
    mutable std::mutex settleMutex_;
};

// ---------------------------------------------------------------------------
// Source context map

class TzodSourceContext : public TRefCountedObject {
    ZOD_CLASS(TzodSourceContext, TRefCountedObject)
public:
    TzodSourceContext(TzodSourceContext* parent, const TScriptPos& startPos, TSymbol* parentSym,
                      TTokenType token) noexcept
        : Parent(parent), ParentSym(parentSym), Token(token), StartPos(startPos) {}

    TzodSourceContext* Parent = nullptr; // enclosing context; null at the top
    TSymbol* ParentSym = nullptr;        // not owned
    TTokenType Token = ttNone;           // the token that opened the context
    TScriptPos StartPos;
    TScriptPos EndPos;                   // without source file while open
    TSymbolTable* LocalTable = nullptr;  // not owned

    // Start and end columns belong to the context. With a file name, the
    // start position's file must have that name (ignoring case).
    bool IsPositionInContext(int32_t col, int32_t line, const UnicodeString& sourceFileName) const;
    // Its parent symbol is of that class; with searchParents, or any
    // enclosing context's.
    bool HasParentSymbolOfClass(TClass symbolClass, bool searchParents) const noexcept;
    // Itself when it belongs to the symbol, else the first match depth-first.
    TzodSourceContext* FindContextBySymbol(const TSymbol* symbol) noexcept;
    // The first direct sub-context opened by that token.
    TzodSourceContext* FindContextByToken(TTokenType token) const noexcept;

    int32_t Count() const noexcept { return static_cast<int32_t>(subContexts_.size()); }
    // In order of opening.
    TzodSourceContext* SubContexts(int32_t index) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(subContexts_.size()));
        return subContexts_[static_cast<size_t>(index)].get();
    }

protected:
    ~TzodSourceContext() override = default;

private:
    friend class TzodSourceContextMap;
    std::vector<RefPtr<TzodSourceContext>> subContexts_;
};

using TzodSourceContextCallback = std::function<void(TzodSourceContext* context)>;

class TzodSourceContextMap : public TObject {
    ZOD_CLASS(TzodSourceContextMap, TObject)
public:
    TzodSourceContextMap() = default;
    TzodSourceContextMap(const TzodSourceContextMap&) = delete;
    TzodSourceContextMap& operator=(const TzodSourceContextMap&) = delete;
    ~TzodSourceContextMap() override;

    // The innermost open context, null when none is open.
    TzodSourceContext* Current() const noexcept { return current_; }

    // A new context inside Current (at the top level when none is open),
    // which becomes Current.
    TzodSourceContext* OpenContext(const TScriptPos& startPos, TSymbol* parentSym, TTokenType token);
    // Closes Current at endPos, unless token is given and differs from the
    // one that opened it. A context must be open (assertion).
    void CloseContext(const TScriptPos& endPos, TTokenType token = ttNone);
    void CloseAllContexts(const TScriptPos& endPos);
    // Takes the open contexts aside (Current becomes null) while another
    // source is read, and puts them back; nothing may be open on resuming
    // (assertion).
    TzodSourceContext* SuspendContext() noexcept;
    void ResumeContext(TzodSourceContext* context);

    // The innermost context containing the position: among overlapping
    // siblings the last wins. Null when no top-level context contains it.
    TzodSourceContext* FindContextAt(int32_t col, int32_t line, const UnicodeString& sourceFileName) const;
    // A position without source file ignores file names.
    TzodSourceContext* FindContextAtPos(const TScriptPos& pos) const;
    // The first top-level context belonging to the symbol.
    TzodSourceContext* FindContextBySymbol(const TSymbol* symbol) const noexcept;
    // Every context belonging to the symbol, at any depth, depth-first
    // pre-order.
    void EnumerateContextsOfSymbol(const TSymbol* symbol, const TzodSourceContextCallback& callback) const;

    // The top level.
    int32_t Count() const noexcept { return static_cast<int32_t>(contexts_.size()); }
    TzodSourceContext* Items(int32_t index) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(contexts_.size()));
        return contexts_[static_cast<size_t>(index)].get();
    }

private:
    std::vector<RefPtr<TzodSourceContext>> contexts_;
    TzodSourceContext* current_ = nullptr;
};

// ---------------------------------------------------------------------------
// Source list

// Kinds of sources a compilation reads. stMain, stUnit and stInclude are
// recorded in the source list; stUnitNamespace and stRecompile are kinds of
// reading only.
enum TScriptSourceType : uint8_t {
    stMain = 0,
    stUnit = 1,
    stUnitNamespace = 2,
    stInclude = 3,
    stRecompile = 4,
};

class TScriptSourceItem : public TRefCountedObject {
    ZOD_CLASS(TScriptSourceItem, TRefCountedObject)
public:
    TScriptSourceItem(const UnicodeString& name, RefPtr<TSourceFile> sourceFile, TScriptSourceType sourceType)
        : Name(name), SourceFile(std::move(sourceFile)), SourceType(sourceType) {}

    UnicodeString Name;
    RefPtr<TSourceFile> SourceFile;
    TScriptSourceType SourceType;

protected:
    ~TScriptSourceItem() override = default;
};

class TScriptSourceList : public TObject {
    ZOD_CLASS(TScriptSourceList, TObject)
public:
    TScriptSourceList() = default;
    TScriptSourceList(const TScriptSourceList&) = delete;
    TScriptSourceList& operator=(const TScriptSourceList&) = delete;
    ~TScriptSourceList() override;

    // The source file of that name (ignoring case): an existing one is
    // answered as it is, without taking the new code.
    TSourceFile* Add(const UnicodeString& name, const UnicodeString& code, TScriptSourceType sourceType);
    TScriptSourceItem* FindScriptSourceItem(const UnicodeString& name) const noexcept;
    int32_t IndexOf(const UnicodeString& name) const noexcept;
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    TScriptSourceItem* Items(int32_t index) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(items_.size()));
        return items_[static_cast<size_t>(index)].get();
    }
    // The item of the main module, null when none.
    TScriptSourceItem* MainScript() const noexcept { return mainScript_; }
    void Clear() noexcept;

private:
    std::vector<RefPtr<TScriptSourceItem>> items_;
    TScriptSourceItem* mainScript_ = nullptr;
};

} // namespace zod
