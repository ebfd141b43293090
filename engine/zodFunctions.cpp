#include "zodFunctions.h"

namespace zod {

TInternalFunction::TInternalFunction(TSymbolTable* table, const UnicodeString& funcName, const TParamArray& params,
                                     const UnicodeString& funcType, bool magic) {
    RefPtr<TFuncSymbol> sym;
    if (magic) {
        auto magic = TFuncSymbol::CreateFromSpec<TMagicFuncSymbol>(table, funcName, params, funcType);
        magic->InternalFunction = static_cast<TInternalMagicFunction*>(this);
        sym = std::move(magic);
    } else {
        sym = TFuncSymbol::CreateFromSpec(table, funcName, params, funcType);
    }
    // The symbol holds the body; the body points back without a count.
    sym->Executable = RefPtr<IExecutable>::Share(this);
    FuncSymbol = sym.get();
    table->AddSymbol(sym.detach());
}

void TMagicProcedureExpr::EvalNoResult(TzodExecution* exec) {
    TExprBaseListExec list;
    list.List = &Args;
    list.Execution = exec;
    OnEval->DoEvalProc(list);
}

} // namespace zod
