// Symbols and symbol tables: every declaration the compiler reads (types,
// constants, variables, parameters, functions, methods, properties,
// operators) and the scopes that hold them.
//
// Ownership: a symbol belongs to the table it was added to (the table adopts
// the creator's reference); references between symbols are raw pointers and
// do not own. A symbol kept by a second holder takes an extra reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zodBase.h"
#include "zodDataContext.h"
#include "zodErrors.h"
#include "zodString.h"
#include "zodTokenizer.h"
#include "zodVariant.h"

namespace zod {

// The classes below refer to one another in circles, for instance a symbol points to its type and
// a type is itself a symbol. Declaring the names first lets pointers and signatures use them
// before the definitions.
class TSymbol;
class TTypeSymbol;
class TFuncSymbol;
class TMethodSymbol;
class TDataSymbol;
class TParamSymbol;
class TSymbolTable;
class TUnSortedSymbolTable;
class TParamsSymbolTable;
class TConditionsSymbolTable;
class TMembersSymbolTable;
class TCompositeTypeSymbol;
class TStructuredTypeSymbol;
class TStructuredTypeMetaSymbol;
class TClassSymbol;
class TInterfaceSymbol;
class THelperSymbol;
class TPropertySymbol;
class TFieldSymbol;
class TEnumerationSymbol;
class TOperatorSymbol;
class TClassOperatorSymbol;
class TUnitMainSymbol;
class TConditionSymbol;

// Completed by the expression and execution units.
class TzodExecution;
class TExprBase;
class TTypedExpr;
class TProgramExpr;

// Holder of an expression node (intrusively reference counted). The node
// classes are declared by the expression units; the typed reader is a
// template so that it is only instantiated where the node class is complete.
class TExprHolder {
public:
    TExprHolder() = default;
    // Takes over the creator's reference.
    void Adopt(TRefCountedObject* expr) noexcept { p_ = RefPtr<TRefCountedObject>::Adopt(expr); }
    // Adds a reference.
    void Share(TRefCountedObject* expr) noexcept { p_ = RefPtr<TRefCountedObject>::Share(expr); }
    // Releases this holder's reference, which destroys the node if it was the last one. Use Detach
    // instead when the reference has to live on elsewhere.
    void Clear() noexcept { p_.reset(); }
    // Gives up the reference without releasing it.
    TRefCountedObject* Detach() noexcept { return p_.detach(); }
    // Lends the pointer without adding a reference, so it stays valid only as long as this holder
    // or another owner keeps the node.
    TRefCountedObject* Object() const noexcept { return p_.get(); }
    // The cast is unchecked: the caller must know that the node really is a T. An empty holder
    // gives a null pointer.
    template <class T = TExprBase> T* Get() const noexcept { return static_cast<T*>(p_.get()); }
    explicit operator bool() const noexcept { return static_cast<bool>(p_); }

private:
    // Kept under the counted base class, so a holder can be copied, cleared and destroyed in code
    // that knows none of the node classes.
    RefPtr<TRefCountedObject> p_;
};

// ---------------------------------------------------------------------------
// Visibility

enum TzodVisibility : uint8_t { cvMagic, cvPrivate, cvProtected, cvPublic, cvPublished };
using TzodVisibilities = uint8_t; // bit n for TzodVisibility n

// Answers the lower-case keyword, or an empty string for a value outside the enumeration.
UnicodeString VisibilityToString(TzodVisibility v);

// ---------------------------------------------------------------------------
// Address generator handing out cells of a frame (or of the global data).

struct TCellAllocator {
    // Handed on to each symbol that AllocateStackAddr places, so symbol and frame agree on the
    // nesting level.
    int16_t Level = 0;
    // Chosen by the Start methods. A default-made allocator counts upward from address 0 on level
    // 0.
    bool Downward = false;
    // Upward this is the next free address; downward it is the number of cells below the base,
    // which NextAddress negates.
    int32_t CellsUsed = 0;

    // The first initialSize cells count as taken: with 4, the first address handed out is 4.
    void StartUpward(int16_t level, int32_t initialSize);
    // Restarts the count at 0, so it belongs before the first allocation. Called later, it would
    // hand out addresses that symbols already hold.
    void StartDownward(int16_t level);
    // Upwards: the current count, then grows; downwards: grows first and
    // answers the negated new count. Saturates instead of overflowing.
    int32_t NextAddress(int32_t size);
};

// Cell arithmetic that saturates at INT32_MAX: sizes a script controls
// (array bounds) must not overflow.
int32_t CellsAdd(int32_t a, int32_t b) noexcept;
// Used with CellsAdd to work out sizes of nested types: once a product has reached the limit,
// adding further cells keeps it there.
int32_t CellsMul(int32_t a, int32_t b) noexcept;

// The empty interface reference cell (objects, interfaces, functions, dynamic
// arrays before initialisation).
Variant EmptyInterfaceCell() noexcept;
// The first size cells of both are the same (false when either is shorter).
bool SameDataCells(const TData& a, const TData& b, int32_t size);

// ---------------------------------------------------------------------------
// Body of a function: the program's procedures and the function registry
// implement it.

class TzodProcedure;
// IGetSelf is a virtual base, and the two evaluation interfaces below derive virtually from this
// class. A body that implements several of them therefore has one IExecutable part and one
// FScriptProcedure.
class IExecutable : public virtual IGetSelf {
public:
    IExecutable() noexcept = default;
    // FScriptProcedure names the object itself, never the source's.
    IExecutable(const IExecutable&) noexcept : IExecutable() {}
    // Assigns nothing on purpose of identity: copying the source's FScriptProcedure would make
    // this object run another object's routine.
    IExecutable& operator=(const IExecutable&) noexcept { return *this; }

    virtual void InitSymbol(TSymbol* symbol, TzodCompileMessageList& msgs) = 0;
    virtual void InitExpression(TExprBase* expr) = 0;
    virtual TExprBase* SubExpr(int32_t i) = 0;
    virtual int32_t SubExprCount() = 0;

    // The body when it is a script routine (nil otherwise): the call nodes
    // run it without the virtual call or a cast.
    TzodProcedure* ScriptProcedure() const noexcept { return FScriptProcedure; }

protected:
    // Stays null unless the implementing class sets it to itself. A counted reference here would
    // be a cycle that keeps the object alive forever.
    TzodProcedure* FScriptProcedure = nullptr; // not counted: the object itself
};

// Bodies that evaluate directly to a Boolean or a String.
class IBooleanEvalable : public virtual IExecutable {
public:
    virtual bool EvalAsBoolean(TzodExecution* exec) = 0;
};

// A body may offer this and IBooleanEvalable together; the virtual base keeps conversions to
// IExecutable unambiguous. The text is returned through result instead of a Variant cell.
class IStringEvalable : public virtual IExecutable {
public:
    virtual void EvalAsString(TzodExecution* exec, UnicodeString& result) = 0;
};

// ---------------------------------------------------------------------------
// TSymbol

class TSymbol : public TRefCountedObject {
    ZOD_CLASS(TSymbol, TRefCountedObject)
public:
    // Size is read from the type at this moment, and is 0 without a type. If the type's size
    // changes afterwards, the symbol keeps the old number, so a type should have its final size
    // before symbols of it are made.
    TSymbol(const UnicodeString& name, TTypeSymbol* typ);

    // Lookups find a symbol by this name, and a table's index stores its hash. Change it only
    // while the symbol is in no table, otherwise the index would look in the wrong place.
    UnicodeString Name;
    // What it points to depends on the class: the type of a value, the target of an alias, the
    // element type of an array or the base type of an enumeration. It is null for symbols without
    // a type.
    TTypeSymbol* Typ = nullptr; // not owned
    // Counted in cells, not bytes. Classes whose storage differs from that of their type set it
    // again in their constructor, as by-reference parameters do.
    int32_t Size = 0;

    virtual UnicodeString GetCaption() const;
    // Falls back to GetCaption through the virtual call, so a class that overrides the caption
    // alone gets a matching description.
    virtual UnicodeString GetDescription() const;
    // Ask this instead of testing the class: an alias passes the question to its target, so an
    // alias of a function type also answers the function.
    virtual TFuncSymbol* AsFuncSymbol() const;
    virtual void Initialize(TzodCompileMessageList& msgs);
    // Null for symbols that are not types. A type answers itself unless it stands on another one,
    // as aliases and enumerations do.
    virtual TTypeSymbol* BaseType() const;
    virtual bool IsBaseType() const;
    // Deriving from TTypeSymbol is not enough for True: a function answers by its flag and a
    // helper always says False.
    virtual bool IsType() const;
    virtual UnicodeString QualifiedName() const;
    // Symbols without a visibility of their own can be seen from everywhere. Members compare by
    // the order of TzodVisibility, so that order must run from most hidden to most open.
    virtual bool IsVisibleFor(TzodVisibility minVisibility) const;

    UnicodeString Caption() const { return GetCaption(); }
    UnicodeString Description() const { return GetDescription(); }
    TTypeSymbol* Type() const noexcept { return Typ; }
    bool IsFuncSymbol() const { return AsFuncSymbol() != nullptr; }
    // Writes result on failure too, where it becomes null, so an earlier value in the caller's
    // variable does not survive the call.
    bool TryAsFuncSymbol(TFuncSymbol*& result) const {
        result = AsFuncSymbol();
        return result != nullptr;
    }
    // Names a symbol created without a name.
    void SetName(const UnicodeString& name);

    // Nil-safe: "void" for a nil symbol.
    static UnicodeString SafeGetCaption(const TSymbol* s);
    static TFuncSymbol* SafeAsFuncSymbol(const TSymbol* s) { return s ? s->AsFuncSymbol() : nullptr; }

protected:
    // Protected, so code that holds a plain TSymbol pointer cannot delete it; a symbol goes away
    // when its last reference is released.
    ~TSymbol() override = default;
};

// ---------------------------------------------------------------------------
// Types

class TTypeSymbol : public TSymbol {
    ZOD_CLASS(TTypeSymbol, TSymbol)
public:
    TTypeSymbol(const UnicodeString& name, TTypeSymbol* typ) : TSymbol(name, typ) {}

    // An empty text means not deprecated, so marking a type as deprecated takes a non-empty
    // message.
    UnicodeString DeprecatedMessage;
    bool IsDeprecated() const { return !DeprecatedMessage.empty(); }

    TTypeSymbol* BaseType() const override;
    bool IsType() const override;

