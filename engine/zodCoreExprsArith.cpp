/*
 * Evaluates and simplifies the arithmetic, logic and shift nodes of an expression tree. At compile
 * time the Optimize methods replace a node by a cheaper one or a constant, or return the node
 * itself. At run time the Eval methods compute the values. Larger integer expressions take a
 * second route: Compile flattens the operator tree into a list of steps around one accumulator,
 * and Run executes that list. Both routes have to agree on wrap-around, on the order of operands
 * and on the node that reports a division by zero.
 */
#include "zodCoreExprsArith.h"

#include <bit>
#include <cmath>

#include "zodConstExprs.h"
#include "zodCoreExprsVars.h"
#include "zodUtils.h"

namespace zod {

// Counts from 0 to 63 shift as usual, larger ones leave only copies of the sign bit, and negative
// ones go their own way. So -8 by 1 gives -4, -8 by 100 gives -1 and 8 by 100 gives 0.
int64_t ShiftRightArithmetic64(int64_t x, int64_t n) noexcept {
    if (n == 0) return x;
    if (n > 63) return x < 0 ? -1 : 0;
    if (n > 0) return x >> n; // arithmetic in C++20
    // A negative count: the logical shift by its low six bits, the vacated
    // bits of a negative x filled from the complementary count.
    auto u = static_cast<uint64_t>(n);
    uint64_t r = static_cast<uint64_t>(x) >> (u & 63);
    // For n = -4 the shift above is by 60, which leaves the top four bits of x in bits 0 to 3; the
    // count here is 4, so bits 4 to 63 are set. For n = -64 both counts are 0: a negative x
    // becomes -1, any other x is unchanged.
    if (x < 0) r |= ~uint64_t(0) << ((uint64_t(64) - u) & 63);
    return static_cast<int64_t>(r);
}

namespace {
// Both operands are evaluated into locals, left first, so result keeps its old value until op has
// returned. There is no short circuit for the logical operators.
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
    // The sum is taken in 64 bits so that it cannot overflow before it is checked, and the check
    // comes before the append so that an overlong string is not built.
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
    // Tried before constant folding: equal operands need only one evaluation, and the new square
    // node gets its own chance to optimise.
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
        // The node stores one less than the exponent and adds it back when it evaluates: for x *
        // 8, n is 3, Shift is 2 and the result is x shl 3.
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
        // 12 / (3 / 4) becomes 12 * (4 / 3), which is 16: the inner operands change places and the
        // outer division becomes a multiplication.
        auto swapped = MakeRef<TDivideExpr>(prog, NullScriptPos, inner->Right, inner->Left);
        auto mult = MakeRef<TMultFloatExpr>(prog, NullScriptPos, Left, std::move(swapped));
        return mult->Optimize(prog, exec);
    }
    return TFloatBinOpExpr::Optimize(prog, exec);
}

// ---------------------------------------------------------------------------
// Integer divisions

void TPosIntegerBinOpExpr::RaiseDivisionByZero(TzodExecution* exec) {
    // Recorded before the throw, because OptimizeDivision compares LastErrorExpr with this to tell
    // whether the error is its own.
    exec->RecordErrorExpr(this);
    throw EDivByZero(u"Division by zero");
}

