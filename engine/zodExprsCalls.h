// Call nodes: calls of script functions, host functions and function
// pointers, the frame each call sets up on the data stack, function values,
// and what the compiler asks for the type of the next argument.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "zodExprs.h"

namespace zod {

class TMagicFuncSymbol;
class TFuncExpr;

// ---------------------------------------------------------------------------

// Base of every call node: the called function and the argument nodes
// (owned).
class TFuncExprBase : public TPosDataExpr {
    ZOD_CLASS(TFuncExprBase, TPosDataExpr)
public:
    TFuncExprBase(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func);

    void AddArg(RefPtr<TTypedExpr> arg) { Args.Add(arg.detach()); }
    // Releases every argument.
    void ClearArguments() noexcept { Args.Clean(); }
    int32_t ArgCount() const { return Args.Count(); }
    TTypedExpr* Arg(int32_t i) const { return static_cast<TTypedExpr*>(Args[i]); }
    // Nil out of range or for a missing argument.
    TTypeSymbol* GetArgType(int32_t i) const;
    // -1 reserves a temporary of the result's size in prog's data unless a
    // (compiled) execution is given; other values are stored.
    void SetResultAddr(TzodProgram* prog, TzodExecution* exec, int32_t addr = -1);

    // The parameter the next argument goes to, nil when all are given.
    virtual TParamSymbol* NextParamSymbol() = 0;
    virtual void CompileTimeCheck(TzodProgram*) {}
    // Lets the body prepare the call once its arguments are complete.
    virtual void Initialize(TzodProgram* prog);
    // Points the call at another function (overload resolution). Answers the
    // node that takes this one's place: this node, or a new one that has
    // taken over the arguments (this node is then released by the caller's
    // reference going away).
    virtual RefPtr<TFuncExprBase> Retarget(TzodProgram* prog, TFuncSymbol* newFunc);

    TExprBase* GetSubExpr(int32_t i) override { return Args[i]; }
    int32_t GetSubExprCount() override { return Args.Count(); }
    UnicodeString FuncSymQualifiedName() override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    bool IsWritable() override { return false; }
    bool IsConstant() override;
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;

    TFuncSymbol* FuncSym; // not owned
    TExprNodeList Args;
    int32_t FrameSize = 0;
    int32_t ResultFrameAddr = -1;

protected:
    ~TFuncExprBase() override { Args.Clean(); }
};

// ---------------------------------------------------------------------------
// Pushes: how each argument reaches its parameter cell.

enum TArgumentPushKind : uint8_t {
    apAddr = 1,       // by reference: the argument's data context
    apPassAddr,       // by reference, from a var parameter: its context passed on
    apTempAddr,       // by reference, one-cell value: a temporary cell
    apTempArrayAddr,  // by reference, value of more cells: a temporary copy
    apTempArray,      // open array from an array constant: a temporary copy
    apOpenArrayAddr,  // open array: the argument's data context
    apResult,         // value of another type: EvalAsVariant
    apIntegerResult,
    apIntegerVar,     // a variable of the caller's frame, read from its cell
    apIntegerConst,
    apFloatResult,
    apFloatVar,
    apFloatConst,
    apBooleanResult,
    apStringResult,
    apConstString,
    apData,           // value of more cells: copied into the frame
    apConstData,
    apLazy,           // the argument node and the caller's frame, packed
    apInitResult,     // the function's result cells initialised
    apInitInteger,    // the same for a one-cell result of a base type
    apInitFloat,
    apInitBoolean,
    apInitString,
    apInitNil,        // the same for a class result: nil
    apObjectVar,      // a one-cell value in a variable of the caller's frame: its cell copied
    apObjectField,    // an object field of an object in such a variable: read in place while the object is live
    apConstCell,      // a one-cell constant: its cell copied
};

struct TArgumentPush {
    TArgumentPushKind Kind = apResult;
    // Relative to the frame top: parameters have negative addresses.
    int32_t StackAddr = 0;
    // Cells copied for the data kinds.
    int32_t Size = 1;
    TTypedExpr* ArgExpr = nullptr; // owned by the call's arguments
    TTypeSymbol* TypeSym = nullptr; // apInitResult: the result type
    int32_t VarAddr = 0;            // the var kinds: the variable's frame address
    int32_t Offset = 0;             // apObjectField: the field's cell in the object

