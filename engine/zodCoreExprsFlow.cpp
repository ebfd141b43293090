/*
 * Executes the blocks, branches and loops of a script tree. Optimize first folds constant
 * conditions, swaps in lighter nodes and settles runners, condition shapes and flat loop code;
 * these hold raw pointers into the child nodes, so the children must be final by then. At run time
 * a parent makes the step check, then runs the child through its runner if that still matches,
 * else through the virtual EvalNoResult. Break, continue and exit travel back in the execution's
 * Status, which sequences test after a statement and loops consume.
 */
#include "zodCoreExprsFlow.h"

#include <algorithm>

#include "zodConstExprs.h"
#include "zodCoreExprsTests.h"
#include "zodMagicExprs.h"
#include "zodMethodExprs.h"
#include "zodRelExprs.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"

namespace zod {

namespace {
// Optimize returns an owning reference, so a node that stays in the tree returns a counted one to
// itself.
RefPtr<TProgramExpr> Self(TProgramExpr* e) { return RefPtr<TProgramExpr>::Share(e); }

// A missing statement is an empty one.
RefPtr<TProgramExpr> StatementOrNull(RefPtr<TProgramExpr> statement, const TScriptPos& pos) {
    // The nodes below call their child statements without a null test and rely on this
    // substitution in their constructors.
    if (statement) return statement;
    return MakeRef<TNullExpr>(pos);
}

// The loop a while or repeat with a constant condition becomes.
RefPtr<TProgramExpr> EndlessLoop(TzodProgram* prog, const TScriptPos& pos, RefPtr<TProgramExpr> body) {
    // The condition is null, which is fine because TLoopExpr::EvalNoResult doesn't read it. The
    // flat code is built here since this loop is created during another node's Optimize.
    auto loop = MakeRef<TLoopExpr>(prog, pos, nullptr, std::move(body));
    loop->BuildCode();
    return loop;
}

// Runs one statement of a sequence; true when a flow status ends it.
inline bool RunStatement(TzodExecution* exec, TProgramExpr* statement) {
    exec->DoStep(statement);
    statement->EvalNoResult(exec);
    // With three statements and a break in the second, this returns true after the second, and the
    // third doesn't run.
    return exec->Status != esrNone;
}
[[gnu::always_inline]] inline bool RunStatement(TzodExecution* exec, const TStatementRun& run) {
    exec->DoStep(run.Node());
    run.Run(exec);
    return exec->Status != esrNone;
}
} // namespace

// ---------------------------------------------------------------------------
// Statement runners

void TStatementRun::Set(TProgramExpr* statement) {
    FNode = statement;
    // Starting from kNode means that each early return below leaves a runner that goes through
    // EvalNoResult. A special kind is set only once its address or element and its value are
    // known.
    FKind = kNode;
    if (!statement) return;
    // The type tests are exact because a derived assignment may behave differently; the Inc and
    // Dec forms, which are also TAssignExpr nodes, get their own case further down.
    if (statement->IsExactly<TAssignExpr>()) {
        if (static_cast<TAssignExpr*>(statement)->HasStoreShape()) FKind = kStore;
        return;
    }
    if (statement->IsExactly<TAssignConstToIntegerVarExpr>()) {
        auto* node = static_cast<TAssignConstToIntegerVarExpr*>(statement);
        // IsIntFrameVar both tests the target and fills FAddr, the frame address Run later writes
        // to.
        if (!node->Left->IsIntFrameVar(FAddr)) return;
        FValue = node->Value;
        FKind = kFrameConst;
        return;
    }
    int64_t step = 0;
    if (statement->IsExactly<TIncVarFuncExpr>() || statement->IsExactly<TDecVarFuncExpr>()) {
        auto* node = static_cast<TMagicIteratorFuncExpr*>(statement);
        if (!node->ConstStep) return;
        // A decrement is kept as a negated step, so Run only ever adds: Dec(x, 3) gives FValue -3.
        // The wrapping negation keeps this right for Low(Int64) too, which negates to itself and
        // yields the same sum modulo 2^64.
        FValue = statement->IsExactly<TIncVarFuncExpr>() ? node->StepValue : WrappingNeg(node->StepValue);
        if (node->ValueCell.InFrame(FAddr)) {
            FKind = kFrameStep;
        } else if (auto* e = As<TStaticArrayExpr>(node->Value.get()); e && e->IsFrameIntArray()) {
            // Only the array node is remembered, not an address, since the index can differ on
            // each run; Run asks the element for its address every time.
            FElement = e;
            FKind = kElementStep;
        }
    } else if (statement->IsExactly<TIncIntVarExpr>() || statement->IsExactly<TDecIntVarExpr>()) {
        auto* node = static_cast<TAssignExpr*>(statement);
        if (!node->Left->IsIntFrameVar(FAddr) || !node->Right->IsIntConst(step)) return;
        FValue = statement->IsExactly<TIncIntVarExpr>() ? step : WrappingNeg(step);
        FKind = kFrameStep;
    }
}

void TStatementRuns::Set(const std::vector<RefPtr<TProgramExpr>>& statements) {
    // Runner i belongs to statement i. Fit compares only the counts, so replacing a statement
    // while keeping the count needs another Set.
    Runs.resize(statements.size());
    for (size_t i = 0; i < statements.size(); ++i) Runs[i].Set(statements[i].get());
}

// ---------------------------------------------------------------------------
// Integer conditions

bool TIntCondition::Set(TTypedExpr* cond) {
    // IsSet looks at Op alone, so clearing it first makes every failing return leave the condition
    // unset, whatever the other fields hold.
    Op = kNone;
    // Accepts an Integer element of a frame array or an Integer leaf. The flag tells Eval which of
    // the two it has, and so whether to call FrameIntValue or EvalInt.
    auto operand = [](TTypedExpr* e, bool& element) {
        auto* a = As<TStaticArrayExpr>(e);
        element = a && a->IsFrameIntArray();
        return element || e->IsIntLeaf();
    };
    if (!cond) return false;
    if (cond->IsExactly<TRelIntIsZeroExpr>() || cond->IsExactly<TRelIntIsNotZeroExpr>()) {
        TTypedExpr* e = static_cast<TUnaryOpExpr*>(cond)->Expr.get();
        if (!e || !operand(e, LeftElement)) return false;
        Left = e;
        // A null Right makes Eval compare with 0, so a test of x for zero becomes kEqual with Left
        // = x and no second operand to read.
        Right = nullptr;
        Op = cond->IsExactly<TRelIntIsZeroExpr>() ? kEqual : kNotEqual;
        return true;
    }
    // The operator stays in a local until both operands are accepted; writing Op earlier would
    // make a half-filled condition look set.
    decltype(Op) op = kNone;
    if (cond->IsExactly<TRelLessIntExpr>()) op = kLess;
    else if (cond->IsExactly<TRelLessEqualIntExpr>()) op = kLessEqual;
    else if (cond->IsExactly<TRelGreaterIntExpr>()) op = kGreater;
    else if (cond->IsExactly<TRelGreaterEqualIntExpr>()) op = kGreaterEqual;
    else if (cond->IsExactly<TRelEqualIntExpr>()) op = kEqual;
    else if (cond->IsExactly<TRelNotEqualIntExpr>()) op = kNotEqual;
    if (op == kNone) return false;
    auto* rel = static_cast<TBinaryOpExpr*>(cond);
    if (!rel->Left || !rel->Right || !operand(rel->Left.get(), LeftElement) ||
        !operand(rel->Right.get(), RightElement))
        return false;
    Left = rel->Left.get();
    Right = rel->Right.get();
    Op = op;
    return true;
}

bool TNilCondition::Set(TTypedExpr* cond) {
    FSet = false;
    if (!cond || !(cond->IsExactly<TObjCmpEqualExpr>() || cond->IsExactly<TObjCmpNotEqualExpr>())) return false;
    auto* cmp = static_cast<TBinaryOpExpr*>(cond);
    // Only nil on the right-hand side is recognised; with nil on the left the node evaluates the
    // comparison itself.
    if (!cmp->Left || !cmp->Right || !cmp->Right->IsExactly<TConstNilExpr>()) return false;
    if (!FramePathOf(cmp->Left.get(), FVarAddr, FOffset)) return false;
    // Holds the answer for a nil reference: true for x = nil, false for x <> nil. Eval then needs
    // one comparison for both operators.
    FWhenNil = cond->IsExactly<TObjCmpEqualExpr>();
    FSet = true;
    return true;
}

// As the comparison decides: the reference is the script object view of the
// cell's interface.
int TNilCondition::Eval(TzodExecution* exec) const noexcept {
    const Variant* cell = FramePathCell(exec->Stack, FVarAddr, FOffset);
    // -1 is not an answer: the caller falls back to CondExpr, which handles a missing cell or
    // another kind of value, raising where it must.
    if (!cell || !cell->IsInterface()) return -1;
    IInterface* intf = cell->AsInterfaceUnchecked();
    // An interface without a script object view counts as nil too. For x <> nil with x nil, isNil
    // is true and FWhenNil false, so the result is 0.
    bool isNil = !intf || !intf->ScriptObjView();
    return isNil == FWhenNil ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Blocks

TBlockExpr::TBlockExpr(TzodProgram* prog, const TScriptPos& pos) : TBlockExprBase(pos) {
    TSymbolTable* current = prog->Table();
    // Without a current table, or when that table has no allocator, cells come from the program's
    // own allocator.
    TCellAllocator* cells = current && current->CellAllocator ? current->CellAllocator : &prog->CellAllocator;
    Table = MakeRef<TSymbolTable>(current, cells);
}

void TBlockExpr::EvalNoResult(TzodExecution* exec) {
    // Before Optimize the runners are empty, so a block with statements doesn't fit and takes the
    // plain loop below. Both loops must keep the same order of step check, run, error record and
    // status test.
    if (FRuns.Fit(Statements)) {
        for (const TStatementRun& run : FRuns.Runs) {
            exec->DoStep(run.Node());
            try {
                run.Run(exec);
            } catch (...) {
                // The bare throw passes on the same exception after its statement is noted. The
                // step check stands outside the try, so an exception raised there isn't charged to
                // the statement.
                exec->RecordErrorExpr(run.Node());
                throw;
            }
            if (exec->Status != esrNone) return;
        }
        return;
    }
    for (auto& s : Statements) {
        TProgramExpr* statement = s.get();
        exec->DoStep(statement);
        try {
            statement->EvalNoResult(exec);
        } catch (...) {
            exec->RecordErrorExpr(statement);
            throw;
        }
        if (exec->Status != esrNone) return;
    }
}

RefPtr<TProgramExpr> TBlockExpr::Optimize(TzodProgram*, TzodExecution*) {
    // Another table looks symbols up through this one.
    if (Table && Table->UsedAsParent()) {
        // The block and its table must survive here, so even empty statements are kept and only
        // the runners are settled.
        FRuns.Set(Statements);
        return Self(this);
    }
    // Erasing shifts the statements, so the runners are set after it, in each branch that keeps or
    // replaces the block.
    std::erase_if(Statements, [](const RefPtr<TProgramExpr>& s) { return s->IsExactly<TNullExpr>(); });
    if (Table && Table->Count() > 0) {
        FRuns.Set(Statements);
        return Self(this);
    }
    // The statements move into the new block before its runners are set, because Set reads them
    // from there. This block is left empty and must be replaced by the result.
    auto make = [&](auto block) -> RefPtr<TProgramExpr> {
        block->Statements = std::move(Statements);
        block->Runs.Set(block->Statements);
        return block;
    };
    switch (Statements.size()) {
    case 0:
        return MakeRef<TNullExpr>(FScriptPos);
    case 1:
        // A single statement needs no block around it, so the parent runs it directly and one step
        // check is saved.
        return Statements[0];
    case 2:
        return make(MakeRef<TBlockExprNoTable2>(FScriptPos));
    case 3:
        return make(MakeRef<TBlockExprNoTable3>(FScriptPos));
    case 4:
        return make(MakeRef<TBlockExprNoTable4>(FScriptPos));
    default:
        return make(MakeRef<TBlockExprNoTable>(FScriptPos));
    }
}

namespace {
// Runs the first n statements of a block (all when n is 0), through their
// runners while they fit; a constant n unrolls.
template <class Runs>
[[gnu::always_inline]] inline void RunSequence(TzodExecution* exec, const Runs& runs,
                                               const std::vector<RefPtr<TProgramExpr>>& statements, size_t n) {
    // For an empty statement list n stays 0 and nothing runs. Nothing is caught here: an exception
    // passes straight to the enclosing nodes, and the first TBlockExpr it meets records its own
    // statement.
    if (n == 0) n = statements.size();
    if (runs.Fit(statements)) {
        const TStatementRun* r = runs.Data();
        for (size_t i = 0; i < n; ++i)
            if (RunStatement(exec, r[i])) return;
        return;
    }
    for (size_t i = 0; i < n; ++i)
        if (RunStatement(exec, statements[i].get())) return;
}
} // namespace

void TBlockExprNoTable::EvalNoResult(TzodExecution* exec) { RunSequence(exec, Runs, Statements, 0); }

void TBlockExprNoTable2::EvalNoResult(TzodExecution* exec) {
    // RunSequence indexes exactly this many entries, so a shorter list would be read past its end.
    ZOD_ASSERT(Statements.size() == 2);
    RunSequence(exec, Runs, Statements, 2);
}

void TBlockExprNoTable3::EvalNoResult(TzodExecution* exec) {
    ZOD_ASSERT(Statements.size() == 3);
    RunSequence(exec, Runs, Statements, 3);
}

void TBlockExprNoTable4::EvalNoResult(TzodExecution* exec) {
    ZOD_ASSERT(Statements.size() == 4);
    RunSequence(exec, Runs, Statements, 4);
}

// ---------------------------------------------------------------------------
// If

TIfThenExpr::TIfThenExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TTypedExpr> condExpr,
                         RefPtr<TProgramExpr> thenExpr)
    : TNoResultExpr(pos), CondExpr(std::move(condExpr)), ThenExpr(StatementOrNull(std::move(thenExpr), pos)) {}

void TIfThenExpr::EvalNoResult(TzodExecution* exec) {
    if (EvalCond(exec)) {
        TProgramExpr* then = ThenExpr.get();
        exec->DoStep(then);
        // The runner is used only while it belongs to the current ThenExpr. Before Optimize its
        // Node is null, and ThenExpr never is after construction, so the virtual call is taken.
        if (FThen.Node() == then) FThen.Run(exec);
        else then->EvalNoResult(exec);
    }
}

RefPtr<TProgramExpr> TIfThenExpr::Optimize(TzodProgram*, TzodExecution* exec) {
    if (!CondExpr->IsConstant()) {
        SetConditions();
        FThen.Set(ThenExpr.get());
        return Self(this);
    }
    // With a constant condition the whole node gives way to the branch, or to an empty statement
    // when the condition is False.
    if (CondExpr->EvalAsBoolean(exec)) return ThenExpr;
    return MakeRef<TNullExpr>(FScriptPos);
}

TExprBase* TIfThenExpr::GetSubExpr(int32_t i) {
    return i == 0 ? static_cast<TExprBase*>(CondExpr.get()) : static_cast<TExprBase*>(ThenExpr.get());
}

TIfThenElseExpr::TIfThenElseExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> condExpr,
                                 RefPtr<TProgramExpr> thenExpr, RefPtr<TProgramExpr> elseExpr)
    : TIfThenExpr(prog, pos, std::move(condExpr), std::move(thenExpr)),
      ElseExpr(StatementOrNull(std::move(elseExpr), pos)) {}

