// Blocks and control flow. Break, continue and exit only set the
// execution's flow status; every node that runs statements in sequence
// stops when it is set, loops consume break and continue, and the procedure
// call puts the caller's status back. Each child statement is preceded by
// the execution's step check (stop requests, the debugger).
#pragma once

#include "zodCoreExprsArrays.h"
#include "zodCoreExprsAssign.h"
#include "zodLoopCode.h"

namespace zod {

// A condition that compares two Integer operands the loop or if node reads
// itself, without a virtual call: frame variables, constants and Integer
// elements of frame arrays. Anything else is evaluated by the node.
class TIntCondition {
public:
    // Takes the shape of cond when it has one; false (and unset) when not.
    bool Set(TTypedExpr* cond);
    bool IsSet() const noexcept { return Op != kNone; }
    // Only when set; the left operand first, as the comparison node.
    [[gnu::always_inline]] bool Eval(TzodExecution* exec) const {
        int64_t a = Operand(exec, Left, LeftElement);
        int64_t b = Right ? Operand(exec, Right, RightElement) : 0;
        switch (Op) {
        case kLess: return a < b;
        case kLessEqual: return a <= b;
        case kGreater: return a > b;
        case kGreaterEqual: return a >= b;
        case kEqual: return a == b;
        default: return a != b;
        }
    }

private:
    [[gnu::always_inline]] static int64_t Operand(TzodExecution* exec, TTypedExpr* node, bool element) {
        return element ? static_cast<TStaticArrayExpr*>(node)->FrameIntValue(exec) : node->EvalInt(exec);
    }
    // Nodes of the condition, which holds them; Right null: compared with 0.
    TTypedExpr* Left = nullptr;
    TTypedExpr* Right = nullptr;
    bool LeftElement = false;
    bool RightElement = false;
    enum : uint8_t { kNone, kLess, kLessEqual, kGreater, kGreaterEqual, kEqual, kNotEqual } Op = kNone;
};

// A test of an object reference against nil (x = nil, x <> nil) that the if
// node reads itself: a variable of the running frame, or an object field of
// a live plain instance held in one. Anything else (a holder that is nil or
// destroyed, which raises; a cell of another kind) the node evaluates.
class TNilCondition {
public:
    // Takes the shape of cond when it has one; false (and unset) when not.
    bool Set(TTypedExpr* cond);
    bool IsSet() const noexcept { return FSet; }
    // Only when set: 1 or 0, or -1 where the node must evaluate it.
    int Eval(TzodExecution* exec) const noexcept;

private:
    int32_t FVarAddr = 0;
    int32_t FOffset = -1;
    bool FWhenNil = true; // the answer for nil
    bool FSet = false;
};

// How a node that runs statements runs one of them: assignments that
// TAssignExpr::Store runs without virtual calls, constants stored in a
// frame Integer variable, and constant steps (Inc, Dec, x := x + c) of a
// frame Integer variable or an Integer element of a frame array, in place;
// anything else through EvalNoResult.
class TStatementRun {
public:
    // Settled when the node holding the statement is optimised; a runner
    // whose statement is replaced afterwards is no longer used (Node
    // differs).
    void Set(TProgramExpr* statement);
    TProgramExpr* Node() const noexcept { return FNode; }
    [[gnu::always_inline]] void Run(TzodExecution* exec) const {
        switch (FKind) {
        case kStore: static_cast<TAssignExpr*>(FNode)->Store(exec); return;
        case kFrameConst: exec->Stack.FrameCell(FAddr).SetInt64(FValue); return;
        case kFrameStep: Step(exec->Stack.FrameCell(FAddr)); return;
        case kElementStep: Step(exec->Stack.FrameCell(FElement->FrameIntAddr(exec))); return;
        default: FNode->EvalNoResult(exec);
        }
    }

private:
    [[gnu::always_inline]] void Step(Variant& c) const {
        int64_t v = c.IsInt64() ? c.AsInt64Unchecked() : c.ToInt64();
        c.SetInt64(WrappingAdd(v, FValue));
    }
    TProgramExpr* FNode = nullptr;         // held by the node that runs it
    TStaticArrayExpr* FElement = nullptr; // held by FNode
    int64_t FValue = 0;                   // stored, or the step
    int32_t FAddr = 0;
    enum : uint8_t { kNode, kStore, kFrameConst, kFrameStep, kElementStep } FKind = kNode;
};

// Ends a loop pass: consumes break and continue; true when the loop must
// end (break or exit).
inline bool LoopPassEnds(TzodExecution* exec) {
    if (exec->Status == esrNone) return false;
    if (exec->Status == esrExit) return true;
    bool ends = exec->Status == esrBreak;
    exec->Status = esrNone;
    return ends;
}

// Runs a loop body once, after the step check, and consumes break and
// continue; true when the loop must end (break or exit).
inline bool RunLoopBody(TzodExecution* exec, TProgramExpr* body) {
    exec->DoStep(body);
    body->EvalNoResult(exec);
    return LoopPassEnds(exec);
}
// The same through the body's runner while it still runs that body.
[[gnu::always_inline]] inline bool RunLoopBody(TzodExecution* exec, const TStatementRun& run, TProgramExpr* body) {
    exec->DoStep(body);
    if (run.Node() == body) run.Run(exec);
    else body->EvalNoResult(exec);
    return LoopPassEnds(exec);
}

// The runners of a block's statements, in their order; used while the
// block still holds that many statements.
class TStatementRuns {
public:
    void Set(const std::vector<RefPtr<TProgramExpr>>& statements);
    bool Fit(const std::vector<RefPtr<TProgramExpr>>& statements) const noexcept {
        return Runs.size() == statements.size();
    }
    const TStatementRun* Data() const noexcept { return Runs.data(); }
    std::vector<TStatementRun> Runs;
};

// The same for a block of exactly N statements, held in the block node so
// that running it reads no other memory.
template <size_t N> class TFixedStatementRuns {
public:
    void Set(const std::vector<RefPtr<TProgramExpr>>& statements) {
        ZOD_ASSERT(statements.size() == N);
        for (size_t i = 0; i < N; ++i) Runs[i].Set(statements[i].get());
    }
    bool Fit(const std::vector<RefPtr<TProgramExpr>>& statements) const noexcept { return statements.size() == N; }
    const TStatementRun* Data() const noexcept { return Runs; }

private:
    TStatementRun Runs[N];
};

// ---------------------------------------------------------------------------
// Blocks

// A block with declarations of its own. When a statement raises, the
// execution records it as the error node (unless one is recorded).
class TBlockExpr : public TBlockExprBase {
    ZOD_CLASS(TBlockExpr, TBlockExprBase)
public:
    // The block's table: parent the program's current table, cells from that
    // table's address generator (the enclosing frame).
    TBlockExpr(TzodProgram* prog, const TScriptPos& pos);
    // A block without a table of its own.
    explicit TBlockExpr(const TScriptPos& pos) : TBlockExprBase(pos) {}

