#include "zodCoreExprsArith.h"

#include <cmath>

#include "zodConstExprs.h"
#include "zodUtils.h"

namespace zod {

int64_t ShiftRightArithmetic64(int64_t x, int64_t n) noexcept {
    if (n == 0) return x;
    if (n > 63) return x < 0 ? -1 : 0;
    if (n > 0) return x >> n; // arithmetic in C++20
    // A negative count: the logical shift by its low six bits, the vacated
    // bits of a negative x filled from the complementary count.
    auto u = static_cast<uint64_t>(n);
    uint64_t r = static_cast<uint64_t>(x) >> (u & 63);
    if (x < 0) r |= ~uint64_t(0) << ((uint64_t(64) - u) & 63);
    return static_cast<int64_t>(r);
}

namespace {
template <class F> void EvalVariantBinary(TBinaryOpExpr* e, TzodExecution* exec, Variant& result, F op) {
    Variant a, b;
    e->Left->EvalAsVariant(exec, a);
    e->Right->EvalAsVariant(exec, b);
    result = op(a, b);
}

RefPtr<TProgramExpr> Self(TProgramExpr* e) { return RefPtr<TProgramExpr>::Share(e); }
} // namespace

void TNegVariantExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    Variant v;
    Expr->EvalAsVariant(exec, v);
    result = VarNeg(v);
}

double TAbsFloatExpr::EvalAsFloat(TzodExecution* exec) { return std::fabs(Expr->EvalFloat(exec)); }

void TAbsVariantExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    result = Variant(std::fabs(Expr->EvalFloat(exec)));
}

void TAddStrExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    UnicodeString right;
    Left->EvalAsString(exec, result);
    Right->EvalAsString(exec, right);
    CheckConcatLength(exec, int64_t(result.length()) + right.length());
    result += right;
}

void TAddVariantExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    EvalVariantBinary(this, exec, result, [](const Variant& a, const Variant& b) { return VarAdd(a, b); });
}

void TSubVariantExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    EvalVariantBinary(this, exec, result, [](const Variant& a, const Variant& b) { return VarSub(a, b); });
}

void TMultVariantExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    EvalVariantBinary(this, exec, result, [](const Variant& a, const Variant& b) { return VarMul(a, b); });
}

void TNotVariantExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    Variant v;
    Expr->EvalAsVariant(exec, v);
    result = VarNot(v);
}

void TVariantAndExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    EvalVariantBinary(this, exec, result, [](const Variant& a, const Variant& b) { return VarAnd(a, b); });
}

void TVariantOrExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    EvalVariantBinary(this, exec, result, [](const Variant& a, const Variant& b) { return VarOr(a, b); });
}

void TVariantXorExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    EvalVariantBinary(this, exec, result, [](const Variant& a, const Variant& b) { return VarXor(a, b); });
}

// ---------------------------------------------------------------------------
// Multiplications

RefPtr<TProgramExpr> TMultIntExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (Left->SameDataExpr(Right.get())) {
        // A square of constants folds right away.
        auto sqr = MakeRef<TSqrIntExpr>(prog, NullScriptPos, Left);
        return sqr->Optimize(prog, exec);
    }
    if (IsConstant()) return TIntegerBinOpExpr::Optimize(prog, exec);
    bool leftConst = Left->IsConstant();
    if (leftConst != Right->IsConstant()) {
        const RefPtr<TTypedExpr>& factor = leftConst ? Left : Right;
        const RefPtr<TTypedExpr>& other = leftConst ? Right : Left;
        int n = WhichPowerOfTwo(factor->EvalAsInteger(exec));
        if (n >= 1) return MakeRef<TMultIntPow2Expr>(prog, NullScriptPos, other, n - 1);
    }
    return Self(this);
}

RefPtr<TProgramExpr> TMultFloatExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (Left->SameDataExpr(Right.get())) {
        auto sqr = MakeRef<TSqrFloatExpr>(prog, NullScriptPos, Left);
        return sqr->Optimize(prog, exec);
    }
    return TFloatBinOpExpr::Optimize(prog, exec);
}

