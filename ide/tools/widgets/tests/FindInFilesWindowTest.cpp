// "Find in Files" driven offscreen from the main window: a project of a few
// units searched through the dialog, the hits grouped per file in the
// messages panel, a double-click that opens the page at the hit with the
// match selected, the options kept in the preferences, a folder search whose
// open page changes undoably, and bad input named.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTimer>

#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <thread>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Dialog.FindInFiles.Window.h"
#include "Orvel.Dialog.SearchReplace.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.Widgets.Icons.h"
#include "Orvel.Widgets.Pages.h"
#include "ToolsWindowTestSupport.h"

namespace fs = std::filesystem;
using namespace orvel;
using orveltest::MenuRow;
using orveltest::readFile;
using orveltest::writeFile;

namespace {

const char* const cFindProject = R"(<?xml version="1.0" encoding="utf-8"?>
<ORVEL>
  <Project version="2" subversion="0">
    <Name>Shop</Name>
    <Options><Compiler /><Codegen /><ConditionalDefines /><Linker /><Output><HtmlFileName>index.html</HtmlFileName><OutputFilePath>www/</OutputFilePath></Output><Import /><Execute /></Options>
    <Files>
      <File type="main">
        <Name>Shop</Name>
        <Source><![CDATA[uses Cart, Prices;
ShowTotal(Total);
]]></Source>
      </File>
      <File type="unit">
        <Name>Cart</Name>
        <Source><![CDATA[unit Cart;

interface

function Total: Float;

implementation

uses Prices;

function Total: Float;
begin
  Result := PriceOf('apple') + PriceOf('pear');
end;

end.]]></Source>
      </File>
      <File type="unit">
        <Name>Prices</Name>
        <Source><![CDATA[unit Prices;

interface

function PriceOf(Name: String): Float;

implementation

function PriceOf(Name: String): Float;
begin
  if Name = 'apple' then Result := 0.5 else Result := 1;
end;

end.]]></Source>
      </File>
      <File type="unit">
        <Name>Empty</Name>
        <Source><![CDATA[unit Empty;
end.]]></Source>
      </File>
    </Files>
  </Project>
</ORVEL>
)";

class FindInFilesWindowTest : public orveltest::AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        // Source pages are made by this factory for the length of a test, so the frames can be
        // cast to TfrmEditorSource and asked for caret, selection and bookmarks.
        SetSourcePageFactory([](QWidget* parent) -> TFramePlainText* { return new TfrmEditorSource(parent); });
    }
    void TearDown() override {
        // The factory is shared by the whole process; resetting it keeps one test's choice from
        // reaching the next.
        SetSourcePageFactory(nullptr);
        AppFoldersTest::TearDown();
    }
    TScriptedPrompt prompt;
    TRecordingLog log;

    // Runs the command (by its keys when asked); fill pokes the dialog
    // before it closes.
    void RunDialog(TfrmMain& main, std::function<void(TfrmFindInFiles&)> fill, bool byKeys = false) {
        // The answer is mrCancel even after a successful search, because fill does its searching
        // while the dialog is open and the closing answer plays no part. A dialog of another type
        // is cancelled without calling fill.
        prompt.OnDialog = [fill](IModalDialog& dialog) -> int {
            auto* d = dynamic_cast<TfrmFindInFiles*>(&dialog);
            if (!d) return mrCancel;
            // Answers the replace confirmation for all matches at once, so a replacement never
            // waits for a user.
            d->OnConfirmReplace = [](const std::string&) { return TReplaceAnswer::All; };
            fill(*d);
            return mrCancel;
        };
        main.FormActions.UpdateAll();
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its
        // own checks.
        ASSERT_TRUE(main.Action("ActionFindInFiles").Enabled());
        bool shown = false;
        // Copied first, because the next assignment overwrites the callback. The wrapper adds the
        // shown flag, so a command that opens nothing fails the test instead of skipping the
        // expectations in fill.
        auto poke = prompt.OnDialog;
        prompt.OnDialog = [&shown, poke](IModalDialog& dialog) {
            shown = true;
            return poke(dialog);
        };
        if (byKeys) EXPECT_TRUE(main.DispatchShortCut(ShortCutOf('F', scShift | scCtrl)));
        else main.Action("ActionFindInFiles").Execute();
        EXPECT_TRUE(shown);
        // The callback refers to the local variable shown, so it must be gone before this function
        // returns.
        prompt.OnDialog = nullptr;
    }
    // With no message at all the result is an empty string, which makes a comparison fail cleanly;
    // back() on an empty list would be undefined.
    std::string LastMessage() const { return prompt.Messages.empty() ? std::string() : prompt.Messages.back().Text; }
};

