/*
 * Takes the main window through its life: the constructor builds actions and menus, FormCreate the
 * compilers, pages and tool windows, FormShow connects the services and obeys the command line,
 * FormClose saves and releases, and FormDestroy drops what is left. The flags created_, shown_,
 * closed_ and destroyed_ let each of these stages run once. Tool windows are first registered with
 * the docking manager and later asked for their interfaces, which are kept in services_ and may be
 * null. Between events, Idle passes on what watchers and the background compiler have queued.
 * Layouts, caption, status panels and file drops are handled here too.
 */
#include "Orvel.IDE.Main.h"

#include <stdlib.h>

#include <filesystem>
#include <utility>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.IDE.Files.h"

namespace orvel {

namespace {

// Null until FormCreate publishes the window, and null again once it closes. Neither pointer owns
// its object.
IIDEService* gIDEService = nullptr;
IIDEProjectService* gIDEProjectService = nullptr;

// Ties a frame class to the action that stands for it and to the interface id of its service.
// ConnectServices asks for the same ids, so a new row needs a counterpart there.
struct TToolWindow {
    const char* frameClass;
    const char* action;
    TGUID guid;
};

// Registered in this order; the order is the docking library's too.
const TToolWindow cToolWindows[] = {
    {"TFrameUnitStructure", "ActionViewUnitStructure", IID_IUnitStructureService},
    {"TFrameSnippets", "ActionViewSnippets", IID_ISnippetsService},
    {"TFrameProjectManager", "ActionViewProjectManager", IID_IProjectManagerService},
    {"TFrameMacros", "ActionViewMacros", IID_IMacrosService},
    {"TfrmPropertiesInspector", "ActionViewPropertyInspector", IID_IPropertyInspectorService},
    {"TFrameMessages", "ActionViewMessages", IID_IMessagesService},
    {"TframDebuggerStack", "ActionDebuggerStack", IID_IDebuggerStackService},
    {"TframDebuggerScope", "ActionDebuggerScope", IID_IDebuggerScopeService},
    {"TframDebuggerProperties", "ActionDebuggerProperties", IID_IDebuggerPropertiesService},
};

// One leading - or / is taken off, and the rest must equal the long or the short name. "-Compile"
// and "/C" match; "--Compile" leaves "-Compile" and does not.
bool IsSwitch(const std::string& argument, std::string_view name, std::string_view abbreviation) {
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return false;
    std::string_view rest = std::string_view(argument).substr(1);
    return SameText(rest, name) || SameText(rest, abbreviation);
}

} // namespace

IIDEService* IDEService() { return gIDEService; }
IIDEProjectService* IDEProjectService() { return gIDEProjectService; }
void SetIDEServices(IIDEService* ideService, IIDEProjectService* projectService) {
    gIDEService = ideService;
    gIDEProjectService = projectService;
}

// The flags add up over all arguments, while the first argument that is none of the switches
// becomes the project and later ones are ignored. {"-C", "One", "/Q", "Two"} gives Compile and
// Quit, with "One" as ProjectFile.
TCommandLine TCommandLine::Parse(const std::vector<std::string>& arguments) {
    TCommandLine line;
    for (const std::string& a : arguments) {
        bool compile = IsSwitch(a, "Compile", "C"), execute = IsSwitch(a, "Execute", "E"), quit = IsSwitch(a, "Quit", "Q");
        line.Compile = line.Compile || compile;
        line.Execute = line.Execute || execute;
        line.Quit = line.Quit || quit;
        // A switch is never the project, wherever it stands.
        if (!compile && !execute && !quit && !line.ProjectFile) line.ProjectFile = a;
    }
    return line;
}

// Globals and View must be set, as they are dereferenced right here. Docking may be null, in which
// case the shared manager is used.
TfrmMain::TfrmMain(TMainWindowSite site)
    : globals_(*site.Globals),
      view_(*site.View),
      prompt_(site.Globals->Prompt()),
      docking_(site.Docking ? site.Docking : &DockingManager()),
      arguments_(std::move(site.Arguments)) {
    CreateActions();
    CreateBuildActions();
    CreateRunActions();
    CreateMenus();
    // Both callbacks read the members when they are called, so they give null or an empty list
    // until there is a project or a Messages service. They capture this, which is why the
    // destructor clears them.
    globals_.OnGetOpenProject = [this] { return project_.get(); };
    globals_.OnGetMessageLines = [this] {
        return services_.Messages ? services_.Messages->GetMessageLines() : std::vector<std::string>();
    };
}

TfrmMain::~TfrmMain() {
    runOutput_->Detach();
    // After a regular FormClose this work is already done and the branch is skipped.
    if (created_ && !closed_) {
        // A window that goes without closing still gives up its services
        // and its tool windows.
        if (IDEService() == this) SetIDEServices(nullptr, nullptr);
        ReleaseServices();
        ReleaseToolWindows();
    }
    FormDestroy();
    globals_.OnGetOpenProject = nullptr;
    globals_.OnGetMessageLines = nullptr;
}

// ---------------------------------------------------------------------------
// Life cycle

void TfrmMain::FormCreate() {
    // The flag is set before the work starts, so the destructor also releases what a FormCreate
    // that threw halfway had set up.
    if (created_) return;
    created_ = true;
    navigation_ = std::make_unique<TNavigationManager>();

    TMenuItem& viewMenu = *MainMenu.Items.Find("&View");
    TMenuItem& ideSize = *viewMenu.Find("IDE Size");
    // The entry just above IDE Size is hidden along with it: with IDE Size at index 5, entry 4
    // goes. Starting at 1 keeps i - 1 a valid index.
    for (int i = 1; i < viewMenu.Count(); ++i)
        if (&viewMenu[i] == &ideSize) viewMenu[i - 1].Visible = false;
    ideSize.Visible = false;
    TMenuItem& tools = *MainMenu.Items.Find("&Tools");
    tools.Find("Import Remobject SDK library")->Visible = true;
    tools.Find("Import DataSnap connector")->Visible = true;
    MainMenu.Items.Changed();

    // Errors go into ec and are not looked at, so a folder that cannot be created does not stop
    // the start.
    std::error_code ec;
    std::filesystem::create_directories(TGlobalFiles::GetLayoutsFolder(), ec);

    pages_ = std::make_unique<TPageInfoList>();
    projectCompiler_ = std::make_unique<TIDEProjectCompiler>(
        &globals_.Templates(),
        TIDEProjectCompilerSite{
            [this](const std::string& unit, std::string& source) { return GetUnitSource(unit, source); },
            [this](const std::string& name, std::string& path) {
                // The chain stops at the first lookup that succeeds, so its order is the
                // precedence: a name known to both FindLibraryUnitFile and FindProjectUnitFile
                // gets the library's path.
                return globals_.ExpandDataSnapPath(name, path) || globals_.FindLibraryUnitFile(name, path) ||
                       globals_.FindRTLUnitFile(name, path) || globals_.FindProjectUnitFile(name, path);
            },
            [this](zod::TzodMessageList& messages, TMessageSource source) {
                ShowCompilerMessages(messages, static_cast<uint8_t>(source));
            },
            &globals_.Repository()});
    projectCompiler_->OnLog = [this](const std::string& line) { ShowErrorMessage(line); };
    // The interval is computed at each call, so a changed preference needs no new object. A Scan
    // value of 3 gives 1500.
    backgroundCompilation_ = std::make_unique<TIDEBackgroundCompilation>(TIDEBackgroundCompilationSite{
        [this] { return TakeProjectSnapshot(); }, &globals_.Repository(),
        [this] { return globals_.Preferences().Editor.UpdateInterval.Scan * 500; }, {}});
    backgroundCompilation_->OnCompiled = [this](TIDEBackgroundCompilation&,
                                                const zod::RefPtr<zod::IzodProgram>& program) {
        BackgroundCompileDone(program);
    };

    // The three are reset together, because an old tabIndex_ would point into an empty list; -1
    // stands for no tab.
    SetTabRow([this] {
        tabs_.clear();
        unitSelector_.clear();
        tabIndex_ = -1;
    });
    // The welcome page comes first, so that index 0 has something to select.
    ShowWelcomePage();
    SelectTab(0);
    UpdateStatusBar();
    if (IComponentPaletteService* palette = view_.ComponentPalette()) palette->RebuildPalette();

    // The list is fetched, extended by Ctrl+F4 and set again, which keeps the shortcuts already in
    // it.
    TShortCutList secondary = Action("ActionClosePage").SecondaryShortCuts();
    secondary.AddShortCut(FKey(4, scCtrl));
    Action("ActionClosePage").SetSecondaryShortCuts(secondary);

    globals_.Repository().OnChange = [this](TSourceCodeRepository&, const std::string& file, bool fromLibrary,
                                            const std::string&) { AskForFileReload(file, fromLibrary ? 1 : 0); };

    // Published before the tool windows are created, so that their frames can already reach the
    // window through IDEService().
    SetIDEServices(this, this);
    CreateShortcutManager();
    CreateToolWindows();
    FillLayouts();
    // FillLayouts has just applied a named layout or the default one. The state saved at the last
    // close replaces it if its file exists and loads; otherwise that layout stays.
    if (FileExists(DockingStateFileName()) && view_.LoadDockLayout(DockingStateFileName()))
        docking_->UpdateActionStates();
    RegisterDropTarget();
    hiddenDesigner_ = view_.CreateHiddenDesigner();
    // Read only now, because the actions and menus had to be registered first by
    // CreateShortcutManager.
    shortcuts_->LoadFromFile(TGlobalFiles::GetKeyboardShortcutsFileName());
}

void TfrmMain::FormShow() {
    if (shown_) return;
    shown_ = true;
    if (!globals_.InitializeFolders()) return; // the application terminates
    // Until this call services_ is empty, although the tool windows exist since FormCreate. Code
    // that can run earlier has to test the pointers.
    ConnectServices();
    RefreshRecentMenu();
    if (services_.Snippets) services_.Snippets->RefreshSnippets();

    // An index that does not load is rebuilt, as a missing one.
    bool indexed = false;
    std::string index = TGlobalFiles::GetSymbolDatabaseFileName();
    if (FileExists(index)) {
        try {
            globals_.SymbolDatabase().LoadFromFile(index);
            // Reached only when LoadFromFile did not throw; after an exception the flag stays
            // false and the rebuild below takes over.
            indexed = true;
        } catch (const std::exception&) {
        }
    }
    if (!indexed) RebuildRTLIndex();

    Action("ActionViewMiniMap").SetChecked(globals_.Preferences().Editor.ShowMiniMap);
    UpdateTitle();

    // The steps have a fixed order, whatever the order of the arguments: {"-Q", "-C", "Demo"}
    // opens Demo, compiles it and then exits.
    TCommandLine line = TCommandLine::Parse(arguments_);
    if (line.ProjectFile) OpenProject(*line.ProjectFile);
    if (line.Compile) Action("ActionCompilerCompile").Execute();
    if (line.Execute) Action("ActionRunRun").Execute();
    if (line.Quit) Action("ActionFileExit").Execute();
}

void TfrmMain::FormActivate() {
    if (activated_) return;
    activated_ = true;
    // Covers an activation that arrives before the show event; shown_ keeps FormShow from doing
    // its work twice.
    if (!shown_) FormShow();
}

bool TfrmMain::FormCloseQuery() {
    // The bit is set before the user is asked, so code that runs during the query can see that a
    // close is under way. A refusal clears this one bit and leaves the others.
    stateFlags_ |= msClosing;
    bool canClose = QuerySaveProject();
    if (!canClose) stateFlags_ &= static_cast<uint8_t>(~msClosing);
    return canClose;
}

// Turns an exception into a log line such as "Saving the snippets failed at close: ..." and
// returns normally, so the caller goes on with its next step. Only exceptions derived from
// std::exception are caught.
void TfrmMain::CloseStep(const char* what, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        globals_.Log().Error(std::string(what) + " failed at close: " + e.what());
    }
}

