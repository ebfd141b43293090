// The main window's pages and tab row, the project commands its life needs
// (open, close, the save question, recent projects) and its services to the
// other parts of the environment.
#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.Files.h"
#include "Orvel.Common.VclUtils.h"
#include "Orvel.IDE.Main.h"

namespace orvel {

namespace {

bool HasAnyExt(const std::string& name, std::initializer_list<const char*> extensions) {
    for (const char* ext : extensions)
        if (HasFileExt(name, ext)) return true;
    return false;
}

// The name without one of the extensions a unit's page may be asked by.
std::string StripUnitExt(const std::string& name) {
    // Just the listed extensions are cut, so a dotted unit name such as "My.Unit" stays whole.
    return HasAnyExt(name, {ExtHtm, ExtHtml, ExtJs, ExtPascal, ExtInclude, ExtForm}) ? ChangeFileExt(name, "") : name;
}

// Fills the first %s alone; a %s inside the value is left as it is.
std::string Format1(std::string text, const std::string& value) {
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

constexpr const char* cScriptIdPrefix = "scriptid=";

} // namespace

// ---------------------------------------------------------------------------
// Tab row and pages

void TfrmMain::SetTabRow(std::function<void()> change) {
    change();
    view_.TabsChanged();
}

TPageInfo* TfrmMain::ActivePage() const { return pages_ ? pages_->FindByTabIndex(tabIndex_) : nullptr; }

TFramePlainText* TfrmMain::ActiveSourceFrame() const {
    TPageInfo* page = ActivePage();
    return page ? zod::As<TFramePlainText>(page->Frame) : nullptr;
}

void TfrmMain::FocusSourceFrame(TFramePlainText* frame) {
    if (frame && frame->IsPageVisible()) frame->FocusText();
}

// The new tab goes to the end, so the page's TabIndex is the position of its caption in tabs_;
// MoveTab and FreePage keep the two in step. unitSelector_ is sorted by name and must not be
// indexed by tab. The page is added but not selected.
int TfrmMain::AddPageTab(TFrameCustom* frame, const std::optional<std::string>& caption) {
    int index = static_cast<int>(tabs_.size());
    pages_->AddPage(index, frame);
    std::string text = caption ? *caption : StripUnitExt(ExtractFileNameEx(frame->GetFileName()));
    SetTabRow([&] {
        tabs_.push_back(text);
        unitSelector_.push_back(frame->GetUnitName());
        std::sort(unitSelector_.begin(), unitSelector_.end());
    });
    return index;
}

void TfrmMain::ShowWelcomePage() {
    if (!welcomePage_) welcomePage_ = view_.CreatePage(TPageKind::Welcome);
    pages_->AddPage(static_cast<int>(tabs_.size()), welcomePage_);
    SetTabRow([&] {
        tabs_.push_back("Welcome");
        unitSelector_.push_back("Welcome");
        std::sort(unitSelector_.begin(), unitSelector_.end());
    });
    pages_->ShowOnlyPage(welcomePage_);
}

// Given a text, the page shows it and reads no file; without one it loads the file, which is why
// the name is set first. If that throws, the page is destroyed before any tab exists for it.
// Returns the tab index, without selecting it.
int TfrmMain::OpenFilePage(const std::string& fileName, const std::optional<std::string>& text) {
    auto* frame = zod::As<TFramePlainText>(view_.CreatePage(TPageKind::Source));
    if (!frame) throw zod::EAssertionFailed("The view made no source page");
    try {
        if (!fileName.empty()) frame->SetFileName(fileName);
        if (text) frame->OpenSource(*text);
        else frame->LoadPage();
    } catch (...) {
        view_.DestroyPage(frame);
        throw;
    }
    return AddPageTab(frame, std::nullopt);
}

// Keeps one page for each item: an open one is found and its tab index returned. Null and types
// without a page give -1. Selecting the tab is left to the caller.
int TfrmMain::OpenProjectFilePage(TOrvelProjectFile* item) {
    if (!item) return -1;
    if (TPageInfo* page = pages_->FindByProjectFile(item)) return page->TabIndex;
    switch (item->FileType()) {
    case pftProject: case pftUnit: case pftForm: case pftCss: case pftHtml: case pftJS: break;
    default: return -1; // resources have no page
    }
    std::string caption = item->Name();
    if (item->IsTemplate()) caption = "Template";
    else if (project_ && item->FileType() == pftCss && project_->FindByType(pftCss) == item) caption = "CSS Template";
    TPageKind kind = item->FileType() == pftForm ? TPageKind::Form : TPageKind::Source;
    // A form page has to be a TFramePlainText as well, or this cast gives null and opening it
    // fails.
    auto* frame = zod::As<TFramePlainText>(view_.CreatePage(kind));
    if (!frame) throw zod::EAssertionFailed("The view made no source page");
    try {
        frame->SetProjectFile(item);
    } catch (...) {
        view_.DestroyPage(frame);
        throw;
    }
    return AddPageTab(frame, caption);
}

// Index -1 is accepted and leaves no tab active. The active tab itself is refused, so PagesChange
// does not run for it again.
void TfrmMain::SelectTab(int index) {
    if (index == tabIndex_ || index < -1 || index >= static_cast<int>(tabs_.size())) return;
    SetTabRow([&] { tabIndex_ = index; });
    PagesChange();
}

// Brings the window in line with the active tab. While a project opens it does nothing, so tabs
// can come and go without each being shown; OpenProject and ReloadProject call it once themselves
// after clearing the flag.
void TfrmMain::PagesChange() {
    if (destroyed_ || (stateFlags_ & msOpeningProject)) return;
    if (services_.PropertyInspector) services_.PropertyInspector->Clear();
    TPageInfo* page = ActivePage();
    if (!page) return;
    pages_->ShowOnlyPage(page->Frame);
    if (auto* form = dynamic_cast<IFormPageView*>(page->Frame)) form->PageActivated();
    if (services_.ProjectManager && page->GetProjectFile()) services_.ProjectManager->SelectFile(page->GetProjectFile());
    if (!(project_ && project_->Closing())) UpdateStatusBar();
}

void TfrmMain::MoveTab(int source, int target) {
    int count = static_cast<int>(tabs_.size());
    if (source >= 0 && target >= 0 && source < count && target < count && source != target) {
        // The gap to insert at, counted before the tab is taken out. Moving 1 to 3 gives 4: page 1
        // becomes 3, and pages 2 and 3 become 1 and 2. Moving 3 to 1 gives 1: page 3 becomes 1,
        // and pages 1 and 2 become 2 and 3.
        int at = source < target ? target + 1 : target;
        for (const auto& p : *pages_) {
            if (p->TabIndex == source) p->TabIndex = at > source ? at - 1 : at;
            else if (at < source && p->TabIndex >= at && p->TabIndex < source) ++p->TabIndex;
            else if (at > source && p->TabIndex > source && p->TabIndex < at) --p->TabIndex;
        }
        SetTabRow([&] {
            std::string caption = tabs_[static_cast<size_t>(source)];
            tabs_.erase(tabs_.begin() + source);
            // Erasing the caption moved the later ones down by one, hence at - 1 for a move to the
            // right.
            tabs_.insert(tabs_.begin() + (at > source ? at - 1 : at), caption);
            tabIndex_ = target;
        });
    }
    // A drop on the tab row counts as a change of the project, moved or not.
    if (project_) project_->Changed();
}

int TfrmMain::TabImageIndex(int index) const {
    TPageInfo* page = pages_ ? pages_->FindByTabIndex(index) : nullptr;
    TOrvelProjectFile* item = page ? page->GetProjectFile() : nullptr;
    // The welcome page and files outside the project have no item and share one image.
    if (!item) return 39;
    switch (item->FileType()) {
    case pftForm: return item->IsExternal() ? 44 : 54;
    case pftResource: return 57;
    case pftCss: return 66;
    case pftHtml: return 68;
    case pftJS: return 43;
    default: return item->IsExternal() ? 55 : 45;
    }
}

std::string TfrmMain::TabHint(int index) const {
    TPageInfo* page = pages_ ? pages_->FindByTabIndex(index) : nullptr;
    auto* source = page ? zod::As<TFramePlainText>(page->Frame) : nullptr;
    return source ? source->GetFileName() : std::string("Welcome Page");
}

// Takes a page off without asking; ClosePage puts the save question before it. Frame, name and
// index are copied first because page is not used after Remove.
void TfrmMain::FreePage(TPageInfo* page) {
    TFrameCustom* frame = page->Frame;
    std::string unitName = frame->GetUnitName();
    int index = page->TabIndex;
    pages_->Remove(page);
    SetTabRow([&] {
        auto it = std::find(unitSelector_.begin(), unitSelector_.end(), frame == welcomePage_ ? "Welcome" : unitName);
        if (it != unitSelector_.end()) unitSelector_.erase(it);
        // Later tabs move down by one. Closing tab 2 while tab 4 is active turns pages 3 and 4
        // into 2 and 3, and the active index into 3. Closing the active tab leaves -1 until a
        // caller selects another.
        for (const auto& p : *pages_)
            if (p->TabIndex > index) --p->TabIndex;
        tabs_.erase(tabs_.begin() + index);
        if (tabIndex_ == index) tabIndex_ = -1;
        else if (tabIndex_ > index) --tabIndex_;
    });
    if (frame == welcomePage_) frame->SetPageVisible(false); // hidden, kept for the whole run
    else view_.DestroyPage(frame);
}

// False means the user cancelled and the page stays. An index without a page counts as closed.
bool TfrmMain::ClosePage(int index) {
    TPageInfo* page = pages_->FindByTabIndex(index);
    if (!page) return true;
    // The left neighbour is selected next: closing tab 3 selects 2. Closing tab 0 selects 0 again,
    // the tab that moved into its place.
    int next = index - 1 < 0 ? index : index - 1;
    if (page->Frame != welcomePage_ && page->Frame->IsModified()) {
        TModalResult answer = prompt_.MessageDlg({Format1("Save changes on %s before closing?", page->Frame->GetFileName()),
                                                  {}, TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel});
        if (answer == mrCancel) return false;
        if (answer == mrYes) {
            page->Frame->SavePage();
            // The page's text belongs to a project item here, so the project is saved along with
            // it.
            if (page->GetProjectFile()) SaveProject({});
        }
    }
    FreePage(page);
    if (next < static_cast<int>(tabs_.size())) SelectTab(next);
    return true;
}

void TfrmMain::CloseAllPages() {
    // Backwards, since FreePage removes the entry from the list being walked. Modified pages are
    // not asked about, so QuerySaveProject has to come before.
    for (int i = pages_->Count() - 1; i >= 0; --i) {
        TPageInfo& page = (*pages_)[i];
        if (page.Frame != welcomePage_) FreePage(&page);
    }
    if (TPageInfo* welcome = pages_->FindByFrame(welcomePage_)) SelectTab(welcome->TabIndex);
}

// ---------------------------------------------------------------------------
// Project commands

bool TfrmMain::QuerySaveProject() {
    if (!project_ || !project_->Modified()) return true;
    TModalResult answer = prompt_.MessageDlg({"You have unsaved changes, save project before closing?",
                                              "Unsaved changes", TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel});
    if (answer == mrCancel) return false;
    if (answer == mrYes) {
        // The pages go first, so that their edits are in the project when it is written.
        pages_->SaveProjectPages();
        SaveProject({});
    } else {
        project_->ClearModified();
    }
    return true;
}

void TfrmMain::OpenProject(const std::string& fileName) {
    std::string name = TrimBlanks(fileName);
    if (!FileExists(name)) {
        TModalResult answer = prompt_.MessageDlg(
            {Format1("File %s does not exist", name), {}, TMsgDlgType::mtError, mbOK | mbCancel});
        if (answer == mrOk) {
            // OK on a missing file drops all entries from the history whose files are gone, not
            // this one alone.
            PurgeHistory();
            RefreshRecentMenu();
        }
        return;
    }
    if (!QuerySaveProject()) return;
    view_.ProcessMessages();
    // Set while the pages are exchanged: PagesChange returns at once as long as it stands.
    stateFlags_ |= msOpeningProject;
    try {
        CloseProject();
        project_ = std::make_unique<TIDEProject>(name, ProjectSite());
        ShowOpenedProject();
    } catch (const std::exception& e) {
        prompt_.ShowMessage(e.what());
        // Pages may already show its items: the project closes as usual.
        if (project_) project_->ClearModified();
        // Cleared before closing, so that PagesChange works again when CloseProject falls back to
        // the welcome page.
        stateFlags_ &= static_cast<uint8_t>(~msOpeningProject);
        CloseProject();
    }
    if (services_.ProjectManager) services_.ProjectManager->Rebuild();
    UpdateStatusBar();
    UpdateTitle();
    RevokeDropTarget();
    if (navigation_) navigation_->Clear();
    stateFlags_ &= static_cast<uint8_t>(~msOpeningProject);
    view_.ProcessMessages();
    // Shows the page that the desktop or the fallback selected, which PagesChange passed over
    // while the flag was set.
    PagesChange();
}

// Shared by OpenProject and ReloadProject, which call it with project_ just created and catch what
// it throws.
void TfrmMain::ShowOpenedProject() {
    project_->OnFileChanged = [this](TIDEProject& project, const std::string& file) {
        ProjectChangedOnDisk(project, file);
    };
    WarnUnreadItems();
    RestoreDesktop();
    AddToHistory(project_->FileName);
    if (services_.ProjectManager) {
        services_.ProjectManager->Rebuild();
        services_.ProjectManager->SelectFile(project_->FindByType(pftProject));
        services_.ProjectManager->SetEnabled(true);
    }
    RequestBackgroundCompile();
}

void TfrmMain::WarnUnreadItems() {
    if (!project_ || project_->Files.LoadErrors.empty()) return;
    std::string text = "These items of the project could not be read and are left out; saving the project "
                       "drops them:";
    for (const std::string& error : project_->Files.LoadErrors) text += "\r\n" + error;
    prompt_.MessageDlg({text, {}, TMsgDlgType::mtWarning, mbOK});
}

// An empty fileName saves under the project's present name. A project that has none yet is passed
// to the Save As action, and nothing is written here.
void TfrmMain::SaveProject(const std::string& fileName) {
    if (!project_) return;
    std::string name = fileName.empty() ? project_->FileName : fileName;
    if (name.empty()) {
        Action("ActionFileSaveProjectAs").Execute();
        return;
    }
    // The project is named after its file, and before writing, so that the file holds the new
    // name.
    project_->SetName(PageUnitName(name));
    project_->SaveToFile(name);
    project_->FileName = name;
    project_->ClearModified();
    SaveDesktop();
    if (services_.ProjectManager) services_.ProjectManager->Rebuild();
}

void TfrmMain::CloseProject() {
    if (!project_) return;
    backgroundCompilation_->Reset();
    if (!QuerySaveProject()) return;
    project_->BeginUpdate();
    view_.ProcessMessages();
    // The desktop is saved while pages and breakpoints are still there; both are cleared further
    // down.
    SaveDesktop();
    if (FileExists(project_->FileName)) AddToHistory(project_->FileName);
    // Marked before the pages close, because PagesChange tests it and then leaves the status bar
    // alone.
    project_->MarkClosing();
    if (services_.ProjectManager) {
        services_.ProjectManager->Clear();
        services_.ProjectManager->SetEnabled(false);
    }
    if (services_.UnitStructure) {
        services_.UnitStructure->Clear();
        services_.UnitStructure->SetEnabled(false);
    }
    if (services_.Messages) services_.Messages->Clear();
    CloseAllPages();
    if (services_.PropertyInspector) services_.PropertyInspector->Clear();
    if (IDebugger* debugger = globals_.Debugger()) {
        debugger->Stop();
        // Saved with the desktop; the next project has its own.
        debugger->GetBreakpointList()->Clear();
    }
    project_->EndUpdate();
    // Goes after the pages and the tree, which refer to its items.
    project_.reset();
    RefreshRecentMenu(); // no entry is the open project's any more
    view_.ProcessMessages();
    if (navigation_) navigation_->Clear();
    RegisterDropTarget();
    UpdateTitle();
    UpdateStatusBar();
}

// Builds the project again from its file while the window stays as it is. It does not go through
// CloseProject unless loading fails, but it asks the save question and saves the desktop in the
// same way.
void TfrmMain::ReloadProject() {
    if (!project_) return;
    backgroundCompilation_->Reset();
    if (!QuerySaveProject()) return;
    view_.ProcessMessages();
    SaveDesktop();
    // Copied, because project_ is reset before the new object is built from this name.
    std::string fileName = project_->FileName;
    // Nothing may point into the old items once they go.
    if (services_.ProjectManager) services_.ProjectManager->Clear();
    if (services_.UnitStructure) {
        services_.UnitStructure->Clear();
        services_.UnitStructure->SetEnabled(false);
    }
    if (services_.Messages) services_.Messages->Clear();
    CloseAllPages();
    if (services_.PropertyInspector) services_.PropertyInspector->Clear();
    if (IDebugger* debugger = globals_.Debugger()) debugger->Stop();
    if (navigation_) navigation_->Clear();
    stateFlags_ |= msOpeningProject;
    try {
        // A fresh object: its folder watcher starts over with the new items.
        project_.reset();
        project_ = std::make_unique<TIDEProject>(fileName, ProjectSite());
        ShowOpenedProject();
    } catch (const std::exception& e) {
        prompt_.ShowMessage(e.what());
        stateFlags_ &= static_cast<uint8_t>(~msOpeningProject);
        // project_ is null here if the constructor threw, and CloseProject then returns at once.
        // If it was showing the project that failed, the cleared mark keeps CloseProject from
        // asking to save.
        if (project_) project_->ClearModified();
        CloseProject();
    }
    stateFlags_ &= static_cast<uint8_t>(~msOpeningProject);
    view_.ProcessMessages();
    PagesChange();
    if (services_.ProjectManager) services_.ProjectManager->Rebuild();
    UpdateStatusBar();
    UpdateTitle();
}

void TfrmMain::RefreshRecentMenu() {
    if (welcomePage_) welcomePage_->RecentProjectsChanged();
    if (!recentMenu_) return;
    recentMenu_->Clear();
    int limit = globals_.Preferences().IDE.RecentFilesCount;
    for (const std::string& line : globals_.LoadHistory()) {
        // Blank lines do not use up the limit, since the menu's own count is compared.
        if (recentMenu_->Count() >= limit) break;
        if (TrimBlanks(line).empty()) continue;
        std::string caption;
        // A single & in a caption marks a shortcut key, so it is doubled: "R&D" becomes "R&&D".
        // RecentProjectClick turns it back.
        for (char c : line) caption += c == '&' ? std::string("&&") : std::string(1, c);
        TMenuItem& item = recentMenu_->Add(caption);
        // The open project stays listed but cannot be chosen.
        item.Enabled = !(project_ && SameFileName(project_->FileName, line));
        item.OnClick = [this](TMenuItem& clicked) { RecentProjectClick(clicked); };
    }
}

void TfrmMain::RecentProjectClick(TMenuItem& item) {
    std::string name;
    const std::string& caption = item.Caption;
    // Reads the path back from the caption: "&&" gives one &, while a lone & is a shortcut mark
    // and is dropped. "R&&D" becomes "R&D".
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&') name += caption[i];
        else if (i + 1 < caption.size() && caption[i + 1] == '&') name += caption[i++];
    }
    name = TrimBlanks(name);
    if (!name.empty() && FileExists(name)) {
        OpenProject(name);
    } else {
        PurgeHistory();
        RefreshRecentMenu();
    }
}

void TfrmMain::PurgeHistory() {
    std::vector<std::string> history = globals_.LoadHistory();
    std::erase_if(history, [](const std::string& line) { return !FileExists(TrimBlanks(line)); });
    globals_.SaveHistory(history);
}

void TfrmMain::AddToHistory(const std::string& fileName) {
    std::vector<std::string> history = globals_.LoadHistory();
    // An entry for the same file is removed first, so a project opened again moves to the top
    // instead of being listed twice.
    std::erase_if(history, [&](const std::string& line) { return SameFileName(line, fileName); });
    history.insert(history.begin(), fileName);
    globals_.SaveHistory(history);
    RefreshRecentMenu();
}

// ---------------------------------------------------------------------------
// IIDEService

void TfrmMain::AddUnit(const std::string& name, const std::string& source, bool ask) {
    if (!project_) return;
    // A name in use (an open page's included) or one that is no unit name
    // adds nothing: it would replace that text, or name a file elsewhere.
    std::string refused = CheckItemName(name, nullptr);
    if (refused.empty() && pages_->FindByName(name)) refused = Format1("A file with that name [%s] already exists", name);
    if (!refused.empty()) {
        prompt_.MessageDlg({refused, "Unit name", TMsgDlgType::mtWarning, mbOK});
        return;
    }
    bool external = globals_.Preferences().IDE.ExternalItems;
    if (external && ask) {
        // An external unit gets a file of its own in the project folder, so a file already there
        // must be confirmed. With ask false the caller takes that on itself.
        std::string fileName = project_->GetProjectPath() + name + ExtPascal;
        bool confirmed = ConfirmOverwrite(fileName, [this](const std::string& caption, const std::string& text) {
            return prompt_.MessageDlg({text, caption, TMsgDlgType::mtConfirmation, mbYes | mbNo}) == mrYes;
        });
        if (!confirmed) return;
    }
    auto item = std::make_unique<TOrvelProjectFile>(*project_, pftUnit);
    item->SetName(name);
    item->SetSource(source);
    if (external) item->SetFileName(name + ExtPascal);
    // Kept for opening the page, as item is empty after the move.
    TOrvelProjectFile* added = item.get();
    project_->AddFile(std::move(item));
    AddToUses(name, true);
    SelectTab(OpenProjectFilePage(added));
}

// The callbacks through which the project reaches open pages. They return false or null when the
// item has no fitting page open. They capture the window, so it has to outlive a project made with
// this site.
TIDEProjectSite TfrmMain::ProjectSite() {
    TIDEProjectSite site;
    site.GetPageSource = [this](const TOrvelProjectFile& item, std::string& text) {
        TPageInfo* page = pages_->FindByProjectFile(&item);
        auto* frame = page ? zod::As<TFramePlainText>(page->Frame) : nullptr;
        if (frame) text = frame->GetText();
        return frame != nullptr;
    };
    // A build takes the design of an open form page, as it takes the text of
    // an open source page: what the user sees, saved or not.
    site.GetPageForm = [this](const TOrvelProjectFile& item) -> TOrvelForm* {
        TPageInfo* page = pages_->FindByProjectFile(&item);
        auto* design = page ? dynamic_cast<IFormDesignPage*>(page->Frame) : nullptr;
        return design ? design->DesignForm() : nullptr;
    };
    site.SetPageSource = [this](const TOrvelProjectFile& item, const std::string& text) {
        TPageInfo* page = pages_->FindByProjectFile(&item);
        auto* frame = page ? zod::As<TFramePlainText>(page->Frame) : nullptr;
        if (frame) frame->SetSource(text);
        return frame != nullptr;
    };
    site.ItemsChanged = [this] {
        if (services_.ProjectManager) services_.ProjectManager->Rebuild();
    };
    site.ShowMessage = [this](const std::string& text) { ShowErrorMessage(text); };
    site.Preferences = &globals_.Preferences();
    return site;
}

// Hands the state object callbacks for page texts, form declarations and errors. Pages without a
// unit name are left out of the texts, since they could not be matched to a unit.
TIDEProjectStatePtr TfrmMain::TakeProjectSnapshot() {
    TIDEProjectStateSite site;
    site.GetPageSources = [this] {
        std::vector<std::pair<std::string, std::string>> sources;
        for (const auto& page : *pages_)
            if (auto* frame = zod::As<TFramePlainText>(page->Frame))
                if (std::string unit = page->GetUnitName(); !unit.empty()) sources.emplace_back(unit, frame->GetText());
        return sources;
    };
    site.BuildFormDeclarations = [this] {
        std::string text;
        globals_.BuildFormDeclarations(text);
        return text;
    };
    site.ShowErrorMessage = [this](const std::string& line) { ShowErrorMessage(line); };
    return std::make_shared<TIDEProjectState>(project_.get(), site);
}

bool TfrmMain::GetCompiledProgram(zod::RefPtr<zod::IzodProgram>& program, bool wait) {
    // Cleared first, so the caller holds no older program when there is no project to compile.
    program = nullptr;
    if (!project_ || !backgroundCompilation_) return false;
    return backgroundCompilation_->GetResult(program, wait);
}

void TfrmMain::RequestBackgroundCompile() {
    if (backgroundCompilation_) backgroundCompilation_->RequestCompile(false);
}

TPageInfo* TfrmMain::FindOrOpenUnitPage(const std::string& unit, const std::string& fileName) {
    if (TPageInfo* page = pages_->FindByName(unit)) return page;
    try {
        return pages_->FindByTabIndex(RegisterUnitAsTabSheet(unit, fileName, nullptr));
    } catch (const zod::Exception&) {
        // A unit that cannot be opened counts as not found; GotoUnitLocation then reports it as a
        // message instead of an exception.
        return nullptr;
    }
}

bool TfrmMain::GotoUnitLocation(const std::string& unit, int column, int line, const std::string& fileName,
                                bool recordJump) {
    if (!project_) return false;
    // The jump is recorded before SelectTab, because the place to return to is the caret of the
    // page still active.
    if (recordJump) {
        if (TFramePlainText* source = ActiveSourceFrame())
            navigation_->RecordJump({source->GetUnitName(), source->CaretX(), source->CaretY()}, {unit, column, line});
    }
    // Compiler places may name the unit with its extension, while pages are found without it.
    std::string name = HasFileExt(unit, ExtPascal) ? ChangeFileExt(unit, "") : unit;
    TPageInfo* page = FindOrOpenUnitPage(name, fileName);
    if (!page) {
        ShowErrorMessage(Format1("Unit %s not found", name));
        return false;
    }
    SelectTab(page->TabIndex);
    auto* source = zod::As<TFramePlainText>(page->Frame);
    if (!source) return false;
    source->SetCaretXY(column, line);
    source->FocusText();
    return true;
}

// Looks for the unit from the nearest source to the farthest: generated unit, open page, project
// item, project folder, repository, and last a script of the debugged page. An open page is also
// selected; a new one just gets its index returned. -1 means not found, or a script still loading,
// and callback runs for the latter alone.
int TfrmMain::RegisterUnitAsTabSheet(const std::string& unitName, const std::string& fileName,
                                     std::function<void()> callback) {
    if (!pages_) return -1;
    // Without a unit name the file name alone decides, and the file must exist.
    if (unitName.empty()) return FileExists(fileName) ? OpenFilePage(fileName) : -1;

    // The form-creation unit is no item: its text is generated for the page.
    std::string generated;
    if (project_ && GetCreateFormsSource(*project_, unitName, generated))
        return OpenFilePage(unitName + ExtPascal, generated);
    if (TPageInfo* page = pages_->FindByName(unitName)) {
        SelectTab(page->TabIndex);
        return page->TabIndex;
    }
    if (project_) {
        if (TOrvelProjectFile* item = project_->FindByName(unitName)) return OpenProjectFilePage(item);
        std::string found;
        if (!project_->GetProjectPath().empty() &&
            FindFile(project_->GetProjectPath(), unitName + ExtPascal, found, true) && FileExists(found))
            return OpenFilePage(found);
    }
    std::string repositoryFile;
    if (globals_.Repository().GetFileName(unitName, repositoryFile)) return OpenFilePage(repositoryFile);

    // Compared without regard to case, and something must follow the prefix: "scriptid=42" gives
    // the id "42", while "scriptid=" alone ends in -1.
    std::string prefix = unitName.substr(0, std::min(unitName.size(), std::string_view(cScriptIdPrefix).size()));
    if (SameText(prefix, cScriptIdPrefix) && unitName.size() > prefix.size()) {
        IDebugger* debugger = globals_.Debugger();
        if (!debugger) return -1;
        std::string scriptId = unitName.substr(prefix.size());
        std::string url;
        debugger->GetScriptUrl(scriptId, url);
        if (!url.empty()) {
            // A script loaded before is found by the unit name of its URL. This is what ends the
            // round trip: the callback asks again with the same id and now gets the tab.
            if (TPageInfo* page = pages_->FindByName(PageUnitName(url))) {
                SelectTab(page->TabIndex);
                return page->TabIndex;
            }
        }
        // The source arrives on any thread; the page opens on the main thread.
        IMainView* view = &view_;
        debugger->LoadScriptSource(scriptId, [this, view, url, callback](const std::string& text) {
            view->QueueOnMainThread([this, url, text, callback] {
                if (!pages_) return; // the window went meanwhile
                OpenFilePage(url, text);
                if (callback) callback();
            });
        });
        // No page exists yet, so the caller has to go on in callback.
        return -1;
    }
    return -1;
}

// An open page wins over the stored item, so unsaved edits are returned. False also stands for a
// unit that exists but has an empty text.
bool TfrmMain::GetUnitSource(const std::string& name, std::string& source) {
    source.clear();
    bool asForm = HasFileExt(name, ExtForm);
    std::string unit = StripUnitExt(name);
    if (TPageInfo* page = pages_->FindByName(unit)) {
        if (asForm) {
            auto* form = dynamic_cast<IFormPageView*>(page->Frame);
            // The unit's page is open but is no form page, so there is no design text to give.
            if (!form) throw zod::Exception("Form not available");
            source = form->GetDesignText();
            return !source.empty();
        }
        if (auto* text = zod::As<TFramePlainText>(page->Frame)) source = text->GetText();
        return !source.empty();
    }
    TOrvelProjectFile* item = project_ ? project_->FindByName(unit) : nullptr;
    if (!item) return false;
    if (asForm && item->FileType() == pftForm) source = item->Form() ? item->Form()->SaveToString() : std::string();
    else source = item->Source();
    return !source.empty();
}

// Writes through a page, and opens one for a project item that has none, so the new text is
// visible and can be edited. False if no source page is there to take it.
bool TfrmMain::SetUnitSource(const std::string& name, const std::string& source) {
    std::string unit = StripUnitExt(name);
    TOrvelProjectFile* item = project_ ? project_->FindByName(unit) : nullptr;
    TPageInfo* page = nullptr;
    if (item) page = pages_->FindByTabIndex(OpenProjectFilePage(item));
    else page = pages_->FindByName(unit);
    auto* text = page ? zod::As<TFramePlainText>(page->Frame) : nullptr;
    if (!text) return false;
    text->SetSource(source);
    if (item && item->FileType() == pftForm && HasFileExt(name, ExtForm)) throw zod::Exception("Not supported!");
    if (project_) project_->Changed();
    return true;
}

void TfrmMain::RenameUnit(const std::string& oldName, const std::string& newName) {
    if (!project_) return;
    if (services_.ProjectManager) services_.ProjectManager->RenameNodes(oldName, newName);
    for (TOrvelProjectFile* item :
         project_->Files.FilterByTypes({pftProject, pftUnit, pftForm, pftCss, pftHtml, pftJS})) {
        // The filter returns items of several types, and each one with the old name is renamed.
        if (SameText(item->Name(), oldName)) RenameItem(*item, newName);
    }
    RefreshPageNames();
}

void TfrmMain::RenameItem(TOrvelProjectFile& item, const std::string& newName) {
    project_->BeginUpdate();
    try {
        // SetName may throw; EndUpdate must still follow BeginUpdate, or the project stays in its
        // updating state.
        item.SetName(newName);
    } catch (...) {
        project_->EndUpdate();
        throw;
    }
    project_->EndUpdate();
}

void TfrmMain::RefreshPageNames() {
    SetTabRow([&] {
        for (const auto& page : *pages_) {
            std::string unitName = page->GetUnitName();
            // Tab 0 and pages without a unit name keep the caption they have.
            if (page->TabIndex >= 1 && !unitName.empty() && page->TabIndex < static_cast<int>(tabs_.size()))
                tabs_[static_cast<size_t>(page->TabIndex)] = unitName;
        }
        // The selector lists what the pages are called now.
        unitSelector_.clear();
        for (const auto& page : *pages_)
            unitSelector_.push_back(page->Frame == welcomePage_ ? std::string("Welcome") : page->Frame->GetUnitName());
        std::sort(unitSelector_.begin(), unitSelector_.end());
    });
    UpdateStatusBar();
}

void TfrmMain::UpdateCodeInsight() {
    zod::RefPtr<zod::IzodProgram> program;
    // Called with wait set, so this can hold up the caller until the background compile has a
    // result.
    if (GetCompiledProgram(program, true) && program) ApplyCompiledProgram(program);
}

bool TfrmMain::GetProjectSource(TOrvelProjectFile* item, std::string& source) {
    if (!item) return false;
    TPageInfo* page = pages_->FindByProjectFile(item);
    auto* text = page ? zod::As<TFramePlainText>(page->Frame) : nullptr;
    // The open page's text wins, as it may hold edits the item does not have yet.
    source = text ? text->GetText() : item->Source();
    return true;
}

// The text goes to the open page if there is one, and otherwise straight into the item; either way
// the project counts as changed.
void TfrmMain::SetProjectSource(TOrvelProjectFile* item, const std::string& source) {
    if (!item) return;
    TPageInfo* page = pages_->FindByProjectFile(item);
    if (auto* text = page ? zod::As<TFramePlainText>(page->Frame) : nullptr) text->SetSource(source);
    else item->SetSource(source);
    if (project_) project_->Changed();
}

void TfrmMain::EditorContentChanged(TFrameCustom* page) {
    TOrvelProjectFileType type = page ? page->GetFileType() : pftUnknown;
    // CSS, HTML and JS pages take no part in the compile, so typing there does not request one. A
    // null page counts as unknown and does.
    if (type != pftCss && type != pftHtml && type != pftJS) RequestBackgroundCompile();
    UpdateStatusBar();
}

void TfrmMain::EditorStatusChanged(TFrameCustom*, int, int) { UpdateStatusBar(); }

} // namespace orvel
