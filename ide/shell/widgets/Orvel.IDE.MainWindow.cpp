/*
 * Builds the main window's Qt widgets and ties them to the TfrmMain object in main_, which holds
 * the logic. User input travels inwards: signals, key presses, drags and window events become
 * calls on main_, mostly through Guard, which hands exceptions to HandleException. State travels
 * outwards: main_ calls the IMainView methods, and TabsChanged and LayoutsChanged then read the
 * current lists back from it. The constructor's order matters, because the view methods use
 * widgets that the Build functions create. The flags shown_, closed_ and syncing_ keep repeated or
 * self-caused events from reaching the logic twice.
 */
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.FormPage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Dialog.About.h"
#include "Orvel.Widgets.EnterName.h"
#include "Orvel.Dialog.NewProject.h"
#include "Orvel.Widgets.Icons.h"
#include "Orvel.Widgets.ManageLayouts.h"
#include "Orvel.Widgets.ReloadChangedFiles.h"
#include "Orvel.Widgets.Pages.h"
#include "Orvel.Widgets.ProjectManager.h"

namespace orvel {

namespace {

// Passed to both saveState and restoreState. Qt refuses a state saved under another number, so
// raising it makes LoadDockLayout return false for older layout files.
constexpr int cLayoutVersion = 1;

// Takes the local paths out of a drag. Null data gives an empty list, and URLs that are not local
// files, such as a link dragged from a browser, are left out.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> names;
    if (!data) return names;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
    return names;
}

} // namespace

// The bridge and main_ come first, then the widgets, then the menus, and FormCreate runs last of
// these. The panels are looked up only after FormCreate, and one that is not found is skipped.
TMainWindowWidget::TMainWindowWidget(TGlobalValues& globals, std::vector<std::string> arguments)
    : globals_(globals), hosts_(this) {
    // Comes before the menus and buttons below, which fetch their icons as they are built.
    UseIconTheme();
    setObjectName("frmMain");
    setMinimumSize(790, 300);
    setDockNestingEnabled(true);
    // Qt delivers no drag or drop events to a widget that does not accept drops.
    setAcceptDrops(true);
    QFont f("Segoe UI");
    f.setPointSize(8);
    setFont(f);

    // The error callback reads main_ when it is called, not now, so the bridge can be made before
    // the logic exists.
    bridge_ = std::make_unique<TActionBridge>(this, [this](const std::exception& e) { main_->HandleException(e); });
    // The logic receives this window while its child widgets are still null pointers. They are
    // filled in by the Build calls that follow.
    main_ = std::make_unique<TfrmMain>(TMainWindowSite{&globals, this, std::move(arguments), nullptr});
    BuildEditorArea();
    BuildStatusBar();
    BuildToolbar();
    bridge_->BindMenuBar(menuBar(), main_->MainMenu);
    // The tab row's context menu handler reads pagesPop_ when the user clicks, so it may be set
    // after BuildEditorArea has connected that handler.
    pagesPop_ = bridge_->PopupMenu(main_->PagesPop, this);

    // From here on the logic may call back into the view: TabsChanged needs tabs_, CreatePage
    // needs frameLayout_ and LayoutsChanged needs layouts_, so the Build calls must stay above.
    main_->FormCreate();

    // The messages panel shows its pop-up menu.
    if (auto* messages = findChild<TMessagesFrame*>()) {
        QMenu* popup = bridge_->PopupMenu(main_->CompilerPop, messages);
        messages->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(messages, &QWidget::customContextMenuRequested, messages,
                [messages, popup](const QPoint& p) { popup->exec(messages->mapToGlobal(p)); });
    }
    // The project manager's tool bar and context menu are the window's commands.
    if (auto* manager = findChild<TProjectManagerWidget*>()) {
        // Pairs of action name and button caption. A null name stands for a separator, here as in
        // BuildToolbar.
        const std::pair<const char*, const char*> buttons[] = {
            {"ActionProjectNewUnit", "New Unit"}, {"ActionProjectNewForm", "New Form"},
            {"ActionProjectNewJScript", "New Script"}, {nullptr, nullptr},
            {"ActionProjectAddSource", "Add External Source(s)..."},
            {"ActionProjectAddResource", "Add Resource File(s)..."}, {nullptr, nullptr},
            {"ActionProjectDeleteUnit", "Remove"}, {nullptr, nullptr},
            {"ActionProjectViewSource", "View Source"}};
        for (auto [action, caption] : buttons) {
            if (!action) manager->ToolBar()->addSeparator();
            else manager->ToolBar()->addAction(bridge_->ButtonAction(main_->Action(action), caption));
        }
        QMenu* popup = bridge_->PopupMenu(main_->ProjectTreePopup, manager);
        manager->OnContextMenu = [popup](const QPoint& at) { popup->exec(at); };
        manager->OnError = [this](const std::exception& e) { main_->HandleException(e); };
    }
    // The filter sits on the application because key presses go to the focused child widget, where
    // the window's own handlers would see only what the child leaves over.
    qApp->installEventFilter(this);
    connect(&idle_, &QTimer::timeout, this, [this] { Guard([this] { main_->Idle(); }); });
    // In milliseconds, so the logic's Idle runs about four times a second while the event loop is
    // free.
    idle_.start(250);
}

