// The debugger against a browser endpoint played by the test: the commands
// it sends, when it sends them, and how it reads what comes back.
#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DebuggerTestSupport.h"
#include "FakeBrowser.h"

namespace orvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test::JsonText;

using test::kPageUrl;

// A reply or an event without this member does not fail here, because JsonText turns a missing
// value into text as well.
std::string method(const std::string& command) { return JsonText(command, {u"method"}); }

std::vector<std::string> methods(const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const auto& c : commands) out.push_back(method(c));
    return out;
}

// Answers every command; breakpoints get the id "bp" + line, properties two items.
std::vector<std::string> answer(const std::string& command) {
    // The id is read as text and put back without quotes, so the reply carries the same number the
    // command had. The debugger needs that to match a reply to its command.
    std::string id = JsonText(command, {u"id"});
    std::string m = method(command);
    if (m == "Debugger.setBreakpoint")
        return {"{\"id\":" + id + ",\"result\":{\"breakpointId\":\"bp" +
                JsonText(command, {u"params", u"location", u"lineNumber"}) + "\"}}"};
    // The pause test depends on this pair: it waits until two variables exist and then expects "x"
    // as the value of the second.
    if (m == "Runtime.getProperties")
        return {"{\"id\":" + id +
                ",\"result\":{\"result\":[{\"name\":\"a\",\"value\":{\"type\":\"number\",\"value\":1}},"
                "{\"name\":\"b\",\"value\":{\"type\":\"string\",\"value\":\"x\"}}]}}"};
    // The script id becomes part of the source, so id 7 yields "var x7;". A test can tell from the
    // text alone which script was asked for.
    if (m == "Debugger.getScriptSource")
        return {"{\"id\":" + id + ",\"result\":{\"scriptSource\":\"var x" +
                JsonText(command, {u"params", u"scriptId"}) + ";\"}}"};
    // Whatever has no case above, such as enabling, pausing or stepping, gets an empty result,
    // which still counts as a successful answer.
    return {"{\"id\":" + id + ",\"result\":{}}"};
}

// Each test gets its own fake browser and debugger, while the compiled fixture project comes from
// one shared build. The debugger talks to the browser over loopback. Tests see its side through
// the browser's command log, the listener's events and the collected error texts.
class DebuggerSession : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared build does not throw when it fails; it adds a line containing "failed" to its
        // log. Checking the log here shows the build output instead of a puzzling mapping error
        // later.
        ASSERT_THAT(test::Debuggee().Log(), Not(HasSubstr("failed"))) << test::Debuggee().Log();
        browser.ListPage(kPageUrl);
        browser.SetResponder(answer);
        debugger = test::Debuggee().NewDebugger();
        debugger->SetHost("127.0.0.1");
        debugger->SetPort(browser.Port());
        debugger->SetMainThreadQueue(mainThread.Queue());
        // The callback and the test body may run on different threads, so both reach the error
        // list under errorLock. The callback holds a plain pointer to the fixture and must not run
        // once the fixture is gone.
        debugger->SetOnError([this](const std::string& text) {
            std::lock_guard<std::mutex> guard(errorLock);
            errors.push_back(text);
        });
        listener = zod::MakeRef<test::TRecordingListener>();
        debugger->AddListener(listener);
    }
    // Stopping here, while the error list and its lock still exist, comes before the members are
    // destroyed. Several tests have already called Stop themselves, so a second call has to be
    // harmless.
    void TearDown() override { debugger->Stop(); }

    // Begins a session and returns once the browser has one more command and the listener has seen
    // the running state. Events are cleared first, since a "state 1" left from an earlier session
    // would satisfy the wait at once. The command count is taken before Start because the
    // browser's log keeps growing over sessions.
    void start() {
        listener->ClearEvents();
        std::size_t before = browser.Commands().size();
        debugger->Start(kPageUrl);
        ASSERT_TRUE(browser.WaitForCommands(before + 1));
        ASSERT_TRUE(listener->WaitForEvent("state 1"));
    }
    // Returns a copy made under the lock, so a caller can index it while new errors arrive.
    std::vector<std::string> errorTexts() {
        std::lock_guard<std::mutex> guard(errorLock);
        return errors;
    }
    // The command's browser line for a Pascal line.
    int32_t browserLine(const std::string& unit, int32_t line) {
        // The mapped line counts from 1 within the generated code, the preamble stands before that
        // code, and the protocol counts lines from 0. With a mapped line of 10 and a preamble of 4
        // lines, the browser's line is 10 + 4 - 1 = 13.
        return debugger->MapSourceLineToOutput(unit, line) + test::Debuggee().CodeGen()->PreambleLineCount - 1;
    }

    // Members are destroyed in reverse order, so the fixture lets go of the debugger before the
    // main-thread queue and the browser it was connected to. Keep these two declared ahead of it.
    test::TFakeBrowser browser;
    test::TMainThread mainThread;
    zod::RefPtr<TChromeDebugger> debugger;
    zod::RefPtr<test::TRecordingListener> listener;
    std::mutex errorLock;
    std::vector<std::string> errors;
};

