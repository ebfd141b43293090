/*
 * Shows a run's output page in an embedded web view, together with its source, the serving address
 * as a QR code and a console. The model holds the state: ModelChanged copies it into the widgets,
 * and the user's choices go back as model calls or preferences. Script dialogs leave the page
 * through TPreviewPage to the prompt interface, console messages to the model, and queued log
 * lines reach the console box by a timer. While filling_ is set, the handlers ignore widget
 * signals caused by the code itself. Closing blanks the page, saves the preferences and tells the
 * model.
 */
#include "Orvel.Window.ChromiumBrowser.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QTextBlock>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include <qrencode.h>

#include "Orvel.Browser.Engine.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Widgets.Icons.h"

namespace orvel {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// "http://host:port", as dialogs are titled.
std::string OriginText(const QUrl& origin) { return origin.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString(); }

// Counts both the empty address and "about:blank" as no page, since a view reports either one
// depending on whether it was ever given an address.
bool IsBlank(const QUrl& url) { return url.isEmpty() || url.toString().toLower() == "about:blank"; }

} // namespace

// ---------------------------------------------------------------------------
// The page

TPreviewPage::TPreviewPage(IPrompt& prompt, QObject* parent) : QWebEnginePage(parent), prompt_(prompt) {}

// Replaces the web engine's own alert box with the prompt interface; the title names the page's
// origin, so the user sees who is speaking.
void TPreviewPage::javaScriptAlert(const QUrl& origin, const QString& message) {
    prompt_.MessageDlg({message.toStdString(), OriginText(origin), TMsgDlgType::mtWarning, mbOK});
}

// The script sees true only for OK; every other way of ending the dialog counts as a refusal.
bool TPreviewPage::javaScriptConfirm(const QUrl& origin, const QString& message) {
    return prompt_.MessageDlg({message.toStdString(), OriginText(origin), TMsgDlgType::mtConfirmation,
                               static_cast<TMsgDlgButtons>(mbOK | mbCancel)}) == mrOk;
}

// The default value is the starting text of the input. On cancel the result stays untouched and
// the return value false makes the script's prompt() give null.
bool TPreviewPage::javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                                    QString* result) {
    std::string value = defaultValue.toStdString();
    if (!prompt_.InputQuery(OriginText(origin), message.toStdString(), value)) return false;
    *result = Q(value);
    return true;
}

// Passes on the text and line alone; level and source name are dropped. Messages from the blank
// page are left out, as they do not belong to a run.
void TPreviewPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                            const QString&) {
    if (IsBlank(url())) return;
    emit ConsoleMessage(message, line);
}

// ---------------------------------------------------------------------------
// The QR code

TQRCodeView::TQRCodeView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 200);
    setObjectName("QRCode");
}

// Stores the text only; the code is encoded anew in each paint, so no bitmap has to follow the
// widget's size.
void TQRCodeView::SetText(const QString& text) {
    text_ = text;
    update();
}

void TQRCodeView::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    // Version 0 lets the library choose the smallest symbol that holds the text. The 8-bit mode
    // takes the UTF-8 bytes as they are, and level M can restore roughly 15 percent of damaged
    // data.
    QRcode* code = QRcode_encodeString(text_.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    // Encoding fails, for one, when the text is too long for a symbol; the widget then stays
    // unpainted.
    if (!code) return;
    // Scanners need a light border of four modules around the symbol, so it is counted into the
    // size on both sides.
    const int quiet = 4;
    const int modules = code->width + 2 * quiet;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    double s, dx = 0, dy = 0;
    // The shorter side sets the module size and the longer one is split evenly. For a symbol of 25
    // modules in a 200 by 300 widget, modules is 33, s is about 6.06 and dy is (300 - 200) / 2 =
    // 50.
    if (width() < height()) {
        s = static_cast<double>(width()) / modules;
        dy = (height() - modules * s) * 0.5;
    } else {
        s = static_cast<double>(height()) / modules;
        dx = (width() - modules * s) * 0.5;
    }
    // The library stores one byte per module, row after row. Its lowest bit is set for a dark
    // module; the other bits tell the module's role and must be masked off.
    for (int r = 0; r < code->width; ++r)
        for (int c = 0; c < code->width; ++c)
            if (code->data[r * code->width + c] & 1) {
                double x = (c + quiet) * s + dx, y = (r + quiet) * s + dy;
                // The extra half pixel makes neighbouring modules overlap slightly, because a
                // fractional module size would otherwise leave thin light lines between them.
                painter.fillRect(QRectF(x, y, s + 0.5, s + 0.5), Qt::black);
            }
    QRcode_free(code);
}

// ---------------------------------------------------------------------------
// The window

