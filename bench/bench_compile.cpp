// Compiling and running scripts: the compiler on a generated mid-size script,
// and the interpreter on a small numeric kernel (a loop with integer and
// float arithmetic) against the same kernel in plain C++, so that the
// interpreter's ratio is visible next to its reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "zodComp.h"

using namespace zod;

namespace {

// About 2000 lines: declarations, expressions, loops and conditions.
std::string MidSizeScript() {
    std::string s = "program Generated;\n";
    for (int i = 0; i < 100; ++i) {
        std::string n = std::to_string(i);
        s += "const C" + n + " = " + n + " * 3 + 1;\n";
        s += "var v" + n + ": Integer := C" + n + ";\n";
        s += "var f" + n + " := v" + n + " / 2 + 0.5;\n";
        s += "var s" + n + " := 'item' + '" + n + "';\n";
        s += "for var k" + n + " := 1 to 10 do begin\n";
        s += "  v" + n + " += k" + n + " * 2 - 1;\n";
        s += "  if v" + n + " mod 3 = 0 then f" + n + " := f" + n + " * 1.5 else f" + n + " -= 1;\n";
        s += "end;\n";
        s += "while v" + n + " > 100 do v" + n + " := v" + n + " div 2;\n";
        s += "repeat v" + n + " -= 7 until v" + n + " < 0;\n";
        s += "if (s" + n + " <> '') and (f" + n + " > 0) then PrintLn(s" + n + ");\n";
        for (int j = 0; j < 8; ++j) s += "v" + n + " := v" + n + " + (C" + n + " - " + std::to_string(j) + ") * 2;\n";
    }
    return s;
}

// The kernel: sum of i * i mod 7 plus a host function's result, and a float
// accumulation, over a counted loop.
const char* const cKernel =
    "var sum := 0;\n"
    "var acc := 0.0;\n"
    "var i: Integer;\n"
    "for i := 1 to 1000000 do begin\n"
    "  sum += (i * i) mod 7 + ParamCount;\n"
    "  acc := acc + i * 0.5;\n"
    "end;\n"
    "if sum < 0 then PrintLn(acc);\n";

// The C++ counterpart of the host function: not inlined, like a call.
[[gnu::noinline]] int64_t ParamCountReference() {
    benchmark::ClobberMemory();
    return 0;
}

void BM_CompileMidSizeScript(benchmark::State& state) {
    TDadadaVizAvador host;
    UnicodeString text(MidSizeScript());
    int64_t lines = 0;
    for (auto _ : state) {
        RefPtr<IzodProgram> prog = host.Compile(text);
        if (prog->Msgs().HasErrors()) {
            state.SkipWithError(prog->Msgs().AllMessagesText().toUtf8().c_str());
            break;
        }
        lines += prog->LineCount();
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileMidSizeScript)->Unit(benchmark::kMillisecond);

void BM_RunNumericKernel_Script(benchmark::State& state) {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(cKernel));
    if (prog->Msgs().HasErrors()) {
        state.SkipWithError(prog->Msgs().AllMessagesText().toUtf8().c_str());
        return;
    }
    for (auto _ : state) {
        RefPtr<IzodProgramExecution> exec = prog->Execute();
        benchmark::DoNotOptimize(exec.get());
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_RunNumericKernel_Script)->Unit(benchmark::kMillisecond);

// Reference: the same kernel in C++ (wrapping arithmetic as the script's).
void BM_RunNumericKernel_Cpp(benchmark::State& state) {
    for (auto _ : state) {
        int64_t sum = 0;
        double acc = 0.0;
        for (int64_t i = 1; i <= 1000000; ++i) {
            benchmark::DoNotOptimize(i);
            sum += static_cast<int64_t>(static_cast<uint64_t>(i) * static_cast<uint64_t>(i)) % 7 +
                   ParamCountReference();
            acc = acc + static_cast<double>(i) * 0.5;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_RunNumericKernel_Cpp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
