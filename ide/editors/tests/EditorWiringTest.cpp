// The editor pages inside the window: every unit page gets completion, and the
// window's go-to-line and search commands act on the active page's editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPrinter>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <Qsci/qsciprinter.h>

#include <filesystem>

#include "EditorTestSupport.h"
#include "Orvel.Dialog.GotoLine.h"
#include "Orvel.Dialog.SearchReplace.h"
#include "Orvel.Editors.Completion.h"
#include "Orvel.Editors.MacroRecorder.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.MainWindow.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// Each test calls PrepareDesk() before it creates the globals and the window, because the window
// is given the path of the copied project.
class EditorWiringTest : public editortest::WindowPagesTest {
protected:
    // The desk project in the temporary folder; its main program compiles
    // without the run-time library.
    void PrepareDesk() {
        // The tests change the project, so they work on a copy. The recursive option is needed to
        // bring the subfolders along.
        std::filesystem::copy(ORVEL_SHELL_TEST_DATA_DIR "/data/Desk", tmp / "Desk",
                              std::filesystem::copy_options::recursive);
        // remove() returns false when there is no such file, so the copied folder need not contain
        // one.
        std::filesystem::remove(tmp / "Desk/Desk.dsk");
        std::string project = orveltest::readFile(tmp / "Desk/Desk.kproj");
        const std::string print = "WriteLn(Greeting(Twice('desk')));";
        // Checked before the replace: with the statement missing, find() would give npos and
        // replace() would throw. ASSERT_ macros return from the function they stand in, which is
        // why this helper returns void.
        ASSERT_NE(project.find(print), std::string::npos);
        // Greeting and Twice are still called, so the program keeps using both; just the output
        // through WriteLn goes.
        project.replace(project.find(print), print.size(), "var s := Greeting(Twice('desk'));");
        orveltest::writeFile(tmp / "Desk/Desk.kproj", project);
    }
};

} // namespace

TEST_F(EditorWiringTest, UnitPagesGetCompletionAndTheWindowsCommands) {
    PrepareDesk();
    TGlobalValues globals({&prompt, &log, {}, {}});
    {
        // The inner block destroys the wiring first and then the window, while the globals both
        // were given still exist.
        TMainWindowWidget window(globals, {tmp / "Desk/Desk.kproj"});
        TEditorWiring wiring(window, globals, prompt);
        wiringRef = &wiring;
        window.show();
        QApplication::processEvents();
        ASSERT_TRUE(window.Main().GotoUnitLocation("Helper", 1, 1, std::string(), false));
        auto* page = dynamic_cast<TfrmEditorSource*>(window.Main().ActivePage()->Frame);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->Editor()->findChild<TEditorCompletion*>()) << "the list opens by itself after '.'";

        // Go to line: the dialog's answer moves the caret and is remembered.
        prompt.OnDialog = [](IModalDialog& d) {
            auto& dialog = static_cast<TfrmGotoLineNumber&>(d);
            dialog.ComboBoxLineNumber->setCurrentText("9");
            dialog.accept();
            return int(mrOk);
        };
        ASSERT_TRUE(EditorServices().GoToLine);
        EditorServices().GoToLine(page->Editor());
        EXPECT_EQ(page->CaretY(), 9);
        // Exactly one entry: the line just entered, with nothing remembered from before.
        EXPECT_EQ(globals.Preferences().GotoLineNumber.Recent, (std::vector<int32_t>{9}));

        // Find Next searches the active page with the dialog's text.
        auto* search = window.findChild<TfrmSearchReplace*>();
        ASSERT_TRUE(search);
        // The text is put into the dialog's box without opening the dialog, since Find Next reads
        // it from there. A match is left selected, which is how the next check sees it.
        search->ComboBoxSearch->setCurrentText("Result");
        window.Main().FormActions.Find("ActionSearchFindNext")->Execute();
        EXPECT_EQ(page->Editor()->selectedText(), "Result");

        // The background compiler's program marks the lines a breakpoint can take.
        for (int i = 0; i < 200 && !(page->LineState(11) & lsCompiled); ++i) {
            window.Main().RequestBackgroundCompile();
            QTest::qWait(50);
        }
        EXPECT_TRUE(page->LineState(11) & lsCompiled) << "Result := s + ' ' + s;";
        EXPECT_FALSE(page->LineState(9) & lsCompiled) << "the routine's heading";

        // Normalize Symbols (Ctrl+N) compiles the page's text and gives the
        // heading the declaration's letter case.
        std::string text = page->GetText();
        // rfind() takes the last heading, the routine's body, and leaves the declaration above it
        // as "Twice". 14 is the length of "function Twice": 8 + 1 + 5.
        text.replace(text.rfind("function Twice"), 14, "function twice");
        page->SetSource(text);
        // The text is checked straight after this call with no wait, so the command has to finish
        // before DispatchShortCut returns.
        ASSERT_TRUE(window.Main().DispatchShortCut(ShortCutOf('N', scCtrl)));
        EXPECT_EQ(page->GetText().find("function twice"), std::string::npos) << page->GetText();
        EXPECT_FALSE(prompt.Asked("Program has errors"));
        window.close();
        // wiringRef points at a local of this block, so it is cleared before that object is
        // destroyed.
        wiringRef = nullptr;
    }
}

