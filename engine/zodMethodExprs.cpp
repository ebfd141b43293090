#include "zodMethodExprs.h"

#include "zodCellReads.h"
#include "zodCompilerUtils.h"
#include "zodCoreExprs.h"
#include "zodConvExprs.h"
#include "zodExprsProgramInfo.h"
#include "zodScriptCall.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"

namespace zod {

namespace {

// Executions without a call stack of their own (compile-time evaluation)
// still bound their recursion.
void EnterPlainRecursion(TzodExecution* exec, TExprBase* callerExpr) {
    exec->CallStack.push_back(callerExpr);
    exec->CallStack.push_back(nullptr);
    if (static_cast<int64_t>(exec->CallStack.size() / 2) > exec->Stack.MaxRecursionDepth) {
        exec->CallStack.pop_back();
        exec->CallStack.pop_back();
        exec->RecordErrorExpr(callerExpr);
        throw EScriptStackOverflow(Format(u"Maximal recursion exceeded (%d calls)", {exec->Stack.MaxRecursionDepth}));
    }
}

void LeavePlainRecursion(TzodExecution* exec) noexcept {
    exec->CallStack.pop_back();
    exec->CallStack.pop_back();
}

TTypeSymbol* ConstructedType(TTypedExpr* receiver) {
    TTypeSymbol* t = receiver ? receiver->Typ() : nullptr;
    if (auto* meta = As<TClassOfSymbol>(TTypeSymbol::SafeUnAliasedType(t))) return meta->TypClassSymbol();
    return t;
}

bool IsClassOfTyped(TTypedExpr* e) {
    return e && zod::Is<TClassOfSymbol>(TTypeSymbol::SafeUnAliasedType(e->Typ()));
}

// The class a constant receiver names, nil for any other receiver. A
// constant names a class of the running program, so it needs no look-up
// among the live classes.
TClassSymbol* ConstantClass(TTypedExpr* receiver) {
    if (!receiver || !receiver->IsExactly<TConstExpr>()) return nullptr;
    const TData& data = static_cast<TConstExpr*>(receiver)->Data;
    if (data.size() != 1 || !data[0].IsInt64()) return nullptr;
    return reinterpret_cast<TClassSymbol*>(static_cast<intptr_t>(data[0].AsInt64Unchecked()));
}

// The class a constructor's receiver names.
TClassSymbol* ConstructedClass(TzodExecution* exec, TTypedExpr* receiver) {
    if (!receiver) return nullptr;
    if (TClassSymbol* cls = ConstantClass(receiver)) return cls;
    return ClassSymbolOfRef(receiver->EvalAsInteger(exec));
}

IScriptObj* SelfObject(TzodExecution* exec) {
    const Variant& v = exec->SelfObjectSlot;
    return v.IsInterface() ? InterfaceCast<IScriptObj>(v.AsInterfaceUnchecked()) : nullptr;
}

} // namespace

TClassSymbol* ClassOfScriptObj(IScriptObj* obj) { return obj ? obj->ClassSym() : nullptr; }

// ---------------------------------------------------------------------------
// TMethodExpr

TMethodExpr::TMethodExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth, RefPtr<TTypedExpr> receiver)
    : TFuncExpr(prog, pos, meth), ReceiverExpr(std::move(receiver)) {
    MethodCall.SelfFrameAddr = meth && meth->SelfSym ? meth->SelfSym->StackAddress : 0;
}

void TMethodExpr::StoreSelf(TzodExecution* exec, TFuncSymbol* method, Variant v) {
    int32_t addr = MethodCall.SelfFrameAddr;
    if (method != FuncSym)
        if (auto* m = As<TMethodSymbol>(method); m && m->SelfSym) addr = m->SelfSym->StackAddress;
    exec->Stack.Cell(exec->Stack.StackPointer + addr) = std::move(v);
}

RefPtr<IScriptObj> TMethodExpr::ReceiverObject(TzodExecution* exec, bool nilAllowed) {
    RefPtr<IScriptObj> obj;
    if (ReceiverExpr) ReceiverExpr->EvalAsScriptObj(exec, obj);
    if (!obj) {
        if (!nilAllowed) RaiseNotInstantiated(exec);
    } else if (ObjectDestroyed(obj.get())) {
        RaiseAlreadyDestroyed(exec);
    }
    return obj;
}

TClassSymbol* TMethodExpr::ReceiverClass(TzodExecution* exec) {
    if (!ReceiverExpr) return nullptr;
    if (IsClassOfTyped(ReceiverExpr.get())) return ClassSymbolOfRef(ReceiverExpr->EvalAsInteger(exec));
    RefPtr<IScriptObj> obj = ReceiverObject(exec, false);
    return obj->ClassSym();
}

RefPtr<TScriptObjInstance> TMethodExpr::NewScriptInstance(TzodExecution* exec, TClassSymbol* cls) {
    TzodProgramExecution* pexec = exec->ProgramExecution;
    RefPtr<TScriptObjInstance> inst = TScriptObjInstance::Create(cls, pexec);
    // An exception's trace starts at the constructor call that made it.
    if (TzodExceptionContext* context = As<TzodExceptionContext>(inst->HostObject); context && pexec)
        context->PushInnermost(CallerExpr, pexec->CurrentProg);
    if (exec->HostObject) inst->HostObject = exec->HostObject;
    return inst;
}

RefPtr<IScriptObj> TMethodExpr::NewInstance(TzodExecution* exec, TClassSymbol* cls) {
    RefPtr<IScriptObj> obj(NewScriptInstance(exec, cls));
    exec->SelfObjectSlot.SetInterface(obj.get());
    return obj;
}

TFuncSymbol* TMethodExpr::ResolveMethod(TzodExecution* exec) {
    Variant v;
    if (ReceiverExpr) ReceiverExpr->EvalAsVariant(exec, v);
    StoreSelf(exec, FuncSym, std::move(v));
    return FuncSym;
}

void TMethodExpr::FetchCallResult(TzodExecution* exec, Variant& result) { TakeResult(exec, result); }

void TMethodExpr::RunMethod(TzodExecution* exec, TFuncSymbol* method) {
    TStackMixIn& st = exec->Stack;
    TzodProgramExecution* scriptRun = exec->ProgramExecution;
    if (TzodProcedure* proc = ScriptBodyOf(method);
        proc && scriptRun && Level < static_cast<int32_t>(st.LevelBaseStacks.size())) {
        RunPushes(exec);
        RunScriptBody(scriptRun, proc, CallerExpr, Level);
        return;
    }
    for (const TArgumentPush& p : Pushes) p.Execute(exec);
    auto* body = method ? InterfaceCast<ICallable>(method->Executable.get()) : nullptr;
    if (!body) RaiseNodeError(exec, Format(u"Method \"%s\" has no implementation", {method ? method->Name : FuncSym->Name}));
    auto* pexec = As<TzodProgramExecution>(exec);
    bool pushLevel = Level < static_cast<int32_t>(st.LevelBaseStacks.size());
    int32_t oldBp = st.BasePointer;
    st.SetBasePointer(st.StackPointer);
    if (pushLevel) st.LevelBaseStacks[static_cast<size_t>(Level)].Push(oldBp);
    auto restore = [&]() noexcept {
        st.StackPointer = st.BasePointer;
        st.SetBasePointer(oldBp);
        if (pushLevel) st.LevelBaseStacks[static_cast<size_t>(Level)].Pop();
    };
    try {
        if (pexec) pexec->EnterRecursion(CallerExpr);
        else EnterPlainRecursion(exec, CallerExpr);
    } catch (...) {
        restore();
        throw;
    }
    try {
        body->Call(exec, method);
    } catch (...) {
        if (pexec) pexec->LeaveRecursion();
        else LeavePlainRecursion(exec);
        restore();
        throw;
    }
    if (pexec) pexec->LeaveRecursion();
    else LeavePlainRecursion(exec);
    restore();
}

// The Self slot points at this call's object for the length of the call and
// is put back however the call ends.
template <class Read> void TMethodExpr::InvokeMethod(TzodExecution* exec, Read&& read) {
    ZOD_ASSERT(FuncSym != nullptr);
    Variant savedSelf = std::move(exec->SelfObjectSlot);
    exec->SelfObjectSlot.Clear();
    EnterFrame(exec);
    try {
        TFuncSymbol* method = ResolveMethod(exec);
        RunMethod(exec, method);
        read();
    } catch (...) {
        CallFailed(exec);
        LeaveFrame(exec);
        exec->SelfObjectSlot = std::move(savedSelf);
        exec->RecordErrorExpr(CallerExpr);
        throw;
    }
    LeaveFrame(exec);
    exec->SelfObjectSlot = std::move(savedSelf);
}

namespace {
enum : uint8_t { ocUnknown = 0, ocStatic, ocVirtual, ocOther };
enum : uint8_t { kFirstEmpty = 0, kFirstWriting, kFirstReady };
} // namespace

// Immutable once published; a fuller one replaces it and keeps it, since a
// call on another thread may still read it.
struct alignas(64) TMethodExpr::TTargets {
    struct TTarget {
        const TClassSymbol* Cls; // the receiver's class; nil for a static call
        TzodProcedure* Proc;
        int32_t SelfAddr;
        bool Deeper; // Proc nested deeper than the call's level
    };
    // A site meeting more classes (with the node's own) looks the others up
    // each time.
    static constexpr int32_t kMax = 4;
    int32_t Count = 0;
    TTarget Items[kMax];
    const TTargets* Replaced = nullptr;
    ~TTargets() { delete Replaced; }
};

