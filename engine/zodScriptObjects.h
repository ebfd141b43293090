// Script objects: class instances, dynamic arrays, interface references; the
// guardian thread that stops runs overrunning their time-out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "zodExprs.h"

namespace zod {

class TScriptObjectWrapper;

// Handler that host code gives a class to release the host object bound to
// an instance of it.
using TObjectDestroyEvent = std::function<void(TObject* hostObject)>;

// Host destroy handlers by class (classes of host units set them).
void SetObjectDestroyHandler(const TClassSymbol* cls, TObjectDestroyEvent handler);
void ClearObjectDestroyHandler(const TClassSymbol* cls);
// The handler of cls itself, empty when none.
TObjectDestroyEvent ObjectDestroyHandler(const TClassSymbol* cls);

// Builds the call that runs the script destructor of obj: the virtual call
// of TObject's "Destroy" (destroy) on a constant holding obj, at level. The
// method-call unit installs it; without one the execution calls the
// destructor found in the object's class directly.
using TDestructorCallFactory = RefPtr<TProgramExpr> (*)(TzodProgramExecution* exec, TMethodSymbol* destroy,
                                                        IScriptObj* obj, int16_t level);
void SetDestructorCallFactory(TDestructorCallFactory factory) noexcept;
TDestructorCallFactory DestructorCallFactory() noexcept;

// TObject's "Destroy" at the root of cls, nil when none.
TMethodSymbol* RootDestroyMethod(TClassSymbol* cls);

// ---------------------------------------------------------------------------

// A reference-counted object over its own cells, linked into the object list
// of the execution it is registered with.
class TScriptObj : public TDataContext {
    ZOD_CLASS(TScriptObj, TDataContext)
public:
    TScriptObj() = default;

    TScriptObj* PrevObject = nullptr;
    TScriptObj* NextObject = nullptr;

    virtual void SetExecutionContext(TzodProgramExecution*) {}

protected:
    ~TScriptObj() override = default;
};

inline void TzodProgramExecution::LinkScriptObj(TScriptObj* obj) noexcept {
    obj->PrevObject = FLastObject;
    obj->NextObject = nullptr;
    if (FLastObject) FLastObject->NextObject = obj;
    else FFirstObject = obj;
    FLastObject = obj;
    ++FObjectCount;
}

inline void TzodProgramExecution::UnlinkScriptObj(TScriptObj* obj) noexcept {
    if (obj->PrevObject) obj->PrevObject->NextObject = obj->NextObject;
    else if (FFirstObject == obj) FFirstObject = obj->NextObject;
    if (obj->NextObject) obj->NextObject->PrevObject = obj->PrevObject;
    else if (FLastObject == obj) FLastObject = obj->PrevObject;
    obj->PrevObject = nullptr;
    obj->NextObject = nullptr;
    if (FObjectCount > 0) --FObjectCount;
    if (FObjectCount == 0) FFirstObject = FLastObject = nullptr;
}

// An instance of a script class. Its field cells live in the same block as
// the object, right after it. A caller that needs them as a shared cell array
// (a context over a field, a view kept past the instance, the end of a run)
// moves them into one first, once: any reference to a cell taken before then
// is stale, so hot paths take cell references only for what they do next.
class TScriptObjInstance final : public TScriptObj, public virtual IScriptObj {
    ZOD_CLASS(TScriptObjInstance, TScriptObj)
public:
    // Registers with exec when given; cells sized and initialised by cls.
    static RefPtr<TScriptObjInstance> Create(TClassSymbol* cls, TzodProgramExecution* exec);
    // The block goes with the object.
    static void operator delete(TScriptObjInstance* p, std::destroying_delete_t) noexcept;

    // IScriptObj
    TClassSymbol* ClassSym() override { return FClassSym; }
    // ClassSym without the virtual call.
    TClassSymbol* Class() const noexcept { return FClassSym; }
    TObject* GetExternalObject() override { return HostObject; }
    void SetExternalObject(TObject* obj) override { HostObject = obj; }
    bool GetDestroyed() override { return Destroyed; }
    // True runs the host destroy handler once (the script's Destroy).
    void SetDestroyed(bool destroyed) override;
    // SetDestroyed(true) without the call where no handler waits.
    void MarkDestroyed() noexcept {
        if (OnObjectDestroy) CallHostDestroy();
        Destroyed = true;
    }