// Shared by div and mod, which differ only in TConstClass. The order counts: a literal 0 is
// reported without evaluating anything, then constants are folded, and last a literal divisor
// selects the constant-divisor class.
template <class TConstClass>
RefPtr<TProgramExpr> TPosIntegerBinOpExpr::OptimizeDivision(TzodProgram* prog, TzodExecution* exec) {
    auto* divisor = As<TConstIntExpr>(Right.get());
    if (divisor && divisor->Value == 0) {
        // Reported now; the program never runs.
        prog->CompileMsgs->AddError(FScriptPos, u"Division by zero");
        // This node has Divisor 0 and Exponent -1, so IsStepOperator turns it down and evaluating
        // it would raise the division error.
        return MakeRef<TConstClass>(prog, FScriptPos, Left, Right);
    }
    if (IsConstant()) {
        try {
            return TIntegerBinOpExpr::Optimize(prog, exec);
        } catch (const EDivByZero&) {
            // A constant divisor that is not a literal.
            if (exec->LastErrorExpr == this) exec->ClearErrorExpr();
            // The exception raised while folding becomes a compile message at the operator's
            // position, and the node is kept unfolded.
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

int32_t Pow2Exponent(int64_t d) noexcept {
    // d & (d - 1) clears the lowest set bit, so it is 0 only for a single bit: 8 & 7 is 0, but 12
    // & 11 is 8.
    if (d <= 0 || (d & (d - 1)) != 0) return -1;
    int32_t k = std::countr_zero(static_cast<uint64_t>(d));
    return k < 63 ? k : -1;
}

// Divisor is read from the member Right, because the parameter right has already been moved into
// the base. Members are initialised in the order of their declaration, so Divisor must stay
// declared before Exponent, which is computed from it.
TDivConstExpr::TDivConstExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                             RefPtr<TTypedExpr> right)
    : TPosIntegerBinOpExpr(prog, pos, std::move(left), std::move(right)), Divisor(ConstDivisor(Right.get())),
      Exponent(Pow2Exponent(Divisor)) {}

TModConstExpr::TModConstExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                             RefPtr<TTypedExpr> right)
    : TPosIntegerBinOpExpr(prog, pos, std::move(left), std::move(right)), Divisor(ConstDivisor(Right.get())),
      Exponent(Pow2Exponent(Divisor)) {}

// ---------------------------------------------------------------------------
// Boolean short circuits

RefPtr<TProgramExpr> TBoolAndExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TBooleanBinOpExpr::Optimize(prog, exec);
    // A constant True on the left leaves the right operand's value as the result; a constant False
    // drops the right operand, just as the short circuit would skip it.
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
    // The count is compared as written, before any masking, so a constant 64 keeps its node. That
    // matters for sar: shl by 64 gives x, but sar by 64 gives 0 or -1.
    if (Right && Right->IsConstant() && Right->EvalAsInteger(exec) == 0) return Left;
    return Self(this);
}

// ---------------------------------------------------------------------------
// Integer operator steps

enum TIntOperatorSteps::TOp : uint8_t {
    // acc := the operand (a frame variable, a constant, a node's value)
    opLoadVar, opLoadConst, opLoadNode,
    // acc is held while the next operand is computed
    opHold,
    // acc := acc op operand; the Held forms take the held value as the left
    // operand and acc as the right one
    opAddVar, opAddConst, opAddNode, opAddHeld,
    opSubVar, opSubConst, opSubNode, opSubHeld,
    // acc := operand - acc
    opRSubVar, opRSubConst, opRSubNode,
    opMulVar, opMulConst, opMulNode, opMulHeld,
    // acc := acc div (mod) a constant other than 0; by 2^Value
    opDivConst, opModConst, opDivPow2, opModPow2,
    // acc := acc div (mod) the operand or the held value
    opDivVar, opDivHeld, opModVar, opModHeld,
    // acc := the operand div (mod) acc
    opRDivVar, opRDivNode, opRModVar, opRModNode,
    opNeg, opSqr,
    // acc := acc shl Value
    opShl,
    // acc := a variable (at Addr) op a second variable (its address in
    // Value) or a constant: a load and the next step in one
    opAddVars, opAddVarConst, opSubVars, opSubVarConst, opMulVars, opMulVarConst,
    // Must stay the last enumerator: Run checks the size of its jump table against opEnd + 1.
    opEnd,
};

