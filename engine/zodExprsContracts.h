// Contracts: the pre- and post-conditions of routines, checked around the
// body by the procedure call.
#pragma once

#include <vector>

#include "zodExprs.h"

namespace zod {

class TSourceConditions;

// One test with its message; both expressions are owned.
class TSourceCondition : public TInterfacedSelfObject, public virtual IBooleanEvalable {
    ZOD_CLASS(TSourceCondition, TInterfacedSelfObject)
public:
    TSourceCondition(const TScriptPos& pos, RefPtr<TTypedExpr> test, RefPtr<TTypedExpr> message);

    // IBooleanEvalable
    bool EvalAsBoolean(TzodExecution* exec) override { return Test(exec); }
    void InitSymbol(TSymbol*, TzodCompileMessageList&) override {}
    void InitExpression(TExprBase*) override {}
    TExprBase* SubExpr(int32_t i) override;
    int32_t SubExprCount() override { return 2; }

    bool Test(TzodExecution* exec);
    UnicodeString Message(TzodExecution* exec);

    TScriptPos ScriptPos;
    RefPtr<TTypedExpr> TestExpr;
    RefPtr<TTypedExpr> MessageExpr;

protected:
    ~TSourceCondition() override = default;
};

// The conditions of one procedure.
class TSourceConditions : public TObject {
    ZOD_CLASS(TSourceConditions, TObject)
public:
    explicit TSourceConditions(TzodProcedure* proc) : Procedure(proc) {}
    ~TSourceConditions() override = default;

    void AddCondition(RefPtr<TSourceCondition> condition) { FItems.push_back(std::move(condition)); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TSourceCondition* Conditions(int32_t i) const { return FItems[static_cast<size_t>(i)].get(); }
    // The first condition that does not hold, nil when all do.
    TSourceCondition* FindFailed(TzodExecution* exec);

    [[noreturn]] virtual void RaiseConditionFailed(TzodExecution* exec, TFuncSymbol* funcSym,
                                                   TSourceCondition* condition, const TScriptPos& pos) = 0;
    virtual void EvalNoResult(TzodExecution* exec);

    TzodProcedure* Procedure; // the owner

private:
    std::vector<RefPtr<TSourceCondition>> FItems;
};

class TSourcePreConditions : public TSourceConditions {
    ZOD_CLASS(TSourcePreConditions, TSourceConditions)
public:
    using TSourceConditions::TSourceConditions;
    [[noreturn]] void RaiseConditionFailed(TzodExecution* exec, TFuncSymbol* funcSym, TSourceCondition* condition,
                                           const TScriptPos& pos) override;
};

class TSourcePostConditions : public TSourceConditions {
    ZOD_CLASS(TSourcePostConditions, TSourceConditions)
public:
    using TSourceConditions::TSourceConditions;
    [[noreturn]] void RaiseConditionFailed(TzodExecution* exec, TFuncSymbol* funcSym, TSourceCondition* condition,
                                           const TScriptPos& pos) override;
};

// A method's pre-conditions: those of the first declaration of an override
// chain apply.
class TSourceMethodPreConditions : public TSourcePreConditions {
    ZOD_CLASS(TSourceMethodPreConditions, TSourcePreConditions)
public:
    using TSourcePreConditions::TSourcePreConditions;
    void EvalNoResult(TzodExecution* exec) override;
};

// A method's post-conditions accumulate down the override chain.
class TSourceMethodPostConditions : public TSourcePostConditions {
    ZOD_CLASS(TSourceMethodPostConditions, TSourcePostConditions)
public:
    using TSourcePostConditions::TSourcePostConditions;
    void EvalNoResult(TzodExecution* exec) override;
};

// Raises the script assertion of a failed condition (the text formatted from
// fmt: qualified name, position text, message).
[[noreturn]] void RaiseConditionAssertion(TzodExecution* exec, const UnicodeString& fmt, TFuncSymbol* funcSym,
                                          const TScriptPos& pos, const UnicodeString& message);

} // namespace zod
