/*
 * Fills and searches a per-token table of operand type pairs. The Register methods that take a
 * class or function build a symbol through NewOwnedOperator and then set what carries it out;
 * RegisterOperatorSymbol enters an existing symbol instead. Both paths go through AddEntry, and
 * EnumerateOperatorsFor walks the rows it fills.
 */
#include "zodOperators.h"

namespace zod {

TOperators::~TOperators() {
    for (auto& row : rows_)
        for (TRegisteredOperator& r : row)
            if (r.Owned) {
                // Adopt takes over the reference that NewOwnedOperator detached, and the end of
                // the block releases it. Entries from RegisterOperatorSymbol have Owned false and
                // are left alone.
                RefPtr<TOperatorSymbol> owned = RefPtr<TOperatorSymbol>::Adopt(r.Operator);
                r.Operator = nullptr;
            }
}

TRegisteredOperator& TOperators::AddEntry(TTokenType token, TTypeSymbol* leftType, TTypeSymbol* rightType) {
    std::vector<TRegisteredOperator>& row = rows_[token];
    row.push_back(TRegisteredOperator{nullptr, leftType, rightType, false});
    ++count_;
    return row.back();
}

TOperatorSymbol* TOperators::NewOwnedOperator(TTokenType token, TTypeSymbol* leftType, TTypeSymbol* rightType) {
    // The table keeps the creator's reference.
    TOperatorSymbol* op = MakeRef<TOperatorSymbol>(token).detach();
    op->AddParam(leftType);
    op->AddParam(rightType);
    TRegisteredOperator& entry = AddEntry(token, leftType, rightType);
    entry.Operator = op;
    entry.Owned = true;
    return op;
}

TOperatorSymbol* TOperators::RegisterOperator(TTokenType token, TBinaryOpExprClass exprClass, TTypeSymbol* leftType,
                                              TTypeSymbol* rightType) {
    ZOD_ASSERT(exprClass);
    TOperatorSymbol* op = NewOwnedOperator(token, leftType, rightType);
    op->BinExprClass = exprClass;
    return op;
}

TOperatorSymbol* TOperators::RegisterAssignOperator(TTokenType token, TAssignExprClass exprClass,
                                                    TTypeSymbol* leftType, TTypeSymbol* rightType) {
    ZOD_ASSERT(exprClass);
    TOperatorSymbol* op = NewOwnedOperator(token, leftType, rightType);
    op->AssignExprClass = exprClass;
    return op;
}

TOperatorSymbol* TOperators::RegisterFunctionOperator(TTokenType token, TFuncSymbol* func, TTypeSymbol* leftType,
                                                      TTypeSymbol* rightType) {
    ZOD_ASSERT(func);
    TOperatorSymbol* op = NewOwnedOperator(token, leftType, rightType);
    op->ImplementingSym = func;
    op->Typ = func->Typ;
    return op;
}

void TOperators::RegisterOperatorSymbol(TOperatorSymbol* op) {
    // The first two parameters become the lookup types, hence at least two.
    ZOD_ASSERT(op && op->Params.size() >= 2);
    TRegisteredOperator& entry = AddEntry(op->OpToken, op->Params[0], op->Params[1]);
    entry.Operator = op;
}

static bool operandMatches(const TTypeSymbol* given, const TTypeSymbol* operand) {
    // A null given type matches only an entry whose operand type is null too; the check before
    // IsOfType keeps it from being called on null.
    return given == operand || (given && given->IsOfType(operand));
}

bool TOperators::EnumerateOperatorsFor(TTokenType token, const TTypeSymbol* leftType, const TTypeSymbol* rightType,
                                       const TOperatorCallback& callback) const {
    // Operand types are tested before the callback, so it sees only fitting entries; a false
    // answer lets the next one be offered.
    for (const TRegisteredOperator& r : rows_[token])
        if (operandMatches(leftType, r.LeftType) && operandMatches(rightType, r.RightType) && callback(r.Operator))
            return true;
    return false;
}

} // namespace zod
