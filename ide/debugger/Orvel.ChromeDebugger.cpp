/*
 * Debugs one browser page over the Chrome DevTools protocol and translates between generated
 * JavaScript lines and source lines. Start creates a worker that finds the page in the browser's
 * target list, opens its websocket and then reads the frames; HandleMessage passes each answer to
 * its stored callback and each event to the matching handler. Commands wait in a queue that sends
 * one at a time. Several locks split the shared state: FLock for client, queue, callbacks and
 * listeners, FDataLock for page and pause data, FWorkerLock for the worker, FSettingsLock for
 * settings. Callbacks and listeners are called on copies taken under a lock, after it is released,
 * so that they may call back into the debugger.
 */
#include "Orvel.ChromeDebugger.h"

#include <curl/curl.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Orvel.ChromeDebugger.JSON.h"
#include "zodExprs.h"
#include "zodExprsDictionary.h"
#include "zodSymbols.h"
#include "zodTextCodeGen.h"
#include "zodXPlatform.h"

namespace orvel {

using namespace debuggerjson;
using zod::RefPtr;
using zod::TzodJSONObject;
using zod::TzodJSONRef;
using zod::UnicodeString;

namespace {

// The source map and the symbol dictionary file the main program under this name, so the main
// unit's own name has to be translated to it before a lookup.
const char16_t kMainModule[] = u"*MainModule*";

// A target list is a few kilobytes; a body beyond this is not a browser's.
constexpr std::size_t MaxTargetListBytes = 4u << 20;

// Shared by both curl callbacks of one request. Cancelled points at the caller's function, which
// must outlive the transfer.
struct TBodyCollector {
    std::string Body;
    bool TooLarge = false;
    const std::function<bool()>* Cancelled = nullptr;
};

// Returning fewer bytes than were offered makes curl fail with a write error. TooLarge records the
// real reason, so that HttpGetText can report the limit instead of curl's general message.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* c = static_cast<TBodyCollector*>(user);
    if (c->Body.size() + size * count > MaxTargetListBytes) {
        c->TooLarge = true;
        return 0; // ends the transfer
    }
    c->Body.append(data, size * count);
    return size * count;
}

// A result other than 0 makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK. An empty
// Cancelled function means that the request can't be cancelled.
int transferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* c = static_cast<TBodyCollector*>(user);
    return *c->Cancelled && (*c->Cancelled)() ? 1 : 0;
}

// The body of a GET; a transport failure, an error status or a body beyond
// the limit raises. Ends early when cancelled() turns true.
std::string HttpGetText(const std::string& url, const std::function<bool()>& cancelled) {
    // The global setup of curl must run once before other use and isn't thread-safe in every curl
    // build, so call_once guards it against debuggers that start in parallel.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw EChromeDebugger(UnicodeString(u"Could not connect to browser for debugging!"));
    TBodyCollector collector;
    collector.Cancelled = &cancelled;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // The browser's endpoint is local: a proxy from the environment must not get the request.
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    // Without this, curl may use signals for its timeouts, which must not happen in a program with
    // several threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 3000L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &collector);
    // Curl calls the progress function only when NOPROGRESS is 0; without this line a Stop would
    // have to wait for the timeouts.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, transferProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &collector);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    CURLcode rc = curl_easy_perform(curl.get());
    // Tested before rc, because a body beyond the limit also sets rc to a write error and would be
    // reported with a less useful text.
    if (collector.TooLarge)
        throw EChromeDebugger(UnicodeString("Could not connect to browser for debugging! (the target list at " + url +
                                            " is larger than " + std::to_string(MaxTargetListBytes >> 20) + " MiB)"));
    if (rc == CURLE_ABORTED_BY_CALLBACK) throw EChromeDebugger(UnicodeString(u"Debugger stopped"));
    if (rc != CURLE_OK)
        throw EChromeDebugger(UnicodeString("Could not connect to browser for debugging! (" +
                                            std::string(error[0] ? error : curl_easy_strerror(rc)) + ")"));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // Curl reports success for an error status too, so the status needs its own test. Redirects
    // aren't followed and therefore end here as well.
    if (status != 200)
        throw EChromeDebugger(UnicodeString("Could not connect to browser for debugging! (HTTP status " +
                                            std::to_string(status) + ")"));
    return std::move(collector.Body);
}

// The parsed message is released when HandleMessage returns. Frames, scopes, properties and
// answers that are kept longer, or handed to another thread, therefore need their own boxed copy.
RefPtr<zod::IBoxedJSONValue> BoxedClone(TzodJSONRef value) {
    RefPtr<zod::IBoxedJSONValue> box;
    zod::BoxJSONValue(value.Clone(), box);
    return box;
}

[[noreturn]] void RangeError(std::size_t index) {
    throw zod::EListError(UnicodeString("List index out of bounds (" + std::to_string(index) + ")"));
}

// Linux names the tracing process in the TracerPid line, with 0 for none. "TracerPid:" has ten
// characters, so substr(10) leaves a tab and the number, and stoi skips the tab. The result is
// computed once: a debugger attached after the first call goes unnoticed. Where the file can't be
// read the answer is false.
bool RunsUnderDebugger() {
    static const bool traced = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
        return false;
    }();
    return traced;
}

} // namespace

// Port 9333, for example, gives "--remote-debugging-port=9333". The fixed address keeps the
// debugging server on the loopback interface.
std::vector<std::string> RemoteDebuggingSwitches(int port) {
    return {"--remote-debugging-address=127.0.0.1", "--remote-debugging-port=" + std::to_string(port)};
}

// ---------------------------------------------------------------------------
// Breakpoints as the browser knows them

std::string TChromeBreakpoint::ScriptId() {
    std::lock_guard<std::mutex> guard(FLock);
    return FScriptId;
}

int32_t TChromeBreakpoint::Key() {
    std::lock_guard<std::mutex> guard(FLock);
    return FKey;
}

