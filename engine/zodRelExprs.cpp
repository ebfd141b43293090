#include "zodRelExprs.h"

#include "zodConstExprs.h"
#include "zodCoreExprsArrays.h"

namespace zod {

TRelOpExpr::TRelOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right)
    : TBinaryOpExpr(prog, pos, std::move(left), std::move(right)) {
    FTyp = prog->TypBoolean;
}

RefPtr<TProgramExpr> TRelOpExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TConstExpr::CreateBooleanValue(prog, EvalAsBoolean(exec));
    return RefPtr<TProgramExpr>::Share(this);
}

// ---------------------------------------------------------------------------

bool TRelEqualBoolExpr::EvalAsBoolean(TzodExecution* exec) {
    bool a = Left->EvalAsBoolean(exec);
    return a == Right->EvalAsBoolean(exec);
}
bool TRelNotEqualBoolExpr::EvalAsBoolean(TzodExecution* exec) {
    bool a = Left->EvalAsBoolean(exec);
    return a != Right->EvalAsBoolean(exec);
}

// ---------------------------------------------------------------------------

#define ZOD_REL_EVAL(Name, Evaluator, Type, op)                                                         \
    bool Name::EvalAsBoolean(TzodExecution* exec) {                                                     \
        Type a = Left->Evaluator(exec);                                                                 \
        return a op Right->Evaluator(exec);                                                             \
    }

ZOD_REL_EVAL(TRelEqualIntExpr, EvalInt, int64_t, ==)
ZOD_REL_EVAL(TRelNotEqualIntExpr, EvalInt, int64_t, !=)
ZOD_REL_EVAL(TRelLessIntExpr, EvalInt, int64_t, <)
ZOD_REL_EVAL(TRelLessEqualIntExpr, EvalInt, int64_t, <=)
ZOD_REL_EVAL(TRelGreaterIntExpr, EvalInt, int64_t, >)
ZOD_REL_EVAL(TRelGreaterEqualIntExpr, EvalInt, int64_t, >=)

ZOD_REL_EVAL(TRelEqualFloatExpr, EvalFloat, double, ==)
ZOD_REL_EVAL(TRelNotEqualFloatExpr, EvalFloat, double, !=)
ZOD_REL_EVAL(TRelLessFloatExpr, EvalFloat, double, <)
ZOD_REL_EVAL(TRelLessEqualFloatExpr, EvalFloat, double, <=)
ZOD_REL_EVAL(TRelGreaterFloatExpr, EvalFloat, double, >)
ZOD_REL_EVAL(TRelGreaterEqualFloatExpr, EvalFloat, double, >=)

TRelStringOpExpr::TRelStringOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                   RefPtr<TTypedExpr> right)
    : TRelOpExpr(prog, pos, std::move(left), std::move(right)) {
    if (!Left || !Right) return;
    bool leftChar = Left->IsExactly<TStringArrayOpExpr>();
    bool rightChar = Right->IsExactly<TStringArrayOpExpr>();
    TTypedExpr* constant = nullptr;
    if (leftChar && rightChar) {
        FCharShape = kCharChar;
    } else if (leftChar && Right->IsExactly<TConstStringExpr>()) {
        FCharShape = kCharConst;
        constant = Right.get();
    } else if (rightChar && Left->IsExactly<TConstStringExpr>()) {
        FCharShape = kConstChar;
        constant = Left.get();
    }
    if (constant) {
        const UnicodeString& v = static_cast<TConstStringExpr*>(constant)->Value;
        FOneChar = v.length() == 1;
        FChar = FOneChar ? v.data()[0] : 0;
    }
}

