// Functions implemented by the engine or the host: their symbols and
// bodies.
#pragma once

#include "zodExprs.h"

namespace zod {

// A function whose body is host code. Creating one declares its symbol in
// the given table (which owns the symbol); the symbol's executable is the
// function object.
class TInternalFunction : public TInterfacedSelfObject, public virtual IExecutable {
    ZOD_CLASS(TInternalFunction, TInterfacedSelfObject)
public:
    TInternalFunction(TSymbolTable* table, const UnicodeString& funcName, const TParamArray& params,
                      const UnicodeString& funcType, bool magic = false);

    void InitSymbol(TSymbol*, TzodCompileMessageList&) override {}
    void InitExpression(TExprBase*) override {}
    TExprBase* SubExpr(int32_t) override { return nullptr; }
    int32_t SubExprCount() override { return 0; }

    TFuncSymbol* FuncSymbol = nullptr; // owned by the table

protected:
    ~TInternalFunction() override = default;
};

// Bodies that evaluate their argument nodes themselves, without a frame.
class TInternalMagicFunction : public TInternalFunction {
    ZOD_CLASS(TInternalMagicFunction, TInternalFunction)
public:
    TInternalMagicFunction(TSymbolTable* table, const UnicodeString& funcName, const TParamArray& params,
                           const UnicodeString& funcType)
        : TInternalFunction(table, funcName, params, funcType, true) {}
};

class TInternalMagicProcedure : public TInternalMagicFunction {
    ZOD_CLASS(TInternalMagicProcedure, TInternalMagicFunction)
public:
    using TInternalMagicFunction::TInternalMagicFunction;
    virtual void DoEvalProc(const TExprBaseListExec& args) = 0;
};

// Symbol of a function with a magic body.
class TMagicFuncSymbol : public TFuncSymbol {
    ZOD_CLASS(TMagicFuncSymbol, TFuncSymbol)
public:
    using TFuncSymbol::TFuncSymbol;
    TInternalMagicFunction* InternalFunction = nullptr; // the executable
};

// Call of a magic procedure.
class TMagicProcedureExpr : public TFuncExprBase {
    ZOD_CLASS(TMagicProcedureExpr, TFuncExprBase)
public:
    TMagicProcedureExpr(TzodProgram* prog, const TScriptPos& pos, TMagicFuncSymbol* func)
        : TFuncExprBase(prog, pos, func), OnEval(static_cast<TInternalMagicProcedure*>(func->InternalFunction)) {}
    void EvalNoResult(TzodExecution* exec) override;
    void Eval(TzodExecution* exec, Variant&) override { EvalNoResult(exec); }

    TInternalMagicProcedure* OnEval;
};

} // namespace zod