void TMethodExpr::AddTarget(const TClassSymbol* cls, TzodProcedure* proc, int32_t selfAddr) {
    // The first goes into the node: whoever claims it writes it, then
    // publishes it.
    uint8_t state = kFirstEmpty;
    if (MethodCall.FirstState.compare_exchange_strong(state, kFirstWriting, std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
        MethodCall.FirstCls = cls;
        MethodCall.FirstProc = proc;
        MethodCall.FirstSelfAddr = selfAddr;
        MethodCall.FirstDeeper = proc->GetLevel() > Level;
        MethodCall.FirstState.store(kFirstReady, std::memory_order_release);
        return;
    }
    if (state == kFirstReady && MethodCall.FirstCls == cls) return;
    const TTargets* old = FTargets.load(std::memory_order_acquire);
    for (;;) {
        if (old) {
            if (old->Count >= TTargets::kMax) return;
            for (int32_t i = 0; i < old->Count; ++i)
                if (old->Items[i].Cls == cls) return;
        }
        auto* next = new TTargets;
        if (old) {
            next->Count = old->Count;
            std::copy(old->Items, old->Items + old->Count, next->Items);
        }
        next->Items[next->Count++] = {cls, proc, selfAddr, proc->GetLevel() > Level};
        next->Replaced = old;
        if (FTargets.compare_exchange_strong(old, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return;
        next->Replaced = nullptr;
        delete next;
    }
}

// Decided on the first run; every thread decides the same.
uint8_t TMethodExpr::SettleObjectCall() {
    uint8_t kind = ocOther;
    TMethodSymbol* meth = MethSym();
    if (meth && meth->SelfSym && !meth->IsClassMethod() && ReceiverExpr && !Closure && ResultFrameAddr < 0) {
        if (IsExactly<TMethodStaticExpr>()) kind = ocStatic;
        else if (IsExactly<TMethodVirtualExpr>() && meth->VMTIndex >= 0) kind = ocVirtual;
        MethodCall.ResultAddr.store(meth->Result ? meth->Result->StackAddress : kNoResultAddr, std::memory_order_relaxed);
    }
    MethodCall.ObjectCall.store(kind, std::memory_order_release);
    return kind;
}

void TMethodExpr::RunHostMethod(TzodExecution* exec, TFuncSymbol* method, Variant self, int32_t selfAddr) {
    // A host body finds its object in the Self slot.
    Variant savedSelf = std::move(exec->SelfObjectSlot);
    exec->SelfObjectSlot = self;
    exec->Stack.Cell(exec->Stack.StackPointer + selfAddr) = std::move(self);
    try {
        RunMethod(exec, method);
    } catch (...) {
        exec->SelfObjectSlot = std::move(savedSelf);
        throw;
    }
    exec->SelfObjectSlot = std::move(savedSelf);
}

// The steps of InvokeMethod with the static or virtual ResolveMethod and the
// plain FetchCallResult. A script body leaves the Self slot alone: only host
// method bodies read it, and each call of one sets it first.
template <class Read> inline bool TMethodExpr::InvokeObjectMethod(TzodExecution* exec, Read&& read) {
    uint8_t kind = MethodCall.ObjectCall.load(std::memory_order_acquire);
    TzodProgramExecution* pexec = exec->ProgramExecution;
    if (kind == ocOther || !pexec) return false;
    if (kind == ocUnknown) kind = SettleObjectCall();
    if (kind == ocOther) return false;
    TStackMixIn& st = exec->Stack;
    if (Level >= static_cast<int32_t>(st.LevelBaseStacks.size())) return false;
    EnterFrame(exec);
    try {
        TFuncSymbol* method = FuncSym;
        int32_t selfAddr = MethodCall.SelfFrameAddr;
        TzodProcedure* proc = nullptr;
        bool deeper = false;
        Variant self;
        {
            RefPtr<IScriptObj> held;
            // Straight from the receiver's cell where it has one; else (and
            // for what is no live object there) the node's way, which raises.
            const Variant* cell = ReceiverCell(exec);
            IInterface* intf = cell && cell->IsInterface() ? cell->AsInterfaceUnchecked() : nullptr;
            IScriptObj* obj = intf ? intf->ScriptObjView() : nullptr;
            if (!obj || ObjectDestroyed(obj)) obj = PeekReceiver(exec, kind == ocStatic, held);
            // A static call has one body whatever the receiver.
            const TClassSymbol* key = nullptr;
            if (kind == ocVirtual) {
                TScriptObjInstance* inst = obj->PlainInstance();
                key = inst ? inst->Class() : obj->ClassSym();
            }
            if (MethodCall.FirstState.load(std::memory_order_acquire) == kFirstReady && MethodCall.FirstCls == key) {
                proc = MethodCall.FirstProc;
                selfAddr = MethodCall.FirstSelfAddr;
                deeper = MethodCall.FirstDeeper;
            } else if (const TTargets* targets = FTargets.load(std::memory_order_acquire)) {
                for (int32_t i = 0; i < targets->Count; ++i) {
                    const TTargets::TTarget& t = targets->Items[i];
                    if (t.Cls == key) {
                        proc = t.Proc;
                        selfAddr = t.SelfAddr;
                        deeper = t.Deeper;
                        break;
                    }
                }
            }
            if (!proc) {
                if (kind == ocVirtual) {
                    auto* cls = const_cast<TClassSymbol*>(key);
                    if (TMethodSymbol* m = cls ? cls->VMTMethod(MethSym()->VMTIndex) : nullptr; m && m != method) {
                        method = m;
                        if (m->SelfSym) selfAddr = m->SelfSym->StackAddress;
                    }
                }
                proc = ScriptBodyOf(method);
                if (proc) {
                    deeper = proc->GetLevel() > Level;
                    AddTarget(key, proc, selfAddr);
                }
            }
            // A script body's Self goes straight into its frame cell, which
            // is empty; a host body takes it from the Self slot as well.
            // Nil gives the empty interface cell either way.
            auto* selfIntf = static_cast<IInterface*>(obj);
            if (proc) {
                if (selfIntf) selfIntf->AddRefInline();
                st.Cell(st.StackPointer + selfAddr) = Variant::AdoptInterface(selfIntf);
            } else {
                self = Variant(selfIntf);
            }
        }
        if (proc) {
            RunPushesInline(exec, TFieldPushCell{st});
            RunScriptBody(pexec, proc, CallerExpr, Level, deeper);
        } else {
            RunHostMethod(exec, method, std::move(self), selfAddr);
        }
        read();
    } catch (...) {
        LeaveFrame(exec);
        exec->RecordErrorExpr(CallerExpr);
        throw;
    }
    LeaveFrame(exec);
    return true;
}

void TMethodExpr::Eval(TzodExecution* exec, Variant& result) {
    // TakeResult's way for a result of one cell, which is all these calls
    // have: the frame is cleared next, so the value moves.
    if (InvokeObjectMethod(exec, [&] {
            if (MethodCall.ResultAddr.load(std::memory_order_relaxed) != kNoResultAddr) result = std::move(MethodResultCell(exec));
        }))
        return;
    InvokeMethod(exec, [&] { FetchCallResult(exec, result); });
}

namespace {

// rcFree: TObject's Free; rcFreeScript: the same where TObject's Destroy has
// the shape a script destructor overrides (no parameters, no result, in the
// virtual method table), so Free may run that destructor directly.
enum : int8_t { rcUnknown = 0, rcFree, rcFreeScript, rcRootDestroy, rcOther };
enum : uint8_t { rpUnknown = 0, rpNode, rpCells };

bool IsFrameObjectVar(TTypedExpr* e) {
    return e && (e->IsExactly<TObjectVarExpr>() || e->IsExactly<TSelfObjectVarExpr>());
}

} // namespace

bool FramePathOf(TTypedExpr* e, int32_t& varAddr, int32_t& offset) {
    if (!e) return false;
    TClass kind = e->ClassType();
    if (kind == TObjectVarExpr::StaticClass() || kind == TSelfObjectVarExpr::StaticClass()) {
        varAddr = static_cast<TVarExpr*>(e)->StackAddr;
        offset = -1;
        return true;
    }
    if (kind != TFieldVarExpr::StaticClass()) return false;
    auto* field = static_cast<TFieldVarExpr*>(e);
    if (!field->FieldSym || !IsFrameObjectVar(field->ObjectExpr.get())) return false;
    varAddr = static_cast<TVarExpr*>(field->ObjectExpr.get())->StackAddr;
    offset = field->FieldSym->Offset;
    return true;
}

uint8_t TMethodExpr::SettleReceiverPath() {
    int32_t addr = 0, offset = -1;
    uint8_t path = FramePathOf(ReceiverExpr.get(), addr, offset) ? rpCells : rpNode;
    MethodCall.ReceiverAddr.store(addr, std::memory_order_relaxed);
    MethodCall.ReceiverOffset.store(offset, std::memory_order_relaxed);
    MethodCall.ReceiverPath.store(path, std::memory_order_release);
    return path;
}

[[gnu::always_inline]] inline const Variant* TMethodExpr::ReceiverCell(TzodExecution* exec) {
    uint8_t path = MethodCall.ReceiverPath.load(std::memory_order_acquire);
    if (path == rpUnknown) path = SettleReceiverPath();
    if (path != rpCells) return nullptr;
    return FramePathCell(exec->Stack, MethodCall.ReceiverAddr.load(std::memory_order_relaxed),
                         MethodCall.ReceiverOffset.load(std::memory_order_relaxed));
}

namespace {

// The receiver of a call of one of TObject's own bodies, checked as the
// general call checks it: nil passes, a destroyed object raises. Borrowed
// from its cell where it is read from one (holder stays empty): valid only
// until script code runs.
IScriptObj* RootCallReceiver(TMethodExpr* call, TzodExecution* exec, RefPtr<IScriptObj>& holder) {
    try {
        IScriptObj* obj = call->ReceiverExpr ? PeekScriptObj(exec, call->ReceiverExpr.get(), holder) : nullptr;
        if (obj && ObjectDestroyed(obj)) call->RaiseAlreadyDestroyed(exec);
        return obj;
    } catch (...) {
        exec->RecordErrorExpr(call->CallerExpr);
        throw;
    }
}

// The receiver of TObject's Free or Destroy as its cell holds it, where that
// needs no evaluation: a live object, or nil (obj nil). False for anything
// else: no cell, or a destroyed object, which raises the general way.
[[gnu::always_inline]] inline bool CellReceiver(const Variant* cell, IScriptObj*& obj) {
    if (!cell || !cell->IsInterface()) return false;
    IInterface* intf = cell->AsInterfaceUnchecked();
    obj = intf ? intf->ScriptObjView() : nullptr;
    return !obj || !ObjectDestroyed(obj);
}

// RootCallReceiver read from the receiver's cell where CellReceiver can.
[[gnu::always_inline]] inline IScriptObj* PeekRootCallReceiver(TMethodExpr* call, TzodExecution* exec,
                                                               RefPtr<IScriptObj>& holder) {
    IScriptObj* obj = nullptr;
    if (CellReceiver(call->ReceiverCell(exec), obj)) return obj;
    return RootCallReceiver(call, exec, holder);
}

// A run where a call of TObject's Free or Destroy may skip the frame and
// Self set-up: not under the debugger (it sees every call), and with room
// for one more call (else the general path reports the overflow).
[[gnu::always_inline]] inline TzodProgramExecution* RootCallRun(TzodExecution* exec) {
    TzodProgramExecution* pexec = exec->ProgramExecution;
    if (!pexec || pexec->IsDebugging) return nullptr;
    if (exec->CallStack.Frames() >= exec->Stack.MaxRecursionDepth) return nullptr;
    return pexec;
}

// The frame of a destructor run by Free goes.
[[gnu::always_inline]] inline void LeaveDestructorFrame(TzodProgramExecution* pexec, int32_t frameSize) noexcept {
    TStackMixIn& st = pexec->Stack;
    int32_t base = st.StackPointer - frameSize;
    st.StackPointer = base;
    st.ClearCells(base, base + frameSize);
}

// A statement of a destructor body run as a block runs it.
[[gnu::always_inline]] inline bool RunBodyStatement(TzodExecution* exec, TProgramExpr* statement) {
    exec->DoStep(statement);
    statement->EvalNoResult(exec);
    return exec->Status != esrNone;
}

[[gnu::noinline]] void FreeReceiver(TMethodExpr* call, TzodProgramExecution* pexec, IScriptObj* peeked,
                                    RefPtr<IScriptObj> obj, bool scriptShape);

// A destructor statement X.Free of TObject whose receiver is read from a cell,
// run straight from here where the call node would take its short way: the
// receiver nil (nothing to do) or a live object with room for one more call.
// False, and nothing done, for any other statement or receiver.
[[gnu::always_inline]] inline bool RunFreeStatement(TzodProgramExecution* pexec, TProgramExpr* statement,
                                                    TClassSymbol* tobject) {
    if (!statement->IsExactly<TMethodStaticExpr>()) return false;
    auto* call = static_cast<TMethodExpr*>(statement);
    TMethodSymbol* meth = call->MethSym();
    if (call->Args.Count() != 0 || !meth || !tobject || meth->StructSymbol != tobject || meth->Kind != fkProcedure)
        return false;
    // The level Free's destructor is called from, as the node settles it.
    if (call->CallerExpr != call || (call->Level > 1 && call->RootCallLevel() != call->Level)) return false;
    if (pexec->CallStack.Frames() >= pexec->Stack.MaxRecursionDepth) return false;
    IScriptObj* obj = nullptr;
    if (!CellReceiver(call->ReceiverCell(pexec), obj)) return false;
    if (obj) FreeReceiver(call, pexec, obj, nullptr, true);
    return true;
}

// inherited Destroy reaching TObject's on a live plain instance without a
// host handler: it only marks the object destroyed.
[[gnu::always_inline]] inline bool RunRootDestroyStatement(TzodProgramExecution* pexec, TProgramExpr* statement,
                                                           TMethodSymbol* rootDestroy) {
    if (!statement->IsExactly<TDestructorStaticExpr>()) return false;
    auto* call = static_cast<TMethodExpr*>(statement);
    if (!rootDestroy || call->FuncSym != rootDestroy || call->Args.Count() != 0) return false;
    if (pexec->CallStack.Frames() >= pexec->Stack.MaxRecursionDepth) return false;
    const Variant* cell = call->ReceiverCell(pexec);
    TScriptObjInstance* inst = cell ? LiveInstanceInCell(*cell) : nullptr;
    if (!inst || inst->OnObjectDestroy) return false;
    inst->Destroyed = true;
    return true;
}

// The statements of a destructor body as its block runs them, where those
// that free an object or end in TObject's Destroy go straight to their short
// ways without a dispatch each: a tree of objects whose destructors free
// their fields is walked from here. Every other statement, and every one
// while the debugger watches or a stop is asked for, runs as the block runs
// it.
[[gnu::always_inline]] inline bool RunShortStatement(TzodProgramExecution* pexec, TProgramExpr* statement,
                                                     TClassSymbol* tobject, TMethodSymbol* rootDestroy) {
    return pexec->ProgramState.load(std::memory_order_relaxed) != psStopRequested && !pexec->IsDebugging &&
           (RunFreeStatement(pexec, statement, tobject) || RunRootDestroyStatement(pexec, statement, rootDestroy));
}

// The statements of a destructor body: a block's, or the body itself.
[[gnu::always_inline]] inline bool BodyStatements(TProgramExpr* body, const RefPtr<TProgramExpr>*& first,
                                                  size_t& n) {
    if (body->IsExactly<TBlockExprNoTable2>() || body->IsExactly<TBlockExprNoTable3>() ||
        body->IsExactly<TBlockExprNoTable4>() || body->IsExactly<TBlockExprNoTable>()) {
        const auto& statements = static_cast<TBlockExprBase*>(body)->Statements;
        first = statements.data();
        n = statements.size();
        return true;
    }
    return false;
}

// From statement `from` on (a body that is not a block runs whole).
void RunDestructorStatements(TzodProgramExecution* pexec, TProgramExpr* body, size_t from = 0) {
    TzodMainProgram* prog = pexec->Program();
    TClassSymbol* tobject = prog->TypTObject;
    TMethodSymbol* rootDestroy = prog->TObjectDestroyMeth;
    const RefPtr<TProgramExpr>* first;
    size_t n;
    if (BodyStatements(body, first, n)) {
        for (size_t i = from; i < n; ++i) {
            TProgramExpr* statement = first[i].get();
            if (RunShortStatement(pexec, statement, tobject, rootDestroy)) continue;
            if (RunBodyStatement(pexec, statement)) return;
        }
        return;
    }
    if ((body->IsExactly<TMethodStaticExpr>() || body->IsExactly<TDestructorStaticExpr>()) &&
        RunShortStatement(pexec, body, tobject, rootDestroy))
        return;
    body->EvalNoResult(pexec);
}

} // namespace

// The statements a destructor body starts with that Free walks without the
// frame (see WalkDestructor): each frees a field of Self (the field's
// offset) or is inherited Destroy reaching TObject's (offset -1). The walk
// runs the rest, when Count falls short of the body, in the frame.
struct TMethodExpr::TFreePlan {
    static constexpr size_t kMaxSteps = 8;
    struct TStep {
        TMethodExpr* Node; // held by the body
        int32_t Offset;
    };
    TzodProcedure* Proc; // the body it was made for
    // The class that declares the body, whose instances Free finds it for
    // without the look-up, and the root Destroy's frame.
    TClassSymbol* Class = nullptr;
    int32_t FrameSize = 0;
    TClassSymbol* TObject;
    TMethodSymbol* RootDestroy;
    int32_t SelfAddr;
    uint32_t Count = 0;
    bool Whole = false; // Count is the body's statements
    TStep Steps[kMaxSteps];
};

TMethodExpr::~TMethodExpr() {
    delete FFreePlan.load(std::memory_order_relaxed);
    delete FTargets.load(std::memory_order_relaxed);
}

namespace {

// The offset of the field of Self that statement frees when it is X.Free of
// TObject with X a field of Self, called from itself at level 1; -1 for
// inherited Destroy reaching TObject's, on Self; -2 for anything else.
int32_t FreeStepOffset(TProgramExpr* statement, TClassSymbol* tobject, TMethodSymbol* rootDestroy,
                       int32_t selfAddr) {
    if (statement->IsExactly<TMethodStaticExpr>()) {
        auto* call = static_cast<TMethodExpr*>(statement);
        TMethodSymbol* meth = call->MethSym();
        if (call->Args.Count() != 0 || !meth || !tobject || meth->StructSymbol != tobject ||
            meth->Kind != fkProcedure || call->CallerExpr != call || call->Level > 1)
            return -2;
        TTypedExpr* receiver = call->ReceiverExpr.get();
        if (!receiver || !receiver->IsExactly<TFieldVarExpr>()) return -2;
        auto* field = static_cast<TFieldVarExpr*>(receiver);
        TTypedExpr* holder = field->ObjectExpr.get();
        if (!field->FieldSym || field->FieldSym->Offset < 0 || !IsFrameObjectVar(holder) ||
            static_cast<TVarExpr*>(holder)->StackAddr != selfAddr)
            return -2;
        return field->FieldSym->Offset;
    }
    if (statement->IsExactly<TDestructorStaticExpr>()) {
        auto* call = static_cast<TMethodExpr*>(statement);
        TTypedExpr* receiver = call->ReceiverExpr.get();
        if (rootDestroy && call->FuncSym == rootDestroy && call->Args.Count() == 0 && IsFrameObjectVar(receiver) &&
            static_cast<TVarExpr*>(receiver)->StackAddr == selfAddr)
            return -1;
    }
    return -2;
}

} // namespace

const TMethodExpr::TFreePlan* TMethodExpr::SettleFreePlan(TzodProgramExecution* pexec, TzodProcedure* proc,
                                                          int32_t selfAddr) {
    TzodMainProgram* prog = pexec->Program();
    auto plan = std::make_unique<TFreePlan>();
    plan->Proc = proc;
    plan->TObject = prog->TypTObject;
    plan->RootDestroy = prog->TObjectDestroyMeth;
    plan->SelfAddr = selfAddr;
    if (TMethodSymbol* root = plan->RootDestroy) {
        plan->FrameSize = root->CellAllocator.CellsUsed;
        auto* meth = As<TMethodSymbol>(proc->Func);
        auto* cls = meth ? As<TClassSymbol>(meth->StructSymbol) : nullptr;
        if (cls && root->VMTIndex >= 0 && root->VMTIndex < cls->VMTCount() &&
            ScriptBodyOf(cls->VMT[static_cast<size_t>(root->VMTIndex)]) == proc && meth->SelfSym &&
            meth->SelfSym->StackAddress == selfAddr)
            plan->Class = cls;
    }
    TProgramExpr* body = proc->Expr.get();
    const RefPtr<TProgramExpr>* first = nullptr;
    size_t n = 1;
    const bool block = BodyStatements(body, first, n);
    for (size_t i = 0; i < n && i < TFreePlan::kMaxSteps; ++i) {
        TProgramExpr* statement = block ? first[i].get() : body;
        int32_t offset = FreeStepOffset(statement, plan->TObject, plan->RootDestroy, selfAddr);
        if (offset < -1) break;
        plan->Steps[plan->Count++] = {static_cast<TMethodExpr*>(statement), offset};
    }
    plan->Whole = plan->Count == n;
    const TFreePlan* expected = nullptr;
    if (FFreePlan.compare_exchange_strong(expected, plan.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire))
        return plan.release();
    return expected;
}

namespace {

// What a destructor walked without its frame needs to know of its run.
struct TDestructorRun {
    TzodProgramExecution* Exec;
    TzodProcedure* Proc;
    TScriptObjInstance* Inst;
    int32_t SelfAddr;  // in the frame
    int32_t FrameSize; // the root Destroy's frame
    int16_t Level;
};

// The rest of a walked destructor from statement `from` on, in the frame
// its run has kept for it (the root Destroy's cells, then the body's, which
// end at the stack pointer): Self goes in, the base pointer moves there and
// the body has a status of its own, as when the body runs from its start.
[[gnu::noinline]] void RunDestructorRestInFrame(const TDestructorRun& run, size_t from) {
    TzodProgramExecution* pexec = run.Exec;
    TStackMixIn& st = pexec->Stack;
    int32_t bp = st.StackPointer - run.Proc->DataSize();
    st.Cell(bp + run.SelfAddr).SetInterface(static_cast<IInterface*>(static_cast<IScriptObj*>(run.Inst)));
    int32_t oldBp = st.BasePointer;
    TSimpleIntegerStack* bases =
        run.Proc->GetLevel() > run.Level ? &st.LevelBaseStacks[static_cast<size_t>(run.Level)] : nullptr;
    if (bases) bases->Push(oldBp);
    st.SetBasePointer(bp);
    TExecutionStatusResult saved = pexec->Status;
    pexec->Status = esrNone;
    // The locals go first, then Self; the cells stay kept.
    auto leave = [&]() noexcept {
        pexec->Status = saved;
        st.ClearCells(bp - run.FrameSize, st.StackPointer);
        st.SetBasePointer(oldBp);
        if (bases) bases->Pop();
    };
    try {
        TProgramExpr* body = run.Proc->Expr.get();
        if (from == 0) pexec->DoStep(body);
        RunDestructorStatements(pexec, body, from);
    } catch (...) {
        leave();
        throw;
    }
    leave();
}

// The statements of a destructor body without conditions or initialisations
// while each frees a field of Self or is inherited Destroy reaching
// TObject's (the Free call's plan for the body): none of them reads the
// frame, so the body has none until a statement of another kind (or a
// receiver the call node would raise on, a stop or the debugger) needs it,
// and the rest runs in one then. Free holds the object meanwhile. The call
// stack is as the body's run has it.
void WalkDestructor(const TDestructorRun& run, const TMethodExpr::TFreePlan* plan) {
    TzodProgramExecution* pexec = run.Exec;
    TScriptObjInstance* inst = run.Inst;
    uint32_t i = 0;
    if (plan->TObject == pexec->Program()->TypTObject && plan->RootDestroy == pexec->Program()->TObjectDestroyMeth) {
        for (; i < plan->Count; ++i) {
            const TMethodExpr::TFreePlan::TStep& step = plan->Steps[i];
            if (pexec->ProgramState.load(std::memory_order_relaxed) == psStopRequested || pexec->IsDebugging ||
                inst->Destroyed || pexec->CallStack.Frames() >= pexec->Stack.MaxRecursionDepth)
                break;
            if (step.Offset >= 0) {
                IScriptObj* obj = nullptr;
                if (!CellReceiver(&inst->FieldCell(step.Offset), obj)) break;
                if (obj) FreeReceiver(step.Node, pexec, obj, nullptr, true);
            } else {
                if (inst->OnObjectDestroy) break;
                inst->Destroyed = true;
            }
        }
        if (i == plan->Count && plan->Whole) return;
    }
    RunDestructorRestInFrame(run, i);
}

// A destructor body without conditions or initialisations, walked: the
// frame's cells kept as the body's run keeps them, empty until a statement
// needs them.
void RunWalkedDestructor(TMethodExpr* call, const TDestructorRun& run, const TMethodExpr::TFreePlan* plan) {
    TzodProgramExecution* pexec = run.Exec;
    TScriptObjInstance* inst = run.Inst;
    TStackMixIn& st = pexec->Stack;
    TExprBase* callerExpr = call->CallerExpr;
    // The host object is kept, as the host call of Free keeps it.
    TObject* host = inst->HostObject;
    int64_t top = int64_t(st.StackPointer) + run.FrameSize;
    if (top > st.AllocatedCells) st.GrowTo(top > INT32_MAX ? INT32_MAX : static_cast<int32_t>(top));
    st.StackPointer = static_cast<int32_t>(top);
    auto ended = [&]() noexcept {
        inst->MarkDestroyed();
        inst->HostObject = host;
        st.StackPointer -= run.FrameSize;
    };
    try {
        pexec->EnterRecursion(callerExpr);
    } catch (...) {
        ended();
        pexec->RecordErrorExpr(callerExpr);
        throw;
    }
    try {
        pexec->CurrentProg = run.Proc;
        int32_t size = run.Proc->DataSize();
        if (st.StackPointer + size > st.AllocatedCells) st.GrowTo(st.StackPointer + size);
        st.StackPointer += size;
        try {
            if (!plan) plan = call->SettleFreePlan(pexec, run.Proc, run.SelfAddr);
            if (plan->Proc == run.Proc && plan->SelfAddr == run.SelfAddr) WalkDestructor(run, plan);
            else RunDestructorRestInFrame(run, 0);
        } catch (...) {
            st.StackPointer -= size;
            throw;
        }
        st.StackPointer -= size;
    } catch (...) {
        pexec->LeaveRecursion();
        ended();
        pexec->RecordErrorExpr(callerExpr);
        throw;
    }
    pexec->LeaveRecursion();
    ended();
}

// The destructor of a plain instance when it is a script routine, run as the
// call that Free builds would run it: a frame of the root Destroy's size with
// Self in it, the Free call named twice on the call stack (for Free and for
// the destructor), the object marked destroyed however the body ends and its
// host object kept. The execution's Self slot is left alone: only host method
// bodies read it, and each call of one sets it first. A body without
// conditions or initialisations is walked (RunWalkedDestructor); an instance
// of the class the Free call's plan was made for skips the look-up of its
// body. False, and nothing done, for any other destructor. The root Destroy
// has the shape rcFreeScript names.
bool RunScriptDestructor(TMethodExpr* call, TzodProgramExecution* pexec, TScriptObjInstance* inst) {
    TClassSymbol* cls = inst->Class();
    int16_t level = call->RootCallLevel();
    TStackMixIn& st = pexec->Stack;
    if (level >= static_cast<int32_t>(st.LevelBaseStacks.size())) return false;
    TMethodSymbol* root = pexec->Program()->TObjectDestroyMeth;
    const TMethodExpr::TFreePlan* plan = call->FreePlan();
    TDestructorRun run{pexec, nullptr, inst, 0, 0, level};
    bool walked = true;
    if (plan && cls && plan->Class == cls && plan->RootDestroy == root) {
        run.Proc = plan->Proc;
        run.SelfAddr = plan->SelfAddr;
        run.FrameSize = plan->FrameSize;
    } else {
        if (!cls || root->VMTIndex >= cls->VMTCount()) return false;
        TMethodSymbol* destroy = cls->VMT[static_cast<size_t>(root->VMTIndex)];
        TzodProcedure* proc = ScriptBodyOf(destroy);
        if (!proc || !destroy->SelfSym) return false;
        run.Proc = proc;
        run.SelfAddr = destroy->SelfSym->StackAddress;
        run.FrameSize = root->CellAllocator.CellsUsed;
        walked = !proc->PreConditions && !proc->PostConditions && proc->InitExpr->StatementCount() == 0;
    }
    if (walked) {
        RunWalkedDestructor(call, run, plan);
        return true;
    }
    TzodProcedure* proc = run.Proc;
    int32_t frameSize = run.FrameSize;
    TExprBase* callerExpr = call->CallerExpr;
    // The host object is kept, as the host call of Free keeps it.
    TObject* host = inst->HostObject;
    int64_t top = int64_t(st.StackPointer) + frameSize;
    if (top > st.AllocatedCells) st.GrowTo(top > INT32_MAX ? INT32_MAX : static_cast<int32_t>(top));
    st.StackPointer = static_cast<int32_t>(top);
    try {
        auto* self = static_cast<IInterface*>(static_cast<IScriptObj*>(inst));
        st.Cell(st.StackPointer + run.SelfAddr).SetInterface(self);
        RunScriptBody(pexec, proc, callerExpr, level);
        inst->MarkDestroyed();
    } catch (...) {
        inst->MarkDestroyed();
        inst->HostObject = host;
        LeaveDestructorFrame(pexec, frameSize);
        pexec->RecordErrorExpr(callerExpr);
        throw;
    }
    inst->HostObject = host;
    LeaveDestructorFrame(pexec, frameSize);
    return true;
}

// X.Free: the destructor straight from here. The call stack holds the Free
// call as it would while Free's own body runs.
// peeked is the live receiver; obj holds it when it was evaluated, and is
// empty when it was borrowed from its cell.
[[gnu::noinline]] void FreeReceiver(TMethodExpr* call, TzodProgramExecution* pexec, IScriptObj* peeked,
                                    RefPtr<IScriptObj> obj, bool scriptShape) {
    // Held until the call is off the stack, as the call Free builds holds it.
    if (!obj) obj = RefPtr<IScriptObj>::Share(peeked);
    pexec->EnterRecursion(call->CallerExpr);
    try {
        TScriptObjInstance* inst = obj->PlainInstance();
        if (!inst || !scriptShape || !RunScriptDestructor(call, pexec, inst)) {
            TObject* ext = inst ? inst->HostObject : obj->GetExternalObject();
            auto keepHost = [&]() {
                if (inst) inst->HostObject = ext;
                else obj->SetExternalObject(ext);
            };
            try {
                CallObjectDestructor(pexec, obj.get());
            } catch (...) {
                keepHost();
                throw;
            }
            keepHost();
        }
    } catch (...) {
        pexec->LeaveRecursion();
        pexec->RecordErrorExpr(call->CallerExpr);
        throw;
    }
    pexec->LeaveRecursion();
}

[[gnu::noinline]] bool RunRootFree(TMethodExpr* call, TzodExecution* exec, bool scriptShape) {
    TzodProgramExecution* pexec = RootCallRun(exec);
    if (!pexec) return false;
    RefPtr<IScriptObj> obj;
    IScriptObj* peeked = PeekRootCallReceiver(call, exec, obj);
    if (peeked) FreeReceiver(call, pexec, peeked, std::move(obj), scriptShape);
    return true;
}

// inherited Destroy reaching TObject's: its body does nothing, so the call
// only marks the object destroyed.
[[gnu::noinline]] bool RunRootDestroy(TMethodExpr* call, TzodExecution* exec) {
    if (!RootCallRun(exec)) return false;
    RefPtr<IScriptObj> holder;
    IScriptObj* obj = PeekRootCallReceiver(call, exec, holder);
    if (!obj) return true;
    TScriptObjInstance* inst = obj->PlainInstance();
    if (inst && !inst->OnObjectDestroy) {
        inst->MarkDestroyed();
        return true;
    }
    // A host handler runs: the object is held while it does.
    if (!holder) holder = RefPtr<IScriptObj>::Share(obj);
    holder->SetDestroyed(true);
    return true;
}

} // namespace

int8_t TMethodExpr::RootCallKind(TzodExecution* exec) {
    TzodProgramExecution* pexec = exec->ProgramExecution;
    TzodMainProgram* prog = pexec ? pexec->Program() : nullptr;
    // Compile-time runs decide nothing for later ones.
    if (!prog) return rcOther;
    int8_t kind = rcOther;
    TMethodSymbol* meth = MethSym();
    if (Args.Count() == 0 && meth) {
        // TObject's one instance procedure is Free.
        if (IsExactly<TMethodStaticExpr>() && prog->TypTObject && meth->StructSymbol == prog->TypTObject &&
            meth->Kind == fkProcedure) {
            TMethodSymbol* root = prog->TObjectDestroyMeth;
            kind = root && root->ParamCount() == 0 && !root->Result && root->VMTIndex >= 0 ? rcFreeScript : rcFree;
            // The level a destructor that Free runs is called from.
            auto* running = CallerExpr == this ? this : As<TFuncExpr>(CallerExpr);
            FRootLevel.store(running && running->Level ? running->Level : int16_t(1), std::memory_order_relaxed);
        } else if (IsExactly<TDestructorStaticExpr>() && FuncSym == prog->TObjectDestroyMeth) {
            kind = rcRootDestroy;
        }
    }
    FRootCall.store(kind, std::memory_order_release);
    return kind;
}

// The calls of TObject's Free and Destroy that need no more than a look at
// their receiver's cell: Free of nil, and Destroy of a live plain instance
// without a host handler. Anything else goes the longer ways.
void TMethodExpr::EvalNoResult(TzodExecution* exec) {
    int8_t kind = FRootCall.load(std::memory_order_acquire);
    if (kind == rcUnknown) kind = RootCallKind(exec);
    if (kind == rcFreeScript || kind == rcFree) {
        if (TzodProgramExecution* pexec = RootCallRun(exec)) {
            IScriptObj* obj = nullptr;
            if (CellReceiver(ReceiverCell(exec), obj)) {
                if (obj) FreeReceiver(this, pexec, obj, nullptr, kind == rcFreeScript);
                return;
            }
        }
        if (RunRootFree(this, exec, kind == rcFreeScript)) return;
    } else if (kind == rcRootDestroy) {
        if (RootCallRun(exec)) {
            const Variant* cell = ReceiverCell(exec);
            TScriptObjInstance* inst = cell ? LiveInstanceInCell(*cell) : nullptr;
            if (inst && !inst->OnObjectDestroy) {
                inst->Destroyed = true;
                return;
            }
        }
        if (RunRootDestroy(this, exec)) return;
    }
    EvalCall(exec);
}

void TMethodExpr::EvalCall(TzodExecution* exec) {
    if (InvokeObjectMethod(exec, [] {})) return;
    Variant ignored;
    InvokeMethod(exec, [&] { FetchCallResult(exec, ignored); });
}

// The typed reads take the value from the result cell before the frame goes.
int64_t TMethodExpr::EvalAsInteger(TzodExecution* exec) {
    int64_t r = 0;
    if (FuncSym->Result && InvokeObjectMethod(exec, [&] {
            Variant& c = MethodResultCell(exec);
            r = c.IsInt64() ? c.AsInt64Unchecked() : c.ToInt64();
        }))
        return r;
    Variant v = EvalValue(exec);
    return v.IsInt64() ? v.AsInt64Unchecked() : v.ToInt64();
}

double TMethodExpr::EvalAsFloat(TzodExecution* exec) {
    double r = 0;
    if (FuncSym->Result && InvokeObjectMethod(exec, [&] {
            Variant& c = MethodResultCell(exec);
            if (c.IsDouble()) r = c.AsDoubleUnchecked();
            else if (c.IsInt64()) r = static_cast<double>(c.AsInt64Unchecked());
            else r = c.ToDouble();
        }))
        return r;
    Variant v = EvalValue(exec);
    if (v.IsDouble()) return v.AsDoubleUnchecked();
    if (v.IsInt64()) return static_cast<double>(v.AsInt64Unchecked());
    return v.ToDouble();
}

bool TMethodExpr::EvalAsBoolean(TzodExecution* exec) {
    bool r = false;
    if (FuncSym->Result && InvokeObjectMethod(exec, [&] { r = MethodResultCell(exec).ToBoolean(); })) return r;
    return EvalValue(exec).ToBoolean();
}

void TMethodExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    if (FuncSym->Result && InvokeObjectMethod(exec, [&] {
            Variant& c = MethodResultCell(exec);
            if (c.IsString()) result = c.AsStringUnchecked();
            else result = VariantToString(c);
        }))
        return;
    Variant v = EvalValue(exec);
    if (v.IsString()) result = v.AsStringUnchecked();
    else result = VariantToString(v);
}

void TMethodExpr::EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) {
    Variant v;
    if (FuncSym->Result && InvokeObjectMethod(exec, [&] { v = std::move(MethodResultCell(exec)); })) {
        result = v.IsInterface() ? RefPtr<IScriptObj>::Share(InterfaceCast<IScriptObj>(v.AsInterfaceUnchecked()))
                                 : nullptr;
        return;
    }
    v = EvalValue(exec);
    if (v.IsInterface()) result = RefPtr<IScriptObj>::Share(InterfaceCast<IScriptObj>(v.AsInterfaceUnchecked()));
    else result = nullptr;
}

RefPtr<IDataContext> TMethodExpr::GetDataPtr(TzodExecution* exec) {
    if (ResultFrameAddr < 0) return TFuncExprBase::GetDataPtr(exec);
    Variant ignored;
    Eval(exec, ignored);
    TStackMixIn& st = exec->Stack;
    return st.ContextPool->Acquire(st.Data, st.BasePointer + ResultFrameAddr);
}

RefPtr<TFuncExprBase> TMethodExpr::Retarget(TzodProgram* prog, TFuncSymbol* newFunc) {
    auto* meth = As<TMethodSymbol>(newFunc);
    ZOD_ASSERT(meth && "a method call retargeted to a function");
    TRefKind kind = rkObjRef;
    if (IsClassOfTyped(ReceiverExpr.get())) {
        ZOD_ASSERT((meth->IsClassMethod() || meth->Kind == fkConstructor) && "instance method on a class reference");
        kind = rkClassOfRef;
    } else if (ReceiverExpr && zod::Is<TInterfaceSymbol>(TTypeSymbol::SafeUnAliasedType(ReceiverExpr->Typ()))) {
        kind = rkIntfRef;
    }
    RefPtr<TFuncExprBase> n = CreateMethodExpr(prog, meth, std::move(ReceiverExpr), kind, FScriptPos, false);
    for (TExprBase* a : Args) n->Args.Add(a);
    Args.Clear();
    if (ResultFrameAddr >= 0) n->ResultFrameAddr = ResultFrameAddr;
    return n;
}

// ---------------------------------------------------------------------------
// Resolution by class

// The receiver read in its cell where it is a frame variable or a field
// reached through them (held stays empty): no script code runs before Self
// takes its own references.
IScriptObj* TMethodExpr::PeekReceiver(TzodExecution* exec, bool nilAllowed, RefPtr<IScriptObj>& held) {
    IScriptObj* obj = ReceiverExpr ? PeekScriptObj(exec, ReceiverExpr.get(), held) : nullptr;
    if (!obj) {
        if (!nilAllowed) RaiseNotInstantiated(exec);
    } else if (ObjectDestroyed(obj)) {
        RaiseAlreadyDestroyed(exec);
    }
    return obj;
}

TFuncSymbol* TMethodStaticExpr::ResolveMethod(TzodExecution* exec) {
    RefPtr<IScriptObj> held;
    IScriptObj* obj = PeekReceiver(exec, true, held);
    Variant self = obj ? Variant(static_cast<IInterface*>(obj)) : EmptyInterfaceCell();
    exec->SelfObjectSlot = self;
    StoreSelf(exec, FuncSym, std::move(self));
    return FuncSym;
}

TFuncSymbol* TMethodVirtualExpr::ResolveMethod(TzodExecution* exec) {
    RefPtr<IScriptObj> held;
    IScriptObj* obj = PeekReceiver(exec, false, held);
    Variant self(static_cast<IInterface*>(obj));
    // The slot was cleared for the call: the copy is counted inline.
    exec->SelfObjectSlot = Variant(self);
    TFuncSymbol* method = FuncSym;
    if (TClassSymbol* cls = obj->ClassSym(); cls && MethSym()->VMTIndex >= 0)
        if (TMethodSymbol* m = cls->VMTMethod(MethSym()->VMTIndex)) method = m;
    StoreSelf(exec, method, std::move(self));
    return method;
}

TFuncSymbol* TMethodInterfaceExpr::ResolveMethod(TzodExecution* exec) {
    RefPtr<IScriptObjInterface> intf;
    if (ReceiverExpr) ReceiverExpr->EvalAsScriptObjInterface(exec, intf);
    IScriptObj* obj = intf ? intf->GetInstance() : nullptr;
    if (!obj) RaiseNodeError(exec, u"Interface is nil");
    Variant self(static_cast<IInterface*>(obj));
    exec->SelfObjectSlot = self;
    TFuncSymbol* method = FuncSym;
    if (TMethodSymbol* m = intf->GetVMTMethod(MethSym()->VMTIndex)) method = m;
    StoreSelf(exec, method, std::move(self));
    return method;
}

TFuncSymbol* TMethodInterfaceAnonymousExpr::ResolveMethod(TzodExecution* exec) {
    Variant v;
    if (ReceiverExpr) ReceiverExpr->EvalAsVariant(exec, v);
    StoreSelf(exec, FuncSym, std::move(v));
    return FuncSym;
}

TFuncSymbol* TClassMethodStaticExpr::ResolveMethod(TzodExecution* exec) {
    TClassSymbol* cls = ReceiverClass(exec);
    StoreSelf(exec, FuncSym, Variant(ClassSymbolToRef(cls)));
    return FuncSym;
}

TFuncSymbol* TClassMethodVirtualExpr::ResolveMethod(TzodExecution* exec) {
    TClassSymbol* cls = ReceiverClass(exec);
    if (!cls) RaiseNodeError(exec, u"ClassType is nil");
    TFuncSymbol* method = FuncSym;
    if (MethSym()->VMTIndex >= 0)
        if (TMethodSymbol* m = cls->VMTMethod(MethSym()->VMTIndex)) method = m;
    StoreSelf(exec, method, Variant(ClassSymbolToRef(cls)));
    return method;
}

// ---------------------------------------------------------------------------
// Constructors and destructors

TConstructorStaticExpr::TConstructorStaticExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth,
                                               RefPtr<TTypedExpr> receiver)
    : TMethodStaticExpr(prog, pos, meth, std::move(receiver)) {
    SetTyp(ConstructedType(ReceiverExpr.get()));
}

