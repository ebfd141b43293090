// "IDE Settings" in the window: the preferences dialog's values reach
// preferences.xml and the open source pages, OK refuses a bad number
// without writing anything, Cancel writes nothing, the keyboard page's
// keys reach the menus and survive a restart, and the presets file
// changes only on OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include <filesystem>

#include "EditorTestSupport.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Editors.HighlighterSettings.h"
#include "Orvel.Frame.ProjectManager.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.Widgets.Preferences.h"
#include "Orvel.Window.PresetSize.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// Runs the real main window on a copy of the Desk project. Tests call Start themselves, so they
// can prepare files in the data folder first, or stop and start again to imitate a restart.
class PreferencesTest : public editortest::WindowPagesTest {
protected:
    void SetUp() override {
        editortest::WindowPagesTest::SetUp();
        std::filesystem::copy(ORVEL_SHELL_TEST_DATA_DIR "/data/Desk", tmp / "Desk",
                              std::filesystem::copy_options::recursive);
        // Without Desk.dsk the window opens with nothing carried over from the copied folder;
        // remove does not mind if the file is absent.
        std::filesystem::remove(tmp / "Desk/Desk.dsk");
    }
    void Start() {
        // The order matters: the window is built on the globals and the wiring on both, so Stop
        // lets them go the other way round.
        globals = std::make_unique<TGlobalValues>(TGlobalValuesSite{&prompt, &log, {}, {}});
        window = std::make_unique<TMainWindowWidget>(*globals, std::vector<std::string>{tmp / "Desk/Desk.kproj"});
        wiring = std::make_unique<TEditorWiring>(*window, *globals, prompt);
        wiringRef = wiring.get();
        window->show();
        QApplication::processEvents();
    }
    void Stop() {
        // Makes a second call harmless: the restart test calls Stop itself, and TearDown calls it
        // again.
        if (!window) return;
        window->close();
        // Cleared before the object it points to is destroyed, so the base class is not left with
        // a dangling pointer.
        wiringRef = nullptr;
        wiring.reset();
        window.reset();
        globals.reset();
    }
    void TearDown() override {
        // The window and its helpers go first, while the folders and the prompt of the base class
        // still exist.
        Stop();
        editortest::WindowPagesTest::TearDown();
    }
    // Runs "IDE Settings" with the test's hands on the dialog.
    int RunPreferences(std::function<void(TfrmPreferences&)> hands) {
        // Stays -1 if the action never opens a dialog, so a test that compares the result fails
        // instead of passing by chance.
        int result = -1;
        // The prompt calls this in place of a modal loop. The dialog is shown, the test works on
        // it and normally ends it with OK, Cancel or Esc, and the dialog's result goes back to the
        // action as if a user had closed it.
        prompt.OnDialog = [&](IModalDialog& d) {
            auto* dialog = dynamic_cast<TfrmPreferences*>(&d);
            EXPECT_TRUE(dialog);
            if (!dialog) return int(mrCancel);
            // Has to be shown before the test's hands start, because visibility and key presses
            // are checked on the dialog.
            dialog->show();
            hands(*dialog);
            result = dialog->result();
            return result;
        };
        TCustomAction& a = window->Main().Action("ActionToolsPreferences");
        // Update first brings the enabled state up to date, as a menu would before it opens.
        a.Update();
        EXPECT_TRUE(a.Enabled());
        a.Execute();
        // The handler refers to local variables of this call, so it must not stay behind after the
        // return.
        prompt.OnDialog = nullptr;
        return result;
    }
    // Opens the unit Helper at its first character and returns its page, or null when it cannot be
    // opened or the active page is of another kind.
    TfrmEditorSource* OpenHelper() {
        if (!window->Main().GotoUnitLocation("Helper", 1, 1, std::string(), false)) return nullptr;
        return dynamic_cast<TfrmEditorSource*>(window->Main().ActivePage()->Frame);
    }
    std::string PrefsFile() const { return orveltest::readFile(data("preferences.xml")); }

