// The debugger as the rest of the environment sees it: the session, its
// observers, the breakpoints and the read-only items of a paused page.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Orvel.IDE.State.h"
#include "zodBase.h"
#include "zodExprs.h"

namespace zod {
class TzodTextCodeGen;
} // namespace zod

namespace orvel {

class IBreakpoint : public virtual zod::IInterface {
public:
    virtual int32_t GetLine() = 0;
    virtual std::string GetUnitName() = 0;
    virtual void SetLine(int32_t line) = 0;
    virtual void SetUnitName(const std::string& name) = 0;

protected:
    ~IBreakpoint() override = default;
};

using TBreakpointCallback = std::function<void(IBreakpoint* breakpoint)>;

// The editor state file stores the list through IBreakpointStore.
class IBreakpointList : public virtual zod::IInterface, public IBreakpointStore {
public:
    // Unit names compare exactly; an add event that raises leaves the list as it was.
    virtual void AddBreakpoint(const std::string& unitName, int32_t line) = 0;
    virtual void RemoveBreakpoint(const std::string& unitName, int32_t line) = 0;
    virtual void Clear() = 0;
    // Appends a breakpoint per "bkpt" child, without events and without a duplicate check.
    void LoadFromXml(pugi::xml_node node) override = 0;
    void SaveToXml(pugi::xml_node node) override = 0;
    virtual void ForEach(const TBreakpointCallback& callback) = 0;
    // Those whose unit name equals the given one ignoring case.
    virtual void ForEach(const std::string& unitName, const TBreakpointCallback& callback) = 0;

protected:
    ~IBreakpointList() override = default;
};

class IStackItem : public virtual zod::IInterface {
public:
    virtual std::string GetCallFrameId() = 0;
    virtual std::string GetFunctionName() = 0;
    virtual std::string GetScriptId() = 0;
    // 0-based JavaScript line; -1 without a location.
    virtual int32_t GetLineNumber() = 0;
    virtual int32_t GetColumnNumber() = 0;
    virtual std::string GetUnitName() = 0;
    // The Pascal line; the JavaScript line where the source map has none.
    virtual int32_t GetSourceLine() = 0;

protected:
    ~IStackItem() override = default;
};

class IScopeItem : public virtual zod::IInterface {
public:
    virtual std::string GetObjectType() = 0;
    virtual std::string GetObjectId() = 0;
    virtual std::string GetClassName() = 0;
    virtual std::string GetDescription() = 0;
    virtual std::string GetScopeType() = 0;

protected:
    ~IScopeItem() override = default;
};

class IVariableItem;
using TStackItems = std::vector<zod::RefPtr<IStackItem>>;
using TScopeItems = std::vector<zod::RefPtr<IScopeItem>>;
using TVariableItems = std::vector<zod::RefPtr<IVariableItem>>;
// A list handed over whole; nil where there is none.
using TVariableItemsRef = std::shared_ptr<const TVariableItems>;
using TVariableItemsProc = std::function<void(TVariableItemsRef items)>;
using TStringCallback = std::function<void(const std::string& text)>;

class IVariableItem : public virtual zod::IInterface {
public:
    virtual std::string GetValueType() = 0;
    virtual std::string GetObjectId() = 0;
    virtual std::string GetClassName() = 0;
    virtual std::string GetDescription() = 0;
    virtual bool IsWritable() = 0;
    virtual bool IsEnumerable() = 0;
    virtual bool IsConfigurable() = 0;
    virtual std::string GetName() = 0;
    virtual std::string GetValue() = 0;
    virtual bool IsOwn() = 0;
    virtual bool IsObject() = 0;
    // The object's own properties: at once from the cache or nil for a
    // primitive; otherwise on the main thread once the browser answered.
    virtual void GetObjectProperties(const TVariableItemsProc& callback) = 0;

protected:
    ~IVariableItem() override = default;
};

// Script URL -> script id.
using TScriptTable = std::map<std::string, std::string>;

// Called on the thread where the change happened; a listener hands its work
// to the main thread and copies what it needs of the lists.
class IDebuggerListener : public virtual zod::IInterface {
public:
    virtual void DebuggerStateChanged(uint8_t state) = 0;
    virtual void ScriptListChanged(const TScriptTable& scripts) = 0;
    virtual void ScopeListChanged(const TScopeItems& scopes) = 0;
    virtual void StackListChanged(const TStackItems& frames) = 0;
    virtual void PropertyListChanged(const TVariableItems& variables) = 0;
    virtual void StackPositionActivated(const std::string& unitName, int32_t line) = 0;

protected:
    ~IDebuggerListener() override = default;
};

// Runs a procedure on the main thread (the window's event loop, or whatever
// stands for it).
using TMainThreadQueue = std::function<void(std::function<void()> proc)>;

class IDebugger : public virtual zod::IInterface {
public:
    virtual IBreakpointList* GetBreakpointList() = 0;
    virtual std::string GetHost() = 0;
    virtual int32_t GetPort() = 0;
    virtual void SetHost(const std::string& host) = 0;
    virtual void SetPort(int32_t port) = 0;
    virtual zod::TzodTextCodeGen* GetCodeGen() = 0;
    virtual zod::RefPtr<zod::IzodProgram> GetProgram() = 0;
    // Not owned: the generator of the program being debugged.
    virtual void SetCodeGen(zod::TzodTextCodeGen* codeGen) = 0;
    virtual void SetProgram(zod::RefPtr<zod::IzodProgram> program) = 0;
    virtual TStringCallback GetOnError() = 0;
    // The raw text of every received message with an "error" member, and
    // the text of a failed connection.
    virtual void SetOnError(TStringCallback callback) = 0;
    virtual void Start(const std::string& pageUrl) = 0;
    virtual void Resume() = 0;
    virtual void Pause() = 0;
    virtual void StepInto() = 0;
    virtual void StepOver() = 0;
    virtual void SelectStackFrame(int32_t index) = 0;
    virtual void ActivateScope(int32_t index) = 0;
    virtual void GetMappedName(const std::string& unitName, const std::string& symbolName, int32_t line,
                               int32_t column, std::string& mappedName) = 0;
    virtual void Stop() = 0;
    virtual void GetPausedLocation(std::string& unitName, int32_t& line) = 0;
    virtual void LoadScriptSource(const std::string& scriptId, TStringCallback callback) = 0;
    virtual uint8_t GetState() = 0;
    virtual bool IsActive() = 0;
    virtual bool IsPaused() = 0;
    virtual void AddListener(zod::RefPtr<IDebuggerListener> listener) = 0;
    virtual void RemoveListener(IDebuggerListener* listener) = 0;
    // A copy of the current list.
    virtual TVariableItems GetVariables() = 0;
    virtual void GetScriptUrl(const std::string& scriptId, std::string& url) = 0;

protected:
    ~IDebugger() override = default;
};

} // namespace orvel
