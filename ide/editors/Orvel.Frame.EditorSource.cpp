/*
 * Builds and runs one source page: a main Scintilla editor beside a minimap copy, with a toolbar
 * above and a notes panel below. Text enters through SetText, and later edits arrive in
 * OnModified, which shifts the per-line flags in lineStates_, repaints the markers, reports the
 * change and schedules a minimap sync. The flags are the source of truth for the breakpoint,
 * compiled, modified and saved marks, which RefreshMarkers rebuilds from them. Settings, message
 * lists and navigation come from the shared EditorServices table, whose hooks may be unset. Mouse
 * and key events pass through eventFilter, which drives hover hints, Ctrl links and minimap
 * clicks.
 */
#include "Orvel.Frame.EditorSource.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QCollator>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Editors.PairMatcher.h"
#include "Orvel.Editors.Position.h"
#include "Orvel.Editors.Utf16.h"
#include "Orvel.IDE.Interfaces.h"
#include "Orvel.IDE.Refactor.h"
#include "Orvel.IDE.UnitScanner.h"
#include "Orvel.Common.Utils.h"
#include "zodDebugger.h"

namespace orvel {

namespace {

using SB = QsciScintillaBase;

// Markers of the icon margin (0), the line backgrounds, the bar margin (2)
// and the bookmarks (in the icon margin).
enum {
    mkCompiled = 0,
    mkBreakpointActive,
    mkBreakpointPassive,
    mkExecution,
    mkModified = 5,
    mkSaved,
    // The five line colours must stay contiguous, 10 to 14. The constructor defines them in one
    // loop, UpdateCaretLine tests them with a five-bit mask, and RefreshMessageMarks adds 0, 1 or
    // 2 to mkLineHint to choose between hint, warning and error.
    mkLineBreakpointActive = 10,
    mkLineBreakpointPassive,
    mkLineHint,
    mkLineWarning,
    mkLineError,
    mkBookmark0 = 15, // to mkBookmark0 + 9
};
// Markers of the minimap: the main editor's visible band, and bookmark
// lines over it.
enum { mkMapBand = 15, mkMapBookmark };
// Indicators of message words and of the Ctrl link.
enum { inHint = 8, inWarning, inError, inLink };
constexpr int gutterStyle = SB::STYLE_LINENUMBER;
// The height of the notes caption bar. It is also the least height of the notes panel and, while
// the notes are hidden, its greatest, so the Hide/Show button stays reachable in both states.
constexpr int cNotesHeadHeight = 30;

// The compiled-line mark: a short tick, as the gutter's line ticks.
QImage CompiledTick() {
    QImage image(12, 8, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(3, 3, 7, 2), QColor(0, 110, 230));
    return image;
}

// A bookmark's mark: its number on a small tag.
QImage BookmarkImage(int id) {
    QImage image(16, 14, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(170, 130, 0));
    painter.setBrush(QColor(255, 226, 120));
    painter.drawRoundedRect(QRectF(2.5, 0.5, 12, 13), 2, 2);
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 128));
    painter.drawText(QRect(2, 0, 14, 14), Qt::AlignCenter, QString::number(id));
    return image;
}

QColor color(int32_t value) { return ColorFromValue(value); }
// A colour as Scintilla takes it (0xBBGGRR), system colours resolved.
long sciColour(int32_t value) { return static_cast<long>(ValueFromColor(ColorFromValue(value))); }

} // namespace

// One table is shared by all pages and built on the first call. The hooks that need the IDE look
// up IDEService() each time they run, so the table may be built before that service exists;
// without a service, Program returns false and the others do nothing. Hooks not set here start
// empty, so test them before calling.
TEditorServices& EditorServices() {
    static TEditorServices services = [] {
        TEditorServices s;
        s.Program = [](zod::RefPtr<zod::IzodProgram>& program) {
            return IDEService() && IDEService()->GetCompiledProgram(program, false);
        };
        s.ShowSymbolInfo = [](const std::string& text) {
            if (IDEService()) IDEService()->ShowSymbolInfo(text);
        };
        s.GotoUnitLocation = [](const std::string& unit, int column, int line, const std::string& fileName) {
            if (IDEService()) IDEService()->GotoUnitLocation(unit, column, line, fileName, true);
        };
        s.AskResourceStringName = [](const QString& text, QString& name) { return AskResourceStringName(text, name); };
        return s;
    }();
    return services;
}

// ---------------------------------------------------------------------------
// Construction