std::string TChromeBreakpoint::BreakpointId() {
    std::lock_guard<std::mutex> guard(FLock);
    return FBreakpointId;
}

// Script id and key change together under the lock: they are the pair by which the list later
// finds this breakpoint when the browser's answer arrives.
void TChromeBreakpoint::Assign(const std::string& scriptId, int32_t key) {
    std::lock_guard<std::mutex> guard(FLock);
    FScriptId = scriptId;
    FKey = key;
}

void TChromeBreakpoint::SetBreakpointId(const std::string& id) {
    std::lock_guard<std::mutex> guard(FLock);
    FBreakpointId = id;
}

// An empty result means that no breakpoint has this pair or that its id isn't known yet. Callers
// take it as "nothing to remove".
std::string TChromeBreakpointList::FindBreakpointId(const std::string& scriptId, int32_t key) {
    for (const RefPtr<TChromeBreakpoint>& b : Items())
        if (b->Key() == key && b->ScriptId() == scriptId) return b->BreakpointId();
    return {};
}

// The first match gets the id, and FindBreakpointId also returns the first match, so two
// breakpoints on the same line stay consistent. If the breakpoint was removed before the answer
// came, nothing is stored.
void TChromeBreakpointList::SetBreakpointId(const std::string& scriptId, int32_t key, const std::string& id) {
    for (const RefPtr<TChromeBreakpoint>& b : Items())
        if (b->Key() == key && b->ScriptId() == scriptId) {
            b->SetBreakpointId(id);
            return;
        }
}

// ---------------------------------------------------------------------------
// The worker

void TDebuggerThread::SetClient(std::shared_ptr<TIdHTTPWebsocketClient> client) {
    std::lock_guard<std::mutex> guard(FClientLock);
    FClient = std::move(client);
}

// The flag alone would be seen only after the current wait has run out; the event wakes DoWork at
// once.
void TDebuggerThread::Terminate() {
    TBaseActionQueueThread::Terminate();
    SignalEvent();
}

void TDebuggerThread::DoWork() {
    // The wait depends on the last pass: none if frames were left over, a short one of 5 while an
    // answer is outstanding, otherwise the thread's normal interval. Wake and Terminate cut it
    // short.
    WaitForEvent(FMore ? 0 : FAwaiting && FAwaiting() ? 5 : WaitTime());
    if (Terminated()) return;
    std::shared_ptr<TIdHTTPWebsocketClient> client;
    {
        std::lock_guard<std::mutex> guard(FClientLock);
        // The local reference keeps the client alive during the read, even if SetClient replaces
        // FClient meanwhile.
        client = FClient;
    }
    FMore = false;
    if (!client) return;
    std::string lost;
    try {
        if (client->Connected()) FMore = client->ProcessPendingFrames();
        // The connection is tested again after reading, because a close by the browser may show up
        // only then and need not raise an exception.
        if (!client->Connected()) lost = "the browser closed the connection";
    } catch (const std::exception& e) {
        lost = e.what();
    }
    // A Stop ends the connection on purpose: nothing to report then.
    if (lost.empty() || Terminated()) return;
    // Dropping the client first makes the next pass return early, so one lost connection is
    // reported once.
    SetClient(nullptr);
    if (FOnConnectionLost) FOnConnectionLost(lost);
}

// ---------------------------------------------------------------------------
// The debugger

TChromeDebugger::TChromeDebugger() : FBreakpoints(zod::MakeRef<TChromeBreakpointList>()) {
    // The handlers capture this, and the list is reference counted and may outlive the debugger.
    // The destructor therefore has to clear both.
    FBreakpoints->SetOnAdd([this](TChromeBreakpoint* b) { HandleAddBreakpoint(b); });
    FBreakpoints->SetOnRemove([this](TChromeBreakpoint* b) { DeactivateBreakpoint(b); });
}

TChromeDebugger::~TChromeDebugger() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        // The listeners go first, so the state change that Stop reports at its end reaches nobody
        // during destruction.
        FListeners.clear();
    }
    Stop();
    // Another thread may still hold the client: its messages must not reach a
    // debugger that is gone. Clearing the handler waits for one being handled.
    if (std::shared_ptr<TIdHTTPWebsocketClient> current = Client()) current->SetOnTextMessage(nullptr);
    FBreakpoints->SetOnAdd(nullptr);
    FBreakpoints->SetOnRemove(nullptr);
    std::shared_ptr<TIdHTTPWebsocketClient> client;
    {
        std::lock_guard<std::mutex> guard(FLock);
        // The client is moved to a local variable and released after FLock is free again, so its
        // destructor doesn't run under the lock.
        client.swap(FClient);
    }
}

std::string TChromeDebugger::GetHost() {
    std::lock_guard<std::mutex> guard(FSettingsLock);
    return FHost;
}

void TChromeDebugger::SetHost(const std::string& host) {
    std::lock_guard<std::mutex> guard(FSettingsLock);
    FHost = host;
}

TStringCallback TChromeDebugger::GetOnError() {
    std::lock_guard<std::mutex> guard(FSettingsLock);
    return FOnError;
}

void TChromeDebugger::SetOnError(TStringCallback callback) {
    std::lock_guard<std::mutex> guard(FSettingsLock);
    FOnError = std::move(callback);
}

void TChromeDebugger::SetMainUnitName(const std::string& name) {
    std::lock_guard<std::mutex> guard(FSettingsLock);
    FMainUnitName = name;
}

void TChromeDebugger::SetMainThreadQueue(TMainThreadQueue queue) {
    std::lock_guard<std::mutex> guard(FSettingsLock);
    FMainThreadQueue = std::move(queue);
}

void TChromeDebugger::SetOnTrace(TStringCallback callback) {
    std::lock_guard<std::mutex> guard(FSettingsLock);
    FOnTrace = std::move(callback);
}

