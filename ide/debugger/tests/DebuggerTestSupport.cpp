#include "DebuggerTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Orvel.Project.h"

namespace orvel::test {

namespace fs = std::filesystem;

TBuiltDebuggee::TBuiltDebuggee() {
    // The application folders of the build stay inside the test's folder.
    ::setenv("ORVEL_DATA_DIR", (FFolder.Path() / "data").c_str(), 1);
    ::setenv("ORVEL_PROJECTS_DIR", (FFolder.Path() / "projects").c_str(), 1);
    fs::create_directories(FFolder.Path() / "data");
    FProject = std::make_unique<TOrvelProject>();
    FProject->LoadFromFile(std::string(ORVEL_DEBUGGER_TEST_DATA) + "/debuggee/Debuggee.kproj");
    FTemplates = std::make_unique<TTemplates>((FFolder.Path() / "data/Templates").string(), true);
    FBuilder = std::make_unique<TProjectBuilder>(FTemplates.get());
    FBuilder->SetProject(FProject.get());
    FBuilder->OnLog = [this](const std::string& line) { FLog += line + "\n"; };
    FOutput = FFolder.Path() / "out";
    // A failed build is noted in the log instead of thrown; the fixtures look for such text before
    // they go on.
    if (!FBuilder->BuildProject(FOutput.string())) FLog += "(the build failed)\n";
    FOutput /= "www";
}

TBuiltDebuggee::~TBuiltDebuggee() = default;

TBuiltDebuggee& Debuggee() {
    // Built at the first call and kept until the process ends, so the tests in one run share a
    // single build.
    static TBuiltDebuggee built;
    return built;
}

std::string TBuiltDebuggee::Page() const {
    std::ifstream in(FOutput / "index.html", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

zod::RefPtr<TChromeDebugger> TBuiltDebuggee::NewDebugger() {
    auto debugger = zod::MakeRef<TChromeDebugger>();
    debugger->SetCodeGen(CodeGen());
    debugger->SetProgram(Program());
    debugger->SetMainUnitName("Debuggee");
    return debugger;
}

TMainThreadQueue TMainThread::Queue() {
    // The returned function points back to this object, which therefore has to outlive whoever was
    // given the queue.
    return [this](std::function<void()> proc) {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FProcs.push_back(std::move(proc));
        }
        FQueued.notify_all();
    };
}

bool TMainThread::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::deque<std::function<void()>> procs;
        {
            std::unique_lock<std::mutex> guard(FLock);
            // Taking the whole batch out lets the procedures run without the lock, so they can
            // queue more work themselves.
            procs.swap(FProcs);
        }
        for (auto& proc : procs) proc();
        if (done()) return true;
        std::unique_lock<std::mutex> guard(FLock);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The condition may become true without anything being queued, so the wait lasts 50 ms at
        // most before it is checked again.
        FQueued.wait_for(guard, std::chrono::milliseconds(50), [this] { return !FProcs.empty(); });
    }
}

void TRecordingListener::Add(std::string line) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FEvents.push_back(std::move(line));
    }
    FChanged.notify_all();
}

void TRecordingListener::DebuggerStateChanged(uint8_t state) { Add("state " + std::to_string(state)); }

void TRecordingListener::ScriptListChanged(const TScriptTable& scripts) {
    Add("scripts " + std::to_string(scripts.size()));
}

void TRecordingListener::ScopeListChanged(const TScopeItems& scopes) { Add("scopes " + std::to_string(scopes.size())); }

void TRecordingListener::StackListChanged(const TStackItems& frames) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Stored before the event is added, so a test that has waited for "stack 1" reads the
        // frames belonging to it.
        FStack = frames;
    }
    Add("stack " + std::to_string(frames.size()));
}

void TRecordingListener::PropertyListChanged(const TVariableItems& variables) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FVariables = variables;
    }
    Add("properties " + std::to_string(variables.size()));
}

void TRecordingListener::StackPositionActivated(const std::string& unitName, int32_t line) {
    Add("position " + unitName + " " + std::to_string(line));
}

std::vector<std::string> TRecordingListener::Events() {
    std::lock_guard<std::mutex> guard(FLock);
    return FEvents;
}

bool TRecordingListener::WaitForEvent(const std::string& line, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(FLock);
    // Compares whole lines with everything recorded since the last clearing. An event that came
    // before the call counts too, and a match is not removed.
    return FChanged.wait_for(guard, limit, [&] {
        for (const auto& e : FEvents)
            if (e == line) return true;
        return false;
    });
}

void TRecordingListener::ClearEvents() {
    std::lock_guard<std::mutex> guard(FLock);
    FEvents.clear();
}

TStackItems TRecordingListener::Stack() {
    std::lock_guard<std::mutex> guard(FLock);
    return FStack;
}

TVariableItems TRecordingListener::Variables() {
    std::lock_guard<std::mutex> guard(FLock);
    return FVariables;
}

zod::RefPtr<zod::TzodJSONValue> ParseJson(const std::string& text) {
    return zod::TzodJSONValue::ParseString(zod::UnicodeString::fromUtf8(text));
}

std::string JsonText(const std::string& text, std::initializer_list<const char16_t*> path) {
    zod::RefPtr<zod::TzodJSONValue> json = ParseJson(text);
    zod::TzodJSONRef ref(json);
    // Goes one level down per name; with no names the top value itself is returned as text.
    for (const char16_t* name : path) ref = ref[name];
    return ref.GetAsString().toUtf8();
}

} // namespace orvel::test
