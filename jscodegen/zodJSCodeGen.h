// The JavaScript code generator: a compiled program in, one JavaScript text
// out (resource strings, the run-time snippets the code needs, then the
// declarations and statements of the program).
#pragma once

#include <cstdint>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zodTextCodeGen.h"

namespace zod {

// The short name the obfuscating name maps make of a random number.
UnicodeString JSObfuscatedShortName(uint32_t r);

// A reference to a symbol in a source line, for the mapped sources.
class TDebugSymbol : public TRefCountedObject {
    ZOD_CLASS(TDebugSymbol, TRefCountedObject)
public:
    TDebugSymbol(TSymbol* symbol, int32_t col) noexcept : Symbol(symbol), Col(col) {}
    TSymbol* Symbol;
    int32_t Col; // from 1

protected:
    ~TDebugSymbol() override = default;
};

using TSortedDebugSymbolsBase = TSortedList<RefPtr<TDebugSymbol>>;

// Ordered by column.
class TSortedDebugSymbols : public TSortedDebugSymbolsBase {
    ZOD_CLASS(TSortedDebugSymbols, TSortedDebugSymbolsBase)
protected:
    int Compare(const RefPtr<TDebugSymbol>& item1, const RefPtr<TDebugSymbol>& item2) const override {
        return item1->Col - item2->Col;
    }
};

class TzodJSCodeGen : public TzodTextCodeGen {
    ZOD_CLASS(TzodJSCodeGen, TzodTextCodeGen)
public:
    TzodJSCodeGen();
    ~TzodJSCodeGen() override;

    UnicodeString MainBodyName = u"$zod";
    UnicodeString SelfSymbolName = u"Self";
    UnicodeString ResultSymbolName = u"Result";
    // Seed of the obfuscating name maps; the same seed gives the same names.
    uint32_t ObfuscationSeed = 5489u;

    // --- framework overrides ------------------------------------------------
    void EnterContext(TzodProgram* prog) override;
    void LeaveContext() override;
    RefPtr<TzodCodeGenSymbolMap> CreateSymbolMap(TzodCodeGenSymbolMap* parent, TSymbol* symbol) override;
    void CompileTypeConstants(TCompositeTypeSymbol* composite) override;
    void CompileHelperMethods(THelperSymbol* helper) override;
    void CompileRecordSymbol(TRecordSymbol* record) override;
    void CompileClassSymbol(TClassSymbol* cls) override;
    void CompileRTTIRawAttributes(TzodSymbolAttributes* attributes) override;
    void CompileFuncSymbol(TFuncSymbol* func, bool forceName) override;
    UnicodeString SymbolMappedName(TSymbol* symbol, bool lookupOnly) override;
    void CompileValue(TTypedExpr* expr) override;
    void CompileSymbolTable(TSymbolTable* table) override;
    void CompileEnumerationSymbol(TEnumerationSymbol* enumeration) override;
    void CompileConditions(TFuncSymbol* func, TSourceConditions* conditions, bool preConditions) override;
    void CompileProgramBody(TProgramExpr* expr) override;
    void ReserveSymbolNames() override;
    void MapInternalSymbolNames(TSymbolTable* rootTable, TSymbolTable* systemTable) override;
    void WriteDependencies(TWriteOnlyBlockStream& destination, IzodProgram* program) override;
    void WriteResourceStrings(TWriteOnlyBlockStream& destination, IzodProgram* program) override;
    void WriteLiteralString(const UnicodeString& text) override;
    void WriteFloat(double value) override;
    void WriteSymbolVerbosity(TSymbol* symbol) override;
    UnicodeString GetNewTempSymbol() override;
    void WriteCompiledOutput(TWriteOnlyBlockStream& destination, IzodProgram* program) override;
    bool WritesBodyAsItStands() const override { return !HasOption(cgoCodePacking) && !CallStacksWanted(); }
    void Clear() override;

    // --- source map and mapped sources (valid until the next Clear) -------------
    // The version 3 source map of the last output as JSON text.
    UnicodeString CompiledSourceMap(const UnicodeString& mainModuleName, const UnicodeString& generatedFileName,
                                    const UnicodeString& sourceRoot, const UnicodeString& sourceSuffix);
    // The source's code with every recorded reference under its JavaScript name.
    UnicodeString MappedSourceCode(TSourceFile* sourceFile);

