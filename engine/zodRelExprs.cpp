/*
 * Evaluates comparison nodes for booleans, 64-bit integers, floats, strings and Variants, and
 * simplifies them before a run. Evaluation reads the left operand and then the right, and macros
 * produce that body for each operator. Optimize folds two constant operands into one Boolean
 * constant; integer equality with 0 is replaced by a node that tests a single operand. String
 * equality picks its path once, in the constructor, from the classes of its operands, and
 * StringsEqual follows that choice at each evaluation, so the operands must keep those classes.
 * String ordering goes straight to CompareStrings.
 */
#include "zodRelExprs.h"

#include "zodConstExprs.h"
#include "zodCoreExprsArrays.h"
#include "zodCoreExprsVars.h"

namespace zod {

TRelOpExpr::TRelOpExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right)
    : TBinaryOpExpr(prog, pos, std::move(left), std::move(right)) {
    FTyp = prog->TypBoolean;
}

RefPtr<TProgramExpr> TRelOpExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    // The comparison runs once here and its outcome replaces the node: 2 < 3 becomes the constant
    // True.
    if (IsConstant()) return TConstExpr::CreateBooleanValue(prog, EvalAsBoolean(exec));
    return RefPtr<TProgramExpr>::Share(this);
}

// ---------------------------------------------------------------------------

bool TRelEqualBoolExpr::EvalAsBoolean(TzodExecution* exec) {
    // The left value gets its own statement because C++ leaves the evaluation order of the
    // operands of == open, and an operand may be a call with side effects.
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
    // The parameters were moved into the base, so the members are examined. An absent operand
    // leaves the shape at kStrings.
    if (!Left || !Right) return;
    // Only exact classes count, since StringsEqual later casts on the strength of FCharShape
    // without looking at the nodes again.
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
        // With s[i] = 'a', FOneChar is true and FChar is 'a'. With s[i] = 'ab', FOneChar is false
        // and the comparison can never hold.
        const UnicodeString& v = static_cast<TConstStringExpr*>(constant)->Value;
        FOneChar = v.length() == 1;
        FChar = FOneChar ? v.data()[0] : 0;
    }
}

namespace {
// The string a frame variable, a var or const parameter over plain cells, or
// a constant holds, read in place (reading them runs no code and moves no
// cells); nil for other nodes and for a cell that holds no string.
[[gnu::always_inline]] inline const UnicodeString* PeekString(TzodExecution* exec, TTypedExpr* e) {
    const Variant* c;
    // The result points into a live cell or constant, so the caller has to use it before any
    // script code can change that cell.
    TClass k = e->ClassType();
    if (k == TStrVarExpr::StaticClass()) {
        c = &static_cast<TStrVarExpr*>(e)->Cell(exec);
    } else if (k == TConstParamExpr::StaticClass() || k == TByRefParamExpr::StaticClass()) {
        TDataContext* plain = static_cast<TByRefParamExpr*>(e)->Context(exec)->PlainContext();
        if (!plain) return nullptr;
        c = &plain->Cell(0);
    } else if (k == TConstStringExpr::StaticClass()) {
        return &static_cast<TConstStringExpr*>(e)->Value;
    } else {
        return nullptr;
    }
    // Nil for a cell without a string sends the caller to EvalAsString, which goes through the
    // node's normal evaluation.
    return c->IsString() ? &c->AsStringUnchecked() : nullptr;
}

// left op right on the operands' strings, left evaluated first. Operands
// read in place are not copied: the right one always, the left one when the
// right one is read in place too.
template <class Op>
[[gnu::always_inline]] inline bool CompareStrings(TzodExecution* exec, TTypedExpr* left, TTypedExpr* right, Op op) {
    const UnicodeString* r;
    // The left string may stay in place only if the right one needs no evaluation. In s = F(),
    // where F assigns s, a pointer to s would show the new text, so the old text is copied into a
    // below.
    if (const UnicodeString* l = PeekString(exec, left))
        if ((r = PeekString(exec, right))) return op(*l, *r);
    UnicodeString a, b;
    left->EvalAsString(exec, a);
    // The right side is peeked again after the left was evaluated, because that evaluation may
    // have changed the variable on the right.
    if ((r = PeekString(exec, right))) return op(a, *r);
    right->EvalAsString(exec, b);
    return op(a, b);
}
// Out of line: the character shapes above stay lean.
[[gnu::noinline]] bool EqualStrings(TzodExecution* exec, TTypedExpr* left, TTypedExpr* right) {
    return CompareStrings(exec, left, right, [](const UnicodeString& a, const UnicodeString& b) { return a == b; });
}
} // namespace

