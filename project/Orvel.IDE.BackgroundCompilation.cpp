/*
 * Compiles the project on a worker thread from a snapshot, so the compiler does not read the live
 * project while it is being edited. StartCompile takes the snapshot on the caller's thread and
 * leaves it in pending_; Execute picks it up, compiles and publishes program_, lastError_ and a
 * higher generation_. ProcessMessages must be called regularly by the owner: it fires the debounce
 * timer and reports finished compiles through OnCompiled. lock_ guards the state shared with the
 * worker, and changed_ signals both new jobs and finished ones. timerDue_, dirty_ and
 * startCounter_ are used without the lock, so requests, GetResult and ProcessMessages belong on
 * one thread.
 */
#include "Orvel.IDE.BackgroundCompilation.h"

#include <cassert>

#include "Orvel.Common.Components.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.IDE.Project.h"
#include "Orvel.Project.CreateForms.h"
#include "zodXPlatform.h"

using namespace zod;

namespace orvel {

namespace {

// Makes the case-insensitive key for units_. Only a to z change; other bytes, such as those of
// UTF-8 sequences, pass through as they are.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// An answer from a stored text: an empty one still answers, so the engine
// does not look further.
bool Answer(const std::string& found, std::string& out) {
    out = found.empty() ? "//" : found;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// The snapshot

TIDEProjectState::TIDEProjectState(const TIDEProject* project, const TIDEProjectStateSite& site) {
    // Without a project the snapshot stays empty: HasProject is not set and GetProgramSource
    // throws.
    if (!project) return;
    HasProject = true;
    // "*" is the key under which GetProgramSource finds the main program. When the project has no
    // main file, the declarations built by the site take its place, if it offers them.
    if (const TOrvelProjectFile* main = project->FindByType(pftProject))
        units_["*"].Source = project->GetSource(*main);
    else if (site.BuildFormDeclarations)
        units_["*"].Source = site.BuildFormDeclarations();
    projectName_ = project->Name();
    for (const auto& item : project->Files.Items()) {
        if (item->FileType() == pftResource) continue;
        std::string key = Upper(item->Name());
        // Names are compared in upper case, so "Unit1" and "UNIT1" collide. The first one is kept
        // and the later one is reported and left out.
        if (units_.count(key)) {
            if (site.ShowErrorMessage) site.ShowErrorMessage("Project file " + item->Name() + " is located several times!");
            continue;
        }
        TIDEUnitState& state = units_[key];
        state.Source = project->GetSource(*item);
        // Only items with a form get declarations and creation code; for other units both stay
        // empty.
        if (TOrvelForm* form = project->GetForm(*item)) {
            state.Declarations = form->Root().GetDeclarations();
            state.CreationCode = form->Root().GetCreationCode(true);
        }
    }
    folderFiles_.Assign(project->FolderFiles());
    if (site.GetPageSources)
        for (auto& [unit, text] : site.GetPageSources()) {
            if (unit.empty()) continue;
            // Pages are keyed in lower case, unlike units_; GetPageSource must fold its argument
            // the same way.
            pageSources_.emplace(LowerCaseAscii(unit), TSourceCodeData{unit, text});
        }
    Defines = project->GetDefines();
    CreateFormsSource = BuildCreateFormsUnit(*project);
}

bool TIDEProjectState::GetProjectName(std::string& name) const {
    name = projectName_;
    return HasProject;
}

bool TIDEProjectState::GetPageSource(const std::string& name, std::string& text) const {
    const TSourceCodeData* data = pageSources_.Find(LowerCaseAscii(name));
    text = data ? data->Source : std::string();
    return data != nullptr;
}

// True means that the unit is known, not that it has a form: text is empty for a plain unit.
// GetFormDeclarations answers the same way.
bool TIDEProjectState::GetFormImplementation(const std::string& unit, std::string& text) const {
    auto it = units_.find(Upper(unit));
    text = it == units_.end() ? std::string() : it->second.CreationCode;
    return it != units_.end();
}

bool TIDEProjectState::GetFormDeclarations(const std::string& unit, std::string& text) const {
    auto it = units_.find(Upper(unit));
    text = it == units_.end() ? std::string() : it->second.Declarations;
    return it != units_.end();
}

bool TIDEProjectState::GetUnitSource(const std::string& unit, std::string& text) const {
    auto it = units_.find(Upper(unit));
    text = it == units_.end() ? std::string() : it->second.Source;
    return it != units_.end();
}

bool TIDEProjectState::GetFolderUnitSource(const std::string& name, std::string& text) const {
    return GetFolderFile(HasFileExt(name, ExtPascal) ? name : name + ExtPascal, text);
}

bool TIDEProjectState::GetFolderFile(const std::string& fileName, std::string& text) const {
    const TSourceCodeData* data = folderFiles_.Find(LowerCaseAscii(fileName));
    text = data ? data->Source : std::string();
    return data != nullptr;
}

std::string TIDEProjectState::GetProgramSource() const {
    // Throws when the constructor stored no "*" entry. Execute catches this and keeps the message
    // for LastError.
    auto it = units_.find("*");
    if (it == units_.end()) throw zod::Exception("The project snapshot has no main program");
    return it->second.Source;
}

// ---------------------------------------------------------------------------
// The worker's compiler

bool TIDEBackgroundCompiler::Compile(const std::string& source) {
    try {
        return TCustomBaseCompiler::Compile(source);
    } catch (const std::exception&) {
        // An exception from the compiler ends here as a plain false, so it does not reach Execute
        // and LastError stays empty for it.
        return false;
    }
}

void TIDEBackgroundCompiler::ApplyOptions(TDadadaVizAvador& script) {
    TCustomBaseCompiler::ApplyOptions(script);
    TzodConfiguration& config = script.Config();
    // Applied after the base class so that these settings win. The bits are added first and
    // coOptimize is masked out last, whatever the base class chose.
    config.CompilerOptions = (config.CompilerOptions | CompilerOptionBit(coAssertions) |
                              CompilerOptionBit(coHintsDisabled) | CompilerOptionBit(coWarningsDisabled) |
                              CompilerOptionBit(coAllowClosures)) &
                             TCompilerOptions(~CompilerOptionBit(coOptimize));
    // The list is emptied first so that the snapshot's Defines are the only conditionals;
    // otherwise those of an earlier project state could linger.
    config.Conditionals.Clear();
    for (const std::string& define : Defines) config.Conditionals.Add(UnicodeString(define));
}

void TIDEBackgroundCompiler::DoInclude(const std::string& name, std::string& text) {
    text.clear();
    // A handler replaces the base lookup completely; the base class is not asked again when the
    // handler leaves text empty.
    if (OnInclude) OnInclude(*this, name, text);
    else TCustomBaseCompiler::DoInclude(name, text);
}

void TIDEBackgroundCompiler::DoNeedUnit(const std::string& unitName, std::string& source, RefPtr<IzodUnit>&) {
    if (OnNeedUnit) OnNeedUnit(*this, unitName, source);
}

TBackgroundCompilerWorker::TBackgroundCompilerWorker(const std::atomic<bool>& stopRequested,
                                                     const ISourceCodeRepository* repository)
    : stopRequested_(stopRequested), repository_(repository) {
    // The handlers capture this, so the worker must not be copied or moved while the compiler can
    // call them.
    compiler_.OnNeedUnit = [this](TIDEBackgroundCompiler&, const std::string& name, std::string& source) {
        DoNeedUnit(name, source);
    };
    compiler_.OnInclude = [this](TIDEBackgroundCompiler&, const std::string& name, std::string& text) {
        DoInclude(name, text);
    };
}

RefPtr<IzodProgram> TBackgroundCompilerWorker::Compile(const TIDEProjectStatePtr& snapshot) {
    // DoNeedUnit and DoInclude read snapshot_ during the compile, so it must be set before
    // compiler_.Compile and dropped only afterwards.
    snapshot_ = snapshot;
    compiler_.Defines = snapshot->Defines;
    std::string source = snapshot->GetProgramSource();
    compiler_.Compile(source);
    snapshot_ = nullptr;
    return compiler_.Program();
}

void TBackgroundCompilerWorker::DoNeedUnit(const std::string& name, std::string& source) {
    source.clear();
    // A stop request is noticed only here and in DoInclude, so a running compile goes on until it
    // next asks for a unit or an include.
    if (stopRequested_) {
        compiler_.AbortCompilation();
        return;
    }
    const TIDEProjectState& s = *snapshot_;
    // Sources are tried in order: project unit, create-forms unit, folder file, page, repository.
    // A project unit ends the search even when empty, as Answer turns it into "//"; an empty
    // folder file or page lets the search go on.
    if (s.GetUnitSource(name, source)) {
        Answer(source, source);
        return;
    }
    if (IsCreateFormsUnit(name) && s.HasProject) {
        source = s.CreateFormsSource;
        return;
    }
    if (s.GetFolderUnitSource(name, source) && !source.empty()) return;
    if (s.GetPageSource(name, source) && !source.empty()) return;
    // The repository is called on the worker thread.
    if (repository_ && repository_->GetSource(name, source)) return;
    source.clear();
}

void TBackgroundCompilerWorker::DoInclude(const std::string& name, std::string& text) {
    text.clear();
    if (stopRequested_) {
        compiler_.AbortCompilation();
        return;
    }
    const TIDEProjectState& s = *snapshot_;
    // A name with a colon is "unit:chunk". "App:Name" gives the project name as a quoted Pascal
    // string, and "Unit1:intf" the form declarations of Unit1. Other chunks, and "intf" of an
    // unknown unit, go on to the file lookup with the whole name.
    std::size_t colon = name.find(':');
    if (colon != std::string::npos) {
        std::string unit = name.substr(0, colon);
        std::string chunk = LowerCaseAscii(TrimBlanks(std::string_view(name).substr(colon + 1)));
        if (chunk == "name" && LowerCaseAscii(unit) == "app") {
            std::string project;
            s.GetProjectName(project);
            text = PascalQuotedString(project);
            return;
        }
        if (chunk == "intf" && s.GetFormDeclarations(unit, text)) {
            // An empty answer could pass for an include that was not found, so a known unit
            // without declarations yields an empty comment.
            if (text.empty()) text = "//";
            return;
        }
        if (chunk == "impl") {
            text = "//"; // the creation code is not compiled in the background
            return;
        }
    }
    std::string file = ExtractFileExt(name).empty() ? name + ExtPascal : name;
    if (s.GetUnitSource(file, text)) return;
    // Folder files are looked up by bare file name; a path in the include is ignored here but
    // still passed to the repository.
    if (s.GetFolderFile(ExtractFileNameEx(file), text)) return;
    if (repository_) repository_->GetSource(file, text);
}

// ---------------------------------------------------------------------------
// The compilation

TIDEBackgroundCompilation::TIDEBackgroundCompilation(TIDEBackgroundCompilationSite site) : site_(std::move(site)) {
    // Started in the constructor's body, when all members are initialised, because Execute uses
    // the lock and site_ at once.
    worker_ = std::thread([this] { Execute(); });
}

TIDEBackgroundCompilation::~TIDEBackgroundCompilation() {
    stopRequested_ = true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending_.reset();
        // Set under the lock so that the worker cannot miss it between testing its wait condition
        // and going to sleep. A compile still running has to return before the join ends.
        terminated_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void TIDEBackgroundCompilation::Execute() {
    SetThreadNameForDebugger("Background compiler");
    // The compiler lives on its thread; the programs it made go first.
    TBackgroundCompilerWorker worker(stopRequested_, site_.Repository);
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return terminated_ || pending_; });
        if (terminated_) break;
        TJob job = std::move(*pending_);
        pending_.reset();
        // Set under the same lock that empties pending_, so Busy and WaitForCompile cannot see an
        // idle moment between taking a job and running it.
        running_ = true;
        guard.unlock();

        compilesStarted_++;
        RefPtr<IzodProgram> result;
        std::string error;
        try {
            result = worker.Compile(job.Snapshot);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Released before the lock is taken, so freeing a large snapshot does not hold up other
        // threads.
        job.Snapshot = nullptr;

        guard.lock();
        // A compile without a result leaves the previous program in place, while lastError_ and
        // generation_ are updated every time.
        if (result) program_ = std::move(result);
        lastError_ = std::move(error);
        running_ = false;
        ++generation_;
        guard.unlock();
        changed_.notify_all();
        // Called on the worker thread with the lock released, so the handler may use methods that
        // take the lock.
        if (site_.OnPosted) site_.OnPosted();
        guard.lock();
    }
    program_ = nullptr;
}

void TIDEBackgroundCompilation::CancelPending() {
    std::lock_guard<std::mutex> guard(lock_);
    pending_.reset();
}

void TIDEBackgroundCompilation::StartCompile() {
    CancelPending();
    timerDue_.reset();
    TIDEProjectStatePtr snapshot = site_.TakeSnapshot ? site_.TakeSnapshot() : nullptr;
    // With no snapshot an empty one is queued. Its compile fails for want of a main program, so
    // waiters and OnCompiled still get an outcome.
    if (!snapshot) snapshot = std::make_shared<TIDEProjectState>(nullptr, TIDEProjectStateSite{});
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Only one job can wait: a newer request replaces one not yet started. A compile already
        // running is not stopped by this.
        pending_ = TJob{++lastRequestId_, std::move(snapshot)};
    }
    changed_.notify_all();
    dirty_ = false;
}

void TIDEBackgroundCompilation::RequestCompile(bool force) {
    if (!force) {
        if (startCounter_ <= 0) {
            dirty_ = true;
            int interval = site_.DebounceMilliseconds ? site_.DebounceMilliseconds() : 500;
            // Each further request moves the due time, so a burst of edits leads to one compile
            // after the pause. A negative interval counts as 0 and is due at the next
            // ProcessMessages.
            timerDue_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(interval, 0));
            return;
        }
        --startCounter_;
    }
    StartCompile();
}