TFuncSymbol* TConstructorStaticExpr::ResolveMethod(TzodExecution* exec) {
    TClassSymbol* cls = ConstructedClass(exec, ReceiverExpr.get());
    if (!cls) RaiseNodeError(exec, u"ClassType is nil");
    RefPtr<IScriptObj> obj = NewInstance(exec, cls);
    StoreSelf(exec, FuncSym, Variant(static_cast<IInterface*>(obj.get())));
    return FuncSym;
}

void TConstructorStaticExpr::FetchCallResult(TzodExecution* exec, Variant& result) {
    ZOD_ASSERT(ResultFrameAddr == -1);
    result = exec->SelfObjectSlot;
}

// The steps of the general call (ResolveMethod, RunMethod, FetchCallResult)
// in one piece: the instance first, then the arguments, Self in the frame.
// The execution's Self slot is left alone: only host method bodies read it,
// and each call of one sets it first.
void TConstructorStaticExpr::Eval(TzodExecution* exec, Variant& result) {
    int8_t path = FPath.load(std::memory_order_acquire);
    if (path == 0) {
        TClassSymbol* cls = ConstantClass(ReceiverExpr.get());
        TzodProcedure* body = ScriptBodyOf(FuncSym);
        bool direct = cls && body && ResultFrameAddr == -1 && !Closure;
        FClass.store(cls, std::memory_order_relaxed);
        FBody.store(body, std::memory_order_relaxed);
        path = direct ? 1 : 2;
        FPath.store(path, std::memory_order_release);
    }
    TzodProgramExecution* pexec = exec->ProgramExecution;
    TStackMixIn& st = exec->Stack;
    if (path != 1 || !pexec || Level >= static_cast<int32_t>(st.LevelBaseStacks.size())) {
        TMethodExpr::Eval(exec, result);
        return;
    }
    TClassSymbol* cls = FClass.load(std::memory_order_relaxed);
    TzodProcedure* body = FBody.load(std::memory_order_relaxed);
    EnterFrame(exec);
    try {
        // The new instance's own reference is Self's and goes to the result
        // at the end: the body cannot assign Self.
        IInterface* self = static_cast<IScriptObj*>(NewScriptInstance(exec, cls).detach());
        st.Cell(st.StackPointer + MethodCall.SelfFrameAddr) = Variant::AdoptInterface(self);
        if (!Pushes.empty()) RunPushes(exec);
        RunScriptBody(pexec, body, CallerExpr, Level);
        result = std::move(st.Cell(st.StackPointer + MethodCall.SelfFrameAddr));
    } catch (...) {
        LeaveFrame(exec);
        exec->RecordErrorExpr(CallerExpr);
        throw;
    }
    LeaveFrame(exec);
}

