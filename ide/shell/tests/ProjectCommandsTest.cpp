// The project commands of the main window and the project manager panel:
// the desktop beside the project, the history, the zip archive, items
// turned into files and back, changes on disk and the project tree.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>

#include "MainWindowFixture.h"
#include "Orvel.Common.FileUtils.h"
#include "Orvel.IDE.Files.h"
#include "Orvel.Frame.ProjectManager.h"

using namespace shelltest;

namespace {

// Runs the main window headless against project files in a temporary folder and checks tabs, tree,
// prompts and the files left on disk. The tests open a project through the window, act through its
// methods, its named actions or the panel, and put replies into prompt.Answers before the step
// that asks. State meant to outlast a run goes through restart(), which closes the window and
// drops the shared services before a new start. The items below feed shopProject(); their order
// matters, because the tree tests address nodes and files by position.
const char* cItems = "<File type=\"main\"><Name>Shop</Name><Source><![CDATA[uses Cart;]]></Source></File>"
                     "<File type=\"unit\"><Name>Cart</Name><Filename>units/Cart.pas</Filename></File>"
                     "<File type=\"unit\"><Name>Price</Name><Source><![CDATA[unit Price;]]></Source></File>"
                     "<File type=\"resource\"><Name>a/logo.png</Name><Filename>a/logo.png</Filename></File>"
                     "<File type=\"resource\"><Name>b/logo.png</Name><Filename>b/logo.png</Filename></File>"
                     "<File type=\"css\"><Name>app.css</Name><Source><![CDATA[body{}]]></Source></File>"
                     "<File type=\"css\"><Name>print.css</Name><Source><![CDATA[p{}]]></Source></File>"
                     "<File type=\"html\" Template=\"1\"><Name>page.html</Name><Source><![CDATA[<p>]]></Source></File>"
                     "<File type=\"javascript\"><Name>lib.js</Name><Source><![CDATA[var a;]]></Source></File>"
                     "<File type=\"resource\"><Name>notes.txt</Name><Data>eA==</Data></File>"
                     "<File type=\"resource\"><Name>style.css</Name><Data>eA==</Data></File>";

// Unpacks every entry below folder.
void unzip(const std::string& archive, const std::string& folder) {
    // The archive is walked by index. An entry's stat gives its unpacked size, so the buffer has
    // its full length before the read, and the entry's name carries its folder, so "a/logo.png"
    // lands in folder/a/logo.png.
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    ASSERT_TRUE(z) << archive;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        writeFile(folder + "/" + st.name, data);
    }
    // Nothing was changed, so the archive is discarded rather than closed, which frees the handle
    // without writing.
    zip_discard(z);
}

// Adds to the window fixture a richer project, a restart and a printable form of the tree. panel()
// casts the service the window registered to the concrete panel class, and the dereference relies
// on that cast succeeding.
class ProjectCommandsTest : public MainWindowTest {
protected:
    // A project with external items in two folders, two style sheets, a
    // template, a script and resources.
    std::string shopProject() {
        // The external files are written along with the project because their items carry a
        // Filename and no Source. The two logo.png files differ only in folder and content, so
        // mixing them up shows in the text that is read back.
        std::string folder = tmp / "projects/Shop";
        writeFile(folder + "/units/Cart.pas", "unit Cart;");
        writeFile(folder + "/a/logo.png", "first");
        writeFile(folder + "/b/logo.png", "second");
        writeFile(folder + "/Shop.kproj", std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ORVEL><Project "
                                                      "version=\"2\" subversion=\"0\"><Name>Shop</Name><Files>") +
                                              cItems + "</Files></Project></ORVEL>");
        return folder + "/Shop.kproj";
    }
    TFrameProjectManager& panel() { return *dynamic_cast<TFrameProjectManager*>(main->Services().ProjectManager); }
    IMessagesService& messages() { return *main->Services().Messages; }
    // The window closes as at the end of a run, and a new run starts with
    // new shared services.
    void restart(std::vector<std::string> arguments) {
        // FormCloseQuery must agree before FormClose runs. The window is destroyed before the
        // shared services, and start() then builds both sides anew, so whatever the new run knows
        // was read from disk or given in the arguments.
        ASSERT_TRUE(main->FormCloseQuery());
        main->FormClose();
        main.reset();
        globals.reset();
        start(std::move(arguments));
    }
    // The tree as "caption:type:image" lines, indented by depth.
    std::vector<std::string> tree() {
        std::vector<std::string> lines;
        // Two spaces go in front for each ancestor. Cart sits below Units and Shop, so it becomes
        // "    Cart:5:55", while the root has no parent and no indent.
        for (TProjectNode* node : panel().Nodes()) {
            std::string indent;
            for (TProjectNode* p = node->Parent; p; p = p->Parent) indent += "  ";
            lines.push_back(indent + node->Data.Caption + ":" + std::to_string(node->Data.NodeType) + ":" +
                            std::to_string(TFrameProjectManager::ImageIndex(*node)));
        }
        return lines;
    }
};

} // namespace

