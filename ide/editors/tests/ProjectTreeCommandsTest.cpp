// The project tree's commands through the window's actions, in the shown
// window with its editor pages: new units, renames and removal, with the
// names an item may not take.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include <functional>

#include "EditorTestSupport.h"
#include "Orvel.Dialog.EnterName.h"
#include "Orvel.Editors.Wiring.h"
#include "Orvel.Frame.ProjectManager.h"
#include "Orvel.IDE.MainWindow.h"
#include "Orvel.Widgets.ProjectManager.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

class ProjectTreeCommandsTest : public editortest::WindowPagesTest {
protected:
    void SetUp() override {
        editortest::WindowPagesTest::SetUp();
        orveltest::writeFile(tmp / "Shop/Shop.kproj", R"(<?xml version="1.0" encoding="utf-8"?>
<ORVEL><Project version="2" subversion="0"><Name>Shop</Name><Files>
<File type="main"><Name>Shop</Name><Source><![CDATA[uses Basket, Shelf;

var n := 1;
]]></Source></File>
<File type="unit"><Name>Basket</Name><Source><![CDATA[unit Basket;

interface

implementation

end.]]></Source></File>
<File type="unit"><Name>Shelf</Name><Source><![CDATA[unit Shelf;

interface

implementation

end.]]></Source></File>
<File type="javascript"><Name>lib.js</Name><Source><![CDATA[var a;]]></Source></File>
</Files></Project></ORVEL>)");
    }
};

QTreeWidgetItem* itemNamed(QTreeWidget* tree, const QString& caption) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == caption) return *it;
    return nullptr;
}

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

} // namespace

TEST_F(ProjectTreeCommandsTest, TreeCommandsAddRenameAndRemoveItemsAndRefuseNamesTheyMayNotTake) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {tmp / "Shop/Shop.kproj"});
    TEditorWiring wiring(window, globals, prompt);
    wiringRef = &wiring;
    window.show();
    settle();
    TfrmMain& main = window.Main();
    ASSERT_TRUE(main.Project());
    TIDEProject& project = *main.Project();
    auto* manager = window.findChild<TProjectManagerWidget*>();
    ASSERT_TRUE(manager);

    auto program = [&] {
        std::string text;
        main.GetUnitSource("Shop", text);
        return text;
    };
    // The name prompt answers with the name, after recording what it offered.
    std::string offered;
    auto typeName = [&](const std::string& name) {
        prompt.OnDialog = [&offered, name](IModalDialog& dialog) {
            auto* enter = dynamic_cast<TfrmEnterName*>(&dialog);
            if (!enter) return static_cast<int>(mrCancel);
            offered = enter->HeadTitle + "|" + enter->HeadText + "|" + enter->ItemName;
            enter->ItemName = name;
            return static_cast<int>(mrOk);
        };
    };
    auto run = [&](const char* action) {
        TCustomAction& a = main.Action(action);
        a.Update();
        ASSERT_TRUE(a.Enabled()) << action;
        a.Execute();
        settle();
    };
    // "Rename..." opens the tree's editor on the selected item; the user types.
    auto rename = [&](const std::string& item, const std::string& name) {
        TOrvelProjectFile* file = project.FindByName(item);
        ASSERT_TRUE(file) << item;
        manager->SelectFile(file);
        run("ActionProjectRenameUnit");
        QTreeWidgetItem* node = itemNamed(manager->Tree(), QString::fromStdString(file->Name()));
        ASSERT_TRUE(node) << item;
        node->setText(0, QString::fromStdString(name));
        settle();
    };
    auto lastMessage = [&]() -> std::string {
        return prompt.Messages.empty() ? std::string() : prompt.Messages.back().Caption + ": " + prompt.Messages.back().Text;
    };
    const std::string illegal = "New name contains illegal characters.\rValid character are limited to: "
                                "['A'..'Z', 'a'..'z', '0'..'9', '_', '.']";

    struct TCase {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    };
    const TCase cases[] = {
        {"New Unit Helper2",
         [&] {
             typeName("Helper2");
             run("ActionProjectNewUnit");
         },
         [&] {
             EXPECT_EQ(offered, "Unit name|Enter new unit name|Unit1");
             ASSERT_TRUE(project.FindByName("Helper2"));
             EXPECT_EQ(program().rfind("uses Basket, Shelf, Helper2;", 0), 0u) << program();
             EXPECT_EQ(main.Tabs()[static_cast<size_t>(main.TabIndex())], "Helper2");
         }},
        {"New Unit named as an open unit in other letter case",
         [&] {
             ASSERT_TRUE(main.GotoUnitLocation("Shelf", 1, 1, {}, false));
             typeName("shelf");
             run("ActionProjectNewUnit");
         },
         [&] {
             EXPECT_EQ(lastMessage(), "Unit name: A file with that name [shelf] already exists");
             std::string shelf;
             ASSERT_TRUE(main.GetUnitSource("Shelf", shelf));
             EXPECT_EQ(shelf.rfind("unit Shelf;", 0), 0u) << shelf; // the page keeps its text
             EXPECT_EQ(project.Files.Count(), 5);
         }},
        {"New Unit with a path",
         [&] {
             typeName("sub/Evil");
             run("ActionProjectNewUnit");
         },
         [&] {
             EXPECT_EQ(lastMessage(), "Unit name: " + illegal);
             EXPECT_FALSE(project.FindByName("sub/Evil"));
             EXPECT_EQ(project.Files.Count(), 5);
         }},
        {"Rename to a name with a blank", [&] { rename("Shelf", "A B"); },
         [&] {
             EXPECT_EQ(lastMessage(), "Rename conflict: " + illegal);
             EXPECT_TRUE(project.FindByName("Shelf"));
         }},
        {"Rename to another item's name in other letter case", [&] { rename("Shelf", "bASKET"); },
         [&] {
             EXPECT_EQ(lastMessage(), "Rename conflict: A file with that name [bASKET] already exists");
             EXPECT_EQ(project.FindByName("Shelf")->Name(), "Shelf");
         }},
        {"Rename to its own name in other letter case", [&] { rename("Basket", "BASKET"); },
         [&] {
             EXPECT_EQ(project.FindByName("basket")->Name(), "BASKET");
             EXPECT_EQ(program().rfind("uses BASKET, Shelf, Helper2;", 0), 0u) << program();
         }},
        {"Rename a script to a name with a path", [&] { rename("lib.js", "../lib.js"); },
         [&] {
             EXPECT_EQ(lastMessage(), "Rename conflict: " + illegal);
             EXPECT_TRUE(project.FindByName("lib.js"));
         }},
        {"Rename a script keeps its extension", [&] { rename("lib.js", "tools.txt"); },
         [&] {
             EXPECT_EQ(lastMessage(), "Rename conflict: " + illegal);
             EXPECT_TRUE(project.FindByName("lib.js"));
         }},
        {"Remove",
         [&] {
             manager->SelectFile(project.FindByName("Helper2"));
             prompt.Answers = {mrYes, mrNo};
             run("ActionProjectDeleteUnit");
         },
         [&] {
             EXPECT_TRUE(prompt.Asked("Are you sure you want to remove this unit?"));
             EXPECT_FALSE(project.FindByName("Helper2"));
             for (const std::string& tab : main.Tabs()) EXPECT_NE(tab, "Helper2");
             EXPECT_EQ(program().rfind("uses BASKET, Shelf;", 0), 0u) << program();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        c.check();
    }
    EXPECT_TRUE(main.BuildProject()) << ::testing::PrintToString(main.Services().Messages->GetMessageLines());
    window.close();
}
