// The main window: its life from creation to destruction (the command
// line included), its commands and menus, its pages, its tool windows and
// its two services to the rest of the environment. This class holds every
// decision; the window system's widgets (IMainView) show its state and
// forward the user's input, so tests run it without a window.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Orvel.Common.DragDrop.h"
#include "Orvel.Docking.ClientManager.h"
#include "Orvel.Frame.Messages.h"
#include "Orvel.Dialog.ManageLayouts.h"
#include "Orvel.Dialog.ReloadChangedFiles.h"
#include "Orvel.Frame.PlainText.h"
#include "Orvel.IDE.EditCommands.h"
#include "Orvel.IDE.Actions.h"
#include "Orvel.IDE.Interfaces.h"
#include "Orvel.IDE.KeyboardShortcutManager.h"
#include "Orvel.IDE.NavigationManager.h"
#include "Orvel.IDE.Preview.h"
#include "Orvel.IDE.Prompt.h"
#include "Orvel.IDE.RunProcess.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.IDE.ToolServices.h"
#include "Orvel.IDE.VisualDesigner.h"

namespace orvel {

// Form: a form page; a view without one makes a source page.
enum class TPageKind { Welcome, Source, Form };

// What the window system does for the main window.
class IMainView {
public:
    virtual ~IMainView() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetStatusPanel(int index, const std::string& text) = 0;
    // The window's close command: runs the close question and, when it is
    // accepted, closes (possibly on a later turn of the event loop).
    virtual void RequestClose() = 0;
    virtual void ProcessMessages() = 0;
    // Runs call on the main thread on a later turn; callable from any thread.
    virtual void QueueOnMainThread(std::function<void()> call) = 0;
    // The window comes to the front (the debugger stopped the page).
    virtual void BringToFront() {}

    // A new page of the kind, hidden in the editor area; the view owns it
    // until DestroyPage.
    virtual TFrameCustom* CreatePage(TPageKind kind) = 0;
    virtual void DestroyPage(TFrameCustom* page) = 0;
    // The form page made hidden at start, so that its commands are known
    // before the keys load; none when the view has no form pages.
    virtual TFrameCustom* CreateHiddenDesigner() { return nullptr; }
    // The tab row, the unit selector or the layout box changed.
    virtual void TabsChanged() = 0;
    virtual void LayoutsChanged() = 0;

    virtual IDockHostFactory& DockHosts() = 0;
    // The frame class of a tool window by its class name.
    virtual TDockFrameClass ToolFrameClass(const std::string& className) = 0;
    virtual bool LoadDockLayout(const std::string& fileName) = 0;
    virtual bool SaveDockLayout(const std::string& fileName) = 0;
    // The project manager with the property inspector under it on the left
    // and the messages at the bottom; the other tool windows have their
    // places (unit structure and snippets on the right) but stay hidden
    // while they only say what they will hold.
    virtual void ApplyDefaultDockLayout() = 0;
    virtual void SetToolbarVisible(bool visible) = 0;
    virtual bool IsToolbarVisible() const = 0;

