// The code generator framework: the registry that maps each exact expression
// class to its generator, the output with line counting and indentation, the
// stacks of tables, contexts and name scopes, the name maps that give every
// symbol one clash-free output name, the unused-code passes, and the fixed
// order in which a whole program becomes text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zodBase.h"
#include "zodExprs.h"
#include "zodExprsDictionary.h"
#include "zodPointerMap.h"
#include "zodString.h"
#include "zodSymbols.h"
#include "zodUnitSymbols.h"
#include "zodUtilsBlockStream.h"

namespace zod {

class TzodCodeGen;
class TzodCodeGenSymbolMap;
class TzodCodeGenSymbolMaps;
struct TzodPruneIndex;

ZOD_EXCEPTION(ECodeGenException, Exception);
ZOD_EXCEPTION(ECodeGenUnknownExpression, ECodeGenException);
ZOD_EXCEPTION(ECodeGenUnsupportedSymbol, ECodeGenException);

// Bit numbers of TzodCodeGenOptions.
enum TzodCodeGenOption : uint8_t {
    cgoNoRangeChecking,
    cgoNoInstanceChecking,
    cgoNoLoopChecking,
    cgoNoConditionChecking,
    cgoNoInlineMagics,
    cgoObfuscation,
    cgoNoSourceLocation,
    cgoCodePacking,
    cgoEliminateUnused,
    cgoDevirtualize,
    cgoNoRTTI,
    cgoNoFinalization,
    cgoNoImplementationRTTI,
};
using TzodCodeGenOptions = uint16_t; // bit n for option n
constexpr TzodCodeGenOptions CodeGenOptionBit(TzodCodeGenOption o) noexcept {
    return TzodCodeGenOptions(1u << o);
}
template <class... O> constexpr TzodCodeGenOptions CodeGenOptions(O... o) noexcept {
    return TzodCodeGenOptions((0u | ... | (1u << o)));
}

// Writes one kind of node. A descendant overrides at least one of the two
// operations: the pair lets a caller ask for an expression with or without
// its enclosing parentheses.
class TzodExprCodeGen : public TObject {
    ZOD_CLASS(TzodExprCodeGen, TObject)
public:
    // Base: a typed expression in parentheses around CodeGenNoWrap.
    virtual void CodeGen(TzodCodeGen* codeGen, TExprBase* expr);
    // Base: CodeGen.
    virtual void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr);
};

// Names the generated code needs from the run-time library: sorted, no
// duplicates, compared without regard to case.
class TzodCodeGenDependencies {
public:
    // Every piece between commas, the one after the last comma included.
    void Add(std::u16string_view names);
    void Add(const UnicodeString& names) { Add(names.view()); }
    void Add(const char16_t* names) { Add(std::u16string_view(names)); }
    void AddName(std::u16string_view name);
    bool Contains(std::u16string_view name) const;
    void Clear() noexcept {
        FList.clear();
        ForgetSeen();
    }
    int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
    const UnicodeString& Items(int32_t i) const { return FList[static_cast<size_t>(i)]; }
    void Delete(int32_t i) {
        FList.erase(FList.begin() + i);
        ForgetSeen();
    }

private:
    // Index of the name, or where it goes; true when present.
    bool Find(std::u16string_view name, size_t& index) const;
    void ForgetSeen() noexcept {
        for (UnicodeString& s : FSeen) s = UnicodeString();
    }
    std::vector<UnicodeString> FList;
    // Names known to be in the list, by a hash of their text: the same few
    // names are added at nearly every node.
    static constexpr size_t cSeenSlots = 64;
    UnicodeString FSeen[cSeenSlots];
};

// A sorted list of names, case-sensitive, duplicates ignored.
class TzodSortedNames {
public:
    void Add(const UnicodeString& name);
    bool Contains(const UnicodeString& name) const;
    void Clear() noexcept { FList.clear(); }

private:
    std::vector<UnicodeString> FList;
};

// ---------------------------------------------------------------------------
// Name maps

