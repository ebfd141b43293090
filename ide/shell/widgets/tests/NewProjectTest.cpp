// "New project..." driven offscreen as a user would: the dialog lists the
// shipped types, finds one by typing, makes the project, and the project
// saved under a chosen name builds with orvelbuild.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

#include "Orvel.Dialog.NewProject.h"
#include "Orvel.IDE.Generators.h"
#include "Orvel.IDE.MainWindow.h"
#include "OrvelTestSupport.h"

using namespace orvel;

namespace {

// Drives the new-project dialog offscreen through the main window's own action, and checks the
// picture, order and search rules behind its list. The window tests build their globals on the
// fixture's prompt and log, show the window, and put a handler in prompt.OnDialog that runs when
// the action opens the dialog. The handler queues its steps on a zero-delay timer before it enters
// the modal loop, so they run inside that loop and end it with a click, a key or a double click.
// The outcome is then read from the main form's project.
class NewProjectTest : public orveltest::AppFoldersTest {
protected:
    TScriptedPrompt prompt;
    TRecordingLog log;
};

QStringList names(QTreeWidget* tree) {
    QStringList list;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) list << tree->topLevelItem(i)->text(1);
    return list;
}

// A role that was never set also reads as 0 through toInt, the same number a visual type has.
std::vector<int> images(QTreeWidget* tree) {
    std::vector<int> list;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        list.push_back(tree->topLevelItem(i)->data(0, TfrmNewProjectDialog::ImageIndexRole).toInt());
    return list;
}

// Sets just the two fields the rules are tried with. The caller owns the result and must keep it
// alive while it uses a reference to it.
std::unique_ptr<TProjectGenerator> generator(const std::string& name, const std::string& category) {
    auto g = std::make_unique<TProjectGenerator>();
    g->Name = name;
    g->Category = category;
    return g;
}

} // namespace

