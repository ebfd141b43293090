// The interpreter against Lua 5.4 on the shared benchmark kernels and the
// project's own (bench/kernels). Each kernel's NAME.pas runs in the engine
// (compile and execute, in process) and its NAME.lua in `lua5.4`, interleaved round by round; both must print the
// same. Prints the best time of each side, their ratio per kernel and the
// geometric mean of the ratios. Then compiles a generated program of 100k and
// of 200k lines and prints how compile time grows (linear is 2x).
//
//   bench_kernels [--rounds R] [--full] [--dir KERNELS] [--no-compile | --compile-only] [NAME[=N]]...
//
// Sizes are scaled down (the constant N of both files is replaced) so that a
// round takes seconds rather than minutes; --full keeps the files' sizes,
// NAME=N picks one. Naming kernels runs only those.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "zodBenchKernels.h"
#include "zodComp.h"

namespace fs = std::filesystem;
using namespace zod;
using namespace zod::benchkernels;
using Clock = std::chrono::steady_clock;

namespace {

// Sizes at which Lua takes about a second on a desktop machine.
const std::vector<Kernel> cDefaultKernels = {
    {"nbody", "200000"}, {"spectralnorm", "500"}, {"fannkuch", "9"},
    {"binarytrees", "13"}, {"strings", "20000"},
    {"richards", "100"}, {"wordcount", "200000"}, {"sorting", "300000"},
};

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string RunEngine(TDadadaVizAvador& host, const std::string& source, double& seconds) {
    auto start = Clock::now();
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(source));
    std::string out;
    if (prog->Msgs().HasErrors()) {
        out = prog->Msgs().AllMessagesText().toUtf8();
    } else {
        RefPtr<IzodProgramExecution> exec = prog->Execute();
        if (exec->Result()) out = exec->Result()->ToUTF8String();
        TzodRuntimeMessageList& rt = exec->RuntimeMsgs();
        for (int32_t i = 0; i < rt.Count(); ++i) out += "\n" + rt.Msgs(i)->FormattedText().toUtf8();
    }
    seconds = Seconds(start);
    return out;
}

std::string RunLua(const fs::path& script, double& seconds, bool& ok) {
    std::string command = "lua5.4 '" + script.string() + "'";
    auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    ok = pipe != nullptr;
    if (pipe) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        int status = ::pclose(pipe);
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    seconds = Seconds(start);
    return out;
}

// A program of about `lines` lines in the shape of real units: classes with
// fields and methods, records, routines with locals, loops and conditions,
// and globals, all with distinct names.
std::string GeneratedProgram(int lines) {
    std::string s = "program Generated;\n";
    int n = 0;
    for (int written = 1; written < lines; ++n) {
        std::string i = std::to_string(n);
        s += "type TR" + i + " = record a, b: Integer; f: Float; end;\n"
             "type TC" + i + " = class\n"
             "  FValue: Integer;\n"
             "  FName: String;\n"
             "  function Get(k: Integer): Integer;\n"
             "  procedure Put(const s: String);\n"
             "end;\n"
             "function TC" + i + ".Get(k: Integer): Integer;\n"
             "begin\n"
             "  Result := FValue * k + " + i + ";\n"
             "end;\n"
             "procedure TC" + i + ".Put(const s: String);\n"
             "begin\n"
             "  FName := s + IntToStr(FValue);\n"
             "end;\n"
             "var g" + i + ": TR" + i + ";\n"
             "function Work" + i + "(x: Integer; y: Float): Float;\n"
             "var\n"
             "  k, total: Integer;\n"
             "  obj: TC" + i + ";\n"
             "begin\n"
             "  total := 0;\n"
             "  obj := TC" + i + ".Create;\n"
             "  for k := 1 to x do\n"
             "    if k mod 3 = 0 then total := total + obj.Get(k) else total := total - k;\n"
             "  obj.Put('w' + IntToStr(total));\n"
             "  g" + i + ".a := total;\n"
             "  g" + i + ".f := y * total;\n"
             "  obj.Free;\n"
             "  Result := g" + i + ".f + g" + i + ".a;\n"
             "end;\n";
        written += 31;
    }
    s += "begin\n  PrintLn(Work0(3, 0.5));\nend.\n";
    return s;
}

