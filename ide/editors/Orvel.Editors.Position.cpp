#include "Orvel.Editors.Position.h"

#include <algorithm>

namespace orvel {

namespace {

int Utf8Length(char16_t c, bool surrogatePair) {
    if (surrogatePair) return 4;
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    return 3;
}

} // namespace

int Utf16ColumnToByteIndex(const QString& lineText, int column) {
    int bytes = 0;
    int units = std::min(std::max(column - 1, 0), static_cast<int>(lineText.size()));
    for (int i = 0; i < units; ++i) {
        char16_t c = lineText[i].unicode();
        bool pair = QChar::isHighSurrogate(c) && i + 1 < lineText.size() && lineText[i + 1].isLowSurrogate();
        bytes += Utf8Length(c, pair);
        if (pair) ++i;
    }
    return bytes;
}

int ByteIndexToUtf16Column(const QString& lineText, int index) {
    int bytes = 0;
    int i = 0;
    while (i < lineText.size() && bytes < index) {
        char16_t c = lineText[i].unicode();
        bool pair = QChar::isHighSurrogate(c) && i + 1 < lineText.size() && lineText[i + 1].isLowSurrogate();
        bytes += Utf8Length(c, pair);
        i += pair ? 2 : 1;
    }
    return i + 1;
}

QString EditorLineText(QsciScintilla* editor, int line0) {
    QString text = editor->text(line0);
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) text.chop(1);
    return text;
}

// Raw document positions are bytes; the control's own line/index pairs are not
// used, so the conversion lives in one place.
TEditorCaret GetEditorCaret(QsciScintilla* editor) {
    long pos = editor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    return CaretOfPosition(editor, pos);
}

TEditorCaret CaretOfPosition(QsciScintilla* editor, long pos) {
    int line0 = static_cast<int>(editor->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, pos));
    long start = editor->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line0);
    return {line0 + 1, ByteIndexToUtf16Column(EditorLineText(editor, line0), static_cast<int>(pos - start))};
}

void SetEditorCaret(QsciScintilla* editor, const TEditorCaret& caret) {
    long pos = EditorPosition(editor, caret.Line, caret.Column);
    editor->SendScintilla(QsciScintilla::SCI_GOTOPOS, pos);
}

long EditorPosition(QsciScintilla* editor, int line, int column) {
    int line0 = std::clamp(line - 1, 0, std::max(editor->lines() - 1, 0));
    long start = editor->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line0);
    return start + Utf16ColumnToByteIndex(EditorLineText(editor, line0), column);
}

} // namespace orvel