    // A modal dialog by class name ("TfrmAbout", "TfrmRTLIndex"); null when
    // the view has none of that name.
    virtual std::unique_ptr<IModalDialog> CreateDialog(const std::string& className) = 0;
    // The control of this window that has the keyboard focus, when it is
    // one the Edit menu can act on.
    virtual IEditTarget* FocusedEditTarget() { return nullptr; }
    // The layout manager's window over the list; null: the list is its own
    // window-less dialog.
    virtual std::unique_ptr<IModalDialog> CreateLayoutsDialog(TManageLayouts&) { return nullptr; }
    // The reload dialog's window over its rows; null: the rows alone.
    virtual std::unique_ptr<IModalDialog> CreateReloadDialog(TReloadChangedFiles&) { return nullptr; }
    virtual std::unique_ptr<IModalDialog> CreateCompareDialog(TFileCompare&) { return nullptr; }
    // Runs call on the main thread after about ms milliseconds.
    virtual void StartTimer(int /*ms*/, std::function<void()> call) { QueueOnMainThread(std::move(call)); }
    // Leaves the maximised state and takes the size.
    virtual void SetWindowSize(int /*width*/, int /*height*/) {}
    virtual void SetClipboardText(const std::string& /*text*/) {}
    // The component palette of the tool bar panel; none without one.
    virtual IComponentPaletteService* ComponentPalette() { return nullptr; }
    // The wait cursor over the whole program, while busy (calls nest).
    virtual void SetWaitCursor(bool /*busy*/) {}
};

struct TMainWindowSite {
    TGlobalValues* Globals = nullptr;
    IMainView* View = nullptr;
    // The program's arguments, without the program's name.
    std::vector<std::string> Arguments;
    // The docking manager (default: the process-wide one).
    TDockingManager* Docking = nullptr;
};

// The parsed command line: the first argument that is no switch is the
// project to open; a switch is any argument that begins with "-" or "/" and
// names it, ignoring case.
struct TCommandLine {
    std::optional<std::string> ProjectFile;
    bool Compile = false;
    bool Execute = false;
    bool Quit = false;
    static TCommandLine Parse(const std::vector<std::string>& arguments);
};

// The item name "Save as" gives a project item from the chosen file: no
// folder, no extension unless it is a web file, no blanks.
std::string SaveAsItemName(const std::string& fileName);

class TfrmMain final : public IIDEService, public IIDEProjectService, public IDragDrop {
public:
    static constexpr const char* cClassName = "TfrmMain";

    explicit TfrmMain(TMainWindowSite site);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // The window's events, in the order of its life.
    void FormCreate();
    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();

    // The idle pass: every action's update handler, and preferences
    // written when they changed.
    void Idle();
    // What escapes a command: shown by the application's handler with the
    // window as sender.
    void HandleException(const std::exception& e);

    TActionList FormActions;
    TMainMenu MainMenu;
    TPopupMenu PagesPop;
    TPopupMenu ProjectTreePopup;
    TPopupMenu CompilerPop;
    TCustomAction& Action(std::string_view name) const;
    // A key: the first enabled command that has it, in menu order, then in
    // action-list order. True when one ran.
    bool DispatchShortCut(TShortCut key);

    // --- state the view shows -------------------------------------------
    const std::string& Caption() const { return caption_; }
    const std::string& StatusPanel(int index) const { return status_.at(static_cast<size_t>(index)); }
    const std::vector<std::string>& Tabs() const { return tabs_; }
    int TabIndex() const { return tabIndex_; }
    bool TabsVisible() const { return !tabs_.empty(); }
    const std::vector<std::string>& UnitSelector() const { return unitSelector_; }
    const std::vector<std::string>& Layouts() const { return layouts_; }
    int LayoutIndex() const { return layoutIndex_; }
    TDropTarget* DropTarget() const { return dropTarget_.get(); }
    TIDEProject* Project() const { return project_.get(); }
    TDockingManager& Docking() const { return *docking_; }

    // --- the view forwards ----------------------------------------------
    // A tab chosen by the user.
    void SelectTab(int index);
    // A tab dragged onto the tab at target.
    void MoveTab(int source, int target);
    // The full file name of a source page, else "Welcome Page".
    std::string TabHint(int index) const;
    // The tab's picture in the shared small image list, by its page's item.
    int TabImageIndex(int index) const;
    // A layout chosen in the layout box.
    void ComboBoxLayoutsChange(int index);

    // --- pages ----------------------------------------------------------
    int OpenFilePage(const std::string& fileName, const std::optional<std::string>& text = std::nullopt);
    // -1 when the item's type has no page.
    int OpenProjectFilePage(TOrvelProjectFile* item);
    void ShowWelcomePage();
    // False when the user cancelled the save question.
    bool ClosePage(int index);
    void CloseAllPages();
    TPageInfo* ActivePage() const;
    TFramePlainText* ActiveSourceFrame() const;
    // The page's editor gets the keyboard focus when it can take it.
    void FocusSourceFrame(TFramePlainText* frame);