void TfrmMain::FormClose() {
    if (closed_) return;
    closed_ = true;
    stateFlags_ |= msClosing;
    CloseStep("Saving the keyboard shortcuts", [this] {
        // SaveToFile reports failure by its result; the throw turns that into something CloseStep
        // can log, with the file name.
        if (shortcuts_ && !shortcuts_->SaveToFile(TGlobalFiles::GetKeyboardShortcutsFileName()))
            throw zod::Exception("cannot write " + TGlobalFiles::GetKeyboardShortcutsFileName());
    });
    // Done before CloseProject, so that the inspector is emptied while the project is still there.
    if (services_.PropertyInspector) services_.PropertyInspector->Clear();
    // Each step runs even when an earlier one failed: the service variables
    // in particular must not outlive the window.
    CloseStep("Closing the project", [this] { CloseProject(); });
    CloseStep("Stopping the debugger", [this] { globals_.ReleaseDebugger(); });
    CloseStep("Saving the snippets", [this] { globals_.SaveSnippets(); });
    // The places must be written while the tool windows still exist, hence before they are
    // released below.
    CloseStep("Saving the places of the tool windows", [this] {
        std::error_code ec;
        std::filesystem::create_directories(TGlobalFiles::GetUserConfigFolder(), ec);
        if (!view_.SaveDockLayout(DockingStateFileName()))
            throw zod::Exception("cannot write " + DockingStateFileName());
    });
    // The pointers in services_ come from the docking manager, so they are dropped before
    // ReleaseAll lets its clients go.
    CloseStep("Releasing the tool windows' services", [this] { ReleaseServices(); });
    CloseStep("Releasing the tool windows", [this] { ReleaseToolWindows(); });
    SetIDEServices(nullptr, nullptr);
    CloseStep("Removing the temporary output folder", [this] {
        // Empty when GetTemporaryOutputFolder was never called, so there is nothing to remove. The
        // name is cleared only after remove_all has succeeded.
        if (temporaryOutputFolder_.empty()) return;
        // remove_all deletes links, never what they point to.
        std::filesystem::remove_all(temporaryOutputFolder_);
        temporaryOutputFolder_.clear();
    });
    // The desktop layout is not saved at exit.
}