void TChromeDebugger::Trace(const std::string& text) {
    TStringCallback trace;
    {
        std::lock_guard<std::mutex> guard(FSettingsLock);
        trace = FOnTrace;
    }
    if (trace)
        trace(text);
    else if (RunsUnderDebugger())
        zod::OutputDebugText(UnicodeString::fromUtf8(text));
}

// Without a queue the step runs at once on the calling thread, often the worker. Code passed here
// must therefore not rely on being deferred, and the caller must not hold a lock that it takes.
void TChromeDebugger::RunOnMainThread(std::function<void()> proc) {
    TMainThreadQueue queue;
    {
        std::lock_guard<std::mutex> guard(FSettingsLock);
        queue = FMainThreadQueue;
    }
    if (queue)
        queue(std::move(proc));
    else
        proc();
}

// Notifications loop over this copy. A listener may add or remove listeners during a call, and one
// that was just removed can still get the notification in progress, since the copy holds a
// reference to it.
std::vector<RefPtr<IDebuggerListener>> TChromeDebugger::Listeners() {
    std::lock_guard<std::mutex> guard(FLock);
    return FListeners;
}

std::shared_ptr<TIdHTTPWebsocketClient> TChromeDebugger::Client() {
    std::lock_guard<std::mutex> guard(FLock);
    return FClient;
}

void TChromeDebugger::AddListener(RefPtr<IDebuggerListener> listener) {
    if (!listener) return;
    std::lock_guard<std::mutex> guard(FLock);
    for (const auto& l : FListeners)
        if (l == listener) return;
    FListeners.push_back(std::move(listener));
}

void TChromeDebugger::RemoveListener(IDebuggerListener* listener) {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto it = FListeners.begin(); it != FListeners.end(); ++it)
        if (it->get() == listener) {
            FListeners.erase(it);
            return;
        }
}

uint8_t TChromeDebugger::GetState() {
    std::lock_guard<std::mutex> guard(FDataLock);
    return FState;
}

// This is already true while the worker is still connecting. A worker that lost its connection
// stays in FWorker but is terminated, so it counts as inactive.
bool TChromeDebugger::IsActive() {
    std::lock_guard<std::mutex> guard(FWorkerLock);
    return FWorker && !FWorker->Terminated();
}

bool TChromeDebugger::IsPaused() {
    std::lock_guard<std::mutex> guard(FDataLock);
    return FPaused;
}

TVariableItems TChromeDebugger::GetVariables() {
    std::lock_guard<std::mutex> guard(FDataLock);
    return FVariables;
}

// The table runs from URL to id, so the search goes over the values. When a page loads a script
// again under the same URL, the new id replaces the old one, and the old id then finds no URL.
void TChromeDebugger::GetScriptUrl(const std::string& scriptId, std::string& url) {
    url.clear();
    std::lock_guard<std::mutex> guard(FDataLock);
    for (const auto& [scriptUrl, id] : FScripts)
        if (id == scriptId) {
            url = scriptUrl;
            return;
        }
}

void TChromeDebugger::GetPausedLocation(std::string& unitName, int32_t& line) {
    std::lock_guard<std::mutex> guard(FDataLock);
    if (FPaused) {
        unitName = FPausedUnit;
        line = FPausedLine;
    } else {
        unitName.clear();
        line = -1;
    }
}

void TChromeDebugger::CheckConnected() {
    std::shared_ptr<TIdHTTPWebsocketClient> client = Client();
    if (!client || !client->Connected()) throw EChromeDebugger(UnicodeString(u"Debugger connection closed"));
}

// ---------------------------------------------------------------------------
// Start and stop

void TChromeDebugger::Start(const std::string& pageUrl) {
    Stop();
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        FPageUrl = pageUrl;
    }
    auto worker = std::make_unique<TDebuggerThread>();
    TDebuggerThread* w = worker.get();
    w->SetOnConnectionLost([this, w](const std::string& reason) { ConnectionLost(w, reason); });
    // DoWork asks this before each wait and polls faster while a command is unanswered.
    w->SetAwaitingAnswer([this] {
        std::lock_guard<std::mutex> guard(FLock);
        return FInFlight;
    });
    w->Start();
    w->QueueProc([this, w] {
        try {
            ConnectToBrowser(w);
        } catch (const std::exception& e) {
            // Stopped while connecting: Stop reports the state itself.
            if (w->Terminated()) return;
            // A connection that failed ends debugging: the debugger is inactive
            // again, so breakpoints are only stored, and the user is told why.
            w->Terminate();
            SetState(0, false);
            if (TStringCallback onError = GetOnError()) onError(e.what());
            return;
        }
        // The browser sends its debugger events only after this command. On enabling it also
        // reports the scripts it has already parsed, which is how the page's main script becomes
        // known.
        SendCommand("Debugger.enable");
        SetState(1, false);
    });
    {
        std::lock_guard<std::mutex> guard(FLock);
        // SendNextCommand wakes the worker through this plain pointer. It is valid as long as Stop
        // clears it under FLock before it destroys the worker.
        FWakeWorker = w;
    }
    std::lock_guard<std::mutex> guard(FWorkerLock);
    FWorker = std::move(worker);
}

