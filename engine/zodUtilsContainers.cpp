/*
 * Implements the out-of-line parts of three containers, mostly the steps that allocate, free or
 * change layout. The tight list keeps its count as the selector of a union: a single item sits in
 * the object itself, two or more in a heap array, so each change of count across that border
 * converts the storage. Both stacks do their ordinary pushes and pops inline and come here when
 * room runs out or a chunk boundary is crossed.
 */
#include "zodUtilsContainers.h"

#include <algorithm>

namespace zod {

// ---------------------------------------------------------------------------
// TTightList

namespace {
// A null p makes this a plain allocation. On failure the old block stays valid, and since callers
// store the result only on success, the list is then unchanged.
TRefCountedObject** ReallocItems(TRefCountedObject** p, int32_t n) {
    void* r = std::realloc(p, sizeof(TRefCountedObject*) * static_cast<size_t>(n));
    if (!r) throw std::bad_alloc();
    return static_cast<TRefCountedObject**>(r);
}
} // namespace

void TTightList::RaiseOutOfBound() { throw ETightListOutOfBound(UnicodeString("List index out of bounds")); }

int32_t TTightList::Add(TRefCountedObject* item) {
    switch (count_) {
    case 0:
        list_.item = item;
        break;
    case 1: {
        TRefCountedObject** a = ReallocItems(nullptr, 2);
        // The inline item must be read before the array pointer is stored, because both share the
        // union.
        a[0] = list_.item;
        a[1] = item;
        list_.array = a;
        break;
    }
    default:
        if (count_ == INT32_MAX) throw std::bad_alloc();
        list_.array = ReallocItems(list_.array, count_ + 1);
        list_.array[count_] = item;
        break;
    }
    return count_++;
}

void TTightList::Insert(int32_t index, TRefCountedObject* item) {
    // The unsigned comparison also rejects negative indexes; index equal to count_ is allowed and
    // appends.
    if (static_cast<uint32_t>(index) > static_cast<uint32_t>(count_)) RaiseOutOfBound();
    switch (count_) {
    case 0:
        list_.item = item;
        break;
    case 1: {
        TRefCountedObject** a = ReallocItems(nullptr, 2);
        if (index == 0) {
            a[0] = item;
            a[1] = list_.item;
        } else {
            a[0] = list_.item;
            a[1] = item;
        }
        list_.array = a;
        break;
    }
    default:
        if (count_ == INT32_MAX) throw std::bad_alloc();
        list_.array = ReallocItems(list_.array, count_ + 1);
        std::memmove(list_.array + index + 1, list_.array + index,
                     sizeof(TRefCountedObject*) * static_cast<size_t>(count_ - index));
        list_.array[index] = item;
        break;
    }
    ++count_;
}

void TTightList::Delete(int32_t index) {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count_)) RaiseOutOfBound();
    switch (count_) {
    case 1:
        list_.item = nullptr;
        break;
    case 2: {
        // With two items, 1 - index is the survivor. It is fetched before the array is freed, then
        // moves into the inline slot.
        TRefCountedObject* other = list_.array[1 - index];
        std::free(list_.array);
        list_.item = other;
        break;
    }
    default:
        // The array keeps its size; the next growth reallocates it exactly.
        std::memmove(list_.array + index, list_.array + index + 1,
                     sizeof(TRefCountedObject*) * static_cast<size_t>(count_ - index - 1));
        break;
    }
    --count_;
}

int32_t TTightList::IndexOf(const TRefCountedObject* item) const noexcept {
    TRefCountedObject* const* p = List();
    for (int32_t i = 0; i < count_; ++i)
        if (p[i] == item) return i;
    return -1;
}

int32_t TTightList::Remove(const TRefCountedObject* item) {
    int32_t i = IndexOf(item);
    if (i >= 0) Delete(i);
    return i;
}

