/*
 * Takes the main window through start, use and close with fake widgets, and checks what it leaves
 * in the view, the dialogs, the log and the data folder. The fixture's start() makes the shared
 * services if there are none yet, then the window, and shows it unless told not to. A test that
 * needs special services or its own action handlers therefore sets them up before start() or
 * before FormShow. Dialog answers are scripted just ahead of the step that asks, and closed
 * becomes true only after the close query has agreed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.IDE.Main.h"
#include "OrvelTestSupport.h"
#include "MainWindowFixture.h"

using namespace shelltest;
using orveltest::readFile;
using orveltest::writeFile;

TEST_F(MainWindowTest, FirstStartCreatesServicesToolWindowsLayoutAndShortcuts) {
    std::filesystem::remove_all(tmp / "data");
    // Not shown yet, so that what FormCreate sets up is checked apart from what FormShow adds
    // further down.
    start({}, false);
    EXPECT_EQ(IDEService(), main.get());
    EXPECT_EQ(IDEProjectService(), main.get());
    EXPECT_EQ(main->Tabs(), std::vector<std::string>{"Welcome"});
    EXPECT_EQ(main->TabIndex(), 0);
    // The nine tool windows in their order, captioned by their actions.
    std::vector<std::string> frames;
    for (const TDockingClientData& c : docking->Clients()) frames.push_back(c.Frame->FrameClassName());
    EXPECT_EQ(frames, (std::vector<std::string>{"TFrameUnitStructure", "TFrameSnippets", "TFrameProjectManager",
                                                "TFrameMacros", "TfrmPropertiesInspector", "TFrameMessages",
                                                "TframDebuggerStack", "TframDebuggerScope",
                                                "TframDebuggerProperties"}));
    // The checks below pick tool windows by their place in this list: 1 is the snippets frame, 2
    // the project manager, 5 the messages. A change of the order has to be followed there too.
    EXPECT_EQ(docking->Clients()[5].Form->GetCaption(), "Messages");
    // The macros frame is registered with the docking manager like the others; only the action
    // that would show it is hidden.
    EXPECT_FALSE(main->Action("ActionViewMacros").Visible());
    // No layout yet: the default arrangement is saved as "Default".
    EXPECT_EQ(view.defaultLayouts, 1);
    EXPECT_EQ(main->Layouts(), std::vector<std::string>{"Default"});
    EXPECT_TRUE(std::filesystem::exists(data("Layouts/Default.layout")));
    EXPECT_TRUE(main->Action("ActionViewMessages").Checked());
    // Close page carries Ctrl+F4 besides Ctrl+W.
    EXPECT_EQ(main->Action("ActionClosePage").SecondaryShortCuts().Lines(), std::vector<std::string>{"Ctrl+F4"});

    main->FormShow();
    // A missing symbol database opens the index window before anything else.
    ASSERT_FALSE(prompt.Log.empty());
    EXPECT_EQ(prompt.Log.front(), "dialog: TfrmRTLIndex");
    EXPECT_EQ(view.caption, "Orvel [" + GetVersionText() + "]");
    EXPECT_EQ(view.status[0], "Welcome");
    // The window's message service and the docked frame must be one object, or lines sent through
    // the service would not appear in the panel.
    EXPECT_EQ(main->Services().Messages, dynamic_cast<IMessagesService*>(docking->Clients()[5].Frame));
    auto* manager = dynamic_cast<IProjectManagerService*>(docking->Clients()[2].Frame);
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->GetEnabled());
    EXPECT_EQ(manager->GetPopupMenu(), &main->ProjectTreePopup);
    EXPECT_EQ(dynamic_cast<FakeToolFrame*>(docking->Clients()[1].Frame)->refreshes, 1);

    // Exit ends in the fixture's view.onClose, which runs FormCloseQuery, then FormClose, and sets
    // closed last. The checks that follow therefore see the state after FormClose is through.
    main->Action("ActionFileExit").Execute();
    ASSERT_TRUE(closed);
    EXPECT_EQ(IDEService(), nullptr);
    EXPECT_TRUE(docking->Clients().empty());
    std::string keys = readFile(data("keyboard_shortcuts.xml"));
    EXPECT_NE(keys.find("<Caption>Close page</Caption>"), std::string::npos);
    EXPECT_NE(keys.find("<Shortcut>Ctrl+F4</Shortcut>"), std::string::npos);
    EXPECT_TRUE(log.Lines.empty());

    // The places of the tool windows were kept at close, apart from the layouts.
    EXPECT_TRUE(std::filesystem::exists(TfrmMain::DockingStateFileName()));

    // The next start reads the file and writes it back unchanged, and puts
    // the tool windows where the last run left them, after the default layout.
    main.reset();
    closed = false;
    // The view belongs to the fixture and outlives the window, so the loads recorded in the first
    // run are dropped to leave just those of the second.
    view.loadedLayouts.clear();
    start();
    EXPECT_EQ(view.loadedLayouts, (std::vector<std::string>{TGlobalFiles::GetLayoutFileName("Default"),
                                                            TfrmMain::DockingStateFileName()}));
    main->Action("ActionFileExit").Execute();
    EXPECT_EQ(readFile(data("keyboard_shortcuts.xml")), keys);
}

TEST_F(MainWindowTest, CommandLineSwitches) {
    std::string demo = projectFile();
    // One command line and what must come of it. Switches match without regard to case, after "-"
    // or "/", in a short or a long form, but only as a whole: "--q", "-quitter" and a bare "q" do
    // not quit.
    struct Case {
        std::vector<std::string> arguments;
        bool opened, compiled, executed, quit;
    } cases[] = {
        {{demo, "-C", "-Q"}, true, true, false, true},
        // A switch is never the project, wherever it stands.
        {{"-c", demo}, true, true, false, false},
        {{demo, "/QUIT"}, true, false, false, true},
        {{demo, "-q", "/e"}, true, false, true, true},
        {{demo, "--q", "-quitter", "q"}, true, false, false, false},
        {{"/Quit"}, false, false, false, true},
    };
    for (const Case& c : cases) {
        // The prompt and closed are fixture members and would carry the result of one row into the
        // next.
        prompt = {};
        closed = false;
        bool compiled = false, executed = false;
        // Created but not shown: the switches are acted on in FormShow, so the handlers below have
        // to be in place before it.
        start(c.arguments, false);
        // Building and running need an open project.
        for (auto [name, flag] : {std::pair{"ActionCompilerCompile", &compiled}, {"ActionRunRun", &executed}}) {
            TCustomAction& a = main->Action(name);
            // The init-capture copies the pointer under a name of its own, because a C++17 lambda
            // cannot capture a structured binding directly.
            a.OnExecute = [flag = flag](TCustomAction&) { *flag = true; };
            a.OnUpdate = [this](TCustomAction& self) { self.SetEnabled(main->Project() != nullptr); };
        }
        // The services are shared by the rows, and so is the history. Without this, the entry of
        // an earlier row would make the last one, which opens nothing, look as if it had opened
        // the demo.
        std::filesystem::remove(data("history.txt"));
        main->FormShow();
        // An opened project is in the history, also once the window closed it.
        std::vector<std::string> history = globals->LoadHistory();
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(!history.empty() && history.front() == demo, c.opened);
        EXPECT_EQ(compiled, c.compiled);
        EXPECT_EQ(executed, c.executed);
        EXPECT_EQ(closed, c.quit);
        EXPECT_FALSE(prompt.Asked("does not exist")) << ::testing::PrintToString(prompt.Log);
        // The caption is compared only while the window is still open, as a row that quits has
        // closed its project by now.
        if (c.opened && !c.quit) {
            EXPECT_EQ(view.caption, "Orvel - Demo [" + GetVersionText() + "]");
        }
        // The replaced handlers point to this pass's compiled and executed, so the window that
        // holds them goes before the pass ends. The next start() also finds no old window alive
        // beside the new one.
        main.reset();
    }
}

TEST_F(MainWindowTest, SaveQuestionAtClose) {
    start({projectFile()});
    ASSERT_TRUE(main->Project());
    // Marks the project as modified; a project just read from its file would give the close query
    // nothing to ask.
    main->Project()->Changed();

    prompt.Answers = {mrCancel};
    main->Action("ActionFileExit").Execute();
    EXPECT_FALSE(closed);
    // A cancelled close must take the closing flag back, or the window would stay open while still
    // counting as closing.
    EXPECT_EQ(main->GetStateFlags() & msClosing, 0);
    ASSERT_EQ(prompt.Messages.back().Text, "You have unsaved changes, save project before closing?");
    EXPECT_EQ(prompt.Messages.back().Caption, "Unsaved changes");
    EXPECT_EQ(prompt.Messages.back().Buttons, mbYes | mbNo | mbCancel);

    prompt.Answers = {mrNo};
    // Counted before the second try, so that the check below shows exactly one more question and
    // not just that one was asked.
    size_t asked = prompt.Messages.size();
    main->Action("ActionFileExit").Execute();
    EXPECT_TRUE(closed);
    EXPECT_EQ(prompt.Messages.size(), asked + 1); // No discards without a second question
    EXPECT_NE(main->GetStateFlags() & msClosing, 0);
}

TEST_F(MainWindowTest, SymbolDatabaseIsLoadedOrRebuilt) {
    // An index with a single unit is put in place before the start, so the window can load it and
    // has no reason to open the index dialog.
    SaveSymbolDB(data("rtldb.dbx"), BuildSymbolDBRows({{"UnitA", nullptr}}));
    start();
    EXPECT_FALSE(prompt.Asked("TfrmRTLIndex"));
    EXPECT_TRUE(globals->SymbolDatabase().IsActive());
    EXPECT_EQ(globals->SymbolDatabase().GetUnitNames(), std::vector<std::string>{"UnitA"});
    // The window goes first because it was given a plain pointer to the services. With those gone
    // too, the next start() makes new ones, which have to load the index again.
    main.reset();
    globals.reset();

    // An index that does not load is rebuilt; OK without a file afterwards
    // is critical.
    std::filesystem::remove(data("rtldb.dbx"));
    // A folder under the index's name exists but cannot be read as a file. The scripted dialog
    // answers OK without writing anything, so the window still finds no index file afterwards.
    std::filesystem::create_directories(data("rtldb.dbx"));
    prompt = {};
    prompt.Answers = {mrOk};
    start();
    EXPECT_TRUE(prompt.Asked("dialog: TfrmRTLIndex"));
    EXPECT_TRUE(prompt.Asked("Failed to index RTL, this is critical"));
}

TEST_F(MainWindowTest, FolderFailureStopsTheStart) {
    // A plain file where a parent folder is needed: nothing can be created below it, so making the
    // project folder "blocker/p" must fail.
    writeFile(tmp / "blocker", "");
    // The services are made here because the preference has to be set before the window starts;
    // start() keeps the ones it finds.
    globals = std::make_unique<TGlobalValues>(site());
    globals->Preferences().IDE.DefaultProjectFolder = tmp / "blocker/p";
    start({projectFile()});
    // Counts the calls of the terminate callback that site() hands over. After the failure neither
    // the project on the command line nor the index dialog may be reached.
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(main->Project());
    EXPECT_FALSE(prompt.Asked("TfrmRTLIndex"));
}

TEST_F(MainWindowTest, CloseLogsErrorsAndRemovesTheTemporaryOutputFolder) {
    start();
    std::string output = main->GetTemporaryOutputFolder();
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u); // private to the user
    // Asking again gives the same folder, so there is a single one to remove at close.
    EXPECT_EQ(main->GetTemporaryOutputFolder(), output);
    // A link inside points at a folder that must survive.
    writeFile(tmp / "outside/keep.txt", "keep");
    // Removal has to delete the link itself; following it would take keep.txt along.
    std::filesystem::create_directory_symlink(tmp / "outside", output + "/link");
    writeFile(output + "/index.html", "page");
    // The shortcuts file cannot be written: a folder stands in its place.
    std::filesystem::create_directories(data("keyboard_shortcuts.xml"));

    main->Action("ActionFileExit").Execute();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(readFile(tmp / "outside/keep.txt"), "keep");
    // The failed save is logged as one line and not raised, which is what lets the rest of the
    // close go on.
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_NE(log.Lines[0].find("Saving the keyboard shortcuts failed at close"), std::string::npos);
    // The later steps still ran.
    EXPECT_EQ(IDEService(), nullptr);
    EXPECT_TRUE(docking->Clients().empty());
}

TEST_F(MainWindowTest, PagesOpenCloseAndMove) {
    start();
    FakeTextPage* one = openText("One.pas", "unit One;");
    FakeTextPage* two = openText("Two.pas", "unit Two;");
    openText("site.html", "<p>");
    // Tabs are captioned without the extension, so "site.html" shows as "site"; the page's own
    // name keeps it, as checked further down.
    EXPECT_EQ(main->Tabs(), (std::vector<std::string>{"Welcome", "One", "Two", "site"}));
    EXPECT_EQ(one->text, "unit One;");
    EXPECT_FALSE(one->modified);

    // A modified page asks; Cancel keeps it.
    main->SelectTab(2);
    two->modified = true;
    prompt.Answers = {mrCancel};
    // The return value tells whether the page is gone, so a cancelled question gives false and the
    // tab count stays at four.
    EXPECT_FALSE(main->ClosePage(2));
    EXPECT_EQ(main->Tabs().size(), 4u);
    EXPECT_TRUE(prompt.Asked("Save changes on " + tmp / "files/Two.pas" + " before closing?"));
    // Yes saves it to its file.
    two->text = "unit Two; // edited";
    prompt.Answers = {mrYes};
    EXPECT_TRUE(main->ClosePage(2));
    EXPECT_EQ(readFile(tmp / "files/Two.pas"), "unit Two; // edited");
    EXPECT_EQ(main->Tabs(), (std::vector<std::string>{"Welcome", "One", "site"}));
    EXPECT_EQ(main->GetPageInfoList()->FindByTabIndex(2)->GetUnitName(), "site.html"); // index moved down
    // Tab 2 was selected and closed, so the selection went to its left neighbour, tab 1.
    EXPECT_EQ(main->TabIndex(), 1);

    // Closing the welcome page only hides it; "Welcome page" adds it last.
    main->ClosePage(0);
    EXPECT_EQ(main->Tabs(), (std::vector<std::string>{"One", "site"}));
    // The selection was on One at index 1. With the tab before it gone, One is at index 0 and the
    // selection has followed it.
    EXPECT_EQ(main->TabIndex(), 0);
    main->Action("ActionViewWelcomePage").Execute();
    EXPECT_EQ(main->Tabs(), (std::vector<std::string>{"One", "site", "Welcome"}));
    EXPECT_EQ(main->TabIndex(), 2);
    main->Action("ActionViewNextTab").Execute();
    EXPECT_EQ(main->TabIndex(), 0); // wraps
    main->Action("ActionViewPrevTab").Execute();
    EXPECT_EQ(main->TabIndex(), 2);

    main->CloseAllPages();
    EXPECT_EQ(main->Tabs(), std::vector<std::string>{"Welcome"});
    // The welcome page stood at index 2 until now; its stored index must move with the tab, or
    // looking it up by tab would miss it.
    EXPECT_EQ(main->GetPageInfoList()->FindByTabIndex(0)->TabIndex, 0);
    main->Action("ActionViewNextTab").Execute(); // one tab: nothing
    EXPECT_EQ(main->TabIndex(), 0);
    main->ClosePage(0);
    // With no tab left the index is -1, the tab bar is hidden, and the close command is refused
    // instead of acting on a missing page.
    EXPECT_EQ(main->TabIndex(), -1);
    EXPECT_FALSE(main->TabsVisible());
    EXPECT_FALSE(main->Action("ActionClosePage").Execute());
}

// The window's background compiler reads the open pages through its snapshot.
TEST_F(MainWindowTest, TheCompiledProgramFollowsTheOpenPages) {
    start();
    main->OpenProject(projectFile());
    zod::RefPtr<zod::IzodProgram> program;
    ASSERT_TRUE(main->GetCompiledProgram(program, true));
    EXPECT_EQ(program->Msgs().ErrorCount(), 0);

    ASSERT_TRUE(main->GotoUnitLocation("Stored", 1, 1, "", false));
    zod::As<FakeTextPage>(main->ActivePage()->Frame)->text =
        "unit Stored; interface const X = NotDeclared; implementation end.";
    // The text was set on the fake page directly, which tells nobody, so the window must be
    // notified before it compiles again. The project file still holds the valid source, so an
    // error can only come from the page.
    main->EditorContentChanged(main->ActivePage()->Frame);
    ASSERT_TRUE(main->GetCompiledProgram(program, true));
    ASSERT_GT(program->Msgs().ErrorCount(), 0);
    EXPECT_NE(program->Msgs().Msgs(0)->Text().toUtf8().find("NotDeclared"), std::string::npos);
    main->Idle(); // the completion reaches the window
}

TEST_F(MainWindowTest, UnitServices) {
    start();
    // No project is open yet, so there is nowhere to look the unit up; the same goes for compiling
    // below.
    EXPECT_FALSE(main->GotoUnitLocation("Unit1", 1, 1, "", true));
    EXPECT_EQ(main->Tabs().size(), 1u); // opened nothing
    zod::RefPtr<zod::IzodProgram> program;
    EXPECT_FALSE(main->GetCompiledProgram(program, true));

    main->OpenProject(projectFile());
    // Refers to the project the window owns, so it is valid only while that project stays open.
    TIDEProject& project = *main->Project();
    for (auto [name, source] : {std::pair{"Unit1", "unit Unit1;"}, {"Empty", ""}}) {
        auto item = std::make_unique<TOrvelProjectFile>(project, pftUnit);
        item->SetName(name);
        item->SetSource(source);
        project.AddFile(std::move(item));
    }
    std::string a, b;
    EXPECT_TRUE(main->GetUnitSource("Unit1.pas", a));
    EXPECT_EQ(a, "unit Unit1;");
    // A unit that exists but has no source also answers false, so the result means that text was
    // delivered, not that the unit was found.
    EXPECT_FALSE(main->GetUnitSource("Empty", b));
    EXPECT_EQ(b, "");

    ASSERT_TRUE(main->GotoUnitLocation("Unit1.pas", 3, 1, "", true));
    auto* page = zod::As<FakeTextPage>(main->ActivePage()->Frame);
    // The first number passed to GotoUnitLocation is the column, the second the line.
    EXPECT_EQ(page->column, 3);
    EXPECT_TRUE(main->GetUnitSource("unit1", b));
    // Once a unit has a page, the page's text comes before the source stored in the project. The
    // name leads to it with or without ".pas" and in either case.
    page->text = "unit Unit1; // in the page";
    EXPECT_TRUE(main->GetUnitSource("Unit1.pas", a));
    EXPECT_TRUE(main->GetUnitSource("unit1", b));
    EXPECT_EQ(a, "unit Unit1; // in the page");
    EXPECT_EQ(a, b);
    EXPECT_THROW(main->GetUnitSource("Unit1.kfm", a), zod::Exception); // no form page

    // A unit nowhere to be found: reported, not raised.
    EXPECT_FALSE(main->GotoUnitLocation("Nowhere", 1, 1, "", false));
    auto* messages = dynamic_cast<IMessagesService*>(docking->GetClientFrame(IID_IMessagesService));
    EXPECT_EQ(messages->GetMessageLines().back(), "Unit Nowhere not found");

    // AddUnit of an open page's name adds nothing and leaves its text alone.
    int items = project.Files.Count();
    std::string before = page->text;
    main->AddUnit("Unit1", "unit Unit1; // replaced", false);
    EXPECT_EQ(project.Files.Count(), items);
    EXPECT_EQ(page->text, before);
    EXPECT_TRUE(prompt.Asked("A file with that name [Unit1] already exists"));
    main->AddUnit("Fresh", "unit Fresh;", false);
    EXPECT_EQ(project.Files.Count(), items + 1);
    EXPECT_EQ(main->Tabs().back(), "Fresh");
    EXPECT_TRUE(project.Modified());
}

TEST_F(MainWindowTest, TheProjectIsReadFromItsFileServedAndSaved) {
    // Installed before the start so that the form class is known when the form item below is made
    // and read back. Without a package such an item does not load.
    shelltest::installTestPackage(data(""));
    start();
    std::string file = projectFile();
    main->OpenProject(file);
    ASSERT_TRUE(main->Project());
    EXPECT_EQ(main->Caption(), "Orvel - Demo [" + GetVersionText() + "]");
    EXPECT_FALSE(main->Project()->Modified());
    std::string text;
    EXPECT_TRUE(main->GetUnitSource("Stored.pas", text));
    EXPECT_EQ(text, "unit Stored;");
    ASSERT_TRUE(main->GotoUnitLocation("Stored", 2, 1, "", false));
    EXPECT_EQ(zod::As<FakeTextPage>(main->ActivePage()->Frame)->text, "unit Stored;");

    // The form-creation unit is no item: it opens as a page of generated text.
    int tab = main->RegisterUnitAsTabSheet("Pseudo.CreateForms", "", nullptr);
    // A result of -1 would mean that no tab was opened, so this is settled before the value is
    // used as an index.
    ASSERT_GE(tab, 0);
    EXPECT_EQ(main->Tabs()[static_cast<size_t>(tab)], "Pseudo.CreateForms");
    auto* generated = zod::As<FakeTextPage>(main->GetPageInfoList()->FindByTabIndex(tab)->Frame);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(generated->text.rfind("unit Pseudo.CreateForms;", 0), 0u) << generated->text;

    // A form item answers its unit's source, and its design as ".kfm".
    auto form = std::make_unique<TOrvelProjectFile>(*main->Project(), pftForm);
    form->SetName("Main");
    form->SetSource("unit Main;");
    main->Project()->AddFile(std::move(form));
    EXPECT_TRUE(main->GetUnitSource("Main", text));
    EXPECT_EQ(text, "unit Main;");
    EXPECT_TRUE(main->GetUnitSource("Main.kfm", text));
    EXPECT_NE(text.find("TOvForm"), std::string::npos) << text;

    // Saved and read again, the project keeps its items.
    main->SaveProject({});
    EXPECT_FALSE(main->Project()->Modified());
    // Closed and opened again so that the items found below come from the file and not from the
    // project still in memory.
    main->CloseProject();
    main->OpenProject(file);
    ASSERT_TRUE(main->Project());
    EXPECT_NE(main->Project()->FindByName("Main"), nullptr);
    EXPECT_NE(main->Project()->FindByName("Stored"), nullptr);

    // A file that does not parse whole is refused: its error is shown and
    // no project is open.
    std::string broken = tmp / "projects/Broken.kproj";
    std::string whole = readFile(file);
    // Half of the file ends in the middle of the XML, with its outer elements left open.
    writeFile(broken, whole.substr(0, whole.size() / 2));
    main->OpenProject(broken);
    EXPECT_EQ(main->Project(), nullptr);
    EXPECT_TRUE(prompt.Asked("message: The project file " + broken + " cannot be read")) << prompt.Log.back();
    EXPECT_EQ(main->Tabs(), std::vector<std::string>{"Welcome"});
}

TEST_F(MainWindowTest, ItemsThatDoNotReadAreNamedToTheUser) {
    start(); // no package declares the form class
    std::string file = projectFile();
    std::string text = readFile(file);
    // Replacing zero characters inserts: the form item goes in just before the closing tag, after
    // the items that do load.
    text.replace(text.find("</Files>"), 0, "<File type=\"form\"><Name>Main</Name></File>");
    writeFile(file, text);
    main->OpenProject(file);
    ASSERT_TRUE(main->Project());
    EXPECT_TRUE(prompt.Asked("saving the project drops them:\r\nMain: Form class TOvForm not found"))
        << prompt.Log.back();
    // One item that cannot be read does not cost the others; the unit beside it is still there.
    EXPECT_NE(main->Project()->FindByName("Stored"), nullptr);
}

TEST_F(MainWindowTest, DebuggedScriptOpensWhenItsSourceArrives) {
    struct ScriptDebugger : TChromeDebugger {
        void GetScriptUrl(const std::string& id, std::string& url) override {
            url = id == "17" ? "http://h/app/main.js" : "";
        }
        // Keeps the callback instead of calling it, so the test decides when the source arrives.
        void LoadScriptSource(const std::string& id, TStringCallback done) override {
            requested = id;
            pending = std::move(done);
        }
        std::string requested;
        std::function<void(const std::string&)> pending;
    };
    ScriptDebugger* debugger = nullptr;
    // Built by hand because the debugger comes from a factory in the site. The plain pointer is
    // filled when the factory runs, so it must not be used before that.
    globals = std::make_unique<TGlobalValues>(TGlobalValuesSite{&prompt, &log, {}, [&debugger] {
        auto d = zod::MakeRef<ScriptDebugger>();
        debugger = d.get();
        return zod::RefPtr<IDebugger>(d);
    }, false});
    start();
    int called = 0;
    // The source is only requested here, so there is no tab to report yet and the result is -1.
    EXPECT_EQ(main->RegisterUnitAsTabSheet("ScriptID=17", "", [&] { ++called; }), -1);
    EXPECT_EQ(debugger->requested, "17");
    EXPECT_EQ(main->Tabs().size(), 1u);
    // The source comes on the debugger's thread; the page opens on the main one.
    debugger->pending("console.log(1);");
    // The arrival alone changes nothing: the page waits in the view's queue until RunQueued plays
    // the part of the main thread.
    EXPECT_EQ(main->Tabs().size(), 1u);
    view.RunQueued();
    EXPECT_EQ(main->Tabs().back(), "main");
    EXPECT_EQ(called, 1);
    // Now the page is there: asking again selects it.
    int tab = main->RegisterUnitAsTabSheet("scriptid=17", "", nullptr);
    EXPECT_EQ(tab, static_cast<int>(main->Tabs().size()) - 1);
}

TEST_F(MainWindowTest, RecentProjectsMenu) {
    std::vector<std::string> history;
    for (int i = 0; i < 10; ++i) history.push_back(projectFile("P" + std::to_string(i)));
    // The list ends up as R&D, P0, an empty line, P1 and so on to P9, 12 entries in all. With room
    // for three, the menu shows entries 0, 1 and 3.
    history.insert(history.begin() + 1, "");
    std::string ampersand = projectFile("R&D");
    history.insert(history.begin(), ampersand);
    start();
    globals->Preferences().IDE.RecentFilesCount = 3;
    globals->SaveHistory(history);
    main->RefreshRecentMenu();
    TMenuItem& recent = *main->RecentMenu();
    ASSERT_EQ(recent.Count(), 3);
    // A single "&" marks the access key in a menu caption, so it is doubled for display. The click
    // below must still open the path with the single one.
    EXPECT_EQ(recent[0].Caption, tmp / "projects/R&&D/R&&D.kproj");
    EXPECT_EQ(recent[1].Caption, history[1]);
    EXPECT_EQ(recent[2].Caption, history[3]); // the empty line is skipped
    // The limit shortens the menu only; the stored history keeps its 12 lines.
    EXPECT_EQ(globals->LoadHistory().size(), history.size());

    recent[0].Click();
    ASSERT_TRUE(main->Project());
    EXPECT_EQ(main->Project()->FileName, ampersand);
    EXPECT_FALSE(main->RecentMenu()->operator[](0).Enabled); // the open project

    // A vanished entry cleans the history without a message.
    std::filesystem::remove(history[1]);
    size_t asked = prompt.Log.size();
    main->RecentMenu()->operator[](1).Click();
    // The click finds the file gone, drops the entry and says nothing, so the prompt's log must
    // not grow.
    EXPECT_EQ(prompt.Log.size(), asked);
    for (const std::string& line : globals->LoadHistory()) EXPECT_NE(line, history[1]);
}

TEST_F(MainWindowTest, LayoutsDropsAndExceptions) {
    writeFile(data("Layouts/Alpha.layout"), "a");
    writeFile(data("Layouts/Beta.layout"), "b");
    start();
    // No "Default" file: the first layout is selected and loaded.
    EXPECT_EQ(main->Layouts(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(main->LayoutIndex(), 0);
    EXPECT_EQ(view.loadedLayouts, std::vector<std::string>{data("Layouts/Alpha.layout")});
    main->SelectLayout("alpha"); // already selected: not reloaded
    EXPECT_EQ(view.loadedLayouts.size(), 1u);
    main->SelectLayout("BETA");
    EXPECT_EQ(view.loadedLayouts.back(), data("Layouts/Beta.layout"));

    std::string demo = projectFile();
    EXPECT_FALSE(main->CanDropFiles({"/x/readme.txt", "/x/unit.pas"}));
    // One project file in the list is enough, and its extension is matched without regard to case.
    EXPECT_TRUE(main->CanDropFiles({"/x/readme.txt", "/x/OLD.KPP"}));
    ASSERT_NE(main->DropTarget(), nullptr);
    // The text file comes first, so the drop has to pick out the project and not simply take the
    // first name.
    main->DropTarget()->Drop({tmp / "files/a.txt", demo});
    ASSERT_TRUE(main->Project());
    EXPECT_EQ(main->DropTarget(), nullptr); // not a drop target while a project is open
    main->CloseProject();
    EXPECT_NE(main->DropTarget(), nullptr);

    main->HandleException(zod::EOSError("No room", 28));
    EXPECT_EQ(prompt.Messages.back().Text, "TfrmMain threw exception:\r\nNo room\r\n\r\n");
}

TEST_F(MainWindowTest, KeysGoToTheFirstEnabledCommand) {
    start();
    bool pageChanged = false, projectModified = false;
    std::vector<std::string> ran;
    // Both commands answer to Ctrl+S. Their handlers are replaced so that the two flags alone
    // decide which is enabled and ran records the order.
    for (auto [name, flag] : {std::pair{"ActionFileSave", &pageChanged}, {"ActionFileSaveProject", &projectModified}}) {
        TCustomAction& a = main->Action(name);
        a.OnExecute = [&ran, name = name](TCustomAction&) { ran.push_back(name); };
        a.OnUpdate = [flag = flag](TCustomAction& self) { self.SetEnabled(*flag); };
    }
    TShortCut ctrlS = ShortCutOf('S', scCtrl);
    EXPECT_FALSE(main->DispatchShortCut(ctrlS)); // nothing to save
    // Nothing but the flag changes between the key presses, so the dispatch itself has to refresh
    // the enabled state. With both enabled, the page's command wins over the project's.
    projectModified = true;
    EXPECT_TRUE(main->DispatchShortCut(ctrlS));
    pageChanged = true;
    EXPECT_TRUE(main->DispatchShortCut(ctrlS));
    // The menu item "Save project" has keys of its own.
    EXPECT_TRUE(main->DispatchShortCut(ShortCutOf('S', scCtrl | scShift)));
    EXPECT_EQ(ran, (std::vector<std::string>{"ActionFileSaveProject", "ActionFileSave", "ActionFileSaveProject"}));

    // Secondary keys count too: Ctrl+F4 closes the page.
    openText("One.pas", "unit One;");
    main->SelectTab(1);
    EXPECT_TRUE(main->DispatchShortCut(FKey(4, scCtrl)));
    EXPECT_EQ(main->Tabs(), std::vector<std::string>{"Welcome"});
    // A key that belongs to no command is reported as not handled.
    EXPECT_FALSE(main->DispatchShortCut(ShortCutOf('Q', scCtrl | scAlt)));
}