namespace {

using TStep = TIntOperatorSteps::TStep;
using TOp = TIntOperatorSteps::TOp;

// The operators the steps take over: exactly these classes (a division by a
// constant 0 stays a node; its program never runs).
bool IsStepOperator(TTypedExpr* e) {
    // The exact class is tested because the steps replace the node's own evaluation, and a derived
    // class could evaluate differently. Other integer nodes, such as bitwise and or the shifts,
    // enter the steps as one whole operand.
    if (e->IsExactly<TAddIntExpr>() || e->IsExactly<TSubIntExpr>() || e->IsExactly<TMultIntExpr>() ||
        e->IsExactly<TDivExpr>() || e->IsExactly<TModExpr>() || e->IsExactly<TNegIntExpr>() ||
        e->IsExactly<TSqrIntExpr>() || e->IsExactly<TMultIntPow2Expr>())
        return true;
    if (e->IsExactly<TDivConstExpr>()) return static_cast<TDivConstExpr*>(e)->Divisor != 0;
    if (e->IsExactly<TModConstExpr>()) return static_cast<TModConstExpr*>(e)->Divisor != 0;
    return false;
}

bool IsVarOrConst(TTypedExpr* e) {
    int32_t addr;
    int64_t value;
    return e->IsIntFrameVar(addr) || e->IsIntConst(value);
}

// Walks the operator tree recursively and appends steps that leave a subtree's value in acc. For a
// * b + c * d with frame variables it emits opMulVars, opHold, opMulVars and opAddHeld; with 3, 4,
// 5 and 6 the product 12 is held, acc becomes 30 and the sum is 42. Operands keep the order in
// which the nodes evaluate them, except where a change cannot be noticed.
class TStepCompiler {
public:
    std::vector<TStep> Steps;
    int32_t Operators = 0;

    // Steps leaving e's value in acc, evaluating what e's nodes evaluate in
    // their order.
    void Value(TTypedExpr* e) {
        if (!IsStepOperator(e)) {
            Operand(e, TOp::opLoadVar, TOp::opLoadConst, TOp::opLoadNode);
            return;
        }
        ++Operators;
        // Unary steps work on acc in place. Shift + 1 restores the exponent that TMultIntPow2Expr
        // stores reduced by one.
        if (auto* u = As<TUnaryOpExpr>(e)) {
            Value(u->Expr.get());
            if (e->IsExactly<TNegIntExpr>()) Add(TOp::opNeg);
            else if (e->IsExactly<TSqrIntExpr>()) Add(TOp::opSqr);
            else Add(TOp::opShl).Value = static_cast<TMultIntPow2Expr*>(e)->Shift + 1;
            return;
        }
        auto* b = static_cast<TIntegerBinOpExpr*>(e);
        TTypedExpr* l = b->Left.get();
        TTypedExpr* r = b->Right.get();
        if (e->IsExactly<TAddIntExpr>()) {
            LeftFirst(l, r, TOp::opAddVar, TOp::opAddConst, TOp::opAddNode, TOp::opAddHeld, TOp::opAddVar,
                      TOp::opAddConst);
        } else if (e->IsExactly<TSubIntExpr>()) {
            // For 10 - x * y the product is computed first, and opRSubConst then subtracts it from
            // 10.
            LeftFirst(l, r, TOp::opSubVar, TOp::opSubConst, TOp::opSubNode, TOp::opSubHeld, TOp::opRSubVar,
                      TOp::opRSubConst);
        } else if (e->IsExactly<TMultIntExpr>()) {
            // The right operand first.
            if (!IsStepOperator(l) || FHeld == TIntOperatorSteps::cMaxHeld) {
                // With r in acc, l is applied in one step. When the held slots are used up, an l
                // that is an operator is evaluated as a whole node.
                Value(r);
                Operand(l, TOp::opMulVar, TOp::opMulConst, TOp::opMulNode);
            } else if (IsVarOrConst(r) && FPure.Of(l)) {
                // Here r is read after l, against the usual order. An l without side effects
                // cannot change it, and no hold is needed.
                Value(l);
                Operand(r, TOp::opMulVar, TOp::opMulConst, TOp::opMulNode);
            } else {
                Value(r);
                Hold();
                Value(l);
                TakeHeld(TOp::opMulHeld);
            }
        } else if (e->IsExactly<TDivConstExpr>()) {
            Value(l);
            ByConstant(true, static_cast<TDivConstExpr*>(e)->Divisor);
        } else if (e->IsExactly<TModConstExpr>()) {
            Value(l);
            ByConstant(false, static_cast<TModConstExpr*>(e)->Divisor);
        } else {
            // div and mod: the divisor, then the dividend, then the check.
            bool div = e->IsExactly<TDivExpr>();
            int32_t addr;
            int64_t value;
            // A literal divisor other than 0 needs no run-time check. A literal 0 falls through to
            // the forms that do check.
            if (r->IsIntConst(value) && value != 0) {
                Value(l);
                ByConstant(div, value);
            } else if ((!IsStepOperator(l) || FHeld == TIntOperatorSteps::cMaxHeld) && !l->IsIntConst(value)) {
                // The divisor goes to acc and the step fetches the dividend itself, hence the
                // reversed form. No such form exists for a constant dividend, so the condition
                // excludes it.
                Value(r);
                TStep& s = l->IsIntFrameVar(addr) ? Add(div ? TOp::opRDivVar : TOp::opRModVar)
                                                  : Add(div ? TOp::opRDivNode : TOp::opRModNode);
                if (s.Op == TOp::opRDivVar || s.Op == TOp::opRModVar) s.Addr = addr;
                else s.Node = l;
                // The step remembers its division, so that a zero divisor is reported at that
                // operator's position and not at the root's.
                s.Division = b;
            } else if (r->IsIntFrameVar(addr) && FPure.Of(l)) {
                Value(l);
                TStep& s = Add(div ? TOp::opDivVar : TOp::opModVar);
                s.Addr = addr;
                s.Division = b;
            } else {
                Value(r);
                Hold();
                Value(l);
                TakeHeld(div ? TOp::opDivHeld : TOp::opModHeld).Division = b;
            }
        }
    }

