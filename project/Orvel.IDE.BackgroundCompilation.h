// Background compilation: while the user edits, one worker thread keeps a
// compiled program of the open project for code insight and the views. A
// request takes a snapshot of the project on the owner's (main) thread and
// hands it to the worker, which compiles it (no JavaScript, nothing written)
// and stores the program. The worker reads nothing but its snapshot: the
// sources, the form declarations, the conditional defines and the generated
// form-registration unit are all taken into it, so the main thread may change
// the project meanwhile. The first two requests after Reset compile at once;
// later ones are debounced by a timer that ProcessMessages fires.
//
// Readers on any thread take the latest program with LatestProgram, or wait
// for the compile under way with WaitForNewest. A program refers to the
// worker's script host: release it before the compilation goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Orvel.Common.Compiler.h"
#include "Orvel.Common.Repository.h"

namespace orvel {

class TIDEProject;

struct TIDEUnitState {
    std::string Source;
    std::string Declarations; // the form's field declarations; empty without a form
    std::string CreationCode; // the form's creation code; empty without a form
};

// What a snapshot needs of the window beside the project.
struct TIDEProjectStateSite {
    // (unit name, text) of every open page, in page order.
    std::function<std::vector<std::pair<std::string, std::string>>()> GetPageSources;
    // The main program of a project without one (the form declarations).
    std::function<std::string()> BuildFormDeclarations;
    // A line for the messages panel.
    std::function<void(const std::string& line)> ShowErrorMessage;
};

// The snapshot of the open project; immutable once made, read by the worker.
class TIDEProjectState {
public:
    // Main thread. No project: an empty snapshot (no program source).
    TIDEProjectState(const TIDEProject* project, const TIDEProjectStateSite& site);

    bool GetProjectName(std::string& name) const;
    bool GetPageSource(const std::string& name, std::string& text) const;
    bool GetFormImplementation(const std::string& unit, std::string& text) const;
    bool GetFormDeclarations(const std::string& unit, std::string& text) const;
    bool GetUnitSource(const std::string& unit, std::string& text) const;
    bool GetFolderUnitSource(const std::string& name, std::string& text) const;
    bool GetFolderFile(const std::string& fileName, std::string& text) const;
    // Raises when the snapshot has no main program.
    std::string GetProgramSource() const;
    bool HasProgram() const { return units_.count("*") > 0; }

    std::vector<std::string> Defines;
    // The unit "Pseudo.CreateForms" of the project.
    std::string CreateFormsSource;
    bool HasProject = false;

private:
    std::map<std::string, TIDEUnitState> units_; // upper-case item name; "*" the main program
    std::string projectName_;
    TFilesWithContent folderFiles_;
    TFilesWithContent pageSources_; // lower-case unit name
};

using TIDEProjectStatePtr = std::shared_ptr<const TIDEProjectState>;

// The worker's compiler: every request goes to its two events.
class TIDEBackgroundCompiler : public TCustomBaseCompiler {
    ZOD_CLASS(TIDEBackgroundCompiler, TCustomBaseCompiler)
public:
    using TNeedUnitEvent = std::function<void(TIDEBackgroundCompiler& sender, const std::string& name, std::string& source)>;
    using TIncludeEvent = std::function<void(TIDEBackgroundCompiler& sender, const std::string& name, std::string& text)>;

    TNeedUnitEvent OnNeedUnit;
    TIncludeEvent OnInclude;
    // The defines of the snapshot being compiled.
    std::vector<std::string> Defines;

    // An exception of the engine is a failed compile (false).
    bool Compile(const std::string& source) override;

protected:
    void ApplyOptions(zod::TDadadaVizAvador& script) override;
    void DoInclude(const std::string& name, std::string& text) override;
    void DoNeedUnit(const std::string& unitName, std::string& source, zod::RefPtr<zod::IzodUnit>& unit) override;
};

// Compiles snapshots on the worker thread.
class TBackgroundCompilerWorker {
public:
    TBackgroundCompilerWorker(const std::atomic<bool>& stopRequested, const ISourceCodeRepository* repository);
    // The program of the snapshot; after a failed compile the one the
    // compiler holds (null when it never produced one). Raises for a
    // snapshot without a main program.
    zod::RefPtr<zod::IzodProgram> Compile(const TIDEProjectStatePtr& snapshot);
    TIDEBackgroundCompiler& Compiler() noexcept { return compiler_; }

private:
    void DoNeedUnit(const std::string& name, std::string& source);
    void DoInclude(const std::string& name, std::string& text);

