// Runs small scripts for the built-in library tests, under pinned format
// settings.
#pragma once

#include <string>

#include "zodComp.h"
#include "zodSysUtils.h"

namespace zod::libtest {

// Pins the process's format settings to the invariant ones for a test.
class TPinnedFormatSettings {
public:
    explicit TPinnedFormatSettings(const TFormatSettings& settings = TFormatSettings::Invariant())
        : saved_(DefaultFormatSettings()) {
        SetDefaultFormatSettings(settings);
    }
    ~TPinnedFormatSettings() { SetDefaultFormatSettings(saved_); }

private:
    TFormatSettings saved_;
};

// The message of the conversion error f raises, or "(no error)".
template <class F> std::string ConvertErrorOf(F&& f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.Message().toUtf8();
    }
    return "(no error)";
}

// Compiler messages (one per line), then the output, then the run-time
// messages, with LF line ends; a program with errors is not run.
inline std::string RunScript(const std::string& source) {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(source));
    std::string out;
    for (int32_t i = 0; i < prog->Msgs().Count(); ++i) out += prog->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
    if (prog->Msgs().HasErrors()) return out;
    RefPtr<IzodProgramExecution> exec = prog->Execute();
    if (exec->Result()) out += exec->Result()->ToUTF8String();
    for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
        out += exec->RuntimeMsgs().Msgs(i)->FormattedText().toUtf8() + "\n";
    std::erase(out, '\r');
    return out;
}

} // namespace zod::libtest
