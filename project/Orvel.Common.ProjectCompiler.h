// The build pipeline: a project in, a web application out. The project
// compiler runs the build scripts around the build, compiles the main
// program with the project's options, answers the compiler's unit, include
// and resource requests, generates JavaScript with the project's generator
// options and links the output folder: resources, the JavaScript file, the
// page from its template, the style sheet, source maps, manifests and the
// timestamp. Templates and the style sheet run through the template host
// (TProjectZODFilter), which gives them the script unit
// "OrvelAPI.ProjectCompiler".
//
// Every path of the output comes from the project, so none may leave the
// output folder: an absolute output path, a ".." part or an absolute file
// name is refused before anything is written. Each file is written to a
// temporary file and renamed into place, and the page is written last of the
// main outputs, so a failed build never leaves a half-written page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.Common.Compiler.h"
#include "Orvel.Project.h"
#include "zodHtmlFilter.h"
#include "zodJSCodeGen.h"

namespace orvel {

class TCompilerAPI;
class TProjectZODFilter;

// "30 s", "1.5 s", "200 ms": a time limit for a message.
std::string TimeText(int milliseconds);

// Where a list of messages came from.
enum TMessageSource : int { msProgram = 0, msJavaScriptTemplate = 1, msHtmlTemplate = 2, msCssTemplate = 3 };
// The build scripts.
enum TBuildEvent : int { bePreBuild = 0, bePreLink = 1, bePostBuild = 2 };

class TCustomProjectCompiler : public TCustomBaseCompiler {
    ZOD_CLASS(TCustomProjectCompiler, TCustomBaseCompiler)
public:
    // cfStyleCheck: run the naming-style check; cfMetrics: log the code metrics.
    static constexpr uint8_t cfStyleCheck = 1, cfMetrics = 2;
    // coSymbolDictionary, coContextMap, coExplicitUnitUses, coVariablesAsVarOnly.
    static constexpr zod::TCompilerOptions cProjectCompilerOptions = 198;

    TCustomProjectCompiler();
    ~TCustomProjectCompiler() override;

    // Templates run on the caller's thread (the window's, in the
    // environment): one that does not end, or prints without end, is stopped.
    int TemplateTimeoutMilliseconds = 30 * 1000;
    std::size_t TemplateOutputLimit = 64 * 1024 * 1024;
    // 0 stops after compiling, 1 after generating JavaScript, 2 links too.
    uint8_t BuildLevel = 2;
    uint8_t Flags = 0;
    // The JavaScript of the last build: the JavaScript items that are not
    // templates, then the generated code, each followed by CR LF.
    std::string GeneratedJavaScript;
    // The style element of the page: the style sheet inline, or a link to
    // the external one.
    std::string ThemeTag;
    // The external style sheet relative to the output folder, with "/".
    std::string StyleSheetLink;
    // The declared resources, "name=MIME type", in declaration order; after a
    // link the names are the copies' paths relative to the output folder.
    std::vector<std::string> Resources;

    zod::TzodJSCodeGen& CodeGen() noexcept { return *FCodeGen; }
    // The JavaScript file of the link under way, relative to the output
    // folder with "%projectname%" replaced; empty when the code is embedded.
    const std::string& LinkedJavaScriptName() const noexcept { return FLinkedJavaScriptName; }
    TOrvelProject* Project() const noexcept { return FProject; }
    void SetProject(TOrvelProject* project) noexcept { FProject = project; }
    void SetOptions(uint8_t flags) noexcept { Flags = flags; }

    // True when the project compiled without errors and was linked.
    bool Build(const std::string& targetFolder);
    // Compiles without linking or build scripts; Program, GeneratedJavaScript
    // and Resources stay those of the last build.
    bool Check();
    // The designer's preview: the source as a main program to JavaScript.
    bool CompileToJavaScript(const std::string& source, std::string& javaScript);
    static bool IsUrl(std::string_view text);
    // The name and the MIME type of a Resources entry. The type is what
    // follows the last "=": an address's query may hold "=" too.
    static std::pair<std::string, std::string> SplitResource(const std::string& entry);

    // The link stage; true when the JavaScript and the page were written.
    bool Link(const std::string& targetFolder);

    // The manifests, each into the output folder.
    void WriteCacheManifest(const std::string& outputFolder);
    void WriteChromeManifest(const std::string& outputFolder);
    void WriteFirefoxManifest(const std::string& outputFolder);
    void WriteWidgetConfig(const std::string& outputFolder);

    // The text of the template of kind 0 (JavaScript) or 1 (HTML); the
    // project's template item here, the defaults in subclasses.
    virtual void GetCustomTemplate(int kind, std::string& text);

protected:
    virtual void RunBuildEvent(TBuildEvent event) = 0;
    // The file of a declared resource.
    virtual bool FindResourceFile(const std::string& name, bool& found, std::string& path) = 0;
    virtual void Log(const std::string& line) = 0;
    virtual void ShowMessages(zod::TzodMessageList& messages, TMessageSource source) = 0;
    void DoResource(const std::string& name);

