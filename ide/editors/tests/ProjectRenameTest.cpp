// The project tree's rename and a new unit, in the shown window with its
// editor pages: the sources follow, and the project still builds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTreeWidget>

#include <filesystem>

#include "EditorTestSupport.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.Refactor.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.ProjectManager.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// Each test gets its own copy of the Shop project below tmp and builds its own window and wiring
// over it. The base fixtures supply prompt, log, tmp and wiringRef.
class ProjectRenameTest : public editortest::WindowPagesTest {
protected:
    // The old name stands in three kinds of place a rename has to reach: Basket's own heading, the
    // uses clauses of the program and of Shelf, and the qualified call Basket.Count(1). The
    // sources also compile as they stand: Count(2) is 3 and Stock is Count(1), or 2, so n is 5.
    void SetUp() override {
        editortest::WindowPagesTest::SetUp();
        // A program, a unit it uses, and a second unit that uses the first
        // by name and qualified.
        orveltest::writeFile(tmp / "Shop/Shop.kproj", R"(<?xml version="1.0" encoding="utf-8"?>
<ORVEL><Project version="2" subversion="0"><Name>Shop</Name><Files>
<File type="main"><Name>Shop</Name><Source><![CDATA[uses Basket, Shelf;

var n := Count(2) + Stock;
]]></Source></File>
<File type="unit"><Name>Basket</Name><Source><![CDATA[unit Basket;

interface

function Count(n: Integer): Integer;

implementation

function Count(n: Integer): Integer;
begin
  Result := n + 1;
end;

end.]]></Source></File>
<File type="unit"><Name>Shelf</Name><Source><![CDATA[unit Shelf;

interface

uses Basket;

function Stock: Integer;

implementation

function Stock: Integer;
begin
  Result := Basket.Count(1);
end;

end.]]></Source></File>
</Files></Project></ORVEL>)");
    }
};

using editortest::itemNamed;

} // namespace

