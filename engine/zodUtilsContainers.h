// Containers of the engine: tight lists and stacks for the many tiny
// collections of a syntax tree, the chunked integer stack of the data stack,
// an index-driven quicksort and the generic lists, stacks, hashes and queue.
// Nothing here locks; each container is used by one thread at a time unless
// its owner locks. The generic containers do not check indexes (only debug
// builds assert): callers keep them in range.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "zodBase.h"
#include "zodString.h"

#ifndef ZOD_DEBUG_ASSERT
#ifdef NDEBUG
#define ZOD_DEBUG_ASSERT(cond) static_cast<void>(0)
#else
#define ZOD_DEBUG_ASSERT(cond) ZOD_ASSERT(cond)
#endif
#endif

namespace zod {

// ---------------------------------------------------------------------------
// Hash codes

// The text hash shared with string interning: seed = length, then for each
// UTF-16 unit h = (h xor unit) * 16777619 in 32-bit wrap-around arithmetic.
// The raw value may be 0 (the empty text, or "\x01"): containers that mark
// empty buckets with 0 pass it through NonZeroHashCode.
inline uint32_t SimpleStringHash(const char16_t* p, int32_t n) noexcept {
    uint32_t h = static_cast<uint32_t>(n);
    for (int32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}
inline uint32_t SimpleStringHash(const UnicodeString& s) noexcept { return SimpleStringHash(s.data(), s.length()); }

// 0 marks an empty bucket, so a code of 0 is stored as 1. Lookups map the
// same way, so such items stay findable; they only share probes with code 1.
constexpr uint32_t NonZeroHashCode(uint32_t h) noexcept { return h ? h : 1u; }

namespace detail {
// Releases an object the way its class requires: reference-counted objects
// through TRefCountedObject::Free, other TObjects are destroyed.
template <class T> inline void FreeObject(T* o) noexcept {
    if constexpr (std::is_base_of_v<TRefCountedObject, T>) TRefCountedObject::Free(o);
    else delete o;
}
// Next capacity of a growth formula, refusing sizes beyond int32.
inline int32_t CheckedCapacity(int64_t n) {
    if (n > INT32_MAX) throw std::bad_alloc();
    return static_cast<int32_t>(n);
}
} // namespace detail

// ---------------------------------------------------------------------------
// TTightList: no array for 0 and 1 items, an array of exactly count items
// from two on, growing one slot at a time (memory before speed). Items are
// compared by identity; whether they are owned is the holder's decision
// (Clear forgets them, FreeItems releases them).

ZOD_EXCEPTION(ETightListOutOfBound, Exception);

class TTightList {
public:
    TTightList() noexcept { list_.item = nullptr; }
    TTightList(const TTightList&) = delete;
    TTightList& operator=(const TTightList&) = delete;
    TTightList(TTightList&& o) noexcept : list_(o.list_), count_(o.count_) {
        o.list_.item = nullptr;
        o.count_ = 0;
    }
    TTightList& operator=(TTightList&& o) noexcept {
        if (this != &o) {
            Clear();
            list_ = o.list_;
            count_ = o.count_;
            o.list_.item = nullptr;
            o.count_ = 0;
        }
        return *this;
    }
    ~TTightList() { Clear(); }

    int32_t Count() const noexcept { return count_; }
    TRefCountedObject* operator[](int32_t index) const {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(count_));
        return count_ == 1 ? list_.item : list_.array[index];
    }
    // The items as a contiguous run (the inline slot when there is one item).
    TRefCountedObject* const* List() const noexcept { return count_ == 1 ? &list_.item : list_.array; }
    TRefCountedObject* const* begin() const noexcept { return List(); }
    TRefCountedObject* const* end() const noexcept { return List() + count_; }

    int32_t Add(TRefCountedObject* item);
    void Insert(int32_t index, TRefCountedObject* item);
    void Delete(int32_t index);
    int32_t IndexOf(const TRefCountedObject* item) const noexcept;
    int32_t Remove(const TRefCountedObject* item);
    void MoveItem(int32_t curIndex, int32_t newIndex);
    void Exchange(int32_t index1, int32_t index2);
    void Assign(const TTightList& other);
    // Forget the items and free the array; the items are untouched.
    void Clear() noexcept {
        if (count_ >= 2) std::free(list_.array);
        list_.item = nullptr;
        count_ = 0;
    }
    void Free() noexcept { Clear(); }
    // TRefCountedObject::Free on every item, last to first, then Clear.
    void FreeItems() noexcept;

private:
    [[noreturn]] static void RaiseOutOfBound();

    union {
        TRefCountedObject* item;   // count 1
        TRefCountedObject** array; // count >= 2
    } list_;
    int32_t count_ = 0;
};

// Typed view of a TTightList so that callers need no casts. T derives from
// TRefCountedObject.
template <class T>
class TTightListOf {
public:
    class const_iterator {
    public:
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        explicit const_iterator(TRefCountedObject* const* p) noexcept : p_(p) {}
        T* operator*() const noexcept { return static_cast<T*>(*p_); }
        const_iterator& operator++() noexcept { ++p_; return *this; }
        const_iterator operator++(int) noexcept { const_iterator r = *this; ++p_; return r; }
        bool operator==(const const_iterator& o) const noexcept { return p_ == o.p_; }

