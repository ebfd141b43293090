/*
 * Runs and type-checks case statements and their labels. A case node evaluates its value once,
 * asks its labels in order whether they hold, and runs the statement of the first that does, or
 * else the else statement. Optimize can replace the general node with a string or integer one,
 * whose labels are read straight from constant nodes, or with an if-then-else when the labels are
 * True and False. StringIsTrue and IntegerIsTrue assert that their labels are constants of the
 * matching class, so CanOptimizeToTyped has to pass before a typed node is built.
 */
#include "zodCoreExprsCase.h"

#include "zodConstExprs.h"
#include "zodCoreExprsArith.h"
#include "zodCoreExprsFlow.h"

namespace zod {

namespace {

// Label and case value types that may meet in a case even when neither
// accepts the other.
bool IsCaseOrdinalType(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    return t && (t->Is<TBaseIntegerSymbol>() || t->Is<TBaseFloatSymbol>() || t->Is<TBaseVariantSymbol>() ||
                 t->Is<TEnumerationSymbol>());
}

// Compatibility is asked in one direction only, of target about source. A missing type on either
// side answers false, so in TypeCheck it ends as a compile message.
bool Accepts(TTypeSymbol* target, TTypeSymbol* source) {
    return target && source && target->IsCompatible(source);
}

bool IsConstOf(TTypedExpr* e, TClass cls) { return e && e->IsConstant() && e->InheritsFrom(cls); }

void ReportIncompatible(TzodCompileMessageList& msgs, const TScriptPos& pos, const UnicodeString& fmt,
                        TTypeSymbol* first, TTypeSymbol* second) {
    msgs.AddErrorFmt(pos, fmt, {TSymbol::SafeGetCaption(first), TSymbol::SafeGetCaption(second)});
}

// The reference points into the constant node, so it is valid only while the label keeps that node
// alive.
const UnicodeString& ConstString(TTypedExpr* e) {
    auto* c = As<TConstStringExpr>(e);
    ZOD_ASSERT(c);
    return c->Value;
}

int64_t ConstInt(TTypedExpr* e) {
    auto* c = As<TConstIntExpr>(e);
    ZOD_ASSERT(c);
    return c->Value;
}

} // namespace

// ---------------------------------------------------------------------------
// Labels

TCompareCaseCondition::TCompareCaseCondition(const TScriptPos& pos, RefPtr<TTypedExpr> compareExpr)
    : TCaseCondition(pos), CompareExpr(std::move(compareExpr)) {}

TExprBase* TCompareCaseCondition::GetSubExpr(int32_t i) {
    return i == 0 ? static_cast<TExprBase*>(TrueExpr.get()) : static_cast<TExprBase*>(CompareExpr.get());
}

// The label need not be constant here. It is evaluated again at each test, and TCaseExpr stops at
// the first match, so later labels are not evaluated at all.
bool TCompareCaseCondition::IsTrue(TzodExecution* exec, const Variant& value) {
    Variant v;
    CompareExpr->EvalAsVariant(exec, v);
    return VarEquals(v, value);
}

bool TCompareCaseCondition::StringIsTrue(const UnicodeString& value) { return value == ConstString(CompareExpr.get()); }

bool TCompareCaseCondition::IntegerIsTrue(int64_t value) { return value == ConstInt(CompareExpr.get()); }

void TCompareCaseCondition::TypeCheck(TzodCompileMessageList& msgs, TTypeSymbol* typ) {
    TTypeSymbol* valueTyp = CompareExpr ? CompareExpr->Typ() : nullptr;
    if (Accepts(typ, valueTyp)) return;
    if (IsCaseOrdinalType(typ) && IsCaseOrdinalType(valueTyp)) return;
    ReportIncompatible(msgs, FScriptPos, u"Incompatible types: \"%s\" and \"%s\"", typ, valueTyp);
}

bool TCompareCaseCondition::IsConstant() { return CompareExpr && CompareExpr->IsConstant(); }

bool TCompareCaseCondition::IsConstantOfClass(TClass cls) { return IsConstOf(CompareExpr.get(), cls); }

TRangeCaseCondition::TRangeCaseCondition(const TScriptPos& pos, RefPtr<TTypedExpr> fromExpr,
                                         RefPtr<TTypedExpr> toExpr)
    : TCaseCondition(pos), FromExpr(std::move(fromExpr)), ToExpr(std::move(toExpr)) {}

TExprBase* TRangeCaseCondition::GetSubExpr(int32_t i) {
    switch (i) {
    case 0:
        return TrueExpr.get();
    case 1:
        return FromExpr.get();
    default:
        return ToExpr.get();
    }
}

bool TRangeCaseCondition::IsTrue(TzodExecution* exec, const Variant& value) {
    Variant v;
    FromExpr->EvalAsVariant(exec, v);
    if (!VarLessOrEqual(v, value)) return false;
    ToExpr->EvalAsVariant(exec, v);
    return VarLessOrEqual(value, v);
}

bool TRangeCaseCondition::StringIsTrue(const UnicodeString& value) {
    return ConstString(FromExpr.get()) <= value && value <= ConstString(ToExpr.get());
}

bool TRangeCaseCondition::IntegerIsTrue(int64_t value) {
    // Both ends belong to the range: 3..5 holds for 3, 4 and 5. A reversed range such as 5..3
    // matches nothing, because no value is at least 5 and at most 3.
    return ConstInt(FromExpr.get()) <= value && value <= ConstInt(ToExpr.get());
}

void TRangeCaseCondition::TypeCheck(TzodCompileMessageList& msgs, TTypeSymbol* typ) {
    TTypeSymbol* fromTyp = FromExpr ? FromExpr->Typ() : nullptr;
    TTypeSymbol* toTyp = ToExpr ? ToExpr->Typ() : nullptr;
    // The ends are checked against each other first and the start against the case value only if
    // they agree, so a label reports at most one error. The stop is tied to typ only through the
    // start.
    if (!Accepts(fromTyp, toTyp) && !(IsCaseOrdinalType(fromTyp) && IsCaseOrdinalType(toTyp))) {
        ReportIncompatible(msgs, FScriptPos,
                           u"Range start and range stop are of incompatible types: \"%s\" and \"%s\"", fromTyp,
                           toTyp);
    } else if (!Accepts(typ, fromTyp) && !(IsCaseOrdinalType(typ) && IsCaseOrdinalType(fromTyp))) {
        ReportIncompatible(msgs, FScriptPos, u"Incompatible types: \"%s\" and \"%s\"", typ, fromTyp);
    }
}

bool TRangeCaseCondition::IsConstant() {
    return FromExpr && ToExpr && FromExpr->IsConstant() && ToExpr->IsConstant();
}

bool TRangeCaseCondition::IsConstantOfClass(TClass cls) {
    // One constant end is not enough, since the typed tests read both ends as constants; a range
    // like 1..n stays with Variants.
    return IsConstOf(FromExpr.get(), cls) && IsConstOf(ToExpr.get(), cls);
}

bool TCaseConditionsHelper::CanOptimizeToTyped(const TCaseConditions& conditions, TClass cls) {
    // A single unsuitable label keeps the whole case on Variants, because a typed node puts the
    // same typed test to its labels without looking at their class again.
    for (const auto& c : conditions)
        if (!c->IsConstantOfClass(cls)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Case statements

namespace {
inline void RunChosen(TzodExecution* exec, TProgramExpr* statement) {
    // An empty branch and a missing else both arrive here as null: nothing runs and no step is
    // reported.
    if (!statement) return;
    exec->DoStep(statement);
    statement->EvalNoResult(exec);
}
} // namespace

void TCaseExpr::EvalNoResult(TzodExecution* exec) {
    Variant v;
    ValueExpr->EvalAsVariant(exec, v);
    for (auto& c : CaseConditions) {
        if (c->IsTrue(exec, v)) {
            RunChosen(exec, c->TrueExpr.get());
            return;
        }
    }
    RunChosen(exec, ElseExpr.get());
}

void TCaseStringExpr::EvalNoResult(TzodExecution* exec) {
    UnicodeString s;
    ValueExpr->EvalAsString(exec, s);
    for (auto& c : CaseConditions) {
        if (c->StringIsTrue(s)) {
            RunChosen(exec, c->TrueExpr.get());
            return;
        }
    }
    RunChosen(exec, ElseExpr.get());
}

void TCaseIntegerExpr::EvalNoResult(TzodExecution* exec) {
    int64_t i = ValueExpr->EvalAsInteger(exec);
    for (auto& c : CaseConditions) {
        if (c->IntegerIsTrue(i)) {
            RunChosen(exec, c->TrueExpr.get());
            return;
        }
    }
    RunChosen(exec, ElseExpr.get());
}

// The parts are moved, not copied, so this node is left empty and must not be evaluated
// afterwards. The caller has to put the returned node in its place.
template <class T> RefPtr<TProgramExpr> TCaseExpr::MoveTo() {
    auto r = MakeRef<T>(FScriptPos);
    r->ValueExpr = std::move(ValueExpr);
    r->CaseConditions = std::move(CaseConditions);
    r->ElseExpr = std::move(ElseExpr);
    return r;
}

RefPtr<TProgramExpr> TCaseExpr::Optimize(TzodProgram* prog, TzodExecution*) {
    TTypeSymbol* t = ValueExpr ? TTypeSymbol::SafeUnAliasedType(ValueExpr->Typ()) : nullptr;
    if (t && t->Is<TBaseStringSymbol>()) {
        if (TCaseConditionsHelper::CanOptimizeToTyped(CaseConditions, TConstStringExpr::StaticClass()))
            return MoveTo<TCaseStringExpr>();
    } else if (t && t->Is<TBaseIntegerSymbol>()) {
        if (TCaseConditionsHelper::CanOptimizeToTyped(CaseConditions, TConstIntExpr::StaticClass()))
            return MoveTo<TCaseIntegerExpr>();
    } else if (t && t->Is<TBaseBooleanSymbol>() && CaseConditions.size() == 2) {
        // A range label gives null here, which keeps the case out of the boolean shortcut.
        auto* c0 = As<TCompareCaseCondition>(CaseConditions[0].get());
        auto* c1 = As<TCompareCaseCondition>(CaseConditions[1].get());
        auto* b0 = c0 ? As<TConstBooleanExpr>(c0->CompareExpr.get()) : nullptr;
        auto* b1 = c1 ? As<TConstBooleanExpr>(c1->CompareExpr.get()) : nullptr;
        // The values must differ: with True and True, turning the second label into the else
        // branch would run it for False, which neither label accepts.
        if (b0 && b1 && b0->ClassType() == b1->ClassType() && b0->Value != b1->Value) {
            // For labels False: A and True: B, b0->Value is false, so B becomes the then branch
            // and A the else branch. The case's own ElseExpr is dropped, as the two labels already
            // cover both values.
            RefPtr<TProgramExpr> thenExpr = b0->Value ? c0->TrueExpr : c1->TrueExpr;
            RefPtr<TProgramExpr> elseExpr = b0->Value ? c1->TrueExpr : c0->TrueExpr;
            if (!thenExpr) thenExpr = MakeRef<TNullExpr>(FScriptPos);
            if (!elseExpr) elseExpr = MakeRef<TNullExpr>(FScriptPos);
            return MakeRef<TIfThenElseExpr>(prog, FScriptPos, std::move(ValueExpr), std::move(thenExpr),
                                            std::move(elseExpr));
        }
    }
    // No special form fits. Nothing has been moved out on this path, so the node stays usable as
    // it is.
    return RefPtr<TProgramExpr>::Share(this);
}

TExprBase* TCaseExpr::GetSubExpr(int32_t i) {
    if (i == 0) return ValueExpr.get();
    if (i == 1) return ElseExpr.get();
    i -= 2;
    for (auto& c : CaseConditions) {
        int32_t n = c->GetSubExprCount();
        // Labels follow the two fixed slots, each taking as many indexes as it has subexpressions.
        // With a single-value label (2) and then a range (3), index 5 becomes 3, then 1 within the
        // range, which is its FromExpr.
        if (i < n) return c->GetSubExpr(i);
        i -= n;
    }
    return nullptr;
}

int32_t TCaseExpr::GetSubExprCount() {
    // Value and else count even when empty, to keep the indexes in step with GetSubExpr; callers
    // must therefore expect null entries.
    int32_t n = 2;
    for (auto& c : CaseConditions) n += c->GetSubExprCount();
    return n;
}

} // namespace zod