bool TRelStringOpExpr::StringsEqual(TzodExecution* exec) {
    switch (FCharShape) {
    case kCharConst: {
        char16_t c = static_cast<TStringArrayOpExpr*>(Left.get())->EvalAsChar(exec);
        return FOneChar && c == FChar;
    }
    case kConstChar: {
        char16_t c = static_cast<TStringArrayOpExpr*>(Right.get())->EvalAsChar(exec);
        return FOneChar && c == FChar;
    }
    case kCharChar: {
        char16_t a = static_cast<TStringArrayOpExpr*>(Left.get())->EvalAsChar(exec);
        return a == static_cast<TStringArrayOpExpr*>(Right.get())->EvalAsChar(exec);
    }
    default: {
        UnicodeString a = Left->EvalAsStringValue(exec);
        return a == Right->EvalAsStringValue(exec);
    }
    }
}

bool TRelEqualStringExpr::EvalAsBoolean(TzodExecution* exec) { return StringsEqual(exec); }
bool TRelNotEqualStringExpr::EvalAsBoolean(TzodExecution* exec) { return !StringsEqual(exec); }
ZOD_REL_EVAL(TRelLessStringExpr, EvalAsStringValue, UnicodeString, <)
ZOD_REL_EVAL(TRelLessEqualStringExpr, EvalAsStringValue, UnicodeString, <=)
ZOD_REL_EVAL(TRelGreaterStringExpr, EvalAsStringValue, UnicodeString, >)
ZOD_REL_EVAL(TRelGreaterEqualStringExpr, EvalAsStringValue, UnicodeString, >=)

#undef ZOD_REL_EVAL

#define ZOD_REL_VARIANT(Name, Fn)                                                                       \
    bool Name::EvalAsBoolean(TzodExecution* exec) {                                                     \
        Variant a, b;                                                                                   \
        Left->EvalAsVariant(exec, a);                                                                   \
        Right->EvalAsVariant(exec, b);                                                                  \
        return Fn(a, b);                                                                                \
    }

ZOD_REL_VARIANT(TRelEqualVariantExpr, VarEquals)
ZOD_REL_VARIANT(TRelNotEqualVariantExpr, VarNotEquals)
ZOD_REL_VARIANT(TRelLessVariantExpr, VarLessThan)
ZOD_REL_VARIANT(TRelLessEqualVariantExpr, VarLessOrEqual)
ZOD_REL_VARIANT(TRelGreaterVariantExpr, VarGreaterThan)
ZOD_REL_VARIANT(TRelGreaterEqualVariantExpr, VarGreaterOrEqual)

#undef ZOD_REL_VARIANT

// ---------------------------------------------------------------------------

namespace {
bool IsConstZero(TTypedExpr* e, TzodExecution* exec) { return e->IsConstant() && e->EvalAsInteger(exec) == 0; }

// The zero test T of the operand that is not a constant 0, or nil.
template <class T> RefPtr<TProgramExpr> ZeroTest(TzodProgram* prog, TBinaryOpExpr* node, TzodExecution* exec) {
    if (IsConstZero(node->Left.get(), exec)) return MakeRef<T>(prog, NullScriptPos, std::move(node->Right));
    if (IsConstZero(node->Right.get(), exec)) return MakeRef<T>(prog, NullScriptPos, std::move(node->Left));
    return nullptr;
}
} // namespace

RefPtr<TProgramExpr> TRelEqualIntExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TRelOpExpr::Optimize(prog, exec);
    if (RefPtr<TProgramExpr> r = ZeroTest<TRelIntIsZeroExpr>(prog, this, exec)) return r;
    return RefPtr<TProgramExpr>::Share(this);
}

RefPtr<TProgramExpr> TRelNotEqualIntExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TRelOpExpr::Optimize(prog, exec);
    if (RefPtr<TProgramExpr> r = ZeroTest<TRelIntIsNotZeroExpr>(prog, this, exec)) return r;
    return RefPtr<TProgramExpr>::Share(this);
}

RefPtr<TProgramExpr> TFloatRelOpExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TRelOpExpr::Optimize(prog, exec);
    OptimizeConstantOperands(prog, exec);
    return RefPtr<TProgramExpr>::Share(this);
}

} // namespace zod