// The timer and the key filter are stopped first, since both call into main_.
TMainWindowWidget::~TMainWindowWidget() {
    idle_.stop();
    qApp->removeEventFilter(this);
    // Commands and menus go before the logic that owns them.
    bridge_.reset();
    // The bridge is already gone, so menu and action changes made in here no longer reach any Qt
    // action. The bridge's destructor itself writes to those menus and actions, which is why it
    // could not wait until main_ was reset.
    main_->FormDestroy();
    main_.reset();
}

// Runs a call into the logic and reports a std::exception instead of letting it unwind through
// Qt's event loop. A caller that fetches a result through the lambda must set a default first,
// because the variable keeps that value when f throws.
void TMainWindowWidget::Guard(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        main_->HandleException(e);
    }
}

// ---------------------------------------------------------------------------
// Building

void TMainWindowWidget::BuildToolbar() {
    panelClassic_ = new QToolBar("PanelClassic", this);
    // saveState and restoreState recognise tool bars by object name, so changing it loses the
    // bar's place in stored layouts.
    panelClassic_->setObjectName("PanelClassic");
    panelClassic_->setMovable(false);
    panelClassic_->setFloatable(false);
    // Takes the bar out of the context menu that QMainWindow offers for its docks and tool bars.
    // SetToolbarVisible still shows and hides it.
    panelClassic_->toggleViewAction()->setVisible(false);
    auto* panel = new QWidget(panelClassic_);
    panel->setFixedHeight(96);

    auto* toolBarMain = new QToolBar(panel);
    toolBarMain->setObjectName("ToolBarMain");
    toolBarMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBarMain->setIconSize(QSize(16, 16));
    toolBarMain->setFixedHeight(36);
    const std::pair<const char*, const char*> buttons[] = {
        {"ActionFileNewProject", "New..."}, {"ActionFileOpenProject", "Open..."}, {"ActionFileSaveProject", "Save"},
        {"ActionFileCloseProject", "Close"}, {nullptr, nullptr},                  {"ActionToolsPreferences", "IDE Settings"},
        {nullptr, nullptr},                 {"ActionCompilerCompile", "Compile"}, {"ActionRunRun", "Execute"},
        {"ActionCompilerOptions", "Project options"}};
    for (auto [action, caption] : buttons) {
        if (!action) toolBarMain->addSeparator();
        else toolBarMain->addAction(bridge_->ButtonAction(main_->Action(action), caption));
    }

    auto* layoutLabel = new QLabel("Desktop layout:", panel);
    layouts_ = new QComboBox(panel);
    layouts_->setObjectName("ComboBoxLayouts");
    layouts_->setMinimumWidth(160);
    // activated is sent only for a choice by the user, so LayoutsChanged can refill the box
    // without triggering a layout change.
    connect(layouts_, &QComboBox::activated, this, [this](int index) {
        Guard([&] { main_->ComboBoxLayoutsChange(index); });
    });
    auto* manage = new QToolButton(panel);
    manage->setText("Manage");
    manage->setObjectName("ToolButtonEditLayouts");
    connect(manage, &QToolButton::clicked, this, [this] { Guard([this] { main_->ToolButtonEditLayoutsClick(); }); });

    auto* layoutsRow = new QHBoxLayout;
    auto* layoutsColumn = new QVBoxLayout;
    layoutsColumn->setSpacing(0);
    layoutsColumn->addWidget(layoutLabel);
    layoutsColumn->addWidget(layouts_);
    layoutsRow->addLayout(layoutsColumn);
    layoutsRow->addWidget(manage, 0, Qt::AlignBottom);
    layoutsRow->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(4, 2, 4, 2);
    column->addWidget(toolBarMain);
    column->addLayout(layoutsRow);
    // The component palette fills the rest of the panel.
    palette_ = new TFrameComponentPalette(panel);
    auto* panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(0, 0, 0, 0);
    panelRow->setSpacing(0);
    panelRow->addLayout(column);
    // The stretch factor of 1 gives the palette all the width that the button column does not
    // need.
    panelRow->addWidget(palette_, 1);
    panelClassic_->addWidget(panel);
    addToolBar(Qt::TopToolBarArea, panelClassic_);
}