bool TIDEBackgroundCompilation::Busy() const {
    std::lock_guard<std::mutex> guard(lock_);
    return running_ || pending_.has_value();
}

bool TIDEBackgroundCompilation::WaitForCompile(int timeoutMs) const {
    std::unique_lock<std::mutex> guard(lock_);
    // Waits until nothing runs and nothing is queued, so a job queued during the wait prolongs it.
    // A negative timeout only tests the current state.
    bool done = changed_.wait_for(guard, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                  [this] { return !running_ && !pending_; });
    if (!done) OutputDebugText(u"Background Compilation: TimeOut_ms!");
    return done;
}

bool TIDEBackgroundCompilation::CancelCompile() {
    stopRequested_ = true;
    CancelPending();
    // The stop flag must stay up during this wait, since the worker sees it only at its next
    // lookup. False means that the compile was still running when the time ran out.
    bool done = WaitForCompile(WaitMilliseconds);
    stopRequested_ = false;
    return done;
}

void TIDEBackgroundCompilation::Reset() {
    CancelCompile();
    timerDue_.reset();
    dirty_ = true;
    // The next two unforced requests start at once: the counter goes from 2 to 1 to 0, and the
    // third request is debounced again.
    startCounter_ = 2;
}

bool TIDEBackgroundCompilation::GetResult(RefPtr<IzodProgram>& program, bool wait) {
    program = nullptr;
    bool idleWithout;
    {
        std::lock_guard<std::mutex> guard(lock_);
        idleWithout = !running_ && !pending_ && !program_;
    }
    // Starts a compile when there is neither a program nor a job that could bring one, or when the
    // caller waits and edits are still unsubmitted. Without wait, dirty_ alone starts nothing.
    if (idleWithout || (wait && dirty_)) {
        CancelCompile();
        StartCompile();
    }
    bool ok = wait ? WaitForCompile(WaitMilliseconds) : true;
    if (!ok) return false;
    program = LatestProgram();
    // Without wait the answer is true at once, even when program is null. With wait, a program
    // from an earlier compile also counts if the last one gave none.
    return wait ? program != nullptr : true;
}

