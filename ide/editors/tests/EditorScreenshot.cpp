// Shows a source page with a unit on a real X display (xvfb-run),
// photographs the screen and checks that the Pascal is highlighted (asm
// blocks in the JavaScript colours), that the gutter shows line numbers and
// that the minimap carries the text. The picture is kept as
// editor-screenshot.png beside the test.
#include <QApplication>
#include <QFontInfo>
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

// Whether a pixel is the text colour `want` drawn over `paper`, anti-aliased
// or not: the same share of the way from the paper to the colour in every
// channel where the two differ, within a tolerance. So a thin or italic face
// with few solid pixels still counts, and a colour of another hue does not.
bool tinted(QRgb c, const QColor& want, const QColor& paper) {
    const int pixel[] = {qRed(c), qGreen(c), qBlue(c)};
    const int fg[] = {want.red(), want.green(), want.blue()};
    const int bg[] = {paper.red(), paper.green(), paper.blue()};
    double low = 1e9, high = -1e9;
    for (int i = 0; i < 3; ++i) {
        const int span = fg[i] - bg[i];
        if (std::abs(span) < 48) {
            if (std::abs(pixel[i] - bg[i]) > 48 && std::abs(pixel[i] - fg[i]) > 48) return false;
            continue;
        }
        const double share = double(pixel[i] - bg[i]) / span;
        low = std::min(low, share);
        high = std::max(high, share);
    }
    return low <= high && low >= 0.3 && high <= 1.25 && high - low <= 0.3;
}

// Pixels of a colour within the band of one editor line.
int countOnLine(const QImage& shot, QsciScintilla* e, int line, const QColor& want, const QColor& paper) {
    QPoint origin = e->viewport()->mapToGlobal(QPoint(0, 0));
    long pos = e->positionFromLineIndex(line, 0);
    int y = origin.y() + static_cast<int>(e->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0L, pos));
    int h = static_cast<int>(e->SendScintilla(SB::SCI_TEXTHEIGHT, line));
    int count = 0;
    for (int yy = y; yy < y + h && yy < shot.height(); ++yy)
        for (int x = origin.x(); x < origin.x() + e->viewport()->width() && x < shot.width(); ++x)
            count += tinted(shot.pixel(x, yy), want, paper);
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
    // A face scripts/setup installs, set explicitly: the picture must not
    // depend on the fonts a machine happens to have.
    QFont face("DejaVu Sans Mono");
    face.setPointSizeF(10);
    if (!QFontInfo(face).exactMatch() && QFontInfo(face).family() != "DejaVu Sans Mono")
        return fail("the font DejaVu Sans Mono is missing (scripts/setup installs fonts-dejavu-core)");
    EditorServices().Scheme.Font = face;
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
                    "    var t = document.title;\n"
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
    auto colour = [&](int32_t value) { return ColorFromValue(value == clNone ? scheme.Foreground : value); };
    const QColor paper = ColorFromValue(scheme.Background);
    // Line 11 "begin": the keyword colour; line 5: the comment colour (on
    // the comment's own paper); line 13 in the asm block: the JavaScript
    // keyword colour, which Pascal lines do not have.
    const QColor jsKeyword = colour(js[tkKeyword].Foreground);
    if (countOnLine(shot, e, 10, colour(pascal[tkKeyword].Foreground), paper) < 8) return fail("no keyword colour");
    const int32_t commentPaper = pascal[tkComment].Background;
    if (countOnLine(shot, e, 4, colour(pascal[tkComment].Foreground),
                    commentPaper == clNone ? paper : ColorFromValue(commentPaper)) < 8)
        return fail("no comment colour");
    if (countOnLine(shot, e, 12, jsKeyword, paper) < 8) return fail("the asm block is not in JavaScript colours");
    if (countOnLine(shot, e, 10, jsKeyword, paper) > 0) return fail("Pascal painted in JavaScript colours");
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
