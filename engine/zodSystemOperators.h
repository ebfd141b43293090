// The built-in operators of the base types, and how the compiler picks an
// operator for a token and two operand types and builds its node.
#pragma once

#include <functional>

#include "zodOperators.h"
#include "zodUnitSymbols.h"

namespace zod {

// The operator table of a system symbol table, filled with the operators of
// Integer, Float, Boolean, String, Variant and TClass (rows whose types the
// table lacks are left out).
class TSystemOperators : public TOperators {
    ZOD_CLASS(TSystemOperators, TOperators)
public:
    explicit TSystemOperators(TSystemSymbolTable* table);
};

// Searches script operators in scope, then the operator table: an entry for
// exactly the operand types wins, otherwise the first compatible one. One
// per compiler, reused for every search.
class TOperatorResolver {
public:
    TOperatorSymbol* FindOperator(TSymbolTable* scope, const TOperators* operators, TTokenType token,
                                  TTypeSymbol* leftType, TTypeSymbol* rightType);

    TTypeSymbol* LeftType = nullptr;
    TTypeSymbol* RightType = nullptr;
    TOperatorSymbol* Best = nullptr;

private:
    bool Accept(TOperatorSymbol* op);
};

// What the compiler lends to build operator nodes for the program being
// compiled.
struct TOperatorExprFactory {
    // Builds the call of an operator implemented by a function (a method is
    // called on the left operand); nil when the call cannot be built.
    using TCallBuilder = std::function<RefPtr<TTypedExpr>(TOperatorSymbol* op, const TScriptPos& pos,
                                                          RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right)>;

    TzodProgram* Prog = nullptr;          // its current table is the scope of script operators
    const TOperators* Operators = nullptr; // the system table's
    TzodExecution* CompileExecution = nullptr;
    TOperatorResolver* Resolver = nullptr;
    // coOptimize is set: new nodes are optimised while no error is reported.
    bool Optimize = true;
    TCallBuilder CreateCall;

    TOperatorSymbol* FindOperator(TTokenType token, TTypeSymbol* leftType, TTypeSymbol* rightType) const;
    // The node, or nil when no operator applies (the caller reports it).
    // The operands move into the node; they stay with the caller when nil
    // comes back.
    RefPtr<TTypedExpr> CreateOperatorExpr(TTokenType token, const TScriptPos& pos, RefPtr<TTypedExpr>& left,
                                          RefPtr<TTypedExpr>& right) const;
    // The compound-assignment node, or nil (operands as above); not
    // optimised here.
    RefPtr<TProgramExpr> CreateCompoundAssignExpr(TTokenType token, const TScriptPos& pos, RefPtr<TDataExpr>& variable,
                                                  RefPtr<TTypedExpr>& value) const;
};

} // namespace zod
