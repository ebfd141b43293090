// Print and PrintLn: append text to the execution's result.
#pragma once

#include "zodFunctions.h"

namespace zod {

class TPrintFunction : public TInternalMagicProcedure {
    ZOD_CLASS(TPrintFunction, TInternalMagicProcedure)
public:
    void DoEvalProc(const TExprBaseListExec& args) override;

protected:
    void Append(const TExprBaseListExec& args);
};

class TPrintLnFunction : public TPrintFunction {
    ZOD_CLASS(TPrintLnFunction, TPrintFunction)
public:
    void DoEvalProc(const TExprBaseListExec& args) override;
};

// Declares both in table.
void AddPrintFunctions(TSymbolTable* table);

} // namespace zod