    // IDataContext: single cells in place, anything over the cell array
    // after the move.
    Variant GetAsVariant(int32_t addr) override { return At(addr); }
    void SetAsVariant(int32_t addr, const Variant& value) override { At(addr) = value; }
    int64_t GetAsInteger(int32_t addr) override { return At(addr).ToInt64(); }
    void SetAsInteger(int32_t addr, int64_t value) override { At(addr).SetInt64(value); }
    double GetAsFloat(int32_t addr) override { return At(addr).ToDouble(); }
    void SetAsFloat(int32_t addr, double value) override { At(addr).SetDouble(value); }
    bool GetAsBoolean(int32_t addr) override { return At(addr).ToBoolean(); }
    void SetAsBoolean(int32_t addr, bool value) override { At(addr).SetBoolean(value); }
    UnicodeString GetAsString(int32_t addr) override { return At(addr).ToString(); }
    void SetAsString(int32_t addr, const UnicodeString& value) override { At(addr).SetString(value); }
    RefPtr<IInterface> GetAsInterface(int32_t addr) override;
    void SetAsInterface(int32_t addr, IInterface* value) override { At(addr).SetInterface(value); }
    Variant& CellRefAt(int32_t addr) override { return At(addr); }
    void ReadVariantInto(int32_t addr, Variant& result) override { result = At(addr); }
    void ReadStringInto(int32_t addr, UnicodeString& result) override;
    void ReadInterfaceInto(int32_t addr, RefPtr<IInterface>& result) override;
    int32_t CellCount() override { return FInlineCount > 0 ? FInlineCount : TScriptObj::CellCount(); }
    Variant* FirstCellRef() override;
    TData& DataRef() override;
    RefPtr<TSharedData> SharedData() override;
    RefPtr<IDataContext> MakeOffsetContext(int32_t offset) override;
    void CopyCellsTo(TData& destination, int32_t destAddr, int32_t size) override;
    void WriteCellsFrom(IDataContext* source, int32_t size) override;
    void WriteCellsFrom(const TData& source, int32_t sourceAddr, int32_t size) override;
    bool SameCells(int32_t addr, const TData& other, int32_t otherAddr, int32_t size) override;

    UnicodeString ToString() override;
    void SetExecutionContext(TzodProgramExecution* exec) override { ExecutionContext = exec; }
    // Dropping the data (end of a run) also drops the class.
    void DetachData() override;
    void AttachData(RefPtr<TSharedData> data) override;

    // A field's cell, valid until the next call that may move the cells.
    Variant& FieldCell(int32_t addr) noexcept {
        if (!FFieldCells) return TScriptObj::Cell(addr);
        ZOD_DEBUG_ASSERT(addr >= 0 && addr < CellCount());
        return FFieldCells[addr];
    }
    // Hides the context's, which knows only the cell array.
    Variant& Cell(int32_t addr) noexcept { return FieldCell(addr); }

    // Binds a host object that the instance owns (exception contexts).
    void SetOwnedHostObject(std::unique_ptr<TObject> obj);

    TObject* HostObject = nullptr;
    TzodProgramExecution* ExecutionContext = nullptr;
    TObjectDestroyEvent OnObjectDestroy;
    bool Destroyed = false;

    // Destroys the instances this thread keeps for reuse (at thread exit).
    static void ReleaseParked() noexcept;

private:
    explicit TScriptObjInstance(size_t blockBytes);
    // Registers with exec when given; cells sized and initialised by cls.
    void Init(TClassSymbol* cls, TzodProgramExecution* exec, int32_t cells);
    static RefPtr<TScriptObjInstance> Initialized(TScriptObjInstance* p, TClassSymbol* cls,
                                                  TzodProgramExecution* exec, int32_t cells);
    ~TScriptObjInstance() override;
    // Runs the script destructor (through a wrapper holding no reference),
    // unregisters, calls the host destroy handler and empties the cells.
    void Teardown() noexcept;

    void CallHostDestroy() noexcept;
    Variant& At(int32_t addr) noexcept { return FieldCell(addr); }
    // Moves the cells from the block into a shared cell array.
    void MoveCellsOut();