    private:
        TRefCountedObject* const* p_ = nullptr;
    };

    int32_t Count() const noexcept { return list_.Count(); }
    T* operator[](int32_t index) const { return static_cast<T*>(list_[index]); }
    const_iterator begin() const noexcept { return const_iterator(list_.begin()); }
    const_iterator end() const noexcept { return const_iterator(list_.end()); }

    int32_t Add(T* item) { return list_.Add(item); }
    void Insert(int32_t index, T* item) { list_.Insert(index, item); }
    void Delete(int32_t index) { list_.Delete(index); }
    int32_t IndexOf(const T* item) const noexcept { return list_.IndexOf(item); }
    int32_t Remove(const T* item) { return list_.Remove(item); }
    void MoveItem(int32_t curIndex, int32_t newIndex) { list_.MoveItem(curIndex, newIndex); }
    void Exchange(int32_t index1, int32_t index2) { list_.Exchange(index1, index2); }
    void Assign(const TTightListOf& other) { list_.Assign(other.list_); }
    void Clear() noexcept { list_.Clear(); }
    void Free() noexcept { list_.Free(); }
    void FreeItems() noexcept { list_.FreeItems(); }

    TTightList& Untyped() noexcept { return list_; }
    const TTightList& Untyped() const noexcept { return list_; }

private:
    TTightList list_;
};

// ---------------------------------------------------------------------------
// TTightStack: pointer-sized stack growing by half plus 8. Push, Pop and Peek
// are inline; the array is kept until Free.

template <class T = TRefCountedObject*>
class TTightStack {
    static_assert(std::is_trivially_copyable_v<T>, "TTightStack holds trivially copyable values");

public:
    TTightStack() noexcept = default;
    TTightStack(const TTightStack&) = delete;
    TTightStack& operator=(const TTightStack&) = delete;
    ~TTightStack() { Free(); }

    void Push(T item) {
        if (count_ == capacity_) Grow();
        list_[count_++] = item;
    }
    // Removes the top and returns it.
    T Pop() noexcept {
        ZOD_DEBUG_ASSERT(count_ > 0);
        return list_[--count_];
    }
    T Peek() const noexcept {
        ZOD_DEBUG_ASSERT(count_ > 0);
        return list_[count_ - 1];
    }
    // Items from the bottom (0 is the oldest).
    T& operator[](int32_t index) noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(count_));
        return list_[index];
    }
    const T& operator[](int32_t index) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(count_));
        return list_[index];
    }
    int32_t Count() const noexcept { return count_; }
    int32_t Capacity() const noexcept { return capacity_; }
    void Clear() noexcept { count_ = 0; }
    void Free() noexcept {
        std::free(list_);
        list_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }
    void Grow() {
        int32_t n = detail::CheckedCapacity(int64_t(capacity_) + capacity_ / 2 + 8);
        void* p = std::realloc(list_, sizeof(T) * static_cast<size_t>(n));
        if (!p) throw std::bad_alloc();
        list_ = static_cast<T*>(p);
        capacity_ = n;
    }

private:
    T* list_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// ---------------------------------------------------------------------------
// TSimpleIntegerStack: 32-bit integers in chunks of 14, the first chunk inside
// the object, one spare chunk kept so that pushing and popping across a chunk
// boundary does not allocate each time.

constexpr int32_t cSimpleIntegerStackChunkSize = 14;

struct TSimpleIntegerStackChunk {
    int32_t Data[cSimpleIntegerStackChunkSize];
    TSimpleIntegerStackChunk* Prev; // nullptr for the first chunk
};

class TSimpleIntegerStack : public TObject {
    ZOD_CLASS(TSimpleIntegerStack, TObject)
public:
    TSimpleIntegerStack() noexcept : chunk_(&baseChunk_) {}
    // The current chunk may point at the object's own first chunk: no copies.
    TSimpleIntegerStack(const TSimpleIntegerStack&) = delete;
    TSimpleIntegerStack& operator=(const TSimpleIntegerStack&) = delete;
    ~TSimpleIntegerStack() override { Clear(); }

    // Construction is already cheap (a few stores), so this just constructs.
    static std::unique_ptr<TSimpleIntegerStack> Allocate() { return std::make_unique<TSimpleIntegerStack>(); }

    void Push(int32_t value) {
        if (chunkIndex_ == cSimpleIntegerStackChunkSize - 1) Grow();
        else ++chunkIndex_;
        chunk_->Data[chunkIndex_] = value;
        ++count_;
    }
    void Pop() noexcept {
        ZOD_DEBUG_ASSERT(count_ > 0);
        if (chunkIndex_ < 1) Shrink();
        else --chunkIndex_;
        --count_;
    }
    int32_t Peek() const noexcept {
        ZOD_DEBUG_ASSERT(count_ > 0);
        return chunk_->Data[chunkIndex_];
    }
    int32_t Count() const noexcept { return count_; }
    // Frees the spare and every chunk back to the first one.
    void Clear() noexcept;

private:
    void Grow();
    void Shrink() noexcept;