TfrmEditorSource::TfrmEditorSource(QWidget* parent, THighlighterKind kind) : QWidget(parent), kind_(kind) {
    // The order of construction matters. The widgets come first, then the lexers and preferences
    // that act on them, then the timers and connections, and last the actions and line states.
    // ApplyPreferences runs here before hoverTimer_ and pairMatcher_ exist, which is why it tests
    // both for null.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    notesSplitter_ = new QSplitter(Qt::Vertical, this);
    notesSplitter_->setHandleWidth(6);
    outer->addWidget(notesSplitter_);

    auto* source = new QWidget(notesSplitter_);
    auto* sourceLayout = new QVBoxLayout(source);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(0);
    toolbar_ = new QToolBar(source);
    toolbar_->setFixedHeight(30);
    sourceLayout->addWidget(toolbar_);
    sourceSplitter_ = new QSplitter(Qt::Horizontal, source);
    sourceLayout->addWidget(sourceSplitter_, 1);

    // A QSplitter numbers its children in order of creation, so the minimap is pane 0 and the
    // editor pane 1. The stretch factor, the {138, 800} sizes, SetMiniMapVisible and the
    // splitterMoved handler rely on that order.
    minimap_ = new QsciScintilla(sourceSplitter_);
    editor_ = new QsciScintilla(sourceSplitter_);
    sourceSplitter_->setStretchFactor(1, 1);
    sourceSplitter_->setCollapsible(1, false);
    sourceSplitter_->setSizes({138, 800});

    // The minimap: a tiny read-only copy without gutter, caret or scroll bars.
    minimap_->setReadOnly(true);
    minimap_->setMarginWidth(0, 0);
    minimap_->setMarginWidth(1, 0);
    minimap_->setMarginWidth(2, 0);
    minimap_->setCaretWidth(0);
    // SyncMiniMap edits this copy again and again, and without this each of those edits would pile
    // up in an undo history that the read-only minimap has no use for.
    minimap_->SendScintilla(SB::SCI_SETUNDOCOLLECTION, 0L);
    minimap_->SendScintilla(SB::SCI_SETHSCROLLBAR, 0L);
    minimap_->SendScintilla(SB::SCI_SETVSCROLLBAR, 0L);
    minimap_->SendScintilla(SB::SCI_SETZOOM, -7L); // about 4 pixels high
    minimap_->setSelectionBackgroundColor(Qt::transparent);
    minimap_->viewport()->setCursor(Qt::ArrowCursor);
    minimap_->setMinimumWidth(0);
    // Mouse events go to the viewport of a scroll area, not to the control itself, so the filter
    // has to sit there to turn a click on the map into a jump in the main editor.
    minimap_->viewport()->installEventFilter(this);
    // The minimap is a control of its own with its own marker numbers, so 15 and 16 here do not
    // collide with bookmarks 0 and 1 of the main editor.
    minimap_->markerDefine(QsciScintilla::Background, mkMapBand);
    minimap_->markerDefine(QsciScintilla::Background, mkMapBookmark);
    minimap_->setMarkerBackgroundColor(QColor(0xC0, 0x80, 0x80), mkMapBookmark);

    // The main editor.
    editor_->setUtf8(true);
    editor_->setAutoIndent(true);
    editor_->setTabWidth(2);
    editor_->setIndentationsUseTabs(false);
    editor_->setTabIndents(true);
    editor_->setCaretLineVisible(true);
    // With tracking on, Scintilla widens the scroll range to the longest line it has displayed but
    // does not shrink it below the starting value. Starting at 1 keeps short files from scrolling
    // sideways through empty space.
    editor_->SendScintilla(SB::SCI_SETSCROLLWIDTH, 1L);
    editor_->SendScintilla(SB::SCI_SETSCROLLWIDTHTRACKING, 1L);
    editor_->SendScintilla(SB::SCI_SETMULTIPLESELECTION, 0L);
    // Turns off Scintilla's own dwell notifications; hovering is timed by hoverTimer_ instead.
    editor_->SendScintilla(SB::SCI_SETMOUSEDWELLTIME, SB::SC_TIME_FOREVER);
    editor_->setMarginType(0, QsciScintilla::SymbolMargin);
    editor_->setMarginWidth(0, 18);
    unsigned bookmarkMask = 0;
    for (int id = 0; id < 10; ++id) bookmarkMask |= 1u << (mkBookmark0 + id);
    // Markers 10 to 14 are left out of every margin mask on purpose: Scintilla draws a marker that
    // no margin shows as a background over the whole line. The ten bookmark bits run from 15 to
    // 24, which makes bookmarkMask 0x1FF8000 and stays below the fold markers that start at 25.
    editor_->setMarginMarkerMask(0, static_cast<int>((1u << mkCompiled) | (1u << mkBreakpointActive) |
                                                     (1u << mkBreakpointPassive) | (1u << mkExecution) | bookmarkMask));
    editor_->setMarginSensitivity(0, true);
    editor_->setMarginType(1, QsciScintilla::TextMarginRightJustified);
    editor_->setMarginWidth(1, 34);
    editor_->setMarginMarkerMask(1, 0);
    editor_->setMarginSensitivity(1, true);
    editor_->setMarginType(2, QsciScintilla::SymbolMargin);
    editor_->setMarginWidth(2, 3);
    editor_->setMarginMarkerMask(2, (1 << mkModified) | (1 << mkSaved));
    editor_->SendScintilla(SB::SCI_SETMARGINLEFT, 0UL, 3L);
    // Through QScintilla's own definitions: it adds only markers it allocated.
    editor_->markerDefine(CompiledTick(), mkCompiled);
    editor_->markerDefine(QsciScintilla::Circle, mkBreakpointActive);
    editor_->markerDefine(QsciScintilla::Circle, mkBreakpointPassive);
    editor_->markerDefine(QsciScintilla::RightArrow, mkExecution);
    editor_->markerDefine(QsciScintilla::FullRectangle, mkModified);
    editor_->markerDefine(QsciScintilla::FullRectangle, mkSaved);
    editor_->setMarkerBackgroundColor(QColor(Qt::yellow), mkModified);
    editor_->setMarkerBackgroundColor(QColor(0, 255, 0), mkSaved);
    for (int m = mkLineBreakpointActive; m <= mkLineError; ++m) editor_->markerDefine(QsciScintilla::Background, m);
    for (int id = 0; id < 10; ++id) {
        editor_->markerDefine(BookmarkImage(id), mkBookmark0 + id);
    }
    // A handle of -1 means that the bookmark is not set. A column is stored beside the handle
    // because a Scintilla marker belongs to a line and knows no column.
    bookmarkHandles_.fill(-1);
    bookmarkColumns_.fill(1);
    for (int i : {inHint, inWarning, inError}) {
        // A straight box at full opacity, drawn under the text, acts as a solid background for the
        // word, so the letters stay readable on top of it.
        editor_->SendScintilla(SB::SCI_INDICSETSTYLE, i, SB::INDIC_STRAIGHTBOX);
        editor_->SendScintilla(SB::SCI_INDICSETALPHA, i, 255L);
        editor_->SendScintilla(SB::SCI_INDICSETUNDER, i, 1L);
    }
    editor_->SendScintilla(SB::SCI_INDICSETSTYLE, inLink, SB::INDIC_PLAIN);
    // Keys the frame's commands take over from the control.
    for (long key : {long('/') | (SB::SCMOD_CTRL << 16), long(SB::SCK_UP) | ((SB::SCMOD_CTRL | SB::SCMOD_SHIFT) << 16),
                     long(SB::SCK_DOWN) | ((SB::SCMOD_CTRL | SB::SCMOD_SHIFT) << 16),
                     long(SB::SCK_UP) | ((SB::SCMOD_ALT | SB::SCMOD_SHIFT) << 16),
                     long(SB::SCK_DOWN) | ((SB::SCMOD_ALT | SB::SCMOD_SHIFT) << 16),
                     long('L') | ((SB::SCMOD_CTRL | SB::SCMOD_SHIFT) << 16)})
        editor_->SendScintilla(SB::SCI_CLEARCMDKEY, key);
    // Without tracking, Qt sends move events only while a button is held, and neither the hover
    // timer nor the Ctrl link would follow a free mouse.
    editor_->viewport()->setMouseTracking(true);
    // Two filters are needed: the viewport receives the mouse events, while the editor itself
    // receives keys, focus changes and resizes. The eventFilter method tells them apart by the
    // watched object.
    editor_->viewport()->installEventFilter(this);
    editor_->installEventFilter(this);

    // The notes panel.
    notesPanel_ = new QWidget(notesSplitter_);
    auto* notesLayout = new QVBoxLayout(notesPanel_);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    auto* head = new QWidget(notesPanel_);
    head->setFixedHeight(cNotesHeadHeight);
    auto* headLayout = new QHBoxLayout(head);
    auto* caption = new QLabel("File Notes", head);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    notesButton_ = new QPushButton("Hide", head);
    headLayout->addWidget(caption);
    headLayout->addStretch(1);
    headLayout->addWidget(notesButton_);
    notes_ = new QPlainTextEdit(notesPanel_);
    notes_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    notesLayout->addWidget(head);
    notesLayout->addWidget(notes_, 1);
    notesSplitter_->setStretchFactor(0, 1);
    notesSplitter_->setStretchFactor(1, 0);
    // The source never folds away, whatever size the page has when the
    // notes are shown or hidden.
    notesSplitter_->setCollapsible(0, false);
    notesSplitter_->setCollapsible(1, false);
    notesPanel_->setMinimumHeight(cNotesHeadHeight);
    connect(notesButton_, &QPushButton::clicked, this, [this] { SetNotesVisible(!GetNotesVisible()); });
    // Text put in by a load, or changes during destruction, must not mark the project as changed.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        if (destroying_ || loading_) return;
        if (TOrvelProjectFile* item = ProjectFile()) item->Project().Changed();
    });

    SetHighlighter(kind);
    ApplyPreferences();

    // Bit 0 of GetFeatures() switches pair matching on, and only for Pascal pages. Slot 0 takes
    // the bracket pairs and slot 1 the keyword pairs.
    if (kind == THighlighterKind::Pascal && GetFeatures() & 1) {
        pairMatcher_ = std::make_unique<TSynEditPairMatcher>();
        pairMatcher_->SetByIndex(0, SourceBracketPairs);
        pairMatcher_->SetByIndex(1, SourceKeywordPairs);
        pairMatcher_->SetSynEdit(editor_);
    }

    // Single shot and restarted by each mouse move, so HoverTick runs once, after the mouse has
    // rested for the whole interval.
    hoverTimer_ = new QTimer(this);
    hoverTimer_->setSingleShot(true);
    hoverTimer_->setInterval(EditorServices().HoverIntervalMs);
    connect(hoverTimer_, &QTimer::timeout, this, &TfrmEditorSource::HoverTick);
    // Minimap refresh: at once after an edit, then at most every 250 ms
    // while edits go on.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(250);
    connect(refreshTimer_, &QTimer::timeout, this, [this] {
        if (!refreshPending_) {
            refreshTimer_->stop();
            return;
        }
        refreshPending_ = false;
        SyncMiniMap();
    });

    connect(editor_, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int, int linesAdded, int, int, int, int, int) {
                OnModified(position, type, linesAdded);
            });
    connect(editor_, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) {
        // The gutter shows full numbers only on some lines, the caret's among them, so its texts
        // go stale on a caret move as well as on a scroll. The minimap below needs work only when
        // the top line has moved.
        RefreshGutterText();
        if (minimapVisible_ && minimapTopLine_ != editor_->firstVisibleLine()) {
            minimapTopLine_ = editor_->firstVisibleLine();
            int onScreen = static_cast<int>(editor_->SendScintilla(SB::SCI_LINESONSCREEN));
            int mapOnScreen = static_cast<int>(minimap_->SendScintilla(SB::SCI_LINESONSCREEN));
            // Scrolls the map so that the visible band sits in its middle. With the top line at
            // 300, 40 editor lines and 240 map lines on screen, the map starts at 300 - 200 / 2 =
            // 200, which leaves 100 lines above the band and 100 below. Near the start of the text
            // the result is held at 0.
            minimap_->setFirstVisibleLine(std::max(0, minimapTopLine_ - (mapOnScreen - onScreen) / 2));
            RefreshMiniMapMarks();
        }
    });
    // A typed "." compiles at once, so that completion after it sees a fresh program.
    connect(editor_, &QsciScintillaBase::SCN_CHARADDED, this, [this](int ch) {
        if (ch == '.' && !destroying_ && kind_ == THighlighterKind::Pascal && IDEService())
            IDEService()->RequestBackgroundCompile();
    });
    connect(editor_, &QsciScintilla::cursorPositionChanged, this, [this](int, int) {
        UpdateCaretLine();
        if (!destroying_ && OnCaretMoved) OnCaretMoved();
    });
    connect(editor_, &QsciScintilla::marginClicked, this, [this](int, int line, Qt::KeyboardModifiers) {
        // QScintilla counts lines from 0, while breakpoints and lineStates_ count from 1.
        if (Debugger()) ToggleBreakpoint(line + 1);
    });
    // Dragging the minimap shut or open turns it off or on in every page.
    connect(sourceSplitter_, &QSplitter::splitterMoved, this, [this] {
        // The signal comes repeatedly during a drag, and a mere change of width stops at the next
        // test. Only a step between zero and nonzero width goes on. If the window's action runs,
        // it takes over the switch; otherwise this page alone is switched.
        bool open = sourceSplitter_->sizes().value(0) > 0;
        if (open == minimapVisible_) return;
        TCustomAction* view = EditorServices().WindowAction ? EditorServices().WindowAction("ActionViewMiniMap") : nullptr;
        if (view && view->Execute()) return;
        SetMiniMapVisible(open);
    });

    BuildActions();
    BuildToolBar();
    InitLineState();
    // In step with the window's View > MiniMap, where there is a window.
    if (TCustomAction* view = EditorServices().WindowAction ? EditorServices().WindowAction("ActionViewMiniMap") : nullptr)
        SetMiniMapVisible(view->Checked());
    hide();
}

TfrmEditorSource::~TfrmEditorSource() {
    // Set before anything is taken apart, so that handlers still firing during destruction return
    // early.
    destroying_ = true;
    if (shortcutManager_) {
        shortcutManager_->UnregisterActions(commands_);
        shortcutManager_->UnregisterMenu(contextMenu_, "Editor");
        shortcutManager_->UnregisterEditor(editor_);
    }
    // The matcher works on editor_, so it is dropped while that control still exists.
    pairMatcher_.reset();
    // The editors outlive the members: they must not keep the lexers or call back.
    editor_->disconnect(this);
    sourceSplitter_->disconnect(this);
    editor_->setLexer(nullptr);
    minimap_->setLexer(nullptr);
}

