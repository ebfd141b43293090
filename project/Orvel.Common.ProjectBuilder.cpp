/*
 * Runs a project build without a window: the two entry points turn any standard exception into a
 * log line and false, while the overrides answer the base compiler's requests for templates,
 * units, resource files and build events. Every log line passes through Log, which also keeps it
 * so that a build script can read the output so far. Each build script gets a fresh script host
 * but shares the builder's FTP and SMTP clients. A failing script leaves RunScript as an
 * exception, which unwinds the base Build and ends in BuildProject.
 */
#include "Orvel.Common.ProjectBuilder.h"

#include <chrono>
#include <filesystem>
#include <iostream>

#include "Orvel.Common.BuildScriptModule.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.ScriptStop.h"
#include "Orvel.Common.Templates.h"
#include "zodClassesLibModule.h"
#include "zodComConnector.h"

namespace fs = std::filesystem;

using namespace zod;

namespace orvel {

namespace {

// Indexed directly by TMessageSource in ShowMessages, so the entries must keep the order of that
// enum.
const char* const cSourceKinds[] = {"", "[JavaScript template] ", "[HTML template] ", "[CSS template] "};

} // namespace

TProjectBuilder::TProjectBuilder(TTemplates* templates)
    : FTemplates(templates), FFtp(std::make_unique<TFtpClient>()), FSmtp(std::make_unique<TSmtpClient>()) {
    FSmtp->MailAgent = "Orvel";
}

TProjectBuilder::~TProjectBuilder() = default;

bool TProjectBuilder::BuildProject(const std::string& targetFolder) {
    // Starting empty limits what scripts read to the lines of this build; a check does not clear
    // the list, so its lines are appended.
    FCompilerOutput.clear();
    try {
        return Build(targetFolder);
    } catch (const std::exception& e) {
        // A build script's EBuildScriptError arrives here too: when the pre-build script fails,
        // nothing has been compiled yet.
        Log("Compilation failed [" + std::string(e.what()) + "] error");
        return false;
    }
}

bool TProjectBuilder::CheckProject() {
    try {
        return Check();
    } catch (const std::exception& e) {
        Log("Compilation failed [" + std::string(e.what()) + "] error");
        return false;
    }
}

// The project's own template wins, then the templates folder, then the built-in resource. Other
// kinds than 0 and 1 keep whatever the base gave.
void TProjectBuilder::GetCustomTemplate(int kind, std::string& text) {
    TCustomProjectCompiler::GetCustomTemplate(kind, text);
    if (!text.empty() || (kind != 0 && kind != 1)) return;
    const char* extension = kind == 0 ? ".js" : ".html";
    if (FTemplates) FTemplates->GetTemplate(extension, text);
    // Skips the dot: ".html" asks for the resource "html".
    if (text.empty()) text = TTemplates::DefaultResource(extension + 1);
}

void TProjectBuilder::Log(const std::string& line) {
    FCompilerOutput.push_back(line);
    if (OnLog)
        OnLog(line);
    else
        std::cout << line << std::endl; // a build script's lines show while it runs
}

void TProjectBuilder::ShowMessages(TzodMessageList& messages, TMessageSource source) {
    for (int32_t i = 0; i < messages.Count(); ++i)
        Log(std::string(cSourceKinds[source]) + messages.Msgs(i)->FormattedText().toUtf8());
}

// FindResourceFile joins folder and name without a separator, so each entry has to end in a path
// delimiter. The order is also the precedence.
std::vector<std::string> TProjectBuilder::SearchFolders() const {
    std::vector<std::string> folders;
    if (Project() && !Project()->GetProjectPath().empty()) folders.push_back(Project()->GetProjectPath());
    folders.push_back(IncludeTrailingPathDelimiter(TGlobalFiles::GetRTLFolder()));
    folders.push_back(IncludeTrailingPathDelimiter(TGlobalFiles::GetLibrariesFolder()));
    return folders;
}

// The project's own units come first; the disk is searched only when the base leaves source empty.
// Names with a path separator are not searched for, so a unit name cannot choose a folder.
void TProjectBuilder::DoNeedUnit(const std::string& unitName, std::string& source, RefPtr<IzodUnit>& unit) {
    source.clear();
    TCustomProjectCompiler::DoNeedUnit(unitName, source, unit);
    if (!source.empty() || !IsProjectRelativePath(unitName) || unitName.find('/') != std::string::npos ||
        unitName.find('\\') != std::string::npos)
        return;
    std::string output = Project() ? IncludeTrailingPathDelimiter(Project()->GetOutputPath()) : std::string();
    // The output folder holds copies of earlier builds' sources (debug/).
    TFolderCallback skipOutput = [&output](const std::string& folder, bool& skip) {
        skip = !output.empty() && NormalizePathSeparators(folder) == NormalizePathSeparators(output);
    };
    // The first match ends the search, so a unit in the project folder hides one of the same name
    // in the RTL or the libraries.
    for (const std::string& folder : SearchFolders()) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<std::string> found;
        FindFiles(folder, unitName + ".pas", found, true, skipOutput, true);
        for (const std::string& file : found) {
            // A link out of the folder would read any file as a unit.
            if (!IsInsideFolder(file, folder)) {
                Log("Warning: the unit file " + file + " leads out of " + folder + " and is not read");
                continue;
            }
            source = LoadTextFile(file);
            // An empty file still counts as found: empty source means a missing unit, while a lone
            // Pascal comment compiles to nothing.
            if (source.empty()) source = "//";
            return;
        }
    }
}