void TfrmMain::FormDestroy() {
    // The destructor calls this too, even for a window that never went through FormCreate;
    // resetting a null pointer then does nothing.
    if (destroyed_) return;
    destroyed_ = true;
    RevokeDropTarget();
    preview_.reset();
    project_.reset();
    projectCompiler_.reset();
    backgroundCompilation_.reset();
    // The pages' frames belong to the view; the list owns only its records.
    pages_.reset();
    // std::exchange clears the member before the view destroys the page, so code reached from
    // DestroyPage finds null and not the dying page.
    if (hiddenDesigner_) view_.DestroyPage(std::exchange(hiddenDesigner_, nullptr));
    navigation_.reset();
}

void TfrmMain::Idle() {
    // Destroys the drop targets that RevokeDropTarget has parked, at idle time and not within the
    // call that revoked them.
    revokedDropTargets_.clear();
    // What the folder watchers and the background compiler handed over.
    if (project_) project_->ProcessMessages();
    globals_.Repository().ProcessMessages();
    if (backgroundCompilation_) backgroundCompilation_->ProcessMessages();
    FormActions.UpdateAll();
    globals_.SavePreferencesIfChanged();
}

void TfrmMain::HandleException(const std::exception& e) {
    std::string sender = cClassName;
    globals_.ApplicationEventsException(&sender, &e);
}