// Both controls are detached before the lexer members are assigned, because the assignment
// destroys the old lexers and a control would otherwise hold a dangling pointer. Each control gets
// a lexer of its own, since a QsciLexer is tied to one editor. Bracket and keyword matching ends
// when the page stops being Pascal.
void TfrmEditorSource::SetHighlighter(THighlighterKind kind) {
    kind_ = kind;
    const THighlighterScheme& scheme = EditorServices().Scheme;
    editor_->setLexer(nullptr);
    minimap_->setLexer(nullptr);
    lexer_ = scheme.CreateLexer(kind);
    minimapLexer_ = scheme.CreateLexer(kind);
    editor_->setLexer(lexer_.get());
    minimap_->setLexer(minimapLexer_.get());
    if (kind != THighlighterKind::Pascal && pairMatcher_) pairMatcher_.reset();
}

// Looks an action up by the name given in BuildActions and returns null for an unknown one, so
// callers must test the result.
QAction* TfrmEditorSource::Action(const char* name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

// Most commands come from one table, and the local add() turns each row into a QAction that is
// attached to this page and filed in actions_ under its name. The surround and bookmark actions
// are generated in loops through the same add().
void TfrmEditorSource::BuildActions() {
    struct Def {
        const char* name;
        const char* caption;
        const char* shortcut;
        std::function<void()> run;
    };
    // Makes one handler for each kind of proposal. The closure keeps the bare pointer and not a
    // copy of the text, so pass string literals only.
    auto proposal = [this](const char* which) {
        return [this, which] {
            if (EditorServices().ShowProposal) EditorServices().ShowProposal(editor_, which);
        };
    };
    // acGotoInterface keeps only Ctrl+Shift+Up: Ctrl+A belongs to Select All.
    const std::vector<Def> defs = {
        {"acOpenFileAtCursor", "Open file at cursor", "Ctrl+Return",
         [this] {
             int line = 0, index = 0;
             editor_->getCursorPosition(&line, &index);
             QString word = editor_->wordAtLineIndex(line, index);
             if (!word.isEmpty() && EditorServices().GotoUnitLocation)
                 EditorServices().GotoUnitLocation(word.toStdString(), 1, 1, std::string());
         }},
        {"acKeywordProposal", "Keyword proposal", "Ctrl+Space", proposal("complete")},
        {"acParameterInfo", "Parameter Info", "Ctrl+Shift+Space", proposal("parameters")},
        {"acCodeTemplate", "Code Template", "", proposal("template")},
        {"acSortLines", "Sort Lines", "", [this] { SortLines(); }},
        {"acSwitchComment", "Switch Comment", "Ctrl+/", [this] { SwitchComment(); }},
        {"acGotoInterface", "Go to Interface", "Ctrl+Shift+Up", [this] { GotoSection(false); }},
        {"acGotoImplementation", "Go to Implementation", "Ctrl+Shift+Down", [this] { GotoSection(true); }},
        {"acGoTo", "Go to line number...", "Alt+G",
         [this] {
             // A GoToLine service, where set, replaces the plain input dialog, which limits the
             // entry to 1 up to LineCount().
             if (EditorServices().GoToLine) {
                 EditorServices().GoToLine(editor_);
                 return;
             }
             bool ok = false;
             int line = QInputDialog::getInt(this, "Go to line number", "Line:", CaretY(), 1, LineCount(), 1, &ok);
             if (ok) ShowLine(1, line);
         }},
        {"ActionInsertFromFile", "Insert file...", "Ctrl+K, Ctrl+R",
         [this] {
             QString name = QFileDialog::getOpenFileName(
                 this, "Insert file", QString(),
                 "Text file (*.txt);;Pascal code (*.pas);;Include file (*.inc);;JavaScript (*.js)");
             if (!name.isEmpty()) editor_->replaceSelectedText(QString::fromStdString(LoadTextFile(name.toStdString())));
         }},
        {"ActionWriteToFile", "Write selected text to file...", "Ctrl+K, Ctrl+W",
         [this] {
             if (!editor_->hasSelectedText()) return;
             QString name = QFileDialog::getSaveFileName(this, "Write selected text to file");
             if (!name.isEmpty()) SaveTextFile(name.toStdString(), editor_->selectedText().toStdString());
         }},
        {"acSelectionStart", "Go to selection start", "Ctrl+Q, Ctrl+B", [this] { CaretToSelection(false); }},
        {"acSelectionEnd", "Go to selection end", "Ctrl+Q, Ctrl+K", [this] { CaretToSelection(true); }},
        {"acCopySelection", "Copy selection to caret", "Ctrl+K, Ctrl+C", [this] { CopySelectionToCaret(); }},
        {"acReplaceSelection", "Replace selection", "Ctrl+K, Ctrl+V",
         [this] {
             if (editor_->hasSelectedText()) editor_->replaceSelectedText(editor_->selectedText());
         }},
        {"acFormatKeywords", "Format &Keywords", "", [this] { FormatKeywords(); }},
        {"acNormalize", "&Normalize", "", [this] { Normalize(); }},
        {"acRename", "Rename", "F2", [this] { Rename(); }},
        // The control's own auto-completion key (column selection stays on Alt).
        {"acClassCompletion", "Class completion", "Ctrl+Shift+C", [this] { ClassCompletion(); }},
        {"acMoveDown", "Move down", "Shift+Alt+Down", [this] { MoveLines(true); }},
        {"acMoveUp", "Move up", "Shift+Alt+Up", [this] { MoveLines(false); }},
        {"acToggleBreakpoint", "acToggleBreakpoint", "F5",
         [this] {
             if (Debugger()) ToggleBreakpoint(CaretY());
         }},
        {"acExtractResourceString", "Extract Resource String", "Ctrl+Shift+L", [this] { ExtractResourceString(); }},
        {"acSelectLine", "Select line", "Ctrl+K, Ctrl+L", [this] { SelectLine(); }},
        {"acDeleteSelection", "Delete selection", "Ctrl+K, Ctrl+Y", [this] { editor_->removeSelectedText(); }},
    };
    // The captions and names run in parallel, and their index is the tag handed to Surround(). Tag
    // 5, for example, is acSurroundRepeat with "repeat ... until ?;". A new entry needs both
    // arrays, the loop bound and Surround() changed together.
    const char* surroundCaptions[] = {"begin ... end;", "(* ... *)", "{ ... }", "procedure ?; begin ... end;",
                                      "function ?; begin ... end;", "repeat ... until ?;", "while ? do begin ... end;",
                                      "try ... except ? end;", "try ... finally ? end;"};
    const char* surroundNames[] = {"acSurroundBeginEnd", "acSurroundComment1", "acSurroundComment2",
                                   "acSurroundProcedure", "acSurroundFunction", "acSurroundRepeat",
                                   "acSurroundWhile", "acSurroundTryExcept", "acSurroundTryFinally"};
    auto add = [this](const char* name, const char* caption, const char* shortcut, std::function<void()> run) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        if (*shortcut) action->setShortcut(QKeySequence(shortcut));
        // The shortcut works only while the focus is in this page or one of its children. With a
        // wider context, several open pages holding the same keys would make them ambiguous, and
        // Qt would run none of them.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
        addAction(action);
        actions_[name] = action;
        return action;
    };
    for (const Def& d : defs) add(d.name, d.caption, d.shortcut, d.run);
    auto* surroundMenu = new QMenu("Surround", this);
    for (int tag = 0; tag < 9; ++tag)
        surroundMenu->addAction(add(surroundNames[tag], surroundCaptions[tag], "", [this, tag] { Surround(tag); }));
    // The run function is empty because this action only carries the submenu; the work is done by
    // its nine entries.
    QAction* surround = add("acSurround", "Surround", "", [] {});
    surround->setMenu(surroundMenu);
    surroundMenu_ = surroundMenu;
    // Ctrl+K then a digit sets that bookmark, Ctrl+Q then the digit goes to it
    // (the digit with or without Ctrl).
    for (int id = 0; id < 10; ++id) {
        const QString digit = QString::number(id);
        QAction* set = add(("acSetBookmark" + std::to_string(id)).c_str(), ("Set bookmark " + std::to_string(id)).c_str(),
                           "", [this, id] { ToggleBookmark(id); });
        set->setShortcuts({QKeySequence("Ctrl+K, Ctrl+" + digit), QKeySequence("Ctrl+K, " + digit)});
        QAction* go = add(("acGotoBookmark" + std::to_string(id)).c_str(), ("Go to bookmark " + std::to_string(id)).c_str(),
                          "", [this, id] { GotoBookmark(id); });
        go->setShortcuts({QKeySequence("Ctrl+Q, Ctrl+" + digit), QKeySequence("Ctrl+Q, " + digit)});
    }
    // Both stay hidden and do nothing when triggered, but they are registered, so Action() finds
    // them by name.
    add("acSwitchToDesigner", "Show design", "", [] {})->setVisible(false);
    add("acSplitView", "Split view", "", [] {})->setVisible(false);
    BuildCommands();
}

// ---------------------------------------------------------------------------
// Text

std::string TfrmEditorSource::GetText() const { return editor_->text().toStdString(); }

