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

// A long operator chain cut into segments: each segment but the last ends
// in a store of its value into a temporary of the current frame, which the
// next segment starts from; the last segment is the value. Evaluation,
// optimisation and release walk one segment at a time, so the length of a
// chain never reaches the depth of the C++ stack.
class TSegmentedExpr : public TTypedExpr {
    ZOD_CLASS(TSegmentedExpr, TTypedExpr)
public:
    TSegmentedExpr() = default;

    void AddStore(RefPtr<TProgramExpr> store, RefPtr<TDataSymbol> temp);
    void SetLast(RefPtr<TTypedExpr> last);

    TScriptPos GetScriptPos() override { return Last ? Last->GetScriptPos() : NullScriptPos; }
    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalNoResult(TzodExecution* exec) override;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    bool EvalAsBoolean(TzodExecution* exec) override;
    double EvalAsFloat(TzodExecution* exec) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
    void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) override;
    void EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) override;
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return static_cast<int32_t>(Stores.size()) + 1; }

    std::vector<RefPtr<TProgramExpr>> Stores;
    RefPtr<TTypedExpr> Last;

private:
    void RunStores(TzodExecution* exec) {
        for (auto& store : Stores) store->EvalNoResult(exec);
    }
    // Nameless and in no table: the node keeps them.
    std::vector<RefPtr<TDataSymbol>> Temps;
};

// The symbol of a possibly dotted name: through units, members of
// structured types and the visible helpers of types; nil when none.
TSymbol* FindQualifiedSymbol(TSymbolTable* table, const UnicodeString& name);

} // namespace zod
