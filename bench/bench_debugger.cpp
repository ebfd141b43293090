// A pause shown by the debugger views: a browser endpoint on loopback that
// answers every command at once, a pause of ten frames with a local scope of
// 50 variables, and the time from the pause message to the call stack, scope
// and variables views filled and the paused position reported (what moves
// the editor to the line), with the views fed on a pumped "main thread".
// Prints the median and the worst of the rounds; the goal is every round
// under 500 ms.
//
//   bench_debugger [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "FakeBrowser.h"
#include "Orvel.ChromeDebugger.h"
#include "Orvel.Debugger.Views.h"

using namespace orvel;

namespace {

using clock_type = std::chrono::steady_clock;

// The procedures queued to "the main thread", run when the bench pumps.
class TQueue {
public:
    // The returned function may be called from any thread, as it locks before adding. It holds a
    // plain pointer to this queue, so the queue has to outlive whoever keeps the function; main
    // declares it before the debugger and the views.
    TMainThreadQueue Queue() {
        return [this](std::function<void()> proc) {
            std::lock_guard<std::mutex> guard(lock_);
            procs_.push_back(std::move(proc));
        };
    }
    // Takes the whole batch under the lock and runs it after releasing it, in the order of
    // arrival. A procedure may therefore queue another one without a deadlock; that one waits for
    // the next Pump.
    void Pump() {
        std::deque<std::function<void()>> procs;
        {
            std::lock_guard<std::mutex> guard(lock_);
            procs.swap(procs_);
        }
        for (auto& p : procs) p();
    }

private:
    std::mutex lock_;
    std::deque<std::function<void()>> procs_;
};

// The paused position as the window hears it.
class TPosition : public zod::TInterfacedSelfObject, public virtual IDebuggerListener {
public:
    explicit TPosition(TMainThreadQueue queue) : queue_(std::move(queue)) {}
    // The empty overrides are there because the interface demands them; only the activated
    // position matters here.
    void DebuggerStateChanged(uint8_t) override {}
    void ScriptListChanged(const TScriptTable&) override {}
    void ScopeListChanged(const TScopeItems&) override {}
    void StackListChanged(const TStackItems&) override {}
    void PropertyListChanged(const TVariableItems&) override {}
    // Does not write Where directly but queues the write, so it happens inside Pump. The unit is
    // captured by copy, because the reference may be gone by the time the procedure runs.
    void StackPositionActivated(const std::string& unit, int32_t line) override {
        queue_([this, unit, line] { Where = unit + ":" + std::to_string(line); });
    }
    // Unit and line joined by a colon, such as "scriptid=7:3". It is written in Pump and read by
    // the loop in main, both on one thread, so it needs no lock.
    std::string Where;

private:
    TMainThreadQueue queue_;
};

// Builds the browser's reply and repeats the command's id in it. The id is cut out between the
// five characters of the key and the next comma or brace: for {"id":12,"method"... the key is at 1
// and the comma at 8, so 8 - 1 - 5 = 2 characters, "12". The command must contain the key in this
// form.
std::string Answer(const std::string& command) {
    auto idAt = command.find("\"id\":");
    std::string id = command.substr(idAt + 5, command.find_first_of(",}", idAt) - idAt - 5);
    // Any object asked about gets the same 50 numbers, v0 to v49, which is the count the main loop
    // waits for. Other commands get an empty result.
    if (command.find("Runtime.getProperties") != std::string::npos) {
        std::string list;
        for (int i = 0; i < 50; ++i)
            list += (i ? "," : "") + std::string(R"({"name":"v)") + std::to_string(i) +
                    R"(","value":{"type":"number","value":)" + std::to_string(i) + "}}";
        return "{\"id\":" + id + ",\"result\":{\"result\":[" + list + "]}}";
    }
    return "{\"id\":" + id + ",\"result\":{}}";
}

