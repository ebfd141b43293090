// The editor control counts UTF-8 bytes within a line; the engine, the
// messages and the caret shown to the user count UTF-16 units. These two
// convert inside one line of UTF-8 text (columns 1-based, offsets 0-based).
#pragma once

#include <QByteArray>
#include <QString>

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

} // namespace orvel