    // The reference points into the vector and is valid only until the next step is added, so the
    // fields are filled in at once.
    TStep& Add(TOp op) {
        Steps.push_back(TStep{op});
        return Steps.back();
    }
    // The last step again with a load of a variable before it folded in.
    void Fuse() {
        size_t n = Steps.size();
        if (n < 2 || Steps[n - 2].Op != TOp::opLoadVar) return;
        TStep& load = Steps[n - 2];
        const TStep& next = Steps[n - 1];
        TOp fused;
        switch (next.Op) {
        case TOp::opAddVar: fused = TOp::opAddVars; break;
        case TOp::opAddConst: fused = TOp::opAddVarConst; break;
        case TOp::opSubVar: fused = TOp::opSubVars; break;
        case TOp::opSubConst: fused = TOp::opSubVarConst; break;
        case TOp::opMulVar: fused = TOp::opMulVars; break;
        case TOp::opMulConst: fused = TOp::opMulVarConst; break;
        default: return;
        }
        // The load is rewritten in place and keeps its Addr as the first operand: opLoadVar a,
        // opAddConst 5 becomes opAddVarConst with Addr a and Value 5. For two variables, Value
        // takes the second address.
        load.Op = fused;
        load.Value = next.Op == TOp::opAddVar || next.Op == TOp::opSubVar || next.Op == TOp::opMulVar ? next.Addr
                                                                                                     : next.Value;
        Steps.pop_back();
    }

private:
    // acc div (mod) a constant other than 0.
    void ByConstant(bool div, int64_t d) {
        // -8 has no exponent and uses the real division; 1 has exponent 0, so acc div 1 gives acc
        // and acc mod 1 gives 0.
        int32_t k = Pow2Exponent(d);
        if (k >= 0) Add(div ? TOp::opDivPow2 : TOp::opModPow2).Value = k;
        else Add(div ? TOp::opDivConst : TOp::opModConst).Value = d;
    }
    void Hold() {
        Add(TOp::opHold);
        ++FHeld;
    }
    TStep& TakeHeld(TOp op) {
        --FHeld;
        return Add(op);
    }
    // One step taking e as its operand, of the kind e is.
    void Operand(TTypedExpr* e, TOp var, TOp constant, TOp node) {
        int32_t addr;
        int64_t value;
        if (e->IsIntFrameVar(addr)) Add(var).Addr = addr;
        else if (e->IsIntConst(value)) Add(constant).Value = value;
        else Add(node).Node = e;
        Fuse();
    }
    // An operator evaluating its left operand first; the reversed forms take
    // a left variable or constant after the right operand.
    void LeftFirst(TTypedExpr* l, TTypedExpr* r, TOp var, TOp constant, TOp node, TOp held, TOp reversedVar,
                   TOp reversedConst) {
        if (!IsStepOperator(r)) {
            Value(l);
            Operand(r, var, constant, node);
        } else if (IsVarOrConst(l) && FPure.Of(r)) {
            // Nothing in the right operand can change the left one.
            Value(r);
            Operand(l, reversedVar, reversedConst, node);
        } else if (FHeld == TIntOperatorSteps::cMaxHeld) {
            // No held slot is free, so the right operand is evaluated as one node instead of being
            // taken apart.
            Value(l);
            Operand(r, var, constant, node);
        } else {
            Value(l);
            Hold();
            Value(r);
            TakeHeld(held);
        }
    }