bool TRelStringOpExpr::StringsEqual(TzodExecution* exec) {
    switch (FCharShape) {
    case kCharConst: {
        // The character is read even when the constant is not one character long, so the effects
        // and errors of evaluating s[i] do not depend on the constant.
        char16_t c = static_cast<TStringArrayOpExpr*>(Left.get())->EvalAsChar(exec);
        // FOneChar has to be tested as well: FChar is 0 for a constant of another length, and s[i]
        // may itself be the character 0.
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
    default:
        return EqualStrings(exec, Left.get(), Right.get());
    }
}

bool TRelEqualStringExpr::EvalAsBoolean(TzodExecution* exec) { return StringsEqual(exec); }
bool TRelNotEqualStringExpr::EvalAsBoolean(TzodExecution* exec) { return !StringsEqual(exec); }
// Ordering has no use for FCharShape: s[1] < 'b' takes the general path and compares two whole
// strings.
#define ZOD_REL_STRING(Name, op)                                                                        \
    bool Name::EvalAsBoolean(TzodExecution* exec) {                                                     \
        return CompareStrings(exec, Left.get(), Right.get(),                                            \
                              [](const UnicodeString& a, const UnicodeString& b) { return a op b; });   \
    }

ZOD_REL_STRING(TRelLessStringExpr, <)
ZOD_REL_STRING(TRelLessEqualStringExpr, <=)
ZOD_REL_STRING(TRelGreaterStringExpr, >)
ZOD_REL_STRING(TRelGreaterEqualStringExpr, >=)

#undef ZOD_REL_STRING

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
// IsConstant is asked first, so an operand that is not constant is never evaluated while
// optimising.
bool IsConstZero(TTypedExpr* e, TzodExecution* exec) { return e->IsConstant() && e->EvalAsInteger(exec) == 0; }

// The zero test T of the operand that is not a constant 0, or nil.
template <class T> RefPtr<TProgramExpr> ZeroTest(TzodProgram* prog, TBinaryOpExpr* node, TzodExecution* exec) {
    // Both 0 = x and x = 0 end up testing x. The operand is moved out of node, which is then
    // incomplete and must be dropped in favour of the result; when nil is returned, node is
    // untouched.
    if (IsConstZero(node->Left.get(), exec)) return MakeRef<T>(prog, NullScriptPos, std::move(node->Right));
    if (IsConstZero(node->Right.get(), exec)) return MakeRef<T>(prog, NullScriptPos, std::move(node->Left));
    return nullptr;
}
} // namespace

RefPtr<TProgramExpr> TRelEqualIntExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    // Two constants fold first; otherwise 0 = 0 would become a zero test on a constant instead of
    // a plain True.
    if (IsConstant()) return TRelOpExpr::Optimize(prog, exec);
    if (RefPtr<TProgramExpr> r = ZeroTest<TRelIntIsZeroExpr>(prog, this, exec)) return r;
    return RefPtr<TProgramExpr>::Share(this);
}

RefPtr<TProgramExpr> TRelNotEqualIntExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    // The same order as for equality, with the opposite test: x <> 0 becomes a check that x is not
    // zero.
    if (IsConstant()) return TRelOpExpr::Optimize(prog, exec);
    if (RefPtr<TProgramExpr> r = ZeroTest<TRelIntIsNotZeroExpr>(prog, this, exec)) return r;
    return RefPtr<TProgramExpr>::Share(this);
}

RefPtr<TProgramExpr> TFloatRelOpExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TRelOpExpr::Optimize(prog, exec);
    // One operand at least still varies, so the node stays; in x < 2 the 2 is turned into a float
    // constant once instead of being converted at each evaluation.
    OptimizeConstantOperands(prog, exec);
    return RefPtr<TProgramExpr>::Share(this);
}

} // namespace zod
