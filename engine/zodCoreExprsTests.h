// Test and membership nodes: object and interface comparisons, "is" and
// "implements", Assigned, Ord, "in" over lists of values and ranges, a
// string in another, and the names of enumeration values.
#pragma once

#include "zodCoreExprsCase.h"
#include "zodExprs.h"
#include "zodExprsOperators.h"

namespace zod {

class TEnumerationSymbol;

// ---------------------------------------------------------------------------
// Comparisons of references

class TObjCmpEqualExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TObjCmpEqualExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

class TObjCmpNotEqualExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TObjCmpNotEqualExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// Interfaces compare by the references they hold.
class TIntfCmpExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TIntfCmpExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// The left object is assigned and of the class the right operand's type
// names; the right operand is not evaluated.
class TIsOpExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TIsOpExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// The left object is assigned and its class implements the interface the
// right operand designates.
class TImplementsIntfOpExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TImplementsIntfOpExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// The left class reference is not nil and its class implements the right
// operand's interface.
class TClassImplementsIntfOpExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TClassImplementsIntfOpExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// ---------------------------------------------------------------------------
// A string in another (case-sensitive; the empty string is in every string)

class TStringInStringExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TStringInStringExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

class TVarStringInConstStringExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TVarStringInConstStringExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

class TConstStringInVarStringExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TConstStringInVarStringExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// ---------------------------------------------------------------------------
// Assigned

class TAssignedExpr : public TUnaryOpBoolExpr {
    ZOD_CLASS(TAssignedExpr, TUnaryOpBoolExpr)
public:
    using TUnaryOpBoolExpr::TUnaryOpBoolExpr;

protected:
    ~TAssignedExpr() override = default;
};

class TAssignedInstanceExpr : public TAssignedExpr {
    ZOD_CLASS(TAssignedInstanceExpr, TAssignedExpr)
public:
    using TAssignedExpr::TAssignedExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

class TAssignedInterfaceExpr : public TAssignedExpr {
    ZOD_CLASS(TAssignedInterfaceExpr, TAssignedExpr)
public:
    using TAssignedExpr::TAssignedExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

class TAssignedMetaClassExpr : public TAssignedExpr {
    ZOD_CLASS(TAssignedMetaClassExpr, TAssignedExpr)
public:
    using TAssignedExpr::TAssignedExpr;
    bool EvalAsBoolean(TzodExecution* exec) override { return Expr->EvalAsInteger(exec) != 0; }
};

class TAssignedFuncPtrExpr : public TAssignedExpr {
    ZOD_CLASS(TAssignedFuncPtrExpr, TAssignedExpr)
public:
    using TAssignedExpr::TAssignedExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// ---------------------------------------------------------------------------
// Ord

// Ord of a Variant operand, by the kind of value it holds.
class TOrdExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TOrdExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

class TOrdIntExpr : public TOrdExpr {
    ZOD_CLASS(TOrdIntExpr, TOrdExpr)
public:
    using TOrdExpr::TOrdExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override { return Expr->EvalAsInteger(exec); }
};

class TOrdBoolExpr : public TOrdExpr {
    ZOD_CLASS(TOrdBoolExpr, TOrdExpr)
public:
    using TOrdExpr::TOrdExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override { return Expr->EvalAsBoolean(exec) ? 1 : 0; }
};

// The code point of the first character (a surrogate pair counts as one).
class TOrdStrExpr : public TOrdExpr {
    ZOD_CLASS(TOrdStrExpr, TOrdExpr)
public:
    using TOrdExpr::TOrdExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

// ---------------------------------------------------------------------------
// Membership in a list of values and ranges

class TInOpExpr : public TTypedExpr {
    ZOD_CLASS(TInOpExpr, TTypedExpr)
public:
    TInOpExpr(TzodProgram* prog, RefPtr<TTypedExpr> left);

    void AddCaseCondition(RefPtr<TCaseCondition> condition) { CaseConditions.push_back(std::move(condition)); }
    TCaseCondition* GetCaseConditions(int32_t i) const { return CaseConditions[static_cast<size_t>(i)].get(); }
    int32_t CaseConditionCount() const { return static_cast<int32_t>(CaseConditions.size()); }

    void Eval(TzodExecution* exec, Variant& result) override { result = EvalAsBoolean(exec); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsBoolean(exec); }
    bool EvalAsBoolean(TzodExecution* exec) override;
    TScriptPos GetScriptPos() override { return Left ? Left->GetScriptPos() : NullScriptPos; }
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override;
    bool IsConstant() override;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;

    RefPtr<TTypedExpr> Left;
    TCaseConditions CaseConditions;

protected:
    ~TInOpExpr() override = default;
};

class TStringInOpExpr : public TInOpExpr {
    ZOD_CLASS(TStringInOpExpr, TInOpExpr)
public:
    using TInOpExpr::TInOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
};

class TIntegerInOpExpr : public TInOpExpr {
    ZOD_CLASS(TIntegerInOpExpr, TInOpExpr)
public:
    using TInOpExpr::TInOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
};

// The operand's bit in a 32-bit mask.
class TBitwiseInOpExpr : public TUnaryOpBoolExpr {
    ZOD_CLASS(TBitwiseInOpExpr, TUnaryOpBoolExpr)
public:
    TBitwiseInOpExpr(TzodProgram* prog, RefPtr<TTypedExpr> expr, uint32_t mask);
    bool EvalAsBoolean(TzodExecution* exec) override;

    uint32_t Mask;
};

// ---------------------------------------------------------------------------
// Names of enumeration values

class TEnumerationElementNameExpr : public TUnaryOpStringExpr {
    ZOD_CLASS(TEnumerationElementNameExpr, TUnaryOpStringExpr)
public:
    // The operand must be of an enumeration type.
    TEnumerationElementNameExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr);
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;

protected:
    TEnumerationSymbol* Enumeration() const;
};

class TEnumerationElementQualifiedNameExpr : public TEnumerationElementNameExpr {
    ZOD_CLASS(TEnumerationElementQualifiedNameExpr, TEnumerationElementNameExpr)
public:
    using TEnumerationElementNameExpr::TEnumerationElementNameExpr;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
};

} // namespace zod
