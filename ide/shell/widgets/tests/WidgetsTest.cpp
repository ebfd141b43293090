// The widgets of the window, driven offscreen: dialogs, the main window and
// its docks, keys, and the program itself started as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <signal.h>

#include <filesystem>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Dialog.About.h"
#include "Orvel.Dialog.Custom.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.Pages.h"
#include "Orvel.Widgets.ProjectManager.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::readFile;
using orveltest::writeFile;

namespace {

// Runs f once the dialog's event loop is running.
template <class F> int runModal(IModalDialog& dialog, F&& f) {
    QTimer::singleShot(0, [&] { f(); });
    return dialog.ExecuteModal();
}

class WidgetsTest : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;
};

} // namespace

TEST(DialogBase, ModalResultsAndCaption) {
    struct Case {
        const char* what;
        std::function<void(TCustomDialog&)> act;
        int result;
    } cases[] = {
        {"Esc", [](TCustomDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, mrClose},
        {"OK", [](TCustomDialog& d) { d.ButtonOK->click(); }, mrOk},
        {"Cancel", [](TCustomDialog& d) { d.ButtonCancel->click(); }, mrCancel},
    };
    for (const Case& c : cases) {
        TCustomDialog dialog(nullptr, "TfrmEnterName");
        dialog.LabelHeadTitle->setText("Item name");
        EXPECT_EQ(dialog.windowTitle(), "Orvel") << c.what;
        EXPECT_EQ(dialog.ButtonOK->text(), "&OK");
        EXPECT_EQ(dialog.ButtonCancel->text(), "&Cancel");
        EXPECT_EQ(dialog.size(), QSize(537, 565));
        EXPECT_EQ(runModal(dialog, [&] { c.act(dialog); }), c.result) << c.what;
    }
    // A derived dialog that handles Esc itself keeps it.
    struct OwnEsc : TCustomDialog {
        OwnEsc() : TCustomDialog(nullptr, "OwnEsc") {}
        void keyPressEvent(QKeyEvent* e) override {
            if (e->key() == Qt::Key_Escape) done(42);
            else TCustomDialog::keyPressEvent(e);
        }
    } own;
    EXPECT_EQ(runModal(own, [&] { QTest::keyClick(&own, Qt::Key_Escape); }), 42);
}

TEST(AboutBox, ClosesAndHasNoHiddenGestures) {
    TfrmAbout about(nullptr);
    EXPECT_EQ(about.windowTitle(), "About this program");
    EXPECT_EQ(about.LabelName->text(), "Orvel");
    EXPECT_TRUE(about.MemoAbout->isReadOnly());
    EXPECT_EQ(runModal(about, [&] { QTest::keyClick(&about, Qt::Key_Escape); }), mrCancel);
    // Clicks with Shift and Control held, however many, do nothing but
    // clicks; the box still closes normally.
    int result = runModal(about, [&] {
        for (int i = 0; i < 7; ++i)
            QTest::mouseClick(&about, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(20, 20));
        about.ButtonOK->click();
    });
    EXPECT_EQ(result, mrOk);
}

TEST(QtKeys, ShortcutsMapBothWays) {
    const TShortCut keys[] = {ShortCutOf('S', scCtrl),        ShortCutOf('S', scCtrl | scShift), FKey(4, scCtrl),
                              FKey(9),                       ShortCut(vkTab, scCtrl | scShift), ShortCut(vkDelete),
                              ShortCut(vkLeft, scAlt),       ShortCut(vkEscape),                ShortCut(0xBD, scCtrl),
                              ShortCut(vkAdd, scCtrl),       ShortCutOf('7', scAlt)};
    for (TShortCut k : keys) EXPECT_EQ(QtKeyToShortCut(ShortCutToQtKey(k)), k) << ShortCutToText(k);
    EXPECT_EQ(QtKeyToShortCut(QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Backtab)),
              ShortCut(vkTab, scCtrl | scShift));
    EXPECT_EQ(QtKeyToShortCut(QKeyCombination(Qt::ControlModifier, Qt::Key_Control)), 0);
}