    // --- call stacks (zodJSCodeGenCallStack.cpp) ---------------------------------
    // The host reports uncaught errors with the call stack, one line per call
    // (as the interpreter's runner does): the output keeps where its calls are
    // and where each exception was raised. Exception.StackTrace needs the
    // same table: a program that reads it gets it without this switch.
    bool ReportCallStacks = false;
    bool CallStacksWanted() const noexcept { return ReportCallStacks || FReadsStackTrace; }
    void ExprWritten(TExprBase* expr, int64_t start) override;

    // --- built-in routines without JavaScript -----------------------------------
    // Routines that the host running the output defines itself (Print and
    // PrintLn of a test shim): the library's snippets of these names are not
    // written.
    std::vector<UnicodeString> HostRoutines;
    bool IsHostRoutine(const UnicodeString& name) const;
    // A built-in routine the program calls that neither the library nor the
    // host defines, with the place of its first call (until the next Clear).
    struct TMissingRoutine {
        TFuncSymbol* Func;
        TScriptPos Pos;
    };
    const std::vector<TMissingRoutine>& MissingRoutines() const noexcept { return FMissingRoutines; }
    // One error per missing routine into msgs; true when there was one.
    bool ReportMissingRoutines(TzodCompileMessageList& msgs) const;
    // A call or reference of a built-in routine written under jsName.
    void NoteBuiltinRoutine(TFuncSymbol* func, const UnicodeString& jsName, TExprBase* at);

    // --- functions, variables and values --------------------------------------
    void WriteParams(TFuncSymbol* func);
    void WriteFunctionBody(TFuncSymbol* func);
    void WriteFunctionStatements(TFuncSymbol* func);
    void WriteDefaultValue(TTypeSymbol* typ, bool boxed);
    void WriteConstantValue(TTypeSymbol* typ, const TData& data, int32_t offset);
    void WriteVariantValue(const Variant& value);
    void WriteTypeRef(TSymbol* symbol);
    // ".v" unless the expression's type is exactly a record.
    void WriteBoxedSuffix(TTypedExpr* expr);
    bool IsBoxed(const TDataSymbol* symbol) const;
    // An object variable that an earlier statement of the running straight
    // line found instantiated and alive, with no call since: its fields are
    // used without the instance check.
    const TDataSymbol* LiveObject = nullptr;
    // Writing the routines' side of an inline bit operation: no second inline
    // form inside it.
    bool BitsSlowPath = false;
    // Finds the instance checks of a routine's statements that an earlier
    // check on every path makes redundant (zodJSCodeGenLiveness.cpp).
    void FindKnownLiveChecks(TExprBase* init, TExprBase* body, TFuncSymbol* func = nullptr);
    // A constructor that every call gives a new or checked instance: Self is
    // known alive where its body starts.
    bool SelfLiveAtStart(TFuncSymbol* func);
    // A method that only static calls enter, each having checked its object
    // is not destroyed: Self is nil or alive where the body starts.
    bool SelfNotDestroyedAtStart(TFuncSymbol* func);
    // A field access or static call whose object variable is known alive.
    bool IsKnownLive(const TExprBase* site) const { return FKnownLive.count(site) != 0; }
    // A field access whose object variable is known nil or alive: only nil
    // is left to check.
    bool IsKnownNotDestroyed(const TExprBase* site) const { return FKnownNotDestroyed.count(site) != 0; }
    bool IsDeclaredLocal(const TDataSymbol* symbol) const;
    void AddDeclaredLocal(TDataSymbol* symbol);

    // --- classes and records ----------------------------------------------------
    void WriteExternalRootedClass(TClassSymbol* cls);
    static bool HasPublishedMembers(TRecordSymbol* record);
    void WritePublishedRecord(TRecordSymbol* record);
    void WriteFieldInits(TClassSymbol* cls);
    void WriteClassMethod(TMethodSymbol* method);
    void WriteRecordMethod(TMethodSymbol* method);
    void WriteHelperMethod(TMethodSymbol* method);
    void WriteInterfaces(TClassSymbol* cls);
    // The field of an instance that its destroyed mark takes over once it is
    // freed (a field of a class type, first of the class below TObject), so
    // that instances carry no slot for the mark; "$DM" when the hierarchy has
    // none and the mark has a slot of its own; empty when the static class
    // does not decide it (TObject: any hierarchy).
    UnicodeString DestroyedKey(TClassSymbol* cls);
    // Whether every instance of the class (and so of its descendants) has its
    // virtual methods on the prototype as "M$v", and calls can go there.
    bool HasInstanceDispatch(TClassSymbol* cls);
    // A virtual method that some call reaches on an instance, of a kind that
    // the instances' prototypes carry.
    bool DispatchesOnInstance(const TMethodSymbol* method);
    void WriteInstanceDispatch(TClassSymbol* cls);
    // The name of an instance check (base "$Check", "$Live", "$Free", "$Kill"
    // or "$Dtor") made
    // for the hierarchy of an object's static class, or base itself when the
    // class does not decide the mark; the snippet is added to the output.
    UnicodeString KeyedCheck(TTypedExpr* object, std::u16string_view base);
    // Whether the class's own constructor function is written already.
    bool HasConstructorFunction(const TClassSymbol* cls) const { return FConstructorFunctions.count(cls) != 0; }

