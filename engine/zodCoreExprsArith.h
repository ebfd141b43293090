// Arithmetic, logic and shift operator nodes, and Abs. Integer arithmetic is
// 64-bit two's complement and wraps; every integer operation below computes
// in uint64 so that no script value leads to undefined behaviour.
#pragma once

#include "zodExprsOperators.h"

namespace zod {

// The conversion back to int64_t keeps the bit pattern, so High(Int64) + 1 gives Low(Int64); a
// signed addition would be undefined there.
inline int64_t WrappingAdd(int64_t a, int64_t b) noexcept {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrappingSub(int64_t a, int64_t b) noexcept {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
// Only the low 64 bits of the product survive: 2^32 * 2^32 gives 0.
inline int64_t WrappingMul(int64_t a, int64_t b) noexcept {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// Negating Low(Int64) gives Low(Int64) again, since its positive counterpart does not fit in 64
// bits.
inline int64_t WrappingNeg(int64_t a) noexcept { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }
// b must not be 0. Low(Int64) div -1 is Low(Int64).
inline int64_t WrappingDiv(int64_t a, int64_t b) noexcept { return b == -1 ? WrappingNeg(a) : a / b; }
// b must not be 0. The remainder has the sign of a; x mod -1 is 0.
inline int64_t WrappingMod(int64_t a, int64_t b) noexcept { return b == -1 ? 0 : a % b; }
// a div 2^k and a mod 2^k (0 <= k < 63) as the divisions give them,
// truncated toward zero, with shifts in place of the slow division.
inline int64_t DivPow2(int64_t a, int32_t k) noexcept {
    // A plain shift rounds toward minus infinity, so a negative a first gets 2^k - 1 added. For -7
    // div 4, a >> 63 is all ones, the bias is 3 and -4 >> 2 gives -1, whereas -7 >> 2 would give
    // -2. For any other a the bias is 0.
    uint64_t bias = static_cast<uint64_t>(a >> 63) & ((uint64_t(1) << k) - 1);
    return static_cast<int64_t>(static_cast<uint64_t>(a) + bias) >> k;
}
inline int64_t ModPow2(int64_t a, int32_t k) noexcept {
    // The remainder is what the truncated quotient leaves: -7 mod 4 is -7 - (-1 * 4) = -3.
    return static_cast<int64_t>(static_cast<uint64_t>(a) - (static_cast<uint64_t>(DivPow2(a, k)) << k));
}
// k when d is 2^k with 0 <= k < 63, else -1.
int32_t Pow2Exponent(int64_t d) noexcept;
// Shifts by the count's low six bits.
inline int64_t ShiftLeft64(int64_t x, int64_t n) noexcept {
    // The mask also keeps the shift defined in C++, where a count outside 0 to 63 is not: 65
    // shifts by 1, and -1 shifts by 63.
    return static_cast<int64_t>(static_cast<uint64_t>(x) << (static_cast<uint64_t>(n) & 63));
}
// Shifting the unsigned value brings in zeros at the top, so -1 shifted by 1 gives High(Int64).
inline int64_t ShiftRightLogical64(int64_t x, int64_t n) noexcept {
    return static_cast<int64_t>(static_cast<uint64_t>(x) >> (static_cast<uint64_t>(n) & 63));
}
// Unlike the two shifts above, this one does not reduce a large count: 64 or more leaves 0 or -1,
// depending on the sign of x.
int64_t ShiftRightArithmetic64(int64_t x, int64_t n) noexcept;

// ---------------------------------------------------------------------------
// Negation and Abs

class TNegIntExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TNegIntExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override { return WrappingNeg(Expr->EvalInt(exec)); }
};

class TNegFloatExpr : public TUnaryOpFloatExpr {
    ZOD_CLASS(TNegFloatExpr, TUnaryOpFloatExpr)
public:
    using TUnaryOpFloatExpr::TUnaryOpFloatExpr;
    double EvalAsFloat(TzodExecution* exec) override { return -Expr->EvalFloat(exec); }
};

class TNegVariantExpr : public TUnaryOpVariantExpr {
    ZOD_CLASS(TNegVariantExpr, TUnaryOpVariantExpr)
public:
    using TUnaryOpVariantExpr::TUnaryOpVariantExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
};

class TAbsIntExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TAbsIntExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        int64_t x = Expr->EvalInt(exec);
        // Low(Int64) has no positive counterpart and stays negative here.
        return x < 0 ? WrappingNeg(x) : x;
    }
};

class TAbsFloatExpr : public TUnaryOpFloatExpr {
    ZOD_CLASS(TAbsFloatExpr, TUnaryOpFloatExpr)
public:
    using TUnaryOpFloatExpr::TUnaryOpFloatExpr;
    double EvalAsFloat(TzodExecution* exec) override;
};

// The operand read as a Float; the result is always a Float.
class TAbsVariantExpr : public TUnaryOpVariantExpr {
    ZOD_CLASS(TAbsVariantExpr, TUnaryOpVariantExpr)
public:
    using TUnaryOpVariantExpr::TUnaryOpVariantExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
};

// ---------------------------------------------------------------------------
// Addition, subtraction, multiplication

class TAddIntExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TAddIntExpr, TIntegerBinOpExpr)
public:
    using TIntegerBinOpExpr::TIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        // When there are steps, they replace the recursive evaluation of the operands below, so
        // they must give the same value with the same order of side effects.
        if (const TIntOperatorSteps* steps = StepsToRun()) return steps->Run(exec);
        // The left value goes into a local first, because C++ does not fix the order in which the
        // arguments of one call are evaluated.
        int64_t a = Left->EvalInt(exec);
        return WrappingAdd(a, Right->EvalInt(exec));
    }
};

