// Corpus runner for the JavaScript generator: compiles every NAME.pas of the
// given folders, generates JavaScript, runs it with node and compares the
// compiler's messages and the program's output with NAME.txt, as the
// interpreter's runner does.
//
//   zodjs [--keep DIR] [--smart-linking] [--code-packing] [--js-extension] [--not-yet FILE] FOLDER...
//
// --code-packing generates the programs minified;
//
// --js-extension compiles with the JavaScript language extension (asm
// blocks, JObject, Variant as a JavaScript value): for scripts that only
// run as JavaScript, so NAME.txt is written by hand;
// --keep writes each generated program (host shim included) to DIR/NAME.js;
// --not-yet names scripts that are not generated yet: they are skipped (and
// reported when they pass after all);
// --no-checks FILE compiles without assertions and generates without range,
// instance, loop and condition checks; FILE names the scripts whose output
// rests on those checks, which are skipped.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zodComp.h"
#include "zodJSCodeGen.h"
#include "zodJSLibModule.h"
#include "zodScriptCorpus.h"
#include "zodjsNode.h"

namespace fs = std::filesystem;
using namespace zod;
using namespace zod::corpus;

namespace {

// NAME and its reason, one a line; "#" starts a comment.
std::map<std::string, std::string> ReadNotYetList(const fs::path& path) {
    std::map<std::string, std::string> list;
    std::string text;
    if (!ReadFile(path, text)) {
        std::cerr << "zodjs: cannot read " << path.string() << "\n";
        std::exit(2);
    }
    for (const std::string& line : Lines(text)) {
        std::string l = line;
        if (size_t hash = l.find('#'); hash != std::string::npos) l.erase(hash);
        std::istringstream words(l);
        std::string name;
        if (!(words >> name)) continue;
        std::string reason;
        std::getline(words, reason);
        list[name] = reason;
    }
    return list;
}

// One script: its expected text, what the compiler printed, and the
// generated program once node has run it.
struct TJob {
    fs::path Script;
    std::string Name;
    std::string Expected;
    std::string Actual;
    std::string Error;
    fs::path Program; // empty when nothing was generated
    int TimeoutMs = 10000;
    bool HostOnly = false; // expects the executor's time-out, which JavaScript has not
    jsnode::TNodeResult Node;
};

struct TRunner {
    TDadadaVizAvador host;
    std::unique_ptr<TzodJSLibModule> jsExtension;
    TzodJSCodeGen codeGen;
    TRunner() { codeGen.HostRoutines = {u"Print", u"PrintLn"}; }
    bool smartLinking = false;
    bool codePacking = false;
    bool noChecks = false;
    fs::path keepDir;
    fs::path workDir;

    // Compiles and generates: the messages as the interpreter's runner prints
    // them, and the program written for node.
    void Generate(TJob& job, const std::string& source) {
        std::string fileName = job.Script.filename().string();
        RefPtr<IzodProgram> prog = host.Compile(UnicodeString(source), UnicodeString(fileName));
        TzodCompileMessageList& msgs = prog->Msgs();
        for (int32_t i = 0; i < msgs.Count(); ++i) job.Actual += msgs.Msgs(i)->FormattedText().toUtf8() + "\n";
        if (msgs.HasErrors()) return;
        if (smartLinking) {
            // The symbol dictionary makes the compiler add usage hints: the
            // messages come from the plain compilation, the code from this one.
            TCompilerOptions saved = host.Config().CompilerOptions;
            host.Config().CompilerOptions |= CompilerOptionBit(coSymbolDictionary) | CompilerOptionBit(coContextMap);
            prog = host.Compile(UnicodeString(source), UnicodeString(fileName));
            host.Config().CompilerOptions = saved;
            if (prog->Msgs().HasErrors()) {
                job.Error = "compiles with errors when the symbol dictionary is on";
                return;
            }
        }
        codeGen.Clear();
        codeGen.ReportCallStacks = true;
        codeGen.Options = smartLinking ? CodeGenOptions(cgoEliminateUnused, cgoDevirtualize) : 0;
        if (codePacking) codeGen.Options |= CodeGenOptions(cgoCodePacking);
        if (noChecks)
            codeGen.Options |= CodeGenOptions(cgoNoRangeChecking, cgoNoInstanceChecking, cgoNoLoopChecking,
                                              cgoNoConditionChecking);
        std::string js;
        try {
            codeGen.CompileProgram(prog.get());
            js = codeGen.CompiledOutput(prog.get()).toUtf8();
        } catch (const std::exception& e) {
            job.Error = std::string("code generator: ") + e.what();
            return;
        }
        // The host shim defines Print and PrintLn; any other built-in routine
        // without JavaScript would fail when called.
        TzodCompileMessageList missing;
        if (codeGen.ReportMissingRoutines(missing)) {
            job.Error = "code generator: " + missing.AllMessagesText().toUtf8();
            return;
        }
        job.Program = (keepDir.empty() ? workDir : keepDir) / (job.Name + ".js");
        std::ofstream f(job.Program, std::ios::binary);
        f << jsnode::HostShim() << js;
    }
};

// Runs node for every generated program: a few processes, each running a
// share of the programs.
void RunAll(std::vector<TJob>& jobs, const fs::path& workDir, bool keep) {
    unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    if (const char* env = std::getenv("ZODJS_JOBS")) workers = std::max(1, std::atoi(env));
    std::vector<std::vector<TJob*>> shares(workers);
    size_t n = 0;
    for (TJob& job : jobs)
        if (!job.Program.empty()) shares[n++ % workers].push_back(&job);
    auto work = [&](unsigned w) {
        // One batch per time limit.
        for (int timeout : {10000, 3000}) {
            std::vector<TJob*> batch;
            std::vector<std::string> files;
            for (TJob* job : shares[w])
                if (job->TimeoutMs == timeout) {
                    batch.push_back(job);
                    files.push_back(job->Program.string());
                }
            std::string runner = (workDir / ("runner" + std::to_string(w) + "-" + std::to_string(timeout) + ".js")).string();
            std::vector<jsnode::TNodeResult> results = jsnode::RunNodeBatch(files, runner, timeout);
            for (size_t i = 0; i < batch.size(); ++i) {
                TJob& job = *batch[i];
                job.Node = results[i];
                if (!keep) fs::remove(job.Program);
                if (!job.Node.Started || job.Node.ExitCode == 127) job.Error = "node could not be started";
                else if (job.Node.TimedOut) job.Error = "node did not finish in time";
                job.Actual += job.Node.Output;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work, w);
    for (auto& t : pool) t.join();
}

} // namespace

int main(int argc, char** argv) {
    TRunner runner;
    std::map<std::string, std::string> notYet;
    std::map<std::string, std::string> needChecks;
    std::vector<fs::path> folders;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--keep" && a + 1 < argc) {
            runner.keepDir = argv[++a];
            fs::create_directories(runner.keepDir);
        } else if (arg == "--smart-linking") {
            runner.smartLinking = true;
        } else if (arg == "--code-packing") {
            runner.codePacking = true;
        } else if (arg == "--js-extension") {
            runner.jsExtension = std::make_unique<TzodJSLibModule>();
            runner.jsExtension->SetScript(&runner.host);
        } else if (arg == "--no-checks" && a + 1 < argc) {
            runner.noChecks = true;
            needChecks = ReadNotYetList(argv[++a]);
        } else if (arg == "--not-yet" && a + 1 < argc) {
            notYet = ReadNotYetList(argv[++a]);
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "zodjs: unknown option " << arg << "\n";
            return 2;
        } else {
            folders.emplace_back(arg);
        }
    }
    if (folders.empty()) {
        std::cerr << "usage: zodjs [--keep DIR] [--smart-linking] [--code-packing] [--js-extension] [--not-yet FILE] [--no-checks FILE] "
                     "FOLDER...\n";
        return 2;
    }
    runner.workDir = fs::temp_directory_path() / ("zodjs-" + std::to_string(getpid()));
    fs::create_directories(runner.workDir);