    TSimpleIntegerStackChunk* chunk_;
    int32_t chunkIndex_ = -1;
    int32_t count_ = 0;
    TSimpleIntegerStackChunk* spare_ = nullptr;
    TSimpleIntegerStackChunk baseChunk_{{}, nullptr};
};

// ---------------------------------------------------------------------------
// TCallStackEntries: the pointers an execution keeps per running call, two per
// frame. A call pushes its pair with one room check, and growth stays out of
// line, so the push is a few stores on every call.

class TCallStackEntries {
public:
    TCallStackEntries() = default;
    TCallStackEntries(const TCallStackEntries&) = delete;
    TCallStackEntries& operator=(const TCallStackEntries&) = delete;

    size_t size() const noexcept { return static_cast<size_t>(top_ - storage_.data()); }
    bool empty() const noexcept { return top_ == storage_.data(); }
    void* back() const noexcept {
        ZOD_DEBUG_ASSERT(!empty());
        return top_[-1];
    }
    void* operator[](size_t i) const noexcept {
        ZOD_DEBUG_ASSERT(i < size());
        return storage_[i];
    }
    void push_back(void* p) {
        if (top_ == end_) Grow(1);
        *top_++ = p;
    }
    void pop_back() noexcept {
        ZOD_DEBUG_ASSERT(!empty());
        --top_;
    }
    [[gnu::always_inline]] void PushPair(void* first, void* second) {
        // Through a local: the stores could otherwise be taken to change top_.
        void** top = top_;
        if (end_ - top < 2) {
            Grow(2);
            top = top_;
        }
        top[0] = first;
        top[1] = second;
        top_ = top + 2;
    }
    void PopPair() noexcept {
        ZOD_DEBUG_ASSERT(size() >= 2);
        top_ -= 2;
    }
    // The number of pairs.
    int32_t Frames() const noexcept { return static_cast<int32_t>(size() / 2); }

private:
    void Grow(size_t more);

    std::vector<void*> storage_;
    void** top_ = nullptr;
    void** end_ = nullptr;
};

// ---------------------------------------------------------------------------
// Quicksort over indexes: the data stays with the caller, which supplies
// compare (index1, index2) -> negative, zero or positive, and swap (index1,
// index2). Indexes are inclusive.
//
// Any comparer is safe: the scans are bounded to the range, so a comparer
// that contradicts itself (always "less", random answers) still ends with a
// permutation, every index passed to the callbacks within [low, high]. The
// pending right-hand parts are kept on an explicit stack instead of the call
// stack, in the same order, so a degenerate comparer cannot overflow it.
// Such a comparer peels one element per partition; after 4 log2(n) levels a
// range is heap-sorted instead (well beyond the depth of ordinary inputs), so
// no comparer costs more than some n log n calls.

