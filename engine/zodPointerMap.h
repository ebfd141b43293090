// TPointerMap: a map keyed by object address, for caches that are filled and
// looked up many times and cleared whole. MinSlots is the first size: small
// where there is a map per scope. Open addressing over one array:
// no node per entry, and a look-up touches one or two cache lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zod {

template <class K, class V, size_t MinSlots = 64>
class TPointerMap {
    static_assert((MinSlots & (MinSlots - 1)) == 0, "a power of two");

public:
    // The value of key, or null; key is never null.
    V* Find(const K* key) noexcept {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = Home(key, mask);; i = (i + 1) & mask) {
            if (slots_[i].Key == key) return &slots_[i].Value;
            if (!slots_[i].Key) return nullptr;
        }
    }
    // Adds a key that is not in the map yet (non-null) with its value.
    V& Add(const K* key, V value) {
        V& slot = Place(key);
        slot = std::move(value);
        return slot;
    }
    // The key's value (non-null key), made empty when the key is new
    // (second: true).
    std::pair<V*, bool> Insert(const K* key) {
        if (V* found = Find(key)) return {found, false};
        return {&Place(key), true};
    }
    size_t Count() const noexcept { return used_; }
    // Drops every entry and the storage with it.
    void Clear() noexcept {
        std::vector<TSlot>().swap(slots_);
        used_ = 0;
    }

private:
    struct TSlot {
        const K* Key = nullptr;
        V Value{};
    };
    static size_t Home(const K* key, size_t mask) noexcept {
        // Fibonacci hashing: allocation addresses differ in their middle bits.
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & mask;
    }
    // The empty slot a new key goes in, taken.
    V& Place(const K* key) {
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        const size_t mask = slots_.size() - 1;
        size_t i = Home(key, mask);
        while (slots_[i].Key) i = (i + 1) & mask;
        slots_[i].Key = key;
        ++used_;
        return slots_[i].Value;
    }
    void Grow() {
        std::vector<TSlot> old(std::max<size_t>(MinSlots, slots_.size() * 2));
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (TSlot& s : old) {
            if (!s.Key) continue;
            size_t i = Home(s.Key, mask);
            while (slots_[i].Key) i = (i + 1) & mask;
            slots_[i] = std::move(s);
        }
    }

    std::vector<TSlot> slots_;
    size_t used_ = 0;
};

} // namespace zod