void TIfThenElseExpr::EvalNoResult(TzodExecution* exec) {
    // An else-if chain is walked in a loop, not by recursion.
    TIfThenElseExpr* link = this;
    for (;;) {
        bool then = link->EvalCond(exec);
        TProgramExpr* chosen = then ? link->ThenExpr.get() : link->ElseExpr.get();
        const TStatementRun& run = then ? link->FThen : link->FElse;
        exec->DoStep(chosen);
        // Optimize gives a nested if-else no runner, so its Node doesn't match and control falls
        // through to the next link. Each link still gets its own step check above.
        if (run.Node() == chosen) return run.Run(exec);
        if (!chosen->IsExactly<TIfThenElseExpr>()) return chosen->EvalNoResult(exec);
        link = static_cast<TIfThenElseExpr*>(chosen);
    }
}

RefPtr<TProgramExpr> TIfThenElseExpr::Optimize(TzodProgram*, TzodExecution* exec) {
    if (CondExpr->IsConstant()) return CondExpr->EvalAsBoolean(exec) ? ThenExpr : ElseExpr;
    // "if not a then x else y" becomes "if a then y else x", saving a negation on each run. This
    // has to precede SetConditions and the runners, which point at the final condition and
    // branches.
    if (CondExpr->IsExactly<TNotBoolExpr>()) {
        CondExpr = static_cast<TNotBoolExpr*>(CondExpr.get())->Expr;
        std::swap(ThenExpr, ElseExpr);
    }
    SetConditions();
    // A nested if-else stays a link of the chain, walked in the loop.
    if (!ThenExpr->IsExactly<TIfThenElseExpr>()) FThen.Set(ThenExpr.get());
    if (!ElseExpr->IsExactly<TIfThenElseExpr>()) FElse.Set(ElseExpr.get());
    return Self(this);
}

