// The root of every expression node and the lists through which nodes hold
// their argument nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "zodBase.h"
#include "zodDataContext.h"
#include "zodErrors.h"
#include "zodSymbolsExecution.h"
#include "zodVariant.h"

namespace zod {

class TDataSymbol;
class TClassSymbol;
class TzodProgram;

// Script object views; their members belong to the script object model.
class TScriptObjInstance;
class IScriptObj : public virtual IDataContext {
public:
    IScriptObj() noexcept { FScriptObj = this; }
    IScriptObj(const IScriptObj&) noexcept : IScriptObj() {}
    IScriptObj& operator=(const IScriptObj&) noexcept { return *this; }

    IScriptObj* QueryScriptObj() noexcept override { return this; }
    // The plain instance behind this view (nil for other views), so field
    // access and the destroyed check skip the virtual calls.
    TScriptObjInstance* PlainInstance() const noexcept { return FPlainInstance; }
    virtual TClassSymbol* ClassSym() = 0;
    // The host object bound to the instance (not owned).
    virtual TObject* GetExternalObject() = 0;
    virtual void SetExternalObject(TObject* obj) = 0;
    virtual bool GetDestroyed() = 0;
    virtual void SetDestroyed(bool destroyed) = 0;

protected:
    TScriptObjInstance* FPlainInstance = nullptr; // not counted: the object itself
};
class TTypeSymbol;
class TInterfaceSymbol;
class TMethodSymbol;

// Stand-ins of script objects (tests) need not implement the members below:
// their defaults assert. The script object model overrides them all.
[[noreturn]] inline void NotAScriptObject() { AssertionFailure("not a script object", __FILE__, __LINE__); }

// A script interface reference: an instance seen through one interface.
class IScriptObjInterface : public virtual IDataContext {
public:
    IScriptObjInterface* QueryScriptObjInterface() noexcept override { return this; }
    virtual IScriptObj* GetInstance() { NotAScriptObject(); }
    virtual TInterfaceSymbol* GetInterfaceSym() { NotAScriptObject(); }
    // Implementing method of an interface method index, nil when outside.
    virtual TMethodSymbol* GetVMTMethod(int32_t /*index*/) { NotAScriptObject(); }
};

// A script dynamic array: ArrayLength elements of ElementSize cells each.
class TScriptDynamicArray;
class IScriptDynArray : public virtual IDataContext {
public:
    IScriptDynArray() noexcept { FDynArray = this; }
    IScriptDynArray(const IScriptDynArray&) noexcept : IScriptDynArray() {}
    IScriptDynArray& operator=(const IScriptDynArray&) noexcept { return *this; }

