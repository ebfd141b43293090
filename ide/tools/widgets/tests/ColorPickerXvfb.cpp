// The colour picker on a real X display under a window manager: opened from
// the Tools menu's command it shows on screen with the typed colour behind
// its web-colour box, and "Pick from screen" previews and takes the colour
// under the mouse (the white centre of the wheel). The screen is kept beside
// the test as colorpicker-window.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cmath>

#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Tools.ImportWiring.h"
#include "Orvel.Window.ColorPicker.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

class ColorPickerXvfb : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;
};

// The share of pixels in the area within a tolerance of the colour.
double ShareOf(const QImage& image, const QRect& area, QColor colour) {
    int near = 0, all = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QColor c = image.pixelColor(x, y);
            ++all;
            near += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <
                    40;
        }
    return all ? double(near) / all : 0;
}

} // namespace

TEST_F(ColorPickerXvfb, ShowsOnScreenAndPicksFromIt) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    TImportToolsWiring imports(window, globals, prompt);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Main().Action("ActionToolsColorPicker").Execute();
    TfrmColorPicker* picker = imports.ColorPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    picker->activateWindow();
    picker->EditColor->setFocus();
    picker->EditColor->selectAll();
    QTest::keyClick(picker->EditColor, Qt::Key_Backspace);
    QTest::keyClicks(picker->EditColor, "#FF0000");
    ASSERT_EQ(picker->CurrentColor(), 0xFF0000u);
    EXPECT_TRUE(picker->ButtonPickFromScreen->isEnabled()) << picker->ButtonPickFromScreen->toolTip().toStdString();

    // Let the window manager place it and the box repaint.
    QImage screen;
    const QRect box(picker->EditColor->mapToGlobal(QPoint(2, 2)), picker->EditColor->size() - QSize(4, 4));
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(50);
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (ShareOf(screen, box, Qt::red) > 0.5) break;
    }
    screen.save(QString::fromStdString(std::string(ORVEL_SCREENSHOT_DIR) + "/colorpicker-window.png"));
    EXPECT_GT(ShareOf(screen, box, Qt::red), 0.5);
    // The wheel is drawn: a white centre and green a third of the way round.
    TColorWheel* wheel = picker->ColorPickerGTK;
    const QPoint centre = wheel->mapToGlobal(QPoint(wheel->width() / 2, wheel->height() / 2));
    EXPECT_GT(ShareOf(screen, QRect(centre - QPoint(2, 2), QSize(5, 5)), Qt::white), 0.5);
    const double r = 0.96 * (wheel->width() - 1) / 2;
    const QPoint green = centre + QPoint(int(std::lround(-0.5 * r)), int(std::lround(-0.866 * r)));
    EXPECT_GT(ShareOf(screen, QRect(green - QPoint(1, 1), QSize(3, 3)), Qt::green), 0.5);

    // The pick: the mouse over the wheel's centre previews white, a click
    // takes it.
    std::uint32_t previewed = 0;
    bool clicked = false;
    QTimer poll;
    int tries = 0;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TScreenColorPicker* pickWindow = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TScreenColorPicker*>(w); p && p->isVisible()) pickWindow = p;
        if (!pickWindow) {
            if (++tries > 400) poll.stop();
            return;
        }
        poll.stop();
        const QPoint at = pickWindow->mapFromGlobal(centre);
        QTest::mouseMove(pickWindow, at);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(centre), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pickWindow, &move);
        previewed = picker->CurrentColor();
        QTest::mouseClick(pickWindow, Qt::LeftButton, Qt::NoModifier, at);
        clicked = true;
    });
    poll.start();
    picker->ButtonPickFromScreen->click();
    ASSERT_TRUE(clicked);
    const QColor white(Qt::white);
    auto nearWhite = [&](std::uint32_t c) {
        return std::abs(int(c >> 16 & 255) - 255) + std::abs(int(c >> 8 & 255) - 255) + std::abs(int(c & 255) - 255) < 40;
    };
    EXPECT_TRUE(nearWhite(previewed)) << WebColorText(previewed);
    EXPECT_TRUE(nearWhite(picker->CurrentColor())) << WebColorText(picker->CurrentColor());
    EXPECT_EQ(picker->EditColor->text().toStdString(), WebColorText(picker->CurrentColor()));
    (void)white;
}
