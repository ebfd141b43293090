// JSON parse and write throughput against nlohmann-json on the same
// documents. Our parser reads UTF-16 text and builds reference-counted values;
// nlohmann reads UTF-8. Bytes per second count the UTF-8 size of each
// document for both, so the rates compare directly. After the runs the
// program prints, per document, our time divided by nlohmann's (below 1: we
// are faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zodJSON.h"

#if TRELVIK_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

using namespace zod;

namespace {

// Three generated documents, one of records, one of numbers and one of strings, are built once and
// held as both UTF-8 and UTF-16 text. Each benchmark picks a document by its index, which also
// ends up after the slash in the run's name. The conversion to UTF-16 happens before any timed
// loop, so neither library pays for it. main runs the benchmarks through a reporter that keeps the
// times by name, then rebuilds those names to pair the two libraries.
struct TDocument {
    const char* name;
    std::string utf8;
    UnicodeString utf16;
};

std::string Records(int n) {
    // The fixed seed gives repeated runs of one build the same text to parse.
    std::mt19937 rng(7);
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        if (i) s += ",";
        s += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(rng() % 100000) +
             "\",\"active\":" + (rng() % 2 ? "true" : "false") + ",\"score\":" + std::to_string(rng() % 1000) + "." +
             std::to_string(rng() % 1000) + ",\"tags\":[\"a\",\"bc\",\"def\"],\"pos\":{\"x\":" +
             std::to_string(rng() % 640) + ",\"y\":" + std::to_string(rng() % 480) + "},\"note\":null}";
    }
    return s + "]";
}

std::string Numbers(int n) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::string s = "[";
    // The longest %.17g output has 24 characters, as in -1.2345678901234567e-100; with the comma
    // and the terminator that is 26 of the 40.
    char buf[40];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s%.17g", i ? "," : "", d(rng));
        s += buf;
    }
    return s + "]";
}

std::string Strings(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        if (i) s += ",";
        s += "\"line " + std::to_string(i) + " with \\\"quotes\\\", a tab\\t, caf\xc3\xa9 and \\u20ac signs\"";
    }
    return s + "]";
}

std::vector<TDocument>& Documents() {
    // Built at the first call and kept until exit, so the references the benchmarks take stay
    // valid.
    static std::vector<TDocument> docs = [] {
        std::vector<TDocument> d;
        // The position here is the benchmark argument: 0 is records, 1 numbers, 2 strings. A
        // fourth document also needs a wider DenseRange at each registration.
        d.push_back({"records", Records(2000), {}});
        d.push_back({"numbers", Numbers(20000), {}});
        d.push_back({"strings", Strings(5000), {}});
        for (auto& x : d) x.utf16 = UnicodeString(x.utf8);
        return d;
    }();
    return docs;
}

void BM_ZodParse(benchmark::State& state) {
    const TDocument& doc = Documents()[static_cast<size_t>(state.range(0))];
    // The parsed value is a temporary that dies within the iteration, so the time includes
    // releasing it as well as building it.
    for (auto _ : state) benchmark::DoNotOptimize(TzodJSONValue::ParseString(doc.utf16));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.utf8.size()));
    state.SetLabel(doc.name);
}
// DenseRange includes both ends, which gives three runs: /0, /1 and /2.
BENCHMARK(BM_ZodParse)->DenseRange(0, 2);

void BM_ZodWrite(benchmark::State& state) {
    const TDocument& doc = Documents()[static_cast<size_t>(state.range(0))];
    // Parsed once outside the loop, so only the writing is timed.
    auto v = TzodJSONValue::ParseString(doc.utf16);
    for (auto _ : state) benchmark::DoNotOptimize(v->ToJSONString());
    // The rate counts the source document's size, not the length of the text written.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.utf8.size()));
    state.SetLabel(doc.name);
}
BENCHMARK(BM_ZodWrite)->DenseRange(0, 2);

#if TRELVIK_HAVE_NLOHMANN_JSON
void BM_NlohmannParse(benchmark::State& state) {
    const TDocument& doc = Documents()[static_cast<size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc.utf8));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.utf8.size()));
    state.SetLabel(doc.name);
}
BENCHMARK(BM_NlohmannParse)->DenseRange(0, 2);

void BM_NlohmannWrite(benchmark::State& state) {
    const TDocument& doc = Documents()[static_cast<size_t>(state.range(0))];
    auto v = nlohmann::json::parse(doc.utf8);
    for (auto _ : state) benchmark::DoNotOptimize(v.dump());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.utf8.size()));
    state.SetLabel(doc.name);
}
BENCHMARK(BM_NlohmannWrite)->DenseRange(0, 2);
#endif

// Console output as usual, plus the time per iteration of every run by name.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        // Aggregate rows such as mean and median are skipped, and so are failed runs. When a
        // benchmark is repeated, the last repetition overwrites the earlier ones.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#if TRELVIK_HAVE_NLOHMANN_JSON
    std::printf("\nTime ratio zod / nlohmann-json (below 1: zod is faster)\n");
    const auto& docs = Documents();
    for (size_t i = 0; i < docs.size(); ++i)
        for (const char* op : {"Parse", "Write"}) {
            // Must give exactly the name the run was reported under: "BM_Zod", "Parse" and index 0
            // give "BM_ZodParse/0".
            auto name = [&](const char* library) {
                std::string n = library;
                n += op;
                n += '/';
                n += std::to_string(i);
                return n;
            };
            auto ours = reporter.times.find(name("BM_Zod"));
            auto theirs = reporter.times.find(name("BM_Nlohmann"));
            // A filter on the command line can leave out either side, and then the pair gets no
            // line. The last test keeps the division away from zero.
            if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0)
                std::printf("  %-6s %-8s %6.2f\n", op, docs[i].name, ours->second / theirs->second);
        }
#else
    std::printf("\nnlohmann-json not found: no ratios\n");
#endif
    benchmark::Shutdown();
    return 0;
}
