// Which lines of each source file of a compiled program hold code the
// program can stop on: only those accept a breakpoint.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zodExprs.h"

namespace orvel {

// One bit per line number from 0 to the file's line count.
using TLineBits = std::vector<bool>;

class TzodBreakpointableLines {
public:
    explicit TzodBreakpointableLines(zod::IzodProgram* program);
    TzodBreakpointableLines(const TzodBreakpointableLines&) = delete;
    TzodBreakpointableLines& operator=(const TzodBreakpointableLines&) = delete;

    // Null when no code of the program lies in that file (names compared
    // exactly). Owned by this object.
    const TLineBits* GetSourceLines(const zod::UnicodeString& sourceName) const;
    // How many program bodies were walked (each once).
    int32_t VisitedCount() const noexcept { return static_cast<int32_t>(visited_.size()); }

private:
    void WalkProgram(zod::TzodProgram* program);
    void WalkTable(zod::TSymbolTable* table);
    void AddTree(zod::TExprBase* expr);
    void AddPosition(const zod::TScriptPos& pos);

    std::unordered_map<zod::UnicodeString, std::unique_ptr<TLineBits>> sources_;
    std::unordered_set<const zod::TzodProgram*> visited_;
    std::unordered_set<const zod::TSymbolTable*> tablesWalked_;
    const zod::TSourceFile* lastFile_ = nullptr;
    TLineBits* lastBits_ = nullptr;
};

} // namespace orvel
