// Case statement nodes and their labels. A label is one value or a range;
// several labels may share one statement (the first of them owns it). The
// string and integer tests let a case over constant labels skip Variants;
// the "in" operator reuses the labels.
#pragma once

#include <vector>

#include "zodExprs.h"

namespace zod {

class TCaseCondition : public TRefCountedObject {
    ZOD_CLASS(TCaseCondition, TRefCountedObject)
public:
    explicit TCaseCondition(const TScriptPos& pos) : FScriptPos(pos) {}

    virtual TExprBase* GetSubExpr(int32_t i) = 0;
    virtual int32_t GetSubExprCount() = 0;
    virtual bool IsTrue(TzodExecution* exec, const Variant& value) = 0;
    virtual bool StringIsTrue(const UnicodeString& value) = 0;
    virtual bool IntegerIsTrue(int64_t value) = 0;
    // Compile-time check against the case value's type; errors go to msgs.
    virtual void TypeCheck(TzodCompileMessageList& msgs, TTypeSymbol* typ) = 0;
    virtual bool IsConstant() = 0;
    // Constant and of class cls (or a descendant) on every end.
    virtual bool IsConstantOfClass(TClass cls) = 0;

    TScriptPos ScriptPos() const { return FScriptPos; }

    // The statement run when the label holds. Shared between the labels of
    // one branch; OwnsTrueExpr marks the label that stands for it.
    RefPtr<TProgramExpr> TrueExpr;
    bool OwnsTrueExpr = false;

protected:
    ~TCaseCondition() override = default;
    TScriptPos FScriptPos;
};

using TCaseConditions = std::vector<RefPtr<TCaseCondition>>;

class TCompareCaseCondition : public TCaseCondition {
    ZOD_CLASS(TCompareCaseCondition, TCaseCondition)
public:
    TCompareCaseCondition(const TScriptPos& pos, RefPtr<TTypedExpr> compareExpr);

    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 2; }
    bool IsTrue(TzodExecution* exec, const Variant& value) override;
    bool StringIsTrue(const UnicodeString& value) override;
    bool IntegerIsTrue(int64_t value) override;
    void TypeCheck(TzodCompileMessageList& msgs, TTypeSymbol* typ) override;
    bool IsConstant() override;
    bool IsConstantOfClass(TClass cls) override;

    RefPtr<TTypedExpr> CompareExpr;
};

// from <= value <= to; the upper end is only evaluated when the lower holds.
class TRangeCaseCondition : public TCaseCondition {
    ZOD_CLASS(TRangeCaseCondition, TCaseCondition)
public:
    TRangeCaseCondition(const TScriptPos& pos, RefPtr<TTypedExpr> fromExpr, RefPtr<TTypedExpr> toExpr);

    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 3; }
    bool IsTrue(TzodExecution* exec, const Variant& value) override;
    bool StringIsTrue(const UnicodeString& value) override;
    bool IntegerIsTrue(int64_t value) override;
    void TypeCheck(TzodCompileMessageList& msgs, TTypeSymbol* typ) override;
    bool IsConstant() override;
    bool IsConstantOfClass(TClass cls) override;

    RefPtr<TTypedExpr> FromExpr;
    RefPtr<TTypedExpr> ToExpr;
};

class TCaseConditionsHelper : public TObject {
    ZOD_CLASS(TCaseConditionsHelper, TObject)
public:
    // Every condition is made of constants of class cls (true when empty).
    static bool CanOptimizeToTyped(const TCaseConditions& conditions, TClass cls);
};

// The first label that holds runs its statement; none: the else statement.
class TCaseExpr : public TNoResultExpr {
    ZOD_CLASS(TCaseExpr, TNoResultExpr)
public:
    explicit TCaseExpr(const TScriptPos& pos) : TNoResultExpr(pos) {}

    void AddCaseCondition(RefPtr<TCaseCondition> condition) { CaseConditions.push_back(std::move(condition)); }

    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override;

    TCaseConditions CaseConditions;
    RefPtr<TProgramExpr> ElseExpr; // may be empty
    RefPtr<TTypedExpr> ValueExpr;

protected:
    // Hands value, labels and else over to a typed case node.
    template <class T> RefPtr<TProgramExpr> MoveTo();
};

// Constant string labels, compared case-sensitively.
class TCaseStringExpr : public TCaseExpr {
    ZOD_CLASS(TCaseStringExpr, TCaseExpr)
public:
    using TCaseExpr::TCaseExpr;
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
};

// Constant integer labels.
class TCaseIntegerExpr : public TCaseExpr {
    ZOD_CLASS(TCaseIntegerExpr, TCaseExpr)
public:
    using TCaseExpr::TCaseExpr;
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
};

} // namespace zod
