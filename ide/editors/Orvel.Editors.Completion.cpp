/*
 * Gives a Scintilla editor a popup list of symbols or code templates, and a call tip with the
 * parameters of the call around the caret. Typed characters reach CharAdded, which can start a
 * single-shot timer; the timers, the shortcuts in eventFilter and RunProposal lead to the Execute
 * methods. Those for symbols and parameters need a compiled program from the site, and lists go
 * through ShowList. While the list is up, edits run Refilter, which narrows or closes it, and
 * Choose puts the picked entry into the text. kind_, items_ and listStart_ must be set before
 * Refilter runs.
 */
#include "Orvel.Editors.Completion.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <Qsci/qscilexer.h>

#include "Orvel.Editors.Position.h"
#include "Orvel.IDE.UnitScanner.h"

namespace orvel {

namespace {

using Sci = QsciScintilla;

QString ToQString(const zod::UnicodeString& s) { return QString::fromStdString(s.toUtf8()); }

// Accepts Unicode letters, not just ASCII. PartialToken, DotAfterNumber and FindParameterHint find
// word edges with it, so a change here shifts the word's start in all three.
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Item data with the text the delegate draws in bold; Refilter fills it.
constexpr int cInsertRole = Qt::UserRole;
constexpr int cMaxListHeight = 300;
// Serves both as the most rows PlaceList makes room for and as the step of Page Up and Page Down.
constexpr int cListLines = 12;

constexpr int cImageRole = Qt::UserRole + 1;

// The category's picture, then the symbol's name in bold and the rest of
// the caption.
class TCompletionItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QString caption = opt.text;
        QString insert = index.data(cInsertRole).toString();
        // With text and icon emptied, the style paints only the background and selection;
        // otherwise the caption would show beneath the text drawn below.
        opt.text.clear();
        opt.icon = QIcon();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        // The view uses the same painter for other rows, so pen and font have to be put back
        // afterwards.
        painter->save();
        const QPixmap image = CompletionImage(static_cast<uint8_t>(index.data(cImageRole).toInt()));
        if (!image.isNull())
            painter->drawPixmap(opt.rect.left() + 1, opt.rect.top() + (opt.rect.height() - image.height()) / 2, image);
        // The picture covers pixels 1 to 17 from the left edge, so text starting at 20 leaves a
        // small gap.
        QRect r = opt.rect.adjusted(20, 0, 0, 0);
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                              : QPalette::Text));
        QFont bold = opt.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, insert);
        int width = QFontMetrics(bold).horizontalAdvance(insert);
        painter->setFont(opt.font);
        // Relies on the caption beginning with the bold text: for "Foo(A)" and "Foo" the rest
        // drawn here is "(A)". For templates both are equal and nothing is left.
        painter->drawText(r.adjusted(width, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, caption.mid(insert.size()));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The base hint does not know of the 20 pixels the text is shifted by; the minimum of 18
        // leaves room for the 16-pixel picture.
        return {size.width() + 24, std::max(size.height(), 18)};
    }
};

QPixmap DrawImage(const QColor& colour, QChar letter) {
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(130));
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(letter));
    return image;
}

} // namespace

// Gives the place in CompletionImage's vector, so both must change together. Category 3, for
// instance, gives 4, the "C" picture. Categories not listed, such as the 0 of template entries,
// give -1 for no picture.
int CompletionImageIndex(uint8_t category) {
    switch (category) {
    case 1: return 5;
    case 2: case 4: case 5: return 3;
    case 3: return 4;
    case 7: case 8: return 0;
    case 9: case 10: case 11: return 1;
    case 12: return 2;
    case 18: return 6;
    default: return -1;
    }
}

// The pictures are drawn once, on the first call, because pixmaps and the application font need a
// running QApplication; a static at namespace level would be built too early. A null pixmap means
// that the category has no picture.
QPixmap CompletionImage(uint8_t category) {
    // Routine, method, property, type, class, unit, keyword.
    static const std::vector<QPixmap> images = {
        DrawImage(QColor(106, 90, 205), u'F'), DrawImage(QColor(170, 60, 150), u'M'),
        DrawImage(QColor(40, 140, 60), u'P'),  DrawImage(QColor(0, 128, 128), u'T'),
        DrawImage(QColor(210, 120, 0), u'C'),  DrawImage(QColor(125, 95, 60), u'U'),
        DrawImage(QColor(0, 70, 180), u'K')};
    const int index = CompletionImageIndex(category);
    return index < 0 ? QPixmap() : images[static_cast<size_t>(index)];
}

