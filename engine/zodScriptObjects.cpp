/*
 * Implements the run-time objects behind script classes, interfaces and dynamic arrays. Create
 * puts an instance and its field cells in one block, or reuses a parked one, and Init fills the
 * cells from the class's template. When the last reference goes, operator delete runs Teardown
 * (script destructor, unlinking, host handler, cells) and then parks or frees the block.
 * Operations that need a real cell array first call MoveCellsOut, after which the fields live in
 * shared data. Dynamic arrays keep their elements in one flat run of cells, ElementSize per
 * element, with ArrayLength kept in step.
 */
#include "zodScriptObjects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "zodCellReads.h"
#include "zodConvExprs.h"

namespace zod {

// ---------------------------------------------------------------------------
// Host destroy handlers

namespace {

// The handlers registered per class; lock must be held for each access to map.
struct DestroyHandlers {
    std::mutex lock;
    std::unordered_map<const TClassSymbol*, TObjectDestroyEvent> map;
};

DestroyHandlers& destroyHandlers() {
    // Built on first use, so registration works however early in start-up it happens.
    static DestroyHandlers h;
    return h;
}

// How many classes have a handler: lets instance creation skip the lock (and
// the function-local static) while none has one.
std::atomic<size_t> gDestroyHandlerCount{0};

// The acquire load pairs with the release stores that the set and clear functions make while
// holding the lock.
bool HasDestroyHandlers() noexcept { return gDestroyHandlerCount.load(std::memory_order_acquire) != 0; }

// The handler of the nearest class up from cls that has one.
TObjectDestroyEvent NearestDestroyHandler(const TClassSymbol* cls) {
    DestroyHandlers& h = destroyHandlers();
    if (!HasDestroyHandlers()) return {};
    std::lock_guard<std::mutex> guard(h.lock);
    // An entry with an empty handler does not end the search: if TChild has an empty one and its
    // parent TBase a real one, the one of TBase is returned. It is returned as a copy, so it can
    // be called without the lock.
    for (const TClassSymbol* c = cls; c; c = c->ParentClass()) {
        auto it = h.map.find(c);
        if (it != h.map.end() && it->second) return it->second;
    }
    return {};
}

std::atomic<TDestructorCallFactory> gDestructorCallFactory{nullptr};

} // namespace

void SetDestructorCallFactory(TDestructorCallFactory factory) noexcept {
    gDestructorCallFactory.store(factory, std::memory_order_release);
}

TDestructorCallFactory DestructorCallFactory() noexcept {
    return gDestructorCallFactory.load(std::memory_order_acquire);
}

TMethodSymbol* RootDestroyMethod(TClassSymbol* cls) {
    TClassSymbol* root = cls;
    TClassSymbol* tobject = nullptr;
    // The whole chain is walked, so the topmost class named TObject wins; without one, the root of
    // the chain is taken. Only that class's own members are then searched for Destroy.
    for (TClassSymbol* c = cls; c; c = c->ParentClass()) {
        root = c;
        if (FastSameText(c->Name, u"TObject")) tobject = c;
    }
    TClassSymbol* owner = tobject ? tobject : root;
    if (!owner || !owner->Members) return nullptr;
    return As<TMethodSymbol>(owner->Members->FindLocal(u"Destroy"));
}

void SetObjectDestroyHandler(const TClassSymbol* cls, TObjectDestroyEvent handler) {
    DestroyHandlers& h = destroyHandlers();
    std::lock_guard<std::mutex> guard(h.lock);
    // Instances take their handler when they are made, so existing ones keep what they have and
    // only later ones see this change.
    h.map[cls] = std::move(handler);
    gDestroyHandlerCount.store(h.map.size(), std::memory_order_release);
}

void ClearObjectDestroyHandler(const TClassSymbol* cls) {
    DestroyHandlers& h = destroyHandlers();
    std::lock_guard<std::mutex> guard(h.lock);
    // Clearing a class that has no handler changes nothing. The count is taken from the map rather
    // than decremented, so it stays right in that case too.
    h.map.erase(cls);
    gDestroyHandlerCount.store(h.map.size(), std::memory_order_release);
}

TObjectDestroyEvent ObjectDestroyHandler(const TClassSymbol* cls) {
    DestroyHandlers& h = destroyHandlers();
    std::lock_guard<std::mutex> guard(h.lock);
    // Looks at cls alone; the search through parent classes belongs to NearestDestroyHandler.
    auto it = h.map.find(cls);
    return it == h.map.end() ? TObjectDestroyEvent{} : it->second;
}

// ---------------------------------------------------------------------------
// Instances

namespace {

// Every field of cls initialised in data, as its type or its default says.
void InitFields(TClassSymbol* cls, TData& data) {
    for (TFieldSymbol* f = cls->FirstField(); f; f = f->NextField) {
        // Fields without a type or a place in the instance have no cells to fill.
        if (!f->Typ || f->Offset < 0) continue;
        int32_t n = f->Typ->Size;
        ZOD_ASSERT(n >= 0 && size_t(f->Offset) + size_t(n) <= data.size());
        if (!f->DefaultValue.empty()) {
            // A default value must cover all cells of its type, since the loop below copies n of
            // them.
            ZOD_ASSERT(f->DefaultValue.size() >= size_t(n));
            for (int32_t i = 0; i < n; ++i) data[size_t(f->Offset + i)] = f->DefaultValue[size_t(i)];
        } else if (n > 0) {
            f->Typ->InitData(data, f->Offset);
        }
    }
}

// The template of cls, made on its first instance.
const TInstanceTemplate* MakeInstanceTemplate(TClassSymbol* cls, const TTypeSymbol* exceptionType) {
    if (const TInstanceTemplate* t = cls->InstanceTemplate()) return t;
    auto made = std::make_unique<TInstanceTemplate>();
    made->Cells.resize(size_t(std::max<int32_t>(cls->InstanceCells, 0)));
    InitFields(cls, made->Cells);
    // Kind says how Init may copy the template. Numbers alone leave it ckRaw, a non-empty text
    // makes it ckCells, and any other reference makes it ckFields and ends the scan. A dynamic
    // array field is such a case: copying its cell would make all instances share one array.
    made->Kind = TInstanceTemplate::ckRaw;
    for (const Variant& c : made->Cells) {
        if (!c.HoldsReference() || (c.IsString() && c.AsStringUnchecked().empty())) continue;
        if (c.IsString()) {
            made->Kind = TInstanceTemplate::ckCells;
            continue;
        }
        made->Kind = TInstanceTemplate::ckFields;
        break;
    }
    made->ExceptionType = exceptionType;
    // The answer is stored with the exception type it was worked out for, so Init can tell whether
    // it applies to its own program.
    made->IsException = exceptionType && cls->IsOfType(exceptionType);
    return cls->PublishInstanceTemplate(std::move(made));
}

} // namespace

// ---------------------------------------------------------------------------
// Parked instances: an instance whose last reference went is kept, torn down
// but still constructed, for the next instance of the same size on the same
// thread, which then skips the constructors and destructors of its bases.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool cParkInstances = false; // keep use-after-free visible
#else
constexpr bool cParkInstances = true;
#endif
// Larger instances go straight to the block allocator. The lists are indexed by cell count, 0 to
// 16, hence the + 1 in their sizes.
constexpr int32_t cParkMaxCells = 16;
// Per size: bounds what a thread keeps after a peak.
constexpr int32_t cParkMaxPerSize = 4096;

// Trivially destructible, so it stays usable while thread-local destructors
// run; Dead sends instances released after the reaper to the heap.
struct TParkedInstances {
    // One chain per cell count, linked through NextObject; the last instance parked is the first
    // one reused. Being per thread, the chains need no lock.
    TScriptObjInstance* Heads[cParkMaxCells + 1];
    int32_t Counts[cParkMaxCells + 1];
    bool Registered;
    bool Dead;
};

thread_local TParkedInstances tParked;

// Gives the thread's parked instances back when the thread ends, which the trivially destructible
// TParkedInstances cannot do itself.
struct TParkedReaper {
    ~TParkedReaper() { TScriptObjInstance::ReleaseParked(); }
};

thread_local TParkedReaper tParkedReaper;

} // namespace

