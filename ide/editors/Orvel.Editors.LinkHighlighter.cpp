/*
 * Tracks the mouse and the Ctrl key through an event filter and marks the Pascal identifier under
 * the pointer with two Scintilla indicators. Each event ends in Update, which works out the wanted
 * range, compares it with the painted one in start_ and end_, and repaints when they differ. The
 * plugin is a child of its editor and is destroyed with it.
 */
#include "Orvel.Editors.LinkHighlighter.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <Qsci/qscilexer.h>

namespace orvel {

namespace {

using Sci = QsciScintilla;
// Indicators 8 and up are free for containers.
constexpr int cLinkForeIndicator = 9;
// An indicator has one style, so recolouring the text and underlining it take two.
constexpr int cLinkLineIndicator = 10;

bool IsPascalIdentifier(QsciScintilla* editor, long start, long end) {
    QsciLexer* lexer = editor->lexer();
    if (!lexer || QString(lexer->language()).compare("Pascal", Qt::CaseInsensitive) != 0 || end <= start) return false;
    // The style of the first byte stands for the whole word, which relies on the lexer having
    // styled it.
    int style = static_cast<int>(editor->SendScintilla(Sci::SCI_GETSTYLEAT, start));
    if (!lexer->description(style).contains("Identifier", Qt::CaseInsensitive)) return false;
    int first = static_cast<int>(editor->SendScintilla(Sci::SCI_GETCHARAT, start));
    return !(first >= '0' && first <= '9');
}

} // namespace

TSynEditCtrlHighlighterPlugin::TSynEditCtrlHighlighterPlugin(QsciScintilla* editor) : QObject(editor), editor_(editor) {
    editor_->SendScintilla(Sci::SCI_INDICSETSTYLE, cLinkForeIndicator, Sci::INDIC_TEXTFORE);
    editor_->SendScintilla(Sci::SCI_INDICSETSTYLE, cLinkLineIndicator, Sci::INDIC_PLAIN);
    SetLinkColor(Qt::blue);
    editor_->viewport()->setMouseTracking(true);
    // Mouse events arrive at the viewport and key events at the editor, so both are filtered.
    editor_->viewport()->installEventFilter(this);
    editor_->installEventFilter(this);
}

void TSynEditCtrlHighlighterPlugin::SetLinkColor(const QColor& color) {
    for (int indicator : {cLinkForeIndicator, cLinkLineIndicator})
        editor_->SendScintilla(Sci::SCI_INDICSETFORE, indicator, color);
}

void TSynEditCtrlHighlighterPlugin::Clear() {
    if (start_ == end_) return;
    for (int indicator : {cLinkForeIndicator, cLinkLineIndicator}) {
        editor_->SendScintilla(Sci::SCI_SETINDICATORCURRENT, indicator);
        editor_->SendScintilla(Sci::SCI_INDICATORCLEARRANGE, start_, end_ - start_);
    }
    start_ = end_ = 0;
}

void TSynEditCtrlHighlighterPlugin::Update(long position, bool ctrl) {
    // Kept even without Ctrl, so that pressing the key later marks the word under a resting mouse.
    lastPosition_ = position;
    long start = 0, end = 0;
    if (ctrl && position >= 0) {
        start = editor_->SendScintilla(Sci::SCI_WORDSTARTPOSITION, position, 1L);
        end = editor_->SendScintilla(Sci::SCI_WORDENDPOSITION, position, 1L);
        long selStart = editor_->SendScintilla(Sci::SCI_GETSELECTIONSTART);
        long selEnd = editor_->SendScintilla(Sci::SCI_GETSELECTIONEND);
        // The selection end is exclusive: with 5 to 9 selected, a word starting at 9 can still be
        // a link.
        bool inSelection = selStart != selEnd && start >= selStart && start < selEnd;
        if (inSelection || !IsPascalIdentifier(editor_, start, end)) start = end = 0;
    }
    if (start == start_ && end == end_) return;
    Clear();
    if (start == end) return;
    for (int indicator : {cLinkForeIndicator, cLinkLineIndicator}) {
        editor_->SendScintilla(Sci::SCI_SETINDICATORCURRENT, indicator);
        editor_->SendScintilla(Sci::SCI_INDICATORFILLRANGE, start, end - start);
    }
    start_ = start;
    end_ = end;
}

bool TSynEditCtrlHighlighterPlugin::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        if (watched == editor_->viewport()) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QPoint p = mouse->position().toPoint();
            Update(editor_->SendScintilla(Sci::SCI_POSITIONFROMPOINTCLOSE, p.x(), p.y()),
                   mouse->modifiers() & Qt::ControlModifier);
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control)
            Update(lastPosition_, event->type() == QEvent::KeyPress);
        break;
    // Position -1 also makes a later Ctrl press paint nothing until the mouse moves over text
    // again.
    case QEvent::Leave: Update(-1, false); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvel
