// End to end: the fixture project built with source maps, served by the
// built-in server, debugged in real headless Chromium in Pascal terms.
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "DebuggerTestSupport.h"
#include "Orvel.IDE.Server.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A local address other than loopback, or "" when the machine has none.
std::string otherLocalAddress() {
    // Walks the interfaces and stops at the first match. The list belongs to the caller, so the
    // address is copied as text before the list is released.
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is checked before its family is
        // read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// A bare TCP connect is enough to tell whether anything accepts connections at that address and
// port; no data is exchanged.
bool canConnect(const std::string& address, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Holds plain text, so looking up a name the browser did not list yields empty strings and a
// failed expectation with a readable message.
struct TVariable {
    std::string Type, Value, ClassName;
};

// Name -> what the browser shows of it.
std::map<std::string, TVariable> byName(const TVariableItems& items) {
    std::map<std::string, TVariable> out;
    for (const auto& v : items) out[v->GetName()] = {v->GetValueType(), v->GetValue(), v->GetClassName()};
    return out;
}

// Starts a server for the built project and a headless browser showing its page, then prepares a
// debugger without starting it. Commands are observed through the debugger's trace, since no fake
// endpoint stands in between to record them.
class ChromiumDebugging : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves SetUp here and the test body does not run, but TearDown does, with the
        // debugger and the trigger still null.
        if (::access(ORVEL_TEST_CHROMIUM, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
        ASSERT_THAT(test::Debuggee().Log(), HasSubstr("[INFO] Source Maps Complete")) << test::Debuggee().Log();
        // Port 0 lets the system choose, so parallel runs do not collide. The real number can be
        // asked for only after Start, which is why the page address is put together afterwards.
        server.SetPort(0);
        server.Start(test::Debuggee().OutputFolder().string());
        pageUrl = "http://127.0.0.1:" + std::to_string(server.Port()) + "/index.html";
        std::vector<std::string> args{ORVEL_TEST_CHROMIUM,  "--headless", "--no-sandbox", "--disable-gpu",
                                      "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                                      "--remote-allow-origins=*", "--user-data-dir=" + profile.Path().string()};
        // The debugging port is left to the browser as well; it writes the chosen number to a file
        // in its profile folder, which is polled below.
        for (const std::string& s : RemoteDebuggingSwitches(0)) args.push_back(s);
        args.push_back(pageUrl);
        chromium = std::make_unique<test::TChildProcess>(args, false);
        std::string portText;
        ASSERT_TRUE(test::WaitUntil(
            [&] {
                std::ifstream in(profile.Path() / "DevToolsActivePort");
                // The stream is still good only if the line ended with a newline. A file caught
                // half written, say "41" of "41235", makes getline reach the end of the file, and
                // the attempt is repeated instead of yielding a wrong port.
                return static_cast<bool>(std::getline(in, portText)) && !portText.empty() && in.good();
            },
            std::chrono::seconds(60)))
            << "chromium did not open its debugging port";
        devtoolsPort = std::stoi(portText);

        debugger = test::Debuggee().NewDebugger();
        debugger->SetHost("127.0.0.1");
        debugger->SetPort(devtoolsPort);
        debugger->SetMainThreadQueue(mainThread.Queue());
        // Keeps the outgoing commands and ignores other trace lines. The prefix is 21 characters
        // long, so the rest of the line is the command's JSON. Changing the wording of the trace
        // means changing both.
        debugger->SetOnTrace([this](const std::string& line) {
            if (line.rfind("Debugger (queued) -> ", 0) != 0) return;
            std::lock_guard<std::mutex> guard(sentLock);
            sent.push_back(line.substr(21));
        });
        listener = zod::MakeRef<test::TRecordingListener>();
        debugger->AddListener(listener);
    }
    // Either pointer is null when SetUp skipped or stopped early. The debugger is stopped before
    // the trigger's own connection is closed.
    void TearDown() override {
        if (debugger) debugger->Stop();
        if (trigger) trigger->Disconnect();
    }

    std::vector<std::string> sentMethods() {
        std::lock_guard<std::mutex> guard(sentLock);
        std::vector<std::string> out;
        for (const auto& s : sent) out.push_back(test::JsonText(s, {u"method"}));
        return out;
    }
    std::size_t sentCount() {
        std::lock_guard<std::mutex> guard(sentLock);
        return sent.size();
    }
    // Counts the breakpoints the browser has confirmed with an id. An id read from a reply that
    // has none would be the text "undefined", so that does not count. The number must match
    // exactly.
    bool browserKnowsBreakpoints(std::size_t count) {
        auto* list = dynamic_cast<TChromeBreakpointList*>(debugger->GetBreakpointList());
        std::size_t known = 0;
        for (const auto& b : list->Items()) {
            std::string id = b->BreakpointId();
            if (!id.empty() && id != "undefined") ++known;
        }
        return known == count;
    }
    // Runs the program's entry from a connection of its own, as a click would.
    void runDemo() {
        // The browser's target list gives each page's WebSocket address; the page is found by
        // comparing its url with the one this test opened.
        test::THttpAnswer list = test::HttpRequest("http://127.0.0.1:" + std::to_string(devtoolsPort) + "/json");
        auto targets = test::ParseJson(list.Body);
        std::string socketUrl;
        zod::TzodJSONRef ref(targets);
        for (int i = 0; i < ref.GetElementCount(); ++i)
            if (ref[i][u"url"].GetAsString().toUtf8() == pageUrl) socketUrl = ref[i][u"webSocketDebuggerUrl"].GetAsString().toUtf8();
        ASSERT_FALSE(socketUrl.empty()) << list.Body;
        trigger = std::make_unique<TIdHTTPWebsocketClient>();
        trigger->SetHost("127.0.0.1");
        trigger->SetPort(static_cast<uint16_t>(devtoolsPort));
        trigger->SetWSResourceName(socketUrl.substr(socketUrl.find("devtools/")));
        trigger->Upgrade();
        // The timer lets the evaluation finish before the program runs. The breakpoint then stops
        // the program itself and not a command still waiting for its result.
        trigger->IOHandler().Write(
            u"{\"id\":1,\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":\"setTimeout(function(){window.runDemo()},0)\"}}");
    }
    // Waits for the pause at that place, with the main thread's work done.
    void expectPausedAt(const std::string& unit, int32_t line) {
        std::string position = "position " + unit + " " + std::to_string(line);
        EXPECT_TRUE(listener->WaitForEvent(position, std::chrono::seconds(30)))
            << ::testing::PrintToString(listener->Events());
        ASSERT_TRUE(test::WaitUntil([&] { return debugger->IsPaused(); }));
        // The variables load after the pause is reported. This also means that the place must have
        // at least one variable in the scope shown, or the wait runs into its limit.
        ASSERT_TRUE(mainThread.PumpUntil([&] { return !debugger->GetVariables().empty(); }));
    }
    // One run command: exactly one command leaves, and the page pauses where the source says.
    void step(void (TChromeDebugger::*command)(), const char* method, const std::string& unit, int32_t line) {
        SCOPED_TRACE(method);
        // Events are cleared and the command count is taken before the call, so that neither a
        // position nor a command from the previous pause can pass for the result of this step.
        listener->ClearEvents();
        std::size_t before = sentCount();
        (debugger.get()->*command)();
        expectPausedAt(unit, line);
        std::vector<std::string> methods = sentMethods();
        ASSERT_GT(methods.size(), before);
        EXPECT_EQ(methods[before], method);
        // Whatever followed loaded the new pause's properties.
        for (std::size_t i = before + 1; i < methods.size(); ++i) EXPECT_EQ(methods[i], "Runtime.getProperties");
    }
    // Turns the callback into a return value by pumping the main-thread queue until the items have
    // come. The callback writes to locals of this function, so it has to run before the function
    // returns.
    TVariableItemsRef propertiesOf(const zod::RefPtr<IVariableItem>& item) {
        TVariableItemsRef got;
        bool done = false;
        item->GetObjectProperties([&](TVariableItemsRef items) {
            got = items;
            done = true;
        });
        EXPECT_TRUE(mainThread.PumpUntil([&] { return done; }));
        return got;
    }

    // Destruction runs backwards through this list: the browser process object goes before its
    // profile folder and the server that feeds its page.
    TIDEServer server;
    test::TTempFolder profile;
    std::unique_ptr<test::TChildProcess> chromium;
    std::string pageUrl;
    int devtoolsPort = 0;
    test::TMainThread mainThread;
    zod::RefPtr<TChromeDebugger> debugger;
    zod::RefPtr<test::TRecordingListener> listener;
    std::unique_ptr<TIdHTTPWebsocketClient> trigger;
    std::mutex sentLock;
    std::vector<std::string> sent;
};

TEST_F(ChromiumDebugging, BreakpointsStepsCallStackAndVariablesInPascalTerms) {
    // Remote debugging is for this machine only.
    std::string other = otherLocalAddress();
    // A machine with loopback alone has nothing to check here.
    if (!other.empty()) {
        EXPECT_FALSE(canConnect(other, devtoolsPort)) << other;
    }

    IBreakpointList* breakpoints = debugger->GetBreakpointList();
    breakpoints->AddBreakpoint("Debuggee", test::kMainBreakLine);
    breakpoints->AddBreakpoint("Shapes", test::kReportBreakLine);
    debugger->Start(pageUrl);
    ASSERT_TRUE(listener->WaitForEvent("state 1", std::chrono::seconds(30)));
    // Being active does not yet mean that the page's script was parsed and the breakpoints
    // confirmed. Running the program too early could pass the line before the browser knows about
    // it.
    ASSERT_TRUE(test::WaitUntil([&] { return browserKnowsBreakpoints(2); }, std::chrono::seconds(30)))
        << ::testing::PrintToString(sentMethods());
    EXPECT_EQ(sentMethods()[0], "Debugger.enable");

    runDemo();
    // The breakpoint was set under the project's name, but pauses and stack frames report the main
    // program as "*MainModule*".
    expectPausedAt("*MainModule*", test::kMainBreakLine);
    TStackItems stack = listener->Stack();
    ASSERT_FALSE(stack.empty());
    EXPECT_EQ(stack[0]->GetUnitName(), "*MainModule*");
    EXPECT_EQ(stack[0]->GetSourceLine(), test::kMainBreakLine);
    std::string run;
    // The generated JavaScript name is looked up from the Pascal name and its line and column in
    // the source, so the test does not fix how names are generated. An empty result would mean
    // that the position has no mapping.
    debugger->GetMappedName("Debuggee", "Run", 9, 11, run);
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(stack[0]->GetFunctionName(), run);

    // The local scope: an integer, a string, an object's fields, an array's elements.
    TVariableItems locals = debugger->GetVariables();
    auto vars = byName(locals);
    // The lines and columns passed below are positions in the fixture project's source. Editing
    // that source means updating them.
    auto mapped = [&](const char* name, int32_t line, int32_t column) {
        std::string m;
        debugger->GetMappedName("Debuggee", name, line, column, m);
        return m;
    };
    std::string count = mapped("count", 16, 3), name = mapped("name", 17, 3), box = mapped("box", 18, 3),
                values = mapped("values", 21, 3);
    EXPECT_EQ(vars[count].Type, "number");
    EXPECT_EQ(vars[count].Value, "42");
    EXPECT_EQ(vars[name].Type, "string");
    EXPECT_EQ(vars[name].Value, "abc");
    EXPECT_EQ(vars[box].Type, "object");
    EXPECT_EQ(vars[values].Type, "object");
    // The scope lists the object and the array without their contents; those are fetched per item.
    // Object fields come under their generated names, array elements under their index as text.
    for (const auto& item : locals) {
        if (item->GetName() == box) {
            auto fields = byName(*propertiesOf(item));
            EXPECT_EQ(fields[mapped("Width", 19, 7)].Value, "7") << ::testing::PrintToString(fields.size());
            EXPECT_EQ(fields[mapped("Title", 20, 7)].Value, "lid");
            // A second ask answers from what the first fetched.
            std::size_t before = sentCount();
            propertiesOf(item);
            EXPECT_EQ(sentCount(), before);
        } else if (item->GetName() == values) {
            auto elements = byName(*propertiesOf(item));
            EXPECT_EQ(elements["0"].Value, "3");
            EXPECT_EQ(elements["1"].Value, "5");
            EXPECT_EQ(elements["2"].Value, "8");
        }
    }

    // The three moves depend on each other: over the current line, into the call on the next one,
    // then on to the breakpoint in Shapes.
    step(&TChromeDebugger::StepOver, "Debugger.stepOver", "*MainModule*", test::kMainNextLine);
    step(&TChromeDebugger::StepInto, "Debugger.stepInto", "Shapes", test::kTwiceBeginLine);
    stack = listener->Stack();
    // The called method is on top and its caller below. The caller still shows the line of the
    // call it is waiting for.
    ASSERT_GE(stack.size(), 2u);
    EXPECT_EQ(stack[0]->GetUnitName(), "Shapes");
    std::string twice;
    debugger->GetMappedName("Shapes", "Twice", 10, 10, twice);
    EXPECT_EQ(stack[0]->GetFunctionName(), twice);
    EXPECT_EQ(stack[1]->GetUnitName(), "*MainModule*");
    EXPECT_EQ(stack[1]->GetSourceLine(), test::kMainNextLine);

    step(&TChromeDebugger::Resume, "Debugger.resume", "Shapes", test::kReportBreakLine);
    std::string unit;
    int32_t line = 0;
    debugger->GetPausedLocation(unit, line);
    EXPECT_EQ(unit + ":" + std::to_string(line), "Shapes:" + std::to_string(test::kReportBreakLine));

    listener->ClearEvents();
    // No further breakpoint lies ahead, so this time the program runs on and the debugger reports
    // running instead of a new position.
    debugger->Resume();
    EXPECT_TRUE(listener->WaitForEvent("state 1", std::chrono::seconds(30)));
    EXPECT_FALSE(debugger->IsPaused());
    // Ids never repeat.
    std::set<std::string> ids;
    // The lock is held to the end of the test, so sentMethods() and sentCount(), which take the
    // same lock, must not be called below.
    std::lock_guard<std::mutex> guard(sentLock);
    // Inserting into the set reports false for an id already there, which makes a repeated id fail
    // with the command that carried it.
    for (const auto& s : sent) EXPECT_TRUE(ids.insert(test::JsonText(s, {u"id"})).second) << s;
}

} // namespace
} // namespace orvel