void TTightList::MoveItem(int32_t curIndex, int32_t newIndex) {
    if (static_cast<uint32_t>(curIndex) >= static_cast<uint32_t>(count_) ||
        static_cast<uint32_t>(newIndex) >= static_cast<uint32_t>(count_))
        RaiseOutOfBound();
    if (curIndex == newIndex) return;
    // Two items always take this path, so the code below never drops to the inline layout.
    if (curIndex - newIndex == 1 || newIndex - curIndex == 1) {
        std::swap(list_.array[curIndex], list_.array[newIndex]);
        return;
    }
    // Three items or more: the array already has room for the re-insertion.
    TRefCountedObject* item = list_.array[curIndex];
    // newIndex is the final position: moving 0 to 2 in A, B, C leaves B, C after the deletion,
    // then gives B, C, A.
    Delete(curIndex);
    Insert(newIndex, item);
}

void TTightList::Exchange(int32_t index1, int32_t index2) {
    if (static_cast<uint32_t>(index1) >= static_cast<uint32_t>(count_) ||
        static_cast<uint32_t>(index2) >= static_cast<uint32_t>(count_))
        RaiseOutOfBound();
    if (index1 != index2) std::swap(list_.array[index1], list_.array[index2]);
}

void TTightList::Assign(const TTightList& other) {
    if (&other == this) return;
    if (other.count_ >= 2) {
        // Copying before Clear keeps the old contents if the allocation throws. Only pointers are
        // copied; the items are not touched.
        TRefCountedObject** a = ReallocItems(nullptr, other.count_);
        std::memcpy(a, other.list_.array, sizeof(TRefCountedObject*) * static_cast<size_t>(other.count_));
        Clear();
        list_.array = a;
    } else {
        Clear();
        list_.item = other.count_ == 1 ? other.list_.item : nullptr;
    }
    count_ = other.count_;
}

void TTightList::FreeItems() noexcept {
    TRefCountedObject* const* p = List();
    for (int32_t i = count_ - 1; i >= 0; --i) TRefCountedObject::Free(p[i]);
    Clear();
}

// ---------------------------------------------------------------------------
// TCallStackEntries

void TCallStackEntries::Grow(size_t more) {
    // Must be taken before the resize, since size() measures top_ against the storage that may
    // move.
    size_t used = size();
    // A full stack of 64 asked for 2 more gets max(64, 128, 66) = 128 slots.
    size_t capacity = std::max<size_t>({64, storage_.size() * 2, used + more});
    storage_.resize(capacity);
    top_ = storage_.data() + used;
    end_ = storage_.data() + capacity;
}

// ---------------------------------------------------------------------------
// TSimpleIntegerStack

void TSimpleIntegerStack::Grow() {
    // Push stores the value and raises count_ afterwards, so a failed allocation here leaves the
    // stack as it was.
    TSimpleIntegerStackChunk* next = spare_;
    if (next) {
        spare_ = nullptr;
    } else {
        next = static_cast<TSimpleIntegerStackChunk*>(std::malloc(sizeof(TSimpleIntegerStackChunk)));
        if (!next) throw std::bad_alloc();
    }
    next->Prev = chunk_;
    chunk_ = next;
    chunkIndex_ = 0;
}

void TSimpleIntegerStack::Shrink() noexcept {
    // Pop comes here at slot 0 or below. With 15 values the top is slot 0 of the second chunk;
    // popping it parks that chunk as the spare and returns to slot 13 of the first.
    if (chunk_->Prev) {
        std::free(spare_);
        spare_ = chunk_;
        chunk_ = chunk_->Prev;
        chunkIndex_ = cSimpleIntegerStackChunkSize - 1;
    } else {
        // In the first chunk the index drops to -1, the empty state from which Push fills slot 0.
        --chunkIndex_;
    }
}

void TSimpleIntegerStack::Clear() noexcept {
    std::free(spare_);
    spare_ = nullptr;
    // The first chunk is a member of the object and must not be freed, so the walk ends there.
    while (chunk_ != &baseChunk_) {
        TSimpleIntegerStackChunk* prev = chunk_->Prev;
        std::free(chunk_);
        chunk_ = prev;
    }
    chunkIndex_ = -1;
    count_ = 0;
}

} // namespace zod
