// Keeps the library non-empty until the editor pages land; it also checks at
// build time that QScintilla's headers and library are found.
#include <Qsci/qsciscintilla.h>

namespace orvel {
QsciScintilla* CreatePlainScintilla(QWidget* parent) { return new QsciScintilla(parent); }
}  // namespace orvel