// Follows one desktop file through five stages: written when the window closes, read by a new run,
// swapped with another project, edited to name a missing unit, and damaged. Each stage starts from
// what the one before left on disk.
TEST_F(ProjectCommandsTest, PagesComeBackInTheNextRunAndTheProjectLeadsTheHistory) {
    start();
    std::string other = projectFile("Other");
    std::string file = projectFile();
    std::string folder = std::filesystem::current_path().string();
    main->OpenProject(other);
    main->OpenProject(file);
    EXPECT_EQ(std::filesystem::current_path().string(), folder); // opening leaves the current folder alone
    // The first number comes back as the page's column after the restart, which is why Stored gets
    // 5. Demo is opened last and so is the active page at index 2.
    ASSERT_TRUE(main->GotoUnitLocation("Stored", 5, 1, "", false));
    ASSERT_TRUE(main->GotoUnitLocation("Demo", 3, 1, "", false));
    EXPECT_EQ(main->Tabs(), (std::vector<std::string>{"Welcome", "Stored", "Demo"}));
    globals->Debugger()->GetBreakpointList()->AddBreakpoint("Stored", 3);

    // This run has no project argument, so the history is read before another open can reorder it.
    // The project opened last comes first: file, then other.
    restart({});
    std::vector<std::string> history = globals->LoadHistory();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[0], file);
    EXPECT_EQ(history[1], other);
    std::string desktop = ChangeFileExt(file, ".dsk");
    ASSERT_TRUE(FileExists(desktop));

    restart({file});
    ASSERT_TRUE(main->Project());
    EXPECT_EQ(main->Tabs(), (std::vector<std::string>{"Welcome", "Stored", "Demo"}));
    EXPECT_EQ(main->TabIndex(), 2); // the page that was active
    auto* stored = zod::As<FakeTextPage>(main->GetPageInfoList()->FindByTabIndex(1)->Frame);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->column, 5);
    EXPECT_EQ(globals->LoadHistory().front(), file);
    // Breakpoints come back with the desktop and stay with their project.
    auto breakpoints = [this] {
        std::vector<std::pair<std::string, int>> all;
        globals->Debugger()->GetBreakpointList()->ForEach(
            [&all](IBreakpoint* b) { all.emplace_back(b->GetUnitName(), b->GetLine()); });
        return all;
    };
    EXPECT_EQ(breakpoints(), (std::vector<std::pair<std::string, int>>{{"Stored", 3}}));
    main->OpenProject(other);
    EXPECT_TRUE(breakpoints().empty());
    main->OpenProject(file);
    EXPECT_EQ(breakpoints().size(), 1u);

    // A unit of the desktop that is gone is named; the others open.
    main->CloseProject();
    // The project is closed before its desktop is edited, so the next open reads the edited text.
    // The loop searches from the start after each replacement and ends because "Gone" does not
    // contain "Stored".
    std::string text = readFile(desktop);
    for (size_t at; (at = text.find("Stored")) != std::string::npos;) text.replace(at, 6, "Gone");
    writeFile(desktop, text);
    main->OpenProject(file);
    EXPECT_EQ(main->Tabs(), (std::vector<std::string>{"Welcome", "Demo"}));
    std::vector<std::string> lines = messages().GetMessageLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Unit Gone not found"), lines.end());

    // A desktop that does not read: its error is shown and the project closes
    // with the pages it had opened.
    main->CloseProject();
    // The first tab is valid and the second has no filename, so reading fails after Demo could
    // already be open. The failed open has to take that page down too, leaving just Welcome and no
    // project.
    writeFile(desktop, "<ORVEL><state><editor><tab filename=\"Demo\"/><tab/></editor></state></ORVEL>");
    size_t asked = prompt.Log.size();
    main->OpenProject(file);
    EXPECT_EQ(main->Project(), nullptr);
    EXPECT_GT(prompt.Log.size(), asked);
    EXPECT_EQ(main->Tabs(), std::vector<std::string>{"Welcome"});
}

