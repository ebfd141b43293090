// The snippets window offscreen inside the main window: the list, the add
// and edit dialogs, Remove with its question, Copy to clipboard, and what the
// snippets folder holds after each step and after a restart.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "Orvel.Dialog.AddSnippet.h"
#include "Orvel.Dialog.EditSnippet.h"
#include "Orvel.Frame.Snippets.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.IDE.Prompt.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Widgets.Pages.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

class SnippetsPanelTest : public orveltest::AppFoldersTest {
protected:
    std::string snippets(const std::string& name = {}) const { return tmp / ("projects/Snippets/" + name); }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(snippets())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static QStringList titles(TFrameSnippets* view) {
        QStringList out;
        for (int row = 0; row < view->lstSnippets->rowCount(); ++row) out << view->lstSnippets->item(row, 0)->text();
        return out;
    }
    static void select(TFrameSnippets* view, const QString& title) {
        QList<QTableWidgetItem*> found = view->lstSnippets->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << title.toStdString();
        view->lstSnippets->selectRow(found.first()->row());
    }
    // Runs f with the snippets window of a freshly started Trelvik on the same folders.
    void withTrelvik(const std::function<void(TFrameSnippets*)>& f) {
        TGlobalValues globals({&prompt, &log, {}, {}});
        TMainWindowWidget window(globals, {});
        window.resize(1000, 700);
        window.show();
        QApplication::processEvents();
        auto* view = window.findChild<TFrameSnippets*>();
        ASSERT_TRUE(view);
        EXPECT_TRUE(window.Main().Action("ActionViewSnippets").Execute());
        QApplication::processEvents();
        f(view);
    }

    TScriptedPrompt prompt;
    TRecordingLog log;
};

const char* const cCode = "  for var i := 0 to 9 do\n    Sort(a);\n";

} // namespace