TfrmChromeBrowser::TfrmChromeBrowser(TPreviewWindow& model, IPrompt& prompt)
    : QMainWindow(nullptr), model_(model), prompt_(prompt) {
    setObjectName("frmChromeBrowser");
    setWindowTitle("Browser");
    setMinimumSize(600, 700);
    resize(800, 800);
    // A window of its own on the task bar, which never keeps the program
    // running once the main window closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    // Collects log lines for 100 ms, so that a burst of messages is appended in one go. LogQueued
    // starts it and FlushConsole empties the queue.
    tmrConsoleLogQueue_ = new QTimer(this);
    tmrConsoleLogQueue_->setInterval(100);
    tmrConsoleLogQueue_->setSingleShot(true);
    connect(tmrConsoleLogQueue_, &QTimer::timeout, this, &TfrmChromeBrowser::FlushConsole);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, central);
    pageControl_ = new QTabWidget(splitter);
    pageControl_->setObjectName("PageControl");
    BuildBrowserTab();
    BuildSourceTab();
    BuildServerTab();
    auto* consoleBox = new QWidget(splitter);
    auto* consoleLayout = new QVBoxLayout(consoleBox);
    consoleLayout->setContentsMargins(0, 0, 0, 0);
    consoleLayout->addWidget(new QLabel("Console output:", consoleBox));
    memoConsole_ = new QPlainTextEdit(consoleBox);
    consoleLayout->addWidget(memoConsole_);
    BuildConsole();
    splitter->addWidget(pageControl_);
    splitter->addWidget(consoleBox);
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
    setCentralWidget(central);
    // Has to follow BuildSourceTab, because the search actions are attached to edSource_ here and
    // now.
    BuildActions();

    status_ = new QLabel("Server idle", this);
    status_->setObjectName("StatusText");
    statusBar()->addWidget(status_, 1);
    // Connected after the tabs were added: adding the first tab already changes the current index,
    // and TabChanged would run in a half-built window.
    connect(pageControl_, &QTabWidget::currentChanged, this, &TfrmChromeBrowser::TabChanged);

    // The last place, else where the window manager puts a new window.
    const auto& place = model_.Preferences().Browser.Position;
    // The current size goes in as the starting value, and the result is raised to the window's
    // minimum below, so a small stored size cannot shrink it.
    int32_t left = 0, top = 0, w = width(), h = height();
    place.ApplyTo(left, top, w, h);
    resize(std::max(w, 600), std::max(h, 700));
    if (place.Left && place.Top) move(left, top);
    // Comes last, as it writes to the tabs, the status label, the source editor and the QR code,
    // which must all exist by now.
    ModelChanged();
}

TfrmChromeBrowser::~TfrmChromeBrowser() {
    // From here on LogQueued returns at once, so a message arriving during the teardown does not
    // start the timer again.
    destroying_ = true;
    // A window closed earlier has stored these values in closeEvent; one still visible has not, so
    // they go into the preferences here.
    if (isVisible()) {
        model_.Preferences().Browser.ViewModel = edViewModel_->currentText().toStdString();
        StorePlacement();
    }
    // The inspected page lets go of the tools page first, since that page belongs to the tools
    // view and dies with it.
    if (devTools_ && page_) page_->setDevToolsPage(nullptr);
    // The view goes before its page.
    delete devTools_;
    devTools_ = nullptr;
    // View and page also have Qt parents, which would delete them in an order of their own.
    // Deleting them by hand fixes the order, and a deleted child leaves its parent's list, so
    // nothing is freed twice.
    delete browser_;
    browser_ = nullptr;
    delete page_;
    page_ = nullptr;
}

