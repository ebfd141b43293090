// Exception nodes: raise, re-raise, try-except and try-finally. Script
// exceptions are script objects carried through the host by
// EScriptException; the execution keeps a stack of those being handled.
#pragma once

#include <vector>

#include "zodExprs.h"

namespace zod {

class TRaiseBaseExpr : public TNoResultExpr {
    ZOD_CLASS(TRaiseBaseExpr, TNoResultExpr)
public:
    using TNoResultExpr::TNoResultExpr;

protected:
    ~TRaiseBaseExpr() override = default;
};

// raise <object>
class TRaiseExpr : public TRaiseBaseExpr {
    ZOD_CLASS(TRaiseExpr, TRaiseBaseExpr)
public:
    TRaiseExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> exceptionExpr);

    void EvalNoResult(TzodExecution* exec) override;
    bool InterruptsFlow() override { return true; }
    TExprBase* GetSubExpr(int32_t) override { return ExceptionExpr.get(); }
    int32_t GetSubExprCount() override { return 1; }

    RefPtr<TTypedExpr> ExceptionExpr;
};

// A bare raise inside a handler: the enclosing try-except raises the error
// it handles again.
class TReraiseExpr : public TRaiseBaseExpr {
    ZOD_CLASS(TReraiseExpr, TRaiseBaseExpr)
public:
    explicit TReraiseExpr(const TScriptPos& pos) : TRaiseBaseExpr(pos) {}
    void EvalNoResult(TzodExecution* exec) override;
};

// A try block and its handler block; positioned at the try block.
class TExceptionExpr : public TNoResultExpr {
    ZOD_CLASS(TExceptionExpr, TNoResultExpr)
public:
    explicit TExceptionExpr(RefPtr<TProgramExpr> tryExpr);

    TScriptPos GetScriptPos() override { return TryExpr ? TryExpr->GetScriptPos() : FScriptPos; }
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 2; }

    RefPtr<TProgramExpr> TryExpr;
    RefPtr<TProgramExpr> HandlerExpr;

protected:
    ~TExceptionExpr() override = default;
};

// on E: T do <statement>
class TExceptDoExpr : public TNoResultExpr {
    ZOD_CLASS(TExceptDoExpr, TNoResultExpr)
public:
    // The table's parent is the program's current table, whose cells it
    // shares.
    TExceptDoExpr(TzodProgram* prog, const TScriptPos& pos);

    void EvalNoResult(TzodExecution* exec) override;
    // The first symbol of the table.
    TDataSymbol* GetExceptionVar() const;
    bool ReferencesVariable(TDataSymbol* sym) override;
    TExprBase* GetSubExpr(int32_t) override { return DoBlockExpr.get(); }
    int32_t GetSubExprCount() override { return 1; }

    RefPtr<TSymbolTable> Table;
    RefPtr<TProgramExpr> DoBlockExpr;
};

// try ... except [on-handlers] [else ...] end. Without on-handlers the
// handler block is the plain except part.
class TExceptExpr : public TExceptionExpr {
    ZOD_CLASS(TExceptExpr, TExceptionExpr)
public:
    using TExceptionExpr::TExceptionExpr;

    void EvalNoResult(TzodExecution* exec) override;
    // try, handler, the on-handlers in order, else.
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return GetDoExprCount() + 3; }

    void AddDoExpr(RefPtr<TExceptDoExpr> handler) { DoExprs.push_back(std::move(handler)); }
    int32_t GetDoExprCount() const { return static_cast<int32_t>(DoExprs.size()); }
    TExceptDoExpr* GetDoExpr(int32_t i) const { return DoExprs[static_cast<size_t>(i)].get(); }

    std::vector<RefPtr<TExceptDoExpr>> DoExprs;
    RefPtr<TProgramExpr> ElseExpr;

private:
    // Inside the handler of the error in flight.
    void HandleError(TzodExecution* exec);
};

// try ... finally ... end
class TFinallyExpr : public TExceptionExpr {
    ZOD_CLASS(TFinallyExpr, TExceptionExpr)
public:
    using TExceptionExpr::TExceptionExpr;
    void EvalNoResult(TzodExecution* exec) override;

private:
    void RunFinally(TzodExecution* exec, bool errorInFlight);
};

} // namespace zod
