/*
 * Builds, links and tears down the services that live as long as the environment, and answers
 * lookups that need several of them. The TGlobalValues constructor creates them in a fixed order,
 * because later steps use earlier ones: preferences feed the recent lines and the highlighter
 * colours, and the repository supplies unit source to the packages. InitializeFolders then fills
 * the snippet library and the project generators, so it has to run after construction. Questions
 * about the open project go through callbacks the owner sets, and they give empty answers while
 * unset. Preferences are compared as serialized text with the last text read or written, which
 * decides whether a save is needed.
 */
#include "Orvel.IDE.Shared.h"

#include <filesystem>
#include <memory>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.ShippedData.h"
#include "Orvel.IDE.Files.h"
#include "Orvel.QueueThread.h"
#include "zodXPlatform.h"

namespace orvel {

namespace {

// Set by the constructor and cleared by the destructor; it does not own the object.
TGlobalValues* gInstance = nullptr;

constexpr const char* cPascalFilter = "ZEVeroru Files (*.zod;*.pas;*.inc)|*.zod;*.pas;*.inc";

THighlighterAttribute Attr(const char* name, TFontStyles style = 0, TColor foreground = clNone,
                           TColor background = clNone) {
    return {name, foreground, background, style};
}

// The search goes on behind the inserted text, so a replacement that holds the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::string ReplaceText(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

} // namespace

// The pointer leads into Attributes, so it is good only until that vector is resized or replaced.
THighlighterAttribute* TSynHighlighterModel::Attribute(std::string_view name) {
    for (THighlighterAttribute& a : Attributes)
        if (SameText(a.Name, name)) return &a;
    return nullptr;
}

void TSynHighlighterModel::EndUpdate() {
    // Brackets may nest: OnChange runs when the outermost one closes. An EndUpdate without its
    // BeginUpdate is ignored, so the count cannot go below zero.
    if (updateCount_ > 0 && --updateCount_ == 0 && OnChange) OnChange();
}

// For "x asm y" with startPos 3 and length 3, start is 2, the character before is a blank and the
// one at index 5 is too, so the length stays 3. For "xasm" with startPos 2 the character before is
// "x", and the length becomes 0.
void SynMultiZODAsmCheckStartMarker(const std::string& line, int startPos, int& markerLength) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t start = startPos > 0 ? static_cast<size_t>(startPos - 1) : 0;
    // The size test keeps the index inside the line when startPos lies beyond its end.
    if (start > 0 && start <= line.size() && !blank(line[start - 1])) {
        markerLength = 0;
        return;
    }
    size_t after = start + static_cast<size_t>(markerLength);
    if (after < line.size() && !blank(line[after])) markerLength = 0;
}

// Values flow in one of two directions, so both arguments can change. Without withStyle the
// attribute's style is neither read nor written.
void SyncFontAttributes(THighlighterAttribute& attribute, TIDEPrefsFontAttributes& stored, bool withStyle) {
    if (stored.IsSet) {
        attribute.Foreground = stored.Foreground;
        attribute.Background = stored.Background;
        if (withStyle) attribute.Style = stored.Style;
    } else if (withStyle) {
        stored.SetColorsAndStyle(attribute.Foreground, attribute.Background, attribute.Style);
    } else {
        stored.SetColors(attribute.Foreground, attribute.Background);
    }
}

