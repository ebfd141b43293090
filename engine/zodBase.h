// Object model shared by every engine class: class identity (exact class,
// is-a, class name), intrusive reference counting, interfaces and the
// exception base.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "zodString.h"

namespace zod {

// ---------------------------------------------------------------------------
// Class identity. Every class that takes part declares ZOD_CLASS(Name, Parent)
// in its body; the optimiser and the code generator rely on exact classes, so
// a class that forgets it silently answers as its parent.

struct TClassInfo {
    const char* name;
    const TClassInfo* parent;

    constexpr bool InheritsFrom(const TClassInfo* other) const noexcept {
        for (const TClassInfo* c = this; c; c = c->parent)
            if (c == other) return true;
        return false;
    }
};

using TClass = const TClassInfo*;

class TObject {
public:
    static constexpr TClassInfo classInfo{"TObject", nullptr};
    static constexpr TClass StaticClass() noexcept { return &classInfo; }

    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;

    virtual TClass ClassType() const noexcept { return &classInfo; }
    const char* ClassName() const noexcept { return ClassType()->name; }

    // Exact-class test: the object's class is T itself, not a descendant.
    template <class T> bool IsExactly() const noexcept { return ClassType() == T::StaticClass(); }
    // Is-a test: T or a descendant of T.
    template <class T> bool Is() const noexcept { return ClassType()->InheritsFrom(T::StaticClass()); }
    bool InheritsFrom(TClass c) const noexcept { return ClassType()->InheritsFrom(c); }
};

#define ZOD_CLASS(Name, Parent)                                                             \
public:                                                                                     \
    static constexpr ::zod::TClassInfo classInfo{#Name, &Parent::classInfo};                \
    static constexpr ::zod::TClass StaticClass() noexcept { return &classInfo; }            \
    ::zod::TClass ClassType() const noexcept override { return &classInfo; }                \
                                                                                            \
private:

// Null-safe is-a test.
template <class T, class U> bool Is(const U* o) noexcept { return o && o->template Is<T>(); }
// Checked down-cast: null when o is not a T.
template <class T, class U> T* As(U* o) noexcept { return Is<T>(o) ? static_cast<T*>(o) : nullptr; }
template <class T, class U> const T* As(const U* o) noexcept { return Is<T>(o) ? static_cast<const T*>(o) : nullptr; }

// ---------------------------------------------------------------------------
// Reference counting. The count is the number of holders besides the first:
// a new object has one implicit holder and count 0; the release that finds 0
// destroys it. The test and the decrement are one atomic step, so concurrent
// releases can neither both destroy nor both skip destruction.
//
// An object that only ever lives on one thread at a time (the data a script
// run makes, which no other thread reaches while the run is going on) is
// confined: its count changes with plain loads and stores, which cost a
// fraction of a locked read-modify-write. Handing such an object to another
// thread while its own thread may still touch it needs ShareAcrossThreads
// first, on the thread that holds it.

// Small blocks of one size class, kept on a free list of the thread that
// freed them. Scripts allocate and drop objects, cells and contexts by the
// million; glibc's slow path for blocks past its fast bins dominated such
// runs. Blocks are plain heap memory, so one freed on another thread than
// the one that made it is fine. Programs linked with mimalloc keep no lists.
void* SmallBlockAlloc(size_t size);
void SmallBlockFree(void* p, size_t size) noexcept;

// std::allocator over the small block lists (for cell arrays).
template <class T> struct TSmallBlockAllocator {
    using value_type = T;
    TSmallBlockAllocator() noexcept = default;
    template <class U> TSmallBlockAllocator(const TSmallBlockAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(SmallBlockAlloc(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { SmallBlockFree(p, n * sizeof(T)); }
    template <class U> bool operator==(const TSmallBlockAllocator<U>&) const noexcept { return true; }
};

class TRefCountedObject : public TObject {
    ZOD_CLASS(TRefCountedObject, TObject)
public:
    static void* operator new(size_t size) { return SmallBlockAlloc(size); }
    static void operator delete(void* p, size_t size) noexcept { SmallBlockFree(p, size); }

    TRefCountedObject() = default;
    TRefCountedObject(const TRefCountedObject&) : TObject() {}
    TRefCountedObject& operator=(const TRefCountedObject&) { return *this; }

    int32_t IncRefCount() noexcept {
        if (confined_) {
            int32_t n = refCount_.load(std::memory_order_relaxed) + 1;
            refCount_.store(n, std::memory_order_relaxed);
            return n;
        }
        return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    // IncRefCount where the caller wants it inline.
    [[gnu::always_inline]] void IncRefInline() noexcept {
        if (confined_) refCount_.store(refCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        else refCount_.fetch_add(1, std::memory_order_relaxed);
    }
    // Returns the new count; 0 when the object was destroyed.
    int32_t DecRefCount() noexcept {
        int32_t prev;
        if (confined_) {
            prev = refCount_.load(std::memory_order_relaxed);
            refCount_.store(prev - 1, std::memory_order_relaxed);
        } else {
            prev = refCount_.fetch_sub(1, std::memory_order_acq_rel);
        }
        if (prev == 0) {
            delete this;
            return 0;
        }
        return prev - 1;
    }
    // Drops one of several holders of a confined object, inline: false, and
    // nothing done, for the last holder or an object shared across threads
    // (DecRefCount then does the work).
    [[gnu::always_inline]] bool DropShared() noexcept {
        if (!confined_) return false;
        int32_t n = refCount_.load(std::memory_order_relaxed);
        if (n == 0) return false;
        refCount_.store(n - 1, std::memory_order_relaxed);
        return true;
    }
    int32_t GetRefCount() const noexcept { return refCount_.load(std::memory_order_acquire); }
    // Null-safe release.
    static void Free(TRefCountedObject* o) noexcept {
        if (o) o->DecRefCount();
    }

    // See above: confined counts are not atomic.
    void ConfineToThread() noexcept { confined_ = true; }
    void ShareAcrossThreads() noexcept { confined_ = false; }
    bool ThreadConfined() const noexcept { return confined_; }

protected:
    ~TRefCountedObject() override = default;
    // A count as a new object has, for objects reused after their last
    // release.
    void ResetRefCount() noexcept { refCount_.store(0, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> refCount_{0};
    bool confined_ = false;
};

class IDataContext;
class IScriptObj;
class IScriptObjInterface;
class IScriptDynArray;
class ICallable;

// Interfaces of the engine (I...) are abstract classes deriving virtually
// from IInterface, so an object implementing several shares one count.
class IInterface {
public:
    IInterface() noexcept = default;
    // FCounted names the object itself, never the source's.
    IInterface(const IInterface&) noexcept {}
    IInterface& operator=(const IInterface&) noexcept { return *this; }

    virtual int32_t _AddRef() noexcept = 0;
    virtual int32_t _Release() noexcept = 0;

    // The interfaces the interpreter asks of a cell or a body on nearly every
    // access, answered by a virtual call instead of a dynamic_cast through
    // the virtual bases: each is overridden by that interface only, so the
    // answer is the one dynamic_cast would give. Use InterfaceCast.
    virtual IDataContext* QueryDataContext() noexcept { return nullptr; }
    virtual IScriptObj* QueryScriptObj() noexcept { return nullptr; }
    virtual IScriptObjInterface* QueryScriptObjInterface() noexcept { return nullptr; }
    virtual IScriptDynArray* QueryScriptDynArray() noexcept { return nullptr; }
    virtual ICallable* QueryCallable() noexcept { return nullptr; }

    // Every holder of an interface adds and releases through these. An
    // implementation whose count is its own object's plain count names that
    // object in FCounted, so the count changes inline rather than through a
    // virtual call and the thunk of the virtual base.
    int32_t AddRef() noexcept { return FCounted ? FCounted->IncRefCount() : _AddRef(); }
    int32_t Release() noexcept { return FCounted ? FCounted->DecRefCount() : _Release(); }
    // AddRef without the call, for the copies of object references on the
    // call and field paths.
    [[gnu::always_inline]] void AddRefInline() noexcept {
        if (FCounted) FCounted->IncRefInline();
        else _AddRef();
    }
    // Release where it leaves the object alive and runs nothing: false, and
    // nothing done, when Release is needed.
    [[gnu::always_inline]] bool ReleaseShared() noexcept { return FCounted && FCounted->DropShared(); }
    // What QueryScriptObj, QueryDataContext and QueryScriptDynArray answer,
    // without the call.
    IScriptObj* ScriptObjView() const noexcept { return FScriptObj; }
    IDataContext* DataContextView() const noexcept { return FDataContext; }
    IScriptDynArray* DynArrayView() const noexcept { return FDynArray; }

protected:
    virtual ~IInterface() = default;

    TRefCountedObject* FCounted = nullptr; // not counted: the object itself
    // Set by the views themselves, so the queries that every field access,
    // method call, by-reference parameter and array element makes read them
    // instead of a call.
    IScriptObj* FScriptObj = nullptr;
    IDataContext* FDataContext = nullptr;
    IScriptDynArray* FDynArray = nullptr;
};

class IGetSelf : public virtual IInterface {
public:
    virtual TObject* GetSelf() noexcept = 0;
    virtual UnicodeString ToString() = 0;
};

// Interfaced object whose interface count is the object's own count.
class TInterfacedSelfObject : public TRefCountedObject, public virtual IGetSelf {
    ZOD_CLASS(TInterfacedSelfObject, TRefCountedObject)
public:
    // A copy counts through the virtual calls (IInterface does not copy
    // FCounted), which is right if slower.
    TInterfacedSelfObject() noexcept { FCounted = this; }

    int32_t _AddRef() noexcept override { return IncRefCount(); }
    int32_t _Release() noexcept override { return DecRefCount(); }
    TObject* GetSelf() noexcept override { return this; }
    UnicodeString ToString() override { return UnicodeString(ClassName()); }

protected:
    ~TInterfacedSelfObject() override = default;
};

// Interface query: the interface of an object or of another interface
// (null when it does not implement it); the interpreter's own interfaces go
// through their query methods.
template <class I, class U> I* InterfaceCast(U* p) noexcept {
    if (!p) return nullptr;
    if constexpr (std::is_convertible_v<U*, IInterface*>) {
        IInterface* i = p;
        if constexpr (std::is_same_v<I, IDataContext>) return i->DataContextView();
        else if constexpr (std::is_same_v<I, IScriptObj>) return i->ScriptObjView();
        else if constexpr (std::is_same_v<I, IScriptObjInterface>) return i->QueryScriptObjInterface();
        else if constexpr (std::is_same_v<I, IScriptDynArray>) return i->DynArrayView();
        else if constexpr (std::is_same_v<I, ICallable>) return i->QueryCallable();
        else return dynamic_cast<I*>(p);
    } else {
        return dynamic_cast<I*>(p);
    }
}
template <class I, class U> I* Supports(U* p) noexcept { return InterfaceCast<I>(p); }

// ---------------------------------------------------------------------------
// RefPtr: intrusive smart pointer for TRefCountedObject descendants and for
// interfaces.

namespace detail {
template <class T> inline void refAdd(T* p) noexcept {
    if constexpr (std::is_base_of_v<TRefCountedObject, T>) p->IncRefCount();
    else static_cast<IInterface*>(p)->AddRef();
}
template <class T> inline void refRelease(T* p) noexcept {
    if constexpr (std::is_base_of_v<TRefCountedObject, T>) p->DecRefCount();
    else static_cast<IInterface*>(p)->Release();
}
} // namespace detail

template <class T>
class RefPtr {
public:
    RefPtr() noexcept = default;
    RefPtr(std::nullptr_t) noexcept {}
    RefPtr(const RefPtr& o) noexcept : p_(o.p_) { if (p_) detail::refAdd(p_); }
    RefPtr(RefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RefPtr(const RefPtr<U>& o) noexcept : p_(o.get()) { if (p_) detail::refAdd(p_); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RefPtr(RefPtr<U>&& o) noexcept : p_(o.detach()) {}
    ~RefPtr() { if (p_) detail::refRelease(p_); }

    // Takes over the implicit first reference of a new object.
    static RefPtr Adopt(T* p) noexcept { RefPtr r; r.p_ = p; return r; }
    // Adds a reference to an object someone else holds.
    static RefPtr Share(T* p) noexcept { RefPtr r; r.p_ = p; if (p) detail::refAdd(p); return r; }

    RefPtr& operator=(const RefPtr& o) noexcept {
        if (o.p_) detail::refAdd(o.p_);
        T* old = p_;
        p_ = o.p_;
        if (old) detail::refRelease(old);
        return *this;
    }
    RefPtr& operator=(RefPtr&& o) noexcept {
        if (this != &o) {
            T* old = p_;
            p_ = o.p_;
            o.p_ = nullptr;
            if (old) detail::refRelease(old);
        }
        return *this;
    }
    RefPtr& operator=(std::nullptr_t) noexcept { reset(); return *this; }

    void reset() noexcept {
        T* old = p_;
        p_ = nullptr;
        if (old) detail::refRelease(old);
    }
    // Gives up the reference without releasing it.
    T* detach() noexcept { T* p = p_; p_ = nullptr; return p; }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    friend bool operator==(const RefPtr& a, const RefPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const RefPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

template <class T, class... Args> RefPtr<T> MakeRef(Args&&... args) {
    return RefPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// ---------------------------------------------------------------------------
// Exceptions: host failures. Script problems are messages, never exceptions.

class Exception : public TObject, public std::exception {
    ZOD_CLASS(Exception, TObject)
public:
    explicit Exception(UnicodeString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const UnicodeString& Message() const noexcept { return message_; }
    void SetMessage(UnicodeString m) { message_ = std::move(m); utf8_ = message_.toUtf8(); }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    UnicodeString message_;
    std::string utf8_;
};

#define ZOD_EXCEPTION(Name, Parent)           \
    class Name : public Parent {              \
        ZOD_CLASS(Name, Parent)               \
    public:                                   \
        using Parent::Parent;                 \
    }

ZOD_EXCEPTION(EAbort, Exception);
ZOD_EXCEPTION(EConvertError, Exception);
ZOD_EXCEPTION(EAssertionFailed, Exception);
ZOD_EXCEPTION(EStreamError, Exception);
ZOD_EXCEPTION(EFileStreamError, EStreamError);
ZOD_EXCEPTION(EFOpenError, EFileStreamError);
ZOD_EXCEPTION(EFCreateError, EFileStreamError);
ZOD_EXCEPTION(EReadError, EStreamError);
ZOD_EXCEPTION(EWriteError, EStreamError);
ZOD_EXCEPTION(EListError, Exception);
ZOD_EXCEPTION(EIntError, Exception);
ZOD_EXCEPTION(EDivByZero, EIntError);
ZOD_EXCEPTION(EIntOverflow, EIntError);
ZOD_EXCEPTION(EMathError, Exception);

// Longest text a script can build (UTF-16 units): concatenation and the
// string functions refuse more.
inline constexpr int64_t cMaxStringLength = int64_t(1) << 28;
// A text the script asks for would exceed cMaxStringLength.
ZOD_EXCEPTION(EStringLengthError, Exception);
// Raises EStringLengthError when length is beyond cMaxStringLength.
void CheckStringLength(int64_t length);

// Operating-system failure with its errno.
class EOSError : public Exception {
    ZOD_CLASS(EOSError, Exception)
public:
    EOSError(UnicodeString message, int errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
    int ErrorCode() const noexcept { return errorCode_; }
    // Raises the error of errno (or the given code) with the system's message.
    [[noreturn]] static void RaiseLastOSError(int errorCode = -1, const UnicodeString& context = {});

private:
    int errorCode_;
};

// Misuse of the engine by its own or host code. Always checked: it throws.
[[noreturn]] void AssertionFailure(const char* expr, const char* file, int line);

} // namespace zod

#define ZOD_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : ::zod::AssertionFailure(#cond, __FILE__, __LINE__))
