// Name comparison and interning against references run in the same program:
// std::u16string_view comparison (case-sensitive, the floor), ICU's
// u_strCaseCompare (case-insensitive), and std::unordered_set look-ups.
// Read the ratios of the matching pairs (same names, same sizes).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "zodUtils.h"

using namespace zod;

namespace {

// Builds 256 distinct names by pairing the stem at i % 10 with the number i / 10: i = 23 gives
// Result2 and i = 255 gives inherited25. The count must stay 256, because the loops that walk
// these names wrap their index with a mask of 255.
std::vector<UnicodeString> AsciiNames() {
    std::vector<UnicodeString> v;
    const char16_t* stems[] = {u"TreeView", u"GetItemCount", u"FOnChange", u"Result", u"SetBounds", u"inherited",
                               u"TStringList", u"IndexOfName", u"_internal", u"ParamCount"};
    for (int i = 0; i < 256; ++i) v.push_back(UnicodeString(stems[i % 10]) + FastInt64ToStr(i / 10));
    return v;
}

// Same scheme and count as AsciiNames, but every stem holds at least one letter outside ASCII, so
// a comparison cannot handle a whole name as plain ASCII.
std::vector<UnicodeString> NonAsciiNames() {
    std::vector<UnicodeString> v;
    const char16_t* stems[] = {u"Größe", u"Ärger", u"éléphant", u"Über", u"ΣύνολοΑ", u"Счётчик", u"naïve",
                               u"Ångström", u"Œuvre", u"Ðata"};
    for (int i = 0; i < 256; ++i) v.push_back(UnicodeString(stems[i % 10]) + FastInt64ToStr(i / 10));
    return v;
}

// Pairs that differ only in case (the worst case: every unit is compared).
std::vector<UnicodeString> Flipped(const std::vector<UnicodeString>& names) {
    std::vector<UnicodeString> out;
    for (const UnicodeString& s : names) {
        std::u16string t = s.toU16();
        // Flips one UTF-16 unit at a time with ICU's one-to-one mappings, so the length never
        // changes: TreeView0 becomes tREEvIEW0. Digits, the underscore and ß have no
        // single-character counterpart and stay as they are.
        for (char16_t& c : t)
            c = static_cast<char16_t>(u_isupper(c) ? u_tolower(c) : u_toupper(c));
        out.emplace_back(t);
    }
    return out;
}

// Times one comparison per iteration, cycling through the pairs at equal indexes. The comparison
// is a template parameter, so the compiler can inline it and no indirect call is added to the
// time.
template <class F> void RunPairs(benchmark::State& state, const std::vector<UnicodeString>& a,
                                 const std::vector<UnicodeString>& b, F compare) {
    std::size_t i = 0;
    for (auto _ : state) {
        // Without this the compiler could drop a comparison whose result nobody reads.
        benchmark::DoNotOptimize(compare(a[i], b[i]));
        // Wraps 255 to 0 without a division; both vectors must therefore hold at least 256 names.
        i = (i + 1) & 255;
    }
}

void BM_Ref_U16ViewCompare_Ascii(benchmark::State& state) {
    // Two separate calls give equal texts at equal indexes, so the case-sensitive reference also
    // has to go through each name to its end.
    auto a = AsciiNames(), b = AsciiNames();
    RunPairs(state, a, b, [](const UnicodeString& x, const UnicodeString& y) { return x.view().compare(y.view()); });
}
void BM_FastCompareText_Ascii(benchmark::State& state) {
    // The order of the declarators matters: b is derived from a, which is already initialised at
    // this point.
    auto a = AsciiNames(), b = Flipped(a);
    RunPairs(state, a, b, [](const UnicodeString& x, const UnicodeString& y) { return FastCompareText(x, y); });
}
void BM_FastSameText_Ascii(benchmark::State& state) {
    auto a = AsciiNames(), b = Flipped(a);
    RunPairs(state, a, b, [](const UnicodeString& x, const UnicodeString& y) { return FastSameText(x, y); });
}
// Same case in both (the usual hit of a look-up), separate buffers.
void BM_FastSameText_AsciiSameCase(benchmark::State& state) {
    auto a = AsciiNames(), b = AsciiNames();
    RunPairs(state, a, b, [](const UnicodeString& x, const UnicodeString& y) { return FastSameText(x, y); });
}
void BM_Ref_IcuCaseCompare_Ascii(benchmark::State& state) {
    auto a = AsciiNames(), b = Flipped(a);
    RunPairs(state, a, b, [](const UnicodeString& x, const UnicodeString& y) {
        // Set anew for each call, since ICU functions return at once when they are handed a code
        // that already reports a failure.
        UErrorCode err = U_ZERO_ERROR;
        return u_strCaseCompare(x.data(), x.length(), y.data(), y.length(), U_FOLD_CASE_DEFAULT, &err);
    });
}

void BM_Ref_U16ViewCompare_NonAscii(benchmark::State& state) {
    auto a = NonAsciiNames(), b = NonAsciiNames();
    RunPairs(state, a, b, [](const UnicodeString& x, const UnicodeString& y) { return x.view().compare(y.view()); });
}
void BM_FastCompareText_NonAscii(benchmark::State& state) {
    auto a = NonAsciiNames(), b = Flipped(a);
    RunPairs(state, a, b, [](const UnicodeString& x, const UnicodeString& y) { return FastCompareText(x, y); });
}
void BM_FastSameText_NonAscii(benchmark::State& state) {
    auto a = NonAsciiNames(), b = Flipped(a);
    RunPairs(state, a, b, [](const UnicodeString& x, const UnicodeString& y) { return FastSameText(x, y); });
}
void BM_Ref_IcuCaseCompare_NonAscii(benchmark::State& state) {
    auto a = NonAsciiNames(), b = Flipped(a);
    RunPairs(state, a, b, [](const UnicodeString& x, const UnicodeString& y) {
        UErrorCode err = U_ZERO_ERROR;
        return u_strCaseCompare(x.data(), x.length(), y.data(), y.length(), U_FOLD_CASE_DEFAULT, &err);
    });
}

// Interning: hits look up texts already stored (fresh copies, so the lookup
// really compares); misses store new texts, reset every 4096 insertions.
void BM_UnifyString_Hit(benchmark::State& state) {
    auto names = AsciiNames();
    // Stores all the names before the timed loop, so that each look-up there finds its text.
    for (auto& n : names) UnifyString(n);
    std::vector<UnicodeString> copies;
    for (auto& n : names) copies.emplace_back(n.view());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(UnifyString(copies[i]));
        i = (i + 1) & 255;
    }
}
void BM_Ref_UnorderedSet_Hit(benchmark::State& state) {
    auto names = AsciiNames();
    std::unordered_set<UnicodeString> set(names.begin(), names.end());
    std::vector<UnicodeString> copies;
    for (auto& n : names) copies.emplace_back(n.view());
    std::size_t i = 0;
    for (auto _ : state) {
        // Dereferencing the result of find is valid only because every copy has its text in the
        // set; a missing name would yield end().
        benchmark::DoNotOptimize(*set.find(copies[i]));
        i = (i + 1) & 255;
    }
}

