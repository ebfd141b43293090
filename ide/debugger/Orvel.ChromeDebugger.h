// The debugger of the environment: debugs the generated JavaScript of a
// project in a browser that speaks Chrome's remote debugging protocol and
// shows the result in Pascal terms. Targets are found over HTTP ("/json"),
// then JSON messages go over the page's debugging websocket: commands out one
// at a time through a queue, answers and events back through one handler.
//
// Threads: the caller's (the main thread) makes the IDebugger calls; the
// worker connects, sends the queued commands and polls the socket; the
// websocket dispatch thread runs HandleMessage. FLock guards the command
// queue, the ids, the callback tables and the listeners; FDataLock the script
// table, the pause state and the frame, scope and variable lists. Neither is
// held while a listener, a callback or the network is called.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "IdHTTPWebsocketClient.h"
#include "Orvel.Debugger.Breakpoints.h"
#include "Orvel.QueueThread.h"
#include "Orvel.Service.Debugger.h"
#include "zodJSONConnector.h"

namespace zod {
struct TzodMapInfo;
} // namespace zod

namespace orvel {

using zod::Exception;
ZOD_EXCEPTION(EChromeDebugger, Exception);

// The switches that give a browser remote debugging on the port, reachable
// from this machine only.
std::vector<std::string> RemoteDebuggingSwitches(int port);

class TChromeBreakpoint : public TBreakpoint {
    ZOD_CLASS(TChromeBreakpoint, TBreakpoint)
public:
    using TBreakpoint::TBreakpoint;

    std::string ScriptId();
    int32_t Key();
    std::string BreakpointId();
    void Assign(const std::string& scriptId, int32_t key);
    void SetBreakpointId(const std::string& id);

protected:
    ~TChromeBreakpoint() override = default;

private:
    // What the browser knows of it; never stored.
    std::string FScriptId;
    int32_t FKey = 0;
    std::string FBreakpointId;
};

class TChromeBreakpointList : public TBreakpointList<TChromeBreakpoint> {
    ZOD_CLASS(TChromeBreakpointList, TBreakpointList<TChromeBreakpoint>)
public:
    // Of the first breakpoint with exactly this script id and key; empty when none.
    std::string FindBreakpointId(const std::string& scriptId, int32_t key);
    void SetBreakpointId(const std::string& scriptId, int32_t key, const std::string& id);

protected:
    ~TChromeBreakpointList() override = default;
};

// Runs the debugger's queued actions and polls its websocket between them.
class TDebuggerThread : public TBaseActionQueueThread {
    ZOD_CLASS(TDebuggerThread, TBaseActionQueueThread)
public:
    TDebuggerThread() : TBaseActionQueueThread(250) {}
    ~TDebuggerThread() override { TerminateAndWait(); }

    void SetClient(std::shared_ptr<TIdHTTPWebsocketClient> client);
    // Also wakes the loop, so a Stop does not wait out the poll interval.
    void Terminate() override;
    // Called on this thread, once, when the polled connection fails or the
    // browser closes it; the text says why. Set before Start.
    void SetOnConnectionLost(std::function<void(const std::string& reason)> handler) {
        FOnConnectionLost = std::move(handler);
    }
    // Whether an answer is awaited: the socket is then read again after a
    // few milliseconds rather than the poll interval, so that the answers a
    // pause asks for do not each wait out an interval. Set before Start.
    void SetAwaitingAnswer(std::function<bool()> awaiting) { FAwaiting = std::move(awaiting); }
    // Looks at the socket now.
    void Wake() { SignalEvent(); }

protected:
    void DoWork() override;
    bool AcceptsActions() const override { return !Terminated(); }

private:
    std::mutex FClientLock;
    std::shared_ptr<TIdHTTPWebsocketClient> FClient;
    std::function<void(const std::string&)> FOnConnectionLost;
    std::function<bool()> FAwaiting;
    // The last poll stopped with messages still to read.
    bool FMore = false;
};

class TChromeDebugger : public zod::TInterfacedSelfObject, public virtual IDebugger {
    ZOD_CLASS(TChromeDebugger, zod::TInterfacedSelfObject)
public:
    using TResponseCallback = std::function<void(zod::RefPtr<zod::IBoxedJSONValue> message)>;

    TChromeDebugger();