TExprBase* TIfThenElseExpr::GetSubExpr(int32_t i) {
    return i < 2 ? TIfThenExpr::GetSubExpr(i) : ElseExpr.get();
}

TIfThenElseValueExpr::TIfThenElseValueExpr(TzodProgram*, const TScriptPos& pos, TTypeSymbol* typ,
                                           RefPtr<TTypedExpr> condExpr, RefPtr<TTypedExpr> trueExpr,
                                           RefPtr<TTypedExpr> falseExpr)
    : TTypedExpr(typ), CondExpr(std::move(condExpr)), TrueExpr(std::move(trueExpr)), FalseExpr(std::move(falseExpr)),
      FScriptPos(pos) {}

void TIfThenElseValueExpr::Eval(TzodExecution* exec, Variant& result) {
    if (CondExpr->EvalAsBoolean(exec)) TrueExpr->Eval(exec, result);
    else FalseExpr->Eval(exec, result);
}

bool TIfThenElseValueExpr::IsConstant() {
    // The value is constant only if all three parts are, yet Optimize needs just a constant
    // condition to replace the node by the chosen branch.
    return CondExpr->IsConstant() && TrueExpr->IsConstant() && FalseExpr->IsConstant();
}

RefPtr<TProgramExpr> TIfThenElseValueExpr::Optimize(TzodProgram*, TzodExecution* exec) {
    if (CondExpr->IsConstant()) return CondExpr->EvalAsBoolean(exec) ? TrueExpr : FalseExpr;
    if (CondExpr->IsExactly<TNotBoolExpr>()) {
        CondExpr = static_cast<TNotBoolExpr*>(CondExpr.get())->Expr;
        std::swap(TrueExpr, FalseExpr);
    }
    return Self(this);
}

