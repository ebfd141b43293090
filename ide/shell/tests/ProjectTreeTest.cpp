// The project tree's commands without a window: new forms as files of
// their own, removal by item type, and items moved into files and back.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "MainWindowFixture.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.Dialog.EnterName.h"
#include "Orvel.Frame.ProjectManager.h"

using namespace shelltest;

namespace {

// Fixture for commands on the project tree. The order in a test matters: script the prompt, select
// an item when the command works on one, then run the command, because the questions are answered
// while it executes.
class ProjectTreeTest : public MainWindowTest {
protected:
    TFrameProjectManager& panel() { return *dynamic_cast<TFrameProjectManager*>(main->Services().ProjectManager); }
    // The name prompt's answer, then the answers of the questions after it.
    void typeName(const std::string& name, std::deque<int> then = {}) {
        // The handler stays installed after typeName returns and answers until another call
        // replaces it, so it copies the name and the queued answers instead of referring to the
        // parameters. The answers are put in place when the name dialog comes up, ready for the
        // questions that follow it. A dialog of another type is cancelled.
        prompt.OnDialog = [this, name, then](IModalDialog& dialog) {
            auto* enter = dynamic_cast<TfrmEnterName*>(&dialog);
            if (!enter) return static_cast<int>(mrCancel);
            enter->ItemName = name;
            prompt.Answers = then;
            return static_cast<int>(mrOk);
        };
    }
    // Update brings the enabled state up to date with the current selection before it is checked,
    // so a disabled command fails here by name and is not executed. ASSERT_TRUE returns from this
    // helper alone; the calling test carries on after a failure.
    void run(const char* name) {
        TCustomAction& a = main->Action(name);
        a.Update();
        ASSERT_TRUE(a.Enabled()) << name;
        a.Execute();
    }
    // A name the project does not hold fails here with the name in the message, before a null file
    // could reach the panel. As in run, the failure ends the helper and not the test.
    void select(const std::string& item) {
        TOrvelProjectFile* file = main->Project()->FindByName(item);
        ASSERT_TRUE(file) << item;
        panel().SelectFile(file);
    }
};

} // namespace

TEST_F(ProjectTreeTest, NewFormsAreFilesOfTheirOwnAutoCreatedInOrderAndAnExistingFileIsKeptUnlessAllowed) {
    installTestPackage(data(""));
    start();
    // The test turns this on before it adds anything, as it expects new forms to become .pas files
    // beside the project file.
    globals->Preferences().IDE.ExternalItems = true;
    std::string file = projectFile();
    std::string folder = ExtractFilePath(file);
    // The file exists on disk but is not an item of the project, so the name Form1 is free in the
    // tree and the clash is with the file alone.
    writeFile(folder + "Form1.pas", "unit Form1; // mine");
    main->OpenProject(file);
    ASSERT_TRUE(main->Project());

    // Refused: the file stays and nothing is added.
    typeName("Form1", {mrNo});
    run("ActionProjectNewForm");
    EXPECT_TRUE(prompt.Asked("Backup and overwrite existing file?"));
    EXPECT_FALSE(main->Project()->FindByName("Form1"));
    EXPECT_EQ(readFile(folder + "Form1.pas"), "unit Form1; // mine");

    // The same name again, now with permission: the old text must turn up in Form1.bak, and
    // Form1.pas becomes the new item's file.
    typeName("Form1", {mrYes});
    run("ActionProjectNewForm");
    TOrvelProjectFile* first = main->Project()->FindByName("Form1");
    ASSERT_TRUE(first) << ::testing::PrintToString(prompt.Log) << ::testing::PrintToString(log.Lines);
    EXPECT_EQ(first->FileName(), "Form1.pas");
    EXPECT_EQ(readFile(folder + "Form1.bak"), "unit Form1; // mine");
    ASSERT_TRUE(first->Form());
    EXPECT_TRUE(first->Form()->AutoCreate.IsAutoCreate);
    // Kept as a base instead of comparing with a fixed number, so the check on Form2 does not
    // depend on which forms the test project already has.
    int order = first->Form()->AutoCreate.Order;
    // The new form's page must have become the active one. The cast is there because the index is
    // signed and the tab list takes an unsigned one.
    EXPECT_EQ(main->Tabs()[static_cast<size_t>(main->TabIndex())], "Form1");

    typeName("Form2");
    run("ActionProjectNewForm");
    TOrvelProjectFile* second = main->Project()->FindByName("Form2");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Form()->AutoCreate.Order, order + 1);

    // A name with a path adds nothing.
    typeName("../Form3");
    run("ActionProjectNewForm");
    EXPECT_FALSE(main->Project()->FindByName("../Form3"));
    EXPECT_TRUE(prompt.Asked("New name contains illegal characters."));
}