void TConstructorStaticDefaultExpr::Eval(TzodExecution* exec, Variant& result) {
    TClassSymbol* cls = ConstructedClass(exec, ReceiverExpr.get());
    if (!cls) RaiseNodeError(exec, u"ClassType is nil");
    Variant savedSelf = std::move(exec->SelfObjectSlot);
    exec->SelfObjectSlot.Clear();
    try {
        RefPtr<IScriptObj> obj = NewInstance(exec, cls);
        result.SetInterface(obj.get());
    } catch (...) {
        exec->SelfObjectSlot = std::move(savedSelf);
        throw;
    }
    exec->SelfObjectSlot = std::move(savedSelf);
}

void TConstructorStaticDefaultExpr::EvalNoResult(TzodExecution* exec) {
    Variant ignored;
    Eval(exec, ignored);
}

TConstructorStaticObjExpr::TConstructorStaticObjExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth,
                                                     RefPtr<TTypedExpr> receiver)
    : TMethodStaticExpr(prog, pos, meth, std::move(receiver)) {
    SetTyp(ReceiverExpr ? ReceiverExpr->Typ() : nullptr);
}

void TConstructorStaticObjExpr::FetchCallResult(TzodExecution* exec, Variant& result) {
    result = exec->SelfObjectSlot;
}

