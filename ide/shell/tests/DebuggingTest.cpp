// The window's side of debugging: the commands' enabled rules, the
// execution line in the pages, the error texts and the end of a run.
#include <gmock/gmock.h>

#include "MainWindowFixture.h"
#include "Orvel.ChromeDebugger.h"

namespace shelltest {
namespace {

using ::testing::ElementsAre;

// A debugger the test sets the state of; it records what it is asked.
class FakeDebugger : public zod::TInterfacedSelfObject, public virtual IDebugger {
public:
    IBreakpointList* GetBreakpointList() override { return breakpoints.get(); }
    std::string GetHost() override { return host; }
    int32_t GetPort() override { return port; }
    void SetHost(const std::string& h) override { host = h; }
    void SetPort(int32_t p) override { port = p; }
    zod::TzodTextCodeGen* GetCodeGen() override { return codeGen; }
    zod::RefPtr<zod::IzodProgram> GetProgram() override { return nullptr; }
    void SetCodeGen(zod::TzodTextCodeGen* c) override { codeGen = c; }
    void SetProgram(zod::RefPtr<zod::IzodProgram>) override {}
    TStringCallback GetOnError() override { return onError; }
    void SetOnError(TStringCallback c) override { onError = std::move(c); }
    // Only the log and two fields change here; the listeners hear nothing, so a test that needs a
    // notification calls the listener itself.
    void Start(const std::string& url) override { calls.push_back("Start " + url); active = true; state = 1; }
    void Resume() override { calls.push_back("Resume"); }
    void Pause() override { calls.push_back("Pause"); }
    void StepInto() override { calls.push_back("StepInto"); }
    void StepOver() override { calls.push_back("StepOver"); }
    void SelectStackFrame(int32_t) override {}
    void ActivateScope(int32_t) override {}
    void GetMappedName(const std::string&, const std::string& s, int32_t, int32_t, std::string& m) override { m = s; }
    // Clears active, paused and state together, so a command updated afterwards sees the idle
    // values. The listeners are not told.
    void Stop() override {
        calls.push_back("Stop");
        active = paused = false;
        state = 0;
    }
    // The answer for no known place: an empty address and line -1.
    void GetPausedLocation(std::string& u, int32_t& l) override { u.clear(), l = -1; }
    void LoadScriptSource(const std::string&, TStringCallback) override {}
    uint8_t GetState() override { return state; }
    bool IsActive() override { return active; }
    bool IsPaused() override { return paused; }
    // Holds a counted reference, so a listener stays alive until RemoveListener drops it or the
    // fake itself goes.
    void AddListener(zod::RefPtr<IDebuggerListener> l) override { listeners.push_back(l); }
    // Finds the entry by address, as the caller passes a plain pointer while the list holds
    // counted ones.
    void RemoveListener(IDebuggerListener* l) override {
        std::erase_if(listeners, [l](const auto& x) { return x.get() == l; });
    }
    TVariableItems GetVariables() override { return {}; }
    void GetScriptUrl(const std::string&, std::string& url) override { url.clear(); }