// Tells a number's dot from a member access by the first character of the word before it. "x :=
// 12." and "$1F." give true, since the words start with "1" and "$"; "a1." gives false, since its
// word starts with "a". Text that does not end in a dot gives false.
bool DotAfterNumber(const QString& lineUpToDot) {
    int end = static_cast<int>(lineUpToDot.size()) - 1; // the "."
    if (end < 1 || lineUpToDot[end] != u'.') return false;
    int first = end;
    while (first > 0 && (IsIdentChar(lineUpToDot[first - 1]) || lineUpToDot[first - 1] == u'$' ||
                         lineUpToDot[first - 1] == u'#'))
        --first;
    if (first == end) return false;
    const QChar c = lineUpToDot[first];
    return c.isDigit() || c == u'$' || c == u'#';
}

// False means that no suggestions could be had; true may still come with an empty list. Earlier
// contents of items are dropped in both cases.
bool BuildCompletionList(zod::IzodProgram* program, const std::string& unitName, int column, int line,
                         std::vector<TCompletionItem>& items) {
    items.clear();
    zod::RefPtr<IzodSuggestions> suggestions;
    if (!GetCodeSuggestions(program, unitName, column, line, suggestions) || !suggestions) return false;
    for (int32_t i = 0; i < suggestions->Count(); ++i) {
        QString caption = ToQString(suggestions->GetCaption(i));
        zod::TSymbol* symbol = suggestions->GetSymbol(i);
        // Without a name there would be nothing to filter by or to insert.
        if (caption.isEmpty() || !symbol || symbol->Name.empty()) continue;
        items.push_back({caption, ToQString(symbol->Name), static_cast<uint8_t>(suggestions->GetCategory(i) & 0x7F)});
    }
    return true;
}

// The order matters: Choose places the caret by the entry's index, 1 being the begin block and 2
// the case statement. The last line is indented to the caret's column, as the insertion starts
// there, and the middle line stays empty until Choose fills it.
std::vector<TCompletionItem> TemplateItems(int caretColumn) {
    QString indent(std::max(caretColumn - 1, 0), u' ');
    return {{"(* ... *)", "(*\n\n" + indent + "*)", 0},
            {"begin ... end;", "begin\n\n" + indent + "end;", 0},
            {"case ? of ... end;", "case True of \n\n" + indent + "end;", 0}};
}

// Walks left from the caret to an open "(" and asks about the word before it, passing its 1-based
// column and the commas counted so far. In "Foo(a, Bar(1, 2), " with the caret at the end, the
// closed group is skipped with its inner comma, so ask gets column 1 and 2 commas. Only this one
// line is searched.
bool FindParameterHint(const QString& line, int caretColumn, const std::function<bool(int, int)>& ask) {
    auto at = [&line](int p) { return line[p - 1]; };
    int p = std::min(caretColumn - 1, static_cast<int>(line.size()));
    int commas = 0;
    while (p > 0) {
        QChar c = at(p);
        if (c == u',') {
            ++commas;
            --p;
        } else if (c == u')') {
            int depth = 1;
            --p;
            while (p > 0 && depth > 0) {
                if (at(p) == u')') ++depth;
                else if (at(p) == u'(') --depth;
                --p;
            }
            // The character before the group's "(" is passed over as well.
            if (p > 0) --p;
        } else if (c == u'(') {
            // Remembered because p now moves on to the name; if ask declines, the walk resumes
            // left of this bracket, towards an enclosing call.
            int open = p;
            --p;
            while (p > 0 && !IsIdentChar(at(p))) --p;
            // Nothing but brackets, blanks or signs stands before the "(", so there is no name to
            // ask about here or further left.
            if (p == 0) return false;
            while (p > 1 && IsIdentChar(at(p - 1))) --p;
            if (ask(p, commas)) return true;
            p = open - 1;
        } else {
            --p;
        }
    }
    return false;
}