// Checks the archive by using it: the unpacked copy must open as a project and find its external
// items by their relative paths. Two items share the base name logo.png, so an archive without
// folders would lose one of them.
TEST_F(ProjectCommandsTest, ZipKeepsFoldersAndUnpacksIntoAProjectThatOpens) {
    start();
    std::string file = shopProject();
    main->OpenProject(file);
    ASSERT_TRUE(main->Project());
    std::string archive = tmp / "export/Shop.zip";
    // A file already at the target is not lost: ZipProject moves its content to the same name with
    // ".bak" added before the new archive takes its place.
    writeFile(archive, "an older archive");
    main->ZipProject(archive);
    EXPECT_EQ(readFile(archive + ".bak"), "an older archive");

    std::string unpacked = tmp / "unpacked";
    unzip(archive, unpacked);
    EXPECT_EQ(readFile(unpacked + "/a/logo.png"), "first");
    EXPECT_EQ(readFile(unpacked + "/b/logo.png"), "second");
    main->OpenProject(unpacked + "/Shop.kproj");
    ASSERT_TRUE(main->Project());
    TOrvelProjectFile* cart = main->Project()->FindByName("Cart");
    ASSERT_TRUE(cart);
    // The project file holds no source for Cart, so this text must come from units/Cart.pas in the
    // unpacked folder.
    EXPECT_EQ(cart->Source(), "unit Cart;");
    TOrvelProjectFile* second = main->Project()->FindByName("b/logo.png");
    ASSERT_TRUE(second);
    EXPECT_EQ(std::string(second->Data().begin(), second->Data().end()), "second");
}

TEST_F(ProjectCommandsTest, ItemsMoveIntoFilesOfTheirOwnAndBack) {
    start();
    std::string file = projectFile();
    main->OpenProject(file);
    TCustomAction& external = main->Action("ActionProjectMakeProjectExternal");
    TCustomAction& internal = main->Action("ActionProjectMakeProjectInternal");
    // The enabled state of the actions is refreshed by Idle(), so it has to run before they are
    // looked at. No item is external yet, so just the outward direction is offered.
    main->Idle();
    EXPECT_TRUE(external.Enabled());
    EXPECT_FALSE(internal.Enabled());
    std::string folder = ExtractFilePath(file);
    writeFile(folder + "Stored.pas", "kept");
    // One reply is enough, since Demo.pas does not exist yet and is written without a question.
    // After No, Stored keeps its source inside the project, and the file on disk keeps "kept".
    prompt.Answers = {mrNo}; // Stored.pas exists: not overwritten
    external.Execute();
    main->SaveProject({});
    EXPECT_EQ(readFile(folder + "Demo.pas"), "uses Stored;");
    EXPECT_EQ(readFile(folder + "Stored.pas"), "kept");
    EXPECT_FALSE(main->Project()->FindByName("Stored")->IsExternal());
    main->Idle();
    EXPECT_TRUE(internal.Enabled());
    // Demo is external at this point and Stored is not. One external item is enough to enable the
    // action, and afterwards none may be left.
    internal.Execute();
    EXPECT_FALSE(main->Project()->Files.ContainsExternal(true));
}