void TfrmChromeBrowser::BuildActions() {
    auto* bar = addToolBar("tbrControl");
    bar->setObjectName("tbrControl");
    bar->setMovable(false);

    auto* menu = new QMenu(this);
    menu->setObjectName("PopWebKit");
    // An action group is exclusive by default, so checking one of the two modes unchecks the
    // other.
    auto* group = new QActionGroup(this);
    auto* accelerated = menu->addAction("Use hardware acceleration");
    accelerated->setObjectName("acWebKitAcellerated");
    auto* normal = menu->addAction("Use software rendering");
    normal->setObjectName("acWebKitNormal");
    for (QAction* a : {accelerated, normal}) {
        a->setCheckable(true);
        a->setStatusTip("Takes full effect at the next start");
        group->addAction(a);
    }
    const bool software = model_.Preferences().Browser.SoftwareRendering;
    (software ? normal : accelerated)->setChecked(true);
    // The canvas setting changes at once, while the preference is kept for the next start, where
    // the Chromium switches are set from the settings given to PrepareWebEngine.
    auto choose = [this](bool soft) {
        model_.Preferences().Browser.SoftwareRendering = soft;
        browser_->settings()->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, !soft);
        browser_->update();
    };
    // The triggered signal comes from a user's choice and not from setChecked, so showing the
    // stored mode does not count as choosing it.
    connect(accelerated, &QAction::triggered, this, [choose] { choose(false); });
    connect(normal, &QAction::triggered, this, [choose] { choose(true); });
    auto* webkit = new QToolButton(bar);
    webkit->setObjectName("acEditWebKit");
    webkit->setText("Webkit");
    webkit->setMenu(menu);
    webkit->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(webkit);

    auto* showFiles = bar->addAction("Show files");
    showFiles->setObjectName("acShowFiles");
    connect(showFiles, &QAction::triggered, this, [this] { ShellExplore(model_.RootFolder()); });
    auto* openInBrowser = bar->addAction("Open in browser");
    openInBrowser->setObjectName("acOpenInBrowser");
    connect(openInBrowser, &QAction::triggered, this, [this] { model_.OpenInBrowser(); });

    auto* spacer = new QWidget(bar);
    // An empty widget that takes all spare width, which pushes the screenshot button to the right
    // end of the bar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    auto* screenshot = bar->addAction(ThemeIcon("camera-photo"), "Screenshot");
    screenshot->setObjectName("acScreenshot");
    connect(screenshot, &QAction::triggered, this, &TfrmChromeBrowser::Screenshot);

    auto* devTools = new QAction("Developer Tools", this);
    devTools->setObjectName("acDevTools");
    devTools->setCheckable(true);
    devTools->setShortcut(Qt::Key_F12);
    connect(devTools, &QAction::toggled, this, &TfrmChromeBrowser::ToggleDevTools);
    auto* devToolsChrome = new QAction("Developer Tools (Chrome)", this);
    devToolsChrome->setObjectName("acDevToolsChrome");
    devToolsChrome->setShortcut(Qt::CTRL | Qt::Key_F12);
    connect(devToolsChrome, &QAction::triggered, this, &TfrmChromeBrowser::OpenDevToolsInChromium);
    auto* gotoLine = new QAction("Goto Line", this);
    gotoLine->setObjectName("acGotoLine");
    gotoLine->setShortcut(Qt::ALT | Qt::Key_G);
    connect(gotoLine, &QAction::triggered, this, &TfrmChromeBrowser::GotoLine);
    auto* find = new QAction("&Find...", this);
    find->setObjectName("acFind");
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] { FindText(false); });
    auto* findFirst = new QAction("F&ind First", this);
    findFirst->setObjectName("acFindFirst");
    connect(findFirst, &QAction::triggered, this, [this] {
        // The search starts at the cursor, so it is put at the top first. Without a remembered
        // text FindText asks for one and then searches from the same place.
        edSource_->setCursorPosition(0, 0);
        if (findText_.isEmpty()) FindText(false);
        else edSource_->findFirst(findText_, false, false, false, true);
    });
    auto* findNext = new QAction("Find &Next", this);
    findNext->setObjectName("acFindNext");
    findNext->setShortcut(Qt::Key_F3);
    connect(findNext, &QAction::triggered, this, [this] { FindText(true); });
    // These actions are not on the tool bar. Adding them to the window is what makes their
    // shortcuts work, and FindAction finds them as its children.
    for (QAction* a : {devTools, devToolsChrome, gotoLine, find, findFirst, findNext}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    // The editor's context menu is now built from the actions added to it, in place of its
    // built-in menu; they are the same objects as the window's, shortcuts included.
    edSource_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QAction* a : {find, findFirst, findNext, gotoLine}) edSource_->addAction(a);
}

