// The widgets of the window, driven offscreen: dialogs, the main window and
// its docks, keys, and the program itself started as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Dialog.About.h"
#include "Orvel.Dialog.Custom.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.ManageLayouts.h"
#include "Orvel.Widgets.Pages.h"
#include "Orvel.Widgets.ProjectManager.h"
#include "Orvel.Widgets.ReloadChangedFiles.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::readFile;
using orveltest::writeFile;

namespace {

// Runs f once the dialog's event loop is running.
template <class F> int runModal(IModalDialog& dialog, F&& f) {
    // A zero timer fires only from a running event loop, and here that is the loop ExecuteModal
    // starts. f must therefore end the dialog itself, or through something it clicks, because
    // ExecuteModal blocks until then. The reference captures stay valid during that wait.
    QTimer::singleShot(0, [&] { f(); });
    return dialog.ExecuteModal();
}

// The fixture owns the prompt and the log. Test bodies hand their addresses to TGlobalValues
// objects that are local to the body, so both members outlive every object that points at them.
class WidgetsTest : public orveltest::AppFoldersTest {
protected:
    // Tests fill InputAnswers or Answers before the step that asks, or set OnDialog to play the
    // user in a dialog. Afterwards they read Asked, Log and Messages to see what was asked.
    TScriptedPrompt prompt;
    TRecordingLog log;
};

} // namespace

// A table pairs a way of leaving the dialog with the modal result it must give. Esc gives mrClose,
// which keeps it apart from the Cancel button's mrCancel.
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
    // A new dialog is built for each row, so a result left by one way of closing cannot satisfy
    // the next.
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
        // The result 42 is none of the values in the table above. Getting it back shows that the
        // override decided the result and that the base class did not also close the dialog with
        // mrClose.
        OwnEsc() : TCustomDialog(nullptr, "OwnEsc") {}
        void keyPressEvent(QKeyEvent* e) override {
            // Keys other than Esc must still go to the base class, or the derived dialog would
            // lose the key handling it inherits.
            if (e->key() == Qt::Key_Escape) done(42);
            else TCustomDialog::keyPressEvent(e);
        }
    } own;
    EXPECT_EQ(runModal(own, [&] { QTest::keyClick(&own, Qt::Key_Escape); }), 42);
}

// Esc gives mrCancel in this box, unlike the mrClose of the plain TCustomDialog. The same object
// is run modally twice, so it must also be reusable after it has been closed.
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
        // The click on OK comes last. If one of the seven clicks before it had closed the box, the
        // result would not be the mrOk that OK gives.
        about.ButtonOK->click();
    });
    // The lambda has returned by now and the box is closed, so this is the result of the second
    // modal run.
    EXPECT_EQ(result, mrOk);
}

// The shortcuts go to Qt's form and back and must come out unchanged. The samples mix letters, a
// digit, function keys, editing keys and different modifiers, because these can take different
// paths in the mapping.
TEST(QtKeys, ShortcutsMapBothWays) {
    const TShortCut keys[] = {ShortCutOf('S', scCtrl),        ShortCutOf('S', scCtrl | scShift), FKey(4, scCtrl),
                              FKey(9),                       ShortCut(vkTab, scCtrl | scShift), ShortCut(vkDelete),
                              ShortCut(vkLeft, scAlt),       ShortCut(vkEscape),                ShortCut(0xBD, scCtrl),
                              ShortCut(vkAdd, scCtrl),       ShortCutOf('7', scAlt)};
    // The readable name is printed on failure, since a bare TShortCut number would not tell which
    // row broke.
    for (TShortCut k : keys) EXPECT_EQ(QtKeyToShortCut(ShortCutToQtKey(k)), k) << ShortCutToText(k);
    // Qt reports Shift+Tab as Key_Backtab and not as Key_Tab. This case has to be tested apart
    // from the round trip, which need not produce Key_Backtab at all, and it must fold back to Tab
    // with Shift.
    EXPECT_EQ(QtKeyToShortCut(QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Backtab)),
              ShortCut(vkTab, scCtrl | scShift));
    // Pressing Control alone also arrives as a key event. It must map to 0, no shortcut, so that
    // the first half of Ctrl+S is not taken for a command.
    EXPECT_EQ(QtKeyToShortCut(QKeyCombination(Qt::ControlModifier, Qt::Key_Control)), 0);
}

TEST_F(WidgetsTest, MainWindowShowsDocksMenusAndForwardsInput) {
    // The globals are declared outside the block and the window inside it, so the window is
    // destroyed first. The files checked after the block are then looked at with no window left.
    TGlobalValues globals({&prompt, &log, {}, {}});
    {
        TMainWindowWidget window(globals, {});
        window.resize(1200, 800);
        window.show();
        // Showing a window queues work. Draining the queue here lets that work finish before the
        // state is read.
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        // The first show ran; without an index window nothing asked for one,
        // and the command that would open it says why it cannot.
        EXPECT_FALSE(prompt.Asked("TfrmRTLIndex")) << ::testing::PrintToString(prompt.Log);
        // A modal window still open here would mean that the start is waiting for a user.
        EXPECT_FALSE(QApplication::activeModalWidget());
        // The states of the commands are read after an Idle pass, so that they reflect the window
        // as it is now.
        main.Idle();
        EXPECT_FALSE(main.Action("ActionToolsIndexDB").Enabled());
        EXPECT_NE(main.Action("ActionToolsIndexDB").Hint().find("not available"), std::string::npos);
        EXPECT_EQ(window.windowTitle().toStdString(), main.Caption());

        QList<QAction*> menus = window.menuBar()->actions();
        // This is an ASSERT because menus[0] is read next, and reading it from an empty list would
        // bring down the whole test program instead of failing one test.
        ASSERT_EQ(menus.size(), 10);
        EXPECT_EQ(menus[0]->text(), "&File");
        QMenu* file = menus[0]->menu();
        ASSERT_TRUE(file);
        QStringList entries;
        for (QAction* a : file->actions())
            if (!a->isSeparator()) entries << a->text();
        // In a Qt menu text the part after the tab is shown as the shortcut column, so caption and
        // keys are compared in one string.
        EXPECT_TRUE(entries.contains("Open project...\tCtrl+O"));
        EXPECT_TRUE(entries.contains("Save project\tShift+Ctrl+S")); // the item's own keys

        QList<TfrmDockClient*> docks = window.findChildren<TfrmDockClient*>();
        // The number counts docks whether they are shown or hidden, because findChildren also
        // returns hidden widgets.
        EXPECT_EQ(docks.size(), 9);
        auto* messages = window.findChild<TfrmDockClient*>("TFrameMessages");
        ASSERT_TRUE(messages);
        EXPECT_TRUE(messages->IsHostVisible());
        // The default layout shows only the tool windows that hold something.
        EXPECT_TRUE(window.findChild<TfrmDockClient*>("TFrameProjectManager")->IsHostVisible());
        EXPECT_TRUE(window.findChild<TfrmDockClient*>("TfrmPropertiesInspector")->IsHostVisible());
        for (const char* placeholder : {"TFrameUnitStructure", "TFrameSnippets", "TframDebuggerStack",
                                        "TframDebuggerScope", "TframDebuggerProperties"}) {
            EXPECT_FALSE(window.findChild<TfrmDockClient*>(placeholder)->IsHostVisible()) << placeholder;
        }
        // The View commands must agree with the docks. A hidden tool window has an unticked
        // command and a visible one a ticked command.
        EXPECT_FALSE(main.Action("ActionViewUnitStructure").Checked());
        EXPECT_TRUE(main.Action("ActionViewPropertyInspector").Checked());
        EXPECT_TRUE(main.Action("ActionViewProjectManager").Checked());

        // Every command of the tool bar and the menus shows a picture.
        auto* toolBar = window.findChild<QToolBar*>("ToolBarMain");
        ASSERT_TRUE(toolBar);
        int buttons = 0;
        for (QAction* a : toolBar->actions()) {
            if (a->isSeparator()) continue;
            ++buttons;
            EXPECT_FALSE(a->icon().isNull()) << a->iconText().toStdString();
            // An icon object can be non-null and still draw nothing, for example when its image
            // cannot be loaded. Asking for a 16 by 16 pixmap tests the picture itself.
            EXPECT_FALSE(a->icon().pixmap(16, 16).isNull()) << a->iconText().toStdString();
        }
        // Separators were skipped in the count. The fixed number also keeps the loop from passing
        // on an empty tool bar.
        EXPECT_EQ(buttons, 8);
        // The lambda calls itself for submenus, which needs a named std::function, since a lambda
        // held in auto cannot refer to itself in its own initializer.
        std::function<void(QMenu*)> pictured = [&](QMenu* menu) {
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                // An entry that opens a submenu is not checked for a picture itself; its contents
                // are. The size entry "720p" is the one leaf that is let off.
                if (a->menu()) pictured(a->menu());
                else if (a->text() != "720p") {
                    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
                }
            }
        };
        for (QAction* top : window.menuBar()->actions())
            if (top->menu()) pictured(top->menu());

        // A command that cannot act yet says why, on its button and in its
        // menu, which shows tool tips; one that acts has no such words, and
        // a handler installed later takes them away.
        TCustomAction* unhandled = nullptr;
        // Menu entries and commands are matched by caption further down, so the captions of the
        // commands without a handler are collected here.
        QStringList unhandledCaptions;
        // A command's OnExecute decides which half of the rule applies. With a handler the hint
        // must not end in the unavailable words; without one the command must be disabled and the
        // hint must end in them.
        for (const auto& a : main.FormActions) {
            if (a->OnExecute) {
                EXPECT_FALSE(a->Hint().ends_with(cUnavailableHint)) << a->Name;
                continue;
            }
            EXPECT_FALSE(a->Enabled()) << a->Name;
            EXPECT_TRUE(a->Hint().ends_with(cUnavailableHint)) << a->Name << ": " << a->Hint();
            // The ampersand marks the access key and is no part of the caption. It is removed here
            // and from the menu texts below, so that "&Open" and "Open" compare equal.
            unhandledCaptions << QString::fromStdString(a->Caption()).remove('&');
            // The first command without a handler is kept. It later gets a handler, to show that
            // its state is worked out again and not fixed at creation.
            if (!unhandled) unhandled = a.get();
        }
        // If every command had a handler there would be nothing to test below, and the pointer
        // would be null.
        ASSERT_TRUE(unhandled);
        int shown = 0;
        std::function<void(QMenu*)> tipped = [&](QMenu* menu) {
            // Qt menus do not show tool tips unless this property is set, so without it the
            // explanation would exist but never appear.
            EXPECT_TRUE(menu->toolTipsVisible()) << menu->title().toStdString();
            for (QAction* a : menu->actions()) {
                if (a->menu()) {
                    // The text is cut at the tab before the comparison, so "Open
                    // project...\tCtrl+O" is looked up as "Open project...". Entries that are
                    // disabled although they have a handler fall through unchecked, as do
                    // separators.
                    tipped(a->menu());
                } else if (unhandledCaptions.contains(a->text().section('\t', 0, 0).remove('&'))) {
                    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
                    EXPECT_TRUE(a->toolTip().endsWith(cUnavailableHint)) << a->text().toStdString();
                    ++shown;
                } else if (a->isEnabled() && !a->isSeparator()) {
                    EXPECT_FALSE(a->toolTip().endsWith(cUnavailableHint)) << a->text().toStdString();
                }
            }
        };
        for (QAction* top : window.menuBar()->actions())
            if (top->menu()) tipped(top->menu());
        // If no menu entry matched a collected caption, the loops would pass without testing
        // anything. This check rules that out.
        EXPECT_GT(shown, 0);
        // The hint is saved before a handler is installed, so that the shorter hint afterwards can
        // be compared with it.
        const std::string said = unhandled->Hint();
        unhandled->OnExecute = [](TCustomAction&) {};
        // Installing a handler does not itself change what was computed before. Update works out
        // the enabled state and the hint again.
        unhandled->Update();
        EXPECT_TRUE(unhandled->Enabled());
        // The old hint must be the new one with the unavailable words appended. A hint "Show it"
        // becomes "Show it. " plus the words, while an empty hint becomes the words alone, without
        // a leading full stop.
        EXPECT_EQ(unhandled->Hint() + (unhandled->Hint().empty() ? "" : ". ") + cUnavailableHint, said);
        // The handler is taken out again and the command updated, so the rest of the test runs
        // with the command as it was.
        unhandled->OnExecute = nullptr;
        unhandled->Update();

        // The dock's close button hides it and unticks its command; the
        // command shows it again.
        TCustomAction& view = main.Action("ActionViewMessages");
        EXPECT_TRUE(view.Checked());
        // Closing the dock widget takes the same way as its close button and does not pass through
        // the command. The tick must follow all the same.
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
        // Opening and selecting a page can leave work in the queue, and it has to be done before
        // the active page is examined.
        QApplication::processEvents();
        // Frame is held under a more general type. The cast checks that a .pas file got a plain
        // text page and gives access to its text.
        auto* page = dynamic_cast<TPlainTextPage*>(main.ActivePage()->Frame);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->toPlainText(), "unit One;\n");
        page->setFocus();
        QApplication::processEvents();
        // The key is sent to the page and not to the window, so the test also covers its way from
        // the focused editor up to the window's dispatch.
        QTest::keyClick(page, Qt::Key_W, Qt::ControlModifier);
        QApplication::processEvents();
        // The page is gone and the Welcome page stays, so the key closed one page and not the
        // whole set.
        EXPECT_EQ(main.Tabs(), std::vector<std::string>{"Welcome"});

        window.close();
        // The log covers the whole life of the window up to here, including its closing, and must
        // hold no line.
        EXPECT_TRUE(log.Lines.empty());
    }
    EXPECT_TRUE(std::filesystem::exists(data("keyboard_shortcuts.xml")));
    EXPECT_TRUE(std::filesystem::exists(data("Layouts/Default.layout")));
}