// Joins the quoted parts of a proposal with blanks and drops what stands between the quotes. With
// parts "A: Integer;" and "B: string" and index 1, the highlight runs from 12 to 21. The offsets
// count UTF-8 bytes, not characters. An index beyond the parts leaves both at 0, so nothing is
// highlighted.
QString ParameterHintText(const std::string& proposal, int index, int& highlightStart, int& highlightEnd) {
    highlightStart = highlightEnd = 0;
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    for (char c : proposal) {
        if (c == '"') {
            if (quoted) parts.push_back(current);
            current.clear();
            quoted = !quoted;
        } else if (quoted) {
            current += c;
        }
    }
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += " ";
        if (static_cast<int>(i) == index) highlightStart = static_cast<int>(text.size());
        text += parts[i];
        if (static_cast<int>(i) == index) highlightEnd = static_cast<int>(text.size());
    }
    return QString::fromStdString(text);
}

// ---------------------------------------------------------------------------

TEditorCompletion::TEditorCompletion(QsciScintilla* editor, TCompletionSite site)
    : QObject(editor), editor_(editor), site_(std::move(site)) {
    // The filter sees keys before the editor does, which lets the list take Enter, Tab and the
    // arrows.
    editor_->installEventFilter(this);
    completionTimer_.setSingleShot(true);
    parameterTimer_.setSingleShot(true);
    // A list that comes late must still belong where the caret is.
    connect(&completionTimer_, &QTimer::timeout, this, [this] {
        if (StillAtTrigger()) ExecuteCompletion();
    });
    connect(&parameterTimer_, &QTimer::timeout, this, [this] { ExecuteParameters(); });
    connect(editor_, &QsciScintilla::SCN_CHARADDED, this, &TEditorCompletion::CharAdded);
    // Once more after the edit, when the caret has moved past the typed text.
    connect(editor_, &QsciScintilla::textChanged, this, [this] {
        // This also fires for edits made while no list is up, among them the insertion by Choose,
        // which closes the list first.
        if (!ListVisible()) return;
        Refilter();
        QMetaObject::invokeMethod(this, [this] {
            if (ListVisible()) Refilter();
        }, Qt::QueuedConnection);
    });
    connect(editor_, &QsciScintilla::cursorPositionChanged, this, [this](int, int) {
        long start = 0;
        // The comma expression makes PartialToken fill start before it is compared. Moving within
        // the same word keeps the list; moving to another word closes it. Template lists are not
        // tied to a word.
        if (ListVisible() && kind_ == TListKind::lkCode && (PartialToken(&start), start != listStart_)) CloseList();
    });
}

TEditorCompletion::~TEditorCompletion() {
    if (editor_) editor_->removeEventFilter(this);
}

// Shown, even while the editor itself is not on screen.
bool TEditorCompletion::ListVisible() const { return list_ && !list_->isHidden(); }

bool TEditorCompletion::HintShown() const { return editor_->SendScintilla(Sci::SCI_CALLTIPACTIVE) != 0; }

// Only hides the widget, which ShowList uses again. Since kind_ is reset here, callers that still
// need it must copy it first.
void TEditorCompletion::CloseList() {
    if (list_) list_->hide();
    kind_ = TListKind::lkNone;
    listStart_ = -1;
}

// Returns the part of the word left of the caret and, in start, its position in the document. With
// no word there, the text is empty and start is the caret itself. Caret lines and columns count
// from 1, while EditorLineText takes a line counted from 0, hence the two offsets.
QString TEditorCompletion::PartialToken(long* start) const {
    TEditorCaret caret = GetEditorCaret(editor_);
    QString line = EditorLineText(editor_, caret.Line - 1);
    int p = std::min(caret.Column - 1, static_cast<int>(line.size()));
    int first = p;
    while (first > 0 && IsIdentChar(line[first - 1])) --first;
    if (start) *start = EditorPosition(editor_, caret.Line, first + 1);
    return line.mid(first, p - first);
}

