// The source editor page: a QScintilla editor with a read-only minimap at
// its left, a state per line (compiled, breakpoint, saved, modified) shown
// in the gutter, compiler message marks, breakpoints, the debugger's
// execution line, hover information, Ctrl+click to declarations, a notes
// panel, and the editing commands of its action list. The JavaScript, HTML
// and CSS pages derive from it with their own highlighter.
//
// Lines and columns here are 1-based; columns count UTF-16 units.
#pragma once

#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include <Qsci/qsciscintilla.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Orvel.Editors.Highlighters.h"
#include "Orvel.Frame.Messages.h"
#include "Orvel.Frame.PlainText.h"
#include "Orvel.IDE.Prompt.h"
#include "Orvel.IDE.Actions.h"
#include "Orvel.IDE.State.h"
#include "Orvel.Service.KeyboardShortcutManager.h"
#include "Orvel.Widgets.Pages.h"

class QAction;
class QMenu;
class QPrinter;
class QsciPrinter;
class QToolButton;

namespace orvel {

class TSynEditPairMatcher;

// The debugger as the editors see it.
class IEditorDebugger {
public:
    virtual ~IEditorDebugger() = default;
    // Whether there is a debugger at all; without one breakpoints cannot be set.
    virtual bool Available() { return true; }
    virtual bool IsActive() = 0;
    // Active and the page stands still: values can be read.
    virtual bool IsPaused() { return false; }
    // Shows the value hint of the word under the mouse (line and column from 1).
    virtual void ShowValueHint(const std::string& /*unitName*/, const std::string& /*word*/, int /*line*/,
                               int /*column*/, const std::string& /*lineText*/) {}
    virtual void AddBreakpoint(const std::string& unitName, int line) = 0;
    virtual void RemoveBreakpoint(const std::string& unitName, int line) = 0;
    // The lines of the breakpoints whose unit is that name, ignoring case.
    virtual std::vector<int> BreakpointLines(const std::string& unitName) = 0;
};

// A compiler message as the messages panel holds it.
struct TEditorMessage {
    std::string UnitName; // "*MainModule*" for the project's main program
    int Line = 0;
    int Column = 0;
    TMessageKind Kind = mkHint;
};

// The editor preferences the pages apply.
struct TEditorOptions {
    bool AutoIndent = true;
    bool TabIndent = true;
    bool TabsToSpaces = true;
    int RightEdge = 0; // no margin line
    int CaretType = 0; // 0 and 1 a line, 2 and 3 a block
};

// What the editor pages use of the rest of the environment, set up by the
// shared services (and by tests).
struct TEditorServices {
    THighlighterScheme Scheme;
    IEditorDebugger* Debugger = nullptr; // none: gutter clicks are ignored
    std::function<std::vector<TEditorMessage>()> Messages;
    // The open project's name; empty without a project.
    std::function<std::string()> ProjectName;
    // The newest program the background compilation delivered, never
    // waiting for one that runs.
    std::function<bool(zod::RefPtr<zod::IzodProgram>&)> Program;
    std::function<void(const std::string&)> ShowSymbolInfo;
    // Opens a unit at a position, recording the jump.
    std::function<void(const std::string& unit, int column, int line, const std::string& fileName)> GotoUnitLocation;
    // The proposals of the code-completion part, opened on the editor.
    std::function<void(QsciScintilla*, const char* which)> ShowProposal;
    // The go-to-line dialog on the editor.
    std::function<void(QsciScintilla*)> GoToLine;
    // Asks for a resource string's name; false when cancelled.
    std::function<bool(const QString& text, QString& name)> AskResourceStringName;
    // Questions of the program-based commands; none answers with the default button.
    IPrompt* Prompt = nullptr;
    // The window's command of that name and its shared tool button, when
    // the page lives in the window.
    std::function<TCustomAction*(const char* name)> WindowAction;
    std::function<QAction*(const char* name)> WindowButton;
    // The print dialog on the shared printer; false when cancelled.
    std::function<bool(QPrinter&)> AskPrint;
    TEditorOptions Options;
    int HoverIntervalMs = 500;
    bool PairMatching = true;
    int TabWidth = 2;
};
TEditorServices& EditorServices();
// The printer every editor page prints on.
QsciPrinter& EditorPrinter();

using TLineState = uint8_t;
enum : TLineState { lsCompiled = 1, lsBreakpoint = 2, lsSaved = 4, lsModified = 8 };

class TfrmEditorSource : public QWidget, public TFramePlainText, public TPageNotices {
    ZOD_CLASS(TfrmEditorSource, TFramePlainText)
    Q_OBJECT
public:
    explicit TfrmEditorSource(QWidget* parent = nullptr, THighlighterKind kind = THighlighterKind::Pascal);
    ~TfrmEditorSource() override;