std::string TfrmMain::GetTemporaryOutputFolder() {
    // The folder is made at the first call and its path reused afterwards. mkdtemp replaces the
    // six X in place, so it needs a writable string. The member is set only on success, so a
    // failed call can be tried again.
    if (temporaryOutputFolder_.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvel-output.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) zod::EOSError::RaiseLastOSError(errno, zod::UnicodeString(pattern));
        temporaryOutputFolder_ = pattern;
    }
    return temporaryOutputFolder_;
}

// ---------------------------------------------------------------------------
// Tool windows, shortcuts, layouts

void TfrmMain::CreateShortcutManager() {
    shortcuts_ = zod::MakeRef<TKeyboardShortcutManager>();
    shortcuts_->RegisterActions(FormActions);
    shortcuts_->RegisterMainMenu(MainMenu);
    shortcuts_->RegisterMenu(PagesPop, "Pages");
    shortcuts_->RegisterMenu(ProjectTreePopup, "Project");
    shortcuts_->RegisterMenu(CompilerPop, "Compiler");
}

void TfrmMain::CreateToolWindows() {
    // Set ahead of the loop, so that the factory is there when the first client is registered.
    docking_->SetHostFactory(&view_.DockHosts());
    docking_->OnShowMessagesPanel = nullptr;
    docking_->SetOnDockCallback([](const TDockingClientData&) {});
    for (const TToolWindow& t : cToolWindows) {
        docking_->RegisterClient(this, view_.ToolFrameClass(t.frameClass), &Action(t.action), t.guid);
        // The inspector and the messages frame are kept as pointers of their own, because they get
        // their handlers and menu here, before ConnectServices fills services_.
        if (t.guid == IID_IPropertyInspectorService) {
            propertyInspector_ = docking_->GetClientFrame(t.guid);
            if (auto* inspector = dynamic_cast<IPropertyInspectorService*>(propertyInspector_)) {
                inspector->SetOnInstanceChange([this] { HandlePropertiesInspectorInstanceChange(); });
                inspector->SetOnEventDoubleClick(
                    [this](TInspectorEventItem& item) { HandlePropertiesInspectorEventDoubleClick(item); });
                inspector->Clear();
            }
        } else if (t.guid == IID_IMessagesService) {
            messagesView_ = docking_->GetClientFrame(t.guid);
            if (auto* messages = dynamic_cast<IMessagesService*>(messagesView_)) messages->SetPopupMenu(&CompilerPop);
        }
    }
    // Only the action is hidden. The window is registered like the others, and ConnectServices
    // still asks for its service.
    Action("ActionViewMacros").SetVisible(false);
}

