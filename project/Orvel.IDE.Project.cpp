/*
 * Holds an open project together with a cache of its folder's source files and a watcher that
 * keeps the cache current. Loading reads the document, scans the folder, then starts the watcher;
 * the scan needs the items in place, because files that are items stay out of the cache. Source
 * and form access asks the site's editor callbacks first and falls back to the item. BeginUpdate
 * and EndUpdate bracket the project's own writes, and their count and time stamps let
 * FolderChanged tell these from outside changes, which go to OnFileChanged or into the cache.
 */
#include "Orvel.IDE.Project.h"

#include <algorithm>
#include <cassert>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.PrefsFile.h"
#include "zodXPlatform.h"

namespace fs = std::filesystem;

namespace orvel {

namespace {

const char* const cCannotAdd = "You cannot add this file to the project";

// The file clock's coarse ticks may date a write a little before the
// moment the update began.
constexpr auto cClockSlack = std::chrono::milliseconds(10);

} // namespace

// A name with no file behind it is just remembered, and the project stays modified because nothing
// has been read.
TIDEProject::TIDEProject(const std::string& fileName, TIDEProjectSite site) : site_(std::move(site)) {
    modified_ = true;
    std::error_code ec;
    if (!fileName.empty() && fs::exists(fileName, ec)) LoadFromFile(fileName);
    else FileName = fileName;
    std::string folder = GetProjectPath();
    // LoadFromFile may have started the watcher already; this covers a new project whose folder
    // exists before its file does.
    if (!Watching() && !folder.empty() && fs::is_directory(folder, ec)) StartWatching(folder);
}

// folderFiles_ is declared after watcher_ and would be destroyed before it. Stopping here delivers
// the last queued reports while the members they use still exist.
TIDEProject::~TIDEProject() { StopWatching(); }

bool TIDEProject::Preference(bool TIDEPrefsIDE::*field, bool fallback) const {
    return site_.Preferences ? site_.Preferences->IDE.*field : fallback;
}

// ---------------------------------------------------------------------------
// Reading and writing

void TIDEProject::LoadFromFile(const std::string& fileName) {
    // The one checked load path, shared with the command-line build.
    TOrvelProject::LoadFromFile(fileName);
    // Only the name in memory changes; the old file stays on disk and the next save goes to the
    // new name. Changed() has to follow the load, since ReadFromNode ends by clearing the flag.
    if (HasFileExt(FileName, ExtLegacyProject)) {
        FileName = ChangeFileExt(FileName, ExtProject);
        Changed();
    }
    // Runs after the items are read: an earlier scan would find no items to skip and would cache
    // their files as folder files.
    ScanProjectFolder();
    if (!GetProjectPath().empty()) StartWatching(GetProjectPath());
}

// Calls the base load directly, so the template's folder is neither scanned nor watched.
void TIDEProject::ImportFromFile(const std::string& fileName) {
    TOrvelProject::LoadFromFile(fileName);
    FileName.clear();
}

void TIDEProject::Reload() {
    // The items go first, so if the project file no longer exists the project is left without any.
    Files.Clear();
    std::error_code ec;
    if (!FileName.empty() && fs::exists(FileName, ec)) LoadFromFile(FileName);
}

void TIDEProject::SaveToFile(const std::string& fileName) {
    BeginUpdate();
    try {
        TOrvelProject::SaveToFile(fileName);
    } catch (...) {
        // Without this the count would stay above zero after a failed save, and FolderChanged
        // would ignore all later reports. The modified flag is cleared only on success.
        EndUpdate();
        throw;
    }
    EndUpdate();
    ClearModified();
}

void TIDEProject::EnsureProjectFolder() {
    TOrvelProject::EnsureProjectFolder();
    ScanProjectFolder();
}

void TIDEProject::BackupFile(const std::string& fileName) {
    if (!Preference(&TIDEPrefsIDE::BackupExternalFiles, true)) return;
    // A form keeps its extension in front of the backup one, while other files have theirs
    // replaced. A unit and a form of the same base name therefore get different backups.
    std::string backup = HasFileExt(fileName, ExtForm) ? fileName + ExtBackup : ChangeFileExt(fileName, ExtBackup);
    std::error_code ec;
    // An existing backup stays: the move fails and nothing happens.
    if (fs::exists(backup, ec)) return;
    // This moves the file, so its old name is free afterwards. A failure ends in ec and leaves the
    // file where it was.
    fs::rename(fileName, backup, ec);
}

void TIDEProject::ReadFromNode(pugi::xml_node node) {
    TOrvelProject::ReadFromNode(node);
    Generator = GetNodeText(node, "Generator");
    // Without a stored generator the caption comes from the type attribute, tried first as a short
    // type such as "canvas", then as a class name such as "TIDEProjectCanvas". If neither is known
    // it stays empty.
    if (Generator.empty()) {
        std::string type = node.attribute("type").as_string();
        Generator = ProjectTypeCaption(type);
        if (Generator.empty()) Generator = ProjectClassCaption(type);
    }
    Target = TargetFromText(GetNodeText(node, "Target"));
    // Target must be read before this, because the supported types depend on it. A Node.js project
    // with the HTML output "app.html" and no JavaScript name gets "app" plus ExtJs as its
    // JavaScript output, and the HTML name is cleared.
    if (!Options.Output.HtmlFileName.empty()) {
        auto types = GetSupportedFileTypes();
        if (std::find(types.begin(), types.end(), pftHtml) == types.end()) {
            if (Options.Output.JavaScriptFileName.empty())
                Options.Output.JavaScriptFileName = ChangeFileExt(Options.Output.HtmlFileName, ExtJs);
            Options.Output.HtmlFileName.clear();
        }
    }
    // The adjustments above do not count as an edit by the user.
    ClearModified();
}

void TIDEProject::WriteToNode(pugi::xml_node node) {
    TOrvelProject::WriteToNode(node);
    SetNodeText(node, "Target", TargetToText(Target));
    if (!Generator.empty()) SetNodeText(node, "Generator", Generator);
}

void TIDEProject::ReadElement(pugi::xml_node parent, bool optional) {
    TOrvelProject::ReadElement(parent, optional);
    // A project read without a main program gets a generated one. AddFile marks the project as
    // modified on the way.
    if (!FindByType(pftProject)) CreateProgramFile();
}

std::string TIDEProject::ProjectTypeCaption(const std::string& type) {
    static const std::pair<const char*, const char*> cCaptions[] = {
        {"visual", "Visual Component Project"}, {"canvas", "Canvas Project"},     {"console", "Console Project"},
        {"webworker", "WebWorker Project"},     {"nodejs", "Node.js  Project"}, {"espruino", "Espruino Project"}};
    // Case is ignored here, so "Canvas" and "canvas" give the same caption; ProjectClassCaption
    // compares exactly.
    std::string lower = LowerCaseAscii(type);
    for (auto [key, caption] : cCaptions)
        if (lower == key) return caption;
    return {};
}

std::string TIDEProject::ProjectClassCaption(const std::string& type) {
    static const std::pair<const char*, const char*> cCaptions[] = {
        {"TIDEProjectVisual", "Visual Component Project"}, {"TIDEProjectCanvas", "Canvas Project"},
        {"TIDEProjectConsole", "Console Project"},         {"TIDEProjectWebWorker", "WebWorker Project"},
        {"TIDEProjectNodeJS", "Node.js  Project"},         {"TIDEProjectEspruino", "Espruino Project"}};
    for (auto [key, caption] : cCaptions)
        if (type == key) return caption;
    return {};
}

// ---------------------------------------------------------------------------
// Editor-aware access

TOrvelForm* TIDEProject::GetForm(const TOrvelProjectFile& item) const {
    // An empty std::function throws when called, hence the test. A null form from the page falls
    // through to the item's own.
    if (site_.GetPageForm)
        if (TOrvelForm* form = site_.GetPageForm(item)) return form;
    return item.Form();
}

std::string TIDEProject::GetSource(const TOrvelProjectFile& item) const {
    std::string text;
    if (site_.GetPageSource && site_.GetPageSource(item, text)) return text;
    return item.Source();
}

void TIDEProject::SetSource(TOrvelProjectFile& item, const std::string& text) {
    // Text taken by an open page is not written to the item here; GetSource asks the page first
    // and so sees the new text.
    if (site_.SetPageSource && site_.SetPageSource(item, text)) return;
    item.SetSource(text);
}

// ---------------------------------------------------------------------------
// Items

std::vector<TOrvelProjectFileType> TIDEProject::GetSupportedFileTypes() const {
    if (Target == ptBrowser) return {pftProject, pftUnit, pftForm, pftResource, pftCss, pftHtml, pftJS};
    return {pftProject, pftUnit, pftResource, pftJS};
}

// The order counts: GetEffectiveExecuteType falls back to the first entry.
std::vector<TExecuteType> TIDEProject::GetExecuteTypes() const {
    switch (Target) {
    case ptNone: return {};
    case ptNodeJS: return {etNodeJs};
    case ptEspruino: return {etEspruino};
    default: return {etInternalBrowser, etExternalBrowser, etCustomBrowser};
    }
}

TExecuteType TIDEProject::GetEffectiveExecuteType() const {
    TExecuteType type = Options.Execution.ExecuteType;
    std::vector<TExecuteType> types = GetExecuteTypes();
    // A Node.js project set to etInternalBrowser does not find it in {etNodeJs} and ends with
    // etNodeJs. The test for an empty list also keeps front() below from running on an empty
    // vector.
    if (type == etNone || types.empty() || std::find(types.begin(), types.end(), type) != types.end()) return type;
    // Debugging in Chrome is a browser project's way too.
    if (type == etChromeDebugger && Target == ptBrowser) return type;
    return types.front();
}

bool TIDEProject::CanAddFileType(TOrvelProjectFileType type) const {
    // A second main program throws, whereas an unsupported type returns false, which AddFile turns
    // into the same exception.
    if (type == pftProject && FindByType(pftProject)) throw zod::Exception(cCannotAdd);
    auto types = GetSupportedFileTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Takes ownership even when it throws: a rejected item is destroyed with the parameter.
void TIDEProject::AddFile(std::unique_ptr<TOrvelProjectFile> item, int position) {
    assert(item && "an item is required");
    if (!item || Files.IndexOf(item.get()) >= 0 || !CanAddFileType(item->FileType())) throw zod::Exception(cCannotAdd);
    // With three items, positions 0 to 2 insert, while 3 or -1 appends.
    if (position < 0 || position >= Files.Count()) Files.Add(std::move(item));
    else Files.Insert(position, std::move(item));
    Changed();
    if (site_.ItemsChanged) site_.ItemsChanged();
}

// The item is not in the project yet; the caller owns it until it is passed to AddFile.
std::unique_ptr<TOrvelProjectFile> TIDEProject::NewProgramFile(const std::string& name) {
    auto item = std::make_unique<TOrvelProjectFile>(*this, pftProject);
    item->SetName(name);
    if (Preference(&TIDEPrefsIDE::ExternalItems, false)) item->SetFileName(name + ExtProgram);
    return item;
}

void TIDEProject::CreateProgramFile() {
    std::string name = ChangeFileExt(ExtractFileNameEx(FileName), "");
    if (name.empty()) name = Name();
    // For "Shop.kproj" with an item already named "Shop" the program becomes "ShopApplication".
    if (FindByName(name)) name += "Application";
    auto item = NewProgramFile(name);
    // Replaces the name with ExtProgram that NewProgramFile has just set under the same
    // preference.
    if (Preference(&TIDEPrefsIDE::ExternalItems, false)) item->SetFileName(name + ExtPascal);
    item->SetSource(TSourceGeneratorProjectUnit(this, Target).GenerateProgram(name, *this));
    AddFile(std::move(item), 0);
}

TOrvelProjectFile& TIDEProject::AddNewJavaScriptFile() {
    auto item = std::make_unique<TOrvelProjectFile>(*this, pftJS);
    item->SetName(GetNewName("JS"));
    if (Preference(&TIDEPrefsIDE::ExternalItems, false)) item->SetFileName(item->Name());
    // Taken before the move, which leaves the local pointer null.
    TOrvelProjectFile& added = *item;
    AddFile(std::move(item));
    return added;
}

void TIDEProject::MakeInternal(TOrvelProjectFile& item) {
    // Drops only the link to the file; nothing on disk is deleted here.
    item.SetFileName({});
    Changed();
}

// Gaps are filled: with "JS1" and "JS3" taken, base "JS" gives "JS2".
std::string TIDEProject::GetNewName(const std::string& base) const {
    std::string trimmed = TrimBlanks(base);
    if (trimmed.empty()) throw zod::Exception("GetNewNameOf() failed: default name was empty");
    for (int n = 1;; ++n) {
        std::string name = trimmed + std::to_string(n);
        if (!FindByName(name)) return name;
    }
}

std::string TIDEProject::GetNewProjectName(const std::string& baseFolder) {
    std::string base = IncludeTrailingPathDelimiter(TrimBlanks(baseFolder));
    for (int i = 1;; ++i) {
        std::string name = "Project " + std::to_string(i);
        std::error_code ec;
        // Both a folder and a project file of that name rule it out. A failed check counts as not
        // existing, and nothing is created to reserve the name.
        if (!fs::exists(base + name, ec) && !fs::exists(base + name + ExtProject, ec)) return name;
    }
}

// ---------------------------------------------------------------------------
// Folder files and the watcher

void TIDEProject::ScanProjectFolder() {
    folderFiles_.clear();
    std::string folder = GetProjectPath();
    if (folder.empty()) return;
    std::vector<std::string> found;
    FindFilesByMasks(found, folder, "*.pas;*.inc;*.js", true);
    for (const std::string& file : found) {
        if (FindByName(ExtractItemName(file))) continue;
        // A link out of the folder would bring any file in as a unit.
        if (!IsInsideFolder(file, folder)) continue;
        std::string text;
        try {
            TryLoadTextFile(file, text);
        } catch (const std::exception&) {
            continue; // unreadable: the compiler will not find it, as a missing file
        }
        // The key is the lower-case file name without its folder. Files of the same name share it,
        // and emplace keeps the first one found.
        folderFiles_.emplace(LowerCaseAscii(ExtractFileNameEx(file)), TSourceCodeData{file, std::move(text)});
    }
}

// Expects a bare file name, as the keys have no folder. The result tells an empty file from an
// unknown one, since source is empty in both cases.
bool TIDEProject::GetFolderFileSource(const std::string& fileName, std::string& source) const {
    const TSourceCodeData* data = folderFiles_.Find(LowerCaseAscii(fileName));
    source = data ? data->Source : std::string();
    return data != nullptr;
}

void TIDEProject::StartWatching(const std::string& folder) {
    StopWatching();
    watcher_ = std::make_unique<TFileChangeNotifier>();
    // Set before the start, as reports may be posted from then on. It is a copy, so a later
    // SetSite does not reach a running watcher; the ShowMessage calls below read site_ when they
    // run.
    watcher_->OnPosted = site_.OnPosted;
    if (!watcher_->StartWatching(folder, true)) {
        if (site_.ShowMessage)
            site_.ShowMessage("Files in the " + folder +
                              " folder will not be monitored for changes because the file system doesn't support "
                              "that functionality.");
        return;
    }
    // The handlers capture this, so the watcher must not outlive the project; watcher_ owns it and
    // the destructor stops it.
    watcher_->OnFileChange = [this](TFileChangeNotifier&, const std::string& fileName, bool& retry, int action) {
        FolderChanged(fileName, retry, action);
    };
    watcher_->OnError = [this](const std::string&, const std::string& message) {
        if (site_.ShowMessage) site_.ShowMessage(message);
    };
}

void TIDEProject::StopWatching() {
    if (!watcher_) return;
    watcher_->ProcessMessages(); // what is queued still arrives
    watcher_.reset();
}

void TIDEProject::BeginUpdate() {
    // Only the outermost call sets the start, so nested updates form one stretch. With the slack,
    // a file stamped 3 ms before the call still counts as the project's own.
    if (updateCount_++ == 0) updateStart_ = fs::file_time_type::clock::now() - cClockSlack;
}

void TIDEProject::EndUpdate() {
    if (updateCount_ <= 0) throw zod::Exception("EndUpdate without BeginUpdate");
    // Delivered while the count is still above zero, so FolderChanged discards what the update
    // itself caused. After the decrement these reports would be examined as possible outside
    // changes.
    if (watcher_) watcher_->ProcessMessages();
    if (--updateCount_ == 0) updateEnd_ = fs::file_time_type::clock::now();
    std::error_code ec;
    // A first save may have created the folder, which could not be watched until now.
    if (!Watching() && updateCount_ == 0 && !GetProjectPath().empty() && fs::is_directory(GetProjectPath(), ec))
        StartWatching(GetProjectPath());
}

bool TIDEProject::WrittenByUs(const std::string& fileName) const {
    std::error_code ec;
    auto time = fs::last_write_time(fileName, ec);
    // The stamps are equal before the first update, and during a later one the start is past the
    // old end; both cases give false. A file whose time cannot be read is not counted as the
    // project's own either.
    return !ec && updateEnd_ > updateStart_ && time >= updateStart_ && time <= updateEnd_;
}

// Sorts a report in a fixed order: the project's own base name, then items, then folder files. The
// first group that matches ends the search.
void TIDEProject::FolderChanged(const std::string& fileName, bool& retry, int action) {
    using N = zod::TzodFileNotifier;
    if (updateCount_ > 0 || HasFileExt(fileName, ExtBackup)) return;
    bool removal = action == N::faRemoved || action == N::faRenamedOld;
    // A file replaced by renaming a new copy over it changed as one written in place.
    bool modified = action == N::faModified || action == N::faRenamedNew;
    if (!removal && WrittenByUs(fileName)) return;

    std::string base = ChangeFileExt(ExtractFileNameEx(fileName), "");
    // With "Shop.kproj" open, "Shop.html" or "Shop.js" stops here unreported; only a change to the
    // project file itself is passed on.
    if (SameText(base, ChangeFileExt(ExtractFileNameEx(FileName), ""))) {
        if (modified && OnFileChanged && SameFileName(fileName, FileName)) OnFileChanged(*this, fileName);
        return;
    }
    if (TOrvelProjectFile* item = FindByName(ExtractItemName(fileName))) {
        if (!modified || !OnFileChanged) return;
        // The name alone is not enough: a file of the same name in another folder matches the item
        // but neither of its paths.
        if (SameFileName(fileName, item->GetFullFileName())) OnFileChanged(*this, fileName);
        if (SameFileName(fileName, item->GetFormFileName())) OnFileChanged(*this, fileName);
        return;
    }
    std::string key = LowerCaseAscii(ExtractFileNameEx(fileName));
    auto entry = folderFiles_.find(key);
    if (entry != folderFiles_.end() && removal) {
        // The entry goes only if it came from this very path; removing a namesake elsewhere leaves
        // it alone.
        if (SameFileName(entry->second.FileName, fileName)) folderFiles_.erase(entry);
        return;
    }
    if (!modified && action != N::faAdded) return;
    // A file not cached yet must have one of the extensions ScanProjectFolder looks for.
    if (entry == folderFiles_.end() && !HasFileExt(fileName, ExtPascal) && !HasFileExt(fileName, ExtInclude) &&
        !HasFileExt(fileName, ExtJs))
        return;
    if (!IsInsideFolder(fileName, GetProjectPath())) return;
    std::string text;
    try {
        if (!TryLoadTextFile(fileName, text)) return;
    } catch (const zod::EOSError&) {
        // The file could not be opened, perhaps because its writer still holds it; retry asks the
        // watcher to report it again.
        retry = true;
        return;
    }
    // Overwrites, unlike the scan, so among files of the same name the latest reported one wins.
    // Its path is stored for the removal test above.
    folderFiles_[key] = TSourceCodeData{fileName, std::move(text)};
}

} // namespace orvel
