// What every expression node evaluates with: the execution base (data stack,
// flow status, call stack, exception value stack, debugger hook, random
// generator) and the exceptions that carry script errors.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "zodBase.h"
#include "zodErrors.h"
#include "zodStack.h"
#include "zodUtilsContainers.h"
#include "zodVariant.h"

namespace zod {

class TExprBase;
class TzodProgram;
class TzodExecution;
class TzodProgramExecution;
class TResourceStringSymbol;

// One frame of a call stack as messages and errors see it.
struct TzodExprLocation {
    TExprBase* Expr = nullptr;
    TzodProgram* Prog = nullptr;
};
using TzodExprLocationArray = std::vector<TzodExprLocation>;

enum TProgramState : uint8_t {
    psCompiledWithErrors = 0,
    psReadyToRun = 1,
    psRunning = 2,
    psStopRequested = 3,
    psEnding = 4,
};

// Flow status of the running code.
enum TExecutionStatusResult : uint8_t { esrNone = 0, esrExit = 1, esrBreak = 2, esrContinue = 3 };

// ---------------------------------------------------------------------------
// Script errors

class EScriptError : public Exception {
    ZOD_CLASS(EScriptError, Exception)
public:
    using Exception::Exception;
    // Formats fmt with args and sets the position.
    static EScriptError CreateAtPos(const TScriptPos& pos, const UnicodeString& fmt, std::initializer_list<Variant> args);
    EScriptError(const UnicodeString& message, const TScriptPos& pos) : Exception(message), ErrorPos(pos) {}

    void PlaceAt(const TScriptPos& pos) { ErrorPos = pos; }

    TScriptPos ErrorPos;
    TzodExprLocationArray ErrorCallStack;
    UnicodeString HostClassName;
};

ZOD_EXCEPTION(EScriptStopped, EScriptError);
ZOD_EXCEPTION(EScriptOutOfBounds, EScriptError);

// An exception raised by script code; ScriptObject is the script's exception
// object.
class EScriptException : public Exception {
    ZOD_CLASS(EScriptException, Exception)
public:
    explicit EScriptException(const UnicodeString& message) : Exception(message) {}
    EScriptException(const UnicodeString& message, const Variant& exceptionObj, const TScriptPos& pos)
        : Exception(message), ScriptObject(exceptionObj), ErrorPos(pos) {}

    Variant ScriptObject; // interface Variant
    TScriptPos ErrorPos;
    TzodExprLocationArray ErrorCallStack;
};

ZOD_EXCEPTION(EScriptAssertionFailed, EScriptException);

// A run-time error with the call stack it happened under.
class TzodRuntimeErrorMessage : public TRuntimeErrorMessage {
    ZOD_CLASS(TzodRuntimeErrorMessage, TRuntimeErrorMessage)
public:
    TzodRuntimeErrorMessage(TzodMessageList* owner, UnicodeString text, const TScriptPos& pos,
                            TzodExprLocationArray callStack)
        : TRuntimeErrorMessage(owner, std::move(text), pos), CallStack(std::move(callStack)) {}

    TzodExprLocationArray CallStack;

    // "\r\n"-joined script locations of the frames.
    static UnicodeString CallStackToText(const TzodExprLocationArray& callStack);

protected:
    bool HasCallStack() const override { return !CallStack.empty(); }
    UnicodeString CallStackFunctionName() const override;
    UnicodeString CallStackText() const override { return CallStackToText(CallStack); }
};

// Adds a run-time error message with its call stack.
TRuntimeErrorMessage* AddRunError(TzodRuntimeMessageList& msgs, const TScriptPos& pos, const UnicodeString& text,
                                  const TzodExprLocationArray& callStack);
inline TRuntimeErrorMessage* AddRunError(TzodRuntimeMessageList& msgs, const UnicodeString& text) {
    return AddRunError(msgs, NullScriptPos, text, {});
}

// ---------------------------------------------------------------------------
// Debugger contract: the host implements it to step through a run.

class IDebugger : public virtual IInterface {
public:
    virtual void BeginDebug(TzodExecution* exec) = 0;
    virtual void StepDebug(TzodExecution* exec, TExprBase* expr) = 0;
    virtual void EndDebug(TzodExecution* exec) = 0;
    virtual void EnterCall(TzodExecution* exec, TExprBase* callExpr) = 0;
    virtual void LeaveCall(TzodExecution* exec, TExprBase* callExpr) = 0;
    virtual TExprBase* CurrentStepExpr() = 0;
    virtual void ExceptionNotified(TzodExecution*, const Variant&) {} // not called by the engine
    virtual void ExceptionRaised(TzodExecution* exec, const Variant& exceptObj) = 0;
};

class IzodExecution : public virtual IGetSelf {
public:
    virtual TzodRuntimeMessageList& RuntimeMsgs() = 0;
    virtual IDebugger* GetDebugger() = 0;
    virtual void SetDebugger(IDebugger* debugger) = 0;
    virtual TzodExecution* ExecutionObject() = 0;
    virtual TObject* GetUserObject() = 0;
    virtual void SetUserObject(TObject* obj) = 0;
    virtual TStackMixIn& StackRef() = 0;
    virtual TProgramState GetProgramState() = 0;
    virtual TzodExprLocationArray GetCallStack() = 0;
};

// ---------------------------------------------------------------------------

class TzodExecution : public TInterfacedSelfObject, public virtual IzodExecution {
    ZOD_CLASS(TzodExecution, TInterfacedSelfObject)
public:
    explicit TzodExecution(const TStackLimits& limits);

