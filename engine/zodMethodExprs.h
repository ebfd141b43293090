// Method-call expressions: calls of methods, class methods, constructors and
// destructors on objects, classes and interfaces, picked statically or
// through the class's virtual method table.
#pragma once

#include <atomic>

#include "zodCoreExprsVars.h"
#include "zodExprs.h"
#include "zodScriptObjects.h"

namespace zod {

class TMethodSymbol;
class TScriptObjInstance;
class TVarExpr;

// A call that first evaluates its receiver, stores Self in the frame and
// picks the method to run.
class TMethodExpr : public TFuncExpr {
    ZOD_CLASS(TMethodExpr, TFuncExpr)
public:
    TMethodExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth, RefPtr<TTypedExpr> receiver);

    TMethodSymbol* MethSym() const { return static_cast<TMethodSymbol*>(FuncSym); }

    // Evaluates the receiver, writes Self and answers the method to run.
    virtual TFuncSymbol* ResolveMethod(TzodExecution* exec);
    // The call's value once the body has run (nothing for a procedure).
    virtual void FetchCallResult(TzodExecution* exec, Variant& result);
    // The call raised; the execution's Self slot still holds its object.
    virtual void CallFailed(TzodExecution*) noexcept {}

    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalNoResult(TzodExecution* exec) override;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    double EvalAsFloat(TzodExecution* exec) override;
    bool EvalAsBoolean(TzodExecution* exec) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { Eval(exec, result); }
    void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

    TExprBase* GetSubExpr(int32_t i) override { return i == 0 ? ReceiverExpr.get() : Args[i - 1]; }
    int32_t GetSubExprCount() override { return Args.Count() + 1; }
    bool IsConstant() override { return false; }
    RefPtr<TFuncExprBase> Retarget(TzodProgram* prog, TFuncSymbol* newFunc) override;

    // The receiver; the call gives it up.
    RefPtr<TTypedExpr> ExtractReceiver() { return std::move(ReceiverExpr); }

    RefPtr<TTypedExpr> ReceiverExpr;

protected:
    ~TMethodExpr() override;

    // Writes v as Self of method in the frame being set up.
    void StoreSelf(TzodExecution* exec, TFuncSymbol* method, Variant v);
    // The receiver as an object: nil allowed, a destroyed object raises.
    RefPtr<IScriptObj> ReceiverObject(TzodExecution* exec, bool nilAllowed);
    IScriptObj* PeekReceiver(TzodExecution* exec, bool nilAllowed, RefPtr<IScriptObj>& held);
    // The receiver as a class reference (a class's own when it holds an
    // object); nil when the receiver is empty.
    TClassSymbol* ReceiverClass(TzodExecution* exec);
    // A new instance of cls, put in the execution's Self slot.
    RefPtr<IScriptObj> NewInstance(TzodExecution* exec, TClassSymbol* cls);
    // The same without the Self slot.
    RefPtr<TScriptObjInstance> NewScriptInstance(TzodExecution* exec, TClassSymbol* cls);

private:
    // EvalNoResult's general call.
    [[gnu::noinline]] void EvalCall(TzodExecution* exec);
    void RunMethod(TzodExecution* exec, TFuncSymbol* method);
    template <class Read> void InvokeMethod(TzodExecution* exec, Read&& read);
    // The call of an instance method on an object, static or through the
    // virtual method table, in a program's execution: frame, Self, pushes
    // and body in one piece, the execution's Self slot untouched where the
    // body is a script routine. False, and nothing done, for any other call.
    template <class Read> [[gnu::always_inline]] bool InvokeObjectMethod(TzodExecution* exec, Read&& read);
    uint8_t SettleObjectCall();
    // The rest of such a call when the method picked has a host body.
    void RunHostMethod(TzodExecution* exec, TFuncSymbol* method, Variant self, int32_t selfAddr);
    // The result cell of a call InvokeObjectMethod runs, while the frame is
    // there; only for a function.
    Variant& MethodResultCell(TzodExecution* exec) {
        return exec->Stack.Cell(exec->Stack.StackPointer + MethodCall.ResultAddr.load(std::memory_order_relaxed));
    }
    static constexpr int32_t kNoResultAddr = TMethodCallState::kNoResultAddr;
    // The script bodies InvokeObjectMethod has run, by receiver class, so
    // that a call reads no symbol; nil while none.
    struct TTargets;
    void AddTarget(const TClassSymbol* cls, TzodProcedure* proc, int32_t selfAddr);
    // Whether the call is TObject's Free, TObject's own Destroy or another;
    // decided on the first run in a program.
    int8_t RootCallKind(TzodExecution* exec);

public:
    // The receiver's cell where it is read without evaluating the node: a
    // variable of the running frame, or an object field of a live plain
    // instance held in one. Nil for any other receiver, and where the holder
    // of the field is nil or destroyed (evaluating the node raises then).
    // Valid until script code runs.
    [[gnu::always_inline]] const Variant* ReceiverCell(TzodExecution* exec);
    // The level a destructor that Free runs is called from.
    int16_t RootCallLevel() const noexcept { return FRootLevel.load(std::memory_order_relaxed); }
    // How the destructor body this Free call ran first is walked; settled
    // then, for that body only.
    struct TFreePlan;
    const TFreePlan* FreePlan() const noexcept { return FFreePlan.load(std::memory_order_acquire); }
    const TFreePlan* SettleFreePlan(TzodProgramExecution* pexec, TzodProcedure* proc, int32_t selfAddr);

private:
    uint8_t SettleReceiverPath();