    void EvalNoResult(TzodExecution* exec) override;
    // Without declarations the block becomes a lighter one (or its only
    // statement, or a TNullExpr).
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;

    RefPtr<TSymbolTable> Table;

private:
    TStatementRuns FRuns;
};

class TBlockExprNoTable : public TBlockExprBase {
    ZOD_CLASS(TBlockExprNoTable, TBlockExprBase)
public:
    using TBlockExprBase::TBlockExprBase;
    void EvalNoResult(TzodExecution* exec) override;
    // Set by the block it replaces, once the statements are final.
    TStatementRuns Runs;
};

// Blocks of exactly 2, 3 and 4 statements.
class TBlockExprNoTable2 : public TBlockExprBase {
    ZOD_CLASS(TBlockExprNoTable2, TBlockExprBase)
public:
    using TBlockExprBase::TBlockExprBase;
    void EvalNoResult(TzodExecution* exec) override;
    TFixedStatementRuns<2> Runs;
};

class TBlockExprNoTable3 : public TBlockExprBase {
    ZOD_CLASS(TBlockExprNoTable3, TBlockExprBase)
public:
    using TBlockExprBase::TBlockExprBase;
    void EvalNoResult(TzodExecution* exec) override;
    TFixedStatementRuns<3> Runs;
};

class TBlockExprNoTable4 : public TBlockExprBase {
    ZOD_CLASS(TBlockExprNoTable4, TBlockExprBase)
public:
    using TBlockExprBase::TBlockExprBase;
    void EvalNoResult(TzodExecution* exec) override;
    TFixedStatementRuns<4> Runs;
};

// ---------------------------------------------------------------------------
// If

class TIfThenExpr : public TNoResultExpr {
    ZOD_CLASS(TIfThenExpr, TNoResultExpr)
public:
    TIfThenExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> condExpr, RefPtr<TProgramExpr> thenExpr);

    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 2; }

    RefPtr<TTypedExpr> CondExpr;
    RefPtr<TProgramExpr> ThenExpr;

protected:
    // CondExpr's shape and the branches' runners, settled by Optimize once
    // they are final.
    TIntCondition FastCond;
    TNilCondition NilCond;
    [[gnu::always_inline]] bool EvalCond(TzodExecution* exec) {
        if (FastCond.IsSet()) return FastCond.Eval(exec);
        if (NilCond.IsSet())
            if (int r = NilCond.Eval(exec); r >= 0) return r != 0;
        return CondExpr->EvalAsBoolean(exec);
    }
    void SetConditions() {
        if (!FastCond.Set(CondExpr.get())) NilCond.Set(CondExpr.get());
    }
    TStatementRun FThen;
    TStatementRun FElse;
};