TExprBase* TIfThenElseValueExpr::GetSubExpr(int32_t i) {
    if (i == 0) return CondExpr.get();
    return i == 1 ? TrueExpr.get() : FalseExpr.get();
}

// ---------------------------------------------------------------------------
// Counted loops

TForExpr::TForExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TVarExpr> varExpr, RefPtr<TTypedExpr> fromExpr,
                   RefPtr<TTypedExpr> toExpr, RefPtr<TProgramExpr> doExpr)
    : TNoResultExpr(pos), VarExpr(std::move(varExpr)), FromExpr(std::move(fromExpr)), ToExpr(std::move(toExpr)),
      DoExpr(StatementOrNull(std::move(doExpr), pos)), VarCell(VarExpr.get()) {}

RefPtr<TProgramExpr> TForExpr::Optimize(TzodProgram*, TzodExecution*) {
    FBody.Set(DoExpr.get());
    // Build may yield no code; FCode is then null and EvalNoResult walks the nodes instead.
    FCode = TLoopCode::Build(this);
    return Self(this);
}

TExprBase* TForExpr::GetSubExpr(int32_t i) {
    switch (i) {
    case 0:
        return VarExpr.get();
    case 1:
        return FromExpr.get();
    case 2:
        return ToExpr.get();
    default:
        return DoExpr.get();
    }
}