    // Expects a non-null argument. Call IsOfType, which filters null first, or SafeIsOfType when
    // the receiver may be null as well.
    virtual bool DoIsOfType(const TTypeSymbol* other) const;
    // Default value of the type into Size cells from offset.
    virtual void InitData(TData& data, int32_t offset) const;
    // Strips aliases only. An enumeration answers itself here, while its BaseType answers the type
    // beneath it; comparisons must pick the one they mean.
    virtual TTypeSymbol* UnAliasedType() const;
    // The answer depends on the direction: Variant accepts Integer, but Integer refuses Variant.
    // The receiver is the side whose rule applies.
    virtual bool IsCompatible(const TTypeSymbol* other) const;
    virtual int32_t DistanceTo(const TTypeSymbol* other) const;
    // Plain identity by default, so an alias and its target are not the same type here although
    // their distance is 1.
    virtual bool SameType(const TTypeSymbol* other) const;
    virtual bool HasMetaSymbol() const;

    // Receiver must not be nil; see SafeIsOfType.
    bool IsOfType(const TTypeSymbol* other) const { return other ? DoIsOfType(other) : false; }
    // Nil-safe: nil against nil is True.
    static bool SafeIsOfType(const TTypeSymbol* t, const TTypeSymbol* other) {
        return t ? t->IsOfType(other) : other == nullptr;
    }
    // Keeps null as null, so two types that may be missing can be unwrapped and then compared by
    // pointer.
    static TTypeSymbol* SafeUnAliasedType(const TTypeSymbol* t) { return t ? t->UnAliasedType() : nullptr; }
};

// The any-type of internal declarations.
class TAnyTypeSymbol : public TTypeSymbol {
    ZOD_CLASS(TAnyTypeSymbol, TTypeSymbol)
public:
    TAnyTypeSymbol(const UnicodeString& name, TTypeSymbol* typ) : TTypeSymbol(name, typ) {}
    // Wider than Variant: records, arrays and functions pass too, and a missing type is the one
    // thing refused.
    bool IsCompatible(const TTypeSymbol* other) const override { return other != nullptr; }
};

class TBaseSymbol : public TTypeSymbol {
    ZOD_CLASS(TBaseSymbol, TTypeSymbol)
public:
    // Gives every base type one cell. The type passed on to TSymbol is null, which alone would
    // leave Size at 0.
    explicit TBaseSymbol(const UnicodeString& name);
    // An alias does not forward this question, so an alias of Integer answers False; unwrap it
    // first when the target matters.
    bool IsBaseType() const override { return true; }
    bool IsCompatible(const TTypeSymbol* other) const override;
};

class TBaseIntegerSymbol : public TBaseSymbol {
    ZOD_CLASS(TBaseIntegerSymbol, TBaseSymbol)
public:
    TBaseIntegerSymbol() : TBaseSymbol(u"Integer") {}
    // Stores a 64-bit zero, so the cell already has the integer kind before the first assignment.
    // The cell must exist.
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
};

class TBaseFloatSymbol : public TBaseSymbol {
    ZOD_CLASS(TBaseFloatSymbol, TBaseSymbol)
public:
    TBaseFloatSymbol() : TBaseSymbol(u"Float") {}
    // Stores a floating-point 0.0, not an integer zero, so the cell's kind matches the type from
    // the start.
    void InitData(TData& data, int32_t offset) const override;
};

class TBaseStringSymbol : public TBaseSymbol {
    ZOD_CLASS(TBaseStringSymbol, TBaseSymbol)
public:
    TBaseStringSymbol() : TBaseSymbol(u"String") {}
    void InitData(TData& data, int32_t offset) const override;
};

class TBaseBooleanSymbol : public TBaseSymbol {
    ZOD_CLASS(TBaseBooleanSymbol, TBaseSymbol)
public:
    TBaseBooleanSymbol() : TBaseSymbol(u"Boolean") {}
    void InitData(TData& data, int32_t offset) const override;
};

class TBaseVariantSymbol : public TBaseSymbol {
    ZOD_CLASS(TBaseVariantSymbol, TBaseSymbol)
public:
    // An empty name becomes "Variant"; a derived type can pass its own name and keep the wide
    // compatibility rule.
    explicit TBaseVariantSymbol(const UnicodeString& name = UnicodeString());
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
    virtual bool AllowsEmptyParam() const { return true; }
};

// Behaves as its target for initialisation, compatibility and type tests, yet keeps its own name
// and identity. Size is copied from the target at construction and does not follow later changes,
// so the target should be complete by then.
class TAliasSymbol : public TTypeSymbol {
    ZOD_CLASS(TAliasSymbol, TTypeSymbol)
public:
    TAliasSymbol(const UnicodeString& name, TTypeSymbol* aliased) : TTypeSymbol(name, aliased) {}
    UnicodeString GetCaption() const override { return Name; }
    UnicodeString GetDescription() const override { return Name; }
    TFuncSymbol* AsFuncSymbol() const override;
    TTypeSymbol* BaseType() const override;
    TTypeSymbol* UnAliasedType() const override;
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
    bool DoIsOfType(const TTypeSymbol* other) const override;
};

// The type of the nil literal. It takes one cell holding the empty reference and is compatible
// with class types and with nil itself.
class TNilSymbol : public TTypeSymbol {
    ZOD_CLASS(TNilSymbol, TTypeSymbol)
public:
    TNilSymbol();
    UnicodeString GetCaption() const override { return u"nil"; }
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
};

// ---------------------------------------------------------------------------
// Value symbols

class TValueSymbol : public TSymbol {
    ZOD_CLASS(TValueSymbol, TSymbol)
public:
    // The name is interned; a type is required.
    TValueSymbol(const UnicodeString& name, TTypeSymbol* typ);
    UnicodeString GetCaption() const override;
    UnicodeString GetDescription() const override;
};

// Owns a copy of its value, so the caller may change or drop the source data after construction.
class TConstSymbol : public TValueSymbol {
    ZOD_CLASS(TConstSymbol, TValueSymbol)
public:
    // One-cell constant: the type's size must be 1.
    TConstSymbol(const UnicodeString& name, const Variant& value, TTypeSymbol* typ);
    // Typ.Size cells copied from the start of data.
    TConstSymbol(const UnicodeString& name, const TData& data, TTypeSymbol* typ);

    // Holds as many cells as the type has, or none when the constant was made without a type;
    // check for that before reading the first cell.
    TData Data;

    UnicodeString GetCaption() const override;
    UnicodeString GetDescription() const override;
    void Initialize(TzodCompileMessageList&) override {}
};

// A value with a place in storage. Creation fixes the type and Size, and AllocateStackAddr later
// gives the level and address; code that reads the address has to come after that call.
class TDataSymbol : public TValueSymbol {
    ZOD_CLASS(TDataSymbol, TValueSymbol)
public:
    TDataSymbol(const UnicodeString& name, TTypeSymbol* typ) : TValueSymbol(name, typ) {}

    // Cannot tell whether the symbol was placed: 0 is the starting value and also the first
    // address of an upward allocator that starts at 0.
    int32_t StackAddress = 0;
    int16_t Level = 0;

    UnicodeString GetDescription() const override;
    // The order of these calls fixes the layout, since each symbol takes the next free cells of
    // the generator.
    void AllocateStackAddr(TCellAllocator& generator);

    // Falls back to the script name, so callers can use the answer directly. HasExternalName tells
    // whether one was set, and setting an empty text restores the fallback.
    UnicodeString ExternalName() const { return externalName_.empty() ? Name : externalName_; }
    bool HasExternalName() const { return !externalName_.empty(); }
    void SetExternalName(const UnicodeString& n) { externalName_ = n; }

private:
    UnicodeString externalName_;
};

// Adds nothing but its own class, as do the result and self symbols below. Class tests and the
// class filter of table lookups can tell them from other data.
class TScriptDataSymbol : public TDataSymbol {
    ZOD_CLASS(TScriptDataSymbol, TDataSymbol)
public:
    using TDataSymbol::TDataSymbol;
};

class TResultSymbol : public TDataSymbol {
    ZOD_CLASS(TResultSymbol, TDataSymbol)
public:
    using TDataSymbol::TDataSymbol;
};

class TSelfSymbol : public TDataSymbol {
    ZOD_CLASS(TSelfSymbol, TDataSymbol)
public:
    using TDataSymbol::TDataSymbol;
};

// Derives from TValueSymbol and not from TDataSymbol, so it has no stack address: its value is
// reached through the two functions.
class TExternalVarSymbol : public TValueSymbol {
    ZOD_CLASS(TExternalVarSymbol, TValueSymbol)
public:
    using TValueSymbol::TValueSymbol;
    // Defined in the source file, because TFuncSymbol is still incomplete at this point and
    // releasing the two references needs the full class.
    ~TExternalVarSymbol() override;

    // Both owned.
    RefPtr<TFuncSymbol> ReadFuncSym;
    RefPtr<TFuncSymbol> WriteFuncSym;
    // Virtual so that a derived class can supply the function in another way. The answer is
    // borrowed, and null when there is no function.
    virtual TFuncSymbol* GetReadFunc() const;
    virtual TFuncSymbol* GetWriteFunc() const;
    TFuncSymbol* ReadFunc() const { return GetReadFunc(); }
    TFuncSymbol* WriteFunc() const { return GetWriteFunc(); }
};

class TResourceStringSymbol : public TSymbol {
    ZOD_CLASS(TResourceStringSymbol, TSymbol)
public:
    TResourceStringSymbol(const UnicodeString& name, const UnicodeString& value);

    UnicodeString Value;
    // Stays -1 until the list numbers its strings with ComputeIndexes, so it must not be used as a
    // position before that.
    int32_t Index = -1;

    UnicodeString GetCaption() const override;
    UnicodeString GetDescription() const override;
};

// Non-owning list of the resource strings of a program.
class TResourceStringSymbolList : public TObject {
    ZOD_CLASS(TResourceStringSymbolList, TObject)
public:
    // Takes no reference and does not look for duplicates: the symbol must outlive the list, and
    // one added twice would end up with its later position.
    void Add(TResourceStringSymbol* s) { items_.push_back(s); }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Nothing checks the range. A negative index turns into a huge unsigned one, so keep i between
    // 0 and Count() - 1.
    TResourceStringSymbol* operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
    void ComputeIndexes();

private:
    std::vector<TResourceStringSymbol*> items_;
};

// Contract condition of a function; the expressions are nodes of the
// expression units.
class TConditionSymbol : public TSymbol {
    ZOD_CLASS(TConditionSymbol, TSymbol)
public:
    // Takes over the creator's references of both expressions.
    TConditionSymbol(const TScriptPos& pos, TRefCountedObject* condition, TRefCountedObject* message);