// Symbol to value by the symbol's address, no removal; nil is a key too.
// The name maps make a look-up per name written; node-based maps spent it
// on cache misses that grew with the program.
template <class V>
class TzodSymbolAddressMap {
public:
    V* Find(const TSymbol* key) const noexcept {
        if (!key) return hasNull_ ? &nullValue_ : nullptr;
        return map_.Find(key);
    }
    // The key's value, made empty when the key is new (second: true).
    std::pair<V*, bool> Insert(const TSymbol* key) {
        if (!key) {
            bool added = !hasNull_;
            hasNull_ = true;
            return {&nullValue_, added};
        }
        return map_.Insert(key);
    }
    void Clear() noexcept {
        map_.Clear();
        hasNull_ = false;
        nullValue_ = V();
    }

private:
    // Small to start with: every scope has a map of its own. Mutable: Find
    // hands out values to change, as a map's find would.
    mutable TPointerMap<TSymbol, V, 4> map_;
    bool hasNull_ = false;
    mutable V nullValue_{};
};

// Name to value, open addressing with each name's hash kept, no removal.
// A node-based map hashed the names of the nodes a search passed again and
// freed a node per name; the name indexes grow with the program.
template <class V>
class TzodNameTable {
public:
    V* Find(const UnicodeString& key) const noexcept { return Find(key, HashOf(key)); }
    // The key's value, made empty when the key is new (second: true). The
    // value moves when a later insertion grows the table.
    std::pair<V*, bool> Insert(const UnicodeString& key) {
        const uint32_t h = HashOf(key);
        if (V* found = Find(key, h)) return {found, false};
        // Up to three quarters full: a probe compares kept hashes, not names.
        if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
        const size_t mask = slots_.size() - 1;
        size_t i = h & mask;
        while (slots_[i].Hash) i = (i + 1) & mask;
        slots_[i].Hash = h;
        slots_[i].Key = key;
        ++used_;
        return {&slots_[i].Value, true};
    }
    size_t Size() const noexcept { return used_; }
    void Clear() noexcept {
        std::vector<TSlot>().swap(slots_);
        used_ = 0;
    }

private:
    struct TSlot {
        UnicodeString Key;
        uint32_t Hash = 0; // 0: free
        V Value{};
    };
    V* Find(const UnicodeString& key, uint32_t h) const noexcept {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            if (!slots_[i].Hash) return nullptr;
            if (slots_[i].Hash == h && slots_[i].Key == key) return &slots_[i].Value;
        }
    }
    static uint32_t HashOf(const UnicodeString& key) noexcept {
        const uint64_t full = key.hash();
        const auto h = static_cast<uint32_t>(full ^ (full >> 32));
        return h ? h : 1;
    }
    void Grow() {
        // Small to start with: most scopes give only a few names.
        std::vector<TSlot> old(std::max<size_t>(4, slots_.size() * 2));
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (TSlot& s : old) {
            if (!s.Hash) continue;
            size_t i = s.Hash & mask;
            while (slots_[i].Hash) i = (i + 1) & mask;
            slots_[i] = std::move(s);
        }
    }

    // Mutable: Find hands out values to change, as a map's find would.
    mutable std::vector<TSlot> slots_;
    size_t used_ = 0;
};

struct TzodMappedSymbol {
    TSymbol* Symbol = nullptr;
    UnicodeString Name;
};

// The output names of one scope (the root, a unit, a structured type, a
// function). A map is linked to its enclosing map only while it is on the
// current chain of scopes.
class TzodCodeGenSymbolMap : public TRefCountedObject {
    ZOD_CLASS(TzodCodeGenSymbolMap, TRefCountedObject)
public:
    TzodCodeGenSymbolMap(TzodCodeGen* codeGen, TzodCodeGenSymbolMap* parent, TSymbol* symbol);

    // A candidate output name for attempt 0, 1, 2, ...
    virtual UnicodeString MakeCandidateName(TSymbol* symbol, int32_t attempt, bool canObfuscate);
    // The candidates of one symbol depend only on its name and the attempt,
    // so that attempts found taken once need not be tried again.
    virtual bool SequentialCandidates(bool) const { return true; }

    // This map's name for the symbol, else the chain's; empty when none.
    UnicodeString FindMappedName(const TSymbol* symbol) const;
    // The symbol holding the name in this map, its chain or any other map.
    TSymbol* FindNameOwner(const UnicodeString& name) const;
    UnicodeString MapSymbol(TSymbol* symbol, bool lookupOnly, bool canObfuscate);
    void ReserveOwnName(TSymbol* symbol);
    // Enters a reserved word: its holder is the placeholder.
    void ReserveName(const UnicodeString& name);

