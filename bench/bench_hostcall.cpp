// The cost of calling a host function (a host unit function whose OnEval
// reads its arguments and writes its result through the program
// information) against a script function doing the same work, both called
// from the same script loop. BM_HostCallRatio reports host time / script
// time of one run each as the counter "host/script".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "zodCompUnit.h"

using namespace zod;

namespace {

constexpr int64_t cCalls = 200000;

const char* const cHostLoop =
    "var sum := 0;\n"
    "for var i := 1 to 200000 do sum := HostMix(sum, i);\n"
    "if sum < 0 then PrintLn(sum);\n";

const char* const cScriptLoop =
    "function ScriptMix(a, b: Integer): Integer;\n"
    "begin\n"
    "  Result := (a * 31 + b) mod 1000003;\n"
    "end;\n"
    "var sum := 0;\n"
    "for var i := 1 to 200000 do sum := ScriptMix(sum, i);\n"
    "if sum < 0 then PrintLn(sum);\n";

// A host component with the host unit, and both programs compiled.
struct Setup {
    TDadadaVizAvador host;
    TzodUnit unit;
    RefPtr<IzodProgram> hostProg;
    RefPtr<IzodProgram> scriptProg;

    Setup() {
        unit.SetUnitName(u"BenchU");
        unit.Functions.Add(u"HostMix").Param(u"a", u"Integer").Param(u"b", u"Integer").Returns(u"Integer").Eval(
            [](TProgramInfo& info) {
                int64_t a = info.GetParamAsInteger(0), b = info.GetParamAsInteger(1);
                info.SetResultAsInteger(int64_t((uint64_t(a) * 31u + uint64_t(b)) % 1000003u));
            });
        unit.SetScript(&host);
        hostProg = host.Compile(UnicodeString(cHostLoop));
        scriptProg = host.Compile(UnicodeString(cScriptLoop));
    }
    ~Setup() { unit.SetScript(nullptr); }

    bool Failed(benchmark::State& state) {
        for (IzodProgram* p : {hostProg.get(), scriptProg.get()}) {
            if (p->Msgs().HasErrors()) {
                state.SkipWithError(p->Msgs().AllMessagesText().toUtf8().c_str());
                return true;
            }
        }
        return false;
    }
};

double RunSeconds(IzodProgram* prog) {
    auto start = std::chrono::steady_clock::now();
    RefPtr<IzodProgramExecution> exec = prog->Execute();
    benchmark::DoNotOptimize(exec.get());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CallHostFunction(benchmark::State& state) {
    Setup s;
    if (s.Failed(state)) return;
    for (auto _ : state) {
        RefPtr<IzodProgramExecution> exec = s.hostProg->Execute();
        benchmark::DoNotOptimize(exec.get());
    }
    state.SetItemsProcessed(state.iterations() * cCalls);
}
BENCHMARK(BM_CallHostFunction)->Unit(benchmark::kMillisecond);

void BM_CallScriptFunction(benchmark::State& state) {
    Setup s;
    if (s.Failed(state)) return;
    for (auto _ : state) {
        RefPtr<IzodProgramExecution> exec = s.scriptProg->Execute();
        benchmark::DoNotOptimize(exec.get());
    }
    state.SetItemsProcessed(state.iterations() * cCalls);
}
BENCHMARK(BM_CallScriptFunction)->Unit(benchmark::kMillisecond);

void BM_HostCallRatio(benchmark::State& state) {
    Setup s;
    if (s.Failed(state)) return;
    double hostTime = 0, scriptTime = 0;
    for (auto _ : state) {
        hostTime += RunSeconds(s.hostProg.get());
        scriptTime += RunSeconds(s.scriptProg.get());
    }
    state.counters["host/script"] = scriptTime > 0 ? hostTime / scriptTime : 0.0;
}
BENCHMARK(BM_HostCallRatio)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