void TfrmMain::ConnectServices() {
    TDockingManager& d = *docking_;
    services_.UnitStructure = d.GetServiceAs<IUnitStructureService>(IID_IUnitStructureService);
    services_.Snippets = d.GetServiceAs<ISnippetsService>(IID_ISnippetsService);
    services_.ProjectManager = d.GetServiceAs<IProjectManagerService>(IID_IProjectManagerService);
    services_.Macros = d.GetServiceAs<IMacrosService>(IID_IMacrosService);
    services_.PropertyInspector = d.GetServiceAs<IPropertyInspectorService>(IID_IPropertyInspectorService);
    services_.Messages = d.GetServiceAs<IMessagesService>(IID_IMessagesService);
    services_.DebuggerStack = d.GetServiceAs<IDebuggerStackService>(IID_IDebuggerStackService);
    services_.DebuggerScope = d.GetServiceAs<IDebuggerScopeService>(IID_IDebuggerScopeService);
    services_.DebuggerProperties = d.GetServiceAs<IDebuggerPropertiesService>(IID_IDebuggerPropertiesService);
    if (services_.ProjectManager) {
        services_.ProjectManager->SetPopupMenu(&ProjectTreePopup);
        services_.ProjectManager->SetOnAction(
            [this](int kind, const TActionData& data) { ProjectManagerAction(kind, data); });
        // Starts disabled, like the unit structure below: FormShow opens a project from the
        // command line only after this method.
        services_.ProjectManager->SetEnabled(false);
    }
    ConnectMessagesPanel();
    if (services_.UnitStructure) {
        // Requests from the tree go to UnitStructureAction, which reads the node or the names out
        // of data.
        services_.UnitStructure->SetOnAction(
            [this](int kind, const TActionData& data) { UnitStructureAction(kind, data); });
        services_.UnitStructure->SetEnabled(false);
    }
}