std::string ShortExceptionClassName(const std::exception& e) {
    std::string name = ExceptionClassName(e);
    // The last "::" counts, so nested namespaces go too; a name without one is returned whole.
    size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string ExceptionMessageText(const std::string* senderClassName, const std::exception& e) {
    std::string head = senderClassName ? *senderClassName + " threw exception:"
                                       : "Exception " + ShortExceptionClassName(e) + " was thrown:";
    return head + "\r\n" + e.what() + "\r\n\r\n";
}

// ---------------------------------------------------------------------------

TGlobalValues::TGlobalValues(TGlobalValuesSite site)
    : SynZODSyn("ZOD Pascal Syntax Highlighter",
                {Attr("Assembler"), Attr("Character"), Attr("Comment", fsItalic, clNavy), Attr("Float", 0, clBlue),
                 Attr("Hexadecimal", 0, clBlue), Attr("Identifier"), Attr("Number", 0, clBlue),
                 Attr("Preprocessor", 0, clGreen), Attr("ReservedWord", fsBold), Attr("Space"),
                 Attr("String", 0, clMaroon), Attr("Symbol")}),
      SynJScriptSyn("JavaScript", {Attr("Comment", fsItalic, clNavy, clBtnFace), Attr("Event", fsBold),
                                   Attr("Identifier"), Attr("NonreservedKeyword", fsBold), Attr("Number", 0, clBlue),
                                   Attr("ReservedWord", fsBold, clGreen), Attr("Space"), Attr("String", 0, clMaroon),
                                   Attr("Symbol")}),
      SynHTMLSyn("HTML", {Attr("Comment", fsItalic, clGray), Attr("EscapeAmpersand", 0, clGreen),
                          Attr("Identifier", fsBold, clMaroon), Attr("ReservedWord", fsBold, clNavy), Attr("Space"),
                          Attr("Symbol", 0, clNavy), Attr("Text"), Attr("UnknownWord", fsBold, clRed),
                          Attr("Value", 0, clBlue)}),
      SynCssSyn("Cascading Style Sheets",
                {Attr("Comment", fsItalic, clNavy), Attr("ColorValue", 0, clBlue), Attr("Important", fsBold, clRed),
                 Attr("Number", 0, clBlue), Attr("Property", 0, clNavy), Attr("ReservedWord", fsBold),
                 Attr("Space"), Attr("String", 0, clMaroon), Attr("Symbol"), Attr("Text"),
                 Attr("UndefinedProperty", 0, clRed), Attr("Value", 0, clBlue)}),
      site_(std::move(site)) {
    // Prompt and Log are used without a null test from here on, also in the error paths below, so
    // a missing one has to stop construction first.
    if (!site_.Prompt || !site_.Log) throw zod::EAssertionFailed("The shared services need a prompt and a log");
    // Published before the services exist, so code called during construction can already reach
    // this object; a service whose step has not run yet is still null then.
    gInstance = this;

    SynZODSyn.DefaultExtension = ExtPascal;
    SynZODSyn.DefaultFilter = cPascalFilter;
    // The schemes hold pointers to this object's own highlighter members, which is one reason the
    // class cannot be copied.
    SynMultiSyn = {"Scripted HTML Syntax Highlighter", {}, {}, &SynHTMLSyn, "Scripted HTML", {
        {"<?pas", "\\?>", &SynZODSyn, "ZOD"},
        {"<?pas=", "\\?>", &SynZODSyn, "ZOD Direct"},
        {"<style type=\"text/css\">", "</style>", &SynCssSyn, "CSS Full"},
        {"<style>", "</style>", &SynCssSyn, "CSS Style"},
        {"<script language=\"JavaScript\" type=\"text/javascript\">", "</script>", &SynJScriptSyn, "JS Full"},
        {"<script type=\"text/javascript\">", "</script>", &SynJScriptSyn, "JS Partial"},
        {"<script>", "</script>", &SynJScriptSyn, "JS Script"},
    }};
    // Inside Pascal text, what stands between "asm" and "end;" is painted by the JavaScript
    // highlighter.
    SynMultiZOD = {"ZOD Pascal", cPascalFilter, ExtPascal, &SynZODSyn, "ZOD Pascal",
                   {{"asm", "end;", &SynJScriptSyn, "JavaScript Assembler"}}};

    // 1. Preferences. A document that does not read completely was kept as
    // ".bak" by the loader; start-up goes on with what could be read.
    preferences_ = std::make_unique<TIDEPreferences>();
    try {
        preferences_->LoadFromFile(TGlobalFiles::GetPreferencesFileName());
        // What the file holds; anything that differs from it is written.
        if (FileExists(TGlobalFiles::GetPreferencesFileName())) savedPreferences_ = preferences_->SaveToString();
    } catch (const std::exception& e) {
        ApplicationEventsException(nullptr, &e);
    }
    // Without a document the settings are what reading one of defaults
    // gives (the editor's values, the machine's address), so the first file
    // written reads back the same.
    if (!savedPreferences_) {
        // This also runs after a load that threw. savedPreferences_ remains empty either way, so
        // the next SavePreferencesIfChanged tries to write the file.
        try {
            preferences_->LoadFromString(preferences_->SaveToString());
        } catch (const std::exception& e) {
            site_.Log->Error(std::string("The default preferences do not read back: ") + e.what());
        }
    }
    // 2. The snippet library, filled by InitializeFolders.
    snippetLib_ = std::make_unique<TSnippetLib>();
    // 3, 4. The go-to-line dialog's recent line numbers.
    gotoLineRecent_ = preferences_->GotoLineNumber.Recent;
    // 5. The symbol database, empty until the main window loads it.
    symbolDatabase_ = std::make_unique<TZODSymbolDB>();
    // 6. The repository reads the RTL and Libraries folders, so a first start
    // puts the shipped run-time library, package and generators in place
    // before it (a user's edited copy is kept). The repository makes missing
    // folders and watches them; a folder it cannot use is reported.
    try {
        if (site_.InstallShippedData) InstallShippedData();
    } catch (const std::exception& e) {
        site_.Log->Error(std::string("The shipped data files could not be installed: ") + e.what());
    }
    repository_ = std::make_unique<TSourceCodeRepository>(
        TRepositorySite{[this](const std::string& text) { site_.Log->Error(text); }, {}});
    // 7. Templates, writing the missing defaults.
    try {
        templates_ = std::make_unique<TTemplates>(TGlobalFiles::GetTemplatesFolder(), true);
    } catch (const std::exception& e) {
        ApplicationEventsException(nullptr, &e);
        // The second try leaves out writing the defaults, the step that may have failed. An
        // exception from this one is not caught here and ends the construction.
        templates_ = std::make_unique<TTemplates>(TGlobalFiles::GetTemplatesFolder(), false);
    }
    // 8.
    delphiLocator_ = std::make_unique<TDelphiLocator>();
    // 9.
    ApplyEditorPreferences();
    // 10. Packages: a compile failure is a warning and start-up goes on.
    GlobalPackages().OnNeedUnit = [this](zod::TObject&, const std::string& unit, std::string& source,
                                         const std::string&) {
        // A unit the repository does not know is answered with empty source.
        if (!GetPackageUnitSource(unit, source)) source.clear();
    };
    try {
        // The installed packages are those of the folder, whatever was
        // loaded before.
        GlobalPackages().Clear();
        // Compiling packages can ask for units, so the repository and the OnNeedUnit callback must
        // be in place before this call.
        LoadPackages();
    } catch (const EOrvelPackageCompile& e) {
        site_.Prompt->MessageDlg({ReplaceText(cPackagesFailedText, "%s", e.what()), {}, TMsgDlgType::mtWarning, mbOK});
    }
    // 11.
    buildScriptLib_ = std::make_unique<TzodBuildScriptLib>();
    InstallBuildScriptEvents();
    // 12. The "asm" check is SynMultiZODAsmCheckStartMarker; the editors call it.
    // 13.
    serialPort_ = std::make_unique<TComPort>();
    // 14.
    debugger_ = site_.CreateDebugger ? site_.CreateDebugger() : zod::RefPtr<IDebugger>(zod::MakeRef<TChromeDebugger>());
}

TGlobalValues::~TGlobalValues() {
    // Must come before the preferences are freed, or the recent line numbers of this run would
    // miss that last write.
    preferences_->GotoLineNumber.Recent = gotoLineRecent_;
    // The debugger is stopped first, while the other services still exist.
    ReleaseDebugger();
    buildScriptLib_.reset();
    templates_.reset();
    repository_.reset();
    snippetLib_.reset();
    // Freeing the preferences writes them.
    preferences_.reset();
    symbolDatabase_.reset();
    delphiLocator_.reset();
    // The callback captured this object, and the package list is reached through a global
    // function, so it must not keep the callback.
    GlobalPackages().OnNeedUnit = nullptr;
    // If another instance has been published since, its pointer is left alone.
    if (gInstance == this) gInstance = nullptr;
}

TGlobalValues* GlobalValues() { return gInstance; }

void TGlobalValues::InstallBuildScriptEvents() {
    // These callbacks look up OnGetMessageLines and OnGetOpenProject at each call, so the owner
    // may set or change them after construction. Without a handler no lines are added, and the
    // project name and path are empty.
    buildScriptLib_->OnGetCompilerOutput = [this](zod::TObject*, std::vector<std::string>& lines) {
        if (!OnGetMessageLines) return;
        for (std::string& line : OnGetMessageLines()) lines.push_back(std::move(line));
    };
    buildScriptLib_->OnGetProjectName = [this](zod::TObject*) -> std::string {
        TIDEProject* project = OnGetOpenProject ? OnGetOpenProject() : nullptr;
        return project ? project->Name() : std::string();
    };
    buildScriptLib_->OnGetProjectPath = [this](zod::TObject*) -> std::string {
        TIDEProject* project = OnGetOpenProject ? OnGetOpenProject() : nullptr;
        return project ? project->GetProjectPath() : std::string();
    };
}

bool TGlobalValues::InitializeFolders() {
    try {
        // Turns a failed step into an exception, so that one catch block shows the message, asks
        // for termination and returns false for all of them.
        auto ensure = [](bool ok, const char* reason) {
            if (!ok) throw zod::Exception(std::string(reason) + "\r" + cTerminateText);
        };
        ensure(ForceDirectories(TGlobalFiles::GetDataFolder()), "Failed to access appdata folder.");
        ensure(ForceDirectories(TGlobalFiles::GetRTLFolder()), "Failed to access RTL folder.");
        // GetProjectFolder creates the folder but drops the outcome; the outer call is what
        // detects a failure.
        ensure(ForceDirectories(GetProjectFolder()), "Failed to access projects folder.");
        ensure(ForceDirectories(TGlobalFiles::GetRepositoryFolder()), "Failed to access repository folder.");
        // The generator list is shared, so entries and errors of an earlier load are dropped
        // before the folder is read.
        ProjectGenerators().Items.clear();
        ProjectGenerators().LoadErrors.clear();
        ProjectGenerators().LoadFromFolder(TGlobalFiles::GetRepositoryFolder());
        // A generator that does not load is left out; the others are offered.
        for (const std::string& error : ProjectGenerators().LoadErrors)
            site_.Log->Error("Project generator not loaded: " + error);
    } catch (const std::exception& e) {
        site_.Prompt->ShowMessage(e.what());
        // This only requests the end of the application and control comes back, so the caller has
        // to stop at the false result.
        if (site_.Terminate) site_.Terminate();
        return false;
    }

    std::string snippetsFolder = TGlobalFiles::GetSnippetsFolder();
    ForceDirectories(snippetsFolder);
    // The older single snippets file moves into the folder once. What is done
    // stays done when a step fails; a file not yet renamed is migrated again
    // at the next start.
    std::string legacy = TGlobalFiles::GetSnippetsFileName();
    if (FileExists(legacy)) {
        try {
            snippetLib_->LoadFromFile(legacy);
            snippetLib_->SaveToFolder(snippetsFolder);
            // The old file is renamed only after the folder was written, so a failed save leaves
            // it where the next start looks for it.
            std::string backup = ChangeFileExt(legacy, ExtBackup);
            if (FileExists(backup)) std::filesystem::remove(backup);
            std::filesystem::rename(legacy, backup);
            // The load from the folder below reads the same snippets again, so the library must be
            // empty by then.
            snippetLib_->Clear();
        } catch (const std::exception& e) {
            // Drops what a half-finished migration loaded, so the library shows only what the
            // folder holds.
            snippetLib_->Clear();
            site_.Log->Error(std::string("The snippets could not be moved into their folder: ") + e.what());
        }
    }
    snippetLib_->LoadFromFolder(snippetsFolder);
    for (const std::string& error : snippetLib_->LoadErrors) site_.Log->Error("Snippet file not loaded: " + error);
    return true;
}

void TGlobalValues::SaveSnippets() { snippetLib_->SaveToFolder(TGlobalFiles::GetSnippetsFolder()); }

std::string TGlobalValues::GetProjectFolder() {
    std::string folder = preferences_->IDE.DefaultProjectFolder.empty() ? TGlobalFiles::GetProjectsFolder()
                                                                         : preferences_->IDE.DefaultProjectFolder;
    // A failure here is not reported: the caller gets the path even when the folder could not be
    // made.
    ForceDirectories(folder);
    return folder;
}

// Each marker is replaced, whatever its case. With the folder "/ds/" the path "x;$(DataSnap)/a"
// has its marker at 2: "x;" and "/ds" are added, from becomes 2 + 11 = 13, and the rest "/a" gives
// "x;/ds/a". When there is no marker or no folder, the answer is false and result keeps its old
// value.
bool TGlobalValues::ExpandDataSnapPath(const std::string& path, std::string& result) {
    const std::string marker = "$(DATASNAP)";
    std::string folder = delphiLocator_->DataSnapRestFolder();
    // Upper-casing ASCII letters keeps the length, so positions found in upper are valid in path.
    std::string upper = UpperAscii(path);
    if (upper.find(marker) == std::string::npos || folder.empty()) return false;
    // The text after a marker usually brings its own delimiter; without this step there would be
    // two.
    folder = ExcludeTrailingPathDelimiter(folder);
    result.clear();
    size_t from = 0;
    for (size_t at = upper.find(marker); at != std::string::npos; at = upper.find(marker, from)) {
        result += path.substr(from, at - from) + folder;
        from = at + marker.size();
    }
    result += path.substr(from);
    return true;
}

// Looks first in the repository's watched copy, then searches the folder on disk. Group 0 is the
// RTL, another non-negative group is the library, and a negative one goes to the disk at once.
bool TGlobalValues::FindUnitFile(const std::string& name, const std::string& folder, int group, std::string& path) {
    path.clear();
    std::string unit = TrimBlanks(name);
    if (unit.empty()) return false;
    if (ExtractFileExt(unit).empty()) unit += ExtPascal;
    // The disk search takes the bare file name, so a folder given with the unit is ignored there:
    // "sub/Unit1.pas" is searched as "Unit1.pas".
    std::string filePart = unit.find_first_of("\\/") == std::string::npos ? unit : ExtractFileNameEx(unit);
    if (filePart.empty()) return false;
    if (group >= 0 && repository_->IsWatching(group)) {
        TCustomSourceCodeRepository* part =
            group == 0 ? static_cast<TCustomSourceCodeRepository*>(repository_->RTL()) : repository_->Library();
        // The watched copy answers at once; a file its watcher has not
        // reported yet is still found on disk.
        auto found = part->FindData(unit);
        // The watched entry can outlive its file, so it counts only while the file exists;
        // otherwise the disk search decides.
        if (found && FileExists(found->FileName)) {
            path = found->FileName;
            return true;
        }
    }
    return FindFile(folder, filePart, path, true, true) && FileExists(path);
}

bool TGlobalValues::FindRTLUnitFile(const std::string& name, std::string& path) {
    return FindUnitFile(name, TGlobalFiles::GetRTLFolder(), 0, path);
}

bool TGlobalValues::FindLibraryUnitFile(const std::string& name, std::string& path) {
    return FindUnitFile(name, TGlobalFiles::GetLibrariesFolder(), 1, path);
}

bool TGlobalValues::FindProjectUnitFile(const std::string& name, std::string& path) {
    path.clear();
    TIDEProject* project = OnGetOpenProject ? OnGetOpenProject() : nullptr;
    if (!project || project->GetProjectPath().empty()) return false;
    // No watched group belongs to the project folder, hence -1.
    return FindUnitFile(name, project->GetProjectPath(), -1, path);
}

bool TGlobalValues::ListRTLUnits(std::vector<std::string>& list, bool includeLibraries) {
    std::error_code ec;
    // The overload with an error code answers false for a missing or unreadable folder instead of
    // throwing.
    if (!std::filesystem::is_directory(TGlobalFiles::GetRTLFolder(), ec)) return false;
    FindFilesByMasks(list, TGlobalFiles::GetRTLFolder(), "*.pas", true);
    if (includeLibraries && std::filesystem::is_directory(TGlobalFiles::GetLibrariesFolder(), ec))
        FindFilesByMasks(list, TGlobalFiles::GetLibrariesFolder(), "*.pas", true);
    // The test covers the whole list, so pass an empty one if the answer is to tell whether units
    // were found.
    return !list.empty();
}

// The files "a/Foo.pas" and "a/Bar.pas" give "uses Foo, Bar;". A name that IsWebFile accepts keeps
// its extension. Without units the text is empty and the answer false.
bool TGlobalValues::BuildRTLUsesClause(std::string& text, bool includeLibraries) {
    text.clear();
    std::vector<std::string> units;
    if (!ListRTLUnits(units, includeLibraries) || units.empty()) return false;
    for (const std::string& file : units) {
        std::string name = ExtractFileNameEx(file);
        if (!IsWebFile(name)) name = ChangeFileExt(name, "");
        text += (text.empty() ? "uses " : ", ") + name;
    }
    text += ";";
    return true;
}

void TGlobalValues::BuildFormDeclarations(std::string& text) {
    text.clear();
    TIDEProject* project = OnGetOpenProject ? OnGetOpenProject() : nullptr;
    if (!project) return;
    text = "uses " + project->GetUnitNames() + ";\r\n";
    // The number runs on over all forms: Main and About give "var FormMain0: TMain;" and "var
    // FormAbout1: TAbout;".
    int i = 0;
    for (const TOrvelProjectFile* file : project->Files.FilterByTypes({pftForm}))
        text += "var Form" + file->Name() + std::to_string(i++) + ": T" + file->Name() + ";\r\n";
}

std::vector<std::string> TGlobalValues::LoadHistory() {
    std::vector<std::string> lines;
    std::string text;
    try {
        if (!TryLoadTextFile(TGlobalFiles::GetHistoryFileName(), text)) return lines;
    } catch (const std::exception&) {
        return lines;
    }
    size_t start = 0;
    // The text "a\r\n\nb" gives "a", an empty line and "b". A line break at the very end adds no
    // empty line, which matches the one SaveHistory writes after each entry.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

void TGlobalValues::SaveHistory(const std::vector<std::string>& list) {
    std::string text;
    // An entry that itself holds a line break comes back from LoadHistory as two.
    for (const std::string& line : list) text += line + "\n";
    try {
        SaveTextFile(TGlobalFiles::GetHistoryFileName(), text);
    } catch (const std::exception&) {
        // The history is a convenience: a read-only data folder keeps the old one.
    }
}

// May be called again, as the destructor does after an earlier release. Stop comes before the
// reference is dropped, because other holders could keep the object alive; from then on Debugger()
// returns null.
void TGlobalValues::ReleaseDebugger() {
    if (!debugger_) return;
    debugger_->Stop();
    debugger_ = nullptr;
}

std::string TGlobalValues::FetchDesignerClipboard() {
    std::string text = std::move(designerClipboard_);
    // A moved-from string has no guaranteed content, and HasDesignerClipboard tests for emptiness,
    // so it is cleared explicitly.
    designerClipboard_.clear();
    return text;
}

void TGlobalValues::ApplyEditorPreferences() {
    SynComplete.UseBuiltInTimer = preferences_->CodeInsight.AutoInvokeSuggestion;
    SynParameters.UseBuiltInTimer = preferences_->CodeInsight.ParameterInfo;

    TIDEPrefsHighlighter& h = preferences_->Highlighter;
    // The position in this array is the language number passed to Bindings, so the order must
    // match the one used there.
    TSynHighlighterModel* models[] = {&SynZODSyn, &SynJScriptSyn, &SynHTMLSyn, &SynCssSyn};
    for (int language = 0; language < 4; ++language) {
        TSynHighlighterModel& highlighter = *models[language];
        highlighter.BeginUpdate();
        // A binding whose attribute the highlighter lacks is skipped. Entries not set yet receive
        // the highlighter's built-in colours, so this loop can change the preferences, and the
        // next SavePreferencesIfChanged may then write them.
        for (const TIDEPrefsHighlighter::TAttributeBinding& b : h.Bindings(language))
            if (THighlighterAttribute* a = highlighter.Attribute(b.Attribute)) SyncFontAttributes(*a, *b.Stored, true);
        highlighter.EndUpdate();
    }
}

void TGlobalValues::ApplicationEventsException(const std::string* senderClassName, const std::exception* e) {
    if (!e) return;
    site_.Prompt->MessageDlg({ExceptionMessageText(senderClassName, *e), {}, TMsgDlgType::mtError, mbOK});
}

bool TGlobalValues::SavePreferencesIfChanged() {
    preferences_->GotoLineNumber.Recent = gotoLineRecent_;
    std::string text = preferences_->SaveToString();
    // With no saved text yet, the file is written even if nothing was changed.
    if (savedPreferences_ && *savedPreferences_ == text) return false;
    try {
        preferences_->Save();
    } catch (const std::exception& e) {
        site_.Log->Error(std::string("The preferences could not be saved: ") + e.what());
        return false;
    }
    // Remembered only after a successful save, so after a failure the next call tries again.
    savedPreferences_ = std::move(text);
    return true;
}

bool TGlobalValues::GetPackageUnitSource(const std::string& unitName, std::string& source) {
    return repository_->GetSource(unitName, source);
}

} // namespace orvel