    // --- project commands (those the window's life needs) ----------------
    bool QuerySaveProject();
    void RefreshRecentMenu();
    void AddToHistory(const std::string& fileName);
    void PurgeHistory();
    TMenuItem* RecentMenu() const { return recentMenu_; }
    void RecentProjectClick(TMenuItem& item);
    // The project file's ".dsk" beside it: the open pages, their carets and
    // the active page.
    void SaveDesktop();
    void RestoreDesktop();
    // The project file and every external item's files, each under its
    // path below the project folder.
    void ZipProject(const std::string& archiveName);
    // Every internal item gets a file of its own / every external item goes
    // back into the project file.
    void MakeProjectExternal(bool external);
    // A file of the project changed on disk.
    void ProjectChangedOnDisk(TIDEProject& project, const std::string& fileName);
    void QueueFileReload(const std::string& fileName, int group);
    // A file of the run-time library (group 0) or of the libraries (1)
    // changed on disk: an open page of it is offered for reload as a
    // project file's is.
    void AskForFileReload(const std::string& fileName, int group);
    // Files whose open page waits for the user's reload choice.
    const std::vector<std::string>& PendingReloads() const { return pendingReloads_; }
    void ReloadFile(const std::string& fileName);
    // The reload timer: shows the files waiting in the reload dialog and
    // reloads the chosen ones.
    void ReloadChangedFilesTimerTimer();
    const TTemporaryCopies& CompareCopies() const { return compareCopies_; }
    // What the project manager panel reports.
    void ProjectManagerAction(int kind, const TActionData& data);
    // A name typed in the project tree: the project, a script or resource
    // simply takes it; a unit or form is renamed with its header, its uses
    // clauses and its page. False when it was refused (a message said why).
    bool RenameProjectItem(TOrvelProjectFile* item, int kind, const std::string& newName);
    // The unit joins the main program's uses clause; unless silent, a
    // failure says so.
    void AddToUses(const std::string& unitName, bool silent);
    // The unit leaves the main program's uses clause; false when the clause
    // does not name it.
    bool RemoveFromUses(const std::string& unitName);
    // The item's question by its type, its page closed, then the item
    // removed from the project and the uses clause. False when the user
    // kept it.
    bool RemoveProjectItem(TOrvelProjectFile* item);
    // A name an item may take: empty when it may, else the message why not
    // (item is the renamed one, null for a new item).
    std::string CheckItemName(const std::string& name, const TOrvelProjectFile* item) const;
    // The name prompt of new items; false when cancelled.
    bool AskItemName(std::string& name, const std::string& title, const std::string& text);
    // A unit in a file of its own; relative: stored by its name below the
    // project folder. False when it was refused (a message said why).
    bool AddExternalSource(const std::string& fileName, bool relative);
    // The chosen sources: below the project folder they join by relative
    // names; from outside it the user may copy them into the folder.
    void AddExternalSources(const std::vector<std::string>& fileNames);
    bool AddResourceFile(const std::string& fileName);
    void AddTemplateFile(const std::string& fileName);
    // Selects the item's page, opening it when needed; a media resource
    // opens in the desktop's viewer through a private temporary copy.
    void ViewProjectItem(TOrvelProjectFile* item, int kind);
    // Files dropped on the project tree: projects open, ".pas" files join
    // as external sources, any other file as a resource.
    void HandleDroppedFiles(const std::vector<std::string>& names);
    // Hands the file or folder to the desktop's opener as one argument.
    bool ShellOpen(const std::string& path);
    // The unit is renamed in the main program's uses clause; false when the
    // clause or the name is not there.
    bool RenameInUses(const std::string& oldName, const std::string& newName);

    // "Project options": the open project's, else the new projects' defaults.
    void ShowProjectOptions();