    TzodCodeGenSymbolMap* Parent = nullptr;
    TSymbol* Symbol = nullptr;
    TzodCodeGenSymbolMaps* Maps = nullptr;
    TzodCodeGen* CodeGen = nullptr;
    UnicodeString Prefix;
    // Creation index in the owning list.
    int32_t Index = 0;

    TSymbol* ReservedSymbol() const noexcept { return FReserved.get(); }
    int32_t NameCount() const noexcept { return static_cast<int32_t>(FNames.Size()); }
    // Own used names only.
    TSymbol* OwnNameHolder(const UnicodeString& name) const;
    const UnicodeString* OwnMappedName(const TSymbol* symbol) const;

protected:
    ~TzodCodeGenSymbolMap() override = default;

private:
    friend class TzodCodeGenSymbolMaps;
    void EnterName(const UnicodeString& name, TSymbol* holder);

    TzodSymbolAddressMap<UnicodeString> FMappedNames;
    TzodNameTable<TSymbol*> FNames;
    RefPtr<TSymbol> FReserved;
};

// Every map of one program, in creation order, with two indexes over all of
// them so that name searches do not scan every map: the holder of each used
// name and the name each symbol got in the earliest map.
class TzodCodeGenSymbolMaps {
public:
    void Add(RefPtr<TzodCodeGenSymbolMap> map);
    TzodCodeGenSymbolMap* FindMapOf(const TSymbol* symbol) const;
    void Clear() noexcept;
    int32_t Count() const noexcept { return static_cast<int32_t>(FMaps.size()); }
    TzodCodeGenSymbolMap* Items(int32_t i) const { return FMaps[static_cast<size_t>(i)].get(); }

    TSymbol* FindNameHolder(const UnicodeString& name) const;
    // The first attempt that may still be free for a name family.
    // It stays in place until the next family is added.
    int32_t& NextAttempt(const UnicodeString& family) { return *FNextAttempt.Insert(family).first; }
    // The name given in the earliest map holding the symbol; empty when none.
    UnicodeString FindAnyMappedName(const TSymbol* symbol) const;

private:
    friend class TzodCodeGenSymbolMap;
    void NoteName(const UnicodeString& name, TSymbol* holder);
    void NoteMapping(const TzodCodeGenSymbolMap* map, const TSymbol* symbol, const UnicodeString& name);

    std::vector<RefPtr<TzodCodeGenSymbolMap>> FMaps;
    TzodSymbolAddressMap<TzodCodeGenSymbolMap*> FMapOf;
    TzodNameTable<TSymbol*> FNameHolders;
    TzodSymbolAddressMap<std::pair<int32_t, UnicodeString>> FMappings;
    TzodNameTable<int32_t> FNextAttempt;
};

// ---------------------------------------------------------------------------
// The generator

// What a for loop's body knows of its variable: the values between its
// first value and its bound (a side unknown when nothing bounds it).
constexpr int64_t cNoLow = INT64_MIN, cNoHigh = INT64_MAX;
struct TzodLoopRange {
    const TDataSymbol* Var = nullptr;
    int64_t Low = cNoLow, High = cNoHigh;
};

class TzodCodeGen : public TObject {
    ZOD_CLASS(TzodCodeGen, TObject)
public:
    TzodCodeGen();
    ~TzodCodeGen() override;
    TzodCodeGen(const TzodCodeGen&) = delete;
    TzodCodeGen& operator=(const TzodCodeGen&) = delete;

    // --- registry and dispatch ----------------------------------------------

    // The registry owns the generator from then on.
    void RegisterCodeGen(TClass exprClass, std::unique_ptr<TzodExprCodeGen> codeGen);
    template <class TExpr, class TGen, class... Args> void Register(Args&&... args) {
        RegisterCodeGen(TExpr::StaticClass(), std::make_unique<TGen>(std::forward<Args>(args)...));
    }
    TzodExprCodeGen* FindCodeGen(TExprBase* expr);
    int32_t RegisteredCount() const noexcept { return static_cast<int32_t>(FRegistry.size()); }