// Builds a pause message with ten frames in script 7. Frame i is at line round + i, so the top
// frame's line equals the round and differs each time. Each frame has its own local scope object
// and shares the global one, which gives the two scope lines main waits for.
std::string Pause(int round) {
    std::string frames;
    for (int i = 0; i < 10; ++i)
        frames += std::string(i ? "," : "") + R"({"callFrameId":"c)" + std::to_string(i) + R"(","functionName":"f)" +
                  std::to_string(i) + R"(","location":{"scriptId":"7","lineNumber":)" + std::to_string(round + i) +
                  R"(},"scopeChain":[{"type":"local","object":{"type":"object","className":"Object",)"
                  R"("description":"Object","objectId":"L)" + std::to_string(i) +
                  R"("}},{"type":"global","object":{"type":"object","className":"Window","description":"Window","objectId":"G"}}]})";
    return R"({"method":"Debugger.paused","params":{"callFrames":[)" + frames + "]}}";
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one time to
    // sort and print.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string page = "http://127.0.0.1:8090/index.html";
    test::TFakeBrowser browser;
    // The listed page and the one given to Start are the same string, so that the debugger can
    // find it.
    browser.ListPage(page);
    browser.SetResponder([](const std::string& command) { return std::vector<std::string>{Answer(command)}; });
    TQueue main;
    auto debugger = zod::MakeRef<TChromeDebugger>();
    debugger->SetHost("127.0.0.1");
    debugger->SetPort(browser.Port());
    debugger->SetMainThreadQueue(main.Queue());
    auto stack = zod::MakeRef<TDebuggerStackView>(main.Queue());
    auto scope = zod::MakeRef<TDebuggerScopeView>(main.Queue());
    auto properties = zod::MakeRef<TDebuggerPropertiesView>(main.Queue());
    auto position = zod::MakeRef<TPosition>(main.Queue());
    // Views and listener are attached before Start, so they are in place for the first pause.
    stack->SetDebugger(debugger.get());
    scope->SetDebugger(debugger.get());
    properties->SetDebugger(debugger.get());
    debugger->AddListener(position);
    debugger->Start(page);
    // The first command shows that the connection is up; a pause sent earlier might have no
    // receiver.
    if (!browser.WaitForCommands(1)) {
        std::fprintf(stderr, "the debugger did not connect\n");
        return 1;
    }
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        // The position expected for the top frame. It changes with each round, so the one left
        // from the round before cannot end the wait.
        const std::string where = "scriptid=7:" + std::to_string(r);
        auto started = clock_type::now();
        browser.Send(Pause(r));
        for (;;) {
            // The views are fed through the queue, so without this call the condition below would
            // never become true.
            main.Pump();
            if (stack->Lines().size() == 10 && scope->Lines().size() == 2 && properties->Lines().size() == 50 &&
                position->Where == where)
                break;
            if (clock_type::now() - started > std::chrono::seconds(10)) {
                std::fprintf(stderr, "round %d: the views were not filled\n", r);
                return 1;
            }
            // Short sleep between polls; it limits the precision of a measured time to roughly
            // this step, which is small against the 500 ms goal.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - started).count());
        browser.Send(R"({"method":"Debugger.resumed","params":{}})");
        // Waits until the stack view is empty again. The frame count is the same in every round,
        // so old lines would otherwise count as the new pause. This part is not timed.
        while (!stack->Lines().empty()) {
            main.Pump();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::sort(times.begin(), times.end());
    // After sorting, the last time is the worst and the middle index the median; with 20 rounds
    // that is index 10, the eleventh smallest. OK or SLOW is only printed; exit code 1 is for a
    // failed connection or a round that timed out.
    std::printf("pause -> views filled and position reported: median %.1f ms, worst %.1f ms over %d rounds "
                "(goal: under 500 ms) %s\n",
                times[times.size() / 2], times.back(), rounds, times.back() < 500 ? "OK" : "SLOW");
    // The views let go of the debugger before it is stopped.
    stack->SetDebugger(nullptr);
    scope->SetDebugger(nullptr);
    properties->SetDebugger(nullptr);
    debugger->Stop();
    return 0;
}