    // --- views ----------------------------------------------------------
    void UpdateTitle();
    void UpdateStatusBar();
    void FillLayouts();
    void LoadLayout(const std::string& name);
    // The tool windows as the last run left them: written when the window
    // closes, read at the start after the default layout (the named layouts
    // are never written by this).
    static std::string DockingStateFileName();
    void SelectLayout(const std::string& name);
    void HideShownDebugViews();
    // "Manage": the layout manager over the box's names; afterwards the box
    // lists the dialog's names and selects the last one added, else the
    // one selected before. No layout is loaded.
    void ToolButtonEditLayoutsClick();
    // The unit structure view's requests (TUnitStructureAction): 0 and 1 set
    // the editor preference FullRecurseMiniMap off and on (and save it), 1
    // also expands the view; 2 and 3 jump, 4 updates code insight under the
    // wait cursor, 5 renames the symbol through the refactoring service.
    void UnitStructureAction(int kind, const TActionData& data);
    // The active source page to the node's declaration / implementation; a
    // field's implementation is its declaration. Stale or unknown: nothing.
    void GotoSymbolDeclaration(const TUnitNodeData* node);
    void GotoSymbolPosition(const TUnitNodeData* node);
    void HandlePropertiesInspectorInstanceChange();
    void HandlePropertiesInspectorEventDoubleClick(TInspectorEventItem& item);
    // The active page when it is a form's design page.
    IFormDesignPage* ActiveDesignPage() const;
    // Shows the messages panel and adds the line.
    void ShowErrorMessage(const std::string& text);
    void RebuildRTLIndex();
    // "IDE Settings": the preferences dialog; after OK the project tree is
    // rebuilt when its flat structure changed, and the shared editor
    // components and every open source page take the new preferences.
    void ToolsPreferences();
    // Where the editor pages live: they take the editor preferences.
    std::function<void()> OnEditorPreferencesApplied;

    // The output folder of an unsaved project: made (privately, with a
    // name no one else can take) on first use and removed at close.
    std::string GetTemporaryOutputFolder();

    // --- build commands -------------------------------------------------
    // True when the build succeeded; a failure leaves its errors in the
    // messages panel with the first one selected.
    bool BuildProject();
    bool CheckProjectSyntax();
    void PrepareBuild();
    void ShowCompilerMessages(zod::TzodMessageList& list, uint8_t source);
    void ShowMessagesView(bool visible);
    // Opens the page of the message's unit at its line and column; raises
    // "Unit %s could not be located".
    void GotoMessage(const TMessageItem& message);
    // A find-in-files hit: its item, open page or file opens with the
    // match selected; raises "Unit %s could not be located".
    void GotoSearchResult(const TMessageItem& message);
    void MessageDoubleClick(TMessageItem& message);
    void BackgroundCompileDone(const zod::RefPtr<zod::IzodProgram>& program);
    void ApplyCompiledProgram(const zod::RefPtr<zod::IzodProgram>& program);
    // 1 when the command line asked for a build and it failed.
    int CommandLineExitCode() const;

    // --- run commands ---------------------------------------------------
    void ExecuteProject();
    void RunInPreview(const std::string& file, const std::string& program, const std::string& parameters);
    void RunFileInBrowser(const std::string& file, const std::string& program, const std::string& parameters);
    void RunInChrome(const std::string& folder, const std::string& program, const std::string& parameters);
    void RunExternalProgram(const std::string& file, const std::string& program, const std::string& parameters);
    void UploadToEspruino(const std::string& file, const std::string& port);
    // The upload to a board, where the program has its window (else the run
    // says it is not available): the built file and the execution parameters.
    std::function<void(const std::string& file, const std::string& port)> OnUploadToEspruino;
    void ShowPreview(std::vector<std::string> urlTemplate, const std::string& folder, unsigned tabs,
                     const std::string& program);
    void StartDebugger(const std::string& address, int port);
    void PreviewServerStopped();
    // The window as a listener of the debugger (on the main thread).
    void DebuggerStateChanged(uint8_t state);
    void StackPositionActivated(const std::string& unitName, int32_t line);
    // Ends the run: the debugger stops, the server stops, the browser the
    // run started ends; the views empty and the Default layout returns.
    void StopRun();
    // Each text is kept in the messages panel; a dialog shows it, one at a
    // time and each text once per run.
    void DebuggerError(const std::string& text);
    TPreviewWindow* Preview() const { return preview_.get(); }
    // The Chrome profile of debugging runs on the port: a folder of the
    // user's own, made private.
    std::string GetChromeProfileFolder(int port);
    // A line a started program wrote (main thread).
    void RunLog(const std::string& line);
    // The page in the desktop's default browser; false when the opener
    // could not start (the panel says why).
    bool OpenInDefaultBrowser(const std::string& address);