void TScriptObjInstance::ReleaseParked() noexcept {
    TParkedInstances& l = tParked;
    // Set before the chains are emptied, so an instance released from here on is freed instead of
    // joining a chain again.
    l.Dead = true;
    for (int32_t n = 0; n <= cParkMaxCells; ++n) {
        while (TScriptObjInstance* p = l.Heads[n]) {
            // The instance leaves the chain before its destructor runs, and its block size is read
            // first because the object is gone when SmallBlockFree needs it.
            l.Heads[n] = static_cast<TScriptObjInstance*>(p->NextObject);
            p->NextObject = nullptr;
            size_t bytes = p->FBlockBytes;
            p->~TScriptObjInstance();
            SmallBlockFree(p, bytes);
        }
        l.Counts[n] = 0;
    }
}

RefPtr<TScriptObjInstance> TScriptObjInstance::Create(TClassSymbol* cls, TzodProgramExecution* exec) {
    // Without a class the instance has no cells.
    int32_t cells = cls ? std::max<int32_t>(cls->InstanceCells, 0) : 0;
    if (cParkInstances && cells <= cParkMaxCells) {
        TParkedInstances& l = tParked;
        // Only an exact match in cell count is reused, so the block already has the right size and
        // Init just fills it.
        if (TScriptObjInstance* p = l.Heads[cells]) {
            l.Heads[cells] = static_cast<TScriptObjInstance*>(p->NextObject);
            --l.Counts[cells];
            p->NextObject = nullptr;
            return Initialized(p, cls, exec, cells);
        }
    }
    // The cells follow the object in the same block: a class with 3 cells takes
    // sizeof(TScriptObjInstance) + 3 * sizeof(Variant) bytes.
    size_t bytes = sizeof(TScriptObjInstance) + size_t(cells) * sizeof(Variant);
    // FBlockBytes keeps the size in 32 bits, and operator delete depends on it.
    ZOD_ASSERT(bytes <= UINT32_MAX);
    void* block = SmallBlockAlloc(bytes);
    TScriptObjInstance* p;
    try {
        // If the constructor throws there is no object for operator delete to handle, so the raw
        // block is returned here.
        p = ::new (block) TScriptObjInstance(bytes);
    } catch (...) {
        SmallBlockFree(block, bytes);
        throw;
    }
    return Initialized(p, cls, exec, cells);
}

