// Comparison nodes, one class per operator and operand kind, evaluating the
// left operand first. Floats compare as IEEE numbers (a NaN is unequal to
// everything and neither less nor greater); strings by UTF-16 code unit.
#pragma once

#include "zodExprsOperators.h"

namespace zod {

class TRelOpExpr : public TBinaryOpExpr {
    ZOD_CLASS(TRelOpExpr, TBinaryOpExpr)
public:
    TRelOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    TRelOpExpr(TzodProgram* prog, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right)
        : TRelOpExpr(prog, NullScriptPos, std::move(left), std::move(right)) {}

    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsBoolean(exec); }
    bool EvalAsBoolean(TzodExecution* exec) override = 0;
    // Constant operands fold to a Boolean constant.
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;

protected:
    ~TRelOpExpr() override = default;
};

#define ZOD_REL_NODE(Name, Base, ...)                                                                  \
    class Name : public Base {                                                                         \
        ZOD_CLASS(Name, Base)                                                                          \
    public:                                                                                            \
        using Base::Base;                                                                              \
        bool EvalAsBoolean(TzodExecution* exec) override;                                              \
        __VA_ARGS__                                                                                    \
    }

// Booleans

class TBoolRelOpExpr : public TRelOpExpr {
    ZOD_CLASS(TBoolRelOpExpr, TRelOpExpr)
public:
    using TRelOpExpr::TRelOpExpr;
};
ZOD_REL_NODE(TRelEqualBoolExpr, TBoolRelOpExpr);
ZOD_REL_NODE(TRelNotEqualBoolExpr, TBoolRelOpExpr);

// Integers (64-bit signed). Equality with a constant 0 becomes a zero test.

class TIntegerRelOpExpr : public TRelOpExpr {
    ZOD_CLASS(TIntegerRelOpExpr, TRelOpExpr)
public:
    using TRelOpExpr::TRelOpExpr;
};
ZOD_REL_NODE(TRelEqualIntExpr, TIntegerRelOpExpr,
             RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;);
ZOD_REL_NODE(TRelNotEqualIntExpr, TIntegerRelOpExpr,
             RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;);
ZOD_REL_NODE(TRelLessIntExpr, TIntegerRelOpExpr);
ZOD_REL_NODE(TRelLessEqualIntExpr, TIntegerRelOpExpr);
ZOD_REL_NODE(TRelGreaterIntExpr, TIntegerRelOpExpr);
ZOD_REL_NODE(TRelGreaterEqualIntExpr, TIntegerRelOpExpr);

// Class references.
class TRelEqualMetaExpr : public TRelEqualIntExpr {
    ZOD_CLASS(TRelEqualMetaExpr, TRelEqualIntExpr)
public:
    using TRelEqualIntExpr::TRelEqualIntExpr;
};
class TRelNotEqualMetaExpr : public TRelNotEqualIntExpr {
    ZOD_CLASS(TRelNotEqualMetaExpr, TRelNotEqualIntExpr)
public:
    using TRelNotEqualIntExpr::TRelNotEqualIntExpr;
};

// Floats. Constant Integer and Float operands become float constants.

class TFloatRelOpExpr : public TRelOpExpr {
    ZOD_CLASS(TFloatRelOpExpr, TRelOpExpr)
public:
    using TRelOpExpr::TRelOpExpr;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
};
ZOD_REL_NODE(TRelEqualFloatExpr, TFloatRelOpExpr);
ZOD_REL_NODE(TRelNotEqualFloatExpr, TFloatRelOpExpr);
ZOD_REL_NODE(TRelLessFloatExpr, TFloatRelOpExpr);
ZOD_REL_NODE(TRelLessEqualFloatExpr, TFloatRelOpExpr);
ZOD_REL_NODE(TRelGreaterFloatExpr, TFloatRelOpExpr);
ZOD_REL_NODE(TRelGreaterEqualFloatExpr, TFloatRelOpExpr);

// Strings: ordinal, case-sensitive.

class TRelStringOpExpr : public TRelOpExpr {
    ZOD_CLASS(TRelStringOpExpr, TRelOpExpr)
public:
    TRelStringOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    TRelStringOpExpr(TzodProgram* prog, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right)
        : TRelStringOpExpr(prog, NullScriptPos, std::move(left), std::move(right)) {}

protected:
    // Whether the operands are equal strings.
    bool StringsEqual(TzodExecution* exec);

private:
    // A character s[i] against a constant (either side) or another
    // character compares without one-character strings; settled when made.
    enum : uint8_t { kStrings, kCharConst, kConstChar, kCharChar } FCharShape = kStrings;
    // Of the constant: whether it is one character, and that character.
    bool FOneChar = false;
    char16_t FChar = 0;
};
ZOD_REL_NODE(TRelEqualStringExpr, TRelStringOpExpr);
ZOD_REL_NODE(TRelNotEqualStringExpr, TRelStringOpExpr);
ZOD_REL_NODE(TRelLessStringExpr, TRelStringOpExpr);
ZOD_REL_NODE(TRelLessEqualStringExpr, TRelStringOpExpr);
ZOD_REL_NODE(TRelGreaterStringExpr, TRelStringOpExpr);
ZOD_REL_NODE(TRelGreaterEqualStringExpr, TRelStringOpExpr);

// Variants: the Variant comparison operators.

class TRelVariantOpExpr : public TRelOpExpr {
    ZOD_CLASS(TRelVariantOpExpr, TRelOpExpr)
public:
    using TRelOpExpr::TRelOpExpr;
};
ZOD_REL_NODE(TRelEqualVariantExpr, TRelVariantOpExpr);
ZOD_REL_NODE(TRelNotEqualVariantExpr, TRelVariantOpExpr);
ZOD_REL_NODE(TRelLessVariantExpr, TRelVariantOpExpr);
ZOD_REL_NODE(TRelLessEqualVariantExpr, TRelVariantOpExpr);
ZOD_REL_NODE(TRelGreaterVariantExpr, TRelVariantOpExpr);
ZOD_REL_NODE(TRelGreaterEqualVariantExpr, TRelVariantOpExpr);

#undef ZOD_REL_NODE

// An integer compared with 0.

class TRelIntIsZeroExpr : public TUnaryOpBoolExpr {
    ZOD_CLASS(TRelIntIsZeroExpr, TUnaryOpBoolExpr)
public:
    using TUnaryOpBoolExpr::TUnaryOpBoolExpr;
    bool EvalAsBoolean(TzodExecution* exec) override { return Expr->EvalInt(exec) == 0; }
};

class TRelIntIsNotZeroExpr : public TUnaryOpBoolExpr {
    ZOD_CLASS(TRelIntIsNotZeroExpr, TUnaryOpBoolExpr)
public:
    using TUnaryOpBoolExpr::TUnaryOpBoolExpr;
    bool EvalAsBoolean(TzodExecution* exec) override { return Expr->EvalInt(exec) != 0; }
};

} // namespace zod