    std::atomic<int8_t> FRootCall{0};
    std::atomic<int16_t> FRootLevel{1};
    // The bodies of other classes than MethodCall.FirstCls's.
    std::atomic<const TTargets*> FTargets{nullptr}; // owned, with those it replaced
    std::atomic<const TFreePlan*> FFreePlan{nullptr}; // owned
};

class TMethodStaticExpr : public TMethodExpr {
    ZOD_CLASS(TMethodStaticExpr, TMethodExpr)
public:
    using TMethodExpr::TMethodExpr;
    TFuncSymbol* ResolveMethod(TzodExecution* exec) override;
};

class TMethodInterfaceExpr : public TMethodStaticExpr {
    ZOD_CLASS(TMethodInterfaceExpr, TMethodStaticExpr)
public:
    using TMethodStaticExpr::TMethodStaticExpr;
    TFuncSymbol* ResolveMethod(TzodExecution* exec) override;
};

// A call of the function reference held in the receiver (a nameless
// interface method).
class TMethodInterfaceAnonymousExpr : public TMethodStaticExpr {
    ZOD_CLASS(TMethodInterfaceAnonymousExpr, TMethodStaticExpr)
public:
    using TMethodStaticExpr::TMethodStaticExpr;
    TFuncSymbol* ResolveMethod(TzodExecution* exec) override;
};

class TMethodVirtualExpr : public TMethodStaticExpr {
    ZOD_CLASS(TMethodVirtualExpr, TMethodStaticExpr)
public:
    using TMethodStaticExpr::TMethodStaticExpr;
    TFuncSymbol* ResolveMethod(TzodExecution* exec) override;
};

class TClassMethodStaticExpr : public TMethodStaticExpr {
    ZOD_CLASS(TClassMethodStaticExpr, TMethodStaticExpr)
public:
    using TMethodStaticExpr::TMethodStaticExpr;
    TFuncSymbol* ResolveMethod(TzodExecution* exec) override;
};

class TClassMethodVirtualExpr : public TClassMethodStaticExpr {
    ZOD_CLASS(TClassMethodVirtualExpr, TClassMethodStaticExpr)
public:
    using TClassMethodStaticExpr::TClassMethodStaticExpr;
    TFuncSymbol* ResolveMethod(TzodExecution* exec) override;
};