// Throws when the service is something else, so callers can use the reference without a check and
// the test fails with a clear reason.
TMessagesPanel& Panel(TfrmMain& main) {
    auto* panel = dynamic_cast<TMessagesPanel*>(main.Services().Messages);
    if (!panel) throw std::runtime_error("no messages panel");
    return *panel;
}

// The panel's tree as text: a group per line, its hits indented.
std::string Tree(const TMessagesPanel& panel) {
    // A group that is open gets " +" after its name. A hit reads line:column and then the source
    // line with its own indent, such as "  13:13   Result := ..." where two of the three later
    // spaces belong to the source.
    std::string out;
    for (const auto& group : panel.Root().Children) {
        out += group->Item.Text + (group->Expanded ? " +" : "") + "\n";
        for (const auto& hit : group->Children)
            out += "  " + std::to_string(hit->Item.Line) + ":" + std::to_string(hit->Item.Column) + " " +
                   hit->Item.Text + "\n";
    }
    return out;
}

} // namespace

TEST_F(FindInFilesWindowTest, ProjectHitsArePerFileAndADoubleClickSelectsTheMatch) {
    orveltest::TShownToolsWindow shown(prompt, log);
    TfrmMain& main = shown.window.Main();
    writeFile(tmp / "shop/Shop.kproj", cFindProject);
    main.OpenProject(tmp / "shop/Shop.kproj");
    ASSERT_TRUE(main.Project());

    // The command: its place in the Search menu, keys and picture.
    main.FormActions.UpdateAll();
    QApplication::processEvents();
    QAction* row = MenuRow(shown.window, "&Search", "Find in Files...\tShift+Ctrl+F");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isEnabled());
    EXPECT_FALSE(row->icon().isNull());

    RunDialog(main, [&](TfrmFindInFiles& d) {
        // These are the starting states with fresh preferences: open files as the scope, and no
        // searching until there is something to search for.
        EXPECT_TRUE(d.RadioButtonOpenFiles->isChecked());
        EXPECT_FALSE(d.CheckBoxPromptReplace->isEnabled());
        EXPECT_FALSE(d.ButtonSearch->isEnabled());
        d.RadioButtonProject->click();
        // Typed in lower case on purpose: it finds PriceOf because case is ignored unless the
        // option is set.
        d.ComboBoxSearch->setCurrentText("priceof");
        EXPECT_TRUE(d.ButtonSearch->isEnabled());
        QTest::keyClick(d.ComboBoxSearch, Qt::Key_Return);
    }, true);
    // Two hits in Cart and two in Prices make the four.
    EXPECT_EQ(LastMessage(), "'priceof' found 4 times");
    TMessagesPanel& panel = Panel(main);
    EXPECT_EQ(Tree(panel), "Cart +\n  13:13   Result := PriceOf('apple') + PriceOf('pear');\n"
                           "  13:32   Result := PriceOf('apple') + PriceOf('pear');\n"
                           "Prices +\n  5:10 function PriceOf(Name: String): Float;\n"
                           "  9:10 function PriceOf(Name: String): Float;\n");
    // The frame shows the same tree.
    auto* tree = dynamic_cast<QTreeWidget*>(main.Services().Messages);
    // The messages service is itself the tree widget, so the rows on view can be compared with the
    // model that Tree reads.
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Prices");
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 2);

    // A double-click on the second Cart hit: the page opens there with
    // "PriceOf" selected.
    QTreeWidgetItem* hit = tree->topLevelItem(0)->child(1);
    tree->scrollToItem(hit);
    const QRect rect = tree->visualItemRect(hit);
    // The clicks below go to the centre of the row's rectangle, so the row has to lie inside the
    // viewport or they would miss it.
    ASSERT_TRUE(tree->isVisible() && tree->viewport()->rect().contains(rect.center()));
    // As the window system delivers a double-click: press, release, press,
    // double-click, release (the first press focuses the row).
    QWidget* view = tree->viewport();
    QTest::mousePress(view, Qt::LeftButton, {}, rect.center());
    QTest::mouseRelease(view, Qt::LeftButton, {}, rect.center());
    QTest::mousePress(view, Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view, Qt::LeftButton, {}, rect.center());
    QApplication::processEvents();
    auto* page = dynamic_cast<TfrmEditorSource*>(main.ActiveSourceFrame());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetUnitName(), "Cart");
    EXPECT_EQ(page->CaretY(), 13);
    // The caret stands behind the match: it starts at column 32 and PriceOf is seven characters
    // long, giving 39.
    EXPECT_EQ(page->CaretX(), 39);
    EXPECT_EQ(page->Editor()->selectedText(), "PriceOf");
}