    // --- IIDEService ----------------------------------------------------
    zod::RefPtr<IKeyboardShortcutManager> GetKeyboardShortcutManager() override { return shortcuts_; }
    TNavigationManager* GetNavigationManager() override { return navigation_.get(); }
    void AddUnit(const std::string& name, const std::string& source, bool ask) override;
    uint8_t GetStateFlags() override { return stateFlags_; }
    bool GetCompiledProgram(zod::RefPtr<zod::IzodProgram>& program, bool wait) override;
    TPageInfoList* GetPageInfoList() override { return pages_.get(); }
    void RequestBackgroundCompile() override;
    bool GotoUnitLocation(const std::string& unit, int column, int line, const std::string& fileName,
                          bool recordJump) override;
    int RegisterUnitAsTabSheet(const std::string& unitName, const std::string& fileName,
                               std::function<void()> callback) override;
    bool GetUnitSource(const std::string& name, std::string& source) override;
    bool SetUnitSource(const std::string& name, const std::string& source) override;
    void ShowSymbolInfo(const std::string& text) override { symbolInfo_ = text; }
    void RenameUnit(const std::string& oldName, const std::string& newName) override;
    void UpdateCodeInsight() override;
    IPropertyInspectorService* GetPropertyInspector() override;
    IComponentPaletteService* GetComponentPalette() override { return view_.ComponentPalette(); }

    // --- IIDEProjectService ---------------------------------------------
    bool GetProjectSource(TOrvelProjectFile* item, std::string& source) override;
    void SetProjectSource(TOrvelProjectFile* item, const std::string& source) override;
    void OpenProject(const std::string& fileName) override;
    void SaveProject(const std::string& fileName) override;
    void CloseProject() override;
    void ReloadProject() override;
    void NewProject(TProjectGenerator* generator) override;

    // --- IDragDrop --------------------------------------------------------
    bool CanDropFiles(const std::vector<std::string>& names) override;
    void DropFiles(const std::vector<std::string>& names) override;

    // Notices of the source pages.
    void EditorContentChanged(TFrameCustom* page);
    void EditorStatusChanged(TFrameCustom* page, int column, int line);

    // The tool-window services fetched at the first show (null when a
    // tool window does not provide its service).
    struct TServices {
        IUnitStructureService* UnitStructure = nullptr;
        ISnippetsService* Snippets = nullptr;
        IProjectManagerService* ProjectManager = nullptr;
        IMacrosService* Macros = nullptr;
        IPropertyInspectorService* PropertyInspector = nullptr;
        IMessagesService* Messages = nullptr;
        IDebuggerStackService* DebuggerStack = nullptr;
        IDebuggerScopeService* DebuggerScope = nullptr;
        IDebuggerPropertiesService* DebuggerProperties = nullptr;
    };
    const TServices& Services() const { return services_; }

private:
    // Creation steps.
    void CreateActions();
    // Gives an action its command and, when given, its enabled rule.
    void HandleAction(const char* name, std::function<void()> execute, std::function<bool()> enabled = {});
    // Save, save as, zip, external and internal items.
    void CreateProjectActions();
    // Undo, cut, copy, paste, delete and select all on the focused control.
    void CreateEditActions();
    // Locate File and the window sizes of the View menu.
    void CreateViewActions();
    // The project tree's and source files' commands.
    void CreateTreeActions();
    void CreateMenus();
    void CreateShortcutManager();
    void CreateToolWindows();
    void ConnectServices();
    void ReleaseServices();
    void ReleaseToolWindows();
    void RegisterDropTarget();
    void RevokeDropTarget();