namespace {

// Brings the unit's page to the front and returns it, or null when the unit can't be reached or
// its page is not a source page. Callers check the result before use.
TfrmEditorSource* OpenPage(TMainWindowWidget& window, const char* unit) {
    if (!window.Main().GotoUnitLocation(unit, 1, 1, std::string(), false)) return nullptr;
    return dynamic_cast<TfrmEditorSource*>(window.Main().ActivePage()->Frame);
}

// What the tool bar shows, in order: an action's text, a button's command's text.
QStringList ToolBarTexts(TfrmEditorSource& page) {
    QStringList texts;
    for (QAction* a : page.ToolBar()->actions()) {
        auto* button = qobject_cast<QToolButton*>(page.ToolBar()->widgetForAction(a));
        // widgetForAction() returns a tool button for plain actions too, so the cast to
        // QWidgetAction is what tells the two kinds apart. An embedded button is read through its
        // default action, which must be set.
        texts << (qobject_cast<QWidgetAction*>(a) && button ? button->defaultAction()->text() : a->text());
    }
    return texts;
}

void ClickGutter(TfrmEditorSource& page, int line) {
    QsciScintilla* e = page.Editor();
    long pos = e->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line - 1);
    int y = static_cast<int>(e->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos)) +
            static_cast<int>(e->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line - 1)) / 2;
    // The editor is a scroll area, so mouse events must go to its viewport. An x of 6 lies in the
    // margin at the left edge.
    QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(6, y));
}

} // namespace