void TDestructorStaticExpr::FetchCallResult(TzodExecution* exec, Variant&) {
    if (IScriptObj* obj = SelfObject(exec)) obj->SetDestroyed(true);
}

// A destructor that raised has still ended the object: it never runs again.
void TDestructorStaticExpr::CallFailed(TzodExecution* exec) noexcept {
    if (IScriptObj* obj = SelfObject(exec)) obj->SetDestroyed(true);
}

TConstructorVirtualExpr::TConstructorVirtualExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth,
                                                 RefPtr<TTypedExpr> receiver)
    : TMethodVirtualExpr(prog, pos, meth, std::move(receiver)) {
    SetTyp(ConstructedType(ReceiverExpr.get()));
}

TFuncSymbol* TConstructorVirtualExpr::ResolveMethod(TzodExecution* exec) {
    TClassSymbol* cls = ConstructedClass(exec, ReceiverExpr.get());
    if (!cls) RaiseNodeError(exec, u"ClassType is nil");
    if (cls->IsAbstract() || cls->IsExplicitAbstract())
        RaiseNodeError(exec, u"Trying to create an instance of an abstract class");
    TFuncSymbol* method = FuncSym;
    if (MethSym()->VMTIndex >= 0)
        if (TMethodSymbol* m = cls->VMTMethod(MethSym()->VMTIndex)) method = m;
    RefPtr<IScriptObj> obj = NewInstance(exec, cls);
    StoreSelf(exec, method, Variant(static_cast<IInterface*>(obj.get())));
    return method;
}