bool TEditorCompletion::InStringOrComment() const {
    QsciLexer* lexer = editor_->lexer();
    if (!lexer) return false;
    long pos = editor_->SendScintilla(Sci::SCI_GETCURRENTPOS);
    long lineStart = editor_->SendScintilla(Sci::SCI_POSITIONFROMLINE,
                                            editor_->SendScintilla(Sci::SCI_LINEFROMPOSITION, pos));
    // The character left of the caret decides, as it was typed last; at the start of a line there
    // is none, so the one at the caret is used.
    long at = pos > lineStart ? pos - 1 : pos;
    // Styles up to the caret first; the style of text just typed could otherwise still be missing
    // when it is read below.
    editor_->SendScintilla(Sci::SCI_COLOURISE, 0L, pos + 1);
    int style = static_cast<int>(editor_->SendScintilla(Sci::SCI_GETSTYLEAT, at));
    // The test rests on the lexer's style descriptions containing "string" or "comment"; a lexer
    // that words them differently is not recognised.
    QString name = lexer->description(style);
    return name.contains("string", Qt::CaseInsensitive) || name.contains("comment", Qt::CaseInsensitive);
}

// Refuses a list after a number's dot and inside strings and comments. The text is cut at the
// word's start, so that in "3.ab" the dot comes last, where DotAfterNumber looks for it.
bool TEditorCompletion::ListBelongsAtCaret() const {
    long start = 0;
    PartialToken(&start);
    TEditorCaret caret = GetEditorCaret(editor_);
    const long lineStart = EditorPosition(editor_, caret.Line, 1);
    // left() keeps just the bytes of the range; a trailing extra byte would keep the dot from
    // being the last character.
    QString upToWord = QString::fromUtf8(editor_->bytes(static_cast<int>(lineStart), static_cast<int>(start))
                                             .left(static_cast<int>(start - lineStart)));
    return !DotAfterNumber(upToWord) && !InStringOrComment();
}

// triggerPos_ is the caret position right after the typed dot. With 8 stored, typing "ab" leaves
// the word's start at 8 and the list may open; typing ";" moves the start to 9 and the late timer
// does nothing.
bool TEditorCompletion::StillAtTrigger() const {
    const long caret = editor_->SendScintilla(Sci::SCI_GETCURRENTPOS);
    long start = 0;
    PartialToken(&start);
    return triggerPos_ >= 0 && caret >= triggerPos_ && start == triggerPos_;
}

bool TEditorCompletion::ExecuteCompletion() {
    // A list asked for by shortcut makes a pending timer pointless; left running, it would build
    // the list a second time.
    completionTimer_.stop();
    if (!site_.CodeSuggestion()) return false;
    CloseList();
    if (!ListBelongsAtCaret()) return false;
    std::string unit = site_.GetUnitName ? site_.GetUnitName() : std::string();
    zod::RefPtr<zod::IzodProgram> program;
    if (unit.empty() || !site_.GetCompiledProgram || !site_.GetCompiledProgram(program, true) || !program)
        return false;
    TEditorCaret caret = GetEditorCaret(editor_);
    std::vector<TCompletionItem> items;
    if (!BuildCompletionList(program.get(), unit, caret.Column, caret.Line, items)) return false;
    ShowList(TListKind::lkCode, std::move(items));
    return true;
}

// Needs a unit name but no compiled program, so templates are offered even when the code does not
// compile.
bool TEditorCompletion::ExecuteTemplates() {
    CloseList();
    std::string unit = site_.GetUnitName ? site_.GetUnitName() : std::string();
    if (unit.empty()) return false;
    templateColumn_ = GetEditorCaret(editor_).Column;
    ShowList(TListKind::lkTemplate, TemplateItems(templateColumn_));
    return true;
}