void TfrmMain::ReleaseServices() {
    ReleaseDebugListener();
    // The debugger views must let go of the debugger while services_ still holds them; once it is
    // emptied, there is no pointer left to reach them by.
    for (IDebuggerViewService* v : std::initializer_list<IDebuggerViewService*>{
             services_.DebuggerStack, services_.DebuggerScope, services_.DebuggerProperties})
        if (v) v->SetDebugger(nullptr);
    services_ = {};
    // FormClose saves the shortcuts before it comes here, as the window gives up its manager with
    // this line.
    shortcuts_ = nullptr;
}

void TfrmMain::ReleaseToolWindows() {
    // Cleared before ReleaseAll, so that GetPropertyInspector already returns null while the
    // frames are going.
    propertyInspector_ = nullptr;
    messagesView_ = nullptr;
    docking_->ReleaseAll();
}

void TfrmMain::FillLayouts() {
    layouts_.clear();
    layoutIndex_ = -1;
    for (const std::string& file : EnumerateFiles(TGlobalFiles::GetLayoutsFolder() + "/*.layout"))
        layouts_.push_back(ChangeFileExt(ExtractFileNameEx(file), ""));
    if (!layouts_.empty()) {
        const std::string& wanted = globals_.Preferences().Layouts.DefaultDesktop;
        // The first file is the fallback when no name fits. With {"Default", "Wide"}, the
        // preference "Wide" gives index 1 and an unknown name gives 0.
        layoutIndex_ = 0;
        for (size_t i = 0; i < layouts_.size(); ++i)
            if (SameText(layouts_[i], wanted)) layoutIndex_ = static_cast<int>(i);
        view_.LayoutsChanged();
        LoadLayout(layouts_[static_cast<size_t>(layoutIndex_)]);
        return;
    }
    // Reached only when there is no layout file: the built-in arrangement is applied and then
    // stored as the first layout.
    view_.ApplyDefaultDockLayout();
    docking_->UpdateActionStates();
    std::error_code ec;
    std::filesystem::create_directories(TGlobalFiles::GetLayoutsFolder(), ec);
    // "Default" enters the list only if its file could be written, so no layout is offered that
    // has nothing to load. Otherwise layoutIndex_ stays -1.
    if (std::filesystem::is_directory(TGlobalFiles::GetLayoutsFolder(), ec) &&
        view_.SaveDockLayout(TGlobalFiles::GetLayoutFileName("Default"))) {
        layouts_.push_back("Default");
        layoutIndex_ = 0;
    }
    view_.LayoutsChanged();
}

std::string TfrmMain::DockingStateFileName() { return TGlobalFiles::GetUserConfigFolder() + "frmMain.docking"; }

// Loading can show or hide tool windows without their actions being used, so the actions' states
// are brought in line afterwards.
void TfrmMain::LoadLayout(const std::string& name) {
    view_.LoadDockLayout(TGlobalFiles::GetLayoutFileName(name));
    docking_->UpdateActionStates();
}

void TfrmMain::ComboBoxLayoutsChange(int index) {
    // An index outside the list, such as -1 for no selection, changes nothing.
    if (index < 0 || index >= static_cast<int>(layouts_.size())) return;
    layoutIndex_ = index;
    LoadLayout(layouts_[static_cast<size_t>(index)]);
}