RefPtr<TProgramExpr> TDivideExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (Right->IsExactly<TDivideExpr>()) {
        // a / (b / c) = a × (c / b). The inner node may be shared: build a
        // new one rather than exchanging its operands.
        auto* inner = static_cast<TDivideExpr*>(Right.get());
        auto swapped = MakeRef<TDivideExpr>(prog, NullScriptPos, inner->Right, inner->Left);
        auto mult = MakeRef<TMultFloatExpr>(prog, NullScriptPos, Left, std::move(swapped));
        return mult->Optimize(prog, exec);
    }
    return TFloatBinOpExpr::Optimize(prog, exec);
}

// ---------------------------------------------------------------------------
// Integer divisions

void TPosIntegerBinOpExpr::RaiseDivisionByZero(TzodExecution* exec) {
    exec->RecordErrorExpr(this);
    throw EDivByZero(u"Division by zero");
}

template <class TConstClass>
RefPtr<TProgramExpr> TPosIntegerBinOpExpr::OptimizeDivision(TzodProgram* prog, TzodExecution* exec) {
    auto* divisor = As<TConstIntExpr>(Right.get());
    if (divisor && divisor->Value == 0) {
        // Reported now; the program never runs.
        prog->CompileMsgs->AddError(FScriptPos, u"Division by zero");
        return MakeRef<TConstClass>(prog, FScriptPos, Left, Right);
    }
    if (IsConstant()) {
        try {
            return TIntegerBinOpExpr::Optimize(prog, exec);
        } catch (const EDivByZero&) {
            // A constant divisor that is not a literal.
            if (exec->LastErrorExpr == this) exec->ClearErrorExpr();
            prog->CompileMsgs->AddError(FScriptPos, u"Division by zero");
            return Self(this);
        }
    }
    if (divisor && divisor->IsExactly<TConstIntExpr>()) return MakeRef<TConstClass>(prog, FScriptPos, Left, Right);
    return Self(this);
}

RefPtr<TProgramExpr> TDivExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    return OptimizeDivision<TDivConstExpr>(prog, exec);
}

RefPtr<TProgramExpr> TModExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    return OptimizeDivision<TModConstExpr>(prog, exec);
}

namespace {
int64_t ConstDivisor(TTypedExpr* right) {
    ZOD_ASSERT(zod::Is<TConstIntExpr>(right));
    return static_cast<TConstIntExpr*>(right)->Value;
}
} // namespace

TDivConstExpr::TDivConstExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                             RefPtr<TTypedExpr> right)
    : TPosIntegerBinOpExpr(prog, pos, std::move(left), std::move(right)), Divisor(ConstDivisor(Right.get())) {}

TModConstExpr::TModConstExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                             RefPtr<TTypedExpr> right)
    : TPosIntegerBinOpExpr(prog, pos, std::move(left), std::move(right)), Divisor(ConstDivisor(Right.get())) {}

// ---------------------------------------------------------------------------
// Boolean short circuits

RefPtr<TProgramExpr> TBoolAndExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TBooleanBinOpExpr::Optimize(prog, exec);
    if (Left->IsConstant()) {
        if (Left->EvalAsBoolean(exec)) return Right;
        return TConstExpr::CreateBooleanValue(prog, false);
    }
    if (Right->IsConstant()) {
        if (Right->EvalAsBoolean(exec)) return Left;
        return TConstExpr::CreateBooleanValue(prog, false);
    }
    return Self(this);
}

RefPtr<TProgramExpr> TBoolOrExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TBooleanBinOpExpr::Optimize(prog, exec);
    if (Left->IsConstant()) {
        if (Left->EvalAsBoolean(exec)) return TConstExpr::CreateBooleanValue(prog, true);
        return Right;
    }
    if (Right->IsConstant()) {
        if (Right->EvalAsBoolean(exec)) return TConstExpr::CreateBooleanValue(prog, true);
        return Left;
    }
    return Self(this);
}

// ---------------------------------------------------------------------------

RefPtr<TProgramExpr> TShiftExpr::Optimize(TzodProgram*, TzodExecution* exec) {
    if (Right && Right->IsConstant() && Right->EvalAsInteger(exec) == 0) return Left;
    return Self(this);
}

} // namespace zod