// Has no step form, unlike the integer sum; the left operand is evaluated first.
class TAddFloatExpr : public TFloatBinOpExpr {
    ZOD_CLASS(TAddFloatExpr, TFloatBinOpExpr)
public:
    using TFloatBinOpExpr::TFloatBinOpExpr;
    double EvalAsFloat(TzodExecution* exec) override {
        double a = Left->EvalFloat(exec);
        return a + Right->EvalFloat(exec);
    }
};

// The left operand is evaluated into result itself and the right one into a temporary, which is
// appended after the length check.
class TAddStrExpr : public TStringBinOpExpr {
    ZOD_CLASS(TAddStrExpr, TStringBinOpExpr)
public:
    using TStringBinOpExpr::TStringBinOpExpr;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
};

// The operand types are known only at run time, so VarAdd works on the two evaluated variants.
class TAddVariantExpr : public TVariantBinOpExpr {
    ZOD_CLASS(TAddVariantExpr, TVariantBinOpExpr)
public:
    using TVariantBinOpExpr::TVariantBinOpExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
};

class TSubIntExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TSubIntExpr, TIntegerBinOpExpr)
public:
    using TIntegerBinOpExpr::TIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        if (const TIntOperatorSteps* steps = StepsToRun()) return steps->Run(exec);
        int64_t a = Left->EvalInt(exec);
        return WrappingSub(a, Right->EvalInt(exec));
    }
};

class TSubFloatExpr : public TFloatBinOpExpr {
    ZOD_CLASS(TSubFloatExpr, TFloatBinOpExpr)
public:
    using TFloatBinOpExpr::TFloatBinOpExpr;
    double EvalAsFloat(TzodExecution* exec) override {
        double a = Left->EvalFloat(exec);
        return a - Right->EvalFloat(exec);
    }
};

class TSubVariantExpr : public TVariantBinOpExpr {
    ZOD_CLASS(TSubVariantExpr, TVariantBinOpExpr)
public:
    using TVariantBinOpExpr::TVariantBinOpExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
};

// The right operand is evaluated first. Optimises a square to TSqrIntExpr
// and a constant power-of-two factor to TMultIntPow2Expr.
class TMultIntExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TMultIntExpr, TIntegerBinOpExpr)
public:
    using TIntegerBinOpExpr::TIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        if (const TIntOperatorSteps* steps = StepsToRun()) return steps->Run(exec);
        // The order is the reverse of addition: side effects of the right operand happen before
        // the left one is read. The steps compiled for this node keep to that.
        int64_t b = Right->EvalInt(exec);
        return WrappingMul(Left->EvalInt(exec), b);
    }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// Unlike the integer product, this evaluates the left operand first. Optimize turns a product of
