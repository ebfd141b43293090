// Functions whose bodies are host code: the bases of their bodies, the
// registry through which the built-in libraries declare them to every
// program (the "Internal" unit), units that do not come from source text,
// and the inline ("magic") function bodies with their call nodes.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "zodClasses.h"
#include "zodExprs.h"
#include "zodUnitSymbols.h"
#include "zodXPlatform.h"

namespace zod {

class TProgramInfo;
class TOperators;
class TInternalMagicFunction;

// Registration flags of host functions.
enum : uint8_t {
    rfStateless = 1 << 0,   // result depends on the arguments only: calls may be folded
    rfOverloaded = 1 << 1,
    rfDeprecated = 1 << 2,
    rfStaticMethod = 1 << 3, // a class method of the given type, called without instance
};
using TRegistrationFlags = uint8_t;

// What a deprecated host function warns with.
inline constexpr char16_t cInternalDeprecatedMessage[] = u"!";

// Parameter texts, a flat list alternating name and type: "@name" is a var
// parameter, "&name" a const one, "name=value" carries a default (kept as
// text). An odd last text is ignored.
TParamArray ParseParamArray(const std::vector<UnicodeString>& texts);

// ---------------------------------------------------------------------------
// Bodies

// Base of host-implemented bodies: the function symbol holds the body (its
// executable); the body points back without a reference.
class TFunctionPrototype : public TInterfacedSelfObject, public virtual ICallable {
    ZOD_CLASS(TFunctionPrototype, TInterfacedSelfObject)
public:
    void InitSymbol(TSymbol*, TzodCompileMessageList&) override {}
    void InitExpression(TExprBase*) override {}
    TExprBase* SubExpr(int32_t) override { return nullptr; }
    int32_t SubExprCount() override { return 0; }
    void Call(TzodExecution* exec, TFuncSymbol* func) override = 0;
    // A library function overrides it to add a hint about a call.
    void CompileTimeCheck(TzodProgram*, TFuncExprBase*) override {}

    TFuncSymbol* FuncSym = nullptr; // not owned

protected:
    ~TFunctionPrototype() override = default;
    // Makes this the executable of func.
    void BindTo(TFuncSymbol* func);
};

// A body that does nothing.
class TEmptyFunc : public TInterfacedSelfObject, public virtual ICallable {
    ZOD_CLASS(TEmptyFunc, TInterfacedSelfObject)
public:
    void InitSymbol(TSymbol*, TzodCompileMessageList&) override {}
    void InitExpression(TExprBase*) override {}
    TExprBase* SubExpr(int32_t) override { return nullptr; }
    int32_t SubExprCount() override { return 0; }
    void Call(TzodExecution*, TFuncSymbol*) override {}
};

// The body of an existing function symbol (a host variable's read or write
// function).
class TAnonymousFunction : public TFunctionPrototype {
    ZOD_CLASS(TAnonymousFunction, TFunctionPrototype)
public:
    explicit TAnonymousFunction(TFuncSymbol* func) { BindTo(func); }
    virtual void Execute(TProgramInfo& info) = 0;
    void Call(TzodExecution* exec, TFuncSymbol* func) override;
};

// A host function. Made in two steps: the object (default constructed, see
// TInternalFunctionClass), then CreateFromSpec, which declares its symbol.
class TInternalFunction : public TFunctionPrototype {
    ZOD_CLASS(TInternalFunction, TFunctionPrototype)
public:
    // Creates the function symbol (an unknown type raises "Type \"%s\"
    // unknown"), makes this its executable and adds it to table; a helper
    // name also makes it a method of its first parameter's type.
    virtual void CreateFromSpec(TSymbolTable* table, const UnicodeString& name, const TParamArray& params,
                                const UnicodeString& resultType, TRegistrationFlags flags,
                                TCompositeTypeSymbol* composite, const UnicodeString& helperName);
    // Declares a function of class T directly in a table.
    template <class T>
    static T* Create(TSymbolTable* table, const UnicodeString& name, const std::vector<UnicodeString>& paramTexts,
                     const UnicodeString& resultType, TRegistrationFlags flags = 0,
                     TCompositeTypeSymbol* composite = nullptr, const UnicodeString& helperName = {}) {
        RefPtr<T> f = MakeRef<T>();
        f->CreateFromSpec(table, name, ParseParamArray(paramTexts), resultType, flags, composite, helperName);
        return f.get(); // kept alive by its symbol
    }