// Runs on the worker and polls the target list until the page with the wanted URL shows up or the
// connect timeout has passed. Every failure leaves as an exception, which the step queued by Start
// turns into a state change and an error message. The client is handed to the worker at the very
// end, once the websocket is ready.
void TChromeDebugger::ConnectToBrowser(TDebuggerThread* worker) {
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    const std::string host = GetHost();
    const int32_t port = GetPort();
    std::string pageUrl;
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        pageUrl = FPageUrl;
    }
    std::string socketUrl;
    for (;;) {
        if (worker->Terminated()) throw EChromeDebugger(UnicodeString(u"Debugger stopped"));
        // A browser started with the run takes a moment to listen: a failed
        // request is tried again until the time is up, then reported.
        std::string body;
        try {
            // The cancel function lets a Stop end a request that is still running, instead of
            // waiting for the five-second timeout.
            body = HttpGetText("http://" + host + ":" + std::to_string(port) + "/json",
                               [worker] { return worker->Terminated(); });
        } catch (const EChromeDebugger&) {
            if (worker->Terminated() || clock::now() - started > std::chrono::milliseconds(FConnectTimeoutMs.load()))
                throw;
            // Half a second between two tries, slept in slices of 50 ms so that a Stop is noticed
            // after one slice at most.
            for (int slept = 0; slept < 500 && !worker->Terminated(); slept += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        RefPtr<zod::TzodJSONValue> targets = zod::TzodJSONValue::ParseString(UnicodeString::fromUtf8(body));
        TzodJSONRef list(targets);
        for (int i = 0; i < list.GetElementCount(); ++i) {
            TzodJSONRef target = list[i];
            if (!target || target.GetValueType() != zod::jvtObject) continue;
            // The URL must match exactly, including case and a trailing slash. Targets of other
            // pages are passed over.
            if (Text(target[u"url"]) != pageUrl) continue;
            socketUrl = Text(target[u"webSocketDebuggerUrl"]);
            if (!socketUrl.empty()) break;
        }
        if (!socketUrl.empty()) break;
        // The browser answered but doesn't list the page yet. That is tried again like a failed
        // request, within the same time limit, which counts from the start of the method.
        if (clock::now() - started > std::chrono::milliseconds(FConnectTimeoutMs.load()))
            throw EChromeDebugger(UnicodeString(u"Could not connect to browser for debugging!"));
        for (int slept = 0; slept < 500 && !worker->Terminated(); slept += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        // Script ids belong to one browser session, so entries from an earlier connection would
        // lead to wrong scripts.
        FScripts.clear();
    }

    std::shared_ptr<TIdHTTPWebsocketClient> old;
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Stop disconnects the client but leaves it in FClient, so a second Start finds the old
        // one here. It is taken out under the lock and closed outside it.
        old.swap(FClient);
    }
    worker->SetClient(nullptr);
    if (old) {
        // The handler goes before the disconnect, so a late message from the old connection can't
        // reach the new session.
        old->SetOnTextMessage(nullptr);
        try {
            old->Disconnect();
        } catch (const std::exception&) {
        }
        old.reset();
    }
    auto client = std::make_shared<TIdHTTPWebsocketClient>();
    client->SetHost(host);
    client->SetPort(static_cast<uint16_t>(port));
    std::size_t devtools = socketUrl.find("devtools/");
    // Just the path is taken from the socket URL; host and port come from the settings. A URL
    // ending in "/devtools/page/AB12" gives "devtools/page/AB12".
    client->SetWSResourceName(devtools == std::string::npos ? std::string() : socketUrl.substr(devtools));
    client->SetOnTextMessage([this](const UnicodeString& text) { HandleMessage(text); });
    client->SetOnDisconnected([](TIdHTTPWebsocketClient*) {});
    client->SetPollingRead(true);
    {
        std::lock_guard<std::mutex> guard(FLock);
        FClient = client;
    }
    // A Stop from now on finds the client and aborts it; one before gets here.
    if (worker->Terminated()) throw EChromeDebugger(UnicodeString(u"Debugger stopped"));
    client->Connect();
    client->Upgrade();
    CheckConnected();
    worker->SetClient(client);
}

// Called by DoWork on the worker itself, which can't wait for its own end. The worker is therefore
// only marked as terminated and stays in FWorker until the next Stop or Start releases it.
void TChromeDebugger::ConnectionLost(TDebuggerThread* worker, const std::string& reason) {
    {
        std::lock_guard<std::mutex> guard(FWorkerLock);
        // A Stop or a new Start has taken over already.
        if (FWorker.get() != worker || worker->Terminated()) return;
        // Inactive from here: breakpoints are only stored until the next start.
        worker->Terminate();
    }
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        FMainScriptId.clear();
    }
    {
        std::lock_guard<std::mutex> guard(FLock);
        FCommandQueue.clear();
        FInFlight = false;
        // Answers to these requests can't arrive any more, so their callbacks are dropped without
        // being called. Clearing FInFlight as well lets the next connection send its first
        // command.
        FResponseCallbacks.clear();
    }
    SetState(0, false);
    if (TStringCallback onError = GetOnError()) onError("Debugger connection lost: " + reason);
}

// The order matters: take the worker out, clear the wake pointer, mark the worker as terminated,
// abort the client, and only then wait. Terminate comes before Abort so that DoWork sees an
// intended end and doesn't report a lost connection.
void TChromeDebugger::Stop() {
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        FMainScriptId.clear();
    }
    std::unique_ptr<TDebuggerThread> worker;
    {
        std::lock_guard<std::mutex> guard(FWorkerLock);
        // FWorkerLock is held for the swap alone. The worker takes the same lock when it queues
        // breakpoints or reports a lost connection, so waiting for it with the lock held could
        // block both threads for good.
        worker.swap(FWorker);
    }
    {
        std::lock_guard<std::mutex> guard(FLock);
        FWakeWorker = nullptr;
    }
    std::shared_ptr<TIdHTTPWebsocketClient> current = Client();
    // The worker may be inside a read, a write or a handshake with a peer that
    // answers slowly or not at all: the abort ends it at once, so Stop (on the
    // window's main thread) never waits for the peer.
    if (worker) worker->Terminate();
    if (current) current->Abort();
    if (worker) {
        worker->WaitFor();
        worker.reset();
    }
    // The client is fetched again because the worker may have stored a new one after the first
    // look. With the worker gone, no connection attempt can replace it now.
    if (std::shared_ptr<TIdHTTPWebsocketClient> client = Client()) {
        try {
            client->Disconnect();
        } catch (const std::exception&) {
        }
    }
    {
        std::lock_guard<std::mutex> guard(FLock);
        FCommandQueue.clear();
        FInFlight = false;
        FResponseCallbacks.clear();
    }
    SetState(0, false);
}