// The messages tree shows the panel's lines, errors in bold, and a double
// click opens the line.
namespace {

// Activation and focus changes take effect through the event loop, so asking once may not be
// enough. The request is repeated for up to 100 rounds of 20 ms, about two seconds. Callers assert
// the result, because the edit commands depend on which widget has the focus.
bool WaitForFocus(QWidget* w) {
    w->activateWindow();
    w->setFocus();
    for (int i = 0; i < 100 && QApplication::focusWidget() != w; ++i) {
        w->setFocus();
        QTest::qWait(20);
    }
    return QApplication::focusWidget() == w;
}

} // namespace

// The edit commands have no target of their own: they act on whichever control has the focus. The
// test moves the focus between a line edit, a text box, a combo box and a tab bar and checks how
// the commands follow.
TEST_F(WidgetsTest, EditMenuActsOnTheFocusedControl) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    {
        TMainWindowWidget window(globals, {});
        auto* edit = new QLineEdit;
        auto* plain = new QPlainTextEdit;
        auto* combo = new QComboBox;
        combo->setEditable(true);
        // The casts give the braced list one common element type, without which it would not
        // compile. The status bar becomes the parent of the three controls, so they are deleted
        // with the window.
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(plain), static_cast<QWidget*>(combo)})
            window.statusBar()->addPermanentWidget(w);
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        // The state is updated before each reading, because it depends on focus, selection and
        // clipboard, and the test changes these between calls.
        auto enabled = [&](const char* name) {
            main.Action(name).Update();
            return main.Action(name).Enabled();
        };
        const char* all[] = {"ActionEditUndo", "ActionEditCut", "ActionEditCopy", "ActionEditPaste",
                             "ActionEditDelete", "ActionEditSelectAll"};
        // The clipboard needs some text before the empty box is tested, or Paste would have
        // nothing to insert.
        QApplication::clipboard()->setText("xy");

        ASSERT_TRUE(WaitForFocus(edit));
        // An empty box: only Paste has something to do.
        for (const char* name : all) EXPECT_EQ(enabled(name), name == std::string("ActionEditPaste")) << name;
        // Each key runs once, through the command: pasted once, undone once.
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // A line edit handles Ctrl+V by itself too. If both it and the command acted, the text
        // would be "xyxy".
        EXPECT_EQ(edit->text(), "xy");
        EXPECT_TRUE(enabled("ActionEditUndo"));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        // One undo must lead back to the empty box. A key handled twice could not be told apart
        // here, which is why pasting is checked for its exact text first.
        EXPECT_EQ(edit->text(), "");

        // Setting the text by program leaves nothing selected, and that is the state in which Copy
        // must be disabled.
        edit->setText("hello world");
        EXPECT_FALSE(enabled("ActionEditCopy")) << "nothing selected";
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(edit->selectedText(), "hello world");
        EXPECT_TRUE(main.Action("ActionEditCopy").Execute());
        EXPECT_EQ(QApplication::clipboard()->text(), "hello world");
        // The clipboard already holds "hello world" from Copy. It is cleared so that finding the
        // text again proves that Cut put it there.
        QApplication::clipboard()->clear();
        EXPECT_TRUE(main.Action("ActionEditCut").Execute());
        EXPECT_EQ(edit->text(), "");
        EXPECT_EQ(QApplication::clipboard()->text(), "hello world");
        // Undo brings back the text that Cut removed, so Cut must have gone through the box's own
        // undo history.
        EXPECT_TRUE(main.Action("ActionEditUndo").Execute());
        EXPECT_EQ(edit->text(), "hello world");
        // Del removes the selection; without one the key is the box's own.
        edit->setSelection(0, 6);
        // Six characters from position 0 are "hello " with its blank, which leaves "world".
        QTest::keyClick(edit, Qt::Key_Delete);
        EXPECT_EQ(edit->text(), "world");
        edit->setCursorPosition(0);
        EXPECT_FALSE(enabled("ActionEditDelete"));
        // With no selection the Delete command is disabled. The key must then reach the box, which
        // removes the character after the cursor: "world" becomes "orld".
        QTest::keyClick(edit, Qt::Key_Delete);
        EXPECT_EQ(edit->text(), "orld");

        // A read-only box only copies and selects.
        edit->setReadOnly(true);
        // Everything is selected and the clipboard holds text, so Cut, Delete and Paste would all
        // have something to do. Being read-only is what disables them.
        edit->selectAll();
        for (const char* name : all)
            EXPECT_EQ(enabled(name), name == std::string("ActionEditCopy") || name == std::string("ActionEditSelectAll"))
                << name;
        // The box is made writable again, since the setting would otherwise outlast this step.
        edit->setReadOnly(false);

        // The other kinds of edit control: paste once, select all, delete.
        struct {
            // A plain text box and a combo box share no method for reading their text, so each row
            // brings a function for it.
            QWidget* control;
            std::function<QString()> text;
        } cases[] = {{plain, [plain] { return plain->toPlainText(); }},
                     {combo, [combo] { return combo->currentText(); }}};
        for (auto& c : cases) {
            // The class name goes into failure messages, because both controls run through the
            // same lines.
            SCOPED_TRACE(c.control->metaObject()->className());
            // Cutting left "hello world" on the clipboard, so the short text is put back for each
            // control.
            QApplication::clipboard()->setText("xy");
            ASSERT_TRUE(WaitForFocus(c.control));
            // Select All has nothing to select in an empty box and is disabled until the paste.
            EXPECT_FALSE(enabled("ActionEditSelectAll"));
            QTest::keyClick(c.control, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(c.text(), "xy");
            EXPECT_TRUE(main.Action("ActionEditSelectAll").Execute());
            // Delete acts on the selection that the line before has made, so the order of these
            // two commands matters.
            EXPECT_TRUE(main.Action("ActionEditDelete").Execute());
            EXPECT_EQ(c.text(), "");
        }

        // A control that is no edit box leaves every command disabled.
        auto* tabs = window.findChild<QTabBar*>();
        ASSERT_TRUE(tabs);
        // The tab bar is given a focus policy that accepts the focus, so that it can be the
        // focused control whatever policy it had.
        tabs->setFocusPolicy(Qt::StrongFocus);
        ASSERT_TRUE(WaitForFocus(tabs));
        for (const char* name : all) EXPECT_FALSE(enabled(name)) << name;

        // View > IDE Size > 720p.
        TMenuItem* size = main.MainMenu.Items.Find("&View")->Find("IDE Size");
        ASSERT_TRUE(size && size->Find("720p"));
        size->Find("720p")->Click();
        QApplication::processEvents();
        // A maximised window would not take the fixed size, so the command must also leave that
        // state.
        EXPECT_FALSE(window.isMaximized());
        EXPECT_EQ(window.size(), QSize(1280, 720));
        // The tool bar panel is as wide as its tool bar needs: every button shows.
        auto* toolBar = window.findChild<QToolBar*>("ToolBarMain");
        ASSERT_TRUE(toolBar);
        for (QAction* a : toolBar->actions()) {
            if (a->isSeparator()) continue;
            // The tool bar makes a widget for an action, and that widget knows whether it is shown
            // and where it lies.
            QWidget* button = toolBar->widgetForAction(a);
            ASSERT_TRUE(button) << a->text().toStdString();
            EXPECT_TRUE(button->isVisible()) << a->text().toStdString();
            // A tool bar that is too narrow moves buttons into an overflow menu. The right edge is
            // x plus width minus 1, so a button that ends exactly at the border still passes.
            EXPECT_LE(button->geometry().right(), toolBar->width()) << a->text().toStdString();
        }
    }
}