void TfrmChromeBrowser::BuildBrowserTab() {
    tabBrowser_ = new QWidget(pageControl_);
    tabBrowser_->setObjectName("tabBrowser");
    auto* layout = new QVBoxLayout(tabBrowser_);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel("Layout model:", tabBrowser_));
    edViewModel_ = new QComboBox(tabBrowser_);
    edViewModel_->setObjectName("edViewModel");
    edViewModel_->setMaximumWidth(300);
    // ApplyViewModel treats index 0 as "no fixed size", so the model's first entry has to be the
    // unrestricted layout. The index signal is connected further down, so filling the list does
    // not apply anything yet.
    for (const std::string& item : model_.ViewModels()) edViewModel_->addItem(Q(item));
    row->addWidget(edViewModel_, 1);
    auto* reload = new QPushButton("Reload", tabBrowser_);
    reload->setObjectName("acReloadBrowser");
    row->addWidget(reload);
    row->addStretch(1);
    layout->addLayout(row);

    browserSplitter_ = new QSplitter(Qt::Vertical, tabBrowser_);
    scrollBox_ = new QScrollArea(browserSplitter_);
    scrollBox_->setObjectName("ScrollBox");
    // The content widget follows the visible area but never goes below its minimum size.
    // ApplyViewModel sets that minimum to the chosen layout, which brings up the scroll bars when
    // the area is smaller.
    scrollBox_->setWidgetResizable(true);
    scrollContent_ = new QWidget();
    // The browser sits in no layout, so the window watches the content's resize events and places
    // the browser itself in CenterBrowser.
    scrollContent_->installEventFilter(this);
    scrollBox_->setWidget(scrollContent_);
    browser_ = new QWebEngineView(scrollContent_);
    browser_->setObjectName("Browser");
    // The window is the parent, not the view, so the view does not delete the page with itself;
    // the destructor does that in its own order.
    page_ = new TPreviewPage(prompt_, this);
    QWebEngineSettings* settings = page_->settings();
    // Pages stay in their origin: no reading of local files or other sites.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled,
                           !model_.Preferences().Browser.SoftwareRendering);
    browser_->setPage(page_);
    browser_->setUrl(QUrl("about:blank"));
    connect(page_, &TPreviewPage::ConsoleMessage, this, &TfrmChromeBrowser::ConsoleMessage);
    connect(browser_, &QWebEngineView::loadFinished, this, [this] {
        // Lets keys reach a freshly loaded page without a click; the blank page and a hidden
        // window do not take the focus.
        if (!IsBlank(browser_->url()) && isVisible()) browser_->setFocus();
    });
    browserSplitter_->addWidget(scrollBox_);
    layout->addWidget(browserSplitter_, 1);

    connect(edViewModel_, &QComboBox::currentIndexChanged, this, [this] {
        // ModelChanged and TabChanged set filling_ while they work, so a selection they make is
        // not taken for the user's.
        if (!filling_) ApplyViewModel();
    });
    connect(reload, &QPushButton::clicked, this, [this] { browser_->reload(); });
    pageControl_->addTab(tabBrowser_, "Browser");
}

void TfrmChromeBrowser::BuildSourceTab() {
    tabSource_ = new QWidget(pageControl_);
    tabSource_->setObjectName("tabSource");
    auto* layout = new QVBoxLayout(tabSource_);
    edSource_ = new QsciScintilla(tabSource_);
    edSource_->setObjectName("edSource");
    edSource_->setReadOnly(true);
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    edSource_->setFont(font);
    // The output page: HTML with its script and style sheets inside.
    auto* lexer = new QsciLexerHTML(edSource_);
    // The default font alone does not reach the lexer's styles; setFont without a style number
    // sets it for all of them.
    lexer->setDefaultFont(font);
    lexer->setFont(font);
    edSource_->setLexer(lexer);
    // A text margin instead of the built-in line numbers, because ModelChanged writes the numbers
    // itself with leading zeros.
    edSource_->setMarginType(0, QsciScintilla::TextMargin);
    edSource_->setMarginsFont(font);
    layout->addWidget(edSource_);
    pageControl_->addTab(tabSource_, "Source code");
}

void TfrmChromeBrowser::BuildServerTab() {
    tabQR_ = new QWidget(pageControl_);
    tabQR_->setObjectName("tabQR");
    auto* layout = new QVBoxLayout(tabQR_);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel("Serving:", tabQR_));
    cbxServerAddress_ = new QComboBox(tabQR_);
    cbxServerAddress_->setObjectName("cbxServerAddress");
    row->addWidget(cbxServerAddress_, 1);
    layout->addLayout(row);
    serverNote_ = new QLabel(tabQR_);
    serverNote_->setWordWrap(true);
    layout->addWidget(serverNote_);
    qrCode_ = new TQRCodeView(tabQR_);
    layout->addWidget(qrCode_, 1);
    connect(cbxServerAddress_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Clearing the list reports index -1, and refilling it selects entries; neither is a
        // choice by the user. The index passed on is the position in the model's list of
        // addresses, from which the box was filled.
        if (filling_ || index < 0) return;
        model_.ChangeAdapter(index);
    });
    pageControl_->addTab(tabQR_, "Server");
}