void TForExpr::RunLoop(TzodExecution* exec, int64_t bound, int64_t step, bool upward) {
    for (;;) {
        // The cell is looked up anew after every evaluation: the body may
        // grow the stack.
        int64_t v = LoopCell(exec).ToInt64();
        // The test comes before the body, so "for i := 5 to 3" runs no pass and leaves i at 5. In
        // this walk "for i := 1 to 3" ends with i = 4.
        if (upward ? v > bound : v < bound) return;
        if (RunLoopBody(exec, FBody, DoExpr.get())) return;
        Variant& cell = LoopCell(exec);
        // The variable is read again because the body may have changed it: for 1 to 10 with a body
        // that adds 1 to i, the passes see 1, 3, 5, 7 and 9.
        v = cell.ToInt64();
        int64_t next;
        // With a bound of High(Int64) the test above can't end an upward loop, and a wrapped value
        // would start it over from Low(Int64).
        if (upward ? __builtin_add_overflow(v, step, &next) : __builtin_sub_overflow(v, step, &next)) return;
        cell.SetInt64(next);
    }
}

void TForUpwardExpr::EvalNoResult(TzodExecution* exec) {
    // Under the debugger the nodes are walked even when flat code exists, so the step check runs
    // before each pass.
    if (FCode && !exec->IsDebugging) return FCode->Run(exec);
    // The start value is computed before the cell is looked up, since evaluating it may move the
    // stack. It is stored before the bound is evaluated, so "for i := 3 to i + 2" runs from 3 to
    // 5.
    int64_t from = FromExpr->EvalAsInteger(exec);
    VarExpr->DataCell(exec).SetInt64(from);
    int64_t to = ToExpr->EvalAsInteger(exec);
    RunLoop(exec, to, 1, true);
}

