// Magic functions: built-ins evaluated inline. The bodies and their call
// nodes live with the function registry (zodFunctions.h); this unit adds the
// typed registration shortcuts, the Inc/Dec/Succ/Pred nodes and the HTML
// escaping of the string library.
#pragma once

#include "zodCoreExprsVars.h"
#include "zodExprs.h"
#include "zodFunctions.h"

namespace zod {

// Registrations of magic bodies of class T with the result type named by the
// shortcut.
template <class T>
void RegisterInternalIntFunction(const UnicodeString& name, const std::vector<UnicodeString>& paramTexts,
                                 TRegistrationFlags flags = 0, const UnicodeString& helperName = {}) {
    RegisterInternalFunction(&InternalFunctionClass<T>, name, paramTexts, u"Integer", flags, helperName);
}
template <class T>
void RegisterInternalBoolFunction(const UnicodeString& name, const std::vector<UnicodeString>& paramTexts,
                                  TRegistrationFlags flags = 0, const UnicodeString& helperName = {}) {
    RegisterInternalFunction(&InternalFunctionClass<T>, name, paramTexts, u"Boolean", flags, helperName);
}
template <class T>
void RegisterInternalFloatFunction(const UnicodeString& name, const std::vector<UnicodeString>& paramTexts,
                                   TRegistrationFlags flags = 0, const UnicodeString& helperName = {}) {
    RegisterInternalFunction(&InternalFunctionClass<T>, name, paramTexts, u"Float", flags, helperName);
}
template <class T>
void RegisterInternalStringFunction(const UnicodeString& name, const std::vector<UnicodeString>& paramTexts,
                                    TRegistrationFlags flags = 0, const UnicodeString& helperName = {}) {
    RegisterInternalFunction(&InternalFunctionClass<T>, name, paramTexts, u"String", flags, helperName);
}
// Non-template forms, for a class reference known at run time.
void RegisterInternalIntFunction(TInternalFunctionClass funcClass, const UnicodeString& name,
                                 const std::vector<UnicodeString>& paramTexts, TRegistrationFlags flags = 0,
                                 const UnicodeString& helperName = {});
void RegisterInternalBoolFunction(TInternalFunctionClass funcClass, const UnicodeString& name,
                                  const std::vector<UnicodeString>& paramTexts, TRegistrationFlags flags = 0,
                                  const UnicodeString& helperName = {});
void RegisterInternalFloatFunction(TInternalFunctionClass funcClass, const UnicodeString& name,
                                   const std::vector<UnicodeString>& paramTexts, TRegistrationFlags flags = 0,
                                   const UnicodeString& helperName = {});
void RegisterInternalStringFunction(TInternalFunctionClass funcClass, const UnicodeString& name,
                                    const std::vector<UnicodeString>& paramTexts, TRegistrationFlags flags = 0,
                                    const UnicodeString& helperName = {});

// ---------------------------------------------------------------------------
// Inc, Dec, Succ and Pred: a value (a variable for Inc and Dec) and a step,
// both Integer-valued; the node has the value's type.

class TMagicIteratorFuncExpr : public TPosDataExpr {
    ZOD_CLASS(TMagicIteratorFuncExpr, TPosDataExpr)
public:
    TMagicIteratorFuncExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> value,
                           RefPtr<TTypedExpr> step);

    void Eval(TzodExecution* exec, Variant& result) override { result = EvalAsInteger(exec); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsInteger(exec); }
    double EvalAsFloat(TzodExecution* exec) override { return static_cast<double>(EvalAsInteger(exec)); }
    void EvalNoResult(TzodExecution* exec) override { EvalAsInteger(exec); }
    bool IsWritable() override { return false; }
    // A one-cell data holding the value.
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

    TExprBase* GetSubExpr(int32_t i) override { return i == 0 ? Value.get() : Step.get(); }
    int32_t GetSubExprCount() override { return 2; }

    RefPtr<TTypedExpr> Value;
    RefPtr<TTypedExpr> Step;

    // For a constant step and a value with its cells in place: the step and
    // how the value's cell is reached.
    bool ConstStep = false;
    int64_t StepValue = 0;
    TBaseCells ValueCell;
    // The same for a constant step and an object field: its cell is updated
    // in place where the object is reached through frame cells.
    bool FieldConstStep = false;

protected:
    ~TMagicIteratorFuncExpr() override = default;
};

// Adds the step to the variable in place (wrapping); the new value.
class TIncVarFuncExpr : public TMagicIteratorFuncExpr {
    ZOD_CLASS(TIncVarFuncExpr, TMagicIteratorFuncExpr)
public:
    using TMagicIteratorFuncExpr::TMagicIteratorFuncExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    void EvalNoResult(TzodExecution* exec) override;
};

class TDecVarFuncExpr : public TMagicIteratorFuncExpr {
    ZOD_CLASS(TDecVarFuncExpr, TMagicIteratorFuncExpr)
public:
    using TMagicIteratorFuncExpr::TMagicIteratorFuncExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    void EvalNoResult(TzodExecution* exec) override;
};

// Value plus step; the value is not changed.
class TSuccFuncExpr : public TMagicIteratorFuncExpr {
    ZOD_CLASS(TSuccFuncExpr, TMagicIteratorFuncExpr)
public:
    using TMagicIteratorFuncExpr::TMagicIteratorFuncExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    bool IsConstant() override { return Value->IsConstant() && Step->IsConstant(); }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

class TPredFuncExpr : public TMagicIteratorFuncExpr {
    ZOD_CLASS(TPredFuncExpr, TMagicIteratorFuncExpr)
public:
    using TMagicIteratorFuncExpr::TMagicIteratorFuncExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    bool IsConstant() override { return Value->IsConstant() && Step->IsConstant(); }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// The text with &quot; &amp; &#39; &lt; &gt; in place of " & ' < >.
UnicodeString EscapeHtml(const UnicodeString& text);

} // namespace zod