// two equal data expressions into TSqrFloatExpr and leaves other cases to the base class.
class TMultFloatExpr : public TFloatBinOpExpr {
    ZOD_CLASS(TMultFloatExpr, TFloatBinOpExpr)
public:
    using TFloatBinOpExpr::TFloatBinOpExpr;
    double EvalAsFloat(TzodExecution* exec) override {
        double a = Left->EvalFloat(exec);
        return a * Right->EvalFloat(exec);
    }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

class TMultVariantExpr : public TVariantBinOpExpr {
    ZOD_CLASS(TMultVariantExpr, TVariantBinOpExpr)
public:
    using TVariantBinOpExpr::TVariantBinOpExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
};

// operand × 2^(Shift + 1)
class TMultIntPow2Expr : public TUnaryOpIntExpr {
    ZOD_CLASS(TMultIntPow2Expr, TUnaryOpIntExpr)
public:
    TMultIntPow2Expr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> expr, int32_t shift)
        : TUnaryOpIntExpr(prog, pos, std::move(expr)), Shift(shift) {
        // Shift is one less than the exponent, so 0 to 62 covers the factors 2 to 2^63; a factor
        // of 1 cannot be expressed.
        ZOD_ASSERT(shift >= 0 && shift < 63);
    }
    // x * 8 is stored as Shift 2 and evaluated as x shl 3. Bits shifted out at the top are lost,
    // just as the wrapping product would lose them.
    int64_t EvalAsInteger(TzodExecution* exec) override { return ShiftLeft64(Expr->EvalInt(exec), Shift + 1); }

    int32_t Shift;
};

// x × x, the operand evaluated once.
class TSqrIntExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TSqrIntExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        int64_t x = Expr->EvalInt(exec);
        return WrappingMul(x, x);
    }
};

// The operand is evaluated once, so this node may replace a product only when both sides are the
// same data expression.
class TSqrFloatExpr : public TUnaryOpFloatExpr {
    ZOD_CLASS(TSqrFloatExpr, TUnaryOpFloatExpr)
public:
    using TUnaryOpFloatExpr::TUnaryOpFloatExpr;
    double EvalAsFloat(TzodExecution* exec) override {
        double x = Expr->EvalFloat(exec);
        return x * x;
    }
};

// ---------------------------------------------------------------------------
// Division

// a / (b / c) optimises to a × (c / b).
class TDivideExpr : public TFloatBinOpExpr {
    ZOD_CLASS(TDivideExpr, TFloatBinOpExpr)
public:
    using TFloatBinOpExpr::TFloatBinOpExpr;
    double EvalAsFloat(TzodExecution* exec) override {
        double a = Left->EvalFloat(exec);
        // There is no test for zero and no error node here, unlike the integer divisions below.
        return a / Right->EvalFloat(exec);
    }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// Integer operators that can fail keep the operator's position for their
// error.
class TPosIntegerBinOpExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TPosIntegerBinOpExpr, TIntegerBinOpExpr)
public:
    // The position is stored in this class and handed out by GetScriptPos, so that an error raised
    // at run time still points at the operator.
    TPosIntegerBinOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right)
        : TIntegerBinOpExpr(prog, pos, std::move(left), std::move(right)), FScriptPos(pos) {}
    TScriptPos GetScriptPos() override { return FScriptPos; }
    // Records the node as the execution's error node and raises
    // "Division by zero".
    [[noreturn]] void RaiseDivisionByZero(TzodExecution* exec);

protected:
    // Folding, a constant zero divisor reported at compile time, and the
    // constant-divisor class.
    template <class TConstClass> RefPtr<TProgramExpr> OptimizeDivision(TzodProgram* prog, TzodExecution* exec);

    TScriptPos FScriptPos;
};

// Both integer divisions evaluate the right operand first.
class TDivExpr : public TPosIntegerBinOpExpr {
    ZOD_CLASS(TDivExpr, TPosIntegerBinOpExpr)
public:
    using TPosIntegerBinOpExpr::TPosIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        if (const TIntOperatorSteps* steps = StepsToRun()) return steps->Run(exec);
        int64_t b = Right->EvalInt(exec);
        int64_t a = Left->EvalInt(exec);
        // The check waits until both operands have been evaluated, so the dividend's side effects
        // take place even when the divisor is 0. The steps reproduce this order.
        if (b == 0) RaiseDivisionByZero(exec);
        return WrappingDiv(a, b);
    }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

