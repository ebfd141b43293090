// Variant cell speed against the same loops over plain C++ values: read the
// ratio of each Variant benchmark to its "Plain" partner (same N, same work).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "zodVariant.h"

using namespace zod;

namespace {

// Cells per pass. Each benchmark reports iterations times N as its items, so the rates are per
// cell and can be compared directly.
constexpr int N = 1024;

// Values run from -300 to 6861 (1023 * 7 - 300). The cast to int64_t selects the cell's kind,
// since the expression itself is a plain int.
std::vector<Variant> Int64Cells() {
    std::vector<Variant> v;
    for (int i = 0; i < N; ++i) v.emplace_back(int64_t(i * 7 - 300));
    return v;
}

// Values run from -100.25 to 411.25 in steps of 0.5. They are multiples of a quarter, so a double
// holds each of them exactly.
std::vector<Variant> DoubleCells() {
    std::vector<Variant> v;
    for (int i = 0; i < N; ++i) v.emplace_back(i * 0.5 - 100.25);
    return v;
}

// --- copy ------------------------------------------------------------------

void BM_CopyInt64_Variant(benchmark::State& state) {
    // The cells of dst start out default-constructed, so only the first pass changes their kind;
    // later passes overwrite Int64 with Int64.
    std::vector<Variant> src = Int64Cells(), dst(N);
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) dst[i] = src[i];
        // A barrier for the compiler, placed once per pass and not once per cell, so that the
        // inner loop stays free to be unrolled or vectorised.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

// Copies bare 8-byte integers with the values of Int64Cells, the lower bound for the Variant copy.
// Filling src happens before the timed loop.
void BM_CopyInt64_Plain(benchmark::State& state) {
    std::vector<int64_t> src(N), dst(N);
    for (int i = 0; i < N; ++i) src[i] = i * 7 - 300;
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) dst[i] = src[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_CopyDouble_Variant(benchmark::State& state) {
    std::vector<Variant> src = DoubleCells(), dst(N);
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) dst[i] = src[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_CopyDouble_Plain(benchmark::State& state) {
    std::vector<double> src(N), dst(N);
    for (int i = 0; i < N; ++i) src[i] = i * 0.5 - 100.25;
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) dst[i] = src[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

// A string copy costs one atomic increment (and the release of the old one).
void BM_CopyString_Variant(benchmark::State& state) {
    // The texts are built before timing starts. From the second pass on, dst[i] already holds the
    // text of src[i], so the value released is one that src still keeps alive.
    std::vector<Variant> src, dst(N);
    for (int i = 0; i < N; ++i) src.emplace_back(UnicodeString(u"text number ") + UnicodeString(std::to_string(i)));
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) dst[i] = src[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

// The partner copies UnicodeString and not raw characters, so the ratio shows what the Variant
// adds on top of the string's own copy cost.
void BM_CopyString_Plain(benchmark::State& state) {
    std::vector<UnicodeString> src, dst(N);
    for (int i = 0; i < N; ++i) src.emplace_back(UnicodeString(u"text number ") + UnicodeString(std::to_string(i)));
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) dst[i] = src[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

// --- addition ----------------------------------------------------------------

void BM_AddInt64_VarAdd(benchmark::State& state) {
    // The operands are equal, so the sums run from -600 to 13722 and stay far from overflow. Each
    // result is returned as a Variant and then assigned to c[i], and both steps are timed.
    std::vector<Variant> a = Int64Cells(), b = Int64Cells(), c(N);
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) c[i] = VarAdd(a[i], b[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

// The data stack's way: typed payload access on cells known to hold Int64.
void BM_AddInt64_FastPath(benchmark::State& state) {
    // c is filled with Int64 cells too, so that SetInt64 meets a cell of the kind it stores from
    // the first pass on.
    std::vector<Variant> a = Int64Cells(), b = Int64Cells(), c = Int64Cells();
    for (auto _ : state) {
        // The unchecked getters need cells of exactly this kind. The sum is made in uint64_t
        // because unsigned arithmetic wraps round, where signed overflow would be undefined.
        for (int i = 0; i < N; ++i)
            c[i].SetInt64(static_cast<int64_t>(static_cast<uint64_t>(a[i].AsInt64Unchecked()) +
                                               static_cast<uint64_t>(b[i].AsInt64Unchecked())));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_AddInt64_Plain(benchmark::State& state) {
    std::vector<int64_t> a(N), b(N), c(N);
    for (int i = 0; i < N; ++i) a[i] = b[i] = i * 7 - 300;
    for (auto _ : state) {
        // Adds through uint64_t just as the fast path does, so that the two loops differ only in
        // how they reach their values.
        for (int i = 0; i < N; ++i) c[i] = static_cast<int64_t>(static_cast<uint64_t>(a[i]) + static_cast<uint64_t>(b[i]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_AddDouble_VarAdd(benchmark::State& state) {
    std::vector<Variant> a = DoubleCells(), b = DoubleCells(), c(N);
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) c[i] = VarAdd(a[i], b[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

// Needs Double in all three vectors: the getters do not check the kind, and c is filled beforehand
// so that the store finds a Double cell.
void BM_AddDouble_FastPath(benchmark::State& state) {
    std::vector<Variant> a = DoubleCells(), b = DoubleCells(), c = DoubleCells();
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) c[i].SetDouble(a[i].AsDoubleUnchecked() + b[i].AsDoubleUnchecked());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_AddDouble_Plain(benchmark::State& state) {
    std::vector<double> a(N), b(N), c(N);
    for (int i = 0; i < N; ++i) a[i] = b[i] = i * 0.5 - 100.25;
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) c[i] = a[i] + b[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

// Mixed kinds take the general path (Int64 + Double).
void BM_AddMixed_VarAdd(benchmark::State& state) {
    // The first pair is -300 and -100.25. With no plain partner, this one is best read against the
    // two VarAdd benchmarks whose operands share a kind.
    std::vector<Variant> a = Int64Cells(), b = DoubleCells(), c(N);
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) c[i] = VarAdd(a[i], b[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

// --- comparison --------------------------------------------------------------

void BM_CompareInt64_VarLessThan(benchmark::State& state) {
    std::vector<Variant> a = Int64Cells(), b = Int64Cells();
    // Without the reversal each pair would be equal. Now a rises while b falls, so a[i] < b[i]
    // holds for i from 0 to 511 and fails from 512 on, which gives a count of 512.
    std::reverse(b.begin(), b.end());
    for (auto _ : state) {
        int64_t count = 0;
        for (int i = 0; i < N; ++i) count += VarLessThan(a[i], b[i]);
        // Marks the count as used; otherwise the compiler could drop the comparisons as having no
        // effect.
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_CompareInt64_Plain(benchmark::State& state) {
    std::vector<int64_t> a(N), b(N);
    // One assignment fills a rising and b falling, the same pairs that the Variant version gets by
    // reversing b.
    for (int i = 0; i < N; ++i) a[i] = b[N - 1 - i] = i * 7 - 300;
    for (auto _ : state) {
        int64_t count = 0;
        for (int i = 0; i < N; ++i) count += a[i] < b[i];
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_CompareDouble_VarLessThan(benchmark::State& state) {
    std::vector<Variant> a = DoubleCells(), b = DoubleCells();
    // As with the integers, the reversed b makes the first 512 comparisons true and the other 512
    // false.
    std::reverse(b.begin(), b.end());
    for (auto _ : state) {
        int64_t count = 0;
        for (int i = 0; i < N; ++i) count += VarLessThan(a[i], b[i]);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_CompareDouble_Plain(benchmark::State& state) {
    std::vector<double> a(N), b(N);
    // Fills b from its end, so that the pairs match those of the Variant loop.
    for (int i = 0; i < N; ++i) a[i] = b[N - 1 - i] = i * 0.5 - 100.25;
    for (auto _ : state) {
        int64_t count = 0;
        for (int i = 0; i < N; ++i) count += a[i] < b[i];
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_EqualsString_VarEquals(benchmark::State& state) {
    std::vector<Variant> a, b;
    for (int i = 0; i < N; ++i) {
        a.emplace_back(UnicodeString(u"key ") + UnicodeString(std::to_string(i)));
        // Each i divisible by 3 gets a different key: 0 compares "key 0" with "key 1", while 1
        // compares two separately built "key 1" texts. That makes 342 unequal and 682 equal pairs.
        // At 9, 99 and 999 the lengths differ as well.
        b.emplace_back(UnicodeString(u"key ") + UnicodeString(std::to_string(i % 3 ? i : i + 1)));
    }
    for (auto _ : state) {
        int64_t count = 0;
        for (int i = 0; i < N; ++i) count += VarEquals(a[i], b[i]);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

// Uses the same keys and the string's own operator==, so the difference to VarEquals is the cost
// of the Variant around it.
void BM_EqualsString_Plain(benchmark::State& state) {
    std::vector<UnicodeString> a, b;
    for (int i = 0; i < N; ++i) {
        a.emplace_back(UnicodeString(u"key ") + UnicodeString(std::to_string(i)));
        b.emplace_back(UnicodeString(u"key ") + UnicodeString(std::to_string(i % 3 ? i : i + 1)));
    }
    for (auto _ : state) {
        int64_t count = 0;
        for (int i = 0; i < N; ++i) count += a[i] == b[i];
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

} // namespace

// Benchmarks run in the order they are registered, so keeping partners side by side puts the
// figures to compare on neighbouring lines.
BENCHMARK(BM_CopyInt64_Variant);
BENCHMARK(BM_CopyInt64_Plain);
BENCHMARK(BM_CopyDouble_Variant);
BENCHMARK(BM_CopyDouble_Plain);
BENCHMARK(BM_CopyString_Variant);
BENCHMARK(BM_CopyString_Plain);
BENCHMARK(BM_AddInt64_VarAdd);
BENCHMARK(BM_AddInt64_FastPath);
BENCHMARK(BM_AddInt64_Plain);
BENCHMARK(BM_AddDouble_VarAdd);
BENCHMARK(BM_AddDouble_FastPath);
BENCHMARK(BM_AddDouble_Plain);
BENCHMARK(BM_AddMixed_VarAdd);
BENCHMARK(BM_CompareInt64_VarLessThan);
BENCHMARK(BM_CompareInt64_Plain);
BENCHMARK(BM_CompareDouble_VarLessThan);
BENCHMARK(BM_CompareDouble_Plain);
BENCHMARK(BM_EqualsString_VarEquals);
BENCHMARK(BM_EqualsString_Plain);

// Expands to a main that reads the library's options, such as --benchmark_filter, and runs what
// was registered above.
BENCHMARK_MAIN();