// State 1 means running. State 0 stands for both paused and inactive, and FPaused tells them
// apart. Each change drops the frames and scopes, since they describe a single pause; HandlePaused
// fills them again after calling this.
void TChromeDebugger::SetState(uint8_t state, bool paused) {
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        FState = state;
        FPaused = paused;
        FCallFrames.clear();
        FScopes.clear();
        FStackItems.clear();
        FScopeItems.clear();
    }
    for (const auto& l : Listeners()) l->DebuggerStateChanged(state);
}

// ---------------------------------------------------------------------------
// Commands

int64_t TChromeDebugger::SendCommand(const std::string& method, RefPtr<TzodJSONObject> params,
                                     TResponseCallback callback) {
    int64_t id;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(FLock);
        id = FRequestId++;
        auto command = TzodJSONObject::Create();
        command->AddNumberValue(u"id", double(id));
        command->AddStringValue(u"method", UnicodeString::fromUtf8(method));
        if (params) command->Add(u"params", params.get());
        if (callback) FResponseCallbacks[id] = std::move(callback);
        text = command->ToJSONString().toUtf8();
        FCommandQueue.push_back(text);
    }
    Trace("Debugger (queued) -> " + text);
    SendNextCommand();
    return id;
}

// FInFlight is set under the lock before the write, so two threads can't both send. HandleMessage
// clears it and calls this again, which empties the queue step by step. Without a client the
// commands stay queued.
void TChromeDebugger::SendNextCommand() {
    std::string text;
    std::shared_ptr<TIdHTTPWebsocketClient> client;
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FInFlight || FCommandQueue.empty() || !FClient) return;
        FInFlight = true;
        text = std::move(FCommandQueue.front());
        FCommandQueue.pop_front();
        client = FClient;
    }
    // The write happens outside FLock, because it may block on a slow peer while other threads
    // need the lock, among them Stop when it fetches the client to abort it.
    client->IOHandler().WriteUtf8(text);
    // The answer is read by the worker: it looks at once rather than after its interval.
    std::lock_guard<std::mutex> guard(FLock);
    // The lock is needed here: Stop clears the pointer under it before destroying the worker, so a
    // pointer that isn't null still has its thread.
    if (FWakeWorker) FWakeWorker->Wake();
}

// The queued step keeps the method pointer and not a copy of the text, so callers must pass a
// string that lives on, such as a literal.
void TChromeDebugger::QueueRunCommand(const char* method) {
    CheckConnected();
    std::lock_guard<std::mutex> guard(FWorkerLock);
    if (!FWorker) return;
    FWorker->QueueProc([this, method] {
        {
            std::lock_guard<std::mutex> data(FDataLock);
            // Checked when the step runs, not when it was queued. FRunCommand allows one run
            // command per pause: of two quick StepOver calls the second is dropped, unless the
            // browser has reported "resumed" or "paused" in between.
            if (!FPaused || FRunCommand) return;
            FRunCommand = true;
        }
        CheckConnected();
        SendCommand(method);
    });
}

void TChromeDebugger::Resume() { QueueRunCommand("Debugger.resume"); }
void TChromeDebugger::StepInto() { QueueRunCommand("Debugger.stepInto"); }
void TChromeDebugger::StepOver() { QueueRunCommand("Debugger.stepOver"); }

void TChromeDebugger::Pause() {
    CheckConnected();
    std::lock_guard<std::mutex> guard(FWorkerLock);
    if (!FWorker) return;
    FWorker->QueueProc([this] {
        {
            std::lock_guard<std::mutex> data(FDataLock);
            // The page may have reached a breakpoint before this step ran; a pause request would
            // then be pointless.
            if (FPaused) return;
        }
        CheckConnected();
        SendCommand("Debugger.pause");
    });
}

void TChromeDebugger::LoadScriptSource(const std::string& scriptId, TStringCallback callback) {
    CheckConnected();
    ws_LoadScript(scriptId, std::move(callback));
}

// The id is taken by value because an empty one is replaced by the id of the script parsed last.
// The source arrives later through the callback, on the thread that handles the message.
void TChromeDebugger::ws_LoadScript(std::string scriptId, TStringCallback callback) {
    if (scriptId.empty()) {
        std::lock_guard<std::mutex> guard(FDataLock);
        scriptId = FLastParsedScriptId;
    }
    auto params = TzodJSONObject::Create();
    params->AddStringValue(u"scriptId", UnicodeString::fromUtf8(scriptId));
    SendCommand("Debugger.getScriptSource", params, [callback](RefPtr<zod::IBoxedJSONValue> answer) {
        TzodJSONRef source = Root(answer)[u"result"][u"scriptSource"];
        // An answer without a source (an error) passes nothing on.
        if (!source || !callback) return;
        std::string text = Text(source);
        if (!text.empty()) callback(text);
    });
}

void TChromeDebugger::ws_GetObjectProperties(const std::string& objectId, TVariableItemsProc callback) {
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        // The browser's object ids belong to the pause that delivered them, so nothing is asked
        // once the page runs. The callback isn't called in that case.
        if (!FPaused) return;
    }
    auto params = TzodJSONObject::Create();
    params->AddStringValue(u"objectId", UnicodeString::fromUtf8(objectId));
    SendCommand("Runtime.getProperties", params, [this, callback](RefPtr<zod::IBoxedJSONValue> answer) {
        auto items = std::make_shared<TVariableItems>();
        TzodJSONRef list = Root(answer)[u"result"][u"result"];
        // An error answer has no result list. The callback then gets an empty list, not null.
        if (list.GetValueType() == zod::jvtArray)
            for (int i = 0; i < list.GetElementCount(); ++i)
                if (TzodJSONRef property = list[i])
                    items->push_back(zod::MakeRef<TVariableItem>(this, BoxedClone(property)));
        if (callback) callback(std::move(items));
    });
}