// A constructor on a class reference: runs on a new instance and answers it.
class TConstructorStaticExpr : public TMethodStaticExpr {
    ZOD_CLASS(TConstructorStaticExpr, TMethodStaticExpr)
public:
    TConstructorStaticExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth,
                           RefPtr<TTypedExpr> receiver);
    TFuncSymbol* ResolveMethod(TzodExecution* exec) override;
    void FetchCallResult(TzodExecution* exec, Variant& result) override;
    // A constant class whose constructor is a script routine takes one
    // inlined path; any other the general one.
    void Eval(TzodExecution* exec, Variant& result) override;

private:
    // Looked up on the first run: 1 for the inlined path, 2 for the general.
    std::atomic<int8_t> FPath{0};
    std::atomic<TClassSymbol*> FClass{nullptr};
    std::atomic<TzodProcedure*> FBody{nullptr};
};

// The root class's Create on a class without a constructor of its own: a
// new instance, no method runs.
class TConstructorStaticDefaultExpr : public TConstructorStaticExpr {
    ZOD_CLASS(TConstructorStaticDefaultExpr, TConstructorStaticExpr)
public:
    using TConstructorStaticExpr::TConstructorStaticExpr;
    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalNoResult(TzodExecution* exec) override;
};

// A constructor run again on an existing object: answers the object.
class TConstructorStaticObjExpr : public TMethodStaticExpr {
    ZOD_CLASS(TConstructorStaticObjExpr, TMethodStaticExpr)
public:
    TConstructorStaticObjExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth,
                              RefPtr<TTypedExpr> receiver);
    void FetchCallResult(TzodExecution* exec, Variant& result) override;
};

class TDestructorStaticExpr : public TMethodStaticExpr {
    ZOD_CLASS(TDestructorStaticExpr, TMethodStaticExpr)
public:
    using TMethodStaticExpr::TMethodStaticExpr;
    void FetchCallResult(TzodExecution* exec, Variant& result) override;
    void CallFailed(TzodExecution* exec) noexcept override;
};

class TConstructorVirtualExpr : public TMethodVirtualExpr {
    ZOD_CLASS(TConstructorVirtualExpr, TMethodVirtualExpr)
public:
    TConstructorVirtualExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth,
                            RefPtr<TTypedExpr> receiver);
    TFuncSymbol* ResolveMethod(TzodExecution* exec) override;
    void FetchCallResult(TzodExecution* exec, Variant& result) override;
};

class TConstructorVirtualObjExpr : public TMethodVirtualExpr {
    ZOD_CLASS(TConstructorVirtualObjExpr, TMethodVirtualExpr)
public:
    TConstructorVirtualObjExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth,
                               RefPtr<TTypedExpr> receiver);
    void FetchCallResult(TzodExecution* exec, Variant& result) override;
};

class TDestructorVirtualExpr : public TMethodVirtualExpr {
    ZOD_CLASS(TDestructorVirtualExpr, TMethodVirtualExpr)
public:
    using TMethodVirtualExpr::TMethodVirtualExpr;
    void FetchCallResult(TzodExecution* exec, Variant& result) override;
    void CallFailed(TzodExecution* exec) noexcept override;
};

// Methods of records and of type helpers: plain calls, Self among the
// arguments.
class TRecordMethodExpr : public TFuncExpr {
    ZOD_CLASS(TRecordMethodExpr, TFuncExpr)
public:
    using TFuncExpr::TFuncExpr;
};

class THelperMethodExpr : public TFuncExpr {
    ZOD_CLASS(THelperMethodExpr, TFuncExpr)
public:
    // An alias method stands for the function it aliases.
    THelperMethodExpr(TzodProgram* prog, const TScriptPos& pos, TMethodSymbol* meth);
};

// ---------------------------------------------------------------------------
// Fields of script objects: the object is fetched anew for every access; an
// empty or destroyed object raises.