class TIfThenElseExpr : public TIfThenExpr {
    ZOD_CLASS(TIfThenElseExpr, TIfThenExpr)
public:
    TIfThenElseExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> condExpr,
                    RefPtr<TProgramExpr> thenExpr, RefPtr<TProgramExpr> elseExpr);

    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 3; }

    RefPtr<TProgramExpr> ElseExpr;
};

// cond ? a : b as a value; only the chosen value is evaluated.
class TIfThenElseValueExpr : public TTypedExpr {
    ZOD_CLASS(TIfThenElseValueExpr, TTypedExpr)
public:
    TIfThenElseValueExpr(TzodProgram* prog, const TScriptPos& pos, TTypeSymbol* typ, RefPtr<TTypedExpr> condExpr,
                         RefPtr<TTypedExpr> trueExpr, RefPtr<TTypedExpr> falseExpr);

    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { Eval(exec, result); }
    bool IsConstant() override;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
    TScriptPos GetScriptPos() override { return FScriptPos; }
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 3; }

    RefPtr<TTypedExpr> CondExpr;
    RefPtr<TTypedExpr> TrueExpr;
    RefPtr<TTypedExpr> FalseExpr;

private:
    TScriptPos FScriptPos;
};

// ---------------------------------------------------------------------------
// Counted loops. The loop variable's cell is read and written directly; a
// body that changes the variable changes the loop. A loop whose next value
// would pass High(Int64) (Low(Int64) downwards) ends instead of wrapping,
// the variable keeping its last value.

class TForExpr : public TNoResultExpr {
    ZOD_CLASS(TForExpr, TNoResultExpr)
public:
    TForExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TVarExpr> varExpr, RefPtr<TTypedExpr> fromExpr,
             RefPtr<TTypedExpr> toExpr, RefPtr<TProgramExpr> doExpr);

    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 4; }

    RefPtr<TVarExpr> VarExpr; // an Integer variable
    RefPtr<TTypedExpr> FromExpr;
    RefPtr<TTypedExpr> ToExpr;
    RefPtr<TProgramExpr> DoExpr;

    // Settles the body's runner and the loop's code.
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;

protected:
    TStatementRun FBody;
    // The loop's flat code, when it has one; then it runs the loop.
    std::unique_ptr<TLoopCode> FCode;
    // Runs from the first value (already stored) while the variable is
    // within the bound; step > 0, upward or downward.
    void RunLoop(TzodExecution* exec, int64_t bound, int64_t step, bool upward);
    // The variable's cell, as VarExpr->DataCell finds it.
    Variant& LoopCell(TzodExecution* exec) {
        Variant* c = VarCell.Get(exec, VarExpr.get());
        return c ? *c : VarExpr->DataCell(exec);
    }
    TBaseCells VarCell;
};

class TForUpwardExpr : public TForExpr {
    ZOD_CLASS(TForUpwardExpr, TForExpr)
public:
    using TForExpr::TForExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

class TForDownwardExpr : public TForExpr {
    ZOD_CLASS(TForDownwardExpr, TForExpr)
public:
    using TForExpr::TForExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

// The step is evaluated once, after from and to; it must be positive
// ("FOR loop STEP should be strictly positive: %d").
class TForStepExpr : public TForExpr {
    ZOD_CLASS(TForStepExpr, TForExpr)
public:
    TForStepExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TVarExpr> varExpr, RefPtr<TTypedExpr> fromExpr,
                 RefPtr<TTypedExpr> toExpr, RefPtr<TTypedExpr> stepExpr, RefPtr<TProgramExpr> doExpr);

    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 5; }

    RefPtr<TTypedExpr> StepExpr;
    // The step, evaluated and checked.
    int64_t EvalStep(TzodExecution* exec);

protected:
    void RunStepLoop(TzodExecution* exec, bool upward);
};

class TForUpwardStepExpr : public TForStepExpr {
    ZOD_CLASS(TForUpwardStepExpr, TForStepExpr)
public:
    using TForStepExpr::TForStepExpr;
    void EvalNoResult(TzodExecution* exec) override { RunStepLoop(exec, true); }
};

class TForDownwardStepExpr : public TForStepExpr {
    ZOD_CLASS(TForDownwardStepExpr, TForStepExpr)
public:
    using TForStepExpr::TForStepExpr;
    void EvalNoResult(TzodExecution* exec) override { RunStepLoop(exec, false); }
};