void TIDEBackgroundCompilation::ProcessMessages() {
    if (timerDue_ && std::chrono::steady_clock::now() >= *timerDue_) {
        timerDue_.reset();
        StartCompile();
    }
    RefPtr<IzodProgram> program;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Several compiles finished between two calls give one OnCompiled: with generation_ 5 and
        // notified_ 3 it is called once, with the latest program. After a failed compile that may
        // be the earlier program, or null.
        if (notified_ == generation_) return;
        notified_ = generation_;
        program = program_;
    }
    // Called outside the lock, so the handler may request a new compile or read results.
    if (OnCompiled) OnCompiled(*this, program);
}

std::optional<std::chrono::milliseconds> TIDEBackgroundCompilation::TimerRemaining() const {
    if (!timerDue_) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*timerDue_ - std::chrono::steady_clock::now());
    // An overdue timer gives 0 rather than a negative time; no timer gives nullopt.
    return std::max(left, std::chrono::milliseconds(0));
}

RefPtr<IzodProgram> TIDEBackgroundCompilation::LatestProgram() const {
    std::lock_guard<std::mutex> guard(lock_);
    return program_;
}

uint64_t TIDEBackgroundCompilation::ProgramGeneration() const {
    std::lock_guard<std::mutex> guard(lock_);
    return generation_;
}

std::string TIDEBackgroundCompilation::LastError() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastError_;
}

TIDEBackgroundCompilation::TWaitResult TIDEBackgroundCompilation::WaitForNewest(RefPtr<IzodProgram>& program,
                                                                               int timeoutMs) const {
    program = nullptr;
    // Starts no compile itself. Ready means only that the worker is idle; program may be null or
    // come from an earlier compile.
    if (!WaitForCompile(timeoutMs)) return TWaitResult::TimedOut;
    program = LatestProgram();
    return TWaitResult::Ready;
}

} // namespace orvel