template <class Compare, class Swap>
void IndexQuickSort(int32_t minIndex, int32_t maxIndex, Compare&& compare, Swap&& swap) {
    struct Range {
        int64_t low, high;
        int32_t depth;
    };
    constexpr int cLocalRanges = 64;
    Range local[cLocalRanges];
    std::vector<Range> spilled;
    int count = 0;
    auto push = [&](int64_t lo, int64_t hi, int32_t d) {
        if (count < cLocalRanges) local[count] = {lo, hi, d};
        else spilled.push_back({lo, hi, d});
        ++count;
    };
    auto pop = [&](int64_t& lo, int64_t& hi, int32_t& d) {
        if (count == 0) return false;
        --count;
        Range r;
        if (count < cLocalRanges) r = local[count];
        else {
            r = spilled.back();
            spilled.pop_back();
        }
        lo = r.low;
        hi = r.high;
        d = r.depth;
        return true;
    };
    auto cmp = [&](int64_t a, int64_t b) { return compare(static_cast<int32_t>(a), static_cast<int32_t>(b)); };
    auto swp = [&](int64_t a, int64_t b) { swap(static_cast<int32_t>(a), static_cast<int32_t>(b)); };
    auto heapSort = [&](int64_t lo, int64_t hi) {
        const int64_t n = hi - lo + 1;
        auto sift = [&](int64_t root, int64_t end) {
            for (;;) {
                int64_t child = 2 * root + 1;
                if (child >= end) return;
                if (child + 1 < end && cmp(lo + child, lo + child + 1) < 0) ++child;
                if (cmp(lo + root, lo + child) >= 0) return;
                swp(lo + root, lo + child);
                root = child;
            }
        };
        for (int64_t start = n / 2; start-- > 0;) sift(start, n);
        for (int64_t end = n - 1; end > 0; --end) {
            swp(lo, lo + end);
            sift(0, end);
        }
    };

    int64_t low = minIndex, high = maxIndex;
    int32_t depth = 0;
    for (int64_t n = high - low + 1; n > 1; n >>= 1) depth += 4;
    bool entering = true; // a fresh (sub)range: small sizes are handled directly
    for (;;) {
        if (entering) {
            int64_t n = high - low;
            if (n < 3) {
                if (n == 1) {
                    if (cmp(low, high) > 0) swp(low, high);
                } else if (n == 2) {
                    int64_t m = low + 1;
                    if (cmp(low, m) > 0) swp(low, m);
                    if (cmp(m, high) > 0) {
                        swp(m, high);
                        if (cmp(low, m) > 0) swp(low, m);
                    }
                }
                if (!pop(low, high, depth)) return;
                entering = false;
                continue;
            }
        }
        if (depth <= 0) {
            heapSort(low, high);
            if (!pop(low, high, depth)) return;
            entering = false;
            continue;
        }
        --depth;
        int64_t i = low, j = high, p = low + (high - low) / 2;
        do {
            while (i < high && cmp(i, p) < 0) ++i;
            while (j > low && cmp(j, p) > 0) --j;
            if (i <= j) {
                if (i != j) swp(i, j);
                // the pivot index follows the pivot element
                if (p == i) p = j;
                else if (p == j) p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (low < j) {
            if (i < high) push(i, high, depth);
            high = j;
            entering = true;
            continue;
        }
        low = i;
        if (low < high) {
            entering = false;
            continue;
        }
        if (!pop(low, high, depth)) return;
        entering = false;
    }
}

struct TIndexQuickSort {
    using TCompareMethod = std::function<int(int32_t index1, int32_t index2)>;
    using TSwapMethod = std::function<void(int32_t index1, int32_t index2)>;

    TCompareMethod CompareMethod;
    TSwapMethod SwapMethod;

    void Sort(int32_t minIndex, int32_t maxIndex) const {
        IndexQuickSort(minIndex, maxIndex, CompareMethod, SwapMethod);
    }
};

// ---------------------------------------------------------------------------
// TSimpleList<T>: growable list.

template <class T>
class TSimpleList : public TObject {
    ZOD_CLASS(TSimpleList, TObject)
public:
    // By value: the item may be one of the list's own, which growing moves.
    void Add(T item) {
        Reserve();
        items_.push_back(std::move(item));
    }
    T& operator[](int32_t index) noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(items_.size()));
        return items_[static_cast<size_t>(index)];
    }
    const T& operator[](int32_t index) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(items_.size()));
        return items_[static_cast<size_t>(index)];
    }
    T& Items(int32_t index) noexcept { return (*this)[index]; }
    const T& Items(int32_t index) const noexcept { return (*this)[index]; }
    // Removes the item without releasing anything it refers to, moving the
    // later items down; returns it.
    T Extract(int32_t index) {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(items_.size()));
        T item = std::move(items_[static_cast<size_t>(index)]);
        items_.erase(items_.begin() + index);
        return item;
    }
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    int32_t Capacity() const noexcept { return static_cast<int32_t>(items_.capacity()); }
    void Clear() noexcept { std::vector<T>().swap(items_); }

    auto begin() noexcept { return items_.begin(); }
    auto end() noexcept { return items_.end(); }
    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

private:
    void Reserve() {
        size_t cap = items_.capacity();
        if (items_.size() == cap)
            items_.reserve(static_cast<size_t>(detail::CheckedCapacity(int64_t(cap) + int64_t(cap) / 4 + 8)));
    }
    std::vector<T> items_;
};

// ---------------------------------------------------------------------------
// TSortedList<T>: kept sorted by the virtual Compare (negative, zero,
// positive). An added item goes before the items that compare equal to it.

template <class T>
class TSortedList : public TObject {
    ZOD_CLASS(TSortedList, TObject)
public:
    // Binary search: index is the first position whose item is not less than
    // item; true when an equal item is there.
    bool Find(const T& item, int32_t& index) const {
        int32_t lo = 0, hi = Count() - 1;
        bool found = false;
        while (hi >= lo) {
            int32_t mid = lo + (hi - lo) / 2;
            int c = Compare(items_[static_cast<size_t>(mid)], item);
            if (c < 0) lo = mid + 1;
            else {
                hi = mid - 1;
                if (c == 0) found = true;
            }
        }
        index = lo;
        return found;
    }
    // By value: the item may be one of the list's own, which growing moves.
    int32_t Add(T item) {
        int32_t index;
        Find(item, index);
        size_t cap = items_.capacity();
        if (items_.size() == cap)
            items_.reserve(static_cast<size_t>(detail::CheckedCapacity(int64_t(cap) + int64_t(cap) / 16 + 8)));
        items_.insert(items_.begin() + index, std::move(item));
        return index;
    }
    int32_t IndexOf(const T& item) const {
        int32_t index;
        return Find(item, index) ? index : -1;
    }
    // Removes the item at index without releasing it; returns it.
    T ExtractAt(int32_t index) {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(items_.size()));
        T item = std::move(items_[static_cast<size_t>(index)]);
        items_.erase(items_.begin() + index);
        return item;
    }
    const T& operator[](int32_t index) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(items_.size()));
        return items_[static_cast<size_t>(index)];
    }
    const T& Items(int32_t index) const noexcept { return (*this)[index]; }
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    void Clear() noexcept { std::vector<T>().swap(items_); }
    // For lists of object pointers: releases every item, last to first, then
    // clears.
    void Clean() noexcept
        requires std::is_pointer_v<T>
    {
        std::vector<T> items;
        items.swap(items_);
        for (size_t i = items.size(); i-- > 0;) detail::FreeObject(items[i]);
    }

    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

protected:
    virtual int Compare(const T& item1, const T& item2) const = 0;