void TfrmChromeBrowser::BuildConsole() {
    memoConsole_->setObjectName("MemoConsole");
    memoConsole_->setReadOnly(true);
    memoConsole_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    memoConsole_->setFont(font);
    QPalette palette = memoConsole_->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, QColor(0x00, 0xff, 0x00));
    memoConsole_->setPalette(palette);
    memoConsole_->setStyleSheet("QPlainTextEdit { background: black; color: lime; }");
    memoConsole_->setPlainText("Javascript console");
    memoConsole_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memoConsole_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu lives on the stack: exec returns once it is closed, and its actions go with it.
        QMenu menu(this);
        menu.setObjectName("LogPop");
        menu.addAction("&Clear", memoConsole_, &QPlainTextEdit::clear);
        menu.addAction("&Ignore Message", this, &TfrmChromeBrowser::IgnoreMessage);
        menu.addAction("Cl&ear Ignored Message List", this, [this] { model_.ClearIgnoredMessages(); });
        menu.exec(memoConsole_->mapToGlobal(at));
    });
}

void TfrmChromeBrowser::IgnoreMessage() {
    QTextCursor cursor = memoConsole_->textCursor();
    // A selection wins; without one the whole line at the text cursor is taken, and an empty line
    // adds nothing to the list.
    QString text = cursor.hasSelection() ? cursor.selectedText() : cursor.block().text();
    if (!text.isEmpty()) model_.AddIgnoredMessage(text.toStdString());
}

// Searches the window's children at every depth, so actions inside the menu are found too. The
// names are those set in BuildActions; an unknown one gives null.
QAction* TfrmChromeBrowser::FindAction(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

QString TfrmChromeBrowser::StatusText() const { return status_->text(); }

int TfrmChromeBrowser::RemoteDebuggingPort() const { return WebEngineRemoteDebuggingPort(); }

void TfrmChromeBrowser::ShowView() {
    // For a window already open behind others show() does nothing, so it is raised and activated
    // as well.
    show();
    raise();
    activateWindow();
}

void TfrmChromeBrowser::HideView() {
    // Goes through close() and not hide(), so that closeEvent stores the settings and tells the
    // model. A window already hidden is left alone, which keeps ViewClosed from being called
    // again.
    if (isVisible()) close();
}

void TfrmChromeBrowser::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A spontaneous event comes from the window system, such as restoring a minimized window, and
    // keeps the console. A show by the program starts with a fresh one.
    if (!event->spontaneous()) memoConsole_->setPlainText("Javascript console");
}

void TfrmChromeBrowser::closeEvent(QCloseEvent* event) {
    // Layout and placement have to be in the preferences before Save writes them.
    model_.Preferences().Browser.ViewModel = edViewModel_->currentText().toStdString();
    BlankPage();
    StorePlacement();
    try {
        model_.Preferences().Save();
    } catch (const std::exception& e) {
        // A failed save is reported but does not keep the window open: the model still hears of
        // the closing and the event is accepted.
        prompt_.ShowError(e.what());
    }
    model_.ViewClosed();
    event->accept();
}

void TfrmChromeBrowser::StorePlacement() {
    // The frame's corner, as move() takes it back.
    const QPoint at = pos();
    // The position includes the frame while width and height do not, which matches what move() and
    // resize() expect in the constructor.
    model_.Preferences().Browser.Position.StoreFrom(at.x(), at.y(), width(), height());
}

void TfrmChromeBrowser::ModelChanged() {
    // Hiding tabs and refilling the address box send change signals; with the flag set TabChanged
    // and the address handler return at once, so the model is not changed by its own update.
    filling_ = true;
    const unsigned tabs = model_.VisibleTabs();
    pageControl_->setTabVisible(pageControl_->indexOf(tabBrowser_), tabs & pvBrowser);
    pageControl_->setTabVisible(pageControl_->indexOf(tabSource_), tabs & pvSource);
    pageControl_->setTabVisible(pageControl_->indexOf(tabQR_), tabs & pvServer);
    // Every active tab other than the server's and the source's falls back to the browser.
    QWidget* active = model_.ActiveTab() == pvServer ? tabQR_ : model_.ActiveTab() == pvSource ? tabSource_ : tabBrowser_;
    status_->setText(Q(model_.Status()));

    QString source = Q(model_.OutputSource());
    // Setting the text would throw away the cursor and the scroll position, so the editor is
    // touched only when the source really differs.
    if (edSource_->text() != source) {
        edSource_->setReadOnly(false);
        edSource_->setText(source);
        edSource_->setReadOnly(true);
        const int lines = edSource_->lines();
        const int digits = static_cast<int>(QString::number(lines).size());
        for (int i = 0; i < lines; ++i) edSource_->setMarginText(i, QString("%1").arg(i + 1, digits, 10, QChar('0')),
                                     QsciScintillaBase::STYLE_LINENUMBER);
        edSource_->setMarginWidth(0, QString(digits + 1, '0'));
    }

    cbxServerAddress_->clear();
    for (const std::string& a : model_.ServerAddresses()) cbxServerAddress_->addItem(Q(a));
    const int chosen = model_.ChosenAddress();
    cbxServerAddress_->setCurrentIndex(chosen);
    serverNote_->setText(Q(model_.ServerNote()));
    serverNote_->setVisible(!model_.ServerNote().empty());
    // An index outside the list means no address is being served; the code is then cleared and
    // hidden.
    const bool serving = chosen >= 0 && chosen < cbxServerAddress_->count();
    qrCode_->SetText(serving ? cbxServerAddress_->itemText(chosen) : QString());
    qrCode_->setVisible(serving);
    // Must be reset before the tab is switched below, as TabChanged does nothing while it is set.
    filling_ = false;

    // Each run opens on its own tab; later changes leave the user's choice.
    if (shownRun_ != model_.RunNumber()) {
        shownRun_ = model_.RunNumber();
        // Switching the tab runs TabChanged by its signal. When the browser tab is already in
        // front no signal comes, so it is called directly; otherwise a new run would get neither
        // its page nor its layout.
        if (pageControl_->currentWidget() != active) pageControl_->setCurrentWidget(active);
        else if (active == tabBrowser_) TabChanged(pageControl_->currentIndex());
    }
}

