// Conversion and cast nodes: implicit conversions (Variant to a base type,
// Integer to Float, object to its class, array literals to dynamic arrays
// and sets) and the "as" casts between classes and interfaces.
//
// Class references (metaclass values) are 64-bit integers holding the
// TClassSymbol pointer, 0 for nil.
#pragma once

#include "zodConstExprs.h"
#include "zodExprsOperators.h"

namespace zod {

inline int64_t ClassSymbolToRef(const TClassSymbol* cls) noexcept {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(cls));
}
// Nil for 0 and for a value that names no live class (a forged reference).
inline TClassSymbol* ClassSymbolOfRef(int64_t ref) noexcept { return TClassSymbol::FromReference(ref); }

// What the casts and array conversions need from the script object model;
// the unit that implements script objects installs it once at start-up.
struct TScriptObjectModel {
    // The instance behind a script interface.
    RefPtr<IScriptObj> (*InstanceOf)(IScriptObjInterface* intf) = nullptr;
    // A new script interface over an instance, with the resolved methods
    // (not registered with any execution).
    RefPtr<IScriptObjInterface> (*NewInterface)(IScriptObj* instance, const TResolvedInterface& resolved) = nullptr;
    // A new dynamic array of the array type holding the cells.
    RefPtr<IScriptDynArray> (*NewDynArray)(const TDynamicArraySymbol* arrayType, TData cells) = nullptr;
};
void SetScriptObjectModel(const TScriptObjectModel& model);
const TScriptObjectModel& ScriptObjectModel();

// The resolved interface of intf in cls or its ancestors, nil when none.
const TResolvedInterface* FindResolvedInterface(const TClassSymbol* cls, const TInterfaceSymbol* intf);

// ---------------------------------------------------------------------------

class TConvExpr : public TUnaryOpExpr {
    ZOD_CLASS(TConvExpr, TUnaryOpExpr)
public:
    using TUnaryOpExpr::TUnaryOpExpr;
    void Eval(TzodExecution*, Variant&) override { ZOD_ASSERT(false); }

    // expr, a conversion of it or a constant that fits targetType. When no
    // conversion exists and errorMessageFormat is not empty, reports it at
    // pos with the operand's and the target's type names.
    static RefPtr<TTypedExpr> ConvertToType(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                            const UnicodeString& errorMessageFormat, RefPtr<TTypedExpr> expr,
                                            TTypeSymbol* targetType);
};

// Stands for a conversion that failed to compile.
class TConvInvalidExpr : public TConvExpr {
    ZOD_CLASS(TConvInvalidExpr, TConvExpr)
public:
    TConvInvalidExpr(TzodProgram* prog, TTypeSymbol* targetType, RefPtr<TTypedExpr> expr);
    bool IsConstant() override { return false; }
};

class TConvIntToFloatExpr : public TUnaryOpFloatExpr {
    ZOD_CLASS(TConvIntToFloatExpr, TUnaryOpFloatExpr)
public:
    TConvIntToFloatExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr)
        : TUnaryOpFloatExpr(prog, pos, std::move(expr)), FOperator(As<TIntegerBinOpExpr>(Expr.get())) {}
    double EvalAsFloat(TzodExecution* exec) override {
        // The steps of an operator tree, without the call of its root.
        if (Expr.get() == FOperator)
            if (const TIntOperatorSteps* steps = FOperator->StepsToRun()) return static_cast<double>(steps->Run(exec));
        return static_cast<double>(Expr->EvalInt(exec));
    }

private:
    TIntegerBinOpExpr* FOperator; // the operand when it is an operator (only compared with the operand held)
};

class TConvVarToFloatExpr : public TUnaryOpFloatExpr {
    ZOD_CLASS(TConvVarToFloatExpr, TUnaryOpFloatExpr)
public:
    using TUnaryOpFloatExpr::TUnaryOpFloatExpr;
    double EvalAsFloat(TzodExecution* exec) override;
};

class TConvVarToIntegerExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TConvVarToIntegerExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

// An ordinal (an enumeration, a Boolean) as its integer.
class TConvOrdToIntegerExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TConvOrdToIntegerExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override { return Expr->EvalAsInteger(exec); }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// Rounds to the nearest integer, halves to the even neighbour.
class TConvFloatToIntegerExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TConvFloatToIntegerExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

// The first cell of a set as an integer.
class TConvSetOfToIntegerExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TConvSetOfToIntegerExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

class TConvVarToStringExpr : public TUnaryOpStringExpr {
    ZOD_CLASS(TConvVarToStringExpr, TUnaryOpStringExpr)
public:
    using TUnaryOpStringExpr::TUnaryOpStringExpr;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
};

class TConvIntToBoolExpr : public TUnaryOpBoolExpr {
    ZOD_CLASS(TConvIntToBoolExpr, TUnaryOpBoolExpr)
public:
    using TUnaryOpBoolExpr::TUnaryOpBoolExpr;
    bool EvalAsBoolean(TzodExecution* exec) override { return Expr->EvalAsInteger(exec) != 0; }
};