// ---------------------------------------------------------------------------
// Received messages

void TChromeDebugger::HandleMessage(const UnicodeString& text) {
    Trace("Debugger <- " + text.toUtf8());
    RefPtr<zod::TzodJSONValue> json = zod::TzodJSONValue::ParseString(text, zod::jdoOverwrite);
    TzodJSONRef message(json);
    // The error callback gets the raw message. An error answer also has an id, so its command's
    // callback still runs below and has to cope with a missing result.
    if (message[u"error"])
        if (TStringCallback onError = GetOnError()) onError(text.toUtf8());

    // Every message, answer or event, lets the next command go.
    {
        std::lock_guard<std::mutex> guard(FLock);
        FInFlight = false;
    }
    SendNextCommand();
    if (TzodJSONRef id = message[u"id"]) {
        TResponseCallback callback;
        {
            std::lock_guard<std::mutex> guard(FLock);
            auto found = FResponseCallbacks.find(id.GetAsInteger());
            if (found != FResponseCallbacks.end()) {
                // The callback is taken out of the table under the lock and called after it, since
                // it may send a command, which takes FLock again. Each callback thus runs at most
                // once.
                callback = std::move(found->second);
                FResponseCallbacks.erase(found);
            }
        }
        if (callback) {
            callback(BoxedClone(message));
            return;
        }
    }

    // An answer without a callback gets here too. It has no method member, reads "undefined" and
    // matches none of the events.
    std::string method = Text(message[u"method"]);
    if (method == "Debugger.scriptParsed") {
        HandleScriptParsed(json.get());
    } else if (method == "Inspector.detached") {
        std::string reason = Text(message[u"params"][u"reason"]);
        Stop();
        throw EChromeDebugger(UnicodeString("Debugger detached: " + reason));
    } else if (method == "Debugger.paused") {
        HandlePaused(json.get());
    } else if (method == "Debugger.resumed") {
        {
            std::lock_guard<std::mutex> guard(FDataLock);
            // The run command has taken effect, so the next pause accepts a new one.
            FRunCommand = false;
        }
        SetState(1, false);
    }
}

void TChromeDebugger::HandleScriptParsed(zod::TzodJSONValue* json) {
    TzodJSONRef params = TzodJSONRef(json)[u"params"];
    if (!params) return;
    std::string url = Text(params[u"url"]);
    // Scripts without a URL, such as evaluated code, stay out of the table and can't become the
    // main script.
    if (url.empty()) return;
    std::string scriptId = Text(params[u"scriptId"]);
    bool isMain;
    TScriptTable scripts;
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        FLastParsedScriptId = scriptId;
        FScripts[url] = scriptId;
        // Scripts written inside the page carry the page's own URL, and that marks the generated
        // program. If a page has two of them, both pass this test and the later one becomes the
        // main script.
        isMain = SameText(url, FPageUrl);
        scripts = FScripts;
    }
    if (isMain) {
        // This must run before FMainScriptId changes, because the ids to remove are looked up by
        // the old script id. On the first parse that id is empty and the call does nothing.
        DeactivateAllBreakpoints();
        {
            std::lock_guard<std::mutex> guard(FDataLock);
            FMainScriptId = scriptId;
        }
        SetAllBreakpoints();
    }
    for (const auto& l : Listeners()) l->ScriptListChanged(scripts);
}

void TChromeDebugger::HandlePaused(zod::TzodJSONValue* json) {
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        FRunCommand = false;
    }
    // The paused flag has to be set before the frames are read: selecting the first frame requests
    // its variables, and ws_GetObjectProperties sends nothing while FPaused is false.
    SetState(0, true);
    TzodJSONRef params = TzodJSONRef(json)[u"params"];
    if (!params) return;
    TzodJSONRef frames = params[u"callFrames"];
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        FCallFrames.clear();
        FStackItems.clear();
        FScopes.clear();
        FScopeItems.clear();
    }
    for (int i = 0; i < frames.GetElementCount(); ++i) {
        TzodJSONRef frame = frames[i];
        if (!frame) continue;
        RefPtr<zod::IBoxedJSONValue> box = BoxedClone(frame);
        {
            std::lock_guard<std::mutex> guard(FDataLock);
            FStackItems.push_back(zod::MakeRef<TStackItem>(this, box));
            FCallFrames.push_back(box);
        }
        // The top frame is selected as soon as it is stored, so listeners hear of its scopes and
        // position before the complete stack list arrives.
        if (i == 0) SelectStackFrame(0);
    }
    TStackItems items;
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        items = FStackItems;
    }
    for (const auto& l : Listeners()) l->StackListChanged(items);
}

// A negative index, such as an empty selection in a list, is ignored; one past the end raises. The
// frame is held by reference, so it stays valid even if a resume clears the list meanwhile.
void TChromeDebugger::SelectStackFrame(int32_t index) {
    if (index < 0) return;
    RefPtr<zod::IBoxedJSONValue> frame;
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        if (std::size_t(index) >= FCallFrames.size()) RangeError(std::size_t(index));
        frame = FCallFrames[std::size_t(index)];
    }
    LoadScopes(frame->Value());
    ReportFramePosition(frame->Value(), index == 0);
}

void TChromeDebugger::LoadScopes(zod::TzodJSONValue* frame) {
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        FScopes.clear();
        FScopeItems.clear();
    }
    // ActivateScope stores the new variables through the same queue. Clearing them this way too,
    // before the request goes out, keeps the clear from wiping a list that has just arrived.
    RunOnMainThread([this] {
        std::lock_guard<std::mutex> guard(FDataLock);
        FVariables.clear();
    });
    TzodJSONRef chain = TzodJSONRef(frame)[u"scopeChain"];
    for (int i = 0; i < chain.GetElementCount(); ++i) {
        TzodJSONRef scope = chain[i];
        if (!scope) continue;
        RefPtr<zod::IBoxedJSONValue> box = BoxedClone(scope);
        {
            std::lock_guard<std::mutex> guard(FDataLock);
            FScopeItems.push_back(zod::MakeRef<TScopeItem>(box));
            FScopes.push_back(box);
        }
        // The innermost scope comes first in the chain; its variables are requested at once.
        if (i == 0) ActivateScope(0);
    }
    TScopeItems items;
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        items = FScopeItems;
    }
    for (const auto& l : Listeners()) l->ScopeListChanged(items);
}

