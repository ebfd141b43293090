// Value ranges of for-loop variables, so that static array indexes that
// cannot leave the array's bounds are written without their check.
#include <algorithm>

#include "zodCodeGenKinds.h"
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
#include "zodMagicExprs.h"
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
enum : uint64_t { rkCall = 1 << 0, rkRelVariant = 1 << 1, rkPart = 1 << 2 };

constexpr TKindTest cPartsKinds[] = {
    {TFuncExprBase::StaticClass(), rkCall},        {TRelVariantOpExpr::StaticClass(), rkRelVariant},
    {TConstExpr::StaticClass(), rkPart},           {TVarExpr::StaticClass(), rkPart},
    {TArrayExpr::StaticClass(), rkPart},           {TRecordExpr::StaticClass(), rkPart},
    {TFieldExpr::StaticClass(), rkPart},           {TIntegerBinOpExpr::StaticClass(), rkPart},
    {TFloatBinOpExpr::StaticClass(), rkPart},      {TBooleanBinOpExpr::StaticClass(), rkPart},
    {TStringBinOpExpr::StaticClass(), rkPart},     {TRelOpExpr::StaticClass(), rkPart},
    {TUnaryOpIntExpr::StaticClass(), rkPart},      {TUnaryOpFloatExpr::StaticClass(), rkPart},
    {TUnaryOpBoolExpr::StaticClass(), rkPart},     {TAssignExpr::StaticClass(), rkPart},
    {TBlockExprBase::StaticClass(), rkPart},       {TNullExpr::StaticClass(), rkPart},
    {TNoResultWrapperExpr::StaticClass(), rkPart}, {TIfThenExpr::StaticClass(), rkPart},
    {TIfThenElseValueExpr::StaticClass(), rkPart}, {TLoopExpr::StaticClass(), rkPart},
    {TForExpr::StaticClass(), rkPart},             {TCaseExpr::StaticClass(), rkPart},
    {TFlowControlExpr::StaticClass(), rkPart},     {TExceptionExpr::StaticClass(), rkPart},
    {TExceptDoExpr::StaticClass(), rkPart},        {TRaiseBaseExpr::StaticClass(), rkPart},
};