TEST_F(SnippetsPanelTest, AddRestartEditCopyAndRemove) {
    std::filesystem::create_directories(snippets());
    orveltest::writeFile(snippets("Hello.xml"), "<?xml version=\"1.0\"?>\n<ORVEL><TSnippetObject><SnippetAuthor>Ann"
                                                "</SnippetAuthor><SnippetTitle>Hello</SnippetTitle><SnippetMade>41000.5"
                                                "</SnippetMade><SnippetText>WriteLn('Hello');</SnippetText>"
                                                "</TSnippetObject></ORVEL>");
    orveltest::writeFile(snippets("broken.xml"), "<ORVEL><TSnippetObject>");

    withTrelvik([&](TFrameSnippets* view) {
        // The unreadable file is named, and the one that reads is listed.
        ASSERT_EQ(log.Lines.size(), 1u);
        EXPECT_EQ(log.Lines[0].find("Snippet file not loaded: " + snippets("broken.xml") + ": "), 0u) << log.Lines[0];
        EXPECT_EQ(titles(view), QStringList{"Hello"});
        EXPECT_EQ(view->lstSnippets->horizontalHeaderItem(0)->text(), "Your snippets");
        EXPECT_TRUE(view->lstSnippets->isEnabled());
        EXPECT_TRUE(view->ActionSnippetAdd->isEnabled());
        EXPECT_FALSE(view->ActionSnippetDelete->isEnabled()); // nothing selected
        EXPECT_FALSE(view->ActionSnippetCopy->isEnabled());
        for (QAction* a : view->ToolBarSnippets->actions()) EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        EXPECT_EQ(view->ActionSnippetAdd->toolTip(), "Create a new snippet for your library");

        // Add: OK waits for a name, an author and code that is more than blanks.
        bool shown = false;
        prompt.OnDialog = [&](IModalDialog& d) {
            auto* dialog = dynamic_cast<TfrmAddSnippet*>(&d);
            if (!dialog) return int(mrCancel);
            shown = true;
            EXPECT_EQ(dialog->LabelHeadTitle->text(), "Add a snippet to your library");
            EXPECT_EQ(dialog->EditName->text(), "New snippet");
            EXPECT_FALSE(dialog->EditAuthor->text().isEmpty());
            EXPECT_TRUE(dialog->EditDate->isReadOnly());
            EXPECT_FALSE(dialog->EditDate->text().isEmpty());
            EXPECT_FALSE(dialog->ActionOK.Enabled()); // no code yet
            dialog->SetCodeText("  \n\t\n ");
            EXPECT_FALSE(dialog->ActionOK.Enabled());
            dialog->SetCodeText(cCode);
            EXPECT_TRUE(dialog->ActionOK.Enabled());
            dialog->EditName->setText("   ");
            EXPECT_FALSE(dialog->ActionOK.Enabled());
            dialog->EditName->setText("Sort: a list?");
            dialog->EditAuthor->setText("Bo");
            EXPECT_TRUE(dialog->ActionOK.Execute());
            return dialog->result();
        };
        view->ActionSnippetAdd->trigger();
        EXPECT_TRUE(shown);
        EXPECT_EQ(titles(view), (QStringList{"Hello", "Sort: a list?"}));
        EXPECT_EQ(files(), (std::vector<std::string>{"Hello.xml", "Sort a list.xml", "broken.xml"}));

        // Cancel adds nothing.
        prompt.OnDialog = {};
        view->ActionSnippetAdd->trigger();
        EXPECT_EQ(titles(view).size(), 2);
    });

    // A restart on the same folders lists it with its code as typed.
    withTrelvik([&](TFrameSnippets* view) {
        EXPECT_EQ(titles(view), (QStringList{"Hello", "Sort: a list?"}));
        select(view, "Sort: a list?");
        ASSERT_TRUE(view->SelectedSnippet());
        EXPECT_EQ(view->SelectedSnippet()->Text, cCode);
        EXPECT_EQ(view->SelectedSnippet()->Author, "Bo");

        // Edit by double-click: the new title in the list and one file for it.
        prompt.OnDialog = [&](IModalDialog& d) {
            auto* dialog = dynamic_cast<TfrmEditSnippet*>(&d);
            if (!dialog) return int(mrCancel);
            EXPECT_EQ(dialog->LabelHeadTitle->text(), "Edit your snippet");
            EXPECT_EQ(dialog->EditName->text(), "Sort: a list?");
            EXPECT_EQ(dialog->EditAuthor->text(), "Bo");
            EXPECT_EQ(dialog->CodeText(), cCode);
            dialog->EditName->setText("Sort");
            EXPECT_TRUE(dialog->ActionOK.Execute());
            return dialog->result();
        };
        QTableWidgetItem* item = view->lstSnippets->findItems("Sort: a list?", Qt::MatchExactly).first();
        QPoint at = view->lstSnippets->visualItemRect(item).center();
        ASSERT_TRUE(view->lstSnippets->isVisible());
        QTest::mouseClick(view->lstSnippets->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->lstSnippets->viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(prompt.Asked("dialog: TfrmEditSnippet"));
        EXPECT_EQ(titles(view), (QStringList{"Hello", "Sort"}));
        EXPECT_EQ(files(), (std::vector<std::string>{"Hello.xml", "Sort.xml", "broken.xml"}));

        // Copy puts the code as the library holds it on the system clipboard.
        select(view, "Sort");
        ASSERT_TRUE(view->ActionSnippetCopy->isEnabled());
        QApplication::clipboard()->setText("before");
        GlobalValues()->StoreDesignerClipboard("<components/>");
        view->ActionSnippetCopy->trigger();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), cCode);
        // The designer's own clipboard is left alone.
        EXPECT_EQ(GlobalValues()->FetchDesignerClipboard(), "<components/>");
        // ... from where the user pastes it at the caret of a page.
        TPlainTextPage page(nullptr);
        page.SetText("begin\nend;\n");
        page.SetCaretXY(1, 2);
        page.paste();
        EXPECT_EQ(page.toPlainText().toStdString(), std::string("begin\n") + cCode + "end;\n");

        // Remove asks first; No keeps it.
        prompt.Answers.push_back(mrNo);
        view->ActionSnippetDelete->trigger();
        ASSERT_FALSE(prompt.Messages.empty());
        EXPECT_EQ(prompt.Messages.back().Caption, "Delete snippet");
        EXPECT_EQ(prompt.Messages.back().Text, "Are you sure you want to delete\n\"Sort\"\nThis action is permanent.");
        EXPECT_EQ(prompt.Messages.back().Type, TMsgDlgType::mtWarning);
        EXPECT_EQ(prompt.Messages.back().Buttons, mbYes | mbNo);
        EXPECT_EQ(titles(view).size(), 2);
        // Yes: its file goes, the others stay (the unreadable one too).
        prompt.Answers.push_back(mrYes);
        view->ActionSnippetDelete->trigger();
        EXPECT_EQ(titles(view), QStringList{"Hello"});
        EXPECT_EQ(files(), (std::vector<std::string>{"Hello.xml", "broken.xml"}));
        EXPECT_FALSE(view->ActionSnippetDelete->isEnabled());

        // The last one gone, the list is disabled and so are Remove and Copy.
        select(view, "Hello");
        prompt.Answers.push_back(mrYes);
        view->ActionSnippetDelete->trigger();
        EXPECT_EQ(view->lstSnippets->rowCount(), 0);
        EXPECT_FALSE(view->lstSnippets->isEnabled());
        EXPECT_FALSE(view->ActionSnippetDelete->isEnabled());
        EXPECT_FALSE(view->ActionSnippetCopy->isEnabled());
        EXPECT_TRUE(view->ActionSnippetAdd->isEnabled());
        EXPECT_EQ(files(), std::vector<std::string>{"broken.xml"});
    });
}