// The page must get the focus when the program asks for it, even if another control has it. A
// missing page and a disabled page are the two cases where nothing may happen.
TEST_F(WidgetsTest, TheActiveSourcePageTakesTheFocusFromAnotherControl) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    {
        TMainWindowWidget window(globals, {});
        auto* edit = new QLineEdit;
        window.statusBar()->addPermanentWidget(edit);
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        // Without a source page nothing happens.
        main.FocusSourceFrame(main.ActiveSourceFrame());
        std::string file = tmp / "Focus.pas";
        writeFile(file, "unit Focus;\n");
        main.SelectTab(main.OpenFilePage(file));
        QApplication::processEvents();
        // ActiveSourceFrame is not given as a widget, so it is cast to one to compare it with Qt's
        // focus widget.
        auto* page = dynamic_cast<QWidget*>(main.ActiveSourceFrame());
        ASSERT_TRUE(page);
        // The focus is first moved away from the page. Otherwise the page might have it already
        // and the check would prove nothing.
        ASSERT_TRUE(WaitForFocus(edit));
        main.FocusSourceFrame(main.ActiveSourceFrame());
        // This loop waits without asking for the focus again, unlike WaitForFocus, which would set
        // it itself and hide a FocusSourceFrame that does nothing.
        for (int i = 0; i < 100 && QApplication::focusWidget() != page; ++i) QTest::qWait(20);
        EXPECT_EQ(QApplication::focusWidget(), page);
        // A disabled page cannot take it.
        ASSERT_TRUE(WaitForFocus(edit));
        page->setEnabled(false);
        main.FocusSourceFrame(main.ActiveSourceFrame());
        // The pass through the event loop gives a queued focus change its chance to happen, so
        // that the check below does not pass merely by being early.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), edit);
        page->setEnabled(true);
    }
}

// The test plays the user in the layout dialog through prompt.OnDialog and compares four things
// that must agree: the files in the folder, the list in the dialog, the box in the window and the
// preferences.
TEST_F(WidgetsTest, TheLayoutManagerAddsRenamesAndMarksLayouts) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    namespace fs = std::filesystem;
    const fs::path folder = data("Layouts");
    {
        TMainWindowWidget window(globals, {});
        window.show();
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        // A first start with no layouts writes the default one.
        EXPECT_TRUE(fs::exists(folder / "Default.layout"));
        // Later steps use row 0 as "Default" and expect new layouts after it, so this starting
        // state is asserted.
        ASSERT_EQ(main.Layouts(), std::vector<std::string>{"Default"});

        auto* manage = window.findChild<QToolButton*>("ToolButtonEditLayouts");
        ASSERT_TRUE(manage);
        EXPECT_TRUE(manage->isEnabled());
        std::vector<std::string> statuses;
        // The callback stands in for the user. It is called while manage->click() runs, works the
        // dialog's actions and returns the modal result the dialog is to have.
        prompt.OnDialog = [&](IModalDialog& d) {
            auto* dialog = dynamic_cast<TfrmManageLayouts*>(&d);
            EXPECT_TRUE(dialog);
            // ASSERT macros return without a value, which does not compile in a lambda that
            // returns int. An EXPECT with a return of its own does the same job.
            if (!dialog) return int(mrCancel);
            // isVisibleTo asks whether the button would show if the dialog did. It therefore works
            // even while the dialog itself is not on the screen.
            EXPECT_FALSE(dialog->ButtonCancel->isVisibleTo(dialog)) << "only OK shows";
            EXPECT_EQ(dialog->LabelHeadTitle->text(), "Desktop layouts");
            EXPECT_TRUE(dialog->Action("ActionRenameLayout")->isEnabled()) << "the box's layout is selected";
            // The answer has to be in place before the action is triggered, because the name is
            // asked for during the trigger.
            prompt.InputAnswers = {"Mine"};
            dialog->Action("ActionAddLayout")->trigger();
            EXPECT_TRUE(fs::exists(folder / "Mine.layout"));
            // Row 1 is the layout just added, "Mine". It is marked as the debug layout first and
            // renamed afterwards, so the mark has to follow the new name.
            dialog->ListView->setCurrentItem(dialog->ListView->topLevelItem(1));
            dialog->Action("ActionSetAsDebug")->trigger();
            prompt.InputAnswers = {"Work"};
            dialog->Action("ActionRenameLayout")->trigger();
            // Each row is kept as "name=status", for example "Work=debug layout". It is read here
            // because the dialog belongs to the caller and is not used after the callback.
            for (int i = 0; i < dialog->ListView->topLevelItemCount(); ++i)
                statuses.push_back(dialog->ListView->topLevelItem(i)->text(0).toStdString() + "=" +
                                   dialog->ListView->topLevelItem(i)->text(1).toStdString());
            return int(mrOk);
        };
        manage->click();
        EXPECT_TRUE(prompt.Asked("input: Add current layout"));
        EXPECT_TRUE(prompt.Asked("input: Rename layout"));
        EXPECT_EQ(statuses, (std::vector<std::string>{"Default=default layout", "Work=debug layout"}));
        // The preference names the layout by its text, so renaming must have rewritten it from
        // "Mine" to "Work".
        EXPECT_EQ(globals.Preferences().Layouts.DebugDesktop, "Work");
        EXPECT_FALSE(fs::exists(folder / "Mine.layout"));
        EXPECT_TRUE(fs::exists(folder / "Work.layout"));
        // The box lists the dialog's names and selects the one added (renamed since).
        EXPECT_EQ(main.Layouts(), (std::vector<std::string>{"Default", "Work"}));
        // Index 1 is "Work" in the list compared on the line before.
        EXPECT_EQ(main.LayoutIndex(), 1);
        auto* box = window.findChild<QComboBox*>("ComboBoxLayouts");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->currentText(), "Work");

        // Names that are no plain file name, or that are taken in any letter
        // case, are refused for Add and Rename alike; nothing is written.
        struct {
            // The name typed in and the message expected for it. For the name of two blanks the
            // message begins with three, since the fixed words start with a blank of their own.
            const char* name;
            const char* message;
        } const refused[] = {{"../x", "../x is not a valid file name"},
                             {"a/b", "a/b is not a valid file name"},
                             {"..", ".. is not a valid file name"},
                             {"  ", "   is not a valid file name"},
                             {"a\tb", "a\tb is not a valid file name"},
                             {"WORK", "Layout with that name already exists!"}};
        // Six names times two actions give twelve runs of the dialog, with the same expectations
        // for Add and Rename.
        for (bool rename : {false, true}) {
            for (const auto& r : refused) {
                SCOPED_TRACE(std::string(rename ? "rename " : "add ") + r.name);
                // Messages of the run before are dropped, so that exactly one message can be
                // asserted for this name.
                prompt.Messages.clear();
                prompt.OnDialog = [&](IModalDialog& d) {
                    auto& dialog = static_cast<TfrmManageLayouts&>(d);
                    // Row 0 is "Default". Renaming it to "WORK" therefore meets another layout's
                    // name and not its own in different case.
                    dialog.ListView->setCurrentItem(dialog.ListView->topLevelItem(0));
                    prompt.InputAnswers = {r.name};
                    dialog.Action(rename ? "ActionRenameLayout" : "ActionAddLayout")->trigger();
                    return int(mrOk);
                };
                manage->click();
                ASSERT_EQ(prompt.Messages.size(), 1u);
                EXPECT_EQ(prompt.Messages[0].Text, r.message);
                // A refused name must leave the list as it was. This is checked after each run, so
                // the first name that slips through is the one reported.
                EXPECT_EQ(main.Layouts(), (std::vector<std::string>{"Default", "Work"}));
            }
        }
        // This is where "../x" would have landed if it had been joined to the folder unchecked.
        EXPECT_FALSE(fs::exists(folder.parent_path() / "x.layout"));
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
        // A directory iterator gives its entries in no fixed order, so they are sorted before the
        // comparison.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"Default.layout", "Work.layout"}));

        // Delete asks first; No keeps the layout.
        prompt.OnDialog = [&](IModalDialog& d) {
            auto& dialog = static_cast<TfrmManageLayouts&>(d);
            dialog.ListView->setCurrentItem(dialog.ListView->topLevelItem(1));
            // The answer No is queued before the action asks its question.
            prompt.Answers = {mrNo};
            dialog.Action("ActionDeleteLayout")->trigger();
            return int(mrOk);
        };
        manage->click();
        EXPECT_TRUE(prompt.Asked("Do you really want to delete layout Work?"));
        EXPECT_EQ(prompt.Messages.back().Caption, "Delete layout");
        // The file is still there after No, and the second window below relies on it.
        EXPECT_TRUE(fs::exists(folder / "Work.layout"));
        window.close();
    }
    {
        // After a restart the box lists both.
        TMainWindowWidget window(globals, {});
        // The order in which a new window lists the layouts is not what is tested, so the names
        // are sorted.
        std::vector<std::string> names = window.Main().Layouts();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Default", "Work"}));
        // The debugger's start switches to the debug layout, its end back.
        window.show();
        QApplication::processEvents();
        auto* box = window.findChild<QComboBox*>("ComboBoxLayouts");
        // A restart begins on the default layout, even though a debug layout is set.
        EXPECT_EQ(box->currentText(), "Default");
        window.Main().StartDebugger("127.0.0.1", 9222);
        // The box changes within the call, so no events need to be processed in between.
        EXPECT_EQ(box->currentText(), "Work");
        window.Main().PreviewServerStopped();
        EXPECT_EQ(box->currentText(), "Default");
        window.close();
    }
}