void TMainWindowWidget::BuildEditorArea() {
    auto* mainPanel = new QWidget(this);
    mainPanel->setObjectName("PanelMain");
    tabRow_ = new QWidget(mainPanel);
    tabs_ = new QTabBar(tabRow_);
    tabs_->setObjectName("Pages");
    tabs_->setExpanding(false);
    tabs_->setDocumentMode(true);
    tabs_->setFixedHeight(22);
    tabs_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A tab dragged along the row: the window moves its page with it.
    tabs_->setMovable(true);
    // Qt has already moved the tab when this arrives, and the logic follows with the same two
    // indexes. Moves during TabsChanged are ignored, as they come from the logic itself.
    connect(tabs_, &QTabBar::tabMoved, this, [this](int from, int to) {
        if (syncing_) return;
        Guard([&] { main_->MoveTab(from, to); });
    });
    // Also sent when code adds, removes or selects tabs, hence the test of syncing_.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (!syncing_) Guard([&] { main_->SelectTab(index); });
    });
    connect(tabs_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // A right click selects the tab under the pointer first, so that the menu's commands apply
        // to it. On the empty part of the row tabAt gives -1: the selection stays and the menu
        // still opens.
        int index = tabs_->tabAt(p);
        if (index >= 0) Guard([&] { main_->SelectTab(index); });
        pagesPop_->exec(tabs_->mapToGlobal(p));
    });
    unitSelector_ = new QComboBox(tabRow_);
    unitSelector_->setObjectName("UnitSelector");
    unitSelector_->setFixedWidth(135);
    // The selector is filled from its own list, so its index need not be the tab's index. The
    // choice is matched to a tab by caption.
    connect(unitSelector_, &QComboBox::activated, this, [this](int index) {
        QString caption = unitSelector_->itemText(index);
        for (int i = 0; i < tabs_->count(); ++i)
            if (tabs_->tabText(i) == caption) Guard([&] { main_->SelectTab(i); });
    });
    auto* row = new QHBoxLayout(tabRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(tabs_, 1);
    row->addWidget(unitSelector_);

    frameHost_ = new QWidget(mainPanel);
    frameHost_->setObjectName("FrameHost");
    frameLayout_ = new QVBoxLayout(frameHost_);
    frameLayout_->setContentsMargins(2, 2, 2, 2);

    auto* layout = new QVBoxLayout(mainPanel);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(tabRow_);
    layout->addWidget(frameHost_, 1);
    mainPanel->setStyleSheet("#PanelMain { border: 1px solid #a0a0a0; }");
    setCentralWidget(mainPanel);
}

void TMainWindowWidget::BuildStatusBar() {
    // Needs one width for each element of status_, because the loop below runs to the size of
    // status_.
    const int widths[] = {200, 300, 50, 50};
    for (size_t i = 0; i < status_.size(); ++i) {
        status_[i] = new QLabel(this);
        status_[i]->setFixedWidth(widths[i]);
        statusBar()->addWidget(status_[i]);
    }
    status_[2]->setText("X:");
    status_[3]->setText("Y:");
}

