// The frame switch around the body of a script routine, shared by the call
// nodes of methods, constructors and destructors so that each runs it inline.
#pragma once

#include "zodExprs.h"

namespace zod {

// The body of a script routine behind func, nil when it has another body.
inline TzodProcedure* ScriptBodyOf(const TFuncSymbol* func) noexcept {
    IExecutable* body = func ? func->Executable.get() : nullptr;
    return body ? body->ScriptProcedure() : nullptr;
}

// The caller's frame back after the body.
[[gnu::always_inline]] inline void BackToCallerFrame(TStackMixIn& st, TSimpleIntegerStack* bases,
                                                     int32_t oldBp) noexcept {
    st.StackPointer = st.BasePointer;
    st.SetBasePointer(oldBp);
    if (bases) bases->Pop();
}

// Runs proc on the frame whose parameter cells end at the stack pointer: the
// base pointer moves there, the call stack names callerExpr; all of it is
// undone however the body ends. level must be one of the stack's levels. The
// caller's base pointer goes on level's base stack only when proc is nested
// deeper than level: code at a level reads the frames of the levels below its
// own, and a routine not nested in the caller shares those with it.
// deeper: proc->GetLevel() > level, for callers that know it already.
[[gnu::always_inline]] inline void RunScriptBody(TzodProgramExecution* pexec, TzodProcedure* proc,
                                                 TExprBase* callerExpr, int16_t level, bool deeper) {
    TStackMixIn& st = pexec->Stack;
    int32_t oldBp = st.BasePointer;
    TSimpleIntegerStack* bases = deeper ? &st.LevelBaseStacks[static_cast<size_t>(level)] : nullptr;
    if (bases) bases->Push(oldBp);
    st.SetBasePointer(st.StackPointer);
    try {
        pexec->EnterRecursion(callerExpr);
    } catch (...) {
        BackToCallerFrame(st, bases, oldBp);
        throw;
    }
    try {
        proc->Run(pexec);
    } catch (...) {
        pexec->LeaveRecursion();
        BackToCallerFrame(st, bases, oldBp);
        throw;
    }
    pexec->LeaveRecursion();
    BackToCallerFrame(st, bases, oldBp);
}

[[gnu::always_inline]] inline void RunScriptBody(TzodProgramExecution* pexec, TzodProcedure* proc,
                                                 TExprBase* callerExpr, int16_t level) {
    RunScriptBody(pexec, proc, callerExpr, level, proc->GetLevel() > level);
}

} // namespace zod
