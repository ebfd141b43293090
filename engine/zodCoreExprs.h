// Core statement and value nodes: variable access, arithmetic, assignments,
// blocks.
#pragma once

#include "zodExprsOperators.h"

namespace zod {

// ---------------------------------------------------------------------------
// Variable access. A variable of the running procedure lives at the base
// pointer plus its stack address.

class TVarExpr : public TDataExpr {
    ZOD_CLASS(TVarExpr, TDataExpr)
public:
    TVarExpr(TzodProgram* prog, TDataSymbol* dataSym);
    // The node class that fits the symbol's type.
    static RefPtr<TVarExpr> CreateTyped(TzodProgram* prog, TDataSymbol* dataSym);

    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    void Eval(TzodExecution* exec, Variant& result) override { result = Cell(exec); }
    void AssignValue(TzodExecution* exec, const Variant& value) override { Cell(exec) = value; }
    bool ReferencesVariable(TDataSymbol* sym) override { return sym == DataSym; }
    bool SameDataExpr(TTypedExpr* other) override;

    Variant& Cell(TzodExecution* exec) noexcept { return exec->Stack.Cell(exec->Stack.BasePointer + StackAddr); }

    int32_t StackAddr;
    TDataSymbol* DataSym; // not owned
};

class TBaseTypeVarExpr : public TVarExpr {
    ZOD_CLASS(TBaseTypeVarExpr, TVarExpr)
public:
    using TVarExpr::TVarExpr;
};

class TIntVarExpr : public TBaseTypeVarExpr {
    ZOD_CLASS(TIntVarExpr, TBaseTypeVarExpr)
public:
    using TBaseTypeVarExpr::TBaseTypeVarExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override { return Cell(exec).ToInt64(); }
    double EvalAsFloat(TzodExecution* exec) override { return static_cast<double>(EvalAsInteger(exec)); }
    void AssignValueAsInteger(TzodExecution* exec, int64_t value) override { Cell(exec).SetInt64(value); }
    // Wrapping in-place increment.
    void IncValue(TzodExecution* exec, int64_t delta) {
        Variant& c = Cell(exec);
        c.SetInt64(static_cast<int64_t>(static_cast<uint64_t>(c.ToInt64()) + static_cast<uint64_t>(delta)));
    }
};

class TFloatVarExpr : public TBaseTypeVarExpr {
    ZOD_CLASS(TFloatVarExpr, TBaseTypeVarExpr)
public:
    using TBaseTypeVarExpr::TBaseTypeVarExpr;
    double EvalAsFloat(TzodExecution* exec) override { return Cell(exec).ToDouble(); }
    void AssignValueAsFloat(TzodExecution* exec, double value) override { Cell(exec).SetDouble(value); }
};

class TStrVarExpr : public TBaseTypeVarExpr {
    ZOD_CLASS(TStrVarExpr, TBaseTypeVarExpr)
public:
    using TBaseTypeVarExpr::TBaseTypeVarExpr;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override { result = Cell(exec).ToString(); }
    void AssignValueAsString(TzodExecution* exec, const UnicodeString& value) override { Cell(exec).SetString(value); }
    void Append(TzodExecution* exec, const UnicodeString& text);
};

class TBoolVarExpr : public TBaseTypeVarExpr {
    ZOD_CLASS(TBoolVarExpr, TBaseTypeVarExpr)
public:
    using TBaseTypeVarExpr::TBaseTypeVarExpr;
    bool EvalAsBoolean(TzodExecution* exec) override { return Cell(exec).ToBoolean(); }
    void AssignValueAsBoolean(TzodExecution* exec, bool value) override { Cell(exec).SetBoolean(value); }
};

class TObjectVarExpr : public TBaseTypeVarExpr {
    ZOD_CLASS(TObjectVarExpr, TBaseTypeVarExpr)
public:
    using TBaseTypeVarExpr::TBaseTypeVarExpr;
};

// ---------------------------------------------------------------------------
// Arithmetic. Integer arithmetic is 64-bit two's complement and wraps.

class TAddIntExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TAddIntExpr, TIntegerBinOpExpr)
public:
    using TIntegerBinOpExpr::TIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

class TSubIntExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TSubIntExpr, TIntegerBinOpExpr)
public:
    using TIntegerBinOpExpr::TIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

class TMultIntExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TMultIntExpr, TIntegerBinOpExpr)
public:
    using TIntegerBinOpExpr::TIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

// Integer operators that can fail keep a position for their error.
class TPosIntegerBinOpExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TPosIntegerBinOpExpr, TIntegerBinOpExpr)
public:
    TPosIntegerBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right)
        : TIntegerBinOpExpr(prog, pos, std::move(left), std::move(right)), FScriptPos(pos) {}
    TScriptPos GetScriptPos() override { return FScriptPos; }