// Renames through the tree item, then looks for the new name in the project, in the three sources,
// in the tree and its box, and on the open page. A build and a refused name follow in the same
// window.
TEST_F(ProjectRenameTest, RenamingAUnitInTheTreeRenamesItEverywhereAndTheBuildSucceeds) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {tmp / "Shop/Shop.kproj"});
    // Declared after the window, the wiring is destroyed before it.
    TEditorWiring wiring(window, globals, prompt);
    wiringRef = &wiring;
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    ASSERT_TRUE(main.Project());
    // Basket is opened first, so that there is a page with the old name for the rename to reach.
    ASSERT_TRUE(main.GotoUnitLocation("Basket", 1, 1, {}, false));
    QApplication::processEvents();

    // The user types the new name into the tree's item.
    auto* manager = window.findChild<TProjectManagerWidget*>();
    ASSERT_TRUE(manager);
    QTreeWidgetItem* basket = itemNamed(manager->Tree(), "Basket");
    ASSERT_TRUE(basket);
    // Setting an item's text makes the tree widget report a changed item, just as it does when an
    // edit typed in place is committed, so no key presses are needed.
    basket->setText(0, "Cart");
    QApplication::processEvents();

    TIDEProject& project = *main.Project();
    // The checks below read the renamed unit, so the test stops here if the rename was refused,
    // and prints what the prompt was asked.
    ASSERT_TRUE(project.FindByName("Cart")) << ::testing::PrintToString(prompt.Log);
    EXPECT_FALSE(project.FindByName("Basket"));
    std::string cart, shelf, program;
    ASSERT_TRUE(main.GetUnitSource("Cart", cart));
    ASSERT_TRUE(main.GetUnitSource("Shelf", shelf));
    ASSERT_TRUE(main.GetUnitSource("Shop", program));
    // A backward search from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this heading.
    EXPECT_EQ(cart.rfind("unit Cart;", 0), 0u) << cart;
    EXPECT_NE(shelf.find("uses Cart;"), std::string::npos) << shelf;
    EXPECT_NE(shelf.find("Result := Cart.Count(1);"), std::string::npos) << shelf;
    // The new name takes the old one's place in the clause; Shelf stays second.
    EXPECT_EQ(program.rfind("uses Cart, Shelf;", 0), 0u) << program;
    EXPECT_TRUE(itemNamed(manager->Tree(), "Cart"));
    // The "Units:" box lists the new name, chosen, and it opens the unit.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QComboBox* units = manager->UnitsCombo();
    EXPECT_GE(units->findText("Cart"), 0);
    // The box gives -1 for a text it does not hold, so a negative index means that the old name is
    // gone.
    EXPECT_LT(units->findText("Basket"), 0);
    EXPECT_EQ(units->currentText(), "Cart");
    EXPECT_EQ(manager->Tree()->currentItem(), itemNamed(manager->Tree(), "Cart"));

    // The page, its tab, the unit selector and the status bar say the new name.
    auto* page = dynamic_cast<TfrmEditorSource*>(main.ActivePage()->Frame);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetUnitName(), "Cart");
    EXPECT_EQ(main.Tabs()[static_cast<size_t>(main.TabIndex())], "Cart");
    auto* selector = window.findChild<QComboBox*>("UnitSelector");
    ASSERT_TRUE(selector);
    EXPECT_GE(selector->findText("Cart"), 0);
    EXPECT_LT(selector->findText("Basket"), 0);
    EXPECT_EQ(main.StatusPanel(1), "File Cart");

    // The next build succeeds.
    EXPECT_TRUE(main.BuildProject()) << ::testing::PrintToString(main.Services().Messages->GetMessageLines());

    // A name that is no unit name is refused, and the tree keeps the item's name.
    QTreeWidgetItem* shelfItem = itemNamed(manager->Tree(), "Shelf");
    ASSERT_TRUE(shelfItem);
    // The blank is what makes this name illegal.
    shelfItem->setText(0, "Top Shelf");
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_TRUE(prompt.Asked("New name contains illegal characters."));
    EXPECT_TRUE(project.FindByName("Shelf"));
    // The test itself wrote "Top Shelf" into this item, so finding "Shelf" again shows that the
    // old text was put back.
    EXPECT_TRUE(itemNamed(manager->Tree(), "Shelf"));
    window.close();
}

// Adding a unit also edits the program: the name goes to the end of the existing clause, and the
// new unit's page becomes the active one.
TEST_F(ProjectRenameTest, AnAddedUnitJoinsTheProgramsUsesClause) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {tmp / "Shop/Shop.kproj"});
    TEditorWiring wiring(window, globals, prompt);
    wiringRef = &wiring;
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    ASSERT_TRUE(main.Project());
    main.AddUnit("Helper2", "unit Helper2;\n\ninterface\n\nimplementation\n\nend.", false);
    QApplication::processEvents();
    std::string program;
    ASSERT_TRUE(main.GetUnitSource("Shop", program));
    EXPECT_EQ(program.rfind("uses Basket, Shelf, Helper2;", 0), 0u) << program;
    EXPECT_EQ(main.Tabs()[static_cast<size_t>(main.TabIndex())], "Helper2");
    EXPECT_FALSE(prompt.Asked("cannot be added")) << ::testing::PrintToString(prompt.Log);
    // The program now uses Helper2, so this build has to find and compile the added unit as well.
    EXPECT_TRUE(main.BuildProject()) << ::testing::PrintToString(main.Services().Messages->GetMessageLines());
    window.close();
}

