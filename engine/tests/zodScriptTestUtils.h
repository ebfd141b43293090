// Compiles and runs small scripts for the compiler tests.
#pragma once

#include <string>

#include "zodComp.h"

namespace zod::scripttest {

inline std::string Utf8(const UnicodeString& s) { return s.toUtf8(); }

// The message of the error f raises, or "(no error)".
template <class F> std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message().toUtf8();
    }
    return "(no error)";
}

// Compiler messages, one per line.
inline std::string MessagesText(IzodProgram* prog) {
    std::string r;
    for (int32_t i = 0; i < prog->Msgs().Count(); ++i) r += Utf8(prog->Msgs().Msgs(i)->FormattedText()) + "\n";
    return r;
}

// The output, then the run-time messages, each followed by separator.
inline std::string OutputText(IzodProgramExecution* exec, const char* separator = "\n") {
    std::string out = exec->Result() ? exec->Result()->ToUTF8String() : std::string();
    for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
        out += Utf8(exec->RuntimeMsgs().Msgs(i)->FormattedText()) + separator;
    return out;
}

// Compiler messages; when there are no errors, then the output and the
// run-time messages, one per line, without the CRs PrintLn writes.
inline std::string CompileAndRun(const char* text) {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(text));
    std::string r = MessagesText(prog.get());
    if (!prog->Msgs().HasErrors()) r += OutputText(prog->Execute().get());
    std::erase(r, '\r');
    return r;
}

struct TScript {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;

    TScript() = default;
    explicit TScript(const char* text) { Compile(text); }

    void Compile(const char* text) { prog = host.Compile(UnicodeString(text)); }
    void Compile(const std::string& text) { prog = host.Compile(UnicodeString::fromUtf8(text)); }
    void AddOption(TCompilerOption o) { host.Config().CompilerOptions |= CompilerOptionBit(o); }
    TzodMainProgram* Main() { return prog->ProgramObject(); }
    std::string Messages() { return MessagesText(prog.get()); }
    std::string LastMessage() {
        int32_t n = prog->Msgs().Count();
        return n ? Utf8(prog->Msgs().Msgs(n - 1)->FormattedText()) : std::string();
    }
    std::string Run() { return OutputText(prog->Execute().get()); }
    // Messages, then the output when the script compiled.
    std::string Result(const std::string& text) {
        Compile(text);
        std::string r = Messages();
        if (prog->Msgs().HasErrors()) return r;
        return r + Run();
    }
};

} // namespace zod::scripttest
