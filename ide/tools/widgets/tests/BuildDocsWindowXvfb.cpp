// The "Building Documentation" window on a real X display (xvfb-run) under a
// window manager: opened from the main window's command, it sits centred on
// the main window with its caption, and after the build its list shows the
// pages written down to the closing line. The screen is kept beside the test
// as builddocs-window.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Tools.Wiring.h"
#include "Orvel.Window.BuildDocs.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

bool isInk(QRgb c) { return qGray(c) < 110; }

// Dark pixels inside area of the image.
int inkIn(const QImage& image, const QRect& area) {
    int ink = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ink += isInk(image.pixel(x, y));
    return ink;
}

class BuildDocsWindowXvfb : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;
};

} // namespace

TEST_F(BuildDocsWindowXvfb, FinishedBuildOnScreen) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    TToolsWiring tools(window, globals, prompt);
    window.setGeometry(QRect(40, 40, 1100, 700));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QImage screen;
    QRect frame, listArea, lastLine, firstLine;
    QPoint centre, mainCentre;
    QString caption, lastText;
    bool finished = false;
    prompt.OnDialog = [&](IModalDialog& dialog) -> int {
        auto* docs = dynamic_cast<TfrmBuildDocs*>(&dialog);
        if (!docs) return mrCancel;
        // Pinned, so that the ink of a line does not hang on the desktop's
        // font.
        QFont font("DejaVu Sans");
        font.setPixelSize(12);
        docs->ListBoxProgress()->setFont(font);
        docs->OnFinished = [&, docs](int, bool aborted) {
            finished = true;
            EXPECT_FALSE(aborted);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(docs));
            QListWidget* list = docs->ListBoxProgress();
            list->scrollToBottom();
            docs->repaint();
            // The window manager has framed and placed the window: its frame
            // is larger than the client area.
            EXPECT_TRUE(QTest::qWaitFor([docs] { return docs->frameGeometry().height() > docs->height(); }, 30000));
            QApplication::processEvents();
            QApplication::sync();
            screen = QApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            frame = docs->frameGeometry();
            centre = docs->geometry().center();
            mainCentre = window.geometry().center();
            caption = docs->windowTitle();
            listArea = QRect(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
            QListWidgetItem* last = list->item(list->count() - 1);
            lastText = last->text();
            lastLine = list->visualItemRect(last).translated(listArea.topLeft());
            // The top line seen, a whole one below it if the top one is cut.
            QListWidgetItem* top = list->itemAt(QPoint(4, 2));
            if (top && list->visualItemRect(top).top() < 0) top = list->item(list->row(top) + 1);
            if (top) firstLine = list->visualItemRect(top).translated(listArea.topLeft());
            docs->close();
        };
        return dialog.ExecuteModal();
    };
    ASSERT_TRUE(window.Main().Action("ActionBuildDocumentation").Execute());
    prompt.OnDialog = nullptr;
    ASSERT_TRUE(finished);
    screen.save(QString::fromStdString(std::string(ORVEL_SCREENSHOT_DIR) + "/builddocs-window.png"));

    EXPECT_EQ(caption, "Building Documentation");
    // Centred on the main window, within a few pixels of rounding.
    EXPECT_LE((centre - mainCentre).manhattanLength(), 4) << centre.x() << "," << centre.y();
    EXPECT_TRUE(screen.rect().contains(frame));
    EXPECT_TRUE(lastText.endsWith("pages written to " + QString::fromStdString(data("Docs"))))
        << lastText.toStdString();
    // The list shows its lines: the closing one at the bottom, and the top
    // one of the page names.
    ASSERT_TRUE(listArea.contains(lastLine.center()));
    EXPECT_GT(inkIn(screen, lastLine), 40);
    ASSERT_FALSE(firstLine.isEmpty());
    EXPECT_GT(inkIn(screen, firstLine), 20);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    return RUN_ALL_TESTS();
}