// Two sessions on one debugger show that Stop does not reset the id counter: the first enable
// carries 0, the second 1.
TEST_F(DebuggerSession, EnableComesFirstWithIdZeroAndIdsNeverRepeat) {
    start();
    std::string first = browser.Commands()[0];
    EXPECT_EQ(method(first), "Debugger.enable");
    EXPECT_EQ(JsonText(first, {u"id"}), "0");
    // The command has no params member at all; a missing member reads as "undefined" through
    // JsonText.
    EXPECT_EQ(JsonText(first, {u"params"}), "undefined");
    debugger->Stop();
    EXPECT_FALSE(debugger->IsActive());
    EXPECT_EQ(debugger->GetState(), 0);
    start();
    std::vector<std::string> commands = browser.Commands();
    // Two commands in total means that Stop sent nothing of its own between the two enables.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(method(commands[1]), "Debugger.enable");
    EXPECT_EQ(JsonText(commands[1], {u"id"}), "1");
}

TEST_F(DebuggerSession, RunCommandsGoOnlyWhilePausedAndOncePerPause) {
    start();
    // Not paused: nothing; the pause that follows is the next command.
    debugger->Resume();
    debugger->StepOver();
    debugger->StepInto();
    debugger->Pause();
    // Commands arrive in order, so finding the pause right behind the enable proves that the three
    // calls before it sent nothing. No waiting for silence is needed.
    ASSERT_TRUE(browser.WaitForCommands(2));
    EXPECT_EQ(method(browser.Commands()[1]), "Debugger.pause");

    // A pause loads the scopes of the top frame and the properties of its first scope.
    const std::string objectId = R"({"injectedScriptId":1,"id":2})";
    // The object id is itself JSON text with quotes in it. Building the scope with the JSON writer
    // escapes them properly inside the surrounding message.
    zod::RefPtr<zod::TzodJSONObject> scope = zod::TzodJSONObject::Create();
    scope->AddStringValue(u"type", u"local");
    scope->AddObject(u"object")->AddStringValue(u"objectId", zod::UnicodeString::fromUtf8(objectId));
    browser.Send(R"({"method":"Debugger.paused","params":{"callFrames":[{"callFrameId":"c0","functionName":"Run",)"
                 R"("location":{"scriptId":"1","lineNumber":5},"scopeChain":[)" +
                 scope->ToJSONString().toUtf8() + "]}]}}");
    ASSERT_TRUE(browser.WaitForCommands(3));
    std::string properties = browser.Commands()[2];
    EXPECT_EQ(method(properties), "Runtime.getProperties");
    // The browser's id, quotes and all, arrives unchanged.
    EXPECT_EQ(JsonText(properties, {u"params", u"objectId"}), objectId);
    // Work the debugger hands to the main thread runs only while the test pumps the queue, so a
    // plain wait would not carry it out.
    ASSERT_TRUE(mainThread.PumpUntil([&] { return debugger->GetVariables().size() == 2; }));
    EXPECT_TRUE(listener->WaitForEvent("properties 2"));
    EXPECT_EQ(debugger->GetVariables()[1]->GetValue(), "x");
    EXPECT_TRUE(debugger->IsPaused());

    // Already paused, so Pause sends nothing. The first StepOver uses up this pause and the second
    // is dropped, although the browser has not yet reported that it resumed. One command, the
    // fourth, leaves for three calls.
    debugger->Pause();
    debugger->StepOver();
    debugger->StepOver();
    ASSERT_TRUE(browser.WaitForCommands(4));
    // The "state 1" from the start is still recorded; without clearing, the wait below would
    // succeed before the resumed event was handled.
    listener->ClearEvents();
    browser.Send(R"({"method":"Debugger.resumed","params":{}})");
    ASSERT_TRUE(listener->WaitForEvent("state 1"));
    // Running again, so the roles are reversed: Resume is dropped and Pause goes out as the fifth
    // command.
    debugger->Resume();
    debugger->Pause();
    ASSERT_TRUE(browser.WaitForCommands(5));
    EXPECT_THAT(methods(browser.Commands()), ElementsAre("Debugger.enable", "Debugger.pause", "Runtime.getProperties",
                                                         "Debugger.stepOver", "Debugger.pause"));
    // Ids count up, one per command.
    std::vector<std::string> commands = browser.Commands();
    for (std::size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(JsonText(commands[i], {u"id"}), std::to_string(i));
}

TEST_F(DebuggerSession, BreakpointsReachTheBrowserWhenThePageScriptIsParsed) {
    // The main program goes by the project's name in the editor.
    ASSERT_GE(debugger->MapSourceLineToOutput("Debuggee", test::kMainBreakLine), 1);
    IBreakpointList* list = debugger->GetBreakpointList();
    list->AddBreakpoint("Debuggee", test::kMainBreakLine);
    list->AddBreakpoint("Shapes", test::kReportBreakLine);
    list->AddBreakpoint("Shapes", 2); // no code: stored, never sent
    start();
    // Active, but the page's script is not known yet: only stored.
    EXPECT_NO_THROW(list->AddBreakpoint("Shapes", test::kTwiceBeginLine));

    // A quote and a backslash in the script id check that it is unescaped on reading and escaped
    // again on sending.
    const std::string scriptId = "s\"1\\";
    zod::RefPtr<zod::TzodJSONObject> parsed = zod::TzodJSONObject::Create();
    parsed->AddStringValue(u"method", u"Debugger.scriptParsed");
    zod::TzodJSONObject* params = parsed->AddObject(u"params");
    params->AddStringValue(u"scriptId", zod::UnicodeString::fromUtf8(scriptId));
    params->AddStringValue(u"url", zod::UnicodeString::fromUtf8(kPageUrl));
    browser.Send(parsed->ToJSONString().toUtf8());
    // One enable plus a setBreakpoint and a setBreakpointsActive for each of the three lines with
    // code: 1 + 3 * 2 = 7. The line without code adds nothing.
    ASSERT_TRUE(browser.WaitForCommands(7));
    std::vector<std::string> commands = browser.Commands();
    EXPECT_THAT(methods(commands),
                ElementsAre("Debugger.enable", "Debugger.setBreakpoint", "Debugger.setBreakpointsActive",
                            "Debugger.setBreakpoint", "Debugger.setBreakpointsActive", "Debugger.setBreakpoint",
                            "Debugger.setBreakpointsActive"));
    EXPECT_EQ(JsonText(commands[1], {u"params", u"location", u"scriptId"}), scriptId);
    EXPECT_EQ(JsonText(commands[1], {u"params", u"location", u"lineNumber"}),
              std::to_string(browserLine("Debuggee", test::kMainBreakLine)));
    EXPECT_EQ(JsonText(commands[3], {u"params", u"location", u"lineNumber"}),
              std::to_string(browserLine("Shapes", test::kReportBreakLine)));
    EXPECT_EQ(JsonText(commands[2], {u"params", u"active"}), "true");
    ASSERT_TRUE(listener->WaitForEvent("scripts 1"));

    // A line without code, now that the script is known, is refused and not stored.
    try {
        list->AddBreakpoint("Debuggee", 2);
        ADD_FAILURE() << "no exception";
    } catch (const zod::Exception& e) {
        EXPECT_STREQ(e.what(), "Unable to set breakpoint in javascript on this line");
    }
    int count = 0;
    list->ForEach([&](IBreakpoint*) { ++count; });
    EXPECT_EQ(count, 4);

    // Removing asks the browser to forget the id it gave.
    list->RemoveBreakpoint("Shapes", test::kReportBreakLine);
    // The responder built the id from the line it was sent, so the expected id can be computed
    // here without looking at the browser's earlier reply.
    ASSERT_TRUE(browser.WaitForCommands(8));
    EXPECT_EQ(method(browser.Commands()[7]), "Debugger.removeBreakpoint");
    EXPECT_EQ(JsonText(browser.Commands()[7], {u"params", u"breakpointId"}),
              "bp" + std::to_string(browserLine("Shapes", test::kReportBreakLine)));

    // A reload: the old breakpoints go, all are set again in the new script.
    browser.Send(R"({"method":"Debugger.scriptParsed","params":{"scriptId":"s2","url":")" + kPageUrl + "\"}}");
    // Eight commands were there before. Two of the three sent breakpoints are left after the
    // removal, which gives two removals and two pairs in the new script: 8 + 2 + 4 = 14.
    ASSERT_TRUE(browser.WaitForCommands(14));
    commands = browser.Commands();
    EXPECT_THAT(std::vector<std::string>(commands.begin() + 8, commands.end()),
                ElementsAre(HasSubstr("removeBreakpoint"), HasSubstr("removeBreakpoint"), HasSubstr("\"s2\""),
                            HasSubstr("setBreakpointsActive"), HasSubstr("\"s2\""), HasSubstr("setBreakpointsActive")));
    // Covers the commands that carry the script id with the quote and backslash; bad escaping
    // would make them unreadable as JSON.
    for (const std::string& c : commands) EXPECT_NE(test::ParseJson(c), nullptr) << c;
}