RefPtr<TScriptObjInstance> TScriptObjInstance::Initialized(TScriptObjInstance* p, TClassSymbol* cls,
                                                           TzodProgramExecution* exec, int32_t cells) {
    // The reference is held before Init runs, so a failing Init releases the instance through the
    // usual path.
    RefPtr<TScriptObjInstance> made = RefPtr<TScriptObjInstance>::Adopt(p);
    try {
        p->Init(cls, exec, cells);
    } catch (...) {
        // Never made: its release only unlinks it and empties its cells.
        p->Destroyed = true;
        throw;
    }
    return made;
}

void TScriptObjInstance::operator delete(TScriptObjInstance* p, std::destroying_delete_t) noexcept {
    // A destroying delete gets the object still alive, and no destructor runs unless this function
    // calls it. That is what makes parking possible.
    size_t bytes = p->FBlockBytes;
    p->Teardown();
    // Worked out from the block size because Teardown has set FInlineCount to 0 by now.
    int32_t cells = static_cast<int32_t>((bytes - sizeof(TScriptObjInstance)) / sizeof(Variant));
    // Only what Init sets anew: no cells moved out, no owned host object.
    if (cParkInstances && cells <= cParkMaxCells && !p->Data && !p->FOwnedHostObject && !p->OnObjectDestroy) {
        TParkedInstances& l = tParked;
        // Past the per-size limit, or once the thread's chains were released, the block is really
        // freed.
        if (!l.Dead && l.Counts[cells] < cParkMaxPerSize) {
            if (!l.Registered) {
                l.Registered = true;
                (void)&tParkedReaper; // registers the destructor that gives them back
            }
            p->NextObject = l.Heads[cells];
            l.Heads[cells] = p;
            ++l.Counts[cells];
            return;
        }
    }
    // The destructor calls Teardown again, which finds nothing left to do.
    p->~TScriptObjInstance();
    SmallBlockFree(p, bytes);
}

TScriptObjInstance::TScriptObjInstance(size_t blockBytes) : FClassSym(nullptr), FBlockBytes(static_cast<uint32_t>(blockBytes)) {
    FPlainInstance = this;
    // Its cells are not where a plain context's are.
    FPlainContext = nullptr;
}

void TScriptObjInstance::Init(TClassSymbol* cls, TzodProgramExecution* exec, int32_t cells) {
    // What a new instance starts from (a parked one has been torn down).
    ResetRefCount();
    // Everything a former life of a parked instance may have left has to be set again here; the
    // constructor does not run for a reused block.
    FClassSym = cls;
    HostObject = nullptr;
    Destroyed = false;
    FStartAddr = 0;
    if (exec) {
        // Until its run ends (ReleaseObjects), only the run's thread reaches
        // it. Its program has started the object model.
        ConfineToThread();
        ExecutionContext = exec;
        exec->LinkScriptObj(this);
    } else {
        ShareAcrossThreads();
        ExecutionContext = nullptr;
        InitializeScriptObjects();
    }
    if (!cls) return;
    // Without an execution or program there is no exception type, and the instance never gets an
    // exception context.
    const TTypeSymbol* exceptionType = exec && exec->Program() ? exec->Program()->TypException : nullptr;
    const TInstanceTemplate* tpl = cls->InstanceTemplate();
    if (!tpl) [[unlikely]] tpl = MakeInstanceTemplate(cls, exceptionType);
    int32_t n = cells;
    // The cells lie directly behind the object, where Create reserved room for them.
    auto* first = reinterpret_cast<Variant*>(reinterpret_cast<char*>(this) + sizeof(TScriptObjInstance));
    FFieldCells = n > 0 ? first : nullptr;
    FInlineCount = n;
    // The template is copied only while its cell count matches this block and no cell needs a
    // value of its own.
    if (tpl->Cells.size() == size_t(n) && tpl->Kind != TInstanceTemplate::ckFields) {
        // Copies of the template's cells: texts counted, anything else as is.
        const Variant* from = tpl->Cells.data();
        for (int32_t i = 0; i < n; ++i) ::new (first + i) Variant(from[i]);
    } else {
        // A class whose fields changed since its template (a compile still
        // going on), or whose fields have values of their own, initialises
        // them one by one.
        for (int32_t i = 0; i < n; ++i) ::new (first + i) Variant();
        // The fields are built in a separate array because InitFields works on a TData. The
        // block's cells were made empty first, so if InitFields throws, Teardown still finds valid
        // cells to clear.
        TData init(static_cast<size_t>(n));
        InitFields(cls, init);
        if (n > 0) std::memcpy(static_cast<void*>(FFieldCells), init.data(), size_t(n) * sizeof(Variant));
        // Moved as raw memory: the array's cells are forgotten, not released.
        for (Variant& c : init) ::new (&c) Variant();
    }
    // The handler is looked up once, here, and kept with the instance.
    if (HasDestroyHandlers()) OnObjectDestroy = NearestDestroyHandler(cls);
    // Script exceptions remember where they were made (their stack trace).
    bool isException = exceptionType && (tpl->ExceptionType == exceptionType ? tpl->IsException
                                                                              : cls->IsOfType(exceptionType));
    // isException implies an exception type, which in turn implies exec, so exec is not null here.
    if (isException) SetOwnedHostObject(std::make_unique<TzodExceptionContext>(exec->GetCallStack()));
}