    virtual void Execute(TProgramInfo& info) = 0;
    void Call(TzodExecution* exec, TFuncSymbol* func) override;

protected:
    // Flags, the executable and the table; shared by the magic bodies.
    void DeclareSymbol(TSymbolTable* table, RefPtr<TFuncSymbol> sym, TRegistrationFlags flags,
                       const UnicodeString& helperName);
};

// The "class reference" of a host function: makes an object of the class.
using TInternalFunctionClass = RefPtr<TInternalFunction> (*)();
template <class T> RefPtr<TInternalFunction> InternalFunctionClass() { return MakeRef<T>(); }

class TInternalBaseMethod : public TFunctionPrototype {
    ZOD_CLASS(TInternalBaseMethod, TFunctionPrototype)
};

// A host method of a class: the body receives the script object's external
// (host) object, and what it leaves there is stored back.
class TInternalMethod : public TInternalBaseMethod {
    ZOD_CLASS(TInternalMethod, TInternalBaseMethod)
public:
    // Declares the method in cls (raises the method-declaration texts).
    void CreateMethod(TMethodKind kind, TMethodAttributes attributes, const UnicodeString& name,
                      const std::vector<UnicodeString>& paramTexts, const UnicodeString& resultType,
                      TCompositeTypeSymbol* cls, TzodVisibility visibility, TSymbolTable* table,
                      bool overloaded = false);
    template <class T, class... A> static T* Create(A&&... args) {
        RefPtr<T> m = MakeRef<T>();
        m->CreateMethod(std::forward<A>(args)...);
        return m.get();
    }

    virtual void Execute(TProgramInfo& info, TObject*& externalObject) = 0;
    void Call(TzodExecution* exec, TFuncSymbol* func) override;
};

// A host method of a record: called like a function, Self among the
// parameters.
class TInternalRecordMethod : public TInternalFunction {
    ZOD_CLASS(TInternalRecordMethod, TInternalFunction)
public:
    void CreateMethod(TMethodKind kind, TMethodAttributes attributes, const UnicodeString& name,
                      const std::vector<UnicodeString>& paramTexts, const UnicodeString& resultType,
                      TCompositeTypeSymbol* record, TzodVisibility visibility, TSymbolTable* table,
                      bool overloaded = false);
    template <class T, class... A> static T* Create(A&&... args) {
        RefPtr<T> m = MakeRef<T>();
        m->CreateMethod(std::forward<A>(args)...);
        return m.get();
    }
};

// ---------------------------------------------------------------------------
// Units that do not come from source text

enum : uint8_t { ufImplicitUse = 1 << 0, ufOwnsSymbolTable = 1 << 1 };
using TzodUnitFlags = uint8_t;

class IzodUnit : public virtual IInterface {
public:
    virtual UnicodeString GetUnitName() = 0;
    // The unit's interface table for one compilation.
    virtual RefPtr<TSymbolTable> GetUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains,
                                              TOperators* operators) = 0;
    virtual TStrings& GetDependencies() = 0;
    virtual TzodUnitFlags GetUnitFlags() = 0;
    virtual UnicodeString GetDeprecatedMessage() = 0;
};

class TIzodUnitList : public std::vector<RefPtr<IzodUnit>> {
public:
    // First unit of that name ignoring case, -1 when none.
    int32_t IndexOfName(const UnicodeString& name) const;
    int32_t IndexOf(const IzodUnit* unit) const;
    void AddUnits(const TIzodUnitList& other);
    // The first name that an earlier unit already has, else empty.
    UnicodeString FindDuplicateUnitName() const;
};

// Declared symbols and operators of the internal unit, added to its table.
using TSymbolsRegistrationProc =
    std::function<void(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains, TSymbolTable* table)>;
using TOperatorsRegistrationProc =
    std::function<void(TSystemSymbolTable* systemTable, TSymbolTable* table, TOperators* operators)>;
// Offered the argument of Abs; answers a node (having taken the argument) or
// nil.
using TInternalAbsHandler = std::function<RefPtr<TTypedExpr>(TSymbolTable* table, RefPtr<TTypedExpr>& argExpr)>;