protected:
    TScriptPos FScriptPos;
};

class TDivExpr : public TPosIntegerBinOpExpr {
    ZOD_CLASS(TDivExpr, TPosIntegerBinOpExpr)
public:
    using TPosIntegerBinOpExpr::TPosIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

class TModExpr : public TPosIntegerBinOpExpr {
    ZOD_CLASS(TModExpr, TPosIntegerBinOpExpr)
public:
    using TPosIntegerBinOpExpr::TPosIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

class TAddFloatExpr : public TFloatBinOpExpr {
    ZOD_CLASS(TAddFloatExpr, TFloatBinOpExpr)
public:
    using TFloatBinOpExpr::TFloatBinOpExpr;
    double EvalAsFloat(TzodExecution* exec) override { return Left->EvalAsFloat(exec) + Right->EvalAsFloat(exec); }
};

class TSubFloatExpr : public TFloatBinOpExpr {
    ZOD_CLASS(TSubFloatExpr, TFloatBinOpExpr)
public:
    using TFloatBinOpExpr::TFloatBinOpExpr;
    double EvalAsFloat(TzodExecution* exec) override { return Left->EvalAsFloat(exec) - Right->EvalAsFloat(exec); }
};

class TMultFloatExpr : public TFloatBinOpExpr {
    ZOD_CLASS(TMultFloatExpr, TFloatBinOpExpr)
public:
    using TFloatBinOpExpr::TFloatBinOpExpr;
    double EvalAsFloat(TzodExecution* exec) override { return Left->EvalAsFloat(exec) * Right->EvalAsFloat(exec); }
};

class TDivideExpr : public TFloatBinOpExpr {
    ZOD_CLASS(TDivideExpr, TFloatBinOpExpr)
public:
    using TFloatBinOpExpr::TFloatBinOpExpr;
    double EvalAsFloat(TzodExecution* exec) override { return Left->EvalAsFloat(exec) / Right->EvalAsFloat(exec); }
};

class TAddStrExpr : public TStringBinOpExpr {
    ZOD_CLASS(TAddStrExpr, TStringBinOpExpr)
public:
    using TStringBinOpExpr::TStringBinOpExpr;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
};

class TNegIntExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TNegIntExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        return static_cast<int64_t>(0 - static_cast<uint64_t>(Expr->EvalAsInteger(exec)));
    }
};

class TNegFloatExpr : public TUnaryOpFloatExpr {
    ZOD_CLASS(TNegFloatExpr, TUnaryOpFloatExpr)
public:
    using TUnaryOpFloatExpr::TUnaryOpFloatExpr;
    double EvalAsFloat(TzodExecution* exec) override { return -Expr->EvalAsFloat(exec); }
};

// ---------------------------------------------------------------------------
// Assignments

class TAssignExpr : public TNoResultExpr {
    ZOD_CLASS(TAssignExpr, TNoResultExpr)
public:
    TAssignExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                RefPtr<TTypedExpr> right);

    void EvalNoResult(TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override {
        return i == 0 ? static_cast<TExprBase*>(Left.get()) : static_cast<TExprBase*>(Right.get());
    }
    int32_t GetSubExprCount() override { return 2; }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
    virtual void TypeCheckAssign(TzodProgram* prog, TzodExecution* exec);

    RefPtr<TDataExpr> Left;
    RefPtr<TTypedExpr> Right;
};

class TAssignConstExpr : public TAssignExpr {
    ZOD_CLASS(TAssignConstExpr, TAssignExpr)
public:
    using TAssignExpr::TAssignExpr;
    virtual Variant RightValue() = 0;
};

class TAssignConstToIntegerVarExpr : public TAssignConstExpr {
    ZOD_CLASS(TAssignConstToIntegerVarExpr, TAssignConstExpr)
public:
    TAssignConstToIntegerVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                 RefPtr<TDataExpr> left, int64_t value)
        : TAssignConstExpr(prog, pos, exec, std::move(left), nullptr), Value(value) {}
    void EvalNoResult(TzodExecution* exec) override { Left->AssignValueAsInteger(exec, Value); }
    Variant RightValue() override { return Value; }
    int64_t Value;
};

class TAssignConstToStringVarExpr : public TAssignConstExpr {
    ZOD_CLASS(TAssignConstToStringVarExpr, TAssignConstExpr)
public:
    TAssignConstToStringVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                RefPtr<TDataExpr> left, const UnicodeString& value)
        : TAssignConstExpr(prog, pos, exec, std::move(left), nullptr), Value(value) {}
    void EvalNoResult(TzodExecution* exec) override { Left->AssignValueAsString(exec, Value); }
    Variant RightValue() override { return Value; }
    UnicodeString Value;
};