void TfrmChromeBrowser::TabChanged(int) {
    if (filling_ || pageControl_->currentWidget() != tabBrowser_) return;
    // Only the internal browser's run loads the page by itself.
    if (model_.ExecuteType() != 1 && IsBlank(browser_->url()) && !model_.StartAddress().empty())
        LoadPage(model_.StartAddress());
    // Blocks the box's own signal, so that the layout is applied once, by the call below, whether
    // or not the index changes.
    filling_ = true;
    // A stored name that is no longer in the list gives -1 and falls back to the first entry.
    int index = edViewModel_->findText(Q(model_.Preferences().Browser.ViewModel));
    edViewModel_->setCurrentIndex(index < 0 ? 0 : index);
    filling_ = false;
    ApplyViewModel();
}

void TfrmChromeBrowser::LoadPage(const std::string& address) {
    if (address.empty()) return;
    browser_->load(QUrl(Q(address)));
}

void TfrmChromeBrowser::BlankPage() {
    if (!browser_ || IsBlank(browser_->url())) return;
    // Abandons a load still under way before the blank page replaces it, which also ends the old
    // page's scripts.
    browser_->stop();
    browser_->setUrl(QUrl("about:blank"));
}

// A running timer is not restarted: that would put off the output for as long as messages keep
// coming. So a line waits about 100 ms for its turn, not longer with each new one.
void TfrmChromeBrowser::LogQueued() {
    if (destroying_) return;
    // Appending waits for the timer: no nested event loop runs here.
    if (!tmrConsoleLogQueue_->isActive()) tmrConsoleLogQueue_->start();
}

void TfrmChromeBrowser::FlushConsole() {
    for (const std::string& line : model_.TakeLogQueue()) memoConsole_->appendPlainText(Q(line));
}

void TfrmChromeBrowser::ConsoleMessage(const QString& message, int line) {
    // The model sees the message first and decides by its answer whether the source view jumps to
    // the line.
    if (model_.ConsoleMessage(message.toStdString(), line)) GotoSourceLine(line);
}

void TfrmChromeBrowser::GotoSourceLine(int line) {
    if (line < 1) return;
    edSource_->setCursorPosition(line - 1, 0);
    edSource_->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE,
                             std::max(0, line - 1 - static_cast<int>(edSource_->SendScintilla(
                                                        QsciScintillaBase::SCI_LINESONSCREEN)) / 2));
}

void TfrmChromeBrowser::SetViewModel(const QString& text) {
    int index = edViewModel_->findText(text);
    edViewModel_->setCurrentIndex(index < 0 ? 0 : index);
    // Selecting the index that is already current sends no signal, so the layout is applied here
    // in any case; after a real change this merely repeats it with the same result.
    ApplyViewModel();
}

void TfrmChromeBrowser::ApplyViewModel() {
    scrollBox_->horizontalScrollBar()->setValue(0);
    scrollBox_->verticalScrollBar()->setValue(0);
    // No value means the browser fills the area: for the first entry, and for a name the model
    // gives no size for.
    viewSize_ = edViewModel_->currentIndex() <= 0 ? std::nullopt
                                                  : model_.ViewSize(edViewModel_->currentText().toStdString());
    if (viewSize_) {
        browser_->setFixedSize(viewSize_->first, viewSize_->second);
        // Keeps the content at least as large as the layout, so a smaller window scrolls the page
        // and does not squeeze it.
        scrollContent_->setMinimumSize(viewSize_->first, viewSize_->second);
    } else {
        // A fixed size sets both minimum and maximum, so both have to be lifted before the browser
        // can follow the area again.
        browser_->setMinimumSize(0, 0);
        browser_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        scrollContent_->setMinimumSize(0, 0);
    }
    CenterBrowser();
    if (scrollBox_->isVisible()) scrollBox_->setFocus();
}

