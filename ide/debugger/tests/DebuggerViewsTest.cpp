// The call stack, scope and variables views and the value hint, driven by
// the debugger against the browser endpoint the test plays.
#include <gmock/gmock.h>

#include <map>

#include "DebuggerTestSupport.h"
#include "FakeBrowser.h"
#include "Orvel.Debugger.Views.h"

namespace orvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using test::JsonText;

using test::kPageUrl;

// Builds one property descriptor as Runtime.getProperties lists it, with the number both as a JSON
// value and as quoted text. Number("i", 3) gives value 3 and description "3".
std::string Number(const std::string& name, int value) {
    return R"({"name":")" + name + R"(","value":{"type":"number","value":)" + std::to_string(value) +
           R"(,"description":")" + std::to_string(value) + R"("}})";
}
// The class name serves as the description too, which is why the variables view shows such a row
// as "Obj (TShape, TShape)". The id is the key under which Objects() holds the properties.
std::string Object(const std::string& name, const std::string& cls, const std::string& id) {
    return R"({"name":")" + name + R"(","value":{"type":"object","className":")" + cls + R"(","description":")" +
           cls + R"(","objectId":")" + id + R"("}})";
}
// The second raw string needs its own delimiter because its text contains )" and a plain one would
// end there. A function carries no "value" member, so the views show it as "undefined".
std::string Function(const std::string& name) {
    return R"({"name":")" + name + R"(","value":{"type":"function","className":"Function","description":"function )" +
           name + R"x(()","objectId":"F)x" + name + R"("}})";
}
// The scope's type is repeated as the description of its object, giving lines such as "local
// (local)". The id leads to the scope's variables in Objects().
std::string Scope(const std::string& type, const std::string& id) {
    return R"({"type":")" + type + R"(","object":{"type":"object","className":"Object","description":")" + type +
           R"(","objectId":")" + id + R"("}})";
}

// What the page holds: the properties of each object id.
std::map<std::string, std::vector<std::string>> Objects() {
    // 250 properties are more than the message box lists, so the "... and 50 more" line has
    // something to count.
    std::vector<std::string> window;
    for (int i = 0; i < 250; ++i) window.push_back(Number("p" + std::to_string(i), i));
    // The ids link the objects: Obj in L0 leads to O1, whose Owner leads to S1, which is also
    // Self. S1 has its own Obj with the value 99, so that a hint on Self.Obj can be told from one
    // on the local Obj.
    return {
        {"L0", {Number("i", 3), Object("Obj", "TShape", "O1"), Object("Self", "TForm1", "S1"), Function("Area")}},
        {"G0", {Object("window", "Window", "W")}},
        {"L1", {Number("count", 7)}},
        {"O1", {Number("Name", 42), Function("Draw"), Object("Owner", "TForm1", "S1")}},
        {"S1", {Number("FWidth", 120), Number("Obj", 99)}},
        {"W", window},
    };
}