TEST_F(FindInFilesWindowTest, OptionsAndListsAreKeptInThePreferences) {
    orveltest::TShownToolsWindow shown(prompt, log);
    TfrmMain& main = shown.window.Main();
    // The first file has both spellings on one line, and the second lies a folder deeper, so the
    // counts below depend on case and on recursion.
    writeFile(tmp / "src/One.pas", "unit One; // Alpha alpha\n");
    writeFile(tmp / "src/deep/Two.pas", "unit Two; // alpha\n");
    RunDialog(main, [&](TfrmFindInFiles& d) {
        EXPECT_EQ(d.ComboBoxFileMask->currentText(), "*.pas;*.kpr");
        EXPECT_EQ(d.ComboBoxFileMask->count(), 2);
        d.RadioButtonDirectory->click();
        // The folder prompt is answered from this list, so it must be filled before the button is
        // clicked.
        prompt.Folders = {tmp / "src"};
        d.ButtonDirectory->click();
        EXPECT_EQ(d.ComboBoxDirectory->currentText().toStdString(), std::string(tmp / "src"));
        d.CheckBoxCaseSensitive->setChecked(true);
        d.CheckBoxRecurseSubdirectories->setChecked(true);
        d.ComboBoxSearch->setCurrentText("alpha");
        d.Search();
        // With case respected, "alpha" matches once in One.pas and once in deep/Two.pas; "Alpha"
        // then matches only in One.pas.
        EXPECT_EQ(LastMessage(), "'alpha' found 2 times");
        d.ComboBoxFileMask->setCurrentText("*.*");
        d.ComboBoxSearch->setCurrentText("Alpha");
        d.Search();
        EXPECT_EQ(LastMessage(), "'Alpha' found 1 times");
        // One entry: the list compares ignoring case, the newest spelling first.
        EXPECT_EQ(d.ComboBoxSearch->count(), 1);
    });
    // Only the last search is left in the panel. The group is named by the full path, as the file
    // belongs to no project, and Alpha begins at column 14.
    EXPECT_EQ(Tree(Panel(main)), tmp / "src/One.pas" + std::string(" +\n  1:14 unit One; // Alpha alpha\n"));
    TIDEPrefsFindInFiles& prefs = shown.globals.Preferences().FindInFiles;
    EXPECT_EQ(prefs.CaseSensitive, true);
    EXPECT_EQ(prefs.WholeWords, false);
    EXPECT_EQ(DecodeRecentList(prefs.RecentSearch), QStringList({"Alpha"}));
    // The newest entry comes first, with the earlier mask kept behind it.
    EXPECT_EQ(DecodeRecentList(prefs.RecentFileMask), QStringList({"*.*", "*.pas;*.kpr"}));
    EXPECT_EQ(DecodeRecentList(prefs.RecentDirectory), QStringList({QString::fromStdString(tmp / "src")}));

    // Written and read back as the program does between runs.
    shown.globals.Preferences().Save();
    TIDEPreferences again;
    // Keeps this second copy from writing the preferences file when it is destroyed.
    again.SaveOnDestroy = false;
    again.LoadFromFile(TGlobalFiles::GetPreferencesFileName());
    EXPECT_EQ(again.FindInFiles.CaseSensitive, true);
    TfrmFindInFiles d(again.FindInFiles, TFindInFilesSite{}, prompt);
    EXPECT_TRUE(d.CheckBoxCaseSensitive->isChecked());
    EXPECT_FALSE(d.CheckBoxWholeWords->isChecked());
    EXPECT_EQ(d.ComboBoxSearch->itemText(0), "Alpha");
    // The earlier search text is offered in the list, but the box itself starts empty, while the
    // folder is filled in again.
    EXPECT_EQ(d.ComboBoxSearch->currentText(), "");
    EXPECT_EQ(d.ComboBoxDirectory->currentText().toStdString(), std::string(tmp / "src"));
    EXPECT_EQ(d.ComboBoxFileMask->itemText(0), "*.*");
}