// Listeners get a source position when the line is mapped, otherwise the script id in the form
// "scriptid=42" together with the JavaScript line.
void TChromeDebugger::ReportFramePosition(zod::TzodJSONValue* frame, bool isTop) {
    TzodJSONRef location = TzodJSONRef(frame)[u"location"];
    if (!location) return;
    int32_t jsLine = Integer(location[u"lineNumber"]);
    std::string unit = MapJSLineToUnit(jsLine);
    int32_t line;
    if (!unit.empty()) {
        line = MapJSLineToSourceLine(jsLine);
    } else {
        unit = "scriptid=" + Text(location[u"scriptId"]);
        line = jsLine;
    }
    // GetPausedLocation reports where execution stands, so selecting an outer frame must not
    // change the stored position.
    if (isTop) {
        std::lock_guard<std::mutex> guard(FDataLock);
        FPausedUnit = unit;
        FPausedLine = line;
    }
    for (const auto& l : Listeners()) l->StackPositionActivated(unit, line);
}

void TChromeDebugger::ActivateScope(int32_t index) {
    RefPtr<zod::IBoxedJSONValue> scope;
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        if (index < 0 || std::size_t(index) >= FScopes.size()) RangeError(std::size_t(index));
        scope = FScopes[std::size_t(index)];
    }
    TzodJSONRef object = Root(scope)[u"object"];
    if (!object) return;
    ws_GetObjectProperties(Text(object[u"objectId"]), [this](TVariableItemsRef items) {
        RunOnMainThread([this, items] {
            // A copy is stored and passed on, so listeners and FVariables don't share a list with
            // the answer. Null is treated as an empty list.
            TVariableItems variables = items ? *items : TVariableItems();
            {
                std::lock_guard<std::mutex> guard(FDataLock);
                FVariables = variables;
            }
            for (const auto& l : Listeners()) l->PropertyListChanged(variables);
        });
    });
}

// ---------------------------------------------------------------------------
// Breakpoints and the line mapping

std::string TChromeDebugger::MainScriptId() {
    std::lock_guard<std::mutex> guard(FDataLock);
    return FMainScriptId;
}

// The generated script starts with this many lines that the source map doesn't count. All
// conversions between map lines and browser lines have to add or subtract them.
int32_t TChromeDebugger::Preamble() { return FCodeGen ? FCodeGen->PreambleLineCount : 0; }

// Returns the first output line that the map holds for the source line, or -1 if the line produced
// no code or nothing has been compiled. For the main unit, entries under its own name and under
// the main module's name both count.
int32_t TChromeDebugger::MapSourceLineToOutput(const std::string& unitName, int32_t line) {
    if (!FCodeGen) return -1;
    UnicodeString name = UnicodeString::fromUtf8(unitName);
    bool isMain;
    {
        std::lock_guard<std::mutex> guard(FSettingsLock);
        isMain = !FMainUnitName.empty() && unitName == FMainUnitName;
    }
    const zod::TzodCodeGenSourceMap& map = FCodeGen->SourceMap;
    for (int32_t i = 0; i < map.Count(); ++i) {
        const zod::TzodMapInfo& info = map.Items(i);
        if (info.ScriptLine != line || !info.SourceFile) continue;
        const UnicodeString& file = info.SourceFile->Name;
        if (file == name || (isMain && file == UnicodeString(kMainModule))) return info.OutputLine;
    }
    return -1;
}

const zod::TzodMapInfo* TChromeDebugger::FindJSLineEntry(int32_t jsLine) {
    if (jsLine < 0 || !FCodeGen) return nullptr;
    int32_t output = jsLine - Preamble() + 1;
    const zod::TzodCodeGenSourceMap& map = FCodeGen->SourceMap;
    for (int32_t i = 0; i < map.Count(); ++i)
        if (map.Items(i).OutputLine == output) return &map.Items(i);
    return nullptr;
}

std::string TChromeDebugger::MapJSLineToUnit(int32_t jsLine) {
    const zod::TzodMapInfo* entry = FindJSLineEntry(jsLine);
    return entry && entry->SourceFile ? entry->SourceFile->Name.toUtf8() : std::string();
}

int32_t TChromeDebugger::MapJSLineToSourceLine(int32_t jsLine) {
    const zod::TzodMapInfo* entry = FindJSLineEntry(jsLine);
    return entry ? entry->ScriptLine : -1;
}

// Called when a breakpoint joins the list. On a running page it goes to the browser at once, and a
// line without generated code raises, so the caller learns that it can't be set.
void TChromeDebugger::HandleAddBreakpoint(TChromeBreakpoint* breakpoint) {
    if (!IsActive()) return;
    std::string mainScriptId = MainScriptId();
    // Before the page's script is known (or connected) the breakpoint is only
    // stored; it goes to the browser when the script is parsed.
    if (mainScriptId.empty()) return;
    CheckConnected();
    int32_t output = MapSourceLineToOutput(breakpoint->GetUnitName(), breakpoint->GetLine());
    if (output < 0) throw zod::Exception(UnicodeString(u"Unable to set breakpoint in javascript on this line"));
    int32_t key = output + Preamble() - 2;
    // The pair must be stored before the request is queued, since the answer finds the breakpoint
    // by it.
    breakpoint->Assign(mainScriptId, key);
    QueueSetBreakpointByID(mainScriptId, key);
}