// The hint is put into the list before the error, yet the error must appear first. The frame is
// tested alone, without a main window.
TEST(MessagesFrame, ShowsErrorsFirstAndOpensOnDoubleClick) {
    TMessagesFrame frame;
    std::vector<int> opened;
    // The handler notes the line number of the item jumped to, which tells the two messages apart:
    // 3 for the hint, 7 for the error.
    frame.SetOnMessageJump([&](TMessageItem& item) { opened.push_back(item.Line); });
    frame.AddLine("Compiling solution Demo ..");
    // The script positions below are made from the plain pointer, while this reference keeps the
    // source file alive to the end of the test.
    auto file = zod::MakeRef<zod::TSourceFile>(zod::UnicodeString("Unit1"), zod::UnicodeString(""));
    zod::TzodMessageList list;
    zod::THintMessage::Create(list, zod::UnicodeString("look"), zod::TScriptPos::Create(file.get(), 3, 1), zod::hlNormal);
    zod::TErrorMessage::Create(list, zod::UnicodeString("broken"), zod::TScriptPos::Create(file.get(), 7, 2));
    frame.AddMessages(list, 0);
    // The line added with AddLine is the one top-level item, and the compiler's messages hang
    // below it as children.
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

// The first window has no saved placement and opens maximised. What it has when it closes must be
// what the second one opens with.
TEST_F(WidgetsTest, WindowPlacementSurvivesARun) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    {
        TMainWindowWidget window(globals, {});
        window.ShowWithPlacement(); // the first time: maximised
        QApplication::processEvents();
        EXPECT_TRUE(window.isMaximized());
        // The window leaves the maximised state before the geometry is set, so that 900 by 600
        // becomes its normal size.
        window.showNormal();
        window.setGeometry(40, 50, 900, 600);
        QApplication::processEvents();
        window.close();
    }
    // The file is read after the first window is closed and destroyed, when the placement has been
    // written.
    EXPECT_NE(readFile(TMainWindowWidget::PlacementFileName()).find("Maximized=FALSE"), std::string::npos);
    TMainWindowWidget again(globals, {});
    again.ShowWithPlacement();
    QApplication::processEvents();
    EXPECT_FALSE(again.isMaximized());
    // Size and state are compared but not the position.
    EXPECT_EQ(again.size(), QSize(900, 600));
    again.close();
}

// A tool window closed in one run stays closed in the next; the named
// layout it started from is not written.
TEST_F(WidgetsTest, ClosedToolWindowsStayClosedNextTime) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    std::string layout;
    {
        TMainWindowWidget window(globals, {});
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
        // The file is read before any tool window is changed, as the text to compare with after
        // the run.
        layout = readFile(data("Layouts/Default.layout"));
        auto* messages = window.findChild<TfrmDockClient*>("TFrameMessages");
        ASSERT_TRUE(messages && messages->IsHostVisible());
        // One window that the layout shows is closed and one that it hides is opened, so both
        // directions of a change are carried over.
        messages->close();
        // Shown by hand, a placeholder comes back too.
        EXPECT_TRUE(window.Main().Action("ActionViewSnippets").Execute());
        EXPECT_TRUE(window.findChild<TfrmDockClient*>("TFrameSnippets")->IsHostVisible());
        window.close();
    }
    // The named layout is unchanged byte for byte, so the state of the tool windows must be kept
    // somewhere else.
    EXPECT_EQ(readFile(data("Layouts/Default.layout")), layout);
    TMainWindowWidget again(globals, {});
    again.resize(1200, 800);
    again.show();
    QApplication::processEvents();
    EXPECT_FALSE(again.findChild<TfrmDockClient*>("TFrameMessages")->IsHostVisible());
    // The commands' ticks must come back with the windows. A restored window with a stale tick
    // would need two clicks to change.
    EXPECT_FALSE(again.Main().Action("ActionViewMessages").Checked());
    EXPECT_TRUE(again.findChild<TfrmDockClient*>("TFrameSnippets")->IsHostVisible());
    EXPECT_TRUE(again.Main().Action("ActionViewSnippets").Checked());
    // A tool window that was not touched keeps the state of the layout.
    EXPECT_TRUE(again.findChild<TfrmDockClient*>("TFrameProjectManager")->IsHostVisible());
    again.close();
}

TEST_F(WidgetsTest, TheProjectTreeShowsAndThePagesComeBackNextTime) {
    // The project is copied into the temporary folder, because opening and closing it writes files
    // beside it.
    std::filesystem::copy(ORVEL_TEST_DATA_DIR "/data/Desk", tmp / "Desk", std::filesystem::copy_options::recursive);
    // The pages that come back at the end must come from this run, not from a Desk.dsk copied
    // along with the project.
    std::filesystem::remove(tmp / "Desk/Desk.dsk");
    std::string project = tmp / "Desk/Desk.kproj";
    TGlobalValues globals({&prompt, &log, {}, {}});
    // The iterator walks the tree depth first, parent before children, so the flat list also shows
    // the order of the groups and of their entries.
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
        // Units, resources and style sheets each have a picture of their own;
        // a unit in a file of its own keeps the unit's, marked.
        std::map<QString, QImage> pictures;
        // The pictures are kept by caption as images, since QImage compares its contents with ==
        // and QIcon offers no such comparison.
        for (QTreeWidgetItemIterator it(manager->Tree()); *it; ++it) {
            EXPECT_FALSE((*it)->icon(0).isNull()) << (*it)->text(0).toStdString();
            pictures[(*it)->text(0)] = (*it)->icon(0).pixmap(16, 16).toImage();
        }
        EXPECT_NE(pictures["Greeter"], pictures["notes.txt"]);
        EXPECT_NE(pictures["Greeter"], pictures["Custom CSS"]);
        EXPECT_NE(pictures["notes.txt"], pictures["Custom CSS"]);
        // Both are units, so this inequality is the mark on the one with a file of its own.
        EXPECT_NE(pictures["Greeter"], pictures["Helper"]);
        EXPECT_NE(pictures["Greeter"], pictures["Units"]);
        EXPECT_TRUE(manager->Tree()->isEnabled());
        // A double click on a unit opens its page; so does the "Units:" box.
        QTreeWidgetItem* greeter = manager->Tree()->topLevelItem(0)->child(0)->child(0);
        manager->Tree()->setCurrentItem(greeter);
        emit manager->Tree()->itemDoubleClicked(greeter, 0);
        manager->UnitsCombo()->setCurrentText("Helper");
        // Changing a combo box by program does not emit activated, which Qt keeps for choices made
        // by the user. It is therefore emitted by hand.
        emit manager->UnitsCombo()->activated(manager->UnitsCombo()->currentIndex());
        QApplication::processEvents();
        EXPECT_EQ(window.Main().Tabs(), (std::vector<std::string>{"Welcome", "Greeter", "Helper"}));
        window.close();
    }
    // The project just used must be at the front of the history, which holds the newest first.
    EXPECT_EQ(globals.LoadHistory().front(), project);
    TMainWindowWidget again(globals, {project});
    again.show();
    QApplication::processEvents();
    EXPECT_EQ(again.Main().Tabs(), (std::vector<std::string>{"Welcome", "Greeter", "Helper"}));
    // The tab bar is looked up by its object name, so that another tab bar in the window cannot be
    // returned instead.
    auto* tabs = again.findChild<QTabBar*>("Pages");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->count(), 3);
    // The last page opened was active at closing, so the active page is restored as well as the
    // order.
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Helper");
    EXPECT_EQ(tabs->tabToolTip(2).toStdString(), tmp / "Desk/units/Helper.pas");
    again.close();
}