// A unit renamed in the tree, an identifier renamed from its page's command,
// and a unit that two sources name removed from the project: the saved
// project builds with orvelbuild.
TEST_F(ProjectRenameTest, RefactoredProjectBuildsWithOrvelbuild) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    const std::string file = tmp / "Shop/Shop.kproj";
    {
        // The window, the wiring and their pages live only in this block, so they are gone before
        // orvelbuild reads the saved file.
        TMainWindowWidget window(globals, {file});
        TEditorWiring wiring(window, globals, prompt);
        wiringRef = &wiring;
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
        TfrmMain& main = window.Main();
        ASSERT_TRUE(main.Project());

        // An extra unit the program and Shelf name, to be removed again.
        main.AddUnit("Extra", "unit Extra;\n\ninterface\n\nimplementation\n\nend.", false);
        std::string shelf;
        ASSERT_TRUE(main.GetUnitSource("Shelf", shelf));
        const size_t uses = shelf.find("uses Basket;");
        // The position is used by the replacement below, which would throw if the text had not
        // been found.
        ASSERT_NE(uses, std::string::npos);
        // "uses Basket;" is 12 characters long, so exactly that clause is exchanged. Adding Extra
        // put it in the program's clause only; Shelf has to be given the name by hand.
        ASSERT_TRUE(main.SetUnitSource("Shelf", shelf.replace(uses, 12, "uses Basket, Extra;")));

        auto* manager = window.findChild<TProjectManagerWidget*>();
        ASSERT_TRUE(manager);
        QTreeWidgetItem* basket = itemNamed(manager->Tree(), "Basket");
        ASSERT_TRUE(basket);
        basket->setText(0, "Cart");
        QApplication::processEvents();
        ASSERT_TRUE(main.Project()->FindByName("Cart")) << ::testing::PrintToString(prompt.Log);

        // Count, used in the program and in two units, renamed from Cart's page.
        ASSERT_TRUE(main.GotoUnitLocation("Cart", 10, 5, {}, false));
        QApplication::processEvents();
        auto* page = dynamic_cast<TfrmEditorSource*>(main.ActivePage()->Frame);
        ASSERT_TRUE(page);
        // The symbol rename starts from sources that compile, with Basket already renamed to Cart
        // and Extra still in place.
        ASSERT_TRUE(main.BuildProject());
        // The handler takes whatever dialog comes up for the rename dialog, without a check. It is
        // therefore set for this one command and cleared straight after it.
        prompt.OnDialog = [](IModalDialog& d) {
            auto& dialog = static_cast<TfrmRenameSymbol&>(d);
            dialog.OpenClosedFiles->setChecked(false);
            dialog.NewName->setText("ItemCount");
            return int(mrOk);
        };
        // The caret was sent to 10, 5, which as column and line is the C of Count in the
        // interface: "function " fills the nine columns before it.
        page->Rename();
        prompt.OnDialog = nullptr;
        EXPECT_TRUE(prompt.Asked("dialog: TfrmRenameSymbol")) << ::testing::PrintToString(prompt.Log);
        // Only the heading in the implementation is followed directly by "begin"; the interface's
        // declaration has a blank line after it. This check thus covers the routine's body.
        EXPECT_NE(page->GetText().find("function ItemCount(n: Integer): Integer;\nbegin"), std::string::npos)
            << page->GetText();
        std::string program;
        ASSERT_TRUE(main.GetUnitSource("Shop", program));
        EXPECT_NE(program.find("var n := ItemCount(2) + Stock;"), std::string::npos) << program;
        ASSERT_TRUE(main.GetUnitSource("Shelf", shelf));
        // This one line has been through both renames: the unit's changed the qualifier, the
        // symbol's changed the name after the dot.
        EXPECT_NE(shelf.find("Result := Cart.ItemCount(1);"), std::string::npos) << shelf;

        // Extra leaves the project and both clauses.
        prompt.Answers = {mrYes};
        // The one Yes queued above answers the question that the removal asks.
        ASSERT_TRUE(main.RemoveProjectItem(main.Project()->FindByName("Extra")));
        ASSERT_TRUE(main.GetUnitSource("Shop", program));
        ASSERT_TRUE(main.GetUnitSource("Shelf", shelf));
        // The comma goes with the name: "uses Cart, Shelf, Extra;" becomes "uses Cart, Shelf;",
        // and in Shelf "uses Cart, Extra;" becomes "uses Cart;".
        EXPECT_EQ(program.rfind("uses Cart, Shelf;", 0), 0u) << program;
        EXPECT_NE(shelf.find("uses Cart;"), std::string::npos) << shelf;

        // The pages are saved before the project file is written, and the project is closed only
        // after that.
        main.GetPageInfoList()->SaveProjectPages();
        main.SaveProject(file);
        main.CloseProject();
        window.close();
        // The fixture outlives this block, so its pointer is cleared before the wiring it points
        // to is destroyed.
        wiringRef = nullptr;
    }
    // The command goes through a shell, so each path is quoted to stay a single argument.
    orveltest::TRun r = orveltest::run(orveltest::shellQuoted(ORVELBUILD) + " " + orveltest::shellQuoted(file) +
                                       " " + orveltest::shellQuoted(tmp / "Shop/out"));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(std::filesystem::exists(tmp / "Shop/out")) << r.Output;
}

