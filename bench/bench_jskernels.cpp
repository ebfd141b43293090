// Generated JavaScript against hand-written JavaScript on the shared
// benchmark kernels and the project's own (bench/kernels). Each kernel's
// NAME.pas is compiled and generated (with the project defaults: every
// run-time check on), and runs beside NAME.js in
// one node process, interleaved round by round; both must print NAME.txt
// (or, at another size, the same text). Prints the best time of each side,
// their ratio per kernel, the ratio of the sides' median times (steadier on a
// loaded machine) and the geometric means of both.
//
//   bench_jskernels [--rounds R] [--full] [--no-checks] [--keep DIR] [--dir KERNELS] [NAME[=N]]...
//
// Sizes are scaled down (the constant N of both files is replaced); --full
// keeps the files' sizes, NAME=N picks one. Naming kernels runs only those.
// --no-checks generates without range, instance, loop and condition checks;
// --keep writes the generated programs and the node driver to DIR.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "zodBenchKernels.h"
#include "zodComp.h"
#include "zodJSCodeGen.h"
#include "zodjsNode.h"

namespace fs = std::filesystem;
using namespace zod;
using namespace zod::benchkernels;

namespace {

// Sizes at which a round takes seconds on a loaded machine; --full keeps the files'.
const std::vector<Kernel> cDefaultKernels = {
    {"nbody", "2000000"}, {"spectralnorm", "1500"}, {"fannkuch", "10"},
    {"binarytrees", "15"}, {"strings", "200000"},
    {"richards", "1000"}, {"wordcount", "400000"}, {"sorting", "1000000"},
};

// Format of one float with a fixed number of decimals, which the kernels
// print with: a stand-in for a run-time library without Format (a program
// that has its own Format declares it later, and that one wins).
const char* cFormatFallback =
    "function Format(f,a) { var m=/^%\\.(\\d+)f$/.exec(f); return m ? a[0].toFixed(parseInt(m[1])) : f }\n";

// Runs every program given on its command line as a fresh function, rounds
// times, interleaved; prints "@@ INDEX SECONDS LENGTH" and the output of each run.
const char* cDriver = R"js('use strict';
const fs = require("fs");
const rounds = parseInt(process.argv[2]);
const files = process.argv.slice(3);
const sources = files.map(f => fs.readFileSync(f, "utf8"));
for (let r = 0; r < rounds; r++) {
	for (let i = 0; i < files.length; i++) {
		const out = [];
		const proc = { stdout: { write: s => { out.push(String(s)); return true; } }, on: () => {}, exitCode: 0 };
		const con = { log: (...a) => { out.push(a.map(String).join(" ") + "\n"); } };
		const run = new Function("process", "console", sources[i]);
		// Each run starts from a collected heap, not from the garbage of the one before.
		if (global.gc) global.gc();
		const start = process.hrtime.bigint();
		try { run(proc, con); } catch (e) { out.push("Exception: " + String(e && e.stack || e)); }
		const seconds = Number(process.hrtime.bigint() - start) / 1e9;
		const text = out.join("");
		process.stdout.write("@@ " + i + " " + seconds + " " + Buffer.byteLength(text) + "\n" + text);
	}
}
)js";

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    bool checks = true, full = false;
    fs::path dir = DefaultKernelDir(TRELVIK_SOURCE_DIR), keep;
    std::vector<Kernel> kernels;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--rounds" && a + 1 < argc) rounds = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--no-checks") checks = false;
        else if (arg == "--full") full = true;
        else if (arg == "--keep" && a + 1 < argc) keep = argv[++a];
        else if (arg == "--dir" && a + 1 < argc) dir = argv[++a];
        else if (!arg.empty() && arg[0] != '-') {
            kernels.push_back(ParseKernel(arg, cDefaultKernels));
        } else {
            std::cerr << "usage: bench_jskernels [--rounds R] [--full] [--no-checks] [--keep DIR] [--dir KERNELS] [NAME[=N]]...\n";
            return 2;
        }
    }
    if (kernels.empty()) kernels = cDefaultKernels;
    if (full)
        for (Kernel& k : kernels) k.size.clear();
    // The shared kernels (or --dir) first, then the project's own.
    const std::vector<fs::path> dirs{dir, OwnKernelDir(TRELVIK_SOURCE_DIR)};
    fs::path work = keep.empty() ? fs::temp_directory_path() / ("bench_jskernels." + std::to_string(::getpid())) : keep;
    fs::create_directories(work);

    // Two programs a kernel: generated at index 2k, hand-written at 2k+1.
    std::vector<std::string> files, expected;
    TDadadaVizAvador host;
    TzodJSCodeGen codeGen;
    codeGen.HostRoutines = {u"Print", u"PrintLn"}; // the host shim's
    for (const Kernel& k : kernels) {
        std::string pas, js, txt;
        fs::path from = FindKernel(k.name, dirs);
        if (from.empty() || !ReadText(from / (k.name + ".pas"), pas) || !ReadText(from / (k.name + ".js"), js)) {
            std::cerr << "bench_jskernels: cannot read " << k.name << " in " << dirs[0] << " or " << dirs[1]
                      << " (give --dir or set TRELVIK_KERNELS for the shared kernels)\n";
            return 2;
        }
        if (!k.size.empty() && !(ReplaceSize(pas, k.size) && ReplaceSize(js, k.size))) {
            std::cerr << "bench_jskernels: no constant N in " << k.name << "\n";
            return 2;
        }
        // At another size both sides must agree with each other only.
        expected.push_back(k.size.empty() && ReadText(from / (k.name + ".txt"), txt) ? Normalize(txt) : std::string());
        RefPtr<IzodProgram> prog = host.Compile(UnicodeString(pas));
        if (prog->Msgs().HasErrors()) {
            std::cerr << k.name << ": " << prog->Msgs().AllMessagesText().toUtf8() << "\n";
            return 1;
        }
        codeGen.Clear();
        codeGen.Options = checks ? 0
                                 : CodeGenOptions(cgoNoRangeChecking, cgoNoInstanceChecking, cgoNoLoopChecking,
                                                  cgoNoConditionChecking);
        codeGen.CompileProgram(prog.get());
        std::string generated = codeGen.CompiledOutput(prog.get()).toUtf8();
        files.push_back((work / (k.name + ".generated.js")).string());
        std::ofstream(files.back(), std::ios::binary) << jsnode::HostShim() << cFormatFallback << generated;
        files.push_back((work / (k.name + ".js")).string());
        std::ofstream(files.back(), std::ios::binary) << js;
    }
    std::string driver = (work / "driver.js").string();
    std::ofstream(driver, std::ios::binary) << cDriver;

    std::vector<std::string> args{"--expose-gc", driver, std::to_string(rounds)};
    args.insert(args.end(), files.begin(), files.end());
    jsnode::TNodeResult r = jsnode::RunNodeWith(args, 3600 * 1000);
    if (keep.empty()) fs::remove_all(work);
    if (!r.Started || r.ExitCode != 0 || r.TimedOut) {
        std::cerr << "bench_jskernels: node failed\n" << r.Output << "\n";
        return 1;
    }

    std::vector<double> best(files.size(), INFINITY);
    std::vector<std::vector<double>> times(files.size());
    std::vector<std::string> outputs(files.size());
    const std::string& out = r.Output;
    for (size_t pos = 0; (pos = out.find("@@ ", pos)) != std::string::npos;) {
        size_t eol = out.find('\n', pos);
        unsigned long index = 0, length = 0;
        double seconds = 0;
        if (eol == std::string::npos ||
            std::sscanf(out.c_str() + pos, "@@ %lu %lf %lu", &index, &seconds, &length) != 3 ||
            index >= files.size() || eol + 1 + length > out.size())
            break;
        best[index] = std::min(best[index], seconds);
        times[index].push_back(seconds);
        outputs[index] = Normalize(out.substr(eol + 1, length));
        pos = eol + 1 + length;
    }

    bool mismatch = false;
    auto median = [](std::vector<double> v) -> double {
        if (v.empty()) return NAN;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::printf("%-14s %10s %12s %12s %8s %8s\n", "kernel", "N", "generated s", "by hand s", "ratio", "median");
    double logSum = 0, logMedianSum = 0;
    for (size_t k = 0; k < kernels.size(); ++k) {
        const std::string& gen = outputs[2 * k];
        const std::string& hand = outputs[2 * k + 1];
        const std::string& want = expected[k].empty() ? hand : expected[k];
        if (gen != want || hand != want) {
            std::cerr << kernels[k].name << ": outputs differ\n--- expected\n" << want << "\n--- generated\n" << gen
                      << "\n--- by hand\n" << hand << "\n";
            mismatch = true;
        }
        double ratio = best[2 * k] / best[2 * k + 1];
        double medianRatio = median(times[2 * k]) / median(times[2 * k + 1]);
        logSum += std::log(ratio);
        logMedianSum += std::log(medianRatio);
        std::printf("%-14s %10s %12.3f %12.3f %7.2fx %7.2fx\n", kernels[k].name.c_str(),
                    kernels[k].size.empty() ? "file" : kernels[k].size.c_str(), best[2 * k], best[2 * k + 1], ratio,
                    medianRatio);
    }
    double n = static_cast<double>(kernels.size());
    std::printf("%-14s %45.2fx %7.2fx\n", "geometric mean", std::exp(logSum / n), std::exp(logMedianSum / n));
    return mismatch ? 1 : 0;
}