    zod::RefPtr<TChromeBreakpointList> breakpoints = zod::MakeRef<TChromeBreakpointList>();
    std::string host;
    int32_t port = 0;
    zod::TzodTextCodeGen* codeGen = nullptr;
    TStringCallback onError;
    bool active = false, paused = false;
    uint8_t state = 0;
    // The requests in order of arrival. Resume, Pause and the steps add an entry but leave active,
    // paused and state alone, so the tests set those fields themselves.
    std::vector<std::string> calls;
    std::vector<zod::RefPtr<IDebuggerListener>> listeners;
};

// Runs the main window on top of a FakeDebugger that the test can also reach. A test changes the
// fake's fields or calls its listeners, then reads the window's actions, pages and messages.
class DebuggingTest : public MainWindowTest {
protected:
    // Keeps the base fixture's values and replaces the debugger's creation alone. The callback
    // hands out the fixture's one fake, so what the window does to its debugger can be read from
    // the member. It must be in place before start() builds the window.
    TGlobalValuesSite site() override {
        TGlobalValuesSite s = MainWindowTest::site();
        s.CreateDebugger = [this] { return zod::RefPtr<IDebugger>(debugger); };
        return s;
    }
    void startWithProject() {
        start();
        main->OpenProject(projectFile());
    }
    // Runs the action's update handler first, because the tests change the fake's fields directly
    // and nothing else would bring Enabled up to date.
    bool enabled(const char* action) {
        TCustomAction& a = main->Action(action);
        if (a.OnUpdate) a.OnUpdate(a);
        return a.Enabled();
    }
    // Calls the handler without looking at Enabled, so a test that cares about the enabled rule
    // has to ask enabled() as well.
    void execute(const char* action) {
        TCustomAction& a = main->Action(action);
        a.OnExecute(a);
    }
    zod::RefPtr<FakeDebugger> debugger = zod::MakeRef<FakeDebugger>();
};

// Checks the enabled rules as a table, then that the commands reach the debugger.
TEST_F(DebuggingTest, CommandsFollowTheDebuggersState) {
    startWithProject();
    struct Case {
        const char* what;
        bool active, paused;
        uint8_t state;
        bool run, pause, step, stop;
    };
    // State is 0 both with no debugging and when paused, so active and paused have to tell these
    // two apart. Run is enabled in both, while the steps need the pause. The paused row must stay
    // last: the commands executed after the loop rely on the fields it leaves behind.
    const Case cases[] = {
        {"no debugging", false, false, 0, true, false, false, false},
        {"the page runs", true, false, 1, false, true, false, true},
        {"paused", true, true, 0, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        debugger->active = c.active;
        debugger->paused = c.paused;
        debugger->state = c.state;
        EXPECT_EQ(enabled("ActionRunRun"), c.run);
        EXPECT_EQ(enabled("ActionRunPause"), c.pause);
        EXPECT_EQ(enabled("ActionRunStepInto"), c.step);
        EXPECT_EQ(enabled("ActionRunStepOver"), c.step);
        EXPECT_EQ(enabled("ActionRunStop"), c.stop);
    }
    // Execute while paused resumes and builds nothing.
    execute("ActionRunRun");
    execute("ActionRunStepInto");
    execute("ActionRunStepOver");
    execute("ActionRunPause");
    // Four entries and no Start among them: Run went to Resume because the fake was still paused.
    EXPECT_THAT(debugger->calls, ElementsAre("Resume", "StepInto", "StepOver", "Pause"));
}

// Follows one run from start to stop. The steps build on each other: the views attach, a position
// marks a line, running clears it, and Stop detaches the views.
TEST_F(DebuggingTest, AttachingAndStoppingARun) {
    startWithProject();
    const char* const views[] = {"ActionDebuggerStack", "ActionDebuggerScope", "ActionDebuggerProperties"};
    // Hidden, as in the default layout.
    for (const char* v : views) main->Action(v).SetChecked(false);
    // The host comes from the address and the debugger's port from the second argument, so
    // localhost and 9222 are expected below, not the page's own 8090. The address reaches Start
    // whole, with its query.
    main->StartDebugger("http://localhost:8090/index.html?debug=1", 9222);
    // A first start has no debug layout: the run shows the debugger's views.
    ASSERT_EQ(std::count(main->Layouts().begin(), main->Layouts().end(), "Debug"), 0);
    for (const char* v : views) EXPECT_TRUE(main->Action(v).Checked()) << v;
    EXPECT_EQ(debugger->host, "localhost");
    EXPECT_EQ(debugger->port, 9222);
    EXPECT_NE(debugger->codeGen, nullptr);
    EXPECT_THAT(debugger->calls, ElementsAre("Start http://localhost:8090/index.html?debug=1"));
    ASSERT_EQ(debugger->listeners.size(), 1u); // the window (the fake views do not listen)
    // The cast picks out the views that are FakeToolFrame objects, since the debugger they were
    // given can be read from those.
    for (IDebuggerViewService* v : std::initializer_list<IDebuggerViewService*>{
             main->Services().DebuggerStack, main->Services().DebuggerScope, main->Services().DebuggerProperties})
        if (auto* fake = dynamic_cast<FakeToolFrame*>(v)) {
            EXPECT_EQ(fake->debugger, debugger.get());
        }

    // Reported positions arrive on the debugger's thread and mark the line on the main thread.
    FakeTextPage* other = openText("notes.txt", "a\nb\nc\n");
    // Marks a line in a second page by hand, so that the -1 expected later shows the old mark was
    // taken away when the new one was set.
    other->SetExecutionLine(2);
    // The fake is put into the paused state before the position is reported, since the window can
    // ask for the state when it handles the report.
    debugger->active = debugger->paused = true;
    debugger->state = 0;
    // The thread is joined before the queue runs, so the report is already waiting when RunQueued
    // is called and the test does not depend on timing.
    std::thread([&] { debugger->listeners.back()->StackPositionActivated("*MainModule*", 1); }).join();
    view.RunQueued();
    // The reported name is *MainModule*, and the page that gets the mark is the one called Demo.
    TPageInfo* page = main->GetPageInfoList()->FindByName("Demo");
    ASSERT_NE(page, nullptr);
    auto* text = zod::As<FakeTextPage>(page->Frame);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->ExecutionLine(), 1);
    EXPECT_EQ(text->CaretY(), 1);
    EXPECT_EQ(text->CaretX(), 1);
    EXPECT_GT(text->focused, 0);
    EXPECT_EQ(other->ExecutionLine(), -1);
    // Running again: no line is marked.
    debugger->paused = false;
    debugger->state = 1;
    // A state change alone is reported, without a position, and that has to be enough to remove
    // the mark.
    std::thread([&] { debugger->listeners.back()->DebuggerStateChanged(1); }).join();
    view.RunQueued();
    EXPECT_EQ(text->ExecutionLine(), -1);

    // Stop ends the run: the debugger stops and the views let go of it.
    text->SetExecutionLine(1);
    // Drops the earlier Start entry, so the log afterwards holds just what Stop caused.
    debugger->calls.clear();
    execute("ActionRunStop");
    EXPECT_THAT(debugger->calls, ElementsAre("Stop"));
    EXPECT_EQ(text->ExecutionLine(), -1);
    for (IDebuggerViewService* v : std::initializer_list<IDebuggerViewService*>{
             main->Services().DebuggerStack, main->Services().DebuggerScope, main->Services().DebuggerProperties})
        if (auto* fake = dynamic_cast<FakeToolFrame*>(v)) {
            EXPECT_EQ(fake->debugger, nullptr);
        }
    EXPECT_FALSE(enabled("ActionRunStop"));
    // And hides them again when the run ends.
    for (const char* v : views) EXPECT_FALSE(main->Action(v).Checked()) << v;
}

// The message lines keep repeated texts, while the dialogs show a text once and do not open on top
// of each other.
TEST_F(DebuggingTest, ErrorTextsOneDialogAtATimeAndEachOnce) {
    startWithProject();
    main->StartDebugger("http://localhost:8090/index.html", 9222);
    // The window must have set its callback by now, because the thread below calls it without a
    // check.
    ASSERT_TRUE(debugger->onError);
    // A refused command repeated: a flood from the debugger's thread.
    std::thread([&] {
        // Five times "refused" and then one "gone" make six reports, all made before the queue
        // runs for the first time.
        for (int i = 0; i < 5; ++i) debugger->onError("refused");
        debugger->onError("gone");
    }).join();
    // A dialog that is open when the next text comes shows it after it closes.
    int nested = 0;
    // Stands for a dialog that keeps handling queued work while it is open. The counter lets the
    // first record alone run the queue, so the hook does not nest without end.
    prompt.OnRecord = [&](const std::string&) {
        if (nested++ == 0) view.RunQueued();
    };
    view.RunQueued();
    std::vector<std::string> dialogs;
    for (const auto& m : prompt.Messages) dialogs.push_back(m.Text);
    // Six reports lead to two dialogs, in the order in which the texts first came.
    EXPECT_THAT(dialogs, ElementsAre("refused", "gone"));
    std::vector<std::string> lines = main->Services().Messages->GetMessageLines();
    // The list of messages is not thinned out: the five repeats stay as five lines.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "refused"), 5);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "gone"), 1);
}

} // namespace
} // namespace shelltest