// Connects a real debugger with its three views to the played browser. Messages go in through
// browser.Send, commands are answered by Answer on the browser's read thread, and what the
// debugger and the views queue for the main thread runs only while a test pumps. A test therefore
// has to pump before it looks at lines or messages.
class DebuggerViews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_THAT(test::Debuggee().Log(), ::testing::Not(HasSubstr("failed"))) << test::Debuggee().Log();
        browser.ListPage(kPageUrl);
        // The responder has to be in place before Start, because a command that arrives without
        // one is recorded but gets no reply.
        browser.SetResponder([this](const std::string& command) { return Answer(command); });
        debugger = test::Debuggee().NewDebugger();
        debugger->SetHost("127.0.0.1");
        debugger->SetPort(browser.Port());
        debugger->SetMainThreadQueue(mainThread.Queue());
        stack = zod::MakeRef<TDebuggerStackView>(mainThread.Queue());
        scope = zod::MakeRef<TDebuggerScopeView>(mainThread.Queue());
        properties = zod::MakeRef<TDebuggerPropertiesView>(mainThread.Queue());
        for (TDebuggerView* v : Views()) v->SetDebugger(debugger.get());
        properties->OnShowMessage = [this](const std::string& text) { messages.push_back(text); };
        debugger->Start(kPageUrl);
        // A received command proves that the debugging socket is open. Without this wait a test's
        // first Send could find no socket, and its message would be dropped.
        ASSERT_TRUE(browser.WaitForCommands(1));
    }
    void TearDown() override {
        for (TDebuggerView* v : Views()) v->SetDebugger(nullptr);
        debugger->Stop();
    }
    std::vector<TDebuggerView*> Views() { return {stack.get(), scope.get(), properties.get()}; }

    // Plays the browser's side of each command. The id is copied from the command into the reply,
    // since that is how a reply is matched to its request. Commands other than
    // Runtime.getProperties get an empty result.
    std::vector<std::string> Answer(const std::string& command) {
        std::string id = JsonText(command, {u"id"});
        if (JsonText(command, {u"method"}) == "Runtime.getProperties") {
            std::string objectId = JsonText(command, {u"params", u"objectId"});
            {
                // The counter is written on the read thread and read by Requests on the test's
                // thread, so both take the lock.
                std::lock_guard<std::mutex> guard(requestLock);
                ++requests[objectId];
            }
            std::string list;
            // An id that Objects() does not know, such as a function's, gets an empty entry from
            // operator[] and so an empty list, not an error.
            for (const std::string& p : objects[objectId]) list += (list.empty() ? "" : ",") + p;
            return {"{\"id\":" + id + ",\"result\":{\"result\":[" + list + "]}}"};
        }
        return {"{\"id\":" + id + ",\"result\":{}}"};
    }
    // Tells how often the properties of one object were asked for; an id never asked for gives 0.
    int Requests(const std::string& objectId) {
        std::lock_guard<std::mutex> guard(requestLock);
        return requests[objectId];
    }
    // The browser's 0-based line of a Pascal line of the main program.
    int32_t BrowserLine(int32_t line) {
        return debugger->MapSourceLineToOutput("Debuggee", line) + test::Debuggee().CodeGen()->PreambleLineCount - 1;
    }
    // Builds one call frame in the debugging protocol's form. Without scopes the chain is an empty
    // array, which is how the frame from the library is made.
    std::string Frame(const std::string& id, const std::string& function, const std::string& script, int32_t line,
                      const std::vector<std::string>& scopes) {
        std::string chain;
        for (const std::string& s : scopes) chain += (chain.empty() ? "" : ",") + s;
        return R"({"callFrameId":")" + id + R"(","functionName":")" + function + R"(","location":{"scriptId":")" +
               script + R"(","lineNumber":)" + std::to_string(line) + R"(},"scopeChain":[)" + chain + "]}";
    }
    // Script 99 is announced first so that the third frame's script id has a URL to take the name
    // "lib.js" from. The frames cover three cases: a named function with two scopes, a function
    // without a name, and a script outside the build with no scopes.
    void PauseWithThreeFrames() {
        browser.Send(R"({"method":"Debugger.scriptParsed","params":{"scriptId":"99","url":"http://127.0.0.1/js/lib.js"}})");
        browser.Send(R"({"method":"Debugger.paused","params":{"callFrames":[)" +
                     Frame("c0", "Twice", "1", BrowserLine(test::kTwiceBeginLine),
                           {Scope("local", "L0"), Scope("global", "G0")}) +
                     "," + Frame("c1", "", "1", BrowserLine(test::kMainNextLine), {Scope("local", "L1")}) + "," +
                     Frame("c2", "helper", "99", 3, {}) + "]}}");
    }
    bool Pump(const std::function<bool()>& done) { return mainThread.PumpUntil(done); }

    // The order of the members matters. They are destroyed from the bottom up, so the browser
    // joins its read thread, which runs Answer, while objects, requestLock and requests still
    // exist.
    std::map<std::string, std::vector<std::string>> objects = Objects();
    std::mutex requestLock;
    std::map<std::string, int> requests;
    test::TFakeBrowser browser;
    test::TMainThread mainThread;
    zod::RefPtr<TChromeDebugger> debugger;
    zod::RefPtr<TDebuggerStackView> stack;
    zod::RefPtr<TDebuggerScopeView> scope;
    zod::RefPtr<TDebuggerPropertiesView> properties;
    std::vector<std::string> messages;
};