class TFieldExpr : public TPosDataExpr {
    ZOD_CLASS(TFieldExpr, TPosDataExpr)
public:
    TFieldExpr(const TScriptPos& pos, RefPtr<TTypedExpr> objectExpr, TFieldSymbol* field);

    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    double EvalAsFloat(TzodExecution* exec) override;
    bool EvalAsBoolean(TzodExecution* exec) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) override;

    void AssignValue(TzodExecution* exec, const Variant& value) override;
    void AssignValueAsInteger(TzodExecution* exec, int64_t value) override;
    void AssignValueAsBoolean(TzodExecution* exec, bool value) override;
    void AssignValueAsFloat(TzodExecution* exec, double value) override;
    void AssignValueAsString(TzodExecution* exec, const UnicodeString& value) override;
    void AssignValueAsScriptObj(TzodExecution* exec, IScriptObj* value) override;
    void AssignExpr(TzodExecution* exec, TTypedExpr* expr) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

    TExprBase* GetSubExpr(int32_t) override { return ObjectExpr.get(); }
    int32_t GetSubExprCount() override { return 1; }
    bool SameDataExpr(TTypedExpr* other) override;
    bool ReferencesVariable(TDataSymbol* sym) override;

    RefPtr<TTypedExpr> ObjectExpr;
    TFieldSymbol* FieldSym; // not owned

    // The object the field belongs to, borrowed, where it is reached through
    // a frame object variable and object fields only (reading them runs no
    // script code, and the cells on the way keep the objects alive); raises
    // as evaluating the object would for a nil or destroyed one on the way.
    // Nil, with nothing read or raised, for any other object expression.
    [[gnu::always_inline]] IScriptObj* BorrowedObject(TzodExecution* exec);
    // The field's cell for an update in place of a value already computed
    // (Inc, Dec), where the object is borrowed and the cell holds an integer;
    // nil, with nothing done, otherwise.
    Variant* IntegerCellInPlace(TzodExecution* exec);
    // AssignValueAsInteger and AssignValueAsFloat without the virtual call.
    [[gnu::always_inline]] void StoreInteger(TzodExecution* exec, int64_t value) {
        if (Variant* c = FieldCellInPlace(exec->Stack); c && !c->HoldsReference()) {
            c->SetInt64(value);
            return;
        }
        StoreIntegerSlow(exec, value);
    }
    [[gnu::always_inline]] void StoreFloat(TzodExecution* exec, double value) {
        if (Variant* c = FieldCellInPlace(exec->Stack); c && !c->HoldsReference()) {
            c->SetDouble(value);
            return;
        }
        StoreFloatSlow(exec, value);
    }
    // AssignExpr without the look for a value in a frame variable.
    void StoreValueOf(TzodExecution* exec, TTypedExpr* expr);
    // The field's cell where the object is a live plain instance held in a
    // frame variable or in a field of one held there: the commonest reads
    // and stores, inline. Nil for anything else, where the full way reads,
    // stores or raises. Valid until script code runs.
    [[gnu::always_inline]] Variant* FieldCellInPlace(TStackMixIn& st) const noexcept;

    // FieldCellInPlace once the object's path is settled (settling it on
    // first use), for the nodes that read the field's cells through this one.
    [[gnu::always_inline]] Variant* SettledFieldCell(TStackMixIn& st) {
        if (ObjectPath() == opUnknown) [[unlikely]]
            SettleObjectPath();
        return FieldCellInPlace(st);
    }

    enum : uint8_t { opUnknown = 0, opNode, opFrameVar, opField };

protected:
    ~TFieldExpr() override = default;
    // The object, checked; raises for an empty or destroyed one.
    virtual RefPtr<IScriptObj> GetObj(TzodExecution* exec);
    // The same, borrowed where BorrowedObject answers (held stays empty),
    // else held.
    IScriptObj* ReadObject(TzodExecution* exec, RefPtr<IScriptObj>& held);