TEST_F(ProjectCommandsTest, ChangesOnDisk) {
    start();
    std::string file = shopProject();
    main->OpenProject(file);
    // This reference holds until the reload further down replaces the project; from there on the
    // test asks the window for the current project again.
    TIDEProject& project = *main->Project();
    // An external unit without a page takes the change without a question.
    std::string cart = ExtractFilePath(file) + "units/Cart.pas";
    writeFile(cart, "unit Cart; // changed");
    // Comparing the log size before and after proves that no question was put, whatever earlier
    // steps had logged.
    size_t asked = prompt.Log.size();
    main->ProjectChangedOnDisk(project, cart);
    EXPECT_EQ(project.FindByName("Cart")->Source(), "unit Cart; // changed");
    EXPECT_EQ(prompt.Log.size(), asked);
    // With an open page it waits for the user's choice, then reloads the page.
    ASSERT_TRUE(main->GotoUnitLocation("Cart", 1, 1, "", false));
    writeFile(cart, "unit Cart; // again");
    main->ProjectChangedOnDisk(project, cart);
    // The change is only queued while the page is open. ReloadFile plays the user's choice, and it
    // both replaces the page's text and takes the path off the pending list.
    EXPECT_EQ(main->PendingReloads(), std::vector<std::string>{cart});
    main->ReloadFile(cart);
    EXPECT_EQ(zod::As<FakeTextPage>(main->ActivePage()->Frame)->text, "unit Cart; // again");
    EXPECT_TRUE(main->PendingReloads().empty());
    EXPECT_THROW(main->QueueFileReload(cart, 3), zod::Exception);

    // The project file itself: asked; Yes reloads on a later turn.
    prompt.Answers = {mrYes};
    // Answering Yes does not reload inside the call. The reload waits in the queue until
    // RunQueued(), so the project passed in stays valid while ProjectChangedOnDisk is still
    // working with it.
    main->ProjectChangedOnDisk(project, file);
    EXPECT_TRUE(prompt.Asked("The project changed outside Orvel.\r\nReload the project and loose local changes?"));
    view.RunQueued();
    ASSERT_TRUE(main->Project());
    EXPECT_NE(main->Project(), nullptr);
    EXPECT_EQ(main->Tabs(), (std::vector<std::string>{"Welcome", "Cart"})); // its desktop came back
}

