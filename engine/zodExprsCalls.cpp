/*
 * Runs the calls in an expression tree and the function values made from them. BuildPushes turns a
 * call's arguments and result into a list of push steps. Invoke enters a frame, runs those steps
 * against the caller's frame, switches the base pointer to the callee, runs the body and reads the
 * result cell before the frame is left. A function value owns a call node of its own and borrows
 * the calling site's arguments, level and result address for each call, keeping prepared push
 * lists for a few sites. Frame entry, level stacks and recursion counts are undone in reverse
 * order on both the normal and the throwing path, so a failed call leaves the stack as it found
 * it. Calls that are constant are evaluated during optimization and replaced by their value.
 */
#include "zodExprsCalls.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "zodCompilerUtils.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"
#include "zodMethodExprs.h"
#include "zodScriptCall.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// TFuncExprBase

TFuncExprBase::TFuncExprBase(TzodProgram*, const TScriptPos& pos, TFuncSymbol* func)
    : TPosDataExpr(pos, func ? func->Typ : nullptr), FuncSym(func),
      FrameSize(func ? func->CellAllocator.CellsUsed : 0) {}

// An index out of range and an empty argument slot both give null, so callers can probe without
// checking the count first.
TTypeSymbol* TFuncExprBase::GetArgType(int32_t i) const {
    if (i < 0 || i >= Args.Count() || !Args[i]) return nullptr;
    return Arg(i)->Typ();
}

// Decides where GetDataPtr finds the result. An address other than -1 is taken as it is; without
// an execution, or with a program that compiled with errors, a temporary of the result's size is
// reserved (one cell when there is no type). Otherwise -1 remains, which sends
// TFuncExpr::GetDataPtr to the base version and its free-standing cell.
void TFuncExprBase::SetResultAddr(TzodProgram* prog, TzodExecution* exec, int32_t addr) {
    if (addr != -1) {
        ResultFrameAddr = addr;
    } else if (!exec || exec->GetProgramState() == psCompiledWithErrors) {
        ResultFrameAddr = prog->GetTempAddr(Typ() ? Typ()->Size : 1);
    } else {
        ResultFrameAddr = -1;
    }
}

void TFuncExprBase::Initialize(TzodProgram*) {
    if (FuncSym && FuncSym->Executable) FuncSym->Executable->InitExpression(this);
}

// Returns the node to use from now on, which may not be this one. Magic functions have node
// classes of their own, so a change to or from one needs a new node that takes over the arguments
// and the result address; between two ordinary functions this node is kept and given the new
// symbol and frame size.
RefPtr<TFuncExprBase> TFuncExprBase::Retarget(TzodProgram* prog, TFuncSymbol* newFunc) {
    bool oldMagic = zod::Is<TMagicFuncSymbol>(FuncSym);
    bool newMagic = zod::Is<TMagicFuncSymbol>(newFunc);
    if (oldMagic || newMagic) {
        RefPtr<TFuncExprBase> n = newMagic ? CreateMagicFuncExpr(prog, FScriptPos, newFunc)
                                           : RefPtr<TFuncExprBase>(MakeRef<TFuncSimpleExpr>(prog, FScriptPos, newFunc));
        for (TExprBase* a : Args) n->Args.Add(a);
        // The new node holds the arguments now; emptying the list leaves them with one call
        // instead of two.
        Args.Clear();
        n->ResultFrameAddr = ResultFrameAddr;
        return n;
    }
    FuncSym = newFunc;
    FrameSize = newFunc->CellAllocator.CellsUsed;
    // A constructor call keeps the type the node already has instead of taking the one of the
    // constructor's symbol.
    if (newFunc->Kind != fkConstructor) SetTyp(newFunc->Typ);
    return RefPtr<TFuncExprBase>::Share(this);
}

UnicodeString TFuncExprBase::FuncSymQualifiedName() { return FuncSym ? FuncSym->QualifiedName() : UnicodeString(); }

// Serves results of one cell: the value is evaluated into data of its own, so the context does not
// depend on any stack frame.
RefPtr<IDataContext> TFuncExprBase::GetDataPtr(TzodExecution* exec) {
    auto data = MakeRef<TSharedData>(TData{EvalValue(exec)});
    return MakeRef<TDataContext>(std::move(data), 0);
}

// Folding needs a stateless function and constant arguments. A stateless function without
// parameters passes too, since the loop then has nothing to refuse.
bool TFuncExprBase::IsConstant() {
    if (!FuncSym || !FuncSym->IsStateless()) return false;
    // A call whose arguments do not match (an error was reported) is never
    // evaluated.
    if (Args.Count() != FuncSym->ParamCount()) return false;
    for (TExprBase* a : Args)
        if (!a || !a->IsConstant()) return false;
    return true;
}

// Replaces a constant call by its value. If the evaluation throws, the error becomes a compile
// message and the node itself is returned, so compilation goes on with the call left in the tree.
RefPtr<TProgramExpr> TFuncExprBase::Optimize(TzodProgram* prog, TzodExecution* exec) {
    TTypeSymbol* typ = Typ();
    if (!typ || !IsConstant()) return RefPtr<TProgramExpr>::Share(this);
    Initialize(prog);
    // Nothing recorded by an earlier evaluation may place this one's error.
    exec->ClearErrorExpr();
    // Declared before the try block, so it also runs after the catch handlers and on every return
    // below.
    struct TClearOnExit {
        TzodExecution* exec;
        ~TClearOnExit() { exec->ClearErrorExpr(); }
    } clearOnExit{exec};
    try {
        // Larger results are read through a data context and need frame cells; a one-cell result
        // takes the plain Variant route further down.
        if (typ->Size > 1) {
            // The result's cells land in the program's data, addressed from
            // the frame base: reserve that data on the compile-time stack.
            TStackMixIn& st = exec->Stack;
            int32_t savedSp = st.StackPointer;
            int32_t savedBp = st.BasePointer;
            int32_t dataSize = prog->DataSize();
            // With a stack pointer of 10 and 6 cells of program data, the base becomes 10 and the
            // pointer 16, so the evaluation sees cells 10 to 15 as its frame and pushes its own
            // calls above them.
            st.GrowTo(savedSp + dataSize);
            st.SetBasePointer(savedSp);
            st.StackPointer = savedSp + dataSize;
            auto restore = [&]() noexcept {
                // The borrowed cells are emptied first, so that strings and references left in
                // them are released, and then both pointers go back. The loop needs the raised
                // stack pointer as its end, so the pointer is reset after it.
                for (int32_t i = savedSp; i < st.StackPointer; ++i) st.Cell(i).Clear();
                st.StackPointer = savedSp;
                st.SetBasePointer(savedBp);
            };
            TData data(static_cast<size_t>(typ->Size));
            try {
                // The copy is made before restore, because the context may point into the very
                // cells that restore clears.
                GetDataPtr(exec)->CopyCellsTo(data, 0, typ->Size);
            } catch (...) {
                restore();
                throw;
            }
            restore();
            return TConstExpr::CreateTypedData(prog, typ, data, 0);
        }
        Variant v;
        EvalAsVariant(exec, v);
        return TConstExpr::CreateTypedValue(prog, typ, v);
    } catch (const EScriptError& e) {
        // An exception that began in host code is reported under its host class name, and at the
        // position the error carries if there is one, else at the call.
        UnicodeString cls = e.HostClassName.empty() ? UnicodeString(e.ClassName()) : e.HostClassName;
        TScriptPos pos = e.ErrorPos.IsDefined() ? e.ErrorPos : FScriptPos;
        prog->CompileMsgs->AddErrorFmt(pos, u"Evaluation of \"%s\" failed: %s %s", {FuncSym->Name, cls, e.Message()});
    } catch (const Exception& e) {
        prog->CompileMsgs->AddErrorFmt(FScriptPos, u"Evaluation of \"%s\" failed: %s %s",
                                       {FuncSym->Name, UnicodeString(e.ClassName()), e.Message()});
    } catch (const std::exception& e) {
        prog->CompileMsgs->AddErrorFmt(FScriptPos, u"Evaluation of \"%s\" failed: %s %s",
                                       {FuncSym->Name, UnicodeString(u"Exception"), UnicodeString(e.what())});
    }
    return RefPtr<TProgramExpr>::Share(this);
}