class TModExpr : public TPosIntegerBinOpExpr {
    ZOD_CLASS(TModExpr, TPosIntegerBinOpExpr)
public:
    using TPosIntegerBinOpExpr::TPosIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        if (const TIntOperatorSteps* steps = StepsToRun()) return steps->Run(exec);
        int64_t b = Right->EvalInt(exec);
        int64_t a = Left->EvalInt(exec);
        if (b == 0) RaiseDivisionByZero(exec);
        // The sign follows the dividend: -7 mod 2 gives -1 and 7 mod -2 gives 1.
        return WrappingMod(a, b);
    }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// The divisor is a TConstIntExpr, read without evaluation.
class TDivConstExpr : public TPosIntegerBinOpExpr {
    ZOD_CLASS(TDivConstExpr, TPosIntegerBinOpExpr)
public:
    // The constructor asserts the class of right and copies its value, so changing the literal
    // node later would have no effect on Divisor.
    TDivConstExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    int64_t EvalAsInteger(TzodExecution* exec) override {
        if (const TIntOperatorSteps* steps = StepsToRun()) return steps->Run(exec);
        int64_t a = Left->EvalInt(exec);
        // The power-of-two case can skip the zero test: a Divisor of 0 has Exponent -1 and so
        // reaches the check below.
        if (Exponent >= 0) return DivPow2(a, Exponent);
        if (Divisor == 0) RaiseDivisionByZero(exec);
        return WrappingDiv(a, Divisor);
    }
    int64_t Divisor;
    int32_t Exponent; // of a divisor that is a power of two, else -1
};

// Made by TModExpr for a literal divisor. For x mod 8, Exponent is 3 and the remainder comes from
// shifts; for x mod 10, Exponent is -1 and the real remainder operation is used.
class TModConstExpr : public TPosIntegerBinOpExpr {
    ZOD_CLASS(TModConstExpr, TPosIntegerBinOpExpr)
public:
    TModConstExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    int64_t EvalAsInteger(TzodExecution* exec) override {
        if (const TIntOperatorSteps* steps = StepsToRun()) return steps->Run(exec);
        int64_t a = Left->EvalInt(exec);
        if (Exponent >= 0) return ModPow2(a, Exponent);
        if (Divisor == 0) RaiseDivisionByZero(exec);
        return WrappingMod(a, Divisor);
    }
    int64_t Divisor;
    int32_t Exponent; // of a divisor that is a power of two, else -1
};

// ---------------------------------------------------------------------------
// Logic and bits

class TNotBoolExpr : public TUnaryOpBoolExpr {
    ZOD_CLASS(TNotBoolExpr, TUnaryOpBoolExpr)
public:
    using TUnaryOpBoolExpr::TUnaryOpBoolExpr;
    bool EvalAsBoolean(TzodExecution* exec) override { return !Expr->EvalAsBoolean(exec); }
};

class TNotIntExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TNotIntExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    // Flips all 64 bits, so not 0 is -1 and not 5 is -6.
    int64_t EvalAsInteger(TzodExecution* exec) override { return ~Expr->EvalInt(exec); }
};

class TNotVariantExpr : public TUnaryOpVariantExpr {
    ZOD_CLASS(TNotVariantExpr, TUnaryOpVariantExpr)
public:
    using TUnaryOpVariantExpr::TUnaryOpVariantExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
};

// Works on the bits of both integers and evaluates both, unlike the short-circuit Boolean and. It
// has no step form: inside a flattened expression it is evaluated as a whole node.
class TIntAndExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TIntAndExpr, TIntegerBinOpExpr)
public:
    using TIntegerBinOpExpr::TIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        int64_t a = Left->EvalInt(exec);
        return a & Right->EvalInt(exec);
    }
};

// Bitwise, with the right operand evaluated even if the left one already has all bits set.
class TIntOrExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TIntOrExpr, TIntegerBinOpExpr)
public:
    using TIntegerBinOpExpr::TIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        int64_t a = Left->EvalInt(exec);
        return a | Right->EvalInt(exec);
    }
};