// ---------------------------------------------------------------------------
// Runs and files changed on disk, in a shown window.

namespace {

// Lets the event loop run until done() holds (false after the time).
bool waitUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    // The condition is tested before the clock, so one that already holds returns true without
    // running the event loop. One that never holds fails after the given time, 60 seconds by
    // default.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents returns at once when nothing is queued; its 50 ms are a limit and not a
        // wait. The short sleep keeps the loop from using a whole processor.
        QThread::msleep(10);
    }
    return true;
}

// The text is looked for inside single lines, so a text that runs over a line break is not found.
// Without a messages service the answer is simply no.
bool panelHas(TfrmMain& main, const std::string& text) {
    if (!main.Services().Messages) return false;
    for (const std::string& line : main.Services().Messages->GetMessageLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Used in failure messages, where the whole panel tells more than the one missing text. It is
// empty when there is no messages service.
std::string panelText(TfrmMain& main) {
    std::string text;
    if (main.Services().Messages)
        for (const std::string& line : main.Services().Messages->GetMessageLines()) text += line + "\n";
    return text;
}

// A socket listening on a port of its own on this machine, for as long as it lives.
struct TListener {
    // The members are initialised in this order before the constructor body runs, so the socket
    // exists when bind is called.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Stays 0 if bind, listen or getsockname fails, and callers can test for that.
    int port = 0;
    TListener() {
        // The address starts out zeroed, so the port is 0. With that the system picks a free port,
        // and getsockname then tells which one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The socket is bound to the loopback address, so it can be reached from this machine
        // alone.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port = ntohs(a.sin_port);
    }
    // Closing the socket gives the port back, so the lifetime of the object decides how long the
    // port is taken.
    ~TListener() { ::close(fd); }
};

// The number is read from a temporary listener that is destroyed at the end of the statement. The
// port is therefore unbound again when the caller gets its number.
int freePort() { return TListener().port; }

// A program of that name placed first on PATH for the test.
class FakeProgramTest : public WidgetsTest {
protected:
    // The base SetUp has to run first, since tmp and env are set up by the base classes. The old
    // PATH is kept behind the new folder, so the shell and the tools that the scripts call are
    // still found.
    void SetUp() override {
        WidgetsTest::SetUp();
        env.set("PATH", (tmp / "bin") + ":" + std::string(::getenv("PATH") ? ::getenv("PATH") : ""));
    }
    // Writes a shell script under the wanted name into the folder that comes first on PATH. The
    // execute permission is needed, or the system would refuse to start it.
    void fake(const std::string& name, const std::string& script) {
        std::string file = tmp / ("bin/" + name);
        writeFile(file, "#!/bin/sh\n" + script);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    // A new project of a shipped generator, saved in a folder of its own.
    void newProject(TfrmMain& main, const std::string& generator) {
        // The ASSERTs need a function that returns void, and a failure ends this helper but not
        // the test that called it.
        TProjectGenerator* g = ProjectGenerators().FindByName(generator);
        ASSERT_TRUE(g) << generator;
        main.NewProject(g);
        ASSERT_TRUE(main.Project());
        // Each generator gets a folder of its own, so output of one project cannot be mistaken for
        // that of another.
        std::string folder = tmp / ("runs/" + generator);
        std::filesystem::create_directories(folder);
        // The project is saved before it is run, so it has a path on disk that the output and the
        // server can refer to.
        main.SaveProject(folder + "/Made.kproj");
    }
};

} // namespace

// What each shipped generator makes runs with Execute: Node.js programs under
// Node.js, browser programs through the built-in server, whose address the
// messages panel names.
TEST_F(FakeProgramTest, EveryShippedGeneratorsProjectRunsWithExecute) {
    // The desktop's opener: here it fetches the page it is given.
    fake("xdg-open", "echo \"opened $1\"\ncurl -s \"$1\" | grep -o '<title>[^<]*' | head -n 1\n");
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    // The port is set in the preferences before the first run, and the expected address is built
    // from the same value.
    globals.Preferences().Server.Port = freePort();
    const std::string address = "http://127.0.0.1:" + std::to_string(globals.Preferences().Server.Port) + "/index.html";
    struct Case {
        const char* generator;
        // The opener script echoes the address it is given, so "opened " with the address shows
        // that the browser was started and with which page.
        std::string shown; // in the messages panel
    } cases[] = {
        {"Node.js Program", "Hello from Node.js!"},
        {"Console Application", "opened " + address},
        {"Visual Application", "opened " + address},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generator);
        newProject(main, c.generator);
        ASSERT_TRUE(main.Action("ActionRunRun").Execute());
        // The output comes from another process some time after Execute has returned, hence the
        // wait. On failure the panel's text is printed.
        EXPECT_TRUE(waitUntil([&] { return panelHas(main, c.shown); })) << panelText(main);
        // Checked after the expected text has arrived, so that errors of the run have had time to
        // appear as well.
        EXPECT_FALSE(panelHas(main, "[ERROR]")) << panelText(main);
        EXPECT_FALSE(prompt.Asked("Nothing to")) << ::testing::PrintToString(prompt.Log);
        // The Node.js program needs no server, so the checks on serving apply to the two browser
        // projects.
        if (c.shown != "Hello from Node.js!") {
            EXPECT_TRUE(panelHas(main, "[INFO] Serving " + main.Project()->GetProjectPath()));
            EXPECT_TRUE(panelHas(main, " at " + address));
            EXPECT_TRUE(waitUntil([&] { return panelHas(main, "<title>"); })) << panelText(main); // it was served
        }
    }
    // An Espruino program builds and goes to the board upload.
    newProject(main, "Espruino Program");
    // This run ends in a question to the user, which the scripted prompt records. There is no
    // panel text to wait for.
    ASSERT_TRUE(main.Action("ActionRunRun").Execute());
    EXPECT_TRUE(prompt.Asked("Espruino")) << ::testing::PrintToString(prompt.Log);
    EXPECT_FALSE(prompt.Asked("Nothing to")) << ::testing::PrintToString(prompt.Log);
    window.close();
}

// A port another program holds and a browser that does not start are said
// in the messages panel, with what to change and what the browser wrote.
TEST_F(FakeProgramTest, RunFailuresAreSaidInTheMessagesPanel) {
    // The script writes to the error stream and ends with 3, a code that is easy to recognise in
    // the message.
    fake("xdg-open", "echo 'no browser is configured' >&2\nexit 3\n");
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    newProject(main, "Visual Application");
    {
        // The listener keeps its port busy until the block ends, so the program's own server
        // cannot bind to it.
        TListener holder;
        ASSERT_NE(holder.port, 0);
        globals.Preferences().Server.Port = holder.port;
        ASSERT_TRUE(main.Action("ActionRunRun").Execute());
        const std::string port = std::to_string(holder.port);
        // The message is there as soon as Execute returns, because the failed start of the server
        // is noticed at once. No wait is needed, unlike for the browser below.
        EXPECT_TRUE(panelHas(main, "[ERROR] The server cannot listen on port " + port)) << panelText(main);
        EXPECT_TRUE(panelHas(main, "preferences (Server, Port)")) << panelText(main);
    }
    // With a free port the server can start, so the run now gets as far as the browser and fails
    // there.
    globals.Preferences().Server.Port = freePort();
    ASSERT_TRUE(main.Action("ActionRunRun").Execute());
    EXPECT_TRUE(waitUntil([&] { return panelHas(main, "xdg-open ended with exit code 3"); })) << panelText(main);
    EXPECT_TRUE(panelHas(main, "no browser is configured")) << panelText(main);
    window.close();
}

// A debugging run in Chrome, with a fake program standing in for the
// browser, driven by the window's commands: Execute switches the layout box
// to the debug layout; the run ends when its server stops (the next run
// stops it first), and the box goes back to the default layout then.
TEST_F(FakeProgramTest, ADebuggingRunSwitchesTheLayoutBoxToTheDebugLayoutUntilItEnds) {
    // The fake browser leaves its arguments in this file, and its appearance is also the sign that
    // the browser was started.
    const std::string argsFile = tmp / "browser-arguments";
    // The arguments are written one to a line into a .part file that is then renamed. A rename
    // within a folder happens in one step, so once the file exists its content is complete.
    fake("fake-chrome", "printf '%s\\n' \"$@\" > \"" + argsFile + ".part\"\nmv \"" + argsFile + ".part\" \"" + argsFile +
                            "\"\n");
    {
        // "Work" added and set as the debug layout.
        TGlobalValues globals({&prompt, &log, {}, {}});
        // The first start has globals of its own that end with the block. The second set below
        // must then read the debug layout from disk and cannot have it from memory.
        TMainWindowWidget window(globals, {});
        window.show();
        QApplication::processEvents();
        prompt.OnDialog = [&](IModalDialog& d) {
            // The cast to a reference throws if some other dialog turns up, so a wrong dialog
            // cannot pass unnoticed.
            auto& dialog = dynamic_cast<TfrmManageLayouts&>(d);
            prompt.InputAnswers = {"Work"};
            dialog.Action("ActionAddLayout")->trigger();
            dialog.ListView->setCurrentItem(dialog.ListView->topLevelItem(1));
            dialog.Action("ActionSetAsDebug")->trigger();
            return int(mrOk);
        };
        window.findChild<QToolButton*>("ToolButtonEditLayouts")->click();
        window.close();
    }
    // The next start.
    TGlobalValues globals({&prompt, &log, {}, {}});
    // The rest of the test has no meaning without a debug layout, so it stops here if the setting
    // was not kept.
    ASSERT_EQ(globals.Preferences().Layouts.DebugDesktop, "Work");
    TMainWindowWidget window(globals, {});
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    auto* box = window.findChild<QComboBox*>("ComboBoxLayouts");
    ASSERT_TRUE(box);
    std::vector<std::string> names = main.Layouts();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Default", "Work"}));
    ASSERT_EQ(box->currentText(), "Default");
    // The layouts the box shows in turn (it is refilled on every switch).
    std::vector<std::string> shown;
    QObject::connect(box, &QComboBox::currentTextChanged, [&](const QString& t) {
        // Refilling the box empties it for a moment and can select the same name again. Empty
        // texts and repeats are dropped, so "", "Default", "", "Default", "Work" would be kept as
        // "Default", "Work".
        if (!t.isEmpty() && (shown.empty() || shown.back() != t.toStdString())) shown.push_back(t.toStdString());
    });

    newProject(main, "Visual Application");
    globals.Preferences().Server.Port = freePort();
    // The debugging port is separate from the server's port, because the browser is to listen on
    // one and the server on the other.
    const int chromePort = freePort();
    // A reference into the project's options, so the assignments below change the open project
    // itself. The second half of the test uses it again.
    auto& e = main.Project()->Options.Execution;
    e.ExecuteType = etChromeDebugger;
    e.Server = true;
    e.ExecuteableName = "fake-chrome";
    // The name has no path and is found through PATH, where the script's folder comes first. The
    // parameters are cleared, so what the script receives was added by the program.
    e.ExecuteableParams.clear();
    e.ChromeDebuggingPort = chromePort;
    main.Idle(); // a Chrome run ticks "Enable/disable debuging"
    EXPECT_TRUE(main.Action("ActionRunDebugging").Checked());

    ASSERT_TRUE(main.Action("ActionRunRun").Execute());
    // The switch happens inside Execute and is there before the browser has written anything.
    EXPECT_EQ(box->currentText(), "Work");
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(argsFile); })) << panelText(main);
    const std::string arguments = readFile(argsFile);
    // The line break after the number makes the whole argument match. Without it a longer number
    // that begins with the same digits would pass too.
    EXPECT_NE(arguments.find("--remote-debugging-port=" + std::to_string(chromePort) + "\n"), std::string::npos)
        << arguments;
    // The page is given with a debug parameter. Its value is left open, so the match ends at the
    // equals sign.
    EXPECT_NE(arguments.find("http://localhost:" + std::to_string(globals.Preferences().Server.Port) +
                             "/index.html?debug="),
              std::string::npos)
        << arguments;
    EXPECT_NE(arguments.find("--user-data-dir="), std::string::npos) << arguments;

    // "Stop the program" ends the run: the debugger and the server stop,
    // and the default layout returns.
    main.Idle();
    // Stop is enabled or disabled by the state of the run, so an Idle pass comes before it is
    // executed.
    ASSERT_TRUE(main.Action("ActionRunStop").Execute());
    EXPECT_EQ(box->currentText(), "Default");

    // The next debugging run ends this one first: back, then the debug layout again.
    std::filesystem::remove(argsFile);
    main.Idle();
    ASSERT_TRUE(main.Action("ActionRunRun").Execute());
    // The box showed "Default" before the connection was made, so the first entry comes from a
    // refill. "Work" is the first run, "Default" the stop and the last "Work" the second run.
    EXPECT_EQ(shown, (std::vector<std::string>{"Default", "Work", "Default", "Work"}));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(argsFile); })) << panelText(main);

    // A run without the debugger ends it too, and stays on the default layout.
    main.Idle();
    ASSERT_TRUE(main.Action("ActionRunStop").Execute());
    // The project now uses an ordinary browser run, whose one parameter is the output placeholder.
    e.ExecuteType = etCustomBrowser;
    e.ExecuteableParams = "%output%";
    main.Idle();
    EXPECT_FALSE(main.Action("ActionRunDebugging").Checked());
    ASSERT_TRUE(main.Action("ActionRunRun").Execute());
    EXPECT_EQ(box->currentText(), "Default");
    // One entry was added by the stop. The run without the debugger added none, so the box did not
    // go through the debug layout on its way.
    EXPECT_EQ(shown, (std::vector<std::string>{"Default", "Work", "Default", "Work", "Default"}));
    window.close();
}

