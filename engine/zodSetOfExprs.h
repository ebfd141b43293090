// Set nodes: Include, Exclude and the "in" test. A set is (count div 64) + 1
// cells of 64 bits; element v is bit (v - low) mod 64 of cell (v - low) div
// 64. Values outside the set's range are ignored by Include and Exclude and
// are never in a set.
#pragma once

#include "zodExprsOperators.h"

namespace zod {

class TSetOfFunctionExpr : public TNoResultExpr {
    ZOD_CLASS(TSetOfFunctionExpr, TNoResultExpr)
public:
    TSetOfFunctionExpr(TzodProgram* prog, RefPtr<TDataExpr> setExpr, RefPtr<TTypedExpr> elemExpr,
                       const TScriptPos& pos);

    void EvalNoResult(TzodExecution* exec) override;
    virtual void ApplyToCell(IDataContext* context, int64_t value) = 0;

    TExprBase* GetSubExpr(int32_t i) override {
        return i == 0 ? static_cast<TExprBase*>(SetExpr.get()) : static_cast<TExprBase*>(ElemExpr.get());
    }
    int32_t GetSubExprCount() override { return 2; }

    RefPtr<TDataExpr> SetExpr;
    RefPtr<TTypedExpr> ElemExpr;
    TSetOfSymbol* SetType; // not owned
};

class TSetOfIncludeExpr : public TSetOfFunctionExpr {
    ZOD_CLASS(TSetOfIncludeExpr, TSetOfFunctionExpr)
public:
    using TSetOfFunctionExpr::TSetOfFunctionExpr;
    void ApplyToCell(IDataContext* context, int64_t value) override;
};

class TSetOfExcludeExpr : public TSetOfFunctionExpr {
    ZOD_CLASS(TSetOfExcludeExpr, TSetOfFunctionExpr)
public:
    using TSetOfFunctionExpr::TSetOfFunctionExpr;
    void ApplyToCell(IDataContext* context, int64_t value) override;
};

// Left is the element, Right the set.
class TSetOfInExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TSetOfInExpr, TBooleanBinOpExpr)
public:
    TSetOfInExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> elemExpr, RefPtr<TTypedExpr> setExpr);
    // The small form for sets of at most 32 elements.
    static RefPtr<TSetOfInExpr> CreateOptimal(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> elemExpr,
                                              RefPtr<TTypedExpr> setExpr);

    bool EvalAsBoolean(TzodExecution* exec) override;
    // v - low as an offset into the set, or -1 outside its range.
    int64_t ElementOffset(TzodExecution* exec);

    TSetOfSymbol* SetType; // not owned
};

// The whole set is held in the low bits of its first cell.
class TSetOfSmallInExpr : public TSetOfInExpr {
    ZOD_CLASS(TSetOfSmallInExpr, TSetOfInExpr)
public:
    using TSetOfInExpr::TSetOfInExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

} // namespace zod
