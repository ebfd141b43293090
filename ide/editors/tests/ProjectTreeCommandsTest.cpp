// The project tree's commands through the window's actions, in the shown
// window with its editor pages: new units, renames and removal, with the
// names an item may not take.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include <QClipboard>
#include <QGuiApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The project starts with four items: the program, two units and a script. Both units are empty
// and the program only names them in its uses clause, so units can come, go and change names
// without breaking the build.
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

using editortest::itemNamed;

// Handling one event may post another, so several rounds are run before a check looks at the
// outcome.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

} // namespace

// Runs a table of cases in one window. The project is not reset between them, so their order
// matters: Helper2, added by the first case, is counted by later ones and removed by the last, and
// Basket stays BASKET once it is renamed.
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

    // Reads the source anew at each call. If it cannot be read the text is empty, and the checks
    // on its beginning fail.
    auto program = [&] {
        std::string text;
        main.GetUnitSource("Shop", text);
        return text;
    };
    // The name prompt answers with the name, after recording what it offered.
    std::string offered;
    // Only sets the handler; the dialog comes up later, while the action runs. The name is
    // therefore captured by value, as the parameter is gone by then. A dialog of another kind is
    // cancelled.
    auto typeName = [&](const std::string& name) {
        prompt.OnDialog = [&offered, name](IModalDialog& dialog) {
            auto* enter = dynamic_cast<TfrmEnterName*>(&dialog);
            if (!enter) return static_cast<int>(mrCancel);
            // What the dialog offered is recorded before its name is overwritten, giving for
            // example "Unit name|Enter new unit name|Unit1".
            offered = enter->HeadTitle + "|" + enter->HeadText + "|" + enter->ItemName;
            enter->ItemName = name;
            return static_cast<int>(mrOk);
        };
    };
    // The action is updated first, so that its enabled state fits the current selection. A failed
    // assertion leaves only this lambda, not the test, and the case's check still runs.
    auto run = [&](const char* action) {
        TCustomAction& a = main.Action(action);
        a.Update();
        ASSERT_TRUE(a.Enabled()) << action;
        a.Execute();
        settle();
    };
    // "Rename..." opens the tree's editor on the selected item; the user types.
    auto rename = [&](const std::string& item, const std::string& name) {
        // The command works on the tree's selection, so the file is selected before the action
        // runs. The item is then looked up by the name the project holds, not by the spelling
        // passed in.
        TOrvelProjectFile* file = project.FindByName(item);
        ASSERT_TRUE(file) << item;
        manager->SelectFile(file);
        run("ActionProjectRenameUnit");
        QTreeWidgetItem* node = itemNamed(manager->Tree(), QString::fromStdString(file->Name()));
        ASSERT_TRUE(node) << item;
        node->setText(0, QString::fromStdString(name));
        settle();
    };
    // Gives the newest message as caption and text, or an empty string if there was none. The list
    // is not cleared between the cases.
    auto lastMessage = [&]() -> std::string {
        return prompt.Messages.empty() ? std::string() : prompt.Messages.back().Caption + ": " + prompt.Messages.back().Text;
    };
    // Shared by the cases that expect a refusal; the caption before it tells whether the new
    // unit's prompt or a rename refused the name.
    const std::string illegal = "New name contains illegal characters.\rValid character are limited to: "
                                "['A'..'Z', 'a'..'z', '0'..'9', '_', '.']";

    // The functions capture the test's locals by reference, so the table can be used only while
    // those are alive.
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
             // Shelf is opened first, so that there is a page whose text a wrongly accepted
             // "shelf" could overwrite.
             ASSERT_TRUE(main.GotoUnitLocation("Shelf", 1, 1, {}, false));
             typeName("shelf");
             run("ActionProjectNewUnit");
         },
         [&] {
             // The message quotes the name as it was typed, not as the project spells it.
             EXPECT_EQ(lastMessage(), "Unit name: A file with that name [shelf] already exists");
             std::string shelf;
             ASSERT_TRUE(main.GetUnitSource("Shelf", shelf));
             EXPECT_EQ(shelf.rfind("unit Shelf;", 0), 0u) << shelf; // the page keeps its text
             // The four items of the fixture and Helper2 make five; a refused unit adds none.
             EXPECT_EQ(project.Files.Count(), 5);
         }},
        {"New Unit with a path",
         [&] {
             // The slash is not among the permitted characters, so no item can be named into
             // another folder.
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
             // The search by name ignores letter case, so the exact spelling has to be compared
             // separately.
             EXPECT_EQ(project.FindByName("Shelf")->Name(), "Shelf");
         }},
        {"Rename to its own name in other letter case", [&] { rename("Basket", "BASKET"); },
         [&] {
             // An item does not clash with itself: a change of letter case alone is accepted, and
             // the uses clause takes over the new spelling.
             EXPECT_EQ(project.FindByName("basket")->Name(), "BASKET");
             EXPECT_EQ(program().rfind("uses BASKET, Shelf, Helper2;", 0), 0u) << program();
         }},
        {"Rename a script to a name with a path", [&] { rename("lib.js", "../lib.js"); },
         [&] {
             // Dots are permitted, so it is the slash in "../lib.js" that gets this name refused.
             EXPECT_EQ(lastMessage(), "Rename conflict: " + illegal);
             EXPECT_TRUE(project.FindByName("lib.js"));
         }},
        {"Rename a script keeps its extension", [&] { rename("lib.js", "tools.txt"); },
         [&] {
             // Every character of "tools.txt" is permitted, yet the name is refused with the same
             // message, because it would change the script's extension from .js to .txt.
             EXPECT_EQ(lastMessage(), "Rename conflict: " + illegal);
             EXPECT_TRUE(project.FindByName("lib.js"));
         }},
        {"Remove",
         [&] {
             manager->SelectFile(project.FindByName("Helper2"));
             // The answers are queued beforehand because the questions come up while the action
             // runs. Yes comes first, for the removal itself.
             prompt.Answers = {mrYes, mrNo};
             run("ActionProjectDeleteUnit");
         },
         [&] {
             EXPECT_TRUE(prompt.Asked("Are you sure you want to remove this unit?"));
             EXPECT_FALSE(project.FindByName("Helper2"));
             for (const std::string& tab : main.Tabs()) EXPECT_NE(tab, "Helper2");
             // The clause loses Helper2 and keeps BASKET from the earlier rename.
             EXPECT_EQ(program().rfind("uses BASKET, Shelf;", 0), 0u) << program();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        c.check();
    }
    // After all the accepted and refused commands the sources still have to fit together.
    EXPECT_TRUE(main.BuildProject()) << ::testing::PrintToString(main.Services().Messages->GetMessageLines());
    window.close();
}