void TfrmMain::SelectLayout(const std::string& name) {
    for (size_t i = 0; i < layouts_.size(); ++i) {
        if (!SameText(layouts_[i], name)) continue;
        // The current layout is not loaded again, so windows the user has moved since keep their
        // places.
        if (layoutIndex_ == static_cast<int>(i)) return;
        // The index is set before LayoutsChanged, so that a view that reads it there gets the new
        // one; the call after that does the loading.
        layoutIndex_ = static_cast<int>(i);
        view_.LayoutsChanged();
        ComboBoxLayoutsChange(layoutIndex_);
        return;
    }
}

void TfrmMain::UpdateTitle() {
    // For a project named Demo, " - Demo" stands between the base name and the version in
    // brackets; without a project that part is left out.
    caption_ = "Orvel";
    if (project_) caption_ += " - " + project_->Name();
    caption_ += " [" + GetVersionText() + "]";
    view_.SetCaption(caption_);
}

void TfrmMain::UpdateStatusBar() {
    // Each text is kept in status_ as well as shown, and i must be a valid index of both; the
    // calls below use 0 to 3.
    auto set = [this](int i, std::string text) {
        status_[static_cast<size_t>(i)] = std::move(text);
        view_.SetStatusPanel(i, status_[static_cast<size_t>(i)]);
    };
    TPageInfo* page = ActivePage();
    // The welcome page counts as no file, even while a project is open.
    if (!project_ || !page || page->Frame == welcomePage_) {
        set(0, "Welcome");
        for (int i = 1; i < 4; ++i) set(i, "");
        return;
    }
    set(0, "Solution " + project_->Name());
    if (TFramePlainText* source = ActiveSourceFrame()) {
        set(1, "File " + source->GetUnitName());
        set(2, "X: " + std::to_string(source->CaretX()));
        set(3, "Y: " + std::to_string(source->CaretY()));
    }
}

void TfrmMain::ShowErrorMessage(const std::string& text) {
    TCustomAction& messages = Action("ActionViewMessages");
    // The panel is brought up before the line is added, so that the user sees it. Without a
    // Messages service only the panel opens.
    messages.SetChecked(true);
    docking_->ShowClient(&messages, true);
    if (services_.Messages) services_.Messages->AddLine(text);
}

void TfrmMain::RebuildRTLIndex() {
    std::unique_ptr<IModalDialog> window = view_.CreateDialog("TfrmRTLIndex");
    // Nothing is loaded when the dialog cannot be created or is not confirmed. After mrOk the
    // index file itself decides: if it exists it is loaded, if not the error is shown.
    if (!window || prompt_.ShowModal(*window) != mrOk) return;
    std::string index = TGlobalFiles::GetSymbolDatabaseFileName();
    if (FileExists(index)) globals_.SymbolDatabase().LoadFromFile(index);
    else prompt_.ShowError("Failed to index RTL, this is critical");
}

// ---------------------------------------------------------------------------
// Drop target

void TfrmMain::RegisterDropTarget() {
    // The second argument gives the drop target a way to hand exceptions to HandleException.
    dropTarget_ = std::make_unique<TDropTarget>(this, [this](const std::exception& e) { HandleException(e); });
}

void TfrmMain::RevokeDropTarget() {
    if (!dropTarget_) return;
    // The target is revoked at once but only parked; Idle destroys it later. The move leaves
    // dropTarget_ null, so a second call returns at the top.
    dropTarget_->Revoke();
    revokedDropTargets_.push_back(std::move(dropTarget_));
}

// One project file among the names is enough. DropFiles uses the same test, so the two conditions
// have to change together.
bool TfrmMain::CanDropFiles(const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (HasFileExt(n, ExtProject) || HasFileExt(n, ExtLegacyProject)) return true;
    return false;
}

void TfrmMain::DropFiles(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        // Only the first project is opened: of a text file and two projects, the text file is
        // passed over and the second project ignored.
        if (HasFileExt(n, ExtProject) || HasFileExt(n, ExtLegacyProject)) {
            OpenProject(n);
            return;
        }
    }
}

} // namespace orvel