    IScriptDynArray* QueryScriptDynArray() noexcept override { return this; }
    // The array of the script object model behind this view (nil for
    // others), so element access reads its length and cells in place.
    TScriptDynamicArray* PlainArray() const noexcept { return FPlainArray; }
    virtual TTypeSymbol* GetElementType() { NotAScriptObject(); }
    virtual int32_t GetElementSize() { NotAScriptObject(); }
    virtual int32_t GetArrayLength() { NotAScriptObject(); }
    virtual void SetArrayLength(int32_t /*n*/) { NotAScriptObject(); }
    virtual void Insert(int32_t /*index*/) { NotAScriptObject(); }
    virtual void Delete(int32_t /*index*/, int32_t /*count*/) { NotAScriptObject(); }
    virtual void Reverse() { NotAScriptObject(); }
    virtual void Swap(int32_t /*i*/, int32_t /*j*/) { NotAScriptObject(); }
    // Becomes count elements of source from element index.
    virtual void Copy(IScriptDynArray* /*source*/, int32_t /*index*/, int32_t /*count*/) { NotAScriptObject(); }
    // Appends copies of the other's elements.
    virtual void Concat(IScriptDynArray* /*other*/) { NotAScriptObject(); }
    // Element index or -1, searching from fromIndex.
    virtual int32_t IndexOfData(const TData& /*item*/, int32_t /*fromIndex*/) { NotAScriptObject(); }
    virtual int32_t IndexOfValue(const Variant& /*item*/, int32_t /*fromIndex*/) { NotAScriptObject(); }
    virtual int32_t IndexOfString(const UnicodeString& /*item*/, int32_t /*fromIndex*/) { NotAScriptObject(); }
    virtual int32_t IndexOfInteger(int64_t /*item*/, int32_t /*fromIndex*/) { NotAScriptObject(); }
    virtual int32_t IndexOfFuncPtr(const Variant& /*item*/, int32_t /*fromIndex*/) { NotAScriptObject(); }
    // Natural order of elements i and j: -1, 0, 1.
    virtual int32_t CompareString(int32_t /*i*/, int32_t /*j*/) { NotAScriptObject(); }
    virtual int32_t CompareInteger(int32_t /*i*/, int32_t /*j*/) { NotAScriptObject(); }
    virtual int32_t CompareFloat(int32_t /*i*/, int32_t /*j*/) { NotAScriptObject(); }

protected:
    TScriptDynamicArray* FPlainArray = nullptr; // not counted: the object itself
};

// Static down-cast of a node reference, keeping the count.
template <class T, class U> RefPtr<T> RefCast(RefPtr<U>&& p) noexcept {
    return RefPtr<T>::Adopt(static_cast<T*>(p.detach()));
}
template <class T, class U> RefPtr<T> RefCast(const RefPtr<U>& p) noexcept {
    return RefPtr<T>::Share(static_cast<T*>(p.get()));
}

// Every node of an expression tree. A node owns its sub-expressions (it holds
// a reference to each) and releases them when destroyed.
class TExprBase : public TRefCountedObject {
    ZOD_CLASS(TExprBase, TRefCountedObject)
public:
    virtual TExprBase* GetSubExpr(int32_t) { return nullptr; }
    virtual int32_t GetSubExprCount() { return 0; }
    virtual bool IsConstant() { return false; }

    virtual void Eval(TzodExecution* exec, Variant& result) = 0;
    virtual int64_t EvalAsInteger(TzodExecution* exec) = 0;
    virtual bool EvalAsBoolean(TzodExecution* exec) = 0;
    virtual double EvalAsFloat(TzodExecution* exec) = 0;
    virtual void EvalAsString(TzodExecution* exec, UnicodeString& result) = 0;
    virtual void EvalAsVariant(TzodExecution* exec, Variant& result) = 0;
    virtual void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) = 0;
    virtual void EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) = 0;
    virtual void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) = 0;
    virtual void EvalNoResult(TzodExecution* exec);

    virtual void AssignValue(TzodExecution* exec, const Variant& value) = 0;
    virtual void AssignValueAsInteger(TzodExecution* exec, int64_t value) = 0;
    virtual void AssignValueAsBoolean(TzodExecution* exec, bool value) = 0;
    virtual void AssignValueAsFloat(TzodExecution* exec, double value) = 0;
    virtual void AssignValueAsString(TzodExecution* exec, const UnicodeString& value) = 0;
    virtual void AssignValueAsScriptObj(TzodExecution* exec, IScriptObj* value) = 0;
    virtual void AssignValueAsScriptDynArray(TzodExecution* exec, IScriptDynArray* value) = 0;

    virtual TScriptPos GetScriptPos() = 0;
    virtual UnicodeString ScriptLocation(TzodProgram* prog) = 0;
    virtual UnicodeString FuncSymQualifiedName() { return {}; }
    virtual bool ReferencesVariable(TDataSymbol* sym);

    TScriptPos ScriptPos() { return GetScriptPos(); }
    UnicodeString EvalAsStringValue(TzodExecution* exec) {
        UnicodeString s;
        EvalAsString(exec, s);
        return s;
    }
    Variant EvalValue(TzodExecution* exec) {
        Variant v;
        Eval(exec, v);
        return v;
    }

    int32_t IndexOfSubExpr(TExprBase* expr);
    // Walks the whole tree under expr (parents before children, siblings in
    // index order pushed then popped); true when the callback set abort.
    using TExprBaseEnumeratorProc = std::function<void(TExprBase* parent, TExprBase* expr, bool& abort)>;
    static bool EnumerateSubExprsRecursive(TExprBase* expr, const TExprBaseEnumeratorProc& callback);
    bool EnumerateSubExprsRecursive(const TExprBaseEnumeratorProc& callback) {
        return EnumerateSubExprsRecursive(this, callback);
    }

    // Attach the node's position and the execution's call stack, then raise.
    template <class E, std::enable_if_t<std::is_base_of_v<Exception, E>, int> = 0>
    [[noreturn]] void RaiseNodeError(TzodExecution* exec, E error) {
        error.ErrorPos = GetScriptPos();
        error.ErrorCallStack = exec->GetCallStack();
        throw error;
    }
    [[noreturn]] void RaiseNodeError(TzodExecution* exec, const UnicodeString& message) {
        RaiseNodeError(exec, EScriptError(message));
    }
    // Inside a handler: wraps the exception being handled in an EScriptError
    // carrying its class name.
    [[noreturn]] void RaiseNodeErrorFromCurrent(TzodExecution* exec);
    [[noreturn]] void RaiseNotInstantiated(TzodExecution* exec);
    // A concatenation result of this length: beyond the string length limit
    // it is the script error of the string functions.
    void CheckConcatLength(TzodExecution* exec, int64_t length) {
        if (length > cMaxStringLength) RaiseStringLengthError(exec, length);
    }
    [[noreturn]] void RaiseStringLengthError(TzodExecution* exec, int64_t length);
    [[noreturn]] void RaiseAlreadyDestroyed(TzodExecution* exec);

