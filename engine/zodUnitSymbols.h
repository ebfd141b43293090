// Units: unit main symbols owning a unit's tables, unit symbols referencing
// a unit (or a dotted name space) from a table, and the static tables that
// host units share between compilations.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "zodSymbols.h"

namespace zod {

class TUnitSymbol;
class TUnitImplementationTable;
class TStaticSymbolTable;
class TSystemSymbolTable;

class TSourceSymbol : public TSymbol {
    ZOD_CLASS(TSourceSymbol, TSymbol)
public:
    using TSymbol::TSymbol;
};

class TIncludeSymbol : public TSourceSymbol {
    ZOD_CLASS(TIncludeSymbol, TSourceSymbol)
public:
    explicit TIncludeSymbol(const UnicodeString& fileName) : TSourceSymbol(u"$i " + fileName, nullptr) {}
};

class TUnitMainSymbols;

class TUnitMainSymbol : public TSourceSymbol {
    ZOD_CLASS(TUnitMainSymbol, TSourceSymbol)
public:
    // Holds a reference to table; the list (when given) holds one to the
    // new symbol.
    TUnitMainSymbol(const UnicodeString& name, TUnitMainSymbols* unitList, TSymbolTable* table);
    ~TUnitMainSymbol() override;

    RefPtr<TSymbolTable> DeclTable;
    RefPtr<TSymbolTable> InterfaceScope;
    RefPtr<TUnitImplementationTable> ImplementationScope;
    std::vector<TSymbolTable*> SavedParents;
    int32_t ReferenceIndex = 0;
    TExprHolder InitializationExpr;
    TExprHolder FinalizationExpr;
    UnicodeString DeprecatedMessage;

    bool IsDeprecated() const { return !DeprecatedMessage.empty(); }
    void Initialize(TzodCompileMessageList& msgs) override;

    void CreateInterfaceScope();
    void StoreParents();
    void RestoreParents();
    bool HasSymbol(const TSymbol* sym) const;
    static bool HasSymbol(const TUnitMainSymbol* unit, const TSymbol* sym) { return unit && unit->HasSymbol(sym); }
    // Makes this unit visible in table; answers the unit symbol made for it.
    TUnitSymbol* ReferenceInSymbolTable(TSymbolTable* table, bool implicit);
};

// All units of a program, in registration order (owning).
class TUnitMainSymbols : public TObject {
    ZOD_CLASS(TUnitMainSymbols, TObject)
public:
    TUnitMainSymbols() = default;
    TUnitMainSymbols(const TUnitMainSymbols&) = delete;
    TUnitMainSymbols& operator=(const TUnitMainSymbols&) = delete;
    ~TUnitMainSymbols() override;

    void Add(TUnitMainSymbol* unit); // adds a reference
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TUnitMainSymbol* operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
    int32_t IndexOf(const TUnitMainSymbol* unit) const;
    TUnitMainSymbol* Find(const UnicodeString& name) const;
    void Initialize(TzodCompileMessageList& msgs);
    void CollectPublishedSymbols(std::vector<TSymbol*>& list, bool skipImplementation);

private:
    std::vector<TUnitMainSymbol*> items_;
};

class TUnitSymbol : public TTypeSymbol {
    ZOD_CLASS(TUnitSymbol, TTypeSymbol)
public:
    TUnitSymbol(TUnitMainSymbol* main, const UnicodeString& name);

    TUnitMainSymbol* UnitMain = nullptr; // nil for a pure name space
    bool CompilerAdded = false;

    TUnitMainSymbol* Main() const noexcept { return UnitMain; }
    void InitData(TData&, int32_t) const override {}