// ---------------------------------------------------------------------------
// Pushes

namespace {
// A context over a fresh copy of size cells.
RefPtr<IDataContext> TempCopy(IDataContext* source, int32_t size) {
    // The copy has its own shared data, so what the callee writes does not reach the source.
    auto data = MakeRef<TSharedData>(TData(static_cast<size_t>(size)));
    source->CopyCellsTo(data->Cells, 0, size);
    return MakeRef<TDataContext>(std::move(data), 0);
}
} // namespace

// Arguments are evaluated before the cell is looked up: evaluating one may
// run a call that grows (moves) the stack.
namespace {
// Inlined into the call nodes' loop; Execute for everyone else.
[[gnu::always_inline]] inline void ExecutePush(const TArgumentPush& push, TzodExecution* exec) {
    const auto& [Kind, StackAddr, Size, ArgExpr, TypeSym, VarAddr, Offset] = push;
    TStackMixIn& st = exec->Stack;
    // StackAddr counts from the stack pointer, which becomes the callee's base pointer afterwards.
    // The cell therefore sits at the same offset from the base once the body runs.
    int32_t addr = st.StackPointer + StackAddr;
    switch (Kind) {
    case apAddr:
    case apPassAddr:
    case apOpenArrayAddr: {
        // The cell receives a context instead of a value, so the callee reads and writes the
        // caller's own storage through it.
        RefPtr<IDataContext> ctx = static_cast<TDataExpr*>(ArgExpr)->GetDataPtr(exec);
        st.Cell(addr).SetInterface(ctx.get());
        break;
    }
    case apTempAddr: {
        // The argument has no storage to refer to, so its value goes into a one-cell block that
        // lives as long as the context in the callee's cell.
        auto data = MakeRef<TSharedData>(TData(1));
        ArgExpr->EvalAsVariant(exec, data->Cells[0]);
        auto ctx = MakeRef<TDataContext>(std::move(data), 0);
        st.Cell(addr).SetInterface(ctx.get());
        break;
    }
    case apTempArrayAddr:
    case apTempArray: {
        RefPtr<IDataContext> src = static_cast<TDataExpr*>(ArgExpr)->GetDataPtr(exec);
        RefPtr<IDataContext> ctx = TempCopy(src.get(), Size);
        st.Cell(addr).SetInterface(ctx.get());
        break;
    }
    case apObjectField:
        if (const Variant* cell = FramePathCell(st, VarAddr, Offset)) {
            st.Cell(addr).AssignObject(*cell);
            break;
        }
        // The field node raises for a nil or destroyed object.
        [[fallthrough]];
    case apResult: {
        Variant v;
        ArgExpr->EvalAsVariant(exec, v);
        st.Cell(addr) = std::move(v);
        break;
    }
    // The typed stores cost no call whatever the cell held before.
    case apIntegerResult: {
        int64_t v = ArgExpr->EvalInt(exec);
        st.Cell(addr).ReplaceInt64(v);
        break;
    }
    case apIntegerVar:
        // BasePointer still belongs to the caller here, since the base is switched after the
        // pushes. Running a push later would read the callee's cells instead.
        st.Cell(addr).ReplaceInt64(st.Cell(st.BasePointer + VarAddr).ToInt64());
        break;
    case apIntegerConst:
        st.Cell(addr).ReplaceInt64(static_cast<TConstIntExpr*>(ArgExpr)->Value);
        break;
    case apFloatResult: {
        double v = ArgExpr->EvalAsFloat(exec);
        st.Cell(addr).ReplaceDouble(v);
        break;
    }
    case apFloatVar:
        st.Cell(addr).ReplaceDouble(st.Cell(st.BasePointer + VarAddr).ToDouble());
        break;
    case apFloatConst:
        st.Cell(addr).ReplaceDouble(static_cast<TConstFloatExpr*>(ArgExpr)->Value);
        break;
    case apBooleanResult: {
        bool v = ArgExpr->EvalAsBoolean(exec);
        st.Cell(addr).ReplaceBoolean(v);
        break;
    }
    case apStringResult: {
        UnicodeString v;
        ArgExpr->EvalAsString(exec, v);
        st.Cell(addr).SetString(std::move(v));
        break;
    }
    case apConstString:
        st.Cell(addr).SetString(static_cast<TConstStringExpr*>(ArgExpr)->Value);
        break;
    case apData: {
        RefPtr<IDataContext> src = static_cast<TDataExpr*>(ArgExpr)->GetDataPtr(exec);
        src->CopyCellsTo(st.Cells(), addr, Size);
        break;
    }
    case apConstData:
        CopyData(static_cast<TConstExpr*>(ArgExpr)->Data, 0, st.Cells(), addr, Size);
        break;
    case apLazy:
        // Nothing is evaluated here. The node is packed with the caller's base pointer into one
        // integer, which gives the callee what it needs to evaluate the argument in the caller's
        // frame.
        st.Cell(addr).SetInt64(TLazyParamExpr::PackArgument(ArgExpr, st.BasePointer));
        break;
    case apInitResult:
        TypeSym->InitData(st.Cells(), addr);
        break;
    case apInitInteger: st.Cell(addr).ReplaceInt64(0); break;
    case apInitFloat: st.Cell(addr).ReplaceDouble(0.0); break;
    case apInitBoolean: st.Cell(addr).ReplaceBoolean(false); break;
    case apInitString: st.Cell(addr).SetString(UnicodeString()); break;
    case apInitNil: st.Cell(addr) = Variant(nullptr); break;
    // What the nodes' EvalAsVariant would give, read in place.
    case apObjectVar: st.Cell(addr).AssignObject(st.Cell(st.BasePointer + VarAddr)); break;
    case apConstCell: st.Cell(addr) = static_cast<TConstExpr*>(ArgExpr)->Data[0]; break;
    }
}
} // namespace

void TArgumentPush::Execute(TzodExecution* exec) const { ExecutePush(*this, exec); }

// A one-cell variable of another type (kind nil) is copied as it is.
[[gnu::noinline]] void CopyConvertedPush(Variant& cell, const Variant& var, const Variant& kind) {
    // The type of kind picks the conversion, its value is ignored: 0.0 asks for a double, nil for
    // an object copy, and everything else for an integer.
    if (kind.IsDouble()) cell.ReplaceDouble(var.ToDouble());
    else if (kind.IsInterface()) cell.AssignObject(var);
    else cell.ReplaceInt64(var.ToInt64());
}

// Tries the quick copy first. If that is not possible or reports false, the loop begins again at
// the first push and overwrites whatever was already stored, so a partial copy does no harm.
void TFuncExpr::RunPushes(TzodExecution* exec) {
    if (CellPushes.empty() || !CopyCellPushes(CellPushes, exec->Stack, TFieldPushCell{exec->Stack}))
        for (const TArgumentPush& p : Pushes) ExecutePush(p, exec);
}

