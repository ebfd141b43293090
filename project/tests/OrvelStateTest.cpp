/*
 * Checks how the open pages of an IDE become a project state file and come back, and how leave to
 * run build scripts is tied to that file. The first two tests go through real files in a temporary
 * folder: one saves pages, compares the XML text and loads it again, the other loads hand-written
 * XML with missing or unreadable values. The last test follows one approval through a save, script
 * edits and a change of user configuration folder, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include "Orvel.IDE.State.h"
#include "Orvel.Project.h"
#include "OrvelTestSupport.h"

using namespace orvel;
using orveltest::AppFoldersTest;
using orveltest::errorOf;
using orveltest::readFile;
using orveltest::TempFolder;
using orveltest::writeFile;

namespace {


// Breakpoints as the debugger keeps them: here one line number.
struct TBreakpoints : IBreakpointStore {
    std::string lines;
    // Load and save must agree on the same child and attribute names, or the string would not
    // survive the round trip.
    void LoadFromXml(pugi::xml_node node) override { lines = GetAttrText(node.child("bkpt"), "lines"); }
    void SaveToXml(pugi::xml_node node) override { SetAttrText(node.append_child("bkpt"), "lines", lines); }
};

} // namespace

TEST(SavedState, WrittenFromTheOpenPagesAndReadBack) {
    TempFolder tmp;
    const std::string dsk = tmp / "Shop.dsk";
    writeFile(tmp / "units/Basket.pas", "unit Basket;");
    auto page = [](int index, const char* unit, bool editor) {
        TIDEPageState p;
        p.PageIndex = index;
        p.UnitName = unit;
        p.IsSourceEditor = editor;
        return p;
    };
    // The pages are deliberately out of order. Saving sorts them by PageIndex and drops the one
    // that is not a source editor, so 2, 0, 1, 3 becomes the tabs Main, Basket, Form1.
    std::vector<TIDEPageState> pages{page(2, "Basket", true), page(0, "", false), page(1, "Main", true),
                                     page(3, "Form1", true)};
    pages[0].FileName = tmp / "units/Basket.pas";
    pages[0].TopLine = 10;
    pages[0].Column = 3;
    pages[0].Row = 14;
    // The values are id, x, y. Bookmarks come out sorted by id, and id 12 is not written, which
    // leaves 3 and 7.
    pages[0].Bookmarks = {{7, 1, 30}, {3, 5, 12}, {12, 1, 1}};
    pages[2].Active = true;
    pages[3].IsDesigner = true;
    pages[3].FileName = tmp.path() + "/../elsewhere/Form1.pas"; // outside the project folder
    pages[3].SplitView = true;
    pages[3].SplitRatio = 0.25;
    TBreakpoints breakpoints;
    breakpoints.lines = "12,40";
    TIDEProjectSavedState::SaveState(dsk, pages, &breakpoints);

    std::string xml = readFile(dsk);
    // Main has no FileName, so its tab carries no fullname. The other paths are stored relative to
    // the state file's folder, with "../" for a file outside it.
    EXPECT_NE(xml.find("<ORVEL>\n  <state>\n    <editor>\n"
                       "      <tab filename=\"Main\" topline=\"1\" col=\"1\" row=\"1\" />\n"
                       "      <tab filename=\"Basket\" fullname=\"units/Basket.pas\" topline=\"10\" col=\"3\" row=\"14\">\n"
                       "        <bookmark id=\"3\" x=\"5\" y=\"12\" />\n"
                       "        <bookmark id=\"7\" x=\"1\" y=\"30\" />\n"
                       "      </tab>\n"
                       "      <tab filename=\"Form1\" fullname=\"../elsewhere/Form1.pas\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("splitview=\"1\" splitter=\"0.25\" />\n      <activetab>Main</activetab>\n"
                       "      <breakpoints>\n        <bkpt lines=\"12,40\" />"),
              std::string::npos)
        << xml;

    TIDEProjectSavedState state;
    TBreakpoints loaded;
    // The store has to be attached before the load, since loading is what hands it the breakpoints
    // node.
    state.Editor.Breakpoints = &loaded;
    ASSERT_TRUE(state.LoadFromFileIfExists(dsk));
    ASSERT_EQ(state.Editor.Tabs.size(), 3u);
    const TIDEEditorTabState& basket = *state.Editor.Tabs[1];
    EXPECT_EQ(basket.FullName, tmp / "units/Basket.pas");
    EXPECT_EQ(basket.Bookmarks, (std::vector<TIDEBookmarkInfo>{{3, 5, 12}, {7, 1, 30}}));
    // Loading makes the path absolute again and folds the "..", so the result starts at the parent
    // of the temporary folder.
    EXPECT_EQ(state.Editor.Tabs[2]->FullName,
              std::filesystem::path(tmp.path()).parent_path().string() + "/elsewhere/Form1.pas");
    EXPECT_TRUE(state.Editor.Tabs[2]->SplitView);
    EXPECT_DOUBLE_EQ(state.Editor.Tabs[2]->Splitter, 0.25);
    EXPECT_EQ(state.Editor.ActiveTab, "Main");
    EXPECT_EQ(loaded.lines, "12,40");

    // Loads, saves and loads back equal.
    state.SaveToFile(tmp / "again.dsk");
    // An exact text comparison also catches changes in order, defaults or relative paths. The copy
    // lies in the same folder, so the relative paths stay the same.
    EXPECT_EQ(readFile(tmp / "again.dsk"), xml);
    // A missing file is an ordinary result, reported as false and not as an exception.
    EXPECT_FALSE(state.LoadFromFileIfExists(tmp / "none.dsk"));
}

TEST(SavedState, DamagedEntriesAndOtherSystemsPaths) {
    TempFolder tmp;
    writeFile(tmp / "Source/Main.pas", "program Main;");
    writeFile(tmp / "p.dsk", R"(<ORVEL><state><editor>
        <tab filename="Main" fullname="source\MAIN.pas" topline="x" col="-3">
          <bookmark id="1" y="4"/><bookmark id="2" x="0" y="9"/><bookmark id="-1" x="1" y="1"/>
        </tab>
        <tab filename="Other" splitter="wide"/>
      </editor></state></ORVEL>)");
    TIDEProjectSavedState state;
    ASSERT_TRUE(state.LoadFromFileIfExists(tmp / "p.dsk"));
    ASSERT_EQ(state.Editor.Tabs.size(), 2u);
    const TIDEEditorTabState& main = *state.Editor.Tabs[0];
    EXPECT_EQ(main.FullName, tmp / "Source/Main.pas"); // "\" and another letter case
    // The unreadable "x" falls back to 1, while col="-3" is a valid number and is kept without a
    // range check.
    EXPECT_EQ(main.TopLine, 1);
    EXPECT_EQ(main.Column, -3);
    // Bookmark 1 lacks x and bookmark -1 has a negative id, so both are dropped. An x of 0 is
    // present and therefore valid.
    EXPECT_EQ(main.Bookmarks, (std::vector<TIDEBookmarkInfo>{{2, 0, 9}}));
    // "wide" is no number, so the splitter takes its default of one half.
    EXPECT_DOUBLE_EQ(state.Editor.Tabs[1]->Splitter, 0.5);
    EXPECT_EQ(state.Editor.ActiveTab, "");

    writeFile(tmp / "empty.dsk", "<ORVEL><state/></ORVEL>");
    EXPECT_TRUE(state.LoadFromFileIfExists(tmp / "empty.dsk"));
    // The same state object still held two tabs, so this shows that a load clears the earlier
    // content.
    EXPECT_TRUE(state.Editor.Tabs.empty());

    writeFile(tmp / "bad.dsk", "<ORVEL><state><editor><tab topline=\"3\"/></editor></state></ORVEL>");
    // The filename attribute is required, unlike the others, so its absence stops the load.
    EXPECT_EQ(errorOf([&] { state.LoadFromFileIfExists(tmp / "bad.dsk"); }),
              "EXMLException: Failed to read XML element, expected attribute filename");
    writeFile(tmp / "other.dsk", "<state/>");
    EXPECT_EQ(errorOf([&] { state.LoadFromFileIfExists(tmp / "other.dsk"); }),
              "EXMLException: Failed to read XML element, expected tag ORVEL");
}

// The user's leave to run a project's build scripts: kept through a save of
// the pages, lost when a script changes, and never taken from a state file
// that another user (another key) wrote.
TEST_F(AppFoldersTest, BuildScriptLeaveIsTheUsersOwnAndFollowsTheScripts) {
    const std::string dsk = tmp / "Shop.dsk";
    TOrvelProject project;
    EXPECT_FALSE(HasBuildScripts(project));
    EXPECT_TRUE(BuildScriptsApproved(dsk, project)); // nothing would run
    project.Options.PreBuild.Script = "uses Shell; Call('true');";
    EXPECT_FALSE(HasBuildScripts(project)); // not enabled
    project.Options.PreBuild.Enabled = true;
    EXPECT_TRUE(HasBuildScripts(project));
    EXPECT_FALSE(BuildScriptsApproved(dsk, project));

    // Approval comes before the pages are saved, so the save below has to carry it over and not
    // rewrite the file without it.
    ASSERT_TRUE(ApproveBuildScripts(dsk, project));
    EXPECT_TRUE(BuildScriptsApproved(dsk, project));
    TIDEPageState page;
    page.UnitName = "Main";
    page.IsSourceEditor = true;
    TIDEProjectSavedState::SaveState(dsk, {page});
    EXPECT_TRUE(BuildScriptsApproved(dsk, project));
    TIDEProjectSavedState state;
    ASSERT_TRUE(state.LoadFromFileIfExists(dsk));
    ASSERT_EQ(state.Editor.Tabs.size(), 1u); // the pages were written all the same

    project.Options.PostBuild.Enabled = true;
    project.Options.PostBuild.Script = "uses Shell; DeleteFile('x');";
    EXPECT_FALSE(BuildScriptsApproved(dsk, project));
    // Only enabled scripts count. The PostBuild text is still set, yet turning it off restores the
    // approved state without asking again.
    project.Options.PostBuild.Enabled = false;
    EXPECT_TRUE(BuildScriptsApproved(dsk, project));

    // The same state file in the hands of another user grants nothing.
    env.set("XDG_CONFIG_HOME", tmp / "other-user");
    // The state file is unchanged here; only the configuration folder differs, so the approval
    // must depend on something kept there.
    EXPECT_FALSE(BuildScriptsApproved(dsk, project));
    // Nor does a digest written by hand.
    writeFile(dsk, "<ORVEL><state><editor/><buildscripts approved=\"00\"/></state></ORVEL>");
    EXPECT_FALSE(BuildScriptsApproved(dsk, project));
}