// NaN gives False.
class TConvFloatToBoolExpr : public TUnaryOpBoolExpr {
    ZOD_CLASS(TConvFloatToBoolExpr, TUnaryOpBoolExpr)
public:
    using TUnaryOpBoolExpr::TUnaryOpBoolExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

class TConvVarToBoolExpr : public TUnaryOpBoolExpr {
    ZOD_CLASS(TConvVarToBoolExpr, TUnaryOpBoolExpr)
public:
    using TUnaryOpBoolExpr::TUnaryOpBoolExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// Retypes its operand's Variant.
class TConvVariantExpr : public TUnaryOpVariantExpr {
    ZOD_CLASS(TConvVariantExpr, TUnaryOpVariantExpr)
public:
    using TUnaryOpVariantExpr::TUnaryOpVariantExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { Expr->EvalAsVariant(exec, result); }
};

class TConvExternalExpr : public TUnaryOpVariantExpr {
    ZOD_CLASS(TConvExternalExpr, TUnaryOpVariantExpr)
public:
    using TUnaryOpVariantExpr::TUnaryOpVariantExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { Expr->EvalAsVariant(exec, result); }
};

// An array literal as a new dynamic array.
class TConvStaticArrayToDynamicExpr : public TUnaryOpExpr {
    ZOD_CLASS(TConvStaticArrayToDynamicExpr, TUnaryOpExpr)
public:
    TConvStaticArrayToDynamicExpr(TzodProgram* prog, TDynamicArraySymbol* targetType,
                                  RefPtr<TArrayConstantExpr> arrayConstant);
    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;
    // Every evaluation makes a new array: never folded into one shared
    // constant.
    bool IsConstant() override { return false; }
    TArrayConstantExpr* ArrayConstant() const { return static_cast<TArrayConstantExpr*>(Expr.get()); }
};

// A conversion that designates data: not writable.
class TConvDataExpr : public TPosDataExpr {
    ZOD_CLASS(TConvDataExpr, TPosDataExpr)
public:
    TConvDataExpr(const TScriptPos& pos, TTypeSymbol* targetType, RefPtr<TTypedExpr> expr);
    bool IsWritable() override { return false; }
    bool IsConstant() override { return Expr && Expr->IsConstant(); }
    TExprBase* GetSubExpr(int32_t) override { return Expr.get(); }
    int32_t GetSubExprCount() override { return 1; }

    RefPtr<TTypedExpr> Expr;
};

// An array literal as a set: elements outside the set's range are ignored.
class TConvStaticArrayToSetOfExpr : public TConvDataExpr {
    ZOD_CLASS(TConvStaticArrayToSetOfExpr, TConvDataExpr)
public:
    TConvStaticArrayToSetOfExpr(const TScriptPos& pos, TSetOfSymbol* targetType,
                                RefPtr<TArrayConstantExpr> arrayConstant);
    // The set's cells (the code generator reads set constants this way).
    void EvalAsTData(TzodExecution* exec, TData& data);
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    // A constant of the set type holding the cells.
    RefPtr<TTypedExpr> EvalAsConst(TzodProgram* prog, TzodExecution* exec);
    TArrayConstantExpr* ArrayConstant() const { return static_cast<TArrayConstantExpr*>(Expr.get()); }
};

// An integer as a set that fits one cell.
class TConvIntegerToSetOfExpr : public TConvDataExpr {
    ZOD_CLASS(TConvIntegerToSetOfExpr, TConvDataExpr)
public:
    TConvIntegerToSetOfExpr(const TScriptPos& pos, TSetOfSymbol* targetType, RefPtr<TTypedExpr> expr);
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
};

// An object's class reference (0 for nil).
class TObjToClassTypeExpr : public TUnaryOpExpr {
    ZOD_CLASS(TObjToClassTypeExpr, TUnaryOpExpr)
public:
    TObjToClassTypeExpr(TzodProgram* prog, RefPtr<TTypedExpr> expr);
    void Eval(TzodExecution* exec, Variant& result) override { result = EvalAsInteger(exec); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsInteger(exec); }
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

// ---------------------------------------------------------------------------
// "as" casts: a failed cast raises EClassCast at the cast's position.

class EClassCast : public EScriptError {
    ZOD_CLASS(EClassCast, EScriptError)
public:
    using EScriptError::EScriptError;
};

class TAsCastExpr : public TUnaryOpExpr {
    ZOD_CLASS(TAsCastExpr, TUnaryOpExpr)
public:
    TAsCastExpr(TzodProgram* prog, TTypeSymbol* targetType, RefPtr<TTypedExpr> expr, const TScriptPos& pos);
    TScriptPos GetScriptPos() override { return FScriptPos; }
    void Eval(TzodExecution* exec, Variant& result) override;

protected:
    [[noreturn]] void RaiseCastError(TzodExecution* exec, const UnicodeString& fmt, const UnicodeString& a,
                                     const UnicodeString& b);
    TScriptPos FScriptPos;
};

class TClassAsClassExpr : public TAsCastExpr {
    ZOD_CLASS(TClassAsClassExpr, TAsCastExpr)
public:
    using TAsCastExpr::TAsCastExpr;
    void Eval(TzodExecution* exec, Variant& result) override { result = EvalAsInteger(exec); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsInteger(exec); }
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

class TObjAsClassExpr : public TAsCastExpr {
    ZOD_CLASS(TObjAsClassExpr, TAsCastExpr)
public:
    using TAsCastExpr::TAsCastExpr;
    void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) override;
};

class TObjAsIntfExpr : public TAsCastExpr {
    ZOD_CLASS(TObjAsIntfExpr, TAsCastExpr)
public:
    using TAsCastExpr::TAsCastExpr;
    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) override;
};

class TIntfAsIntfExpr : public TAsCastExpr {
    ZOD_CLASS(TIntfAsIntfExpr, TAsCastExpr)
public:
    using TAsCastExpr::TAsCastExpr;
    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) override;
};

class TIntfAsClassExpr : public TAsCastExpr {
    ZOD_CLASS(TIntfAsClassExpr, TAsCastExpr)
public:
    using TAsCastExpr::TAsCastExpr;
    void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) override;
};

} // namespace zod