    void Execute(TzodExecution* exec) const;
};

// A push that copies one scalar into its cell: a variable of the caller's
// frame, a constant, or the first value of a result; or an object reference
// from such a variable or from a field of a live plain instance held in one.
// A call whose pushes are all of these copies them with one loop and no
// dispatch per push.
struct TCellPush {
    // The constant, or a value of the kind the variable holds.
    Variant Value;
    int32_t StackAddr = 0;
    int32_t VarAddr = 0;
    // The field's cell in the object the variable holds; -1 for the
    // variable's own cell.
    int32_t Offset = -1;
    bool FromVar = false;
};

// The step of CopyCellPushes kept out of line: a variable that does not
// hold its kind, converted as its push converts.
void CopyConvertedPush(Variant& cell, const Variant& var, const Variant& kind);

// Every push copies a scalar or a reference: nothing is evaluated, so the
// cells stay put, and counting a reference runs no script code. A field's
// push (one with an offset) reads its holder's variable first, and its kind
// is one no object variable holds, so the scalars' branch never takes it;
// fieldCell finds the field's cell, nil where its holder is not a live
// plain instance. False then: the pushes are run one by one (they only
// copy, so running them again is harmless), and the field's node raises or
// reads it its own way.
template <class FieldCell>
[[gnu::always_inline]] inline bool CopyCellPushes(const std::vector<TCellPush>& pushes, TStackMixIn& st,
                                                  FieldCell&& fieldCell) {
    for (const TCellPush& p : pushes) {
        const Variant& from = p.FromVar ? st.FrameCell(p.VarAddr) : p.Value;
        Variant& cell = st.Cell(st.StackPointer + p.StackAddr);
        // Kept inline (the plain assignment may be made out of line).
        if (from.VarType() == p.Value.VarType()) {
            cell.AssignObject(from);
        } else if (p.Offset >= 0) {
            const Variant* field = fieldCell(p);
            if (!field) [[unlikely]]
                return false;
            cell.AssignObject(*field);
        } else {
            CopyConvertedPush(cell, from, p.Value);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------

// The frames of the routines around a nested routine when a function value
// of it was made: Bases[l - 1] is the base of level l. Token is held in the
// innermost one's token cell for as long as that activation lasts.
struct TClosureFrames {
    std::vector<int32_t> Bases;
    int32_t TokenAddr = -1;
    RefPtr<IInterface> Token;
};

// Call of a function through a frame: the arguments are pushed into the
// parameter cells below the new base pointer, the body runs, the result is
// read from its cell.
// What a call of an instance method settles on first use (TMethodExpr's
// SettleObjectCall and receiver path) and reads on every run. Every thread
// settles the same.
struct TMethodCallState {
    static constexpr int32_t kNoResultAddr = INT32_MIN;
    std::atomic<uint8_t> ObjectCall{0};
    std::atomic<uint8_t> ReceiverPath{0};
    // The first script body run, when published (FirstState ready): for a
    // static call the only one, for a virtual one that of receivers of class
    // FirstCls.
    std::atomic<uint8_t> FirstState{0};
    bool FirstDeeper = false;
    int32_t SelfFrameAddr = 0;
    std::atomic<int32_t> ReceiverAddr{0};
    std::atomic<int32_t> ReceiverOffset{0};
    // With ObjectCall: the result's cell relative to the frame top.
    std::atomic<int32_t> ResultAddr{kNoResultAddr};
    int32_t FirstSelfAddr = 0;
    TzodProcedure* FirstProc = nullptr;
    const TClassSymbol* FirstCls = nullptr;
};

class TFuncExpr : public TFuncExprBase {
    ZOD_CLASS(TFuncExpr, TFuncExprBase)
public:
    TFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func);

    TParamSymbol* NextParamSymbol() override;
    void CompileTimeCheck(TzodProgram* prog) override;
    void Initialize(TzodProgram* prog) override;
    RefPtr<TFuncExprBase> Retarget(TzodProgram* prog, TFuncSymbol* newFunc) override;

    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalNoResult(TzodExecution* exec) override;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    double EvalAsFloat(TzodExecution* exec) override;
    bool EvalAsBoolean(TzodExecution* exec) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { Eval(exec, result); }
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

    // Decides the push of each argument (and of the result).
    void BuildPushes(TzodProgram* prog);
    // Runs the pushes into the frame being set up, in their order.
    void RunPushes(TzodExecution* exec);
    // The same inline where every push copies a cell (fieldCell as
    // CopyCellPushes takes it), else one by one out of line.
    template <class FieldCell> [[gnu::always_inline]] void RunPushesInline(TzodExecution* exec, FieldCell&& fieldCell) {
        if (CellPushes.empty() || !CopyCellPushes(CellPushes, exec->Stack, fieldCell)) RunEachPush(exec);
    }
    // The pushes one by one.
    void RunEachPush(TzodExecution* exec);

    // What a call reads first, together.
    TExprBase* CallerExpr; // recorded in the call stack; the call itself by default
    int16_t Level;
    // The result's cell relative to the frame top, set with the pushes.
    int32_t ResultStackAddr = 0;
    // Pushes when every one copies a scalar; else empty.
    std::vector<TCellPush> CellPushes;

private:
    std::atomic<ICallable*> FCallable{nullptr};
    // The body when it is a script routine, run without a virtual call; nil
    // until Callable has looked (or when it is not one).
    std::atomic<TzodProcedure*> FProcedure{nullptr};

public:
    // The frames a function value of a nested routine was made in (nil for
    // any other call).
    const TClosureFrames* Closure = nullptr;

protected:
    // A method call's (TMethodExpr), here to lie with what the call reads
    // of this class rather than after the pushes.
    TMethodCallState MethodCall;

public:
    std::vector<TArgumentPush> Pushes;

protected:
    ~TFuncExpr() override = default;

    // Raises the stack pointer by the frame; lowers it and clears the frame.
    [[gnu::always_inline]] void EnterFrame(TzodExecution* exec) {
        TStackMixIn& st = exec->Stack;
        int64_t top = int64_t(st.StackPointer) + FrameSize;
        if (top > st.AllocatedCells) [[unlikely]]
            st.GrowTo(top > INT32_MAX ? INT32_MAX : static_cast<int32_t>(top));
        st.StackPointer = static_cast<int32_t>(top);
    }
    [[gnu::always_inline]] void LeaveFrame(TzodExecution* exec) noexcept {
        TStackMixIn& st = exec->Stack;
        int32_t base = st.StackPointer - FrameSize;
        // Lowered first: a release below may run script code that calls again.
        st.StackPointer = base;
        st.ClearCells(base, base + FrameSize);
    }
    // Pushes, switches frames, runs the body and switches back.
    void RunCall(TzodExecution* exec);
    // Raises when the activation a closure was made in has ended.
    void CheckClosureAlive(TzodExecution* exec);
    // The whole call; read sees the result cell before the frame goes.
    template <class Read> void Invoke(TzodExecution* exec, Read&& read);
    template <class Read> void InvokeScript(TzodProgramExecution* pexec, TzodProcedure* proc, Read& read);
    Variant& ResultCell(TzodExecution* exec);
    // The result's value (the first cell; a record's cells go to the
    // caller's temporary too) while the frame is still there.
    [[gnu::always_inline]] void TakeResult(TzodExecution* exec, Variant& result) {
        TResultSymbol* r = FuncSym->Result;
        if (!r) return;
        TStackMixIn& st = exec->Stack;
        int32_t addr = st.StackPointer + r->StackAddress;
        if (ResultFrameAddr >= 0 && r->Typ && r->Typ->Size > 1) {
            result = st.Cell(addr);
            st.CopyCells(addr, st.BasePointer + ResultFrameAddr, r->Typ->Size);
            return;
        }
        // The frame is cleared next: its value moves instead of being
        // counted once more and released.
        result = std::move(st.Cell(addr));
    }
    ICallable* Callable() {
        ICallable* c = FCallable.load(std::memory_order_relaxed);
        return c ? c : LookUpCallable();
    }

private:
    ICallable* LookUpCallable();
};

// A plain function call (no method machinery).
class TFuncSimpleExpr : public TFuncExpr {
    ZOD_CLASS(TFuncSimpleExpr, TFuncExpr)
public:
    using TFuncExpr::TFuncExpr;
};

// ---------------------------------------------------------------------------
// Function values

class IFuncPointer : public virtual IInterface {
public:
    virtual TFuncExprBase* GetFuncExpr() = 0;
    virtual bool SameFunc(const Variant& other) = 0;
    // callerExpr supplies the arguments of the call through the pointer.
    virtual void EvalAsVariant(TzodExecution* exec, TFuncExprBase* callerExpr, Variant& result) = 0;
    virtual int64_t EvalAsInteger(TzodExecution* exec, TFuncExprBase* callerExpr) = 0;
    virtual RefPtr<IDataContext> EvalDataPtr(TzodExecution* exec, TFuncExprBase* callerExpr) = 0;
};

// A function value: its own call node, run with the arguments of whichever
// call goes through the pointer.
class TFuncPointer : public TInterfacedSelfObject, public virtual IFuncPointer {
    ZOD_CLASS(TFuncPointer, TInterfacedSelfObject)
public:
    // Builds a call node of its own from the one funcExpr refers to.
    TFuncPointer(TzodExecution* exec, TFuncExprBase* funcExpr);

    TFuncExprBase* GetFuncExpr() override { return FFuncExpr.get(); }
    bool SameFunc(const Variant& other) override;
    void EvalAsVariant(TzodExecution* exec, TFuncExprBase* callerExpr, Variant& result) override;
    int64_t EvalAsInteger(TzodExecution* exec, TFuncExprBase* callerExpr) override;
    RefPtr<IDataContext> EvalDataPtr(TzodExecution* exec, TFuncExprBase* callerExpr) override;

    // The pointer held by a cell, nil when none.
    static IFuncPointer* FromVariant(const Variant& v) noexcept;

protected:
    ~TFuncPointer() override = default;

private:
    // For a nested routine: the frames of the routines around it, now.
    void CaptureFrames(TzodExecution* exec, TzodProgram* site);
    template <class F> void DoEvalFunc(TzodExecution* exec, TFuncExprBase* callerExpr, F&& eval);
    template <class F> void DoEvalMagic(TzodExecution* exec, TFuncExprBase* callerExpr, F&& eval);
    template <class F> void EvalRebuilt(TzodExecution* exec, TFuncExprBase* callerExpr, F&& eval);
    void Evaluate(TzodExecution* exec, TFuncExprBase* callerExpr, Variant& result);

    // The arguments and pushes the pointer's call node takes for one call
    // site, built the first time the site calls through the pointer. While
    // the site's call runs, the node holds them and the plan holds what the
    // node had before.
    struct TSitePlan {
        uint64_t SiteId = 0;
        bool InUse = false;
        TExprNodeList Args;
        std::vector<TArgumentPush> Pushes;
        std::vector<TCellPush> CellPushes;
        int32_t ResultStackAddr = 0;
        // For a value of a plain routine: a call node of the site's own over
        // the site's arguments, run as it is (it is re-entrant, so the site
        // may call again from inside). Running counts its calls under way;
        // while any are, the plan is not given to another site.
        RefPtr<TFuncExpr> Direct;
        int32_t Running = 0;
    };
    // The plan of the site, a new one when it has none; nil when the site
    // cannot keep one or its plan is in use further up the call stack.
    TSitePlan* SitePlan(TFuncExprBase* callerExpr, bool& fresh);

    RefPtr<TFuncExprBase> FFuncExpr;
    bool FMagic = false;
    std::unique_ptr<TClosureFrames> FClosure;
    std::vector<std::unique_ptr<TSitePlan>> FSitePlans;
};

// A function named where a function value is expected: evaluates to a
// pointer to it.
class TAnonymousFuncRefExpr : public TDataExpr {
    ZOD_CLASS(TAnonymousFuncRefExpr, TDataExpr)
public:
    TAnonymousFuncRefExpr(TzodProgram* prog, RefPtr<TFuncExprBase> funcExpr);

    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    bool IsWritable() override { return false; }
    TExprBase* GetSubExpr(int32_t) override { return FuncExpr.get(); }
    int32_t GetSubExprCount() override { return 1; }
    TScriptPos GetScriptPos() override { return FuncExpr ? FuncExpr->GetScriptPos() : NullScriptPos; }
    // The wrapped call; the wrapper gives it up.
    RefPtr<TFuncExprBase> Extract() { return std::move(FuncExpr); }

    RefPtr<TFuncExprBase> FuncExpr;
};

class TFuncRefExpr : public TAnonymousFuncRefExpr {
    ZOD_CLASS(TFuncRefExpr, TAnonymousFuncRefExpr)
public:
    using TAnonymousFuncRefExpr::TAnonymousFuncRefExpr;
};

// A call through a function value.
class TFuncPtrExpr : public TFuncExpr {
    ZOD_CLASS(TFuncPtrExpr, TFuncExpr)
public:
    TFuncPtrExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> codeExpr);

    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalNoResult(TzodExecution* exec) override;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    double EvalAsFloat(TzodExecution* exec) override;
    bool EvalAsBoolean(TzodExecution* exec) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    bool IsConstant() override { return false; }
    TExprBase* GetSubExpr(int32_t i) override { return i == 0 ? CodeExpr.get() : Args[i - 1]; }
    int32_t GetSubExprCount() override { return Args.Count() + 1; }
    // The function value; the call gives it up.
    RefPtr<TTypedExpr> Extract() { return std::move(CodeExpr); }

    RefPtr<TTypedExpr> CodeExpr;
    // Never the same for two nodes, even one made where another was freed:
    // function values key the plans they keep per call site by it.
    const uint64_t SiteId;

private:
    IFuncPointer* FuncPointer(TzodExecution* exec, Variant& holder);
};

// ---------------------------------------------------------------------------

// While several overloads are open: the parameter the next argument goes to
// when all of them agree on its type.
class TFuncExprOverloadsHelper : public TObject {
    ZOD_CLASS(TFuncExprOverloadsHelper, TObject)
public:
    TFuncExprOverloadsHelper(const TExprNodeList* args, const TFuncSymbolList* overloads)
        : FArgs(args), FOverloads(overloads) {}
    TParamSymbol* NextParamSymbol() const;

private:
    const TExprNodeList* FArgs;
    const TFuncSymbolList* FOverloads;
};

// ---------------------------------------------------------------------------
// External functions: declared in a script, their body left to the host.

ZOD_EXCEPTION(EzodExternalFuncHandler, Exception);

class TExternalFuncHandler : public TInterfacedSelfObject, public virtual ICallable {
    ZOD_CLASS(TExternalFuncHandler, TInterfacedSelfObject)
public:
    void InitSymbol(TSymbol*, TzodCompileMessageList&) override {}
    void InitExpression(TExprBase*) override {}
    TExprBase* SubExpr(int32_t) override { return nullptr; }
    int32_t SubExprCount() override { return 0; }
    // Raises "Unhandled call to external symbol \"%s\" from%s".
    void Call(TzodExecution* exec, TFuncSymbol* func) override;
};

// The call node of a magic function or method symbol (the magic-function
// unit builds it).
RefPtr<TFuncExprBase> CreateMagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func);

// Prepares a call node that host code builds while a script runs (a destructor run by Free, a call
// through run-time type information or a typed view). The node lives only for that call, so the
// call stack and the error records name the program's node of the call running now instead, and
// the call pushes the caller's frame on that call's level (never the globals' level).
void BindHostCall(TzodExecution* exec, TFuncExprBase* expr);

} // namespace zod
