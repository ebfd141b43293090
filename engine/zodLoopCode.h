// A loop statement translated, once its parts are final, into one flat run
// of steps that a single function walks: the statements, conditions and
// nested loops and ifs inside it run without a virtual call and without a
// node's frame each, while everything of another shape still runs through
// its node. The tree stays as it is (the generator, the debugger and the
// symbol walkers read it); the code only mirrors what evaluating it does:
// the same step check before every statement, the same order of reads and
// writes, the same errors raised by the same nodes, the same error node
// recorded by blocks with a table of their own, and break, continue and
// exit as the loops would take them.
//
// Integer operands are read from frame variables, constants and elements of
// frame arrays (an index of a variable plus a constant, or any other index
// node); cells are looked up anew after anything that can run script code
// (which may grow the stack). The code is immutable once built, so runs on
// several threads and recursive runs share it. While a debugger steps, the
// nodes run instead; the code checks only for a stop request before each
// statement.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zod {

class TExprBase;
class TFloatCellUpdate;
class TProgramExpr;
class TTypedExpr;
class TStaticArrayExpr;
class TzodExecution;

class TLoopCode {
public:
    // The code of a loop node (a while, repeat, endless or counted loop);
    // null when its shape has no flat form (a counted loop over anything but
    // a frame Integer variable) or the code would be too large.
    static std::unique_ptr<TLoopCode> Build(TProgramExpr* loop);
    // Runs the loop as its node would.
    void Run(TzodExecution* exec) const;

    // An Integer operand, or the target of a store.
    struct TIntRef {
        enum : uint8_t {
            kConst,    // Value
            kVar,      // the frame cell at Addr
            kElem,     // the array at frame address Addr (low bound Low), the element: the variable at IndexAddr plus Value
            kElemNode, // an Integer element of a frame array, Node a TStaticArrayExpr that finds it
            kNode      // Node evaluated (not a target)
        } Kind = kConst;
        int32_t Addr = 0;
        int32_t IndexAddr = 0;
        uint32_t Count = 0;
        int64_t Value = 0;
        int64_t Low = 0;
        // kElem, kElemNode: the array node (it raises the bound errors);
        // kNode: the operand.
        TTypedExpr* Node = nullptr;
    };

    struct TOp {
        uint8_t Code = 0;
        uint8_t Cmp = 0;   // conditional jumps: the comparison
        bool Sense = false; // conditional jumps: jump when the comparison gives this
        // Counted loops: their slot.
        int32_t Slot = 0;
        // The jump target; counted loops: the body and the exit; statements
        // run by their node: where continue and break go.
        const TOp* To = nullptr;
        const TOp* ContinueTo = nullptr;
        const TOp* BreakTo = nullptr;
        // The statement stepped before the op (and run by it when it has no
        // other form), the condition evaluated, or the counted loop.
        TProgramExpr* Node = nullptr;
        // Stepped before Node when set: the compound statement the op starts.
        TProgramExpr* PreStep = nullptr;
        // Recorded when the op raises, as the enclosing block with a table
        // records its statement: for the op's work, its step and the step
        // before.
        TExprBase* ErrorNode = nullptr;
        TExprBase* StepErrorNode = nullptr;
        TExprBase* PreStepErrorNode = nullptr;
        TIntRef A, B;
        // Float updates (x op= e): how the node reaches the cell.
        const TFloatCellUpdate* Update = nullptr;
    };

    // Counted loops keep their bound and step in the run's slots.
    static constexpr int32_t cMaxCountedLoops = 16;
    static constexpr size_t cMaxOps = 2048;

private:
    friend class TLoopCodeBuilder;
    std::vector<TOp> Ops;
};

} // namespace zod
