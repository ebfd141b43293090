// Compiles scripts, generates their JavaScript and runs it on node.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "zodComp.h"
#include "zodJSCodeGen.h"
#include "zodjsNode.h"

namespace zod::jstest {

// Generated JavaScript with LF line ends, for comparing with literals.
inline std::string Lf(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
    return r;
}

struct TJSScript {
    TDadadaVizAvador host;
    TzodJSCodeGen codeGen;
    RefPtr<IzodProgram> prog;

    // The host shim defines Print and PrintLn.
    TJSScript() { codeGen.HostRoutines = {u"Print", u"PrintLn"}; }

    // Smart linking needs the symbol dictionary and the context map.
    void Compile(const std::string& text, bool dictionary = false) {
        if (dictionary)
            host.Config().CompilerOptions |= CompilerOptionBit(coSymbolDictionary) | CompilerOptionBit(coContextMap);
        prog = host.Compile(UnicodeString::fromUtf8(text));
        ASSERT_FALSE(prog->Msgs().HasErrors()) << prog->Msgs().AllMessagesText().toUtf8();
    }

    // The whole output, run-time snippets included.
    std::string Generate(TzodCodeGenOptions options = 0) {
        codeGen.Clear();
        codeGen.Options = options;
        codeGen.CompileProgram(prog.get());
        return codeGen.CompiledOutput(prog.get()).toUtf8();
    }

    // Only the program's own code, without resource strings and snippets.
    std::string GenerateCode(TzodCodeGenOptions options = 0) {
        codeGen.Clear();
        codeGen.Options = options;
        codeGen.CompileProgram(prog.get());
        return codeGen.Output.ToString().toUtf8();
    }

    std::string Interpret() {
        RefPtr<IzodProgramExecution> exec = prog->Execute();
        return exec->Result() ? exec->Result()->ToUTF8String() : std::string();
    }
};

// What node prints for a generated program (host shim in front).
inline std::string RunJS(const std::string& js) {
    namespace fs = std::filesystem;
    static int counter = 0;
    fs::path file = fs::temp_directory_path() /
                    ("zodjs-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".js");
    {
        std::ofstream f(file, std::ios::binary);
        f << jsnode::HostShim() << js;
    }
    jsnode::TNodeResult r = jsnode::RunNode(file.string());
    fs::remove(file);
    EXPECT_TRUE(r.Started && r.ExitCode != 127) << "node could not be started";
    EXPECT_FALSE(r.TimedOut);
    std::string out;
    for (char c : r.Output)
        if (c != '\r') out += c;
    return out;
}

// What node prints for each program, all run by one node process.
inline std::vector<std::string> RunJSBatch(const std::vector<std::string>& programs) {
    namespace fs = std::filesystem;
    static int counter = 0;
    fs::path dir = fs::temp_directory_path() /
                   ("zodjs-test-" + std::to_string(getpid()) + "-batch" + std::to_string(++counter));
    fs::create_directories(dir);
    std::vector<std::string> files;
    for (size_t i = 0; i < programs.size(); ++i) {
        files.push_back((dir / (std::to_string(i) + ".js")).string());
        std::ofstream f(files.back(), std::ios::binary);
        f << jsnode::HostShim() << programs[i];
    }
    std::vector<jsnode::TNodeResult> results = jsnode::RunNodeBatch(files, (dir / "runner.js").string());
    fs::remove_all(dir);
    std::vector<std::string> outputs;
    for (const jsnode::TNodeResult& r : results) {
        EXPECT_TRUE(r.Started && !r.TimedOut);
        std::string out;
        for (char c : r.Output)
            if (c != '\r') out += c;
        outputs.push_back(out);
    }
    return outputs;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace zod::jstest
