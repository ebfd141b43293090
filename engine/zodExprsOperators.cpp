/*
 * Provides the shared groundwork for unary and binary operator nodes of the expression tree,
 * grouped by result type. Constructors take over the operand references and set FTyp from the
 * program's built-in types. Where a class defines Optimize here, it evaluates a constant node at
 * once and answers a constant expression in its place; otherwise it answers the node itself, so
 * the caller must go on with the returned expression. Integer binary nodes also hold a lazily
 * built step program, which threads may race to publish.
 */
#include "zodExprsOperators.h"

#include "zodConstExprs.h"

namespace zod {

// The program and position are accepted but not stored; derived constructors still need the
// program to pick their type.
TUnaryOpExpr::TUnaryOpExpr(TzodProgram*, const TScriptPos&, RefPtr<TTypedExpr> expr) : Expr(std::move(expr)) {}

TUnaryOpBoolExpr::TUnaryOpBoolExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr)
    : TUnaryOpExpr(prog, pos, std::move(expr)) {
    FTyp = prog->TypBoolean;
}

TUnaryOpIntExpr::TUnaryOpIntExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr)
    : TUnaryOpExpr(prog, pos, std::move(expr)) {
    FTyp = prog->TypInteger;
}

// The constant takes the node's current Typ(), not plain TypInteger, so a node given another type
// after construction keeps it when folded.
RefPtr<TProgramExpr> TUnaryOpIntExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TConstExpr::CreateTypedIntegerValue(prog, Typ(), EvalAsInteger(exec));
    return RefPtr<TProgramExpr>::Share(this);
}

TUnaryOpFloatExpr::TUnaryOpFloatExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr)
    : TUnaryOpExpr(prog, pos, std::move(expr)) {
    FTyp = prog->TypFloat;
}

RefPtr<TProgramExpr> TUnaryOpFloatExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TConstExpr::CreateFloatValue(prog, EvalAsFloat(exec));
    return RefPtr<TProgramExpr>::Share(this);
}

TUnaryOpStringExpr::TUnaryOpStringExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr)
    : TUnaryOpExpr(prog, pos, std::move(expr)) {
    FTyp = prog->TypString;
}

void TUnaryOpStringExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    UnicodeString s;
    // Evaluating into a local leaves result untouched if the evaluation throws.
    EvalAsString(exec, s);
    result = std::move(s);
}

TUnaryOpVariantExpr::TUnaryOpVariantExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr)
    : TUnaryOpExpr(prog, pos, std::move(expr)) {
    FTyp = prog->TypVariant;
}

// ---------------------------------------------------------------------------

TBinaryOpExpr::TBinaryOpExpr(TzodProgram*, const TScriptPos&, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right)
    : Left(std::move(left)), Right(std::move(right)) {}

// Replaces both operands in place, left first; a raw pointer to an operand taken earlier may no
// longer belong to this node.
void TBinaryOpExpr::OptimizeConstantOperands(TzodProgram* prog, TzodExecution* exec) {
    Left = OptimizeIntegerConstantToFloatConstant(std::move(Left), prog, exec);
    Right = OptimizeIntegerConstantToFloatConstant(std::move(Right), prog, exec);
}

TVariantBinOpExpr::TVariantBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                     RefPtr<TTypedExpr> right)
    : TBinaryOpExpr(prog, pos, std::move(left), std::move(right)) {
    FTyp = prog->TypVariant;
}

RefPtr<TProgramExpr> TVariantBinOpExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) {
        Variant v;
        Eval(exec, v);
        // The value stays a variant constant, whatever type the evaluation put into it.
        return TUnifiedConstExpr::CreateUnified<TUnifiedConstExpr>(prog, prog->TypVariant, v);
    }
    return RefPtr<TProgramExpr>::Share(this);
}

TIntegerBinOpExpr::TIntegerBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                     RefPtr<TTypedExpr> right)
    : TBinaryOpExpr(prog, pos, std::move(left), std::move(right)) {
    FTyp = prog->TypInteger;
}

TIntegerBinOpExpr::~TIntegerBinOpExpr() {
    const TIntOperatorSteps* s = FSteps.load(std::memory_order_acquire);
    // cNone is a shared static marker, not owned by the node; deleting a null pointer does
    // nothing.
    if (s != &TIntOperatorSteps::cNone) delete s;
}

// FSteps has three states: null before the first attempt, cNone when compiling gave nothing, else
// steps owned by this node. If threads A and B both compile, A's exchange replaces null, B's fails
// and B's copy is freed on return, so both answer A's steps.
const TIntOperatorSteps* TIntegerBinOpExpr::PrepareSteps() {
    std::unique_ptr<TIntOperatorSteps> made = TIntOperatorSteps::Compile(this);
    const TIntOperatorSteps* expected = nullptr;
    const TIntOperatorSteps* mine = made ? made.get() : &TIntOperatorSteps::cNone;
    // The release half makes the finished steps visible to threads that load the pointer with
    // acquire.
    if (FSteps.compare_exchange_strong(expected, mine, std::memory_order_acq_rel, std::memory_order_acquire)) {
        // FSteps owns the steps now; without this the unique_ptr would delete what was just
        // published.
        made.release();
    } else {
        // The failed exchange stored the winner's pointer in expected, which may also be cNone.
        mine = expected;
    }
    // Callers get null for the marker, so they never run it as steps.
    return mine == &TIntOperatorSteps::cNone ? nullptr : mine;
}

RefPtr<TProgramExpr> TIntegerBinOpExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TConstExpr::CreateIntegerValue(prog, EvalAsInteger(exec));
    return RefPtr<TProgramExpr>::Share(this);
}

TStringBinOpExpr::TStringBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                   RefPtr<TTypedExpr> right)
    : TBinaryOpExpr(prog, pos, std::move(left), std::move(right)) {
    FTyp = prog->TypString;
}

void TStringBinOpExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    UnicodeString s;
    EvalAsString(exec, s);
    result = std::move(s);
}

RefPtr<TProgramExpr> TStringBinOpExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TConstExpr::CreateStringValue(prog, EvalAsStringValue(exec));
    return RefPtr<TProgramExpr>::Share(this);
}

TFloatBinOpExpr::TFloatBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                 RefPtr<TTypedExpr> right)
    : TBinaryOpExpr(prog, pos, std::move(left), std::move(right)) {
    FTyp = prog->TypFloat;
}

RefPtr<TProgramExpr> TFloatBinOpExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TConstExpr::CreateFloatValue(prog, EvalAsFloat(exec));
    // Reached only when the whole node can't be folded, since a folded node's operands are no
    // longer needed.
    OptimizeConstantOperands(prog, exec);
    return RefPtr<TProgramExpr>::Share(this);
}

TBooleanBinOpExpr::TBooleanBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                     RefPtr<TTypedExpr> right)
    : TBinaryOpExpr(prog, pos, std::move(left), std::move(right)) {
    FTyp = prog->TypBoolean;
}

// Unlike the float version, this leaves the operands as they are when the node isn't constant.
RefPtr<TProgramExpr> TBooleanBinOpExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TConstExpr::CreateBooleanValue(prog, EvalAsBoolean(exec));
    return RefPtr<TProgramExpr>::Share(this);
}

} // namespace zod
