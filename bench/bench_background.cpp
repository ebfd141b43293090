// Background recompile of a 10k-line unit after a one-line change, as the
// editor asks for it while the user types. Goal: under 300 ms per recompile,
// and code insight reads the previous program the whole time. Prints the
// times of each round and whether the goal was met.
//
//   bench_background [LINES] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Orvel.IDE.BackgroundCompilation.h"
#include "Orvel.IDE.Project.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

// About ten lines per routine; the constant on the second line is what a
// round changes.
std::string BigUnit(int lines, int round) {
    std::string s = "unit Big;\r\n\r\ninterface\r\n\r\nconst Version = " + std::to_string(round) + ";\r\n\r\n";
    int routines = std::max(1, lines / 10);
    for (int r = 0; r < routines; ++r) s += "function Step" + std::to_string(r) + "(n: Integer): Integer;\r\n";
    s += "function Total: Integer;\r\n\r\nimplementation\r\n\r\n";
    for (int r = 0; r < routines; ++r) {
        s += "function Step" + std::to_string(r) + "(n: Integer): Integer;\r\nvar\r\n  i: Integer;\r\nbegin\r\n";
        s += "  Result := n;\r\n  for i := 1 to 3 do\r\n    if (Result + i) mod 2 = 0 then\r\n      Result := Result + i\r\n";
        s += "    else\r\n      Result := Result - Version;\r\nend;\r\n\r\n";
    }
    s += "function Total: Integer;\r\nbegin\r\n  Result := 0;\r\n";
    for (int r = 0; r < routines; r += std::max(1, routines / 50)) s += "  Result := Result + Step" + std::to_string(r) + "(Result);\r\n";
    s += "end;\r\n\r\nend.\r\n";
    return s;
}

} // namespace

int main(int argc, char** argv) {
    int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 10;

    TIDEProject project;
    project.SetName("Bench");
    project.CreateProgramFile();
    project.FindByType(pftProject)->SetSource("uses Big;\r\nPrintLn(Total);\r\n");
    auto item = std::make_unique<TOrvelProjectFile>(project, pftUnit);
    item->SetName("Big");
    TOrvelProjectFile& big = *item;
    project.Files.Add(std::move(item));
    big.SetSource(BigUnit(lines, 0));

    TIDEBackgroundCompilation compilation({[&] { return std::make_shared<TIDEProjectState>(&project, TIDEProjectStateSite{}); },
                                           nullptr, [] { return 500; }, {}});
    zod::RefPtr<zod::IzodProgram> previous;
    compilation.RequestCompile(true);
    if (compilation.WaitForNewest(previous, 60000) != TIDEBackgroundCompilation::TWaitResult::Ready || !previous ||
        previous->Msgs().ErrorCount() > 0) {
        std::fprintf(stderr, "the first compile failed\n");
        return 1;
    }

    std::vector<double> times;
    long samples = 0, stale = 0;
    for (int round = 1; round <= rounds; ++round) {
        big.SetSource(BigUnit(lines, round)); // one line differs
        auto start = Clock::now();
        compilation.RequestCompile(true);
        // Code insight meanwhile: every read answers the previous program.
        while (compilation.Busy()) {
            zod::RefPtr<zod::IzodProgram> now = compilation.LatestProgram();
            ++samples;
            if (!now) ++stale;
            if (now.get() != previous.get()) break;
        }
        zod::RefPtr<zod::IzodProgram> program;
        if (compilation.WaitForNewest(program, 60000) != TIDEBackgroundCompilation::TWaitResult::Ready || !program) {
            std::fprintf(stderr, "round %d did not finish\n", round);
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        previous = program;
    }
    previous = nullptr;
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2], worst = times.back();
    std::printf("background recompile of a %d-line unit after a one-line change, %d rounds\n", lines, rounds);
    std::printf("  median %.1f ms, worst %.1f ms (goal: under 300 ms)\n", median, worst);
    std::printf("  code insight reads during the compiles: %ld, without a program: %ld\n", samples, stale);
    bool met = worst < 300 && stale == 0;
    std::printf("  %s\n", met ? "goal met" : "goal NOT met");
    return met ? 0 : 2;
}