// CRLF is reduced to LF before the text goes in. While loading_ is set, OnModified ignores the
// change, so nothing shifts the line flags or reports an edit; that is why the flags are rebuilt
// and the minimap synced explicitly at the end.
void TfrmEditorSource::SetText(const std::string& text) {
    bool modified = editor_->isModified();
    QString s = QString::fromStdString(text);
    s.replace("\r\n", "\n");
    loading_ = true;
    editor_->setText(s);
    loading_ = false;
    editor_->setModified(modified);
    // Markers of a replaced text end up on its first line: a new text has no bookmarks.
    for (int id = 0; id < 10; ++id) {
        editor_->markerDeleteAll(mkBookmark0 + id);
        bookmarkHandles_[static_cast<size_t>(id)] = -1;
    }
    InitLineState();
    SyncMiniMap();
}

void TfrmEditorSource::SetSource(const std::string& text) {
    SetText(text);
    editor_->setModified(true);
}

// Shows a freshly loaded text as unmodified, with the notes folded. The modified flag is cleared
// after the text is in place. ShowMessageMarks survives the load because OnModified, which would
// clear it, returns early while loading.
void TfrmEditorSource::OpenSource(const std::string& text) {
    SetText(text);
    ApplyPreferences();
    SetNotesVisible(false);
    editor_->setModified(false);
    // A page opened after a build shows that build's marks.
    if (ShowMessageMarks) RefreshMessageMarks();
}

// The extension gives a first guess at the kind, and a project file's type overrides it for
// JavaScript, HTML and CSS. The lexer is switched before the text arrives. A project file supplies
// its own source; any other page reads the disk and throws if the file is missing, and a failed
// existence check counts as missing too.
void TfrmEditorSource::LoadPage() {
    // The page's kind follows its file.
    THighlighterKind kind = KindOfFile(GetFileName());
    switch (ProjectFile() ? GetFileType() : pftUnit) {
    case pftJS: kind = THighlighterKind::JavaScript; break;
    case pftHtml: kind = THighlighterKind::HTML; break;
    case pftCss: kind = THighlighterKind::CSS; break;
    default: break;
    }
    if (kind != kind_) SetHighlighter(kind);
    if (TOrvelProjectFile* item = ProjectFile()) {
        OpenSource(item->Source());
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(FileName, ec)) throw zod::Exception("File " + FileName + " does not exist!");
    OpenSource(LoadTextFile(FileName));
}

// A project page hands its text to the project item and writes no file here, while any other page
// writes to FileName and throws if that is empty. Setting lsSaved on every line is harmless:
// RefreshMarkers looks at it only where lsModified is set, and there the bar turns from yellow to
// green.
void TfrmEditorSource::SavePage() {
    if (TOrvelProjectFile* item = ProjectFile()) {
        if (editor_->isModified()) {
            item->SetSource(GetText());
            for (TLineState& s : lineStates_) s |= lsSaved;
        }
    } else {
        if (FileName.empty()) throw zod::Exception("Filename not specified!");
        SaveTextFile(FileName, GetText());
        for (TLineState& s : lineStates_) s |= lsSaved;
    }
    editor_->setModified(false);
    RefreshMarkers();
}

void TfrmEditorSource::NotifyModified() {
    if (TOrvelProjectFile* item = ProjectFile()) item->Project().Changed();
    if (loading_ || destroying_) return;
    // An exception from the listener ends here. OnModified calls this method in the middle of its
    // work and must still reach TriggerRefresh, and nothing should be thrown through a Scintilla
    // notification.
    try {
        if (OnContentChanged) OnContentChanged();
    } catch (...) {
    }
}

// Lines in this class's interface count from 1 and Scintilla's from 0; this helper and the next
// two convert between them. Scintilla positions are byte offsets into UTF-8 text, so a column
// can't simply be added to a line's start position.
QByteArray TfrmEditorSource::LineBytes(int line) const { return EditorLineBytes(editor_, line - 1); }

int TfrmEditorSource::LineOfPosition(int position) const {
    return static_cast<int>(editor_->SendScintilla(SB::SCI_LINEFROMPOSITION, position)) + 1;
}

int TfrmEditorSource::PositionOf(int column, int line) const {
    return static_cast<int>(EditorPosition(editor_, line, column));
}

void TfrmEditorSource::SetCaretXY(int column, int line) {
    // ShowLine leaves the view alone when the line was already in sight, so the centring has to be
    // done separately here.
    ShowLine(column, line);
    CentreCaretLine();
    // A page shown just now gets its height later: until the user acts or a
    // top line is set, each new height centres the line again.
    centreLine_ = CaretY();
}

// The caret is first placed behind the text, which also centres its line, and then the selection
// is set with its anchor at the start. Column 5 with length 3 selects columns 5 to 7 and leaves
// the caret at 8. If a position can't be worked out, the caret move still stands.
void TfrmEditorSource::SelectText(int column, int line, int length) {
    SetCaretXY(column + length, line);
    try {
        editor_->SendScintilla(SB::SCI_SETSEL, static_cast<long>(PositionOf(column, line)),
                               static_cast<long>(PositionOf(column + length, line)));
    } catch (...) {
    }
}

void TfrmEditorSource::CentreCaretLine() {
    const int onScreen = static_cast<int>(editor_->SendScintilla(SB::SCI_LINESONSCREEN));
    editor_->setFirstVisibleLine(std::max(0, CaretY() - 1 - onScreen / 2));
}

void TfrmEditorSource::ShowLine(int column, int line) {
    try {
        // Whether the line was in sight is decided before the caret moves:
        // moving it scrolls the line to the edge.
        const int first = editor_->firstVisibleLine() + 1;
        const int onScreen = static_cast<int>(editor_->SendScintilla(SB::SCI_LINESONSCREEN));
        const bool visible = line >= first && line < first + onScreen;
        editor_->SendScintilla(SB::SCI_GOTOPOS, static_cast<long>(PositionOf(1, line)));
        if (!visible) editor_->setFirstVisibleLine(std::max(0, line - 1 - onScreen / 2));
        // Going to column 1 first brings the left edge into view, so this second move scrolls
        // sideways only if the column lies beyond it. A column of 0 or less leaves the caret at
        // the start of the line.
        if (column > 0) editor_->SendScintilla(SB::SCI_GOTOPOS, static_cast<long>(PositionOf(column, line)));
    } catch (...) {
    }
}

int TfrmEditorSource::CaretY() const {
    int line = 0, index = 0;
    editor_->getCursorPosition(&line, &index);
    return line + 1;
}

int TfrmEditorSource::CaretX() const { return GetEditorCaret(editor_).Column; }

// As the user counts them: a line break at the end starts no line of its own.
int TfrmEditorSource::LineCount() const {
    // The text "a", break, "b", break has three lines for Scintilla but counts as 2 here, because
    // the last one is empty. An empty text still counts as one line.
    const int lines = editor_->lines();
    return lines > 1 && editor_->text(lines - 1).isEmpty() ? lines - 1 : lines;
}

// ---------------------------------------------------------------------------
// Top line and bookmarks

int TfrmEditorSource::TopLine() const { return editor_->firstVisibleLine() + 1; }

void TfrmEditorSource::SetTopLine(int line) {
    // A top line set on purpose ends the recentring that SetCaretXY may have left pending;
    // otherwise the next resize could scroll the page away from it.
    centreLine_ = 0;
    editor_->setFirstVisibleLine(std::max(0, line - 1));
}

// The line comes from the live marker, so it follows the text through edits, while the column is
// the one stored when the bookmark was set. On failure column and line are left untouched. Besides
// an unset handle, a marker that is no longer in the text also counts as no bookmark.
bool TfrmEditorSource::GetBookmark(int id, int& column, int& line) const {
    if (id < 0 || id > 9 || bookmarkHandles_[static_cast<size_t>(id)] < 0) return false;
    const int at = editor_->markerLine(bookmarkHandles_[static_cast<size_t>(id)]);
    if (at < 0) return false;
    line = at + 1;
    column = bookmarkColumns_[static_cast<size_t>(id)];
    return true;
}

// A bad id or line is turned away before the old bookmark is cleared, so a failed call loses
// nothing. Clearing first keeps each number on one line at most. A column below 1 is stored as 1.
void TfrmEditorSource::SetBookmark(int id, int column, int line) {
    if (id < 0 || id > 9 || line < 1 || line > editor_->lines()) return;
    ClearBookmark(id);
    bookmarkHandles_[static_cast<size_t>(id)] = editor_->markerAdd(line - 1, mkBookmark0 + id);
    bookmarkColumns_[static_cast<size_t>(id)] = std::max(column, 1);
    RefreshMiniMapMarks();
}

void TfrmEditorSource::ClearBookmark(int id) {
    if (id < 0 || id > 9) return;
    int& handle = bookmarkHandles_[static_cast<size_t>(id)];
    if (handle >= 0) editor_->markerDeleteHandle(handle);
    handle = -1;
    RefreshMiniMapMarks();
}

void TfrmEditorSource::ToggleBookmark(int id) {
    int column = 0, line = 0;
    // The same number again on its own line takes it away.
    if (GetBookmark(id, column, line) && line == CaretY()) ClearBookmark(id);
    else SetBookmark(id, CaretX(), CaretY());
}

bool TfrmEditorSource::GotoBookmark(int id) {
    int column = 0, line = 0;
    if (!GetBookmark(id, column, line)) return false;
    ShowLine(column, line);
    return true;
}

