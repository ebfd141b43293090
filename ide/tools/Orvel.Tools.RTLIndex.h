// The run-time library index: compiles every unit of the run-time library
// and the libraries together (a unit that does not compile is dropped and
// the rest compiled again), scans each unit's structured types and saves
// them as the symbol database that the class browser and code insight read.
//
// TRTLIndexBuild runs the job of the "Building RTL index" window on a worker
// thread. Its events run on the worker: a host with a window hands them
// over.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel {

class TCustomBaseCompiler;

class TRTLIndexBuild {
public:
    struct TSettings {
        // Full names of the "*.pas" files to index, in order.
        std::vector<std::string> UnitFiles;
        // A unit's (or include's) source from the repository; false when
        // unknown.
        std::function<bool(const std::string& name, std::string& source)> RepositorySource;
        // Where the database goes ("rtldb.dbx").
        std::string FileName;
    };
    struct TResult {
        bool Saved = false;
        // Why the save failed.
        std::string SaveError;
        // Units that did not compile, with the first error of each.
        std::vector<std::pair<std::string, std::string>> LeftOut;
        // Why the build stopped before indexing every unit that compiled.
        std::string Error;
        bool Aborted = false;
        int UnitsIndexed = 0;
        int Rows = 0;
        // Nothing left out, nothing stopped, and saved.
        bool Complete() const { return Saved && LeftOut.empty() && Error.empty() && !Aborted; }
    };

    explicit TRTLIndexBuild(TSettings settings);
    ~TRTLIndexBuild(); // aborts and waits
    TRTLIndexBuild(const TRTLIndexBuild&) = delete;
    TRTLIndexBuild& operator=(const TRTLIndexBuild&) = delete;

    // "Indexing RTL files...", "Parsing <unit>", "Storing index file...".
    std::function<void(const std::string& text)> OnStatus;
    // "Processing <type>" and "Processing <type>.<member>"; empty clears.
    std::function<void(const std::string& text)> OnWork;
    std::function<void(int position, int maximum)> OnProgress;
    // The worker's last call.
    std::function<void(const TResult& result)> OnFinished;

    void Start();
    // Any thread: stops after the current unit; the rows so far are saved.
    void Abort() noexcept;
    void Wait();
    bool Running() const noexcept { return FRunning.load(std::memory_order_acquire); }

    // The work itself, on the calling thread.
    TResult Run();

private:
    void Status(const std::string& text) {
        if (OnStatus) OnStatus(text);
    }
    void Work(const std::string& text) {
        if (OnWork) OnWork(text);
    }
    bool Aborted() const noexcept { return FAborted.load(std::memory_order_acquire); }

    TSettings FSettings;
    std::thread FWorker;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FAborted{false};
    std::mutex FLock; // guards FCompiler for Abort
    TCustomBaseCompiler* FCompiler = nullptr;
};

// "uses A, B;" of the names; empty without names.
std::string RTLIndexUsesClause(const std::vector<std::string>& names);

} // namespace orvel