bool RunsOnlyItsParts(TExprBase* node) {
    const uint64_t kinds = KindsOf<cPartsKinds>(node);
    if (kinds & rkCall) return HostCallOfSimpleValues(static_cast<TFuncExprBase*>(node));
    if (kinds & rkRelVariant) return false;
    return kinds & rkPart;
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

// ---------------------------------------------------------------------------
// Loop versioning: a loop whose variables' values on entry keep every static
// array index of the body within bounds runs a copy of the body without the
// checks; otherwise the checked loop runs.

namespace {

// Bodies copied twice stay small and hold no loop, so copies do not multiply.
constexpr int cMaxVersionedNodes = 120;

bool SmallLoopFree(TExprBase* node, int& budget) {
    if (!node) return true;
    if (--budget < 0 || node->Is<TLoopExpr>() || node->Is<TForExpr>()) return false;
    for (int32_t i = 0, n = node->GetSubExprCount(); i < n; ++i)
        if (!SmallLoopFree(node->GetSubExpr(i), budget)) return false;
    return true;
}

bool IsLocalVar(TExprBase* e, const TDataSymbol* var) {
    auto* v = As<TVarExpr>(e);
    return v && v->DataSym == var && !v->Is<TByRefParamExpr>() && !v->Is<TVarParentExpr>();
}

// index = var + offset ("i", "i + 1", "i - 2").
bool IndexOffset(TExprBase* index, const TDataSymbol* var, int64_t& offset) {
    offset = 0;
    if (IsLocalVar(index, var)) return true;
    auto* bin = As<TBinaryOpExpr>(index);
    auto* c = bin ? As<TConstIntExpr>(bin->Right.get()) : nullptr;
    if (!c || !Bounded(c->Value) || !IsLocalVar(bin->Left.get(), var)) return false;
    if (bin->IsExactly<TAddIntExpr>()) offset = c->Value;
    else if (bin->IsExactly<TSubIntExpr>()) offset = -c->Value;
    else return false;
    return true;
}

// The values of var for which every static array index "var + c" in node
// lies within its array; false where no such index is written.
bool NeededRange(TExprBase* node, const TDataSymbol* var, int64_t& lo, int64_t& hi) {
    bool found = false;
    if (!node) return false;
    if (auto* a = As<TStaticArrayExpr>(node)) {
        int64_t offset;
        if (a->IndexExpr && IndexOffset(a->IndexExpr.get(), var, offset)) {
            lo = std::max(lo, int64_t(a->LowBound) - offset);
            hi = std::min(hi, int64_t(a->LowBound) + a->Count - 1 - offset);
            found = true;
        }
    }
    for (int32_t i = 0, n = node->GetSubExprCount(); i < n; ++i)
        found = NeededRange(node->GetSubExpr(i), var, lo, hi) || found;
    return found;
}

// A side of a variable's range over the loop: a constant known now, or a
// value on entry plus an offset.
struct TSide {
    int64_t Known = 0;
    TExprBase* Operand = nullptr;
    UnicodeString Text;
    int64_t Offset = 0;
    bool Runtime() const { return Operand || !Text.empty(); }
};

void AddTest(TzodLoopVersion& v, const TSide& side, bool atLeast, int64_t bound) {
    for (TzodRangeTest& t : v.Tests) {
        bool same = side.Operand ? t.Operand && As<TVarExpr>(t.Operand)->DataSym == As<TVarExpr>(side.Operand)->DataSym
                                 : !t.Operand && t.Text == side.Text;
        if (!same) continue;
        if (atLeast && t.AtLeast >= bound) return;
        if (!atLeast && t.AtMost <= bound) return;
        (atLeast ? t.AtLeast : t.AtMost) = bound;
        return;
    }
    TzodRangeTest t;
    t.Operand = side.Operand;
    t.Text = side.Text;
    (atLeast ? t.AtLeast : t.AtMost) = bound;
    v.Tests.push_back(t);
}

// Adds var's range and the tests that ensure it where the body has indexes
// that need it; false where a side can be neither known nor tested.
bool AddVariable(TzodLoopVersion& v, TExprBase* body, const TDataSymbol* var, const TSide& low, const TSide& high) {
    int64_t nlo = cNoLow, nhi = cNoHigh;
    if (!NeededRange(body, var, nlo, nhi) || nlo > nhi) return false;
    if (!low.Runtime() && (low.Known == cNoLow || low.Known < nlo)) return false;
    if (!high.Runtime() && (high.Known == cNoHigh || high.Known > nhi)) return false;
    if (low.Runtime()) AddTest(v, low, true, nlo - low.Offset);
    if (high.Runtime()) AddTest(v, high, false, nhi - high.Offset);
    v.Ranges.push_back({var, low.Runtime() ? nlo : low.Known, high.Runtime() ? nhi : high.Known});
    return true;
}

TSide KnownSide(int64_t value) {
    TSide s;
    s.Known = value;
    return s;
}

TSide EntrySide(TExprBase* operand, int64_t offset) {
    TSide s;
    s.Operand = operand;
    s.Offset = offset;
    return s;
}

// Inc(v), Dec(v), v += 1, v := v + 1 and their downward forms: +1 or -1.
int CounterStep(TExprBase* stmt, const TDataSymbol* var) {
    if (auto* wrap = As<TNoResultWrapperExpr>(stmt)) stmt = wrap->Expr.get();
    if (auto* it = As<TMagicIteratorFuncExpr>(stmt)) {
        auto* c = As<TConstIntExpr>(it->Step.get());
        if (!IsLocalVar(it->Value.get(), var) || (it->Step && !(c && c->Value == 1))) return 0;
        if (it->IsExactly<TIncVarFuncExpr>()) return 1;
        if (it->IsExactly<TDecVarFuncExpr>()) return -1;
        return 0;
    }
    auto* assign = As<TAssignExpr>(stmt);
    if (!assign || !IsLocalVar(assign->Left.get(), var)) return 0;
    if (assign->IsExactly<TIncIntVarExpr>() || assign->IsExactly<TPlusAssignIntExpr>() ||
        assign->IsExactly<TDecIntVarExpr>() || assign->IsExactly<TMinusAssignIntExpr>()) {
        if (!TzodCodeGen::IsConstIntValue(assign->Right.get(), 1)) return 0;
        return assign->IsExactly<TIncIntVarExpr>() || assign->IsExactly<TPlusAssignIntExpr>() ? 1 : -1;
    }
    if (!assign->IsExactly<TAssignExpr>()) return 0;
    int64_t offset;
    if (!IndexOffset(assign->Right.get(), var, offset) || (offset != 1 && offset != -1)) return 0;
    return static_cast<int>(offset);
}

// A side of the loop condition: a local integer variable or a constant.
bool ConditionOperand(TExprBase* e) {
    if (auto* c = As<TConstIntExpr>(e)) return Bounded(c->Value);
    auto* v = As<TVarExpr>(e);
    if (!v || !v->DataSym || !IsLocalVar(e, v->DataSym)) return false;
    auto* t = TTypeSymbol::SafeUnAliasedType(v->Typ());
    return t && t->Is<TBaseIntegerSymbol>();
}

TDataSymbol* OperandVar(TExprBase* e) {
    auto* v = e ? As<TVarExpr>(e) : nullptr;
    return v ? v->DataSym : nullptr;
}

} // namespace

bool JSForLoopVersion(TzodCodeGen* codeGen, TForExpr* loop, bool upward, const UnicodeString& endTemp,
                      int64_t endOffset, TzodLoopVersion& version) {
    TVarExpr* var = loop->VarExpr.get();
    if (!var || !var->DataSym || !IsLocalVar(var, var->DataSym)) return false;
    TExprBase* body = loop->DoExpr.get();
    int budget = cMaxVersionedNodes;
    if (!SmallLoopFree(body, budget) || !KeepsVariable(body, var->DataSym)) return false;
    int64_t flo, fhi, tlo, thi;
    JSExprRange(codeGen, loop->FromExpr.get(), flo, fhi);
    JSExprRange(codeGen, loop->ToExpr.get(), tlo, thi);
    // The first value is the variable on entry, the bound the end temporary.
    auto fromSide = [&](int64_t known) { return known != (upward ? cNoLow : cNoHigh) ? KnownSide(known) : EntrySide(var, 0); };
    auto toSide = [&](int64_t known) {
        if (endTemp.empty() || known != (upward ? cNoHigh : cNoLow)) return KnownSide(known);
        TSide s;
        s.Text = endTemp;
        s.Offset = endOffset;
        return s;
    };
    TSide low = upward ? fromSide(flo) : toSide(tlo);
    TSide high = upward ? toSide(thi) : fromSide(fhi);
    version = {};
    return AddVariable(version, body, var->DataSym, low, high) && !version.Tests.empty();
}

bool JSWhileLoopVersion(TzodCodeGen*, TLoopExpr* loop, TzodLoopVersion& version) {
    // "v <> 0" is a test of its own; its missing constant side is nullptr.
    auto* cond = As<TIntegerRelOpExpr>(loop->CondExpr.get());
    auto* nonZero = As<TRelIntIsNotZeroExpr>(loop->CondExpr.get());
    TExprBase* sides[2] = {cond ? cond->Left.get() : nonZero ? nonZero->Expr.get() : nullptr,
                           cond ? cond->Right.get() : nullptr};
    if (!sides[0] || !ConditionOperand(sides[0]) || (sides[1] && !ConditionOperand(sides[1]))) return false;
    TExprBase* body = loop->LoopExpr.get();
    int budget = cMaxVersionedNodes;
    if (!body || !SmallLoopFree(body, budget)) return false;
    // The body: statements that keep the condition's variables, then the steps.
    std::vector<TExprBase*> statements;
    if (auto* block = As<TBlockExprBase>(body))
        for (int32_t i = 0; i < block->StatementCount(); ++i) statements.push_back(block->Statement(i));
    else statements.push_back(body);
    int steps[2] = {0, 0};
    size_t lead = statements.size();
    while (lead > 0) {
        TExprBase* stmt = statements[lead - 1];
        int k = 0, step = 0;
        for (; k < 2 && !step; ++k)
            if (OperandVar(sides[k]) && !steps[k]) step = CounterStep(stmt, OperandVar(sides[k]));
        if (!step) break;
        steps[k - 1] = step;
        --lead;
    }
    if (!steps[0] && !steps[1]) return false;
    if (OperandVar(sides[0]) && OperandVar(sides[0]) == OperandVar(sides[1])) return false;
    for (size_t s = 0; s < lead; ++s)
        for (TExprBase* side : sides)
            if (OperandVar(side) && !KeepsVariable(statements[s], OperandVar(side))) return false;
    // As "low < high" or "low <= high", low never falling and high never rising.
    int lowSide = 0;
    bool strict = true;
    int64_t extraTest = 0;
    bool notEqual = nonZero || cond->IsExactly<TRelNotEqualIntExpr>();
    if (notEqual) {
        // "v <> c" with v stepping towards c: v stays on its side of c.
        int k = steps[0] ? 0 : 1;
        auto* c = As<TConstIntExpr>(sides[1 - k]);
        if (steps[1 - k] || (!c && sides[1 - k])) return false;
        lowSide = steps[k] > 0 ? k : 1 - k;
        extraTest = c ? c->Value : 0;
    } else if (cond->IsExactly<TRelLessIntExpr>() || cond->IsExactly<TRelLessEqualIntExpr>()) {
        strict = cond->IsExactly<TRelLessIntExpr>();
    } else if (cond->IsExactly<TRelGreaterIntExpr>() || cond->IsExactly<TRelGreaterEqualIntExpr>()) {
        lowSide = 1;
        strict = cond->IsExactly<TRelGreaterIntExpr>();
    } else {
        return false;
    }
    if (steps[lowSide] < 0 || steps[1 - lowSide] > 0) return false;
    TExprBase* lowExpr = sides[lowSide];
    TExprBase* highExpr = sides[1 - lowSide];
    auto sideOf = [](TExprBase* e, int64_t offset) {
        if (!e) return KnownSide(offset);
        if (auto* c = As<TConstIntExpr>(e)) return KnownSide(c->Value + offset);
        return EntrySide(e, offset);
    };
    int64_t gap = strict ? 1 : 0;
    version = {};
    bool any = false;
    if (OperandVar(lowExpr))
        any = AddVariable(version, body, OperandVar(lowExpr), sideOf(lowExpr, 0), sideOf(highExpr, -gap)) || any;
    if (OperandVar(highExpr))
        any = AddVariable(version, body, OperandVar(highExpr), sideOf(lowExpr, gap), sideOf(highExpr, 0)) || any;
    if (!any || version.Tests.empty()) return false;
    if (notEqual) {
        // Started beyond c, the variable would pass it and never stop.
        TExprBase* moving = steps[0] ? sides[0] : sides[1];
        AddTest(version, EntrySide(moving, 0), moving == lowExpr ? false : true, extraTest);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Record elements read once a pass

namespace {

// "a[v].field" with a a variable (of the routine or an enclosing one).
TStaticArrayExpr* CachableElement(TExprBase* node, const TDataSymbol* var) {
    auto* rec = As<TRecordExpr>(node);
    auto* element = rec ? As<TStaticArrayExpr>(rec->BaseExpr.get()) : nullptr;
    if (!element || element->Is<TStaticArrayBoolExpr>() || !IsLocalVar(element->IndexExpr.get(), var)) return nullptr;
    auto* base = As<TVarExpr>(element->BaseExpr.get());
    return base && base->DataSym && !base->Is<TByRefParamExpr>() ? element : nullptr;
}

const TDataSymbol* ArrayOf(TStaticArrayExpr* element) { return As<TVarExpr>(element->BaseExpr.get())->DataSym; }

// The array or one of its elements as a whole is written.
bool ReplacesElements(TExprBase* node, const TDataSymbol* array) {
    if (!node) return false;
    if (auto* assign = As<TAssignExpr>(node)) {
        TExprBase* left = assign->Left.get();
        if (auto* element = As<TArrayExpr>(left)) left = element->BaseExpr.get();
        if (auto* v = As<TVarExpr>(left); v && v->DataSym == array) return true;
    }
    for (int32_t i = 0, n = node->GetSubExprCount(); i < n; ++i)
        if (ReplacesElements(node->GetSubExpr(i), array)) return true;
    return false;
}

void CollectElements(TExprBase* node, const TDataSymbol* var, std::vector<TStaticArrayExpr*>& found) {
    if (!node) return;
    if (TStaticArrayExpr* element = CachableElement(node, var)) found.push_back(element);
    for (int32_t i = 0, n = node->GetSubExprCount(); i < n; ++i) CollectElements(node->GetSubExpr(i), var, found);
}

} // namespace

std::vector<TStaticArrayExpr*> JSCachedElements(TzodCodeGen* codeGen, TForExpr* loop) {
    std::vector<TStaticArrayExpr*> result;
    TVarExpr* var = loop->VarExpr.get();
    TExprBase* body = loop->DoExpr.get();
    if (!var || !var->DataSym || !IsLocalVar(var, var->DataSym) || !KeepsVariable(body, var->DataSym)) return result;
    std::vector<TStaticArrayExpr*> found;
    CollectElements(body, var->DataSym, found);
    int64_t lo, hi;
    JSExprRange(codeGen, var, lo, hi);
    for (size_t i = 0; i < found.size(); ++i) {
        TStaticArrayExpr* element = found[i];
        const TDataSymbol* array = ArrayOf(element);
        bool seen = false, again = false;
        for (size_t k = 0; k < found.size(); ++k) {
            if (ArrayOf(found[k]) != array) continue;
            seen = seen || k < i;
            again = again || k != i;
        }
        // Read unchecked where the body reads it at least twice.
        if (seen || !again || lo == cNoLow || hi == cNoHigh || lo < element->LowBound ||
            hi > int64_t(element->LowBound) + element->Count - 1 || ReplacesElements(body, array))
            continue;
        result.push_back(element);
    }
    return result;
}

} // namespace zod