// A file of the libraries changed on disk: its open page waits to be
// reloaded as a project file's would, and code insight compiles the new
// text of a unit that has no page.
TEST_F(WidgetsTest, LibraryFilesChangedOnDiskReachPagesAndCodeInsight) {
    // Builds the text of a unit with one function that returns 1. The function's name is what the
    // project's code depends on.
    auto unit = [](const std::string& name, const std::string& function) {
        return "unit " + name + ";\n\ninterface\n\nfunction " + function + ": Integer;\n\nimplementation\n\nfunction " +
               function + ": Integer;\nbegin\n  Result := 1;\nend;\n\nend.\n";
    };
    // The project adds One and Two, but Other provides Three. The first compilation must therefore
    // fail, and replacing Three by Two later repairs it.
    writeFile(data("Libraries/Extra.pas"), unit("Extra", "One"));
    writeFile(data("Libraries/Other.pas"), unit("Other", "Three"));
    writeFile(tmp / "Lib/Lib.kproj",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" subversion=\"0\"><Name>Lib</Name>"
              "<Files><File type=\"main\"><Name>Lib</Name><Source><![CDATA[uses Extra, Other;\n\nvar n := One + Two;\n]]>"
              "</Source></File></Files></Project></ORVEL>");
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {tmp / "Lib/Lib.kproj"});
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    ASSERT_TRUE(main.Project());
    std::string extraFile;
    // The unit must be known by its name before a page can be opened for it.
    ASSERT_TRUE(globals.Repository().GetFileName("Extra", extraFile));
    // Extra gets a page and Other does not, so the two ways in which a change on disk can arrive
    // are both covered.
    int tab = main.RegisterUnitAsTabSheet("Extra", {}, nullptr);
    ASSERT_GE(tab, 0);
    main.SelectTab(tab);
    // Compiles and returns the number of errors, or -1 when there is no program. Since -1 is
    // neither above 0 nor equal to 0, a failed call satisfies neither of the checks below.
    auto errors = [&main] {
        zod::RefPtr<zod::IzodProgram> program;
        return main.GetCompiledProgram(program, true) && program ? program->Msgs().ErrorCount() : -1;
    };
    EXPECT_GT(errors(), 0); // Two is not there yet

    // The reload dialog offers it under "Library Files"; Reload takes it.
    std::vector<std::string> offered;
    prompt.OnDialog = [&](IModalDialog& d) {
        auto* reload = dynamic_cast<TfrmReloadChangedFiles*>(&d);
        // Any other dialog is cancelled and leaves the list empty, so the wait below cannot end
        // because of it.
        if (!reload) return static_cast<int>(mrCancel);
        QTreeWidgetItem* group = reload->ListView->topLevelItem(0);
        // The loop condition includes the group, so a dialog without rows adds nothing instead of
        // reading a null pointer.
        for (int i = 0; group && i < group->childCount(); ++i)
            offered.push_back(group->text(0).toStdString() + ":" + group->child(i)->text(1).toStdString());
        return static_cast<int>(mrOk);
    };
    // Extra keeps its function and gets a comment at the end, which shows in the page's text
    // without changing the outcome of the compilation.
    writeFile(data("Libraries/Extra.pas"), unit("Extra", "One") + "// changed\n");
    writeFile(data("Libraries/Other.pas"), unit("Other", "Two"));
    EXPECT_TRUE(waitUntil([&] { return !offered.empty(); })) << ::testing::PrintToString(prompt.Log);
    // Other has no page to reload and must not be offered. The exact list also shows that Extra
    // was offered once and not twice.
    EXPECT_EQ(offered, std::vector<std::string>{"Library Files:Extra.pas"});
    // The change to Other comes without a dialog, so it is waited for by compiling again until Two
    // is found.
    EXPECT_TRUE(waitUntil([&] { return errors() == 0; })) << "code insight kept the old text";
    auto* page = dynamic_cast<TPlainTextPage*>(main.ActivePage()->Frame);
    ASSERT_TRUE(page);
    EXPECT_NE(page->toPlainText().toStdString().find("// changed"), std::string::npos);
    window.close();
}

