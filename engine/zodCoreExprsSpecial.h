// Assert, swap, resource string and special nodes.
#pragma once

#include "zodExprs.h"
#include "zodExprsOperators.h"

namespace zod {

// Raises the script's assertion failure: "Assertion failed" with the
// position text of pos, then msg.
[[noreturn]] void RaiseAssertionFailed(TzodExecution* exec, TExprBase* expr, const UnicodeString& msg,
                                       const TScriptPos& pos);

class TAssertExpr : public TNoResultExpr {
    ZOD_CLASS(TAssertExpr, TNoResultExpr)
public:
    // message may be nil.
    TAssertExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> condition, RefPtr<TTypedExpr> message);
    void EvalNoResult(TzodExecution* exec) override;
    // A condition that is constantly True leaves no code.
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override { return i == 0 ? Cond.get() : Message.get(); }
    int32_t GetSubExprCount() override { return 2; }

    RefPtr<TTypedExpr> Cond;
    RefPtr<TTypedExpr> Message;
};

class TSwapExpr : public TNoResultExpr {
    ZOD_CLASS(TSwapExpr, TNoResultExpr)
public:
    TSwapExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TDataExpr> first, RefPtr<TDataExpr> second);
    void EvalNoResult(TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override {
        return i == 0 ? static_cast<TExprBase*>(First.get()) : static_cast<TExprBase*>(Second.get());
    }
    int32_t GetSubExprCount() override { return 2; }

    RefPtr<TDataExpr> First;
    RefPtr<TDataExpr> Second;
};

// Reads a resource string through the execution's localizer, anew at each
// evaluation.
class TResourceStringExpr : public TTypedExpr {
    ZOD_CLASS(TResourceStringExpr, TTypedExpr)
public:
    TResourceStringExpr(TzodProgram* prog, TResourceStringSymbol* sym, const TScriptPos& pos);
    TScriptPos GetScriptPos() override { return FScriptPos; }
    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;

    TResourceStringSymbol* ResSymbol; // not owned

private:
    TScriptPos FScriptPos;
};

// Tests answered by the running program: never folded while compiling.
class TSpecialUnaryBoolExpr : public TUnaryOpBoolExpr {
    ZOD_CLASS(TSpecialUnaryBoolExpr, TUnaryOpBoolExpr)
public:
    using TUnaryOpBoolExpr::TUnaryOpBoolExpr;
    bool IsConstant() override { return false; }
};

// The text is among the conditional defines the program was compiled with.
class TConditionalDefinedExpr : public TSpecialUnaryBoolExpr {
    ZOD_CLASS(TConditionalDefinedExpr, TSpecialUnaryBoolExpr)
public:
    using TSpecialUnaryBoolExpr::TSpecialUnaryBoolExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// The value is not an unassigned Variant.
class TDefinedExpr : public TSpecialUnaryBoolExpr {
    ZOD_CLASS(TDefinedExpr, TSpecialUnaryBoolExpr)
public:
    using TSpecialUnaryBoolExpr::TSpecialUnaryBoolExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// The text names a symbol of the running program (dotted names allowed).
class TDeclaredExpr : public TSpecialUnaryBoolExpr {
    ZOD_CLASS(TDeclaredExpr, TSpecialUnaryBoolExpr)
public:
    using TSpecialUnaryBoolExpr::TSpecialUnaryBoolExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
};

// A statement where an attached debugger can stop; does nothing else.
class TDebugBreakExpr : public TNoResultExpr {
    ZOD_CLASS(TDebugBreakExpr, TNoResultExpr)
public:
    using TNoResultExpr::TNoResultExpr;
    void EvalNoResult(TzodExecution*) override {}
};

// A statement read where the name reader answers a value (Assert, Swap,
// Include, Exclude, DebugBreak used as instructions): untyped, it runs the
// statement.
class TSpecialStatementExpr : public TTypedExpr {
    ZOD_CLASS(TSpecialStatementExpr, TTypedExpr)
public:
    explicit TSpecialStatementExpr(RefPtr<TProgramExpr> statement) : Statement(std::move(statement)) {}
    TScriptPos GetScriptPos() override { return Statement->GetScriptPos(); }
    void Eval(TzodExecution* exec, Variant&) override { Statement->EvalNoResult(exec); }
    void EvalNoResult(TzodExecution* exec) override { Statement->EvalNoResult(exec); }
    bool InterruptsFlow() override { return Statement->InterruptsFlow(); }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override {
        Statement = Statement->Optimize(prog, exec);
        return RefPtr<TProgramExpr>::Share(this);
    }
    TExprBase* GetSubExpr(int32_t) override { return Statement.get(); }
    int32_t GetSubExprCount() override { return 1; }

    RefPtr<TProgramExpr> Statement;
};

// The symbol of a possibly dotted name: through units, members of
// structured types and the visible helpers of types; nil when none.
TSymbol* FindQualifiedSymbol(TSymbolTable* table, const UnicodeString& name);

} // namespace zod