void TConstructorVirtualExpr::FetchCallResult(TzodExecution* exec, Variant& result) {
    ZOD_ASSERT(ResultFrameAddr == -1);
    result = exec->SelfObjectSlot;
}

TConstructorVirtualObjExpr::TConstructorVirtualObjExpr(TzodProgram* prog, const TScriptPos& pos,
                                                       TMethodSymbol* meth, RefPtr<TTypedExpr> receiver)
    : TMethodVirtualExpr(prog, pos, meth, std::move(receiver)) {
    SetTyp(ReceiverExpr ? ReceiverExpr->Typ() : nullptr);
}

void TConstructorVirtualObjExpr::FetchCallResult(TzodExecution* exec, Variant& result) {
    result = exec->SelfObjectSlot;
}

void TDestructorVirtualExpr::FetchCallResult(TzodExecution* exec, Variant&) {
    if (IScriptObj* obj = SelfObject(exec)) obj->SetDestroyed(true);
}

void TDestructorVirtualExpr::CallFailed(TzodExecution* exec) noexcept {
    if (IScriptObj* obj = SelfObject(exec)) obj->SetDestroyed(true);
}

// ---------------------------------------------------------------------------

namespace {
TFuncSymbol* UnaliasedMethod(TMethodSymbol* meth) {
    if (auto* alias = As<TAliasMethodSymbol>(meth); alias && alias->AliasedFunc) return alias->AliasedFunc;
    return meth;
}
} // namespace

