// Caret positions between the editor control and the language services. The
// control counts a line's bytes of UTF-8; the engine counts UTF-16 units, as
// the script language does. Lines and columns are 1-based on the engine's
// side, 0-based on the control's.
#pragma once

#include <Qsci/qsciscintilla.h>

namespace orvel {

struct TEditorCaret {
    int Line = 1;   // 1-based
    int Column = 1; // 1-based, UTF-16 units
};

// The 0-based byte index within the line's UTF-8 text of a 1-based UTF-16
// column; columns past the line's end clamp to it.
int Utf16ColumnToByteIndex(const QString& lineText, int column);
// The 1-based UTF-16 column of a 0-based byte index of the line's UTF-8 text.
int ByteIndexToUtf16Column(const QString& lineText, int index);

// The line's text without its line break.
QString EditorLineText(QsciScintilla* editor, int line0);
TEditorCaret GetEditorCaret(QsciScintilla* editor);
TEditorCaret CaretOfPosition(QsciScintilla* editor, long pos);
void SetEditorCaret(QsciScintilla* editor, const TEditorCaret& caret);
// The document position (bytes) of an engine position.
long EditorPosition(QsciScintilla* editor, int line, int column);

} // namespace orvel
