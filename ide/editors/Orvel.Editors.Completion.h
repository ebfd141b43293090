// Code completion, parameter hints and code templates for any source editor:
// one TEditorCompletion attached per QsciScintilla. The lists come from the
// language services over the last background-compiled program; nothing here
// compiles.
#pragma once

#include <QListWidget>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <Qsci/qsciscintilla.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zodExprs.h"

namespace orvel {

struct TCompletionItem {
    QString Caption; // shown: name, parameters, type
    QString Insert;  // inserted: the symbol's name
    uint8_t Category = 0;
};

// The completion picture of a suggestion category; -1 for none.
int CompletionImageIndex(uint8_t category);
// The picture itself, 16 pixels square; null for a category without one.
QPixmap CompletionImage(uint8_t category);

// Whether a "." just typed (the text of the line up to and with it) follows
// a number ("3.", "$FF."), where no member list belongs.
bool DotAfterNumber(const QString& lineUpToDot);

// The list at a position of the program; false when the services have none
// (an empty list after skipping unnamed entries is still true).
bool BuildCompletionList(zod::IzodProgram* program, const std::string& unitName, int column, int line,
                         std::vector<TCompletionItem>& items);

// The three code templates for a caret column: shown text and inserted text.
std::vector<TCompletionItem> TemplateItems(int caretColumn);

// Finds the call around a caret: scans the line leftwards and asks, for each
// opening bracket after an identifier, whether the routine named at that
// 1-based column has proposals for the counted comma; stops at the first yes.
bool FindParameterHint(const QString& line, int caretColumn, const std::function<bool(int column, int commas)>& ask);

// One proposal line of the services ("\"a: Integer;\",\"b: Integer;\"") as
// shown, with the UTF-8 byte range of parameter index (empty range: none).
QString ParameterHintText(const std::string& proposal, int index, int& highlightStart, int& highlightEnd);

// What an editor's completion needs of its page and the window.
struct TCompletionSite {
    // The last compiled program; wait: for a running background compile.
    std::function<bool(zod::RefPtr<zod::IzodProgram>& program, bool wait)> GetCompiledProgram;
    // The unit name the compiler knows the page by ("*MainModule*" for the
    // project's main program); the page must be an editor page.
    std::function<std::string()> GetUnitName;
    std::function<bool()> CodeSuggestion = [] { return true; };
    // The lists open by themselves after "." and "(" (after TimerInterval).
    std::function<bool()> AutoInvokeSuggestion = [] { return true; };
    std::function<bool()> ParameterInfo = [] { return true; };
    int TimerInterval = 500;
};

class TEditorCompletion : public QObject {
    Q_OBJECT
public:
    TEditorCompletion(QsciScintilla* editor, TCompletionSite site);
    ~TEditorCompletion() override;

    // Ctrl+Space, Ctrl+Shift+Space and the code-template command. Each
    // answers whether it showed something.
    bool ExecuteCompletion();
    bool ExecuteParameters();
    bool ExecuteTemplates();

    bool ListVisible() const;
    // The entries shown (after filtering by the typed prefix).
    std::vector<TCompletionItem> VisibleItems() const;
    // Chooses the entry at that row of the shown list.
    void Choose(int row);
    void CloseList();

    bool HintShown() const;
    const std::vector<std::string>& HintLines() const { return hintLines_; }

    QsciScintilla* Editor() const { return editor_; }
    // The list's window: a pop-up of its own, beside or above the caret line.
    QListWidget* List() const { return list_; }
    // The completion timer after a "." (started only where a list belongs).
    const QTimer& CompletionTimer() const { return completionTimer_; }
    void SetTimerInterval(int ms) { site_.TimerInterval = ms; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TListKind { lkNone, lkCode, lkTemplate };
    void ShowList(TListKind kind, std::vector<TCompletionItem> items);
    void Refilter();
    QString PartialToken(long* start = nullptr) const;
    bool InStringOrComment() const;
    // No list after the "." of a number, in a string or in a comment.
    bool ListBelongsAtCaret() const;
    // The caret still stands in the word typed after the trigger.
    bool StillAtTrigger() const;
    void PlaceList();
    void CharAdded(int ch);

    QsciScintilla* editor_;
    TCompletionSite site_;
    QPointer<QListWidget> list_;
    TListKind kind_ = TListKind::lkNone;
    std::vector<TCompletionItem> items_;
    std::vector<int> shown_;
    std::vector<std::string> hintLines_;
    int templateColumn_ = 1;
    long listStart_ = -1;   // where the word the list completes starts
    long triggerPos_ = -1;  // just after the "." that started the timer
    QTimer completionTimer_;
    QTimer parameterTimer_;
};

// The completion attached to an editor, made with makeSite the first time.
TEditorCompletion& EnsureCompletion(QsciScintilla* editor, const std::function<TCompletionSite()>& makeSite);
// Runs a proposal by the editor commands' names: "complete", "parameters"
// or "template"; false for another name or when nothing was shown.
bool RunProposal(TEditorCompletion& completion, const char* which);

} // namespace orvel