    int AddPageTab(TFrameCustom* frame, const std::optional<std::string>& caption);
    void PagesChange();
    void FreePage(TPageInfo* page);
    // Tab captions and the unit selector from the pages' names, and the
    // status bar, after items were renamed.
    void RefreshPageNames();
    // The item takes the name inside one update of the project (a file of
    // its own is renamed on disk).
    void RenameItem(TOrvelProjectFile& item, const std::string& newName);
    void SetTabRow(std::function<void()> change);
    // Runs an edit of the main program item's uses clause; its page shows
    // the result, unsaved edits of the page kept. False when the edit failed.
    bool EditProgramUses(const std::function<bool()>& edit);
    // A project just made from its file: its desktop, history, panel and compile.
    void ShowOpenedProject();
    // The project's entries that did not read are named to the user.
    void WarnUnreadItems();
    TPageInfo* FindOrOpenUnitPage(const std::string& unit, const std::string& fileName);
    // What the open project asks of the window: its pages, panels and preferences.
    TIDEProjectSite ProjectSite();
    TIDEProjectStatePtr TakeProjectSnapshot();
    void SetDockWindowVisibility(TCustomAction& action);
    // Runs one closing step; what it raises is logged, never dropped, and
    // does not stop the other steps.
    void CloseStep(const char* what, const std::function<void()>& step);
    void CreateBuildActions();
    void CreateRunActions();
    void ConnectMessagesPanel();
    // Starts a program of a run; a program that is not there is logged.
    int StartRunArguments(const std::vector<std::string>& argv, const std::string& folder, bool pause,
                          std::shared_ptr<TRunProcess>* process = nullptr);
    void CreateDebugActions();
    void ReleaseDebugListener();
    void ClearExecutionLines(TFrameCustom* except = nullptr);

    TGlobalValues& globals_;
    IMainView& view_;
    IPrompt& prompt_;
    TDockingManager* docking_;
    std::vector<std::string> arguments_;

    std::unique_ptr<TNavigationManager> navigation_;
    std::unique_ptr<TPageInfoList> pages_;
    std::unique_ptr<TIDEProjectCompiler> projectCompiler_;
    std::unique_ptr<TIDEBackgroundCompilation> backgroundCompilation_;
    std::string temporaryOutputFolder_;
    std::optional<bool> lastBuildSucceeded_;
    std::unique_ptr<TPreviewWindow> preview_;
    // Debugging: the window's listener, the error texts waiting for their
    // dialog and those shown in this run, the browser a Chrome run started.
    zod::RefPtr<IDebuggerListener> debugListener_;
    std::deque<std::string> pendingErrors_;
    std::set<std::string> shownErrors_;
    bool showingError_ = false;
    // Without a debug layout a debugging run shows the debugger's views
    // itself, and hides them again when the run ends.
    bool debugViewsShown_ = false;
    std::shared_ptr<TRunProcess> runBrowser_;
    std::shared_ptr<TRunOutput> runOutput_ = std::make_shared<TRunOutput>();
    TServices services_;
    zod::RefPtr<IKeyboardShortcutManager> shortcuts_;
    std::unique_ptr<TIDEProject> project_;
    uint8_t stateFlags_ = 0;
    std::unique_ptr<TDropTarget> dropTarget_;
    // Revoked targets live until the next idle pass: a drop may revoke the
    // very target that is delivering it.
    std::vector<std::unique_ptr<TDropTarget>> revokedDropTargets_;
    TDockFrame* propertyInspector_ = nullptr;
    TDockFrame* messagesView_ = nullptr;
    TFrameCustom* welcomePage_ = nullptr;
    // Made at creation so that the form page's commands are known to the
    // shortcut manager before the keys load; never shown.
    TFrameCustom* hiddenDesigner_ = nullptr;

    std::string caption_;
    std::array<std::string, 4> status_;
    std::vector<std::string> tabs_;
    int tabIndex_ = -1;
    std::vector<std::string> unitSelector_;
    std::vector<std::string> layouts_;
    int layoutIndex_ = -1;
    TMenuItem* recentMenu_ = nullptr;
    std::string symbolInfo_;
    std::vector<std::string> pendingReloads_;
    std::map<std::string, int> pendingReloadGroups_;
    bool reloadTimerStarted_ = false;
    TTemporaryCopies compareCopies_;
    // Whether the view has the run-time library's index window (asked once).
    std::optional<bool> rtlIndexWindow_;
    bool saveAsStarted_ = false;
    // Temporary copies of viewed resources, removed with the window.
    struct TTemporaryFiles {
        std::vector<std::string> Files;
        ~TTemporaryFiles();
    } viewedCopies_;
    bool created_ = false;
    bool shown_ = false;
    bool activated_ = false;
    bool closed_ = false;
    bool destroyed_ = false;
};

} // namespace orvel