private:
    std::vector<T> items_;
};

// ---------------------------------------------------------------------------
// TObjectList<T>: owns its items (TRefCountedObject descendants) and releases
// them last to first on Clear and destruction.

template <class T>
class TObjectList : public TObject {
    ZOD_CLASS(TObjectList, TObject)
public:
    TObjectList() = default;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    ~TObjectList() override { Clear(); }

    int32_t Add(T* item) {
        size_t cap = items_.capacity();
        if (items_.size() == cap)
            items_.reserve(static_cast<size_t>(
                detail::CheckedCapacity(int64_t(items_.size()) + int64_t(items_.size()) / 16 + 8)));
        items_.push_back(item);
        return static_cast<int32_t>(items_.size()) - 1;
    }
    T* operator[](int32_t index) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(items_.size()));
        return items_[static_cast<size_t>(index)];
    }
    T* Items(int32_t index) const noexcept { return (*this)[index]; }
    int32_t IndexOf(const T* item) const noexcept {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == item) return static_cast<int32_t>(i);
        return -1;
    }
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    // The list is empty before the first item is released, so a destructor
    // that looks at the list sees no dangling items.
    void Clear() noexcept {
        std::vector<T*> items;
        items.swap(items_);
        for (size_t i = items.size(); i-- > 0;) detail::FreeObject(items[i]);
    }

    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

private:
    std::vector<T*> items_;
};

// ---------------------------------------------------------------------------
// TSimpleStack<T>: Items and Peek count from the top (0 is the top).

template <class T>
class TSimpleStack : public TObject {
    ZOD_CLASS(TSimpleStack, TObject)
public:
    // By value: the item may be one of the stack's own, which growing moves.
    void Push(T item) {
        Reserve();
        items_.push_back(std::move(item));
    }
    T& Peek() noexcept {
        ZOD_DEBUG_ASSERT(!items_.empty());
        return items_.back();
    }
    const T& Peek() const noexcept {
        ZOD_DEBUG_ASSERT(!items_.empty());
        return items_.back();
    }
    // Drops the top; managed values are released at once.
    void Pop() noexcept {
        ZOD_DEBUG_ASSERT(!items_.empty());
        items_.pop_back();
    }
    T& Items(int32_t position) noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(position) < static_cast<uint32_t>(items_.size()));
        return items_[items_.size() - 1 - static_cast<size_t>(position)];
    }
    const T& Items(int32_t position) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(position) < static_cast<uint32_t>(items_.size()));
        return items_[items_.size() - 1 - static_cast<size_t>(position)];
    }
    T& operator[](int32_t position) noexcept { return Items(position); }
    const T& operator[](int32_t position) const noexcept { return Items(position); }
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    int32_t Capacity() const noexcept { return static_cast<int32_t>(items_.capacity()); }
    void Clear() noexcept { std::vector<T>().swap(items_); }

private:
    void Reserve() {
        size_t cap = items_.capacity();
        if (items_.size() == cap)
            items_.reserve(static_cast<size_t>(detail::CheckedCapacity(int64_t(cap) + int64_t(cap) / 4 + 8)));
    }
    std::vector<T> items_;
};

// ---------------------------------------------------------------------------
// Open-addressing hashes. Capacity 0, then 32, doubling; linear probing from
// (hash code and (capacity - 1)); a hash code of 0 marks an empty bucket.

namespace detail {
inline int32_t NextHashCapacity(int32_t capacity) {
    return capacity == 0 ? 32 : CheckedCapacity(int64_t(capacity) * 2);
}
} // namespace detail

// TSimpleHash<T>: set of items with the virtual SameItem and GetItemHashCode.
// Grows when count reaches capacity * 11 / 16.
template <class T>
class TSimpleHash : public TObject {
    ZOD_CLASS(TSimpleHash, TObject)
public:
    struct TSimpleHashBucket {
        uint32_t HashCode = 0;
        T Value{};
    };

    TSimpleHash() = default;
    TSimpleHash(const TSimpleHash&) = delete;
    TSimpleHash& operator=(const TSimpleHash&) = delete;