std::vector<TIDEBookmarkInfo> TfrmEditorSource::Bookmarks() const {
    std::vector<TIDEBookmarkInfo> list;
    for (int id = 0; id < 10; ++id) {
        int column = 0, line = 0;
        if (GetBookmark(id, column, line)) list.push_back({id, column, line});
    }
    return list;
}

// Replaces the whole set. Entries with an invalid id or line are skipped by SetBookmark, and if an
// id occurs twice the later entry wins.
void TfrmEditorSource::SetBookmarks(const std::vector<TIDEBookmarkInfo>& bookmarks) {
    for (int id = 0; id < 10; ++id) ClearBookmark(id);
    for (const TIDEBookmarkInfo& b : bookmarks) SetBookmark(b.id, b.x, b.y);
}

// ---------------------------------------------------------------------------
// Line states

TLineState TfrmEditorSource::LineState(int line) const {
    // A line outside the table has no flags, so callers need no range check of their own.
    return line >= 0 && static_cast<size_t>(line) < lineStates_.size() ? lineStates_[static_cast<size_t>(line)] : 0;
}

// The table has one slot more than the text has lines, so that a line number counted from 1 is its
// own index; slot 0 is unused. All flags start at zero, and breakpoints the debugger already knows
// for this unit are put back unless they lie beyond the end of the text.
void TfrmEditorSource::InitLineState() {
    lineStates_.assign(static_cast<size_t>(editor_->lines()) + 1, 0);
    if (IEditorDebugger* debugger = Debugger())
        for (int line : debugger->BreakpointLines(GetUnitName()))
            if (line >= 1 && line <= LineCount()) lineStates_[static_cast<size_t>(line)] |= lsBreakpoint;
    RefreshMarkers();
}

void TfrmEditorSource::OnModified(int position, int type, int linesAdded) {
    // Scintilla also reports styling, marker and other changes through this signal; only text that
    // goes in or out counts here.
    if (!(type & (SB::SC_MOD_INSERTTEXT | SB::SC_MOD_DELETETEXT)) || loading_) return;
    const int line = LineOfPosition(position);
    const bool atLineStart = editor_->SendScintilla(SB::SCI_POSITIONFROMLINE, line - 1) == position;
    lineStates_.resize(std::max<size_t>(lineStates_.size(), 1));
    if (linesAdded > 0) {
        // Whole lines inserted before `line` push it down; otherwise the new
        // lines follow the line the text went into.
        size_t first = static_cast<size_t>(atLineStart ? line : line + 1);
        first = std::min(first, lineStates_.size());
        lineStates_.insert(lineStates_.begin() + static_cast<long>(first), static_cast<size_t>(linesAdded), lsModified);
        // Messages carry line numbers of the compiled text, which no longer fit once lines are
        // added or removed, so their marks are switched off until they are turned on again. An
        // edit within one line keeps them.
        ShowMessageMarks = false;
    } else if (linesAdded < 0) {
        size_t first = static_cast<size_t>(atLineStart ? line : line + 1);
        size_t count = static_cast<size_t>(-linesAdded);
        if (first < lineStates_.size())
            lineStates_.erase(lineStates_.begin() + static_cast<long>(first),
                              lineStates_.begin() + static_cast<long>(std::min(lineStates_.size(), first + count)));
        ShowMessageMarks = false;
    }
    // Brings the table back to one slot per line plus the unused slot 0, whatever the shifts above
    // did, so the index below is in range.
    lineStates_.resize(static_cast<size_t>(editor_->lines()) + 1, 0);
    TLineState& s = lineStates_[static_cast<size_t>(line)];
    // A new edit to a saved line clears lsSaved again, so its bar goes back from green to yellow.
    s = static_cast<TLineState>((s | lsModified) & ~lsSaved);
    RefreshMarkers();
    NotifyModified();
    TriggerRefresh();
}

// Deletes its markers and sets them anew from lineStates_ and executionLine_, so change the flags
// first and then call this. Bookmarks are left alone because their handles must stay valid.
// Message marks are cleared here when they are off, but it is RefreshMessageMarks that draws them.
void TfrmEditorSource::RefreshMarkers() {
    if (!ShowMessageMarks) {
        for (int m : {mkLineHint, mkLineWarning, mkLineError}) editor_->markerDeleteAll(m);
        long length = editor_->SendScintilla(SB::SCI_GETLENGTH);
        for (int i : {inHint, inWarning, inError}) {
            editor_->SendScintilla(SB::SCI_SETINDICATORCURRENT, i);
            editor_->SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0L, length);
        }
    }
    for (int m : {mkCompiled, mkBreakpointActive, mkBreakpointPassive, mkExecution, mkModified, mkSaved,
                  mkLineBreakpointActive, mkLineBreakpointPassive})
        editor_->markerDeleteAll(m);
    const THighlighterScheme& scheme = EditorServices().Scheme;
    const bool active = Debugger() && Debugger()->IsActive();
    // Entry 6 of the sample attributes colours breakpoints while the debugger is active and entry
    // 7 while it is not.
    const TEditorAttribute& bp = scheme.SampleAttributes[active ? 6 : 7];
    editor_->setMarkerBackgroundColor(color(scheme.SampleAttributes[6].Background), mkBreakpointActive);
    editor_->setMarkerBackgroundColor(color(scheme.SampleAttributes[7].Background), mkBreakpointPassive);
    editor_->setMarkerBackgroundColor(QColor(0, 128, 255), mkCompiled);
    editor_->setMarkerBackgroundColor(QColor(255, 200, 0), mkExecution);
    editor_->setMarkerBackgroundColor(color(bp.Background), active ? mkLineBreakpointActive : mkLineBreakpointPassive);
    for (int line = 1; line <= LineCount(); ++line) {
        TLineState s = LineState(line);
        if (s & lsModified) editor_->markerAdd(line - 1, (s & lsSaved) ? mkSaved : mkModified);
        // The icon margin gets one of these marks per line: the execution arrow wins over a
        // breakpoint, and a breakpoint over the compiled tick. A breakpoint looks active only if
        // the debugger is active and the line has compiled code.
        if (line == executionLine_) editor_->markerAdd(line - 1, mkExecution);
        else if (s & lsBreakpoint)
            editor_->markerAdd(line - 1, (s & lsCompiled) && active ? mkBreakpointActive : mkBreakpointPassive);
        else if (s & lsCompiled) editor_->markerAdd(line - 1, mkCompiled);
        // Independent of the icon above, so the execution line still shows its breakpoint colour.
        if ((s & lsBreakpoint) && bp.Background != clNone)
            editor_->markerAdd(line - 1, active ? mkLineBreakpointActive : mkLineBreakpointPassive);
    }
    UpdateCaretLine();
}

void TfrmEditorSource::UpdateCaretLine() {
    // A message's or a breakpoint's line colour wins over the caret line's,
    // which Scintilla would paint over it: the caret's line is then unmarked.
    constexpr unsigned lineColours = 0x1Fu << mkLineBreakpointActive;
    // SCI_MARKERGET returns a line's markers as a bit set. The mask 0x1F shifted by 10 covers bits
    // 10 to 14, the five line colours.
    const auto caretLine = static_cast<unsigned long>(CaretY() - 1);
    const auto markers = static_cast<unsigned>(editor_->SendScintilla(SB::SCI_MARKERGET, caretLine));
    editor_->setCaretLineVisible(!(markers & lineColours));
}

std::string TfrmEditorSource::GutterText(int line) const {
    if (line == 1 || line == CaretY() || line % 10 == 0) return std::to_string(line);
    return line % 5 == 0 ? "--" : "-";
}

void TfrmEditorSource::RefreshGutterText() {
    const THighlighterScheme& scheme = EditorServices().Scheme;
    editor_->SendScintilla(SB::SCI_STYLESETFORE, gutterStyle, sciColour(scheme.GutterFontColor));
    editor_->SendScintilla(SB::SCI_STYLESETBACK, gutterStyle, sciColour(scheme.GutterGradientEnd));
    editor_->SendScintilla(SB::SCI_STYLESETBOLD, gutterStyle, static_cast<long>((scheme.GutterFontStyle & fsBold) != 0));
    editor_->SendScintilla(SB::SCI_STYLESETUNDERLINE, gutterStyle,
                           static_cast<long>((scheme.GutterFontStyle & fsUnderline) != 0));
    int first = editor_->firstVisibleLine() + 1;
    // Only the lines on screen get their text, plus a little extra for a line that is partly
    // visible at the bottom. Lines scrolled into view later are filled in when the SCN_UPDATEUI
    // handler calls this again.
    int last = std::min(editor_->lines(), first + static_cast<int>(editor_->SendScintilla(SB::SCI_LINESONSCREEN)) + 1);
    for (int line = first; line <= last; ++line)
        editor_->setMarginText(line - 1, QString::fromStdString(GutterText(line)), gutterStyle);
}

// A breakpoint can be added only on a line with compiled code, but an existing one can be removed
// even after its line has lost that flag. The flag is set after AddBreakpoint has succeeded, so if
// that throws, the page shows no breakpoint the debugger refused.
void TfrmEditorSource::ToggleBreakpoint(int line) {
    IEditorDebugger* debugger = Debugger();
    if (!debugger || line < 1 || line > LineCount()) return;
    TLineState& s = lineStates_[static_cast<size_t>(line)];
    if (s & lsBreakpoint) {
        s &= ~lsBreakpoint;
        debugger->RemoveBreakpoint(GetUnitName(), line);
    } else if (s & lsCompiled) {
        try {
            debugger->AddBreakpoint(GetUnitName(), line);
            s |= lsBreakpoint;
        } catch (...) {
            show();
        }
    }
    RefreshMarkers();
}