// Bitwise, left operand first: 12 xor 10 gives 6.
class TIntXorExpr : public TIntegerBinOpExpr {
    ZOD_CLASS(TIntXorExpr, TIntegerBinOpExpr)
public:
    using TIntegerBinOpExpr::TIntegerBinOpExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        int64_t a = Left->EvalInt(exec);
        return a ^ Right->EvalInt(exec);
    }
};

// Short-circuit: the right operand is not evaluated when the left one is
// False.
class TBoolAndExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TBoolAndExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override { return Left->EvalAsBoolean(exec) && Right->EvalAsBoolean(exec); }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// Short-circuit: the right operand is not evaluated when the left one is
// True.
class TBoolOrExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TBoolOrExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override { return Left->EvalAsBoolean(exec) || Right->EvalAsBoolean(exec); }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// There is no short circuit, because the result depends on the right operand whatever the left one
// is.
class TBoolXorExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TBoolXorExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    bool EvalAsBoolean(TzodExecution* exec) override {
        bool a = Left->EvalAsBoolean(exec);
        return a != Right->EvalAsBoolean(exec);
    }
};

// True without evaluating the right operand when the left one is False.
class TBoolImpliesExpr : public TBooleanBinOpExpr {
    ZOD_CLASS(TBoolImpliesExpr, TBooleanBinOpExpr)
public:
    using TBooleanBinOpExpr::TBooleanBinOpExpr;
    // Only True implies False gives False.
    bool EvalAsBoolean(TzodExecution* exec) override { return !Left->EvalAsBoolean(exec) || Right->EvalAsBoolean(exec); }
};

// Both operands are evaluated before VarAnd combines them, so side effects of the right one happen
// even when the left one is False.
class TVariantAndExpr : public TVariantBinOpExpr {
    ZOD_CLASS(TVariantAndExpr, TVariantBinOpExpr)
public:
    using TVariantBinOpExpr::TVariantBinOpExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
};

// Like TVariantAndExpr, it has no short circuit when the left operand is True.
class TVariantOrExpr : public TVariantBinOpExpr {
    ZOD_CLASS(TVariantOrExpr, TVariantBinOpExpr)
public:
    using TVariantBinOpExpr::TVariantBinOpExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
};

class TVariantXorExpr : public TVariantBinOpExpr {
    ZOD_CLASS(TVariantXorExpr, TVariantBinOpExpr)
public:
    using TVariantBinOpExpr::TVariantBinOpExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
};

// ---------------------------------------------------------------------------
// Shifts: a constant zero count optimises to the left operand; shifts are
// not folded otherwise.

class TShiftExpr : public TIntegerBinOpExpr {
    // Evaluation is left to the subclasses, which differ in the order of their operands and in how
    // they treat counts outside 0 to 63.
    ZOD_CLASS(TShiftExpr, TIntegerBinOpExpr)
public:
    using TIntegerBinOpExpr::TIntegerBinOpExpr;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};

// The count (evaluated first) is taken mod 64: x shl 64 = x.
class TShlExpr : public TShiftExpr {
    ZOD_CLASS(TShlExpr, TShiftExpr)
public:
    using TShiftExpr::TShiftExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        // The local fixes the order: side effects of the count happen before the shifted operand
        // is evaluated.
        int64_t n = Right->EvalInt(exec);
        return ShiftLeft64(Left->EvalInt(exec), n);
    }
};

// Logical; the count as for shl.
class TShrExpr : public TShiftExpr {
    ZOD_CLASS(TShrExpr, TShiftExpr)
public:
    using TShiftExpr::TShiftExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        int64_t n = Right->EvalInt(exec);
        // The sign bit moves like any other bit, so a negative operand with a count of 1 to 63
        // gives a non-negative result.
        return ShiftRightLogical64(Left->EvalInt(exec), n);
    }
};

// Arithmetic shift right, left operand first (ShiftRightArithmetic64).
class TSarExpr : public TShiftExpr {
    ZOD_CLASS(TSarExpr, TShiftExpr)
public:
    using TShiftExpr::TShiftExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override {
        // The order is the reverse of shl and shr, so the three cannot share one evaluation of
        // their operands.
        int64_t x = Left->EvalInt(exec);
        // The count is passed unmasked: -8 sar 64 is -1, while -8 shr 64 is -8.
        return ShiftRightArithmetic64(x, Right->EvalInt(exec));
    }
};

} // namespace zod