TEST_F(WidgetsTest, MainWindowShowsDocksMenusAndForwardsInput) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    {
        TMainWindowWidget window(globals, {});
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        EXPECT_TRUE(prompt.Asked("dialog: TfrmRTLIndex")); // the first show ran
        EXPECT_EQ(window.windowTitle().toStdString(), main.Caption());

        QList<QAction*> menus = window.menuBar()->actions();
        ASSERT_EQ(menus.size(), 9);
        EXPECT_EQ(menus[0]->text(), "&File");
        QMenu* file = menus[0]->menu();
        ASSERT_TRUE(file);
        QStringList entries;
        for (QAction* a : file->actions())
            if (!a->isSeparator()) entries << a->text();
        EXPECT_TRUE(entries.contains("Open project...\tCtrl+O"));
        EXPECT_TRUE(entries.contains("Save project\tShift+Ctrl+S")); // the item's own keys

        QList<TfrmDockClient*> docks = window.findChildren<TfrmDockClient*>();
        EXPECT_EQ(docks.size(), 9);
        auto* messages = window.findChild<TfrmDockClient*>("TFrameMessages");
        ASSERT_TRUE(messages);
        EXPECT_TRUE(messages->IsHostVisible());
        EXPECT_FALSE(window.findChild<TfrmDockClient*>("TframDebuggerStack")->IsHostVisible());

        // The dock's close button hides it and unticks its command; the
        // command shows it again.
        TCustomAction& view = main.Action("ActionViewMessages");
        EXPECT_TRUE(view.Checked());
        messages->close();
        EXPECT_FALSE(messages->IsHostVisible());
        EXPECT_FALSE(view.Checked());
        EXPECT_TRUE(view.Execute());
        EXPECT_TRUE(messages->IsHostVisible());

        // A key goes to the window's dispatch: Ctrl+W closes the page that
        // has the focus.
        std::string file1 = tmp / "One.pas";
        writeFile(file1, "unit One;\n");
        main.SelectTab(main.OpenFilePage(file1));
        QApplication::processEvents();
        auto* page = dynamic_cast<TPlainTextPage*>(main.ActivePage()->Frame);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->toPlainText(), "unit One;\n");
        page->setFocus();
        QApplication::processEvents();
        QTest::keyClick(page, Qt::Key_W, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(main.Tabs(), std::vector<std::string>{"Welcome"});

        window.close();
        EXPECT_TRUE(log.Lines.empty());
    }
    EXPECT_TRUE(std::filesystem::exists(data("keyboard_shortcuts.xml")));
    EXPECT_TRUE(std::filesystem::exists(data("Layouts/Default.layout")));
}

// The messages tree shows the panel's lines, errors in bold, and a double
// click opens the line.
TEST(MessagesFrame, ShowsErrorsFirstAndOpensOnDoubleClick) {
    TMessagesFrame frame;
    std::vector<int> opened;
    frame.SetOnMessageJump([&](TMessageItem& item) { opened.push_back(item.Line); });
    frame.AddLine("Compiling solution Demo ..");
    auto file = zod::MakeRef<zod::TSourceFile>(zod::UnicodeString("Unit1"), zod::UnicodeString(""));
    zod::TzodMessageList list;
    zod::THintMessage::Create(list, zod::UnicodeString("look"), zod::TScriptPos::Create(file.get(), 3, 1), zod::hlNormal);
    zod::TErrorMessage::Create(list, zod::UnicodeString("broken"), zod::TScriptPos::Create(file.get(), 7, 2));
    frame.AddMessages(list, 0);
    ASSERT_EQ(frame.topLevelItemCount(), 1);
    QTreeWidgetItem* group = frame.topLevelItem(0);
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_TRUE(group->isExpanded());
    EXPECT_TRUE(group->child(0)->font(0).bold());
    EXPECT_TRUE(group->child(1)->font(0).italic());
    frame.itemDoubleClicked(group->child(0), 0);
    EXPECT_EQ(opened, std::vector<int>{7});
    EXPECT_TRUE(frame.HasFocusedMessage());
}

