// JavaScript generation: a generated program of about 100 000 lines (routines,
// loops, arithmetic) compiled and turned into JavaScript, as lines per second,
// with the process's peak memory. The goal is 100 000 lines in under a second
// on one core.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "zodComp.h"
#include "zodJSCodeGen.h"

using namespace zod;

namespace {

// Each routine has 20 lines; n routines and the calls of the main body.
std::string GeneratedProgram(int routines) {
    std::string s;
    // One allocation up front: a routine and its call take well under 700 characters. The cast
    // comes before the multiplication so that the product is computed as size_t, not int.
    s.reserve(static_cast<size_t>(routines) * 700);
    s += "var total: Integer;\nvar ratio: Float := 0.5;\n";
    for (int i = 0; i < routines; ++i) {
        std::string n = std::to_string(i);
        s += "function Work" + n + "(a, b: Integer; var acc: Integer): Integer;\n";
        s += "var i, k: Integer;\n";
        s += "var f: Float;\n";
        s += "begin\n";
        // The factor runs from 2 to 8 with the routine number, so neighbouring routines do not
        // have the same body.
        s += "  k := a * " + std::to_string(i % 7 + 2) + " - b;\n";
        s += "  f := ratio * k;\n";
        s += "  for i := 1 to b do begin\n";
        s += "    if (i mod 3 = 0) and (k > 10) then\n";
        s += "      k := k - i div 2\n";
        s += "    else\n";
        s += "      k := k + i * 2;\n";
        s += "    acc := acc + k;\n";
        s += "  end;\n";
        s += "  while k > 1000 do k := k div 3;\n";
        s += "  repeat\n";
        s += "    f := f * 1.5 + 1;\n";
        s += "  until f > 100;\n";
        s += "  Result := k + Round(f);\n";
        s += "end;\n";
        s += "\n";
    }
    for (int i = 0; i < routines; ++i) {
        std::string n = std::to_string(i);
        // One call line per routine, with a first argument from 0 to 12. The last argument is a
        // var parameter, so it has to be a variable such as total and not an expression.
        s += "total := total + Work" + n + "(" + std::to_string(i % 13) + ", 5, total);\n";
    }
    s += "PrintLn(total);\n";
    return s;
}

// Starts at 1 to count the text after the last line feed, so an empty string gives 1. For 5000
// routines: 5000 * 21 lines, two declarations and the PrintLn make 105,003 line feeds, and the
// result is 105,004.
int64_t CountLines(const std::string& s) {
    int64_t n = 1;
    for (char c : s)
        if (c == '\n') ++n;
    return n;
}

// The peak belongs to the process and never falls, so a benchmark that runs later reports at least
// the peak of those before it. Run one alone with a filter to get its own figure.
double PeakMemoryMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Common body of both benchmarks. The source is generated and converted once, outside the loop, so
// an iteration times only compiling, generating and fetching the output.
void RunGeneration(benchmark::State& state, bool smartLinking) {
    const std::string source = GeneratedProgram(static_cast<int>(state.range(0)));
    const int64_t lines = CountLines(source);
    UnicodeString text(source);
    TDadadaVizAvador host;
    // These options are set before the first Compile because they belong to the compiler; the
    // matching generator options are set in the loop under the same flag. Change the two places
    // together.
    if (smartLinking)
        host.Config().CompilerOptions |= CompilerOptionBit(coSymbolDictionary) | CompilerOptionBit(coContextMap);
    TzodJSCodeGen codeGen;
    int64_t total = 0;
    size_t outputSize = 0;
    for (auto _ : state) {
        RefPtr<IzodProgram> prog = host.Compile(text);
        // SkipWithError does not leave the loop by itself, so the break is needed; the library
        // then reports the run as failed.
        if (prog->Msgs().HasErrors()) {
            state.SkipWithError(prog->Msgs().AllMessagesText().toUtf8().c_str());
            break;
        }
        // One generator serves all iterations, so it is cleared before it gets the next program.
        codeGen.Clear();
        codeGen.Options = smartLinking ? CodeGenOptions(cgoEliminateUnused, cgoDevirtualize) : 0;
        codeGen.CompileProgram(prog.get());
        UnicodeString js = codeGen.CompiledOutput(prog.get());
        outputSize = static_cast<size_t>(js.length());
        // Keeps the compiler from dropping the output string as unused.
        benchmark::DoNotOptimize(js);
        total += lines;
    }
    state.counters["lines"] = static_cast<double>(lines);
    // kIsRate divides the lines summed over all iterations by the measured time.
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.counters["output chars"] = static_cast<double>(outputSize);
    state.counters["peak MB"] = PeakMemoryMB();
}

void BM_CompileAndGenerate(benchmark::State& state) { RunGeneration(state, false); }
// Differs from the plain benchmark only in the flag, so the gap between the two is the net effect
// of the extra compiler options and the two generator options.
void BM_CompileAndGenerateSmartLinking(benchmark::State& state) { RunGeneration(state, true); }

// 5000 routines of 20 lines: about 100 000 lines.
BENCHMARK(BM_CompileAndGenerate)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CompileAndGenerateSmartLinking)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