TScriptObjInstance::~TScriptObjInstance() { Teardown(); }

// Runs once for an instance: the state it leaves (destroyed, unlinked, cells
// empty) makes a second run do nothing.
void TScriptObjInstance::Teardown() noexcept {
    // The script destructor needs an execution to run in and a class to find it by, and must not
    // run for an object already marked destroyed.
    if (ExecutionContext && !Destroyed && FClassSym) {
        TzodMainProgram* prog = ExecutionContext->Program();
        // The program's own TObject supplies the root Destroy for classes derived from it; other
        // chains are searched by name.
        TMethodSymbol* rootDestroy = prog->TObjectDestroyMeth && FClassSym->IsOfType(prog->TypTObject)
                                         ? prog->TObjectDestroyMeth
                                         : RootDestroyMethod(FClassSym);
        // The root method's slot in this class's table holds the most derived override. The index
        // is checked against the table's length, and a slot outside it means no destructor.
        TMethodSymbol* destroy = rootDestroy && rootDestroy->VMTIndex >= 0 &&
                                         rootDestroy->VMTIndex < FClassSym->VMTCount()
                                     ? FClassSym->VMTMethod(rootDestroy->VMTIndex)
                                     : nullptr;
        // If the class does not override Destroy, the slot still holds the root method, and the
        // instance is only marked instead of running it.
        if (!destroy || destroy == rootDestroy) {
            Destroyed = true;
        } else {
            // The wrapper shares the cells but not the count: the script
            // destructor cannot bring this object back.
            auto wrapper = MakeRef<TScriptObjectWrapper>(this);
            // Making the wrapper called SharedData, which moved the cells out of the block. Data
            // is therefore set, and operator delete will free this instance instead of parking it.
            ExecutionContext->DestroyScriptObj(wrapper.get());
            wrapper->Orphan();
            Destroyed = true;
        }
    }
    if (ExecutionContext) {
        // This comes after the script destructor, which still needs the execution.
        ExecutionContext->UnlinkScriptObj(this);
        ExecutionContext = nullptr;
    }
    if (OnObjectDestroy) CallHostDestroy();
    // Each cell is empty before its value goes, as a cell array's would be;
    // an empty cell needs no destructor.
    for (int32_t i = 0; i < FInlineCount; ++i) FFieldCells[i].ClearInline();
    // With no inline cells counted, a second Teardown clears nothing.
    FInlineCount = 0;
}

// Turns inline cells into a shared array for operations that need one. It happens once at most:
// the count is 0 afterwards, and later calls return at once. Pointers into the old cells must not
// be used afterwards.
void TScriptObjInstance::MoveCellsOut() {
    if (FInlineCount == 0) return;
    int32_t n = FInlineCount;
    // The array is allocated before anything moves, so a failed allocation leaves the instance as
    // it was.
    auto data = MakeRef<TSharedData>(TData(size_t(n)));
    if (ThreadConfined()) data->ConfineToThread();
    // Raw moves: the fresh cells hold nothing, and the block's are forgotten.
    std::memcpy(static_cast<void*>(data->Cells.data()), FFieldCells, size_t(n) * sizeof(Variant));
    // The values now belong to the array; building empty Variants over the old cells keeps them
    // from being released twice.
    for (int32_t i = 0; i < n; ++i) ::new (FFieldCells + i) Variant();
    FInlineCount = 0;
    TScriptObj::AttachData(std::move(data));
    // Field access through FFieldCells goes on working, now on the shared array.
    FFieldCells = Data->Cells.data();
}

RefPtr<IInterface> TScriptObjInstance::GetAsInterface(int32_t addr) { return CellInterface(At(addr)); }

void TScriptObjInstance::ReadStringInto(int32_t addr, UnicodeString& result) { ReadCellStringInto(At(addr), result); }