void TfrmChromeBrowser::CenterBrowser() {
    const QSize area = scrollContent_->size();
    if (!viewSize_) {
        browser_->setGeometry(0, 0, area.width(), area.height());
        return;
    }
    // Centred along each side where there is room: a 320 by 480 layout in an 800 by 600 area goes
    // to 400 - 160 = 240 and 300 - 240 = 60. A side larger than the area starts at 0, since a
    // negative position could not be scrolled to.
    const int w = viewSize_->first, h = viewSize_->second;
    browser_->move(w < area.width() ? area.width() / 2 - w / 2 : 0, h < area.height() ? area.height() / 2 - h / 2 : 0);
}

bool TfrmChromeBrowser::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed; it still goes on to the base class and to the content widget.
    if (watched == scrollContent_ && event->type() == QEvent::Resize) CenterBrowser();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmChromeBrowser::ToggleDevTools(bool on) {
    // The tools view is made at the first use and then kept, so later toggles just show or hide
    // it. It becomes the splitter's second widget, hence index 1 below.
    if (!devTools_) {
        devTools_ = new QWebEngineView(browserSplitter_);
        devTools_->setObjectName("DevTools");
        browserSplitter_->addWidget(devTools_);
        browserSplitter_->setCollapsible(1, false);
    }
    if (on) {
        page_->setDevToolsPage(devTools_->page());
        devTools_->show();
        const int total = browserSplitter_->height();
        // The tools get 200 pixels and the page the rest: with a height of 700 and a handle of 5
        // that is 495. A very low splitter gives the page 0, not a negative size.
        browserSplitter_->setSizes({std::max(0, total - 200 - browserSplitter_->handleWidth()), 200});
    } else {
        // Detached first, so that the tools stop inspecting the page before their view is blanked
        // and hidden.
        page_->setDevToolsPage(nullptr);
        devTools_->setUrl(QUrl("about:blank"));
        devTools_->hide();
    }
}

QString TfrmChromeBrowser::ChromiumProgram() const {
    const std::string& named = model_.Preferences().Browser.ChromiumProgram;
    // A program named in the preferences may be a path or a bare name looked up in PATH. When it
    // is not found the result is empty, without trying the usual names below, so the user hears
    // about the setting.
    if (!TrimBlanks(named).empty()) {
        QString program = Q(TrimBlanks(named));
        if (QFileInfo(program).isExecutable()) return program;
        return QStandardPaths::findExecutable(program);
    }
    // The order is the preference: the first of these names found in PATH wins.
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty()) return found;
    }
    return {};
}