void TForDownwardExpr::EvalNoResult(TzodExecution* exec) {
    if (FCode && !exec->IsDebugging) return FCode->Run(exec);
    int64_t from = FromExpr->EvalAsInteger(exec);
    VarExpr->DataCell(exec).SetInt64(from);
    int64_t to = ToExpr->EvalAsInteger(exec);
    RunLoop(exec, to, 1, false);
}

TForStepExpr::TForStepExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TVarExpr> varExpr,
                           RefPtr<TTypedExpr> fromExpr, RefPtr<TTypedExpr> toExpr, RefPtr<TTypedExpr> stepExpr,
                           RefPtr<TProgramExpr> doExpr)
    : TForExpr(prog, pos, std::move(varExpr), std::move(fromExpr), std::move(toExpr), std::move(doExpr)),
      StepExpr(std::move(stepExpr)) {}

TExprBase* TForStepExpr::GetSubExpr(int32_t i) { return i == 4 ? StepExpr.get() : TForExpr::GetSubExpr(i); }

int64_t TForStepExpr::EvalStep(TzodExecution* exec) {
    int64_t step = StepExpr->EvalAsInteger(exec);
    // A step of 0 would repeat one value forever, and a negative one would move away from the
    // bound.
    if (step <= 0) RaiseNodeError(exec, Format(u"FOR loop STEP should be strictly positive: %d", {step}));
    return step;
}

void TForStepExpr::RunStepLoop(TzodExecution* exec, bool upward) {
    if (FCode && !exec->IsDebugging) return FCode->Run(exec);
    int64_t from = FromExpr->EvalAsInteger(exec);
    VarExpr->DataCell(exec).SetInt64(from);
    int64_t to = ToExpr->EvalAsInteger(exec);
    // By now the variable already holds the start value, so a step that raises leaves it changed.
    int64_t step = EvalStep(exec);
    RunLoop(exec, to, step, upward);
}

// ---------------------------------------------------------------------------
// for-in over a string

TForInStrExpr::TForInStrExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TVarExpr> varExpr,
                             RefPtr<TTypedExpr> inExpr, RefPtr<TProgramExpr> doExpr)
    : TNoResultExpr(pos), VarExpr(std::move(varExpr)), InExpr(std::move(inExpr)),
      DoExpr(StatementOrNull(std::move(doExpr), pos)) {}

TExprBase* TForInStrExpr::GetSubExpr(int32_t i) {
    if (i == 0) return VarExpr.get();
    return i == 1 ? static_cast<TExprBase*>(InExpr.get()) : static_cast<TExprBase*>(DoExpr.get());
}

namespace {
bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
} // namespace

void TForInStrExpr::EvalNoResult(TzodExecution* exec) {
    // The string is evaluated once into a local, so assigning to the source variable in the body
    // doesn't affect the passes.
    UnicodeString s;
    InExpr->EvalAsString(exec, s);
    int32_t n = s.length();
    for (int32_t i = 0; i < n; ++i) {
        char16_t u = s[i];
        // The low half of a valid pair was already skipped by the ++i below, so one met here
        // stands alone. The units D83D DE00 DE00 give a single pass, for the pair.
        if (IsLowSurrogate(u)) continue;
        // A high surrogate without its low half stands alone.
        if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
            SetVariable(exec, u, s[i + 1]);
            ++i;
        } else {
            // 0 can mark "no second unit" because it is not a low surrogate. A zero character in
            // the string arrives as first and still gets its pass.
            SetVariable(exec, u, 0);
        }
        if (RunLoopBody(exec, DoExpr.get())) return;
    }
}