struct TRegisteredInternalFunction {
    TInternalFunctionClass FuncClass = nullptr;
    UnicodeString FuncName;
    UnicodeString HelperName;
    TParamArray Params;
    UnicodeString FuncType;
    TRegistrationFlags Flags = 0;
};

// The process-wide unit "Internal": collects the registrations of the
// libraries and builds their symbols once per system table, in a static
// table shared by the compilations (each gets a linked view of it).
class TInternalUnit : public TObject, public virtual IzodUnit {
    ZOD_CLASS(TInternalUnit, TObject)
public:
    TInternalUnit();
    ~TInternalUnit() override;

    // Not reference counted: lives as long as the process.
    int32_t _AddRef() noexcept override { return -1; }
    int32_t _Release() noexcept override { return -1; }

    UnicodeString GetUnitName() override { return u"Internal"; }
    RefPtr<TSymbolTable> GetUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains,
                                      TOperators* operators) override;
    TStrings& GetDependencies() override { return FDependencies; }
    TzodUnitFlags GetUnitFlags() override { return ufImplicitUse; }
    UnicodeString GetDeprecatedMessage() override { return {}; }

    void AddInternalFunction(TRegisteredInternalFunction rif);
    void AddSymbolsRegistrationProc(TSymbolsRegistrationProc proc);
    void AddOperatorsRegistrationProc(TOperatorsRegistrationProc proc);
    void AddAbsHandler(TInternalAbsHandler handler);
    // The first handler's node, else nil (the argument released).
    RefPtr<TTypedExpr> HandleAbs(TSymbolTable* table, RefPtr<TTypedExpr> argExpr);

    int32_t PendingCount();
    // The shared table now held (nil when none): for tests.
    TStaticSymbolTable* SharedTable();

private:
    void InitUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains, TSymbolTable* table);

    TStringList FDependencies;
    std::vector<TSymbolsRegistrationProc> FSymbolsRegistrationProcs;
    std::vector<TOperatorsRegistrationProc> FOperatorsRegistrationProcs;
    std::vector<std::unique_ptr<TRegisteredInternalFunction>> FPendingFunctions;
    RefPtr<TStaticSymbolTable> FStaticTable;
    TSystemSymbolTable* FStaticSystemTable = nullptr; // kept alive as FStaticTable's parent
    std::vector<TInternalAbsHandler> FAbsHandlers;
    TFixedCriticalSection FCriticalSection;
};

// The registry, created on first use. Also makes sure the libraries have
// registered (RegisterInternalFunctions).
TInternalUnit* GetInternalUnit();

// The one start-up registration of the built-in libraries: idempotent and
// safe to call from several threads.
void RegisterInternalFunctions();

void RegisterInternalFunction(TInternalFunctionClass funcClass, const UnicodeString& name,
                              const std::vector<UnicodeString>& paramTexts, const UnicodeString& resultType,
                              TRegistrationFlags flags = 0, const UnicodeString& helperName = {});
template <class T>
void RegisterInternalFunction(const UnicodeString& name, const std::vector<UnicodeString>& paramTexts,
                              const UnicodeString& resultType, TRegistrationFlags flags = 0,
                              const UnicodeString& helperName = {}) {
    RegisterInternalFunction(&InternalFunctionClass<T>, name, paramTexts, resultType, flags, helperName);
}
void RegisterInternalProcedure(TInternalFunctionClass funcClass, const UnicodeString& name,
                               const std::vector<UnicodeString>& paramTexts);
void RegisterInternalSymbolsProc(TSymbolsRegistrationProc proc);
void RegisterInternalOperatorsProc(TOperatorsRegistrationProc proc);

// A unit compiled from source, as the compiler lists it.
class TSourceUnit : public TInterfacedSelfObject, public virtual IzodUnit {
    ZOD_CLASS(TSourceUnit, TInterfacedSelfObject)
public:
    // Makes the unit's main symbol (entered into unitMains) over a new unit
    // table using allocator, and its implementation table referencing the
    // units "System", "Internal" and (when present) "Default".
    TSourceUnit(const UnicodeString& unitName, TUnitMainSymbols* unitMains, TCellAllocator* allocator);

    UnicodeString GetUnitName() override { return Symbol->Name; }
    RefPtr<TSymbolTable> GetUnitTable(TSystemSymbolTable*, TUnitMainSymbols*, TOperators*) override {
        return Symbol->DeclTable;
    }
    TStrings& GetDependencies() override { return Dependencies; }
    TzodUnitFlags GetUnitFlags() override { return ufOwnsSymbolTable; }
    UnicodeString GetDeprecatedMessage() override { return Symbol->DeprecatedMessage; }

