// Emitters of operators, conversions and type tests.
#include <algorithm>
#include <functional>
#include <vector>

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodJSCodeGenExprs.h"
#include "zodJSRTLMagic.h"
#include "zodMethodExprs.h"

namespace zod {

namespace {

// Gives null for a node that carries no type, so callers test the result before using it. Aliases
// are resolved first, so the Is tests in the emitters below see the underlying type and not its
// alias.
TTypeSymbol* TypeOf(TExprBase* expr) {
    auto* typed = As<TTypedExpr>(expr);
    return typed ? TTypeSymbol::SafeUnAliasedType(typed->Typ()) : nullptr;
}

// Looks at literal nodes alone: a negated variable or a computed negative gives false. A float
// literal of -0.0 also gives false, since it does not compare below zero.
bool IsNegativeNumber(TExprBase* expr) {
    if (auto* i = As<TConstIntExpr>(expr)) return i->Value < 0;
    if (auto* f = As<TConstFloatExpr>(expr)) return f->Value < 0;
    return false;
}

// A constant that holds a class reference is answered by that class, which can be more precise
// than its declared type. Otherwise the type decides: a metaclass gives the class it refers to, a
// class type gives itself, and other types give null.
TClassSymbol* ClassNamed(TTypedExpr* expr) {
    if (auto* c = As<TConstExpr>(expr); c && !c->Data.empty() && c->Data[0].IsInt64())
        if (TClassSymbol* cls = TClassSymbol::FromReference(c->Data[0].AsInt64Unchecked())) return cls;
    TTypeSymbol* t = TypeOf(expr);
    if (auto* meta = As<TClassOfSymbol>(t)) return meta->TypClassSymbol();
    return As<TClassSymbol>(t);
}

// A constant that names a class is written as the class symbol. An expression whose class is known
// only at run time, or a constant for which no class is found, is compiled as a value instead.
void WriteClassArgument(TzodCodeGen* codeGen, TTypedExpr* expr) {
    if (TClassSymbol* cls = expr && expr->IsConstant() ? ClassNamed(expr) : nullptr) codeGen->WriteSymbolName(cls);
    else codeGen->CompileNoWrap(expr);
}

void WriteCall1(TzodCodeGen* codeGen, const char16_t* name, TExprBase* operand) {
    WriteJSCall(codeGen, name, {ArgNoWrap(operand)});
}

// A Boolean as 1 or 0.
void WriteBooleanNumber(TzodCodeGen* codeGen, TExprBase* operand) {
    // The conditional operator binds weaker than arithmetic, so the parentheses are part of the
    // text: without them a+b?1:0 would test a+b instead of adding 1 or 0.
    codeGen->WriteChar(u'(');
    codeGen->Compile(operand);
    codeGen->WriteString(u"?1:0)");
}

} // namespace

// ---------------------------------------------------------------------------
// Binary operators

void TJSBinOpExpr::WriteLeft(TzodCodeGen* codeGen, TExprBase* expr, TExprBase* left) {
    // A chained operator drops the parentheses of a left operand of the same node class, so
    // (a*b)*c becomes a*b*c. The classes must match exactly; a different node class goes through
    // CompileOperand even if it prints the same operator.
    if (FChained && left->ClassType() == expr->ClassType()) codeGen->CompileNoWrap(left);
    else CompileOperand(codeGen, left);
}

void TJSBinOpExpr::WriteRight(TzodCodeGen* codeGen, TExprBase* expr, TExprBase* right) {
    // Dropping the parentheses here regroups the expression: a op (b op c) is then read by
    // JavaScript as (a op b) op c. FChained therefore suits only operators for which both
    // groupings are acceptable.
    if (FChained && right->ClassType() == expr->ClassType()) codeGen->CompileNoWrap(right);
    else CompileOperand(codeGen, right);
}

void TJSBinOpExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    // A true result means that the whole expression has already been written, so nothing may be
    // added after it.
    if (WriteJSVariantConcat(codeGen, bin)) return;
    WriteLeft(codeGen, expr, bin->Left.get());
    codeGen->WriteString(FOp);
    WriteRight(codeGen, expr, bin->Right.get());
}

void TJSAddOpExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    if (WriteJSVariantConcat(codeGen, bin)) return;
    WriteLeft(codeGen, expr, bin->Left.get());
    // The minus sign of the literal serves as the operator: a + -3 is written a-3. The literal has
    // to be compiled without parentheses, because a(-3) would be a call.
    if (IsNegativeNumber(bin->Right.get())) {
        codeGen->CompileNoWrap(bin->Right.get());
        return;
    }
    codeGen->WriteChar(u'+');
    WriteRight(codeGen, expr, bin->Right.get());
}

void TJSSubOpExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    TExprBase* left = bin->Left.get();
    // Subtraction groups to the left, so (a-b)-c may lose its parentheses and become a-b-c. The
    // right operand gets no such shortcut: a-(b-c) differs from a-b-c, as 10-(5-2) is 7 and 10-5-2
    // is 3.
    if (left->ClassType() == expr->ClassType()) codeGen->CompileNoWrap(left);
    else CompileOperand(codeGen, left);
    codeGen->WriteChar(u'-');
    // A negative literal written bare after the minus would form the token --, which JavaScript
    // reads as a decrement. Compile is used here to get the wrapped form, a-(-3).
    if (IsNegativeNumber(bin->Right.get())) codeGen->Compile(bin->Right.get());
    else CompileOperand(codeGen, bin->Right.get());
}

