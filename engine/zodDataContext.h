// Cells and views on cells. Every script value lives in Variant cells; a data
// context is a view on a run of cells inside a shared cell array, addressed
// relative to the context's start. Contexts over the data stack come from a
// pool and go back to it when released.
#pragma once

#include <cstdint>
#include <vector>

#include "zodBase.h"
#include "zodUtilsContainers.h"
#include "zodVariant.h"

namespace zod {

// A run of cells, as a plain value.
using TData = std::vector<Variant, TSmallBlockAllocator<Variant>>;

// A cell array that several holders share, as a script's dynamic array would
// be: the owner of the cells (a script object, a dynamic array, the data
// stack) and every context over them hold a reference. Resizing happens in
// place, so all holders see it; raw cell references (FirstCellRef, CellRefAt,
// BaseCellRef) are only valid until the next resize.
class TSharedData final : public TRefCountedObject {
    ZOD_CLASS(TSharedData, TRefCountedObject)
public:
    TSharedData() = default;
    explicit TSharedData(TData cells) noexcept : Cells(std::move(cells)) {}

    TData Cells;

    int32_t Count() const noexcept { return static_cast<int32_t>(Cells.size()); }
    Variant& operator[](size_t i) noexcept {
        ZOD_DEBUG_ASSERT(i < Cells.size());
        return Cells[i];
    }

protected:
    ~TSharedData() override = default;
};

// ---------------------------------------------------------------------------
// Cell routines. Addresses and sizes are checked against both arrays (a
// range outside them is an assertion failure); a size of 0 or less copies or
// compares nothing.

// Variant copy of size cells, in increasing address order (so an overlapping
// copy towards lower addresses is correct).
void CopyData(const TData& source, int32_t sourceAddr, TData& destination, int32_t destAddr, int32_t size);
// Every pair of cells is the same by SameVariant.
bool SameDataRange(const TData& data1, const TData& data2, int32_t addr1, int32_t addr2, int32_t size);
// Equal lengths and the same cells.
bool SameData(const TData& data1, const TData& data2);
// SameVariant (zodVariant.h) is the cell comparison used by both.

class TDataContextPool;

// ---------------------------------------------------------------------------
// A view on cells. addr is relative to the context's start; a cell read with
// a typed getter is read directly when it holds that kind and converted
// otherwise; a typed setter overwrites a cell of its kind in place and turns
// any other cell into its kind.

class TDataContext;

class IDataContext : public virtual IGetSelf {
public:
    IDataContext() noexcept { FDataContext = this; }
    // FPlainContext names the object itself, never the source's.
    IDataContext(const IDataContext&) noexcept : IDataContext() {}
    IDataContext& operator=(const IDataContext&) noexcept { return *this; }

    IDataContext* QueryDataContext() noexcept override { return this; }
    // The context object behind the view, when it is a TDataContext made by
    // one of its constructors (nil otherwise): the interpreter's hot paths
    // reach its cells without the virtual members.
    TDataContext* PlainContext() const noexcept { return FPlainContext; }
    virtual Variant GetAsVariant(int32_t addr) = 0;
    virtual void SetAsVariant(int32_t addr, const Variant& value) = 0;
    virtual int64_t GetAsInteger(int32_t addr) = 0;
    virtual void SetAsInteger(int32_t addr, int64_t value) = 0;
    virtual double GetAsFloat(int32_t addr) = 0;
    virtual void SetAsFloat(int32_t addr, double value) = 0;
    virtual bool GetAsBoolean(int32_t addr) = 0;
    virtual void SetAsBoolean(int32_t addr, bool value) = 0;
    virtual UnicodeString GetAsString(int32_t addr) = 0;
    virtual void SetAsString(int32_t addr, const UnicodeString& value) = 0;
    virtual RefPtr<IInterface> GetAsInterface(int32_t addr) = 0;
    virtual void SetAsInterface(int32_t addr, IInterface* value) = 0;