    std::unique_ptr<TGlobalValues> globals;
    std::unique_ptr<TMainWindowWidget> window;
    std::unique_ptr<TEditorWiring> wiring;
};

QAction* menuAction(QMainWindow& window, const QString& menu, const QString& text) {
    // Looks through the menu bar for an entry by its plain text: the & marks are removed and the
    // key after the tab is cut off, so "&Syntax Check" with a key behind it is found as "Syntax
    // Check". Returns null when there is none.
    for (QAction* top : window.menuBar()->actions())
        if (top->text().remove('&') == menu && top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->text().section('\t', 0, 0).remove('&') == text) return a;
    return nullptr;
}

} // namespace

TEST_F(PreferencesTest, EditorValuesReachTheFileAndTheOpenPageAtOnce) {
    Start();
    // The page is opened before the dialog, so the later checks on it show that an open editor
    // changes without being reopened.
    TfrmEditorSource* page = OpenHelper();
    ASSERT_TRUE(page);
    int result = RunPreferences([](TfrmPreferences& d) {
        EXPECT_EQ(d.windowTitle(), "Orvel");
        EXPECT_EQ(d.LabelHeadTitle->text(), "Preferences");
        EXPECT_EQ(d.Pages->currentIndex(), TfrmPreferences::pgEditor) << "opens on Editor";
        QStringList pages;
        for (int i = 0; i < d.Pages->count(); ++i) pages << d.Pages->tabText(i);
        EXPECT_EQ(pages, QStringList({"Editor", "Highlighter", "Keyboard", "Project Management", "Layout", "Misc"}));
        // Unset values show the page's own.
        EXPECT_EQ(d.EditTabSize->text(), "2");
        EXPECT_EQ(d.EditRightEdge->text(), "80");
        EXPECT_EQ(d.EditUndoBuffer->text(), "1024");
        EXPECT_TRUE(d.CheckBoxAutoIndent->isChecked());
        EXPECT_GT(d.EditFontName->count(), 0) << "the installed fixed-pitch faces";
        d.ComboBoxFontSize->setCurrentText("14");
        d.EditTabSize->setText("4");
        d.EditRightEdge->setText("100");
        d.TrackBarUpdateInterval->setValue(0);
        EXPECT_EQ(d.LabelUpdateInterval->text(), "Immediate");
        d.TrackBarMouseInterval->setValue(4);
        EXPECT_EQ(d.LabelMouseInterval->text(), "2000 m.sec");
        // Runs the action behind the OK button, which writes the values and closes the dialog with
        // mrOk.
        d.ActionOK.Execute();
    });
    EXPECT_EQ(result, mrOk);
    const std::string file = PrefsFile();
    EXPECT_NE(file.find("<FontSize>14</FontSize>"), std::string::npos) << file;
    EXPECT_NE(file.find("<TabSize>4</TabSize>"), std::string::npos);
    EXPECT_NE(file.find("<RightEdge>100</RightEdge>"), std::string::npos);
    // The open page took them.
    EXPECT_EQ(page->Editor()->tabWidth(), 4);
    EXPECT_EQ(page->Editor()->edgeColumn(), 100);
    // Asserted because the next line goes through the pointer.
    ASSERT_TRUE(page->Editor()->lexer());
    EXPECT_EQ(page->Editor()->lexer()->defaultFont().pointSize(), 14);

    // Reopened, the dialog shows them.
    RunPreferences([](TfrmPreferences& d) {
        EXPECT_EQ(d.ComboBoxFontSize->currentText(), "14");
        EXPECT_EQ(d.EditTabSize->text(), "4");
        EXPECT_EQ(d.EditRightEdge->text(), "100");
        EXPECT_EQ(d.TrackBarUpdateInterval->value(), 0);
        EXPECT_EQ(d.LabelMouseInterval->text(), "2000 m.sec");
        d.ActionCancel.Execute();
    });
    // A size the list does not have shows 10.
    globals->Preferences().Editor.FontSize = 13;
    RunPreferences([](TfrmPreferences& d) {
        EXPECT_EQ(d.ComboBoxFontSize->currentText(), "10");
        d.ActionCancel.Execute();
    });
}