    // SubUnits: sorted by name ignoring case; the symbols belong to tables.
    void AddSubUnit(TUnitSymbol* unit);
    int32_t SubUnitCount() const { return static_cast<int32_t>(subUnits_.size()); }
    TUnitSymbol* SubUnit(int32_t i) const { return subUnits_[static_cast<size_t>(i)].second; }
    TUnitSymbol* FindNameSpaceUnit(const UnicodeString& name) const;
    bool PossibleNameSpace(const UnicodeString& dottedName) const;

private:
    size_t LowerBound(const UnicodeString& name) const;
    std::vector<std::pair<UnicodeString, TUnitSymbol*>> subUnits_;
};

class TUnitSymbolList : public TObject {
    ZOD_CLASS(TUnitSymbolList, TObject)
public:
    TUnitSymbolList() = default;
    TUnitSymbolList(const TUnitSymbolList&) = delete;
    TUnitSymbolList& operator=(const TUnitSymbolList&) = delete;
    ~TUnitSymbolList() override;

    void Add(TUnitSymbol* unit); // owning lists take the reference
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TUnitSymbol* operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
    void Clear(); // releases when owning

protected:
    explicit TUnitSymbolList(bool owns) : owns_(owns) {}
    std::vector<TUnitSymbol*> items_;

private:
    bool owns_ = true;
};

class TUnitSymbolRefList : public TUnitSymbolList {
    ZOD_CLASS(TUnitSymbolRefList, TUnitSymbolList)
public:
    TUnitSymbolRefList() : TUnitSymbolList(false) {}
};

// ---------------------------------------------------------------------------
// Tables

class TUnitSymbolTable : public TSymbolTable {
    ZOD_CLASS(TUnitSymbolTable, TSymbolTable)
public:
    using TSymbolTable::TSymbolTable;
    bool IsUnitTable() const override { return true; }
};

class TUnitPrivateTable : public TSymbolTable {
    ZOD_CLASS(TUnitPrivateTable, TSymbolTable)
public:
    explicit TUnitPrivateTable(TUnitMainSymbol* unitMain);
    TUnitMainSymbol* UnitMainSymbol;
    bool IsUnitTable() const override { return true; }
};

class TUnitImplementationTable : public TUnitPrivateTable {
    ZOD_CLASS(TUnitImplementationTable, TUnitPrivateTable)
public:
    // Becomes the unit's ImplementationScope.
    explicit TUnitImplementationTable(TUnitMainSymbol* unitMain);
    bool IsUnitTable() const override { return false; }
    TSymbol* FindLocal(const UnicodeString& name, TClass filter = nullptr) override;
    bool EnumerateHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback) override;
};

class IStaticSymbolTable : public virtual IInterface {
public:
    virtual TStaticSymbolTable* SymbolTable() = 0;
};

class ISystemSymbolTable : public virtual IStaticSymbolTable {
public:
    virtual TSystemSymbolTable* SystemTable() = 0;
};

// A unit table shared by compilations (possibly on several threads). Only
// the reference count and the one-time initialisation are synchronised; once
// a linked table has been made over it, its contents must not change, which
// is asserted.
class TStaticSymbolTable : public TUnitSymbolTable, public virtual IStaticSymbolTable {
    ZOD_CLASS(TStaticSymbolTable, TUnitSymbolTable)
public:
    explicit TStaticSymbolTable(TSymbolTable* parent = nullptr, TCellAllocator* allocator = nullptr);

    int32_t _AddRef() noexcept override { return IncRefCount(); }
    int32_t _Release() noexcept override { return DecRefCount(); }
    TStaticSymbolTable* SymbolTable() override { return this; }

    void InsertParent(int32_t index, TSymbolTable* parent) override;
    void RemoveParent(TSymbolTable* parent) override;
    void ClearParents() override;
    TSymbol* FindLocal(const UnicodeString& name, TClass filter = nullptr) override;
    int32_t AddSymbolDirect(TSymbol* sym) override;
    // Runs once, whichever compilation asks first.
    void Initialize(TzodCompileMessageList& msgs) override;