TEST_F(WidgetsTest, WindowPlacementSurvivesARun) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    {
        TMainWindowWidget window(globals, {});
        window.ShowWithPlacement(); // the first time: maximised
        QApplication::processEvents();
        EXPECT_TRUE(window.isMaximized());
        window.showNormal();
        window.setGeometry(40, 50, 900, 600);
        QApplication::processEvents();
        window.close();
    }
    EXPECT_NE(readFile(TMainWindowWidget::PlacementFileName()).find("Maximized=FALSE"), std::string::npos);
    TMainWindowWidget again(globals, {});
    again.ShowWithPlacement();
    QApplication::processEvents();
    EXPECT_FALSE(again.isMaximized());
    EXPECT_EQ(again.size(), QSize(900, 600));
    again.close();
}

TEST_F(WidgetsTest, TheProjectTreeShowsAndThePagesComeBackNextTime) {
    std::filesystem::copy(ORVEL_TEST_DATA_DIR "/data/Desk", tmp / "Desk", std::filesystem::copy_options::recursive);
    std::filesystem::remove(tmp / "Desk/Desk.dsk");
    std::string project = tmp / "Desk/Desk.kproj";
    TGlobalValues globals({&prompt, &log, {}, {}});
    auto captions = [](QTreeWidget* tree) {
        QStringList list;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) list << (*it)->text(0);
        return list;
    };
    {
        TMainWindowWidget window(globals, {project});
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
        auto* manager = window.findChild<TProjectManagerWidget*>();
        ASSERT_TRUE(manager);
        EXPECT_EQ(captions(manager->Tree()), (QStringList{"Desk", "Units", "Greeter", "Helper", "Forms", "Resources",
                                                          "notes.txt", "Custom CSS"}));
        EXPECT_TRUE(manager->Tree()->isEnabled());
        // A double click on a unit opens its page; so does the "Units:" box.
        QTreeWidgetItem* greeter = manager->Tree()->topLevelItem(0)->child(0)->child(0);
        manager->Tree()->setCurrentItem(greeter);
        emit manager->Tree()->itemDoubleClicked(greeter, 0);
        manager->UnitsCombo()->setCurrentText("Helper");
        emit manager->UnitsCombo()->activated(manager->UnitsCombo()->currentIndex());
        QApplication::processEvents();
        EXPECT_EQ(window.Main().Tabs(), (std::vector<std::string>{"Welcome", "Greeter", "Helper"}));
        window.close();
    }
    EXPECT_EQ(globals.LoadHistory().front(), project);
    TMainWindowWidget again(globals, {project});
    again.show();
    QApplication::processEvents();
    EXPECT_EQ(again.Main().Tabs(), (std::vector<std::string>{"Welcome", "Greeter", "Helper"}));
    auto* tabs = again.findChild<QTabBar*>("Pages");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Helper");
    EXPECT_EQ(tabs->tabToolTip(2).toStdString(), tmp / "Desk/units/Helper.pas");
    again.close();
}

// ---------------------------------------------------------------------------
// The program, started as a user starts it.

namespace {

struct TRun {
    int exitCode;
    std::string prompts;
};

TRun runTrelvik(const std::string& folder, const QStringList& arguments) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVEL_DATA_DIR", QString::fromStdString(folder + "/data"));
    env.insert("ORVEL_PROJECTS_DIR", QString::fromStdString(folder + "/projects"));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(folder + "/config"));
    env.insert("ORVEL_AUTO_PROMPT", QString::fromStdString(folder + "/prompts.txt"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    std::filesystem::remove(folder + "/prompts.txt");
    p.start(TRELVIK_EXE, arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, "timed out"};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, readFile(folder + "/prompts.txt")};
}

} // namespace

