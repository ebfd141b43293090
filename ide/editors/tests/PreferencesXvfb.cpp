// The preferences dialog shown from the Trelvik window on a real X server
// with a window manager (xvfb-run and openbox, see run-with-openbox.sh):
// each of its six pages is photographed from the screen, and each picture
// is not blank and shows the page's controls where the dialog has them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <filesystem>

#include "Orvel.Editors.HighlighterSettings.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.Preferences.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

class PreferencesWindowTest : public orveltest::AppFoldersTest {};

// The share of the picture's pixels that differ from its most common colour.
double inkShare(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    int most = 0;
    for (int c : counts) most = std::max(most, c);
    return 1.0 - double(most) / (image.width() * image.height());
}

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

TEST_F(PreferencesWindowTest, EveryPageShowsItsControls) {
    QFont face("DejaVu Sans");
    face.setPixelSize(12);
    QApplication::setFont(face);
    TScriptedPrompt prompt;
    TRecordingLog log;
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    TEditorWiring wiring(window, globals, prompt);
    window.setGeometry(0, 0, 1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    bool shown = false;
    prompt.OnDialog = [&](IModalDialog& d) -> int {
        auto* dialog = dynamic_cast<TfrmPreferences*>(&d);
        if (!dialog) return int(mrCancel);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // What each page must show: a control that stands for it.
        const std::vector<std::pair<const char*, QWidget*>> pages = {
            {"editor", dialog->EditFontName},      {"highlighter", dialog->Highlighter->Sample()},
            {"keyboard", dialog->ListCommands},   {"project-management", dialog->EditDefaultProjectFolder},
            {"layout", dialog->ListPresets},      {"misc", dialog->EditServerPort}};
        for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
            SCOPED_TRACE(pages[i].first);
            dialog->Pages->setCurrentIndex(i);
            QWidget* control = pages[i].second;
            for (int tries = 0; tries < 100 && !control->isVisible(); ++tries) QTest::qWait(20);
            if (i == TfrmPreferences::pgKeyboard) {
                // A chosen command shows its key and hint.
                auto found = dialog->ListCategories->findItems("Compiler", Qt::MatchExactly);
                if (!found.isEmpty()) dialog->ListCategories->setCurrentItem(found[0]);
                found = dialog->ListCommands->findItems("Syntax Check", Qt::MatchExactly);
                if (!found.isEmpty()) dialog->ListCommands->setCurrentItem(found[0]);
                EXPECT_FALSE(dialog->EditShortcut->text().isEmpty());
            }
            // Painted completely before the picture is taken.
            QTest::qWait(300);
            dialog->repaint();
            QTest::qWait(200);
            EXPECT_TRUE(control->isVisible());
            const QRect frame = dialog->frameGeometry();
            QImage shot = QApplication::primaryScreen()
                              ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
            const std::string file = std::string(ORVEL_SCREENSHOT_DIR) + "/preferences-" + pages[i].first + ".png";
            EXPECT_TRUE(shot.save(QString::fromStdString(file)));
            EXPECT_GT(inkShare(shot), 0.05) << "not blank: " << file;
            EXPECT_GT(distinctColours(shot), 8) << file;
            // The control lies inside the picture and is drawn: its area is not one flat colour.
            QRect at(control->mapTo(dialog, QPoint(0, 0)) + (dialog->geometry().topLeft() - frame.topLeft()),
                     control->size());
            EXPECT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(at)) << file;
            QImage area = shot.copy(at);
            EXPECT_GT(distinctColours(area), 1) << "the control is drawn: " << file;
        }
        shown = true;
        dialog->ActionCancel.Execute();
        return dialog->result();
    };
    window.Main().Action("ActionToolsPreferences").Update();
    window.Main().Action("ActionToolsPreferences").Execute();
    EXPECT_TRUE(shown);
    window.close();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    return RUN_ALL_TESTS();
}
