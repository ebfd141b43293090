/*
 * Turns a script loop's syntax tree into one flat array of ops and runs that array by jumping from
 * op to op. The builder walks the nested statements, emits ops with numbered labels, and turns the
 * labels into op pointers once the array has stopped growing; a shape it cannot express makes the
 * whole build yield null. The runner reads and writes Integer cells directly in the running frame
 * and calls the tree nodes for statements and operands that have no op of their own. Ops check for
 * a stop request before a statement's work, and an exception records the error node kept in the
 * op. The op codes, the label table and the arithmetic on codes in the builder depend on one
 * shared order.
 */
#include "zodLoopCode.h"

#include <bit>
#include <cstdint>

#include "zodConstExprs.h"
#include "zodCoreExprsFlow.h"
#include "zodCoreExprsTests.h"
#include "zodMagicExprs.h"
#include "zodMethodExprs.h"
#include "zodRelExprs.h"
#include "zodScriptObjects.h"

namespace zod {

namespace {

using TIntRef = TLoopCode::TIntRef;
using TOp = TLoopCode::TOp;

// The op codes; the runner's label table follows this order.
enum TOpCode : uint8_t {
    // Ends the array, and is where a jump out of the outermost loop lands. Its value also stands
    // for "no Float update" in Simple.
    kEnd,
    kStep,     // the step check of Node
    kJump,     // to To
    kStepJump, // Node's step, then to To (break, continue)
    kExit,     // Node's step, then the routine's exit
    kRun,      // Node's step, then Node evaluated; break, continue and exit taken
    // Node's step, then A := B (Integer); A's element first
    kSetVarConst,
    kSetVarVar,
    kSetVarElem,
    kSetVarAny,
    kSetElemConst,
    kSetElemVar,
    kSetElemElem,
    kSetElemAny,
    kSetAny,
    // Node's step, then A := A + B (Integer, wrapping); B first, Sense: minus B
    kAddVarConst,
    kAddElemConst,
    kAddAny,
    // Node's step, then the Float variable A := B
    kSetFloatVarConst,
    kSetFloatVarNode,
    // Node's step, then Node's Float update x op= e through Update.
    kFloatAdd,
    kFloatSub,
    kFloatMul,
    kFloatDiv,
    // To To when the comparison of A with B is one of Cmp's outcomes
    // (bit 0 less, bit 1 equal, bit 2 greater): both variables, a variable
    // and a constant, any operands.
    kJumpCmpVV,
    kJumpCmpVC,
    // Emit turns these four general jumps into their stepping forms by adding a fixed distance, so
    // both groups must stay contiguous and in the same order.
    kJumpCmp,
    // To To when Node (a condition) evaluates to Sense.
    kJumpBool,
    // Each comparison of two variables, and of a variable with a constant:
    // to To when it holds.
    kJumpLessVV,
    kJumpLessEqualVV,
    kJumpGreaterVV,
    kJumpGreaterEqualVV,
    kJumpEqualVV,
    kJumpNotEqualVV,
    // Must list the relations in the order of the VV group: CondJump adds an index from 0 to 5 to
    // the first code of either group. Greater has index 2, which gives kJumpGreaterVV or
    // kJumpGreaterVC.
    kJumpLessVC,
    kJumpLessEqualVC,
    kJumpGreaterVC,
    kJumpGreaterEqualVC,
    kJumpEqualVC,
    kJumpNotEqualVC,
    // The general comparisons after PreStep's step.
    kStepJumpCmpVV,
    kStepJumpCmpVC,
    kStepJumpCmp,
    kStepJumpBool,
    // Counted loops (Node the loop, A its variable, Sense upward): PreStep's
    // step when set, the first value, bound and step (kept in the slot),
    // then to BreakTo when the
    // variable is past the bound; the next value, then to ContinueTo (the
    // body) unless it passed the bound or would overflow (to BreakTo).
    kForInit,
    kForNext,
    // Not an op: the number of codes, against which the label table's length is checked.
    kOpCodeCount
};

// Outcome masks of the comparisons.
constexpr uint8_t cLess = 1, cEqual = 2, cGreater = 4;
// kJumpBool's Cmp: the condition tests an object reference against nil, read
// from the cells A names (A.Addr the frame variable, A.Value the field's
// offset or -1); with cNilAnswer, nil gives True.
constexpr uint8_t cNilTest = 8, cNilAnswer = 16;

// Turns a comparison into a bit number for the outcome masks, without subtracting the operands, so
// extreme values cannot overflow. Comparing 3 with 5 gives 0 - 1 + 1 = 0; the mask for "less or
// equal" is 3, its bit 0 is set, and the jump is taken. Comparing 5 with 3 gives 2, a bit that
// mask lacks.
[[gnu::always_inline]] inline int CompareOutcome(int64_t a, int64_t b) {
    return (a > b) - (a < b) + 1; // 0 less, 1 equal, 2 greater
}

} // namespace

// ---------------------------------------------------------------------------
// Building

class TLoopCodeBuilder {
public:
    // Writes straight into the caller's vector. After a failed build that vector holds a partial
    // program with unresolved jumps, and must be thrown away.
    explicit TLoopCodeBuilder(std::vector<TOp>& ops) : Ops(ops) {}

    // The root must be a loop and gets no step op for itself. The closing kEnd has to be emitted
    // before the labels are resolved: the root's exit label is bound just past the last op, and
    // kEnd is what fills that place.
    bool Build(TProgramExpr* loop) {
        if (!Loop(loop) || Failed) return false;
        Emit(kEnd, nullptr, nullptr);
        if (Failed) return false;
        // The ops stay where they are from here on.
        Ops.shrink_to_fit();
        // Entry i of Jumps belongs to op i because Emit adds and removes both together. The
        // pointers stored here lead into the vector's own buffer, so adding an op later could
        // leave them dangling.
        for (size_t i = 0; i < Ops.size(); ++i) {
            Ops[i].To = Resolve(Jumps[i].To);
            Ops[i].ContinueTo = Resolve(Jumps[i].Continue);
            Ops[i].BreakTo = Resolve(Jumps[i].Break);
        }
        return !Failed;
    }

private:
    // Where break and continue go for one enclosing loop.
    struct TLoopLabels {
        int32_t Break, Continue;
    };
    // Deeper statements run through their node.
    static constexpr int32_t cMaxDepth = 48;

    // The labels an op jumps to, -1 for none.
    struct TJumps {
        int32_t To = -1, Continue = -1, Break = -1;
    };