// for-in over the UTF-16 units of a string; a surrogate pair is one
// character (low surrogates alone are skipped).
class TForInStrExpr : public TNoResultExpr {
    ZOD_CLASS(TForInStrExpr, TNoResultExpr)
public:
    TForInStrExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TVarExpr> varExpr, RefPtr<TTypedExpr> inExpr,
                  RefPtr<TProgramExpr> doExpr);

    void EvalNoResult(TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 3; }

    RefPtr<TVarExpr> VarExpr;
    RefPtr<TTypedExpr> InExpr;
    RefPtr<TProgramExpr> DoExpr;

protected:
    // Stores one unit, or a pair (second != 0), in the variable.
    virtual void SetVariable(TzodExecution* exec, char16_t first, char16_t second) = 0;
};

// The variable is an Integer: it receives the code point.
class TForCharCodeInStrExpr : public TForInStrExpr {
    ZOD_CLASS(TForCharCodeInStrExpr, TForInStrExpr)
public:
    using TForInStrExpr::TForInStrExpr;

protected:
    void SetVariable(TzodExecution* exec, char16_t first, char16_t second) override;
};

// The variable is a String (TStrVarExpr): it receives the character.
class TForCharInStrExpr : public TForInStrExpr {
    ZOD_CLASS(TForCharInStrExpr, TForInStrExpr)
public:
    using TForInStrExpr::TForInStrExpr;

protected:
    void SetVariable(TzodExecution* exec, char16_t first, char16_t second) override;
};

// ---------------------------------------------------------------------------
// While, repeat and the endless loop (no condition)

class TLoopExpr : public TNoResultExpr {
    ZOD_CLASS(TLoopExpr, TNoResultExpr)
public:
    TLoopExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> condExpr, RefPtr<TProgramExpr> loopExpr);

    void EvalNoResult(TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 2; }

    RefPtr<TTypedExpr> CondExpr; // empty for the endless loop
    RefPtr<TProgramExpr> LoopExpr;

    // Makes the loop's flat code once its parts are final; then the code
    // runs the loop.
    void BuildCode() { FCode = TLoopCode::Build(this); }

protected:
    std::unique_ptr<TLoopCode> FCode;
    // CondExpr's shape and the body's runner, settled by Optimize (or, for
    // the endless loop, when made) once they are final.
    TIntCondition FastCond;
    [[gnu::always_inline]] bool EvalCond(TzodExecution* exec) {
        return FastCond.IsSet() ? FastCond.Eval(exec) : CondExpr->EvalAsBoolean(exec);
    }
    TStatementRun FBody;
};

class TWhileExpr : public TLoopExpr {
    ZOD_CLASS(TWhileExpr, TLoopExpr)
public:
    using TLoopExpr::TLoopExpr;
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// Ends when the condition is True after a pass.
class TRepeatExpr : public TLoopExpr {
    ZOD_CLASS(TRepeatExpr, TLoopExpr)
public:
    using TLoopExpr::TLoopExpr;
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// ---------------------------------------------------------------------------
// Break, continue, exit

class TFlowControlExpr : public TNoResultExpr {
    ZOD_CLASS(TFlowControlExpr, TNoResultExpr)
public:
    using TNoResultExpr::TNoResultExpr;
    bool InterruptsFlow() override { return true; }
};

class TBreakExpr : public TFlowControlExpr {
    ZOD_CLASS(TBreakExpr, TFlowControlExpr)
public:
    using TFlowControlExpr::TFlowControlExpr;
    void EvalNoResult(TzodExecution* exec) override { exec->Status = esrBreak; }
};

class TContinueExpr : public TFlowControlExpr {
    ZOD_CLASS(TContinueExpr, TFlowControlExpr)
public:
    using TFlowControlExpr::TFlowControlExpr;
    void EvalNoResult(TzodExecution* exec) override { exec->Status = esrContinue; }
};

class TExitExpr : public TFlowControlExpr {
    ZOD_CLASS(TExitExpr, TFlowControlExpr)
public:
    using TFlowControlExpr::TFlowControlExpr;
    void EvalNoResult(TzodExecution* exec) override { exec->Status = esrExit; }
};

// Runs the assignment of the result, then exits.
class TExitValueExpr : public TExitExpr {
    ZOD_CLASS(TExitValueExpr, TExitExpr)
public:
    TExitValueExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TProgramExpr> assignExpr);

    void EvalNoResult(TzodExecution* exec) override {
        AssignExpr->EvalNoResult(exec);
        exec->Status = esrExit;
    }
    TExprBase* GetSubExpr(int32_t) override { return AssignExpr.get(); }
    int32_t GetSubExprCount() override { return 1; }

    RefPtr<TProgramExpr> AssignExpr;
};

} // namespace zod
