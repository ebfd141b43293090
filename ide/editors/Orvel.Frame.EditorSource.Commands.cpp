// The editing commands of the source editor page.
#include <QCollator>

#include <algorithm>
#include <cctype>

#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.Interfaces.h"
#include "zodExprsDictionary.h"
#include "zodTokenizer.h"

namespace orvel {

namespace {

using SB = QsciScintillaBase;

// Takes off the whole run of trailing CR and LF characters, so "a\r\n" becomes "a", and a line
// without an end comes back unchanged.
QString stripEol(QString s) {
    while (s.endsWith('\n') || s.endsWith('\r')) s.chop(1);
    return s;
}

// Undo steps bracket a command.
struct UndoStep {
    // Not owned: the editor must outlive the step. The destructor closes the undo group, so an
    // early return cannot leave it open, and the braces around a step decide what one undo takes
    // back.
    QsciScintilla* e;
    explicit UndoStep(QsciScintilla* editor) : e(editor) { e->beginUndoAction(); }
    ~UndoStep() { e->endUndoAction(); }
};

} // namespace

// Joins the quoted pieces of a literal and skips what stands between them, such as character
// codes: 'It''s'#13'ok' gives It'sok. A piece with no closing apostrophe runs to the end of the
// token.
std::string UnquotePascalString(const std::string& token) {
    std::string text;
    for (size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '\'') continue;
        for (++i; i < token.size(); ++i) {
            if (token[i] == '\'') {
                if (i + 1 < token.size() && token[i + 1] == '\'') {
                    text += '\'';
                    ++i;
                    continue;
                }
                // Leaves i on the closing apostrophe; the outer loop's increment steps past it, so
                // it isn't taken as the start of another piece.
                break;
            }
            text += token[i];
        }
    }
    return text;
}