// Finds a port on which nothing listens. The zeroed address asks the system for port 0, meaning
// any free one; the socket is bound but never listens and is then closed.
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The system's choice is known only after binding, so it has to be read back before the socket
    // is closed.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST_F(DebuggerSession, AFailedConnectionEndsInactiveAndBreakpointsAreOnlyStored) {
    // Message is the full error text, except when nothing listens: there it is just the beginning,
    // as the part in parentheses comes from the failed connection.
    struct TCase {
        const char* What;
        bool NothingListens;
        std::string Message;
        std::string Targets; // empty: a list without the page
    } cases[] = {
        {"nothing listens on the port", true, "Could not connect to browser for debugging! (", ""},
        {"the target list never lists the page", false, "Could not connect to browser for debugging!", ""},
        {"a target list of 6 MiB", false,
         "Could not connect to browser for debugging! (the target list at http://127.0.0.1:" +
             std::to_string(browser.Port()) + "/json is larger than 4 MiB)",
         "[" + std::string(6 << 20, ' ') + "]"},
    };
    // All cases share one debugger, so each also shows that a failed start leaves it ready for
    // another.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        {
            std::lock_guard<std::mutex> guard(errorLock);
            errors.clear();
        }
        // The oversized list is 6 * 1,048,576 = 6,291,456 spaces in brackets, valid JSON but above
        // the limit of 4,194,304 bytes. Without a list of its own, a case gets one page whose
        // address differs from the one being debugged.
        browser.SetTargets(!c.Targets.empty() ? c.Targets
                                              : R"([{"type":"page","url":"about:blank","webSocketDebuggerUrl":"ws://x/devtools/page/1"}])");
        debugger->SetPort(c.NothingListens ? closedPort() : browser.Port());
        debugger->SetConnectTimeout(1200);
        int before = browser.TargetRequests();
        debugger->Start(kPageUrl);
        ASSERT_TRUE(test::WaitUntil([&] { return !errorTexts().empty(); }, std::chrono::seconds(20)));
        EXPECT_THAT(errorTexts()[0], StartsWith(c.Message));
        if (!c.NothingListens) {
            EXPECT_EQ(errorTexts()[0], c.Message);
        }
        // A page may still be loading when debugging starts, so a list without it is asked for
        // again. The limit set above has to leave time for at least three requests.
        if (!c.NothingListens && c.Targets.empty()) {
            EXPECT_GE(browser.TargetRequests() - before, 3);
        }
        EXPECT_FALSE(debugger->IsActive());
        EXPECT_EQ(debugger->GetState(), 0);
        EXPECT_NO_THROW(debugger->GetBreakpointList()->AddBreakpoint("Debuggee", test::kMainBreakLine));
        EXPECT_NO_THROW(debugger->GetBreakpointList()->RemoveBreakpoint("Debuggee", test::kMainBreakLine));
        debugger->Stop();
    }
    // None of the cases got as far as a debugging connection, and changing breakpoints afterwards
    // did not send anything either.
    EXPECT_TRUE(browser.Commands().empty());
}