    std::vector<TOp>& Ops;
    std::vector<TJumps> Jumps;   // one per op
    std::vector<int32_t> Labels; // label -> op index, -1 while unbound
    // Enclosing loops, innermost last. An entry is present only while the loop's body is being
    // built.
    std::vector<TLoopLabels> Loops;
    // The statement that the innermost enclosing block with a table records
    // when the work of the op being emitted raises.
    TExprBase* ErrorNode = nullptr;
    // Compound statements open around the current one. It bounds the recursion of the builder.
    int32_t Depth = 0;
    // Counts the counted loops given an op so far and never goes down, so two loops in a row get
    // different slots just as nested ones do.
    int32_t CountedLoops = 0;
    // Once set it stays set. Building may go on for a while, but Build then answers false.
    bool Failed = false;

    int32_t NewLabel() {
        Labels.push_back(-1);
        return static_cast<int32_t>(Labels.size() - 1);
    }
    // Ties the label to the op that will be emitted next. BoundAt tells Emit that a jump may land
    // here, so the step before this point must not be merged into the op after it.
    void Bind(int32_t label) {
        Labels[static_cast<size_t>(label)] = static_cast<int32_t>(Ops.size());
        BoundAt = Ops.size();
    }
    // Where the last label was bound.
    size_t BoundAt = SIZE_MAX;
    // A negative label means no jump and gives null. A label that was never bound, or was bound
    // past the last op, fails the build instead of leaving a bad pointer.
    const TOp* Resolve(int32_t label) {
        if (label < 0) return nullptr;
        int32_t at = static_cast<size_t>(label) < Labels.size() ? Labels[static_cast<size_t>(label)] : -1;
        if (at < 0 || static_cast<size_t>(at) >= Ops.size()) {
            Failed = true;
            return nullptr;
        }
        return Ops.data() + at;
    }
    TJumps& LastJumps() { return Jumps.back(); }

    // An op that steps can take the step of a compound statement just before
    // it (when nothing jumps between them).
    static bool TakesPreStep(uint8_t code) {
        // The ranges rest on the order of TOpCode: a new code placed inside one of them must
        // perform a step in Run. The direct comparisons, kJump and kForNext are left out because
        // their code has no step check.
        return code == kStep || code == kStepJump || code == kExit || code == kRun ||
               (code >= kSetVarConst && code <= kFloatDiv) || (code >= kJumpCmpVV && code <= kJumpBool) ||
               code == kForInit;
    }

    // Appends an op, first folding in a plain step that directly precedes it. For a block around x
    // := 1, the block's kStep is removed and the assignment carries it as PreStep, so one op and
    // one stop check serve both. The returned reference lasts only until the next Emit, which may
    // move the vector.
    TOp& Emit(uint8_t code, TProgramExpr* node, TExprBase* stepError) {
        TProgramExpr* preStep = nullptr;
        TExprBase* preStepError = nullptr;
        // An op has room for one earlier step, so a kStep that already absorbed another stays as
        // it is. The BoundAt test keeps a step out of an op that can also be reached by a jump;
        // otherwise that jump would pass through the step too.
        if (!Ops.empty() && Ops.back().Code == kStep && !Ops.back().PreStep && BoundAt != Ops.size() &&
            TakesPreStep(code)) {
            preStep = Ops.back().Node;
            preStepError = Ops.back().StepErrorNode;
            Ops.pop_back();
            Jumps.pop_back();
            // The general comparisons have separate stepping codes, so their plain forms need no
            // step check. kJumpBool, for example, becomes kStepJumpBool.
            if (code >= kJumpCmpVV && code <= kJumpBool) code = static_cast<uint8_t>(code - kJumpCmpVV + kStepJumpCmpVV);
        }
        Jumps.emplace_back();
        TOp& op = Ops.emplace_back();
        op.PreStep = preStep;
        op.PreStepErrorNode = preStepError;
        op.Code = code;
        op.Node = node;
        op.ErrorNode = ErrorNode;
        op.StepErrorNode = stepError;
        // An oversized program fails the build; the op is still returned so that callers can fill
        // it in as usual.
        if (Ops.size() > TLoopCode::cMaxOps) Failed = true;
        return op;
    }

    // Picks the cheapest way to reach an element: a fixed cell, a variable index checked in the
    // op, or the node itself. Node is set in each case, as the bound errors of a kElem are raised
    // through it.
    static TIntRef Element(TStaticArrayExpr* a) {
        TIntRef r;
        r.Node = a;
        int64_t c = 0;
        int32_t arrayAddr = a->FrameIntArrayAddr();
        if (a->FrameIntIndexConst(c)) {
            // A constant index within the bounds is a fixed cell; one out of
            // them raises when the node runs.
            uint64_t k = static_cast<uint64_t>(c) - static_cast<uint64_t>(int64_t(a->LowBound));
            // The unsigned distance checks both ends at once. With bounds 5 to 9, index 7 gives k
            // = 2 and the cell arrayAddr + 2, while index 4 wraps to a huge k and fails the test.
            if (k < static_cast<uint64_t>(a->Count)) {
                r.Kind = TIntRef::kVar;
                r.Addr = arrayAddr + static_cast<int32_t>(k);
                return r;
            }
            r.Kind = TIntRef::kElemNode;
            return r;
        }
        // The index is a variable plus a constant, and the low bound is folded into that constant.
        // For a[i + 1] with low bound 5, Value becomes 1 - 5 = -4; when i is 6 the runner gets
        // offset 2 with a single addition.
        if (a->FrameIntIndexVarPlus(r.IndexAddr, r.Value)) {
            r.Kind = TIntRef::kElem;
            r.Addr = arrayAddr;
            r.Low = a->LowBound;
            r.Value = WrappingSub(r.Value, r.Low);
            r.Count = static_cast<uint32_t>(a->Count);
            return r;
        }
        r.Kind = TIntRef::kElemNode;
        return r;
    }
    // How an Integer operand is read.
    static TIntRef Operand(TTypedExpr* e) {
        // Tried from cheapest to dearest. What is neither a constant, a frame variable nor an
        // element of a frame array becomes kNode and is evaluated through the tree.
        TIntRef r;
        if (e->IsIntConst(r.Value)) {
            r.Kind = TIntRef::kConst;
            return r;
        }
        if (e->IsIntFrameVar(r.Addr)) {
            r.Kind = TIntRef::kVar;
            return r;
        }
        if (auto* a = As<TStaticArrayExpr>(e); a && a->IsFrameIntArray()) return Element(a);
        r.Kind = TIntRef::kNode;
        r.Node = e;
        return r;
    }
    // An Integer target: a frame variable or an element of a frame array.
    static bool Target(TTypedExpr* e, TIntRef& r) {
        // There is no kNode fallback here, since a target needs a cell address. On false the
        // caller tries another form of the statement or runs it through its node.
        if (e->IsIntFrameVar(r.Addr)) {
            r.Kind = TIntRef::kVar;
            return true;
        }
        if (auto* a = As<TStaticArrayExpr>(e); a && a->IsFrameIntArray()) {
            r = Element(a);
            return true;
        }
        return false;
    }