// The compare window over its model: rows, colours, markers and the boxes.
TEST_F(WidgetsTest, FileCompareWindow) {
    // Joins the four cells of a row: number and text of the editor's line, then number and text of
    // the disk's line. A cell without an item counts as empty.
    auto rowText = [](TfrmFileCompare& w, int row) {
        std::string out;
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem* item = w.ResultGrid->item(row, c);
            out += (c ? "|" : "") + (item ? item->text().toStdString() : std::string());
        }
        return out;
    };
    {
        TFileCompare model;
        model.SetEditorText("begin\n  x := 1;\nend;\n");
        model.SetDiskText("begin\n\t\tx := 1;\nend;\n");
        // The model is compared before the window is built on it, so the grid can be filled at
        // once.
        model.Compare();
        TfrmFileCompare w(nullptr, model);
        EXPECT_EQ(w.size(), QSize(900, 529));
        EXPECT_TRUE(w.cbIgnoreBlanks->isChecked());
        EXPECT_TRUE(w.cbIgnoreCase->isChecked());
        EXPECT_FALSE(w.ButtonOK->isVisible());
        EXPECT_EQ(w.ButtonCancel->text(), "Close");
        // One heading row and three lines. Row numbers in the grid are therefore also line numbers
        // as long as no line was added or removed.
        ASSERT_EQ(w.ResultGrid->rowCount(), 4);
        EXPECT_EQ(rowText(w, 0), "|Editor file||Disk file");
        for (int r = 1; r < 4; ++r) EXPECT_EQ(w.RowKind(r), TChangeKind::ckNone) << r;
        w.cbIgnoreBlanks->setChecked(false); // compares again
        // Row 2 is the line with the different indentation, and it is the one that changes its
        // kind. Row 1 is checked to show that equal lines stay unmarked.
        EXPECT_EQ(w.RowKind(2), TChangeKind::ckModify);
        EXPECT_EQ(w.RowKind(1), TChangeKind::ckNone);
        EXPECT_EQ(TfrmFileCompare::KindMarker(TChangeKind::ckModify), QString::fromUtf8("≠"));
        EXPECT_EQ(w.ResultGrid->font().pixelSize(), 13);
    }
    {
        TFileCompare model;
        model.SetEditorText("a\nc");
        model.SetDiskText("a\nb\nc");
        model.Compare();
        TfrmFileCompare w(nullptr, model);
        // The heading, "a", the added "b" and "c". The added line takes a row of its own, with the
        // editor's side left empty.
        ASSERT_EQ(w.ResultGrid->rowCount(), 4);
        EXPECT_EQ(rowText(w, 2), "||2|b");
        EXPECT_EQ(w.RowKind(2), TChangeKind::ckAdd);
        EXPECT_EQ(TfrmFileCompare::KindColor(TChangeKind::ckAdd), QColor(170, 170, 255));
        EXPECT_EQ(TfrmFileCompare::KindMarker(TChangeKind::ckAdd), "+");
        // The picture: "+" and the blue of the added line in its row.
        w.show();
        // Column widths and the painted picture are settled when the window has been shown and its
        // events have run.
        QApplication::processEvents();
        ASSERT_GT(w.ResultGrid->columnWidth(1), 100);
        // The two text columns share the remaining width. An odd number of pixels cannot be
        // halved, so a difference of one is allowed.
        EXPECT_LE(std::abs(w.ResultGrid->columnWidth(1) - w.ResultGrid->columnWidth(3)), 1);
        QImage picture = w.ResultGrid->viewport()->grab().toImage();
        // visualRect gives coordinates within the viewport, and the picture was taken of the
        // viewport, so they can be used on it directly.
        const QRect text = w.ResultGrid->visualRect(w.ResultGrid->model()->index(2, 3));
        // The point lies 3 pixels inside the right edge, far from the short text at the left, so
        // it shows the background and not a letter.
        EXPECT_EQ(picture.pixelColor(text.right() - 3, text.center().y()), QColor(170, 170, 255));
        // This is the cell of the unchanged line "a" on the editor's side, whose background must
        // stay white.
        const QRect removed = w.ResultGrid->visualRect(w.ResultGrid->model()->index(1, 1));
        EXPECT_EQ(picture.pixelColor(removed.right() - 3, removed.center().y()), QColor(Qt::white));
    }
    {
        TFileCompare model;
        model.SetEditorText("");
        model.SetDiskText("one\ntwo\nthree\n");
        model.Compare();
        TfrmFileCompare w(nullptr, model);
        // An empty editor text counts as no line and the final line break of the disk text adds
        // none, which leaves the heading and three added lines.
        ASSERT_EQ(w.ResultGrid->rowCount(), 4);
        for (int r = 1; r < 4; ++r) EXPECT_EQ(w.RowKind(r), TChangeKind::ckAdd) << r;
        EXPECT_EQ(rowText(w, 3), "||3|three");
    }
}

// A unit's source and form rewritten from outside while its page is open:
// one row with both files, "Reload" keeps the caret, and unticking every
// row leaves nothing to reload.
TEST_F(WidgetsTest, ChangedFilesAreOfferedForReload) {
    // The unit has a source and a form file of the same name. Both are changed below, and they
    // must appear as one row.
    const std::string folder = tmp / "Reload";
    writeFile(folder + "/Unit1.pas", "unit Unit1;\n\ninterface\n\nimplementation\n\nend.\n");
    writeFile(folder + "/Unit1.kfm", "object Form1\nend\n");
    writeFile(folder + "/Reload.kproj",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" subversion=\"0\"><Name>Reload"
              "</Name><Files><File type=\"main\"><Name>Reload</Name><Source><![CDATA[uses Unit1;]]></Source></File>"
              "<File type=\"unit\"><Name>Unit1</Name><Filename>Unit1.pas</Filename></File></Files></Project></ORVEL>");
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {folder + "/Reload.kproj"});
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    ASSERT_TRUE(main.Project());
    ASSERT_TRUE(main.GotoUnitLocation("Unit1", 3, 5, "", false));
    auto* page = dynamic_cast<TPlainTextPage*>(main.ActivePage()->Frame);
    ASSERT_TRUE(page);

    struct TSeen {
        std::vector<std::string> rows;
        // The second flag starts as true, so the later check for false fails unless the handler
        // has really unticked the rows and read the button.
        bool reloadEnabled = false, reloadEnabledUnticked = true;
    };
    std::vector<TSeen> seen;
    // The handler sees these two variables by reference. Changing them between the steps changes
    // its behaviour without installing a new one.
    int answer = mrOk;
    bool untick = false;
    prompt.OnDialog = [&](IModalDialog& d) {
        auto* reload = dynamic_cast<TfrmReloadChangedFiles*>(&d);
        if (!reload) return static_cast<int>(mrCancel);
        TSeen s;
        for (int g = 0; g < reload->ListView->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = reload->ListView->topLevelItem(g);
            for (int i = 0; i < group->childCount(); ++i) {
                QTreeWidgetItem* row = group->child(i);
                // A row is kept as group, first file, second file and tick, separated by colons.
                // With one file the third part is empty, as in "Project Files:Unit1.pas::x".
                s.rows.push_back(group->text(0).toStdString() + ":" + row->text(1).toStdString() + ":" +
                                 row->text(2).toStdString() + ":" + (row->checkState(0) == Qt::Checked ? "x" : ""));
            }
        }
        // Read before any row is unticked, since unticking is what should disable the button.
        s.reloadEnabled = reload->ButtonOK->isEnabled();
        if (untick) {
            for (int g = 0; g < reload->ListView->topLevelItemCount(); ++g)
                for (int i = 0; i < reload->ListView->topLevelItem(g)->childCount(); ++i)
                    reload->ListView->topLevelItem(g)->child(i)->setCheckState(0, Qt::Unchecked);
            s.reloadEnabledUnticked = reload->ButtonOK->isEnabled();
        }
        // The drop-down offers the selected row's names.
        reload->ListView->setCurrentItem(reload->RowItem(0));
        // Two names are expected when source and form have both changed. A row with one file adds
        // "no compare" after the real rows, which is why the last check looks at the front row
        // alone.
        if (reload->CompareFileName->count() != 2 || !reload->ButtonCompare->isEnabled()) s.rows.push_back("no compare");
        seen.push_back(s);
        return answer;
    };
    auto rewrite = [&](const std::string& mark) {
        writeFile(folder + "/Unit1.pas", "unit Unit1;\n\ninterface\n\nimplementation\n\n// " + mark + "\nend.\n");
        writeFile(folder + "/Unit1.kfm", "object Form1\n  Tag = 1\nend\n// " + mark + "\n");
    };
    rewrite("first");
    // The second write follows at once, before the event loop has run, so the program may see the
    // changes together or one after the other.
    rewrite("second");
    // The wait asks for both a dialog and the second text, because the first dialog may belong to
    // the first write.
    ASSERT_TRUE(waitUntil([&] { return !seen.empty() && page->toPlainText().contains("second"); }))
        << ::testing::PrintToString(prompt.Log) << page->toPlainText().toStdString();
    // Both writes may reach one dialog or two; each shows the unit once.
    for (const TSeen& s : seen) {
        EXPECT_EQ(s.rows, std::vector<std::string>{"Project Files:Unit1.pas:Unit1.kfm:x"});
        EXPECT_TRUE(s.reloadEnabled);
    }
    // The text of the page was replaced, yet the caret is still at the column and line it was
    // given above.
    EXPECT_EQ(page->CaretX(), 3);
    EXPECT_EQ(page->CaretY(), 5);

    // Unticked and cancelled: nothing is reloaded.
    seen.clear();
    untick = true;
    answer = mrCancel;
    writeFile(folder + "/Unit1.pas", "unit Unit1; // third\n");
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); })) << ::testing::PrintToString(prompt.Log);
    EXPECT_FALSE(seen.back().reloadEnabledUnticked);
    // The page keeps its old text although the file on disk has changed, because the dialog was
    // cancelled.
    EXPECT_FALSE(page->toPlainText().contains("third"));

    // A later save brings a new dialog.
    seen.clear();
    // The handler goes back to accepting with the rows ticked.
    untick = false;
    answer = mrOk;
    writeFile(folder + "/Unit1.pas", "unit Unit1; // fourth\n");
    ASSERT_TRUE(waitUntil([&] { return !seen.empty() && page->toPlainText().contains("fourth"); }))
        << ::testing::PrintToString(prompt.Log);
    EXPECT_EQ(seen.back().rows.front(), "Project Files:Unit1.pas::x");
    window.close();
}