    TScriptPos ScriptPos;
    TExprHolder Condition;
    TExprHolder Message;
};

// Distinguished from a postcondition by class alone; the expressions and position are handled in
// the shared base.
class TPreConditionSymbol : public TConditionSymbol {
    ZOD_CLASS(TPreConditionSymbol, TConditionSymbol)
public:
    using TConditionSymbol::TConditionSymbol;
};

class TPostConditionSymbol : public TConditionSymbol {
    ZOD_CLASS(TPostConditionSymbol, TConditionSymbol)
public:
    using TConditionSymbol::TConditionSymbol;
};

// ---------------------------------------------------------------------------
// Symbol tables

using TSymbolCallback = std::function<bool(TSymbol*)>;
using THelperCallback = std::function<bool(THelperSymbol*)>;
using TOperatorCallback = std::function<bool(TOperatorSymbol*)>;

// A scope: its own symbols plus links to parent scopes. The symbol vector keeps declaration order,
// while the name index and the helper and operator lists are views of the same symbols. Whatever
// adds or removes a symbol has to keep these in step.
class TSymbolTable : public TRefCountedObject {
    ZOD_CLASS(TSymbolTable, TRefCountedObject)
public:
    // Bit masks for the single atomic flag byte, changed through SetFlags and ClearFlags. They let
    // a search skip work, such as looking for helpers or operators, without walking the symbols.
    enum : uint8_t {
        stfIndexed = 1 << 0,
        stfUsedAsParent = 1 << 1,
        stfHoldsHelpers = 1 << 2,
        stfHasOperators = 1 << 3,
        stfParentsHaveOperators = 1 << 4,
        stfOperatorsInScope = 1 << 5,
    };

    explicit TSymbolTable(TSymbolTable* parent = nullptr, TCellAllocator* allocator = nullptr);
    // Copying is ruled out because the symbol vector holds counted references as raw pointers; a
    // member-wise copy would own the same references twice.
    TSymbolTable(const TSymbolTable&) = delete;
    TSymbolTable& operator=(const TSymbolTable&) = delete;

    TCellAllocator* CellAllocator = nullptr; // not owned

    virtual void InsertParent(int32_t index, TSymbolTable* parent);
    virtual void RemoveParent(TSymbolTable* parent);
    virtual void ClearParents();
    // A null filter accepts any class. Default arguments are chosen by the static type of the
    // caller's pointer, so overrides have to repeat the same default.
    virtual TSymbol* FindLocal(const UnicodeString& name, TClass filter = nullptr);
    virtual TSymbol* FindSymbol(const UnicodeString& name, TzodVisibility minVisibility, TClass filter = nullptr);
    // The callback decides how far an enumeration runs: returning false asks for the next symbol,
    // as THelperSymbols::AddHelper does, and true ends it.
    virtual bool EnumerateLocalSymbolsOfName(const UnicodeString& name, const TSymbolCallback& callback);
    virtual bool EnumerateSymbolsOfNameInScope(const UnicodeString& name, const TSymbolCallback& callback);
    virtual bool EnumerateLocalHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback);
    virtual bool EnumerateHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback);
    virtual bool EnumerateLocalOperatorsFor(TTokenType token, const TTypeSymbol* left, const TTypeSymbol* right,
                                            const TOperatorCallback& callback);
    virtual bool EnumerateOperatorsFor(TTokenType token, const TTypeSymbol* left, const TTypeSymbol* right,
                                       const TOperatorCallback& callback);
    virtual bool HasSameLocalOperator(const TOperatorSymbol* op);
    virtual void CollectPublishedSymbols(std::vector<TSymbol*>& list);
    virtual bool IsUnitTable() const { return false; }
    virtual void Initialize(TzodCompileMessageList& msgs);

    // Counts the symbols declared here and none from the parents.
    int32_t Count() const { return static_cast<int32_t>(symbols_.size()); }
    // Index 0 is the first symbol declared. The range is unchecked, and the pointer is lent
    // without a reference.
    TSymbol* GetSymbol(int32_t i) const { return symbols_[static_cast<size_t>(i)]; }
    TSymbol* operator[](int32_t i) const { return GetSymbol(i); }
    int32_t ParentCount() const { return static_cast<int32_t>(parents_.size()); }
    TSymbolTable* GetParents(int32_t i) const { return parents_[static_cast<size_t>(i)]; }
    int32_t IndexOfParent(const TSymbolTable* parent) const;
    void MoveParent(int32_t from, int32_t to);
    // Appends behind the existing parents through the virtual InsertParent, so a derived table
    // that overrides the insertion sees this path as well.
    void AddParent(TSymbolTable* parent) { InsertParent(ParentCount(), parent); }

    TTypeSymbol* FindTypeLocal(const UnicodeString& name);
    TTypeSymbol* FindTypeSymbol(const UnicodeString& name, TzodVisibility minVisibility);

    // Takes over the creator's reference; answers the index.
    int32_t AddSymbol(TSymbol* sym);
    template <class T> int32_t AddSymbol(RefPtr<T> sym) { return AddSymbol(sym.detach()); }
    // Creates a symbol and adds it; the table owns it.
    template <class T, class... Args> T* AddNew(Args&&... args) {
        RefPtr<T> r = MakeRef<T>(std::forward<Args>(args)...);
        AddSymbol(r.get()); // may refuse by throwing: r still owns the symbol then
        // Gives up r's reference without releasing it, since that same reference now belongs to
        // the table. Returning r.get() would let r release it on exit and leave the table with a
        // dead pointer.
        return r.detach();
    }
    virtual int32_t AddSymbolDirect(TSymbol* sym);
    // Takes a symbol out without releasing it: the caller gets its reference.
    int32_t Remove(TSymbol* sym);
    void TransferSymbolsTo(TSymbolTable* dest);

    bool HasSymbol(const TSymbol* sym) const;
    // A missing table holds nothing, so null answers false and callers need no check of their own.
    static bool HasSymbol(const TSymbolTable* table, const TSymbol* sym) { return table && table->HasSymbol(sym); }
    bool HasClass(TClass cls) const;
    bool HasMethods() const;

    // The acquire load pairs with the changes in SetFlags: a thread that sees a bit here also sees
    // what the setting thread wrote before it, such as a finished index.
    uint8_t Flags() const noexcept { return flags_.load(std::memory_order_acquire); }
    bool IsIndexed() const noexcept { return (Flags() & stfIndexed) != 0; }
    bool UsedAsParent() const noexcept { return (Flags() & stfUsedAsParent) != 0; }
    bool HoldsHelpers() const noexcept { return (Flags() & stfHoldsHelpers) != 0; }
    bool HasOperators() const noexcept { return (Flags() & stfHasOperators) != 0; }
    bool ParentsHaveOperators() const noexcept { return (Flags() & stfParentsHaveOperators) != 0; }
    bool OperatorsInScope() const noexcept { return (Flags() & stfOperatorsInScope) != 0; }

    // for-in: the local symbols from the last to the first.
    auto begin() const { return symbols_.crbegin(); }
    // With A, B and C declared in this order, a for loop gives C, B, A, whereas operator[](0) is
    // A. Loops that need declaration order must count an index upward.
    auto end() const { return symbols_.crend(); }

protected:
    ~TSymbolTable() override;
    // One atomic step, so two threads setting different bits cannot lose each other's change as a
    // separate read and write could.
    void SetFlags(uint8_t bits) noexcept { flags_.fetch_or(bits, std::memory_order_acq_rel); }
    // The complement is computed as an int, so it is cut back to a byte before the atomic and.
    void ClearFlags(uint8_t bits) noexcept { flags_.fetch_and(static_cast<uint8_t>(~bits), std::memory_order_acq_rel); }
    // Builds the name index that lookups use from 7 symbols on.
    void BuildIndex();
    // The latest declared local of the name: a backward scan below 7
    // symbols, else through the index.
    TSymbol* FindLocalBase(const UnicodeString& name, TClass filter);
    // The locals of the name in declaration order.
    void LocalsOfName(const UnicodeString& name, std::vector<TSymbol*>& found) const;
    bool BaseEnumerateHelpers(const TTypeSymbol* helpedType, const THelperCallback& callback);
    bool BaseEnumerateOperatorsFor(TTokenType token, const TTypeSymbol* left, const TTypeSymbol* right,
                                   const TOperatorCallback& callback);
    // Declaration order, always: the index, not the order, serves lookups.
    std::vector<TSymbol*> symbols_;
    std::vector<TSymbolTable*> parents_;

private:
    // Open addressing over the name hashes, a power of two in size and at
    // most half full. Equal names lie along one probe run in declaration
    // order (deleting shifts the rest of a run back, which keeps that
    // order), so the last match is the latest declared. A symbol's name
    // does not change once it is in a table.
    struct TIndexSlot {
        // Kept beside the pointer so that a probe can pass over most other names without comparing
        // text. Zero may be a real hash, so the null Sym is what marks a free slot.
        uint32_t Hash = 0;
        TSymbol* Sym = nullptr;
    };
    void IndexInsert(TSymbol* sym);
    void IndexErase(TSymbol* sym);
    void DropIndex();

    // The half-full limit sets the size: 7 symbols need at least 14 slots, which the next power of
    // two makes 16, and a ninth symbol would need 32.
    std::vector<TIndexSlot> index_;
    // The helpers and operators among the symbols, in declaration order.
    std::vector<TSymbol*> helpers_;
    std::vector<TSymbol*> operators_;
    std::atomic<uint8_t> flags_{0};
};

// Declaration order decides among equal names: never sorted.
class TUnSortedSymbolTable : public TSymbolTable {
    ZOD_CLASS(TUnSortedSymbolTable, TSymbolTable)
public:
    using TSymbolTable::TSymbolTable;
    TSymbol* FindLocal(const UnicodeString& name, TClass filter = nullptr) override;
};

class TParamsSymbolTable : public TUnSortedSymbolTable {
    ZOD_CLASS(TParamsSymbolTable, TUnSortedSymbolTable)
public:
    using TUnSortedSymbolTable::TUnSortedSymbolTable;
    // Hides the base method and does not override it. Through a TSymbolTable pointer the same call
    // gives a plain TSymbol, so a params table may contain parameter symbols only.
    TParamSymbol* GetSymbol(int32_t i) const;
    // Repeated here because the base operator calls the base GetSymbol and would lose the
    // parameter type.
    TParamSymbol* operator[](int32_t i) const { return GetSymbol(i); }
};

class TConditionsSymbolTable : public TUnSortedSymbolTable {
    ZOD_CLASS(TConditionsSymbolTable, TUnSortedSymbolTable)
public:
    using TUnSortedSymbolTable::TUnSortedSymbolTable;
};

class TExpressionSymbolTable : public TSymbolTable {
    ZOD_CLASS(TExpressionSymbolTable, TSymbolTable)
public:
    using TSymbolTable::TSymbolTable;
};

