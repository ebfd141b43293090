// The editor control counts UTF-8 bytes within a line; the engine, the
// messages and the caret shown to the user count UTF-16 units. These two
// convert inside one line of UTF-8 text (columns 1-based, offsets 0-based).
#pragma once

#include <QByteArray>
#include <QString>

#include <Qsci/qsciscintilla.h>

namespace orvel {

// The 1-based UTF-16 column of a byte offset in the line.
inline int Utf16ColumnOfByte(const QByteArray& line, int byteOffset) {
    if (byteOffset > line.size()) byteOffset = static_cast<int>(line.size());
    return static_cast<int>(QString::fromUtf8(line.constData(), byteOffset).size()) + 1;
}

// The byte offset of a 1-based UTF-16 column; past the end gives the line's length.
inline int ByteOfUtf16Column(const QByteArray& line, int column) {
    QString text = QString::fromUtf8(line);
    int units = column - 1 < 0 ? 0 : column - 1;
    if (units > text.size()) units = static_cast<int>(text.size());
    return static_cast<int>(text.left(units).toUtf8().size());
}

// The bytes of a 0-based line without its line break (QsciScintilla::bytes
// answers a terminating zero too).
inline QByteArray EditorLineBytes(const QsciScintilla* editor, long line) {
    const long from = editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    const long to = editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
    return editor->bytes(static_cast<int>(from), static_cast<int>(to)).left(static_cast<int>(to - from));
}

} // namespace orvel