    // The main editor: search, go to line, navigation and completion attach here.
    QsciScintilla* Editor() const noexcept { return editor_; }
    QsciScintilla* MiniMap() const noexcept { return minimap_; }
    QPlainTextEdit* Notes() const noexcept { return notes_; }
    QAction* Action(const char* name) const;
    THighlighterKind HighlighterKind() const noexcept { return kind_; }

    // TFramePlainText
    std::string GetText() const override;
    void SetText(const std::string& text) override;
    bool GetModified() const override { return editor_->isModified(); }
    void SetModified(bool modified) override { editor_->setModified(modified); }
    void SetCaretXY(int column, int line) override;
    void SelectText(int column, int line, int length) override;
    int CaretX() const override;
    int CaretY() const override;
    // The frame first, then its editor, each when it can take the focus.
    void FocusText() override {
        for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(editor_)})
            if (w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) w->setFocus();
    }
    int TopLine() const override;
    void SetTopLine(int line) override;
    // Bookmarks 0 to 9 that are set, in number order (column, line).
    std::vector<TIDEBookmarkInfo> Bookmarks() const override;
    void SetBookmarks(const std::vector<TIDEBookmarkInfo>& bookmarks) override;
    void SetPageVisible(bool visible) override { setVisible(visible); }
    bool IsPageVisible() const override { return !isHidden(); }
    void LoadPage() override;
    void SavePage() override;

    std::string GetSource() const { return GetText(); }
    void SetSource(const std::string& text);
    void OpenSource(const std::string& text);

    // Bit 0: pair matching; the web pages answer without it.
    virtual uint8_t GetFeatures() const { return EditorServices().PairMatching ? 1 : 0; }
    virtual void NotifyModified();
    void ShowLine(int column, int line);
    // Scrolls the caret's line to the middle of the editor.
    void CentreCaretLine();
    // The caret's line is drawn unless a message or breakpoint colours it.
    void UpdateCaretLine();
    virtual void ApplyPreferences();

    bool GetMiniMapVisible() const { return minimapVisible_; }
    void SetMiniMapVisible(bool visible);
    bool GetNotesVisible() const;
    void SetNotesVisible(bool visible);
    std::function<void()> OnNotesVisibilityChanged;

    // Bookmarks travel with their lines; the gutter shows their number and
    // the minimap their line.
    bool GetBookmark(int id, int& column, int& line) const;
    void SetBookmark(int id, int column, int line);
    void ClearBookmark(int id);
    // Ctrl+K and the digit: sets it at the caret, or takes it away on its own line.
    void ToggleBookmark(int id);
    // Ctrl+Q and the digit; false when it is not set.
    bool GotoBookmark(int id);

    TLineState LineState(int line) const;
    int LineCount() const;
    void ToggleBreakpoint(int line);
    void MarkBreakpointableLines(zod::IzodProgram* program);
    void SetExecutionLine(int line) override;
    int ExecutionLine() const noexcept override { return executionLine_; }
    bool ShowMessageMarks = false;
    // Repaints the message marks of the messages panel.
    void RefreshMessageMarks();
    // The name under which the compiled program knows this page's unit.
    std::string ProgramUnitName() const;
    // The gutter text of a line: its number, a tick ("--" or "-").
    std::string GutterText(int line) const;

    // Editing commands.
    void SwitchComment();
    // Tags 0 to 8: begin/end, (* *), { }, procedure, function, repeat, while,
    // try/except, try/finally.
    void Surround(int tag);
    bool CanSortLines() const;
    void SortLines();
    void MoveLines(bool down);
    void FormatKeywords();
    void ExtractResourceString();
    void SelectLine();
    // The routine's declaration in the interface, or its implementation.
    void GotoSection(bool implementation);
    void CaretToSelection(bool end);
    // A copy of the selected text at the caret; the selection collapses there.
    void CopySelectionToCaret();

    // Commands on the newest compiled program (nothing without one).
    // Every reference in this page spelled as its declaration.
    void Normalize();
    // Declares and implements the missing methods of the type at the caret,
    // or implements the interface routine there.
    void ClassCompletion();
    // Renames the symbol at the caret everywhere it was recorded.
    void Rename();
    // Whether the page's uses clause lists the unit (ignoring case).
    bool IsUnitInUses(const std::string& unitName);
    // Appends the unit to the page's uses clause unless it is listed.
    void AddUnitToUses(const std::string& unitName);
    // The newest program, waiting for a running compilation.
    bool FetchProgram(zod::RefPtr<zod::IzodProgram>& program) const;
    // Replaces, in this page, every recorded reference whose text differs
    // from its declaration only in letter case; answers the count.
    int NormalizeReferences(zod::IzodProgram* program);
    // The action list and the context menu as the keyboard shortcut manager
    // sees them: a command per action, its keys carried to the Qt action.
    TActionList& Commands() noexcept { return commands_; }
    TPopupMenu& ContextMenu() noexcept { return contextMenu_; }
    QToolBar* ToolBar() const noexcept { return toolbar_; }
    // The back and forward buttons with their history menus (null without the window).
    QToolButton* NavigationButton(bool back) const noexcept { return back ? backButton_ : forwardButton_; }
    // Fills the tool bar; again once the window's buttons are there.
    void BuildToolBar();
    // Prints the text with its highlighting, after the print dialog when asked.
    void PrintSource(bool ask);

    // Hover: the position last answered.
    int LastHoverLine = -1, LastHoverColumn = -1;
    QTimer* HoverTimer() const noexcept { return hoverTimer_; }
    void HoverTick();
    // The hover information of a text position (bytes from the start).
    void HoverAt(int position);
    // The last hover information shown as a tool tip.
    const QString& HoverText() const noexcept { return hoverText_; }
    // The line painted as a link while Ctrl is held, -1 for none.
    int LinkLine() const noexcept { return linkLine_; }
    // Synchronises the minimap now (the refresh timer does it after edits).
    void SyncMiniMap();

    TSynEditPairMatcher* PairMatcher() const noexcept { return pairMatcher_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Entries a derived page adds at the end of the context menu.
    virtual void ExtendContextMenu(TMenuItem& /*items*/) {}
    void resizeEvent(QResizeEvent* event) override;
public:
    // The highlighter of editor and minimap.
    void SetHighlighter(THighlighterKind kind);

private:
    void BuildActions();
    // The commands of the actions and the context menu's model.
    void BuildCommands();
    void BuildContextMenu();
    void SyncKeys(TCustomAction& command);
    void FillMenu(QMenu* target, TMenuItem& items);
    void ShowContextMenu(const QPoint& at);
    // The debugger, when one exists.
    IEditorDebugger* Debugger() const;
    void OnModified(int position, int modificationType, int linesAdded);
    void RefreshMarkers();
    void RefreshGutterText();
    void TriggerRefresh();
    void InitLineState();
    int LineOfPosition(int position) const;
    int PositionOf(int column, int line) const;
    QByteArray LineBytes(int line) const;
    // The range of whole lines the line commands act on.
    void CommandLines(int& first, int& last) const;
    void ReplaceLines(int first, int last, const std::vector<QString>& lines);
    void MouseMoved(QMouseEvent* event);
    // Paints the identifier at that point of the viewport as a link; x < 0 clears.
    void ShowLinkAt(int x, int y);
    void RefreshMiniMapMarks();
    void RestoreNotesHeight();
    void CtrlClick(QMouseEvent* event);

    THighlighterKind kind_;
    QToolBar* toolbar_ = nullptr;
    QSplitter* sourceSplitter_ = nullptr;
    QSplitter* notesSplitter_ = nullptr;
    QsciScintilla* editor_ = nullptr;
    QsciScintilla* minimap_ = nullptr;
    QWidget* notesPanel_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* notesButton_ = nullptr;
    std::unique_ptr<QsciLexer> lexer_, minimapLexer_;
    std::unique_ptr<TSynEditPairMatcher> pairMatcher_;
    std::map<std::string, QAction*> actions_;
    QMenu* surroundMenu_ = nullptr;
    TActionList commands_;
    TPopupMenu contextMenu_;
    // Keys of an action that no command can hold (key sequences).
    std::map<std::string, QList<QKeySequence>> fixedKeys_;
    zod::RefPtr<IKeyboardShortcutManager> shortcutManager_;
    QToolButton* backButton_ = nullptr;
    QToolButton* forwardButton_ = nullptr;
    bool windowButtons_ = false;
    std::vector<TLineState> lineStates_;
    int executionLine_ = -1;
    int lastMouseX_ = -1, lastMouseY_ = -1;
    int linkLine_ = -1;
    int notesHeight_ = 188;
    bool notesPending_ = false; // shown before the page had room for the notes
    std::array<int, 10> bookmarkHandles_{};
    std::array<int, 10> bookmarkColumns_{};
    QString hoverText_;
    bool minimapVisible_ = true;
    bool loading_ = false;
    bool destroying_ = false;
    QTimer* hoverTimer_ = nullptr;
    int centreLine_ = 0; // the line a jump centred, kept centred until the user acts
    QTimer* refreshTimer_ = nullptr;
    bool refreshPending_ = false;
    int minimapTopLine_ = -1;
};

