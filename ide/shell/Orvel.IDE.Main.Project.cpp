// The project commands beyond opening and closing: the desktop file beside
// the project, the zip archive, turning items into files of their own and
// back, what the project manager panel reports, and files changed on disk.
#include <algorithm>
#include <filesystem>

#include "Orvel.API.ProjectGenerator.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Common.VclUtils.h"
#include "Orvel.Common.Zip.h"
#include "Orvel.Frame.ProjectManager.h"
#include "Orvel.IDE.Files.h"
#include "Orvel.IDE.Main.h"
#include "Orvel.IDE.NewProject.h"
#include "Orvel.IDE.State.h"
#include "Orvel.Service.ProgramUses.h"
#include "Orvel.Service.Refactor.h"

namespace orvel {

namespace {

// SaveDesktop and RestoreDesktop both take the path from here, so they agree on it: "Shop.kproj"
// gives "Shop.dsk" in the same folder.
std::string DesktopFileName(const std::string& projectFile) { return ChangeFileExt(projectFile, ".dsk"); }

// Gives null when "Node" is absent or holds another alternative of the variant, so callers must
// expect null. The cast itself checks nothing: a void pointer carries no type, and the sender must
// have stored a TOrvelProjectFile.
TOrvelProjectFile* FileOf(const TActionData& data) {
    auto it = data.find("Node");
    if (it == data.end() || !std::holds_alternative<const void*>(it->second)) return nullptr;
    // The panel hands back the files the main window's project gave it.
    return static_cast<TOrvelProjectFile*>(const_cast<void*>(std::get<const void*>(it->second)));
}

// Below the project folder: the item's name, with ".pas" unless the name
// carries the extension of its own kind of file.
std::string ExternalNameOf(const TOrvelProjectFile& item) {
    // A resource named "logo.png" keeps that name, while one named just "logo" falls through to
    // the default and becomes "logo.pas", as a unit "Unit1" becomes "Unit1.pas".
    switch (item.FileType()) {
    case pftResource: case pftCss: case pftHtml: case pftJS:
        if (!ExtractFileExt(item.Name()).empty()) return item.Name();
        [[fallthrough]];
    default: return item.Name() + ExtPascal;
    }
}

// A file outside the project is a page of the kind its extension names.
TOrvelProjectFileType FileTypeOfName(const std::string& fileName) {
    if (HasFileExt(fileName, ".js")) return pftJS;
    if (HasFileExt(fileName, ".html") || HasFileExt(fileName, ".htm")) return pftHtml;
    if (HasFileExt(fileName, ".css")) return pftCss;
    return pftUnit;
}

// The "Save as" dialog's filter and extension by the page's kind.
void SaveAsFilterOf(TOrvelProjectFileType type, int& filterIndex, std::string& defaultExt) {
    // The index counts from 1 and must follow the order of the entries in the Filter string of
    // ActionFileSaveAs: Pascal, JavaScript, HTML, CSS. Moving an entry there means changing the
    // number here.
    switch (type) {
    case pftJS: filterIndex = 2; defaultExt = ".js"; break;
    case pftHtml: filterIndex = 3; defaultExt = ".html"; break;
    case pftCss: filterIndex = 4; defaultExt = ".css"; break;
    default: filterIndex = 1; defaultExt = ExtPascal; break;
    }
}

// The project tree's node type of an item, as its in-place rename reports it.
int NodeTypeOfItem(const TOrvelProjectFile& item) {
    // The main program has no case of its own and would come out as ntUnit, so the "Save as"
    // handler picks ntProject for it before asking here.
    switch (item.FileType()) {
    case pftForm: return ntForm;
    case pftJS: return ntJavaScript;
    case pftHtml: return ntHtml;
    case pftCss: return ntCss;
    case pftResource: return ntResource;
    default: return ntUnit;
    }
}

} // namespace

// Blanks go wherever they stand in the name, so "My Unit" becomes "MyUnit". Whether the result is
// valid and unused is not decided here but by CheckItemName, when RenameProjectItem receives it.
std::string SaveAsItemName(const std::string& fileName) {
    std::string name = PageUnitName(fileName);
    std::erase_if(name, [](char c) { return c == ' ' || c == '\t'; });
    return name;
}

// ---------------------------------------------------------------------------
// Commands

void TfrmMain::CreateProjectActions() {
    // A command registered without a condition passes an empty function on to HandleAction. The
    // handlers capture the form, not the project, so they work on whichever project is open when
    // they run.
    auto handle = [this](const char* name, std::function<void()> execute, std::function<bool()> enabled = {}) {
        HandleAction(name, std::move(execute), std::move(enabled));
    };
    // The zip command reads project_ without testing it first, so it depends on this condition
    // being its enabling rule.
    auto open = [this] { return project_ != nullptr; };
    handle("ActionFileNewProject", [this] {
        // The background compilation is reset before the user is asked about saving, so this
        // happens even if the command is then cancelled.
        if (project_) backgroundCompilation_->Reset();
        if (!QuerySaveProject()) return;
        std::unique_ptr<IModalDialog> dialog = view_.CreateDialog(cNewProjectDialog);
        // The same object seen through a second interface: the dialog pointer stays the owner, and
        // the chooser is valid only as long as it lives.
        auto* chooser = dynamic_cast<INewProjectDialog*>(dialog.get());
        if (!chooser) throw zod::Exception("The new-project dialog is not available");
        if (prompt_.ShowModal(*dialog) != mrOk || !chooser->SelectedGenerator()) return;
        NewProject(chooser->SelectedGenerator());
    });
    handle("ActionCompilerOptions", [this] { ShowProjectOptions(); });
    handle("ActionFileSave", [this] {
        // Having no page at all is an error, but a page without a source editor, such as the
        // welcome page, just ends the command.
        TPageInfo* page = ActivePage();
        if (!page) throw zod::Exception("Project file can not be found!");
        TFramePlainText* source = ActiveSourceFrame();
        if (!source) return;
        source->SavePage();
        // A project item's text is safe only with its project: saving the
        // item alone would leave the file that holds it unchanged.
        if (source->ProjectFile() && project_) SaveProject({});
        UpdateTitle();
    }, [this] {
        TFramePlainText* source = ActiveSourceFrame();
        return source && source->IsModified();
    });
    handle("ActionFileSaveAs", [this] {
        TFramePlainText* source = ActiveSourceFrame();
        if (!source) return;
        TFileDialogRequest r;
        r.Save = true;
        r.Title = "Save as";
        r.Filter = "Pascal Code (*.pas)|*.pas|JaveScript (*.js)|*.js|HTML Template (*.html)|*.html;*.htm|"
                   "Custom Style Sheet (*.css)|*.css";
        // A project item is saved as the kind it already has, whatever its name looks like. Only a
        // file outside the project is judged by its extension.
        SaveAsFilterOf(source->ProjectFile() ? source->GetFileType() : FileTypeOfName(source->FileName), r.FilterIndex,
                       r.DefaultExt);
        r.ConfirmOverwrite = true;
        r.FileName = source->GetFileName();
        if (!prompt_.PromptForFileName(r)) return;
        // For a project item the dialog only supplies a new name: the item is renamed within the
        // project and not written to the chosen path. With a panel the rename starts there and
        // comes back as pmaRenamed in ProjectManagerAction; without one RenameProjectItem is
        // called directly.
        if (TOrvelProjectFile* item = source->ProjectFile(); item && project_) {
            const std::string name = SaveAsItemName(r.FileName);
            if (services_.ProjectManager) services_.ProjectManager->BeginRename(item, name);
            else RenameProjectItem(item, item->FileType() == pftProject ? ntProject : NodeTypeOfItem(*item), name);
            return;
        }
        // The page takes its new name before it is saved, so the text goes to the chosen file and
        // not to the old one.
        source->SetFileName(r.FileName);
        source->SavePage();
        RefreshPageNames();
    }, [this] { return ActiveSourceFrame() != nullptr; });
    handle("ActionFileSaveProject", [this] {
        // The pages go first: text still sitting in the editors has to reach the project's items
        // before the project is written.
        pages_->SaveProjectPages();
        SaveProject({});
    }, [this] { return project_ && project_->Modified(); });
    handle("ActionFileSaveProjectAs", [this] {
        TFileDialogRequest r;
        r.Save = true;
        r.Title = "Save project as";
        r.Filter = "Orvel project (*.kproj)|*.kproj|Any file|*.*";
        r.DefaultExt = ExtProject;
        r.ConfirmOverwrite = true;
        r.MustExist = false;
        // The default project folder the first time in a run, then where the dialog was left.
        if (!saveAsStarted_) r.InitialDir = globals_.GetProjectFolder();
        // Set before the dialog is shown, so a cancelled dialog counts as the first one too, and
        // the next starts without an initial folder.
        saveAsStarted_ = true;
        if (!prompt_.PromptForFileName(r)) return;
        pages_->SaveProjectPages();
        SaveProject(r.FileName);
        UpdateTitle();
    }, open);
    handle("ActionFileZipProject", [this] {
        TFileDialogRequest r;
        r.Save = true;
        r.Title = "Zip Project";
        r.Filter = "Zip file (*.zip)|*.zip";
        r.DefaultExt = ".zip";
        r.InitialDir = project_->GetProjectPath();
        // The archive is offered under the project's own name: "Shop.kproj" suggests "Shop.zip".
        r.FileName = ChangeFileExt(project_->FileName, ".zip");
        if (prompt_.PromptForFileName(r)) ZipProject(r.FileName);
    }, open);
    // Each of these two commands is enabled by the state it removes: there must be an item still
    // inside the project file to make external, and an external one to make internal.
    handle("ActionProjectMakeProjectExternal", [this] { MakeProjectExternal(true); },
           [this] { return project_ && project_->Files.ContainsExternal(false); });
    handle("ActionProjectMakeProjectInternal", [this] { MakeProjectExternal(false); },
           [this] { return project_ && project_->Files.ContainsExternal(true); });
}

// ---------------------------------------------------------------------------
// A new project from a generator

namespace {

// The generator builds into the environment's project, with its rules for
// new items.
class TIDEGeneratorProject : public TGeneratorProject {
public:
    // The project is held by reference, both here and for the base class, so it must outlive this
    // adapter. NewProject sees to that with an inner block.
    explicit TIDEGeneratorProject(TIDEProject& project) : TGeneratorProject(project), project_(project) {}
    std::string GetNewName(const std::string& base) const override { return project_.GetNewName(base); }
    std::unique_ptr<TOrvelProjectFile> NewProgramFile(const std::string& name) override {
        return project_.NewProgramFile(name);
    }
    TOrvelProjectFile& AddFile(std::unique_ptr<TOrvelProjectFile> item, int position) override {
        // The reference is taken before the move because the pointer is empty afterwards. The
        // object itself does not move, so the reference stays good while the project keeps the
        // item.
        TOrvelProjectFile& added = *item;
        project_.AddFile(std::move(item), position);
        return added;
    }
    void ImportFromFile(const std::string& fileName) override { project_.ImportFromFile(fileName); }

private:
    TIDEProject& project_;
};

} // namespace

// Builds the new project completely before touching the open one. A failed generator, or a user
// who refuses to close, therefore leaves the current project as it was, and the unique_ptr frees
// the new one.
void TfrmMain::NewProject(TProjectGenerator* generator) {
    if (!generator) throw zod::EAssertionFailed("NewProject needs a generator");
    auto project = std::make_unique<TIDEProject>(std::string(), ProjectSite());
    project->SetName(TIDEProject::GetNewProjectName(globals_.GetProjectFolder()));
    project->Options.Assign(generator->Options);
    project->Target = generator->Target;
    project->Generator = generator->Name;
    {
        TIDEGeneratorProject target(*project);
        // The target travels both ways: the adapter starts with the generator's, the generator's
        // code may change it, and the value is copied back to the project only after a successful
        // run.
        target.Target = generator->Target;
        target.ExternalItems = globals_.Preferences().IDE.ExternalItems;
        TProjectGeneratorAPI api;
        api.OnShowErrors = [](const std::string&) {}; // a failed generator drops its project silently
        if (!api.Execute(generator->Code, target)) return;
        project->Target = target.Target;
    }
    // Closing can be refused, and project_ tells: if it is still set, the new project must not
    // replace it.
    CloseProject();
    if (project_) return; // the user kept the open project
    project_ = std::move(project);
    // Connected only now that the project is the form's own, since ProjectChangedOnDisk and what
    // it calls work on project_ rather than on the project passed in.
    project_->OnFileChanged = [this](TIDEProject& p, const std::string& file) { ProjectChangedOnDisk(p, file); };
    if (services_.ProjectManager) {
        services_.ProjectManager->Rebuild();
        services_.ProjectManager->SetEnabled(true);
    }
    // The page to open is chosen by preference: a form, else a unit, else the main program. A
    // project with both a form and a plain unit opens on the form.
    TOrvelProjectFile* first = project_->FindByType(pftForm);
    if (!first) first = project_->FindByType(pftUnit);
    if (!first) first = project_->FindByType(pftProject);
    OpenProjectFilePage(first);
    // The page just opened is taken to be the last tab: with three tabs this selects index 2.
    SelectTab(static_cast<int>(tabs_.size()) - 1);
    for (const auto& item : project_->Files.Items())
        if (item->FileType() == pftUnit || item->FileType() == pftForm) AddToUses(item->Name(), true);
    RequestBackgroundCompile();
    UpdateTitle();
}

// ---------------------------------------------------------------------------
// The desktop file

void TfrmMain::SaveDesktop() {
    // A project never saved has no file name, and so no place for a desktop file beside it.
    if (!project_ || project_->FileName.empty()) return;
    std::vector<TPageInfo*> pages;
    for (const auto& page : *pages_) pages.push_back(page.get());
    // The page list need not follow the tabs, which the user sees in TabIndex order. Sorting a
    // list of plain pointers leaves the pages and their owner untouched.
    std::sort(pages.begin(), pages.end(), [](TPageInfo* a, TPageInfo* b) { return a->TabIndex < b->TabIndex; });
    TPageInfo* active = ActivePage();
    std::vector<TIDEPageState> states;
    for (TPageInfo* page : pages) {
        TIDEPageState state;
        // Null for a page that is no source editor, such as a welcome page. Its state then carries
        // only the common fields, without caret, top line or bookmarks.
        auto* source = zod::As<TFramePlainText>(page->Frame);
        state.PageIndex = page->TabIndex;
        state.IsSourceEditor = source != nullptr;
        state.Active = page == active;
        state.UnitName = page->GetUnitName();
        state.FileName = page->Frame->GetFileName();
        if (source) {
            state.Column = source->CaretX();
            state.Row = source->CaretY();
            state.TopLine = source->TopLine();
            state.Bookmarks = source->Bookmarks();
        }
        // Tested apart from the source editor because a form's page can be both, and then both
        // sets of fields are stored.
        if (auto* form = dynamic_cast<IFormPageView*>(page->Frame)) {
            state.IsDesigner = true;
            state.SplitView = form->IsSplitView();
            state.SplitRatio = form->GetSplitRatio();
        }
        states.push_back(std::move(state));
    }
    IDebugger* debugger = globals_.Debugger();
    TIDEProjectSavedState::SaveState(DesktopFileName(project_->FileName), states,
                                     debugger ? debugger->GetBreakpointList() : nullptr);
}

void TfrmMain::RestoreDesktop() {
    if (!project_ || project_->FileName.empty()) return;
    TIDEProjectSavedState state;
    // The project's breakpoints come before its pages, which show them.
    if (IDebugger* debugger = globals_.Debugger()) {
        // Cleared before the desktop file is looked for, so a project without one does not inherit
        // the breakpoints of the project before it. The state then points at the debugger's own
        // list, which loading fills directly.
        debugger->GetBreakpointList()->Clear();
        state.Editor.Breakpoints = debugger->GetBreakpointList();
    }
    if (!state.LoadFromFileIfExists(DesktopFileName(project_->FileName))) return;
    for (const auto& tab : state.Editor.Tabs) {
        // A tab whose unit can't be found is skipped and the others still open. On success the
        // reopened page is expected to be the active one, which is why the code below reads
        // ActivePage.
        if (!GotoUnitLocation(tab->FileName, tab->Column, tab->Row, tab->FullName, true)) continue;
        TPageInfo* page = ActivePage();
        if (auto* source = page ? zod::As<TFramePlainText>(page->Frame) : nullptr) {
            source->SetBookmarks(tab->Bookmarks);
            // The top line comes after the caret, which GotoUnitLocation has already placed, so
            // that the saved scroll position is the one that stays.
            source->SetTopLine(tab->TopLine);
        }
        if (auto* form = page ? dynamic_cast<IFormPageView*>(page->Frame) : nullptr; form && tab->IsDesigner) {
            // The ratio is set even if the split view was closed, and before it is shown, so it
            // opens at its saved proportions.
            form->SetSplitRatio(tab->Splitter);
            if (tab->SplitView) form->ShowSplitView();
        }
    }
    // Opening each tab made it active in turn, so the saved one is chosen only when all are open.
    // It is found by unit name, in any letter case, because skipped tabs may have shifted the
    // indexes.
    for (const auto& page : *pages_)
        if (!state.Editor.ActiveTab.empty() && SameText(page->GetUnitName(), state.Editor.ActiveTab))
            SelectTab(page->TabIndex);
    // If the selection still rests on the welcome page at tab 0 although other tabs were opened,
    // the first of those is shown instead.
    TPageInfo* first = pages_->FindByTabIndex(0);
    if (tabs_.size() > 1 && tabIndex_ == 0 && first && first->Frame == welcomePage_) SelectTab(1);
}

// ---------------------------------------------------------------------------
// Zip export

void TfrmMain::ZipProject(const std::string& archiveName) {
    if (!project_) return;
    if (project_->FileName.empty() || !FileExists(project_->FileName))
        throw zod::Exception("Save the project before zipping it");
    // Entries keep their folders below the project's: two items of one name
    // in different folders stay apart, and the archive unpacks into a
    // project that opens. No scratch folder: the writer needs none.
    std::error_code ec;
    // An existing "Shop.zip" becomes "Shop.zip.bak", replacing an older backup. A failed removal
    // is ignored, as there may be no backup yet, but the rename has no error code and throws,
    // which stops the export before the old archive is written over.
    if (std::filesystem::exists(archiveName, ec)) {
        std::string backup = archiveName + ".bak";
        std::filesystem::remove(backup, ec);
        std::filesystem::rename(archiveName, backup);
    }
    TZipArchive zip;
    zip.FileName = archiveName;
    zip.BaseDirectory = project_->GetProjectPath();
    zip.StoreOptions = soStripDrive | soRemoveDots;
    zip.AddFiles(project_->FileName);
    for (const auto& item : project_->Files.Items()) {
        // Items inside the project file are already in the archive with it, so only those with
        // files of their own are added.
        if (!item->IsExternal()) continue;
        // A form contributes two files, its source and its design. For other kinds the second name
        // is empty and is passed over, as is a file that is not on disk.
        for (const std::string& file : {item->GetFullFileName(), item->FileType() == pftForm
                                                                     ? item->GetFormFileName()
                                                                     : std::string()})
            if (!file.empty() && FileExists(file)) zip.AddFiles(file);
    }
    zip.Save();
}

// ---------------------------------------------------------------------------
// Items inside the project file or in files of their own

void TfrmMain::MakeProjectExternal(bool external) {
    // Besides an open project this needs the project manager panel, present and enabled; otherwise
    // nothing changes.
    if (!project_ || !services_.ProjectManager || !services_.ProjectManager->GetEnabled()) return;
    for (const auto& item : project_->Files.Items()) {
        // Items already in the wanted state are left alone, so the command can be repeated on a
        // mixed project without asking about them again.
        if (item->IsExternal() == external) continue;
        if (!external) {
            project_->MakeInternal(*item);
            continue;
        }
        std::string name = ExternalNameOf(*item);
        // A project without a folder has no existing files to run into, so nothing is asked.
        // Otherwise answering "No" keeps just that one item internal and the loop goes on with the
        // next.
        if (!project_->GetProjectPath().empty()) {
            bool confirmed = ConfirmOverwrite(project_->GetProjectPath() + name,
                                              [this](const std::string& caption, const std::string& text) {
                                                  return prompt_.MessageDlg({text, caption, TMsgDlgType::mtConfirmation,
                                                                             mbYes | mbNo}) == mrYes;
                                              });
            if (!confirmed) continue;
        }
        // The name is given without a folder, since it counts from the project's own. Each
        // converted item marks the project as changed, so a run in which every item was refused
        // leaves it unmarked.
        item->SetFileName(name);
        project_->Changed();
    }
    services_.ProjectManager->Invalidate();
}

// ---------------------------------------------------------------------------
// The project manager panel's reports

void TfrmMain::ProjectManagerAction(int kind, const TActionData& data) {
    if (!project_) return;
    TOrvelProjectFile* file = FileOf(data);
    switch (kind) {
    case pmaRenamed: {
        auto type = data.find("NodeType");
        auto name = data.find("NewName");
        if (type == data.end() || name == data.end()) return;
        // "NodeType" must hold an int64_t and "NewName" a string: std::get throws
        // std::bad_variant_access for any other alternative.
        const bool renamed = RenameProjectItem(file, static_cast<int>(std::get<int64_t>(type->second)),
                                               std::get<std::string>(name->second));
        // The panel shows the typed name once this returns: on the next turn
        // the tree shows the items' names again (the old one when refused),
        // and the "Units:" box the new names, the renamed item chosen.
        view_.QueueOnMainThread([this, renamed, file] {
            // By the next turn the project may be closed or the item removed, so both are checked
            // again. The item is looked up in the project before the panel is asked to select it.
            if (!services_.ProjectManager || !project_) return;
            services_.ProjectManager->Rebuild();
            if (renamed && file && project_->Files.IndexOf(file) >= 0) services_.ProjectManager->SelectFile(file);
        });
        return;
    }
    case pmaFilesDropped: {
        auto files = data.find("Files");
        if (files == data.end() || !std::holds_alternative<std::string>(files->second)) return;
        std::vector<std::string> names;
        std::string list = std::get<std::string>(files->second);
        // Splits the list at line feeds and drops empty names. For "A.pas\n\nB.pas", 12 characters
        // long, the names found start at 0 and 7, the empty one at 6 is skipped, and the next
        // start, 13, ends the loop.
        for (size_t at = 0; at <= list.size();) {
            size_t end = list.find('\n', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        HandleDroppedFiles(names);
        return;
    }
    case pmaUnitChosen:
    case pmaDoubleClick:
        if (file) SelectTab(OpenProjectFilePage(file));
        return;
    default: return;
    }
}

// Tells whether the rename took place. The project, items renamed alone, and units whose mentions
// must follow each take their own path, and every path checks the name first, before anything is
// changed.
bool TfrmMain::RenameProjectItem(TOrvelProjectFile* item, int kind, const std::string& newName) {
    if (!project_) return false;
    // Always gives false, so that a refusal can be shown and returned in one statement.
    auto warn = [this](const std::string& text) {
        prompt_.MessageDlg({text, "Rename conflict", TMsgDlgType::mtWarning, mbOK});
        return false;
    };
    if (kind == ntProject) {
        if (std::string refused = CheckItemName(newName, project_->FindByType(pftProject)); !refused.empty())
            return warn(refused);
        // A "program" header, when the text has one and the name can stand there, follows.
        if (IsValidUnitName(newName))
            EditProgramUses([&] {
                // Without a program item or a header to change there is no new text, and the false
                // returned tells EditProgramUses to leave the open page alone. The project is
                // renamed below in either case.
                TOrvelProjectFile* program = project_->FindByType(pftProject);
                std::optional<std::string> text =
                    program ? TProgramUsesEditor::RenameProgram(project_->GetSource(*program), newName) : std::nullopt;
                if (text) project_->SetSource(*program, *text);
                return text.has_value();
            });
        project_->SetName(newName);
        project_->Changed();
        RequestBackgroundCompile();
        UpdateTitle();
        UpdateStatusBar();
        return true;
    }
    if (!item) return false;
    // Every kind of item: the name must be valid and unused (in any letter case).
    if (std::string refused = CheckItemName(newName, item); !refused.empty()) return warn(refused);
    // These are renamed on their own. Units, forms, HTML and CSS items go on to the refactoring
    // service, which handles the item and its file together.
    if ((kind == ntUnit && item->FileType() == pftProject) || kind == ntJavaScript || kind == ntResource) {
        RenameItem(*item, newName);
        RefreshPageNames();
        return true;
    }
    std::unique_ptr<IOrvelRefactor> refactor = CreateRefactorService(project_.get(), pages_.get());
    if (!refactor) {
        // Without the editors only the main program's clause is rewritten.
        const std::string oldName = item->Name();
        // Both calls need the old name, which was copied beforehand because the item may carry the
        // new one after the first call.
        RenameUnit(oldName, newName);
        RenameInUses(oldName, newName);
        return true;
    }
    // A copy, not a reference: it is compared with the item's name after the refactoring has
    // changed it.
    std::string oldName = item->Name();
    try {
        refactor->RenameUnitFile(item, newName);
    } catch (const zod::Exception& e) {
        prompt_.MessageDlg({e.what(), "Rename conflict", TMsgDlgType::mtError, mbOK});
        return false;
    }
    // Success is read from the item: still being "Unit1" after a rename to "Main" means it failed.
    // A change of letter case alone, "Unit1" to "UNIT1", looks the same to SameText, so the second
    // test counts it as done.
    return !SameText(item->Name(), oldName) || SameText(oldName, newName);
}

void TfrmMain::AddToUses(const std::string& unitName, bool silent) {
    if (!project_) return;
    // The clause is edited in the program's text first: that needs no
    // compiled program (the service waits for one and may ask about errors).
    if (EditProgramUses([&] { return TProgramUsesEditor::AddToProgram(*project_, unitName); })) return;
    // Reached when the text edit reported no change. The silent flag suppresses only the message
    // below, not this second attempt, and the caller gets no result either way.
    std::unique_ptr<IOrvelRefactor> refactor = CreateRefactorService(project_.get(), pages_.get());
    if (refactor && refactor->AddUnitToProgramUses(project_->Name(), unitName)) return;
    if (!silent)
        prompt_.MessageDlg({"Unit " + unitName + " cannot be added to the 'uses' list because the project source " +
                                project_->Name() + " cannot be compiled",
                            "Compilation failed", TMsgDlgType::mtError, mbOK});
}

// True if at least one clause was changed, be it in a unit or in the program.
bool TfrmMain::RemoveFromUses(const std::string& unitName) {
    if (!project_) return false;
    std::unique_ptr<IOrvelRefactor> refactor = CreateRefactorService(project_.get(), pages_.get());
    // The project's units that name it drop it as well, or the next build fails.
    bool removed = false;
    for (const auto& owned : project_->Files.Items()) {
        TOrvelProjectFile* item = owned.get();
        if (item->FileType() != pftUnit && item->FileType() != pftForm) continue;
        if (refactor) {
            // The call stands before the "||" on purpose: the other way round, the first success
            // would short-circuit it and later units would keep the name.
            removed = refactor->RemoveUnitFromUses(item, unitName) || removed;
        } else if (std::optional<std::string> text =
                       TProgramUsesEditor::RemoveUnitFromClauses(project_->GetSource(*item), unitName)) {
            project_->SetSource(*item, *text);
            removed = true;
        }
    }
    // The program's clause comes last and, as in AddToUses, its text is tried before the service.
    // If neither changes it, the result still reports what the loop removed from the units.
    if (EditProgramUses([&] { return TProgramUsesEditor::RemoveFromProgram(*project_, unitName); })) return true;
    return (refactor && refactor->RemoveUnitFromProgramUses(project_->Name(), unitName)) || removed;
}

// Changes only the main program's clause, first in its text and then, if that had no effect,
// through the refactoring service. Other units that name the old one are not touched here.
bool TfrmMain::RenameInUses(const std::string& oldName, const std::string& newName) {
    if (!project_) return false;
    if (EditProgramUses([&] { return TProgramUsesEditor::RenameInProgram(*project_, oldName, newName); }))
        return true;
    std::unique_ptr<IOrvelRefactor> refactor = CreateRefactorService(project_.get(), pages_.get());
    return refactor && refactor->RenameUnitInProgramUses(project_->Name(), oldName, newName);
}

// Runs an edit of the program's source and brings its open page into line. The callback must say
// whether it changed anything, and callers must have checked that a project is open. Program and
// page may both be missing; the edit runs all the same.
bool TfrmMain::EditProgramUses(const std::function<bool()>& edit) {
    TOrvelProjectFile* program = project_->FindByType(pftProject);
    TPageInfo* page = program ? pages_->FindByProjectFile(program) : nullptr;
    auto* source = page ? zod::As<TFramePlainText>(page->Frame) : nullptr;
    // The edit works on the item: the page's unsaved text goes there first.
    const bool pageModified = source && source->IsModified();
    if (pageModified) source->SavePage();
    // With nothing changed the page keeps its text and no compilation is requested. Callers take
    // the false as their cue to try another way.
    if (!edit()) return false;
    if (source) {
        // Read before the new text is loaded, which would lose the position. Line and column are
        // restored as numbers, so the caret may stand at other text if the edit moved lines.
        const int column = source->CaretX(), line = source->CaretY();
        source->OpenSource(project_->GetSource(*program));
        source->SetCaretXY(column, line);
        // Loading the text must not make the page look saved: the edits it had before are still
        // waiting for the user to save them.
        if (pageModified) source->SetModified(true);
    }
    RequestBackgroundCompile();
    return true;
}

// ---------------------------------------------------------------------------
// Files changed on disk

void TfrmMain::ProjectChangedOnDisk(TIDEProject&, const std::string& fileName) {
    // Anything but the project file itself goes to the reload queue under group 2, the only group
    // QueueFileReload looks up among the project's items.
    if (!HasFileExt(fileName, ExtProject)) {
        QueueFileReload(fileName, 2);
        return;
    }
    TModalResult answer = prompt_.MessageDlg(
        {"The project changed outside Orvel.\r\nReload the project and loose local changes?", {},
         TMsgDlgType::mtConfirmation, mbYes | mbNo});
    // On a later turn: the report came from inside the project's own loop.
    if (answer == mrYes) view_.QueueOnMainThread([this] { ReloadProject(); });
}

// Takes only groups 0 and 1, the library files. Group 2 comes straight from ProjectChangedOnDisk.
void TfrmMain::AskForFileReload(const std::string& fileName, int group) {
    if (group != 0 && group != 1) throw zod::Exception("AskForFileReload: Unexpected repository tree");
    QueueFileReload(fileName, group);
    // The repository holds the new text already: the compiled program follows.
    RequestBackgroundCompile();
}

// A changed file that is open in a page is put to the user, while an unopened project item is
// reloaded at once.
void TfrmMain::QueueFileReload(const std::string& fileName, int group) {
    if (group < 0 || group > 2) throw zod::Exception("AskForFileReload: Unexpected repository tree");
    // A form's design file belongs to the page of its unit.
    if (pages_->FindByFileName(fileName) ||
        (HasFileExt(fileName, ExtForm) && pages_->FindByFileName(ChangeFileExt(fileName, ExtPascal)))) {
        // Only Pascal sources and form designs are offered for reloading. A change to another open
        // file, such as a script, ends here without a question.
        bool offered = HasFileExt(fileName, ExtPascal) || HasFileExt(fileName, ExtForm);
        if (!offered) return;
        // Several reports of one file before the dialog appears make a single row, and the last
        // group reported is the one kept.
        if (std::find(pendingReloads_.begin(), pendingReloads_.end(), fileName) == pendingReloads_.end())
            pendingReloads_.push_back(fileName);
        pendingReloadGroups_[fileName] = group;
        // The pause lets a unit's source and form, saved together, reach
        // one dialog.
        if (!reloadTimerStarted_) {
            reloadTimerStarted_ = true;
            view_.StartTimer(50, [this] { ReloadChangedFilesTimerTimer(); });
        }
        return;
    }
    // A file of the run-time library or the libraries is no project item,
    // whatever its name.
    if (!project_ || group != 2) return;
    // Taken over without a question: no page holds edits of it.
    if (TOrvelProjectFile* item = project_->FindByName(PageUnitName(fileName))) item->Reload();
}

void TfrmMain::ReloadChangedFilesTimerTimer() {
    // Reset first, so that a change reported from here on can start a timer of its own.
    reloadTimerStarted_ = false;
    if (pendingReloads_.empty()) return;
    if (stateFlags_ & msReloadTimer) {
        // A dialog is showing: what changed meanwhile waits for the next one.
        reloadTimerStarted_ = true;
        view_.StartTimer(50, [this] { ReloadChangedFilesTimerTimer(); });
        return;
    }
    const TIDEPreferences& prefs = globals_.Preferences();
    TReloadChangedFiles dialog({&prompt_, [this](const std::string& name, std::string& text) {
                                    return GetUnitSource(name, text);
                                },
                                prefs.FileCompare.DiffTool, prefs.FileCompare.ExternalTool, &compareCopies_,
                                [this](TFileCompare& compare) { return view_.CreateCompareDialog(compare); }});
    // The exchange empties the member before the loop, so files that change while the dialog is
    // open collect in a fresh list. The groups are still needed inside the loop and are cleared
    // only after it.
    for (const std::string& file : std::exchange(pendingReloads_, {}))
        dialog.AddFile(file, pendingReloadGroups_[file]);
    pendingReloadGroups_.clear();
    dialog.FillRows();
    std::unique_ptr<IModalDialog> window = view_.CreateReloadDialog(dialog);
    std::vector<std::string> files;
    // Marks the dialog as showing, because timers can still fire while it waits. Both ways out
    // must clear the bit: left set, it would make each later timer only start another and no
    // dialog would appear again.
    stateFlags_ |= msReloadTimer;
    try {
        dialog.GetFilesToReload(files, window.get());
    } catch (...) {
        stateFlags_ &= static_cast<uint8_t>(~msReloadTimer);
        throw;
    }
    stateFlags_ &= static_cast<uint8_t>(~msReloadTimer);
    // The window is closed before any page is reloaded. The user's choice is already in the list
    // of files.
    window.reset();
    for (const std::string& file : files) ReloadFile(file);
}

void TfrmMain::ReloadFile(const std::string& fileName) {
    // The file is about to be read afresh, so a question still pending about it is withdrawn.
    std::erase(pendingReloads_, fileName);
    pendingReloadGroups_.erase(fileName);
    TPageInfo* page = pages_->FindByFileName(fileName);
    // A form's design file belongs to the page of its unit.
    const bool designFile = HasFileExt(fileName, ExtForm);
    if (!page && designFile) page = pages_->FindByFileName(ChangeFileExt(fileName, ExtPascal));
    if (!page) return;
    auto* source = zod::As<TFramePlainText>(page->Frame);
    TOrvelProjectFile* item = page->GetProjectFile();
    // The position is taken before the text is replaced. The defaults of 1 are never applied,
    // since the caret is set again only for a source editor.
    int column = source ? source->CaretX() : 1, line = source ? source->CaretY() : 1;
    // An external item reads its file first and the page is then filled from the item, so the two
    // agree. Other pages load themselves.
    if (item && item->IsExternal()) {
        item->Reload();
        auto* designer = dynamic_cast<IVisualDesigner*>(page->Frame);
        // When only the design changed, the designer loads it and the method ends here, leaving
        // the source text and the caret as they are.
        if (designer && designFile && item->FileType() == pftForm) {
            designer->LoadDesign();
            return;
        }
        if (source) source->OpenSource(item->Source());
    } else {
        page->Frame->LoadPage();
    }
    if (source) source->SetCaretXY(column, line);
}

} // namespace orvel