// The step captures copies of the id and key, not the breakpoint, which may be gone by the time
// the worker runs it.
void TChromeDebugger::QueueSetBreakpointByID(const std::string& scriptId, int32_t key) {
    std::lock_guard<std::mutex> guard(FWorkerLock);
    if (FWorker)
        FWorker->QueueProc([this, scriptId, key] {
            CheckConnected();
            ws_SetBreakpoint(scriptId, key);
        });
}

void TChromeDebugger::DeactivateBreakpoint(TChromeBreakpoint* breakpoint) {
    if (!IsActive()) return;
    std::string mainScriptId = MainScriptId();
    if (mainScriptId.empty()) return;
    CheckConnected();
    // A line without code gives output -1 and so the key Preamble() - 3. Assigned keys start at
    // Preamble() - 2, so the search finds nothing and the method returns.
    int32_t key = MapSourceLineToOutput(breakpoint->GetUnitName(), breakpoint->GetLine()) + Preamble() - 2;
    std::string id = FBreakpoints->FindBreakpointId(mainScriptId, key);
    if (id.empty()) return;
    std::lock_guard<std::mutex> guard(FWorkerLock);
    if (FWorker)
        FWorker->QueueProc([this, id] {
            CheckConnected();
            auto params = TzodJSONObject::Create();
            params->AddStringValue(u"breakpointId", UnicodeString::fromUtf8(id));
            SendCommand("Debugger.removeBreakpoint", params);
        });
}

void TChromeDebugger::SetAllBreakpoints() {
    CheckConnected();
    std::string mainScriptId = MainScriptId();
    for (const RefPtr<TChromeBreakpoint>& b : FBreakpoints->Items()) {
        int32_t output = MapSourceLineToOutput(b->GetUnitName(), b->GetLine());
        // Unlike HandleAddBreakpoint, this skips lines without code, so one such breakpoint
        // doesn't keep the others from being set.
        if (output < 0) continue;
        int32_t key = output + Preamble() - 2;
        b->Assign(mainScriptId, key);
        QueueSetBreakpointByID(mainScriptId, key);
    }
}

void TChromeDebugger::DeactivateAllBreakpoints() {
    // Items are handled one by one, and those without a browser id are passed over. The removals
    // are queued on the worker and follow later.
    for (const RefPtr<TChromeBreakpoint>& b : FBreakpoints->Items()) DeactivateBreakpoint(b.get());
}

void TChromeDebugger::ws_SetBreakpoint(const std::string& scriptId, int32_t key) {
    if (scriptId.empty()) throw EChromeDebugger(UnicodeString(u"Script not found or loaded"));
    auto params = TzodJSONObject::Create();
    TzodJSONObject* location = params->AddObject(u"location");
    location->AddNumberValue(u"lineNumber", double(key) + 1);
    location->AddStringValue(u"scriptId", UnicodeString::fromUtf8(scriptId));
    // The browser's id is needed for a later removal. It is stored through the list by script id
    // and key, because the breakpoint object isn't at hand here.
    SendCommand("Debugger.setBreakpoint", params, [this, scriptId, key](RefPtr<zod::IBoxedJSONValue> answer) {
        FBreakpoints->SetBreakpointId(scriptId, key, Text(Root(answer)[u"result"][u"breakpointId"]));
    });
    // Breakpoints have no effect while the browser has them switched off, so each one set also
    // switches them on; repeating this does no harm.
    auto active = TzodJSONObject::Create();
    active->AddBooleanValue(u"active", true);
    SendCommand("Debugger.setBreakpointsActive", active);
}

// ---------------------------------------------------------------------------
// Names

void TChromeDebugger::GetMappedName(const std::string& unitName, const std::string& symbolName, int32_t line,
                                    int32_t column, std::string& mappedName) {
    mappedName.clear();
    if (!FCodeGen || !FCodeGen->SymbolDictionary()) return;
    zod::TzodSymbolDictionary* dictionary = FCodeGen->SymbolDictionary();
    std::string sourceName = unitName;
    {
        std::lock_guard<std::mutex> guard(FSettingsLock);
        if (!FMainUnitName.empty() && unitName == FMainUnitName) sourceName = "*MainModule*";
    }
    UnicodeString unit = UnicodeString::fromUtf8(sourceName);
    if (zod::TSymbol* symbol = dictionary->FindSymbolAtPosition(column, line, unit)) {
        mappedName = FCodeGen->SymbolMappedName(symbol, true).toUtf8();
        return;
    }
    if (!FProgram) return;
    UnicodeString wanted = UnicodeString::fromUtf8(symbolName);
    zod::TScriptSourceList& sources = FProgram->GetSourceList();
    for (int32_t s = 0; s < sources.Count(); ++s) {
        zod::TScriptSourceItem* item = sources.Items(s);
        if (item->Name != unit) continue;
        for (int32_t i = 0; i < dictionary->Count(); ++i) {
            zod::TSymbolPositionList* list = dictionary->Items(i);
            for (int32_t p = 0; p < list->Count(); ++p) {
                const zod::TSymbolPosition* pos = list->Items(p);
                // Uses that the compiler added itself have no text at this place in the source.
                if (pos->SymbolUsages.Contains(zod::suImplicit)) continue;
                if (pos->ScriptPos.SourceFile != item->SourceFile.get() || pos->ScriptPos.Line != line) continue;
                if (!zod::FastSameText(list->Symbol()->Name, wanted)) continue;
                std::string mapped = FCodeGen->SymbolMappedName(list->Symbol(), true).toUtf8();
                if (mapped.empty()) {
                    // A matching symbol without a mapped name keeps its source name for now, while
                    // the search goes on for a better match.
                    mappedName = symbolName;
                    continue;
                }
                mappedName = mapped;
                // A use that starts at or before the column ends the search; otherwise the
                // candidate is kept and may be replaced. For column 12, a use at column 20 is
                // noted first, and a later one at column 5 replaces it and returns.
                if (column >= pos->ScriptPos.Col) return;
            }
        }
    }
}

} // namespace orvel