    // IDebugger
    IBreakpointList* GetBreakpointList() override { return FBreakpoints.get(); }
    std::string GetHost() override;
    int32_t GetPort() override { return FPort.load(); }
    void SetHost(const std::string& host) override;
    void SetPort(int32_t port) override { FPort.store(port); }
    zod::TzodTextCodeGen* GetCodeGen() override { return FCodeGen; }
    zod::RefPtr<zod::IzodProgram> GetProgram() override { return FProgram; }
    void SetCodeGen(zod::TzodTextCodeGen* codeGen) override { FCodeGen = codeGen; }
    void SetProgram(zod::RefPtr<zod::IzodProgram> program) override { FProgram = std::move(program); }
    TStringCallback GetOnError() override;
    void SetOnError(TStringCallback callback) override;
    void Start(const std::string& pageUrl) override;
    void Resume() override;
    void Pause() override;
    void StepInto() override;
    void StepOver() override;
    void SelectStackFrame(int32_t index) override;
    void ActivateScope(int32_t index) override;
    void GetMappedName(const std::string& unitName, const std::string& symbolName, int32_t line, int32_t column,
                       std::string& mappedName) override;
    void Stop() override;
    void GetPausedLocation(std::string& unitName, int32_t& line) override;
    void LoadScriptSource(const std::string& scriptId, TStringCallback callback) override;
    uint8_t GetState() override;
    bool IsActive() override;
    bool IsPaused() override;
    void AddListener(zod::RefPtr<IDebuggerListener> listener) override;
    void RemoveListener(IDebuggerListener* listener) override;
    TVariableItems GetVariables() override;
    void GetScriptUrl(const std::string& scriptId, std::string& url) override;

    // The editor names the main program's page after the project, the
    // generator's map "*MainModule*": breakpoints under this name map to it.
    void SetMainUnitName(const std::string& name);
    // Where "to the main thread" goes; unset, such procedures run at once.
    void SetMainThreadQueue(TMainThreadQueue queue);
    // Receives "Debugger (queued) -> " and each command, "Debugger <- " and
    // each received message. Unset: the debug output, while the process runs
    // under a debugger.
    void SetOnTrace(TStringCallback callback);
    // How long the target list is polled for the page (10 s).
    void SetConnectTimeout(int milliseconds) { FConnectTimeoutMs.store(milliseconds); }

    // The properties of an object while paused; the list reaches the callback
    // on the thread that handled the answer. Nothing is sent otherwise.
    void ws_GetObjectProperties(const std::string& objectId, TVariableItemsProc callback);

    // Output line of the program's code (from 1) of a Pascal line; -1 when none.
    int32_t MapSourceLineToOutput(const std::string& unitName, int32_t line);
    // The unit and Pascal line of a 0-based JavaScript line; empty and -1 when none.
    std::string MapJSLineToUnit(int32_t jsLine);
    int32_t MapJSLineToSourceLine(int32_t jsLine);

    // Runs a procedure on the main thread (see SetMainThreadQueue).
    void RunOnMainThread(std::function<void()> proc);

protected:
    // Forgets the listeners, stops debugging, then lets go of the rest.
    ~TChromeDebugger() override;

private:
    void CheckConnected();
    void ConnectToBrowser(TDebuggerThread* worker);
    // The worker's connection broke: debugging ends, the user is told once.
    void ConnectionLost(TDebuggerThread* worker, const std::string& reason);
    // Formats the command with the next id and queues it; the id it took.
    int64_t SendCommand(const std::string& method, zod::RefPtr<zod::TzodJSONObject> params = nullptr,
                        TResponseCallback callback = nullptr);
    void SendNextCommand();
    void HandleMessage(const zod::UnicodeString& text);
    void HandlePaused(zod::TzodJSONValue* message);
    void HandleScriptParsed(zod::TzodJSONValue* message);
    void LoadScopes(zod::TzodJSONValue* frame);
    void ReportFramePosition(zod::TzodJSONValue* frame, bool isTop);
    void SetState(uint8_t state, bool paused);
    void QueueRunCommand(const char* method);

    void HandleAddBreakpoint(TChromeBreakpoint* breakpoint);
    void DeactivateBreakpoint(TChromeBreakpoint* breakpoint);
    void SetAllBreakpoints();
    void DeactivateAllBreakpoints();
    void QueueSetBreakpointByID(const std::string& scriptId, int32_t key);
    void ws_SetBreakpoint(const std::string& scriptId, int32_t key);
    void ws_LoadScript(std::string scriptId, TStringCallback callback);

    int32_t Preamble();
    std::string MainScriptId();
    // The first source-map entry of a 0-based JavaScript line.
    const zod::TzodMapInfo* FindJSLineEntry(int32_t jsLine);
    void Trace(const std::string& text);
    std::vector<zod::RefPtr<IDebuggerListener>> Listeners();
    std::shared_ptr<TIdHTTPWebsocketClient> Client();

