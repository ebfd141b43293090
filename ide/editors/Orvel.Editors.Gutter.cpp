/*
 * Decides per gutter line between a number, a long tick and a short tick, then draws that mark
 * right-aligned with the painter's state saved and restored around it.
 */
#include "Orvel.Editors.Gutter.h"

namespace orvel {

TGutterMark GutterMarkOf(int line, int caretLine) {
    if (line == 1 || line == caretLine || line % 10 == 0) return TGutterMark::gmNumber;
    return line % 5 == 0 ? TGutterMark::gmLongTick : TGutterMark::gmShortTick;
}

void EditorGutterPaint(QPainter& painter, const QRect& lineRect, int gutterWidth, int line, int caretLine,
                       const QFont& font, const QColor& color) {
    const int right = lineRect.left() + gutterWidth - 5;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(color);
    TGutterMark mark = GutterMarkOf(line, caretLine);
    if (mark == TGutterMark::gmNumber) {
        painter.setFont(font);
        QRect box(lineRect.left(), lineRect.top(), right - lineRect.left(), lineRect.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(line));
    } else {
        // Both drawLine ends are painted, so the ticks are 5 and 2 pixels wide.
        int length = mark == TGutterMark::gmLongTick ? 5 : 2;
        int y = lineRect.top() + lineRect.height() / 2;
        painter.drawLine(right - length, y, right - 1, y);
    }
    painter.restore();
}

} // namespace orvel