bool TEditorCompletion::ExecuteParameters() {
    parameterTimer_.stop();
    if (!site_.CodeSuggestion()) return false;
    std::string unit = site_.GetUnitName ? site_.GetUnitName() : std::string();
    if (unit.empty()) return false;
    hintLines_.clear();
    zod::RefPtr<zod::IzodProgram> program;
    // The flag is true only while no tip is up; the refresh after a comma passes false.
    if (!site_.GetCompiledProgram || !site_.GetCompiledProgram(program, !HintShown()) || !program) return false;
    TEditorCaret caret = GetEditorCaret(editor_);
    QString line = EditorLineText(editor_, caret.Line - 1);
    int highlighted = 0;
    // An empty answer makes FindParameterHint go on to the enclosing call, so the innermost call
    // with known parameters wins.
    bool found = FindParameterHint(line, caret.Column, [&](int column, int commas) {
        std::vector<std::string> items;
        GetParameterProposals(program.get(), unit, column, caret.Line, &items, commas);
        if (items.empty()) return false;
        hintLines_ = std::move(items);
        highlighted = commas;
        return true;
    });
    if (!found) {
        // The caret has left the call or nothing is known of it, so a tip still showing would be
        // out of date.
        editor_->SendScintilla(Sci::SCI_CALLTIPCANCEL);
        return false;
    }
    QString text;
    int hlStart = 0, hlEnd = 0;
    for (size_t i = 0; i < hintLines_.size(); ++i) {
        int s = 0, e = 0;
        QString shown = ParameterHintText(hintLines_[i], highlighted, s, e);
        // Highlight offsets count from the start of the whole tip, so only those of the first line
        // can be used unchanged; the other proposals are shown without a highlight.
        if (i == 0) {
            hlStart = s;
            hlEnd = e;
        } else {
            text += "\n";
        }
        text += shown;
    }
    QByteArray bytes = text.toUtf8();
    editor_->SendScintilla(Sci::SCI_CALLTIPSHOW, editor_->SendScintilla(Sci::SCI_GETCURRENTPOS), bytes.constData());
    editor_->SendScintilla(Sci::SCI_CALLTIPSETHLT, hlStart, hlEnd);
    return true;
}

void TEditorCompletion::ShowList(TListKind kind, std::vector<TCompletionItem> items) {
    kind_ = kind;
    items_ = std::move(items);
    // Created on first use and owned by the editor as its child.
    if (!list_) {
        // A window of its own, so that the editor's edges never cut it; it
        // takes neither the focus nor the activation from the editor.
        list_ = new QListWidget(editor_);
        list_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        list_->setAttribute(Qt::WA_ShowWithoutActivating);
        list_->setItemDelegate(new TCompletionItemDelegate(list_));
        list_->setFocusPolicy(Qt::NoFocus);
        list_->setUniformItemSizes(true);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { Choose(list_->row(item)); });
        connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Choose(list_->row(item)); });
    }
    // Has to come before Refilter, which closes a code list whose word start differs from
    // listStart_.
    PartialToken(&listStart_);
    Refilter();
    // Refilter closes the list when no entry fits the word already typed; showing it now would
    // bring up an empty window.
    if (kind_ == TListKind::lkNone) return;
    PlaceList();
    list_->show();
    list_->raise();
    // Lets eventFilter close the list when the window moves or loses activation. Repeating this
    // for later lists is harmless, as Qt keeps a filter object only once.
    if (QWidget* window = editor_->window()) window->installEventFilter(this);
}

void TEditorCompletion::PlaceList() {
    long pos = editor_->SendScintilla(Sci::SCI_GETCURRENTPOS);
    const int x = static_cast<int>(editor_->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, pos));
    const int y = static_cast<int>(editor_->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, pos));
    const int lineHeight = static_cast<int>(editor_->SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL));
    // For an empty list the size hint is -1, so 16 stands in; likewise at least one row is counted
    // below.
    const int rowHeight = std::max(list_->sizeHintForRow(0), 16);
    const int rows = std::clamp(list_->count(), 1, cListLines);
    // As wide as the longest of the first entries (the name is bold), within bounds.
    QFont bold = list_->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int width = 320;
    // Measuring stops after 200 entries to keep long lists quick to open; a longer caption further
    // down may be cut off.
    for (int row = 0; row < list_->count() && row < 200; ++row)
        width = std::max(width, metrics.horizontalAdvance(list_->item(row)->text()) + 24);
    width = std::min(width + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width(), 640);
    int height = std::min(cMaxListHeight, rowHeight * rows + 2 * list_->frameWidth());
    const QPoint lineTop = editor_->viewport()->mapToGlobal(QPoint(x, y));
    QScreen* screen = editor_->screen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(lineTop, QSize(width, height + lineHeight));
    // Below the line; above it when there is no room below; never off the screen.
    const int below = avail.bottom() + 1 - (lineTop.y() + lineHeight);
    const int above = lineTop.y() - avail.top();
    int top = lineTop.y() + lineHeight;
    // The list goes above only if it does not fit below and there is more room above. With a
    // height of 220, 100 below and 500 above, it ends at the line's top edge; with 100 below and
    // 60 above, it stays below and shrinks to 100.
    if (below < height && above > below) {
        height = std::min(height, above);
        top = lineTop.y() - height;
    } else {
        height = std::min(height, std::max(below, rowHeight + 2 * list_->frameWidth()));
    }
    // The inner max keeps the upper bound from falling under the lower one on a screen narrower
    // than the list, which std::clamp requires.
    const int left = std::clamp(lineTop.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - width));
    list_->setGeometry(left, top, width, height);
}