double CompileSeconds(TDadadaVizAvador& host, const UnicodeString& text, bool& ok) {
    auto start = Clock::now();
    RefPtr<IzodProgram> prog = host.Compile(text);
    double t = Seconds(start);
    ok = !prog->Msgs().HasErrors();
    if (!ok) std::cerr << prog->Msgs().AllMessagesText().toUtf8().substr(0, 2000) << "\n";
    return t;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    bool full = false, compile = true, kernelsToo = true;
    fs::path dir = DefaultKernelDir(TRELVIK_SOURCE_DIR);
    std::vector<Kernel> kernels;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--rounds" && a + 1 < argc) rounds = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--full") full = true;
        else if (arg == "--no-compile") compile = false;
        else if (arg == "--compile-only") kernelsToo = false;
        else if (arg == "--dir" && a + 1 < argc) dir = argv[++a];
        else if (!arg.empty() && arg[0] != '-') {
            kernels.push_back(ParseKernel(arg, cDefaultKernels));
        } else {
            std::cerr << "usage: bench_kernels [--rounds R] [--full] [--dir KERNELS] [--no-compile | --compile-only] "
                         "[NAME[=N]]...\n";
            return 2;
        }
    }
    if (kernels.empty() && kernelsToo) kernels = cDefaultKernels;
    if (full)
        for (Kernel& k : kernels) k.size.clear();
    // The shared kernels (or --dir) first, then the project's own.
    const std::vector<fs::path> dirs{dir, OwnKernelDir(TRELVIK_SOURCE_DIR)};

    struct Prepared {
        Kernel kernel;
        std::string pas;
        fs::path lua;
        double bestEngine = INFINITY, bestLua = INFINITY;
    };
    std::vector<Prepared> work;
    fs::path tmp = fs::temp_directory_path() / ("bench_kernels." + std::to_string(::getpid()));
    fs::create_directories(tmp);
    for (const Kernel& k : kernels) {
        Prepared p{k, {}, tmp / (k.name + ".lua")};
        std::string lua;
        fs::path from = FindKernel(k.name, dirs);
        if (from.empty() || !ReadText(from / (k.name + ".pas"), p.pas) || !ReadText(from / (k.name + ".lua"), lua)) {
            std::cerr << "bench_kernels: cannot read " << k.name << " in " << dirs[0] << " or " << dirs[1]
                      << " (give --dir or set TRELVIK_KERNELS for the shared kernels)\n";
            return 2;
        }
        if (!k.size.empty() && !(ReplaceSize(p.pas, k.size) && ReplaceSize(lua, k.size))) {
            std::cerr << "bench_kernels: no constant N in " << k.name << "\n";
            return 2;
        }
        std::ofstream(p.lua, std::ios::binary) << lua;
        work.push_back(std::move(p));
    }

    TDadadaVizAvador host;
    bool mismatch = false;
    for (int r = 0; r < rounds; ++r) {
        for (Prepared& p : work) {
            double te = 0, tl = 0;
            bool luaOk = false;
            std::string engineOut = Normalize(RunEngine(host, p.pas, te));
            std::string luaOut = Normalize(RunLua(p.lua, tl, luaOk));
            if (!luaOk || engineOut != luaOut) {
                std::cerr << p.kernel.name << ": outputs differ" << (luaOk ? "" : " (lua5.4 failed)")
                          << "\n--- engine\n" << engineOut << "\n--- lua5.4\n" << luaOut << "\n";
                mismatch = true;
            }
            p.bestEngine = std::min(p.bestEngine, te);
            p.bestLua = std::min(p.bestLua, tl);
        }
    }
    fs::remove_all(tmp);

    if (!work.empty()) {
        std::printf("%-14s %10s %10s %10s %8s\n", "kernel", "N", "engine s", "lua5.4 s", "ratio");
        double logSum = 0;
        for (const Prepared& p : work) {
            double ratio = p.bestEngine / p.bestLua;
            logSum += std::log(ratio);
            std::printf("%-14s %10s %10.3f %10.3f %7.2fx\n", p.kernel.name.c_str(),
                        p.kernel.size.empty() ? "file" : p.kernel.size.c_str(), p.bestEngine, p.bestLua, ratio);
        }
        std::printf("%-14s %43.2fx\n", "geometric mean", std::exp(logSum / static_cast<double>(work.size())));
    }

    if (compile) {
        UnicodeString small(GeneratedProgram(100000)), large(GeneratedProgram(200000));
        double best100 = INFINITY, best200 = INFINITY;
        bool ok = true;
        for (int r = 0; r < rounds && ok; ++r) {
            bool ok1 = false, ok2 = false;
            best100 = std::min(best100, CompileSeconds(host, small, ok1));
            best200 = std::min(best200, CompileSeconds(host, large, ok2));
            ok = ok1 && ok2;
        }
        if (!ok) {
            std::cerr << "bench_kernels: the generated program does not compile\n";
            return 1;
        }
        std::printf("\ncompile 100k lines %.3f s, 200k lines %.3f s: %.2fx\n", best100, best200, best200 / best100);
    }
    return mismatch ? 1 : 0;
}