    // A jump to label when cond evaluates to sense.
    void CondJump(TTypedExpr* cond, bool sense, int32_t label) {
        // A missing condition fails the whole build.
        if (!cond) {
            Failed = true;
            return;
        }
        uint8_t mask = 0;
        TTypedExpr* left = nullptr;
        TTypedExpr* right = nullptr;
        bool zeroTest = false;
        // A zero test has one operand, so b below stays a default TIntRef. That default must
        // therefore read as the constant zero for the comparison to hold.
        if (cond->IsExactly<TRelIntIsZeroExpr>() || cond->IsExactly<TRelIntIsNotZeroExpr>()) {
            left = static_cast<TUnaryOpExpr*>(cond)->Expr.get();
            mask = cond->IsExactly<TRelIntIsZeroExpr>() ? cEqual : cLess | cGreater;
            zeroTest = true;
        } else {
            if (cond->IsExactly<TRelLessIntExpr>()) mask = cLess;
            else if (cond->IsExactly<TRelLessEqualIntExpr>()) mask = cLess | cEqual;
            else if (cond->IsExactly<TRelGreaterIntExpr>()) mask = cGreater;
            else if (cond->IsExactly<TRelGreaterEqualIntExpr>()) mask = cGreater | cEqual;
            else if (cond->IsExactly<TRelEqualIntExpr>()) mask = cEqual;
            else if (cond->IsExactly<TRelNotEqualIntExpr>()) mask = cLess | cGreater;
            if (mask) {
                left = static_cast<TBinaryOpExpr*>(cond)->Left.get();
                right = static_cast<TBinaryOpExpr*>(cond)->Right.get();
            }
        }
        // Conditions that are not plain Integer comparisons are evaluated by their node, or by the
        // nil test that NilTest may add to the op.
        if (!mask || !left || (!zeroTest && !right)) {
            TOp& op = Emit(kJumpBool, cond, nullptr);
            op.Sense = sense;
            LastJumps().To = label;
            NilTest(cond, op);
            return;
        }
        TIntRef a = Operand(left);
        TIntRef b;
        if (right) b = Operand(right);
        // Jumping on False means jumping on the other outcomes. For while i < 10 the exit jump has
        // the mask 1, inverted within three bits to 6, which is "greater or equal" and selects
        // kJumpGreaterEqualVC.
        uint8_t outcomes = sense ? mask : static_cast<uint8_t>(~mask & 7);
        uint8_t code = kJumpCmp;
        if (a.Kind == TIntRef::kVar && (b.Kind == TIntRef::kVar || b.Kind == TIntRef::kConst)) {
            code = b.Kind == TIntRef::kVar ? kJumpCmpVV : kJumpCmpVC;
            // The step before the op, if any, needs the general form.
            bool step = !Ops.empty() && Ops.back().Code == kStep && !Ops.back().PreStep && BoundAt != Ops.size();
            // Only a variable on the left gets here; a comparison such as 0 < i keeps the general
            // kJumpCmp.
            int first = b.Kind == TIntRef::kVar ? kJumpLessVV : kJumpLessVC;
            int which = -1;
            switch (outcomes) {
            case cLess: which = 0; break;
            case cLess | cEqual: which = 1; break;
            case cGreater: which = 2; break;
            case cGreater | cEqual: which = 3; break;
            case cEqual: which = 4; break;
            case cLess | cGreater: which = 5; break;
            }
            // A direct comparison cannot carry a step. If a step is waiting, the general code is
            // kept so that Emit can merge the two into one op. The condition for step has to match
            // the one in Emit.
            if (!step && which >= 0) code = static_cast<uint8_t>(first + which);
        }
        TOp& op = Emit(code, cond, nullptr);
        op.Cmp = outcomes;
        LastJumps().To = label;
        op.A = a;
        op.B = b;
    }

    // x = nil and x <> nil where x is a frame variable or an object field of
    // an object held in one: the op reads the cell itself.
    static void NilTest(TTypedExpr* cond, TOp& op) {
        // Leaves the op as an ordinary kJumpBool unless the right side is the nil constant and the
        // left side is a path in the frame. The node stays in the op either way, because the
        // runner can still fall back to it.
        if (!(cond->IsExactly<TObjCmpEqualExpr>() || cond->IsExactly<TObjCmpNotEqualExpr>())) return;
        auto* cmp = static_cast<TBinaryOpExpr*>(cond);
        int32_t addr = 0, offset = -1;
        if (!cmp->Left || !cmp->Right || !cmp->Right->IsExactly<TConstNilExpr>() ||
            !FramePathOf(cmp->Left.get(), addr, offset))
            return;
        op.A.Addr = addr;
        op.A.Value = offset;
        // A nonzero Cmp is what switches kJumpBool to the cell test. Equality adds cNilAnswer,
        // inequality does not.
        op.Cmp = static_cast<uint8_t>(cNilTest | (cond->IsExactly<TObjCmpEqualExpr>() ? cNilAnswer : 0));
    }

    // Step, then the statement's work; the work raises under ErrorNode, the
    // step under stepError.
    void Statement(TProgramExpr* s, TExprBase* stepError) {
        if (!s) {
            Failed = true;
            return;
        }
        // At the depth limit a compound statement is no longer taken apart; Simple gives it a kRun
        // op, which evaluates the whole statement in its node.
        if (Depth < cMaxDepth && IsCompound(s)) {
            Emit(kStep, s, stepError).ErrorNode = stepError;
            ++Depth;
            Compound(s);
            --Depth;
            return;
        }
        Simple(s, stepError);
    }

    // Exact classes are required, so a subclass with its own behaviour is run by its node rather
    // than flattened.
    bool IsCompound(TProgramExpr* s) {
        if (s->IsExactly<TBlockExprNoTable>() || s->IsExactly<TBlockExprNoTable2>() ||
            s->IsExactly<TBlockExprNoTable3>() || s->IsExactly<TBlockExprNoTable4>() || s->IsExactly<TBlockExpr>() ||
            s->IsExactly<TIfThenExpr>() || s->IsExactly<TIfThenElseExpr>())
            return true;
        return IsLoop(s);
    }
    // The answer for a counted loop depends on how many have been taken so far. Past the limit, or
    // when the variable is not an Integer in the frame, the loop is run by its node.
    bool IsLoop(TProgramExpr* s) {
        if (s->IsExactly<TWhileExpr>() || s->IsExactly<TRepeatExpr>() || s->IsExactly<TLoopExpr>()) return true;
        if (s->IsExactly<TForUpwardExpr>() || s->IsExactly<TForDownwardExpr>() ||
            s->IsExactly<TForUpwardStepExpr>() || s->IsExactly<TForDownwardStepExpr>()) {
            int32_t addr = 0;
            auto* f = static_cast<TForExpr*>(s);
            return f->VarExpr && f->VarExpr->IsIntFrameVar(addr) && CountedLoops < TLoopCode::cMaxCountedLoops;
        }
        return false;
    }

