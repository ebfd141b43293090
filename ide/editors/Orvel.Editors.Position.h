// Caret positions between the editor control and the language services, in
// the engine's terms: 1-based lines and UTF-16 columns (Orvel.Editors.Utf16.h
// converts within a line).
#pragma once

#include <Qsci/qsciscintilla.h>

namespace orvel {

struct TEditorCaret {
    int Line = 1;   // 1-based
    int Column = 1; // 1-based, UTF-16 units
};

// The line's text without its line break.
QString EditorLineText(QsciScintilla* editor, int line0);
TEditorCaret GetEditorCaret(QsciScintilla* editor);
TEditorCaret CaretOfPosition(QsciScintilla* editor, long pos);
void SetEditorCaret(QsciScintilla* editor, const TEditorCaret& caret);
// The document position (bytes) of an engine position.
long EditorPosition(QsciScintilla* editor, int line, int column);
// The text between two document positions, and its replacement (one edit).
QString EditorRangeText(QsciScintilla* editor, long from, long to);
void ReplaceEditorRange(QsciScintilla* editor, long from, long to, const QString& text);

} // namespace orvel