TEST_F(ProjectCommandsTest, DraggedTabsKeepTheirRecordsInStep) {
    start();
    main->OpenProject(projectFile());
    // Welcome is closed and opened again at the end, which gives the starting order Demo, Stored,
    // Welcome. Saving afterwards clears the modified flag, so the first move has to set it itself.
    main->ClosePage(0);
    ASSERT_TRUE(main->GotoUnitLocation("Demo", 1, 1, "", false));
    ASSERT_TRUE(main->GotoUnitLocation("Stored", 1, 1, "", false));
    main->Action("ActionViewWelcomePage").Execute();
    main->SaveProject({});
    // (from, to) -> tabs afterwards
    struct TCase {
        int from, to;
        std::vector<std::string> tabs;
    };
    // The cases build on each other. Moving 0 to 2 takes Demo to the end, moving 2 to 0 brings it
    // back to the front, and 1 to 1 leaves the order as it was.
    for (const TCase& c : {TCase{0, 2, {"Stored", "Welcome", "Demo"}}, TCase{2, 0, {"Demo", "Stored", "Welcome"}},
                           TCase{1, 1, {"Demo", "Stored", "Welcome"}}}) {
        main->SelectTab(c.from);
        main->MoveTab(c.from, c.to);
        EXPECT_EQ(main->Tabs(), c.tabs);
        EXPECT_EQ(main->TabIndex(), c.to);
        for (int i = 0; i < 3; ++i) {
            TPageInfo* page = main->GetPageInfoList()->FindByTabIndex(i);
            ASSERT_TRUE(page);
            // The Welcome page is told apart by having neither a file name nor a project item. An
            // empty file name alone is not enough, because a unit kept inside the project has no
            // file either.
            std::string unit = page->Frame->GetFileName().empty() && !page->GetProjectFile() ? "Welcome"
                                                                                            : page->GetUnitName();
            EXPECT_EQ(unit, c.tabs[static_cast<size_t>(i)]);
        }
        EXPECT_TRUE(main->Project()->Modified()); // even a drop that moves nothing
        // Reset here so that the next case must set the flag on its own.
        main->Project()->ClearModified();
    }
    EXPECT_EQ(main->TabHint(2), "Welcome Page");
    EXPECT_EQ(main->TabHint(0), ""); // an item inside the project file has no file
    EXPECT_EQ(main->TabImageIndex(0), 45); // an internal unit
    EXPECT_EQ(main->TabImageIndex(2), 39); // no item
}