namespace {

// An integer expression of variables and constants joined by +, - and *, of
// at most budget nodes: written twice, it is evaluated twice without effects
// (engines share the common subexpression).
bool IsCheapPureInteger(TExprBase* e, int& budget) {
    // The budget is passed by reference and shared by the whole tree, leaves included: a+b costs
    // three nodes. Starting from 15, the fifteenth node still passes and the sixteenth fails.
    if (!e || --budget < 0) return false;
    if (e->Is<TVarExpr>() || e->IsExactly<TConstIntExpr>()) return true;
    if (auto* pow2 = As<TMultIntPow2Expr>(e)) return IsCheapPureInteger(pow2->Expr.get(), budget);
    // The exact class is required, since a node class derived from one of these could mean
    // something else. A call, a field read or an indexed read ends up here as well and is refused,
    // because repeating it may cost time or have effects.
    if (!e->IsExactly<TAddIntExpr>() && !e->IsExactly<TSubIntExpr>() && !e->IsExactly<TMultIntExpr>()) return false;
    auto* bin = static_cast<TBinaryOpExpr*>(e);
    return IsCheapPureInteger(bin->Left.get(), budget) && IsCheapPureInteger(bin->Right.get(), budget);
}

// An integer divisor that may be zero at run time, where range checks are on.
bool NeedsZeroCheck(TzodCodeGen* codeGen, TExprBase* expr) {
    if (codeGen->HasOption(cgoNoRangeChecking)) return false;
    // The nodes with a constant divisor keep it in Divisor, and a division of that kind may have
    // no Right operand. They are answered here, before Right is read below.
    if (auto* c = As<TDivConstExpr>(expr)) return c->Divisor == 0;
    if (auto* c = As<TModConstExpr>(expr)) return c->Divisor == 0;
    auto* right = As<TConstIntExpr>(static_cast<TBinaryOpExpr*>(expr)->Right.get());
    // A divisor that is not a literal counts as possibly zero, even where its range could be
    // worked out. A literal zero also keeps the check, so the failure happens when the program
    // runs.
    return !right || right->Value == 0;
}

} // namespace

void TJSDivExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    auto* divConst = As<TDivConstExpr>(expr);
    // A constant divisor other than zero cannot fail. (a-a%c)/c is exact for
    // integers and keeps engines on integer arithmetic, where a truncated
    // float quotient does not; it needs the dividend twice, so only a cheap
    // one without effects is written so, others go through $Div.
    int budget = 15;
    // The remainder takes the sign of the dividend, so the result truncates toward zero. For -7
    // div 2, -7%2 is -1, -7-(-1) is -6, and -6/2 gives -3, where a floor would give -4.
    if (divConst && divConst->Divisor != 0 && IsCheapPureInteger(bin->Left.get(), budget)) {
        codeGen->WriteChar(u'(');
        CompileOperand(codeGen, bin->Left.get());
        codeGen->WriteChar(u'-');
        CompileOperand(codeGen, bin->Left.get());
        codeGen->WriteChar(u'%');
        codeGen->WriteInteger(divConst->Divisor);
        codeGen->WriteString(u")/");
        codeGen->WriteInteger(divConst->Divisor);
        return;
    }
    // The divisor is an operand of its own when Right is set; otherwise its digits are taken from
    // the constant node. Both routine calls below share this argument.
    TJSArg divisor = bin->Right ? ArgNoWrap(bin->Right.get()) : ArgText(IntToStr(divConst ? divConst->Divisor : 1));
    if (NeedsZeroCheck(codeGen, expr))
        WriteJSCall(codeGen, u"$DivChk", {ArgNoWrap(bin->Left.get()), divisor, ArgLocation(expr)});
    else WriteJSCall(codeGen, u"$Div", {ArgNoWrap(bin->Left.get()), divisor});
}

void TJSModExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    // The checked form is a complete call and goes out without outer parentheses. The infix form
    // a%b is left to the base class, which deals with wrapping.
    if (NeedsZeroCheck(codeGen, expr)) CodeGenNoWrap(codeGen, expr);
    else TJSBinOpExpr::CodeGen(codeGen, expr);
}

void TJSModExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    if (NeedsZeroCheck(codeGen, expr))
        WriteJSCall(codeGen, u"$ModChk", {ArgNoWrap(bin->Left.get()), ArgNoWrap(bin->Right.get()), ArgLocation(expr)});
    else TJSBinOpExpr::CodeGenNoWrap(codeGen, expr);
}

void TJSMultIntPow2Expr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TMultIntPow2Expr*>(expr);
    codeGen->Compile(e->Expr.get());
    codeGen->WriteChar(u'*');
    // The exponent is stored less one: Shift 0 multiplies by 2 and Shift 2 by 8. The factor is
    // formed in 64 bits so that larger shifts do not overflow a 32-bit integer.
    codeGen->WriteInteger(int64_t(2) << e->Shift);
}

void TJSSqrExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    TExprBase* operand = static_cast<TUnaryOpExpr*>(expr)->Expr.get();
    // A variable can be read twice, so it becomes (x*x). Another operand may be costly or have
    // effects, so Math.pow takes it as an argument and it is evaluated once.
    if (operand->Is<TVarExpr>()) {
        codeGen->WriteChar(u'(');
        codeGen->Compile(operand);
        codeGen->WriteChar(u'*');
        codeGen->Compile(operand);
        codeGen->WriteChar(u')');
    } else {
        codeGen->WriteString(u"Math.pow(");
        codeGen->CompileNoWrap(operand);
        codeGen->WriteString(u",2)");
    }
}

// ---------------------------------------------------------------------------
// Bit operators. Integers are numbers, exact within 2^53, where JavaScript's
// own bit operators take 32 bits: they are written only where both operands
// are known to fit, else a run-time routine computes on all the bits.

