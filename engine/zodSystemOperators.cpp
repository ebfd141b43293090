/*
 * Fills the table of built-in operators and turns a token plus two operands into an expression
 * node. The TSystemOperators constructor registers a node class for each token and operand pair,
 * and TOperatorResolver searches those rows after the script operators in scope.
 * TOperatorExprFactory asks a resolver for the operator, then moves the operands into the node
 * class it names or into a call built by CreateCall. An exact match goes by pointer, so table and
 * expressions must share their type symbols.
 */
#include "zodSystemOperators.h"

#include <initializer_list>
#include <utility>

#include "zodCoreExprs.h"
#include "zodRelExprs.h"

namespace zod {

namespace {
using TTypePair = std::pair<TTypeSymbol*, TTypeSymbol*>;
} // namespace

// For plus, minus, times and the comparisons, the Integer, Float and Variant rows cover all nine
// pairings of those types, none listed twice under a token. New rows should keep that, or search
// order decides between two exact entries.
TSystemOperators::TSystemOperators(TSystemSymbolTable* table) {
    TTypeSymbol* I = table->TypInteger;
    TTypeSymbol* F = table->TypFloat;
    TTypeSymbol* B = table->TypBoolean;
    TTypeSymbol* S = table->TypString;
    TTypeSymbol* V = table->TypVariant;
    TTypeSymbol* C = table->TypClass;

    auto ops = [&](TTokenType token, TBinaryOpExprClass exprClass, std::initializer_list<TTypePair> pairs) {
        for (const TTypePair& p : pairs)
            if (p.first && p.second) RegisterOperator(token, exprClass, p.first, p.second);
    };
    auto assignOps = [&](TTokenType token, TAssignExprClass exprClass, std::initializer_list<TTypePair> pairs) {
        for (const TTypePair& p : pairs)
            if (p.first && p.second) RegisterAssignOperator(token, exprClass, p.first, p.second);
    };
    // Float with Variant goes to the Float node in arithmetic, whereas Integer with Variant is
    // left to variantPairs, so 2.5 + v and 2 + v on a Variant v pick different node classes.
    const std::initializer_list<TTypePair> floatPairs = {{I, F}, {F, I}, {F, F}, {F, V}, {V, F}};
    // Comparisons split differently from arithmetic: Float against Variant is absent here and sits
    // in variantRelPairs, which picks the Variant node.
    const std::initializer_list<TTypePair> floatRelPairs = {{F, F}, {F, I}, {I, F}};
    const std::initializer_list<TTypePair> stringPairs = {{S, S}, {S, V}, {V, S}};
    const std::initializer_list<TTypePair> variantRelPairs = {{V, V}, {F, V}, {I, V}, {V, I}, {V, F}};

    const std::initializer_list<TTypePair> variantPairs = {{I, V}, {V, I}, {V, V}};
    const std::initializer_list<TTypePair> boolPairs = {{B, B}, {B, V}, {V, B}};
    const std::initializer_list<TTypePair> intPairs = {{I, I}, {I, V}, {V, I}};
    // Adds the pair of two Variants for operators with a single node class: div, mod and the
    // shifts. Float is in no pair, so a Float operand has no exact row there.
    const std::initializer_list<TTypePair> intDivPairs = {{I, I}, {I, V}, {V, I}, {V, V}};

    ops(ttPLUS, &CreateBinaryOp<TAddIntExpr>, {{I, I}});
    ops(ttPLUS, &CreateBinaryOp<TAddStrExpr>, stringPairs);
    ops(ttPLUS, &CreateBinaryOp<TAddFloatExpr>, floatPairs);
    ops(ttPLUS, &CreateBinaryOp<TAddVariantExpr>, variantPairs);
    ops(ttMINUS, &CreateBinaryOp<TSubIntExpr>, {{I, I}});
    ops(ttMINUS, &CreateBinaryOp<TSubFloatExpr>, floatPairs);
    ops(ttMINUS, &CreateBinaryOp<TSubVariantExpr>, variantPairs);
    ops(ttTIMES, &CreateBinaryOp<TMultIntExpr>, {{I, I}});
    ops(ttTIMES, &CreateBinaryOp<TMultFloatExpr>, floatPairs);
    ops(ttTIMES, &CreateBinaryOp<TMultVariantExpr>, variantPairs);
    // "/" always divides as floats.
    ops(ttDIVIDE, &CreateBinaryOp<TDivideExpr>,
        {{I, I}, {I, F}, {F, I}, {F, F}, {I, V}, {F, V}, {V, I}, {V, F}, {V, V}});
    ops(ttDIV, &CreateBinaryOp<TDivExpr>, intDivPairs);
    ops(ttMOD, &CreateBinaryOp<TModExpr>, intDivPairs);
    ops(ttOR, &CreateBinaryOp<TBoolOrExpr>, boolPairs);
    ops(ttOR, &CreateBinaryOp<TIntOrExpr>, intPairs);
    ops(ttOR, &CreateBinaryOp<TVariantOrExpr>, {{V, V}});
    ops(ttAND, &CreateBinaryOp<TBoolAndExpr>, boolPairs);
    ops(ttAND, &CreateBinaryOp<TIntAndExpr>, intPairs);
    ops(ttAND, &CreateBinaryOp<TVariantAndExpr>, {{V, V}});
    ops(ttXOR, &CreateBinaryOp<TBoolXorExpr>, boolPairs);
    ops(ttXOR, &CreateBinaryOp<TIntXorExpr>, intPairs);
    ops(ttXOR, &CreateBinaryOp<TVariantXorExpr>, {{V, V}});
    // No Variant node is registered for implies, so two Variants share the Boolean one, unlike
    // with or, and and xor.
    ops(ttIMPLIES, &CreateBinaryOp<TBoolImpliesExpr>, {{B, B}, {V, B}, {B, V}, {V, V}});
    ops(ttSHL, &CreateBinaryOp<TShlExpr>, intDivPairs);
    ops(ttSHR, &CreateBinaryOp<TShrExpr>, intDivPairs);
    ops(ttSAR, &CreateBinaryOp<TSarExpr>, intDivPairs);

    // The Boolean rows come before the numeric and string ones; Booleans
    // are not ordered.
    ops(ttEQ, &CreateBinaryOp<TRelEqualBoolExpr>, {{B, B}, {V, B}, {B, V}});
    ops(ttNOTEQ, &CreateBinaryOp<TRelNotEqualBoolExpr>, {{B, B}, {B, V}, {V, B}});

    ops(ttEQ, &CreateBinaryOp<TRelEqualIntExpr>, {{I, I}});
    ops(ttEQ, &CreateBinaryOp<TRelEqualFloatExpr>, floatRelPairs);
    ops(ttEQ, &CreateBinaryOp<TRelEqualStringExpr>, stringPairs);
    ops(ttEQ, &CreateBinaryOp<TRelEqualVariantExpr>, variantRelPairs);
    ops(ttNOTEQ, &CreateBinaryOp<TRelNotEqualIntExpr>, {{I, I}});
    ops(ttNOTEQ, &CreateBinaryOp<TRelNotEqualFloatExpr>, floatRelPairs);
    ops(ttNOTEQ, &CreateBinaryOp<TRelNotEqualStringExpr>, stringPairs);
    ops(ttNOTEQ, &CreateBinaryOp<TRelNotEqualVariantExpr>, variantRelPairs);
    // The four ordering tokens reuse the pair lists of equality, so a change to floatRelPairs or
    // variantRelPairs reaches all six comparison tokens.
    ops(ttLESS, &CreateBinaryOp<TRelLessIntExpr>, {{I, I}});
    ops(ttLESS, &CreateBinaryOp<TRelLessFloatExpr>, floatRelPairs);
    ops(ttLESS, &CreateBinaryOp<TRelLessStringExpr>, stringPairs);
    ops(ttLESS, &CreateBinaryOp<TRelLessVariantExpr>, variantRelPairs);
    ops(ttLESSEQ, &CreateBinaryOp<TRelLessEqualIntExpr>, {{I, I}});
    ops(ttLESSEQ, &CreateBinaryOp<TRelLessEqualFloatExpr>, floatRelPairs);
    ops(ttLESSEQ, &CreateBinaryOp<TRelLessEqualStringExpr>, stringPairs);
    ops(ttLESSEQ, &CreateBinaryOp<TRelLessEqualVariantExpr>, variantRelPairs);
    ops(ttGTR, &CreateBinaryOp<TRelGreaterIntExpr>, {{I, I}});
    ops(ttGTR, &CreateBinaryOp<TRelGreaterFloatExpr>, floatRelPairs);
    ops(ttGTR, &CreateBinaryOp<TRelGreaterStringExpr>, stringPairs);
    ops(ttGTR, &CreateBinaryOp<TRelGreaterVariantExpr>, variantRelPairs);
    ops(ttGTREQ, &CreateBinaryOp<TRelGreaterEqualIntExpr>, {{I, I}});
    ops(ttGTREQ, &CreateBinaryOp<TRelGreaterEqualFloatExpr>, floatRelPairs);
    ops(ttGTREQ, &CreateBinaryOp<TRelGreaterEqualStringExpr>, stringPairs);
    ops(ttGTREQ, &CreateBinaryOp<TRelGreaterEqualVariantExpr>, variantRelPairs);

    ops(ttEQ, &CreateBinaryOp<TRelEqualMetaExpr>, {{C, C}});
    ops(ttNOTEQ, &CreateBinaryOp<TRelNotEqualMetaExpr>, {{C, C}});
    ops(ttIN, &CreateBinaryOp<TStringInStringExpr>, {{S, S}});

    // The left type of a pair is that of the variable assigned to, as CreateCompoundAssignExpr
    // looks it up. Float and Variant rows split as in floatPairs and variantPairs, and only plus
    // has String rows.
    assignOps(ttPLUS_ASSIGN, &CreateAssignOp<TPlusAssignIntExpr>, {{I, I}});
    assignOps(ttPLUS_ASSIGN, &CreateAssignOp<TPlusAssignFloatExpr>, {{F, F}, {F, I}, {I, F}, {F, V}, {V, F}});
    assignOps(ttPLUS_ASSIGN, &CreateAssignOp<TPlusAssignStrExpr>, stringPairs);
    assignOps(ttPLUS_ASSIGN, &CreateAssignOp<TPlusAssignExpr>, {{V, V}, {I, V}, {V, I}});
    assignOps(ttMINUS_ASSIGN, &CreateAssignOp<TMinusAssignIntExpr>, {{I, I}});
    assignOps(ttMINUS_ASSIGN, &CreateAssignOp<TMinusAssignFloatExpr>, {{F, F}, {F, I}, {I, F}, {F, V}, {V, F}});
    assignOps(ttMINUS_ASSIGN, &CreateAssignOp<TMinusAssignExpr>, {{I, V}, {V, V}, {V, I}});
    assignOps(ttTIMES_ASSIGN, &CreateAssignOp<TMultAssignIntExpr>, {{I, I}});
    assignOps(ttTIMES_ASSIGN, &CreateAssignOp<TMultAssignFloatExpr>, {{F, F}, {F, I}, {I, F}, {F, V}, {V, F}});
    assignOps(ttTIMES_ASSIGN, &CreateAssignOp<TMultAssignExpr>, {{I, V}, {V, V}, {V, I}});
    assignOps(ttDIVIDE_ASSIGN, &CreateAssignOp<TDivideAssignExpr>,
              {{I, I}, {I, F}, {I, V}, {F, F}, {F, I}, {F, V}, {V, F}, {V, V}, {V, I}});
}

// ---------------------------------------------------------------------------

bool TOperatorResolver::Accept(TOperatorSymbol* op) {
    // An exact pair overwrites an earlier candidate and returns true, which FindOperator takes as
    // the end of the search. The size test must stay first because it guards the two index
    // accesses.
    if (op->Params.size() >= 2 && op->Params[0] == LeftType && op->Params[1] == RightType) {
        Best = op;
        return true;
    }
    if (!Best) Best = op;
    return false;
}

TOperatorSymbol* TOperatorResolver::FindOperator(TSymbolTable* scope, const TOperators* operators, TTokenType token,
                                                 TTypeSymbol* leftType, TTypeSymbol* rightType) {
    // The resolver is reused, so a Best left from the last search would be returned when nothing
    // matches, or would keep Accept from storing the first new candidate.
    Best = nullptr;
    LeftType = leftType;
    RightType = rightType;
    TOperatorCallback callback = [this](TOperatorSymbol* op) { return Accept(op); };
    bool exact = scope && scope->OperatorsInScope() && scope->EnumerateOperatorsFor(token, leftType, rightType, callback);
    // An inexact script operator does not end the search. Say one on two Floats was offered for
    // two Integers: it sits in Best, the table is still searched, and the exact Integer row
    // replaces it. Without an exact row the script operator stays.
    if (!exact && operators) operators->EnumerateOperatorsFor(token, leftType, rightType, callback);
    return Best;
}

// ---------------------------------------------------------------------------

TOperatorSymbol* TOperatorExprFactory::FindOperator(TTokenType token, TTypeSymbol* leftType,
                                                    TTypeSymbol* rightType) const {
    TOperatorResolver local;
    TOperatorResolver& resolver = Resolver ? *Resolver : local;
    return resolver.FindOperator(Prog ? Prog->Table() : nullptr, Operators, token, leftType, rightType);
}

RefPtr<TTypedExpr> TOperatorExprFactory::CreateOperatorExpr(TTokenType token, const TScriptPos& pos,
                                                            RefPtr<TTypedExpr>& left, RefPtr<TTypedExpr>& right) const {
    if (!left || !right) return nullptr;
    TOperatorSymbol* op = FindOperator(token, left->Typ(), right->Typ());
    if (!op) return nullptr;
    RefPtr<TTypedExpr> result;
    // A node class takes precedence over an implementing function. When neither can be used, as
    // when CreateCall is not set, result stays null and the operands have not been moved.
    if (op->BinExprClass) result = op->BinExprClass(Prog, pos, std::move(left), std::move(right));
    else if (op->ImplementingSym && CreateCall) result = CreateCall(op, pos, std::move(left), std::move(right));
    // Optimising needs a finished node and a Prog. The node is moved in and replaced by what comes
    // back, so keep no pointer to the earlier one.
    if (result && Optimize && !Prog->CompileMsgs->HasErrors())
        result = TProgramExpr::OptimizeToTypedExpr(std::move(result), Prog, CompileExecution, pos);
    return result;
}

RefPtr<TProgramExpr> TOperatorExprFactory::CreateCompoundAssignExpr(TTokenType token, const TScriptPos& pos,
                                                                    RefPtr<TDataExpr>& variable,
                                                                    RefPtr<TTypedExpr>& value) const {
    if (!variable || !value) return nullptr;
    TOperatorSymbol* op = FindOperator(token, variable->Typ(), value->Typ());
    // Checked before the moves: an operator with no assignment class leaves variable and value
    // with the caller.
    if (!op || !op->AssignExprClass) return nullptr;
    return op->AssignExprClass(Prog, pos, CompileExecution, std::move(variable), std::move(value));
}

} // namespace zod