    // The generator's own float text: invariant, at most 15 digits.
    static UnicodeString FloatToJS(double value);
    // A JSON string literal.
    static UnicodeString JSONString(const UnicodeString& text);

    std::mt19937& ObfuscationRandom() noexcept { return FRandom; }
    int32_t BoxedCount() const noexcept { return static_cast<int32_t>(FBoxed.size()); }

private:
    void ScanForBoxing(TzodProgram* proc, TExprBase* root);
    void WriteFunctionNamed(TFuncSymbol* func, bool writeName);
    void WriteDependency(TWriteOnlyBlockStream& destination, const UnicodeString& name,
                         std::vector<UnicodeString>& handled);

    // Code written with its call-site table after it, in the final text.
    void WriteWithCallSites(TWriteOnlyBlockStream& destination, const UnicodeString& text, bool pack);
    void ClearCallSites();

    // Where a call, a constructor call of an exception class or a routine's
    // code lies in Output (offsets in characters).
    struct TCallSite {
        enum TKind : uint8_t { csCall, csExceptionConstructor, csRoutine, csCallback };
        int64_t Start;
        int64_t End;
        TExprBase* Expr;   // csCall, csExceptionConstructor, csCallback (the routine called back)
        TzodProgram* Prog; // where Expr runs
        TFuncSymbol* Func; // csRoutine
        TKind Kind;
    };
    std::vector<TCallSite> FCallSites;
    std::vector<TMissingRoutine> FMissingRoutines;
    bool FReadsStackTrace = false;

    std::unordered_set<const TzodProgram*> FScanned;
    std::unordered_set<const TExprBase*> FKnownLive;
    std::unordered_set<const TExprBase*> FKnownNotDestroyed;
    // Routines known to leave every object alive and their callers' data alone.
    std::unordered_map<const TzodProgram*, bool> FDestroysNothing;
    // Fields that such a routine, and all it may call, reads or writes.
    std::unordered_map<const TzodProgram*, std::vector<const TFieldSymbol*>> FFieldsTouched;
    std::unordered_set<const TDataSymbol*> FBoxed;
    int32_t FExceptionCount = 0;
    bool FRTTIWritten = false;
    std::unordered_set<const TClassSymbol*> FWrittenClasses;
    std::unordered_set<const TClassSymbol*> FConstructorFunctions;
    std::unordered_map<const TClassSymbol*, UnicodeString> FDestroyedKeys;
    // What the code generator needs to know of the whole program before it
    // writes its first class (zodJSCodeGenLiveness.cpp).
    struct TProgramFacts {
        bool Scanned = false;
        // Fields passed to var parameters or swapped: a box keeps writing
        // them, also after their object is freed.
        std::unordered_set<const TSymbol*> FieldsByReference;
        // Constructors that some call may run on an existing instance, which
        // may be nil or freed: their bodies check Self as any object.
        std::unordered_set<const TSymbol*> ConstructorsOnInstances;
        // Virtual methods (by the first of their overrides) that something
        // other than a call through the class's dispatch may run: a method
        // value, an inherited or other direct call, an interface, or a
        // dispatch whose arguments run code after the receiver's check.
        std::unordered_set<const TSymbol*> SelfUnchecked;
        // Methods that are not virtual, entered some other way than by a
        // static call (which checks its object) whose arguments run nothing.
        std::unordered_set<const TSymbol*> StaticSelfUnchecked;
        // Virtual methods (by the first of their overrides) that some call
        // dispatches on an instance: only they go on the instances' prototypes.
        std::unordered_set<const TSymbol*> InstanceDispatched;
        // JavaScript of the program's own may call anything with anything.
        bool ForeignCode = false;
    };
    TProgramFacts FProgramFacts;
    const TProgramFacts& ProgramFacts();
    std::vector<std::unordered_set<const TDataSymbol*>> FDeclaredLocals;
    std::mt19937 FRandom;
    // While inherited contracts are written: their symbols stand for the
    // overriding method's.
    std::unordered_map<const TSymbol*, TSymbol*> FAliases;
};

} // namespace zod