namespace {

constexpr int64_t cInt32Low = -(int64_t(1) << 31), cInt32High = (int64_t(1) << 31) - 1;

bool WithinInt32(int64_t lo, int64_t hi) { return lo >= cInt32Low && hi <= cInt32High; }

// Bounds that every value of the integer operand keeps (cNoLow, cNoHigh
// where nothing bounds it): constants, loop variables and sums as the range
// analysis finds them, and the bit operators over those.
void IntBounds(TzodCodeGen* codeGen, TExprBase* e, int64_t& lo, int64_t& hi) {
    // Both bounds start open, and each branch below narrows them only when it can prove something.
    // An early return thus means that nothing is known, not that the value is zero.
    lo = cNoLow;
    hi = cNoHigh;
    if (auto* bin = As<TBinaryOpExpr>(e)) {
        int64_t llo, lhi, rlo, rhi;
        if (bin->IsExactly<TIntAndExpr>()) {
            IntBounds(codeGen, bin->Left.get(), llo, lhi);
            IntBounds(codeGen, bin->Right.get(), rlo, rhi);
            // A non-negative operand keeps the result between 0 and itself.
            if (llo >= 0 && lhi != cNoHigh) lo = 0, hi = lhi;
            // For x and 255 with x unknown, the left side proves nothing and the right gives
            // 0..255. When both sides are non-negative, the smaller upper bound holds: limits of
            // 255 and 15 give 0..15.
            if (rlo >= 0 && rhi != cNoHigh) lo = 0, hi = std::min(hi, rhi);
            // Two signed 32-bit operands give a signed 32-bit result, because the bits above 31
            // merely repeat the sign. The full 32-bit range is returned rather than a tighter one,
            // which is enough for the choice between operators and routines.
            if (lo == cNoLow && WithinInt32(llo, lhi) && WithinInt32(rlo, rhi)) lo = cInt32Low, hi = cInt32High;
            return;
        }
        if (bin->IsExactly<TIntOrExpr>() || bin->IsExactly<TIntXorExpr>()) {
            IntBounds(codeGen, bin->Left.get(), llo, lhi);
            IntBounds(codeGen, bin->Right.get(), rlo, rhi);
            // No shortcut for a single non-negative side exists here, as there is for and: the
            // other operand can set high bits in the result. Both sides must fit.
            if (WithinInt32(llo, lhi) && WithinInt32(rlo, rhi)) lo = cInt32Low, hi = cInt32High;
            return;
        }
        auto* count = As<TConstIntExpr>(bin->Right.get());
        if (bin->IsExactly<TShrExpr>() && count) {
            // The count is reduced to 0..63, as the emitter of this operator does, so a count of
            // 65 is analysed as 1. The two places have to agree.
            int32_t k = int32_t(count->Value & 63);
            IntBounds(codeGen, bin->Left.get(), llo, lhi);
            // Both bounds move with the value: 0..1000 shifted by 3 gives 0..125. A possibly
            // negative or unbounded value is taken as 64 unsigned bits, so zeros enter at the top
            // and k = 40 leaves at most 2^24-1. With k = 0 such a value stays unbounded.
            if (llo >= 0 && lhi != cNoHigh) lo = llo >> k, hi = lhi >> k;
            else if (k > 0) lo = 0, hi = int64_t(uint64_t(-1) >> k);
            return;
        }
        // Unlike the logical shift above, counts outside 0..63 are not reduced, and the result is
        // left unbounded. Both bounds of the operand are needed, since a sign-keeping shift can
        // leave a negative value.
        if (bin->IsExactly<TSarExpr>() && count && count->Value >= 0 && count->Value <= 63) {
            IntBounds(codeGen, bin->Left.get(), llo, lhi);
            if (llo != cNoLow && lhi != cNoHigh) lo = llo >> count->Value, hi = lhi >> count->Value;
            return;
        }
    }
    if (auto* no = As<TNotIntExpr>(e)) {
        int64_t olo, ohi;
        IntBounds(codeGen, no->Expr.get(), olo, ohi);
        // Not x equals -1-x, which reverses the order, so the upper bound of the operand yields
        // the lower bound of the result: 0..10 becomes -11..-1.
        if (olo != cNoLow && ohi != cNoHigh) lo = -1 - ohi, hi = -1 - olo;
        return;
    }
    JSExprRange(codeGen, e, lo, hi);
}

bool KnownInt32(TzodCodeGen* codeGen, TExprBase* e) {
    int64_t lo, hi;
    IntBounds(codeGen, e, lo, hi);
    return WithinInt32(lo, hi);
}

// Narrower than KnownInt32, since a negative value is refused. Masks and logical shifts rely on
// this: a negative number has all its high bits set in 64 bits, and these would be lost in a
// 32-bit operation.
bool KnownNonNegativeInt32(TzodCodeGen* codeGen, TExprBase* e) {
    int64_t lo, hi;
    IntBounds(codeGen, e, lo, hi);
    return lo >= 0 && hi <= cInt32High;
}

// 2^k in decimal, 0 <= k <= 63.
UnicodeString PowerOfTwo(int64_t k) {
    // 2^63 is one more than the largest int64_t, so it is given as text; shifting 1 by 63 would
    // set the sign bit and print a negative number.
    return k == 63 ? UnicodeString(u"9223372036854775808") : IntToStr(int64_t(1) << k);
}

void WriteInfix(TzodCodeGen* codeGen, TExprBase* left, std::u16string_view op, TExprBase* right) {
    codeGen->Compile(left);
    codeGen->WriteString(op);
    codeGen->Compile(right);
}

// The 32-bit case of the run-time routines of and, or, xor, not and shr by
// a constant, written in place over a tree of them: where every operand is
// a read that runs nothing, a test of those that the range analysis leaves
// open picks the operators or the routines. The test is the routines' own
// first case, so both give the same number for every value.
struct TBitTest {
    // Points into the expression tree being emitted and does not own the node, so a list of tests
    // must not outlive that tree.
    TExprBase* Read;
    bool Positive; // shr's case: within 0 < x < 2^32; else a 32-bit integer
};

// Bounds the length of the condition put in front of a tree. A tree that needs more distinct tests
// is written with the routines alone.
constexpr size_t cMaxBitTests = 4;

TBinaryOpExpr* AsBitOp(TExprBase* e) {
    if (e->IsExactly<TIntAndExpr>() || e->IsExactly<TIntOrExpr>() || e->IsExactly<TIntXorExpr>())
        return static_cast<TBinaryOpExpr*>(e);
    return nullptr;
}

// The count of a shr that the fast path takes, else 0.
int64_t ShrCount(TExprBase* e) {
    auto* bin = e->IsExactly<TShrExpr>() ? static_cast<TBinaryOpExpr*>(e) : nullptr;
    auto* count = bin ? As<TConstIntExpr>(bin->Right.get()) : nullptr;
    int64_t k = count ? count->Value & 63 : 0;
    // JavaScript uses the low five bits of a shift count, so x>>>32 would return x unshifted;
    // counts from 32 up are refused. Zero is refused too, which lets 0 stand for "not such a
    // shift". The count is masked first, so 65 is accepted as 1.
    return k >= 1 && k <= 31 ? k : 0;
}

// The same variable, or the same field of the same read.
bool SameRead(TExprBase* a, TExprBase* b) {
    if (a->ClassType() != b->ClassType()) return false;
    // Symbols are compared, not names, and a missing symbol matches nothing. The casts are valid
    // because the classes were found equal above.
    if (auto* va = As<TVarExpr>(a)) return va->DataSym && va->DataSym == static_cast<TVarExpr*>(b)->DataSym;
    auto* fa = As<TFieldExpr>(a);
    auto* fb = As<TFieldExpr>(b);
    // The object expressions are compared in turn, so a.b.c matches another a.b.c only if each
    // step uses the same field and the chain starts at the same variable.
    return fa && fa->FieldSym && fa->FieldSym == fb->FieldSym && SameRead(fa->ObjectExpr.get(), fb->ObjectExpr.get());
}

// A read is tested once per kind. In (x and y) or (x shr 3) with unknown x and y, x gets a 32-bit
// test and also a positive test, and y gets one test: three in all.
void AddBitTest(std::vector<TBitTest>& tests, TExprBase* read, bool positive) {
    for (const TBitTest& t : tests)
        if (t.Positive == positive && SameRead(t.Read, read)) return;
    tests.push_back({read, positive});
}

// Walks the tree and gathers the reads that need a run-time test. False means that the fast path
// cannot be used for the tree; the list may then be partly filled and has to be dropped. True with
// an empty list means that no test is needed.
bool CollectBitTests(TzodCodeGen* codeGen, TExprBase* e, std::vector<TBitTest>& tests) {
    if (TBinaryOpExpr* bin = AsBitOp(e))
        return CollectBitTests(codeGen, bin->Left.get(), tests) && CollectBitTests(codeGen, bin->Right.get(), tests);
    if (auto* no = As<TNotIntExpr>(e)) return CollectBitTests(codeGen, no->Expr.get(), tests);
    if (ShrCount(e)) {
        TExprBase* a = static_cast<TBinaryOpExpr*>(e)->Left.get();
        // A shift is a leaf of the walk: its operand must itself be a repeatable read, not another
        // bit operator, because the test and the fast path both write it out again.
        if (!RepeatableRead(codeGen, a)) return false;
        if (!KnownNonNegativeInt32(codeGen, a)) AddBitTest(tests, a, true);
        // The limit is checked after duplicates are merged, so a variable used many times in the
        // tree counts once for each kind of test.
        return tests.size() <= cMaxBitTests;
    }
    if (!RepeatableRead(codeGen, e)) return false;
    // The value of a constant is known now, so it is judged here instead of by a test. One outside
    // the signed 32-bit range rules out the fast path for the whole tree.
    if (auto* c = As<TConstIntExpr>(e)) return WithinInt32(c->Value, c->Value);
    if (!KnownInt32(codeGen, e)) AddBitTest(tests, e, false);
    return tests.size() <= cMaxBitTests;
}

// Takes the same cases in the same order as CollectBitTests, and the two must be changed together:
// the operators are right only for operands that the collected tests or the range analysis cover.
// Each operator gets its own parentheses, so the grouping of the tree does not depend on
// JavaScript's precedence.
void WriteBitFastPath(TzodCodeGen* codeGen, TExprBase* e) {
    if (TBinaryOpExpr* bin = AsBitOp(e)) {
        codeGen->WriteChar(u'(');
        WriteBitFastPath(codeGen, bin->Left.get());
        codeGen->WriteChar(bin->IsExactly<TIntAndExpr>() ? u'&' : bin->IsExactly<TIntOrExpr>() ? u'|' : u'^');
        WriteBitFastPath(codeGen, bin->Right.get());
        codeGen->WriteChar(u')');
    } else if (auto* no = As<TNotIntExpr>(e)) {
        codeGen->WriteString(u"(~");
        WriteBitFastPath(codeGen, no->Expr.get());
        codeGen->WriteChar(u')');
    } else if (int64_t k = ShrCount(e)) {
        codeGen->WriteChar(u'(');
        TJSExprCodeGen::CompileOperand(codeGen, static_cast<TBinaryOpExpr*>(e)->Left.get());
        // The unsigned shift reads its operand as 0..2^32-1, which matches the positive test. As k
        // is at least 1, the result is at most 2^31-1: 4294967295>>>1 is 2147483647. It can
        // therefore feed the signed operators around it unchanged.
        codeGen->WriteString(u">>>");
        codeGen->WriteInteger(k);
        codeGen->WriteChar(u')');
    } else {
        TJSExprCodeGen::CompileOperand(codeGen, e);
    }
}

// True when the tree at e was written with its fast path, the slow one by
// plain.
bool WriteBitTree(TzodCodeGen* codeGen, TExprBase* e, const std::function<void()>& plain) {
    auto* js = TJSExprCodeGen::JS(codeGen);
    std::vector<TBitTest> tests;
    // Each refusal comes before the first character is written, so the caller can still write the
    // plain form. The flag is set while a slow branch is being written: trees nested in it then
    // use their routines directly, where each level would otherwise write its subtrees twice and
    // the text would grow with the depth.
    if (js->BitsSlowPath || !CollectBitTests(codeGen, e, tests) || tests.empty()) return false;
    // For an and of unknown x and y, the whole text is ((x|0)===x&&(y|0)===y?(x&y):R(x,y)), with R
    // for the routine that plain writes.
    codeGen->WriteChar(u'(');
    for (size_t i = 0; i < tests.size(); ++i) {
        if (i) codeGen->WriteString(u"&&");
        TExprBase* x = tests[i].Read;
        if (tests[i].Positive) {
            TJSExprCodeGen::CompileOperand(codeGen, x);
            // Zero fails this test and takes the routine, like negative values and those from 2^32
            // up.
            codeGen->WriteString(u">0&&");
            TJSExprCodeGen::CompileOperand(codeGen, x);
            codeGen->WriteString(u"<=4294967295");
        } else {
            codeGen->WriteChar(u'(');
            TJSExprCodeGen::CompileOperand(codeGen, x);
            // Or with 0 cuts a number to a signed 32-bit integer, so equality holds only if
            // nothing was lost. 5000000000|0 is 705032704, and the test fails. The parentheses are
            // needed because | binds weaker than ===.
            codeGen->WriteString(u"|0)===");
            TJSExprCodeGen::CompileOperand(codeGen, x);
        }
    }
    codeGen->WriteChar(u'?');
    WriteBitFastPath(codeGen, e);
    codeGen->WriteChar(u':');
    // The emitter object outlives this call, so the flag is cleared on the exception path as well.
    // Clearing it to false restores the earlier state, since a set flag has made the function
    // return above.
    js->BitsSlowPath = true;
    try {
        plain();
    } catch (...) {
        js->BitsSlowPath = false;
        throw;
    }
    js->BitsSlowPath = false;
    codeGen->WriteChar(u')');
    return true;
}

} // namespace

void TJSBitOpExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    TExprBase* left = bin->Left.get();
    TExprBase* right = bin->Right.get();
    // True when JavaScript's operator gives the full result by itself. For and, one small mask is
    // enough: with x = 4294967301, which is 2^32+5, and mask 7, the operator sees 5 and gives 5,
    // the same as in 64 bits.
    bool exact = KnownInt32(codeGen, left) && KnownInt32(codeGen, right);
    // A mask below 2^31 takes bits that the 32 bits of the other operand hold.
    if (!exact && FOp == u"&")
        exact = KnownNonNegativeInt32(codeGen, left) || KnownNonNegativeInt32(codeGen, right);
    // Writes the complete expression in its simple form, either as the whole output or as the slow
    // branch inside WriteBitTree, so it must not rely on text around it. It captures by reference
    // and is called before this method returns.
    auto plain = [&] {
        if (exact) WriteInfix(codeGen, left, FOp.view(), right);
        else WriteJSCall(codeGen, FRoutine.view(), {ArgNoWrap(left), ArgNoWrap(right)});
    };
    if (exact || !WriteBitTree(codeGen, expr, plain)) plain();
}

void TJSShlExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    if (auto* count = As<TConstIntExpr>(bin->Right.get())) {
        // Negative counts are reduced as well: -1 becomes 63 and ends at the routine below.
        int64_t k = count->Value & 63;
        // No product of a value within 2^53 and 2^10 leaves 64 bits, nor one
        // of a 32-bit value and 2^31: no wrap-around, and the product is exact.
        if (k == 0) return codeGen->CompileNoWrap(bin->Left.get());
        // x shl 3 becomes x*8 for an unknown x. A count of 20 needs a proven range: a loop
        // variable in 0..255 gives x*1048576, and an unknown x goes to $Shl.
        if (k <= 10 || (k <= 31 && KnownInt32(codeGen, bin->Left.get()))) {
            codeGen->Compile(bin->Left.get());
            codeGen->WriteChar(u'*');
            codeGen->WriteString(PowerOfTwo(k));
            return;
        }
    }
    WriteJSCall(codeGen, u"$Shl", {ArgNoWrap(bin->Left.get()), ArgNoWrap(bin->Right.get())});
}

void TJSShrExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    if (auto* count = As<TConstIntExpr>(bin->Right.get())) {
        int64_t k = count->Value & 63;
        if (k == 0) return codeGen->CompileNoWrap(bin->Left.get());
        // For a value in 0..2^31-1 the sign bit is clear, so the signed shift brings in zeros as
        // the 64-bit shift does. A negative value must not come here: -1 shifted right by one with
        // zero fill is 2^63-1, while >> would leave -1.
        if (k <= 31 && KnownNonNegativeInt32(codeGen, bin->Left.get())) {
            codeGen->Compile(bin->Left.get());
            codeGen->WriteString(u">>");
            codeGen->WriteInteger(k);
            return;
        }
    }
    auto plain = [&] { WriteJSCall(codeGen, u"$Shr", {ArgNoWrap(bin->Left.get()), ArgNoWrap(bin->Right.get())}); };
    // The slow branch and the fallback are the same call to $Shr. As WriteBitTree writes nothing
    // when it returns false, the call appears once in either case.
    if (!WriteBitTree(codeGen, expr, plain)) plain();
}

void TJSSarExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    auto* count = As<TConstIntExpr>(bin->Right.get());
    // Counts are not reduced to 0..63 for this operator: a negative constant is passed to the
    // routine like a variable count, and one above 63 has its own case below.
    if (!count || count->Value < 0) {
        WriteJSCall(codeGen, u"$Sar", {ArgNoWrap(bin->Left.get()), ArgNoWrap(bin->Right.get())});
        return;
    }
    codeGen->WriteChar(u'(');
    if (count->Value == 0) {
        codeGen->CompileNoWrap(bin->Left.get());
    } else if (count->Value > 63) {
        // Past 63 places just the sign is left: -5 gives -1 and 5 gives 0.
        codeGen->Compile(bin->Left.get());
        codeGen->WriteString(u"<0?-1:0");
    } else if (count->Value <= 31 && KnownInt32(codeGen, bin->Left.get())) {
        // The limit of 31 matters as much as the range of the value, since JavaScript would take a
        // count of 32 as 0.
        WriteInfix(codeGen, bin->Left.get(), u">>", bin->Right.get());
    } else {
        // Division by a power of two is exact; the floor rounds as the
        // shift does.
        codeGen->WriteString(u"Math.floor(");
        codeGen->CompileNoWrap(bin->Left.get());
        codeGen->WriteChar(u'/');
        codeGen->WriteString(PowerOfTwo(count->Value));
        codeGen->WriteChar(u')');
    }
    codeGen->WriteChar(u')');
}