void TScriptObjInstance::ReadInterfaceInto(int32_t addr, RefPtr<IInterface>& result) {
    ReadCellInterfaceInto(At(addr), result);
}

// Like the overrides down to SameCells, this moves the cells out first, because the base
// implementations work on Data and would not see inline cells.
Variant* TScriptObjInstance::FirstCellRef() {
    MoveCellsOut();
    return TScriptObj::FirstCellRef();
}

TData& TScriptObjInstance::DataRef() {
    MoveCellsOut();
    return TScriptObj::DataRef();
}

RefPtr<TSharedData> TScriptObjInstance::SharedData() {
    MoveCellsOut();
    return TScriptObj::SharedData();
}

RefPtr<IDataContext> TScriptObjInstance::MakeOffsetContext(int32_t offset) {
    MoveCellsOut();
    return TScriptObj::MakeOffsetContext(offset);
}

void TScriptObjInstance::CopyCellsTo(TData& destination, int32_t destAddr, int32_t size) {
    MoveCellsOut();
    TScriptObj::CopyCellsTo(destination, destAddr, size);
}

void TScriptObjInstance::WriteCellsFrom(IDataContext* source, int32_t size) {
    MoveCellsOut();
    TScriptObj::WriteCellsFrom(source, size);
}

void TScriptObjInstance::WriteCellsFrom(const TData& source, int32_t sourceAddr, int32_t size) {
    MoveCellsOut();
    TScriptObj::WriteCellsFrom(source, sourceAddr, size);
}

// Even this mere comparison changes where the cells live.
bool TScriptObjInstance::SameCells(int32_t addr, const TData& other, int32_t otherAddr, int32_t size) {
    MoveCellsOut();
    return TScriptObj::SameCells(addr, other, otherAddr, size);
}

void TScriptObjInstance::CallHostDestroy() noexcept {
    // The handler is taken out of the member before it is called, so it runs once at most, even if
    // SetDestroyed called it earlier or it leads back here.
    TObjectDestroyEvent handler = std::move(OnObjectDestroy);
    OnObjectDestroy = nullptr;
    // HostObject is cleared before the call, so the handler gets the host object as its argument
    // and no longer finds it on the instance.
    TObject* host = HostObject;
    if (handler) {
        HostObject = nullptr;
        try {
            handler(host);
        } catch (...) {
            // A host handler that fails cannot stop the release.
        }
    }
}

void TScriptObjInstance::SetDestroyed(bool destroyed) {
    // The host hears of the destruction now rather than at the last release; Teardown later finds
    // no handler left.
    if (destroyed) CallHostDestroy();
    Destroyed = destroyed;
}

void TScriptObjInstance::SetOwnedHostObject(std::unique_ptr<TObject> obj) {
    // A host object owned before is deleted here. HostObject is only a plain pointer to the owned
    // one, and null if obj is null.
    FOwnedHostObject = std::move(obj);
    HostObject = FOwnedHostObject.get();
}

UnicodeString TScriptObjInstance::ToString() { return FClassSym ? FClassSym->Name : UnicodeString(); }

void TScriptObjInstance::DetachData() {
    // Inline cells go into Data first, so that the base's detaching covers them as well.
    MoveCellsOut();
    FFieldCells = nullptr;
    TScriptObj::DetachData();
    // Without a class Teardown runs no script destructor, and ToString gives an empty text.
    FClassSym = nullptr;
}

void TScriptObjInstance::AttachData(RefPtr<TSharedData> data) {
    // Values still in the block become Data first, so they are replaced along with it. FFieldCells
    // then has to go, as it would point into the old array.
    MoveCellsOut();
    FFieldCells = nullptr;
    TScriptObj::AttachData(std::move(data));
}

TzodExceptionContext* ExceptionContextOf(IScriptObj* obj) noexcept {
    return obj ? As<TzodExceptionContext>(obj->GetExternalObject()) : nullptr;
}

// ---------------------------------------------------------------------------

TScriptObjectWrapper::TScriptObjectWrapper(TScriptObjInstance* instance)
    : TDataContext(instance->SharedData(), 0), FInstance(instance), FClassSym(instance->ClassSym()) {
    // The wrapper follows its instance: confined to the thread if that one is.
    if (instance->ThreadConfined()) ConfineToThread();
}

UnicodeString TScriptObjectWrapper::ToString() { return FClassSym ? FClassSym->Name : UnicodeString(); }

// ---------------------------------------------------------------------------
// Exception contexts

void TzodExceptionContext::Skip(int32_t n) {
    // Without this check a negative n would become a huge size_t and empty the list.
    if (n <= 0) return;
    // Skip(5) on a stack of 3 entries removes just those 3.
    size_t k = std::min(CallStack.size(), size_t(n));
    CallStack.erase(CallStack.begin(), CallStack.begin() + std::ptrdiff_t(k));
}


// ---------------------------------------------------------------------------
// Interfaces