namespace {

// Answers the next file dialog with the chosen files.
class TFilePrompt : public TScriptedPrompt {
public:
    std::vector<std::string> Chosen;
    // Each choice serves one dialog. With nothing chosen the dialog counts as cancelled; otherwise
    // the files are handed over and the list is emptied, so that a second, unexpected dialog gets
    // nothing. The base is still called first, but its result is not used.
    bool PromptForFileName(TFileDialogRequest& request) override {
        TScriptedPrompt::PromptForFileName(request);
        if (Chosen.empty()) return false;
        request.FileNames = std::move(Chosen);
        request.FileName = request.FileNames.front();
        // A vector that was moved from is left in an unspecified state, so it is cleared
        // explicitly; the emptiness test above depends on it.
        Chosen.clear();
        return true;
    }
};

// A file manager first on PATH that writes its arguments, one a line.
std::string fakeOpener(const std::filesystem::path& folder) {
    std::filesystem::path script = folder / "bin/xdg-open";
    // The arguments are written to a second file that is then renamed, so whoever waits for the
    // record never finds it half written. The quoted "$@" keeps a path with blanks on one line.
    orveltest::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                     (folder / "opened.tmp").string() + "\"\nmv \"" + (folder / "opened.tmp").string() +
                                     "\" \"" + (folder / "opened").string() + "\"\n");
    // Without the right to execute, the search along PATH would pass the script over.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return (folder / "opened").string();
}

// What the fake file manager was handed, once it ran.
std::vector<std::string> openedWith(const std::string& record) {
    // The program runs on its own, so its record is awaited for up to 500 rounds of 10 ms, about
    // five seconds, while events go on being handled. If it never appears, the result is an empty
    // list.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
        QApplication::processEvents();
        usleep(10000);
    }
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The record is removed so that the next call waits for a new run and does not read the old
    // one.
    std::filesystem::remove(record);
    return lines;
}

} // namespace