    // The work of a compound statement, without its own step.
    void Compound(TProgramExpr* s) {
        // The result can be ignored: IsLoop has just held, so a false from Loop comes with Failed
        // set.
        if (IsLoop(s)) {
            Loop(s);
            return;
        }
        if (s->IsExactly<TBlockExpr>()) {
            // Its statements raise under themselves; their steps come before
            // the block's handler.
            TExprBase* outer = ErrorNode;
            // This block has an error table. A failure in a statement's work is recorded under
            // that statement, while a stop at its step belongs to the surrounding node, which is
            // why outer is passed on. ErrorNode has to be restored afterwards, or later statements
            // would be reported under the block's last one.
            for (auto& st : static_cast<TBlockExpr*>(s)->Statements) {
                ErrorNode = st.get();
                Statement(st.get(), outer);
            }
            ErrorNode = outer;
            return;
        }
        if (zod::Is<TBlockExprBase>(s)) {
            // Blocks without a table leave the error node of the surroundings in force for both
            // steps and work.
            for (auto& st : static_cast<TBlockExprBase*>(s)->Statements) Statement(st.get(), ErrorNode);
            return;
        }
        auto* ifNode = static_cast<TIfThenExpr*>(s);
        if (s->IsExactly<TIfThenExpr>()) {
            // The inverted condition jumps over the branch. A branch that is null fails the build
            // through Statement.
            int32_t end = NewLabel();
            CondJump(ifNode->CondExpr.get(), false, end);
            Statement(ifNode->ThenExpr.get(), ErrorNode);
            Bind(end);
            return;
        }
        auto* ifElse = static_cast<TIfThenElseExpr*>(s);
        int32_t otherwise = NewLabel();
        int32_t end = NewLabel();
        CondJump(ifElse->CondExpr.get(), false, otherwise);
        Statement(ifElse->ThenExpr.get(), ErrorNode);
        // Keeps the end of the first branch from running on into the other one.
        Emit(kJump, nullptr, nullptr);
        LastJumps().To = end;
        Bind(otherwise);
        Statement(ifElse->ElseExpr.get(), ErrorNode);
        Bind(end);
    }

    // The work of a loop; false when it has no flat form.
    bool Loop(TProgramExpr* s) {
        // Loop bodies are laid out with the test at the bottom. A while tests once on entry and
        // again after each pass, so each further pass costs one conditional jump: while i < 3 from
        // 0 runs the entry test once, then the body and the bottom test three times each.
        if (!IsLoop(s)) return false;
        int32_t exit = NewLabel();
        int32_t body = NewLabel();
        int32_t next = NewLabel();
        if (s->IsExactly<TWhileExpr>() || s->IsExactly<TRepeatExpr>() || s->IsExactly<TLoopExpr>()) {
            auto* loop = static_cast<TLoopExpr*>(s);
            bool isWhile = s->IsExactly<TWhileExpr>();
            bool isRepeat = s->IsExactly<TRepeatExpr>();
            if ((isWhile || isRepeat) && !loop->CondExpr) {
                Failed = true;
                return false;
            }
            // A while tests before the first pass and after each one.
            if (isWhile) CondJump(loop->CondExpr.get(), false, exit);
            Bind(body);
            // In a loop without a condition there is nothing to do between passes, so continue
            // goes straight back to the body.
            Loops.push_back({exit, isWhile || isRepeat ? next : body});
            Statement(loop->LoopExpr.get(), ErrorNode);
            Loops.pop_back();
            Bind(next);
            if (isWhile) {
                CondJump(loop->CondExpr.get(), true, body);
            } else if (isRepeat) {
                // A repeat steps itself before each test, also when continue lands here. The
                // condition's op normally absorbs this step. The jump back is taken while the
                // condition is False.
                Emit(kStep, s, ErrorNode).ErrorNode = ErrorNode;
                CondJump(loop->CondExpr.get(), false, body);
            } else {
                // No step is needed on the way back: whatever statement forms the body starts with
                // an op that steps, even an empty statement, so a stop request is noticed on each
                // pass.
                Emit(kJump, nullptr, nullptr);
                LastJumps().To = body;
            }
            Bind(exit);
            return true;
        }
        auto* f = static_cast<TForExpr*>(s);
        if (!f->FromExpr || !f->ToExpr || !f->DoExpr) {
            Failed = true;
            return false;
        }
        bool upward = s->IsExactly<TForUpwardExpr>() || s->IsExactly<TForUpwardStepExpr>();
        bool stepped = s->IsExactly<TForUpwardStepExpr>() || s->IsExactly<TForDownwardStepExpr>();
        if (stepped && !static_cast<TForStepExpr*>(s)->StepExpr) {
            Failed = true;
            return false;
        }
        // The pair is taken before the body is built, so loops inside it get others. The first
        // loop uses cells 0 and 1 for its bound and step, the second uses 2 and 3.
        int32_t slot = 2 * CountedLoops++;
        TOp& init = Emit(kForInit, s, nullptr);
        f->VarExpr->IsIntFrameVar(init.A.Addr);
        init.A.Kind = TIntRef::kVar;
        init.Slot = slot;
        init.Sense = upward;
        // For kForInit, Cmp is only a flag: there is a step expression to evaluate. Without it the
        // step is 1.
        init.Cmp = stepped;
        LastJumps().Break = exit;
        Bind(body);
        Loops.push_back({exit, next});
        Statement(f->DoExpr.get(), ErrorNode);
        Loops.pop_back();
        Bind(next);
        // The continue label sits on this op, so continue advances the variable too. The fields
        // repeat those of kForInit, since the runner looks at one op at a time.
        TOp& step = Emit(kForNext, s, nullptr);
        f->VarExpr->IsIntFrameVar(step.A.Addr);
        step.A.Kind = TIntRef::kVar;
        step.Slot = slot;
        step.Sense = upward;
        LastJumps().Continue = body;
        LastJumps().Break = exit;
        Bind(exit);
        return true;
    }

    // An op on target with the constant value as B, its code by the kind of
    // target: a variable, an element, any other.
    void EmitWithConst(TProgramExpr* s, TExprBase* stepError, const TIntRef& target, uint8_t varCode,
                       uint8_t elemCode, uint8_t anyCode, int64_t value) {
        // The last case is an element whose address only its node can work out.
        uint8_t code = target.Kind == TIntRef::kVar ? varCode : target.Kind == TIntRef::kElem ? elemCode : anyCode;
        TOp& op = Emit(code, s, stepError);
        op.A = target;
        op.B.Kind = TIntRef::kConst;
        op.B.Value = value;
    }