std::vector<UnicodeString> ManyNames() {
    std::vector<UnicodeString> v;
    // The product is unsigned and wraps modulo 2^32: i = 2 gives Symbol_1013904226. The odd
    // multiplier keeps all 4096 numbers distinct, so no name repeats within a pass.
    for (int i = 0; i < 4096; ++i) v.push_back(u"Symbol_" + FastInt64ToStr(i * 2654435761u));
    return v;
}

void BM_UnifyString_Miss(benchmark::State& state) {
    auto names = ManyNames();
    std::size_t i = 0;
    // The unifier's contents outlive a single benchmark function, so names left from earlier calls
    // are cleared before the first timed insertion.
    ResetStringUnifier();
    for (auto _ : state) {
        benchmark::DoNotOptimize(UnifyString(names[i]));
        // After the last name a second pass would find everything stored and measure hits, hence
        // the reset, with the clock paused to keep its cost out of the result.
        if (++i == names.size()) {
            state.PauseTiming();
            ResetStringUnifier();
            i = 0;
            state.ResumeTiming();
        }
    }
    ResetStringUnifier();
}
void BM_Ref_UnorderedSet_Miss(benchmark::State& state) {
    auto names = ManyNames();
    std::unordered_set<UnicodeString> set;
    std::size_t i = 0;
    for (auto _ : state) {
        // The insertion copies the name, so names stays intact for the next pass; first points to
        // the stored element.
        benchmark::DoNotOptimize(*set.insert(names[i]).first);
        if (++i == names.size()) {
            state.PauseTiming();
            // Emptied at the same point as the unifier in BM_UnifyString_Miss, so both grow to
            // 4096 entries per pass.
            set = {};
            i = 0;
            state.ResumeTiming();
        }
    }
}

} // namespace

// Benchmarks run in the order of registration, which puts each reference next to its counterparts
// in the report.
BENCHMARK(BM_Ref_U16ViewCompare_Ascii);
BENCHMARK(BM_FastCompareText_Ascii);
BENCHMARK(BM_FastSameText_Ascii);
BENCHMARK(BM_FastSameText_AsciiSameCase);
BENCHMARK(BM_Ref_IcuCaseCompare_Ascii);
BENCHMARK(BM_Ref_U16ViewCompare_NonAscii);
BENCHMARK(BM_FastCompareText_NonAscii);
BENCHMARK(BM_FastSameText_NonAscii);
BENCHMARK(BM_Ref_IcuCaseCompare_NonAscii);
BENCHMARK(BM_UnifyString_Hit);
BENCHMARK(BM_Ref_UnorderedSet_Hit);
BENCHMARK(BM_UnifyString_Miss);
BENCHMARK(BM_Ref_UnorderedSet_Miss);

BENCHMARK_MAIN();
