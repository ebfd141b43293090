// While Ctrl is held, the identifier under the mouse is painted as a link
// (blue, underlined), telling the user that a click goes to its declaration.
// Only with a Pascal lexer, and never over the selection.
#pragma once

#include <QColor>
#include <QObject>

#include <Qsci/qsciscintilla.h>

namespace orvel {

class TSynEditCtrlHighlighterPlugin : public QObject {
    Q_OBJECT
public:
    explicit TSynEditCtrlHighlighterPlugin(QsciScintilla* editor);

    // The "Link" attribute's colour.
    void SetLinkColor(const QColor& color);
    // The byte range painted as a link; start == end when none.
    long LinkStart() const { return start_; }
    long LinkEnd() const { return end_; }

    // Paints the token at that document position when ctrl is down.
    void Update(long position, bool ctrl);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Clear();
    QsciScintilla* editor_;
    long start_ = 0;
    long end_ = 0;
    long lastPosition_ = -1;
};

} // namespace orvel
