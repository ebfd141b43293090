// Containers against their standard-library counterparts, in one program:
// the tight list against std::vector for the tiny sizes of a syntax tree,
// the name hash against std::unordered_map for lookups of present and absent
// names, and the index quicksort against std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "zodUtilsContainers.h"

using namespace zod;

namespace {

// Element type for the lists and hashes. Value is 1, so the sum over a list of n items must come
// out as n.
class TItem : public TRefCountedObject {
    ZOD_CLASS(TItem, TRefCountedObject)
public:
    ~TItem() override = default;
    int Value = 1;
};

// Built on first use and shared by the benchmarks, so creating items is never part of a timed
// loop. It holds 16 items, which is the upper limit for the list sizes registered below.
std::vector<TItem*>& Pool() {
    static std::vector<TItem*> pool = [] {
        std::vector<TItem*> p;
        for (int i = 0; i < 16; ++i) p.push_back(new TItem);
        return p;
    }();
    return pool;
}

// The list is created, filled, walked and destroyed in each iteration, so its allocations and
// cleanup are part of the time.
void BM_TightListAddIterate(benchmark::State& state) {
    auto& pool = Pool();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TTightListOf<TItem> l;
        for (int i = 0; i < n; ++i) l.Add(pool[static_cast<size_t>(i)]);
        int sum = 0;
        for (TItem* it : l) sum += it->Value;
        benchmark::DoNotOptimize(sum);
    }
}
// Size 0 measures an empty list, which is the bare cost of construction and destruction.
BENCHMARK(BM_TightListAddIterate)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// Same steps as the tight list. There is no reserve, so the time includes the vector's own growth.
void BM_StdVectorAddIterate(benchmark::State& state) {
    auto& pool = Pool();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<TItem*> l;
        for (int i = 0; i < n; ++i) l.push_back(pool[static_cast<size_t>(i)]);
        int sum = 0;
        for (TItem* it : l) sum += it->Value;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StdVectorAddIterate)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// The factor spreads the digits while the names stay distinct: i = 2 gives "Identifier15838". The
// product is an int, and the largest size used here, 100000, reaches 791,892,081, which fits;
// beyond 271,182 names it would overflow.
std::vector<UnicodeString> Names(int n, const char* prefix) {
    std::vector<UnicodeString> r;
    for (int i = 0; i < n; ++i) {
        std::string s(prefix);
        s += std::to_string(i * 7919);
        r.emplace_back(s);
    }
    return r;
}

// Each iteration does one lookup that hits and one that misses, so the reported time covers two
// lookups. All names map to the same item, since only the search matters.
void BM_NameHashLookup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto names = Names(n, "Identifier");
    auto absent = Names(n, "Missing");
    TSimpleNameObjectHash<TItem> h;
    for (auto& s : names) h.AddObject(s, Pool()[0]);
    // copies, so that lookups compare texts rather than shared buffers
    std::vector<UnicodeString> probes;
    for (auto& s : names) probes.emplace_back(s.view());
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.Objects(probes[k]));
        benchmark::DoNotOptimize(h.Objects(absent[k]));
        // Wraps around without a division. One index serves both vectors because they have the
        // same length, which must be at least 1.
        if (++k == probes.size()) k = 0;
    }
}
BENCHMARK(BM_NameHashLookup)->Arg(16)->Arg(1000)->Arg(100000);

// Uses the same names, probes and order of hits and misses as the name hash, so the two results
// compare directly.
void BM_StdUnorderedMapLookup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto names = Names(n, "Identifier");
    auto absent = Names(n, "Missing");
    std::unordered_map<UnicodeString, TItem*> h;
    for (auto& s : names) h.emplace(s, Pool()[0]);
    std::vector<UnicodeString> probes;
    for (auto& s : names) probes.emplace_back(s.view());
    size_t k = 0;
    for (auto _ : state) {
        auto a = h.find(probes[k]);
        // An absent name yields end(), which must not be dereferenced, so it is turned into
        // nullptr.
        benchmark::DoNotOptimize(a == h.end() ? nullptr : a->second);
        auto b = h.find(absent[k]);
        benchmark::DoNotOptimize(b == h.end() ? nullptr : b->second);
        if (++k == probes.size()) k = 0;
    }
}
BENCHMARK(BM_StdUnorderedMapLookup)->Arg(16)->Arg(1000)->Arg(100000);

// The fixed seed gives both sorts the same numbers in every run. The conversion from 32-bit
// unsigned values yields negative ones as well.
std::vector<int> RandomInts(int n) {
    std::mt19937 rng(1);
    std::vector<int> v(static_cast<size_t>(n));
    for (auto& x : v) x = static_cast<int>(rng());
    return v;
}

// Every iteration sorts a fresh copy, because the second one would otherwise get sorted input. The
// copy is timed here and in the std::sort benchmark alike.
void BM_IndexQuickSort(benchmark::State& state) {
    auto input = RandomInts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<int> v = input;
        // The bounds are inclusive, hence size - 1. The sort sees only indexes; both callbacks
        // work on the current contents of v, so a comparison sees earlier swaps.
        IndexQuickSort(
            0, static_cast<int32_t>(v.size()) - 1,
            [&](int32_t a, int32_t b) {
                int x = v[static_cast<size_t>(a)], y = v[static_cast<size_t>(b)];
                // Compares instead of subtracting, since 2,000,000,000 minus -2,000,000,000 does
                // not fit an int.
                return x < y ? -1 : (x > y ? 1 : 0);
            },
            [&](int32_t a, int32_t b) { std::swap(v[static_cast<size_t>(a)], v[static_cast<size_t>(b)]); });
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_IndexQuickSort)->Arg(1000)->Arg(100000);

void BM_StdSort(benchmark::State& state) {
    auto input = RandomInts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<int> v = input;
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_StdSort)->Arg(1000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