// The scope of one composite type. It passes no cell allocator to the base, as fields are
// addressed by offsets within their type and not by stack addresses.
class TMembersSymbolTable : public TSymbolTable {
    ZOD_CLASS(TMembersSymbolTable, TSymbolTable)
public:
    TMembersSymbolTable(TCompositeTypeSymbol* owner, TSymbolTable* parent = nullptr)
        : TSymbolTable(parent, nullptr), Owner(owner) {}

    // A raw back pointer: the type already holds the table by a counted reference, and a counted
    // one here would close a cycle.
    TCompositeTypeSymbol* Owner;

    TSymbol* FindSymbol(const UnicodeString& name, TzodVisibility minVisibility, TClass filter = nullptr) override;
    TzodVisibility VisibilityFromScope(const TCompositeTypeSymbol* from) const;
    TSymbol* FindSymbolFromScope(const UnicodeString& name, const TCompositeTypeSymbol* from);
    // Answers a set of bits, not a single visibility: a table with private and public members
    // gives 2 + 8 = 10, from bits 1 and 3.
    TzodVisibilities Visibilities() const;
};

// ---------------------------------------------------------------------------
// Functions, parameters, properties, operators

enum TFuncKind : uint8_t { fkFunction, fkProcedure, fkConstructor, fkDestructor, fkMethod, fkLambda };
UnicodeString FuncKindToString(TFuncKind k);

class TParamSymbol : public TDataSymbol {
    ZOD_CLASS(TParamSymbol, TDataSymbol)
public:
    using TDataSymbol::TDataSymbol;
    UnicodeString GetDescription() const override;
    // A new symbol of the same class, name and type (and default).
    virtual RefPtr<TParamSymbol> Clone() const;
    // Virtual because the class is part of what is compared; a parameter with a default also has a
    // value to look at.
    virtual bool SameParam(const TParamSymbol* other) const;
};

class TParamSymbolWithDefaultValue : public TParamSymbol {
    ZOD_CLASS(TParamSymbolWithDefaultValue, TParamSymbol)
public:
    TParamSymbolWithDefaultValue(const UnicodeString& name, TTypeSymbol* typ, const TData& defaultValue);

    // The parameter's own copy in cells, separate from any argument passed at a call.
    TData DefaultValue;

    UnicodeString GetDescription() const override;
    RefPtr<TParamSymbol> Clone() const override;
    bool SameParam(const TParamSymbol* other) const override;
};

class TByRefParamSymbol : public TParamSymbol {
    ZOD_CLASS(TByRefParamSymbol, TParamSymbol)
public:
    // Replaces the size taken from the type: a record of 10 cells passed by reference occupies one
    // parameter cell, not 10. The body runs after the base constructor, so this value stands.
    TByRefParamSymbol(const UnicodeString& name, TTypeSymbol* typ) : TParamSymbol(name, typ) { Size = 1; }
    // Overridden in each kind of by-reference parameter, because a copy made by the base would be
    // of another class and change how the argument is passed.
    RefPtr<TParamSymbol> Clone() const override;
};

class TVarParamSymbol : public TByRefParamSymbol {
    ZOD_CLASS(TVarParamSymbol, TByRefParamSymbol)
public:
    using TByRefParamSymbol::TByRefParamSymbol;
    UnicodeString GetDescription() const override;
    RefPtr<TParamSymbol> Clone() const override;
};

// By reference like a var parameter, so it also takes one cell whatever the size of its type.
class TConstParamSymbol : public TByRefParamSymbol {
    ZOD_CLASS(TConstParamSymbol, TByRefParamSymbol)
public:
    using TByRefParamSymbol::TByRefParamSymbol;
    UnicodeString GetDescription() const override;
    RefPtr<TParamSymbol> Clone() const override;
};

// Not a by-reference parameter: it derives from TParamSymbol directly and keeps the size of its
// type.
class TLazyParamSymbol : public TParamSymbol {
    ZOD_CLASS(TLazyParamSymbol, TParamSymbol)
public:
    using TParamSymbol::TParamSymbol;
    UnicodeString GetDescription() const override;
    RefPtr<TParamSymbol> Clone() const override;
};

// How host units declare parameters.
struct TParamRec {
    // Types are given by name and resolved when the parameters are built, so hosts can describe
    // them before any symbol exists. The flags start as false and DefaultData as empty.
    UnicodeString Name;
    UnicodeString TypeName;
    bool ByRef = false;
    bool IsConst = false;
    bool HasDefault = false;
    TData DefaultData;
};
using TParamArray = std::vector<TParamRec>;

// Builds the parameter symbols of params, looking their types up in table,
// and hands each to adder (which takes the reference).
void CreateParamSymbols(TSymbolTable* table, const TParamArray& params,
                        const std::function<void(RefPtr<TParamSymbol>)>& adder);

using TTypeSymbols = std::vector<TTypeSymbol*>;

// A function is a type as well, so that variables can hold one and compatibility tests can compare
// signatures. The fsfType flag separates a declared function type from an ordinary function.
class TFuncSymbol : public TTypeSymbol {
    ZOD_CLASS(TFuncSymbol, TTypeSymbol)
public:
    // Single-bit masks for Flags. The highest is 1 << 6 = 64, so the set fits the one byte.
    enum : uint8_t {
        fsfStateless = 1 << 0,
        fsfExternal = 1 << 1,
        fsfType = 1 << 2,
        fsfOverloaded = 1 << 3,
        fsfLambda = 1 << 4,
        fsfInline = 1 << 5,
        fsfProperty = 1 << 6,
    };

    TFuncSymbol(const UnicodeString& name, TFuncKind kind, int16_t level);
    ~TFuncSymbol() override;

    // Result type name: kind fkFunction, else fkProcedure; level 1. Raises
    // Exception "Type \"%s\" unknown" for an unknown result type.
    template <class T = TFuncSymbol>
    static RefPtr<T> CreateFromSpec(TSymbolTable* table, const UnicodeString& name, const TParamArray& params,
                                    const UnicodeString& resultTypeName) {
        // The result type name alone decides the kind, so an empty string is how a host declares a
        // procedure.
        auto f = MakeRef<T>(name, resultTypeName.empty() ? fkProcedure : fkFunction, int16_t(1));
        // Runs after the reference holder exists: if the type lookup throws, f releases the
        // half-built function on the way out.
        f->InitFromSpec(table, params, resultTypeName);
        return f;
    }

    // Each function has its own allocator, and this is the one place where its nesting level is
    // stored.
    TCellAllocator CellAllocator;
    // Counted, so the body stays alive while the symbol refers to it even if its maker lets go.
    RefPtr<IExecutable> Executable;
    // Holds the symbols inside the body, among them Result. A raw pointer into it must not be used
    // after the table is released.
    RefPtr<TUnSortedSymbolTable> LocalsTable;
    std::optional<TScriptPos> ForwardDeclPos;
    RefPtr<TParamsSymbolTable> Params;
    TResultSymbol* Result = nullptr; // in LocalsTable
    RefPtr<TConditionsSymbolTable> Conditions;
    uint8_t Flags = 0;
    TFuncKind Kind;

    UnicodeString GetCaption() const override;
    UnicodeString GetDescription() const override;
    // A function answers itself whether or not it is marked as a type. The const is cast away
    // because symbols are passed around as mutable pointers.
    TFuncSymbol* AsFuncSymbol() const override { return const_cast<TFuncSymbol*>(this); }
    void Initialize(TzodCompileMessageList& msgs) override;
    // An ordinary function says False even though its class derives from TTypeSymbol, so its name
    // is not taken for a type name.
    bool IsType() const override { return (Flags & fsfType) != 0; }
    bool DoIsOfType(const TTypeSymbol* other) const override;
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;

    virtual TScriptPos GetSourcePosition() const;
    // Ignored here: a plain function has no place in a script. The source variants below override
    // both methods and store the position.
    virtual void SetSourcePosition(const TScriptPos&) {}
    virtual bool IsSameOverloadOf(const TFuncSymbol* other) const;
    virtual UnicodeString ParamsDescription() const;

    bool IsValidOverloadOf(const TFuncSymbol* other) const;

    int16_t Level() const noexcept { return CellAllocator.Level; }
    // Reads the table without a null check, so Params must exist for every function, even one with
    // no parameters.
    int32_t ParamCount() const { return Params->Count(); }
    TParamSymbol* GetParam(int32_t i) const { return Params->GetSymbol(i); }
    TTypeSymbol* GetParamType(int32_t i) const;
    void AddParam(TParamSymbol* param); // takes the reference
    // Moves the caller's reference into the raw-pointer version, which takes it over; the count
    // does not change on the way.
    void AddParam(RefPtr<TParamSymbol> param) { AddParam(param.detach()); }
    void AddParams(const TParamsSymbolTable* params);
    bool HasParam(const UnicodeString& name) const;
    void AddParamsFromArray(TSymbolTable* table, const TParamArray& params);

    void SetType(TTypeSymbol* typ);

    // The stored position doubles as the flag: while it is present the function counts as declared
    // ahead, and clearing it ends that state.
    void SetForwardedPos(const TScriptPos& pos) { ForwardDeclPos = pos; }
    void ClearIsForwarded() { ForwardDeclPos.reset(); }
    bool IsForwarded() const { return ForwardDeclPos.has_value(); }

    bool IsStateless() const { return (Flags & fsfStateless) != 0; }
    bool IsExternal() const { return (Flags & fsfExternal) != 0; }
    bool IsOverloaded() const { return (Flags & fsfOverloaded) != 0; }
    bool IsLambda() const { return (Flags & fsfLambda) != 0; }
    bool IsInline() const { return (Flags & fsfInline) != 0; }
    bool IsProperty() const { return (Flags & fsfProperty) != 0; }
    void SetIsStateless(bool v) { SetFlag(fsfStateless, v); }
    void SetIsExternal(bool v) { SetFlag(fsfExternal, v); }
    void SetIsOverloaded(bool v) { SetFlag(fsfOverloaded, v); }
    void SetIsLambda(bool v) { SetFlag(fsfLambda, v); }
    // This one, inline and property can be switched on but not off through their setters, unlike
    // the flags above that take a bool.
    void SetIsType() { SetFlag(fsfType, true); }
    void SetIsInline() { SetFlag(fsfInline, true); }
    void SetIsProperty() { SetFlag(fsfProperty, true); }

    // The script name serves unless another was set; use HasExternalName to learn which of the two
    // is meant.
    UnicodeString ExternalName() const { return externalName_.empty() ? Name : externalName_; }
    bool HasExternalName() const { return !externalName_.empty(); }
    void SetExternalName(const UnicodeString& n) { externalName_ = n; }