// The result and found agree on every path. For example, "image/png:res/a.png" is looked up as
// "res/a.png", while "c:/a.png" has no slash before its colon and goes to the path check whole.
bool TProjectBuilder::FindResourceFile(const std::string& name, bool& found, std::string& path) {
    found = false;
    path.clear();
    std::string relative = NormalizePathSeparators(name);
    // "type/subtype:file" names the file after the type it declares.
    if (std::size_t colon = relative.find(':'); colon != std::string::npos && relative.substr(0, colon).find('/') != std::string::npos)
        relative = relative.substr(colon + 1);
    // A declared resource is looked up below the search folders only.
    if (!IsProjectRelativePath(relative)) return false;
    for (const std::string& folder : SearchFolders()) {
        std::error_code ec;
        if (fs::is_regular_file(folder + relative, ec) && IsInsideFolder(folder + relative, folder)) {
            path = folder + relative;
            found = true;
            return true;
        }
    }
    return false;
}

void TProjectBuilder::RunBuildEvent(TBuildEvent event) {
    if (!Project()) return;
    const TProjectOptions& o = Project()->Options;
    const TProjectOptions::TCustomBuild& section =
        event == bePreBuild ? static_cast<const TProjectOptions::TCustomBuild&>(o.PreBuild)
        : event == bePreLink ? static_cast<const TProjectOptions::TCustomBuild&>(o.PreLink)
                             : static_cast<const TProjectOptions::TCustomBuild&>(o.PostBuild);
    // Tested before RunScripts, so the warning below appears only for a script that would
    // otherwise have run.
    if (!section.Enabled || section.Script.empty()) return;
    // Indexed by TBuildEvent, so the names must follow its order.
    static const char* const cNames[] = {"pre-build", "pre-link", "post-build"};
    if (!RunScripts) {
        Log(std::string("[WARNING] The ") + cNames[event] + " script was not run: build scripts are off");
        return;
    }
    RunScript(cNames[event], section.Script);
}