    int32_t FHeld = 0;
    TSideEffectFreeNodes FPure;
};

// Fewer operators than this cost no more as nodes.
constexpr int32_t cMinStepOperators = 3;

} // namespace

const TIntOperatorSteps TIntOperatorSteps::cNone;

// Returns null when root is not a step operator or too few operators were taken over. a + b + c
// counts two and gets no steps, a * b + c * d counts three and does.
std::unique_ptr<TIntOperatorSteps> TIntOperatorSteps::Compile(TIntegerBinOpExpr* root) {
    if (!IsStepOperator(root)) return nullptr;
    TStepCompiler c;
    c.Value(root);
    if (c.Operators < cMinStepOperators) return nullptr;
    // Run has no length check and stops only at this step.
    c.Add(TOp::opEnd);
    auto steps = std::make_unique<TIntOperatorSteps>();
    steps->FSteps = std::move(c.Steps);
    return steps;
}

// Each step jumps straight to the next one's code (a jump through a table of
// labels): a third of the instructions a switch in a loop needs per step.
int64_t TIntOperatorSteps::Run(TzodExecution* exec) const {
    // Indexed by TOp, so the labels must stand in the enum's order; the assertion below notices a
    // wrong count, but not two labels exchanged. Taking a label's address and jumping with goto*
    // are GNU extensions.
    static void* const code[] = {
        &&LoadVar, &&LoadConst, &&LoadNode, &&Hold,
        &&AddVar, &&AddConst, &&AddNode, &&AddHeld,
        &&SubVar, &&SubConst, &&SubNode, &&SubHeld,
        &&RSubVar, &&RSubConst, &&RSubNode,
        &&MulVar, &&MulConst, &&MulNode, &&MulHeld,
        &&DivConst, &&ModConst, &&DivPow2, &&ModPow2,
        &&DivVar, &&DivHeld, &&ModVar, &&ModHeld,
        &&RDivVar, &&RDivNode, &&RModVar, &&RModNode,
        &&Neg, &&Sqr, &&Shl,
        &&AddVars, &&AddVarConst, &&SubVars, &&SubVarConst, &&MulVars, &&MulVarConst,
        &&End,
    };
    static_assert(sizeof(code) / sizeof(code[0]) == opEnd + 1);
    int64_t held[cMaxHeld];
    int32_t depth = 0;
    int64_t acc = 0;
    int64_t a;
    const TStep* s = FSteps.data();
    // A node evaluated on the way may grow (move) the stack: frame cells are
    // looked up at each read.
    auto var = [exec](int64_t addr) { return exec->Stack.FrameCell(static_cast<int32_t>(addr)).ToInt64(); };
    auto divisor = [exec](const TStep* step, int64_t b) {
        if (b == 0) static_cast<TPosIntegerBinOpExpr*>(step->Division)->RaiseDivisionByZero(exec);
        return b;
    };
#define ZOD_NEXT_STEP goto* code[(++s)->Op]
    goto* code[s->Op];
LoadVar: acc = var(s->Addr); ZOD_NEXT_STEP;
LoadConst: acc = s->Value; ZOD_NEXT_STEP;
// The node may itself run steps; held, depth and acc are locals of this call, so a nested Run does
// not disturb them.
LoadNode: acc = s->Node->EvalInt(exec); ZOD_NEXT_STEP;
Hold: held[depth++] = acc; ZOD_NEXT_STEP;
AddVar: acc = WrappingAdd(acc, var(s->Addr)); ZOD_NEXT_STEP;
AddConst: acc = WrappingAdd(acc, s->Value); ZOD_NEXT_STEP;
AddNode: acc = WrappingAdd(acc, s->Node->EvalInt(exec)); ZOD_NEXT_STEP;
AddHeld: acc = WrappingAdd(held[--depth], acc); ZOD_NEXT_STEP;
SubVar: acc = WrappingSub(acc, var(s->Addr)); ZOD_NEXT_STEP;
SubConst: acc = WrappingSub(acc, s->Value); ZOD_NEXT_STEP;
SubNode: acc = WrappingSub(acc, s->Node->EvalInt(exec)); ZOD_NEXT_STEP;
SubHeld: acc = WrappingSub(held[--depth], acc); ZOD_NEXT_STEP;
RSubVar: acc = WrappingSub(var(s->Addr), acc); ZOD_NEXT_STEP;
RSubConst: acc = WrappingSub(s->Value, acc); ZOD_NEXT_STEP;
RSubNode: acc = WrappingSub(s->Node->EvalInt(exec), acc); ZOD_NEXT_STEP;
MulVar: acc = WrappingMul(acc, var(s->Addr)); ZOD_NEXT_STEP;
MulConst: acc = WrappingMul(acc, s->Value); ZOD_NEXT_STEP;
MulNode: acc = WrappingMul(acc, s->Node->EvalInt(exec)); ZOD_NEXT_STEP;
MulHeld: acc = WrappingMul(held[--depth], acc); ZOD_NEXT_STEP;
// Value is not 0 here, because ByConstant is called only with other divisors.
DivConst: acc = WrappingDiv(acc, s->Value); ZOD_NEXT_STEP;
ModConst: acc = WrappingMod(acc, s->Value); ZOD_NEXT_STEP;
DivPow2: acc = DivPow2(acc, static_cast<int32_t>(s->Value)); ZOD_NEXT_STEP;
ModPow2: acc = ModPow2(acc, static_cast<int32_t>(s->Value)); ZOD_NEXT_STEP;
DivVar: acc = WrappingDiv(acc, divisor(s, var(s->Addr))); ZOD_NEXT_STEP;
// The roles differ from SubHeld: division computes its right operand first, so the held value is
// the divisor and acc the dividend.
DivHeld: acc = WrappingDiv(acc, divisor(s, held[--depth])); ZOD_NEXT_STEP;
ModVar: acc = WrappingMod(acc, divisor(s, var(s->Addr))); ZOD_NEXT_STEP;
ModHeld: acc = WrappingMod(acc, divisor(s, held[--depth])); ZOD_NEXT_STEP;
RDivVar: a = var(s->Addr); acc = WrappingDiv(a, divisor(s, acc)); ZOD_NEXT_STEP;
// The dividend is evaluated before the divisor is checked, as in TDivExpr, so its side effects
// happen even when the division fails.
RDivNode: a = s->Node->EvalInt(exec); acc = WrappingDiv(a, divisor(s, acc)); ZOD_NEXT_STEP;
RModVar: a = var(s->Addr); acc = WrappingMod(a, divisor(s, acc)); ZOD_NEXT_STEP;
RModNode: a = s->Node->EvalInt(exec); acc = WrappingMod(a, divisor(s, acc)); ZOD_NEXT_STEP;
Neg: acc = WrappingNeg(acc); ZOD_NEXT_STEP;
Sqr: acc = WrappingMul(acc, acc); ZOD_NEXT_STEP;
Shl: acc = ShiftLeft64(acc, s->Value); ZOD_NEXT_STEP;
// In the forms ending in Vars, Value carries a frame address, not a number to add.
AddVars: acc = WrappingAdd(var(s->Addr), var(s->Value)); ZOD_NEXT_STEP;
AddVarConst: acc = WrappingAdd(var(s->Addr), s->Value); ZOD_NEXT_STEP;
SubVars: acc = WrappingSub(var(s->Addr), var(s->Value)); ZOD_NEXT_STEP;
SubVarConst: acc = WrappingSub(var(s->Addr), s->Value); ZOD_NEXT_STEP;
MulVars: acc = WrappingMul(var(s->Addr), var(s->Value)); ZOD_NEXT_STEP;
MulVarConst: acc = WrappingMul(var(s->Addr), s->Value); ZOD_NEXT_STEP;
End:
    return acc;
#undef ZOD_NEXT_STEP
}


} // namespace zod