    // The context's start address inside its data.
    virtual int32_t StartAddr() = 0;
    // Cells of the whole underlying data.
    virtual int32_t CellCount() = 0;
    virtual Variant* FirstCellRef() = 0;
    // The cells themselves (created empty when the context has none).
    virtual TData& DataRef() = 0;
    // The shared cell array itself, never a copy (created empty when the
    // context has none).
    virtual RefPtr<TSharedData> SharedData() = 0;
    virtual Variant& CellRefAt(int32_t addr) = 0;
    // A new context over the same data, offset cells further; from the pool
    // when this context belongs to one.
    virtual RefPtr<IDataContext> MakeOffsetContext(int32_t offset) = 0;

    virtual void ReadVariantInto(int32_t addr, Variant& result) = 0;
    virtual void ReadStringInto(int32_t addr, UnicodeString& result) = 0;
    virtual void ReadInterfaceInto(int32_t addr, RefPtr<IInterface>& result) = 0;

    // size cells from the context's start to destination[destAddr...].
    virtual void CopyCellsTo(TData& destination, int32_t destAddr, int32_t size) = 0;
    // size cells from the other context's start to this context's start.
    virtual void WriteCellsFrom(IDataContext* source, int32_t size) = 0;
    // size cells from source[sourceAddr...] to this context's start.
    virtual void WriteCellsFrom(const TData& source, int32_t sourceAddr, int32_t size) = 0;
    // Cells addr... of this context against other[otherAddr...], by SameVariant.
    virtual bool SameCells(int32_t addr, const TData& other, int32_t otherAddr, int32_t size) = 0;

protected:
    TDataContext* FPlainContext = nullptr; // not counted: the object itself
};

// ---------------------------------------------------------------------------

class TDataContext : public TInterfacedSelfObject, public virtual IDataContext {
    ZOD_CLASS(TDataContext, TInterfacedSelfObject)
public:
    TDataContext() noexcept { FPlainContext = this; }
    TDataContext(RefPtr<TSharedData> data, int32_t startAddr) noexcept : FStartAddr(startAddr), Data(std::move(data)) {
        FPlainContext = this;
    }

    // A pooled context is not destroyed when its count drops to zero but goes
    // back to its pool's free list (its pool holds the implicit first
    // reference). Hides the base's DecRefCount, so RefPtr<TDataContext> and
    // descendants release through here too.
    int32_t DecRefCount() noexcept;
    int32_t _Release() noexcept override { return DecRefCount(); }

    Variant GetAsVariant(int32_t addr) override { return Cell(addr); }
    void SetAsVariant(int32_t addr, const Variant& value) override { Cell(addr) = value; }
    int64_t GetAsInteger(int32_t addr) override { return Cell(addr).ToInt64(); }
    void SetAsInteger(int32_t addr, int64_t value) override { Cell(addr).SetInt64(value); }
    double GetAsFloat(int32_t addr) override { return Cell(addr).ToDouble(); }
    void SetAsFloat(int32_t addr, double value) override { Cell(addr).SetDouble(value); }
    bool GetAsBoolean(int32_t addr) override { return Cell(addr).ToBoolean(); }
    void SetAsBoolean(int32_t addr, bool value) override { Cell(addr).SetBoolean(value); }
    UnicodeString GetAsString(int32_t addr) override { return Cell(addr).ToString(); }
    void SetAsString(int32_t addr, const UnicodeString& value) override { Cell(addr).SetString(value); }
    RefPtr<IInterface> GetAsInterface(int32_t addr) override;
    void SetAsInterface(int32_t addr, IInterface* value) override { Cell(addr).SetInterface(value); }

    int32_t StartAddr() override { return FStartAddr; }
    int32_t CellCount() override { return Data ? Data->Count() : 0; }
    Variant* FirstCellRef() override;
    TData& DataRef() override { return EnsureData().Cells; }
    RefPtr<TSharedData> SharedData() override { return RefPtr<TSharedData>::Share(&EnsureData()); }
    Variant& CellRefAt(int32_t addr) override { return Cell(addr); }
    RefPtr<IDataContext> MakeOffsetContext(int32_t offset) override;