    TStringList Dependencies;
    RefPtr<TUnitMainSymbol> Symbol;

protected:
    ~TSourceUnit() override = default;
};

// ---------------------------------------------------------------------------
// Magic functions: host functions evaluated inline by their call node,
// which hands them the argument nodes; no frame, no program information.

// Symbol of a function with a magic body (held as its executable).
class TMagicFuncSymbol : public TFuncSymbol {
    ZOD_CLASS(TMagicFuncSymbol, TFuncSymbol)
public:
    using TFuncSymbol::TFuncSymbol;
    void Initialize(TzodCompileMessageList& msgs) override { Params->Initialize(msgs); }
    bool IsType() const override { return false; }
    TInternalMagicFunction* InternalFunction = nullptr; // the executable
};

class TMagicMethodSymbol : public TMethodSymbol {
    ZOD_CLASS(TMagicMethodSymbol, TMethodSymbol)
public:
    using TMethodSymbol::TMethodSymbol;
    void Initialize(TzodCompileMessageList& msgs) override { Params->Initialize(msgs); }
    bool IsType() const override { return false; }
    TInternalMagicFunction* InternalFunction = nullptr; // the executable
};

class TMagicStaticMethodSymbol : public TMagicMethodSymbol {
    ZOD_CLASS(TMagicStaticMethodSymbol, TMagicMethodSymbol)
public:
    using TMagicMethodSymbol::TMagicMethodSymbol;
};

// The magic body of a magic function or method symbol, nil for others.
TInternalMagicFunction* MagicFunctionOf(TFuncSymbol* func) noexcept;

class TInternalMagicFunction : public TInternalFunction {
    ZOD_CLASS(TInternalMagicFunction, TInternalFunction)
public:
    void CreateFromSpec(TSymbolTable* table, const UnicodeString& name, const TParamArray& params,
                        const UnicodeString& resultType, TRegistrationFlags flags, TCompositeTypeSymbol* composite,
                        const UnicodeString& helperName) override;
    // Magic bodies run only through their call nodes.
    void Call(TzodExecution* exec, TFuncSymbol* func) override;
    void Execute(TProgramInfo& info) override;
    // The call node of this body.
    virtual RefPtr<TFuncExprBase> MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func) = 0;
};

class TInternalMagicProcedure : public TInternalMagicFunction {
    ZOD_CLASS(TInternalMagicProcedure, TInternalMagicFunction)
public:
    virtual void DoEvalProc(const TExprBaseListExec& args) = 0;
    RefPtr<TFuncExprBase> MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func) override;
};

class TInternalMagicIntFunction : public TInternalMagicFunction {
    ZOD_CLASS(TInternalMagicIntFunction, TInternalMagicFunction)
public:
    virtual int64_t DoEvalAsInteger(const TExprBaseListExec& args) = 0;
    RefPtr<TFuncExprBase> MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func) override;
};

class TInternalMagicBoolFunction : public TInternalMagicFunction {
    ZOD_CLASS(TInternalMagicBoolFunction, TInternalMagicFunction)
public:
    virtual bool DoEvalAsBoolean(const TExprBaseListExec& args) = 0;
    RefPtr<TFuncExprBase> MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func) override;
};

class TInternalMagicFloatFunction : public TInternalMagicFunction {
    ZOD_CLASS(TInternalMagicFloatFunction, TInternalMagicFunction)
public:
    virtual void DoEvalAsFloat(const TExprBaseListExec& args, double& result) = 0;
    RefPtr<TFuncExprBase> MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func) override;
};

class TInternalMagicStringFunction : public TInternalMagicFunction {
    ZOD_CLASS(TInternalMagicStringFunction, TInternalMagicFunction)
public:
    virtual void DoEvalAsString(const TExprBaseListExec& args, UnicodeString& result) = 0;
    RefPtr<TFuncExprBase> MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func) override;
};

class TInternalMagicVariantFunction : public TInternalMagicFunction {
    ZOD_CLASS(TInternalMagicVariantFunction, TInternalMagicFunction)
public:
    virtual void DoEvalAsVariant(const TExprBaseListExec& args, Variant& result) = 0;
    RefPtr<TFuncExprBase> MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func) override;
};

