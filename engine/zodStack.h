// The data stack of an execution: one growing array of cells holding every
// frame, addressed by absolute cell address (frame base + stack address).
// The execution and the call nodes push and pop frames directly on the
// fields; the operations here are the checked growth and the cell fast paths.
#pragma once

#include <cstdint>
#include <vector>

#include "zodBase.h"
#include "zodDataContext.h"
#include "zodUtilsContainers.h"
#include "zodVariant.h"

namespace zod {

ZOD_EXCEPTION(EScriptStackException, Exception);
// "Maximal recursion exceeded (%d calls)"
ZOD_EXCEPTION(EScriptStackOverflow, EScriptStackException);
// "Maximal exception depth exceeded (%d nested exceptions)"
ZOD_EXCEPTION(EScriptExceptionOverflow, EScriptStackException);

struct TStackLimits {
    int32_t MaxLevel = 1;
    int32_t ChunkSize = 4096;         // cells; 0 or less: 4096
    int32_t MaxDataSize = 0;          // bytes; 0 or less: 2147483647
    int32_t MaxRecursionDepth = 1024;
    int32_t MaxExceptionDepth = 10;
};

inline constexpr int32_t cDefaultStackChunkSize = 4096;
inline constexpr int32_t cDefaultMaxDataSize = 2147483647;

struct TStackMixIn {
    TStackMixIn() = default;
    TStackMixIn(const TStackMixIn&) = delete;
    TStackMixIn& operator=(const TStackMixIn&) = delete;
    ~TStackMixIn() { Teardown(); }

    // The cell at BasePointer; refreshed by SetBasePointer and by growth.
    Variant* BaseCellRef = nullptr;
    int32_t BasePointer = 0;
    // One per nesting level 0..MaxLevel; the top of each is the current base
    // pointer of its level.
    std::vector<TSimpleIntegerStack> LevelBaseStacks;
    int32_t MaxLevel = 0;
    int32_t ChunkSize = 0;
    int32_t MaxDataSize = 0; // bytes
    int32_t MaxRecursionDepth = 0;
    int32_t MaxExceptionDepth = 0;
    int32_t MaxCells = 0;    // MaxDataSize div 16
    int32_t AllocatedCells = 0;
    int32_t StackPointer = 0; // first free cell
    RefPtr<TDataContextPool> ContextPool;
    // Shared with the pool's contexts over the stack; replaced (not emptied
    // in place) by Reset, so a context that outlives a run keeps valid cells.
    // Never null.
    RefPtr<TSharedData> Data = MakeRef<TSharedData>();

    // Copies the limits (a chunk size or data size of 0 or less takes its
    // default), computes MaxCells and creates the context pool and the cells.
    void Setup(const TStackLimits& limits);
    // Frees the base-pointer stacks, shuts the pool down and drops it.
    void Teardown() noexcept;
    // Empties the cells, zeroes the pointers, makes MaxLevel + 1 base-pointer
    // stacks holding one entry 0 each and shuts the pool's contexts down.
    void Reset();

    // Makes room for desired cells: whole chunks strictly above the request,
    // capped at MaxCells. Beyond MaxCells raises EScriptStackException and
    // changes nothing. Never shrinks.
    void GrowTo(int32_t desired);

    void SetBasePointer(int32_t bp) noexcept {
        ZOD_DEBUG_ASSERT(bp >= 0 && static_cast<size_t>(bp) <= Data->Cells.size());
        BasePointer = bp;
        BaseCellRef = Data->Cells.data() + bp;
    }
    // Starts or resumes the main program: BasePointer 0 and the level-0 base
    // stack holding two entries; grows to size and sets StackPointer.
    void SetGlobalFrame(int32_t size);
    int32_t FrameCellCount() const noexcept { return StackPointer - BasePointer; }

    TData& Cells() noexcept { return Data->Cells; }
    // A cell of the running frame, at its address within the frame.
    Variant& FrameCell(int32_t addr) noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(BasePointer + addr) < Data->Cells.size());
        return BaseCellRef[addr];
    }
    // Empties the cells from..to-1, the last first. A release may run script
    // code that grows (moves) the cells: they are looked up again after one.
    [[gnu::always_inline]] void ClearCells(int32_t from, int32_t to) noexcept {
        ZOD_DEBUG_ASSERT(from >= 0 && static_cast<size_t>(std::max(from, to)) <= Data->Cells.size());
        Variant* first = Data->Cells.data() + from;
        for (Variant* c = first + (to - from); c != first;) {
            --c;
            if (c->HoldsReference()) [[unlikely]] {
                ptrdiff_t at = c - first;
                c->ClearHeld();
                first = Data->Cells.data() + from;
                c = first + at;
            } else {
                c->ClearInline();
            }
        }
    }
    Variant& Cell(int32_t addr) noexcept {
        ZOD_DEBUG_ASSERT(static_cast<uint32_t>(addr) < Data->Cells.size());
        return Data->Cells[static_cast<size_t>(addr)];
    }

    // Cell copies in increasing address order.
    void CopyCells(int32_t sourceAddr, int32_t destAddr, int32_t size) {
        CopyData(Data->Cells, sourceAddr, Data->Cells, destAddr, size);
    }
    void CopyCellsOut(int32_t sourceAddr, int32_t destAddr, int32_t size, TData& destination) {
        CopyData(Data->Cells, sourceAddr, destination, destAddr, size);
    }
    void CopyCellsIn(int32_t sourceAddr, int32_t destAddr, int32_t size, const TData& source) {
        CopyData(source, sourceAddr, Data->Cells, destAddr, size);
    }

    void WriteValue(int32_t addr, const Variant& value) { Cell(addr) = value; }
    // In place when the cell already holds an interface.
    void WriteInterface(int32_t addr, IInterface* value) noexcept { Cell(addr).SetInterface(value); }

    UnicodeString ReadString(int32_t addr) { return Cell(addr).ToString(); }
    bool ReadBoolean(int32_t addr) { return Cell(addr).ToBoolean(); }
    RefPtr<IInterface> ReadInterface(int32_t addr) {
        Variant& c = Cell(addr);
        if (c.IsUnknown()) return RefPtr<IInterface>::Share(c.AsInterfaceUnchecked());
        return c.ToInterface();
    }
    // A Double cell, or an Int64 cell converted; any other kind is an
    // internal error.
    double ReadFloat(int32_t addr) {
        Variant& c = Cell(addr);
        if (c.IsDouble()) return c.AsDoubleUnchecked();
        ZOD_ASSERT(c.IsInt64());
        return static_cast<double>(c.AsInt64Unchecked());
    }

    // Direct references into a cell's payload; the cell must hold the kind.
    int64_t& IntegerRef(int32_t addr) { return Cell(addr).Int64Ref(); }
    double& FloatRef(int32_t addr) { return Cell(addr).DoubleRef(); }
    UnicodeString& StringRef(int32_t addr) { return Cell(addr).StringRef(); }
    IInterface*& InterfaceRef(int32_t addr) { return Cell(addr).InterfaceRef(); }

    // Appends to a string cell in place.
    void AppendString(int32_t addr, const UnicodeString& text) { StringRef(addr) += text; }
    // Sets character index (1-based) of the cell. A string cell answers False
    // and stays unchanged when index is outside 1..length; any other cell is
    // written through the Variant array store (which raises for a cell that
    // holds no array or an index outside its bounds).
    bool SetStringChar(int32_t addr, int64_t index, char16_t c);
};

} // namespace zod