    TStackMixIn Stack;
    TExecutionStatusResult Status = esrNone;
    // Two entries per frame: calling expression, program.
    TCallStackEntries CallStack;
    Variant SelfObjectSlot;
    TObject* HostObject = nullptr;
    RefPtr<IDebugger> Debugger;
    bool IsDebugging = false;
    // Written by other threads (the guardian, the host asking to stop).
    std::atomic<TProgramState> ProgramState{psReadyToRun};
    TObject* UserObject = nullptr;
    // This execution when it runs a program (calls test it on every call).
    TzodProgramExecution* ProgramExecution = nullptr;
    std::vector<Variant> ScriptExceptionStack;
    TExprBase* LastErrorExpr = nullptr;
    TzodExprLocationArray LastErrorCallStack;
    uint64_t RandomState = 0;
    // Per-run values of host code (host-unit globals and instances), keyed
    // by the body that owns each; emptied when a run begins and ends.
    std::unordered_map<const void*, TData> HostData;

    // IzodExecution
    TzodRuntimeMessageList& RuntimeMsgs() override = 0;
    IDebugger* GetDebugger() override { return Debugger.get(); }
    void SetDebugger(IDebugger* debugger) override { Debugger = RefPtr<IDebugger>::Share(debugger); }
    TzodExecution* ExecutionObject() override { return this; }
    TObject* GetUserObject() override { return UserObject; }
    void SetUserObject(TObject* obj) override { UserObject = obj; }
    TStackMixIn& StackRef() override { return Stack; }
    TProgramState GetProgramState() override { return ProgramState.load(std::memory_order_acquire); }
    TzodExprLocationArray GetCallStack() override = 0;

    virtual TExprBase* CallStackLastExpr() = 0;
    virtual TzodProgram* CallStackLastProg() = 0;
    virtual int32_t CallStackDepth() = 0;
    virtual UnicodeString LocalizeSymbol(TResourceStringSymbol* sym);
    virtual UnicodeString LocalizeString(const UnicodeString& text) { return text; }
    // Raises EScriptException "Unauthorized file path: \"%s\"" here.
    virtual UnicodeString ValidateFileName(const UnicodeString& path);
    // Pushes the exception object (an interface Variant).
    virtual void EnterExceptionBlock(Variant& exceptObj);
    virtual void DebuggerNotifyException(const Variant& exceptObj) = 0;

    // Before each statement: honours a stop request, steps the debugger.
    [[gnu::always_inline]] void DoStep(TExprBase* expr) {
        if (ProgramState.load(std::memory_order_relaxed) == psStopRequested) RaiseStop(expr);
        if (IsDebugging) DebuggerStep(expr);
    }
    void DebuggerStep(TExprBase* expr);
    [[noreturn]] void RaiseStop(TExprBase* expr);
    void StartDebugging();
    void StopDebugging();

    void RecordErrorExpr(TExprBase* expr) {
        if (!LastErrorExpr) {
            LastErrorExpr = expr;
            LastErrorCallStack = GetCallStack();
        }
    }
    void ClearErrorExpr() {
        LastErrorExpr = nullptr;
        LastErrorCallStack.clear();
    }
    Variant PopExceptionObject();

    double RandomFloat() noexcept;
    void SetRandomSeed(int64_t seed) noexcept;

    static constexpr uint64_t cDefaultRandomSeed = 0x0139408DCBBF7A44ull;

protected:
    ~TzodExecution() override;
};

} // namespace zod
