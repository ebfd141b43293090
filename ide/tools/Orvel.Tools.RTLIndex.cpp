/*
 * Builds the symbol index of the RTL units on a worker thread. Run compiles a program that
 * consists of one uses clause, dropping a unit after each failed compile until the rest compiles,
 * then scans the types of the remaining units and saves them as database rows. Start launches the
 * worker, Abort may be called from another thread while it runs, and Wait joins it. FAborted stops
 * the loops between steps, while FCompiler, guarded by FLock, lets Abort reach the compiler in
 * use.
 */
#include "Orvel.Tools.RTLIndex.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "Orvel.Common.Compiler.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.SymbolDatabase.h"
#include "Orvel.IDE.UnitScanner.h"
#include "zodErrors.h"
#include "zodUtils.h"
#include "zodXPlatform.h"

namespace orvel {

using namespace zod;

namespace {

class TRTLIndexCompiler : public TBaseCompiler {
    ZOD_CLASS(TRTLIndexCompiler, TBaseCompiler)
};

bool SameName(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool Blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

} // namespace

// "System" and "Classes" give "uses System, Classes;". An empty list gives an empty text, not a
// bare "uses".
std::string RTLIndexUsesClause(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "uses " : ", ") + n;
    return text.empty() ? text : text + ";";
}

TRTLIndexBuild::TRTLIndexBuild(TSettings settings) : FSettings(std::move(settings)) {}

TRTLIndexBuild::~TRTLIndexBuild() {
    // The worker uses this object, so it has to end before the members go; aborting first keeps
    // the wait short.
    Abort();
    Wait();
}

void TRTLIndexBuild::Start() {
    // A finished worker stays joinable until Wait is called, so a second Start needs a Wait before
    // it.
    ZOD_ASSERT(!FWorker.joinable());
    // Set before the thread exists, so the build counts as running as soon as Start returns, and
    // cleared before OnFinished, whose handler sees it as ended. OnFinished runs on the worker
    // itself: it must not call Wait or destroy this object, since a thread cannot join itself.
    FRunning.store(true, std::memory_order_release);
    FWorker = std::thread([this] {
        SetThreadNameForDebugger("RTL index");
        TResult result = Run();
        FRunning.store(false, std::memory_order_release);
        if (OnFinished) OnFinished(result);
    });
}

void TRTLIndexBuild::Abort() noexcept {
    FAborted.store(true, std::memory_order_release);
    // Holding the lock during the call keeps the compiler alive, because Run must take the same
    // lock to clear FCompiler before the compiler is destroyed.
    std::lock_guard<std::mutex> guard(FLock);
    if (FCompiler) FCompiler->AbortCompilation();
}

void TRTLIndexBuild::Wait() {
    if (FWorker.joinable()) FWorker.join();
}

TRTLIndexBuild::TResult TRTLIndexBuild::Run() {
    TResult result;
    Status("Indexing RTL files...");
    std::vector<std::string> names;
    for (const std::string& file : FSettings.UnitFiles) {
        std::string name = ChangeFileExt(ExtractFileNameEx(file), "");
        // Files with the same base name, whatever their folder or case, count as one unit, in the
        // first spelling.
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); }))
            names.push_back(name);
    }

    // The scanned units, kept until the save: the rows are built from them.
    std::vector<std::pair<std::string, std::unique_ptr<TIDEScanStructuredTypes>>> scanned;
    // Declared outside the try block, so the program outlives the compiler that made it.
    RefPtr<IzodProgram> program;
    try {
        TRTLIndexCompiler compiler;
        compiler.OnGetOptions = [](TCustomBaseCompiler&, TCompilerOptions& options) {
            options = TCustomBaseCompiler::cBaseCompilerOptions;
        };
        compiler.OnGetSource = [this](TBaseCompiler&, const std::string& name, std::string& source,
                                      const std::string&) {
            source.clear();
            if (FSettings.RepositorySource && !FSettings.RepositorySource(name, source)) source.clear();
        };
        {
            std::lock_guard<std::mutex> guard(FLock);
            FCompiler = &compiler;
        }
        // Declared after the compiler and so destroyed before it, also when an exception leaves
        // the block: FCompiler does not point to a dead compiler.
        struct TForget {
            TRTLIndexBuild& self;
            ~TForget() {
                std::lock_guard<std::mutex> guard(self.FLock);
                self.FCompiler = nullptr;
            }
        } forget{*this};

        // Each failing compile drops the unit of its first error; so every
        // unit that does not compile is left out, with whatever it alone
        // made compilable.
        while (!Aborted()) {
            if (compiler.Compile(RTLIndexUsesClause(names))) {
                program = compiler.Program();
                break;
            }
            if (Aborted()) break;
            IzodProgram* failed = compiler.Program().get();
            if (!failed || failed->Msgs().Count() == 0) throw Exception(u"Compilation failed for unknown reasons");
            TzodCompileMessageList& msgs = failed->Msgs();
            TScriptMessage* first = nullptr;
            for (int32_t i = 0; i < msgs.Count() && !first; ++i)
                if (auto* m = As<TScriptMessage>(msgs.Msgs(i)); m && m->IsError()) first = m;
            if (!first) throw Exception(msgs.AllMessagesText());
            std::string unit;
            // An error inside a unit's own source names the unit by its file. One in the main
            // module leaves unit empty, and the message is searched for a unit name in quotes; the
            // quotes keep "Foo" from matching "FooBar".
            if (first->ScriptPos.SourceFile && !first->ScriptPos.IsMainModule())
                unit = ChangeFileExt(ExtractFileNameEx(first->ScriptPos.SourceFile->Name.toUtf8()), "");
            // An error of the uses clause itself (a unit not found) names
            // the unit it is about.
            if (unit.empty()) {
                const std::string text = first->Text().toUtf8();
                for (const std::string& n : names)
                    if (text.find("\"" + n + "\"") != std::string::npos) unit = n;
            }
            auto known = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, unit); });
            // A unit outside the list cannot be dropped, so the same compile would fail again
            // without end. Otherwise each round removes one name, which bounds the number of
            // rounds.
            if (known == names.end())
                throw Exception(UnicodeString("Unit " + unit + " is not in internal uses list: " +
                                              first->FormattedText().toUtf8()));
            // Recorded before the erase, which makes the iterator invalid.
            result.LeftOut.emplace_back(*known, first->FormattedText().toUtf8());
            names.erase(known);
            if (names.empty()) break;
        }
        if (program && program->Msgs().HasErrors()) throw Exception(program->Msgs().AllMessagesText());

        const int count = static_cast<int>(names.size());
        if (OnProgress) OnProgress(0, count);
        for (int n = 0; program && n < count; ++n) {
            if (Aborted()) break;
            if (OnProgress) OnProgress(n + 1, count);
            const std::string& name = names[static_cast<size_t>(n)];
            Status("Parsing " + name);
            auto types = std::make_unique<TIDEScanStructuredTypes>();
            // A unit whose scan fails stays in the list with a null pointer and still counts as
            // indexed.
            if (!ScanUnitTypes(program.get(), name, *types)) types.reset();
            if (types)
                for (const auto& t : *types) {
                    Work("Processing " + t->Name);
                    for (const auto& m : t->Methods)
                        if (!Blank(m->Name)) Work("Processing " + t->Name + "." + m->Name);
                    for (const auto& p : t->Properties)
                        if (!Blank(p->Name)) Work("Processing " + t->Name + "." + p->Name);
                }
            scanned.emplace_back(name, std::move(types));
            ++result.UnitsIndexed;
        }
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    // Saving follows in every case, also after an abort or an error, with the units scanned so
    // far. The result keeps Error and SaveError apart, so a failed save does not hide why the
    // indexing stopped.
    result.Aborted = Aborted();

    Status("Storing index file...");
    Work("");
    std::vector<std::pair<std::string, const TIDEScanStructuredTypes*>> units;
    for (const auto& [name, types] : scanned) units.emplace_back(name, types.get());
    try {
        std::vector<TZODSymbolDBRow> rows = BuildSymbolDBRows(units);
        SaveSymbolDB(FSettings.FileName, rows);
        result.Rows = static_cast<int>(rows.size());
        result.Saved = true;
    } catch (const std::exception& e) {
        result.SaveError = e.what();
    }
    return result;
}

} // namespace orvel