    TExprBase* GetSourceSubExpr(int32_t i) const;
    int32_t GetSourceSubExprCount() const;

    void AddCondition(TConditionSymbol* cond); // takes the reference

    void InitFromSpec(TSymbolTable* table, const TParamArray& params, const UnicodeString& resultTypeName);

    // "Add implementation" fix text from a declaration's description: the
    // first (or every) "()" becomes a blank, trailing blanks go, and an empty
    // body follows with "|" where the caret goes.
    static UnicodeString ImplementationFixText(const UnicodeString& description, bool allEmptyParens);

protected:
    // Touches one bit and leaves the others. With stateless and type set Flags is 5, and clearing
    // stateless leaves 4. The casts are needed because the operators compute in int.
    void SetFlag(uint8_t bit, bool v) { Flags = v ? uint8_t(Flags | bit) : uint8_t(Flags & ~bit); }
    UnicodeString KindCaptionPrefix() const;

private:
    UnicodeString externalName_;
};

// "any function" type of internal declarations.
class TAnyFuncSymbol : public TFuncSymbol {
    ZOD_CLASS(TAnyFuncSymbol, TFuncSymbol)
public:
    using TFuncSymbol::TFuncSymbol;
    bool IsCompatible(const TTypeSymbol* other) const override;
};

// Adds the place of the routine in the script, through the virtual pair that the base leaves
// without storage.
class TSourceFuncSymbol : public TFuncSymbol {
    ZOD_CLASS(TSourceFuncSymbol, TFuncSymbol)
public:
    using TFuncSymbol::TFuncSymbol;
    TScriptPos SourcePosition;
    TScriptPos GetSourcePosition() const override { return SourcePosition; }
    void SetSourcePosition(const TScriptPos& pos) override { SourcePosition = pos; }
};

// Borrows its functions and owns none of them. It has no virtual destructor, so it must not be
// deleted through a vector pointer.
class TFuncSymbolList : public std::vector<TFuncSymbol*> {
public:
    bool ContainsChildMethodOf(const TMethodSymbol* method) const;
};

// Callback object of the overload check.
class TPerfectMatchEnumerator {
public:
    // Set Candidate before the enumeration starts and read Found after it. Callback has the shape
    // of a TSymbolCallback, so it can be bound to an enumeration by name.
    TFuncSymbol* Candidate = nullptr;
    TFuncSymbol* Found = nullptr;
    bool Callback(TSymbol* sym);
};

// One value carries both the function kind and whether the method belongs to the class itself;
// MethodKindToFuncKind splits it into the two.
enum TMethodKind : uint8_t {
    mkProcedure, mkFunction, mkConstructor, mkDestructor, mkMethod, mkClassProcedure, mkClassFunction, mkClassMethod
};
// These are bit numbers, not masks, so pass them through MethodAttr before combining them. The
// last one is 9 and gives 512, which is why the set needs 16 bits.
enum TMethodAttribute : uint8_t {
    maVirtual, maOverride, maReintroduce, maAbstract, maOverlap, maClassMethod, maFinal, maDefault, maInterfaced,
    maStatic
};
using TMethodAttributes = uint16_t;
// Turns a bit number into its mask: maAbstract is 3 and gives 8.
constexpr TMethodAttributes MethodAttr(TMethodAttribute a) { return TMethodAttributes(1u << a); }
// Folds the masks together starting from 0: maVirtual and maAbstract give 1 + 8 = 9, and an empty
// list gives 0 instead of failing to compile.
template <class... A> constexpr TMethodAttributes MethodAttrs(A... a) { return TMethodAttributes((0u | ... | (1u << a))); }

class TMethodSymbol : public TFuncSymbol {
    ZOD_CLASS(TMethodSymbol, TFuncSymbol)
public:
    TMethodSymbol(const UnicodeString& name, TFuncKind kind, TCompositeTypeSymbol* owner, TzodVisibility visibility,
                  bool isClassMethod, int16_t level);

    // Raises Exception with the host-facing texts (see InitMethodFromSpec).
    template <class T = TMethodSymbol>
    static RefPtr<T> CreateFromSpec(TSymbolTable* table, TMethodKind methodKind, TMethodAttributes attributes,
                                    const UnicodeString& name, const TParamArray& params,
                                    const UnicodeString& resultTypeName, TCompositeTypeSymbol* owner,
                                    TzodVisibility visibility, bool overloaded) {
        TFuncKind kind = fkProcedure;
        bool isClassMethod = false;
        // Fills both variables by reference before the symbol is made, because the constructor
        // needs the kind and the class flag together.
        MethodKindToFuncKind(methodKind, kind, isClassMethod);
        auto m = MakeRef<T>(name, kind, owner, visibility, isClassMethod, int16_t(1));
        // Runs after m owns the method, so an exception raised here releases the unfinished
        // symbol.
        m->InitMethodFromSpec(table, attributes, params, resultTypeName, overloaded);
        return m;
    }
    static void MethodKindToFuncKind(TMethodKind mk, TFuncKind& kind, bool& isClassMethod);

    // The type that declares the method. Not counted, since the type's member table owns the
    // method and a reference back would be a cycle.
    TCompositeTypeSymbol* StructSymbol = nullptr;
    TMethodSymbol* ParentMeth = nullptr;
    // Can be null: a static method has no "Self". Being owned by a table, it must not be used
    // after it was removed from there.
    TDataSymbol* SelfSym = nullptr; // in Params or LocalsTable
    // -1 means that no slot was given. Test for it before using the number as a position in a
    // method table.
    int32_t VMTIndex = -1;
    TzodVisibility Visibility;
    TMethodAttributes Attributes = 0;

    UnicodeString GetCaption() const override;
    UnicodeString GetDescription() const override;
    // The enumeration order does the work: a protected method (2) is hidden when at least public
    // (3) is asked for and visible when private (1) is enough.
    bool IsVisibleFor(TzodVisibility minVisibility) const override { return Visibility >= minVisibility; }
    UnicodeString QualifiedName() const override;
    bool IsSameOverloadOf(const TFuncSymbol* other) const override;

    bool Has(TMethodAttribute a) const { return (Attributes & MethodAttr(a)) != 0; }
    // Changes one attribute and keeps the rest. The results are cast back because the bit
    // operations are carried out in int.
    void SetAttr(TMethodAttribute a, bool v) {
        Attributes = v ? TMethodAttributes(Attributes | MethodAttr(a)) : TMethodAttributes(Attributes & ~MethodAttr(a));
    }
    bool IsVirtual() const { return Has(maVirtual); }
    bool IsOverride() const { return Has(maOverride); }
    bool IsReintroduce() const { return Has(maReintroduce); }
    bool IsAbstract() const { return Has(maAbstract); }
    bool IsOverlap() const { return Has(maOverlap); }
    bool IsClassMethod() const { return Has(maClassMethod); }
    bool IsFinal() const { return Has(maFinal); }
    bool IsDefault() const { return Has(maDefault); }
    bool IsInterfaced() const { return Has(maInterfaced); }
    bool IsStatic() const { return Has(maStatic); }
    TMethodSymbol* RootParentMeth() const;

    void SetIsVirtual(bool v) { SetAttr(maVirtual, v); }
    void SetIsAbstract(bool v) { SetAttr(maAbstract, v); }
    // Final, default, interfaced and reintroduced are one-way here; SetAttr is the general form
    // that can also clear them.
    void SetIsFinal() { SetAttr(maFinal, true); }
    void SetIsDefault() { SetAttr(maDefault, true); }
    void SetIsInterfaced() { SetAttr(maInterfaced, true); }
    void SetIsReintroduce() { SetAttr(maReintroduce, true); }
    // Makes the method static: "Self" leaves both tables and is released.
    void SetIsStatic();
    void SetOverride(TMethodSymbol* parent);
    void SetOverlap(TMethodSymbol* parent);
    bool HasConditions() const;

    void InitMethodFromSpec(TSymbolTable* table, TMethodAttributes attributes, const TParamArray& params,
                            const UnicodeString& resultTypeName, bool overloaded);
};

class TSourceMethodSymbol : public TMethodSymbol {
    ZOD_CLASS(TSourceMethodSymbol, TMethodSymbol)
public:
    using TMethodSymbol::TMethodSymbol;
    // The place in the type's declaration, apart from that of the body. The virtual position
    // methods read and write SourcePosition only, so this field is set directly.
    TScriptPos DeclarationPosition;
    TScriptPos SourcePosition;
    TScriptPos GetSourcePosition() const override { return SourcePosition; }
    void SetSourcePosition(const TScriptPos& pos) override { SourcePosition = pos; }
};

// A method standing for a function whose first parameter receives the object.
class TAliasMethodSymbol : public TSourceMethodSymbol {
    ZOD_CLASS(TAliasMethodSymbol, TSourceMethodSymbol)
public:
    using TSourceMethodSymbol::TSourceMethodSymbol;
    // Starts null and is no constructor argument, so it has to be set after the symbol is made.
    // The function is not owned.
    TFuncSymbol* AliasedFunc = nullptr;
    UnicodeString ParamsDescription() const override;
};

class TPropertySymbol : public TValueSymbol {
    ZOD_CLASS(TPropertySymbol, TValueSymbol)
public:
    // indices: optional index parameter table, shared.
    TPropertySymbol(const UnicodeString& name, TTypeSymbol* typ, TzodVisibility visibility,
                    TParamsSymbolTable* indices = nullptr);

    TCompositeTypeSymbol* OwnerSymbol = nullptr;
    // Declared as the general TSymbol, so the accessor can be a field as well as a method; users
    // must find out which before they apply it. Neither accessor is owned.
    TSymbol* ReadSym = nullptr;
    TSymbol* WriteSym = nullptr;
    RefPtr<TParamsSymbolTable> ArrayIndices; // created on first use
    // Belongs together with IndexValue. Set the two through SetIndex, so that the type and its
    // cells do not drift apart.
    TTypeSymbol* IndexSym = nullptr;
    TData IndexValue;
    TExprHolder DefaultValueExpr;
    TzodVisibility Visibility;
    // Kept here because properties are values and do not inherit the message that types carry.
    UnicodeString DeprecatedMessage;

    // Turns the base arrangement round, where the description calls the caption. GetDescription
    // therefore must not fall back on TSymbol::GetDescription: the two would call each other
    // without end.
    UnicodeString GetCaption() const override { return GetDescription(); }
    UnicodeString GetDescription() const override;
    UnicodeString QualifiedName() const override;
    bool IsVisibleFor(TzodVisibility minVisibility) const override { return Visibility >= minVisibility; }