TEST_F(FindInFilesWindowTest, FolderReplaceChangesAnOpenPageUndoablyAndBadInputIsNamed) {
    orveltest::TShownToolsWindow shown(prompt, log);
    TfrmMain& main = shown.window.Main();
    writeFile(tmp / "src/Open.pas", "var a := 'old';\nvar b := 'old';\nend;\n");
    writeFile(tmp / "src/Closed.pas", "old\r\n");
    // Having the page open matters: its matches must be replaced in the editor, whereas Closed.pas
    // is changed on disk.
    const int tab = main.OpenFilePage(tmp / "src/Open.pas");
    ASSERT_GE(tab, 0);
    TPageInfo* info = main.GetPageInfoList()->FindByTabIndex(tab);
    ASSERT_TRUE(info);
    auto* page = dynamic_cast<TfrmEditorSource*>(info->Frame);
    ASSERT_TRUE(page);
    page->SetCaretXY(3, 3);
    page->SetBookmark(1, 1, 3);

    RunDialog(main, [&](TfrmFindInFiles& d) {
        d.RadioButtonDirectory->click();
        d.ComboBoxDirectory->setCurrentText(QString::fromStdString(tmp / "src"));
        d.ComboBoxFileMask->setCurrentText("*.pas");
        d.ComboBoxSearch->setCurrentText("old");
        d.ComboBoxReplace->setCurrentText("new");
        EXPECT_TRUE(d.ButtonReplace->isEnabled());
        QTest::keyClick(d.ComboBoxReplace->lineEdit(), Qt::Key_Return);
        // Two matches in Open.pas and one in Closed.pas.
        EXPECT_EQ(LastMessage(), "'old' found 3 times");

        // A folder that is not there: a clear error, the dialog stays.
        prompt.Messages.clear();
        // The earlier messages were cleared, so exactly one message must come from this search.
        d.ComboBoxDirectory->setCurrentText(QString::fromStdString(tmp / "nowhere"));
        d.Search();
        ASSERT_EQ(prompt.Messages.size(), 1u);
        EXPECT_EQ(prompt.Messages[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(prompt.Messages[0].Text, "The folder \"" + std::string(tmp / "nowhere") + "\" does not exist");
        EXPECT_TRUE(d.ButtonSearch->isEnabled());
    });
    EXPECT_EQ(page->GetText(), "var a := 'new';\nvar b := 'new';\nend;\n");
    // Only the changed part was replaced: caret and bookmark stay.
    EXPECT_EQ(page->CaretY(), 3);
    int column = 0, line = 0;
    EXPECT_TRUE(page->GetBookmark(1, column, line));
    EXPECT_EQ(line, 3);
    EXPECT_TRUE(page->GetModified());
    // The open page is changed in memory only and stays marked as modified; its file keeps the old
    // text until the page is saved.
    EXPECT_EQ(readFile(tmp / "src/Open.pas"), "var a := 'old';\nvar b := 'old';\nend;\n");
    EXPECT_EQ(readFile(tmp / "src/Open.pas.bak"), "var a := 'old';\nvar b := 'old';\nend;\n");
    // The file that was not open is written at once, and its CRLF line end survives.
    EXPECT_EQ(readFile(tmp / "src/Closed.pas"), "new\r\n");
    // One undo takes the whole replacement back.
    page->Editor()->undo();
    EXPECT_EQ(page->GetText(), "var a := 'old';\nvar b := 'old';\nend;\n");
}

TEST_F(FindInFilesWindowTest, AFolderWalkKeepsTheWindowAliveAndCanBeCancelled) {
    TIDEPrefsFindInFiles prefs;
    TfrmFindInFiles d(prefs, TFindInFilesSite{}, prompt);
    // Without a delay the progress box is there by the time the second timer looks for it.
    d.ProgressDelayMs = 0;
    d.show();
    // The work waits until the main thread has handled an event, then until
    // the progress box's Cancel sets stop: it returns only when both happened.
    std::atomic<bool> tick{false}, stop{false};
    std::atomic<std::size_t> done{0};
    // This timer fires only if events are handled while the work runs. If RunInBackground blocked
    // the main thread, tick would stay false and the worker would never finish.
    QTimer::singleShot(0, &d, [&] { tick = true; });
    QTimer::singleShot(50, &d, [&] {
        auto* progress = d.findChild<QProgressDialog*>();
        if (!progress) {
            ADD_FAILURE() << "no progress box";
            // With no box to cancel, stop is set by hand so that the worker ends and the test
            // fails instead of hanging.
            stop = true;
            return;
        }
        EXPECT_EQ(progress->labelText(), "Searching files...");
        // Cancelling is the only thing here that should lead to stop being set, through
        // RunInBackground.
        progress->cancel();
    });
    d.RunInBackground(
        [&] {
            while (!tick || !stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Reaches the total of 3 passed below, and shows after the return that the work ran to
            // its end.
            done = 3;
        },
        done, 3, stop);
    EXPECT_TRUE(tick);
    EXPECT_TRUE(stop);
    EXPECT_EQ(done, 3u);
}