    // Settings, set before Start.
    std::mutex FSettingsLock;
    std::string FHost = "localhost";
    std::atomic<int32_t> FPort{9222};
    std::atomic<int> FConnectTimeoutMs{10000};
    std::string FMainUnitName;
    TMainThreadQueue FMainThreadQueue;
    TStringCallback FOnError;
    TStringCallback FOnTrace;
    zod::TzodTextCodeGen* FCodeGen = nullptr;
    zod::RefPtr<zod::IzodProgram> FProgram;

    zod::RefPtr<TChromeBreakpointList> FBreakpoints;

    // Guarded by FLock.
    std::mutex FLock;
    int64_t FRequestId = 0;
    std::deque<std::string> FCommandQueue;
    bool FInFlight = false;
    std::map<int64_t, TResponseCallback> FResponseCallbacks;
    std::map<int64_t, TStringCallback> FTextCallbacks;
    std::vector<zod::RefPtr<IDebuggerListener>> FListeners;
    std::shared_ptr<TIdHTTPWebsocketClient> FClient;
    // The worker while it runs, woken when a command went out.
    TDebuggerThread* FWakeWorker = nullptr;

    // Guarded by FDataLock.
    std::mutex FDataLock;
    std::string FPageUrl;
    TScriptTable FScripts;
    std::string FLastParsedScriptId;
    std::string FMainScriptId;
    std::vector<zod::RefPtr<zod::IBoxedJSONValue>> FCallFrames;
    TStackItems FStackItems;
    std::vector<zod::RefPtr<zod::IBoxedJSONValue>> FScopes;
    TScopeItems FScopeItems;
    TVariableItems FVariables;
    uint8_t FState = 0;
    bool FPaused = false;
    bool FRunCommand = false;
    std::string FPausedUnit;
    int32_t FPausedLine = -1;

    // Created by Start, released by Stop; only the caller's thread changes it.
    std::mutex FWorkerLock;
    std::unique_ptr<TDebuggerThread> FWorker;
};

// Items over one JSON object received from the browser, read on demand by
// the rule of received JSON: a missing member reads "undefined", 0 or false;
// an object where a value is expected raises "Not a value".
class TStackItem : public zod::TInterfacedSelfObject, public virtual IStackItem {
    ZOD_CLASS(TStackItem, zod::TInterfacedSelfObject)
public:
    TStackItem(TChromeDebugger* owner, zod::RefPtr<zod::IBoxedJSONValue> frame);

    std::string GetCallFrameId() override;
    std::string GetFunctionName() override;
    std::string GetScriptId() override;
    int32_t GetLineNumber() override;
    int32_t GetColumnNumber() override;
    std::string GetUnitName() override;
    int32_t GetSourceLine() override;

protected:
    ~TStackItem() override = default;

private:
    TChromeDebugger* FOwner;
    zod::RefPtr<zod::IBoxedJSONValue> FFrame;
};

class TScopeItem : public zod::TInterfacedSelfObject, public virtual IScopeItem {
    ZOD_CLASS(TScopeItem, zod::TInterfacedSelfObject)
public:
    explicit TScopeItem(zod::RefPtr<zod::IBoxedJSONValue> scope);

    std::string GetObjectType() override;
    std::string GetObjectId() override;
    std::string GetClassName() override;
    std::string GetDescription() override;
    std::string GetScopeType() override;

protected:
    ~TScopeItem() override = default;

private:
    zod::RefPtr<zod::IBoxedJSONValue> FScope;
};

class TVariableItem : public zod::TInterfacedSelfObject, public virtual IVariableItem {
    ZOD_CLASS(TVariableItem, zod::TInterfacedSelfObject)
public:
    TVariableItem(TChromeDebugger* owner, zod::RefPtr<zod::IBoxedJSONValue> property);

    std::string GetValueType() override;
    std::string GetObjectId() override;
    std::string GetClassName() override;
    std::string GetDescription() override;
    bool IsWritable() override;
    bool IsEnumerable() override;
    bool IsConfigurable() override;
    std::string GetName() override;
    std::string GetValue() override;
    bool IsOwn() override;
    bool IsObject() override;
    void GetObjectProperties(const TVariableItemsProc& callback) override;

protected:
    ~TVariableItem() override = default;

private:
    std::string ValueMember(const char16_t* name);

    // The debugger outlives its items.
    TChromeDebugger* FOwner;
    zod::RefPtr<zod::IBoxedJSONValue> FProperty;
    std::mutex FLock;
    TVariableItemsRef FProperties;
};

} // namespace orvel
