// The documentation builder: one HTML page per unit, class, constant,
// routine, type, method and property of a compiled program, and the index
// pages, in a folder tree:
//
//   index.html                                   root index        level 0
//   Units/index.html                             units index       level 1
//   Units/<unit>/index.html                      unit              level 2
//   Units/<unit>/Constants|Routines|Types/<name>.html              level 3
//   Units/<unit>/Classes/<class>/index.html      class             level 4
//   Units/<unit>/Classes/<class>/Methods|Properties/<name>.html    level 5
//
// Each page is the output of the page template (an HTML text with script
// blocks) run against the page's symbol through the script unit
// "zodSymbols". Overloads of one name share one page. The units documented
// are those the program read from sources.
//
// TDocumentationBuild runs the whole job of the "Building Documentation"
// window on a worker thread: it compiles a program that uses every unit of
// the run-time library and the libraries and documents it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Orvel.Common.Compiler.h"
#include "zodExprs.h"

namespace zod {
class TDadadaVizAvador;
class TzodHtmlFilter;
class TzodClassesLib;
class TzodSymbolsLib;
} // namespace zod

namespace orvel {

class TDocumentationBuilder : public zod::TObject {
    ZOD_CLASS(TDocumentationBuilder, zod::TObject)
public:
    // (builder, page file, template of this page, the page's symbol); an
    // emptied template writes no page.
    using TBeforePageEvent = std::function<void(TDocumentationBuilder& sender, const std::string& fileName,
                                                zod::UnicodeString& pageTemplate, zod::TSymbol* symbol)>;
    // (builder, page file, page text, the page's symbol).
    using TAfterPageEvent = std::function<void(TDocumentationBuilder& sender, const std::string& fileName,
                                               zod::UnicodeString& pageText, zod::TSymbol* symbol)>;
    // (builder, page file) once the page is on disk.
    using TPageWrittenEvent = std::function<void(TDocumentationBuilder& sender, const std::string& fileName)>;
    // A problem the user should see: the program's errors, a template's
    // run-time error.
    using TProblemEvent = std::function<void(TDocumentationBuilder& sender, const std::string& text)>;

    explicit TDocumentationBuilder(zod::RefPtr<zod::IzodProgram> program);
    ~TDocumentationBuilder() override;
    TDocumentationBuilder(const TDocumentationBuilder&) = delete;
    TDocumentationBuilder& operator=(const TDocumentationBuilder&) = delete;

    static zod::UnicodeString DefaultTemplate();

    // Raises "Template file %s does not exist!" for a missing file.
    void LoadTemplate(const std::string& fileName, bool takeExtension);
    // Pages in folder, made when missing. A page that cannot be written
    // raises.
    void Build(const std::string& outputFolder);
    // Any thread: pages not yet started are skipped, a template running is
    // stopped.
    void Abort() noexcept;
    bool Aborted() const noexcept { return FAborted.load(std::memory_order_acquire); }

    // The page text of the template run for the page's overloads (the first
    // the page's symbol; none on index pages): the template's messages when
    // it does not compile, else what it printed, up to a run-time error.
    zod::UnicodeString RenderPage(const zod::UnicodeString& pageTemplate, const std::vector<zod::TSymbol*>& symbols,
                                  int32_t level);

    const zod::UnicodeString& Template() const noexcept { return FTemplate; }
    void SetTemplate(zod::UnicodeString text) { FTemplate = std::move(text); }
    const std::string& Extension() const noexcept { return FExtension; }
    void SetExtension(std::string extension) { FExtension = std::move(extension); }
    const std::string& OutputFolder() const noexcept { return FOutputFolder; }
    int PagesWritten() const noexcept { return FPagesWritten; }
    zod::IzodProgram* Program() const noexcept { return FProgram.get(); }

    TBeforePageEvent OnBeforePage;
    TAfterPageEvent OnAfterPage;
    TPageWrittenEvent OnPageWritten;
    // Unset: problems go to the debug output.
    TProblemEvent OnProblem;

private:
    void GeneratePage(const std::filesystem::path& file, const std::vector<zod::TSymbol*>& symbols, int32_t level);
    void BuildUnit(const std::filesystem::path& unitsFolder, zod::TSymbol* unit);
    void BuildClass(const std::filesystem::path& classesFolder, zod::TClassSymbol* cls);
    void Problem(const zod::UnicodeString& text);

    zod::RefPtr<zod::IzodProgram> FProgram;
    std::unique_ptr<zod::TDadadaVizAvador> FEngine;
    std::unique_ptr<zod::TzodHtmlFilter> FFilter;
    std::unique_ptr<zod::TzodClassesLib> FClassesLib;
    std::unique_ptr<zod::TzodSymbolsLib> FSymbolsLib;
    zod::UnicodeString FTemplate;
    std::string FOutputFolder;
    std::string FExtension = ".html";
    std::atomic<bool> FAborted{false};
    int FPagesWritten = 0;
    // The template run going on, for Abort from another thread.
    std::mutex FRunLock;
    zod::IzodProgramExecution* FRunning = nullptr;
};

// The compiler of the documented program: every source through OnGetSource.
class TDocBuildCompiler : public TBaseCompiler {
    ZOD_CLASS(TDocBuildCompiler, TBaseCompiler)
};

// One build of the run-time library's documentation on a worker thread.
// Events run on the worker: a host with a window hands them over.
class TDocumentationBuild {
public:
    struct TSettings {
        // "uses <unit>, <unit>;" over every unit to document.
        std::string UsesClause;
        // The open project's folder, searched first for a unit's file; empty
        // without a project.
        std::string ProjectFolder;
        // A unit's source from the repository; false when unknown.
        std::function<bool(const std::string& unitName, std::string& source)> RepositorySource;
        // Where the pages go; "template.html" in it replaces the default
        // template.
        std::string OutputFolder;
    };
    // A line for the progress list: a page written (its name relative to the
    // output folder, target the page's file), a problem (no target), the
    // closing summary (target the output folder).
    using TLineEvent = std::function<void(const std::string& line, const std::string& target, bool isProblem)>;

    explicit TDocumentationBuild(TSettings settings);
    ~TDocumentationBuild(); // aborts and waits
    TDocumentationBuild(const TDocumentationBuild&) = delete;
    TDocumentationBuild& operator=(const TDocumentationBuild&) = delete;

    TLineEvent OnLine;
    // The worker's last call (pages written; aborted).
    std::function<void(int pages, bool aborted)> OnFinished;

    void Start();
    // Any thread; returns at once.
    void Abort() noexcept;
    // Returns when the worker has ended (at once when none runs).
    void Wait();
    bool Running() const noexcept { return FRunning.load(std::memory_order_acquire); }

    // The work itself, on the calling thread.
    void BuildDocumentation();

private:
    // The program of the uses clause; units that do not compile are listed
    // and left out.
    zod::RefPtr<zod::IzodProgram> CompileLibrary();
    void GetSource(const std::string& unitName, std::string& source, const std::string& extension);
    void Line(const std::string& text, bool isProblem, const std::string& target = {});

    TSettings FSettings;
    std::thread FWorker;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FAborted{false};
    std::mutex FLock; // guards the compiler and builder pointers for Abort
    TDocBuildCompiler* FCompiler = nullptr;
    std::unique_ptr<TDocumentationBuilder> FBuilder;
};

// "Units", "Units" / "OrvelCL.Forms" ... of a page's file name below folder,
// with the platform's separators.
std::string RelativePageName(const std::string& fileName, const std::string& folder);

} // namespace orvel