// ---------------------------------------------------------------------------
// Conversions

void TJSConvIntegerExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    TExprBase* operand = static_cast<TUnaryOpExpr*>(expr)->Expr.get();
    TTypeSymbol* t = TypeOf(operand);
    if (t && t->Is<TBaseBooleanSymbol>()) {
        WriteBooleanNumber(codeGen, operand);
    } else if (t && t->Is<TBaseFloatSymbol>()) {
        // The value is rounded and not cut off: 2.7 becomes 3.
        codeGen->WriteString(u"Math.round(");
        codeGen->Compile(operand);
        codeGen->WriteChar(u')');
    } else if (t && (t->Is<TBaseIntegerSymbol>() || t->Is<TEnumerationSymbol>())) {
        codeGen->Compile(operand);
    } else {
        // Strings, variants and operands without a type end here. The explicit radix keeps the
        // text decimal: "0x10" gives 0, where parseInt without a radix would read it as 16.
        codeGen->WriteString(u"parseInt(");
        codeGen->Compile(operand);
        codeGen->WriteString(u",10)");
    }
}

void TJSConvFloatExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    TExprBase* operand = static_cast<TUnaryOpExpr*>(expr)->Expr.get();
    TTypeSymbol* t = TypeOf(operand);
    if (t && t->Is<TBaseBooleanSymbol>()) {
        WriteBooleanNumber(codeGen, operand);
    } else if (t && (t->Is<TBaseIntegerSymbol>() || t->Is<TBaseFloatSymbol>())) {
        // Integers and floats are both JavaScript numbers, so the conversion leaves no trace in
        // the output.
        codeGen->CompileNoWrap(operand);
    } else {
        codeGen->WriteString(u"Number(");
        codeGen->CompileNoWrap(operand);
        codeGen->WriteChar(u')');
    }
}

void TJSConvStringExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    TExprBase* operand = static_cast<TUnaryOpExpr*>(expr)->Expr.get();
    TTypeSymbol* t = TypeOf(operand);
    if (t && t->Is<TBaseStringSymbol>()) {
        codeGen->Compile(operand);
    } else if (t && (t->Is<TBaseIntegerSymbol>() || t->Is<TBaseFloatSymbol>() || t->Is<TBaseBooleanSymbol>())) {
        // A number literal needs parentheses before a member access.
        if (operand->Is<TConstExpr>()) codeGen->Compile(operand);
        else codeGen->CompileNoWrap(operand);
        codeGen->WriteString(u".toString()");
    } else if (t && t->Is<TBaseVariantSymbol>()) {
        WriteJSVariantText(codeGen, operand);
    } else {
        codeGen->WriteString(u"\"\"+");
        codeGen->CompileNoWrap(operand);
    }
}

void TJSConvStaticArrayToDynamicExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    TExprBase* operand = static_cast<TUnaryOpExpr*>(expr)->Expr.get();
    codeGen->Compile(operand);
    auto* arr = As<TArrayConstantExpr>(operand);
    // The copy keeps the new dynamic array from sharing its elements with the static one, so a
    // later write to either does not show in the other. An array literal without elements has
    // nothing to share and is written as it stands.
    if (!arr || arr->ElementCount() > 0) codeGen->WriteString(u".slice()");
}

void TJSOrdExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    WriteJSCall(codeGen, u"$Ord", {ArgNoWrap(static_cast<TUnaryOpExpr*>(expr)->Expr.get()), ArgLocation(expr)});
}

void TJSOrdStrExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    TExprBase* operand = static_cast<TUnaryOpExpr*>(expr)->Expr.get();
    // An indexed read of a string is handed over whole, index included, so the character is not
    // first read as an operand and then passed to $OrdS.
    if (operand->IsExactly<TStringArrayOpExpr>()) WriteJSStringRead(codeGen, operand, true);
    else WriteCall1(codeGen, u"$OrdS", operand);
}

// ---------------------------------------------------------------------------
// Casts and tests

void TJSClassAsClassExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* cast = static_cast<TUnaryOpExpr*>(expr);
    // The call is put together by hand, so the name of the routine is recorded in Dependencies
    // next to it. The other casts below do the same, and the two names must stay equal.
    codeGen->Dependencies.Add(u"$AsClass");
    codeGen->WriteString(u"$AsClass(");
    codeGen->CompileNoWrap(cast->Expr.get());
    codeGen->WriteChar(u',');
    if (auto* meta = As<TClassOfSymbol>(TypeOf(cast))) codeGen->WriteSymbolName(meta->TypClassSymbol());
    codeGen->WriteChar(u',');
    WriteLocation(codeGen, cast);
    codeGen->WriteChar(u')');
}

void TJSObjAsClassExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* cast = static_cast<TUnaryOpExpr*>(expr);
    TTypeSymbol* target = TypeOf(cast);
    TTypeSymbol* source = TypeOf(cast->Expr.get());
    // A cast to the same class or an ancestor is settled by the static types and leaves just the
    // operand. Other casts become $As(obj,Target,location), which decides at run time.
    if (source && target && source->IsOfType(target)) {
        codeGen->Compile(cast->Expr.get());
        return;
    }
    codeGen->Dependencies.Add(u"$As");
    codeGen->WriteString(u"$As(");
    codeGen->CompileNoWrap(cast->Expr.get());
    codeGen->WriteChar(u',');
    codeGen->WriteSymbolName(target);
    codeGen->WriteChar(u',');
    WriteLocation(codeGen, cast);
    codeGen->WriteChar(u')');
}

void TJSIsOpExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    auto* cls = As<TClassSymbol>(TypeOf(bin->Left.get()));
    // The choice rests on the static type of the left operand: one that is rooted in an external
    // class is tested with JavaScript's own instanceof, and the rest go to $Is.
    if (cls && cls->IsExternalRooted()) {
        codeGen->WriteChar(u'(');
        codeGen->Compile(bin->Left.get());
        codeGen->WriteString(u" instanceof ");
        WriteClassArgument(codeGen, bin->Right.get());
        codeGen->WriteChar(u')');
        return;
    }
    codeGen->Dependencies.Add(u"$Is");
    codeGen->WriteString(u"$Is(");
    codeGen->CompileNoWrap(bin->Left.get());
    codeGen->WriteChar(u',');
    WriteClassArgument(codeGen, bin->Right.get());
    codeGen->WriteChar(u')');
}

void TJSObjAsIntfExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* cast = static_cast<TUnaryOpExpr*>(expr);
    codeGen->Dependencies.Add(u"$AsIntf");
    codeGen->WriteString(u"$AsIntf(");
    codeGen->CompileNoWrap(cast->Expr.get());
    // The target interface is passed as a quoted name, while the casts to a class pass the class
    // symbol itself.
    codeGen->WriteString(u",\"" + codeGen->SymbolMappedName(TypeOf(cast), false) + u"\",");
    WriteLocation(codeGen, cast);
    codeGen->WriteChar(u')');
}

void TJSObjToClassTypeExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    WriteCall1(codeGen, u"$ToClassType", static_cast<TUnaryOpExpr*>(expr)->Expr.get());
}

void TJSIntfAsClassExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* cast = static_cast<TUnaryOpExpr*>(expr);
    codeGen->Dependencies.Add(u"$IntfAsClass");
    codeGen->WriteString(u"$IntfAsClass(");
    codeGen->CompileNoWrap(cast->Expr.get());
    codeGen->WriteChar(u',');
    codeGen->WriteSymbolName(TypeOf(cast));
    codeGen->WriteChar(u',');
    WriteLocation(codeGen, cast);
    codeGen->WriteChar(u')');
}

void TJSIntfAsIntfExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* cast = static_cast<TUnaryOpExpr*>(expr);
    codeGen->Dependencies.Add(u"$IntfAsIntf");
    codeGen->WriteString(u"$IntfAsIntf(");
    codeGen->CompileNoWrap(cast->Expr.get());
    codeGen->WriteString(u",\"" + codeGen->SymbolMappedName(TypeOf(cast), false) + u"\",");
    WriteLocation(codeGen, cast);
    codeGen->WriteChar(u')');
}

namespace {

// The right operand serves just for its type: it is not compiled, so nothing in it runs. Both
// callers differ in the routine alone.
void WriteImplements(TzodCodeGen* codeGen, TExprBase* expr, const char16_t* routine) {
    auto* bin = static_cast<TBinaryOpExpr*>(expr);
    codeGen->Dependencies.Add(routine);
    codeGen->WriteString(routine);
    codeGen->WriteChar(u'(');
    codeGen->CompileNoWrap(bin->Left.get());
    TTypeSymbol* intf = TypeOf(bin->Right.get());
    codeGen->WriteString(u",\"" + (intf ? codeGen->SymbolMappedName(intf, false) : UnicodeString()) + u"\")");
}

} // namespace

void TJSTImplementsIntfOpExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    WriteImplements(codeGen, expr, u"$Implements");
}

void TJSTClassImplementsIntfOpExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    WriteImplements(codeGen, expr, u"$ClassImplements");
}

// ---------------------------------------------------------------------------
// Membership

