// The gutter's line numbering shared by the editors: line 1, the caret's line
// and every tenth line show their number, the others a tick (longer on every
// fifth line) ending 5 pixels left of the gutter's right edge.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>

namespace orvel {

enum class TGutterMark { gmNumber, gmLongTick, gmShortTick };

TGutterMark GutterMarkOf(int line, int caretLine);

// Paints one line's mark into the line's rectangle of a gutter.
void EditorGutterPaint(QPainter& painter, const QRect& lineRect, int gutterWidth, int line, int caretLine,
                       const QFont& font, const QColor& color);

} // namespace orvel