// The compiled program files the project's main unit under "*MainModule*", so lookups in a program
// must use this name. Breakpoints are kept under the plain GetUnitName().
std::string TfrmEditorSource::ProgramUnitName() const {
    std::string unit = GetUnitName();
    std::string project = EditorServices().ProjectName ? EditorServices().ProjectName() : std::string();
    if (!project.empty() && SameText(unit, project)) return "*MainModule*";
    return unit;
}

// The old flags are cleared first, so a null program or one with errors leaves no line marked as
// compiled. Element n of the bit list stands for line n, and the loop is bounded by both the list
// and the current text, since the two may differ in length after an edit.
void TfrmEditorSource::MarkBreakpointableLines(zod::IzodProgram* program) {
    for (TLineState& s : lineStates_) s &= ~lsCompiled;
    if (program && program->Msgs().ErrorCount() < 1) {
        TzodBreakpointableLines lines(program);
        if (zod::TScriptSourceItem* item = program->GetSourceList().FindScriptSourceItem(ProgramUnitName()))
            if (const TLineBits* bits = item->SourceFile ? lines.GetSourceLines(item->SourceFile->Name) : nullptr)
                for (size_t line = 1; line < bits->size() && line <= static_cast<size_t>(LineCount()); ++line)
                    if ((*bits)[line]) lineStates_[line] |= lsCompiled;
    }
    RefreshMarkers();
}

// A number that matches no line, such as 0, takes the arrow away. The early return spares a full
// rebuild of the markers when nothing has moved.
void TfrmEditorSource::SetExecutionLine(int line) {
    if (line == executionLine_) return;
    executionLine_ = line;
    RefreshMarkers();
}

void TfrmEditorSource::RefreshMessageMarks() {
    for (int m : {mkLineHint, mkLineWarning, mkLineError}) editor_->markerDeleteAll(m);
    long length = editor_->SendScintilla(SB::SCI_GETLENGTH);
    for (int i : {inHint, inWarning, inError}) {
        editor_->SendScintilla(SB::SCI_SETINDICATORCURRENT, i);
        editor_->SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0L, length);
    }
    if (!ShowMessageMarks || !EditorServices().Messages) {
        // The line colours were just removed, so the caret line may need its highlight back even
        // when no messages are drawn.
        UpdateCaretLine();
        return;
    }
    const THighlighterScheme& scheme = EditorServices().Scheme;
    const std::string unit = ProgramUnitName();
    const std::string pageUnit = GetUnitName();
    for (const TEditorMessage& m : EditorServices().Messages()) {
        // Messages of the main program carry "*MainModule*"; either name reaches its page.
        if (!SameText(m.UnitName, unit) && !SameText(m.UnitName, pageUnit)) continue;
        if (m.Line < 1 || m.Line > LineCount()) continue;
        if (m.Kind == mkPlain) continue;
        // One offset chooses everything for a message. For k = 1 the line colour is sample
        // attribute 2, the word colour attribute 3, the marker mkLineHint + 1 = 13 and the
        // indicator inHint + 1 = 9. The enumerations must therefore keep the same order.
        const int k = static_cast<int>(m.Kind) - mkHint;
        const TEditorAttribute& lineAttr = scheme.SampleAttributes[static_cast<size_t>(k * 2)];
        const TEditorAttribute& wordAttr = scheme.SampleAttributes[static_cast<size_t>(k * 2 + 1)];
        // A breakpoint keeps its own line colour, so a message on that line marks only the word.
        if (!(LineState(m.Line) & lsBreakpoint) && lineAttr.Background != clNone) {
            editor_->setMarkerBackgroundColor(color(lineAttr.Background), mkLineHint + k);
            editor_->markerAdd(m.Line - 1, mkLineHint + k);
        }
        if (m.Column < 1) continue;
        int from = PositionOf(m.Column, m.Line);
        int to = static_cast<int>(editor_->SendScintilla(SB::SCI_WORDENDPOSITION, from, 1L));
        // When the column points at something that is no word, such as a bracket, the word end
        // equals the start; one byte is then marked so that the message still shows.
        if (to <= from) to = from + 1;
        editor_->SendScintilla(SB::SCI_INDICSETFORE, inHint + k, sciColour(wordAttr.Background));
        editor_->SendScintilla(SB::SCI_SETINDICATORCURRENT, inHint + k);
        editor_->SendScintilla(SB::SCI_INDICATORFILLRANGE, from, static_cast<long>(to - from));
    }
    UpdateCaretLine();
}

// ---------------------------------------------------------------------------
// Minimap, notes, preferences

void TfrmEditorSource::TriggerRefresh() {
    // Limits how often the map is synced. An edit at 0 ms syncs at once and starts the timer, one
    // at 100 ms only sets refreshPending_, the tick at 250 ms syncs again, and the tick at 500 ms
    // finds nothing pending and stops the timer.
    if (refreshTimer_->isActive()) {
        refreshPending_ = true;
        return;
    }
    SyncMiniMap();
    refreshPending_ = false;
    refreshTimer_->start();
}

namespace {

// A line's bytes without its line break.
QByteArray LineContent(QsciScintilla* e, long line) {
    const long from = e->SendScintilla(SB::SCI_POSITIONFROMLINE, line);
    const long to = e->SendScintilla(SB::SCI_GETLINEENDPOSITION, line);
    // The cut to exactly to - from bytes matters, because SyncMiniMap compares these arrays byte
    // for byte and a trailing extra byte would count as text.
    return to > from ? e->bytes(static_cast<int>(from), static_cast<int>(to)).left(static_cast<int>(to - from))
                     : QByteArray();
}

} // namespace

// Brings the map in line with the editor by changing only the lines that differ, in three steps:
// cut the surplus, replace what differs, append what is missing. The read-only state has to be
// lifted for this and is restored at the end. A hidden map is not kept up to date;
// SetMiniMapVisible syncs it when it opens.
void TfrmEditorSource::SyncMiniMap() {
    if (!minimapVisible_) return;
    minimap_->setUpdatesEnabled(false);
    minimap_->setReadOnly(false);
    const long lines = editor_->SendScintilla(SB::SCI_GETLINECOUNT);
    long mapLines = minimap_->SendScintilla(SB::SCI_GETLINECOUNT);
    // Surplus lines go from the end, each with the line break before it.
    if (mapLines > lines) {
        // With 5 map lines and 3 editor lines, the cut starts at the end of line index 2 and so
        // takes the break after it as well. Cutting from the start of index 3 would leave an empty
        // fourth line.
        const long from = minimap_->SendScintilla(SB::SCI_GETLINEENDPOSITION, lines - 1);
        minimap_->SendScintilla(SB::SCI_DELETERANGE, from, minimap_->SendScintilla(SB::SCI_GETLENGTH) - from);
        mapLines = lines;
    }
    // Lines that differ are replaced up to their line break, never across it.
    for (long line = 0; line < mapLines; ++line) {
        const QByteArray text = LineContent(editor_, line);
        if (LineContent(minimap_, line) == text) continue;
        minimap_->SendScintilla(SB::SCI_SETTARGETRANGE, minimap_->SendScintilla(SB::SCI_POSITIONFROMLINE, line),
                                minimap_->SendScintilla(SB::SCI_GETLINEENDPOSITION, line));
        minimap_->SendScintilla(SB::SCI_REPLACETARGET, static_cast<unsigned long>(text.size()), text.constData());
    }
    if (mapLines < lines) {
        QByteArray rest;
        // The break goes before each line because the map's last line has none. Going from 2 lines
        // to 4 appends break, third line, break, fourth line.
        for (long line = mapLines; line < lines; ++line) rest += '\n' + LineContent(editor_, line);
        minimap_->SendScintilla(SB::SCI_APPENDTEXT, static_cast<unsigned long>(rest.size()), rest.constData());
    }
    minimap_->setReadOnly(true);
    minimap_->setUpdatesEnabled(true);
    // No real top line is -1, so the next SCN_UPDATEUI sees a difference and scrolls the map
    // again.
    minimapTopLine_ = -1;
    RefreshMiniMapMarks();
}

void TfrmEditorSource::RefreshMiniMapMarks() {
    if (!minimapVisible_) return;
    minimap_->markerDeleteAll(mkMapBand);
    minimap_->markerDeleteAll(mkMapBookmark);
    minimap_->setMarkerBackgroundColor(color(EditorServices().Scheme.ActiveLineColor), mkMapBand);
    const int first = editor_->firstVisibleLine();
    const int onScreen = static_cast<int>(editor_->SendScintilla(SB::SCI_LINESONSCREEN));
    const int count = minimap_->lines();
    // The map may lag behind the editor while a refresh is pending, so both the band and the
    // bookmarks are limited to the lines it has now. The band counts from 0 and the bookmarks from
    // 1, hence the different comparisons.
    for (int line = first; line <= first + onScreen && line < count; ++line) minimap_->markerAdd(line, mkMapBand);
    for (int id = 0; id < 10; ++id) {
        int column = 0, line = 0;
        if (GetBookmark(id, column, line) && line <= count) minimap_->markerAdd(line - 1, mkMapBookmark);
    }
}