    void Compile(TExprBase* expr);
    void CompileNoWrap(TExprBase* expr);
    void CompileStatement(TExprBase* expr);
    // The node CompileStatement compiles last: an emitter that finds itself
    // here is a statement of its own and may write statements.
    TExprBase* StatementExpr = nullptr;
    [[noreturn]] void RaiseUnknownExpression(TExprBase* expr);
    // Exactly an integer constant node holding value.
    static bool IsConstIntValue(TExprBase* expr, int64_t value);

    std::function<TzodExprCodeGen*(TExprBase*)> OnCustomCodeGen;

    // --- writing ------------------------------------------------------------

    void WriteString(std::u16string_view text);
    void WriteString(const UnicodeString& text) { WriteString(text.view()); }
    void WriteString(const char16_t* text) { WriteString(std::u16string_view(text)); }
    void WriteChar(char16_t c);
    void WriteStringLn(std::u16string_view text) {
        WriteString(text);
        WriteLineEnd();
    }
    void WriteStringLn(const UnicodeString& text) { WriteStringLn(text.view()); }
    void WriteStringLn(const char16_t* text) { WriteStringLn(std::u16string_view(text)); }
    void WriteLineEnd();
    void WriteIndent();
    void WriteIndentIfNeeded();
    void Indent();
    void UnIndent();
    void WriteBlockEndLn();
    void WriteInteger(int64_t value);
    void WriteSymbolName(TSymbol* symbol, bool lookupOnly = false);

    virtual void WriteStatementEnd();
    virtual void WriteBlockBegin(std::u16string_view prefix);
    virtual void WriteBlockEnd();
    virtual void WriteLiteralString(const UnicodeString& text) = 0;
    virtual void WriteFloat(double value) = 0;
    virtual void WriteSymbolVerbosity(TSymbol*) {}

    // The location argument of run-time checks.
    UnicodeString LocationString(TExprBase* expr);
    int32_t IncTempSymbolCounter() { return ++FTempSymbolCounter; }
    virtual UnicodeString GetNewTempSymbol();

    // --- contexts and scopes --------------------------------------------------

    virtual void EnterContext(TzodProgram* prog);
    virtual void LeaveContext();
    TzodProgram* Context() const noexcept { return FContext; }
    TSymbolTable* Table() const noexcept { return FTable; }
    void EnterTable(TSymbolTable* table);
    void LeaveTable();

    void EnterScope(TSymbol* symbol);
    void LeaveScope();
    int32_t EnterStructScope(TCompositeTypeSymbol* structSym);
    void LeaveScopes(int32_t count);
    bool IsScopeActive(const TSymbol* symbol) const;
    TzodCodeGenSymbolMap* SymbolMap() const noexcept { return FSymbolMap; }
    TzodCodeGenSymbolMaps& SymbolMaps() noexcept { return FSymbolMaps; }

    // --- names ------------------------------------------------------------------

    virtual UnicodeString SymbolMappedName(TSymbol* symbol, bool lookupOnly);
    virtual RefPtr<TzodCodeGenSymbolMap> CreateSymbolMap(TzodCodeGenSymbolMap* parent, TSymbol* symbol);
    virtual void ReserveSymbolNames() {}
    virtual void MapInternalSymbolNames(TSymbolTable* rootTable, TSymbolTable* systemTable);
    virtual void ReserveExternalSymbolNames(TSymbolTable* table);
    virtual void MapSymbolNames(TSymbolTable* table);
    void MapStructuredSymbol(TCompositeTypeSymbol* structSym, bool canObfuscate);
    void MapTableNames(TSymbolTable* table);

    // --- unused code -------------------------------------------------------------

