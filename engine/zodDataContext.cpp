#include "zodDataContext.h"

#include "zodCellReads.h"

namespace zod {

namespace {

// A range [addr, addr + size) inside data; computed in 64 bits so that no
// address or size can wrap.
inline void CheckRange(const TData& data, int32_t addr, int32_t size) {
    ZOD_ASSERT(addr >= 0 && static_cast<uint64_t>(int64_t(addr) + size) <= data.size());
}

} // namespace

void CopyData(const TData& source, int32_t sourceAddr, TData& destination, int32_t destAddr, int32_t size) {
    if (size <= 0) return;
    CheckRange(source, sourceAddr, size);
    CheckRange(destination, destAddr, size);
    const Variant* s = source.data() + sourceAddr;
    Variant* d = destination.data() + destAddr;
    for (int32_t i = 0; i < size; ++i) d[i] = s[i];
}

bool SameDataRange(const TData& data1, const TData& data2, int32_t addr1, int32_t addr2, int32_t size) {
    if (size <= 0) return true;
    CheckRange(data1, addr1, size);
    CheckRange(data2, addr2, size);
    const Variant* a = data1.data() + addr1;
    const Variant* b = data2.data() + addr2;
    for (int32_t i = 0; i < size; ++i)
        if (!SameVariant(a[i], b[i])) return false;
    return true;
}

bool SameData(const TData& data1, const TData& data2) {
    if (data1.size() != data2.size()) return false;
    for (size_t i = 0; i < data1.size(); ++i)
        if (!SameVariant(data1[i], data2[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------
// TDataContext

int32_t TDataContext::DecRefCount() noexcept {
    // Read before the decrement: an unpooled context may be gone after it.
    TDataContextPool* pool = FPool;
    int32_t n = TRefCountedObject::DecRefCount();
    // The pool's own reference keeps a pooled context alive at 0.
    if (n == 0 && pool) pool->Recycle(this);
    return n;
}

TSharedData& TDataContext::EnsureData() {
    if (!Data) {
        Data = MakeRef<TSharedData>();
        if (ThreadConfined()) Data->ConfineToThread();
    }
    return *Data;
}

RefPtr<IInterface> TDataContext::GetAsInterface(int32_t addr) { return CellInterface(Cell(addr)); }

void TDataContext::ReadStringInto(int32_t addr, UnicodeString& result) { ReadCellStringInto(Cell(addr), result); }

void TDataContext::ReadInterfaceInto(int32_t addr, RefPtr<IInterface>& result) {
    ReadCellInterfaceInto(Cell(addr), result);
}

Variant* TDataContext::FirstCellRef() {
    TSharedData& d = EnsureData();
    ZOD_DEBUG_ASSERT(FStartAddr >= 0 && static_cast<size_t>(FStartAddr) <= d.Cells.size());
    return d.Cells.data() + FStartAddr;
}

RefPtr<IDataContext> TDataContext::MakeOffsetContext(int32_t offset) {
    if (FPool) return FPool->AcquireOffset(offset, this);
    int64_t start = int64_t(FStartAddr) + offset;
    ZOD_ASSERT(start >= 0 && start <= INT32_MAX);
    return MakeRef<TDataContext>(Data, static_cast<int32_t>(start));
}

void TDataContext::CopyCellsTo(TData& destination, int32_t destAddr, int32_t size) {
    CopyData(EnsureData().Cells, FStartAddr, destination, destAddr, size);
}

void TDataContext::WriteCellsFrom(IDataContext* source, int32_t size) {
    ZOD_ASSERT(source);
    CopyData(source->DataRef(), source->StartAddr(), EnsureData().Cells, FStartAddr, size);
}

void TDataContext::WriteCellsFrom(const TData& source, int32_t sourceAddr, int32_t size) {
    CopyData(source, sourceAddr, EnsureData().Cells, FStartAddr, size);
}

bool TDataContext::SameCells(int32_t addr, const TData& other, int32_t otherAddr, int32_t size) {
    int64_t start = int64_t(FStartAddr) + addr;
    ZOD_ASSERT(start >= 0 && start <= INT32_MAX);
    return SameDataRange(EnsureData().Cells, other, static_cast<int32_t>(start), otherAddr, size);
}

void TDataContext::ResizeData(int32_t n) {
    ZOD_ASSERT(n >= 0);
    EnsureData().Cells.resize(static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------
// TDataContextPool
//
// The pool holds the implicit first reference of every context it made: a
// context handed out has count >= 1, one on the free list count 0. Shutdown
// gives that reference up, which destroys the free contexts at once and the
// held ones on their last release.

TDataContext* TDataContextPool::Take() {
    if (TDataContext* c = FreeHead) {
        FreeHead = c->NextFree;
        c->NextFree = nullptr;
        return c;
    }
    TDataContext* c = MakeRef<TDataContext>().detach(); // the pool's reference
    c->BindPool(this);
    c->ConfineToThread();
    c->NextInPool = AllHead;
    AllHead = c;
    return c;
}

RefPtr<IDataContext> TDataContextPool::Acquire(const RefPtr<TSharedData>& data, int32_t addr) {
    TDataContext* c = Take();
    c->FStartAddr = addr;
    c->Data = data;
    return RefPtr<IDataContext>::Share(c);
}

RefPtr<IDataContext> TDataContextPool::AcquireOffset(int32_t offset, TDataContext* context) {
    ZOD_ASSERT(context);
    int64_t start = int64_t(context->FStartAddr) + offset;
    ZOD_ASSERT(start >= 0 && start <= INT32_MAX);
    TDataContext* c = Take();
    c->FStartAddr = static_cast<int32_t>(start);
    c->Data = context->Data;
    return RefPtr<IDataContext>::Share(c);
}

void TDataContextPool::Recycle(TDataContext* context) noexcept {
    // The context is complete on the free list before its cells go: releasing
    // them may run arbitrary code (destructors of what the cells held),
    // including an Acquire that takes this context or the end of this pool.
    RefPtr<TSharedData> old = std::move(context->Data);
    context->FStartAddr = 0;
    context->NextFree = FreeHead;
    FreeHead = context;
}

void TDataContextPool::Shutdown() noexcept {
    TDataContext* c = AllHead;
    AllHead = nullptr;
    FreeHead = nullptr;
    while (c) {
        TDataContext* next = c->NextInPool;
        c->BindPool(nullptr);
        c->NextInPool = nullptr;
        c->NextFree = nullptr;
        // Free contexts hold no cells, so destroying them runs nothing else.
        c->TRefCountedObject::DecRefCount();
        c = next;
    }
}

int32_t TDataContextPool::ContextCount() const noexcept {
    int32_t n = 0;
    for (TDataContext* c = AllHead; c; c = c->NextInPool) ++n;
    return n;
}

int32_t TDataContextPool::FreeCount() const noexcept {
    int32_t n = 0;
    for (TDataContext* c = FreeHead; c; c = c->NextFree) ++n;
    return n;
}

} // namespace zod