// Walks the three views through one session. Each step starts from the state the one before it
// left, so the steps cannot be reordered or run alone.
TEST_F(DebuggerViews, FollowPausesFramesScopesAndResumes) {
    const std::string mainUnit = debugger->MapJSLineToUnit(BrowserLine(test::kMainNextLine));
    ASSERT_FALSE(mainUnit.empty());
    struct Step {
        std::string what;
        std::function<void()> act;
        std::vector<std::string> stack, scope, properties;
    };
    const std::vector<std::string> threeFrames{
        mainUnit + " - Twice [" + std::to_string(test::kTwiceBeginLine) + "]",
        mainUnit + " - (anonymous) [" + std::to_string(test::kMainNextLine) + "]", "lib.js - helper [3]"};
    const std::vector<std::string> topScopes{"local (local)", "global (global)"};
    // Area is a function without a value, hence "undefined"; the two objects show class name and
    // description.
    const std::vector<std::string> topLocals{"i = 3", "Obj (TShape, TShape)", "Self (TForm1, TForm1)",
                                             "Area = undefined"};
    // Choosing a frame also shows the variables of its first scope. Double-clicking a scope
    // replaces only the variables and leaves the stack and the scopes as they are. A resume or a
    // stop empties all three views.
    const Step steps[] = {
        {"a pause with three frames", [&] { PauseWithThreeFrames(); }, threeFrames, topScopes, topLocals},
        {"a click on frame 2", [&] { stack->Click(1); }, threeFrames, {"local (local)"}, {"count = 7"}},
        {"a frame without source map", [&] { stack->Click(2); }, threeFrames, {}, {}},
        {"back on the top frame", [&] { stack->Click(0); }, threeFrames, topScopes, topLocals},
        {"a scope double-click", [&] { scope->DoubleClick(1); }, threeFrames, topScopes, {"window (Window, Window)"}},
        {"a resume", [&] { browser.Send(R"({"method":"Debugger.resumed","params":{}})"); }, {}, {}, {}},
        {"a pause again", [&] { PauseWithThreeFrames(); }, threeFrames, topScopes, topLocals},
        {"the debugger stops", [&] { debugger->Stop(); }, {}, {}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        // The views fill one after another as answers come in, so the wait is for all three to
        // match together. The comparisons after it repeat the check to show which view differs
        // when the time runs out.
        EXPECT_TRUE(Pump([&] {
            return stack->Lines() == s.stack && scope->Lines() == s.scope && properties->Lines() == s.properties;
        }));
        EXPECT_EQ(stack->Lines(), s.stack);
        EXPECT_EQ(scope->Lines(), s.scope);
        EXPECT_EQ(properties->Lines(), s.properties);
    }
}

// Checks what a double-click does on a primitive, past the last row, on a small object and on a
// very large one.
TEST_F(DebuggerViews, DoubleClicksOnVariablesAndTheClipboard) {
    PauseWithThreeFrames();
    // Waits for the stack as well as the variables, since the clipboard check reads three stack
    // lines by index.
    ASSERT_TRUE(Pump([&] { return properties->Lines().size() == 4 && stack->Lines().size() == 3; }));
    EXPECT_EQ(stack->ClipboardText(), stack->Lines()[0] + "\n" + stack->Lines()[1] + "\n" + stack->Lines()[2] + "\n");

    // A primitive carries no item: nothing happens.
    EXPECT_EQ(properties->LineItem(0), nullptr);
    // Row 0 is the number i and row 17 lies past the four rows. A box from either would show up in
    // the exact list of messages checked below.
    properties->DoubleClick(0);
    properties->DoubleClick(17);
    // An object: the box once the browser has answered.
    properties->DoubleClick(1);
    // Nothing has been pumped since the double-click, so the box must not be there yet.
    EXPECT_THAT(messages, IsEmpty());
    ASSERT_TRUE(Pump([&] { return !messages.empty(); }));
    EXPECT_THAT(messages, ElementsAre("Name = 42\nDraw = undefined\nOwner (TForm1, TForm1)\n"));

    // A window object has hundreds: the box says how many more.
    scope->DoubleClick(1);
    // The global scope holds only window, so a single row tells that the four locals have been
    // replaced.
    ASSERT_TRUE(Pump([&] { return properties->Lines().size() == 1; }));
    properties->DoubleClick(0);
    ASSERT_TRUE(Pump([&] { return messages.size() == 2; }));
    std::string box = messages[1];
    // The box has one line for each listed property and one for the rest. Counting from p0, p199
    // is the 200th, which leaves 250 - 200 = 50 for the last line.
    EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), TDebuggerPropertiesView::cMaxPropertyLines + 1);
    EXPECT_THAT(box, HasSubstr("p199 = 199\n... and 50 more\n"));
    EXPECT_THAT(box, ::testing::Not(HasSubstr("p200")));
}

