// Value ranges of for-loop variables, so that static array indexes that
// cannot leave the array's bounds are written without their check.
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprsArith.h"
#include "zodCoreExprsArrays.h"
#include "zodCoreExprsAssign.h"
#include "zodCoreExprsCase.h"
#include "zodCoreExprsExcept.h"
#include "zodCoreExprsFlow.h"
#include "zodCoreExprsRecords.h"
#include "zodCoreExprsVars.h"
#include "zodFunctions.h"
#include "zodJSCodeGenExprs.h"
#include "zodMethodExprs.h"
#include "zodRelExprs.h"

namespace zod {

namespace {

// Far inside the range where JavaScript numbers and 64-bit integers agree,
// so that sums of bounds neither wrap nor round.
constexpr int64_t cRangeLimit = int64_t(1) << 31;

bool SimpleValueType(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    return t && (t->Is<TBaseIntegerSymbol>() || t->Is<TBaseFloatSymbol>() || t->Is<TBaseBooleanSymbol>() ||
                 t->Is<TBaseStringSymbol>());
}

// A host function of simple arguments only: it runs no script code (no
// callback, object, variant or array reaches it), so no variable of the
// script changes but by its var arguments. Methods are out: a host method
// such as Free can run the script's overrides.
bool HostCallOfSimpleValues(TFuncExprBase* call) {
    if (call->Is<TMethodExpr>() || As<TMethodSymbol>(call->FuncSym) || !IsHostFunction(call->FuncSym)) return false;
    for (int32_t i = 0; i < call->ArgCount(); ++i)
        if (!call->Arg(i) || !SimpleValueType(call->Arg(i)->Typ())) return false;
    return true;
}

// Where the loop variable may appear in the body: read as an operand, an
// index or the value of an assignment.
bool ReadsOnly(TExprBase* parent, TExprBase* child) {
    if (auto* element = As<TArrayExpr>(parent)) return element->IndexExpr.get() == child;
    if (auto* assign = As<TAssignExpr>(parent)) return assign->Right.get() == child && assign->Left.get() != child;
    if (auto* call = As<TFuncExprBase>(parent)) {
        // A value argument of a host function (the call itself is checked).
        TFuncSymbol* func = call->FuncSym;
        for (int32_t i = 0; i < call->ArgCount(); ++i)
            if (call->Arg(i) == child)
                return func && i < func->ParamCount() && !func->GetParam(i)->Is<TByRefParamSymbol>();
        return false;
    }
    return parent->Is<TIntegerBinOpExpr>() || parent->Is<TRelOpExpr>() || parent->Is<TUnaryOpIntExpr>() ||
           parent->Is<TUnaryOpBoolExpr>() || parent->Is<TConvIntToFloatExpr>() || parent->Is<TCaseExpr>();
}

// Nodes that run no code of the script but their own parts: statements,
// operators on values, data accesses and host calls of simple values. Any
// other node (a call, a callback, an asm block, a connector) could change a
// variable the body does not name.
bool RunsOnlyItsParts(TExprBase* node) {
    if (auto* call = As<TFuncExprBase>(node)) return HostCallOfSimpleValues(call);
    if (node->Is<TRelVariantOpExpr>()) return false;
    return node->Is<TConstExpr>() || node->Is<TVarExpr>() || node->Is<TArrayExpr>() || node->Is<TRecordExpr>() ||
           node->Is<TFieldExpr>() || node->Is<TIntegerBinOpExpr>() || node->Is<TFloatBinOpExpr>() ||
           node->Is<TBooleanBinOpExpr>() || node->Is<TStringBinOpExpr>() || node->Is<TRelOpExpr>() ||
           node->Is<TUnaryOpIntExpr>() || node->Is<TUnaryOpFloatExpr>() || node->Is<TUnaryOpBoolExpr>() ||
           node->Is<TAssignExpr>() || node->Is<TBlockExprBase>() || node->Is<TNullExpr>() ||
           node->Is<TNoResultWrapperExpr>() || node->Is<TIfThenExpr>() || node->Is<TIfThenElseValueExpr>() ||
           node->Is<TLoopExpr>() || node->Is<TForExpr>() || node->Is<TCaseExpr>() || node->Is<TFlowControlExpr>() ||
           node->Is<TExceptionExpr>() || node->Is<TExceptDoExpr>() || node->Is<TRaiseBaseExpr>();
}

// The body neither writes the variable nor runs code that could: only
// nodes that run their own parts, the variable read only.
bool KeepsVariable(TExprBase* node, TDataSymbol* var) {
    if (!node) return true;
    if (!RunsOnlyItsParts(node)) return false;
    for (int32_t i = 0, n = node->GetSubExprCount(); i < n; ++i) {
        TExprBase* sub = node->GetSubExpr(i);
        if (!sub) continue;
        if (auto* v = As<TVarExpr>(sub); v && v->DataSym == var) {
            if (!ReadsOnly(node, sub)) return false;
            continue;
        }
        if (!KeepsVariable(sub, var)) return false;
    }
    return true;
}

bool Bounded(int64_t v) { return v > -cRangeLimit && v < cRangeLimit; }

} // namespace

// A side of the range stays unknown (cNoLow, cNoHigh) where nothing bounds it.
void JSExprRange(TzodCodeGen* codeGen, TExprBase* e, int64_t& lo, int64_t& hi) {
    lo = cNoLow;
    hi = cNoHigh;
    if (auto* c = As<TConstIntExpr>(e)) {
        if (Bounded(c->Value)) lo = hi = c->Value;
        return;
    }
    if (auto* v = As<TVarExpr>(e); v && !v->Is<TByRefParamExpr>()) {
        for (auto it = codeGen->LoopRanges.rbegin(); it != codeGen->LoopRanges.rend(); ++it)
            if (it->Var == v->DataSym) {
                lo = it->Low;
                hi = it->High;
                return;
            }
        return;
    }
    auto* bin = As<TBinaryOpExpr>(e);
    if (!bin || !(bin->IsExactly<TAddIntExpr>() || bin->IsExactly<TSubIntExpr>())) return;
    int64_t llo, lhi, rlo, rhi;
    JSExprRange(codeGen, bin->Left.get(), llo, lhi);
    JSExprRange(codeGen, bin->Right.get(), rlo, rhi);
    if (bin->IsExactly<TAddIntExpr>()) {
        if (llo != cNoLow && rlo != cNoLow && Bounded(llo + rlo)) lo = llo + rlo;
        if (lhi != cNoHigh && rhi != cNoHigh && Bounded(lhi + rhi)) hi = lhi + rhi;
    } else {
        if (llo != cNoLow && rhi != cNoHigh && Bounded(llo - rhi)) lo = llo - rhi;
        if (lhi != cNoHigh && rlo != cNoLow && Bounded(lhi - rlo)) hi = lhi - rlo;
    }
}

bool JSLoopVariableRange(TzodCodeGen* codeGen, TForExpr* loop, bool upward, TzodLoopRange& range) {
    TVarExpr* var = loop->VarExpr.get();
    if (!var || var->Is<TByRefParamExpr>() || var->Is<TVarParentExpr>() || !var->DataSym) return false;
    int64_t flo, fhi, tlo, thi;
    JSExprRange(codeGen, loop->FromExpr.get(), flo, fhi);
    JSExprRange(codeGen, loop->ToExpr.get(), tlo, thi);
    // Inside the body the variable lies between the first value and the bound.
    range.Var = var->DataSym;
    range.Low = upward ? flo : tlo;
    range.High = upward ? thi : fhi;
    if (range.Low == cNoLow && range.High == cNoHigh) return false;
    return KeepsVariable(loop->DoExpr.get(), var->DataSym);
}

} // namespace zod
