#include "zodStack.h"

#include <string>
#include <utility>

namespace zod {

void TStackMixIn::Setup(const TStackLimits& limits) {
    ZOD_ASSERT(limits.MaxLevel >= 0);
    MaxLevel = limits.MaxLevel;
    // Both come from the configuration; a zero chunk would divide by zero.
    ChunkSize = limits.ChunkSize > 0 ? limits.ChunkSize : cDefaultStackChunkSize;
    MaxDataSize = limits.MaxDataSize > 0 ? limits.MaxDataSize : cDefaultMaxDataSize;
    MaxRecursionDepth = limits.MaxRecursionDepth;
    MaxExceptionDepth = limits.MaxExceptionDepth;
    MaxCells = MaxDataSize / static_cast<int32_t>(sizeof(Variant));
    ContextPool = MakeRef<TDataContextPool>();
}

void TStackMixIn::Teardown() noexcept {
    LevelBaseStacks.clear();
    if (ContextPool) {
        ContextPool->Shutdown();
        ContextPool = nullptr;
    }
}

void TStackMixIn::Reset() {
    // The old cells go last: releasing what they hold may run script code,
    // which must find the stack already consistent.
    RefPtr<TSharedData> old = std::exchange(Data, MakeRef<TSharedData>());
    AllocatedCells = 0;
    StackPointer = 0;
    BasePointer = 0;
    BaseCellRef = nullptr;
    LevelBaseStacks.clear();
    LevelBaseStacks = std::vector<TSimpleIntegerStack>(static_cast<size_t>(MaxLevel) + 1);
    for (TSimpleIntegerStack& s : LevelBaseStacks) s.Push(0);
    if (ContextPool) ContextPool->Shutdown();
}

void TStackMixIn::GrowTo(int32_t desired) {
    ZOD_ASSERT(desired >= 0 && ChunkSize > 0);
    if (desired > MaxCells)
        throw EScriptStackException(UnicodeString("Maximal data size exceeded (" + std::to_string(MaxCells) +
                                                  " Variants)"));
    // 64-bit: a chunk above a request near the limit exceeds int32.
    int64_t cells = (int64_t(desired) / ChunkSize + 1) * ChunkSize;
    if (cells > MaxCells) cells = MaxCells;
    if (cells <= AllocatedCells) return;
    Data->Cells.resize(static_cast<size_t>(cells));
    AllocatedCells = static_cast<int32_t>(cells);
    // The cells may have moved.
    SetBasePointer(BasePointer);
}

void TStackMixIn::SetGlobalFrame(int32_t size) {
    ZOD_ASSERT(BasePointer == 0);
    ZOD_ASSERT(!LevelBaseStacks.empty() && LevelBaseStacks[0].Count() == 2);
    GrowTo(size);
    StackPointer = size;
}

bool TStackMixIn::SetStringChar(int32_t addr, int64_t index, char16_t c) {
    Variant& cell = Cell(addr);
    if (cell.IsString()) {
        UnicodeString& s = cell.StringRef();
        if (index < 1 || index > s.length()) return false;
        s.uniqueData()[index - 1] = c;
        return true;
    }
    if (index < INT32_MIN || index > INT32_MAX) VarBadIndexError();
    VarArrayPut(cell, Variant(UnicodeString::fromChar(c)), {static_cast<int32_t>(index)});
    return true;
}

} // namespace zod