    bool IsDefault() const;
    bool IsDeprecated() const { return !DeprecatedMessage.empty(); }
    void AddParam(TParamSymbol* param); // takes the reference
    void AddParamsFromArray(TSymbolTable* table, const TParamArray& params);
    // The table may be missing or present but empty, and both count as having no indices.
    bool HasArrayIndices() const { return ArrayIndices && ArrayIndices->Count() > 0; }
    void SetIndex(const TData& data, TTypeSymbol* typ);
    UnicodeString GetArrayIndicesDescription() const;
};

class TDataExpr;
class TzodProgram;
// Constructors of the node classes that built-in operators create: a
// two-operand node (left, right) and a compound assignment (variable, value).
using TBinaryOpExprClass = RefPtr<TTypedExpr> (*)(TzodProgram*, const TScriptPos&, RefPtr<TTypedExpr>,
                                                  RefPtr<TTypedExpr>);
using TAssignExprClass = RefPtr<TProgramExpr> (*)(TzodProgram*, const TScriptPos&, TzodExecution*,
                                                  RefPtr<TDataExpr>, RefPtr<TTypedExpr>);

class TOperatorSymbol : public TSymbol {
    ZOD_CLASS(TOperatorSymbol, TSymbol)
public:
    explicit TOperatorSymbol(TTokenType token);

    TTokenType OpToken;
    // Operand types in order, left before right, and not owned.
    TTypeSymbols Params;
    // What the operator does: exactly one of these is set.
    TFuncSymbol* ImplementingSym = nullptr;
    TBinaryOpExprClass BinExprClass = nullptr;
    TAssignExprClass AssignExprClass = nullptr;

    // Appends, so the calls have to follow the order of the operands: the second call describes
    // the right one.
    void AddParam(TTypeSymbol* typ) { Params.push_back(typ); }
    UnicodeString GetCaption() const override;
};

class TClassOperatorSymbol : public TSymbol {
    ZOD_CLASS(TClassOperatorSymbol, TSymbol)
public:
    explicit TClassOperatorSymbol(TTokenType token);

    TCompositeTypeSymbol* OwnerComposite = nullptr;
    TTokenType OpToken;
    // Class operators are carried out by a method of the class, with no built-in node alternative
    // as in TOperatorSymbol.
    TMethodSymbol* ImplementingSym = nullptr;

    UnicodeString GetCaption() const override;
    UnicodeString GetDescription() const override { return GetCaption(); }
};

UnicodeString TokenText(TTokenType t);

// ---------------------------------------------------------------------------
// Composite types: records, classes, interfaces, helpers

class TCompositeTypeSymbol : public TTypeSymbol {
    ZOD_CLASS(TCompositeTypeSymbol, TTypeSymbol)
public:
    TCompositeTypeSymbol(const UnicodeString& name, TUnitMainSymbol* unitSymbol);
    ~TCompositeTypeSymbol() override;

    TUnitMainSymbol* UnitSymbol = nullptr;
    // Null at the root. Walks along this chain end there, so it must never lead back to a type
    // already on it.
    TCompositeTypeSymbol* Parent = nullptr;
    // The type owns its member table, and the table points back through its raw Owner.
    RefPtr<TMembersSymbolTable> Members;
    TPropertySymbol* DefaultProperty = nullptr;

    virtual RefPtr<TMembersSymbolTable> CreateMembersTable();
    virtual bool IsStatic() const { return false; }
    virtual bool IsExternal() const { return false; }
    // By default the same as being external. TClassSymbol widens it to classes that are script
    // classes themselves but carry the external-rooted flag.
    virtual bool IsExternalRooted() const { return IsExternal(); }
    virtual UnicodeString GetExternalName() const { return Name; }
    virtual bool IsPartial() const { return false; }
    virtual bool IsImmutable() const { return false; }
    virtual void AddMethod(TMethodSymbol* method); // takes the reference
    virtual void AddField(TFieldSymbol* field);    // takes the reference
    virtual TFieldSymbol* FieldAtOffset(int32_t offset) const;
    // The answers from here on are permissions for each kind of type. The base refuses virtual
    // members and fields but permits overloads and unnamed methods; AllowDefaultProperty is pure,
    // so every concrete kind has to decide it.
    virtual bool AllowVirtualMembers() const { return false; }
    virtual bool AllowOverloads() const { return true; }
    virtual bool AllowDefaultProperty() const = 0;
    virtual bool AllowFields() const { return false; }
    virtual bool AllowAnonymousMethods() const { return true; }
    virtual TMethodSymbol* FindDefaultConstructor(TzodVisibility minVisibility) const;
    // Makes and registers the "Self" of a method (nil when it has none).
    virtual TDataSymbol* CreateSelfParameter(TMethodSymbol* method) = 0;
    // An unnamed method for this type; the caller holds the reference.
    virtual RefPtr<TMethodSymbol> CreateAnonymousMethod(TFuncKind kind, TzodVisibility visibility,
                                                        bool isClassMethod) = 0;

    void AddConst(TSymbol* sym);    // a TClassConstSymbol; takes the reference
    void AddClassVar(TSymbol* sym); // a TClassVarSymbol; takes the reference
    void AddProperty(TPropertySymbol* prop);
    TCompositeTypeSymbol* ExternalRoot() const;
    TzodVisibilities MembersVisibilities() const;
    // Own fields in members order, then the parent's chain.
    TFieldSymbol* FirstField() const;
    // Separate from FirstField so that building the links happens apart from the plain read of a
    // finished chain.
    TFieldSymbol* CreateFirstField() const;
    void ReportUnimplementedMethods(TzodCompileMessageList& msgs) const;

protected:
    // The acquire load makes the chain's links visible to a thread that sees true, provided the
    // builder stores the flag last.
    bool FieldChainBuilt() const noexcept { return firstFieldBuilt_.load(std::memory_order_acquire); }

private:
    // Mutable, as the chain is built on demand in const methods. Null is also a valid result for a
    // type without fields, so the flag beside it is what tells "built" from "not built yet".
    mutable std::atomic<TFieldSymbol*> firstField_{nullptr};
    mutable std::atomic<bool> firstFieldBuilt_{false};
};

class TStructuredTypeSymbol : public TCompositeTypeSymbol {
    ZOD_CLASS(TStructuredTypeSymbol, TCompositeTypeSymbol)
public:
    using TCompositeTypeSymbol::TCompositeTypeSymbol;
    ~TStructuredTypeSymbol() override;

    // The type holds its meta symbol by a counted reference, while the meta symbol refers back
    // through its raw Typ.
    RefPtr<TStructuredTypeMetaSymbol> MetaSymbol;
    // Present while the type has been announced but not completed; no separate flag exists.
    std::optional<TScriptPos> ForwardDeclPos;
    // May be empty. Read it through GetExternalName, which puts the script name in its place.
    UnicodeString ExternalName;

    int32_t DistanceTo(const TTypeSymbol* other) const override;
    bool IsExternal() const override { return false; }
    UnicodeString GetExternalName() const override { return ExternalName.empty() ? Name : ExternalName; }
    bool AllowDefaultProperty() const override { return true; }
    // Records and interfaces keep this null answer; TClassSymbol overrides it to search its
    // methods.
    TMethodSymbol* FindDefaultConstructor(TzodVisibility) const override { return nullptr; }
    virtual TMethodSymbol* FindMethodImplementing(const TMethodSymbol* method, TzodVisibility minVisibility) const;

    virtual void InheritFrom(TStructuredTypeSymbol* ancestor);
    // Parent steps from type up to this one; -1 when this is not an ancestor.
    int32_t NthParentOf(const TCompositeTypeSymbol* type) const;
    void SetForwardedPos(const TScriptPos& pos) { ForwardDeclPos = pos; }
    void ClearIsForwarded() { ForwardDeclPos.reset(); }
    bool IsForwarded() const { return ForwardDeclPos.has_value(); }
};

// Describes references to a type instead of its instances. It is a type symbol of its own, so
// variables and parameters can hold such references.
class TStructuredTypeMetaSymbol : public TTypeSymbol {
    ZOD_CLASS(TStructuredTypeMetaSymbol, TTypeSymbol)
public:
    TStructuredTypeMetaSymbol(const UnicodeString& name, TTypeSymbol* typ);
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
    TStructuredTypeMetaSymbol* ParentMetaSymbol() const;
    TStructuredTypeSymbol* StructSymbol() const;
};

class TClassOfSymbol : public TStructuredTypeMetaSymbol {
    ZOD_CLASS(TClassOfSymbol, TStructuredTypeMetaSymbol)
public:
    TClassOfSymbol(const UnicodeString& name, TClassSymbol* cls);
    UnicodeString GetCaption() const override;
    UnicodeString GetDescription() const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
    bool SameType(const TTypeSymbol* other) const override;
    bool DoIsOfType(const TTypeSymbol* other) const override;
    // Gives the referenced type as a class symbol, sparing callers the cast from the general Typ.
    TClassSymbol* TypClassSymbol() const;
};

class TRecordSymbol : public TStructuredTypeSymbol {
    ZOD_CLASS(TRecordSymbol, TStructuredTypeSymbol)
public:
    // Independent bits, so a record can be immutable and dynamic at once. Starting from 0, a new
    // record is neither, and not fully defined.
    enum : uint8_t { rsfDynamic = 1 << 0, rsfFullyDefined = 1 << 1, rsfImmutable = 1 << 2 };

    TRecordSymbol(const UnicodeString& name, TUnitMainSymbol* unitSymbol);

    uint8_t Flags = 0;
    bool IsDynamic() const { return (Flags & rsfDynamic) != 0; }
    bool IsFullyDefined() const { return (Flags & rsfFullyDefined) != 0; }
    // One-way, unlike the two setters that follow: a record once dynamic cannot be turned back
    // through this interface.
    void SetIsDynamic() { Flags |= rsfDynamic; }
    // Sets or clears its own bit only: with dynamic and fully defined set Flags is 3, and passing
    // false leaves 1.
    void SetIsFullyDefined(bool v) { Flags = v ? uint8_t(Flags | rsfFullyDefined) : uint8_t(Flags & ~rsfFullyDefined); }
    void SetIsImmutable(bool v) { Flags = v ? uint8_t(Flags | rsfImmutable) : uint8_t(Flags & ~rsfImmutable); }

    UnicodeString GetCaption() const override;
    UnicodeString GetDescription() const override;
    void Initialize(TzodCompileMessageList& msgs) override;
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
    bool IsImmutable() const override { return (Flags & rsfImmutable) != 0; }
    void AddMethod(TMethodSymbol* method) override;
    void AddField(TFieldSymbol* field) override;
    bool AllowFields() const override { return true; }
    TDataSymbol* CreateSelfParameter(TMethodSymbol* method) override;
    RefPtr<TMethodSymbol> CreateAnonymousMethod(TFuncKind kind, TzodVisibility visibility,
                                                bool isClassMethod) override;
};

