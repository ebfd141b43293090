/*
 * Checks how the docking manager ties hosts, frames, actions and services together, and how editor
 * pages get their names and are found in a page list. The docking tests give the manager a fake
 * host factory, register clients and then read the factory's hosts to see what was shown, hidden
 * or released. The page tests bind fake pages to items of a project built in memory and count
 * loads and saves. Tests share no state; each builds its own manager, or its own project and
 * pages.
 */
#include <gtest/gtest.h>

#include "ShellTestSupport.h"

using namespace shelltest;

TEST(DockingManager, RegistersLooksUpAndShows) {
    FakeDockHostFactory factory;
    auto dm = zod::MakeRef<TDockingManager>();
    // The factory has to be set before the first registration, because RegisterClient creates the
    // client's host through it.
    dm->SetHostFactory(&factory);
    TActionList actions;
    TCustomAction& messages = actions.Add("ActionViewMessages", "View", "Messages");
    TCustomAction& other = actions.Add("ActionViewOther", "View", "Other");
    int owner = 0;
    // The result is the position of the new record: 0 here and 1 for the next client, although
    // both use the same GUID.
    EXPECT_EQ(dm->RegisterClient(&owner, FakeFrameClass("TFrameMessages"), &messages, IID_IMessagesService), 0);
    EXPECT_EQ(dm->RegisterClient(&owner, FakeFrameClass("TSecond"), &other, IID_IMessagesService), 1);
    ASSERT_EQ(factory.hosts.size(), 2u);
    // The owner is passed on to the factory as it came, and the host takes its caption from the
    // action.
    EXPECT_EQ(factory.owners[0], &owner);
    EXPECT_EQ(factory.hosts[0]->GetCaption(), "Messages");
    EXPECT_EQ(factory.hosts[0]->Frame(), dm->GetClientFrame(IID_IMessagesService));

    // Two registrations with one GUID: lookups find the first.
    EXPECT_EQ(dm->GetClientFrame(IID_IMessagesService)->FrameClassName(), "TFrameMessages");
    EXPECT_EQ(dm->GetClientForm(IID_IMessagesService), factory.hosts[0].get());
    EXPECT_NE(dm->GetServiceAs<IMessagesService>(IID_IMessagesService), nullptr);
    // A GUID that was not registered gives null, from the plain lookup and from the typed one,
    // instead of an error.
    EXPECT_EQ(dm->GetService(IID_ISnippetsService), nullptr);
    EXPECT_EQ(dm->GetServiceAs<IMessagesService>(IID_ISnippetsService), nullptr);

    int bottomRaised = 0;
    dm->OnShowMessagesPanel = [&] { ++bottomRaised; };
    // The action serves as the key to the record, so showing a client needs neither its position
    // nor its GUID. Showing this one also raises the messages panel, once.
    dm->ShowClient(&messages, true);
    EXPECT_TRUE(factory.hosts[0]->IsHostVisible());
    EXPECT_EQ(bottomRaised, 1);
    // Ticks follow the hosts: the messages host is visible and gets its tick, the other was not
    // shown and has none.
    dm->UpdateActionStates();
    EXPECT_TRUE(messages.Checked());
    EXPECT_FALSE(other.Checked());
    dm->ShowClient(&messages, false);
    EXPECT_FALSE(factory.hosts[0]->IsHostVisible());
    TCustomAction stray;
    dm->ShowClient(&stray, true); // no record: nothing

    // Releases both hosts and forgets the records, so a lookup that worked before now gives null.
    // The factory's list still holds the fakes, which is why their flags can be read.
    dm->ReleaseAll();
    EXPECT_TRUE(factory.hosts[0]->released && factory.hosts[1]->released);
    EXPECT_EQ(dm->GetClientFrame(IID_IMessagesService), nullptr);
}