TScriptInterface::TScriptInterface(IScriptObj* instance, TzodProgramExecution* exec,
                                   const TResolvedInterface& resolved)
    : Typ(resolved.InterfaceSym), VMT(resolved.MethodTable), FInstance(RefPtr<IScriptObj>::Share(instance)) {
    // An interface made without an execution is neither confined to a thread nor registered.
    if (exec) {
        ConfineToThread();
        exec->RegisterScriptObj(this);
    }
}

TScriptInterface::~TScriptInterface() {
    if (ExecutionContext) ExecutionContext->UnregisterScriptObj(this);
}

UnicodeString TScriptInterface::ToString() { return Typ ? Typ->Name : UnicodeString(); }

void TScriptInterface::DetachData() {
    TScriptObj::DetachData();
    // Dropping the instance breaks a cycle in which an object's field holds an interface to that
    // same object.
    FInstance = nullptr;
}

// ---------------------------------------------------------------------------
// Dynamic arrays

TScriptDynamicArray::TScriptDynamicArray(TTypeSymbol* elementType, int32_t elementSize)
    : ElementTyp(elementType), ElementSize(elementSize) {
    FPlainArray = this;
}

TScriptDynamicValueArray::TScriptDynamicValueArray(TTypeSymbol* elementType)
    : TScriptDynamicArray(elementType, 1) {}

// A missing element type, or one without cells, gives ElementSize 0, which is why code dividing by
// it checks first.
TScriptDynamicDataArray::TScriptDynamicDataArray(TTypeSymbol* elementType)
    : TScriptDynamicArray(elementType, elementType ? std::max<int32_t>(elementType->Size, 0) : 0) {}

RefPtr<TScriptDynamicArray> TScriptDynamicArray::CreateNewArray(TTypeSymbol* elementType) {
    // Elements of one cell get the simpler class, which swaps single Variants; all others, a null
    // type included, get the data array.
    if (elementType && elementType->Size == 1)
        return RefPtr<TScriptDynamicArray>(MakeRef<TScriptDynamicValueArray>(elementType));
    return RefPtr<TScriptDynamicArray>(MakeRef<TScriptDynamicDataArray>(elementType));
}

Variant TScriptDynamicArray::CreateNew(TTypeSymbol* elementType) {
    RefPtr<TScriptDynamicArray> a = CreateNewArray(elementType);
    return Variant(static_cast<IScriptDynArray*>(a.get()));
}

TScriptDynamicArray* TScriptDynamicArray::From(IInterface* intf) noexcept {
    return dynamic_cast<TScriptDynamicArray*>(intf);
}

UnicodeString TScriptDynamicArray::ToString() {
    return u"array of " + (ElementTyp ? ElementTyp->Name : UnicodeString());
}

void TScriptDynamicArray::InitElements(int32_t from, int32_t to) {
    // Covers elements from up to but not including to. The caller has to resize the data first,
    // since element i starts at cell i * ElementSize.
    if (!ElementTyp || ElementSize <= 0) return;
    TData& data = DataRef();
    for (int32_t i = from; i < to; ++i) ElementTyp->InitData(data, i * ElementSize);
}

void TScriptDynamicArray::SetArrayLength(int32_t n) {
    ZOD_ASSERT(n >= 0);
    // For example, 1000000000 elements of 3 cells exceed the largest int32_t, 2147483647. The
    // capped product divided by 3 gives 715827882, not the length asked for, so the call is
    // refused.
    int32_t cells = CellsMul(n, ElementSize);
    // A saturated product means a length no memory can hold.
    if (ElementSize > 0 && cells / ElementSize != n) throw EScriptError(u"Array too large");
    int32_t old = ArrayLength;
    if (n < old) {
        // The dropped elements are moved out and released once the array
        // has its new length: their destructors may change the array.
        TData& data = DataRef();
        // Cutting 5 elements of 2 cells to 3 keeps cells 0 to 5 and moves out cells 6 to 9.
        TData dropped(std::make_move_iterator(data.begin() + cells), std::make_move_iterator(data.end()));
        ResizeData(cells);
        ArrayLength = n;
        return;
    }
    ResizeData(cells);
    ArrayLength = n;
    if (n > old) InitElements(old, n);
}

void TScriptDynamicArray::AttachData(RefPtr<TSharedData> data) {
    TScriptObj::AttachData(std::move(data));
    // The length follows from the cells, and an incomplete last element does not count: 7 cells at
    // 2 per element give 3.
    ArrayLength = ElementSize > 0 ? CellCount() / ElementSize : 0;
}

void TScriptDynamicArray::DetachData() {
    TScriptObj::DetachData();
    ArrayLength = 0;
}