// A unit's rename carries the texts generated with its name: its tags, the
// conditional names after "_T" and the quoted name of its registration.
// With errors in the program the rename asks first and works on the text.
TEST_F(ProjectRenameTest, AUnitRenameCarriesItsGeneratedTextsAndWorksOnTheTextWithErrors) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {tmp / "Shop/Shop.kproj"});
    TEditorWiring wiring(window, globals, prompt);
    wiringRef = &wiring;
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    ASSERT_TRUE(main.Project());
    main.AddUnit("Form1",
                 "unit Form1;\n\ninterface\n\n{$IFDEF ORVEL_INTERNAL_FORM_TForm1}\nconst Tag = 'Form1:intf';\n"
                 "{$ENDIF}\n\nimplementation\n\n{$IFNDEF ORVEL_INTERNAL_FORM_TForm1 }\nconst Other = 'form1:impl';\n"
                 "{$ENDIF}\n\n// AutoCreateForms.Add(TForm1, 'Form1');\n\nend.",
                 false);
    QApplication::processEvents();
    // The first rename works on a program without errors; the second, further down, on one with an
    // error.
    ASSERT_TRUE(main.BuildProject()) << ::testing::PrintToString(main.Services().Messages->GetMessageLines());
    ASSERT_TRUE(main.RenameProjectItem(main.Project()->FindByName("Form1"), ntUnit, "Main"))
        << ::testing::PrintToString(prompt.Log);
    std::string unit, program;
    ASSERT_TRUE(main.GetUnitSource("Main", unit));
    // The whole text is compared, so nothing else may change. The name after "_T" becomes upper
    // case, TMAIN, and the blank before the brace stays. The tag 'form1:impl' is found in spite of
    // its small letter and gets the new spelling. In the registration only the quoted name
    // changes; the class TForm1 keeps its own.
    EXPECT_EQ(unit, "unit Main;\n\ninterface\n\n{$IFDEF ORVEL_INTERNAL_FORM_TMAIN}\nconst Tag = 'Main:intf';\n"
                    "{$ENDIF}\n\nimplementation\n\n{$IFNDEF ORVEL_INTERNAL_FORM_TMAIN }\nconst Other = 'Main:impl';\n"
                    "{$ENDIF}\n\n// AutoCreateForms.Add(TForm1, 'Main');\n\nend.");
    ASSERT_TRUE(main.GetUnitSource("Shop", program));
    EXPECT_EQ(program.rfind("uses Basket, Shelf, Main;", 0), 0u) << program;
    EXPECT_EQ(main.Tabs()[static_cast<size_t>(main.TabIndex())], "Main");

    // The program does not compile: asked, then the text follows.
    ASSERT_TRUE(main.SetUnitSource("Shop", "uses Basket, Shelf, Main;\n\nvar n := Count(2) + Stock + Missing;\n"));
    // Missing is declared nowhere, so the build has to fail; without that failure the rename would
    // have no reason to ask.
    ASSERT_FALSE(main.BuildProject());
    prompt.Answers = {mrYes};
    ASSERT_TRUE(main.RenameProjectItem(main.Project()->FindByName("Shelf"), ntUnit, "Rack"))
        << ::testing::PrintToString(prompt.Log);
    EXPECT_TRUE(prompt.Asked("Current source code has errors! The unit renaming might be incomplete or may not "
                             "work at all.\r\rContinue renaming?"));
    std::string rack;
    ASSERT_TRUE(main.GetUnitSource("Rack", rack));
    EXPECT_EQ(rack.rfind("unit Rack;", 0), 0u) << rack;
    ASSERT_TRUE(main.GetUnitSource("Shop", program));
    // Rack takes the middle place that Shelf had, although the program could not be compiled.
    EXPECT_EQ(program.rfind("uses Basket, Rack, Main;", 0), 0u) << program;
    EXPECT_FALSE(main.Project()->FindByName("Shelf"));

    // No leaves every text as it was.
    prompt.Answers = {mrNo};
    // The program still has its error, so the next rename asks again and gets No. The copy lets
    // the whole text be compared afterwards.
    const std::string before = program;
    main.RenameProjectItem(main.Project()->FindByName("Basket"), ntUnit, "Cart");
    ASSERT_TRUE(main.GetUnitSource("Shop", program));
    EXPECT_EQ(program, before);
    EXPECT_TRUE(main.Project()->FindByName("Basket"));
    window.close();
}