// The user closes a host with its own button, so the manager has to bring the action into line
// without a ShowClient call.
TEST(DockingManager, CloseButtonHidesUnticksAndCallsBack) {
    FakeDockHostFactory factory;
    auto dm = zod::MakeRef<TDockingManager>();
    dm->SetHostFactory(&factory);
    TActionList actions;
    TCustomAction& view = actions.Add("ActionViewSnippets", "View", "Snippets");
    std::vector<std::string> calls;
    // The callback gets the client's record with the frame still in it, so the class name can be
    // read there.
    dm->SetOnDockCallback([&](const TDockingClientData& d) { calls.push_back(d.Frame->FrameClassName()); });
    dm->RegisterClient(nullptr, FakeFrameClass("TFrameSnippets"), &view, IID_ISnippetsService);
    FakeDockHost& host = *factory.hosts[0];
    dm->ShowClient(&view, true);
    // Ticked by hand, so that the close has a tick to remove.
    view.SetChecked(true);

    host.UserClose();
    EXPECT_FALSE(host.IsHostVisible());
    EXPECT_FALSE(host.released); // hidden, not freed
    EXPECT_FALSE(view.Checked());
    EXPECT_EQ(calls, std::vector<std::string>{"TFrameSnippets"});
    // Asks again from the host's visibility: a host left visible would bring the tick back here.
    dm->UpdateActionStates();
    EXPECT_FALSE(view.Checked());
}

// A host may arrive with a close handler already set. The manager must keep it and run it after
// its own.
TEST(DockingManager, PreviousCloseHandlerRunsAfterTheManagers) {
    struct PreparedFactory : FakeDockHostFactory {
        IDockHost* CreateHost(void* owner) override {
            IDockHost* h = FakeDockHostFactory::CreateHost(owner);
            // Set before the manager receives the host. It stores the action it is given, so it
            // shows what had been decided by the time it ran.
            h->OnClose = [this](IDockHost&, TCloseAction& a) { seen = a; };
            return h;
        }
        TCloseAction seen = TCloseAction::caNone;
    } factory;
    auto dm = zod::MakeRef<TDockingManager>();
    dm->SetHostFactory(&factory);
    TCustomAction view;
    dm->RegisterClient(nullptr, FakeFrameClass("TFrameMacros"), &view, IID_IMacrosService);
    factory.hosts[0]->UserClose();
    // The value starts as caNone, so caHide means the manager's handler had made its choice before
    // this one was called.
    EXPECT_EQ(factory.seen, TCloseAction::caHide);
}

// ---------------------------------------------------------------------------

namespace {

// An item of the project, inside the project file unless a file is given.
TOrvelProjectFile* addItem(TIDEProject& project, TOrvelProjectFileType type, const std::string& name,
                           const std::string& fileName = {}) {
    auto item = std::make_unique<TOrvelProjectFile>(project, type);
    item->SetName(name);
    item->SetFileName(fileName);
    // Taken before the move empties item. The project owns the object from then on, so the pointer
    // is good for as long as the project keeps it.
    TOrvelProjectFile* added = item.get();
    project.AddFile(std::move(item));
    return added;
}

} // namespace

