// Shows a source page with a unit on a real X display (xvfb-run),
// photographs the screen and checks that the Pascal is highlighted (asm
// blocks in the JavaScript colours), that the gutter shows line numbers and
// that the minimap carries the text. The picture is kept as
// editor-screenshot.png beside the test.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>

#include "Orvel.Frame.EditorSource.h"

namespace {

using namespace orvel;
using SB = QsciScintillaBase;

int fail(const char* what) {
    std::fprintf(stderr, "editor screenshot: %s\n", what);
    return 1;
}

bool near(QRgb c, const QColor& want) {
    return std::abs(qRed(c) - want.red()) < 40 && std::abs(qGreen(c) - want.green()) < 40 &&
           std::abs(qBlue(c) - want.blue()) < 40;
}

// Pixels of a colour within the band of one editor line.
int countOnLine(const QImage& shot, QsciScintilla* e, int line, const QColor& want) {
    QPoint origin = e->viewport()->mapToGlobal(QPoint(0, 0));
    long pos = e->positionFromLineIndex(line, 0);
    int y = origin.y() + static_cast<int>(e->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0L, pos));
    int h = static_cast<int>(e->SendScintilla(SB::SCI_TEXTHEIGHT, line));
    int count = 0;
    for (int yy = y; yy < y + h && yy < shot.height(); ++yy)
        for (int x = origin.x(); x < origin.x() + e->viewport()->width() && x < shot.width(); ++x)
            count += near(shot.pixel(x, yy), want);
    return count;
}

int inkIn(const QImage& shot, const QRect& area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ink += qGray(shot.pixel(x, y)) < 160;
    return ink;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TfrmEditorSource page;
    page.resize(1000, 700);
    page.OpenSource("unit Sample;\n"
                    "\n"
                    "interface\n"
                    "\n"
                    "// a comment line\n"
                    "procedure Run;\n"
                    "\n"
                    "implementation\n"
                    "\n"
                    "procedure Run;\n"
                    "begin\n"
                    "  asm\n"
                    "    console.log(document.title);\n"
                    "  end;\n"
                    "end;\n"
                    "\n"
                    "end.\n");
    page.SetNotesVisible(false);
    page.show();
    page.move(0, 0);
    for (int i = 0; i < 30; ++i) {
        QApplication::processEvents();
        QThread::msleep(50);
    }
    QImage shot = QApplication::primaryScreen()->grabWindow(0).toImage();
    shot.save(SCREENSHOT_FILE);
    const THighlighterScheme& scheme = EditorServices().Scheme;
    QsciScintilla* e = page.Editor();
    const auto& pascal = scheme.Highlighters[0].Attributes();
    const auto& js = scheme.Highlighters[1].Attributes();
    // Line 11 "begin": the keyword colour; line 5: the comment colour;
    // line 13 in the asm block: the JavaScript identifier colour.
    if (countOnLine(shot, e, 10, ColorFromValue(pascal[tkKeyword].Foreground)) < 8) return fail("no keyword colour");
    if (countOnLine(shot, e, 4, ColorFromValue(pascal[tkComment].Foreground)) < 8) return fail("no comment colour");
    if (countOnLine(shot, e, 12, ColorFromValue(js[tkIdentifier].Foreground)) < 8)
        return fail("the asm block is not in JavaScript colours");
    if (countOnLine(shot, e, 10, ColorFromValue(js[tkIdentifier].Foreground)) > 0)
        return fail("Pascal painted in JavaScript colours");
    // The gutter: numbers on lines 1 and 10.
    QPoint editorOrigin = e->mapToGlobal(QPoint(0, 0));
    int gutter = static_cast<int>(e->SendScintilla(SB::SCI_GETMARGINWIDTHN, 0L) + e->SendScintilla(SB::SCI_GETMARGINWIDTHN, 1L));
    if (inkIn(shot, QRect(editorOrigin.x(), editorOrigin.y(), gutter, 20)) < 5) return fail("no line number in the gutter");
    // The minimap: narrow, at the left, with text on it.
    QsciScintilla* map = page.MiniMap();
    if (map->width() < 100 || map->width() > 200) return fail("the minimap is not shown");
    QPoint mapOrigin = map->mapToGlobal(QPoint(0, 0));
    if (inkIn(shot, QRect(mapOrigin.x(), mapOrigin.y(), map->width(), 60)) < 10) return fail("the minimap is empty");
    std::printf("editor screenshot: %s\n", SCREENSHOT_FILE);
    return 0;
}
