// Bases of the unary and binary operator nodes. A concrete operator only
// implements the typed evaluator of its base; the base derives the others
// and folds constant operands.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "zodExprs.h"

namespace zod {

class TUnaryOpExpr : public TTypedExpr {
    ZOD_CLASS(TUnaryOpExpr, TTypedExpr)
public:
    TUnaryOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr);

    TExprBase* GetSubExpr(int32_t) override { return Expr.get(); }
    int32_t GetSubExprCount() override { return 1; }
    bool IsConstant() override { return Expr && Expr->IsConstant(); }

    RefPtr<TTypedExpr> Expr;

protected:
    ~TUnaryOpExpr() override = default;
};

class TUnaryOpBoolExpr : public TUnaryOpExpr {
    ZOD_CLASS(TUnaryOpBoolExpr, TUnaryOpExpr)
public:
    TUnaryOpBoolExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr);
    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsBoolean(exec); }
    bool EvalAsBoolean(TzodExecution* exec) override = 0;
};

class TUnaryOpIntExpr : public TUnaryOpExpr {
    ZOD_CLASS(TUnaryOpIntExpr, TUnaryOpExpr)
public:
    TUnaryOpIntExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr);
    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsInteger(exec); }
    int64_t EvalAsInteger(TzodExecution* exec) override = 0;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

class TUnaryOpFloatExpr : public TUnaryOpExpr {
    ZOD_CLASS(TUnaryOpFloatExpr, TUnaryOpExpr)
public:
    TUnaryOpFloatExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr);
    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsFloat(exec); }
    double EvalAsFloat(TzodExecution* exec) override = 0;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

class TUnaryOpStringExpr : public TUnaryOpExpr {
    ZOD_CLASS(TUnaryOpStringExpr, TUnaryOpExpr)
public:
    TUnaryOpStringExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr);
    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override = 0;
};

class TUnaryOpVariantExpr : public TUnaryOpExpr {
    ZOD_CLASS(TUnaryOpVariantExpr, TUnaryOpExpr)
public:
    TUnaryOpVariantExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr);
    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override = 0;
};

// ---------------------------------------------------------------------------

class TBinaryOpExpr : public TTypedExpr {
    ZOD_CLASS(TBinaryOpExpr, TTypedExpr)
public:
    TBinaryOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);

    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution*, Variant&) override { ZOD_ASSERT(false); }

    TExprBase* GetSubExpr(int32_t i) override { return i == 0 ? Left.get() : Right.get(); }
    int32_t GetSubExprCount() override { return 2; }
    bool IsConstant() override { return Left && Right && Left->IsConstant() && Right->IsConstant(); }

    void SwapArgs() { std::swap(Left, Right); }
    void OptimizeConstantOperands(TzodProgram* prog, TzodExecution* exec);

    RefPtr<TTypedExpr> Left;
    RefPtr<TTypedExpr> Right;

protected:
    ~TBinaryOpExpr() override = default;
};

class TVariantBinOpExpr : public TBinaryOpExpr {
    ZOD_CLASS(TVariantBinOpExpr, TBinaryOpExpr)
public:
    TVariantBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    void EvalAsVariant(TzodExecution* exec, Variant& result) override = 0;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

class TIntegerBinOpExpr;

// A tree of Integer +, -, *, div and mod (with negations, squares and
// power-of-two factors inside it) run as one sequence of steps with the
// value in a local, instead of a virtual call per node. Each step reads or
// evaluates exactly what its node would, when the node would: operands keep
// their order (the right one first where the node takes it first), values
// wrap as in the nodes, and a division by zero raises at its own node.
class TIntOperatorSteps {
public:
    // The steps of the tree at root; nil when the tree has too few operators
    // to gain from them.
    static std::unique_ptr<TIntOperatorSteps> Compile(TIntegerBinOpExpr* root);
    int64_t Run(TzodExecution* exec) const;

    enum TOp : uint8_t;
    struct TStep {
        TOp Op;
        int32_t Addr = 0;              // an operand: a variable of the running frame
        int64_t Value = 0;             // an operand: a constant
        TTypedExpr* Node = nullptr;    // an operand evaluated by its own node
        TIntegerBinOpExpr* Division = nullptr; // raises a division by zero
    };
    // Intermediate values kept while another operand is computed; an operand
    // that would need more is evaluated by its own node (and its own steps).
    static constexpr int32_t cMaxHeld = 8;

    // Stands for "no steps" in a node.
    static const TIntOperatorSteps cNone;

private:
    std::vector<TStep> FSteps;
};

class TIntegerBinOpExpr : public TBinaryOpExpr {
    ZOD_CLASS(TIntegerBinOpExpr, TBinaryOpExpr)
public:
    TIntegerBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsInteger(exec); }
    int64_t EvalAsInteger(TzodExecution* exec) override = 0;
    double EvalAsFloat(TzodExecution* exec) override { return static_cast<double>(EvalAsInteger(exec)); }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;

    // The steps the operators the steps know run in place of their own
    // evaluation; nil when the node is not the root of a tree that pays.
    [[gnu::always_inline]] const TIntOperatorSteps* StepsToRun() {
        const TIntOperatorSteps* s = FSteps.load(std::memory_order_acquire);
        if (s == &TIntOperatorSteps::cNone) return nullptr;
        return s ? s : PrepareSteps();
    }

protected:
    ~TIntegerBinOpExpr() override;

private:
    // Made when the node is first evaluated: the root of a tree comes first,
    // and the nodes inside it are evaluated by its steps from then on, so
    // only roots make steps. Any thread may make them; the first published
    // stays.
    const TIntOperatorSteps* PrepareSteps();

    std::atomic<const TIntOperatorSteps*> FSteps{nullptr};
};

class TStringBinOpExpr : public TBinaryOpExpr {
    ZOD_CLASS(TStringBinOpExpr, TBinaryOpExpr)
public:
    TStringBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override = 0;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

class TFloatBinOpExpr : public TBinaryOpExpr {
    ZOD_CLASS(TFloatBinOpExpr, TBinaryOpExpr)
public:
    TFloatBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsFloat(exec); }
    double EvalAsFloat(TzodExecution* exec) override = 0;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

class TBooleanBinOpExpr : public TBinaryOpExpr {
    ZOD_CLASS(TBooleanBinOpExpr, TBinaryOpExpr)
public:
    TBooleanBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsBoolean(exec); }
    bool EvalAsBoolean(TzodExecution* exec) override = 0;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// Creates an operator node of any class through its constructor.
template <class T>
RefPtr<TTypedExpr> CreateBinaryOp(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                  RefPtr<TTypedExpr> right) {
    return MakeRef<T>(prog, pos, std::move(left), std::move(right));
}
template <class T>
RefPtr<TTypedExpr> CreateUnaryOp(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr) {
    return MakeRef<T>(prog, pos, std::move(expr));
}
using TBinaryOpExprClass = RefPtr<TTypedExpr> (*)(TzodProgram*, const TScriptPos&, RefPtr<TTypedExpr>,
                                                  RefPtr<TTypedExpr>);
using TUnaryOpExprClass = RefPtr<TTypedExpr> (*)(TzodProgram*, const TScriptPos&, RefPtr<TTypedExpr>);

} // namespace zod
