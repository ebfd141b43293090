/*
 * Checks the contracts of a procedure call and raises a script assertion for the first condition
 * that does not hold. A condition list runs its tests in order and hands the failed one to a
 * virtual raise step, which picks the wording and passes it on for formatting and throwing.
 * Methods add the override chain: an override takes its pre-conditions from the root declaration,
 * while its post-conditions are its own plus those of the methods it overrides. These inherited
 * conditions come from the symbol tables of the methods, not from the procedure's list.
 */
#include "zodExprsContracts.h"

#include "zodCoreExprsVars.h"
#include "zodSysUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// TSourceCondition

TSourceCondition::TSourceCondition(const TScriptPos& pos, RefPtr<TTypedExpr> test, RefPtr<TTypedExpr> message)
    : ScriptPos(pos), TestExpr(std::move(test)), MessageExpr(std::move(message)) {}

// Any index other than 0 gives the message, which is null for a condition written without one.
TExprBase* TSourceCondition::SubExpr(int32_t i) {
    return i == 0 ? static_cast<TExprBase*>(TestExpr.get()) : static_cast<TExprBase*>(MessageExpr.get());
}

bool TSourceCondition::Test(TzodExecution* exec) { return TestExpr->EvalAsBoolean(exec); }

UnicodeString TSourceCondition::Message(TzodExecution* exec) {
    UnicodeString text;
    if (MessageExpr) MessageExpr->EvalAsString(exec, text);
    return text;
}

// ---------------------------------------------------------------------------
// Lists

TSourceCondition* TSourceConditions::FindFailed(TzodExecution* exec) {
    // Tests run in the order they were added and stop at the first failure, so later ones are not
    // evaluated.
    for (auto& c : FItems)
        if (!c->Test(exec)) return c.get();
    return nullptr;
}

void TSourceConditions::EvalNoResult(TzodExecution* exec) {
    if (TSourceCondition* failed = FindFailed(exec))
        RaiseConditionFailed(exec, Procedure ? Procedure->Func : nullptr, failed, failed->ScriptPos);
}

void RaiseConditionAssertion(TzodExecution* exec, const UnicodeString& fmt, TFuncSymbol* funcSym,
                             const TScriptPos& pos, const UnicodeString& message) {
    // Without a function symbol the name stays empty, and the text starts with the position right
    // after "failed in ".
    UnicodeString name = funcSym ? funcSym->QualifiedName() : UnicodeString();
    // The script sees an "EAssertionFailed" object.
    if (auto* pexec = As<TzodProgramExecution>(exec))
        pexec->RaiseAssertionFailedFmt(nullptr, fmt, pos, {name, pos.PositionText(), message});
    UnicodeString text = Format(fmt, {name, pos.PositionText(), message});
    // An execution that is not a program execution gets the same text as a C++ exception. The call
    // stack is filled in before the throw because throwing copies the object.
    EScriptAssertionFailed e(text, EmptyInterfaceCell(), pos);
    e.ErrorCallStack = exec->GetCallStack();
    throw e;
}

void TSourcePreConditions::RaiseConditionFailed(TzodExecution* exec, TFuncSymbol* funcSym,
                                                TSourceCondition* condition, const TScriptPos& pos) {
    RaiseConditionAssertion(exec, u"Pre-condition failed in %s%s, %s", funcSym, pos, condition->Message(exec));
}

void TSourcePostConditions::RaiseConditionFailed(TzodExecution* exec, TFuncSymbol* funcSym,
                                                 TSourceCondition* condition, const TScriptPos& pos) {
    RaiseConditionAssertion(exec, u"Post-condition failed in %s%s, %s", funcSym, pos, condition->Message(exec));
}

// ---------------------------------------------------------------------------
// Methods

namespace {

// Old values live in the frame of the routine whose "ensure" took them.
bool ReadsOldValue(TExprBase* expr) {
    if (!expr) return false;
    if (auto* v = As<TVarExpr>(expr); v && v->DataSym && v->DataSym->Name.view().starts_with(u"old$")) return true;
    // The whole tree is searched, since an old value may sit deep inside, as one operand of a
    // comparison does.
    for (int32_t i = 0, n = expr->GetSubExprCount(); i < n; ++i)
        if (ReadsOldValue(expr->GetSubExpr(i))) return true;
    return false;
}

// The condition symbols of class cls in method's table that do not hold
// raise, for that method. Checked from an overriding method's frame, a
// condition over old values cannot be evaluated: the overridden method
// checks it itself when it runs.
void CheckConditionSymbols(TzodExecution* exec, TMethodSymbol* method, TClass cls, const UnicodeString& fmt,
                           bool fromOverride) {
    if (!method->Conditions) return;
    for (int32_t i = 0; i < method->Conditions->Count(); ++i) {
        auto* c = As<TConditionSymbol>(method->Conditions->GetSymbol(i));
        if (!c || !c->InheritsFrom(cls) || !c->Condition) continue;
        // The message is searched too, because a failure would evaluate it in the same frame.
        if (fromOverride && (ReadsOldValue(c->Condition.Get()) || ReadsOldValue(c->Message.Get())))
            continue;
        if (c->Condition.Get<TTypedExpr>()->EvalAsBoolean(exec)) continue;
        UnicodeString message;
        if (c->Message) c->Message.Get<TTypedExpr>()->EvalAsString(exec, message);
        // This does not return, so the first failure ends the loop. The text names the method that
        // declared the condition, not the override being run.
        RaiseConditionAssertion(exec, fmt, method, c->ScriptPos, message);
    }
}

} // namespace

void TSourceMethodPreConditions::EvalNoResult(TzodExecution* exec) {
    auto* method = As<TMethodSymbol>(Procedure ? Procedure->Func : nullptr);
    if (!method || !method->IsOverride()) {
        TSourcePreConditions::EvalNoResult(exec);
        return;
    }
    TMethodSymbol* root = method->RootParentMeth();
    // The chain is broken: the method it overrides is missing.
    if (root->IsOverride()) return;
    CheckConditionSymbols(exec, root, TPreConditionSymbol::StaticClass(), u"Pre-condition failed in %s%s, %s", false);
}

void TSourceMethodPostConditions::EvalNoResult(TzodExecution* exec) {
    TSourcePostConditions::EvalNoResult(exec);
    auto* method = As<TMethodSymbol>(Procedure ? Procedure->Func : nullptr);
    if (!method || !method->IsOverride()) return;
    // With C.Foo over B.Foo over A.Foo, C's list has been checked, then B and A follow from their
    // symbols. The walk ends after the first method that is not an override, or at a missing
    // parent.
    for (TMethodSymbol* m = method; m; m = m->IsOverride() ? m->ParentMeth : nullptr) {
        // The method's own list was checked above.
        if (m != method)
            CheckConditionSymbols(exec, m, TPostConditionSymbol::StaticClass(), u"Post-condition failed in %s%s, %s",
                                  true);
    }
}

} // namespace zod