TEST_F(DebuggerSession, ABrowserThatGoesAwayEndsDebuggingWithOneError) {
    IBreakpointList* list = debugger->GetBreakpointList();
    list->AddBreakpoint("Debuggee", test::kMainBreakLine);
    start();
    browser.Send(R"({"method":"Debugger.scriptParsed","params":{"scriptId":"s1","url":")" + kPageUrl + "\"}}");
    // The enable and the pair for the one breakpoint: the session is fully set up before the
    // connection is cut.
    ASSERT_TRUE(browser.WaitForCommands(3));
    // Gone without "Inspector.detached": the tab closed, the browser ended.
    browser.HangUp();
    // Both conditions are awaited together, because the test does not rely on which of them, the
    // state or the error, shows first.
    ASSERT_TRUE(test::WaitUntil([&] { return !debugger->IsActive() && !errorTexts().empty(); }));
    EXPECT_EQ(debugger->GetState(), 0);
    EXPECT_FALSE(debugger->IsPaused());
    EXPECT_THAT(errorTexts()[0], StartsWith("Debugger connection lost: "));
    EXPECT_TRUE(listener->WaitForEvent("state 0"));
    // Breakpoints are only stored now, both ways.
    EXPECT_NO_THROW(list->AddBreakpoint("Shapes", test::kReportBreakLine));
    EXPECT_NO_THROW(list->RemoveBreakpoint("Debuggee", test::kMainBreakLine));
    // One was added and the earlier one removed after the loss, so one entry is left. The list
    // survives the end of the connection.
    int count = 0;
    list->ForEach([&](IBreakpoint*) { ++count; });
    EXPECT_EQ(count, 1);
    debugger->Stop();
    // Stopping a session that has already ended must not report the loss a second time.
    EXPECT_EQ(errorTexts().size(), 1u);
    // The next start debugs again.
    start();
    EXPECT_TRUE(debugger->IsActive());
}