// The JavaScript, HTML and CSS pages: the source page with another
// highlighter and without pair matching.
class TfrmEditorJSSource : public TfrmEditorSource {
    Q_OBJECT
public:
    explicit TfrmEditorJSSource(QWidget* parent = nullptr) : TfrmEditorSource(parent, THighlighterKind::JavaScript) {}
    uint8_t GetFeatures() const override { return TfrmEditorSource::GetFeatures() & ~1; }
};
class TfrmEditorHtml : public TfrmEditorSource {
    Q_OBJECT
public:
    explicit TfrmEditorHtml(QWidget* parent = nullptr) : TfrmEditorSource(parent, THighlighterKind::HTML) {}
    uint8_t GetFeatures() const override { return TfrmEditorSource::GetFeatures() & ~1; }
};
class TfrmEditorCSS : public TfrmEditorSource {
    Q_OBJECT
public:
    explicit TfrmEditorCSS(QWidget* parent = nullptr) : TfrmEditorSource(parent, THighlighterKind::CSS) {}
    uint8_t GetFeatures() const override { return TfrmEditorSource::GetFeatures() & ~1; }
};

// The highlighter of a file by its extension (.js, .htm/.html, .css), else Pascal.
THighlighterKind KindOfFile(const std::string& fileName);
// The page for a file: by its extension (.js, .htm/.html, .css), else Pascal.
TfrmEditorSource* CreateSourcePage(QWidget* parent, const std::string& fileName);

// A proposed resource string name: "Str" and the letters, digits and "_" of
// the quoted text, a blank raising the next letter.
std::string ProposeResourceStringName(const std::string& token);
// The text of a string literal token ('it''s' gives it's).
std::string UnquotePascalString(const std::string& token);
// The literal of a text, apostrophes doubled.
std::string QuotePascalString(const std::string& text);

} // namespace orvel