// ---------------------------------------------------------------------------
// The program, started as a user starts it.

namespace {

// The result of one run of the program: its exit code and the record of what it asked. An exit
// code of -1 means that it did not end in time, -2 that it crashed.
struct TRun {
    int exitCode;
    std::string prompts;
};

// The program's folders below folder, without a display; with answers
// recorded in folder/prompts.txt unless told otherwise.
QProcessEnvironment trelvikEnvironment(const std::string& folder, bool answers = true) {
    // The child gets a changed copy of the environment, so nothing changes for the test program
    // itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVEL_DATA_DIR", QString::fromStdString(folder + "/data"));
    env.insert("ORVEL_PROJECTS_DIR", QString::fromStdString(folder + "/projects"));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(folder + "/config"));
    // Without answers the variable is removed and not merely left out, since the copied
    // environment could already contain it.
    if (answers) env.insert("ORVEL_AUTO_PROMPT", QString::fromStdString(folder + "/prompts.txt"));
    else env.remove("ORVEL_AUTO_PROMPT");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

TRun runTrelvik(const std::string& folder, const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(trelvikEnvironment(folder));
    // The record of an earlier run in the same folder is deleted, so that the text returned
    // belongs to this run. Removing a file that is not there is no error.
    std::filesystem::remove(folder + "/prompts.txt");
    p.start(TRELVIK_EXE, arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        // After the kill the process is waited for, so that the QProcess is not destroyed while
        // its program still runs.
        p.waitForFinished();
        return {-1, "timed out"};
    }
    // The exit code has a meaning only after a normal exit, so a crash is reported as -2 instead.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, readFile(folder + "/prompts.txt")};
}

} // namespace

// The program runs twice on one data folder, the second time with the other spelling of the quit
// switch. What the first run wrote must be read and written back without a difference.
TEST(Program, QuitOnAFreshDataFolderWritesSettingsThatReloadIdentically) {
    orveltest::TempFolder tmp;
    TRun first = runTrelvik(tmp.path(), {"-q"});
    ASSERT_EQ(first.exitCode, 0) << first.prompts;
    for (const char* f : {"data/RTL", "data/Libraries", "data/Repository", "data/Templates/default.html",
                          "data/Templates/default.js", "data/preferences.xml", "data/keyboard_shortcuts.xml",
                          "data/Layouts/Default.layout", "projects/Projects", "projects/Snippets"})
        EXPECT_TRUE(std::filesystem::exists(tmp / f)) << f;
    // A missing index is built at the first start, without a question.
    EXPECT_NE(first.prompts.find("dialog: TfrmRTLIndex"), std::string::npos) << first.prompts;
    EXPECT_TRUE(std::filesystem::exists(tmp / "data/rtldb.dbx"));
    // No message box may come up during a first start. Only the index window is expected in the
    // record.
    EXPECT_EQ(first.prompts.find("message:"), std::string::npos) << first.prompts;

    std::string preferences = readFile(tmp / "data/preferences.xml");
    std::string shortcuts = readFile(tmp / "data/keyboard_shortcuts.xml");
    TRun second = runTrelvik(tmp.path(), {"/QUIT"});
    ASSERT_EQ(second.exitCode, 0) << second.prompts;
    // The index was built by the first run, so the second has no reason to open the window.
    EXPECT_EQ(second.prompts.find("TfrmRTLIndex"), std::string::npos) << second.prompts;
    // Comparing the whole text finds settings that change a little each time they are loaded and
    // saved.
    EXPECT_EQ(readFile(tmp / "data/preferences.xml"), preferences);
    EXPECT_EQ(readFile(tmp / "data/keyboard_shortcuts.xml"), shortcuts);
}

// Without a display and without answers the program never waits for a
// user: a first start with "-q" ends at once, asking nothing.
TEST(Program, AnUnattendedFirstStartQuitsAtOnce) {
    orveltest::TempFolder tmp;
    QProcess p;
    p.setProcessEnvironment(trelvikEnvironment(tmp.path(), false));
    // The program starts in the temporary folder, so that anything it looks for by a relative name
    // is looked for there.
    p.setWorkingDirectory(QString::fromStdString(tmp.path()));
    QElapsedTimer clock;
    clock.start();
    p.start(TRELVIK_EXE, {"-q"});
    bool ended = p.waitForFinished(60000);
    // The time is taken directly after the wait, so the reading and checking below do not count.
    qint64 took = clock.elapsed();
    // A program that is still waiting is ended before the assertion leaves the test.
    if (!ended) p.kill();
    ASSERT_TRUE(ended) << "waited for a user";
    std::string errors = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << errors;
    // The wait allows a minute so that a hang is reported as one, while the real limit is five
    // seconds, with the index built in that time.
    EXPECT_LT(took, 5000);
    EXPECT_EQ(errors.find("does not exist"), std::string::npos) << errors; // "-q" is no file name
    // The index window runs and closes by itself.
    EXPECT_TRUE(std::filesystem::exists(tmp / "data/rtldb.dbx")) << errors;
    EXPECT_TRUE(std::filesystem::exists(tmp / "data/preferences.xml"));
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
    // The text replaced is 22 characters long, and the new one calls a name that the project does
    // not declare. If the text were missing from the project, replace would throw and the test
    // would fail there.
    broken.replace(broken.find("Say(Greeting('page'));"), 22, "Say(Nowhere);");
    writeFile(tmp / "broken/broken.kproj", broken);
    TRun failed = runTrelvik(tmp.path(), {QString::fromStdString(tmp / "broken/broken.kproj"), "-c", "-q"});
    // The exit code tells a failed build from a crash, for which runTrelvik returns -2.
    EXPECT_EQ(failed.exitCode, 1) << failed.prompts;
    EXPECT_FALSE(std::filesystem::exists(tmp / "broken/www/index.html"));
}

// A switch is never taken for the project, even in front of it.
TEST(Program, ASwitchFirstIsNoProject) {
    orveltest::TempFolder tmp;
    std::string hello = readFile(std::string(ORVEL_TEST_DATA_DIR) + "/../../../../project/tests/data/build/hello/Hello.kproj");
    writeFile(tmp / "demo/demo.kproj", hello);
    // The switch stands before the file name, where a program that takes its first argument as the
    // project would look for a file called "-c".
    TRun run = runTrelvik(tmp.path(), {"-c", QString::fromStdString(tmp / "demo/demo.kproj"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.prompts;
    EXPECT_EQ(run.prompts.find("does not exist"), std::string::npos) << run.prompts;
    // The output exists, so the switch was obeyed and the project was found behind it.
    EXPECT_TRUE(std::filesystem::exists(tmp / "demo/www/index.html"));
}

TEST(Program, ACrashLeavesAReportInTheDataFolder) {
    orveltest::TempFolder tmp;
    QProcess p;
    p.setProcessEnvironment(trelvikEnvironment(tmp.path()));
    // There is no quit switch here, so the program stays open and can receive the signal.
    p.start(TRELVIK_EXE, {});
    ASSERT_TRUE(p.waitForStarted());
    // The window is up once its creation wrote the first layout.
    for (int i = 0; i < 300 && !std::filesystem::exists(tmp / "data/Layouts/Default.layout"); ++i)
        QThread::msleep(100);
    ::kill(static_cast<pid_t>(p.processId()), SIGSEGV);
    // The report is read after the process has ended, when its handler has finished writing.
    ASSERT_TRUE(p.waitForFinished(30000));
    // The process must still end by the signal. A handler that wrote the report and then exited
    // normally would hide the crash from whoever started the program.
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    std::string report = readFile(tmp / "data/crash-report.txt");
    // Signal 11 is SIGSEGV, the one sent above.
    EXPECT_NE(report.find("Trelvik stopped on signal 11"), std::string::npos) << report;
    EXPECT_NE(report.find("Backtrace:"), std::string::npos);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The widgets are driven without a display (test discovery too).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object reads the platform from the environment when it is built, so the
    // variable is set before. It must exist before any widget does and lives until the tests are
    // done.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvel");
    return RUN_ALL_TESTS();
}