void TFuncExpr::RunEachPush(TzodExecution* exec) {
    for (const TArgumentPush& p : Pushes) ExecutePush(p, exec);
}

namespace {
// The cell pushes of pushes, empty when one of them does more than copy.
std::vector<TCellPush> CellPushesOf(const std::vector<TArgumentPush>& pushes) {
    // Builds a simpler list in the same order as the pushes. For a constant, Value is what gets
    // stored; for a variable, VarAddr says where to read and Value stands for the type expected
    // there.
    std::vector<TCellPush> cells;
    for (const TArgumentPush& p : pushes) {
        TCellPush c;
        c.StackAddr = p.StackAddr;
        switch (p.Kind) {
        case apIntegerVar: c.FromVar = true; c.VarAddr = p.VarAddr; c.Value = Variant(int64_t(0)); break;
        case apFloatVar: c.FromVar = true; c.VarAddr = p.VarAddr; c.Value = Variant(0.0); break;
        case apIntegerConst: c.Value = Variant(static_cast<TConstIntExpr*>(p.ArgExpr)->Value); break;
        case apFloatConst: c.Value = Variant(static_cast<TConstFloatExpr*>(p.ArgExpr)->Value); break;
        case apInitInteger: c.Value = Variant(int64_t(0)); break;
        case apInitFloat: c.Value = Variant(0.0); break;
        case apInitBoolean: c.Value = Variant(false); break;
        case apInitNil: c.Value = Variant(nullptr); break;
        case apConstCell: c.Value = static_cast<TConstExpr*>(p.ArgExpr)->Data[0]; break;
        case apObjectVar: c.FromVar = true; c.VarAddr = p.VarAddr; c.Value = Variant(nullptr); break;
        case apObjectField:
            c.FromVar = true;
            c.VarAddr = p.VarAddr;
            c.Offset = p.Offset;
            c.Value = Variant(0.0);
            break;
        // One step that must evaluate something empties the whole list, because the steps have to
        // run together and in order; the callers then go through Pushes.
        default: return {};
        }
        cells.push_back(c);
    }
    return cells;
}
} // namespace

// ---------------------------------------------------------------------------
// TFuncExpr

TFuncExpr::TFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func)
    : TFuncExprBase(prog, pos, func), CallerExpr(this), Level(prog ? prog->GetLevel() : int16_t(0)) {}

// The arguments added so far give the index of the next parameter: with two arguments present the
// answer is parameter 2, the third one. Null means there is no function or its parameters are used
// up.
TParamSymbol* TFuncExpr::NextParamSymbol() {
    int32_t i = Args.Count();
    return FuncSym && i < FuncSym->ParamCount() ? FuncSym->GetParam(i) : nullptr;
}

void TFuncExpr::CompileTimeCheck(TzodProgram* prog) {
    if (!FuncSym) return;
    if (auto* c = InterfaceCast<ICallable>(FuncSym->Executable.get())) c->CompileTimeCheck(prog, this);
}

// The frame size is read again because the function may have allocated more cells since this node
// was made, as happens when a call is compiled before the body it calls. Pushes come last, as they
// depend on the final arguments and parameter addresses.
void TFuncExpr::Initialize(TzodProgram* prog) {
    TFuncExprBase::Initialize(prog);
    if (FuncSym) FrameSize = FuncSym->CellAllocator.CellsUsed;
    BuildPushes(prog);
}

// The cached callable belongs to the old symbol, so it is dropped and the next Invoke looks it up
// anew. Pushes are not rebuilt here: Initialize or BuildPushes has to run before the retargeted
// node is evaluated.
RefPtr<TFuncExprBase> TFuncExpr::Retarget(TzodProgram* prog, TFuncSymbol* newFunc) {
    FCallable.store(nullptr, std::memory_order_relaxed);
    FProcedure.store(nullptr, std::memory_order_relaxed);
    return TFuncExprBase::Retarget(prog, newFunc);
}

namespace {
enum TBaseKind { bkOther, bkInteger, bkFloat, bkBoolean, bkString };

// Aliases are resolved first, then the class must match exactly. A type derived from one of the
// base types counts as bkOther and is handled as a plain cell.
TBaseKind BaseKindOf(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    if (!t) return bkOther;
    if (t->IsExactly<TBaseIntegerSymbol>()) return bkInteger;
    if (t->IsExactly<TBaseFloatSymbol>()) return bkFloat;
    if (t->IsExactly<TBaseBooleanSymbol>()) return bkBoolean;
    if (t->IsExactly<TBaseStringSymbol>()) return bkString;
    return bkOther;
}

// A missing type counts as one cell, so size tests treat it like a simple value.
int32_t SizeOf(TTypeSymbol* t) { return t ? t->Size : 1; }

bool IsOpenArray(TTypeSymbol* t) { return zod::Is<TOpenArraySymbol>(TTypeSymbol::SafeUnAliasedType(t)); }

// A one-cell value of another type passed by value: read in place where its
// node only reads a cell (fills the push's addresses).
TArgumentPushKind OtherValuePush(TTypedExpr* arg, TArgumentPush& push) {
    // The checks go from cheapest to most general: a stored constant, a plain variable, a path
    // from the frame to a cell, and at last full evaluation. A negative offset means the path ends
    // at the variable itself, a non-negative one that it continues to a field.
    if (auto* c = As<TConstExpr>(arg); c && c->Data.size() == 1) return apConstCell;
    if (arg->IsExactly<TBaseTypeVarExpr>()) {
        push.VarAddr = static_cast<TVarExpr*>(arg)->StackAddr;
        return apObjectVar;
    }
    if (!FramePathOf(arg, push.VarAddr, push.Offset)) return apResult;
    return push.Offset < 0 ? apObjectVar : apObjectField;
}

} // namespace