// A page in the window: its commands in the keyboard shortcut manager, the
// window's buttons on its tool bar, the window's macro and print commands,
// and breakpoints in the debugger's list.
TEST_F(EditorWiringTest, PagesJoinTheWindowsShortcutsButtonsMacrosPrintingAndBreakpoints) {
    PrepareDesk();
    TGlobalValues globals({&prompt, &log, {}, {}});
    {
        TMainWindowWidget window(globals, {tmp / "Desk/Desk.kproj"});
        TEditorWiring wiring(window, globals, prompt);
        wiringRef = &wiring;
        window.resize(1000, 700);
        window.show();
        QApplication::processEvents();
        TfrmEditorSource* helper = OpenPage(window, "Helper");
        ASSERT_TRUE(helper);

        // Shortcuts: a key replaced in the manager reaches the open page's action,
        // and a page opened later; key sequences of block commands stay.
        zod::RefPtr<IKeyboardShortcutManager> manager = window.Main().GetKeyboardShortcutManager();
        zod::RefPtr<IKeyboardShortcutCategory> edit = manager->GetConfig()->FindCategory("Edit");
        ASSERT_TRUE(edit);
        zod::RefPtr<IKeyboardShortcutItem> comment = edit->FindItem("Switch Comment");
        ASSERT_TRUE(comment);
        // The key before the change is checked as well, so that the new one below can only come
        // from the manager.
        EXPECT_EQ(helper->Action("acSwitchComment")->shortcut(), QKeySequence("Ctrl+/"));
        comment->SetShortcut(ShortCutOf('K', scCtrl | scShift));
        manager->ApplyShortcuts();
        EXPECT_EQ(helper->Action("acSwitchComment")->shortcut(), QKeySequence("Ctrl+Shift+K"));
        // This sequence also starts with K, but with Ctrl alone, so it must not be touched by the
        // new Ctrl+Shift+K.
        EXPECT_EQ(helper->Action("ActionInsertFromFile")->shortcut(), QKeySequence("Ctrl+K, Ctrl+R"));
        ASSERT_TRUE(manager->GetConfig()->FindCategory("Editor"));
        EXPECT_TRUE(manager->GetConfig()->FindCategory("Editor")->FindItem("Cut")) << "the context menu's own items";
        TfrmEditorSource* greeter = OpenPage(window, "Greeter");
        ASSERT_TRUE(greeter);
        EXPECT_EQ(greeter->Action("acSwitchComment")->shortcut(), QKeySequence("Ctrl+Shift+K"));
        // One component for each open page, Helper and Greeter, both under the same shortcut item.
        EXPECT_EQ(comment->GetComponentCount(), 2);
        ASSERT_TRUE(window.Main().ClosePage(window.Main().ActivePage()->TabIndex));
        // Objects given to deleteLater() wait for a DeferredDelete event, which processEvents()
        // does not deliver here. Sending it by hand destroys the closed page before the count is
        // taken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(comment->GetComponentCount(), 1) << "a closed page leaves the manager";
        helper = OpenPage(window, "Helper");

        // The tool bar, in order, with the window's own buttons.
        window.Main().Idle();
        window.Bridge().Sync();
        // ToolBarTexts does not look at visibility, so hidden actions are in this list as well;
        // the check after it asks about visibility itself.
        EXPECT_EQ(ToolBarTexts(*helper).join("|"), "Show design|Split view|Play macro|Record macro|Stop macro|Back|"
                                                    "Forward|Surround|Run|Debug|Pause|Stop|Step over|Step into");
        EXPECT_FALSE(helper->Action("acSwitchToDesigner")->isVisible());
        QAction* surround = helper->Action("acSurround");
        // Selects the first four characters of the first line. Moving the cursor below drops the
        // selection, and the action must follow both changes without an idle round.
        helper->Editor()->setSelection(0, 0, 0, 4);
        EXPECT_TRUE(surround->isEnabled());
        helper->Editor()->setCursorPosition(1, 0);
        EXPECT_FALSE(surround->isEnabled()) << "only with a selection";
        // Back lists where the jump came from.
        window.Main().GotoUnitLocation("Helper", 1, 11, std::string(), true);
        QMenu* back = helper->NavigationButton(true)->menu();
        ASSERT_TRUE(back);
        // The entries are made when the menu is about to show, so the signal is sent by hand
        // instead of popping the menu up.
        emit back->aboutToShow();
        ASSERT_EQ(back->actions().size(), 1);
        EXPECT_TRUE(back->actions()[0]->text().startsWith("Helper #"));

        // Breakpoints go into the debugger's list, before any debugging run.
        for (int i = 0; i < 200 && !(helper->LineState(11) & lsCompiled); ++i) {
            window.Main().RequestBackgroundCompile();
            QTest::qWait(50);
        }
        ASSERT_TRUE(helper->LineState(11) & lsCompiled);
        IBreakpointList* list = globals.Debugger()->GetBreakpointList();
        // Reads the list anew on each call. The list was obtained from the debugger, so this must
        // not be called after ReleaseDebugger() below.
        auto breakpoints = [list] {
            std::vector<std::pair<std::string, int>> all;
            list->ForEach([&all](IBreakpoint* b) { all.emplace_back(b->GetUnitName(), b->GetLine()); });
            return all;
        };
        helper->ShowLine(1, 1);
        ClickGutter(*helper, 9);
        EXPECT_TRUE(breakpoints().empty()) << "not breakpointable";
        ClickGutter(*helper, 11);
        EXPECT_EQ(breakpoints(), (std::vector<std::pair<std::string, int>>{{"Helper", 11}}));
        EXPECT_TRUE(helper->LineState(11) & lsBreakpoint);
        helper->SetCaretXY(1, 11);
        // The first trigger takes away the breakpoint set by the click, the second sets it again.
        // It has to stay set for the reopened page further down.
        helper->Action("acToggleBreakpoint")->trigger(); // F5 on the caret line
        EXPECT_TRUE(breakpoints().empty());
        helper->Action("acToggleBreakpoint")->trigger();
        EXPECT_EQ(breakpoints().size(), 1u);
        // A page opened again finds its breakpoint in the list.
        helper->SetModified(false);
        ASSERT_TRUE(window.Main().ClosePage(window.Main().ActivePage()->TabIndex));
        // Destroys the old page, so helper must not be used until OpenPage has returned the new
        // one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        helper = OpenPage(window, "Helper");
        ASSERT_TRUE(helper);
        EXPECT_TRUE(helper->LineState(11) & lsBreakpoint);

        // Keyboard macros: typed text recorded and played back at the caret.
        TCustomAction& record = window.Main().Action("ActionMacroRecord");
        TCustomAction& play = window.Main().Action("ActionMacroPlay");
        TCustomAction& stop = window.Main().Action("ActionMacroStop");
        const std::string original = helper->GetSource();
        // Enabled() is read after Update(), which brings the command's state up to date.
        play.Update();
        EXPECT_FALSE(play.Enabled()) << "nothing recorded yet";
        helper->SetCaretXY(1, 2);
        helper->Editor()->setFocus();
        ASSERT_TRUE(record.Execute());
        record.Update();
        EXPECT_FALSE(record.Enabled());
        QTest::keyClicks(helper->Editor(), "ab");
        ASSERT_TRUE(stop.Execute());
        helper->SetCaretXY(1, 4);
        ASSERT_TRUE(play.Execute());
        EXPECT_EQ(helper->Editor()->text(1).toStdString(), "ab\n");
        EXPECT_EQ(helper->Editor()->text(3).toStdString(), "ab\n");
        helper->OpenSource(original);

        // Printing: after the dialog, to a PDF file, titled as Pascal source.
        const std::filesystem::path pdf = tmp / "helper.pdf";
        bool asked = false;
        // Takes the place of the print dialog; returning true lets the printing go on. It holds
        // references to asked and pdf, so it is replaced before they go out of scope.
        EditorServices().AskPrint = [&](QPrinter& printer) {
            asked = true;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf.string()));
            return true;
        };
        TCustomAction& print = window.Main().Action("ActionFilePrint");
        ASSERT_TRUE(print.Execute());
        EXPECT_TRUE(asked);
        EXPECT_EQ(EditorPrinter().docName(), "Pascal source");
        ASSERT_TRUE(std::filesystem::exists(pdf));
        EXPECT_EQ(orveltest::readFile(pdf).substr(0, 5), "%PDF-");
        // The first file has to go, or the check after the cancelled run would find it.
        std::filesystem::remove(pdf);
        EditorServices().AskPrint = [](QPrinter&) { return false; };
        ASSERT_TRUE(print.Execute());
        EXPECT_FALSE(std::filesystem::exists(pdf)) << "cancelled";
        EditorServices().AskPrint = nullptr;

        // Without a debugger clicks are ignored.
        globals.ReleaseDebugger();
        ClickGutter(*helper, 11);
        EXPECT_TRUE(helper->LineState(11) & lsBreakpoint);
        window.close();
        wiringRef = nullptr;
    }
}