TEST(NewProjectRules, PicturesOrderAndSearch) {
    // The category is matched in any case but the name is not: "Web Worker" in "library" gives 4,
    // while "web worker" in "Library" falls back to the plain library's 3. An empty category gives
    // 0.
    struct Case {
        const char* name;
        const char* category;
        int image;
    } cases[] = {
        {"Game", "Canvas", 1}, {"Tool", "CONSOLE", 2}, {"Lib", "Library", 3}, {"Web Worker", "library", 4},
        {"web worker", "Library", 3}, {"Board", "electronics", 5}, {"App", "Visual", 0}, {"None", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GeneratorImageIndex(*generator(c.name, c.category)), c.image) << c.name;
    // The categories differ only in case. A byte compare would put "Console" before "console" and
    // make the first check below true, so false both ways shows that case is ignored.
    auto pa = generator("beta", "Console"), pb = generator("Alpha", "console");
    TProjectGenerator &a = *pa, &b = *pb;
    EXPECT_FALSE(GeneratorLess(0, a, b)); // equal categories: no order between them
    EXPECT_FALSE(GeneratorLess(0, b, a));
    // The first argument picks the column: 0 compares categories, 1 names. Another number does not
    // fall back to the name, as the next check shows with the same pair.
    EXPECT_TRUE(GeneratorLess(1, b, a));
    EXPECT_FALSE(GeneratorLess(2, b, a));
    EXPECT_TRUE(GeneratorMatches("ALP", b));
    EXPECT_TRUE(GeneratorMatches("alphabet", b)); // over the shorter of the two
    EXPECT_FALSE(GeneratorMatches("be", b));
    // Over the shorter of the two, an empty text would compare no characters and match every name,
    // so it has to be refused on its own.
    EXPECT_FALSE(GeneratorMatches("", b));
}

TEST_F(NewProjectTest, TheDialogMakesAVisualApplicationThatBuilds) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();
    TfrmMain& main = window.Main();
    ASSERT_FALSE(main.Project());

    bool looked = false;
    prompt.OnDialog = [&](IModalDialog& d) {
        auto* dialog = dynamic_cast<TfrmNewProjectDialog*>(&d);
        // Some other modal dialog is cancelled without entering its loop, where no queued step
        // would be waiting to close it.
        if (!dialog) return int(mrCancel);
        int result = mrCancel;
        // Queued before ExecuteModal because that call blocks until the dialog closes. The
        // references captured here stay valid, as this frame waits inside that call.
        QTimer::singleShot(0, [&] {
            looked = true;
            QTreeWidget* tree = dialog->TreeProjects;
            EXPECT_EQ(dialog->windowTitle(), "New Project");
            EXPECT_EQ(dialog->LabelHeadTitle->text(), "Create a new project");
            EXPECT_EQ(tree->headerItem()->text(0), "Icon");
            EXPECT_EQ(tree->headerItem()->text(1), "Project Type");
            EXPECT_EQ(tree->header()->sectionSize(0), 36);
            QStringList listed = names(tree);
            // The list opens sorted by category, which leaves the two console types without an
            // order between them. Only rows 2 and 3 are therefore fixed, and the first two are
            // looked up in either order.
            EXPECT_EQ(listed.mid(2), (QStringList{"Espruino Program", "Visual Application"}));
            EXPECT_TRUE(listed.mid(0, 2).contains("Console Application")) << listed.join(",").toStdString();
            EXPECT_TRUE(listed.mid(0, 2).contains("Node.js Program")) << listed.join(",").toStdString();
            EXPECT_EQ(images(tree), (std::vector<int>{2, 2, 5, 0}));
            EXPECT_EQ(dialog->LabelDescription->text(), "Please select a project type");
            EXPECT_FALSE(dialog->ButtonOK->isEnabled());
            EXPECT_TRUE(dialog->ButtonOK->isDefault());
            // A header click sorts by name.
            emit tree->header()->sectionClicked(1);
            EXPECT_EQ(names(tree), (QStringList{"Console Application", "Espruino Program", "Node.js Program",
                                                "Visual Application"}));
            tree->setFocus();
            // Of the four names only "Visual Application" begins with these letters, so the search
            // has one possible answer.
            QTest::keyClicks(tree, "vis");
            ASSERT_TRUE(tree->currentItem());
            EXPECT_EQ(tree->currentItem()->text(1), "Visual Application");
            TProjectGenerator* visual = ProjectGenerators().FindByName("Visual Application");
            ASSERT_TRUE(visual);
            EXPECT_EQ(dialog->LabelDescription->text().toStdString(), visual->Description);
            EXPECT_TRUE(dialog->ButtonOK->isEnabled());
            // Nothing chosen shows the prompt again; the type chosen stays.
            tree->clearSelection();
            EXPECT_EQ(dialog->LabelDescription->text(), "Please select a project type");
            EXPECT_TRUE(dialog->ButtonOK->isEnabled());
            EXPECT_EQ(dialog->SelectedGenerator(), visual);
            dialog->ButtonOK->click();
        });
        result = d.ExecuteModal();
        return result;
    };
    ASSERT_TRUE(main.Action("ActionFileNewProject").Execute());
    // Execute returns after the dialog has closed. Without this flag, checks that never ran would
    // look like checks that passed.
    ASSERT_TRUE(looked);
    ASSERT_TRUE(main.Project());
    EXPECT_EQ(main.Project()->Name(), "Project 1");
    TOrvelProjectFile* program = main.Project()->FindByType(pftProject);
    TOrvelProjectFile* form = main.Project()->FindByType(pftForm);
    ASSERT_TRUE(program && form);
    const std::string source = main.Project()->GetSource(*program);
    const size_t uses = source.find("uses");
    ASSERT_NE(uses, std::string::npos) << source;
    // The search starts at "uses", so a mention of the form earlier in the source does not count.
    EXPECT_NE(source.find(form->Name(), uses), std::string::npos) << source;
    EXPECT_EQ(main.Tabs().back(), form->Name());

    // The scripted "Sav&e project as..." writes a project orvelbuild builds.
    const std::string file = tmp / "Made/Made.kproj";
    std::filesystem::create_directories(tmp / "Made");
    // Queued before the action runs, because the scripted prompt answers the file question from
    // this list.
    prompt.FileNames.push_back(file);
    ASSERT_TRUE(main.Action("ActionFileSaveProjectAs").Execute());
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string command = std::string("'") + ORVELBUILD + "' '" + file + "' '" + (tmp / "Made/out") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    window.close();
}

TEST_F(NewProjectTest, CancelAndEscKeepTheWindowWithoutAProject) {
    TGlobalValues globals({&prompt, &log, {}, {}});
    TMainWindowWidget window(globals, {});
    window.show();
    QApplication::processEvents();
    for (bool esc : {false, true}) {
        prompt.OnDialog = [&](IModalDialog& d) {
            auto* dialog = dynamic_cast<TfrmNewProjectDialog*>(&d);
            QTimer::singleShot(0, [&] {
                // A row is chosen first, so that cancelling is seen to drop a valid choice and not
                // just an empty one.
                dialog->TreeProjects->setCurrentItem(dialog->TreeProjects->topLevelItem(0));
                if (esc) QTest::keyClick(dialog, Qt::Key_Escape);
                else dialog->ButtonCancel->click();
            });
            return d.ExecuteModal();
        };
        ASSERT_TRUE(window.Main().Action("ActionFileNewProject").Execute());
        EXPECT_FALSE(window.Main().Project()) << esc;
    }
    // A double click on a row is OK.
    prompt.OnDialog = [&](IModalDialog& d) {
        auto* dialog = dynamic_cast<TfrmNewProjectDialog*>(&d);
        QTimer::singleShot(0, [&] {
            QTreeWidgetItem* row = dialog->TreeProjects->topLevelItem(0);
            dialog->TreeProjects->setCurrentItem(row);
            emit dialog->TreeProjects->itemDoubleClicked(row, 1);
        });
        return d.ExecuteModal();
    };
    ASSERT_TRUE(window.Main().Action("ActionFileNewProject").Execute());
    EXPECT_TRUE(window.Main().Project());
    window.close();
}