// Chooses one push per argument, so that the tests on node classes and types are made once and not
// on each call. The lists are cleared first, which lets function values call this again whenever
// their arguments change. The order of the tests matters: lazy parameters, then arguments with
// storage, then other by-reference arguments, and finally values chosen by type.
void TFuncExpr::BuildPushes(TzodProgram*) {
    Pushes.clear();
    CellPushes.clear();
    if (!FuncSym) return;
    int32_t paramCount = FuncSym->ParamCount();
    for (int32_t i = 0; i < Args.Count() && i < paramCount; ++i) {
        TTypedExpr* arg = Arg(i);
        TParamSymbol* p = FuncSym->GetParam(i);
        // An empty slot gets no push, so an index into Pushes need not equal the argument's index.
        if (!arg) continue;
        TArgumentPush push;
        push.StackAddr = p->StackAddress;
        push.ArgExpr = arg;
        TTypeSymbol* argType = arg->Typ();
        bool decided = true;
        // Tested before all else, because a lazy argument must stay unevaluated whatever its node
        // or type is.
        if (p->IsExactly<TLazyParamSymbol>()) {
            push.Kind = apLazy;
        } else if (zod::Is<TDataExpr>(arg)) {
            if (IsOpenArray(p->Typ)) {
                // An array constant is copied: the callee gets exactly its elements.
                push.Kind = zod::Is<TArrayConstantExpr>(arg) ? apTempArray : apOpenArrayAddr;
                push.Size = SizeOf(argType);
            } else if (p->Is<TByRefParamSymbol>()) {
                // A function result is no variable the callee could refer to, so it is placed in a
                // temporary: one cell directly, several by copying.
                if (zod::Is<TFuncExprBase>(arg)) {
                    push.Size = SizeOf(argType);
                    push.Kind = push.Size > 1 ? apTempArrayAddr : apTempAddr;
                } else {
                    // ExecutePush treats both kinds alike and stores the argument's context.
                    push.Kind = zod::Is<TVarParamExpr>(arg) ? apPassAddr : apAddr;
                }
            } else if (SizeOf(p->Typ) > 1) {
                // A value of several cells is copied whole: for a three-cell parameter, three
                // cells are written from its stack address upward. A constant is copied straight
                // from its stored data, without making a context.
                push.Kind = zod::Is<TConstExpr>(arg) ? apConstData : apData;
                push.Size = SizeOf(p->Typ);
            } else {
                decided = false;
            }
        } else if (p->Is<TByRefParamSymbol>()) {
            push.Size = SizeOf(argType);
            push.Kind = push.Size > 1 ? apTempArrayAddr : apTempAddr;
        } else {
            decided = false;
        }
        if (!decided) {
            // The argument's type decides here, not the parameter's. An integer variable gives
            // apIntegerVar, the constant 5 gives apIntegerConst, and a sum of the two gives
            // apIntegerResult, which has to be evaluated.
            switch (BaseKindOf(argType)) {
            case bkInteger:
                push.Kind = arg->IsExactly<TIntVarExpr>()     ? apIntegerVar
                            : arg->IsExactly<TConstIntExpr>() ? apIntegerConst
                                                              : apIntegerResult;
                break;
            case bkFloat:
                push.Kind = arg->IsExactly<TFloatVarExpr>()     ? apFloatVar
                            : arg->IsExactly<TConstFloatExpr>() ? apFloatConst
                                                                : apFloatResult;
                break;
            case bkBoolean: push.Kind = apBooleanResult; break;
            case bkString: push.Kind = zod::Is<TConstStringExpr>(arg) ? apConstString : apStringResult; break;
            case bkOther: push.Kind = OtherValuePush(arg, push); break;
            }
            // The address is taken from the node now, so the push can read the variable without
            // calling the node. OtherValuePush has filled it already for the kinds it returns.
            if (push.Kind == apIntegerVar || push.Kind == apFloatVar)
                push.VarAddr = static_cast<TVarExpr*>(arg)->StackAddr;
        }
        Pushes.push_back(push);
    }
    // The result cells are initialized as the last push of each call, so the body starts from a
    // defined value even if the stack still holds remains of an earlier call there.
    if (TResultSymbol* r = FuncSym->Result) {
        ResultStackAddr = r->StackAddress;
        TArgumentPush push;
        switch (BaseKindOf(r->Typ)) {
        case bkInteger: push.Kind = apInitInteger; break;
        case bkFloat: push.Kind = apInitFloat; break;
        case bkBoolean: push.Kind = apInitBoolean; break;
        case bkString: push.Kind = apInitString; break;
        case bkOther: {
            TTypeSymbol* t = r->Typ;
            // A class reference in one cell starts as nil directly; other types of this group are
            // initialized by their type symbol.
            push.Kind = t && t->IsExactly<TClassSymbol>() && t->Size == 1 ? apInitNil : apInitResult;
            break;
        }
        }
        push.StackAddr = r->StackAddress;
        push.TypeSym = r->Typ;
        push.Size = SizeOf(r->Typ);
        Pushes.push_back(push);
    }
    CellPushes = CellPushesOf(Pushes);
}

// Fills both caches. Host functions leave FProcedure null while FCallable is set, which is how
// Invoke tells "not a script routine" from "not looked up yet".
ICallable* TFuncExpr::LookUpCallable() {
    // Every thread computes the same answer: a relaxed cache suffices.
    ICallable* c = InterfaceCast<ICallable>(FuncSym->Executable.get());
    ZOD_ASSERT(c != nullptr);
    FProcedure.store(dynamic_cast<TzodProcedure*>(c), std::memory_order_relaxed);
    FCallable.store(c, std::memory_order_relaxed);
    return c;
}


namespace {
// Executions without a call stack of their own (compile-time evaluation)
// still bound their recursion.
void EnterPlainRecursion(TzodExecution* exec, TExprBase* callerExpr) {
    // The frame is pushed before the count is tested and popped again on refusal, so a caller that
    // gets the exception must not leave the recursion itself. With a limit of 3, the call that
    // would make it 4 frames is refused.
    exec->CallStack.PushPair(callerExpr, nullptr);
    if (exec->CallStack.Frames() > exec->Stack.MaxRecursionDepth) {
        exec->CallStack.PopPair();
        exec->RecordErrorExpr(callerExpr);
        throw EScriptStackOverflow(Format(u"Maximal recursion exceeded (%d calls)", {exec->Stack.MaxRecursionDepth}));
    }
}

void LeavePlainRecursion(TzodExecution* exec) noexcept { exec->CallStack.PopPair(); }
} // namespace

// The general call path, for host functions, closures and executions without a program. The caller
// has already entered the frame, and after this returns the result cell can still be read because
// the frame is left later, by Invoke.
void TFuncExpr::RunCall(TzodExecution* exec) {
    TStackMixIn& st = exec->Stack;
    // Has to come before SetBasePointer, because variable pushes read the caller's cells relative
    // to the current base.
    for (const TArgumentPush& p : Pushes) ExecutePush(p, exec);
    ICallable* body = Callable();
    TzodProcedure* proc = FProcedure.load(std::memory_order_relaxed);
    TzodProgramExecution* pexec = exec->ProgramExecution;
    // The compile-time execution has a single level; folded calls are of
    // host functions, which never look at outer frames.
    bool pushLevel = Level < static_cast<int32_t>(st.LevelBaseStacks.size());
    ZOD_ASSERT(pushLevel || !pexec);
    // Checked before the base or the level stacks change, so an exception from here needs no
    // restore.
    if (Closure) CheckClosureAlive(exec);
    int32_t oldBp = st.BasePointer;
    st.SetBasePointer(st.StackPointer);
    // Saves the caller's base under the caller's level, where nested routines look for the
    // variables of the routine around them.
    if (pushLevel) st.LevelBaseStacks[static_cast<size_t>(Level)].Push(oldBp);
    // A nested routine called through a value reads the frames it was made
    // in, not those of whoever calls it.
    size_t closureLevels = Closure ? Closure->Bases.size() : 0;
    // Bases[0] belongs to level 1: bases of 40 and 72 are pushed on levels 1 and 2. They lie on
    // top of the bases of whoever is calling and hide them while the body runs.
    for (size_t l = 0; l < closureLevels; ++l) st.LevelBaseStacks[l + 1].Push(Closure->Bases[l]);
    auto restore = [&]() noexcept {
        for (size_t l = closureLevels; l > 0; --l) st.LevelBaseStacks[l].Pop();
        // Reads the callee's base to recover the stack pointer from before the call, so it must
        // come before the base itself is put back.
        st.StackPointer = st.BasePointer;
        st.SetBasePointer(oldBp);
        if (pushLevel) st.LevelBaseStacks[static_cast<size_t>(Level)].Pop();
    };
    try {
        // Entering the recursion is the last step that can fail before the body. On failure only
        // the frame state is undone, as there is no recursion level to leave.
        if (pexec) pexec->EnterRecursion(CallerExpr);
        else EnterPlainRecursion(exec, CallerExpr);
    } catch (...) {
        restore();
        throw;
    }
    try {
        // A script routine only runs in a program's execution.
        if (proc && pexec) proc->Run(exec);
        else body->Call(exec, FuncSym);
    } catch (...) {
        // Undone in reverse: the recursion was entered after the base and level changes, so it is
        // left before them.
        if (pexec) pexec->LeaveRecursion();
        else LeavePlainRecursion(exec);
        restore();
        throw;
    }
    if (pexec) pexec->LeaveRecursion();
    else LeavePlainRecursion(exec);
    restore();
}