// Drives the main window's commands against an open page, then starts again with fresh globals to
// see that the minimap setting was kept.
TEST_F(EditorWiringTest, EditNotesTemplateMiniMapAndLocateFileActOnThePage) {
    namespace fs = std::filesystem;
    PrepareDesk();
    // A file manager that records its arguments, first on the path.
    fs::create_directories(tmp / "bin");
    // The script writes each argument on its own line into "xdg-open.args" beside itself. A path
    // split at a space would therefore show up as two lines.
    orveltest::writeFile(tmp / "bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
    fs::permissions(tmp / "bin/xdg-open", fs::perms::owner_all);
    // Put in front of the old PATH, so the script is found before an installed program of the same
    // name.
    env.set("PATH", (tmp / "bin") + ":" + getenv("PATH"));
    {
        TGlobalValues globals({&prompt, &log, {}, {}});
        TMainWindowWidget window(globals, {tmp / "Desk/Desk.kproj"});
        TEditorWiring wiring(window, globals, prompt);
        wiringRef = &wiring;
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        TfrmEditorSource* page = OpenPage(window, "Helper");
        ASSERT_TRUE(page);
        QsciScintilla* editor = page->Editor();

        // The Edit menu on the source editor; each key runs once.
        window.activateWindow();
        editor->setFocus();
        // Activation and focus come through the event loop, so this waits up to 100 times 20 ms.
        // The keys and Edit commands below need the editor to have the focus.
        for (int i = 0; i < 100 && QApplication::focusWidget() != editor; ++i) QTest::qWait(20);
        ASSERT_EQ(QApplication::focusWidget(), editor);
        const QString original = editor->text();
        QApplication::clipboard()->setText("zz");
        editor->setCursorPosition(0, 0);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        // If both the window's shortcut and the editor's own key handling ran, the text would
        // begin with "zzzz".
        EXPECT_EQ(editor->text(), "zz" + original);
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor->text(), original);
        EXPECT_TRUE(main.Action("ActionEditSelectAll").Execute());
        EXPECT_EQ(editor->selectedText(), original);
        EXPECT_TRUE(main.Action("ActionEditCopy").Execute());
        EXPECT_EQ(QApplication::clipboard()->text(), original);
        EXPECT_TRUE(main.Action("ActionEditDelete").Execute());
        EXPECT_EQ(editor->text(), "");
        EXPECT_TRUE(main.Action("ActionEditUndo").Execute());
        EXPECT_EQ(editor->text(), original);
        editor->setReadOnly(true);
        // The clipboard still holds text, so it is the read-only editor that must disable Paste.
        main.Action("ActionEditPaste").Update();
        EXPECT_FALSE(main.Action("ActionEditPaste").Enabled());
        editor->setReadOnly(false);

        // Notes shows and hides the page's panel, and its tick follows.
        EXPECT_FALSE(page->GetNotesVisible());
        EXPECT_TRUE(main.Action("ActionViewNotes").Execute());
        EXPECT_TRUE(page->GetNotesVisible());
        main.Action("ActionViewNotes").Update();
        EXPECT_TRUE(main.Action("ActionViewNotes").Checked());
        EXPECT_TRUE(main.Action("ActionViewNotes").Execute());
        EXPECT_FALSE(page->GetNotesVisible());

        // Ctrl+J runs the page's own code template command.
        std::vector<std::string> proposals;
        auto saved = EditorServices().ShowProposal;
        // Notes each request for this editor instead of opening a list. The saved service is put
        // back right after the key, because this one refers to locals of the test.
        EditorServices().ShowProposal = [&](QsciScintilla* on, const char* which) {
            if (on == editor) proposals.push_back(which);
        };
        EXPECT_TRUE(main.DispatchShortCut(ShortCutOf('J', scCtrl)));
        EditorServices().ShowProposal = saved;
        EXPECT_EQ(proposals, std::vector<std::string>{"template"});

        // Locate File hands the file's folder to the file manager as one argument.
        fs::create_directories(tmp / "look here");
        orveltest::writeFile(tmp / "look here/site.css", "body {}\n");
        main.SelectTab(main.OpenFilePage(tmp / "look here/site.css"));
        ASSERT_EQ(main.ActivePage()->Frame->GetFileName(), tmp / "look here/site.css");
        EXPECT_TRUE(main.Action("ActionLocateFileInWindowsExplorer").Execute());
        // The file manager runs as a separate process. The shell creates the file before it has
        // written to it, so a further 50 ms are allowed for the content.
        for (int i = 0; i < 200 && !fs::exists(tmp / "bin/xdg-open.args"); ++i) QTest::qWait(20);
        QTest::qWait(50);
        EXPECT_EQ(orveltest::readFile(tmp / "bin/xdg-open.args"), (tmp / "look here") + "\n");

        // MiniMap off hides the pages' minimaps and is saved.
        if (!main.Action("ActionViewMiniMap").Checked()) main.Action("ActionViewMiniMap").Execute();
        ASSERT_TRUE(main.Action("ActionViewMiniMap").Checked());
        EXPECT_TRUE(page->GetMiniMapVisible());
        EXPECT_TRUE(main.DispatchShortCut(ShortCutOf('M', scShift | scCtrl)));
        EXPECT_FALSE(main.Action("ActionViewMiniMap").Checked());
        // The page of site.css was selected last, so this also shows that a page in the background
        // follows the setting.
        EXPECT_FALSE(page->GetMiniMapVisible());
        window.close();
        wiringRef = nullptr;
    }
    {
        // The next start reads it back.
        TGlobalValues globals({&prompt, &log, {}, {}});
        EXPECT_FALSE(globals.Preferences().Editor.ShowMiniMap);
        TMainWindowWidget window(globals, {});
        window.show();
        QApplication::processEvents();
        EXPECT_FALSE(window.Main().Action("ActionViewMiniMap").Checked());
        window.close();
    }
}