// A page takes its names from its file when it has no project item, and from the item once it is
// bound to one.
TEST(PageFrames, NamesAndBindings) {
    TIDEProject project;
    // The project's folder is the base for relative item names: scripts/Main.js becomes
    // /work/Demo/scripts/Main.js further down.
    project.FileName = "/work/Demo/Demo.kproj";
    TOrvelProjectFile* unit1 = addItem(project, pftUnit, "Unit1");
    TOrvelProjectFile* main = addItem(project, pftJS, "Main", "scripts/Main.js");

    // Pages without a project item. The extension is dropped for .pas and .txt but kept for .html
    // and .CSS, and a backslash separates folders as well as a slash does.
    struct Case {
        std::string file;
        std::string unitName;
    } outside[] = {{"/tmp/site/index.html", "index.html"}, {"C:\\src\\Tools.pas", "Tools"},
                   {"/tmp/app.CSS", "app.CSS"},          {"/tmp/notes.txt", "notes"}};
    for (const Case& c : outside) {
        FakePage page(c.file);
        EXPECT_EQ(page.GetUnitName(), c.unitName) << c.file;
        // Without an item there is no type to ask for, so pftUnit is the answer even for
        // index.html.
        EXPECT_EQ(page.GetFileType(), pftUnit);
        EXPECT_EQ(page.GetFileName(), c.file);
    }

    FakePage page;
    page.SetProjectFile(unit1);
    EXPECT_EQ(page.loads, 1);
    page.SetProjectFile(unit1); // the same item: no reload
    EXPECT_EQ(page.loads, 1);
    EXPECT_EQ(page.GetUnitName(), "Unit1");
    EXPECT_EQ(page.GetFileName(), ""); // inside the project file
    // Another item does reload the page, and its type and file now come from that item.
    page.SetProjectFile(main);
    EXPECT_EQ(page.loads, 2);
    EXPECT_EQ(page.GetFileType(), pftJS);
    EXPECT_EQ(page.GetFileName(), "/work/Demo/scripts/Main.js");
    // The name goes through the page to the bound item: with an empty name the item is no longer
    // external.
    page.SetFileName("");
    EXPECT_FALSE(main->IsExternal());
}

// The four pages cover the cases a list has to tell apart: no file at all, two outside files, and
// an item of the project.
TEST(PageFrames, ListLookupsSavesAndShows) {
    TIDEProject project;
    project.FileName = "/work/Demo/Demo.kproj";
    TOrvelProjectFile* unit1 = addItem(project, pftUnit, "Unit1");

    FakePage welcome, tools("/src/Tools.pas"), index("/site/index.html"), bound;
    bound.SetProjectFile(unit1);
    TPageInfoList list;
    list.AddPage(0, &welcome);
    list.AddPage(1, &tools);
    list.AddPage(2, &index);
    list.AddPage(3, &bound);

    // Names are compared without regard to case, by the unit name: TOOLS finds /src/Tools.pas.
    // File names are compared in the same way below.
    EXPECT_EQ(list.FindByName("TOOLS")->Frame, &tools);
    EXPECT_EQ(list.FindByName("index.html")->Frame, &index);
    EXPECT_EQ(list.FindByName("unit1")->Frame, &bound);
    EXPECT_EQ(list.FindByName("nothing"), nullptr);
    EXPECT_EQ(list.FindByFileName("/SRC/tools.pas")->Frame, &tools);
    // A page of an item inside the project file has no disk name.
    EXPECT_EQ(list.FindByFileName("/work/Demo/Unit1.pas"), nullptr);
    EXPECT_EQ(list.FindByTabIndex(2)->Frame, &index);
    EXPECT_EQ(list.FindByTabIndex(-1), nullptr);
    EXPECT_EQ(list.FindByFrame(nullptr), nullptr);
    EXPECT_EQ(list.FindByProjectFile(unit1)->Frame, &bound);
    // Three of the pages have no project item, yet null must not match one of them.
    EXPECT_EQ(list.FindByProjectFile(nullptr), nullptr);

    // Saves the page bound to a project item and leaves outside files and the welcome page alone.
    list.SaveProjectPages();
    EXPECT_EQ(bound.saves, 1);
    EXPECT_EQ(tools.saves + index.saves + welcome.saves, 0);

    // Made visible by hand, so that ShowOnlyPage has pages to hide.
    tools.visible = index.visible = true;
    list.ShowOnlyPage(&bound);
    EXPECT_TRUE(bound.visible);
    EXPECT_FALSE(tools.visible || index.visible || welcome.visible);

    // With no project page in the list, saving does nothing.
    TPageInfoList onlyWelcome;
    onlyWelcome.AddPage(0, &welcome);
    onlyWelcome.SaveProjectPages();
    EXPECT_EQ(welcome.saves, 0);
}
