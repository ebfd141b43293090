// How compile and run time grow with the size of generated scripts: many
// globals, a large enumeration, many conditional symbols, a long sum, a long
// else-if chain, and a sort whose comparer always answers the same. Each is
// measured at growing sizes; the fitted complexity (reported as BigO) must
// stay near N or N log N, never N^2.
#include <benchmark/benchmark.h>

#include <string>

#include "zodComp.h"

using namespace zod;

namespace {

std::string Globals(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "var v" + std::to_string(i) + ": Integer;\n";
    return s;
}

std::string Enumeration(int n) {
    std::string s = "type TE = (";
    for (int i = 0; i < n; ++i) s += (i ? ", e" : "e") + std::to_string(i);
    return s + ");\n";
}

std::string Defines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "{$DEFINE D" + std::to_string(i) + "}\n";
    return s + "{$IFDEF D0}{$ENDIF}\n";
}

std::string LongSum(int n) {
    std::string s = "var x := 1;\nvar y := x";
    for (int i = 1; i < n; ++i) s += " + x";
    return s + ";\n";
}

std::string ElseIfChain(int n) {
    std::string s = "var x := 0;\nif x = 1 then x := 1\n";
    for (int i = 2; i <= n; ++i) s += "else if x = " + std::to_string(i) + " then x := " + std::to_string(i) + "\n";
    return s + ";\n";
}

void Compile(benchmark::State& state, std::string (*make)(int)) {
    TDadadaVizAvador host;
    const int n = static_cast<int>(state.range(0));
    UnicodeString text(make(n));
    for (auto _ : state) {
        RefPtr<IzodProgram> prog = host.Compile(text);
        if (prog->Msgs().HasErrors()) {
            state.SkipWithError(prog->Msgs().AllMessagesText().toUtf8().c_str());
            break;
        }
    }
    state.SetComplexityN(n);
}

void BM_CompileGlobals(benchmark::State& state) { Compile(state, Globals); }
void BM_CompileEnumeration(benchmark::State& state) { Compile(state, Enumeration); }
void BM_CompileDefines(benchmark::State& state) { Compile(state, Defines); }
void BM_CompileLongSum(benchmark::State& state) { Compile(state, LongSum); }
void BM_CompileElseIfChain(benchmark::State& state) { Compile(state, ElseIfChain); }

BENCHMARK(BM_CompileGlobals)->RangeMultiplier(4)->Range(1 << 12, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompileEnumeration)->RangeMultiplier(4)->Range(1 << 12, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompileDefines)->RangeMultiplier(4)->Range(1 << 12, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompileLongSum)->RangeMultiplier(4)->Range(1 << 12, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompileElseIfChain)->RangeMultiplier(2)->Range(1 << 9, 1 << 12)->Unit(benchmark::kMillisecond)->Complexity();

// Compiled once; each run sorts a fresh array of n elements.
void BM_SortSameAnswer(benchmark::State& state) {
    TDadadaVizAvador host;
    const int n = static_cast<int>(state.range(0));
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(
        "function Same(l, r: Integer): Integer; begin Result := -1; end;\n"
        "var a: array of Integer;\n"
        "for var i := 1 to " + std::to_string(n) + " do a.Add(i);\n"
        "a.Sort(Same);\n"));
    if (prog->Msgs().HasErrors()) {
        state.SkipWithError(prog->Msgs().AllMessagesText().toUtf8().c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(prog->Execute().get());
    state.SetComplexityN(n);
}
BENCHMARK(BM_SortSameAnswer)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