    // A statement with no parts of its own in the code.
    void Simple(TProgramExpr* s, TExprBase* stepError) {
        // The statement steps first and then jumps within the innermost loop; without an enclosing
        // loop there is no target and the build fails.
        if (s->IsExactly<TBreakExpr>() || s->IsExactly<TContinueExpr>()) {
            if (Loops.empty()) {
                Failed = true;
                return;
            }
            Emit(kStepJump, s, stepError);
            LastJumps().To = s->IsExactly<TBreakExpr>() ? Loops.back().Break : Loops.back().Continue;
            return;
        }
        if (s->IsExactly<TExitExpr>()) {
            Emit(kExit, s, stepError);
            return;
        }
        // An empty statement still has to step, so its op is the step alone.
        if (s->IsExactly<TNullExpr>()) {
            Emit(kStep, s, stepError).ErrorNode = stepError;
            return;
        }
        if (s->IsExactly<TAssignExpr>() && static_cast<TAssignExpr*>(s)->HasStoreShape()) {
            auto* a = static_cast<TAssignExpr*>(s);
            TIntRef target;
            int32_t addr = 0;
            if (Target(a->Left.get(), target)) {
                TIntRef value = Operand(a->Right.get());
                bool var = target.Kind == TIntRef::kVar;
                bool elem = target.Kind == TIntRef::kElem;
                // The code follows from both kinds: a[i] := b gives kSetElemVar, x := a[i] gives
                // kSetVarElem. A value that needs a node takes one of the Any codes, and a target
                // that needs its node takes kSetAny whatever the value is.
                uint8_t code = kSetAny;
                switch (value.Kind) {
                case TIntRef::kConst: code = var ? kSetVarConst : elem ? kSetElemConst : kSetAny; break;
                case TIntRef::kVar: code = var ? kSetVarVar : elem ? kSetElemVar : kSetAny; break;
                case TIntRef::kElem: code = var ? kSetVarElem : elem ? kSetElemElem : kSetAny; break;
                default: code = var ? kSetVarAny : elem ? kSetElemAny : kSetAny; break;
                }
                TOp& op = Emit(code, s, stepError);
                op.A = target;
                op.B = value;
                return;
            }
            // Only the store is done by the op for a Float variable; the right side is evaluated
            // through its node.
            if (a->Left->IsFloatFrameVar(addr)) {
                TOp& op = Emit(kSetFloatVarNode, s, stepError);
                op.A.Kind = TIntRef::kVar;
                op.A.Addr = addr;
                op.B.Kind = TIntRef::kNode;
                op.B.Node = a->Right.get();
                return;
            }
        }
        if (s->IsExactly<TAssignConstToIntegerVarExpr>()) {
            auto* a = static_cast<TAssignConstToIntegerVarExpr*>(s);
            TIntRef target;
            if (a->Left && Target(a->Left.get(), target)) {
                EmitWithConst(s, stepError, target, kSetVarConst, kSetElemConst, kSetAny, a->Value);
                return;
            }
        }
        if (s->IsExactly<TAssignConstToFloatVarExpr>()) {
            auto* a = static_cast<TAssignConstToFloatVarExpr*>(s);
            int32_t addr = 0;
            if (a->Left && a->Left->IsFloatFrameVar(addr)) {
                TOp& op = Emit(kSetFloatVarConst, s, stepError);
                op.A.Kind = TIntRef::kVar;
                op.A.Addr = addr;
                // The double's bits travel unchanged in the integer field, and the runner turns
                // them back the same way. A numeric conversion would make 0.5 into 0.
                op.B.Value = std::bit_cast<int64_t>(a->Value);
                return;
            }
        }
        if (s->IsExactly<TIncVarFuncExpr>() || s->IsExactly<TDecVarFuncExpr>()) {
            auto* node = static_cast<TMagicIteratorFuncExpr*>(s);
            TIntRef target;
            int32_t addr = 0;
            bool found = false;
            if (node->ConstStep && node->ValueCell.InFrame(addr)) {
                target.Kind = TIntRef::kVar;
                target.Addr = addr;
                found = true;
            } else if (auto* e = As<TStaticArrayExpr>(node->Value.get());
                       node->ConstStep && e && e->IsFrameIntArray()) {
                target = Element(e);
                found = true;
            }
            if (found) {
                // A decrement is stored as an increment by the negated step, so Dec(x, 3) adds -3.
                // Wrapping negation maps the lowest Integer to itself, and the wrapping addition
                // still gives the right difference.
                EmitWithConst(s, stepError, target, kAddVarConst, kAddElemConst, kAddAny,
                              s->IsExactly<TIncVarFuncExpr>() ? node->StepValue : WrappingNeg(node->StepValue));
                return;
            }
        }
        if (s->IsExactly<TIncIntVarExpr>() || s->IsExactly<TDecIntVarExpr>()) {
            auto* a = static_cast<TAssignExpr*>(s);
            int32_t addr = 0;
            if (a->Left && a->Right && a->Left->IsIntFrameVar(addr)) {
                bool minus = s->IsExactly<TDecIntVarExpr>();
                TIntRef delta = Operand(a->Right.get());
                uint8_t code = kAddAny;
                // With a constant the sign is settled now: x -= 5 becomes kAddVarConst with -5 and
                // no Sense. With x -= y the value is known only at run time, so kAddAny keeps
                // Sense set and the runner negates it.
                if (delta.Kind == TIntRef::kConst) {
                    code = kAddVarConst;
                    if (minus) delta.Value = WrappingNeg(delta.Value);
                    minus = false;
                }
                TOp& op = Emit(code, s, stepError);
                op.A.Kind = TIntRef::kVar;
                op.A.Addr = addr;
                op.B = delta;
                op.Sense = minus;
                return;
            }
        }
        uint8_t update = s->IsExactly<TPlusAssignFloatExpr>()    ? kFloatAdd
                         : s->IsExactly<TMinusAssignFloatExpr>() ? kFloatSub
                         : s->IsExactly<TMultAssignFloatExpr>()  ? kFloatMul
                         : s->IsExactly<TDivideAssignExpr>()     ? kFloatDiv
                                                                 : kEnd;
        if (update != kEnd && static_cast<TAssignExpr*>(s)->Left && static_cast<TAssignExpr*>(s)->Right) {
            // The op keeps pointers to the node and to what CellUpdate refers to, so the syntax
            // tree must outlive the loop code. The same goes for the nodes held by other ops.
            TOp& op = Emit(update, s, stepError);
            switch (update) {
            case kFloatAdd: op.Update = &static_cast<TPlusAssignFloatExpr*>(s)->CellUpdate(); break;
            case kFloatSub: op.Update = &static_cast<TMinusAssignFloatExpr*>(s)->CellUpdate(); break;
            case kFloatMul: op.Update = &static_cast<TMultAssignFloatExpr*>(s)->CellUpdate(); break;
            default: op.Update = &static_cast<TDivideAssignExpr*>(s)->CellUpdate(); break;
            }
            return;
        }
        // Whatever was not matched above is evaluated whole. It may contain a break or continue
        // meant for the loop around it, so the op carries that loop's labels.
        Emit(kRun, s, stepError);
        if (!Loops.empty()) {
            LastJumps().Break = Loops.back().Break;
            LastJumps().Continue = Loops.back().Continue;
        } else {
            Failed = true;
        }
    }
};

// The jump pointers lead into the heap buffer of Ops, which stays in place when the returned
// unique_ptr is moved. Copying the vector would leave the copy's jumps pointing at the original.
std::unique_ptr<TLoopCode> TLoopCode::Build(TProgramExpr* loop) {
    auto code = std::make_unique<TLoopCode>();
    TLoopCodeBuilder builder(code->Ops);
    if (!loop || !builder.Build(loop)) return nullptr;
    return code;
}

// ---------------------------------------------------------------------------
// Running

namespace {

// A stop request at an op's step: raised at the first node it steps, with
// the error node of that step recorded.
[[noreturn, gnu::noinline]] void RaiseStop(TzodExecution* exec, const TOp* op) {
    // With a merged step, the enclosing statement comes first in the order of execution, so the
    // stop is reported there.
    TExprBase* at = op->PreStep ? op->PreStepErrorNode : op->StepErrorNode;
    if (at) exec->RecordErrorExpr(at);
    exec->RaiseStop(op->PreStep ? op->PreStep : op->Node);
}

[[noreturn, gnu::noinline]] void RaiseBound(const TIntRef& r, TzodExecution* exec, uint64_t k) {
    // Recovers the script's index from the wrapped offset. With low bound 5 and index 4, k is -1
    // as a signed number, and -1 + 5 gives 4, below the bound. With five elements and index 12, k
    // is 7 and the result 12 is above it.
    int64_t i = WrappingAdd(static_cast<int64_t>(k), r.Low);
    if (i < r.Low) r.Node->RaiseLowerExceeded(exec, i);
    r.Node->RaiseUpperExceeded(exec, i);
}

// The cells of the running frame; valid until something runs that can grow
// the stack (a node's evaluation).
[[gnu::always_inline]] inline Variant* Frame(TzodExecution* exec) { return exec->Stack.BaseCellRef; }

// The frame address of a kElem element, after the bound checks.
[[gnu::always_inline]] inline int32_t ElementAddr(Variant* frame, TzodExecution* exec, const TIntRef& r) {
    // One unsigned comparison covers both bounds, because an index below the low bound wraps to a
    // value far above Count.
    uint64_t k = static_cast<uint64_t>(frame[r.IndexAddr].ToInt64()) + static_cast<uint64_t>(r.Value);
    if (k >= r.Count) [[unlikely]]
        RaiseBound(r, exec, k);
    return r.Addr + static_cast<int32_t>(k);
}

// Of a target of any kind (a variable or an element); the index node of a
// kElemNode may run script code.
[[gnu::always_inline]] inline int32_t TargetAddr(TzodExecution* exec, const TIntRef& r) {
    // Gives a cell number rather than a reference, since a number stays valid when evaluating a
    // node makes the stack grow and its cells move.
    switch (r.Kind) {
    case TIntRef::kVar: return r.Addr;
    case TIntRef::kElem: return ElementAddr(Frame(exec), exec, r);
    default: return static_cast<TStaticArrayExpr*>(r.Node)->FrameIntAddr(exec);
    }
}

// An operand of any kind; a node may run script code.
[[gnu::always_inline]] inline int64_t Read(TzodExecution* exec, const TIntRef& r) {
    // Returns a copy of the value, so the caller may evaluate another operand without losing it.
    switch (r.Kind) {
    case TIntRef::kConst: return r.Value;
    case TIntRef::kVar: return Frame(exec)[r.Addr].ToInt64();
    case TIntRef::kElem: {
        Variant* frame = Frame(exec);
        return frame[ElementAddr(frame, exec, r)].ToInt64();
    }
    case TIntRef::kElemNode: return static_cast<TStaticArrayExpr*>(r.Node)->FrameIntValue(exec);
    default: return r.Node->EvalInt(exec);
    }
}

} // namespace

// Each op jumps straight to the code of the next through a table of label addresses, with no
// central loop. Nothing tests for the end of the array; kEnd, an exit or an exception ends the
// run. A loop jumped out of needs no tidying up, as its state is just two cells in slots.
void TLoopCode::Run(TzodExecution* exec) const {
    static const void* const cLabels[] = {
        &&op_End,         &&op_Step,        &&op_Jump,        &&op_StepJump,      &&op_Exit,
        &&op_Run,         &&op_SetVarConst, &&op_SetVarVar,   &&op_SetVarElem,    &&op_SetVarAny,
        &&op_SetElemConst, &&op_SetElemVar, &&op_SetElemElem, &&op_SetElemAny,    &&op_SetAny,
        &&op_AddVarConst, &&op_AddElemConst, &&op_AddAny,     &&op_SetFloatVarConst, &&op_SetFloatVarNode,
        &&op_FloatAdd,    &&op_FloatSub,    &&op_FloatMul,    &&op_FloatDiv,
        &&op_JumpCmpVV,   &&op_JumpCmpVC,   &&op_JumpCmp,     &&op_JumpBool,
        &&op_JumpLessVV, &&op_JumpLessEqualVV, &&op_JumpGreaterVV, &&op_JumpGreaterEqualVV, &&op_JumpEqualVV,
        &&op_JumpNotEqualVV, &&op_JumpLessVC, &&op_JumpLessEqualVC, &&op_JumpGreaterVC, &&op_JumpGreaterEqualVC,
        &&op_JumpEqualVC, &&op_JumpNotEqualVC, &&op_StepJumpCmpVV,
        &&op_StepJumpCmpVC, &&op_StepJumpCmp, &&op_StepJumpBool, &&op_ForInit,    &&op_ForNext,
    };
    // Catches a missing or surplus entry, but not two entries in the wrong order: each label must
    // stand at the position of its code in TOpCode.
    static_assert(sizeof(cLabels) / sizeof(cLabels[0]) == kOpCodeCount);

    const TOp* op = Ops.data();
    // Set when a step raises: it has recorded its own error node.
    bool stepping = false;
    // Left uninitialised, because kForInit fills a loop's pair before its kForNext can be reached.
    int64_t slots[2 * cMaxCountedLoops];

// Moves on to the op that follows in the array. It leaves the op's code for good, so statements
// placed after it do not run.
#define ZOD_NEXT()                                                                                                     \
    do {                                                                                                               \
        ++op;                                                                                                          \
        goto* cLabels[op->Code];                                                                                       \
    } while (0)
#define ZOD_JUMP(to)                                                                                                   \
    do {                                                                                                               \
        op = (to);                                                                                                     \
        goto* cLabels[op->Code];                                                                                       \
    } while (0)
    // No debugger steps the code (see the header): the step check is the
    // stop request's.
#define ZOD_STEP()                                                                                                     \
    do {                                                                                                               \
        if (exec->ProgramState.load(std::memory_order_relaxed) == psStopRequested) [[unlikely]] {                      \
            stepping = true;                                                                                           \
            RaiseStop(exec, op);                                                                                       \
        }                                                                                                              \
    } while (0)

    // One handler serves the whole run: op still points at the op that raised, so nothing has to
    // be tracked per statement.
    try {
        goto* cLabels[op->Code];

    op_End:
        return;
    op_Step:
        ZOD_STEP();
        ZOD_NEXT();
    op_Jump:
        ZOD_JUMP(op->To);
    op_StepJump:
        ZOD_STEP();
        ZOD_JUMP(op->To);
    op_Exit:
        ZOD_STEP();
        // The status stays set for the caller, which has to leave the routine as well.
        exec->Status = esrExit;
        return;
    op_Run:
        ZOD_STEP();
        op->Node->EvalNoResult(exec);
        // An exit is passed on with its status intact. A break or continue is settled here, so the
        // status must be cleared first, or the next node evaluated would seem to have raised it
        // again.
        if (exec->Status != esrNone) [[unlikely]] {
            if (exec->Status == esrExit) return;
            bool ends = exec->Status == esrBreak;
            exec->Status = esrNone;
            ZOD_JUMP(ends ? op->BreakTo : op->ContinueTo);
        }
        ZOD_NEXT();

    op_SetVarConst:
        ZOD_STEP();
        Frame(exec)[op->A.Addr].SetInt64(op->B.Value);
        ZOD_NEXT();
    // The frame pointer may be kept across both accesses because no node runs between them.
    op_SetVarVar: {
        ZOD_STEP();
        Variant* frame = Frame(exec);
        frame[op->A.Addr].SetInt64(frame[op->B.Addr].ToInt64());
        ZOD_NEXT();
    }
    op_SetVarElem: {
        ZOD_STEP();
        Variant* frame = Frame(exec);
        int64_t v = frame[ElementAddr(frame, exec, op->B)].ToInt64();
        frame[op->A.Addr].SetInt64(v);
        ZOD_NEXT();
    }
    op_SetVarAny: {
        ZOD_STEP();
        // The value comes first and the frame is fetched afterwards, since evaluating a node may
        // move the cells.
        int64_t v = Read(exec, op->B);
        Frame(exec)[op->A.Addr].SetInt64(v);
        ZOD_NEXT();
    }
    op_SetElemConst: {
        ZOD_STEP();
        Variant* frame = Frame(exec);
        frame[ElementAddr(frame, exec, op->A)].SetInt64(op->B.Value);
        ZOD_NEXT();
    }
    op_SetElemVar: {
        ZOD_STEP();
        Variant* frame = Frame(exec);
        // The target's bounds are checked before the source's, so if both indexes are out of range
        // the error names the target.
        int32_t addr = ElementAddr(frame, exec, op->A);
        frame[addr].SetInt64(frame[op->B.Addr].ToInt64());
        ZOD_NEXT();
    }
    op_SetElemElem: {
        ZOD_STEP();
        Variant* frame = Frame(exec);
        int32_t addr = ElementAddr(frame, exec, op->A);
        int64_t v = frame[ElementAddr(frame, exec, op->B)].ToInt64();
        frame[addr].SetInt64(v);
        ZOD_NEXT();
    }
    op_SetElemAny: {
        ZOD_STEP();
        // The index is fixed before the value is evaluated. If the right side changes the index
        // variable, the store still goes to the element chosen first.
        int32_t addr = ElementAddr(Frame(exec), exec, op->A);
        int64_t v = Read(exec, op->B);
        Frame(exec)[addr].SetInt64(v);
        ZOD_NEXT();
    }
    op_SetAny: {
        ZOD_STEP();
        // Target before value, as in kSetElemAny; the address is a number and outlives whatever
        // Read runs.
        int32_t addr = TargetAddr(exec, op->A);
        int64_t v = Read(exec, op->B);
        Frame(exec)[addr].SetInt64(v);
        ZOD_NEXT();
    }

    op_AddVarConst: {
        ZOD_STEP();
        // Wraps on overflow: adding 1 to the highest Integer gives the lowest.
        Variant& c = Frame(exec)[op->A.Addr];
        c.SetInt64(WrappingAdd(c.ToInt64(), op->B.Value));
        ZOD_NEXT();
    }
    op_AddElemConst: {
        ZOD_STEP();
        Variant* frame = Frame(exec);
        Variant& c = frame[ElementAddr(frame, exec, op->A)];
        c.SetInt64(WrappingAdd(c.ToInt64(), op->B.Value));
        ZOD_NEXT();
    }
    op_AddAny: {
        ZOD_STEP();
        // The amount is read before the target's address, the reverse of kSetAny. If evaluating it
        // changes the index variable, the update goes to the element under the new index.
        int64_t d = Read(exec, op->B);
        if (op->Sense) d = WrappingNeg(d);
        int32_t addr = TargetAddr(exec, op->A);
        Variant& c = Frame(exec)[addr];
        c.SetInt64(WrappingAdd(c.ToInt64(), d));
        ZOD_NEXT();
    }

    op_SetFloatVarConst:
        ZOD_STEP();
        Frame(exec)[op->A.Addr].SetDouble(std::bit_cast<double>(op->B.Value));
        ZOD_NEXT();
    op_SetFloatVarNode: {
        ZOD_STEP();
        // Evaluated before the frame is fetched, because the node may make the stack grow.
        double v = op->B.Node->EvalFloat(exec);
        Frame(exec)[op->A.Addr].SetDouble(v);
        ZOD_NEXT();
    }

#define ZOD_FLOAT_UPDATE(Name, Op)                                                                                     \
    op_Float##Name : {                                                                                                 \
        ZOD_STEP();                                                                                                    \
        auto* node = static_cast<TAssignExpr*>(op->Node);                                                              \
        op->Update->Run(exec, node->Left.get(), node->Right.get(), [](double a, double b) { return a Op b; });         \
        ZOD_NEXT();                                                                                                    \
    }
        // Each use defines one label, such as op_FloatAdd, and passes its operator to Update as a
        // small function together with both sides of the assignment.
        ZOD_FLOAT_UPDATE(Add, +)
        ZOD_FLOAT_UPDATE(Sub, -)
        ZOD_FLOAT_UPDATE(Mul, *)
        ZOD_FLOAT_UPDATE(Div, /)
#undef ZOD_FLOAT_UPDATE

    op_JumpCmpVV: {
        Variant* frame = Frame(exec);
        int64_t a = frame[op->A.Addr].ToInt64();
        int64_t b = frame[op->B.Addr].ToInt64();
        // Picks the mask bit of the outcome. With Cmp 6, "greater or equal", equal values give
        // outcome 1; 6 shifted right by 1 is 3, its low bit is set, and the jump is taken.
        if ((op->Cmp >> CompareOutcome(a, b)) & 1) ZOD_JUMP(op->To);
        ZOD_NEXT();
    }
    op_JumpCmpVC: {
        int64_t a = Frame(exec)[op->A.Addr].ToInt64();
        if ((op->Cmp >> CompareOutcome(a, op->B.Value)) & 1) ZOD_JUMP(op->To);
        ZOD_NEXT();
    }
    op_JumpCmp: {
        // Left before right, as written in the script; each may run script code.
        int64_t a = Read(exec, op->A);
        int64_t b = Read(exec, op->B);
        if ((op->Cmp >> CompareOutcome(a, b)) & 1) ZOD_JUMP(op->To);
        ZOD_NEXT();
    }
    op_JumpBool:
        if (op->Cmp & cNilTest) {
            // As the comparison decides: the reference is the script object
            // view of the cell's interface. A holder that is nil or
            // destroyed, or a cell of another kind, goes the node's way.
            const Variant* cell = FramePathCell(exec->Stack, op->A.Addr, static_cast<int32_t>(op->A.Value));
            if (cell && cell->IsInterface()) {
                IInterface* intf = cell->AsInterfaceUnchecked();
                bool isNil = !intf || !intf->ScriptObjView();
                // The inner comparison gives the condition's value, which is then matched with
                // Sense. For x <> nil with x nil, isNil is true and cNilAnswer is absent, so the
                // condition is False; an exit jump with Sense false is taken.
                if ((isNil == ((op->Cmp & cNilAnswer) != 0)) == op->Sense) ZOD_JUMP(op->To);
                ZOD_NEXT();
            }
        }
        // Reached for conditions without a nil test and for cells that the test could not decide.
        if (static_cast<TTypedExpr*>(op->Node)->EvalAsBoolean(exec) == op->Sense) ZOD_JUMP(op->To);
        ZOD_NEXT();
#define ZOD_JUMP_IF(Name, Op)                                                                                          \
    op_Jump##Name##VV : {                                                                                              \
        Variant* frame = Frame(exec);                                                                                  \
        if (frame[op->A.Addr].ToInt64() Op frame[op->B.Addr].ToInt64()) ZOD_JUMP(op->To);                              \
        ZOD_NEXT();                                                                                                    \
    }                                                                                                                  \
    op_Jump##Name##VC : if (Frame(exec)[op->A.Addr].ToInt64() Op op->B.Value) ZOD_JUMP(op->To);                        \
        ZOD_NEXT();
        // Each use defines a two-variable and a variable-with-constant label. They have no step
        // check, which is why the builder does not merge a step into them.
        ZOD_JUMP_IF(Less, <)
        ZOD_JUMP_IF(LessEqual, <=)
        ZOD_JUMP_IF(Greater, >)
        ZOD_JUMP_IF(GreaterEqual, >=)
        ZOD_JUMP_IF(Equal, ==)
        ZOD_JUMP_IF(NotEqual, !=)
#undef ZOD_JUMP_IF
    op_StepJumpCmpVV:
        // Does the step, then shares the code of the plain form; op is unchanged, so the same
        // fields apply.
        ZOD_STEP();
        goto op_JumpCmpVV;
    op_StepJumpCmpVC:
        ZOD_STEP();
        goto op_JumpCmpVC;
    op_StepJumpCmp:
        ZOD_STEP();
        goto op_JumpCmp;
    op_StepJumpBool:
        ZOD_STEP();
        goto op_JumpBool;