    TIDEBackgroundCompiler compiler_;
    const std::atomic<bool>& stopRequested_;
    const ISourceCodeRepository* repository_;
    TIDEProjectStatePtr snapshot_;
};

struct TIDEBackgroundCompilationSite {
    // Main thread: the snapshot of the open project.
    std::function<TIDEProjectStatePtr()> TakeSnapshot;
    const ISourceCodeRepository* Repository = nullptr;
    // The debounce interval in ms (the editor's scan interval times 500).
    std::function<int()> DebounceMilliseconds;
    // Any thread: a compile finished or the timer was armed; the owner
    // should call ProcessMessages on its thread soon.
    std::function<void()> OnPosted;
};

class TIDEBackgroundCompilation {
public:
    enum class TWaitResult { Ready, TimedOut };
    static constexpr int cWaitMilliseconds = 5000;

    explicit TIDEBackgroundCompilation(TIDEBackgroundCompilationSite site);
    ~TIDEBackgroundCompilation();
    TIDEBackgroundCompilation(const TIDEBackgroundCompilation&) = delete;
    TIDEBackgroundCompilation& operator=(const TIDEBackgroundCompilation&) = delete;

    // --- main thread ---------------------------------------------------
    // Without force only the first two requests after Reset compile at
    // once; later ones arm the debounce timer.
    void RequestCompile(bool force);
    // The latest program. Starts a compile when there is none and none
    // runs, or (with wait) when the project changed since the last one.
    // With wait: false when the compile did not finish within 5000 ms (no
    // program then) or there is no program.
    bool GetResult(zod::RefPtr<zod::IzodProgram>& program, bool wait);
    // Cancels what waits, stops what runs at its next unit request; the
    // next two requests compile at once.
    void Reset();
    // Fires a due timer and calls OnCompiled for finished compiles.
    void ProcessMessages();
    // The timer's remaining time; empty while it is off.
    std::optional<std::chrono::milliseconds> TimerRemaining() const;
    bool Dirty() const noexcept { return dirty_; }
    int StartCounter() const noexcept { return startCounter_; }
    // Told after every finished compile, from ProcessMessages.
    std::function<void(TIDEBackgroundCompilation& sender, const zod::RefPtr<zod::IzodProgram>& program)> OnCompiled;
    // How long GetResult and Reset wait for a compile.
    int WaitMilliseconds = cWaitMilliseconds;

    // --- any thread ----------------------------------------------------
    // The newest compiled program (null before the first).
    zod::RefPtr<zod::IzodProgram> LatestProgram() const;
    // Increases with every finished compile.
    uint64_t ProgramGeneration() const;
    // Waits until no compile is posted or running, at most timeoutMs, and
    // answers the newest program. On a time-out the program is null.
    TWaitResult WaitForNewest(zod::RefPtr<zod::IzodProgram>& program, int timeoutMs = cWaitMilliseconds) const;
    bool Busy() const;
    // Compiles started on the worker so far.
    uint64_t CompilesStarted() const noexcept { return compilesStarted_.load(); }
    // The failure of the last compile that raised (empty when it did not).
    std::string LastError() const;

private:
    struct TJob {
        uint64_t Id = 0;
        TIDEProjectStatePtr Snapshot;
    };
    void StartCompile();
    bool CancelCompile();
    bool WaitForCompile(int timeoutMs) const;
    void CancelPending();
    void Execute();

    TIDEBackgroundCompilationSite site_;
    bool dirty_ = true;
    int startCounter_ = 2;
    uint64_t lastRequestId_ = 0;
    std::optional<std::chrono::steady_clock::time_point> timerDue_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<uint64_t> compilesStarted_{0};

    mutable std::mutex lock_; // guards everything below
    mutable std::condition_variable changed_;
    std::optional<TJob> pending_;
    bool running_ = false;
    bool terminated_ = false;
    zod::RefPtr<zod::IzodProgram> program_;
    uint64_t generation_ = 0;
    uint64_t notified_ = 0; // generation OnCompiled was last told of
    std::string lastError_;
    std::thread worker_;
};

} // namespace orvel