void TScriptDynamicArray::Insert(int32_t index) {
    // An index equal to the length appends.
    ZOD_ASSERT(index >= 0 && index <= ArrayLength);
    int32_t s = ElementSize;
    int32_t n = ArrayLength + 1;
    ResizeData(CellsMul(n, s));
    ArrayLength = n;
    TData& data = DataRef();
    // Rotating moves the fresh (empty) cells at the end to index.
    std::rotate(data.begin() + std::ptrdiff_t(index) * s, data.end() - s, data.end());
    // The new element is emptied before InitElements gives it the starting value of its type.
    for (int32_t i = 0; i < s; ++i) data[size_t(index * s + i)].Clear();
    InitElements(index, index + 1);
}

void TScriptDynamicArray::Delete(int32_t index, int32_t count) {
    if (count <= 0) return;
    // The sum is taken in 64 bits so that a large count cannot wrap around and pass the check.
    ZOD_ASSERT(index >= 0 && int64_t(index) + count <= ArrayLength);
    int32_t s = ElementSize;
    TData& data = DataRef();
    auto first = data.begin() + std::ptrdiff_t(index) * s;
    auto last = first + std::ptrdiff_t(count) * s;
    // The deleted elements are moved out and released once the array is
    // whole again: their destructors may read or change it.
    TData deleted(std::make_move_iterator(first), std::make_move_iterator(last));
    // Deleting 2 elements at index 1 of a, b, c, d moves d to index 1, and the resize then cuts
    // the array to a, d.
    std::move(last, data.end(), first);
    ArrayLength -= count;
    ResizeData(ArrayLength * s);
}

void TScriptDynamicArray::Reverse() {
    int32_t n = ArrayLength;
    // Swaps pairs from the ends inwards and stops at the middle: with 5 elements it swaps 4 with 0
    // and 3 with 1, leaving 2 in place. Fewer than 2 elements need no swap.
    for (int32_t i = 0; i < n - 1 - i; ++i) Swap(n - 1 - i, i);
}

void TScriptDynamicValueArray::Swap(int32_t i, int32_t j) {
    ZOD_ASSERT(i >= 0 && i < ArrayLength && j >= 0 && j < ArrayLength);
    TData& data = DataRef();
    data[size_t(i)].Swap(data[size_t(j)]);
}

void TScriptDynamicDataArray::Swap(int32_t i, int32_t j) {
    ZOD_ASSERT(i >= 0 && i < ArrayLength && j >= 0 && j < ArrayLength);
    TData& data = DataRef();
    int32_t s = ElementSize;
    // Corresponding cells are exchanged one by one, so an element of several cells moves as a
    // whole.
    for (int32_t k = 0; k < s; ++k) data[size_t(i * s + k)].Swap(data[size_t(j * s + k)]);
}

void TScriptDynamicArray::Copy(IScriptDynArray* source, int32_t index, int32_t count) {
    ZOD_ASSERT(source && index >= 0 && count >= 0 && int64_t(index) + count <= source->GetArrayLength());
    // The source is cut by this array's element size, so both must have the same one.
    int32_t s = ElementSize;
    TData& src = source->DataRef();
    TData copy(src.begin() + std::ptrdiff_t(index) * s, src.begin() + std::ptrdiff_t(index + count) * s);
    TData& data = DataRef();
    // The new cells were copied before this swap, so source may be this array. The old ones end up
    // in copy and are released on return, when ArrayLength is already right.
    data.swap(copy);
    ArrayLength = count;
}

void TScriptDynamicArray::Concat(IScriptDynArray* other) {
    ZOD_ASSERT(other);
    int32_t n = other->GetArrayLength();
    if (n <= 0) return;
    int32_t s = ElementSize;
    // A copy first: other may be this array.
    TData add(other->DataRef().begin(), other->DataRef().begin() + std::ptrdiff_t(n) * s);
    TData& data = DataRef();
    data.insert(data.end(), add.begin(), add.end());
    // An array joined to itself doubles: 1, 2 becomes 1, 2, 1, 2.
    ArrayLength += n;
}

int32_t TScriptDynamicArray::IndexOfData(const TData& item, int32_t fromIndex) {
    int32_t s = ElementSize;
    ZOD_ASSERT(item.size() >= size_t(s));
    TData& data = DataRef();
    // As in the other searches, a negative start means 0, a start past the end finds nothing, and
    // the result for that is -1.
    for (int32_t i = std::max(fromIndex, 0); i < ArrayLength; ++i)
        if (SameDataRange(data, item, i * s, 0, s)) return i;
    return -1;
}

int32_t TScriptDynamicArray::IndexOfValue(const Variant& item, int32_t fromIndex) {
    ZOD_ASSERT(ElementSize == 1);
    TData& data = DataRef();
    for (int32_t i = std::max(fromIndex, 0); i < ArrayLength; ++i)
        if (VarEquals(data[size_t(i)], item)) return i;
    return -1;
}

int32_t TScriptDynamicArray::IndexOfString(const UnicodeString& item, int32_t fromIndex) {
    ZOD_ASSERT(ElementSize == 1);
    TData& data = DataRef();
    for (int32_t i = std::max(fromIndex, 0); i < ArrayLength; ++i) {
        const Variant& c = data[size_t(i)];
        ZOD_ASSERT(c.IsString());
        // The unchecked read relies on the assertion before it: all cells searched must hold
        // strings.
        if (c.AsStringUnchecked() == item) return i;
    }
    return -1;
}