TEST_F(PreferencesTest, CancelAndABadNumberWriteNothing) {
    Start();
    // An OK without changes makes the file exist and stores the values the dialog shows, such as
    // the font size 10. That content is the yardstick for all later comparisons.
    RunPreferences([](TfrmPreferences& d) { d.ActionOK.Execute(); });
    const std::string before = PrefsFile();
    // A reference, so the checks below see the live values and not a copy taken now.
    const TIDEPreferences& prefs = globals->Preferences();

    EXPECT_EQ(RunPreferences([](TfrmPreferences& d) {
                  d.ComboBoxFontSize->setCurrentText("20");
                  d.CheckBoxFlatProjectStructure->setChecked(true);
                  d.ActionCancel.Execute();
              }),
              mrCancel);
    EXPECT_EQ(PrefsFile(), before);
    EXPECT_EQ(prefs.Editor.FontSize.value_or(0), 10);
    EXPECT_FALSE(prefs.IDE.FlatProjectStructure);

    // Each digits-only field in turn: named, its page shown, focused, the
    // dialog still open, and not one value written.
    const struct {
        // A pointer to member lets one loop reach a different field of the dialog in each case.
        QLineEdit* TfrmPreferences::*field;
        const char* text;
        int page;
        const char* message;
    } cases[] = {
        {&TfrmPreferences::EditTabSize, "", TfrmPreferences::pgEditor, "Tab size must be a number from 1 to 9."},
        {&TfrmPreferences::EditTabSize, "0", TfrmPreferences::pgEditor, "Tab size must be a number from 1 to 9."},
        {&TfrmPreferences::EditUndoBuffer, "", TfrmPreferences::pgEditor, "Undo buffer must be a number from 0 to 99999."},
        {&TfrmPreferences::EditRightEdge, "", TfrmPreferences::pgEditor, "Right edge must be a number from 0 to 999."},
        {&TfrmPreferences::EditServerPort, "0", TfrmPreferences::pgMisc, "Port must be a number from 1 to 65535."},
        {&TfrmPreferences::EditServerPort, "70000", TfrmPreferences::pgMisc, "Port must be a number from 1 to 65535."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Messages of the case before are dropped, because exactly one is expected below.
        prompt.Messages.clear();
        RunPreferences([&](TfrmPreferences& d) {
            // Two valid changes go along with the bad number; they must be held back as well.
            d.ComboBoxFontSize->setCurrentText("20");
            d.CheckBoxFlatProjectStructure->setChecked(true);
            // Starts on Layout, a page none of the cases names, so the page seen after OK can only
            // come from the refusal.
            d.Pages->setCurrentIndex(TfrmPreferences::pgLayout);
            (d.*c.field)->setText(c.text);
            d.ActionOK.Execute();
            EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
            // 0 is the result of a dialog that has not been closed yet.
            EXPECT_EQ(d.result(), 0);
            EXPECT_EQ(d.Pages->currentIndex(), c.page);
            // focusWidget names the field that has or would get the focus inside the dialog, even
            // if its window is not the active one.
            EXPECT_EQ(d.focusWidget(), d.*c.field);
            // The refused dialog is still open and has to be closed by hand before the run can
            // end.
            d.ActionCancel.Execute();
        });
        ASSERT_EQ(prompt.Messages.size(), 1u);
        EXPECT_EQ(prompt.Messages[0].Text, c.message);
        EXPECT_EQ(prefs.Editor.FontSize.value_or(0), 10);
        EXPECT_FALSE(prefs.IDE.FlatProjectStructure);
        // The window's idle save finds nothing new.
        window->Main().Idle();
        EXPECT_EQ(PrefsFile(), before);
    }

    // OK with the flat tree: the project tree loses its groups at once.
    auto* tree = dynamic_cast<TFrameProjectManager*>(window->Main().Services().ProjectManager);
    ASSERT_TRUE(tree && tree->Root());
    // Counts the unit groups right under the root. The root is fetched on each call, so a tree
    // that was rebuilt in between is counted as it stands.
    auto groups = [tree] {
        int count = 0;
        for (const auto& child : tree->Root()->Children) count += child->Data.NodeType == ntUnitGroup;
        return count;
    };
    EXPECT_EQ(groups(), 1);
    RunPreferences([](TfrmPreferences& d) {
        d.CheckBoxFlatProjectStructure->setChecked(true);
        d.ActionOK.Execute();
    });
    EXPECT_TRUE(prefs.IDE.FlatProjectStructure);
    EXPECT_EQ(groups(), 0);
}

TEST_F(PreferencesTest, TheKeyboardPageChangesTheMenusOnOkAndTheKeyOutlivesARestart) {
    Start();
    // Gives Ctrl+F9, the key of Compile, to Syntax Check and checks the warning. It is used three
    // times and expects no conflict at the start, so each run also shows that the one before was
    // undone.
    auto chooseSyntaxCheck = [](TfrmPreferences& d) {
        QList<QListWidgetItem*> category = d.ListCategories->findItems("Compiler", Qt::MatchExactly);
        ASSERT_EQ(category.size(), 1);
        d.ListCategories->setCurrentItem(category[0]);
        QList<QListWidgetItem*> command = d.ListCommands->findItems("Syntax Check", Qt::MatchExactly);
        ASSERT_EQ(command.size(), 1);
        d.ListCommands->setCurrentItem(command[0]);
        // isHidden asks for the label's own state. isVisible would be false here anyway as long as
        // the keyboard page is not the current one.
        EXPECT_TRUE(d.LabelConflict->isHidden());
        d.Pages->setCurrentIndex(TfrmPreferences::pgKeyboard);
        QTest::keyClick(d.EditShortcut, Qt::Key_F9, Qt::ControlModifier);
        EXPECT_EQ(d.EditShortcut->HotKey(), FKey(9, scCtrl));
        EXPECT_TRUE(d.LabelConflict->isVisible());
        EXPECT_EQ(d.LabelConflict->text(), "Shortcut conflicts with Compiler, Compile");
    };
    TfrmMain& main = window->Main();
    RunPreferences([&](TfrmPreferences& d) {
        EXPECT_EQ(d.ListCategories->currentRow(), 0) << "the first category is chosen";
        chooseSyntaxCheck(d);
        d.ActionCancel.Execute();
    });
    // Esc in the key field closes the dialog (Close) and undoes the edit too.
    EXPECT_EQ(RunPreferences([&](TfrmPreferences& d) {
                  chooseSyntaxCheck(d);
                  // Esc ends the dialog with mrClose and not with mrCancel, but the keys have to
                  // go back in the same way.
                  QTest::keyClick(d.EditShortcut, Qt::Key_Escape);
              }),
              mrClose);
    zod::RefPtr<IKeyboardShortcutCategory> compiler = main.GetKeyboardShortcutManager()->GetConfig()->FindCategory("Compiler");
    EXPECT_EQ(compiler->FindItem("Syntax Check")->GetShortcut(), FKey(9, scAlt)) << "Cancel restores both keys";
    EXPECT_EQ(compiler->FindItem("Compile")->GetShortcut(), FKey(9, scCtrl));
    // Neither of the two abandoned edits may have created the file.
    EXPECT_FALSE(std::filesystem::exists(data("keyboard_shortcuts.xml")));

    RunPreferences([&](TfrmPreferences& d) {
        chooseSyntaxCheck(d);
        d.ActionOK.Execute();
    });
    EXPECT_EQ(main.Action("ActionCompilerSyntaxCheck").ShortCut(), FKey(9, scCtrl));
    EXPECT_NE(orveltest::readFile(data("keyboard_shortcuts.xml")).find("Syntax Check"), std::string::npos);
    // Lets pending updates of the menus run before their texts are read.
    QApplication::processEvents();
    QAction* inMenu = menuAction(*window, "Run", "Syntax Check");
    ASSERT_TRUE(inMenu);
    EXPECT_EQ(inMenu->text().section('\t', 1).toStdString(), ShortCutToText(FKey(9, scCtrl)));

    // A new start reads the key back.
    Stop();
    // Both starts use the same data folder, so the key can only come from the file written on OK.
    Start();
    EXPECT_EQ(window->Main().Action("ActionCompilerSyntaxCheck").ShortCut(), FKey(9, scCtrl));
    QApplication::processEvents();
    // Looked up again, because the earlier entry was destroyed together with the first window.
    inMenu = menuAction(*window, "Run", "Syntax Check");
    ASSERT_TRUE(inMenu);
    EXPECT_EQ(inMenu->text().section('\t', 1).toStdString(), ShortCutToText(FKey(9, scCtrl)));
}

TEST_F(PreferencesTest, PresetsAreWrittenOnlyOnOkAndTheFolderPickerAnswersBrowse) {
    TIDEPresetSizes stored;
    stored.AddPreset("Phone", 320, 480);
    // Saved before Start, so the application finds this preset when it loads.
    stored.SaveToFile(data("presets.xml"));
    const std::string before = orveltest::readFile(data("presets.xml"));
    Start();
    // Run once before Cancel and once before OK. The count of 1 at its start shows the second time
    // that Cancel also dropped the changes held in memory.
    auto add = [this](TfrmPreferences& d) {
        d.Pages->setCurrentIndex(TfrmPreferences::pgLayout);
        EXPECT_EQ(d.ListPresets->count(), 1);
        EXPECT_EQ(d.ListPresets->item(0)->text(), "Phone (320 x 480)");
        EXPECT_FALSE(d.ButtonMoveDown->isEnabled()) << "the last preset does not move down";
        // The answer is queued before the click, since the prompt takes it while the click is
        // being handled.
        prompt.PresetSizes.push_back({"Tablet", "768", "1024"});
        d.ButtonAddPreset->click();
        EXPECT_EQ(d.ListPresets->count(), 2);
        EXPECT_EQ(d.ListPresets->currentRow(), 1);
        EXPECT_TRUE(d.ButtonMoveUp->isEnabled());
        // Moves Tablet over Phone; this order is what the file must show at the end.
        d.ButtonMoveUp->click();
        EXPECT_EQ(d.ListPresets->item(0)->text(), "Tablet (768 x 1024)");
        // A double click edits: the dialog shows the preset.
        prompt.PresetSizes.push_back({"Tablet", "800", "1280"});
        emit d.ListPresets->itemDoubleClicked(d.ListPresets->item(0));
        // The size dialog must have been opened with the old width 768, before the queued answer
        // turned it into 800.
        EXPECT_EQ(prompt.PresetsShown.back().Width, "768");
        EXPECT_EQ(d.ListPresets->item(0)->text(), "Tablet (800 x 1280)");
    };
    RunPreferences([&](TfrmPreferences& d) {
        add(d);
        d.ActionCancel.Execute();
    });
    EXPECT_EQ(orveltest::readFile(data("presets.xml")), before);

    RunPreferences([&](TfrmPreferences& d) {
        add(d);
        d.Pages->setCurrentIndex(TfrmPreferences::pgProjectManagement);
        prompt.Folders.push_back(tmp / "Projects");
        d.ButtonBrowseProjectFolder->click();
        EXPECT_EQ(d.EditDefaultProjectFolder->text().toStdString(), tmp / "Projects");
        // The compare program's Browse: a path with a blank is quoted and replaces the whole text.
        d.EditExternalDiff->setText("old \"$1\" \"$2\"");
        prompt.FileNames.push_back("/opt/my tools/compare");
        d.ButtonBrowseDiff->click();
        // The path holds a blank, so it comes back in quotes, and nothing of the old text with its
        // two parameters is left.
        EXPECT_EQ(d.EditExternalDiff->text(), "\"/opt/my tools/compare\"");
        d.ActionOK.Execute();
    });
    EXPECT_TRUE(prompt.Asked("folder: Select a directory"));
    EXPECT_EQ(globals->Preferences().IDE.DefaultProjectFolder, tmp / "Projects");
    // Loaded into a fresh object, so the check is on what the file holds and not on what the
    // dialog remembers.
    TIDEPresetSizes written;
    written.LoadFromFile(data("presets.xml"));
    ASSERT_EQ(written.Count(), 2);
    EXPECT_EQ(written[0].ToString(), "Tablet (800 x 1280)");
    EXPECT_EQ(written[1].ToString(), "Phone (320 x 480)");
}

TEST_F(PreferencesTest, TheHighlighterPageTakesTheEditorFontAndItsSchemeReachesThePreferences) {
    Start();
    RunPreferences([](TfrmPreferences& d) {
        // Not confirmed yet: the highlighter page has to follow the size chosen on the Editor page
        // within the same open dialog.
        d.ComboBoxFontSize->setCurrentText("16");
        d.Pages->setCurrentIndex(TfrmPreferences::pgHighlighter);
        EXPECT_EQ(d.Highlighter->Scheme.Font.pointSize(), 16);
        ASSERT_TRUE(d.Highlighter->SelectElement("Active Line"));
        d.Highlighter->SetElementColours(clNone - 1, 0x00FF00);
        d.ActionOK.Execute();
    });
    // The second colour given above is the one that arrives as the active line's colour, first in
    // the preferences and then in the scheme shared by the editors.
    EXPECT_EQ(globals->Preferences().Editor.ActiveLineColor.value_or(0), 0x00FF00);
    EXPECT_EQ(EditorServices().Scheme.ActiveLineColor, 0x00FF00) << "the editors' scheme took it";
}

TEST(PresetSizeDialog, TheSizeBoxesTakeDigitsOnlyAndOkNeedsAllThree) {
    TfrmPresetSize dialog;
    EXPECT_EQ(dialog.windowTitle(), "Size preset");
    // Only the name is filled, so OK stays disabled until width and height are typed too.
    dialog.SetValues({"Phone", "", ""});
    EXPECT_FALSE(dialog.ButtonOK->isEnabled());
    QTest::keyClicks(dialog.edWidth, "3a2b0");
    EXPECT_EQ(dialog.edWidth->text(), "320") << "letters are discarded";
    QTest::keyClick(dialog.edWidth, Qt::Key_Backspace);
    EXPECT_EQ(dialog.edWidth->text(), "32");
    // Added to "32", just two of the four zeros fit: the result is "3200".
    QTest::keyClicks(dialog.edWidth, "0000");
    EXPECT_EQ(dialog.edWidth->text(), "3200") << "four characters at most";
    QTest::keyClicks(dialog.edHeight, "480");
    // The height was the last of the three values missing, so OK becomes available as soon as it
    // is typed.
    EXPECT_TRUE(dialog.ButtonOK->isEnabled());
    dialog.edName->setText("   ");
    EXPECT_FALSE(dialog.ButtonOK->isEnabled()) << "a blank name";
    dialog.edName->setText("Phone");
    EXPECT_EQ(dialog.Values().Width, "3200");
    // Shown before the key press, so that Esc closes an open dialog and leaves mrCancel as its
    // result.
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), mrCancel);
}