// Tests whether the activation that made the closure still exists, by looking for its token in the
// frame it was captured from.
void TFuncExpr::CheckClosureAlive(TzodExecution* exec) {
    TStackMixIn& st = exec->Stack;
    bool alive = false;
    if (Closure->Token && !Closure->Bases.empty()) {
        // With an innermost base of 72 and a token address of 3, cell 75 is examined. The sum is
        // made in 64 bits so it cannot overflow, and a cell at or above the stack pointer belongs
        // to no live frame.
        int64_t at = int64_t(Closure->Bases.back()) + Closure->TokenAddr;
        if (at >= 0 && at < st.StackPointer) {
            const Variant& cell = st.Cell(static_cast<int32_t>(at));
            // Compares identity, not kind: another activation at the same base carries a different
            // token. The closure's own reference keeps its token allocated, so the address cannot
            // be reused for a new one.
            alive = cell.IsInterface() && cell.AsInterfaceUnchecked() == Closure->Token.get();
        }
    }
    if (alive) return;
    EScriptError error(FuncSym->Name.empty()
                           ? UnicodeString(u"Anonymous routine called after the routine it belongs to ended")
                           : Format(u"Local routine \"%s\" called after the routine it belongs to ended", {FuncSym->Name}));
    if (CallerExpr) error.ErrorPos = CallerExpr->GetScriptPos();
    error.ErrorCallStack = exec->GetCallStack();
    throw error;
}

// The call of a script routine (no closure) in a program's execution: the
// steps of RunCall without what only other calls need, in one piece the
// compiler can keep in registers.
template <class Read>
[[gnu::always_inline]] inline void TFuncExpr::InvokeScript(TzodProgramExecution* pexec, TzodProcedure* proc,
                                                           Read& read) {
    // Pushes, body and read all run between EnterFrame and LeaveFrame, and an exception from any
    // of them leaves the frame once before the error is recorded at the caller's expression.
    EnterFrame(pexec);
    try {
        if (CellPushes.empty() || !CopyCellPushes(CellPushes, pexec->Stack, TFieldPushCell{pexec->Stack}))
            for (const TArgumentPush& p : Pushes) ExecutePush(p, pexec);
        RunScriptBody(pexec, proc, CallerExpr, Level);
        // The result lies in the frame's cells, so it has to be taken before LeaveFrame.
        read();
    } catch (...) {
        LeaveFrame(pexec);
        pexec->RecordErrorExpr(CallerExpr);
        throw;
    }
    LeaveFrame(pexec);
}

// Common entry of all evaluations: read is called after the body, while the result cell is still
// valid, and lets each caller take the result in its own type without an intermediate Variant.
template <class Read> void TFuncExpr::Invoke(TzodExecution* exec, Read&& read) {
    ZOD_ASSERT(FuncSym != nullptr);
    TzodProcedure* proc = FProcedure.load(std::memory_order_relaxed);
    // Both caches are tested, because a null FProcedure alone is the normal state of a host
    // function and must not cause a new lookup on each call.
    if (!proc && !FCallable.load(std::memory_order_relaxed)) {
        LookUpCallable();
        proc = FProcedure.load(std::memory_order_relaxed);
    }
    TzodProgramExecution* pexec = exec->ProgramExecution;
    // The short path does not handle captured frames, so a call with a closure goes through
    // RunCall even when its body is a script routine.
    if (proc && pexec && !Closure) {
        InvokeScript(pexec, proc, read);
        return;
    }
    EnterFrame(exec);
    try {
        RunCall(exec);
        read();
    } catch (...) {
        LeaveFrame(exec);
        exec->RecordErrorExpr(CallerExpr);
        throw;
    }
    LeaveFrame(exec);
}

// Valid inside the read callback of Invoke. Once the frame is left, the stack pointer has moved
// and the same sum names another cell.
Variant& TFuncExpr::ResultCell(TzodExecution* exec) {
    ZOD_DEBUG_ASSERT(FuncSym->Result != nullptr && ResultStackAddr == FuncSym->Result->StackAddress);
    return exec->Stack.Cell(exec->Stack.StackPointer + ResultStackAddr);
}

void TFuncExpr::Eval(TzodExecution* exec, Variant& result) {
    Invoke(exec, [&] { TakeResult(exec, result); });
}

// The body still writes its result cell; it is just not read.
void TFuncExpr::EvalNoResult(TzodExecution* exec) {
    Invoke(exec, [] {});
}

int64_t TFuncExpr::EvalAsInteger(TzodExecution* exec) {
    int64_t r = 0;
    Invoke(exec, [&] {
        Variant& c = ResultCell(exec);
        // The common case reads the integer in place; the checked conversion handles results of
        // another kind.
        r = c.IsInt64() ? c.AsInt64Unchecked() : c.ToInt64();
    });
    return r;
}

double TFuncExpr::EvalAsFloat(TzodExecution* exec) {
    double r = 0;
    Invoke(exec, [&] {
        Variant& c = ResultCell(exec);
        if (c.IsDouble()) r = c.AsDoubleUnchecked();
        else if (c.IsInt64()) r = static_cast<double>(c.AsInt64Unchecked());
        else r = c.ToDouble();
    });
    return r;
}

bool TFuncExpr::EvalAsBoolean(TzodExecution* exec) {
    bool r = false;
    Invoke(exec, [&] { r = ResultCell(exec).ToBoolean(); });
    return r;
}

void TFuncExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    Invoke(exec, [&] {
        Variant& c = ResultCell(exec);
        if (c.IsString()) result = c.AsStringUnchecked();
        else result = VariantToString(c);
    });
}

RefPtr<IDataContext> TFuncExpr::GetDataPtr(TzodExecution* exec) {
    // Without reserved cells the base version returns the value in a cell of its own.
    if (ResultFrameAddr < 0) return TFuncExprBase::GetDataPtr(exec);
    Variant ignored;
    Eval(exec, ignored);
    TStackMixIn& st = exec->Stack;
    // Addressed after the call, when the base pointer is the caller's again and any growth of the
    // stack during the call has already moved its data.
    return st.ContextPool->Acquire(st.Data, st.BasePointer + ResultFrameAddr);
}

// ---------------------------------------------------------------------------
// Function values