// Rebuilds the rows from items_, keeping the entries that begin with the typed part, whatever
// their case. For templates the token is empty, so all of them stay.
void TEditorCompletion::Refilter() {
    if (!list_ || kind_ == TListKind::lkNone) return;
    long start = -1;
    QString token = kind_ == TListKind::lkCode ? PartialToken(&start) : QString();
    // Typed past the word (";", a blank, a new line): the list is done.
    if (kind_ == TListKind::lkCode && start != listStart_) {
        CloseList();
        return;
    }
    shown_.clear();
    list_->clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!items_[i].Insert.startsWith(token, Qt::CaseInsensitive)) continue;
        // Maps a row to its index in items_; with entries 0, 3 and 7 left, row 1 stands for 3.
        // Choose and VisibleItems depend on it.
        shown_.push_back(static_cast<int>(i));
        auto* item = new QListWidgetItem(items_[i].Caption, list_);
        // A template's insert text spans several lines, so its caption is drawn in bold instead.
        item->setData(cInsertRole, kind_ == TListKind::lkCode ? items_[i].Insert : items_[i].Caption);
        item->setData(cImageRole, static_cast<int>(items_[i].Category));
    }
    // A list that was empty from the start is not closed here, only one that filtering has
    // emptied.
    if (shown_.empty() && !items_.empty()) {
        CloseList();
        return;
    }
    list_->setCurrentRow(0);
}

std::vector<TCompletionItem> TEditorCompletion::VisibleItems() const {
    std::vector<TCompletionItem> out;
    if (!ListVisible()) return out;
    for (int i : shown_) out.push_back(items_[static_cast<size_t>(i)]);
    return out;
}

void TEditorCompletion::Choose(int row) {
    if (!ListVisible() || row < 0 || row >= static_cast<int>(shown_.size())) return;
    // Copied, as are index and kind, because closing the list and changing the text run handlers
    // that work on the same members.
    const TCompletionItem item = items_[static_cast<size_t>(shown_[static_cast<size_t>(row)])];
    int index = shown_[static_cast<size_t>(row)];
    TListKind kind = kind_;
    CloseList();
    if (kind == TListKind::lkCode) {
        long start = 0;
        PartialToken(&start);
        long caret = editor_->SendScintilla(Sci::SCI_GETCURRENTPOS);
        // Selects only from the word's start to the caret, so letters right of the caret stay in
        // the text.
        editor_->SendScintilla(Sci::SCI_SETSEL, start, caret);
        editor_->replaceSelectedText(item.Insert);
        return;
    }
    // Makes the insertion and the added blanks a single undo step.
    editor_->beginUndoAction();
    editor_->SendScintilla(Sci::SCI_SETEMPTYSELECTION, editor_->SendScintilla(Sci::SCI_GETCURRENTPOS));
    editor_->replaceSelectedText(item.Insert);
    TEditorCaret caret = GetEditorCaret(editor_);
    if (index == 2) {
        // The caret is now behind "end;", four columns right of the starting column, just as "case
        // " is five wide. Started at column 5, it stands at 9, so "True" takes columns 10 to 13
        // two lines up. It is selected with the caret at its front, ready to be typed over.
        long from = EditorPosition(editor_, caret.Line - 2, caret.Column + 1);
        long to = EditorPosition(editor_, caret.Line - 2, caret.Column + 5);
        editor_->SendScintilla(Sci::SCI_SETSEL, to, from);
    } else {
        // Both forms end up two columns in from the start. Started at column 5, the comment ends
        // with the caret at 7, and the begin block at 9, less 2.
        int column = index == 1 ? caret.Column - 2 : caret.Column;
        // The middle line is empty; it gets the blanks up to the caret.
        TEditorCaret middle{caret.Line - 1, column};
        QString text = EditorLineText(editor_, middle.Line - 1);
        if (text.size() < column - 1) {
            SetEditorCaret(editor_, {middle.Line, static_cast<int>(text.size()) + 1});
            editor_->replaceSelectedText(QString(column - 1 - text.size(), u' '));
        }
        SetEditorCaret(editor_, middle);
    }
    editor_->endUndoAction();
}

