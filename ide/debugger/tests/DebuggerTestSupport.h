// Helpers of the debugger tests: the fixture project built with source maps,
// a listener that records what the debugger reports, and a stand-in for the
// window's main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Orvel.ChromeDebugger.h"
#include "Orvel.Common.ProjectBuilder.h"
#include "Orvel.Common.Templates.h"
#include "ServerTestSupport.h"
#include "zodJSON.h"

namespace orvel::test {

// The address the fake browser's page is served at.
inline const std::string kPageUrl = "http://127.0.0.1:8090/index.html";

// Lines of the fixture's sources (data/debuggee/Debuggee.kproj).
constexpr int32_t kMainBreakLine = 25;   // name := name + '!';
constexpr int32_t kMainNextLine = 26;    // count := Twice(count);
constexpr int32_t kTwiceBeginLine = 13;  // the "begin" of Twice, where a step into stops
constexpr int32_t kReportBreakLine = 22; // line := s + ' ' + IntToStr(n);

// The fixture project built in process by the builder the command-line build
// runs, so that its generator and program stay at hand for the debugger.
class TBuiltDebuggee {
public:
    TBuiltDebuggee();
    ~TBuiltDebuggee();

    const std::filesystem::path& OutputFolder() const { return FOutput; }
    zod::TzodTextCodeGen* CodeGen() { return &FBuilder->CodeGen(); }
    zod::RefPtr<zod::IzodProgram> Program() { return FBuilder->Program(); }
    const std::string& Log() const { return FLog; }
    // The generated page as written.
    std::string Page() const;
    // A debugger set up for this build (main unit name "Debuggee").
    zod::RefPtr<TChromeDebugger> NewDebugger();

private:
    TTempFolder FFolder;
    std::filesystem::path FOutput;
    std::unique_ptr<TTemplates> FTemplates;
    std::unique_ptr<TProjectBuilder> FBuilder;
    std::unique_ptr<class TOrvelProject> FProject;
    std::string FLog;
};

// The one build of the fixture that the tests of this program share.
TBuiltDebuggee& Debuggee();

// Runs procedures queued to "the main thread" when the test pumps them.
class TMainThread {
public:
    TMainThreadQueue Queue();
    // Runs what is queued until done() holds or the time is up; false then.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    std::mutex FLock;
    std::condition_variable FQueued;
    std::deque<std::function<void()>> FProcs;
};

// Records the listener calls as lines ("state 1", "stack 3", "position Shapes 12").
class TRecordingListener : public zod::TInterfacedSelfObject, public virtual IDebuggerListener {
public:
    void DebuggerStateChanged(uint8_t state) override;
    void ScriptListChanged(const TScriptTable& scripts) override;
    void ScopeListChanged(const TScopeItems& scopes) override;
    void StackListChanged(const TStackItems& frames) override;
    void PropertyListChanged(const TVariableItems& variables) override;
    void StackPositionActivated(const std::string& unitName, int32_t line) override;

    std::vector<std::string> Events();
    bool WaitForEvent(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(20));
    void ClearEvents();
    TStackItems Stack();
    TVariableItems Variables();

private:
    void Add(std::string line);

    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::string> FEvents;
    TStackItems FStack;
    TVariableItems FVariables;
};

// The JSON model of a text (nil when it holds none).
zod::RefPtr<zod::TzodJSONValue> ParseJson(const std::string& text);
// Member paths of a JSON text, as text ("undefined" when missing).
std::string JsonText(const std::string& text, std::initializer_list<const char16_t*> path);

} // namespace orvel::test