    int failed = 0;
    std::vector<TJob> jobs;
    const TCompilerOptions baseOptions = runner.host.Config().CompilerOptions;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            std::cout << "FAIL " << folder.string() << ": not a folder\n";
            ++failed;
            continue;
        }
        runner.host.Config().ScriptPaths.Clear();
        runner.host.Config().ScriptPaths.Add(UnicodeString((folder / "units").string()));
        runner.host.Config().ScriptPaths.Add(UnicodeString((folder / "includes").string()));
        std::vector<fs::path> scripts;
        for (auto& entry : fs::directory_iterator(folder, ec))
            if (entry.is_regular_file() && entry.path().extension() == ".pas") scripts.push_back(entry.path());
        std::sort(scripts.begin(), scripts.end());
        for (const fs::path& script : scripts) {
            TJob job;
            job.Script = script;
            job.Name = script.stem().string();
            if (needChecks.count(job.Name)) continue;
            // Scripts known not to pass yet get less time (some loop forever).
            if (notYet.count(job.Name)) job.TimeoutMs = 3000;
            std::string source;
            fs::path expectedPath = script;
            expectedPath.replace_extension(".txt");
            if (!ReadFile(script, source) || !ReadFile(expectedPath, job.Expected)) {
                job.Error = "cannot read it or its " + expectedPath.filename().string();
                jobs.push_back(std::move(job));
                continue;
            }
            TzodConfiguration& config = runner.host.Config();
            const TzodHintsLevel savedLevel = config.HintsLevel;
            config.CompilerOptions = baseOptions;
            int32_t hostTimeout = 0;
            ApplyScriptOptions(config, source, &hostTimeout);
            if (runner.noChecks) config.CompilerOptions &= ~CompilerOptionBit(coAssertions);
            job.HostOnly = hostTimeout > 0;
            try {
                if (!job.HostOnly) runner.Generate(job, source);
            } catch (const std::exception& e) {
                job.Error = std::string("exception: ") + e.what();
            }
            config.CompilerOptions = baseOptions;
            config.HintsLevel = savedLevel;
            jobs.push_back(std::move(job));
        }
    }
    RunAll(jobs, runner.workDir, !runner.keepDir.empty());

    int passed = 0, skipped = 0, hostOnly = 0;
    for (TJob& job : jobs) {
        if (job.HostOnly) {
            ++hostOnly;
            continue;
        }
        bool same = job.Error.empty() && Normalize(job.Expected) == Normalize(job.Actual);
        if (notYet.count(job.Name)) {
            ++skipped;
            if (same) std::cout << "NOW PASSES " << job.Name << " (listed as not yet generated)\n";
            continue;
        }
        if (same) {
            ++passed;
            continue;
        }
        ++failed;
        std::cout << "FAIL " << job.Script.string() << (job.Error.empty() ? "" : ": " + job.Error) << "\n";
        if (job.Error.empty()) ShowDiff(Normalize(job.Expected), Normalize(job.Actual));
    }
    fs::remove_all(runner.workDir);
    if (skipped) std::cout << skipped << " not yet generated\n";
    if (hostOnly) std::cout << hostOnly << " left to the interpreter (they test its time-out)\n";
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