private:
    void StoreIntegerSlow(TzodExecution* exec, int64_t value);
    void StoreFloatSlow(TzodExecution* exec, double value);
    int64_t EvalIntegerSlow(TzodExecution* exec);
    double EvalFloatSlow(TzodExecution* exec);
    bool EvalBooleanSlow(TzodExecution* exec);
    // How BorrowedObject reaches the object, settled on first use; every
    // thread settles the same.
    uint8_t SettleObjectPath();
    // The field's offset in its object, copied with the path so that a run
    // reads no symbol.
    // In the node's first bytes: the path, the frame variable's address
    // for opFrameVar (a path with an address that does not fit is opNode),
    // the offset.
    int32_t SettledOffset() const noexcept { return FNodeState32.load(std::memory_order_relaxed); }
    uint8_t ObjectPath() const noexcept { return FNodeState8.load(std::memory_order_acquire); }
    int32_t ObjectAddr() const noexcept { return FNodeState16.load(std::memory_order_relaxed); }
};

// The object expression is a variable node: its cell is read directly.
class TFieldVarExpr : public TFieldExpr {
    ZOD_CLASS(TFieldVarExpr, TFieldExpr)
public:
    using TFieldExpr::TFieldExpr;
    // The store from source, a variable of the running frame holding an
    // object reference, where it needs only the two cells: into a live plain
    // instance's field that holds nothing whose release could run script
    // code (an object other holders keep goes inline). False, and nothing
    // done, otherwise.
    [[gnu::always_inline]] bool StoreFromFrameVar(TzodExecution* exec, TVarExpr* source);

protected:
    RefPtr<IScriptObj> GetObj(TzodExecution* exec) override;
};

class TReadOnlyFieldExpr : public TFieldExpr {
    ZOD_CLASS(TReadOnlyFieldExpr, TFieldExpr)
public:
    using TFieldExpr::TFieldExpr;
    bool IsWritable() override { return false; }
};

// Runs the destructor "Destroy" of obj's class (through its virtual method
// table) in the execution of info: what Free does on an object.
void CallObjectDestructor(TProgramInfo& info, IScriptObj* obj);
// The same in a program's own execution, without the host call's info.
void CallObjectDestructor(TzodProgramExecution* exec, IScriptObj* obj);

// The class reference a receiver's class-typed value stands for.
TClassSymbol* ClassOfScriptObj(IScriptObj* obj);

[[gnu::always_inline]] inline Variant* TFieldExpr::FieldCellInPlace(TStackMixIn& st) const noexcept {
    uint8_t path = ObjectPath();
    const Variant* holder;
    if (path == opFrameVar) {
        holder = &st.FrameCell(ObjectAddr());
    } else if (path == opField) {
        auto* inner = static_cast<const TFieldExpr*>(ObjectExpr.get());
        if (inner->ObjectPath() != opFrameVar) return nullptr;
        TScriptObjInstance* outer = LiveInstanceInCell(st.FrameCell(inner->ObjectAddr()));
        if (!outer) return nullptr;
        holder = &outer->FieldCell(inner->SettledOffset());
    } else {
        return nullptr;
    }
    TScriptObjInstance* inst = LiveInstanceInCell(*holder);
    return inst ? &inst->FieldCell(SettledOffset()) : nullptr;
}

[[gnu::always_inline]] inline bool TFieldVarExpr::StoreFromFrameVar(TzodExecution* exec, TVarExpr* source) {
    TStackMixIn& st = exec->Stack;
    Variant* cell = FramePathCell(st, static_cast<TVarExpr*>(ObjectExpr.get())->StackAddr, FieldSym->Offset);
    if (!cell || (cell->HoldsReference() && !cell->ClearSharedObject())) return false;
    cell->AssignObject(st.FrameCell(source->StackAddr));
    return true;
}

// Whether e reads an object reference straight from cells: a variable of the
// running frame (offset -1), or an object field of an object held in one
// (the variable and the field's offset). FramePathCell reads it.
bool FramePathOf(TTypedExpr* e, int32_t& varAddr, int32_t& offset);

// The object e evaluates to, with the errors its evaluation raises. A
// variable, an object field of an object in a variable, or a field reached
// from one through object fields, is read from its cell and borrowed: valid
// only until script code runs. Any other e is evaluated into holder.
IScriptObj* PeekScriptObj(TzodExecution* exec, TTypedExpr* e, RefPtr<IScriptObj>& holder);

} // namespace zod
