/*
 * Converts between Scintilla's byte positions and 1-based lines with UTF-16 columns, and reads or
 * replaces text by byte range. Both directions find the line's start position first and convert
 * only the offset within that line.
 */
#include "Orvel.Editors.Position.h"

#include <algorithm>

#include "Orvel.Editors.Utf16.h"

namespace orvel {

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
    return {line0 + 1, Utf16ColumnOfByte(EditorLineBytes(editor, line0), static_cast<int>(pos - start))};
}

void SetEditorCaret(QsciScintilla* editor, const TEditorCaret& caret) {
    long pos = EditorPosition(editor, caret.Line, caret.Column);
    editor->SendScintilla(QsciScintilla::SCI_GOTOPOS, pos);
}

long EditorPosition(QsciScintilla* editor, int line, int column) {
    // Out-of-range lines are clamped: 0 becomes the first line, and a line past the end becomes
    // the last.
    int line0 = std::clamp(line - 1, 0, std::max(editor->lines() - 1, 0));
    long start = editor->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line0);
    return start + ByteOfUtf16Column(EditorLineBytes(editor, line0), column);
}

QString EditorRangeText(QsciScintilla* editor, long from, long to) {
    if (to <= from) return {};
    // bytes() returns one byte more for the terminator, so left() cuts it to the range's length.
    return QString::fromUtf8(editor->bytes(static_cast<int>(from), static_cast<int>(to)).left(static_cast<int>(to - from)));
}

void ReplaceEditorRange(QsciScintilla* editor, long from, long to, const QString& text) {
    // The length passed on must count UTF-8 bytes, not QString units: "é" is one unit but two
    // bytes.
    const QByteArray bytes = text.toUtf8();
    editor->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, from, to);
    editor->SendScintilla(QsciScintilla::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
}

} // namespace orvel
