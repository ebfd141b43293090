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

// The bits of every test of Tests (an array of TKindTest) that class c
// passes. Remembered per thread, as code is generated on several; a table
// that fills up stops remembering and answers all the same.
template <const auto& Tests> uint64_t KindsOfClass(TClass c) {
    struct TSlot {
        TClass Class;
        uint64_t Bits;
    };
    constexpr size_t cSlots = 512;
    thread_local TSlot slots[cSlots];
    thread_local size_t used = 0;
    size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(c) * UINT64_C(0x9E3779B97F4A7C15)) >> 55);
    for (;; i = (i + 1) & (cSlots - 1)) {
        if (slots[i].Class == c) return slots[i].Bits;
        if (!slots[i].Class) break;
    }
    uint64_t bits = 0;
    for (const TKindTest& test : Tests)
        if (c->InheritsFrom(test.Class)) bits |= test.Bits;
    if (used < cSlots / 2) {
        slots[i] = TSlot{c, bits};
        ++used;
    }
    return bits;
}

// Null has no kinds.
template <const auto& Tests> uint64_t KindsOf(const TObject* o) {
    return o ? KindsOfClass<Tests>(o->ClassType()) : 0;
}

} // namespace zod
