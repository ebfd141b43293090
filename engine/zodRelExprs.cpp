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

namespace {
// A character s[i] against a constant or another character, compared
// without one-character strings; false when the operands have another shape.
bool CharsEqual(TzodExecution* exec, TTypedExpr* left, TTypedExpr* right, bool& equal) {
    auto constEqual = [](TTypedExpr* k, char16_t c) {
        const UnicodeString& v = static_cast<TConstStringExpr*>(k)->Value;
        return v.length() == 1 && v.data()[0] == c;
    };
    if (left->IsExactly<TStringArrayOpExpr>()) {
        if (right->IsExactly<TConstStringExpr>()) {
            equal = constEqual(right, static_cast<TStringArrayOpExpr*>(left)->EvalAsChar(exec));
            return true;
        }
        if (right->IsExactly<TStringArrayOpExpr>()) {
            char16_t a = static_cast<TStringArrayOpExpr*>(left)->EvalAsChar(exec);
            equal = a == static_cast<TStringArrayOpExpr*>(right)->EvalAsChar(exec);
            return true;
        }
    } else if (left->IsExactly<TConstStringExpr>() && right->IsExactly<TStringArrayOpExpr>()) {
        equal = constEqual(left, static_cast<TStringArrayOpExpr*>(right)->EvalAsChar(exec));
        return true;
    }
    return false;
}

bool StringsEqual(TzodExecution* exec, TTypedExpr* left, TTypedExpr* right) {
    if (bool equal; CharsEqual(exec, left, right, equal)) return equal;
    UnicodeString a = left->EvalAsStringValue(exec);
    return a == right->EvalAsStringValue(exec);
}
} // namespace

bool TRelEqualStringExpr::EvalAsBoolean(TzodExecution* exec) { return StringsEqual(exec, Left.get(), Right.get()); }
bool TRelNotEqualStringExpr::EvalAsBoolean(TzodExecution* exec) { return !StringsEqual(exec, Left.get(), Right.get()); }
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