// The map's width is taken from or given back to the editor. With 938 pixels in all, showing gives
// 138 and 800, and hiding 0 and 938. The flag is set before SyncMiniMap is called, because that
// method does nothing while it is off.
void TfrmEditorSource::SetMiniMapVisible(bool visible) {
    if (visible == minimapVisible_) return;
    minimapVisible_ = visible;
    QList<int> sizes = sourceSplitter_->sizes();
    int total = sizes.value(0) + sizes.value(1);
    sourceSplitter_->setSizes({visible ? 138 : 0, std::max(total - (visible ? 138 : 0), 138)});
    if (visible) SyncMiniMap();
}

// Asks for isHidden() and not isVisible(): the latter is also false while the page itself is not
// on screen, which would make shown notes look hidden.
bool TfrmEditorSource::GetNotesVisible() const { return !notes_->isHidden(); }

void TfrmEditorSource::SetNotesVisible(bool visible) {
    if (visible == GetNotesVisible()) return;
    if (visible) {
        notes_->show();
        notesButton_->setText("Hide");
        notesPanel_->setMaximumHeight(QWIDGETSIZE_MAX);
        if (QSplitterHandle* handle = notesSplitter_->handle(1)) handle->setEnabled(true);
        // The wanted height can't be applied to a page that has no proper size yet. The flag stays
        // set until RestoreNotesHeight succeeds, either right away or at a later resize.
        notesPending_ = true;
        RestoreNotesHeight();
    } else {
        const int shown = notesSplitter_->sizes().value(1, 0);
        // The height is remembered for the next time only from a page on screen with real space
        // for notes; the splitter of an unseen page may report sizes nobody chose.
        if (isVisible() && shown > cNotesHeadHeight) notesHeight_ = shown;
        notes_->hide();
        notesButton_->setText("Show");
        notesPending_ = false;
        // The head bar stays, with its button to show the notes again; the
        // source takes the rest, whatever size the page has now or later.
        notesPanel_->setMaximumHeight(cNotesHeadHeight);
        if (QSplitterHandle* handle = notesSplitter_->handle(1)) handle->setEnabled(false);
        const QList<int> sizes = notesSplitter_->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        if (total > cNotesHeadHeight) notesSplitter_->setSizes({total - cNotesHeadHeight, cNotesHeadHeight});
    }
    if (OnNotesVisibilityChanged) OnNotesVisibilityChanged();
}

void TfrmEditorSource::RestoreNotesHeight() {
    // A page without its size yet gets the height when it has one.
    const QList<int> sizes = notesSplitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // The height returns only when there is room for it and for at least 60 pixels of source. With
    // a notesHeight_ of 200 the total must reach 260. Until then each resize tries again, and
    // after one success the user's own splitter moves are left alone.
    if (!notesPending_ || total < notesHeight_ + 2 * cNotesHeadHeight) return;
    notesPending_ = false;
    notesSplitter_->setSizes({total - notesHeight_, notesHeight_});
}

void TfrmEditorSource::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RestoreNotesHeight();
}

// Copies the shared settings into both controls, and can be called again whenever they change. The
// hover interval takes effect here too.
void TfrmEditorSource::ApplyPreferences() {
    const TEditorServices& services = EditorServices();
    const THighlighterScheme& scheme = services.Scheme;
    const TEditorOptions& options = services.Options;
    editor_->setTabWidth(services.TabWidth);
    editor_->setAutoIndent(options.AutoIndent);
    editor_->setTabIndents(options.TabIndent);
    editor_->setIndentationsUseTabs(!options.TabsToSpaces);
    // A right edge of 0 or less means no edge line.
    if (options.RightEdge > 0) {
        editor_->setEdgeMode(QsciScintilla::EdgeLine);
        editor_->setEdgeColumn(options.RightEdge);
    } else {
        editor_->setEdgeMode(QsciScintilla::EdgeNone);
    }
    // A line, or a block for the two block carets (QScintilla has no half block).
    editor_->SendScintilla(SB::SCI_SETCARETSTYLE, options.CaretType >= 2 ? 2L : 1L);
    editor_->setColor(color(scheme.Foreground));
    editor_->setPaper(color(scheme.Background));
    editor_->setCaretLineBackgroundColor(color(scheme.ActiveLineColor));
    editor_->setMarginsBackgroundColor(color(scheme.GutterGradientEnd));
    editor_->setMarginsForegroundColor(color(scheme.GutterFontColor));
    QFont gutterFont = scheme.Font;
    gutterFont.setBold(scheme.GutterFontStyle & fsBold);
    gutterFont.setItalic(scheme.GutterFontStyle & fsItalic);
    gutterFont.setUnderline(scheme.GutterFontStyle & fsUnderline);
    editor_->setMarginsFont(gutterFont);
    editor_->setFoldMarginColors(color(scheme.GutterGradientStart), color(scheme.GutterGradientEnd));
    for (int m = 0; m < 3; ++m)
        editor_->SendScintilla(SB::SCI_SETMARGINBACKN, m, sciColour(scheme.GutterGradientEnd));
    // Entry 8 of the sample attributes colours the Ctrl link; entries 0 to 5 serve the message
    // marks and 6 and 7 the breakpoints.
    const TEditorAttribute& link = scheme.SampleAttributes[8];
    editor_->SendScintilla(SB::SCI_INDICSETFORE, inLink, sciColour(link.Foreground));
    minimap_->setTabWidth(services.TabWidth);
    minimap_->setCaretLineVisible(false);
    minimap_->setPaper(color(scheme.Background));
    // The matcher is missing on pages that are not Pascal, and during construction neither it nor
    // the timer exists yet.
    if (pairMatcher_) pairMatcher_->SetEnabled(services.PairMatching);
    if (hoverTimer_) hoverTimer_->setInterval(services.HoverIntervalMs);
    RefreshGutterText();
    RefreshMiniMapMarks();
}

// ---------------------------------------------------------------------------
// Mouse: hover, links, Ctrl+click, minimap clicks

bool TfrmEditorSource::eventFilter(QObject* watched, QEvent* event) {
    // Zero means that no recentring is pending, which works because lines count from 1. A key,
    // mouse button or wheel event on a filtered widget ends it, so a later resize does not pull
    // the page away from where the user went.
    if (centreLine_) {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::Wheel) {
            centreLine_ = 0;
        } else if (watched == editor_ && type == QEvent::Resize) {
            // Scintilla takes the new height when the event reaches it.
            QTimer::singleShot(0, this, [this] {
                // Checked again when the call runs, since the user may have acted or the caret may
                // have moved in the meantime.
                if (centreLine_ && CaretY() == centreLine_) CentreCaretLine();
            });
        }
    }
    if (watched == editor_) {
        // The link lasts only while Ctrl is held.
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control)
            ShowLinkAt(-1, -1);
        else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control &&
                 editor_->viewport()->underMouse())
            ShowLinkAt(lastMouseX_, lastMouseY_);
        else if (event->type() == QEvent::FocusOut)
            ShowLinkAt(-1, -1);
    } else if (watched == editor_->viewport()) {
        if (event->type() == QEvent::MouseMove) MouseMoved(static_cast<QMouseEvent*>(event));
        else if (event->type() == QEvent::Leave) {
            ShowLinkAt(-1, -1);
            // Otherwise the timer could still fire and show a hint for a word the mouse has left.
            hoverTimer_->stop();
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton && (me->modifiers() & Qt::ControlModifier)) {
                CtrlClick(me);
                // Returning true keeps the press from Scintilla, which would otherwise move the
                // caret or start a selection before the jump.
                return true;
            }
        }
    } else if (watched == minimap_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        long pos = minimap_->SendScintilla(SB::SCI_POSITIONFROMPOINT, static_cast<unsigned long>(me->position().x()),
                                           static_cast<long>(me->position().y()));
        int line = static_cast<int>(minimap_->SendScintilla(SB::SCI_LINEFROMPOSITION, pos));
        // The caret moves first because SCI_GOTOPOS scrolls by itself; the line is centred after
        // that. Lines count from 0 here, so no 1 is subtracted as in CentreCaretLine.
        editor_->SendScintilla(SB::SCI_GOTOPOS, editor_->SendScintilla(SB::SCI_POSITIONFROMLINE, line));
        int onScreen = static_cast<int>(editor_->SendScintilla(SB::SCI_LINESONSCREEN));
        editor_->setFirstVisibleLine(std::max(0, line - onScreen / 2));
        editor_->setFocus();
        return true;
    } else if (watched == minimap_->viewport() && event->type() == QEvent::FocusIn) {
        editor_->setFocus();
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmEditorSource::MouseMoved(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x()), y = static_cast<int>(event->position().y());
    // Any move restarts the timer, along a line as well as down a column.
    if (x == lastMouseX_ && y == lastMouseY_) return;
    lastMouseX_ = x;
    lastMouseY_ = y;
    hoverTimer_->start();
    // Without Ctrl the x is passed as -1, which makes ShowLinkAt just clear the old link.
    ShowLinkAt((event->modifiers() & Qt::ControlModifier) ? x : -1, y);
}