// Doubles each apostrophe and wraps the result, so It's becomes 'It''s' and empty text becomes ''.
// Other characters, line breaks included, are copied as they are.
std::string QuotePascalString(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

// Builds the name from "Str" and the letters, digits and underscores between the first and last
// apostrophe. A space capitalises the next a-z letter, but the first word keeps its case: 'file
// not found' gives StrfileNotFound. Without two apostrophes, or with nothing usable between them,
// the name is just "Str".
std::string ProposeResourceStringName(const std::string& token) {
    std::string name = "Str";
    size_t open = token.find('\''), close = token.rfind('\'');
    if (open == std::string::npos || close <= open) return name;
    bool raise = false;
    for (size_t i = open; i < close; ++i) {
        // std::isalnum is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes.
        unsigned char c = static_cast<unsigned char>(token[i]);
        if (c == ' ') {
            raise = true;
        } else if (std::isalnum(c) || c == '_') {
            name += raise && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
            raise = false;
        }
    }
    return name;
}

// Gives the lines a command works on, one-based and inclusive, while the editor's own rows are
// zero-based. Without a selection both are the caret's line.
void TfrmEditorSource::CommandLines(int& first, int& last) const {
    int line = 0, index = 0;
    editor_->getCursorPosition(&line, &index);
    if (!editor_->hasSelectedText()) {
        first = last = line + 1;
        return;
    }
    int l1 = 0, i1 = 0, l2 = 0, i2 = 0;
    editor_->getSelection(&l1, &i1, &l2, &i2);
    first = l1 + 1;
    last = l2 + 1;
    if (last > first && (index == 0 || stripEol(editor_->text(line)).trimmed().isEmpty())) --last;
}

// Uncomments only when all the lines already start with "//" after leading blanks; a single other
// line, even an empty one, makes it comment them all. Lines commented before then get a second
// "//", so running the command again restores them.
void TfrmEditorSource::SwitchComment() {
    int caretLine = 0, caretIndex = 0;
    editor_->getCursorPosition(&caretLine, &caretIndex);
    int first = 0, last = 0;
    CommandLines(first, last);
    bool all = true;
    for (int l = first; l <= last; ++l)
        if (!stripEol(editor_->text(l - 1)).trimmed().startsWith("//")) all = false;
    {
        UndoStep step(editor_);
        for (int l = first; l <= last; ++l) {
            if (all) {
                // The test above found "//" as the first text on the line, so the first match is
                // the leading marker and not a later one.
                int at = static_cast<int>(editor_->text(l - 1).indexOf("//"));
                editor_->setSelection(l - 1, at, l - 1, at + 2);
                editor_->removeSelectedText();
            } else {
                editor_->insertAt("//", l - 1, 0);
            }
        }
    }
    // The one-based last line, used as a zero-based row, is the line below the block. On a single
    // line the column is kept, so repeating the command works down the text.
    editor_->setCursorPosition(last, first == last ? caretIndex : 0);
    NotifyModified();
}

void TfrmEditorSource::Surround(int tag) {
    // Indexed by tag in step with the table below: the lines put before the selection and those
    // put after it. A new entry needs both tables, the range check and, if the caret should land
    // inside, the switch.
    static const std::vector<std::vector<const char*>> before = {
        {"begin"}, {"(*"}, {"{"}, {"procedure MyProcedure;", "begin"}, {"function MyFunction: ReturnValue;", "begin"},
        {"repeat "}, {"while  do", "begin"}, {"try"}, {"try"}};
    static const std::vector<std::vector<const char*>> after = {
        {"end;"}, {"*)"}, {"}"}, {"end;"}, {"end;"}, {"until ;"}, {"end;"}, {"except", "  ", "end;"},
        {"finally", "  ", "end;"}};
    if (tag < 0 || tag > 8) return;
    int l1 = 0, i1 = 0, l2 = 0, i2 = 0;
    if (editor_->hasSelectedText()) editor_->getSelection(&l1, &i1, &l2, &i2);
    else {
        editor_->getCursorPosition(&l1, &i1);
        l2 = l1;
        i2 = i1;
    }
    const int L = l1 + 1, E = l2 + 1;
    QString selected = editor_->selectedText();
    QStringList lines;
    if (!selected.isEmpty()) {
        selected.replace("\r\n", "\n");
        lines = selected.split('\n');
        // Splitting "a\nb\n" gives a third, empty piece, which would add a blank line to the
        // frame.
        if (selected.endsWith('\n')) lines.removeLast();
    }
    QString text;
    for (const char* s : before[static_cast<size_t>(tag)]) text += QString(s) + "\n";
    for (const QString& s : lines) text += s + "\n";
    for (const char* s : after[static_cast<size_t>(tag)]) text += QString(s) + "\n";
    {
        UndoStep step(editor_);
        // Without a selection the frame goes in at the caret, which ends after it.
        editor_->replaceSelectedText(text);
    }
    switch (tag) {
    case 3: editor_->setSelection(L - 1, 10, L - 1, 21); break;
    case 4: editor_->setSelection(L - 1, 9, L - 1, 19); break;
    case 5: editor_->setCursorPosition(E, 6); break;
    case 6: editor_->setCursorPosition(L - 1, 6); break;
    case 7:
    case 8: editor_->setCursorPosition(E + 1, 2); break;
    default: break;
    }
}

// Sorting needs whole lines: both ends at column 0 and at least one line between them.
bool TfrmEditorSource::CanSortLines() const {
    if (!editor_->hasSelectedText()) return false;
    int l1 = 0, i1 = 0, l2 = 0, i2 = 0;
    editor_->getSelection(&l1, &i1, &l2, &i2);
    return i1 == 0 && i2 == 0 && l2 > l1;
}

void TfrmEditorSource::SortLines() {
    if (!CanSortLines()) return;
    int l1 = 0, i1 = 0, l2 = 0, i2 = 0;
    editor_->getSelection(&l1, &i1, &l2, &i2);
    QStringList lines;
    for (int l = l1; l < l2; ++l) lines << stripEol(editor_->text(l));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so lines that differ only in case keep their order.
    std::stable_sort(lines.begin(), lines.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    UndoStep step(editor_);
    editor_->replaceSelectedText(lines.join('\n') + "\n");
    // The line count is unchanged, so the same rows cover the sorted lines and the command can run
    // again.
    editor_->setSelection(l1, 0, l2, 0);
}

void TfrmEditorSource::MoveLines(bool down) {
    int first = 0, last = 0;
    CommandLines(first, last);
    const bool single = first == last && !editor_->hasSelectedText();
    int caretLine = 0, caretIndex = 0;
    editor_->getCursorPosition(&caretLine, &caretIndex);
    if (down ? last + 1 > LineCount() : first - 1 < 1) return;
    // The block and the line it trades places with.
    const int from = down ? first : first - 1, to = down ? last + 1 : last;
    QStringList lines;
    for (int l = from; l <= to; ++l) lines << stripEol(editor_->text(l - 1));
    // The last line of the text may have no line end; the replacement then stops at its last
    // character and adds none.
    const bool endsWithEol = editor_->text(to - 1).endsWith('\n');
    if (down) lines.prepend(lines.takeLast());
    else lines.append(lines.takeFirst());
    {
        UndoStep step(editor_);
        int endIndex = endsWithEol ? 0 : static_cast<int>(editor_->text(to - 1).size());
        editor_->setSelection(from - 1, 0, endsWithEol ? to : to - 1, endIndex);
        editor_->replaceSelectedText(lines.join('\n') + (endsWithEol ? "\n" : ""));
    }
    const int shift = down ? 1 : -1;
    if (single) editor_->setCursorPosition(caretLine + shift, caretIndex);
    else {
        editor_->setCursorPosition(first - 1 + shift, 0);
        // Ends at column 0 below the moved block, which CommandLines leaves out, so a repeated
        // move takes the same lines.
        editor_->setSelection(first - 1 + shift, 0, last + shift, 0);
    }
    NotifyModified();
}

void TfrmEditorSource::FormatKeywords() {
    int caretLine = 0, caretIndex = 0;
    editor_->getCursorPosition(&caretLine, &caretIndex);
    // One state runs through the lines in order from the first, so the loop can't start midway or
    // skip lines.
    int state = 0;
    std::vector<TEditorToken> tokens;
    UndoStep step(editor_);
    for (int line = 1; line <= LineCount(); ++line) {
        QByteArray bytes = LineBytes(line);
        TokenizePascalLine(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), state, tokens);
        for (const TEditorToken& t : tokens) {
            if (t.kind != tkKeyword && t.kind != tkMarker) continue;
            QByteArray word = bytes.mid(t.start, t.length);
            QByteArray lower = word.toLower();
            // Words already in lower case are left alone, which keeps them out of the undo step.
            // Lowering keeps the byte length, so the offsets of later tokens on the line stay
            // valid.
            if (word == lower) continue;
            long at = editor_->SendScintilla(SB::SCI_POSITIONFROMLINE, line - 1) + t.start;
            editor_->SendScintilla(SB::SCI_SETTARGETRANGE, at, at + t.length);
            editor_->SendScintilla(SB::SCI_REPLACETARGET, static_cast<unsigned long>(lower.size()), lower.constData());
        }
    }
    editor_->setCursorPosition(caretLine, caretIndex);
}

void TfrmEditorSource::SelectLine() {
    int line = 0, index = 0;
    editor_->getCursorPosition(&line, &index);
    // Includes the line end by reaching to the next row; the last line has no next row, so its
    // selection stops at the end of its text.
    if (line + 1 < LineCount()) editor_->setSelection(line, 0, line + 1, 0);
    else editor_->setSelection(line, 0, line, static_cast<int>(editor_->text(line).size()));
}

void TfrmEditorSource::ExtractResourceString() {
    int line = 0, index = 0;
    editor_->getCursorPosition(&line, &index);
    QByteArray bytes = LineBytes(line + 1);
    // Tokenizing a single line needs the state the line before ended in; the first line starts
    // from 0.
    int state = line > 0 ? static_cast<int>(editor_->SendScintilla(SB::SCI_GETLINESTATE, line - 1)) : 0;
    std::vector<TEditorToken> tokens;
    TokenizePascalLine(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), state, tokens);
    const TEditorToken* token = nullptr;
    for (const TEditorToken& t : tokens)
        if (index >= t.start && index <= t.start + t.length && t.kind == tkString) token = &t;
    if (!token) return;
    const std::string literal(bytes.constData() + token->start, static_cast<size_t>(token->length));
    const std::string text = UnquotePascalString(literal);

    zod::RefPtr<zod::IzodProgram> program;
    // Fetching the program and asking for the name come before the first edit, so a failure or a
    // refusal leaves the text untouched. The proposed name goes in and the chosen one comes back
    // in the same variable.
    if (!FetchProgram(program)) return;
    QString name = QString::fromStdString(ProposeResourceStringName(literal));
    if (!EditorServices().AskResourceStringName ||
        !EditorServices().AskResourceStringName(QString::fromStdString(text), name))
        return;

    UndoStep step(editor_);
    // The literal becomes the name.
    const long lineStart = editor_->SendScintilla(SB::SCI_POSITIONFROMLINE, line);
    editor_->SendScintilla(SB::SCI_SETTARGETRANGE, lineStart + token->start, lineStart + token->start + token->length);
    QByteArray nameBytes = name.toUtf8();
    editor_->SendScintilla(SB::SCI_REPLACETARGET, static_cast<unsigned long>(nameBytes.size()), nameBytes.constData());

    zod::TzodSourceContextMap* map = program->SourceContextMap();
    if (!map) return;
    zod::TzodSourceContext* unit = map->FindContextAt(1, 1, zod::UnicodeString::fromUtf8(ProgramUnitName()));
    zod::TzodSourceContext* implementation = unit ? unit->FindContextByToken(zod::ttIMPLEMENTATION) : nullptr;
    if (!implementation) return;
    zod::TzodSourceContext* section = implementation->FindContextByToken(zod::ttRESOURCESTRING);
    // The text literal again, apostrophes doubled, so that it stays valid source.
    QString declaration = QString(EditorServices().TabWidth, ' ') + name + " = " +
                          QString::fromStdString(QuotePascalString(text)) + ";\n";
    if (section) {
        editor_->insertAt(declaration, section->EndPos.Line, 0);
    } else {
        editor_->insertAt("\nresourcestring\n" + declaration, implementation->StartPos.Line, 0);
    }
}

} // namespace orvel