// Resolves words of a source line against the paused top frame. The cases cover plain locals,
// members behind a qualifier, members found only on Self, and words for which there must be no
// hint.
TEST_F(DebuggerViews, ValueHints) {
    PauseWithThreeFrames();
    ASSERT_TRUE(Pump([&] { return properties->Lines().size() == 4; }));
    struct Case {
        std::string word, line;
        int column;
        std::string name, value; // none when name is empty
    };
    // Columns count from 1 and may point anywhere in the word: column 8 of "  Obj.Name := 1;" is
    // the "a" of Name. A bare Obj finds the local object, while Self.Obj finds the 99 held by S1.
    const Case cases[] = {
        {"i", "  x := i + 1;", 8, "i", "3"},
        {"i", "i := 0;", 1, "i", "3"}, // a name at column 1
        {"Obj", "  Obj.Name := 1;", 4, "Obj", "(TShape)"},
        {"Name", "  Obj.Name := 1;", 8, "Name", "42"},
        {"Name", "  Obj . Name := 1;", 11, "Name", "42"},
        {"FWidth", "  FWidth := 3;", 4, "FWidth", "120"}, // only on self
        {"Obj", "  Self.Obj := 1;", 9, "Obj", "99"},
        {"Name", "  F(x).Name := 1;", 10, "", ""},   // a call before the dot
        {"x", "  a[i].x := 1;", 9, "", ""},          // an index before the dot
        {"Name", "  Nothing.Name := 1;", 12, "", ""}, // an unknown qualifier
        {"missing", "  missing := 1;", 4, "", ""},
        {"Area", "  Obj.Area;", 8, "", ""}, // a method is no property
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " @" + std::to_string(c.column));
        // A null item is a valid answer, so a flag of its own tells "nothing found" from "not
        // answered yet".
        bool answered = false;
        zod::RefPtr<IVariableItem> item;
        ResolveHintItem(*debugger, "NoSuchUnit", c.word, 5, c.column, c.line, [&](zod::RefPtr<IVariableItem> found) {
            answered = true;
            item = found;
        });
        // The callback writes to this round's locals by reference, so it must have run before the
        // round ends.
        ASSERT_TRUE(Pump([&] { return answered; }));
        TDebuggerHintTree tree;
        tree.Fill(item);
        if (c.name.empty()) {
            // No item: the hint is not shown.
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(TDebuggerHintTree::Text(tree.Root(), 0), c.name);
        EXPECT_EQ(TDebuggerHintTree::Text(tree.Root(), 1), c.value);
    }
}

