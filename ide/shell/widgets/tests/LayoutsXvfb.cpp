// The desktop layouts on a real X server with a window manager (xvfb-run and
// openbox): a layout saved with the messages panel hidden, chosen in the
// layout box, leaves no bottom dock on the screen. The pictures are kept
// beside the test as layout-default.png and layout-quiet.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <functional>

#include "Orvel.Docking.Client.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.ManageLayouts.h"
#include "Orvel.Widgets.ReloadChangedFiles.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

bool waitUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// The screen once the window has painted what it shows now.
QImage shoot(QWidget& window, const char* name) {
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

// The share of the area's pixels that are the same in both pictures.
double sameShare(const QImage& a, const QImage& b, const QRect& area) {
    long same = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++all) same += a.pixel(x, y) == b.pixel(x, y);
    return all ? double(same) / double(all) : 1.0;
}

// Dark pixels: letters and lines.
int inkIn(const QImage& image, const QRect& area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ink += qGray(image.pixel(x, y)) < 110;
    return ink;
}

QRect onScreen(const QWidget& w) { return QRect(w.mapToGlobal(QPoint(0, 0)), w.size()); }

class LayoutsXvfbTest : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;
};

} // namespace

TEST_F(LayoutsXvfbTest, ALayoutSavedWithTheMessagesPanelHiddenShowsNoBottomDock) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TfrmMain& main = window.Main();
    auto* messages = window.findChild<TfrmDockClient*>("TFrameMessages");
    auto* box = window.findChild<QComboBox*>("ComboBoxLayouts");
    auto* manage = window.findChild<QToolButton*>("ToolButtonEditLayouts");
    ASSERT_TRUE(messages && box && manage);
    ASSERT_TRUE(waitUntil([&] { return messages->isVisible(); }));
    EXPECT_EQ(window.dockWidgetArea(messages), Qt::BottomDockWidgetArea);

    // Hidden from the View menu, then kept as the layout "Quiet".
    ASSERT_TRUE(main.Action("ActionViewMessages").Execute());
    ASSERT_TRUE(waitUntil([&] { return !messages->isVisible(); }));
    prompt.OnDialog = [&](IModalDialog& d) {
        auto* dialog = dynamic_cast<TfrmManageLayouts*>(&d);
        if (!dialog) return int(mrCancel);
        prompt.InputAnswers = {"Quiet"};
        dialog->Action("ActionAddLayout")->trigger();
        return int(mrOk);
    };
    manage->click();
    ASSERT_EQ(main.Layouts(), (std::vector<std::string>{"Default", "Quiet"}));

    // Back on the default layout the panel is at the bottom again.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(box->currentText(), "Default");
    ASSERT_TRUE(waitUntil([&] { return messages->isVisible(); }));
    EXPECT_TRUE(main.Action("ActionViewMessages").Checked());
    const QImage before = shoot(window, "layout-default.png");
    const QRect dock = onScreen(*messages);
    const int statusTop = onScreen(*window.statusBar()).top();
    ASSERT_GT(dock.height(), 60);

    // The user picks "Quiet" in the layout box.
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentText(), "Quiet");
    ASSERT_TRUE(waitUntil([&] { return !messages->isVisible(); }));
    const QImage after = shoot(window, "layout-quiet.png");
    EXPECT_FALSE(main.Action("ActionViewMessages").Checked());
    for (QDockWidget* d : window.findChildren<QDockWidget*>())
        if (d->isVisible()) {
            EXPECT_NE(window.dockWidgetArea(d), Qt::BottomDockWidgetArea) << d->objectName().toStdString();
        }
    // The editor area reaches down to the status bar where the panel was.
    const QRect centre = onScreen(*window.centralWidget());
    EXPECT_GE(centre.bottom(), statusTop - 12) << "editor area ends at " << centre.bottom();

    // On the screen: where the panel drew its title and its white list, most
    // pixels changed, and the title's letters are gone.
    ASSERT_TRUE(before.rect().contains(dock) && after.rect().contains(dock));
    const double same = sameShare(before, after, dock);
    const QRect title(dock.left(), dock.top(), dock.width() / 2, 20);
    // The letters are gone where they were: what the editor area now draws
    // there (the welcome page's text, say) may have ink of its own.
    const int inkBefore = inkIn(before, title);
    int inkKept = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x)
            inkKept += qGray(before.pixel(x, y)) < 110 && qGray(after.pixel(x, y)) < 110;
    std::printf("panel area: %.0f%% of the pixels unchanged; title letters: %d dark pixels before, %d still dark\n",
                same * 100, inkBefore, inkKept);
    EXPECT_LT(same, 0.5) << "the panel's area looks as before";
    EXPECT_GT(inkBefore, 20) << "no title in the first picture";
    EXPECT_LT(inkKept, inkBefore / 4) << "the panel's title is still there";
    window.close();
}

// "File Compare" on the screen: each kind of row in its colour, with its
// marker in the number columns.
TEST_F(LayoutsXvfbTest, FileCompareShowsColoursAndMarkers) {
    TFileCompare model;
    model.SetEditorText("same\nold line\nonly editor\nend\n");
    model.SetDiskText("same\nnew line\nend\nonly disk\n");
    model.Compare();
    TfrmFileCompare dialog(nullptr, model);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QImage image = shoot(dialog, "file-compare.png");
    QTableWidget& grid = *dialog.ResultGrid;
    auto cell = [&](int row, int column) {
        QRect r = grid.visualRect(grid.model()->index(row, column));
        return QRect(grid.viewport()->mapToGlobal(r.topLeft()), r.size());
    };
    // Row kinds in order: equal, modified, removed, equal, added.
    const TChangeKind kinds[] = {TChangeKind::ckNone, TChangeKind::ckModify, TChangeKind::ckDelete,
                                 TChangeKind::ckNone, TChangeKind::ckAdd};
    for (int row = 1; row <= 5; ++row) {
        ASSERT_EQ(dialog.RowKind(row), kinds[row - 1]) << row;
        const QColor expected = TfrmFileCompare::KindColor(kinds[row - 1]);
        for (int column : {1, 3}) {
            QRect r = cell(row, column);
            QColor seen = image.pixelColor(r.right() - 4, r.center().y());
            EXPECT_LE(std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green()) +
                          std::abs(seen.blue() - expected.blue()), 12)
                << "row " << row << " column " << column << " " << seen.name().toStdString();
        }
        // The marker at the left of the number column: ink only on changed rows.
        QRect number = cell(row, 2);
        const int ink = inkIn(image, QRect(number.left() + 3, number.top() + 2, 12, number.height() - 4));
        if (kinds[row - 1] == TChangeKind::ckNone) EXPECT_EQ(ink, 0) << row;
        else EXPECT_GT(ink, 2) << row;
    }
    dialog.close();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    // Pixels are read: one font on every machine.
    QApplication::setFont(QFont("DejaVu Sans", 9));
    return RUN_ALL_TESTS();
}
