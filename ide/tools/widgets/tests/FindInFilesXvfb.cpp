// "Find in Files" on a real X display under a window manager: the dialog
// shows centred on the main window, the search runs from its button, and the
// messages panel shows the hits grouped per unit. The screens are kept
// beside the test as findinfiles-dialog.png and findinfiles-messages.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include "Orvel.Dialog.FindInFiles.Window.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Tools.Wiring.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

const char* const cFindXvfbProject = R"(<?xml version="1.0" encoding="utf-8"?>
<ORVEL>
  <Project version="2" subversion="0">
    <Name>Notes</Name>
    <Options><Compiler /><Codegen /><ConditionalDefines /><Linker /><Output><HtmlFileName>index.html</HtmlFileName><OutputFilePath>www/</OutputFilePath></Output><Import /><Execute /></Options>
    <Files>
      <File type="main"><Name>Notes</Name><Source><![CDATA[uses Store;
WriteLn(NoteCount);
]]></Source></File>
      <File type="unit"><Name>Store</Name><Source><![CDATA[unit Store;
interface
function NoteCount: Integer;
implementation
function NoteCount: Integer;
begin
  Result := 3;
end;
end.]]></Source></File>
    </Files>
  </Project>
</ORVEL>
)";

class FindInFilesXvfb : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;
};

QImage Screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

} // namespace

TEST_F(FindInFilesXvfb, DialogOnTopOfTheWindowAndHitsInThePanel) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    TToolsWiring tools(window, globals, prompt);
    window.resize(1100, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    orveltest::writeFile(tmp / "notes/Notes.kproj", cFindXvfbProject);
    window.Main().OpenProject(tmp / "notes/Notes.kproj");
    ASSERT_TRUE(window.Main().Project());

    prompt.OnDialog = [&](IModalDialog& dialog) -> int {
        auto* d = dynamic_cast<TfrmFindInFiles*>(&dialog);
        if (!d) return mrCancel;
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
        // On the round mark: the button's row is wider than its text.
        QTest::mouseClick(d->RadioButtonProject, Qt::LeftButton, {}, QPoint(8, d->RadioButtonProject->height() / 2));
        EXPECT_TRUE(d->RadioButtonProject->isChecked());
        QTest::mouseClick(d->ComboBoxSearch->lineEdit(), Qt::LeftButton);
        for (int i = 0; i < 50 && !d->ComboBoxSearch->lineEdit()->hasFocus(); ++i) QTest::qWait(20);
        QTest::keyClicks(QApplication::focusWidget(), "NoteCount");
        EXPECT_EQ(d->ComboBoxSearch->currentText(), "NoteCount");
        QTest::qWait(200);
        const QPoint centre = d->frameGeometry().center() - window.frameGeometry().center();
        EXPECT_LT(centre.manhattanLength(), 60) << centre.x() << "," << centre.y();
        Screen().save(QString::fromStdString(std::string(ORVEL_SCREENSHOT_DIR) + "/findinfiles-dialog.png"));
        // Enter where the keyboard is, as the window system delivers it.
        const size_t before = prompt.Messages.size();
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == d->ComboBoxSearch || focus == d->ComboBoxSearch->lineEdit());
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_EQ(prompt.Messages.size(), before + 1);
        d->hide();
        return mrCancel;
    };
    window.Main().FormActions.UpdateAll();
    window.Main().Action("ActionFindInFiles").Execute();
    ASSERT_FALSE(prompt.Messages.empty());
    EXPECT_EQ(prompt.Messages.back().Text, "'NoteCount' found 3 times");

    auto* tree = dynamic_cast<QTreeWidget*>(window.Main().Services().Messages);
    ASSERT_TRUE(tree);
    for (int i = 0; i < 100 && !tree->isVisible(); ++i) QTest::qWait(20);
    EXPECT_TRUE(tree->isVisible());
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Notes");
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Store");
    EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 2);
    // The hit lines are drawn: the first child's row lies inside the panel.
    const QRect row = tree->visualItemRect(tree->topLevelItem(1)->child(0));
    EXPECT_TRUE(tree->viewport()->rect().intersects(row));
    QTest::qWait(200);
    Screen().save(QString::fromStdString(std::string(ORVEL_SCREENSHOT_DIR) + "/findinfiles-messages.png"));
}