TEST_F(DebuggerSession, StopAndWritesDoNotWaitForADrippingBrowser) {
    start();
    // Every answer read, none outstanding: what comes next is the dripped frame alone.
    std::atomic<bool> answered{false};
    debugger->LoadScriptSource("s0", [&](const std::string&) { answered = true; });
    ASSERT_TRUE(test::WaitUntil([&] { return answered.load(); }));
    // A text frame of 200 bytes announced, then a byte at a time.
    browser.SendRaw("\x81\x7E\x00\xC8");
    std::atomic<bool> stopDrip{false};
    std::atomic<int> dripped{0};
    std::thread drip([&] {
        // Sends a byte about every 100 ms, for up to 15 seconds. The pause is cut into ten short
        // sleeps, so that the thread notices stopDrip within about 10 ms and the join does not
        // hold up the test.
        for (int i = 0; i < 150 && !stopDrip; ++i) {
            browser.SendRaw("x");
            ++dripped;
            for (int t = 0; t < 10 && !stopDrip; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Three bytes are enough to be sure the debugger faces a message that has begun but not ended.
    ASSERT_TRUE(test::WaitUntil([&] { return dripped >= 3; }));
    std::size_t before = browser.Commands().size();
    // This local hides the fixture's start() for the rest of the test.
    auto start = std::chrono::steady_clock::now();
    // A reader busy with an unfinished message must not hold up a writer: the call has to return
    // within a second, and the command has to reach the browser while the dripping goes on.
    debugger->LoadScriptSource("s1", nullptr);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_TRUE(browser.WaitForCommands(before + 1));
    start = std::chrono::steady_clock::now();
    debugger->Stop();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_FALSE(debugger->IsActive());
    stopDrip = true;
    drip.join();
    // An intended stop, even in the middle of a message, is not reported as a lost connection.
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(DebuggerSession, ReadsWhatComesBackWhateverItIs) {
    start();
    // Text that is not JSON must not end the session. The valid event sent right behind it proves
    // that reading went on.
    browser.Send("not json {");
    browser.Send(R"({"method":"Debugger.scriptParsed","params":{"scriptId":"99","url":"http://127.0.0.1/js/lib.js"}})");
    ASSERT_TRUE(listener->WaitForEvent("scripts 1"));
    // The id belongs to no command sent so far. The refusal is still reported, and as the whole
    // reply text, not just the message inside it.
    const std::string refused = R"({"id":4242,"error":{"code":-32000,"message":"refused"}})";
    browser.Send(refused);
    ASSERT_TRUE(test::WaitUntil([&] { return !errorTexts().empty(); }));
    EXPECT_EQ(errorTexts()[0], refused);

    // A frame outside the program's code: the script's file and the JavaScript line.
    browser.Send(R"({"method":"Debugger.paused","params":{"callFrames":[{"callFrameId":"c0","functionName":"",)"
                 R"("location":{"scriptId":"99","lineNumber":3},"scopeChain":[]}]}})");
    ASSERT_TRUE(listener->WaitForEvent("position scriptid=99 3"));
    ASSERT_TRUE(listener->WaitForEvent("stack 1"));
    // The stack names the file taken from the script's address, while the position event uses the
    // form "scriptid=99". An empty function name is shown as "(anonymous)".
    zod::RefPtr<IStackItem> frame = listener->Stack()[0];
    EXPECT_EQ(frame->GetUnitName(), "lib.js");
    EXPECT_EQ(frame->GetSourceLine(), 3);
    EXPECT_EQ(frame->GetFunctionName(), "(anonymous)");
    std::string unit;
    int32_t line = 0;
    debugger->GetPausedLocation(unit, line);
    EXPECT_EQ(unit + " " + std::to_string(line), "scriptid=99 3");

    // A script's source, by its id or, without one, the last parsed.
    std::vector<std::string> sources;
    std::mutex sourcesLock;
    auto keep = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(sourcesLock);
        sources.push_back(text);
    };
    debugger->LoadScriptSource("7", keep);
    debugger->LoadScriptSource("", keep);
    // The sources are added by callbacks, so the count is read under the same lock they use.
    ASSERT_TRUE(test::WaitUntil([&] {
        std::lock_guard<std::mutex> guard(sourcesLock);
        return sources.size() == 2;
    }));
    EXPECT_THAT(sources, ElementsAre("var x7;", "var x99;"));
    // Frames other than the top one are selected on demand; a wrong index is refused.
    EXPECT_NO_THROW(debugger->SelectStackFrame(-1));
    // The stack has one frame, so 0 is the last valid index and 1 is refused, while the -1 above
    // is accepted without an exception.
    EXPECT_THROW(debugger->SelectStackFrame(1), zod::EListError);

    listener->ClearEvents();
    browser.Send(R"({"method":"Inspector.detached","params":{"reason":"target_closed"}})");
    ASSERT_TRUE(listener->WaitForEvent("state 0"));
    EXPECT_FALSE(debugger->IsActive());
    EXPECT_EQ(debugger->GetState(), 0);
    // Once detached, the paused location is reset: an empty unit name and line -1, which the line
    // below joins to " -1".
    debugger->GetPausedLocation(unit, line);
    EXPECT_EQ(unit + " " + std::to_string(line), " -1");
}

} // namespace
} // namespace orvel