    void ApplyOptions(zod::TDadadaVizAvador& script) override;
    void GetInternalChunk(const std::string& unitName, const std::string& chunk, std::string& text) override;
    void DoInclude(const std::string& name, std::string& text) override;
    void DoNeedUnit(const std::string& unitName, std::string& source, zod::RefPtr<zod::IzodUnit>& unit) override;

    void CompileAndGenerate();
    zod::RefPtr<zod::IzodProgram> CompileProject(std::vector<std::string>& list);
    zod::RefPtr<zod::IzodProgram> CompileSource(const std::string& source);
    // False, with the errors shown, when the program calls built-in routines
    // that have no JavaScript.
    bool GenerateJavaScript(const zod::RefPtr<zod::IzodProgram>& program, std::string& javaScript);
    void CheckStyle(zod::IzodProgram& program);

private:
    struct TOutputPaths;
    TOutputPaths OutputPaths(const std::string& targetFolder) const;
    void CopyResources(const TOutputPaths& paths);
    bool WriteJavaScriptFile(const TOutputPaths& paths);
    void TemplateFailed(const TProjectZODFilter& host, const std::string& kind);
    bool WriteHtmlPage(const TOutputPaths& paths);
    std::string ReplacePagePlaceholders(const std::string& page);
    void WriteSourceMaps(const TOutputPaths& paths);
    // The staged output into the output folder, the page last.
    void CommitOutput(const TOutputPaths& staged, const TOutputPaths& paths);

    std::unique_ptr<zod::TzodJSCodeGen> FCodeGen;
    TOrvelProject* FProject = nullptr;
    std::string FResourceScript; // the script elements of "<%rescode%>"
    std::vector<std::string> FWrittenResourceItems; // names of the resource items of the last link
    std::string FPageFileName;                      // the page of the last link, relative to the output folder
    std::string FLinkedJavaScriptName;
    // Lines of the JavaScript items that come before the generated code.
    int32_t FJavaScriptItemLines = 0;
};

class TBoundedResult;

// Print and PrintLn with a bound: a run that prints more than Limit
// characters ends with an error that the script cannot catch. With OnLine
// set, every finished line is handed out as it is printed (without its line
// break; very long lines in pieces) instead of being kept.
class TBoundedResultType : public zod::TzodDefaultResultType {
    ZOD_CLASS(TBoundedResultType, zod::TzodDefaultResultType)
public:
    std::size_t Limit = 0; // characters; 0: no bound
    // Characters printed so far; others that write to the same log may add theirs.
    std::size_t Used = 0;
    std::function<void(const std::string& line)> OnLine;
    std::unique_ptr<zod::TzodResult> CreateProgResult() override;
    // The result of the run under way (nil before the first); its
    // unfinished line goes out before what another source adds to the log.
    TBoundedResult* Current = nullptr;
};

class TBoundedResult : public zod::TzodResult {
    ZOD_CLASS(TBoundedResult, zod::TzodResult)
public:
    explicit TBoundedResult(TBoundedResultType* type) : TzodResult(type), FType(type) {}
    ~TBoundedResult() override;
    void AddString(const zod::UnicodeString& text) override;
    void Clear() override { FText.clear(); }
    zod::UnicodeString ToString() const override { return FText; }
    // Hands out the unfinished last line.
    void Flush();
    bool Overrun() const noexcept { return FOverrun; }

private:
    void DeliverLines(bool all);
    TBoundedResultType* FType;
    zod::UnicodeString FText; // all of it, or the unfinished line when streaming
    bool FOverrun = false;
};

// Runs one template: compiles it through the HTML filter with the script
// unit "OrvelAPI.ProjectCompiler" bound to the build, then runs it once.
class TProjectZODFilter {
public:
    explicit TProjectZODFilter(TCustomProjectCompiler& compiler);
    ~TProjectZODFilter();
    TProjectZODFilter(const TProjectZODFilter&) = delete;
    TProjectZODFilter& operator=(const TProjectZODFilter&) = delete;

    // False when the template has compile errors (output stays untouched)
    // or its run ended with an error: a page cut short by a failed script is
    // not written. A run longer than timeoutMilliseconds (0: no limit) or
    // printing more than outputLimit characters (0: no limit) is stopped
    // and fails.
    bool Process(const std::string& text, std::string& output, int timeoutMilliseconds = 0,
                 std::size_t outputLimit = 0);
    // The last Process failed because its run was stopped at its time-out.
    bool TimedOut() const;
    const zod::RefPtr<zod::IzodProgram>& GetProgram() const noexcept { return FProgram; }
    // The messages of the last failed Process: the compile's or the run's.
    zod::TzodMessageList& FailureMessages();

private:
    std::unique_ptr<zod::TDadadaVizAvador> FScript;
    std::unique_ptr<zod::TzodHtmlFilter> FFilter;
    std::unique_ptr<TCompilerAPI> FAPI;
    TBoundedResultType FResultType;
    zod::RefPtr<zod::IzodProgram> FProgram;
    zod::RefPtr<zod::IzodProgramExecution> FExecution;
};

// The process-wide MIME type cache of declared resources; lookups from
// several threads are serialised.
class TGlobalMimeTypeCache {
public:
    static std::string MimeType(const std::string& fileName);
};

} // namespace orvel