    virtual bool IsSymbolUsed(TSymbol* symbol);
    virtual bool CheckMethodKept(TMethodSymbol* method);
    virtual void PruneUnusedFunctions(TSymbolTable* table, bool& changed);
    virtual void MergeAliasReferences(TSymbolTable* table);
    virtual void PruneStructuredType(TCompositeTypeSymbol* structSym, bool& changed);
    virtual void PruneInterface(TInterfaceSymbol* intf, bool& changed);
    virtual void PruneField(TFieldSymbol* field, bool& changed);
    void DevirtualizeMethods();
    void RemoveContextPositions(TSymbol* symbol);
    // Removes the symbol's list, counted as a change (FPruneChanges).
    void RemoveFromDictionary(TSymbol* symbol);
    // Look-ups of the context map and the dictionary that pruning makes for
    // every symbol: built on first use, for one dictionary and context map.
    TzodPruneIndex& PruneIndex();
    TzodSourceContext* FindContextAtPos(const TScriptPos& pos);
    TzodSourceContext* DeclarationContext(const TSymbol* symbol);
    void SuspendUnusedElimination();
    void ResumeUnusedElimination();
    // Virtual unless it was devirtualized for this program: the program's
    // symbols themselves are never changed.
    bool IsVirtualMethod(const TMethodSymbol* method) const;
    TzodSymbolDictionary* SymbolDictionary() const noexcept { return FSymbolDictionary; }
    TzodSourceContextMap* SourceContextMap() const noexcept { return FSourceContextMap; }

    // --- program order -----------------------------------------------------------

    virtual void CompileProgram(IzodProgram* program);
    virtual void CompileProgramInSession(IzodProgram* program);
    virtual void CompileProgramBody(TProgramExpr* expr) { Compile(expr); }
    virtual void BeginProgramSession(IzodProgram* program);
    virtual void EndProgramSession();
    void PrepareProgramNames(TSymbolTable* rootTable, TSymbolTable* systemTable, TUnitMainSymbols& units);

    virtual void CompileSymbolTable(TSymbolTable* table);
    virtual void CompileValue(TTypedExpr* expr) { Compile(expr); }
    virtual void CompileEnumerationSymbol(TEnumerationSymbol*) {}
    virtual void CompileConditions(TFuncSymbol*, TSourceConditions*, bool) {}
    virtual void CompileTypeConstants(TCompositeTypeSymbol*) {}
    virtual void CompileHelperMethods(THelperSymbol*) {}
    virtual void CompileRecordSymbol(TRecordSymbol*) {}
    virtual void CompileClassSymbol(TClassSymbol* cls);
    virtual void CompileFuncSymbol(TFuncSymbol* func, bool forceName);
    virtual void CompileUnitSymbols(TUnitMainSymbol* unit);
    virtual void CompileRTTIRawAttributes(TzodSymbolAttributes*) {}
    virtual void RecordSourceMapPosition(TExprBase*) {}
    // An expression's code is written: it starts at output offset start (in
    // bytes) and ends at the current one.
    virtual void ExprWritten(TExprBase*, int64_t /*start*/) {}
    void CompileFuncInContext(TFuncSymbol* func, bool forceName);
    void CompileRecord(TRecordSymbol* record);
    void CompileClass(TClassSymbol* cls);
    void CompileHelper(THelperSymbol* helper);
    void CompileInterface(TInterfaceSymbol* intf);
    void CompileUnit(TUnitMainSymbol* unit);
    bool IsClassCompiled(const TSymbol* cls) const;

    // --- output --------------------------------------------------------------------

    virtual void WriteResourceStrings(TWriteOnlyBlockStream&, IzodProgram*) {}
    virtual void WriteDependencies(TWriteOnlyBlockStream&, IzodProgram*) {}
    virtual void WriteCompiledOutput(TWriteOnlyBlockStream& destination, IzodProgram* program);
    // Resource strings and dependencies, which go before the body.
    void WritePreamble(TWriteOnlyBlockStream& destination, IzodProgram* program);
    // Whether WriteCompiledOutput is the preamble followed by Output as it stands.
    virtual bool WritesBodyAsItStands() const { return true; }
    UnicodeString CompiledOutput(IzodProgram* program);

    virtual void Clear();
    virtual void ClearOutput();

    TWriteOnlyBlockStream Output;
    int32_t OutputLine = 1;
    TzodCodeGenDependencies Dependencies;
    TzodSortedNames FlushedDependencies;
    int32_t PreambleLineCount = 0;
    int32_t IndentSize = 3;
    TzodCodeGenOptions Options = 0;
    uint8_t Verbosity = 0;
    int32_t TryDepth = 0;

    // Innermost last, while their bodies are written.
    std::vector<TzodLoopRange> LoopRanges;
    // Record elements "a[i]" that a loop body reads once into a temporary.
    struct TElementCache {
        const TDataSymbol* Array;
        const TDataSymbol* Index;
        UnicodeString Name;
    };
    std::vector<TElementCache> ElementCaches;