void TForCharCodeInStrExpr::SetVariable(TzodExecution* exec, char16_t first, char16_t second) {
    // Joins the two halves into one code point. For D83D DE00 that is 55357 * 1024 + 56832 -
    // 56613888 = 128512, which is U+1F600; the lowest pair, D800 DC00, gives 65536.
    int64_t code = second ? int64_t(first) * 1024 + second - 56613888 : int64_t(first);
    VarExpr->DataCell(exec).SetInt64(code);
}

void TForCharInStrExpr::SetVariable(TzodExecution* exec, char16_t first, char16_t second) {
    if (second) {
        const char16_t pair[2] = {first, second};
        VarExpr->AssignValueAsString(exec, UnicodeString(pair, 2));
    } else if (auto* strVar = As<TStrVarExpr>(VarExpr.get())) {
        // A single unit is written straight into a string variable, without building a temporary
        // string; other variable nodes take the general assignment.
        strVar->SetOneChar(exec, first);
    } else {
        VarExpr->AssignValueAsString(exec, UnicodeString::fromChar(first));
    }
}

// ---------------------------------------------------------------------------
// While, repeat, endless loop

TLoopExpr::TLoopExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TTypedExpr> condExpr, RefPtr<TProgramExpr> loopExpr)
    : TNoResultExpr(pos), CondExpr(std::move(condExpr)), LoopExpr(StatementOrNull(std::move(loopExpr), pos)) {
    FBody.Set(LoopExpr.get());
}

TExprBase* TLoopExpr::GetSubExpr(int32_t i) {
    return i == 0 ? static_cast<TExprBase*>(CondExpr.get()) : static_cast<TExprBase*>(LoopExpr.get());
}

void TLoopExpr::EvalNoResult(TzodExecution* exec) {
    if (FCode && !exec->IsDebugging) return FCode->Run(exec);
    for (;;)
        if (RunLoopBody(exec, FBody, LoopExpr.get())) return;
}

void TWhileExpr::EvalNoResult(TzodExecution* exec) {
    if (FCode && !exec->IsDebugging) return FCode->Run(exec);
    // RunLoopBody clears a continue and returns false, so the condition is tested again before the
    // next pass.
    while (EvalCond(exec))
        if (RunLoopBody(exec, FBody, LoopExpr.get())) return;
}

RefPtr<TProgramExpr> TWhileExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (!CondExpr->IsConstant()) {
        FastCond.Set(CondExpr.get());
        FBody.Set(LoopExpr.get());
        BuildCode();
        return Self(this);
    }
    // A True condition drops the test altogether, and a False one drops the loop with its body, as
    // no pass could run.
    if (CondExpr->EvalAsBoolean(exec)) return EndlessLoop(prog, FScriptPos, LoopExpr);
    return MakeRef<TNullExpr>(FScriptPos);
}

void TRepeatExpr::EvalNoResult(TzodExecution* exec) {
    if (FCode && !exec->IsDebugging) return FCode->Run(exec);
    for (;;) {
        if (RunLoopBody(exec, FBody, LoopExpr.get())) return;
        // The until test has its own step check on this node, apart from the one before the body.
        // A continue in the body still reaches this test, while break and exit return before it.
        exec->DoStep(this);
        if (EvalCond(exec)) return;
    }
}

RefPtr<TProgramExpr> TRepeatExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    // Only a constant False is rewritten. With a constant True the loop stays, though it makes one
    // pass, because it must still consume a break or continue; the bare body would let it reach an
    // outer loop.
    if (CondExpr->IsConstant() && !CondExpr->EvalAsBoolean(exec)) return EndlessLoop(prog, FScriptPos, LoopExpr);
    if (!CondExpr->IsConstant()) FastCond.Set(CondExpr.get());
    FBody.Set(LoopExpr.get());
    BuildCode();
    return Self(this);
}

// ---------------------------------------------------------------------------

TExitValueExpr::TExitValueExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TProgramExpr> assignExpr)
    : TExitExpr(pos), AssignExpr(StatementOrNull(std::move(assignExpr), pos)) {}

} // namespace zod