    TClassSymbol* FClassSym;
    std::unique_ptr<TObject> FOwnedHostObject;
    Variant* FFieldCells = nullptr; // the first cell, in the block or in the cell array
    int32_t FInlineCount = 0;       // cells in the block, until they move out
    uint32_t FBlockBytes;
};

// A field cell and the destroyed mark of an object view: a plain instance's
// are read in place, other views answer through their virtual members.
[[gnu::always_inline]] inline Variant& ObjectCell(IScriptObj* obj, int32_t addr) {
    if (TScriptObjInstance* inst = obj->PlainInstance()) return inst->FieldCell(addr);
    return obj->CellRefAt(addr);
}
[[gnu::always_inline]] inline bool ObjectDestroyed(IScriptObj* obj) {
    if (TScriptObjInstance* inst = obj->PlainInstance()) return inst->Destroyed;
    return obj->GetDestroyed();
}
// The live plain instance an object cell holds (what a field of it is read
// from in place); nil for nil, a destroyed instance and any other value.
[[gnu::always_inline]] inline TScriptObjInstance* LiveInstanceInCell(const Variant& cell) noexcept {
    if (!cell.IsInterface()) return nullptr;
    IInterface* intf = cell.AsInterfaceUnchecked();
    IScriptObj* obj = intf ? intf->ScriptObjView() : nullptr;
    TScriptObjInstance* inst = obj ? obj->PlainInstance() : nullptr;
    return inst && !inst->Destroyed ? inst : nullptr;
}
// The cell of an object reference on a path FramePathOf found: the variable
// of the running frame at varAddr (offset < 0), or the field at offset of the
// live plain instance it holds. Nil where that holder is nil, destroyed or
// another object: evaluating the node raises then, or reads it its own way.
[[gnu::always_inline]] inline Variant* FramePathCell(TStackMixIn& st, int32_t varAddr, int32_t offset) noexcept {
    Variant& var = st.FrameCell(varAddr);
    if (offset < 0) return &var;
    TScriptObjInstance* holder = LiveInstanceInCell(var);
    return holder ? &holder->FieldCell(offset) : nullptr;
}

// The cell of a field's argument push (CopyCellPushes), read in place.
struct TFieldPushCell {
    TStackMixIn& St;
    [[gnu::always_inline]] const Variant* operator()(const TCellPush& p) const noexcept {
        return FramePathCell(St, p.VarAddr, p.Offset);
    }
};

// IScriptObj view of an instance's cells that holds no reference to the
// instance: the script destructor runs on it while the instance goes.
class TScriptObjectWrapper : public TDataContext, public virtual IScriptObj {
    ZOD_CLASS(TScriptObjectWrapper, TDataContext)
public:
    explicit TScriptObjectWrapper(TScriptObjInstance* instance);

    TClassSymbol* ClassSym() override { return FClassSym; }
    TObject* GetExternalObject() override { return FInstance ? FInstance->HostObject : nullptr; }
    void SetExternalObject(TObject* obj) override {
        if (FInstance) FInstance->HostObject = obj;
    }
    bool GetDestroyed() override { return FInstance ? FInstance->Destroyed : true; }
    void SetDestroyed(bool destroyed) override {
        if (FInstance) FInstance->SetDestroyed(destroyed);
    }
    UnicodeString ToString() override;
    // The instance is gone: a wrapper kept by the script now reads as
    // destroyed.
    void Orphan() noexcept { FInstance = nullptr; }

protected:
    ~TScriptObjectWrapper() override = default;

private:
    TScriptObjInstance* FInstance; // not counted
    TClassSymbol* FClassSym;
};

// A script dynamic array: ArrayLength elements of ElementSize cells.
class TScriptDynamicArray : public TScriptObj, public virtual IScriptDynArray {
    ZOD_CLASS(TScriptDynamicArray, TScriptObj)
public:
    // A new empty array of elementType (a value array for one-cell elements,
    // a data array otherwise) in an interface Variant.
    static Variant CreateNew(TTypeSymbol* elementType);
    static RefPtr<TScriptDynamicArray> CreateNewArray(TTypeSymbol* elementType);
    // The array behind an interface, nil when it is none.
    static TScriptDynamicArray* From(IInterface* intf) noexcept;

    TTypeSymbol* ElementTyp = nullptr;
    int32_t ElementSize = 0;
    int32_t ArrayLength = 0;

    // IScriptDynArray
    TTypeSymbol* GetElementType() override { return ElementTyp; }
    int32_t GetElementSize() override { return ElementSize; }
    int32_t GetArrayLength() override { return ArrayLength; }
    void SetArrayLength(int32_t n) override;
    void Insert(int32_t index) override;
    void Delete(int32_t index, int32_t count) override;
    void Reverse() override;
    void Swap(int32_t i, int32_t j) override = 0;
    void Copy(IScriptDynArray* source, int32_t index, int32_t count) override;
    void Concat(IScriptDynArray* other) override;
    int32_t IndexOfData(const TData& item, int32_t fromIndex) override;
    int32_t IndexOfValue(const Variant& item, int32_t fromIndex) override;
    int32_t IndexOfString(const UnicodeString& item, int32_t fromIndex) override;
    int32_t IndexOfInteger(int64_t item, int32_t fromIndex) override;
    int32_t IndexOfFuncPtr(const Variant& item, int32_t fromIndex) override;
    int32_t CompareString(int32_t i, int32_t j) override;
    int32_t CompareInteger(int32_t i, int32_t j) override;
    int32_t CompareFloat(int32_t i, int32_t j) override;