// Fills a result of several cells.
class TInternalMagicDataFunction : public TInternalMagicFunction {
    ZOD_CLASS(TInternalMagicDataFunction, TInternalMagicFunction)
public:
    virtual void DoEval(const TExprBaseListExec& args, IDataContext* result) = 0;
    RefPtr<TFuncExprBase> MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func) override;
};

// Call of a magic function: evaluates nothing itself, the body evaluates the
// argument nodes it needs.
class TMagicFuncExpr : public TFuncExprBase {
    ZOD_CLASS(TMagicFuncExpr, TFuncExprBase)
public:
    TMagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func);
    TParamSymbol* NextParamSymbol() override;
    void CompileTimeCheck(TzodProgram* prog) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

    TInternalMagicFunction* MagicFunction; // owned by the symbol

protected:
    TExprBaseListExec ArgList(TzodExecution* exec) const {
        TExprBaseListExec list;
        list.List = &Args;
        list.Execution = exec;
        return list;
    }
};

class TMagicProcedureExpr : public TMagicFuncExpr {
    ZOD_CLASS(TMagicProcedureExpr, TMagicFuncExpr)
public:
    using TMagicFuncExpr::TMagicFuncExpr;
    void EvalNoResult(TzodExecution* exec) override;
    void Eval(TzodExecution* exec, Variant&) override { EvalNoResult(exec); }
};

class TMagicIntFuncExpr : public TMagicFuncExpr {
    ZOD_CLASS(TMagicIntFuncExpr, TMagicFuncExpr)
public:
    using TMagicFuncExpr::TMagicFuncExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    double EvalAsFloat(TzodExecution* exec) override { return static_cast<double>(EvalAsInteger(exec)); }
    void Eval(TzodExecution* exec, Variant& result) override { result = Variant(EvalAsInteger(exec)); }
    void EvalNoResult(TzodExecution* exec) override { EvalAsInteger(exec); }
};

class TMagicBoolFuncExpr : public TMagicFuncExpr {
    ZOD_CLASS(TMagicBoolFuncExpr, TMagicFuncExpr)
public:
    using TMagicFuncExpr::TMagicFuncExpr;
    bool EvalAsBoolean(TzodExecution* exec) override;
    void Eval(TzodExecution* exec, Variant& result) override { result = Variant(EvalAsBoolean(exec)); }
    void EvalNoResult(TzodExecution* exec) override { EvalAsBoolean(exec); }
};

class TMagicFloatFuncExpr : public TMagicFuncExpr {
    ZOD_CLASS(TMagicFloatFuncExpr, TMagicFuncExpr)
public:
    using TMagicFuncExpr::TMagicFuncExpr;
    double EvalAsFloat(TzodExecution* exec) override;
    void Eval(TzodExecution* exec, Variant& result) override { result = Variant(EvalAsFloat(exec)); }
    void EvalNoResult(TzodExecution* exec) override { EvalAsFloat(exec); }
};

class TMagicStringFuncExpr : public TMagicFuncExpr {
    ZOD_CLASS(TMagicStringFuncExpr, TMagicFuncExpr)
public:
    using TMagicFuncExpr::TMagicFuncExpr;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    void Eval(TzodExecution* exec, Variant& result) override { result = Variant(EvalAsStringValue(exec)); }
    void EvalNoResult(TzodExecution* exec) override { EvalAsStringValue(exec); }
};

class TMagicVariantFuncExpr : public TMagicFuncExpr {
    ZOD_CLASS(TMagicVariantFuncExpr, TMagicFuncExpr)
public:
    using TMagicFuncExpr::TMagicFuncExpr;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalNoResult(TzodExecution* exec) override {
        Variant v;
        EvalAsVariant(exec, v);
    }
};

class TMagicDataFuncExpr : public TMagicFuncExpr {
    ZOD_CLASS(TMagicDataFuncExpr, TMagicFuncExpr)
public:
    // Reserves the result's cells in prog's data.
    TMagicDataFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func);
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    void Eval(TzodExecution* exec, Variant& result) override { GetDataPtr(exec)->ReadVariantInto(0, result); }
    void EvalNoResult(TzodExecution* exec) override { GetDataPtr(exec); }
};

} // namespace zod