namespace {

bool IsVirtualCall(const TMethodExpr* call) {
    return zod::Is<TMethodVirtualExpr>(call) || zod::Is<TClassMethodVirtualExpr>(call);
}

// A method call whose receiver is evaluated now: the value's call is made on
// a constant holding it, so the value keeps calling the same object, class
// or interface whatever happens to the receiver's variable afterwards.
RefPtr<TFuncExprBase> BindMethodCall(TzodExecution* exec, TzodProgram* prog, TMethodExpr* call) {
    TMethodSymbol* meth = call->MethSym();
    // Picked statically where written (inherited): stays so.
    bool forceStatic = meth->IsVirtual() && !IsVirtualCall(call);
    TTypedExpr* receiver = call->ReceiverExpr.get();
    TTypeSymbol* rt = receiver ? TTypeSymbol::SafeUnAliasedType(receiver->Typ()) : nullptr;
    // Without a receiver there is nothing to evaluate or hold, so the call is bound to the method
    // alone.
    if (!receiver) return CreateBoundFuncExpr(prog, meth, nullptr, forceStatic, nullptr);
    if (zod::Is<TInterfaceSymbol>(rt)) {
        RefPtr<IScriptObjInterface> intf;
        receiver->EvalAsScriptObjInterface(exec, intf);
        // A nil receiver is reported when the value is made, not later when it is called. The
        // object branch below does the same for nil and destroyed objects.
        if (!intf) call->RaiseNotInstantiated(exec);
        return CreateBoundInterfaceMethodExpr(prog, meth, intf.get());
    }
    if (zod::Is<TStructuredTypeMetaSymbol>(rt)) {
        // A class reference is evaluated to its integer form and turned back into the class
        // symbol; for other meta types no class is passed on.
        TClassSymbol* cls = zod::Is<TClassOfSymbol>(rt) ? ClassSymbolOfRef(receiver->EvalAsInteger(exec)) : nullptr;
        return CreateBoundFuncExpr(prog, meth, nullptr, forceStatic, cls);
    }
    RefPtr<IScriptObj> obj;
    receiver->EvalAsScriptObj(exec, obj);
    if (!obj) call->RaiseNotInstantiated(exec);
    if (obj->GetDestroyed()) call->RaiseAlreadyDestroyed(exec);
    return CreateBoundFuncExpr(prog, meth, obj.get(), forceStatic, nullptr);
}

// The constant a bound method call was made on, nil for other calls.
TConstExpr* BoundReceiver(TFuncExprBase* call) {
    auto* m = As<TMethodExpr>(call);
    return m ? As<TConstExpr>(m->ReceiverExpr.get()) : nullptr;
}

} // namespace

// Builds a call node owned by this value, independent of the expression it was made from. The
// arguments are supplied at each call by the site that calls the value.
TFuncPointer::TFuncPointer(TzodExecution* exec, TFuncExprBase* funcExpr) {
    auto* pexec = As<TzodProgramExecution>(exec);
    TzodProgram* prog = pexec ? pexec->CurrentProg : nullptr;
    if (zod::Is<TMagicFuncSymbol>(funcExpr->FuncSym)) {
        // No program: the node reserves nothing in the frames laid out.
        FFuncExpr = CreateMagicFuncExpr(nullptr, NullScriptPos, funcExpr->FuncSym);
        FMagic = true;
        return;
    }
    if (auto* method = As<TMethodExpr>(funcExpr)) {
        FFuncExpr = BindMethodCall(exec, prog, method);
    } else if (zod::Is<TFuncExpr>(funcExpr) && !zod::Is<TRecordMethodExpr>(funcExpr) &&
               !zod::Is<THelperMethodExpr>(funcExpr)) {
        FFuncExpr = MakeRef<TFuncSimpleExpr>(prog, NullScriptPos, funcExpr->FuncSym);
    } else {
        // Self of record and helper methods is an argument: the compiler
        // refuses them as values.
        funcExpr->RaiseNodeError(exec, u"Function value expected");
    }
    static_cast<TFuncExpr*>(FFuncExpr.get())->BuildPushes(prog);
    // Needs FFuncExpr in place, since the function's symbol tells whether outer frames have to be
    // captured.
    CaptureFrames(exec, prog);
}

namespace {
// Marks one activation of a routine: its closures hold it, the routine's
// frame holds it until the routine ends.
class TActivationToken : public TInterfacedSelfObject {
    ZOD_CLASS(TActivationToken, TInterfacedSelfObject)
};
} // namespace

void TFuncPointer::CaptureFrames(TzodExecution* exec, TzodProgram* site) {
    auto* body = dynamic_cast<TzodProcedure*>(FFuncExpr->FuncSym->Executable.get());
    TzodProgram* parent = body ? body->Parent : nullptr;
    int16_t top = parent ? parent->GetLevel() : 0;
    // A routine without a script parent, or directly at the outermost level, reads no enclosing
    // local frame and so needs no closure.
    if (top < 1 || parent->ClosureTokenAddr < 0) return;
    FClosure = std::make_unique<TClosureFrames>();
    FClosure->TokenAddr = parent->ClosureTokenAddr;
    TStackMixIn& st = exec->Stack;
    int16_t siteLevel = site ? site->GetLevel() : 0;
    // Made outside the routines around it (by a host): never callable.
    if (siteLevel < top || static_cast<size_t>(top) >= st.LevelBaseStacks.size()) return;
    // The running routine's own base is still in BasePointer; the bases of the routines around it
    // were saved on their level stacks when they made their calls. With both levels at 2, level 1
    // is read from its stack and level 2 from BasePointer.
    for (int16_t l = 1; l <= top; ++l)
        FClosure->Bases.push_back(l == siteLevel ? st.BasePointer : st.LevelBaseStacks[size_t(l)].Peek());
    Variant& cell = st.Cell(FClosure->Bases.back() + FClosure->TokenAddr);
    // The first closure made in an activation creates the token and later ones find it in the
    // cell, so all closures of one activation share it.
    if (!cell.IsInterface() || !dynamic_cast<TActivationToken*>(cell.AsInterfaceUnchecked())) {
        RefPtr<TActivationToken> token = MakeRef<TActivationToken>();
        cell.SetInterface(token.get());
    }
    FClosure->Token = RefPtr<IInterface>::Share(cell.AsInterfaceUnchecked());
    static_cast<TFuncExpr*>(FFuncExpr.get())->Closure = FClosure.get();
}

namespace {
// Where a function value's IFuncPointer sits from its IInterface: the same
// for every object of the one class that implements it, measured on the
// first one converted, so the calls through values convert their cells
// without a dynamic_cast through the virtual bases.
constexpr std::ptrdiff_t cNotMeasured = PTRDIFF_MIN;
std::atomic<std::ptrdiff_t> gFuncPointerOffset{cNotMeasured};
} // namespace

// Returns null for a nil or non-interface value and for an interface that is no function value, so
// callers have one test to make.
IFuncPointer* TFuncPointer::FromVariant(const Variant& v) noexcept {
    IInterface* intf = v.IsUnknown() ? v.AsInterfaceUnchecked() : nullptr;
    if (!intf) return nullptr;
    // The measured offset holds for exactly this class; an object of another class may be laid out
    // differently and goes through the dynamic_cast.
    bool exact = typeid(*intf) == typeid(TFuncPointer);
    std::ptrdiff_t offset = gFuncPointerOffset.load(std::memory_order_relaxed);
    if (exact && offset != cNotMeasured)
        return reinterpret_cast<IFuncPointer*>(reinterpret_cast<char*>(intf) + offset);
    auto* p = dynamic_cast<IFuncPointer*>(intf);
    // Threads that get here together store the same number, so a relaxed store without a lock is
    // enough.
    if (exact && p)
        gFuncPointerOffset.store(reinterpret_cast<char*>(p) - reinterpret_cast<char*>(intf), std::memory_order_relaxed);
    return p;
}

// Two values are equal when node class, function symbol and bound receiver agree. Two without a
// constant receiver match on the first two; one with and one without differ.
bool TFuncPointer::SameFunc(const Variant& other) {
    IFuncPointer* o = FromVariant(other);
    if (!o) return false;
    TFuncExprBase* e = o->GetFuncExpr();
    if (!e || e->ClassType() != FFuncExpr->ClassType() || e->FuncSym != FFuncExpr->FuncSym) return false;
    TConstExpr* mine = BoundReceiver(FFuncExpr.get());
    TConstExpr* theirs = BoundReceiver(e);
    return mine && theirs ? mine->SameData(theirs) : mine == theirs;
}