void WriteJSCaseCondition(TzodCodeGen* codeGen, TRefCountedObject* condition,
                          const std::function<void()>& writeValue) {
    // Calls writeValue once for a single value and twice for a range, so the text it writes is
    // evaluated up to twice and should be a plain read.
    if (auto* compare = As<TCompareCaseCondition>(condition)) {
        writeValue();
        codeGen->WriteString(u"==");
        codeGen->Compile(compare->CompareExpr.get());
    } else if (auto* range = As<TRangeCaseCondition>(condition)) {
        // A range 5..9 on v becomes (v>=5)&&(v<=9), both ends included. The pair has no
        // parentheses around it as a whole; TJSInOpExpr adds them.
        codeGen->WriteChar(u'(');
        writeValue();
        codeGen->WriteString(u">=");
        codeGen->Compile(range->FromExpr.get());
        codeGen->WriteString(u")&&(");
        writeValue();
        codeGen->WriteString(u"<=");
        codeGen->Compile(range->ToExpr.get());
        codeGen->WriteChar(u')');
    } else {
        throw ECodeGenUnknownExpression(UnicodeString(condition->ClassName()));
    }
}

void TJSInOpExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* in = static_cast<TInOpExpr*>(expr);
    // With an empty list the answer is known, and the left operand is dropped without being
    // evaluated.
    if (in->CaseConditionCount() == 0) {
        codeGen->WriteString(u"false");
        return;
    }
    TExprBase* value = in->Left.get();
    // These operands are repeated as text in each condition. Others, such as a call, are computed
    // once and reach the conditions as the parameter v$.
    bool inPlace = value->Is<TVarExpr>() || value->Is<TConstExpr>() || value->Is<TFieldExpr>();
    std::function<void()> writeValue;
    if (inPlace) {
        writeValue = [&] { codeGen->Compile(value); };
    } else {
        // An arrow function keeps "this" of the method it is written in.
        codeGen->WriteString(u"((v$)=>");
        writeValue = [&] { codeGen->WriteString(u"v$"); };
    }
    bool several = in->CaseConditionCount() > 1;
    if (several) codeGen->WriteChar(u'(');
    for (int32_t i = 0; i < in->CaseConditionCount(); ++i) {
        if (i > 0) codeGen->WriteString(u"||");
        codeGen->WriteChar(u'(');
        WriteJSCaseCondition(codeGen, in->GetCaseConditions(i), writeValue);
        codeGen->WriteChar(u')');
    }
    if (several) codeGen->WriteChar(u')');
    if (!inPlace) {
        // Closes the arrow function and calls it with the value. f(x) in [1, 5..9] gives
        // ((v$)=>((v$==1)||((v$>=5)&&(v$<=9))))(f(x)), so f runs once.
        codeGen->WriteString(u")(");
        codeGen->CompileNoWrap(value);
        codeGen->WriteChar(u')');
    }
}

void TJSBitwiseInOpExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* in = static_cast<TBitwiseInOpExpr*>(expr);
    // Each member of the set is one bit of Mask. Mask 10 has bits 1 and 3: for 3, 8&10 is 8 and
    // the test is true; for 2, 4&10 is 0 and it is false. The parentheses are required, since !=
    // binds tighter than &.
    codeGen->WriteString(u"(1<<");
    codeGen->Compile(in->Expr.get());
    codeGen->WriteChar(u'&');
    codeGen->WriteInteger(in->Mask);
    codeGen->WriteString(u")!=0");
}

void TJSEnumerationElementNameExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TUnaryOpExpr*>(expr);
    codeGen->Dependencies.Add(u"$EnumToName");
    codeGen->WriteString(u"$EnumToName(");
    // The value is a bare number at run time, so the enumeration goes along as the first argument
    // to say whose names apply.
    codeGen->WriteSymbolName(TypeOf(e->Expr.get()));
    codeGen->WriteChar(u',');
    codeGen->CompileNoWrap(e->Expr.get());
    codeGen->WriteChar(u')');
}

void TJSEnumerationElementQualifiedNameExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TUnaryOpExpr*>(expr);
    TTypeSymbol* enumeration = TypeOf(e->Expr.get());
    codeGen->WriteChar(u'(');
    codeGen->WriteLiteralString((enumeration ? enumeration->Name : UnicodeString()) + u".");
    codeGen->WriteChar(u'+');
    // Receives the whole node, not its operand, because the borrowed emitter unwraps the operand
    // itself. A value x of an enumeration TColor gives ("TColor."+$EnumToName(TColor,x)), with the
    // outer parentheses keeping the sum together.
    TJSEnumerationElementNameExpr().CodeGenNoWrap(codeGen, expr);
    codeGen->WriteChar(u')');
}

void TJSDeclaredExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    TExprBase* arg = static_cast<TUnaryOpExpr*>(expr)->Expr.get();
    UnicodeString name;
    // The name must be known while code is generated, so a string literal or another constant with
    // data is accepted, and a computed name throws.
    if (auto* s = As<TConstStringExpr>(arg)) name = s->Value;
    else if (auto* c = As<TConstExpr>(arg); c && !c->Data.empty()) name = c->Data[0].ToString();
    else throw ECodeGenUnknownExpression(u"Declared Expr with non-constant parameter");
    TzodProgram* context = codeGen->Context();
    TSymbolTable* root = context && context->Root ? context->Root->OwnTable.get() : nullptr;
    // The lookup is done now, in the table of the program's root, and leaves a plain literal in
    // the output. Without a context or a root the answer is false.
    codeGen->WriteString(root && FindQualifiedSymbol(root, name) ? u"true" : u"false");
}

void TJSConditionalDefinedExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    codeGen->Dependencies.Add(u"$ConditionalDefines");
    // In contrast to the test for declared names, this one runs in the emitted program, so its
    // operand may be computed. indexOf compares exactly, letter case included, and gives -1 for a
    // name that is not in the list.
    codeGen->WriteString(u"($ConditionalDefines.indexOf(");
    codeGen->CompileNoWrap(static_cast<TUnaryOpExpr*>(expr)->Expr.get());
    codeGen->WriteString(u")!=-1)");
}

} // namespace zod