// Follows one hint tree from its placeholder to loaded rows, then opens the same object again and
// checks that the browser was asked only once.
TEST_F(DebuggerViews, HintTreeLoadsEachLevelOnce) {
    PauseWithThreeFrames();
    ASSERT_TRUE(Pump([&] { return properties->Lines().size() == 4; }));
    // Nothing resolved yet: a root that says it is loading.
    TDebuggerHintTree tree;
    int changes = 0;
    tree.OnChanged = [&] { ++changes; };
    tree.Fill(nullptr);
    EXPECT_EQ(TDebuggerHintTree::Text(tree.Root(), 0), "Loading...");

    zod::RefPtr<IVariableItem> obj = zod::RefPtr<IVariableItem>::Share(properties->LineItem(1));
    ASSERT_NE(obj, nullptr);
    // The count is taken first so that only requests made by the tree are measured.
    const int before = Requests("O1");
    tree.Fill(obj);
    TDebuggerHintTree::TNode* root = tree.Root();
    // An object that is not loaded yet has one placeholder child, so there is something to expand.
    ASSERT_EQ(root->Children.size(), 1u);
    tree.Expand(root);
    EXPECT_EQ(TDebuggerHintTree::Text(root->Children[0].get(), 1), "Loading...");
    ASSERT_TRUE(Pump([&] { return !root->Loading; }));
    std::vector<std::string> rows;
    for (const auto& child : root->Children)
        rows.push_back(TDebuggerHintTree::Text(child.get(), 0) + " " + TDebuggerHintTree::Text(child.get(), 1));
    // The method is not listed; the owner object can be expanded in turn.
    EXPECT_THAT(rows, ElementsAre("Name 42", "Owner (TForm1)"));
    // Owner is itself not loaded, so it again has just its placeholder.
    EXPECT_EQ(root->Children[1]->Children.size(), 1u);
    tree.Collapse(root);
    tree.Expand(root);
    // The tree is filled again with the same item, and its root is fetched anew instead of using
    // the pointer taken before.
    tree.Fill(obj);
    tree.Expand(tree.Root());
    ASSERT_TRUE(Pump([&] { return !tree.Root()->Loading; }));
    EXPECT_EQ(tree.Root()->Children.size(), 2u);
    // Two fills and three expansions cost a single request.
    EXPECT_EQ(Requests("O1"), before + 1);
    EXPECT_GT(changes, 0);
}

// Views without a debugger must be empty and stay so, even while that debugger goes on receiving
// events.
TEST_F(DebuggerViews, DetachingEmptiesTheViews) {
    PauseWithThreeFrames();
    ASSERT_TRUE(Pump([&] { return properties->Lines().size() == 4 && stack->Lines().size() == 3; }));
    for (TDebuggerView* v : Views()) v->SetDebugger(nullptr);
    for (TDebuggerView* v : Views()) EXPECT_THAT(v->Lines(), IsEmpty());
    // What the old debugger still reports goes nowhere.
    browser.Send(R"({"method":"Debugger.resumed","params":{}})");
    PauseWithThreeFrames();
    ASSERT_TRUE(test::WaitUntil([&] { return debugger->IsPaused(); }));
    bool marker = false;
    // The debugger itself still holds four variables; only the views have let go of it.
    ASSERT_TRUE(Pump([&] { return debugger->GetVariables().size() == 4; }));
    // The marker is queued behind the reports already waiting. Once it has run, they have had
    // their chance to reach a view.
    mainThread.Queue()([&] { marker = true; });
    ASSERT_TRUE(Pump([&] { return marker; }));
    for (TDebuggerView* v : Views()) EXPECT_THAT(v->Lines(), IsEmpty());
}

} // namespace
} // namespace orvel