TEST_F(ProjectTreeTest, RemoveAsksByTypeAndTheStyleSheetTakesTheCustomThemeWithIt) {
    start();
    // A project with the main program and one item of each type under test. The program's clause
    // names Tools alone, so removing that unit has to change the program text as well.
    std::string file = tmp / "projects/Web/Web.kproj";
    writeFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" subversion=\"0\">"
                    "<Name>Web</Name><Files>"
                    "<File type=\"main\"><Name>Web</Name><Source><![CDATA[uses Tools;]]></Source></File>"
                    "<File type=\"unit\"><Name>Tools</Name><Source><![CDATA[unit Tools;]]></Source></File>"
                    "<File type=\"css\"><Name>app.css</Name><Source><![CDATA[body{}]]></Source></File>"
                    "<File type=\"html\"><Name>page.html</Name><Source><![CDATA[<p>]]></Source></File>"
                    "<File type=\"javascript\"><Name>lib.js</Name><Source><![CDATA[var a;]]></Source></File>"
                    "</Files></Project></ORVEL>");
    main->OpenProject(file);
    ASSERT_TRUE(main->Project());
    // Switched on by hand so that the check after the loop can show the flag being cleared along
    // with app.css.
    main->Project()->Options.Linker.CustomTheme = true;

    // The question depends on the item's type: style sheets and pages have wording of their own,
    // while a script such as lib.js is called a unit, just like Tools.
    const struct {
        const char* item;
        const char* question;
    } cases[] = {
        {"app.css", "Are you sure you want to remove this CSS file?"},
        {"page.html", "Are you sure you want to remove this HTML file?"},
        {"lib.js", "Are you sure you want to remove this unit?"},
        {"Tools", "Are you sure you want to remove this unit?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        select(c.item);
        // No keeps the item.
        prompt.Answers = {mrNo};
        run("ActionProjectDeleteUnit");
        EXPECT_TRUE(prompt.Asked(c.question));
        EXPECT_TRUE(main->Project()->FindByName(c.item));
        // Selected afresh, so the second run does not rely on what the refused removal left
        // selected.
        select(c.item);
        prompt.Answers = {mrYes};
        run("ActionProjectDeleteUnit");
        EXPECT_FALSE(main->Project()->FindByName(c.item));
    }
    EXPECT_FALSE(main->Project()->Options.Linker.CustomTheme);
    std::string program;
    // The program text comes back through the second argument, and the return value tells whether
    // there was any to fetch.
    ASSERT_TRUE(main->GetProjectSource(main->Project()->FindByType(pftProject), program));
    // The last unit leaves "//uses" where the clause was.
    EXPECT_EQ(program, "//uses");
}

TEST_F(ProjectTreeTest, AnItemMovesIntoAFileOfItsOwnAndBack) {
    start();
    std::string file = projectFile();
    main->OpenProject(file);
    select("Stored");
    run("ActionProjectMakeExternal");
    EXPECT_EQ(main->Project()->FindByName("Stored")->FileName(), "Stored.pas");
    // Update and Enabled are called directly here because run would report the disabled command as
    // a failure. An item that already has its own file cannot be made external again.
    main->Action("ActionProjectMakeExternal").Update();
    EXPECT_FALSE(main->Action("ActionProjectMakeExternal").Enabled());
    run("ActionProjectMakeInternal");
    EXPECT_FALSE(main->Project()->FindByName("Stored")->IsExternal());
}