TEST_F(ProjectTreeCommandsTest, SourcesResourcesNamesAndDropsJoinTheProjectInsideItsFolder) {
    std::string record = fakeOpener(std::filesystem::path(tmp / "fm"));
    const char* path = std::getenv("PATH");
    // The value is copied before PATH is changed, as setenv may invalidate the pointer that getenv
    // returned.
    std::string oldPath = path ? path : "";
    // The fake's folder goes in front, and the old path stays behind it so that the script still
    // finds mv.
    setenv("PATH", ((tmp / "fm/bin") + ":" + oldPath).c_str(), 1);
    orveltest::writeFile(tmp / "Shop/lib/Inside.pas", "unit Inside;\n\ninterface\n\nimplementation\n\nend.");
    // Beside the project folder, with a name that begins like it.
    orveltest::writeFile(tmp / "Shop2/Outside.pas", "unit Outside;\n\ninterface\n\nimplementation\n\nend.");
    orveltest::writeFile(tmp / "media/beep.mp3", "ID3-sound");
    orveltest::writeFile(tmp / "media/dropped.png", "PNG-picture");
    orveltest::writeFile(tmp / "Other/Other.kproj", R"(<?xml version="1.0" encoding="utf-8"?>
<ORVEL><Project version="2" subversion="0"><Name>Other</Name><Files>
<File type="main"><Name>Other</Name><Source><![CDATA[var x := 1;]]></Source></File>
</Files></Project></ORVEL>)");

    // Kept outside the block, because the copy's removal is checked after the window is gone.
    std::string viewedCopy;
    {
        // Takes the place of the fixture's own prompt here. Declared before the window and the
        // wiring, it outlives both.
        TFilePrompt files;
        TGlobalValues globals({&files, &log, {}, {}});
        TMainWindowWidget window(globals, {tmp / "Shop/Shop.kproj"});
        TEditorWiring wiring(window, globals, files);
        wiringRef = &wiring;
        window.show();
        settle();
        TfrmMain& main = window.Main();
        ASSERT_TRUE(main.Project());
        auto* manager = window.findChild<TProjectManagerWidget*>();
        ASSERT_TRUE(manager);
        // A function and not a reference, because later cases open another project in the same
        // window and a reference taken here would stay with the first one.
        auto project = [&]() -> TIDEProject& { return *main.Project(); };
        auto program = [&] {
            std::string text;
            main.GetUnitSource(project().Name(), text);
            return text;
        };
        auto run = [&](const char* action) {
            TCustomAction& a = main.Action(action);
            a.Update();
            ASSERT_TRUE(a.Enabled()) << action;
            a.Execute();
            settle();
        };

        struct TCase {
            const char* what;
            std::function<void()> act;
            std::function<void()> check;
        };
        // These cases also build on one another: they work in Shop, the window drop then opens
        // Other, and the tree drop goes back to Shop.
        const TCase cases[] = {
            {"Add External Source from below the project folder",
             [&] {
                 manager->SelectFile(project().FindByName("Basket"));
                 // Emptied so that the check for messages covers this case alone.
                 files.Log.clear();
                 files.Chosen = {(tmp / "Shop/lib/Inside.pas")};
                 run("ActionProjectAddSource");
             },
             [&] {
                 TOrvelProjectFile* inside = project().FindByName("Inside");
                 ASSERT_TRUE(inside);
                 // A file already below the project folder is not copied; it is recorded by its
                 // path relative to that folder.
                 EXPECT_EQ(inside->FileName(), "lib/Inside.pas");
                 EXPECT_TRUE(std::filesystem::exists(tmp / "Shop/lib/Inside.pas"));
                 EXPECT_FALSE(files.Asked("message:")) << ::testing::PrintToString(files.Log);
                 EXPECT_NE(program().find("Inside"), std::string::npos) << program();
             }},
            {"Add External Source from outside: the copy question, cancelled",
             [&] {
                 files.Answers = {mrCancel};
                 files.Chosen = {(tmp / "Shop2/Outside.pas")};
                 run("ActionProjectAddSource");
             },
             [&] {
                 // "Shop2" begins with "Shop", so a plain comparison of the two paths' beginnings
                 // would take this file for one inside the project.
                 EXPECT_TRUE(files.Asked("lies outside the project folder"));
                 EXPECT_FALSE(project().FindByName("Outside"));
             }},
            {"Add External Source from outside: copied in",
             [&] {
                 files.Answers = {mrYes};
                 files.Chosen = {(tmp / "Shop2/Outside.pas")};
                 run("ActionProjectAddSource");
             },
             [&] {
                 TOrvelProjectFile* outside = project().FindByName("Outside");
                 ASSERT_TRUE(outside);
                 // The bare file name shows that the project now refers to the copy in its own
                 // folder, not to the file in Shop2.
                 EXPECT_EQ(outside->FileName(), "Outside.pas");
                 EXPECT_TRUE(std::filesystem::exists(tmp / "Shop/Outside.pas"));
             }},
            {"Copy Name",
             [&] {
                 manager->SelectFile(project().FindByName("Shelf"));
                 run("ActionProjectCopyName");
             },
             [&] { EXPECT_EQ(QGuiApplication::clipboard()->text(), "Shelf"); }},
            {"New Script",
             [&] { run("ActionProjectNewJScript"); },
             [&] {
                 // No name is asked for; the script gets a generated one and its page becomes
                 // active.
                 ASSERT_TRUE(project().FindByName("JS1"));
                 EXPECT_EQ(main.Tabs()[static_cast<size_t>(main.TabIndex())], "JS1");
             }},
            {"Show Files hands the folder as one argument",
             [&] { run("ActionShowFiles"); },
             [&] {
                 // The expected list has a single element, so a folder path split at a blank or
                 // passed with extra arguments would fail.
                 EXPECT_EQ(openedWith(record),
                           std::vector<std::string>{project().GetProjectPath()});
             }},
            {"A sound dropped on the tree joins as a resource; View Source opens a private copy",
             [&] {
                 manager->DropFiles({(tmp / "media/beep.mp3")});
                 settle();
                 // View Source works on the selected item, so the new resource is selected first.
                 manager->SelectFile(project().FindByName("beep.mp3"));
                 run("ActionProjectViewSource");
             },
             [&] {
                 ASSERT_TRUE(project().FindByName("beep.mp3"));
                 std::vector<std::string> opened = openedWith(record);
                 ASSERT_EQ(opened.size(), 1u);
                 viewedCopy = opened[0];
                 EXPECT_EQ(orveltest::readFile(opened[0]), "ID3-sound");
                 // The mask keeps all the permission bits, so the copy must have exactly read and
                 // write for its owner and nothing for group or others.
                 EXPECT_EQ(std::filesystem::status(opened[0]).permissions() & std::filesystem::perms::all,
                           std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
             }},
            {"A project and a picture dropped on the window: the project opens, the picture is ignored",
             [&] {
                 ASSERT_TRUE(main.CanDropFiles({(tmp / "Other/Other.kproj"), (tmp / "media/dropped.png")}));
                 main.DropFiles({(tmp / "Other/Other.kproj"), (tmp / "media/dropped.png")});
                 settle();
             },
             [&] {
                 EXPECT_EQ(project().Name(), "Other");
                 // Dropped on the window, the picture joins neither the old project nor the new
                 // one; the next case drops the same picture on the tree, where it does join.
                 EXPECT_FALSE(project().FindByName("dropped.png"));
             }},
            {"The same dropped on the tree: the project opens and the picture joins it",
             [&] {
                 manager->DropFiles({(tmp / "Shop/Shop.kproj"), (tmp / "media/dropped.png")});
                 settle();
             },
             [&] {
                 // The project is opened before the picture is added, so the picture ends up in
                 // Shop and not in Other, which was open until then.
                 EXPECT_EQ(project().Name(), "Shop");
                 EXPECT_TRUE(project().FindByName("dropped.png"));
             }},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.what);
            c.act();
            c.check();
        }
        // The environment belongs to the whole process, so the old path is put back before later
        // tests run.
        setenv("PATH", oldPath.c_str(), 1);
        window.close();
        wiringRef = nullptr;
    }
    // The viewed copy goes with the window.
    EXPECT_FALSE(viewedCopy.empty());
    // The copy was there when its content was read above, so its absence now shows that it was
    // deleted by the time the window was destroyed.
    EXPECT_FALSE(std::filesystem::exists(viewedCopy));
}