// The pointer's call runs with the caller's arguments (borrowed, not owned),
// at the caller's stack level and into the caller's result cells. What was
// there before is put back, so a call through the pointer from inside a call
// through it works.
template <class F> void TFuncPointer::DoEvalFunc(TzodExecution* exec, TFuncExprBase* callerExpr, F&& eval) {
    bool fresh = false;
    // No plan means the caller is not an ordinary call through a value, its plan is busy with an
    // outer call, or no plan could be freed. EvalRebuilt then does the same work without one.
    TSitePlan* plan = SitePlan(callerExpr, fresh);
    if (!plan) {
        EvalRebuilt(exec, callerExpr, eval);
        return;
    }
    // Only calls through a value have plans: the caller is one.
    auto* site = static_cast<TFuncPtrExpr*>(callerExpr);
    // A plain routine without a closure gets a call node per site, holding the site's arguments
    // for good. Later calls from that site go straight to it, with no lists to swap.
    if (fresh && !FClosure && FFuncExpr->IsExactly<TFuncSimpleExpr>()) {
        try {
            auto* pexec = As<TzodProgramExecution>(exec);
            TzodProgram* prog = pexec ? pexec->CurrentProg : nullptr;
            auto direct = MakeRef<TFuncSimpleExpr>(prog, NullScriptPos, FFuncExpr->FuncSym);
            direct->FrameSize = FFuncExpr->FrameSize;
            for (int32_t i = 0, n = site->ArgCount(); i < n; ++i) direct->AddArg(RefPtr<TTypedExpr>::Share(site->Arg(i)));
            direct->BuildPushes(prog);
            plan->Direct = std::move(direct);
        } catch (...) {
            // Site ids start at 1, so 0 matches no site: the half-made plan is skipped by the
            // lookup and can be taken again.
            plan->SiteId = 0;
            plan->Direct = nullptr;
            throw;
        }
    }
    if (TFuncExpr* direct = plan->Direct.get()) {
        // The site's frame and caller, as they are now (a host's call node
        // takes those of the call running it).
        direct->CallerExpr = site->CallerExpr;
        direct->Level = site->Level;
        direct->ResultFrameAddr = site->ResultFrameAddr;
        // A count, not a flag, because a recursive call from the same site may use this node again
        // while it runs. SitePlan will not give the plan to another site until the count is back
        // to zero.
        ++plan->Running;
        try {
            eval(direct);
        } catch (...) {
            --plan->Running;
            throw;
        }
        --plan->Running;
        return;
    }
    auto* call = static_cast<TFuncExpr*>(FFuncExpr.get());
    // Swapping twice gives back the first state, so the same function installs the plan and
    // removes it. Nested calls from other sites swap on top of this one and undo their swap first.
    auto swapPlan = [&]() noexcept {
        call->Args.Swap(plan->Args);
        call->Pushes.swap(plan->Pushes);
        call->CellPushes.swap(plan->CellPushes);
        std::swap(call->ResultStackAddr, plan->ResultStackAddr);
    };
    TExprBase* savedCaller = call->CallerExpr;
    int16_t savedLevel = call->Level;
    int32_t savedResultAddr = call->ResultFrameAddr;
    auto restore = [&]() noexcept {
        swapPlan();
        plan->InUse = false;
        call->CallerExpr = savedCaller;
        call->Level = savedLevel;
        call->ResultFrameAddr = savedResultAddr;
    };
    // While this is set, a recursive call from the same site gets no plan, because the plan's
    // lists are now inside the node.
    plan->InUse = true;
    swapPlan();
    call->CallerExpr = site->CallerExpr;
    call->Level = site->Level;
    call->ResultFrameAddr = site->ResultFrameAddr;
    bool built = !fresh;
    try {
        if (fresh) {
            // The node's own lists went into the plan: build the site's.
            call->Args.Assign(callerExpr->Args);
            auto* pexec = As<TzodProgramExecution>(exec);
            call->BuildPushes(pexec ? pexec->CurrentProg : nullptr);
            built = true;
        }
        eval(call);
    } catch (...) {
        restore();
        // Lists that were not completely built must not be found by the site's next call. If the
        // call itself failed after the build, the plan stays valid and is kept.
        if (!built) plan->SiteId = 0;
        throw;
    }
    restore();
}

// Finds the plan for a calling site or prepares one, setting fresh when the caller still has to
// fill it. Null sends the caller to EvalRebuilt.
TFuncPointer::TSitePlan* TFuncPointer::SitePlan(TFuncExprBase* callerExpr, bool& fresh) {
    if (!callerExpr->IsExactly<TFuncPtrExpr>()) return nullptr;
    auto* site = static_cast<TFuncPtrExpr*>(callerExpr);
    TSitePlan* spare = nullptr;
    for (auto& p : FSitePlans) {
        if (p->SiteId == site->SiteId) return p->InUse ? nullptr : p.get();
        if (!spare && !p->InUse && p->Running == 0) spare = p.get();
    }
    // A few sites call most values; beyond them a plan that is not running
    // makes room.
    constexpr size_t cMaxSitePlans = 4;
    if (FSitePlans.size() < cMaxSitePlans) {
        // Each plan is allocated separately, so pointers held by running calls stay valid when a
        // nested call makes the vector grow.
        FSitePlans.push_back(std::make_unique<TSitePlan>());
        spare = FSitePlans.back().get();
    }
    // With four plans present, a fifth site takes over the first idle one; if all four are busy,
    // the call goes on without a plan.
    if (!spare) return nullptr;
    spare->SiteId = site->SiteId;
    spare->Args.Clear();
    spare->Pushes.clear();
    spare->CellPushes.clear();
    spare->Direct = nullptr;
    fresh = true;
    return spare;
}