    bool HasOption(TzodCodeGenOption o) const noexcept { return (Options & CodeGenOptionBit(o)) != 0; }
    int32_t IndentLevel() const noexcept { return FIndent; }

protected:
    TzodMainProgram* MainProgram() const noexcept { return FMainProgram; }

private:
    struct TRegistered {
        TClass ExprClass;
        std::unique_ptr<TzodExprCodeGen> CodeGen;
    };
    std::vector<TRegistered> FRegistry; // sorted by class identity
    // The registry's answer per node class (null when none); emptied when a
    // generator is added.
    TPointerMap<TClassInfo, TzodExprCodeGen*> FCodeGenCache;
    TzodExprCodeGen* RegisteredCodeGen(TClass c);

    TSymbolTable* FTable = nullptr;
    std::vector<TSymbolTable*> FTableStack;
    TzodProgram* FContext = nullptr;
    std::vector<TzodProgram*> FContextStack;
    TzodMainProgram* FMainProgram = nullptr;

    TzodCodeGenSymbolMap* FSymbolMap = nullptr;
    TzodCodeGenSymbolMaps FSymbolMaps;
    std::vector<TzodCodeGenSymbolMap*> FSymbolMapStack;
    std::vector<bool> FScopeRelinked; // per entered scope: the map was linked by it
    std::unordered_set<const TUnitMainSymbol*> FMappedUnits;

    // Unused-code removal works on a copy of the program's dictionary.
    std::unique_ptr<TzodSymbolDictionary> FOwnDictionary;
    TzodSymbolDictionary* FSymbolDictionary = nullptr;
    TzodSymbolDictionary* FParkedDictionary = nullptr;
    TzodSourceContextMap* FSourceContextMap = nullptr;
    std::shared_ptr<TzodPruneIndex> FPruneIndex; // shared: the type is complete in one file only
    TzodSymbolAddressMap<bool> FDevirtualized;
    // Pruning's changes to the dictionary so far, and per type the count at
    // which its pruning last changed nothing: asked again with no change
    // since, the answer is the same. Names and code ask after every type
    // the passes before have settled, and at a large program's size those
    // repeated reads were nearly all cache misses.
    uint64_t FPruneChanges = 0;
    TzodSymbolAddressMap<uint64_t> FPrunedAt;

    int32_t FTempSymbolCounter = 0;
    std::unordered_set<const TSymbol*> FCompiledClasses;
    std::unordered_set<const TSymbol*> FCompiledUnits;

    int32_t FIndent = 0;
    UnicodeString FIndentString;
    std::vector<UnicodeString> FIndentStrings; // by level
    bool FNeedIndent = false;
};

// Scope entered for the lifetime of the guard, left also on exceptions.
class TzodScopeGuard {
public:
    TzodScopeGuard(TzodCodeGen* codeGen, TSymbol* symbol) : FCodeGen(codeGen) { codeGen->EnterScope(symbol); }
    ~TzodScopeGuard() { FCodeGen->LeaveScope(); }
    TzodScopeGuard(const TzodScopeGuard&) = delete;
    TzodScopeGuard& operator=(const TzodScopeGuard&) = delete;

private:
    TzodCodeGen* FCodeGen;
};

class TzodContextGuard {
public:
    TzodContextGuard(TzodCodeGen* codeGen, TzodProgram* prog) : FCodeGen(codeGen) { codeGen->EnterContext(prog); }
    ~TzodContextGuard() { FCodeGen->LeaveContext(); }
    TzodContextGuard(const TzodContextGuard&) = delete;
    TzodContextGuard& operator=(const TzodContextGuard&) = delete;

private:
    TzodCodeGen* FCodeGen;
};

// A variable that lives outside the generated code under its external
// name. The compiler also gives its unnamed backing variables of class
// properties the property's name as external name: those are the program's.
inline bool IsExternalData(const TDataSymbol* data) { return data->HasExternalName() && !data->Name.empty(); }

// The procedure of a function, nil when it has none (host functions, empty
// bodies).
TzodProcedure* ProcedureOf(const TFuncSymbol* func);

} // namespace zod