class TAssignConstToFloatVarExpr : public TAssignConstExpr {
    ZOD_CLASS(TAssignConstToFloatVarExpr, TAssignConstExpr)
public:
    TAssignConstToFloatVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                               RefPtr<TDataExpr> left, double value)
        : TAssignConstExpr(prog, pos, exec, std::move(left), nullptr), Value(value) {}
    void EvalNoResult(TzodExecution* exec) override { Left->AssignValueAsFloat(exec, Value); }
    Variant RightValue() override { return Value; }
    double Value;
};

class TAssignConstToBoolVarExpr : public TAssignConstExpr {
    ZOD_CLASS(TAssignConstToBoolVarExpr, TAssignConstExpr)
public:
    TAssignConstToBoolVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                              RefPtr<TDataExpr> left, bool value)
        : TAssignConstExpr(prog, pos, exec, std::move(left), nullptr), Value(value) {}
    void EvalNoResult(TzodExecution* exec) override { Left->AssignValueAsBoolean(exec, Value); }
    Variant RightValue() override { return Value; }
    bool Value;
};

class TOpAssignExpr : public TAssignExpr {
    ZOD_CLASS(TOpAssignExpr, TAssignExpr)
public:
    using TAssignExpr::TAssignExpr;
    void TypeCheckAssign(TzodProgram*, TzodExecution*) override {}
};

class TPlusAssignExpr : public TOpAssignExpr {
    ZOD_CLASS(TPlusAssignExpr, TOpAssignExpr)
public:
    using TOpAssignExpr::TOpAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};
class TPlusAssignIntExpr : public TPlusAssignExpr {
    ZOD_CLASS(TPlusAssignIntExpr, TPlusAssignExpr)
public:
    using TPlusAssignExpr::TPlusAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};
class TPlusAssignFloatExpr : public TPlusAssignExpr {
    ZOD_CLASS(TPlusAssignFloatExpr, TPlusAssignExpr)
public:
    using TPlusAssignExpr::TPlusAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};
class TPlusAssignStrExpr : public TPlusAssignExpr {
    ZOD_CLASS(TPlusAssignStrExpr, TPlusAssignExpr)
public:
    using TPlusAssignExpr::TPlusAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

class TMinusAssignExpr : public TOpAssignExpr {
    ZOD_CLASS(TMinusAssignExpr, TOpAssignExpr)
public:
    using TOpAssignExpr::TOpAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};
class TMinusAssignIntExpr : public TMinusAssignExpr {
    ZOD_CLASS(TMinusAssignIntExpr, TMinusAssignExpr)
public:
    using TMinusAssignExpr::TMinusAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};
class TMinusAssignFloatExpr : public TMinusAssignExpr {
    ZOD_CLASS(TMinusAssignFloatExpr, TMinusAssignExpr)
public:
    using TMinusAssignExpr::TMinusAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

class TMultAssignExpr : public TOpAssignExpr {
    ZOD_CLASS(TMultAssignExpr, TOpAssignExpr)
public:
    using TOpAssignExpr::TOpAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};
class TMultAssignIntExpr : public TMultAssignExpr {
    ZOD_CLASS(TMultAssignIntExpr, TMultAssignExpr)
public:
    using TMultAssignExpr::TMultAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};
class TMultAssignFloatExpr : public TMultAssignExpr {
    ZOD_CLASS(TMultAssignFloatExpr, TMultAssignExpr)
public:
    using TMultAssignExpr::TMultAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

class TDivideAssignExpr : public TOpAssignExpr {
    ZOD_CLASS(TDivideAssignExpr, TOpAssignExpr)
public:
    using TOpAssignExpr::TOpAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

// In-place forms left by the optimiser.
class TIncIntVarExpr : public TAssignExpr {
    ZOD_CLASS(TIncIntVarExpr, TAssignExpr)
public:
    using TAssignExpr::TAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

class TAppendStringVarExpr : public TAssignExpr {
    ZOD_CLASS(TAppendStringVarExpr, TAssignExpr)
public:
    using TAssignExpr::TAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

// ---------------------------------------------------------------------------
// Blocks: statements stepped one by one (stop requests, debugger), ending
// early when a break, continue or exit is pending.

class TBlockExpr : public TBlockExprBase {
    ZOD_CLASS(TBlockExpr, TBlockExprBase)
public:
    using TBlockExprBase::TBlockExprBase;
    void EvalNoResult(TzodExecution* exec) override;
};

} // namespace zod