    // False (and no change) when an equal item is present.
    bool Add(const T& item) {
        if (count_ >= growth_) Grow();
        uint32_t code = NonZeroHashCode(GetItemHashCode(item));
        uint32_t mask = static_cast<uint32_t>(capacity_) - 1;
        uint32_t i = code & mask;
        for (;;) {
            TSimpleHashBucket& b = buckets_[i];
            if (b.HashCode == 0) break;
            if (b.HashCode == code && SameItem(b.Value, item)) return false;
            i = (i + 1) & mask;
        }
        buckets_[i].HashCode = code;
        buckets_[i].Value = item;
        ++count_;
        return true;
    }
    bool Contains(const T& item) const { return FindBucket(item) >= 0; }
    // Copies the stored equal item into item; false when there is none.
    bool Match(T& item) const {
        int32_t i = FindBucket(item);
        if (i < 0) return false;
        item = buckets_[static_cast<size_t>(i)].Value;
        return true;
    }
    // f(const T&) for every stored item, in bucket order.
    template <class F> void Enumerate(F&& f) const {
        for (int32_t i = 0; i < capacity_; ++i)
            if (buckets_[static_cast<size_t>(i)].HashCode != 0) f(buckets_[static_cast<size_t>(i)].Value);
    }
    int32_t Count() const noexcept { return count_; }
    int32_t Capacity() const noexcept { return capacity_; }
    void Clear() noexcept {
        buckets_.reset();
        count_ = 0;
        growth_ = 0;
        capacity_ = 0;
    }

protected:
    virtual bool SameItem(const T& item1, const T& item2) const = 0;
    // Must not be 0 (a 0 is stored as 1).
    virtual uint32_t GetItemHashCode(const T& item1) const = 0;

private:
    // A bucket matches on an equal hash code and SameItem; the code test only
    // saves calls, since equal items have equal codes.
    int32_t FindBucket(const T& item) const {
        if (count_ == 0) return -1;
        uint32_t code = NonZeroHashCode(GetItemHashCode(item));
        uint32_t mask = static_cast<uint32_t>(capacity_) - 1;
        uint32_t i = code & mask;
        for (;;) {
            const TSimpleHashBucket& b = buckets_[i];
            if (b.HashCode == 0) return -1;
            if (b.HashCode == code && SameItem(b.Value, item)) return static_cast<int32_t>(i);
            i = (i + 1) & mask;
        }
    }
    void Grow() {
        int32_t newCapacity = detail::NextHashCapacity(capacity_);
        auto fresh = std::make_unique<TSimpleHashBucket[]>(static_cast<size_t>(newCapacity));
        uint32_t mask = static_cast<uint32_t>(newCapacity) - 1;
        for (int32_t k = 0; k < capacity_; ++k) {
            TSimpleHashBucket& old = buckets_[static_cast<size_t>(k)];
            if (old.HashCode == 0) continue;
            uint32_t i = old.HashCode & mask;
            while (fresh[i].HashCode != 0) i = (i + 1) & mask;
            fresh[i].HashCode = old.HashCode;
            fresh[i].Value = std::move(old.Value);
        }
        buckets_ = std::move(fresh);
        capacity_ = newCapacity;
        growth_ = static_cast<int32_t>(int64_t(newCapacity) * 11 / 16);
    }

    std::unique_ptr<TSimpleHashBucket[]> buckets_;
    int32_t count_ = 0;
    int32_t growth_ = 0;
    int32_t capacity_ = 0;
};

// TSimpleObjectHash<T>: set of objects by identity.
template <class T>
class TSimpleObjectHash : public TSimpleHash<T*> {
    ZOD_CLASS(TSimpleObjectHash, TSimpleHash<T*>)
protected:
    bool SameItem(T* const& item1, T* const& item2) const override { return item1 == item2; }
    uint32_t GetItemHashCode(T* const& item1) const override {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item1) / 16 + 1);
    }
};

// TSimpleNameObjectHash<T>: name (exact, case-sensitive) to object. Grows
// when count reaches capacity * 3 / 4. Does not own its objects unless the
// holder calls Clean.
template <class T>
class TSimpleNameObjectHash : public TObject {
    ZOD_CLASS(TSimpleNameObjectHash, TObject)
public:
    struct TNameObjectHashBucket {
        uint32_t HashCode = 0;
        UnicodeString Name;
        T* Obj = nullptr;
    };

    // initialCapacity: 0 or a power of two.
    explicit TSimpleNameObjectHash(int32_t initialCapacity = 0) {
        ZOD_ASSERT(initialCapacity >= 0 && (initialCapacity & (initialCapacity - 1)) == 0);
        if (initialCapacity > 0) {
            buckets_ = std::make_unique<TNameObjectHashBucket[]>(static_cast<size_t>(initialCapacity));
            capacity_ = initialCapacity;
            growth_ = static_cast<int32_t>(int64_t(initialCapacity) * 3 / 4);
        }
    }
    TSimpleNameObjectHash(const TSimpleNameObjectHash&) = delete;
    TSimpleNameObjectHash& operator=(const TSimpleNameObjectHash&) = delete;

    // The object of name, or nullptr.
    T* Objects(const UnicodeString& name) const {
        if (count_ == 0) return nullptr;
        uint32_t code = NonZeroHashCode(SimpleStringHash(name));
        uint32_t mask = static_cast<uint32_t>(capacity_) - 1;
        for (uint32_t i = code & mask;; i = (i + 1) & mask) {
            const TNameObjectHashBucket& b = buckets_[i];
            if (b.HashCode == 0) return nullptr;
            if (b.HashCode == code && b.Name == name) return b.Obj;
        }
    }
    void SetObjects(const UnicodeString& name, T* obj) { AddObject(name, obj, true); }
    // True for a new name; for a present one false, and its object is
    // replaced only when replace is set.
    bool AddObject(const UnicodeString& name, T* obj, bool replace = false) {
        if (count_ >= growth_) {
            // name may be one of our own bucket names (BucketName), which
            // growing moves: hold it first.
            UnicodeString held(name);
            Grow();
            return Store(held, obj, replace);
        }
        return Store(name, obj, replace);
    }
    // Direct bucket access for iteration, index 0 .. Capacity() - 1; an
    // empty bucket has an empty name and no object.
    const UnicodeString& BucketName(int32_t index) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(capacity_));
        return buckets_[static_cast<size_t>(index)].Name;
    }
    T* BucketObject(int32_t index) const noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(index) < static_cast<uint32_t>(capacity_));
        return buckets_[static_cast<size_t>(index)].Obj;
    }
    // Frees every object, then clears.
    void Clean() noexcept {
        for (int32_t i = 0; i < capacity_; ++i) {
            TNameObjectHashBucket& b = buckets_[static_cast<size_t>(i)];
            if (b.HashCode == 0) continue;
            T* obj = b.Obj;
            b.Obj = nullptr;
            detail::FreeObject(obj);
        }
        Clear();
    }
    // Empties to capacity 0.
    void Clear() noexcept {
        buckets_.reset();
        count_ = 0;
        growth_ = 0;
        capacity_ = 0;
    }
    int32_t Count() const noexcept { return count_; }
    int32_t Capacity() const noexcept { return capacity_; }

