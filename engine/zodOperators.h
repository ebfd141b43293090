// The operator table: per token, the operand type pairs an operator accepts
// and what carries it out (a node class, a compound-assignment class or a
// function). The compiler searches it for two-operand operators.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "zodExprsOperators.h"
#include "zodSymbols.h"
#include "zodTokenizer.h"

namespace zod {

struct TRegisteredOperator {
    TOperatorSymbol* Operator = nullptr;
    TTypeSymbol* LeftType = nullptr;
    TTypeSymbol* RightType = nullptr;
    // The table created the symbol and releases it.
    bool Owned = false;
};

// Creates a compound-assignment node of any class through its constructor.
template <class T>
RefPtr<TProgramExpr> CreateAssignOp(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                    RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right) {
    return MakeRef<T>(prog, pos, exec, std::move(left), std::move(right));
}

// Filled once (built-in operators, then host units), read-only while
// compiling, so compilations may share it.
class TOperators : public TObject {
    ZOD_CLASS(TOperators, TObject)
public:
    TOperators() = default;
    TOperators(const TOperators&) = delete;
    TOperators& operator=(const TOperators&) = delete;
    ~TOperators() override;

    // The new entry, valid until the next entry of the token is added.
    TRegisteredOperator& AddEntry(TTokenType token, TTypeSymbol* leftType, TTypeSymbol* rightType);
    TOperatorSymbol* RegisterOperator(TTokenType token, TBinaryOpExprClass exprClass, TTypeSymbol* leftType,
                                      TTypeSymbol* rightType);
    TOperatorSymbol* RegisterAssignOperator(TTokenType token, TAssignExprClass exprClass, TTypeSymbol* leftType,
                                            TTypeSymbol* rightType);
    TOperatorSymbol* RegisterFunctionOperator(TTokenType token, TFuncSymbol* func, TTypeSymbol* leftType,
                                              TTypeSymbol* rightType);
    // Enters a symbol that its declaring unit keeps owning.
    void RegisterOperatorSymbol(TOperatorSymbol* op);

    // Calls back, in registration order, for the entries whose operand types
    // the given types are of; true when a callback answered true.
    bool EnumerateOperatorsFor(TTokenType token, const TTypeSymbol* leftType, const TTypeSymbol* rightType,
                               const TOperatorCallback& callback) const;

    int32_t Count() const noexcept { return count_; }
    const std::vector<TRegisteredOperator>& Row(TTokenType token) const { return rows_[token]; }

private:
    TOperatorSymbol* NewOwnedOperator(TTokenType token, TTypeSymbol* leftType, TTypeSymbol* rightType);

    std::array<std::vector<TRegisteredOperator>, TokenTypeCount> rows_;
    int32_t count_ = 0;
};

} // namespace zod