    bool Initialized() const noexcept { return initialized_.load(std::memory_order_acquire); }
    bool IsShared() const noexcept { return shared_.load(std::memory_order_acquire); }
    // Called when a linked table is made over this table.
    void MarkShared() noexcept { shared_.store(true, std::memory_order_release); }

protected:
    ~TStaticSymbolTable() override;

private:
    void AssertChangeable() const;
    void ReleaseParents() noexcept;
    std::atomic<bool> initialized_{false};
    std::atomic<bool> shared_{false};
    std::recursive_mutex initLock_;
    bool initializing_ = false; // under initLock_
    std::mutex indexLock_;
};

// A program's view of a shared static table: lookups go to the static table
// first; program-specific symbols are added here.
class TLinkedSymbolTable : public TUnitSymbolTable {
    ZOD_CLASS(TLinkedSymbolTable, TUnitSymbolTable)
public:
    explicit TLinkedSymbolTable(IStaticSymbolTable* sharedTable, TCellAllocator* allocator = nullptr);

    RefPtr<IStaticSymbolTable> SharedTable;
    TStaticSymbolTable* SharedTableObject;

    TSymbol* FindLocal(const UnicodeString& name, TClass filter = nullptr) override;
    TSymbol* FindSymbol(const UnicodeString& name, TzodVisibility minVisibility, TClass filter = nullptr) override;
    void Initialize(TzodCompileMessageList& msgs) override;
    bool EnumerateLocalSymbolsOfName(const UnicodeString& name, const TSymbolCallback& callback) override;
    bool EnumerateSymbolsOfNameInScope(const UnicodeString& name, const TSymbolCallback& callback) override;
    bool EnumerateLocalHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback) override;
    bool EnumerateHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback) override;
    bool EnumerateLocalOperatorsFor(TTokenType token, const TTypeSymbol* left, const TTypeSymbol* right,
                                    const TOperatorCallback& callback) override;
    bool EnumerateOperatorsFor(TTokenType token, const TTypeSymbol* left, const TTypeSymbol* right,
                               const TOperatorCallback& callback) override;
    bool HasSameLocalOperator(const TOperatorSymbol* op) override;
};

// The shared system table. Its direct references are filled by the code
// that declares the system symbols; it owns the any-type symbol.
class TSystemSymbolTable : public TStaticSymbolTable, public virtual ISystemSymbolTable {
    ZOD_CLASS(TSystemSymbolTable, TStaticSymbolTable)
public:
    explicit TSystemSymbolTable(TSymbolTable* parent = nullptr, TCellAllocator* allocator = nullptr);

    TSystemSymbolTable* SystemTable() override { return this; }

    TBaseIntegerSymbol* TypInteger = nullptr;
    TBaseFloatSymbol* TypFloat = nullptr;
    TBaseStringSymbol* TypString = nullptr;
    TBaseBooleanSymbol* TypBoolean = nullptr;
    TBaseVariantSymbol* TypVariant = nullptr;
    TNilSymbol* TypNil = nullptr;
    TClassSymbol* TypObject = nullptr;
    TClassSymbol* TypTObject = nullptr;
    TClassOfSymbol* TypClass = nullptr;
    TClassSymbol* TypException = nullptr;
    TInterfaceSymbol* TypInterface = nullptr;
    TClassSymbol* TypCustomAttribute = nullptr;
    RefPtr<TAnyTypeSymbol> TypAnyType; // owned, not in the table

protected:
    ~TSystemSymbolTable() override;
};

// Root table of a program; frees the symbols of its destruction list with
// itself.
class TProgramSymbolTable : public TSymbolTable {
    ZOD_CLASS(TProgramSymbolTable, TSymbolTable)
public:
    using TSymbolTable::TSymbolTable;
    void AddToDestructionList(TSymbol* sym); // takes the reference

protected:
    ~TProgramSymbolTable() override;

private:
    std::vector<TSymbol*> destructionList_;
};

} // namespace zod