// Finds a dock by its object name, which is expected to be the frame's class name. Gives null when
// there is no such dock, so callers have to test the result.
TfrmDockClient* TMainWindowWidget::Dock(const char* frameClass) const {
    return findChild<TfrmDockClient*>(frameClass);
}

// ---------------------------------------------------------------------------
// IMainView

void TMainWindowWidget::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

// Panels are numbered from 0 to 3. Any other index is ignored.
void TMainWindowWidget::SetStatusPanel(int index, const std::string& text) {
    if (index >= 0 && index < static_cast<int>(status_.size()))
        status_[static_cast<size_t>(index)]->setText(QString::fromStdString(text));
}

// Queued, so a command that asks for the close finishes and returns before closeEvent starts.
void TMainWindowWidget::RequestClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

// Lets painting, timers and queued calls run during long work. Clicks and keys are held back until
// later, so the user cannot start a second command in the middle of the first.
void TMainWindowWidget::ProcessMessages() {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// May be called from another thread: the call is posted to the thread this window lives in. It is
// queued even when the caller is already there, and Qt discards it if the window is destroyed
// first.
void TMainWindowWidget::QueueOnMainThread(std::function<void()> call) {
    QMetaObject::invokeMethod(this, [this, call = std::move(call)] { Guard(call); }, Qt::QueuedConnection);
}

// The page becomes a child of frameHost_, which owns it. Registered factories take precedence over
// the built-in pages, and a form page without a form factory falls back to a source page. Whatever
// a factory returns must also be a QWidget, since the layout receives it through a dynamic_cast.
TFrameCustom* TMainWindowWidget::CreatePage(TPageKind kind) {
    if (kind == TPageKind::Welcome) {
        TFrameCustom* page = WelcomePageFactory() ? WelcomePageFactory()(frameHost_) : new TWelcomePage(frameHost_);
        frameLayout_->addWidget(dynamic_cast<QWidget*>(page));
        return page;
    }
    TFramePlainText* page = nullptr;
    if (kind == TPageKind::Form && FormPageFactory()) page = FormPageFactory()(frameHost_);
    else page = SourcePageFactory() ? SourcePageFactory()(frameHost_) : new TPlainTextPage(frameHost_);
    // Only pages that implement TPageNotices report edits and caret moves. The callbacks are
    // stored in the page they point to.
    if (auto* notices = dynamic_cast<TPageNotices*>(page)) {
        notices->OnContentChanged = [this, page] { Guard([&] { main_->EditorContentChanged(page); }); };
        notices->OnCaretMoved = [this, page] {
            Guard([&] { main_->EditorStatusChanged(page, page->CaretX(), page->CaretY()); });
        };
    }
    frameLayout_->addWidget(dynamic_cast<QWidget*>(page));
    return page;
}

// Gives null without a form factory, whereas CreatePage would fall back to a text page, which is
// no use as a designer.
TFrameCustom* TMainWindowWidget::CreateHiddenDesigner() {
    return FormPageFactory() ? CreatePage(TPageKind::Form) : nullptr;
}

void TMainWindowWidget::DestroyPage(TFrameCustom* page) {
    auto* widget = dynamic_cast<QWidget*>(page);
    if (!widget) return;
    // A key in the page itself may close it: it goes once its event is done.
    widget->hide();
    // Taken out of the layout at once, so the remaining pages get the space before the widget is
    // deleted.
    frameLayout_->removeWidget(widget);
    widget->deleteLater();
}

// Makes the tab row match the logic's list, reusing tabs in place. With five tabs and three
// captions, tabs 4 and 3 are removed and 0 to 2 are relabelled.
void TMainWindowWidget::TabsChanged() {
    // Adding, removing and selecting tabs all emit currentChanged. Without the flag, half-updated
    // indexes would go back to the logic as if the user had picked them.
    syncing_ = true;
    const std::vector<std::string>& captions = main_->Tabs();
    while (tabs_->count() > static_cast<int>(captions.size())) tabs_->removeTab(tabs_->count() - 1);
    for (size_t i = 0; i < captions.size(); ++i) {
        QString caption = QString::fromStdString(captions[i]);
        if (static_cast<int>(i) < tabs_->count()) tabs_->setTabText(static_cast<int>(i), caption);
        else tabs_->addTab(caption);
        tabs_->setTabToolTip(static_cast<int>(i), QString::fromStdString(main_->TabHint(static_cast<int>(i))));
        tabs_->setTabIcon(static_cast<int>(i), SmallImageIcon(main_->TabImageIndex(static_cast<int>(i))));
    }
    tabs_->setCurrentIndex(main_->TabIndex());
    tabRow_->setVisible(main_->TabsVisible());
    unitSelector_->clear();
    for (const std::string& name : main_->UnitSelector()) unitSelector_->addItem(QString::fromStdString(name));
    if (main_->TabIndex() >= 0) unitSelector_->setCurrentText(tabs_->tabText(main_->TabIndex()));
    unitSelector_->setEnabled(main_->TabsVisible());
    syncing_ = false;
}

void TMainWindowWidget::LayoutsChanged() {
    layouts_->clear();
    for (const std::string& name : main_->Layouts()) layouts_->addItem(QString::fromStdString(name));
    layouts_->setCurrentIndex(main_->LayoutIndex());
}

TDockFrameClass TMainWindowWidget::ToolFrameClass(const std::string& className) {
    // The qualified name calls the free function. Without it this method would call itself.
    return orvel::ToolFrameClass(className);
}

// Returns true only if Qt accepted the state. The first line starting with "State=" decides; a
// file without one, or one that cannot be read, gives false.
bool TMainWindowWidget::LoadDockLayout(const std::string& fileName) {
    std::string text;
    try {
        if (!TryLoadTextFile(fileName, text)) return false;
    } catch (const std::exception&) {
        return false;
    }
    for (const QString& line : QString::fromStdString(text).split('\n')) {
        QString l = line.trimmed();
        if (!l.startsWith("State=")) continue;
        // Skips the 6 characters of "State=". The version is checked by restoreState against the
        // number stored inside the data, not against the file's "Version=" line.
        return restoreState(QByteArray::fromBase64(l.mid(6).toLatin1()), cLayoutVersion);
    }
    return false;
}

void TMainWindowWidget::SetWindowSize(int width, int height) {
    // A maximised or minimised window has to return to its normal state first for the new size to
    // show.
    showNormal();
    resize(width, height);
}

std::unique_ptr<IModalDialog> TMainWindowWidget::CreateLayoutsDialog(TManageLayouts& layouts) {
    return std::make_unique<TfrmManageLayouts>(this, layouts, [this](const std::exception& e) {
        main_->HandleException(e);
    });
}

std::unique_ptr<IModalDialog> TMainWindowWidget::CreateReloadDialog(TReloadChangedFiles& dialog) {
    return std::make_unique<TfrmReloadChangedFiles>(this, dialog);
}

std::unique_ptr<IModalDialog> TMainWindowWidget::CreateCompareDialog(TFileCompare& compare) {
    // If a modal dialog is already open, it becomes the owner, so that the compare window stacks
    // above it and not behind it.
    QWidget* owner = QApplication::activeModalWidget();
    return std::make_unique<TfrmFileCompare>(owner ? owner : this, compare);
}

// Fires once. The window is the timer's context object, so the call is dropped if the window is
// destroyed before the time is up.
void TMainWindowWidget::StartTimer(int ms, std::function<void()> call) {
    QTimer::singleShot(ms, this, [this, call = std::move(call)] { Guard(call); });
}

// Base64 contains no line breaks, so the binary state fits on the one line that LoadDockLayout
// looks for. A failed write is reported only by the false result.
bool TMainWindowWidget::SaveDockLayout(const std::string& fileName) {
    // An ini-style file with the window's arrangement of its docks.
    std::string text = "[Layout]\nVersion=" + std::to_string(cLayoutVersion) + "\nState=" +
                       saveState(cLayoutVersion).toBase64().toStdString() + "\n";
    try {
        SaveTextFile(fileName, text);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Places the docks from code, without a stored layout. It needs all five main docks and changes
// nothing if one is missing, while the debugger and macro docks are optional one by one.
void TMainWindowWidget::ApplyDefaultDockLayout() {
    TfrmDockClient* structure = Dock("TFrameUnitStructure");
    TfrmDockClient* snippets = Dock("TFrameSnippets");
    TfrmDockClient* inspector = Dock("TfrmPropertiesInspector");
    TfrmDockClient* manager = Dock("TFrameProjectManager");
    TfrmDockClient* messages = Dock("TFrameMessages");
    if (!structure || !snippets || !inspector || !manager || !messages) return;
    addDockWidget(Qt::RightDockWidgetArea, structure);
    tabifyDockWidget(structure, snippets);
    addDockWidget(Qt::LeftDockWidgetArea, manager);
    // Puts the inspector below the manager, which must already have its place because the split
    // divides that place.
    splitDockWidget(manager, inspector, Qt::Vertical);
    addDockWidget(Qt::BottomDockWidgetArea, messages);
    // The tool windows that only say what they will hold keep their places
    // but stay hidden, so the editor has the room: the unit structure,
    // snippets and debugger views.
    for (TfrmDockClient* d : {manager, inspector, messages}) d->show();
    for (TfrmDockClient* d : {structure, snippets}) d->hide();
    // The debugger's views and the macros tool bar wait, hidden, beside the messages.
    for (const char* name : {"TframDebuggerStack", "TframDebuggerScope", "TframDebuggerProperties", "TFrameMacros"}) {
        if (TfrmDockClient* d = Dock(name)) {
            addDockWidget(Qt::BottomDockWidgetArea, d);
            tabifyDockWidget(messages, d);
            d->hide();
        }
    }
    messages->raise();
    // The sizes are in pixels and are set last, once the docks are placed and the visible ones
    // shown.
    resizeDocks({manager}, {260}, Qt::Horizontal);
    resizeDocks({messages}, {200}, Qt::Vertical);
}

void TMainWindowWidget::SetToolbarVisible(bool visible) { panelClassic_->setVisible(visible); }
// Asks isHidden because isVisible is also false whenever the window itself is not shown.
bool TMainWindowWidget::IsToolbarVisible() const { return !panelClassic_->isHidden(); }

// The names tested here win over registered ones, so a factory registered under such a name is not
// used. An unknown name gives null, which the caller has to expect.
std::unique_ptr<IModalDialog> TMainWindowWidget::CreateDialog(const std::string& className) {
    if (className == "TfrmAbout") return std::make_unique<TfrmAbout>(this);
    if (className == TfrmEnterName::cClassName) return std::make_unique<TfrmEnterNameWidget>(this);
    if (className == cNewProjectDialog) return std::make_unique<TfrmNewProjectDialog>(this);
    // Without the tool windows ("TfrmRTLIndex"...) the start goes on without them.
    auto it = dialogs_.find(className);
    return it != dialogs_.end() ? it->second() : nullptr;
}

void TMainWindowWidget::SetClipboardText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

// Qt keeps override cursors on a stack, so each call with true needs one call with false. After
// two calls with true, a single false leaves the wait cursor on.
void TMainWindowWidget::SetWaitCursor(bool busy) {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

// Registering a class name again replaces its earlier factory.
void TMainWindowWidget::RegisterDialog(const std::string& className, TDialogFactory factory) {
    if (factory) dialogs_[className] = std::move(factory);
    else dialogs_.erase(className);
}

// ---------------------------------------------------------------------------
// Placement: kept per user (not in the shared data folder), as the window
// was when it closed.

std::string TMainWindowWidget::PlacementFileName() {
    // No separator is added, so the folder string has to end with one.
    return TGlobalFiles::GetUserConfigFolder() + "frmMain.placement";
}

// A failure is only logged, so it cannot stop the window from closing.
void TMainWindowWidget::SavePlacement() {
    std::string text = "[frmMain]\nMaximized=" + std::string(isMaximized() ? "TRUE" : "FALSE") +
                       "\nGeometry=" + saveGeometry().toBase64().toStdString() + "\n";
    try {
        std::error_code ec;
        // The error code is left unread: if the folder could not be made, the write below fails
        // and that error is logged.
        std::filesystem::create_directories(TGlobalFiles::GetUserConfigFolder(), ec);
        SaveTextFile(PlacementFileName(), text);
    } catch (const std::exception& e) {
        globals_.Log().Error(std::string("The window's placement could not be saved: ") + e.what());
    }
}

// Starts from maximised, so a missing file or missing line leads there. "Maximized=false" becomes
// "FALSE", which is not in the list, and the window opens with the restored geometry instead.
void TMainWindowWidget::ShowWithPlacement() {
    std::string text;
    bool maximized = true;
    try {
        if (TryLoadTextFile(PlacementFileName(), text)) {
            for (const QString& line : QString::fromStdString(text).split('\n')) {
                QString l = line.trimmed();
                if (l.startsWith("Geometry=")) restoreGeometry(QByteArray::fromBase64(l.mid(9).toLatin1()));
                if (l.startsWith("Maximized="))
                    maximized = QStringList{"TRUE", "YES", "Y"}.contains(l.mid(10).toUpper());
            }
        }
    } catch (const std::exception&) {
        // An unreadable placement: the window starts maximised.
    }
    if (!maximized) {
        show();
        return;
    }
    // Without a window manager "maximised" means nothing: take the screen.
    setGeometry(screen()->availableGeometry());
    showMaximized();
}

// ---------------------------------------------------------------------------
// Events

void TMainWindowWidget::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events come again whenever the window is hidden and shown, but FormShow must run only
    // for the first.
    if (shown_) return;
    shown_ = true;
    Guard([this] { main_->FormShow(); });
}

void TMainWindowWidget::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The event is sent both when the window gains and when it loses activation; only the gain
    // counts.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Guard([this] { main_->FormActivate(); });
}

void TMainWindowWidget::closeEvent(QCloseEvent* event) {
    // A window can be asked to close again after it has closed. The second time it agrees without
    // another query or another FormClose.
    if (closed_) {
        event->accept();
        return;
    }
    // Stays true if FormCloseQuery throws, so an error in the query is reported but does not keep
    // the window open.
    bool canClose = true;
    Guard([&] { canClose = main_->FormCloseQuery(); });
    if (!canClose) {
        event->ignore();
        return;
    }
    Guard([this] { main_->FormClose(); });
    // Saved before the event is accepted, while the window is still on screen in the state to be
    // remembered.
    SavePlacement();
    closed_ = true;
    idle_.stop();
    event->accept();
}

// Accepting here is what makes Qt send the move and drop events that follow. The logic's drop
// target sees the file names and decides.
void TMainWindowWidget::dragEnterEvent(QDragEnterEvent* event) {
    TDropTarget* target = main_->DropTarget();
    if (target && target->DragEnter(DroppedFiles(event->mimeData())) == TDropEffect::Copy) event->acceptProposedAction();
    else event->ignore();
}

void TMainWindowWidget::dragMoveEvent(QDragMoveEvent* event) {
    TDropTarget* target = main_->DropTarget();
    if (target && target->DragOver() == TDropEffect::Copy) event->acceptProposedAction();
    else event->ignore();
}

void TMainWindowWidget::dropEvent(QDropEvent* event) {
    if (TDropTarget* target = main_->DropTarget()) {
        std::vector<std::string> names = DroppedFiles(event->mimeData());
        event->acceptProposedAction();
        Guard([&] { target->Drop(names); });
    }
}

// Qt offers a key press to several objects in turn, such as the native window, the focused widget
// and its parents, and the filter sees each delivery. Acting at one of them keeps a shortcut from
// running twice. Returning true swallows the key, so a handled shortcut does not also type into
// the editor.
bool TMainWindowWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || closed_) return false;
    // Keys of this window only, seen once (at the widget that has the focus),
    // and not while a dialog or a menu is up.
    QWidget* focus = QApplication::focusWidget();
    if (watched != (focus ? static_cast<QObject*>(focus) : this)) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    TShortCut shortCut = QtKeyToShortCut(key->keyCombination());
    // Stays false if the dispatch throws before giving a result, and the key then goes on to the
    // focused widget.
    bool handled = false;
    Guard([&] { handled = main_->DispatchShortCut(shortCut); });
    return handled;
}

} // namespace orvel