protected:
    ~TExprBase() override = default;
};

// Nodes held by reference: one node sits in place, more use an array. The
// list does not release on its own: Clean does.
class TExprNodeList {
public:
    TExprNodeList() = default;
    TExprNodeList(const TExprNodeList&) = default;
    TExprNodeList& operator=(const TExprNodeList&) = default;

    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    TExprBase* operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
    TExprBase* GetExpr(int32_t i) const { return items_[static_cast<size_t>(i)]; }
    // Takes over the caller's reference.
    void Add(TExprBase* expr) { items_.push_back(expr); }
    void Insert0(TExprBase* expr) { items_.insert(items_.begin(), expr); }
    // Replaces the reference; the replaced node is not released.
    void SetExpr(int32_t i, TExprBase* expr) { items_[static_cast<size_t>(i)] = expr; }
    void Delete(int32_t i) { items_.erase(items_.begin() + i); }
    // Releases every node, then empties.
    void Clean() noexcept;
    // Empties without releasing.
    void Clear() noexcept { items_.clear(); }
    // Shares the other list's nodes (no references added).
    void Assign(const TExprNodeList& other) { items_ = other.items_; }
    void Swap(TExprNodeList& other) noexcept { items_.swap(other.items_); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<TExprBase*> items_;
};

// What host functions and connector fast calls receive to evaluate their
// argument nodes on demand.
struct TExprBaseListExec {
    const TExprNodeList* List = nullptr;
    void* Reserved = nullptr;
    TzodExecution* Execution = nullptr;

    int32_t Count() const noexcept { return List ? List->Count() : 0; }
    TExprBase* ExprBase(int32_t i) const { return (*List)[i]; }
    Variant AsVariant(int32_t i) const { return ExprBase(i)->EvalValue(Execution); }
    int64_t GetAsInteger(int32_t i) const { return ExprBase(i)->EvalAsInteger(Execution); }
    UnicodeString GetAsString(int32_t i) const { return ExprBase(i)->EvalAsStringValue(Execution); }
    void AsInteger(int32_t i, int64_t v) const { ExprBase(i)->AssignValueAsInteger(Execution, v); }
    void AsString(int32_t i, const UnicodeString& v) const { ExprBase(i)->AssignValueAsString(Execution, v); }
};

// Nodes ordered by address (for sets of nodes the compiler collects).
class TSortedExprBaseList {
public:
    bool Add(TExprBase* expr); // false when present
    bool Contains(TExprBase* expr) const;
    bool Remove(TExprBase* expr);
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    TExprBase* operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }

private:
    std::vector<TExprBase*> items_;
};

} // namespace zod