class TInterfaceSymbol : public TStructuredTypeSymbol {
    ZOD_CLASS(TInterfaceSymbol, TStructuredTypeSymbol)
public:
    TInterfaceSymbol(const UnicodeString& name, TUnitMainSymbol* unitSymbol);

    int32_t MethodCount = 0;

    UnicodeString GetDescription() const override;
    void Initialize(TzodCompileMessageList& msgs) override;
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
    bool DoIsOfType(const TTypeSymbol* other) const override;
    // Overridden because an interface carries its own MethodCount, which has to agree with the
    // ancestor it continues.
    void InheritFrom(TStructuredTypeSymbol* ancestor) override;
    void AddMethod(TMethodSymbol* method) override;
    TDataSymbol* CreateSelfParameter(TMethodSymbol* method) override;
    RefPtr<TMethodSymbol> CreateAnonymousMethod(TFuncKind kind, TzodVisibility visibility,
                                                bool isClassMethod) override;
    // This interface or one of its ancestors is ancestor.
    bool InheritsFromInterface(const TInterfaceSymbol* ancestor) const;
};

using TMethodSymbolArray = std::vector<TMethodSymbol*>;

// Pairs an interface with the methods of one class that carry it out. The pointers are borrowed,
// so both types must outlive the entry.
struct TResolvedInterface {
    TInterfaceSymbol* InterfaceSym = nullptr;
    TMethodSymbolArray MethodTable;
};

// Resolved interfaces of a class, keyed by the interface symbol.
class TResolvedInterfaces {
public:
    // Replaces an entry of the same interface.
    void Add(const TResolvedInterface& r) { map_[r.InterfaceSym] = r; }
    // Points into the map. The entry stays at its address when others are added, since
    // unordered_map does not move its elements, but adding the same interface again overwrites
    // what it points to.
    const TResolvedInterface* Find(const TInterfaceSymbol* intf) const;
    bool Contains(const TInterfaceSymbol* intf) const { return Find(intf) != nullptr; }
    int32_t Count() const { return static_cast<int32_t>(map_.size()); }
    // The order is that of the hash map and may differ between runs, so nothing visible should
    // depend on it. The callback must not add entries, as a rehash would invalidate the loop.
    template <class F> void Enumerate(F&& f) const {
        for (auto& kv : map_) f(kv.second);
    }

private:
    struct Hash {
        // Aligned heap addresses share their low bits, which would crowd the buckets. Dropping
        // four bits makes 0x1000 and 0x1010 the neighbours 256 and 257.
        size_t operator()(const TInterfaceSymbol* p) const noexcept { return reinterpret_cast<uintptr_t>(p) >> 4; }
    };
    std::unordered_map<const TInterfaceSymbol*, TResolvedInterface, Hash> map_;
};

// The cells a new instance of a class starts from, made by the script object
// model for the first instance and kept by the class. Immutable once the
// class has it, so instances on several threads read it at once.
struct TInstanceTemplate {
    enum TCopyKind : uint8_t {
        ckRaw,    // nothing to count: copied as raw memory
        ckCells,  // texts among them: copied cell by cell
        ckFields, // values of their own per instance (dynamic arrays): each field initialised anew
    };
    TData Cells;
    // Starts with the kind that assumes least. A wrong ckRaw would duplicate counted contents
    // without counting them, whereas initialising every field anew costs only time.
    TCopyKind Kind = ckFields;
    // Whether the class descends from ExceptionType, the exception root of
    // the program that made the template.
    const TTypeSymbol* ExceptionType = nullptr;
    // Holds for the root recorded in ExceptionType. A program with a different root cannot take
    // this answer over and has to work it out itself.
    bool IsException = false;
};

class TClassSymbol : public TStructuredTypeSymbol {
    ZOD_CLASS(TClassSymbol, TStructuredTypeSymbol)
public:
    // The eleven flags reach 1 << 10 = 1024, so Flags has 16 bits where records and functions
    // manage with 8.
    enum : uint16_t {
        csfAbstract = 1 << 0,
        csfExplicitAbstract = 1 << 1,
        csfSealed = 1 << 2,
        csfStatic = 1 << 3,
        csfExternal = 1 << 4,
        csfPartial = 1 << 5,
        csfNoVirtualMembers = 1 << 6,
        csfNoOverloads = 1 << 7,
        csfExternalRooted = 1 << 8,
        csfInitialized = 1 << 9,
        csfAttribute = 1 << 10,
    };

    TClassSymbol(const UnicodeString& name, TUnitMainSymbol* unitSymbol);
    // The instance template is owned through a raw atomic pointer, so unlike the members with
    // their own destructors it must be freed explicitly.
    ~TClassSymbol() override;

    uint16_t Flags = 0;
    // A shortcut to operators that Members already owns; releasing them from here would drop a
    // reference twice.
    std::vector<TClassOperatorSymbol*> Operators; // in Members
    int32_t InstanceCells = 0;
    // Indexed by TMethodSymbol::VMTIndex. The methods are borrowed, and a slot may name a method
    // that an ancestor declared.
    TMethodSymbolArray VMT;
    // Can be null when the class has no resolved interfaces, so test the pointer before searching
    // it.
    std::unique_ptr<TResolvedInterfaces> Interfaces;

    // Nil until the first instance; set once (the first of racing threads wins).
    const TInstanceTemplate* InstanceTemplate() const noexcept {
        // Pairs with the publishing store, so a thread that sees the pointer also sees the
        // finished cells behind it. Readers need no lock because the template is not changed
        // afterwards.
        return FInstanceTemplate.load(std::memory_order_acquire);
    }
    // Keeps made unless the class has one already; answers the one it keeps.
    const TInstanceTemplate* PublishInstanceTemplate(std::unique_ptr<TInstanceTemplate> made) noexcept;

    // With several bits in f it answers true as soon as one of them is set, so test flags one by
    // one when all are required.
    bool HasFlag(uint16_t f) const { return (Flags & f) != 0; }
    void SetFlag(uint16_t f, bool v) { Flags = v ? uint16_t(Flags | f) : uint16_t(Flags & ~f); }
    // A different bit from csfExplicitAbstract: calling SetIsExplicitAbstract does not change this
    // answer, so the two have to be kept consistent by whoever sets them.
    bool IsAbstract() const { return HasFlag(csfAbstract); }
    bool IsExplicitAbstract() const { return HasFlag(csfExplicitAbstract); }
    bool IsSealed() const { return HasFlag(csfSealed); }
    bool IsAttribute() const { return HasFlag(csfAttribute); }
    void SetIsExplicitAbstract(bool v) { SetFlag(csfExplicitAbstract, v); }
    void SetIsSealed(bool v) { SetFlag(csfSealed, v); }
    void SetIsStatic(bool v) { SetFlag(csfStatic, v); }
    void SetIsExternal(bool v) { SetFlag(csfExternal, v); }
    void SetIsPartial(bool v) { SetFlag(csfPartial, v); }
    void SetNoVirtualMembers(bool v) { SetFlag(csfNoVirtualMembers, v); }
    void SetNoOverloads(bool v) { SetFlag(csfNoOverloads, v); }
    void SetIsAttribute(bool v) { SetFlag(csfAttribute, v); }

    // Narrows the general Parent pointer to a class; at the root there is none to return.
    TClassSymbol* ParentClass() const;
    TClassOfSymbol* ClassOf() const;
    // The live class symbol at the address a class reference holds; nil for
    // 0 and for any value that names none (forged or stale).
    static TClassSymbol* FromReference(int64_t ref) noexcept;

    UnicodeString GetDescription() const override;
    void Initialize(TzodCompileMessageList& msgs) override;
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
    bool DoIsOfType(const TTypeSymbol* other) const override;
    // Records and interfaces inherit False even though they have the MetaSymbol field, so ask this
    // method and do not infer it from the class hierarchy.
    bool HasMetaSymbol() const override { return true; }
    bool IsStatic() const override { return HasFlag(csfStatic); }
    bool IsExternal() const override { return HasFlag(csfExternal); }
    // True for an external class and also for one that is not external but has the rooted flag,
    // which is set apart from csfExternal.
    bool IsExternalRooted() const override { return IsExternal() || HasFlag(csfExternalRooted); }
    bool IsPartial() const override { return HasFlag(csfPartial); }
    void AddMethod(TMethodSymbol* method) override;
    void AddField(TFieldSymbol* field) override;
    TFieldSymbol* FieldAtOffset(int32_t offset) const override;
    // The flags for this and for overloads are stored as prohibitions, so a new class with Flags
    // at 0 permits both.
    bool AllowVirtualMembers() const override { return !HasFlag(csfNoVirtualMembers); }
    bool AllowOverloads() const override { return !HasFlag(csfNoOverloads); }
    bool AllowFields() const override { return true; }
    // External classes are the exception here: their methods have to be named.
    bool AllowAnonymousMethods() const override { return !IsExternal(); }
    TMethodSymbol* FindDefaultConstructor(TzodVisibility minVisibility) const override;
    TDataSymbol* CreateSelfParameter(TMethodSymbol* method) override;
    RefPtr<TMethodSymbol> CreateAnonymousMethod(TFuncKind kind, TzodVisibility visibility,
                                                bool isClassMethod) override;
    void InheritFrom(TStructuredTypeSymbol* ancestor) override;

    void AddOperator(TClassOperatorSymbol* op); // takes the reference
    // Resolves intf against this class's methods; on a missing method answers
    // False with it in missing and registers nothing.
    bool AddInterface(TInterfaceSymbol* intf, TzodVisibility minVisibility, TMethodSymbol*& missing);
    bool ImplementsInterface(const TInterfaceSymbol* intf) const;
    void RebindInheritedInterfaces();
    TClassOperatorSymbol* FindClassOperatorStrict(TTokenType token, const TTypeSymbol* typ, bool recursive) const;
    TClassOperatorSymbol* FindClassOperator(TTokenType token, const TTypeSymbol* typ) const;
    TMethodSymbol* VMTMethod(int32_t index) const;
    int32_t VMTCount() const { return static_cast<int32_t>(VMT.size()); }

private:
    // Null until published and then left alone, so a pointer once read stays valid for the life of
    // the class.
    std::atomic<const TInstanceTemplate*> FInstanceTemplate{nullptr}; // owned
};

class THelperSymbol : public TCompositeTypeSymbol {
    ZOD_CLASS(THelperSymbol, TCompositeTypeSymbol)
public:
    THelperSymbol(const UnicodeString& name, TTypeSymbol* helpedType, TUnitMainSymbol* unitSymbol);