// Compiles and runs one script on its own host, then judges it by its run-time messages: none
// means success, and anything else is logged and thrown as EBuildScriptError. The options' limits
// cover the script together with the programs it starts.
void TProjectBuilder::RunScript(const std::string& what, const std::string& text) {
    const std::string prefix = what + " script: ";
    bool programOverrun = false;
    TBoundedResultType output;
    output.Limit = ScriptOutputLimit;
    output.OnLine = [&](const std::string& line) { Log("[INFO] " + prefix + line); };

    TDadadaVizAvador host;
    TzodNoFileSystem noFiles;
    host.Config().CompileFileSystem = &noFiles;
    host.Config().SetResultType(&output);
    TzodClassesLib classes;
    TzodComConnector com;
    TzodBuildScriptLib library;
    library.FTP = FFtp.get();
    library.SMTP = FSmtp.get();
    library.OnGetProjectName = [this](TObject*) { return Project()->Name(); };
    library.OnGetProjectPath = [this](TObject*) { return Project()->GetProjectPath(); };
    library.OnGetCompilerOutput = [this](TObject*, std::vector<std::string>& lines) { lines = FCompilerOutput; };
    // What the programs print counts against the script's bound.
    library.OnProgramOutput = [&](const std::string& line) {
        // Hands out the script's unfinished line first, so the log keeps the order in which things
        // were printed.
        if (output.Current) output.Current->Flush();
        // The extra one stands for the line end. With a limit of 100 and 95 already used, a line
        // of 5 characters makes 101 and is refused.
        output.Used += line.size() + 1;
        if (ScriptOutputLimit > 0 && output.Used > ScriptOutputLimit) {
            programOverrun = true;
            return false;
        }
        Log("[INFO] " + prefix + line);
        return true;
    };
    // A fixed point in time taken before the script compiles, so compiling uses up part of it. A
    // limit of zero or less sets no deadline.
    if (ScriptTimeoutMilliseconds > 0)
        library.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScriptTimeoutMilliseconds);
    classes.SetScript(&host);
    com.SetScript(&host);
    library.SetScript(&host);
    // The units leave the host before it goes, also when the script fails.
    struct TDetach {
        std::function<void()> run;
        ~TDetach() { run(); }
    } detach{[&] {
        // The guard is declared after the host and the libraries, so it is destroyed first and
        // they still exist here. They detach in the reverse order of attaching.
        library.SetScript(nullptr);
        com.SetScript(nullptr);
        classes.SetScript(nullptr);
        host.Config().SetResultType(nullptr);
    }};

    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(text));
    if (!prog || prog->Msgs().ErrorCount() > 0) {
        // A script that does not compile did not do its job: the build must
        // not go on as if it had.
        Log("[ERROR] The " + what + " script failed to compile");
        if (prog) ShowMessages(prog->Msgs(), msProgram);
        throw EBuildScriptError("The " + what + " script failed to compile");
    }
    RefPtr<IzodProgramExecution> exec = prog->CreateNewExecution();
    exec->Execute(ScriptTimeoutMilliseconds);
    TBoundedResult* result = output.Current;
    // A last line without a line end is still waiting in the result; it has to reach the log
    // before the error lines.
    if (result) result->Flush();
    TzodMessageList& msgs = exec->RuntimeMsgs();
    if (msgs.Count() == 0) return;
    // The reason first, in words a user can act on, then the script's messages.
    std::string reason;
    // The time limit is named ahead of the output limit when both apply; "failed" is left for
    // everything else, such as an uncaught exception.
    if (StoppedAtTimeLimit(msgs))
        reason = "did not end within " + TimeText(ScriptTimeoutMilliseconds) + " and was stopped";
    if (reason.empty() && (programOverrun || (result && result->Overrun())))
        reason = "printed more than " + std::to_string(ScriptOutputLimit) + " characters and was stopped";
    if (reason.empty()) reason = "failed";
    Log("[ERROR] The " + what + " script " + reason);
    for (int32_t i = 0; i < msgs.Count(); ++i) Log("[ERROR] " + prefix + msgs.Msgs(i)->FormattedText().toUtf8());
    throw EBuildScriptError("The " + what + " script " + reason);
}

} // namespace orvel