    UnicodeString ToString() override;
    // Replacing the cells makes the length follow them.
    void AttachData(RefPtr<TSharedData> data) override;
    void DetachData() override;

    // Cells of the array (the shared cell array, never a copy).
    TData& Cells() { return DataRef(); }

protected:
    TScriptDynamicArray(TTypeSymbol* elementType, int32_t elementSize);
    ~TScriptDynamicArray() override = default;

    // Initialises elements from..to-1 by the element type.
    void InitElements(int32_t from, int32_t to);
};

// Elements of one cell.
class TScriptDynamicValueArray final : public TScriptDynamicArray {
    ZOD_CLASS(TScriptDynamicValueArray, TScriptDynamicArray)
public:
    explicit TScriptDynamicValueArray(TTypeSymbol* elementType);
    void Swap(int32_t i, int32_t j) override;

protected:
    ~TScriptDynamicValueArray() override = default;
};

// Elements of several cells (or none).
class TScriptDynamicDataArray final : public TScriptDynamicArray {
    ZOD_CLASS(TScriptDynamicDataArray, TScriptDynamicArray)
public:
    explicit TScriptDynamicDataArray(TTypeSymbol* elementType);
    void Swap(int32_t i, int32_t j) override;

protected:
    ~TScriptDynamicDataArray() override = default;
};

// An instance seen through one of the interfaces its class implements.
class TScriptInterface : public TScriptObj, public virtual IScriptObjInterface {
    ZOD_CLASS(TScriptInterface, TScriptObj)
public:
    // Registers with exec when given (casts make them without one).
    TScriptInterface(IScriptObj* instance, TzodProgramExecution* exec, const TResolvedInterface& resolved);

    TInterfaceSymbol* Typ = nullptr;
    TMethodSymbolArray VMT;
    TzodProgramExecution* ExecutionContext = nullptr;

    IScriptObj* Instance() const noexcept { return FInstance.get(); }

    // IScriptObjInterface
    IScriptObj* GetInstance() override { return FInstance.get(); }
    TInterfaceSymbol* GetInterfaceSym() override { return Typ; }
    TMethodSymbol* GetVMTMethod(int32_t index) override {
        return index >= 0 && size_t(index) < VMT.size() ? VMT[size_t(index)] : nullptr;
    }

    UnicodeString ToString() override;
    void SetExecutionContext(TzodProgramExecution* exec) override { ExecutionContext = exec; }
    // Dropping the data (end of a run) also drops the instance.
    void DetachData() override;

protected:
    ~TScriptInterface() override;

private:
    RefPtr<IScriptObj> FInstance;
};

// Host object of script exception instances: where the exception was raised.
class TzodExceptionContext : public TObject {
    ZOD_CLASS(TzodExceptionContext, TObject)
public:
    explicit TzodExceptionContext(TzodExprLocationArray callStack) : CallStack(std::move(callStack)) {}

    TzodExprLocationArray CallStack;

    // Drops the first n entries.
    void Skip(int32_t n);
    // Puts expr, run in prog, before the first (innermost) entry.
    void PushInnermost(TExprBase* expr, TzodProgram* prog) { CallStack.insert(CallStack.begin(), {expr, prog}); }
};

// The exception context of a script exception object, nil when none.
TzodExceptionContext* ExceptionContextOf(IScriptObj* obj) noexcept;

// ---------------------------------------------------------------------------
// Guardian: one process-wide thread that asks guarded executions to stop at
// their deadline.

class TzodGuardianThread;

// Registers exec with a deadline timeoutMilliseconds from now.
void GuardExecution(IzodProgramExecution* exec, int32_t timeoutMilliseconds);
// Removes exec; nothing when not registered or the thread is not running.
void LeaveGuarded(IzodProgramExecution* exec);
// Number of guarded executions (diagnostics and tests).
int32_t GuardedExecutionCount();

// Start-up of this unit: the guardian thread and the script object model
// (dynamic array factory, casts). Idempotent and thread-safe; runs on first
// use of an execution, and hosts may call it earlier.
void InitializeScriptObjects();
// Stops the guardian (normally at process exit).
void FinalizeScriptObjects();

} // namespace zod