// The unit structure's Rename... of a routine: the open page is edited
// undoably, the closed units in their stored sources, and the next compile
// has no errors.
TEST_F(ProjectRenameTest, TheStructuresRenameReachesOpenPagesAndStoredSources) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {tmp / "Shop/Shop.kproj"});
    TEditorWiring wiring(window, globals, prompt);
    wiringRef = &wiring;
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    ASSERT_TRUE(main.Project());
    // Basket gets a page while Shelf is left closed, so the rename has to work both ways.
    ASSERT_TRUE(main.GotoUnitLocation("Basket", 1, 1, {}, false));
    QApplication::processEvents();
    auto* page = dynamic_cast<TfrmEditorSource*>(main.ActivePage()->Frame);
    ASSERT_TRUE(page);
    ASSERT_TRUE(main.BuildProject());
    prompt.OnDialog = [](IModalDialog& d) {
        auto& dialog = static_cast<TfrmRenameSymbol&>(d);
        // The dialog comes up already filled with the name of the node that was chosen.
        EXPECT_EQ(dialog.OldName->text(), "Count");
        dialog.OpenClosedFiles->setChecked(false);
        dialog.NewName->setText("Tally");
        return int(mrOk);
    };
    // The structure's command is given names instead of a caret: RootName is the unit, NodeName
    // the routine in it.
    main.UnitStructureAction(usaRename, {{"RootName", std::string("Basket")}, {"NodeName", std::string("Count")}});
    prompt.OnDialog = nullptr;
    // The text searched for runs from the declaration in the interface to the heading in the
    // implementation, so one match proves that both were renamed.
    EXPECT_NE(page->GetText().find("function Tally(n: Integer): Integer;\n\nimplementation\n\n"
                                   "function Tally(n: Integer): Integer;"),
              std::string::npos)
        << page->GetText();
    // Three sources change, so with two tabs at least one of them was edited without a page.
    EXPECT_EQ(main.Tabs().size(), 2u) << "no page opened for the closed units";
    std::string shelf, program;
    ASSERT_TRUE(main.GetUnitSource("Shelf", shelf));
    ASSERT_TRUE(main.GetUnitSource("Shop", program));
    EXPECT_NE(shelf.find("Result := Basket.Tally(1);"), std::string::npos) << shelf;
    EXPECT_NE(program.find("var n := Tally(2) + Stock;"), std::string::npos) << program;
    EXPECT_TRUE(main.BuildProject()) << ::testing::PrintToString(main.Services().Messages->GetMessageLines());
    // A single undo has to bring the old name back on the page.
    page->Editor()->undo();
    EXPECT_NE(page->GetText().find("function Count(n: Integer): Integer;\n\nimplementation"), std::string::npos);
    window.close();
}