private:
    bool Store(const UnicodeString& name, T* obj, bool replace) {
        uint32_t code = NonZeroHashCode(SimpleStringHash(name));
        uint32_t mask = static_cast<uint32_t>(capacity_) - 1;
        uint32_t i = code & mask;
        for (;;) {
            TNameObjectHashBucket& b = buckets_[i];
            if (b.HashCode == 0) break;
            if (b.HashCode == code && b.Name == name) {
                if (replace) b.Obj = obj;
                return false;
            }
            i = (i + 1) & mask;
        }
        buckets_[i].HashCode = code;
        buckets_[i].Name = name;
        buckets_[i].Obj = obj;
        ++count_;
        return true;
    }
    void Grow() {
        int32_t newCapacity = detail::NextHashCapacity(capacity_);
        auto fresh = std::make_unique<TNameObjectHashBucket[]>(static_cast<size_t>(newCapacity));
        uint32_t mask = static_cast<uint32_t>(newCapacity) - 1;
        for (int32_t k = 0; k < capacity_; ++k) {
            TNameObjectHashBucket& old = buckets_[static_cast<size_t>(k)];
            if (old.HashCode == 0) continue;
            uint32_t i = old.HashCode & mask;
            while (fresh[i].HashCode != 0) i = (i + 1) & mask;
            fresh[i].HashCode = old.HashCode;
            fresh[i].Name = std::move(old.Name);
            fresh[i].Obj = old.Obj;
        }
        buckets_ = std::move(fresh);
        capacity_ = newCapacity;
        growth_ = static_cast<int32_t>(int64_t(newCapacity) * 3 / 4);
    }

    std::unique_ptr<TNameObjectHashBucket[]> buckets_;
    int32_t count_ = 0;
    int32_t growth_ = 0;
    int32_t capacity_ = 0;
};

// TSimpleObjectObjectHash<TKey,TValue>: object (by identity) to object.
// Grows when count reaches capacity * 3 / 4.
template <class TKey, class TValue>
class TSimpleObjectObjectHash : public TObject {
    ZOD_CLASS(TSimpleObjectObjectHash, TObject)
public:
    struct TObjectObjectHashBucket {
        uint32_t HashCode = 0;
        TKey* Key = nullptr;
        TValue* Value = nullptr;
    };

    TSimpleObjectObjectHash() = default;
    TSimpleObjectObjectHash(const TSimpleObjectObjectHash&) = delete;
    TSimpleObjectObjectHash& operator=(const TSimpleObjectObjectHash&) = delete;

    // The value of key, or nullptr.
    TValue* GetValue(const TKey* key) const noexcept {
        if (count_ == 0) return nullptr;
        uint32_t code = HashCodeOf(key);
        uint32_t mask = static_cast<uint32_t>(capacity_) - 1;
        for (uint32_t i = code & mask;; i = (i + 1) & mask) {
            const TObjectObjectHashBucket& b = buckets_[i];
            if (b.HashCode == 0) return nullptr;
            if (b.Key == key) return b.Value;
        }
    }
    // Replaces the value of a present key, else adds the pair.
    void SetValue(TKey* key, TValue* value) {
        if (count_ >= growth_) Grow();
        uint32_t code = HashCodeOf(key);
        uint32_t mask = static_cast<uint32_t>(capacity_) - 1;
        uint32_t i = code & mask;
        for (;;) {
            TObjectObjectHashBucket& b = buckets_[i];
            if (b.HashCode == 0) break;
            if (b.Key == key) {
                b.Value = value;
                return;
            }
            i = (i + 1) & mask;
        }
        buckets_[i] = {code, key, value};
        ++count_;
    }
    void Clear() noexcept {
        buckets_.reset();
        count_ = 0;
        growth_ = 0;
        capacity_ = 0;
    }
    // Releases every value, then clears.
    void CleanValues() noexcept {
        for (int32_t i = 0; i < capacity_; ++i) {
            TObjectObjectHashBucket& b = buckets_[static_cast<size_t>(i)];
            if (b.HashCode == 0) continue;
            TValue* value = b.Value;
            b.Value = nullptr;
            detail::FreeObject(value);
        }
        Clear();
    }
    int32_t Count() const noexcept { return count_; }
    int32_t Capacity() const noexcept { return capacity_; }

private:
    static uint32_t HashCodeOf(const TKey* key) noexcept {
        return NonZeroHashCode(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 2));
    }
    void Grow() {
        int32_t newCapacity = detail::NextHashCapacity(capacity_);
        auto fresh = std::make_unique<TObjectObjectHashBucket[]>(static_cast<size_t>(newCapacity));
        uint32_t mask = static_cast<uint32_t>(newCapacity) - 1;
        for (int32_t k = 0; k < capacity_; ++k) {
            const TObjectObjectHashBucket& old = buckets_[static_cast<size_t>(k)];
            if (old.HashCode == 0) continue;
            uint32_t i = old.HashCode & mask;
            while (fresh[i].HashCode != 0) i = (i + 1) & mask;
            fresh[i] = old;
        }
        buckets_ = std::move(fresh);
        capacity_ = newCapacity;
        growth_ = static_cast<int32_t>(int64_t(newCapacity) * 3 / 4);
    }

    std::unique_ptr<TObjectObjectHashBucket[]> buckets_;
    int32_t count_ = 0;
    int32_t growth_ = 0;
    int32_t capacity_ = 0;
};