THelperMethodExpr::THelperMethodExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth)
    : TFuncExpr(prog, pos, UnaliasedMethod(meth)) {}

} // namespace zod

namespace zod {

// ---------------------------------------------------------------------------
// Fields

TFieldExpr::TFieldExpr(const TScriptPos& pos, RefPtr<TTypedExpr> objectExpr, TFieldSymbol* field)
    : TPosDataExpr(pos, field ? field->Typ : nullptr), ObjectExpr(std::move(objectExpr)), FieldSym(field) {}

RefPtr<IScriptObj> TFieldExpr::GetObj(TzodExecution* exec) {
    RefPtr<IScriptObj> obj;
    ObjectExpr->EvalAsScriptObj(exec, obj);
    if (!obj) RaiseNotInstantiated(exec);
    if (ObjectDestroyed(obj.get())) RaiseAlreadyDestroyed(exec);
    return obj;
}

RefPtr<IScriptObj> TFieldVarExpr::GetObj(TzodExecution* exec) {
    const Variant& cell = static_cast<TObjectVarExpr*>(ObjectExpr.get())->DataCell(exec);
    RefPtr<IScriptObj> obj;
    if (cell.IsInterface()) obj = RefPtr<IScriptObj>::Share(InterfaceCast<IScriptObj>(cell.AsInterfaceUnchecked()));
    if (!obj) RaiseNotInstantiated(exec);
    if (ObjectDestroyed(obj.get())) RaiseAlreadyDestroyed(exec);
    return obj;
}

namespace {
// The holder of a field on a chain, out of line: the chain is walked by
// recursion.
IScriptObj* ChainHolder(TzodExecution* exec, TFieldExpr* inner);
} // namespace

uint8_t TFieldExpr::SettleObjectPath() {
    TTypedExpr* o = ObjectExpr.get();
    uint8_t path = opNode;
    int32_t addr = 0;
    if (o) {
        TClass kind = o->ClassType();
        if (kind == TObjectVarExpr::StaticClass() || kind == TSelfObjectVarExpr::StaticClass()) {
            path = opFrameVar;
            addr = static_cast<TVarExpr*>(o)->StackAddr;
        } else if (kind == TFieldVarExpr::StaticClass() || kind == TFieldExpr::StaticClass() ||
                   kind == TReadOnlyFieldExpr::StaticClass()) {
            auto* inner = static_cast<TFieldExpr*>(o);
            uint8_t innerPath = inner->ObjectPath();
            if (innerPath == opUnknown) innerPath = inner->SettleObjectPath();
            if (innerPath != opNode && inner->FieldSym) path = opField;
        }
    }
    if (addr != static_cast<int16_t>(addr)) path = opNode;
    FNodeState16.store(static_cast<int16_t>(addr), std::memory_order_relaxed);
    FNodeState32.store(FieldSym ? FieldSym->Offset : 0, std::memory_order_relaxed);
    FNodeState8.store(path, std::memory_order_release);
    return path;
}

[[gnu::always_inline]] inline IScriptObj* TFieldExpr::BorrowedObject(TzodExecution* exec) {
    uint8_t path = ObjectPath();
    if (path == opUnknown) [[unlikely]]
        path = SettleObjectPath();
    const Variant* cell;
    if (path == opFrameVar) {
        cell = &exec->Stack.FrameCell(ObjectAddr());
    } else if (path == opField) {
        auto* inner = static_cast<TFieldExpr*>(ObjectExpr.get());
        cell = &ObjectCell(ChainHolder(exec, inner), inner->SettledOffset());
    } else {
        return nullptr;
    }
    IScriptObj* obj = cell->IsInterface() ? InterfaceCast<IScriptObj>(cell->AsInterfaceUnchecked()) : nullptr;
    if (!obj) [[unlikely]]
        RaiseNotInstantiated(exec);
    if (ObjectDestroyed(obj)) [[unlikely]]
        RaiseAlreadyDestroyed(exec);
    return obj;
}

namespace {
IScriptObj* ChainHolder(TzodExecution* exec, TFieldExpr* inner) { return inner->BorrowedObject(exec); }
} // namespace

[[gnu::always_inline]] inline IScriptObj* TFieldExpr::ReadObject(TzodExecution* exec, RefPtr<IScriptObj>& held) {
    if (IScriptObj* obj = BorrowedObject(exec)) return obj;
    held = GetObj(exec);
    return held.get();
}

IScriptObj* PeekScriptObj(TzodExecution* exec, TTypedExpr* e, RefPtr<IScriptObj>& holder) {
    const Variant* cell = nullptr;
    TClass kind = e->ClassType();
    if (kind == TObjectVarExpr::StaticClass() || kind == TSelfObjectVarExpr::StaticClass()) {
        cell = &static_cast<TObjectVarExpr*>(e)->DataCell(exec);
    } else if (kind == TFieldVarExpr::StaticClass() || kind == TFieldExpr::StaticClass() ||
               kind == TReadOnlyFieldExpr::StaticClass()) {
        auto* field = static_cast<TFieldExpr*>(e);
        if (IScriptObj* holder = field->BorrowedObject(exec)) cell = &ObjectCell(holder, field->FieldSym->Offset);
    }
    if (cell && cell->IsInterface()) return InterfaceCast<IScriptObj>(cell->AsInterfaceUnchecked());
    e->EvalAsScriptObj(exec, holder);
    return holder.get();
}

void TFieldExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    if (const Variant* c = FieldCellInPlace(exec->Stack)) {
        // Read first: releasing what result held may run a destructor.
        Variant v;
        v.AssignObjectCounted(*c);
        result = std::move(v);
        return;
    }
    RefPtr<IScriptObj> held;
    IScriptObj* obj = ReadObject(exec, held);
    // Read first: releasing what result held may run a destructor. Copied
    // into a fresh cell, the count goes inline.
    Variant v(ObjectCell(obj, FieldSym->Offset));
    result = std::move(v);
}

// The typed reads take the cell in place where they can (no frame of
// their own), else the full way, out of line.
int64_t TFieldExpr::EvalAsInteger(TzodExecution* exec) {
    if (const Variant* c = FieldCellInPlace(exec->Stack); c && c->IsInt64()) return c->AsInt64Unchecked();
    return EvalIntegerSlow(exec);
}