int32_t TScriptDynamicArray::IndexOfInteger(int64_t item, int32_t fromIndex) {
    ZOD_ASSERT(ElementSize == 1);
    TData& data = DataRef();
    for (int32_t i = std::max(fromIndex, 0); i < ArrayLength; ++i) {
        const Variant& c = data[size_t(i)];
        ZOD_ASSERT(c.IsInt64());
        if (c.AsInt64Unchecked() == item) return i;
    }
    return -1;
}

int32_t TScriptDynamicArray::IndexOfFuncPtr(const Variant& item, int32_t fromIndex) {
    ZOD_ASSERT(ElementSize == 1);
    TData& data = DataRef();
    // An item without a function pointer searches for the first cell that holds a nil interface.
    IFuncPointer* ptr = TFuncPointer::FromVariant(item);
    for (int32_t i = std::max(fromIndex, 0); i < ArrayLength; ++i) {
        const Variant& c = data[size_t(i)];
        if (ptr) {
            if (ptr->SameFunc(c)) return i;
        } else if (c.IsInterface() && !c.AsInterfaceUnchecked()) {
            return i;
        }
    }
    return -1;
}

int32_t TScriptDynamicArray::CompareString(int32_t i, int32_t j) {
    TData& data = DataRef();
    // i and j are used as cell indexes, so this and the two comparisons below suit arrays with one
    // cell per element.
    UnicodeString a = data[size_t(i)].ToString();
    UnicodeString b = data[size_t(j)].ToString();
    int32_t n = std::min(a.length(), b.length());
    for (int32_t k = 0; k < n; ++k)
        if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    // When one text begins the other, the shorter comes first: 'ab' against 'abc' gives -1.
    return a.length() < b.length() ? -1 : a.length() > b.length() ? 1 : 0;
}

int32_t TScriptDynamicArray::CompareInteger(int32_t i, int32_t j) {
    TData& data = DataRef();
    int64_t a = data[size_t(i)].ToInt64();
    int64_t b = data[size_t(j)].ToInt64();
    // Compared rather than subtracted, because the difference of two distant 64-bit values can
    // overflow.
    return a < b ? -1 : a > b ? 1 : 0;
}

int32_t TScriptDynamicArray::CompareFloat(int32_t i, int32_t j) {
    TData& data = DataRef();
    double a = data[size_t(i)].ToDouble();
    double b = data[size_t(j)].ToDouble();
    if (std::isnan(a) || std::isnan(b)) return -1;
    return a < b ? -1 : a > b ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Start-up: the hooks through which the symbol layer and the casts reach the
// script objects.

namespace {

void InitDynamicArrayCell(const TDynamicArraySymbol* arrayType, Variant& cell) {
    // Each cell gets a new array of its own, so two variables never start out sharing one.
    cell = TScriptDynamicArray::CreateNew(arrayType->Typ);
}

RefPtr<IScriptObj> ModelInstanceOf(IScriptObjInterface* intf) {
    return intf ? RefPtr<IScriptObj>::Share(intf->GetInstance()) : nullptr;
}

RefPtr<IScriptObjInterface> ModelNewInterface(IScriptObj* instance, const TResolvedInterface& resolved) {
    // No execution is passed, so the interface is not registered with one.
    return RefPtr<IScriptObjInterface>(MakeRef<TScriptInterface>(instance, nullptr, resolved));
}

RefPtr<IScriptDynArray> ModelNewDynArray(const TDynamicArraySymbol* arrayType, TData cells) {
    RefPtr<TScriptDynamicArray> a = TScriptDynamicArray::CreateNewArray(arrayType ? arrayType->Typ : nullptr);
    // AttachData works out the length from the cells; without an array type the element size is 0
    // and so is the length.
    a->AttachData(MakeRef<TSharedData>(std::move(cells)));
    return RefPtr<IScriptDynArray>(std::move(a));
}

} // namespace

// The guardian's own unit.
void StartGuardianThread();
void StopGuardianThread() noexcept;

void InitializeScriptObjects() {
    static std::once_flag once;
    // Callers on several threads are handled by call_once: one runs the set-up, the others wait
    // for it. Should it throw, the next call tries again.
    std::call_once(once, [] {
        SetDynamicArrayInitializer(&InitDynamicArrayCell);
        TScriptObjectModel model;
        model.InstanceOf = &ModelInstanceOf;
        model.NewInterface = &ModelNewInterface;
        model.NewDynArray = &ModelNewDynArray;
        SetScriptObjectModel(model);
        StartGuardianThread();
    });
}

// Only the thread is stopped. The hooks stay installed, and since the once flag stays set, a later
// InitializeScriptObjects does not start the thread again.
void FinalizeScriptObjects() { StopGuardianThread(); }

} // namespace zod