// Runs after the character is in the text. Refilter comes first because a dot can close the old
// list, and only then may a new one be scheduled.
void TEditorCompletion::CharAdded(int ch) {
    if (ListVisible()) Refilter();
    if (ch == '.' && site_.AutoInvokeSuggestion() && site_.CodeSuggestion() && !ListVisible()) {
        if (!ListBelongsAtCaret()) return;
        // The caret already stands behind the dot, where the member's name will begin;
        // StillAtTrigger compares with this.
        triggerPos_ = editor_->SendScintilla(Sci::SCI_GETCURRENTPOS);
        completionTimer_.start(site_.TimerInterval);
    }
    else if (ch == '(' && site_.ParameterInfo() && site_.CodeSuggestion())
        parameterTimer_.start(site_.TimerInterval);
    else if (ch == ',' && HintShown())
        ExecuteParameters();
    else if (ch == ')' && HintShown())
        editor_->SendScintilla(Sci::SCI_CALLTIPCANCEL);
}

bool TEditorCompletion::eventFilter(QObject* watched, QEvent* event) {
    if (watched != editor_) {
        // The window moved, shrank or went to the back: the list goes.
        if (ListVisible() && list_ && watched == editor_->window() &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
             event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide))
            CloseList();
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
        CloseList();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // The shortcut is swallowed even if no list comes up, so no blank gets typed.
    if (key->key() == Qt::Key_Space && mods == Qt::ControlModifier) {
        ExecuteCompletion();
        return true;
    }
    if (key->key() == Qt::Key_Space && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        ExecuteParameters();
        return true;
    }
    if (!ListVisible()) return false;
    switch (key->key()) {
    case Qt::Key_Escape: CloseList(); return true;
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Tab: Choose(list_->currentRow()); return true;
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown: {
        int step = key->key() == Qt::Key_Up ? -1 : key->key() == Qt::Key_Down ? 1
                 : key->key() == Qt::Key_PageUp ? -cListLines : cListLines;
        list_->setCurrentRow(std::clamp(list_->currentRow() + step, 0, list_->count() - 1));
        return true;
    }
    default: break;
    }
    // End-of-token characters complete the entry first, then are typed.
    if (kind_ == TListKind::lkCode && key->text().size() == 1 && QString("()[].").contains(key->text()))
        Choose(list_->currentRow());
    // The key goes on to the editor. Letters typed there come back through textChanged to narrow
    // the list, and a "(" after a chosen name reaches CharAdded and can bring up the parameters.
    return false;
}

// Keeps one completion object per editor, found again as its direct child and deleted with it.
// makeSite is called only when none exists yet, so a later call does not replace the site.
TEditorCompletion& EnsureCompletion(QsciScintilla* editor, const std::function<TCompletionSite()>& makeSite) {
    if (auto* existing = editor->findChild<TEditorCompletion*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
    return *new TEditorCompletion(editor, makeSite());
}

// A null or unknown name gives false, the same answer as a proposal that could not be shown.
bool RunProposal(TEditorCompletion& completion, const char* which) {
    std::string_view name = which ? which : "";
    if (name == "complete") return completion.ExecuteCompletion();
    if (name == "parameters") return completion.ExecuteParameters();
    if (name == "template") return completion.ExecuteTemplates();
    return false;
}

} // namespace orvel
