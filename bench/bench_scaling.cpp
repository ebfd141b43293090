// How compile and run time grow with the size of generated scripts: many
// globals, a large enumeration, many conditional symbols, a long sum, a long
// else-if chain, and a sort whose comparer always answers the same. Each is
// measured at growing sizes; the fitted complexity (reported as BigO) must
// stay near N or N log N, never N^2. Then a program of classes of 100k, 200k
// and 400k lines compiled and turned into JavaScript with unused members
// removed (goal: linear, 400k within 4.4x the 100k time, 100k under a second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "zodComp.h"
#include "zodJSCodeGen.h"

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

// About `lines` lines in the shape of real units: per block a base class with
// fields, a property and virtual methods, a subclass that overrides one, a
// method nobody calls, a class nobody uses, a record and a routine that uses
// them; the main body calls every routine.
std::string ClassProgram(int lines) {
    std::string s = "var total: Integer;\n";
    s.reserve(static_cast<size_t>(lines) * 32);
    int blocks = 0;
    for (int written = 1; written + 60 < lines; ++blocks) {
        std::string i = std::to_string(blocks);
        s += "type TR" + i + " = record\n  a, b: Integer;\n  f: Float;\nend;\n"       // 4
             "type TBase" + i + " = class\n"                                             // 1
             "  FValue: Integer;\n"
             "  FName: String;\n"
             "  function Get(k: Integer): Integer; virtual;\n"
             "  procedure Put(const s: String); virtual;\n"
             "  procedure Unused(x: Integer);\n"
             "  property Value: Integer read FValue write FValue;\n"
             "end;\n"                                                                    // 8
             "type TDerived" + i + " = class(TBase" + i + ")\n"
             "  FExtra: Float;\n"
             "  function Get(k: Integer): Integer; override;\n"
             "end;\n"                                                                    // 4
             "type TIdle" + i + " = class\n  FData: Integer;\n  procedure Touch;\nend;\n" // 4
             "function TBase" + i + ".Get(k: Integer): Integer;\n"
             "begin\n  Result := FValue * k + " + i + ";\nend;\n"                      // 4
             "procedure TBase" + i + ".Put(const s: String);\n"
             "begin\n  FName := s + IntToStr(FValue);\nend;\n"                          // 4
             "procedure TBase" + i + ".Unused(x: Integer);\n"
             "begin\n  FValue := FValue + x;\nend;\n"                                   // 4
             "function TDerived" + i + ".Get(k: Integer): Integer;\n"
             "begin\n  Result := inherited Get(k) + Round(FExtra);\nend;\n"             // 4
             "procedure TIdle" + i + ".Touch;\n"
             "begin\n  Inc(FData);\nend;\n"                                             // 4
             "var g" + i + ": TR" + i + ";\n"                                              // 1
             "function Work" + i + "(x: Integer; y: Float): Float;\n"
             "var\n"
             "  k, t: Integer;\n"
             "  obj: TBase" + i + ";\n"
             "begin\n"
             "  t := 0;\n"
             "  if x mod 2 = 0 then obj := TDerived" + i + ".Create else obj := TBase" + i + ".Create;\n"
             "  obj.Value := x;\n"
             "  for k := 1 to x do\n"
             "    if k mod 3 = 0 then t := t + obj.Get(k) else t := t - k;\n"
             "  obj.Put('w' + IntToStr(t));\n"
             "  g" + i + ".a := t;\n"
             "  g" + i + ".f := y * t;\n"
             "  obj.Free;\n"
             "  Result := g" + i + ".f + g" + i + ".a;\n"
             "end;\n";                                                                   // 16
        written += 57;
    }
    for (int b = 0; b < blocks; ++b) s += "total := total + Round(Work" + std::to_string(b) + "(3, 0.5));\n";
    s += "PrintLn(total);\n";
    return s;
}

int64_t CountLines(const std::string& s) {
    int64_t n = 1;
    for (char c : s)
        if (c == '\n') ++n;
    return n;
}

// Seconds per run of the smallest size, for the ratios of the larger ones.
std::map<int64_t, double>& RunSeconds() {
    static std::map<int64_t, double> seconds;
    return seconds;
}

// Each size runs three times and is rated by its fastest run: on a shared
// machine one run can be slowed by a tenth by other machines' work, which is
// more than the difference between the sizes that the ratios are about.
void BM_GenerateJSClasses(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string source = ClassProgram(static_cast<int>(state.range(0)));
    UnicodeString text(source);
    TDadadaVizAvador host;
    host.Config().CompilerOptions |= CompilerOptionBit(coSymbolDictionary) | CompilerOptionBit(coContextMap);
    TzodJSCodeGen codeGen;
    double bestCompile = 0, bestGenerate = 0, totalSeconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        RefPtr<IzodProgram> prog = host.Compile(text);
        auto compiled = Clock::now();
        if (prog->Msgs().HasErrors()) {
            state.SkipWithError(prog->Msgs().AllMessagesText().toUtf8().substr(0, 2000).c_str());
            break;
        }
        codeGen.Clear();
        codeGen.Options = CodeGenOptions(cgoEliminateUnused, cgoDevirtualize);
        codeGen.CompileProgram(prog.get());
        UnicodeString js = codeGen.CompiledOutput(prog.get());
        benchmark::DoNotOptimize(js);
        const double compile = std::chrono::duration<double>(compiled - start).count();
        const double generate = std::chrono::duration<double>(Clock::now() - compiled).count();
        if (runs == 0 || compile + generate < bestCompile + bestGenerate) {
            bestCompile = compile;
            bestGenerate = generate;
        }
        totalSeconds += compile + generate;
        ++runs;
    }
    if (runs == 0) return;
    const double best = bestCompile + bestGenerate;
    std::map<int64_t, double>& seconds = RunSeconds();
    seconds[state.range(0)] = best;
    state.counters["lines"] = static_cast<double>(CountLines(source));
    state.counters["compile s"] = bestCompile;
    state.counters["generate s"] = bestGenerate;
    state.counters["mean s"] = totalSeconds / static_cast<double>(runs);
    if (!seconds.empty() && seconds.begin()->first < state.range(0))
        state.counters["x smallest"] = best / seconds.begin()->second;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GenerateJSClasses)
    ->Arg(100000)->Arg(200000)->Arg(400000)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