int64_t TFieldExpr::EvalIntegerSlow(TzodExecution* exec) {
    RefPtr<IScriptObj> held;
    return ObjectCell(ReadObject(exec, held), FieldSym->Offset).ToInt64();
}

double TFieldExpr::EvalAsFloat(TzodExecution* exec) {
    if (const Variant* c = FieldCellInPlace(exec->Stack); c && c->IsDouble()) return c->AsDoubleUnchecked();
    return EvalFloatSlow(exec);
}

double TFieldExpr::EvalFloatSlow(TzodExecution* exec) {
    RefPtr<IScriptObj> held;
    return ObjectCell(ReadObject(exec, held), FieldSym->Offset).ToDouble();
}

bool TFieldExpr::EvalAsBoolean(TzodExecution* exec) {
    if (const Variant* c = FieldCellInPlace(exec->Stack); c && c->IsBoolean()) return c->AsBooleanUnchecked();
    return EvalBooleanSlow(exec);
}

bool TFieldExpr::EvalBooleanSlow(TzodExecution* exec) {
    RefPtr<IScriptObj> held;
    return ObjectCell(ReadObject(exec, held), FieldSym->Offset).ToBoolean();
}

void TFieldExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    RefPtr<IScriptObj> held;
    ReadCellStringInto(ObjectCell(ReadObject(exec, held), FieldSym->Offset), result);
}

void TFieldExpr::EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) {
    RefPtr<IScriptObj> held;
    IScriptObj* obj = ReadObject(exec, held);
    // An object field holds an interface: one new reference, straight from
    // the cell.
    const Variant& cell = ObjectCell(obj, FieldSym->Offset);
    if (cell.IsUnknown()) {
        result = RefPtr<IScriptObj>::Share(InterfaceCast<IScriptObj>(cell.AsInterfaceUnchecked()));
        return;
    }
    RefPtr<IInterface> intf = cell.ToInterface();
    result = RefPtr<IScriptObj>::Share(InterfaceCast<IScriptObj>(intf.get()));
}

namespace {
// The field's cell for a store of a value already computed. A borrowed
// object is held where the value replaced holds a reference other than a
// string: releasing it may run script code that drops the object. An
// object that other holders keep goes first, inline: that runs nothing
// (not where the new value may be the cell itself: dropShared false).
[[gnu::always_inline]] inline Variant& StoreCell(IScriptObj* obj, int32_t offset, RefPtr<IScriptObj>& held,
                                                 bool dropShared = true) {
    Variant& cell = ObjectCell(obj, offset);
    if (!held && cell.HoldsReference() && !cell.IsString() && !(dropShared && cell.ClearSharedObject()))
        held = RefPtr<IScriptObj>::Share(obj);
    return cell;
}
} // namespace

void TFieldExpr::AssignValue(TzodExecution* exec, const Variant& value) {
    RefPtr<IScriptObj> held;
    StoreCell(ReadObject(exec, held), FieldSym->Offset, held, false) = value;
}

void TFieldExpr::AssignValueAsInteger(TzodExecution* exec, int64_t value) { StoreInteger(exec, value); }

void TFieldExpr::StoreIntegerSlow(TzodExecution* exec, int64_t value) {
    RefPtr<IScriptObj> held;
    StoreCell(ReadObject(exec, held), FieldSym->Offset, held).SetInt64(value);
}

Variant* TFieldExpr::IntegerCellInPlace(TzodExecution* exec) {
    if (Variant* c = FieldCellInPlace(exec->Stack)) return c->IsInt64() ? c : nullptr;
    IScriptObj* obj = BorrowedObject(exec);
    if (!obj) return nullptr;
    Variant& cell = ObjectCell(obj, FieldSym->Offset);
    return cell.IsInt64() ? &cell : nullptr;
}

void TFieldExpr::AssignValueAsBoolean(TzodExecution* exec, bool value) {
    RefPtr<IScriptObj> held;
    StoreCell(ReadObject(exec, held), FieldSym->Offset, held).SetBoolean(value);
}

void TFieldExpr::AssignValueAsFloat(TzodExecution* exec, double value) { StoreFloat(exec, value); }

void TFieldExpr::StoreFloatSlow(TzodExecution* exec, double value) {
    RefPtr<IScriptObj> held;
    StoreCell(ReadObject(exec, held), FieldSym->Offset, held).SetDouble(value);
}

void TFieldExpr::AssignValueAsString(TzodExecution* exec, const UnicodeString& value) {
    RefPtr<IScriptObj> held;
    StoreCell(ReadObject(exec, held), FieldSym->Offset, held).SetString(value);
}

void TFieldExpr::AssignValueAsScriptObj(TzodExecution* exec, IScriptObj* value) {
    RefPtr<IScriptObj> held;
    StoreCell(ReadObject(exec, held), FieldSym->Offset, held).SetInterface(value);
}

// The value is computed before the object is fetched: computing it may
// replace the object the field belongs to.
void TFieldExpr::AssignExpr(TzodExecution* exec, TTypedExpr* expr) {
    if (IsExactly<TFieldVarExpr>()) {
        // From a frame object variable (what FramePathOf reads without an offset).
        TClass kind = expr->ClassType();
        if ((kind == TObjectVarExpr::StaticClass() || kind == TSelfObjectVarExpr::StaticClass()) &&
            static_cast<TFieldVarExpr*>(this)->StoreFromFrameVar(exec, static_cast<TVarExpr*>(expr)))
            return;
    }
    StoreValueOf(exec, expr);
}

void TFieldExpr::StoreValueOf(TzodExecution* exec, TTypedExpr* expr) {
    Variant v;
    expr->EvalAsVariant(exec, v);
    // The cell in place where the old value's release runs nothing that
    // could drop the object: a scalar, a text, or an object others keep.
    if (Variant* c = FieldCellInPlace(exec->Stack);
        c && (!c->HoldsReference() || c->IsString() || c->ClearSharedObject())) {
        *c = std::move(v);
        return;
    }
    RefPtr<IScriptObj> held;
    StoreCell(ReadObject(exec, held), FieldSym->Offset, held) = std::move(v);
}

RefPtr<IDataContext> TFieldExpr::GetDataPtr(TzodExecution* exec) {
    return GetObj(exec)->MakeOffsetContext(FieldSym->Offset);
}

bool TFieldExpr::SameDataExpr(TTypedExpr* other) {
    auto* o = As<TFieldExpr>(other);
    return o && o->ClassType() == ClassType() && o->FieldSym == FieldSym && ObjectExpr &&
           ObjectExpr->SameDataExpr(o->ObjectExpr.get());
}

bool TFieldExpr::ReferencesVariable(TDataSymbol* sym) { return ObjectExpr && ObjectExpr->ReferencesVariable(sym); }

} // namespace zod

namespace zod {

namespace {
// The constant receiver of a bound destructor call that can serve another
// object, or null.
TConstExpr* ReusableReceiver(TProgramExpr* call) {
    auto* method = As<TMethodExpr>(call);
    TTypedExpr* receiver = method ? method->ReceiverExpr.get() : nullptr;
    if (!receiver || !receiver->IsExactly<TConstExpr>()) return nullptr;
    auto* c = static_cast<TConstExpr*>(receiver);
    return c->Data.size() == 1 ? c : nullptr;
}
} // namespace

namespace {
void CallDestructorIn(TzodMainProgram* prog, TzodExecution* exec, TzodProgramExecution* pexec, IScriptObj* obj) {
    if (!obj || !prog || !prog->TypTObject || !prog->TypTObject->Members) return;
    TMethodSymbol* destroy = prog->TObjectDestroyMeth;
    if (!destroy) destroy = As<TMethodSymbol>(prog->TypTObject->Members->FindLocal(u"Destroy"));
    if (!destroy) return;
    // A call built for an earlier Free is bound to this object instead of
    // building one per call; the dispatch goes by the object's class.
    RefPtr<TProgramExpr> call;
    TConstExpr* receiver = nullptr;
    if (pexec && !pexec->FreeCalls.empty()) {
        call = std::move(pexec->FreeCalls.back());
        pexec->FreeCalls.pop_back();
        receiver = static_cast<TConstExpr*>(static_cast<TMethodExpr*>(call.get())->ReceiverExpr.get());
        receiver->Data[0] = Variant(static_cast<IInterface*>(obj));
    } else {
        RefPtr<TFuncExprBase> made = CreateBoundFuncExpr(prog, destroy, obj, false, nullptr);
        made->Initialize(prog);
        receiver = ReusableReceiver(made.get());
        call = std::move(made);
    }
    auto* funcCall = static_cast<TFuncExprBase*>(call.get());
    BindHostCall(exec, funcCall);
    try {
        funcCall->EvalNoResult(exec);
    } catch (...) {
        if (receiver) receiver->Data[0].Clear();
        throw;
    }
    if (receiver) {
        receiver->Data[0].Clear();
        if (pexec) pexec->FreeCalls.push_back(std::move(call));
    }
}
} // namespace

void CallObjectDestructor(TProgramInfo& info, IScriptObj* obj) {
    TzodExecution* exec = info.Execution();
    CallDestructorIn(info.Program(), exec, As<TzodProgramExecution>(exec), obj);
}

void CallObjectDestructor(TzodProgramExecution* exec, IScriptObj* obj) {
    CallDestructorIn(exec->Program(), exec, exec, obj);
}

} // namespace zod