    op_ForInit: {
        // The loop's own step reaches this op only when it was merged. Otherwise it came in an
        // earlier op or, for the root loop, is not part of this code.
        if (op->PreStep) ZOD_STEP();
        auto* loop = static_cast<TForExpr*>(op->Node);
        int64_t from = loop->FromExpr->EvalInt(exec);
        // Stored before the bound is evaluated, so a bound that mentions the loop variable sees
        // its first value.
        Frame(exec)[op->A.Addr].SetInt64(from);
        int64_t to = loop->ToExpr->EvalInt(exec);
        int64_t step = op->Cmp ? static_cast<TForStepExpr*>(loop)->EvalStep(exec) : 1;
        slots[op->Slot] = to;
        slots[op->Slot + 1] = step;
        // Read back from the cell rather than taken from from, because evaluating the bound or the
        // step may have changed the variable. Going upward from 5 to 3 leaves at once, with the
        // variable at 5.
        int64_t v = Frame(exec)[op->A.Addr].ToInt64();
        if (op->Sense ? v > to : v < to) ZOD_JUMP(op->BreakTo);
        ZOD_NEXT();
    }
    op_ForNext: {
        Variant& c = Frame(exec)[op->A.Addr];
        // Starts from the cell, so a change the body made to the variable counts. The bound and
        // step come from the slots and are not evaluated again.
        int64_t v = c.ToInt64();
        int64_t bound = slots[op->Slot];
        int64_t next;
        if (op->Sense) {
            // When the addition would overflow, the loop ends before the store, so a loop up to
            // the highest Integer leaves the variable at that value. In the usual case the store
            // comes before the test: from 1 to 3 by 1, the variable is 4 afterwards.
            if (__builtin_add_overflow(v, slots[op->Slot + 1], &next)) ZOD_JUMP(op->BreakTo);
            c.SetInt64(next);
            if (next > bound) ZOD_JUMP(op->BreakTo);
        } else {
            // The mirror case: counting down from 3 to 1 by 1 ends with 0 in the variable, and
            // underflow ends the loop with the variable unchanged.
            if (__builtin_sub_overflow(v, slots[op->Slot + 1], &next)) ZOD_JUMP(op->BreakTo);
            c.SetInt64(next);
            if (next < bound) ZOD_JUMP(op->BreakTo);
        }
        ZOD_JUMP(op->ContinueTo);
    }
    } catch (...) {
        // A stop has already recorded the node of its step, and recording the op's work node too
        // would report the wrong statement. The exception itself is passed on unchanged.
        if (!stepping && op->ErrorNode) exec->RecordErrorExpr(op->ErrorNode);
        throw;
    }
#undef ZOD_NEXT
#undef ZOD_JUMP
#undef ZOD_STEP
}

} // namespace zod
