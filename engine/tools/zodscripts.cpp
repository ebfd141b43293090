// Script corpus runner: compiles every NAME.pas of the given folders, runs
// it when it compiled, and compares messages and output with NAME.txt.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "zodComp.h"
#include "zodScriptCorpus.h"

namespace fs = std::filesystem;
using namespace zod;
using namespace zod::corpus;

namespace {

// No corpus script may hang the tests: each run stops after this long
// unless its option line says otherwise.
constexpr int32_t cDefaultTimeoutMs = 10000;

// Builds the text compared with the expected file: compiler messages one to a line, then the
// program's result, then its runtime messages.
std::string RunScript(TDadadaVizAvador& host, const std::string& source, const std::string& fileName,
                      int32_t timeoutMs) {
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(source), UnicodeString(fileName));
    std::string out;
    TzodCompileMessageList& msgs = prog->Msgs();
    for (int32_t i = 0; i < msgs.Count(); ++i) out += msgs.Msgs(i)->FormattedText().toUtf8() + "\n";
    // Hints and warnings do not keep a script from running; their lines simply stand before its
    // output.
    if (!msgs.HasErrors()) {
        RefPtr<IzodProgramExecution> exec = prog->Execute(timeoutMs);
        if (exec->Result()) out += exec->Result()->ToUTF8String();
        TzodRuntimeMessageList& rt = exec->RuntimeMsgs();
        for (int32_t i = 0; i < rt.Count(); ++i) {
            // A result such as "5" may lack a line break, so one is added to start the message on
            // its own line.
            if (!out.empty() && out.back() != '\n') out += '\n';
            out += rt.Msgs(i)->FormattedText().toUtf8() + "\n";
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: zodscripts FOLDER...\n";
        return 2;
    }
    int passed = 0, failed = 0;
    // One host serves all folders and scripts, so whatever a script or folder sets in its
    // configuration has to be replaced or put back before the next.
    TDadadaVizAvador host;
    for (int a = 1; a < argc; ++a) {
        fs::path folder(argv[a]);
        std::error_code ec;
        // The overload with an error code returns false where the other would throw, so a bad
        // argument counts as one failure and the remaining folders still run.
        if (!fs::is_directory(folder, ec)) {
            std::cout << "FAIL " << folder.string() << ": not a folder\n";
            ++failed;
            continue;
        }
        // Units the scripts use live in the folder's "units" folder, include
        // files in its "includes" folder.
        host.Config().ScriptPaths.Clear();
        host.Config().ScriptPaths.Add(UnicodeString((folder / "units").string()));
        host.Config().ScriptPaths.Add(UnicodeString((folder / "includes").string()));
        std::vector<fs::path> scripts;
        // Looks at this folder only, so files in "units" and "includes" are not run as scripts.
        // The extension has to be ".pas" in lower case.
        for (auto& entry : fs::directory_iterator(folder, ec))
            if (entry.is_regular_file() && entry.path().extension() == ".pas") scripts.push_back(entry.path());
        // The directory gives no fixed order; sorting keeps the report the same from run to run.
        std::sort(scripts.begin(), scripts.end());
        for (const fs::path& script : scripts) {
            std::string source, expected;
            fs::path expectedPath = script;
            expectedPath.replace_extension(".txt");
            if (!ReadFile(script, source)) {
                std::cout << "FAIL " << script.string() << ": cannot read\n";
                ++failed;
                continue;
            }
            // A script without its expected text counts as failed and is not run.
            if (!ReadFile(expectedPath, expected)) {
                std::cout << "FAIL " << script.string() << ": no " << expectedPath.filename().string() << "\n";
                ++failed;
                continue;
            }
            std::string actual;
            const TCompilerOptions savedOptions = host.Config().CompilerOptions;
            const TzodHintsLevel savedLevel = host.Config().HintsLevel;
            int32_t timeoutMs = cDefaultTimeoutMs;
            try {
                // Stands inside the try because a malformed time-out throws, possibly after some
                // options have been set. The settings are put back after the catch, so both ways
                // out pass there.
                ApplyScriptOptions(host.Config(), source, &timeoutMs);
                actual = RunScript(host, source, script.filename().string(), timeoutMs);
            } catch (const std::exception& e) {
                // The exception's text takes the place of the output and is compared like any
                // other, so the expected file can ask for it.
                actual = std::string("exception: ") + e.what();
            }
            host.Config().CompilerOptions = savedOptions;
            host.Config().HintsLevel = savedLevel;
            // Both sides are normalised, so line-end style and breaks at the end of the file
            // cannot make a script fail.
            std::string e = Normalize(expected), g = Normalize(actual);
            if (e == g) {
                ++passed;
            } else {
                ++failed;
                std::cout << "FAIL " << script.string() << "\n";
                ShowDiff(e, g);
            }
        }
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    // The exit code is 1 for any failure, bad folders included, while 2 is kept for a call without
    // arguments.
    return failed == 0 ? 0 : 1;
}