// A call from a site without a plan: the node takes the caller's arguments
// and builds its pushes for them, then gets its own back.
template <class F> void TFuncPointer::EvalRebuilt(TzodExecution* exec, TFuncExprBase* callerExpr, F&& eval) {
    auto* call = static_cast<TFuncExpr*>(FFuncExpr.get());
    TExprNodeList savedArgs;
    savedArgs.Assign(call->Args);
    TExprBase* savedCaller = call->CallerExpr;
    int16_t savedLevel = call->Level;
    int32_t savedResultAddr = call->ResultFrameAddr;
    auto* pexec = As<TzodProgramExecution>(exec);
    TzodProgram* prog = pexec ? pexec->CurrentProg : nullptr;
    call->Args.Clear();
    for (TExprBase* a : callerExpr->Args) call->Args.Add(a);
    // Stands for callers that are not TFuncExpr nodes; those that are pass on their own caller and
    // level just below.
    call->CallerExpr = callerExpr;
    call->ResultFrameAddr = callerExpr->ResultFrameAddr;
    if (auto* fe = As<TFuncExpr>(callerExpr)) {
        call->CallerExpr = fe->CallerExpr;
        call->Level = fe->Level;
    }
    auto restore = [&] {
        call->Args.Clear();
        call->Args.Assign(savedArgs);
        call->CallerExpr = savedCaller;
        call->Level = savedLevel;
        call->ResultFrameAddr = savedResultAddr;
        // The pushes point to the borrowed arguments, so they are rebuilt from the saved list
        // before the node is used again.
        call->BuildPushes(prog);
    };
    try {
        call->BuildPushes(prog);
        eval(call);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// Magic calls work on their argument list directly, so lending them the caller's arguments is
// enough: there are no pushes, levels or result addresses to exchange.
template <class F> void TFuncPointer::DoEvalMagic(TzodExecution*, TFuncExprBase* callerExpr, F&& eval) {
    TFuncExprBase* call = FFuncExpr.get();
    TExprNodeList saved;
    saved.Assign(call->Args);
    call->Args.Assign(callerExpr->Args);
    try {
        eval(call);
    } catch (...) {
        call->Args.Assign(saved);
        throw;
    }
    call->Args.Assign(saved);
}

void TFuncPointer::Evaluate(TzodExecution* exec, TFuncExprBase* callerExpr, Variant& result) {
    auto eval = [&](TFuncExprBase* call) {
        // A routine without a result type is run for its effect and leaves result as the caller
        // passed it.
        if (call->Typ()) call->EvalAsVariant(exec, result);
        else call->EvalNoResult(exec);
    };
    if (FMagic) DoEvalMagic(exec, callerExpr, eval);
    else DoEvalFunc(exec, callerExpr, eval);
}

void TFuncPointer::EvalAsVariant(TzodExecution* exec, TFuncExprBase* callerExpr, Variant& result) {
    Evaluate(exec, callerExpr, result);
}

int64_t TFuncPointer::EvalAsInteger(TzodExecution* exec, TFuncExprBase* callerExpr) {
    if (FMagic) {
        // Starts at 0, so a magic routine without a result type gives 0, like the other branch.
        Variant v(int64_t(0));
        Evaluate(exec, callerExpr, v);
        return v.IsInt64() ? v.AsInt64Unchecked() : v.ToInt64();
    }
    // The call reads its result cell as an integer, without a Variant.
    int64_t r = 0;
    DoEvalFunc(exec, callerExpr, [&](TFuncExprBase* call) {
        if (call->Typ()) r = call->EvalAsInteger(exec);
        else call->EvalNoResult(exec);
    });
    return r;
}

RefPtr<IDataContext> TFuncPointer::EvalDataPtr(TzodExecution* exec, TFuncExprBase* callerExpr) {
    RefPtr<IDataContext> result;
    auto eval = [&](TFuncExprBase* call) { result = call->GetDataPtr(exec); };
    if (FMagic) DoEvalMagic(exec, callerExpr, eval);
    else DoEvalFunc(exec, callerExpr, eval);
    return result;
}

// Prepares a call node run by host code so that it appears to come from the script call now
// running: errors are placed at that call, and the node takes its level.
void BindHostCall(TzodExecution* exec, TFuncExprBase* expr) {
    auto* call = As<TFuncExpr>(expr);
    if (!call || !exec) return;
    auto* pexec = As<TzodProgramExecution>(exec);
    TExprBase* current = pexec ? pexec->CurrentCallExpr() : nullptr;
    call->CallerExpr = current;
    if (!pexec) {
        call->Level = 0;
        return;
    }
    auto* running = As<TFuncExpr>(current);
    // Without a running call, or with one at level 0, level 1 is used.
    call->Level = running && running->Level ? running->Level : int16_t(1);
}

TAnonymousFuncRefExpr::TAnonymousFuncRefExpr(TzodProgram*, RefPtr<TFuncExprBase> funcExpr)
    : TDataExpr(funcExpr ? funcExpr->FuncSym : nullptr), FuncExpr(std::move(funcExpr)) {}

void TAnonymousFuncRefExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    // The wrapped call already goes through a value, so that value is handed on as it is; wrapping
    // it again would add a second indirection and break comparison with the original.
    if (auto* ptr = As<TFuncPtrExpr>(FuncExpr.get())) {
        ptr->CodeExpr->EvalAsVariant(exec, result);
        return;
    }
    auto p = MakeRef<TFuncPointer>(exec, FuncExpr.get());
    result.SetInterface(p.get());
}

RefPtr<IDataContext> TAnonymousFuncRefExpr::GetDataPtr(TzodExecution* exec) {
    auto data = MakeRef<TSharedData>(TData(1));
    EvalAsVariant(exec, data->Cells[0]);
    return MakeRef<TDataContext>(std::move(data), 0);
}

namespace {
TFuncSymbol* FuncTypeOf(TTypedExpr* codeExpr) {
    TTypeSymbol* t = codeExpr ? TTypeSymbol::SafeUnAliasedType(codeExpr->Typ()) : nullptr;
    return TSymbol::SafeAsFuncSymbol(t);
}
} // namespace

namespace {
// Gives each call site a number of its own, starting at 1, because DoEvalFunc marks abandoned
// plans with 0. The number identifies the site where a node's address could be reused by a later
// node.
uint64_t NextSiteId() noexcept {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
} // namespace

TFuncPtrExpr::TFuncPtrExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> codeExpr)
    : TFuncExpr(prog, pos, FuncTypeOf(codeExpr.get())), CodeExpr(std::move(codeExpr)), SiteId(NextSiteId()) {}

// The returned pointer is not counted; holder keeps the function value alive, so it must live
// until the call is over, even if the script overwrites the variable meanwhile.
IFuncPointer* TFuncPtrExpr::FuncPointer(TzodExecution* exec, Variant& holder) {
    CodeExpr->EvalAsVariant(exec, holder);
    IFuncPointer* p = TFuncPointer::FromVariant(holder);
    if (!p) RaiseNodeError(exec, u"Function pointer is nil");
    return p;
}

void TFuncPtrExpr::Eval(TzodExecution* exec, Variant& result) {
    Variant holder;
    // Passes this node along, so the value can read the site's arguments, level, caller and result
    // address from it.
    FuncPointer(exec, holder)->EvalAsVariant(exec, this, result);
}

void TFuncPtrExpr::EvalNoResult(TzodExecution* exec) {
    Variant discarded;
    Eval(exec, discarded);
}

// Asks the value for an integer directly, which spares a Variant for ordinary routines; the float,
// boolean and string versions convert a Variant instead.
int64_t TFuncPtrExpr::EvalAsInteger(TzodExecution* exec) {
    Variant holder;
    return FuncPointer(exec, holder)->EvalAsInteger(exec, this);
}

double TFuncPtrExpr::EvalAsFloat(TzodExecution* exec) { return EvalValue(exec).ToDouble(); }

bool TFuncPtrExpr::EvalAsBoolean(TzodExecution* exec) { return EvalValue(exec).ToBoolean(); }

void TFuncPtrExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    result = VariantToString(EvalValue(exec));
}

RefPtr<IDataContext> TFuncPtrExpr::GetDataPtr(TzodExecution* exec) {
    Variant holder;
    return FuncPointer(exec, holder)->EvalDataPtr(exec, this);
}

// ---------------------------------------------------------------------------

TParamSymbol* TFuncExprOverloadsHelper::NextParamSymbol() const {
    // Gives the next parameter if all overloads agree on it. For overloads (Integer, String) and
    // (Integer, Float), the first position gives the Integer parameter and the second gives null.
    // One overload with too few parameters also gives null, and an empty list leaves first null.
    int32_t index = FArgs ? FArgs->Count() : 0;
    TParamSymbol* first = nullptr;
    for (TFuncSymbol* f : *FOverloads) {
        if (index >= f->ParamCount()) return nullptr;
        TParamSymbol* p = f->GetParam(index);
        if (!first) {
            first = p;
        } else if (!p->Typ || !first->Typ || !p->Typ->IsOfType(first->Typ)) {
            return nullptr;
        }
    }
    return first;
}

void TExternalFuncHandler::Call(TzodExecution* exec, TFuncSymbol* func) {
    UnicodeString from;
    TzodExprLocationArray stack = exec->GetCallStack();
    // The location comes from the last entry of the call stack. With no entry there the text stays
    // empty and the message ends after "from".
    if (!stack.empty() && stack.back().Expr) from = stack.back().Expr->ScriptLocation(stack.back().Prog);
    throw EzodExternalFuncHandler(
        Format(u"Unhandled call to external symbol \"%s\" from%s", {func ? func->Name : UnicodeString(), from}));
}

} // namespace zod
