/*
 * Appends the argument of Print and PrintLn to the result of the running program, PrintLn adding a
 * line break, and registers both procedures in a symbol table.
 */
#include "zodResultFunctions.h"

#include "zodConstExprs.h"
#include "zodCoreExprs.h"

namespace zod {

void TPrintFunction::Append(const TExprBaseListExec& args) {
    // The execution must be a TzodProgramExecution, as the cast is unchecked.
    TzodResult* result = static_cast<TzodProgramExecution*>(args.Execution)->Result();
    TExprBase* arg = args.ExprBase(0);
    // Two common arguments take a shortcut: a constant's text is passed directly, and an integer
    // variable goes to AddInteger without a string being made here.
    if (arg->IsExactly<TConstStringExpr>()) {
        result->AddString(static_cast<TConstStringExpr*>(arg)->Value);
    } else if (arg->IsExactly<TIntVarExpr>()) {
        result->AddInteger(arg->EvalAsInteger(args.Execution));
    } else {
        result->AddString(arg->EvalAsStringValue(args.Execution));
    }
}

void TPrintFunction::DoEvalProc(const TExprBaseListExec& args) { Append(args); }

void TPrintLnFunction::DoEvalProc(const TExprBaseListExec& args) {
    Append(args);
    static_cast<TzodProgramExecution*>(args.Execution)->Result()->AddCRLF();
}

void AddPrintFunctions(TSymbolTable* table) {
    TInternalFunction::Create<TPrintFunction>(table, u"Print", {u"s", u"Variant"}, UnicodeString());
    TInternalFunction::Create<TPrintLnFunction>(table, u"PrintLn", {u"s", u"Variant"}, UnicodeString());
}

void TzodDefaultResultType::AddResultSymbols(TSymbolTable* table) { AddPrintFunctions(table); }

} // namespace zod