TEST_F(SnippetsPanelTest, CommandsJoinTheShortcutManagerAndTheMenu) {
    withTrelvik([&](TFrameSnippets* view) {
        TfrmMain& main = dynamic_cast<TMainWindowWidget*>(view->window())->Main();
        zod::RefPtr<IKeyboardShortcutCategory> category =
            main.GetKeyboardShortcutManager()->GetConfig()->FindCategory("Snippets");
        ASSERT_TRUE(category);
        for (const char* caption : {"Add", "Remove", "Copy to clipboard"}) EXPECT_TRUE(category->FindItem(caption)) << caption;
        // The pop-up's items are the same commands, not three more.
        EXPECT_EQ(category->GetCount(), 3);
        QStringList entries;
        for (QAction* a : view->SnippetPop->actions()) entries << a->text();
        EXPECT_EQ(entries, (QStringList{"Add", "Remove", "Copy to clipboard"}));
        // A key given in the shortcut editor reaches the button.
        TCustomAction* add = view->Commands().Find("ActionSnippetAdd");
        ASSERT_TRUE(add);
        add->SetShortCut(ShortCutOf('N', scCtrl | scShift));
        EXPECT_EQ(view->ActionSnippetAdd->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
        EXPECT_FALSE(view->lstSnippets->isEnabled()); // an empty library
    });
}

// A save that fails shows the error and keeps the change in memory.
TEST_F(SnippetsPanelTest, AFailedSaveIsShownAndTheSnippetKept) {
    withTrelvik([&](TFrameSnippets* view) {
        std::filesystem::remove_all(snippets());
        orveltest::writeFile(tmp / "projects/Snippets", "a file where the folder was");
        prompt.OnDialog = [&](IModalDialog& d) {
            auto* dialog = dynamic_cast<TfrmAddSnippet*>(&d);
            if (!dialog) return int(mrCancel);
            dialog->SetCodeText("x := 1;");
            dialog->ActionOK.Execute();
            return dialog->result();
        };
        size_t before = prompt.Messages.size();
        view->ActionSnippetAdd->trigger();
        EXPECT_EQ(titles(view), QStringList{"New snippet"});
        EXPECT_EQ(GlobalValues()->SnippetLib().Count(), 1);
        ASSERT_EQ(prompt.Messages.size(), before + 1);
        EXPECT_EQ(prompt.Messages.back().Type, TMsgDlgType::mtError);
        EXPECT_NE(prompt.Messages.back().Text.find(snippets().substr(0, snippets().size() - 1)), std::string::npos)
            << prompt.Messages.back().Text;
    });
}