void TfrmChromeBrowser::OpenDevToolsInChromium() {
    const int port = RemoteDebuggingPort();
    QString program = ChromiumProgram();
    if (program.isEmpty()) {
        prompt_.ShowMessage("Chromium was not found. Install it, or name its program in the preferences "
                            "(Browser, ChromiumProgram).");
        return;
    }
    // A port of 0 means that remote debugging was never set up, so there is no server to ask.
    if (port <= 0) return;
    const QString page = browser_->url().toString();
    // The debugging server names each page's developer tools in its list;
    // it answers on this thread, so the list is read without waiting here.
    auto* socket = new QTcpSocket(this);
    // The handlers run after this function has returned, so the reply and the done flag are shared
    // between their copies.
    auto buffer = std::make_shared<QByteArray>();
    auto finished = std::make_shared<bool>(false);
    // Without the page in the list, the list itself links to every page's tools.
    auto finish = [this, socket, buffer, finished, program, port, page] {
        // Several events can end the request: a complete reply, a disconnect, an error or the
        // timeout. The first one opens the browser and the rest stop here.
        if (*finished) return;
        *finished = true;
        QString address = QString("http://127.0.0.1:%1/").arg(port);
        // The JSON body begins after the empty line that ends the HTTP headers, four bytes past
        // the match. With no body the address stays that of the list.
        if (const qsizetype body = buffer->indexOf("\r\n\r\n"); body >= 0) {
            const QJsonArray targets = QJsonDocument::fromJson(buffer->mid(body + 4)).array();
            for (const QJsonValue& target : targets) {
                const QJsonObject t = target.toObject();
                // Matches by the page's address, so of several pages showing the same one the
                // first is taken. The tools path must start with "/", because it is appended to
                // this server's host and port; a full address would not fit there.
                if (t.value("type").toString() == "page" && t.value("url").toString() == page &&
                    t.value("devtoolsFrontendUrl").toString().startsWith('/')) {
                    address = QString("http://127.0.0.1:%1").arg(port) + t.value("devtoolsFrontendUrl").toString();
                    break;
                }
            }
        }
        // This runs inside one of the socket's own signals, so the socket must outlive the call;
        // the event loop deletes it afterwards.
        socket->deleteLater();
        if (!QProcess::startDetached(program, {address}))
            prompt_.ShowMessage("Failed to start " + program.toStdString());
    };
    // "Connection: close" asks the server to hang up after its reply, so the disconnect serves as
    // a second sign that the list is complete.
    connect(socket, &QTcpSocket::connected, socket, [socket, port] {
        socket->write(QString("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nConnection: close\r\n\r\n")
                          .arg(port)
                          .toLatin1());
    });
    connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, finish] {
        *buffer += socket->readAll();
        const qsizetype body = buffer->indexOf("\r\n\r\n");
        // The reply may arrive in pieces. Cut-off JSON does not parse as an array, so each piece
        // is a new try, and finish runs as soon as the list is whole.
        if (body >= 0 && QJsonDocument::fromJson(buffer->mid(body + 4)).isArray()) finish();
    });
    connect(socket, &QTcpSocket::disconnected, socket, finish);
    connect(socket, &QTcpSocket::errorOccurred, socket, finish);
    // Limits the wait to five seconds. The socket is the context object, so the timer's call is
    // dropped when the socket is already gone.
    QTimer::singleShot(5000, socket, finish);
    socket->connectToHost("127.0.0.1", static_cast<quint16>(port));
}

bool TfrmChromeBrowser::SaveScreenshot(const QString& fileName) {
    QImage image = browser_->grab().toImage();
    const bool bitmap = fileName.endsWith(".bmp", Qt::CaseInsensitive);
    // Writes to a temporary file and replaces the target only in commit(), so a failed save leaves
    // an existing screenshot as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!image.save(&file, bitmap ? "BMP" : "PNG")) {
        file.cancelWriting();
        return false;
    }
    // The final replacement can fail too, so its result is the method's result.
    return file.commit();
}

void TfrmChromeBrowser::Screenshot() {
    TFileDialogRequest request;
    request.Save = true;
    request.Title = "Save Screenshot as...";
    request.Filter = "Portable Network Graphic (*.png)|*.png|Bitmap (*.bmp)|*.bmp";
    request.DefaultExt = ".png";
    request.FileName = "Screenshot.png";
    request.ConfirmOverwrite = true;
    if (!prompt_.PromptForFileName(request)) return;
    QString name = Q(request.FileName);
    // A name typed without an extension gets the one of the chosen filter. Filters count from 1,
    // so 2 is the bitmap entry. SaveScreenshot then picks the format by this extension.
    if (QFileInfo(name).suffix().isEmpty()) name += request.FilterIndex == 2 ? ".bmp" : ".png";
    if (!SaveScreenshot(name)) prompt_.ShowError("Cannot write the screenshot " + name.toStdString());
}

void TfrmChromeBrowser::FindText(bool next) {
    if (next && !findText_.isEmpty()) {
        // findNext continues the last search and fails when there is none or it has run out; a new
        // search with the remembered text then starts at the cursor and wraps around.
        if (!edSource_->findNext()) edSource_->findFirst(findText_, false, false, false, true);
        return;
    }
    std::string text = findText_.toStdString();
    // The last text is offered for editing. Cancelling or clearing it leaves the remembered one
    // unchanged for Find Next.
    if (!prompt_.InputQuery("Find", "Text to find:", text) || text.empty()) return;
    findText_ = Q(text);
    // The flags stand for plain text instead of a regular expression, case ignored, parts of words
    // allowed, and wrapping at the end.
    edSource_->findFirst(findText_, false, false, false, true);
}

void TfrmChromeBrowser::GotoLine() {
    int line = 0, index = 0;
    edSource_->getCursorPosition(&line, &index);
    int chosen = line + 1;
    // When set, this callback replaces the plain input box; it gets the current line counted from
    // 1 and returns false on cancel.
    if (AskGotoLine) {
        if (!AskGotoLine(line + 1, chosen)) return;
    } else {
        std::string text = std::to_string(line + 1);
        if (!prompt_.InputQuery("Go to Line Number", "Enter new line number:", text)) return;
        try {
            chosen = std::stoi(text);
        } catch (const std::exception&) {
            return;
        }
    }
    GotoSourceLine(chosen);
}

} // namespace orvel
