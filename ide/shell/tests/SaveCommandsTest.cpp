// "&Save", "Save &as..." and Ctrl+S on the main window: what a page and its
// project write, and the item a chosen name renames.
#include <gtest/gtest.h>

#include <filesystem>

#include "MainWindowFixture.h"
#include "Orvel.Common.FileUtils.h"

using namespace shelltest;

namespace {

// Fixture for the save commands. Its project is a real file below the temporary folder, so a test
// can read back what a save wrote.
class SaveCommandsTest : public MainWindowTest {
protected:
    // A project with the unit Unit1, opened with Unit1's page active.
    FakeTextPage* openUnit1() {
        std::string file = tmp / "projects/Demo/Demo.kproj";
        writeFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project version=\"2\" subversion=\"0\">"
                        "<Name>Demo</Name><Files>"
                        "<File type=\"main\"><Name>Demo</Name><Source><![CDATA[uses Unit1;]]></Source></File>"
                        "<File type=\"unit\"><Name>Unit1</Name><Source><![CDATA[unit Unit1;]]></Source></File>"
                        "</Files></Project></ORVEL>");
        // Opening the project comes first, then the page of Unit1, then its tab: the frame
        // returned is that of the active page, so it is Unit1's only once the tab is selected.
        main->OpenProject(file);
        TOrvelProjectFile* unit = main->Project()->FindByName("Unit1");
        main->SelectTab(main->OpenProjectFilePage(unit));
        return zod::As<FakeTextPage>(main->ActivePage()->Frame);
    }
    // Idle gives the window the chance to refresh its actions; without it the state read here
    // could date from before the last edit.
    bool enabled(const char* name) {
        main->Idle();
        return main->Action(name).Enabled();
    }
};

} // namespace

TEST_F(SaveCommandsTest, CtrlSSavesTheChangedPageWithItsProjectElseTheProject) {
    start();
    EXPECT_FALSE(enabled("ActionFileSave")); // the welcome page
    FakeTextPage* page = openUnit1();
    ASSERT_TRUE(page);
    const std::string file = main->Project()->FileName;
    EXPECT_FALSE(enabled("ActionFileSave"));
    // Changing the source is what marks the page as modified and so enables the command.
    page->SetSource("unit Unit1; // changed");
    EXPECT_TRUE(enabled("ActionFileSave"));
    EXPECT_TRUE(main->DispatchShortCut(ShortCutOf('S', scCtrl)));
    EXPECT_FALSE(page->GetModified());
    // Unit1 has its source inside the project file, so the saved change is looked for there and
    // not in a .pas file.
    EXPECT_NE(readFile(file).find("// changed"), std::string::npos);
    EXPECT_FALSE(main->Project()->Modified());

    // No changed page, a modified project: Ctrl+S saves the project.
    main->Project()->SetName("Renamed");
    main->Project()->Changed();
    // The Save command looks at the page and stays disabled, yet the shortcut below is still
    // handled: it falls through to the project.
    EXPECT_FALSE(enabled("ActionFileSave"));
    EXPECT_TRUE(main->DispatchShortCut(ShortCutOf('S', scCtrl)));
    EXPECT_FALSE(main->Project()->Modified());
    EXPECT_FALSE(prompt.Asked("file:")) << ::testing::PrintToString(prompt.Log);
}

TEST_F(SaveCommandsTest, SaveOfANeverSavedProjectsItemAsksForTheProjectsFile) {
    start();
    TProjectGenerator console;
    console.LoadFromFile(ORVEL_SHIPPED_DIR "/Repository/ConsoleApplication.kpg");
    // A project fresh from a generator has no file yet, which is why saving one of its items has
    // to ask where the project goes.
    main->NewProject(&console);
    ASSERT_TRUE(main->ActiveSourceFrame());
    main->ActiveSourceFrame()->SetSource("program changed;");
    const std::string file = tmp / "projects/Made/Made.kproj";
    std::filesystem::create_directories(tmp / "projects/Made");
    // Queued before the command runs, since the file dialog takes its answer during Execute.
    prompt.FileNames.push_back(file);
    ASSERT_TRUE(main->Action("ActionFileSave").Execute());
    EXPECT_TRUE(prompt.Asked("file: Save project as"));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(main->Project()->FileName, file);
}

TEST_F(SaveCommandsTest, SaveAsRenamesAProjectItemAndSavesAFileElsewhere) {
    start();
    openUnit1();
    // The folder and the spaces go, and so does .pas, while other extensions stay with their case:
    // "/x/My Unit.pas" gives MyUnit, "Page .HTML" gives Page.HTML.
    struct Case {
        const char* chosen;
        const char* name;
    } names[] = {{"/x/My Unit.pas", "MyUnit"}, {"dir/a b.js", "ab.js"}, {"Page .HTML", "Page.HTML"}, {"Plain", "Plain"}};
    for (const Case& c : names) EXPECT_EQ(SaveAsItemName(c.chosen), c.name) << c.chosen;

    // The chosen name has a space, so the item becomes MyUnit by the rule above. The rename must
    // also reach the program, whose clause goes from "uses Unit1;" to "uses MyUnit;".
    prompt.FileNames.push_back(tmp / "projects/Demo/My Unit.pas");
    ASSERT_TRUE(main->Action("ActionFileSaveAs").Execute());
    ASSERT_EQ(prompt.Log.back(), "file: Save as");
    EXPECT_TRUE(main->Project()->FindByName("MyUnit"));
    EXPECT_FALSE(main->Project()->FindByName("Unit1"));
    EXPECT_EQ(main->Project()->GetSource(*main->Project()->FindByType(pftProject)), "uses MyUnit;");

    // A file outside the project is written under the chosen name.
    FakeTextPage* text = openText("notes.css", "p{}");
    // The page is found through its frame, because Save as works on the active page and that must
    // be this one.
    main->SelectTab(main->GetPageInfoList()->FindByFrame(text)->TabIndex);
    text->SetSource("p{color:red}");
    const std::string target = tmp / "files/other.css";
    prompt.FileNames.push_back(target);
    ASSERT_TRUE(main->Action("ActionFileSaveAs").Execute());
    EXPECT_EQ(readFile(target), "p{color:red}");
    // The page now belongs to the new file and counts as unmodified.
    EXPECT_EQ(text->FileName, target);
    EXPECT_FALSE(text->GetModified());
}