    void ReadVariantInto(int32_t addr, Variant& result) override { result = Cell(addr); }
    void ReadStringInto(int32_t addr, UnicodeString& result) override;
    void ReadInterfaceInto(int32_t addr, RefPtr<IInterface>& result) override;

    void CopyCellsTo(TData& destination, int32_t destAddr, int32_t size) override;
    void WriteCellsFrom(IDataContext* source, int32_t size) override;
    void WriteCellsFrom(const TData& source, int32_t sourceAddr, int32_t size) override;
    bool SameCells(int32_t addr, const TData& other, int32_t otherAddr, int32_t size) override;

    virtual void AttachData(RefPtr<TSharedData> data) { Data = std::move(data); }
    virtual void DetachData() {
        Data = nullptr;
        FStartAddr = 0;
    }
    // Resizes the cells in place (every holder of them sees it); new cells
    // are Unassigned.
    void ResizeData(int32_t n);

    // The cell at addr, unchecked in release builds: the compiler lays out
    // addresses and the nodes check script indexes.
    Variant& Cell(int32_t addr) noexcept {
        ZOD_DEBUG_ASSERT(Data && static_cast<uint64_t>(int64_t(FStartAddr) + addr) < Data->Cells.size());
        return Data->Cells[static_cast<size_t>(int64_t(FStartAddr) + addr)];
    }

    TDataContextPool* Pool() const noexcept { return FPool; }

protected:
    ~TDataContext() override = default;

    // The holder of the cells, created empty when there is none.
    TSharedData& EnsureData();

    int32_t FStartAddr = 0;
    RefPtr<TSharedData> Data;

private:
    friend class TDataContextPool;

    // A pooled context releases through its own _Release (back to the pool).
    void BindPool(TDataContextPool* pool) noexcept {
        FPool = pool;
        FCounted = pool ? nullptr : this;
    }

    TDataContext* NextFree = nullptr;     // link in the pool's free list
    TDataContextPool* FPool = nullptr;    // not counted
    TDataContext* NextInPool = nullptr;   // link in the pool's list of all its contexts
};

// ---------------------------------------------------------------------------
// Pool of contexts over the data stack. Its lists are not locked: contexts
// are acquired and released on the thread that runs the execution, so their
// counts are confined to it as well.

class IDataContextPool : public virtual IInterface {
public:
    virtual RefPtr<IDataContext> Acquire(const RefPtr<TSharedData>& data, int32_t addr) = 0;
    // Forgets every context: those still held are destroyed on their last
    // release, the free ones now. The pool stays usable.
    virtual void Shutdown() noexcept = 0;
};

class TDataContextPool final : public TInterfacedSelfObject, public virtual IDataContextPool {
    ZOD_CLASS(TDataContextPool, TInterfacedSelfObject)
public:
    TDataContextPool() = default;

    RefPtr<IDataContext> Acquire(const RefPtr<TSharedData>& data, int32_t addr) override;
    // A context over context's data, offset cells after its start.
    RefPtr<IDataContext> AcquireOffset(int32_t offset, TDataContext* context);
    void Shutdown() noexcept override;

    // Contexts made and not yet forgotten by Shutdown, and the free ones
    // among them (for tests and diagnostics).
    int32_t ContextCount() const noexcept;
    int32_t FreeCount() const noexcept;

protected:
    // Contexts never point at a pool that is gone.
    ~TDataContextPool() override { Shutdown(); }

private:
    friend class TDataContext;

    TDataContext* Take();
    void Recycle(TDataContext* context) noexcept;

    TDataContext* FreeHead = nullptr;
    TDataContext* AllHead = nullptr;
};

} // namespace zod
