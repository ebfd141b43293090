/*
 * Implements the shared part of the state that expressions evaluate with, and builds and renders
 * positioned run-time errors. A stop request arrives through ProgramState and leaves as
 * EScriptStopped, thrown by RaiseStop from DoStep or DebuggerStep. Script exception objects wait
 * on ScriptExceptionStack between EnterExceptionBlock and PopExceptionObject. Each execution owns
 * its random state, which is seeded from one generator shared by the process.
 */
#include "zodSymbolsExecution.h"

#include <random>

#include "zodExprList.h"
#include "zodSymbols.h"
#include "zodSysUtils.h"

namespace zod {

EScriptError EScriptError::CreateAtPos(const TScriptPos& pos, const UnicodeString& fmt,
                                       std::initializer_list<Variant> args) {
    return EScriptError(Format(fmt, args), pos);
}

UnicodeString TzodRuntimeErrorMessage::CallStackToText(const TzodExprLocationArray& callStack) {
    UnicodeString text;
    for (size_t i = 0; i < callStack.size(); ++i) {
        if (i > 0) text += u"\r\n";
        // A frame without an Expr still gets its separator, so it shows as an empty line.
        if (callStack[i].Expr) text += callStack[i].Expr->ScriptLocation(callStack[i].Prog);
    }
    return text;
}

UnicodeString TzodRuntimeErrorMessage::CallStackFunctionName() const {
    if (CallStack.empty() || !CallStack.back().Expr) return {};
    return CallStack.back().Expr->FuncSymQualifiedName();
}

TRuntimeErrorMessage* AddRunError(TzodRuntimeMessageList& msgs, const TScriptPos& pos, const UnicodeString& text,
                                  const TzodExprLocationArray& callStack) {
    return msgs.NewMessage<TzodRuntimeErrorMessage>(text, pos, callStack);
}

// ---------------------------------------------------------------------------

namespace {
int32_t ProcessRandomInteger() {
    static std::mutex lock;
    static std::mt19937 gen{std::random_device{}()};
    // The generator is shared by all threads and std::mt19937 does no locking of its own.
    std::lock_guard<std::mutex> guard(lock);
    return std::uniform_int_distribution<int32_t>(0, 2147483646)(gen);
}
} // namespace

TzodExecution::TzodExecution(const TStackLimits& limits) {
    Stack.Setup(limits);
    Stack.Reset();
    uint32_t r = static_cast<uint32_t>(ProcessRandomInteger());
    // The 31 random bits are split: the low 17 go into lo, the upper 14 into hi. The low 15 bits
    // of lo come from the constant alone and are not zero, so the state never starts at 0.
    uint32_t lo = (r << 15) ^ 0xCBBF7A44u;
    uint32_t hi = (r >> 17) ^ 0x0139408Du;
    RandomState = (uint64_t(hi) << 32) | lo;
}

TzodExecution::~TzodExecution() {
    ScriptExceptionStack.clear();
    Stack.Teardown();
}

UnicodeString TzodExecution::LocalizeSymbol(TResourceStringSymbol* sym) { return LocalizeString(sym->Value); }

UnicodeString TzodExecution::ValidateFileName(const UnicodeString& path) {
    throw EScriptException(Format(u"Unauthorized file path: \"%s\"", {path}));
}

void TzodExecution::EnterExceptionBlock(Variant& exceptObj) { ScriptExceptionStack.push_back(exceptObj); }

void TzodExecution::DebuggerStep(TExprBase* expr) {
    Debugger->StepDebug(this, expr);
    // Tested again because the request may have come while StepDebug was holding the run.
    if (ProgramState.load(std::memory_order_relaxed) == psStopRequested) RaiseStop(expr);
}

void TzodExecution::RaiseStop(TExprBase* expr) {
    EScriptStopped e(u"Script was stopped.");
    if (expr) e.ErrorPos = expr->GetScriptPos();
    e.ErrorCallStack = GetCallStack();
    throw e;
}

void TzodExecution::StartDebugging() {
    // DoStep reads only this flag, so it must stay false without a debugger.
    IsDebugging = static_cast<bool>(Debugger);
    if (Debugger) Debugger->BeginDebug(this);
}

void TzodExecution::StopDebugging() {
    if (Debugger) Debugger->EndDebug(this);
    IsDebugging = false;
}

Variant TzodExecution::PopExceptionObject() {
    ZOD_ASSERT(!ScriptExceptionStack.empty());
    Variant v = std::move(ScriptExceptionStack.back());
    ScriptExceptionStack.pop_back();
    return v;
}

double TzodExecution::RandomFloat() noexcept {
    uint64_t x = RandomState;
    // Zero is a fixed point of the xorshift steps and would repeat forever.
    if (x == 0) {
        x = cDefaultRandomSeed;
    } else {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
    }
    RandomState = x;
    // Scales the upper 63 bits by 2^-63: x = 2^63 gives 0.5.
    return static_cast<double>(x >> 1) * 0x1p-63;
}

void TzodExecution::SetRandomSeed(int64_t seed) noexcept {
    RandomState = seed == 0 ? cDefaultRandomSeed : static_cast<uint64_t>(seed);
}

} // namespace zod