// ---------------------------------------------------------------------------
// TSimpleQueue<T>: doubly linked queue. Freed nodes have their value cleared
// and are parked for reuse while the spare budget lasts.

template <class T>
class TSimpleQueue : public TObject {
    ZOD_CLASS(TSimpleQueue, TObject)
public:
    explicit TSimpleQueue(int32_t poolSize = 8) noexcept : spareBudget_(poolSize) {}
    TSimpleQueue(const TSimpleQueue&) = delete;
    TSimpleQueue& operator=(const TSimpleQueue&) = delete;
    ~TSimpleQueue() override {
        Clear();
        while (spare_) {
            Node* n = spare_;
            spare_ = n->Next;
            DestroyNode(n);
        }
    }

    // Appends at the end.
    void Push(const T& value) {
        Node* n = NewNode(value);
        n->Prev = last_;
        if (last_) last_->Next = n;
        else first_ = n;
        last_ = n;
        ++count_;
    }
    // Puts at the front.
    void Insert(const T& value) {
        Node* n = NewNode(value);
        n->Next = first_;
        if (first_) first_->Prev = n;
        else last_ = n;
        first_ = n;
        ++count_;
    }
    // Takes from the end; false on an empty queue.
    bool Pop(T& value) {
        if (!last_) return false;
        Node* n = last_;
        value = std::move(n->Value);
        last_ = n->Prev;
        if (last_) last_->Next = nullptr;
        else first_ = nullptr;
        --count_;
        ReleaseNode(n);
        return true;
    }
    // Takes from the front; false on an empty queue.
    bool Pull(T& value) {
        if (!first_) return false;
        Node* n = first_;
        value = std::move(n->Value);
        first_ = n->Next;
        if (first_) first_->Prev = nullptr;
        else last_ = nullptr;
        --count_;
        ReleaseNode(n);
        return true;
    }
    int32_t Count() const noexcept { return count_; }
    void Clear() noexcept {
        Node* n = first_;
        first_ = last_ = nullptr;
        count_ = 0;
        while (n) {
            Node* next = n->Next;
            ReleaseNode(n);
            n = next;
        }
    }

private:
    struct Node {
        Node* Prev = nullptr;
        Node* Next = nullptr;
        T Value{};
    };

    Node* NewNode(const T& value) {
        Node* n;
        if (spare_) {
            n = spare_;
            n->Value = value; // before unlinking, so a throwing copy loses no node
            spare_ = n->Next;
            ++spareBudget_;
        } else {
            std::allocator<Node> alloc;
            n = alloc.allocate(1);
            try {
                std::construct_at(n, Node{nullptr, nullptr, value});
            } catch (...) {
                alloc.deallocate(n, 1);
                throw;
            }
        }
        n->Prev = n->Next = nullptr;
        return n;
    }
    void ReleaseNode(Node* n) noexcept {
        n->Value = T{};
        if (spareBudget_ > 0) {
            --spareBudget_;
            n->Prev = nullptr;
            n->Next = spare_;
            spare_ = n;
        } else {
            DestroyNode(n);
        }
    }
    static void DestroyNode(Node* n) noexcept {
        std::destroy_at(n);
        std::allocator<Node>().deallocate(n, 1);
    }

    Node* first_ = nullptr;
    Node* last_ = nullptr;
    int32_t count_ = 0;
    Node* spare_ = nullptr;
    int32_t spareBudget_;
};

// ---------------------------------------------------------------------------
// TObjectsLookup: objects ordered by address.

using TObjectsLookupBase = TSortedList<TRefCountedObject*>;

class TObjectsLookup : public TObjectsLookupBase {
    ZOD_CLASS(TObjectsLookup, TObjectsLookupBase)
protected:
    int Compare(TRefCountedObject* const& item1, TRefCountedObject* const& item2) const override {
        uintptr_t a = reinterpret_cast<uintptr_t>(item1), b = reinterpret_cast<uintptr_t>(item2);
        return a < b ? -1 : (a == b ? 0 : 1);
    }
};

} // namespace zod