    TTypeSymbol* HelpedType = nullptr;
    TTypeSymbol* UnaliasedHelpedType = nullptr;
    TStructuredTypeMetaSymbol* HelpedMetaType = nullptr;

    bool AppliesTo(const TTypeSymbol* typ) const;
    // Identity only: nothing but the helper itself is compatible, not even the type it extends.
    bool IsCompatible(const TTypeSymbol* other) const override { return other == this; }
    // A helper shares the composite machinery without being usable as a type, so code that asks
    // IsType will not accept its name for one.
    bool IsType() const override { return false; }
    bool AllowDefaultProperty() const override { return false; }
    void Initialize(TzodCompileMessageList& msgs) override;
    TDataSymbol* CreateSelfParameter(TMethodSymbol* method) override;
    RefPtr<TMethodSymbol> CreateAnonymousMethod(TFuncKind kind, TzodVisibility visibility,
                                                bool isClassMethod) override;
};

// Collects borrowed pointers: bind AddHelper as the callback of an enumeration and read the list
// afterwards. A second enumeration appends to the first result unless the list is cleared.
class THelperSymbols : public std::vector<THelperSymbol*> {
public:
    // Callback for EnumerateHelpers: appends and never stops.
    bool AddHelper(THelperSymbol* h) {
        push_back(h);
        return false;
    }
};

// Members

class TFieldSymbol : public TValueSymbol {
    ZOD_CLASS(TFieldSymbol, TValueSymbol)
public:
    TFieldSymbol(const UnicodeString& name, TTypeSymbol* typ, TzodVisibility visibility);

    // Null until the field is given to a type, because the constructor takes no owner.
    TCompositeTypeSymbol* StructSymbol = nullptr;
    // Cells from the start of the instance or record. -1 marks a field without a place, which must
    // not be used to compute an address.
    int32_t Offset = -1;
    TzodVisibility Visibility;
    TData DefaultValue; // empty when none
    TExprHolder DefaultValueExpr;
    // The one link a field has. As a type's chain runs on into its parent's fields, all
    // descendants share that tail, and relinking it for one would change the others.
    TFieldSymbol* NextField = nullptr;

    UnicodeString QualifiedName() const override;
    bool IsVisibleFor(TzodVisibility minVisibility) const override { return Visibility >= minVisibility; }

    UnicodeString ExternalName() const { return externalName_.empty() ? Name : externalName_; }
    bool HasExternalName() const { return !externalName_.empty(); }
    void SetExternalName(const UnicodeString& n) { externalName_ = n; }

private:
    UnicodeString externalName_;
};

// A constant with an owner and a visibility. OwnerSymbol is no constructor argument and starts
// null, and the visibility is public unless another is passed.
class TClassConstSymbol : public TConstSymbol {
    ZOD_CLASS(TClassConstSymbol, TConstSymbol)
public:
    TClassConstSymbol(const UnicodeString& name, const Variant& value, TTypeSymbol* typ,
                      TzodVisibility visibility = cvPublic)
        : TConstSymbol(name, value, typ), Visibility(visibility) {}
    TClassConstSymbol(const UnicodeString& name, const TData& data, TTypeSymbol* typ,
                      TzodVisibility visibility = cvPublic)
        : TConstSymbol(name, data, typ), Visibility(visibility) {}

    TCompositeTypeSymbol* OwnerSymbol = nullptr;
    TzodVisibility Visibility;

    UnicodeString QualifiedName() const override;
    bool IsVisibleFor(TzodVisibility minVisibility) const override { return Visibility >= minVisibility; }
};

// Derives from TDataSymbol, so it has a stack address and level of its own, unlike a field with
// its offset: one variable serves the class, not one per instance.
class TClassVarSymbol : public TDataSymbol {
    ZOD_CLASS(TClassVarSymbol, TDataSymbol)
public:
    TClassVarSymbol(const UnicodeString& name, TTypeSymbol* typ, TzodVisibility visibility = cvPublic)
        : TDataSymbol(name, typ), Visibility(visibility) {}

    TCompositeTypeSymbol* OwnerSymbol = nullptr;
    TzodVisibility Visibility;

    UnicodeString QualifiedName() const override;
    bool IsVisibleFor(TzodVisibility minVisibility) const override { return Visibility >= minVisibility; }
};

// ---------------------------------------------------------------------------
// Arrays, sets, enumerations

class TArraySymbol : public TTypeSymbol {
    ZOD_CLASS(TArraySymbol, TTypeSymbol)
public:
    TArraySymbol(const UnicodeString& name, TTypeSymbol* elementType, TTypeSymbol* indexType);
    ~TArraySymbol() override;

    // The type used for indexing, apart from the inherited Typ, which is the element type.
    TTypeSymbol* IndexType = nullptr;

    // Size of one element in cells, and 0 when no element type is known. Multiply it by an index
    // to find an element inside a static array.
    int32_t ElementCells() const { return Typ ? Typ->Size : 0; }
    // Made once (thread-safe); the first call fixes the result type.
    TFuncSymbol* SortFunctionType(TTypeSymbol* resultType);
    TFuncSymbol* MapFunctionType(TTypeSymbol* resultType);

private:
    // Null until first asked for. Atomic, so that threads racing on the first request can settle
    // on one symbol.
    std::atomic<TFuncSymbol*> sortFunctionType_{nullptr};
    std::atomic<TFuncSymbol*> mapFunctionType_{nullptr};
};

class TDynamicArraySymbol : public TArraySymbol {
    ZOD_CLASS(TDynamicArraySymbol, TArraySymbol)
public:
    TDynamicArraySymbol(const UnicodeString& name, TTypeSymbol* elementType, TTypeSymbol* indexType);
    UnicodeString GetCaption() const override;
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
    bool DoIsOfType(const TTypeSymbol* other) const override;
    // Overridden because separately declared array types are different symbols, and identity alone
    // would keep them apart.
    bool SameType(const TTypeSymbol* other) const override;
};

// Puts a new empty dynamic array of the array type's element type into cell.
using TDynamicArrayInitializer = void (*)(const TDynamicArraySymbol* arrayType, Variant& cell);
// Installed once at start-up by the script-object unit.
void SetDynamicArrayInitializer(TDynamicArrayInitializer init);

class TStaticArraySymbol : public TArraySymbol {
    ZOD_CLASS(TStaticArraySymbol, TArraySymbol)
public:
    TStaticArraySymbol(const UnicodeString& name, TTypeSymbol* elementType, TTypeSymbol* indexType, int32_t lowBound,
                       int32_t highBound);

    // Both bounds are inclusive and may be negative: 0 to 0 holds one element, and 0 to -1 is the
    // empty array that IsEmptyArray recognises.
    int32_t HighBound;
    int32_t LowBound;
    // Follows from the bounds, so change them through AddElement or bring this and Size up to date
    // afterwards: bounds 1 to 10 mean 10 elements.
    int32_t ElementCount;

    bool IsEmptyArray() const { return HighBound < LowBound; }
    // Grows the range by one element (array constants).
    void AddElement();

    UnicodeString GetCaption() const override;
    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
    bool DoIsOfType(const TTypeSymbol* other) const override;
    bool SameType(const TTypeSymbol* other) const override;

protected:
    // Has to run after a change of the bounds, since Size does not follow them by itself.
    void UpdateSize();
};

// The constructor takes no bounds, as the number of elements belongs to each call and not to the
// type.
class TOpenArraySymbol : public TStaticArraySymbol {
    ZOD_CLASS(TOpenArraySymbol, TStaticArraySymbol)
public:
    TOpenArraySymbol(const UnicodeString& name, TTypeSymbol* elementType, TTypeSymbol* indexType);
    UnicodeString GetCaption() const override { return u"array of const"; }
    bool IsCompatible(const TTypeSymbol* other) const override;
};

class TSetOfSymbol : public TTypeSymbol {
    ZOD_CLASS(TSetOfSymbol, TTypeSymbol)
public:
    // Receives both ends of the range, but the symbol keeps the lowest value and a count, from
    // which MaxValue works out the upper end.
    TSetOfSymbol(const UnicodeString& name, TTypeSymbol* elementType, int32_t lowValue, int32_t highValue);

    int32_t MinValue;
    int32_t CountValue;
    // From 5 with a count of 3 the answer is 7. The unsigned steps wrap where signed ones would be
    // undefined: -2 with a count of 4 becomes 4294967294 + 4 - 1, which wraps to 1.
    int32_t MaxValue() const { return int32_t(uint32_t(MinValue) + uint32_t(CountValue) - 1u); }

    void InitData(TData& data, int32_t offset) const override;
    bool IsCompatible(const TTypeSymbol* other) const override;
};

enum TEnumerationSymbolStyle : uint8_t { enumClassic, enumScoped, enumFlags };

class TElementSymbol : public TConstSymbol {
    ZOD_CLASS(TElementSymbol, TConstSymbol)
public:
    // The number is kept in the one data cell inherited from TConstSymbol; there is no second
    // field to keep in step.
    TElementSymbol(const UnicodeString& name, TTypeSymbol* enumType, int64_t value, bool isUserDef);

    // Starts null and is not owned, as the enumeration owns its elements through its table.
    TEnumerationSymbol* Enumeration = nullptr;
    bool IsUserDef;

    int64_t Value() const;
    UnicodeString GetDescription() const override;
    UnicodeString QualifiedName() const override;
};

class TEnumerationSymbol : public TTypeSymbol {
    ZOD_CLASS(TEnumerationSymbol, TTypeSymbol)
public:
    TEnumerationSymbol(const UnicodeString& name, TTypeSymbol* baseType, TEnumerationSymbolStyle style);

    RefPtr<TUnSortedSymbolTable> Elements;
    // The bounds start crossed, so a running minimum and maximum take both from the first element:
    // values 3 and then 1 lead to 1 and 3. Without elements LowBound stays above HighBound.
    int64_t LowBound = 2147483647;
    int64_t HighBound = -2147483647;
    TEnumerationSymbolStyle Style;
    bool Continuous = true;

    void AddElement(TElementSymbol* element); // takes the reference
    TElementSymbol* ElementByValue(int64_t value) const;
    int64_t DefaultValue() const;
    UnicodeString ShortDescription() const;

    UnicodeString GetCaption() const override { return Name; }
    UnicodeString GetDescription() const override;
    // Answers the underlying type instead of itself, which sends the inherited IsCompatible to
    // that type's rule and lets Integer accept an enumeration. UnAliasedType still answers the
    // enumeration.
    TTypeSymbol* BaseType() const override { return Typ; }
    void InitData(TData& data, int32_t offset) const override;
    bool DoIsOfType(const TTypeSymbol* other) const override;
};

} // namespace zod