TEST(Program, QuitOnAFreshDataFolderWritesSettingsThatReloadIdentically) {
    orveltest::TempFolder tmp;
    TRun first = runTrelvik(tmp.path(), {"-q"});
    ASSERT_EQ(first.exitCode, 0) << first.prompts;
    for (const char* f : {"data/RTL", "data/Libraries", "data/Repository", "data/Templates/default.html",
                          "data/Templates/default.js", "data/preferences.xml", "data/keyboard_shortcuts.xml",
                          "data/Layouts/Default.layout", "projects/Projects", "projects/Snippets"})
        EXPECT_TRUE(std::filesystem::exists(tmp / f)) << f;
    // A missing index does not block the start: the prompt answered it.
    EXPECT_NE(first.prompts.find("dialog: TfrmRTLIndex"), std::string::npos);

    std::string preferences = readFile(tmp / "data/preferences.xml");
    std::string shortcuts = readFile(tmp / "data/keyboard_shortcuts.xml");
    TRun second = runTrelvik(tmp.path(), {"/QUIT"});
    ASSERT_EQ(second.exitCode, 0) << second.prompts;
    EXPECT_EQ(readFile(tmp / "data/preferences.xml"), preferences);
    EXPECT_EQ(readFile(tmp / "data/keyboard_shortcuts.xml"), shortcuts);
}

// "-c -q" builds the project's output folder and quits; a build that fails
// fails the run.
TEST(Program, CompileAndQuitBuildsTheOutputFolder) {
    orveltest::TempFolder tmp;
    std::string hello = readFile(std::string(ORVEL_TEST_DATA_DIR) + "/../../../../project/tests/data/build/hello/Hello.kproj");
    writeFile(tmp / "demo/demo.kproj", hello);
    TRun built = runTrelvik(tmp.path(), {QString::fromStdString(tmp / "demo/demo.kproj"), "-c", "-q"});
    EXPECT_EQ(built.exitCode, 0) << built.prompts;
    EXPECT_TRUE(std::filesystem::exists(tmp / "demo/www/index.html"));

    std::string broken = hello;
    broken.replace(broken.find("Say(Greeting('page'));"), 22, "Say(Nowhere);");
    writeFile(tmp / "broken/broken.kproj", broken);
    TRun failed = runTrelvik(tmp.path(), {QString::fromStdString(tmp / "broken/broken.kproj"), "-c", "-q"});
    EXPECT_EQ(failed.exitCode, 1) << failed.prompts;
    EXPECT_FALSE(std::filesystem::exists(tmp / "broken/www/index.html"));
}

TEST(Program, ASwitchFirstIsTakenForTheProjectAndNothingIsBuilt) {
    orveltest::TempFolder tmp;
    writeFile(tmp / "demo.kproj", "<ORVEL/>");
    TRun run = runTrelvik(tmp.path(), {"-c", QString::fromStdString(tmp / "demo.kproj"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.prompts;
    EXPECT_NE(run.prompts.find("message: File -c does not exist"), std::string::npos) << run.prompts;
    EXPECT_FALSE(std::filesystem::exists(tmp / "data/history.txt") &&
                 readFile(tmp / "data/history.txt").find("demo.kproj") != std::string::npos);
}

TEST(Program, ACrashLeavesAReportInTheDataFolder) {
    orveltest::TempFolder tmp;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVEL_DATA_DIR", QString::fromStdString(tmp / "data"));
    env.insert("ORVEL_PROJECTS_DIR", QString::fromStdString(tmp / "projects"));
    env.insert("ORVEL_AUTO_PROMPT", QString::fromStdString(tmp / "prompts.txt"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(TRELVIK_EXE, {});
    ASSERT_TRUE(p.waitForStarted());
    // The window is up once its first show asked for the RTL index.
    for (int i = 0; i < 300 && readFile(tmp / "prompts.txt").find("TfrmRTLIndex") == std::string::npos; ++i)
        QThread::msleep(100);
    ::kill(static_cast<pid_t>(p.processId()), SIGSEGV);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    std::string report = readFile(tmp / "data/crash-report.txt");
    EXPECT_NE(report.find("Trelvik stopped on signal 11"), std::string::npos) << report;
    EXPECT_NE(report.find("Backtrace:"), std::string::npos);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The widgets are driven without a display (test discovery too).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    return RUN_ALL_TESTS();
}
