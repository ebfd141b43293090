// The snippets window and the add dialog on a real X server with a window
// manager, photographed: snippets-panel.png and snippet-dialog.png beside
// the test.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <functional>

#include "Orvel.Dialog.AddSnippet.h"
#include "Orvel.Docking.Client.h"
#include "Orvel.Frame.Snippets.h"
#include "Orvel.IDE.MainWindow.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// Polls done while running the event loop, so a state that changes through queued events can come
// true. The condition is tested first, so one that already holds returns at once with no events
// handled; false means the time ran out.
bool waitFor(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// Grabs the whole screen, not just the widget, so positions in the returned image are global ones
// and widget areas must go through globalRect first. The ten rounds of about 30 ms give the window
// manager and the X server time to map and place the window before the last repaint.
QImage photograph(QWidget& window, const char* name) {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(30);
    }
    window.repaint();
    QApplication::processEvents();
    QImage image = QApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QString(ORVEL_SCREENSHOT_DIR) + "/" + name);
    return image;
}

// Counts the pixels with a grey value under 110, both edges of the area included. The area must
// lie inside the image, as QImage::pixel has no meaningful value outside it.
int darkPixels(const QImage& image, const QRect& area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ink += qGray(image.pixel(x, y)) < 110;
    return ink;
}

// Only the corner is mapped; the size is kept, as moving to screen coordinates does not scale.
QRect globalRect(const QWidget& w, QRect r) { return QRect(w.mapToGlobal(r.topLeft()), r.size()); }

// Title and code go into the XML unescaped, so they must not hold characters such as < or &.
void writeSnippet(const std::string& file, const std::string& title, const std::string& code) {
    orveltest::writeFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><TSnippetObject><SnippetAuthor>Ann"
                               "</SnippetAuthor><SnippetTitle>" + title + "</SnippetTitle><SnippetMade>41000.5"
                               "</SnippetMade><SnippetText>" + code + "</SnippetText></TSnippetObject></ORVEL>");
}

class SnippetsXvfbTest : public orveltest::AppFoldersTest {
protected:
    // Both are handed to TGlobalValues by address; as fixture members they outlive the globals and
    // the window, which are locals of the test.
    TScriptedPrompt prompt;
    TRecordingLog log;
};

} // namespace

TEST_F(SnippetsXvfbTest, TheListAndTheAddDialogOnTheScreen) {
    // The files are on disk before the globals and the window are built, so the library finds them
    // without a reload.
    writeSnippet(tmp / "projects/Snippets/Hello.xml", "Hello world", "WriteLn('Hello');");
    writeSnippet(tmp / "projects/Snippets/Loop.xml", "Counting loop", "for var i := 1 to 10 do\n  WriteLn(i);");
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    window.resize(1200, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.Main().Action("ActionViewSnippets").Execute());
    auto* view = window.findChild<TFrameSnippets*>();
    ASSERT_TRUE(view);
    // The docked view gets its size through later layout events, so its width is awaited too, not
    // just its visibility.
    ASSERT_TRUE(waitFor([&] { return view->isVisible() && view->width() > 100; }));
    ASSERT_EQ(view->lstSnippets->rowCount(), 2);
    // Leaves row 0 plain and row 1 highlighted, so one picture covers both ways of drawing a
    // title.
    view->lstSnippets->selectRow(1);
    const QImage panel = photograph(window, "snippets-panel.png");

    // Both titles and the column header are drawn; the tool bar shows its buttons.
    QTableWidget* list = view->lstSnippets;
    // The selected row is drawn in the highlight colour, with light letters.
    for (int row = 0; row < 2; ++row) {
        QRect cell = globalRect(*list->viewport(), list->visualItemRect(list->item(row, 0)));
        cell.setWidth(std::min(cell.width(), 120));
        // Trims two pixels from each side so that grid lines and borders do not count as letters.
        cell.adjust(2, 2, -2, -2);
        if (row == 0) {
            EXPECT_GT(darkPixels(panel, cell), 15) << "row " << row;
            continue;
        }
        const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
        // Sampled near the right end of the clipped cell at mid height. The three channel
        // differences together may reach 24, for example 8 each.
        const QColor seen = panel.pixelColor(cell.right() - 2, cell.center().y());
        EXPECT_LE(std::abs(seen.red() - highlight.red()) + std::abs(seen.green() - highlight.green()) +
                      std::abs(seen.blue() - highlight.blue()), 24)
            << seen.name().toStdString();
        // darkPixels would miss light letters on the highlight, so pixels brighter than 200 are
        // counted here.
        int light = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) light += qGray(panel.pixel(x, y)) > 200;
        EXPECT_GT(light, 15) << "no title on the selected row";
    }
    QHeaderView* header = list->horizontalHeader();
    EXPECT_GT(darkPixels(panel, globalRect(*header, QRect(0, 0, std::min(header->width(), 120), header->height()))), 15);
    EXPECT_TRUE(view->ActionSnippetDelete->isEnabled());

    // The add dialog with code typed: numbered lines beside the code.
    TfrmAddSnippet dialog(&window, &globals.SnippetLib());
    // Shown without a modal loop, so the test itself can go on typing and taking the picture.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The first word arrives as real key events; the rest is appended to the editor's text
    // directly.
    QTest::keyClicks(dialog.EditCode, "begin");
    dialog.EditCode->append("\n  WriteLn('typed');\nend;");
    ASSERT_TRUE(waitFor([&] { return dialog.ActionOK.Enabled(); }));
    const QImage shot = photograph(dialog, "snippet-dialog.png");
    EXPECT_EQ(dialog.size(), QSize(665, 745));
    EXPECT_EQ(dialog.EditCode->text().toStdString(), "begin\n  WriteLn('typed');\nend;");
    const QRect code = globalRect(*dialog.EditCode, QRect(0, 0, dialog.EditCode->width(), 60));
    EXPECT_GT(darkPixels(shot, code), 60) << "no code drawn";
    // The gutter's shade, within a tolerance.
    const QColor gutter = shot.pixelColor(code.left() + 3, code.bottom() + 100);
    EXPECT_LE(std::abs(gutter.red() - 0xE6) + std::abs(gutter.green() - 0xE6) + std::abs(gutter.blue() - 0xE6), 24)
        << gutter.name().toStdString();
    EXPECT_GT(darkPixels(shot, globalRect(*dialog.GroupBoxAboutSnippet, dialog.GroupBoxAboutSnippet->rect())), 100);
    dialog.close();
    window.close();
}