// Clears the previous link before looking for a new one, so there is at most one at a time. A
// negative x asks for the clearing alone, and pages that are not Pascal get no links.
void TfrmEditorSource::ShowLinkAt(int x, int y) {
    long length = editor_->SendScintilla(SB::SCI_GETLENGTH);
    editor_->SendScintilla(SB::SCI_SETINDICATORCURRENT, inLink);
    editor_->SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0L, length);
    linkLine_ = -1;
    if (x < 0 || kind_ != THighlighterKind::Pascal) return;
    long pos = editor_->SendScintilla(SB::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(x), static_cast<long>(y));
    if (pos < 0) return;
    // An identifier only, and not one inside the selection.
    editor_->SendScintilla(SB::SCI_COLOURISE, 0L, editor_->SendScintilla(SB::SCI_GETLINEENDPOSITION,
                                                                        editor_->SendScintilla(SB::SCI_LINEFROMPOSITION, pos)));
    // Scintilla styles text lazily, so the text up to the end of this line was coloured first;
    // without that the style read here could be out of date.
    if (editor_->SendScintilla(SB::SCI_GETSTYLEAT, pos) != tkIdentifier) return;
    long from = editor_->SendScintilla(SB::SCI_WORDSTARTPOSITION, pos, 1L);
    long to = editor_->SendScintilla(SB::SCI_WORDENDPOSITION, pos, 1L);
    long selFrom = editor_->SendScintilla(SB::SCI_GETSELECTIONSTART), selTo = editor_->SendScintilla(SB::SCI_GETSELECTIONEND);
    if (selTo > selFrom && from >= selFrom && from < selTo) return;
    if (to <= from) return;
    linkLine_ = LineOfPosition(static_cast<int>(pos));
    editor_->SendScintilla(SB::SCI_INDICATORFILLRANGE, from, to - from);
}

void TfrmEditorSource::HoverTick() {
    if (destroying_) return;
    // The CLOSE form returns -1 when the mouse is not near any text, so resting on empty space
    // right of a line or below the text shows nothing.
    long pos = editor_->SendScintilla(SB::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(lastMouseX_),
                                      static_cast<long>(lastMouseY_));
    if (pos >= 0) HoverAt(static_cast<int>(pos));
}

void TfrmEditorSource::HoverAt(int pos) {
    const int line = LineOfPosition(pos);
    const long lineStart = editor_->SendScintilla(SB::SCI_POSITIONFROMLINE, line - 1);
    // Scintilla counts bytes and the compiler side counts UTF-16 units. An accented letter such as
    // é takes two bytes but one unit, so columns behind it would be off without the conversion.
    const int column = Utf16ColumnOfByte(LineBytes(line), static_cast<int>(pos - lineStart));
    // The same spot is not looked up twice in a row, so a mouse that trembles within one character
    // does not repeat the query.
    if (line == LastHoverLine && column == LastHoverColumn) return;
    LastHoverLine = line;
    LastHoverColumn = column;
    long from = editor_->SendScintilla(SB::SCI_WORDSTARTPOSITION, pos, 1L);
    long to = editor_->SendScintilla(SB::SCI_WORDENDPOSITION, pos, 1L);
    QString word = QString::fromUtf8(editor_->bytes(static_cast<int>(from), static_cast<int>(to)).left(static_cast<int>(to - from))).trimmed();
    // While the page is paused the mouse shows the values of the running page.
    if (IEditorDebugger* debugger = Debugger(); debugger && debugger->IsActive() && debugger->IsPaused()) {
        // A symbol hint still on screen would compete with the value hint the debugger is about to
        // show.
        QToolTip::hideText();
        debugger->ShowValueHint(ProgramUnitName(), word.toStdString(), line, column, LineBytes(line).toStdString());
        return;
    }
    const TEditorServices& services = EditorServices();
    if (!services.ShowSymbolInfo) return;
    if (word.isEmpty()) {
        // An empty text clears the symbol information left from the last word.
        services.ShowSymbolInfo(std::string());
        return;
    }
    // The newest program there is, or none: hovering never waits for a compile.
    zod::RefPtr<zod::IzodProgram> program;
    if (!services.Program || !services.Program(program) || !program) return;
    std::string text;
    // The symbol is looked up from the start of its word, not from the character under the mouse,
    // so the column and the length passed on describe the same word.
    const int wordColumn = Utf16ColumnOfByte(LineBytes(line), static_cast<int>(from - lineStart));
    GetSymbolHintText(program.get(), ProgramUnitName(), wordColumn, line, static_cast<int>(word.size()), text);
    services.ShowSymbolInfo(text);
    if (text.empty() || !editor_->isVisible()) return;
    // A tool tip at the mouse, gone when the mouse leaves the word.
    QWidget* view = editor_->viewport();
    const int left = static_cast<int>(editor_->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, from));
    const int right = static_cast<int>(editor_->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, to));
    const int top = static_cast<int>(editor_->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, from));
    const int height = static_cast<int>(editor_->SendScintilla(SB::SCI_TEXTHEIGHT, static_cast<unsigned long>(line - 1)));
    // The rectangle is in viewport coordinates and at least one pixel wide, so that it stays valid
    // if the word's end is drawn left of its start.
    const QRect area(left, top, std::max(right - left, 1), height);
    // The last mouse position may lie outside the word, since pos is given by the caller; the tip
    // then goes to the word's lower left corner.
    const QPoint at = lastMouseX_ >= 0 && area.contains(lastMouseX_, lastMouseY_) ? QPoint(lastMouseX_, lastMouseY_)
                                                                                : area.bottomLeft();
    hoverText_ = QString::fromStdString(text);
    QToolTip::showText(view->mapToGlobal(at), hoverText_, view, area);
}

// Looks up the declaration at the exact column first and, failing that, at the start of the word.
// In both tries the variable at goes in as the place clicked and comes back as the place of the
// declaration, which is then opened. Without a program or a source item for this page the click
// does nothing.
void TfrmEditorSource::CtrlClick(QMouseEvent* event) {
    long pos = editor_->SendScintilla(SB::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(event->position().x()),
                                      static_cast<long>(event->position().y()));
    if (pos < 0) return;
    zod::RefPtr<zod::IzodProgram> program;
    if (!FetchProgram(program)) return;
    zod::TScriptSourceItem* item = program->GetSourceList().FindScriptSourceItem(ProgramUnitName());
    if (!item) return;
    const int line = LineOfPosition(static_cast<int>(pos));
    const QByteArray bytes = LineBytes(line);
    const long lineStart = editor_->SendScintilla(SB::SCI_POSITIONFROMLINE, line - 1);
    int column = Utf16ColumnOfByte(bytes, static_cast<int>(pos - lineStart));
    zod::TScriptPos at = zod::TScriptPos::Create(item->SourceFile.get(), line, column);
    bool found = FindDeclarationAtPos(program.get(), at);
    if (!found) {
        std::u16string text = QString::fromUtf8(bytes).toStdU16String();
        int p = column;
        // The second try is skipped when the click was already on the word's first character, as
        // it would ask the same question again. The line is converted to UTF-16 first so that
        // column indexes it correctly.
        if (MoveToWordStart(text, p) && p != column) {
            at = zod::TScriptPos::Create(item->SourceFile.get(), line, p);
            found = FindDeclarationAtPos(program.get(), at);
        }
    }
    if (found && at.SourceFile && EditorServices().GotoUnitLocation)
        EditorServices().GotoUnitLocation(at.SourceFile->Name.toUtf8(), at.Col, at.Line, std::string());
}

// The finders take the caret's position in column and line and overwrite it with the target's, so
// the caret moves only if one was found.
void TfrmEditorSource::GotoSection(bool implementation) {
    zod::RefPtr<zod::IzodProgram> program;
    if (!FetchProgram(program)) return;
    int column = CaretX(), line = CaretY();
    bool found = implementation ? FindImplementationAtCaret(program.get(), ProgramUnitName(), column, line)
                                : FindRoutineDeclarationAtCaret(program.get(), ProgramUnitName(), column, line);
    if (found) ShowLine(column, line);
}

// Reads both ends before moving, because setCursorPosition drops the selection.
void TfrmEditorSource::CaretToSelection(bool end) {
    if (!editor_->hasSelectedText()) return;
    int l1 = 0, i1 = 0, l2 = 0, i2 = 0;
    editor_->getSelection(&l1, &i1, &l2, &i2);
    editor_->setCursorPosition(end ? l2 : l1, end ? i2 : i1);
}

void TfrmEditorSource::CopySelectionToCaret() {
    if (!editor_->hasSelectedText()) return;
    // The text is taken before the selection is emptied. The caret stands at one end of the
    // selection, so the copy lands right beside the original: "abc" becomes "abcabc", and nothing
    // is overwritten.
    const QString text = editor_->selectedText();
    const long caret = editor_->SendScintilla(SB::SCI_GETCURRENTPOS);
    editor_->SendScintilla(SB::SCI_SETEMPTYSELECTION, caret);
    editor_->insert(text);
}

// ---------------------------------------------------------------------------
// Factory

THighlighterKind KindOfFile(const std::string& fileName) {
    // Only the last extension counts, and everything not listed, including a name without an
    // extension, is treated as Pascal.
    std::string ext = std::filesystem::path(fileName).extension().string();
    if (SameText(ext, ".js")) return THighlighterKind::JavaScript;
    if (SameText(ext, ".htm") || SameText(ext, ".html")) return THighlighterKind::HTML;
    if (SameText(ext, ".css")) return THighlighterKind::CSS;
    return THighlighterKind::Pascal;
}

// Chooses the page class by the same rule LoadPage starts from. The new page belongs to the given
// parent under Qt's ownership; without a parent the caller must delete it.
TfrmEditorSource* CreateSourcePage(QWidget* parent, const std::string& fileName) {
    switch (KindOfFile(fileName)) {
    case THighlighterKind::JavaScript: return new TfrmEditorJSSource(parent);
    case THighlighterKind::HTML: return new TfrmEditorHtml(parent);
    case THighlighterKind::CSS: return new TfrmEditorCSS(parent);
    default: return new TfrmEditorSource(parent);
    }
}

} // namespace orvel
