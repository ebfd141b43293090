// Is-a answers for a fixed list of classes, worked out once per class. An
// is-a test walks the class's ancestry, and the generator's walks put a dozen
// of them to every node of the program; a list's answers for one class are
// one look-up here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zodBase.h"

namespace zod {

struct TKindTest {
    TClass Class;
    uint64_t Bits;
};

namespace kinds_detail {

struct TSlot {
    TClass Class;
    uint64_t Bits;
};

constexpr size_t cSlots = 512;

// A fixed array rather than a TPointerMap: a thread-local with a destructor is
// reached through a wrapper call on every access, which costs more here than
// the look-up.
template <const auto& Tests> struct TTable {
    static inline thread_local TSlot Slots[cSlots];
    static inline thread_local size_t Used = 0;
};

inline size_t HomeSlot(TClass c) noexcept {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(c) * UINT64_C(0x9E3779B97F4A7C15)) >> 55);
}

template <const auto& Tests> [[gnu::noinline]] uint64_t Learn(TClass c, size_t free) {
    uint64_t bits = 0;
    for (const TKindTest& test : Tests)
        if (c->InheritsFrom(test.Class)) bits |= test.Bits;
    // Half full at most, so that a search always meets a free slot.
    if (TTable<Tests>::Used < cSlots / 2) {
        TTable<Tests>::Slots[free] = TSlot{c, bits};
        ++TTable<Tests>::Used;
    }
    return bits;
}

} // namespace kinds_detail

// The bits of every test of Tests (an array of TKindTest) that class c
// passes. Remembered per thread, as code is generated on several; a table
// that fills up stops remembering and answers all the same.
template <const auto& Tests> inline uint64_t KindsOfClass(TClass c) {
    using namespace kinds_detail;
    TSlot* slots = TTable<Tests>::Slots;
    for (size_t i = HomeSlot(c);; i = (i + 1) & (cSlots - 1)) {
        if (slots[i].Class == c) return slots[i].Bits;
        if (!slots[i].Class) return Learn<Tests>(c, i);
    }
}

// Null has no kinds.
template <const auto& Tests> inline uint64_t KindsOf(const TObject* o) {
    return o ? KindsOfClass<Tests>(o->ClassType()) : 0;
}

} // namespace zod