TEST_F(ProjectCommandsTest, TheTreeShowsTheProjectAndReportsToTheWindow) {
    start();
    ASSERT_FALSE(panel().GetEnabled());
    main->OpenProject(shopProject());
    EXPECT_TRUE(panel().GetEnabled());
    // The first style sheet and the template stand directly below the project under fixed
    // captions, while print.css, being the second style sheet, is listed with the resources. Cart
    // and Price share type 5 but differ in image, as Cart is external.
    EXPECT_EQ(tree(), (std::vector<std::string>{
                          "Shop:1:40", "  Units:4:42", "    Cart:5:55", "    Price:5:45", "  Forms:2:42",
                          "  Resources:6:42", "    a/logo.png:8:57", "    b/logo.png:8:57", "    print.css:10:66",
                          "    lib.js:7:67", "    notes.txt:8:55", "    style.css:8:56", "  Custom CSS:10:66", "  Custom Template:9:68"}));
    EXPECT_EQ(panel().UnitsBox(), (std::vector<std::string>{"Shop", "Cart", "Price"}));
    EXPECT_EQ(panel().GetSelectedNodeType(), ntProject); // the main program is selected at open

    // A double click opens the node's page; choosing a unit in the box too.
    TProjectNode* price = panel().Nodes()[3];
    panel().Select(price);
    panel().DoubleClick();
    EXPECT_EQ(main->Tabs()[static_cast<size_t>(main->TabIndex())], "Price");
    // The blanks around the name show that the box's text is trimmed before the unit is looked up.
    panel().UnitsBoxChosen(" Cart ");
    EXPECT_EQ(main->Tabs()[static_cast<size_t>(main->TabIndex())], "Cart");

    // Renames: groups, HTML and CSS refuse; blanks are refused
    // with a warning; a unit is renamed with its tab.
    for (TProjectNode* node : panel().Nodes())
        EXPECT_EQ(TFrameProjectManager::CanEdit(*node), node->Data.NodeType == ntProject ||
                                                            node->Data.NodeType == ntUnit ||
                                                            node->Data.NodeType == ntJavaScript ||
                                                            node->Data.NodeType == ntResource)
            << node->Data.Caption;
    TOrvelProjectFile* priceFile = main->Project()->FindByName("Price");
    panel().BeginRename(priceFile, "  ");
    EXPECT_TRUE(prompt.Asked(cBlankNameText));
    panel().BeginRename(priceFile, "Cost");
    EXPECT_EQ(priceFile->Name(), "Cost");
    EXPECT_NE(std::find(main->Tabs().begin(), main->Tabs().end(), "Cost"), main->Tabs().end());
    EXPECT_EQ(panel().Nodes()[3]->Data.Caption, "Cost");
    // The box still has the old name until the next rebuild: nothing is found.
    int tab = main->TabIndex();
    panel().UnitsBoxChosen("Price");
    EXPECT_EQ(main->TabIndex(), tab);

    // The new caption differs from the old one in case alone, and the node keeps "Shop".
    panel().SetProjectCaption("SHOP");
    EXPECT_EQ(panel().Root()->Data.Caption, "Shop");

    // Dragging moves among siblings only: before a sibling above it.
    TProjectNode* cost = panel().Nodes()[3];
    panel().Select(cost);
    EXPECT_FALSE(panel().CanDrop(panel().Nodes()[6])); // a resource
    panel().Drop(panel().Nodes()[2]);
    EXPECT_EQ(panel().Nodes()[2]->Data.Caption, "Cost");
    EXPECT_EQ(main->Project()->Files[1]->Name(), "Cart"); // the project's order is untouched

    std::vector<std::string> walked;
    // The walk follows the order of the tree, passes over group nodes, and stops once the callback
    // clears next. That happens at the third file, when 3 < 3 is false.
    panel().ForEachFile([&](TOrvelProjectFile* f, bool& next) {
        walked.push_back(f->Name());
        next = walked.size() < 3;
    });
    EXPECT_EQ(walked, (std::vector<std::string>{"Shop", "Cost", "Cart"}));

    // Flat: no groups, items in project order.
    globals->Preferences().IDE.FlatProjectStructure = true;
    // The preference takes effect at the rebuild. It also drops the dragged order, so Cart stands
    // before Cost again.
    panel().Rebuild();
    EXPECT_EQ(tree(), (std::vector<std::string>{"Shop:1:40", "  Cart:5:55", "  Cost:5:45", "  a/logo.png:8:57",
                                                "  b/logo.png:8:57", "  Custom CSS:10:66", "  print.css:10:66",
                                                "  Custom Template:9:68", "  lib.js:7:67", "  notes.txt:8:55",
                                                "  style.css:8:56"}));
    main->CloseProject();
    EXPECT_FALSE(panel().GetEnabled());
    EXPECT_EQ(panel().Root(), nullptr);
}

TEST_F(ProjectCommandsTest, AGeneratorMakesTheNewProjectAndAFailingOneKeepsTheOpenOne) {
    start();
    main->OpenProject(projectFile());
    TProjectGenerator broken;
    // Code that does not compile makes the generator fail, and the open project must still be the
    // same object afterwards.
    broken.Code = "this is no program";
    TIDEProject* open = main->Project();
    main->NewProject(&broken);
    EXPECT_EQ(main->Project(), open);

    TProjectGenerator console;
    console.LoadFromFile(ORVEL_SHIPPED_DIR "/Repository/ConsoleApplication.kpg");
    main->NewProject(&console);
    ASSERT_TRUE(main->Project());
    EXPECT_NE(main->Project(), open);
    EXPECT_EQ(main->Project()->Name(), "Project 1");
    // A generated project has no file until it is first saved, so its name comes from "Project 1"
    // and not from a path.
    EXPECT_TRUE(main->Project()->FileName.empty());
    ASSERT_NE(main->ActiveSourceFrame(), nullptr);
    EXPECT_NE(main->ActiveSourceFrame()->GetText().find("Say('Hello, World!');"), std::string::npos);
    EXPECT_EQ(main->TabIndex(), static_cast<int>(main->Tabs().size()) - 1);
    EXPECT_TRUE(panel().GetEnabled());
    EXPECT_EQ(panel().Root()->Data.Caption, "Project 1");
}
