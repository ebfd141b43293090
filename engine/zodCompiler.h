// The compiler: turns the text of a main script (and the units it uses) into
// a compiled program with its symbol tables, expression tree and messages.
// Its configuration builds the system table that programs share.
//
// The readers are methods of TzodCompiler spread over several files:
// zodCompiler.cpp (core), zodCompilerConfig.cpp (configuration, system
// table, filters), zodCompilerSources.cpp (sources, units, sections, root
// statements, blocks), zodCompilerDecls.cpp (var, const, type,
// resourcestring, operator), zodCompilerStatements.cpp, zodCompilerNames.cpp
// (name resolution) and zodCompilerExprs.cpp (expressions).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "zodClasses.h"
#include "zodCoreExprs.h"
#include "zodExprsContracts.h"
#include "zodMagicExprs.h"
#include "zodMethodExprs.h"
#include "zodScriptObjects.h"
#include "zodExprs.h"
#include "zodFileSystem.h"
#include "zodFunctions.h"
#include "zodPascalTokenizer.h"
#include "zodPointerMap.h"
#include "zodSystemOperators.h"

namespace zod {

class TzodCompiler;
class TFuncExprBase;
class TVarExpr;
class TzodLanguageExtension;
class IzodCompiler;

enum TCompilerOption : uint8_t {
    coOptimize, coSymbolDictionary, coContextMap, coAssertions, coHintsDisabled, coWarningsDisabled,
    coExplicitUnitUses, coVariablesAsVarOnly, coAllowClosures,
};
using TCompilerOptions = uint16_t; // bit n for option n
constexpr TCompilerOptions CompilerOptionBit(TCompilerOption o) noexcept { return TCompilerOptions(1u << o); }
template <class... O> constexpr TCompilerOptions CompilerOptions(O... o) noexcept {
    return TCompilerOptions((0u | ... | (1u << o)));
}
inline constexpr TCompilerOptions cDefaultCompilerOptions =
    CompilerOptionBit(coOptimize) | CompilerOptionBit(coAssertions);

enum TLoopExitable : uint8_t { leNotExitable, leBreak, leExit };

// Where the compiler is in the source it reads.
enum TzodUnitSection : uint8_t {
    usNone, usUnitHeader, usProgramHeader, usInterface, usImplementation, usInitialization, usFinalization, usEnd,
};

// ---------------------------------------------------------------------------
// Host events

using TIncludeEvent = std::function<void(const UnicodeString& scriptName, UnicodeString& scriptSource)>;
// Answers a unit, or its source in unitSource, or neither.
using TzodOnNeedUnitEvent = std::function<RefPtr<IzodUnit>(const UnicodeString& unitName, UnicodeString& unitSource)>;
using TzodResourceEvent = std::function<void(TzodCompiler* compiler, const UnicodeString& resourceName)>;
using TzodCodeGenEvent = std::function<void(TzodCompiler* compiler, const TScriptPos& pos, const UnicodeString& code)>;
using TzodExecutionEvent = std::function<void(TzodProgramExecution* exec)>;

// ---------------------------------------------------------------------------
// Source filters

// Pre-processes the main source; the default passes the text to its
// sub-filter.
class TzodFilter : public TObject {
    ZOD_CLASS(TzodFilter, TObject)
public:
    TzodFilter();
    ~TzodFilter() override;

    TzodFilter* SubFilter() const { return FSubFilter; }
    virtual void SetSubFilter(TzodFilter* filter) { FSubFilter = filter; }
    virtual UnicodeString ProcessText(const UnicodeString& text, TzodCompileMessageList& msgs);
    // Units the filter's output needs, then those of the sub-filters.
    TStrings& GetDependencies();

    TStringList Dependencies;

private:
    TzodFilter* FSubFilter = nullptr; // not owned
    TStringList FWorkingDependencies;
};

// Hands out the localizer of a program.
class TzodLocalizerComponent : public TObject {
    ZOD_CLASS(TzodLocalizerComponent, TObject)
public:
    virtual RefPtr<IzodLocalizer> GetLocalizer() = 0;
};

// ---------------------------------------------------------------------------
// System table

class ISystemSymbols : public virtual ISystemSymbolTable {
public:
    virtual TTypeSymbol* TypAny() = 0;
};

// The system table of a configuration: base types, the root classes and a
// few routines every program sees.
class TSystemSymbols : public TSystemSymbolTable, public virtual ISystemSymbols {
    ZOD_CLASS(TSystemSymbols, TSystemSymbolTable)
public:
    TSystemSymbols() = default;
    TTypeSymbol* TypAny() override { return TypAnyType.get(); }
    TCompositeTypeSymbol* FindComposite(const UnicodeString& name);

    std::unique_ptr<TSystemOperators> Operators;

protected:
    ~TSystemSymbols() override = default;
};

// ---------------------------------------------------------------------------
// Configuration

using TCreateVariantTypeHook = std::function<TTypeSymbol*(TSystemSymbolTable* table)>;
using TAddSystemSymbolsHook = std::function<void(TSystemSymbolTable* table)>;

// What a compilation reads its settings from.
class TzodConfiguration : public TObject {
    ZOD_CLASS(TzodConfiguration, TObject)
public:
    explicit TzodConfiguration(TObject* owner = nullptr);
    ~TzodConfiguration() override;

    // From another configuration: options, data size, script paths, time-out
    // and the two file systems only.
    void Assign(const TzodConfiguration& source);

    // Built on first request.
    TSystemSymbolTable* GetSystemTable();
    void DetachSystemTable();
    bool HasSystemTable() const { return static_cast<bool>(FSystemTable); }

    TzodResultType* ResultType() const { return FResultType; }
    // nil gives back the default result type.
    void SetResultType(TzodResultType* resultType);
    TzodFilter* Filter() const { return FFilter; }
    void SetFilter(TzodFilter* filter) { FFilter = filter; }
    TzodLocalizerComponent* Localizer() const { return FLocalizer; }
    void SetLocalizer(TzodLocalizerComponent* localizer) { FLocalizer = localizer; }
    RefPtr<IzodLocalizer> GetDefaultLocalizer();
    void SetTimeOut(int32_t seconds);
    // A component the configuration refers to goes away.
    void Notification(TObject* component);

    TObject* Owner;
    TCompilerOptions CompilerOptions = cDefaultCompilerOptions;
    TzodHintsLevel HintsLevel = hlStrict;
    int32_t MaxDataSize = 0;
    int32_t MaxRecursionDepth = 1024;
    int32_t MaxExceptionDepth = 10;
    int32_t StackChunkSize = cDefaultStackChunkSize;
    int32_t TimeoutMilliseconds = 0;
    TStringList Conditionals;
    TStringList ScriptPaths;
    // The units every compilation can use; starts with the internal unit.
    TIzodUnitList Units;
    TzodCustomFileSystem* CompileFileSystem = nullptr; // not owned
    TzodCustomFileSystem* RuntimeFileSystem = nullptr; // not owned

    TIncludeEvent OnInclude;
    TzodOnNeedUnitEvent OnNeedUnit;
    TzodResourceEvent OnResource;
    TzodCodeGenEvent OnCodeGen;
    TzodExecutionEvent OnExecutionStarted;
    TzodExecutionEvent OnExecutionEnded;

    // Set by the compiler from the language-extension hooks.
    TCreateVariantTypeHook OnCreateVariantType;
    TAddSystemSymbolsHook OnAddSystemSymbols;

private:
    void CreateSystemTable();

    std::unique_ptr<TzodDefaultResultType> FDefaultResultType;
    TzodResultType* FResultType = nullptr;
    TzodFilter* FFilter = nullptr;
    TzodLocalizerComponent* FLocalizer = nullptr;
    RefPtr<TSystemSymbols> FSystemTable;
};

// ---------------------------------------------------------------------------
// Compile-time evaluation

// Messages of the compile-time evaluation, passed on to the compiler's list.
class TzodOptimizationMessageList : public TzodRuntimeMessageList {
    ZOD_CLASS(TzodOptimizationMessageList, TzodRuntimeMessageList)
public:
    explicit TzodOptimizationMessageList(TzodCompiler* compiler) : Compiler(compiler) {}
    void AddMessage(const RefPtr<TzodMessage>& msg) override;
    TzodCompiler* Compiler;
};

// Evaluates constant expressions while compiling.
class TzodCompilerExecution : public TzodExecution {
    ZOD_CLASS(TzodCompilerExecution, TzodExecution)
public:
    TzodCompilerExecution(const TStackLimits& limits, TzodCompiler* compiler);
    TzodRuntimeMessageList& RuntimeMsgs() override { return FMsgs; }
    TzodExprLocationArray GetCallStack() override { return {}; }
    TExprBase* CallStackLastExpr() override { return nullptr; }
    TzodProgram* CallStackLastProg() override;
    int32_t CallStackDepth() override { return 0; }
    void DebuggerNotifyException(const Variant&) override {}

    TzodCompiler* Compiler;

private:
    TzodOptimizationMessageList FMsgs;
};

// Functions whose bodies live outside the engine (host code generators).
class IzodExternalFunctionsManager : public virtual IInterface {
public:
    virtual void BeginCompilation(IzodCompiler* compiler) = 0;
    virtual void EndCompilation(IzodCompiler* compiler) = 0;
};

// A reusable list of strings; IndexOf is exact and case-sensitive.
class TSimpleStringList : public TObject {
    ZOD_CLASS(TSimpleStringList, TObject)
public:
    void Add(const UnicodeString& s) { Items.push_back(s); }
    int32_t IndexOf(const UnicodeString& s) const;
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    void Clear() { Items.clear(); }
    std::vector<UnicodeString> Items;
};

// ---------------------------------------------------------------------------
// Declarations: how variables and constants are created

class IzodDataSymbolFactory : public virtual IInterface {
public:
    virtual void CheckName(const UnicodeString& name, const TScriptPos& pos) = 0;
    virtual TDataSymbol* CreateDataSymbol(const UnicodeString& name, const UnicodeString& externalName,
                                          TTypeSymbol* typ, const TScriptPos& pos) = 0;
    // data is nil for a constant without value.
    virtual TConstSymbol* CreateConstSymbol(const UnicodeString& name, const TScriptPos& pos, const TData* data,
                                            TTypeSymbol* typ) = 0;
    virtual RefPtr<TTypedExpr> ReadExpr(TTypeSymbol* expected) = 0;
    virtual RefPtr<TTypedExpr> ReadArrayConstantExpr(TTokenType closing, TTypeSymbol* arrayType) = 0;
    virtual RefPtr<TTypedExpr> ReadInitExpr(TTypeSymbol* expected) = 0;
};

// Global variables and constants.
class TStandardSymbolFactory : public TInterfacedSelfObject, public virtual IzodDataSymbolFactory {
    ZOD_CLASS(TStandardSymbolFactory, TInterfacedSelfObject)
public:
    explicit TStandardSymbolFactory(TzodCompiler* compiler) : Compiler(compiler) {}
    void CheckName(const UnicodeString& name, const TScriptPos& pos) override;
    TDataSymbol* CreateDataSymbol(const UnicodeString& name, const UnicodeString& externalName, TTypeSymbol* typ,
                                  const TScriptPos& pos) override;
    TConstSymbol* CreateConstSymbol(const UnicodeString& name, const TScriptPos& pos, const TData* data,
                                    TTypeSymbol* typ) override;
    RefPtr<TTypedExpr> ReadExpr(TTypeSymbol* expected) override;
    RefPtr<TTypedExpr> ReadArrayConstantExpr(TTokenType closing, TTypeSymbol* arrayType) override;
    RefPtr<TTypedExpr> ReadInitExpr(TTypeSymbol* expected) override;

    TzodCompiler* Compiler;
};

// Class variables and class constants of a record or class.
class TCompositeTypeSymbolFactory : public TStandardSymbolFactory {
    ZOD_CLASS(TCompositeTypeSymbolFactory, TStandardSymbolFactory)
public:
    TCompositeTypeSymbolFactory(TzodCompiler* compiler, TCompositeTypeSymbol* owner, TzodVisibility visibility)
        : TStandardSymbolFactory(compiler), Owner(owner), Visibility(visibility) {}
    void CheckName(const UnicodeString& name, const TScriptPos& pos) override;
    TDataSymbol* CreateDataSymbol(const UnicodeString& name, const UnicodeString& externalName, TTypeSymbol* typ,
                                  const TScriptPos& pos) override;
    TConstSymbol* CreateConstSymbol(const UnicodeString& name, const TScriptPos& pos, const TData* data,
                                    TTypeSymbol* typ) override;
    RefPtr<TTypedExpr> ReadExpr(TTypeSymbol* expected) override;

    TCompositeTypeSymbol* Owner;
    TzodVisibility Visibility;
};

// ---------------------------------------------------------------------------
// Units whose implementation is still to be read

struct TzodCompilerUnitContext {
    RefPtr<TSourceUnit> SourceUnit;
    std::unique_ptr<TTokenizer> Tokenizer; // positioned after "implementation"
    TUnitMainSymbol* UnitSymbol = nullptr;
    TzodSourceContext* Context = nullptr;  // suspended from the context map
};

// ---------------------------------------------------------------------------
// Placeholder of a failed term: a constant that never runs.
class TBogusConstExpr : public TTypedExpr {
    ZOD_CLASS(TBogusConstExpr, TTypedExpr)
public:
    TBogusConstExpr(TTypeSymbol* typ, const TScriptPos& pos) : TTypedExpr(typ), FScriptPos(pos) {}
    TScriptPos GetScriptPos() override { return FScriptPos; }
    bool IsConstant() override { return true; }
    void Eval(TzodExecution*, Variant& result) override { result.Clear(); }

private:
    TScriptPos FScriptPos;
};

// ---------------------------------------------------------------------------
// The compiler

class IzodCompiler : public virtual IInterface {
public:
    virtual TzodCompiler* Compiler() = 0;
    virtual RefPtr<IzodProgram> Compile(const UnicodeString& text, TzodConfiguration& config,
                                        const UnicodeString& mainFileName = {}) = 0;
    virtual void RecompileInContext(IzodProgram* program, const UnicodeString& text, TzodConfiguration& config) = 0;
    virtual void AbortCompilation() = 0;
    virtual TzodProgram* GetCurrentProg() = 0;
    virtual TzodCompileMessageList* GetMsgs() = 0;
    virtual TTokenizer* GetTokenizer() = 0;
    virtual TzodCompilerExecution* GetCompilerExecution() = 0;
    virtual void SetExternalFunctionsManager(IzodExternalFunctionsManager* manager) = 0;
    virtual IzodExternalFunctionsManager* GetExternalFunctionsManager() = 0;
    virtual RefPtr<TTypedExpr> ReadExpr(TTypeSymbol* expected = nullptr) = 0;
};

class TzodCompiler : public TInterfacedSelfObject, public virtual IzodCompiler {
    ZOD_CLASS(TzodCompiler, TInterfacedSelfObject)
public:
    TzodCompiler();

    // IzodCompiler
    TzodCompiler* Compiler() override { return this; }
    RefPtr<IzodProgram> Compile(const UnicodeString& text, TzodConfiguration& config,
                                const UnicodeString& mainFileName = {}) override;
    void RecompileInContext(IzodProgram* program, const UnicodeString& text, TzodConfiguration& config) override;
    // May be called from another thread: the root-statement loop checks it.
    void AbortCompilation() override { Aborted.store(true, std::memory_order_release); }
    TzodProgram* GetCurrentProg() override { return CurrentProg; }
    TzodCompileMessageList* GetMsgs() override { return Msgs; }
    TTokenizer* GetTokenizer() override { return Tokenizer; }
    TzodCompilerExecution* GetCompilerExecution() override { return CompilerExecution.get(); }
    void SetExternalFunctionsManager(IzodExternalFunctionsManager* manager) override;
    IzodExternalFunctionsManager* GetExternalFunctionsManager() override { return ExternalFunctionsManager.get(); }
    RefPtr<TTypedExpr> ReadExpr(TTypeSymbol* expected = nullptr) override;

    // ---- Shared services ----
    bool OptimizationAllowed() const;
    bool HasOption(TCompilerOption o) const { return (Options & CompilerOptionBit(o)) != 0; }
    void EnterLoop(TProgramExpr* loop);
    void SetLoopExitable(TLoopExitable kind);
    TLoopExitable LeaveLoop();
    void ReportMemberNameConflict(TSymbol* existing, const TScriptPos& pos);
    void ReportTypePairError(const TScriptPos& pos, const UnicodeString& fmt, TSymbol* first, TSymbol* second);
    void ReportTypePairWarning(const TScriptPos& pos, const UnicodeString& fmt, TSymbol* first, TSymbol* second);
    std::unique_ptr<TSimpleStringList> AcquireStringList();
    void ReleaseStringList(std::unique_ptr<TSimpleStringList> list);
    void OrphanExpression(RefPtr<TRefCountedObject> obj);
    void CheckDeclarationCase(const UnicodeString& written, TSymbol* declared, const TScriptPos& pos);
    void RecordSymbolUse(TSymbol* sym, const TScriptPos& pos, TSymbolUsages usages);
    void RecordSymbolUseReference(TSymbol* sym, const TScriptPos& pos, bool isWrite);
    void RecordSymbolUseImplicitReference(TSymbol* sym, const TScriptPos& pos, bool isWrite);
    void ReplaceSymbolUse(TSymbol* oldSym, TSymbol* newSym, const TScriptPos& pos);
    // The one variable node of a data symbol (shared by every read).
    RefPtr<TVarExpr> GetVarExpr(TDataSymbol* dataSym);
    template <class T> RefPtr<T> Optimized(RefPtr<T> expr) {
        if (!expr || !OptimizationAllowed()) return expr;
        return RefCast<T>(expr->Optimize(CurrentProg, CompilerExecution.get()));
    }
    TCompositeTypeSymbol* CurrentStructure = nullptr;

    // ---- Sources, units and sections ----
    RefPtr<TProgramExpr> ReadScript(TSourceFile* sourceFile, TScriptSourceType kind);
    RefPtr<TBlockExprBase> ReadRootStatements(const TTokenTypes& endTokens, TTokenType& finalToken);
    RefPtr<TProgramExpr> ReadRootStatement(bool& isStatement, TTokenType& finalToken);
    RefPtr<TProgramExpr> ReadDeclarationOrStatement(bool& isStatement, bool atRoot);
    RefPtr<TProgramExpr> ReadBlock(const TTokenTypes& endTokens, TTokenType& finalToken);
    RefPtr<TProgramExpr> ReadBlockOrStatement();
    TTokenType ReadImplementationSections();
    void ReadPendingImplementations();
    void LinkUnitSections();
    void ReadSemiColon();
    [[noreturn]] void ReportExpected(const TTokenTypes& endTokens);
    void NotifySectionChanged();
    TScriptSourceType ReadUnitHeader();
    void ReadUsesClause();
    // The implicitly used units of Units in dependency order.
    TIzodUnitList OrderUnits(bool mainIsUnit);
    // Makes them visible in the program's root table.
    void UseImplicitUnits(bool mainIsUnit);
    // The unit symbol through which a uses clause sees the unit; nil when
    // it cannot be found.
    TUnitSymbol* LoadUnit(const UnicodeString& name, const TScriptPos& pos);
    // The text of a file found in the script paths (nil when not found).
    bool FindSourceFile(const UnicodeString& fileName, UnicodeString& text);
    void CompileUnitSource(TSourceUnit* unit, const UnicodeString& text);
    void EnterUnitContext(TSourceUnit* unit, RefPtr<TSourceUnit>& previous);
    void LeaveUnitContext(RefPtr<TSourceUnit> previous);
    TzodUnitSection UnitSection = usNone;

    // ---- Declarations ----
    // The statements that initialise the variables, where the section stands.
    RefPtr<TProgramExpr> ReadVarSection();
    void ReadConstSection();
    void ReadResourceStringSection();
    void ReadTypeSection();
    void ReadVarDecl(IzodDataSymbolFactory* factory, TBlockExprBase* block);
    void ReadConstDecl(IzodDataSymbolFactory* factory);
    void ReadResourceStringDecl();
    bool ReadTypeDecl(bool firstInSection);
    void ReadOperatorDecl();
    UnicodeString ReadDeprecatedMessage();
    void WarnDeprecated(const TScriptPos& pos, TSymbol* sym);
    void WarnDeprecatedCall(TFuncExprBase* call);
    void CheckName(const UnicodeString& name, const TScriptPos& pos);
    bool CheckReservedName(const UnicodeString& name, const TScriptPos& pos);
    RefPtr<IzodDataSymbolFactory> DataSymbolFactory;

    // ---- Types (the dispatch; the structured readers have their own sections) ----
    // Where ReadType reads a type: only declarations take classes and
    // interfaces; "array of const" stands in declarations, parameters and
    // operator operands.
    enum TzodTypeContext : uint8_t {
        tcDeclaration = 0, tcVariable = 1, tcConstant = 2, tcParameter = 4, tcResult = 5, tcOperand = 6,
        tcExceptionClass = 7, tcProperty = 8, tcHelperTarget = 9,
    };
    enum TzodHelperKind : uint8_t { hkPlain, hkRecord, hkClass, hkInterface };
    TTypeSymbol* ReadType(const UnicodeString& typeName = {}, TzodTypeContext context = tcVariable);

    // ---- Statements ----
    RefPtr<TProgramExpr> ReadStatement();
    RefPtr<TProgramExpr> ReadAssignment(TTokenType op, RefPtr<TDataExpr> left);
    void WarnForLoopVarAssignment(TDataExpr* varExpr, const TScriptPos& pos);
    // The control-flow readers, after their keyword (at pos).
    RefPtr<TProgramExpr> ReadIf(const TScriptPos& pos);
    RefPtr<TProgramExpr> ReadWhile(const TScriptPos& pos);
    RefPtr<TProgramExpr> ReadRepeat(const TScriptPos& pos);
    RefPtr<TProgramExpr> ReadFor(const TScriptPos& pos);
    RefPtr<TProgramExpr> ReadExit(const TScriptPos& pos);
    // Set while an anonymous property writer's body is read.
    RefPtr<TTypedExpr> PendingPropertyValue;

    // ---- Names ----
    RefPtr<TTypedExpr> ReadName(bool isWrite = false, TTypeSymbol* expected = nullptr);
    RefPtr<TTypedExpr> ReadDataValue(RefPtr<TDataExpr> expr, bool isWrite, TTypeSymbol* expected);
    RefPtr<TTypedExpr> ReadSymbolSuffixes(RefPtr<TTypedExpr> expr, bool isWrite, TTypeSymbol* expected);
    // A host variable: a call of its read function, or of its write
    // function when ":=" follows in write position.
    RefPtr<TTypedExpr> ReadExternalVarAccess(TExternalVarSymbol* var, const TScriptPos& pos, bool isWrite,
                                             TTypeSymbol* expected);
    TUnitSymbol* ResolveNamespaceUnit(const TScriptPos& pos, TUnitSymbol* unit);
    TTypeSymbol* ReadTypeName(TScriptPos& pos);
    TTypeSymbol* ReadUnaliasedTypeName();
    int32_t OldValueCounter = 0;

    // ---- Expressions ----
    RefPtr<TTypedExpr> ReadAdditiveExpr(TTypeSymbol* expected = nullptr, RefPtr<TTypedExpr> left = nullptr);
    RefPtr<TTypedExpr> ReadMultiplicativeExpr(TTypeSymbol* expected = nullptr, RefPtr<TTypedExpr> left = nullptr);
    RefPtr<TTypedExpr> ReadTerm(bool isWrite = false, TTypeSymbol* expected = nullptr);
    RefPtr<TTypedExpr> ReadInExpr(RefPtr<TTypedExpr> left);
    RefPtr<TTypedExpr> ReadAsCast(const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    // A class named as a value, or cast to when "(" follows.
    RefPtr<TTypedExpr> ReadClassTypeValue(TClassSymbol* cls, const TScriptPos& pos, bool isWrite,
                                          TTypeSymbol* expected);
    RefPtr<TTypedExpr> ReadBracketedExpr(TTypeSymbol* expected);
    RefPtr<TTypedExpr> ReadIfThenElseExpr(TTypeSymbol* expected);
    RefPtr<TTypedExpr> ReadLiteral();
    RefPtr<TTypedExpr> ReadNotTerm();
    RefPtr<TTypedExpr> ReadNegation();
    RefPtr<TTypedExpr> ReadAddressOf(bool isWrite, TTypeSymbol* expected, const TScriptPos& pos);
    RefPtr<TProgramExpr> CreateAssignment(const TScriptPos& pos, TTokenType op, RefPtr<TTypedExpr> right,
                                          RefPtr<TDataExpr> left);
    // Two-operand operator of the operator table; nil when none applies.
    TOperatorSymbol* FindOperator(TTokenType token, TTypeSymbol* left, TTypeSymbol* right);
    RefPtr<TTypedExpr> CreateOperatorExpr(TTokenType token, const TScriptPos& pos, RefPtr<TTypedExpr>& left,
                                          RefPtr<TTypedExpr>& right);
    RefPtr<TProgramExpr> CreateCompoundAssignExpr(TTokenType token, const TScriptPos& pos, RefPtr<TDataExpr>& left,
                                                  RefPtr<TTypedExpr>& right);
    // The node of a constant value of a type: shared literals where they
    // exist.
    RefPtr<TTypedExpr> CreateConstant(TTypeSymbol* typ, const Variant& value);

    // ---- Calls and overload resolution (zodCompilerCalls.cpp) ----
    // Where each argument of a call was read, in order, and whether it was
    // read as a reference (for a var parameter).
    struct TArgPosition {
        TScriptPos Pos;
        bool ReadAsReference = false;
    };
    using TArgPositions = std::vector<TArgPosition>;
    // The parameter the next argument goes to.
    using TNextParamSource = std::function<TParamSymbol*()>;
    using TAddArgTarget = std::function<void(RefPtr<TTypedExpr>)>;

    // A call of func named at pos: over funcValue when given (a call through
    // a function value), choosing among candidates when given.
    RefPtr<TTypedExpr> ReadFuncCall(TFuncSymbol* func, const TScriptPos& pos, RefPtr<TTypedExpr> funcValue,
                                    TFuncSymbolList* candidates, TTypeSymbol* expected);
    // Collects the functions of func's name and level visible from table.
    RefPtr<TTypedExpr> ReadOverloadedFuncCall(TFuncSymbol* func, const TScriptPos& pos, TSymbolTable* table,
                                              TTypeSymbol* expected, RefPtr<TTypedExpr> funcValue);
    // Arguments, overloads, function references, defaults and checks.
    RefPtr<TTypedExpr> CompleteFuncCall(RefPtr<TFuncExprBase> call, TTypeSymbol* expected,
                                        TFuncSymbolList* candidates);
    void ReadCallArguments(TFuncExprBase* call, TArgPositions& positions, TFuncSymbolList* candidates);
    void ReadArguments(TTokenType openToken, TTokenType closeToken, const TNextParamSource& source,
                       const TAddArgTarget& target, TArgPositions& positions);
    // Picks the candidate the arguments (or funcType's parameters) fit best
    // and points call at it; reports the failure and answers False.
    bool ResolveOverload(RefPtr<TFuncExprBase>& call, const TFuncSymbolList& candidates, TFuncSymbol* funcType,
                         const TArgPositions* positions);
    // Arity, defaults, conversions and the argument checks; argument numbers
    // in messages count from 0.
    void TypeCheckArguments(TFuncExprBase* call, const TArgPositions* positions);
    // Method calls: on the implicit Self, on an object, on a class value;
    // candidates (or nil) choose among overloads.
    RefPtr<TTypedExpr> ReadSelfMethodCall(TMethodSymbol* method, const TScriptPos& pos, bool forceStatic,
                                          TFuncSymbolList* candidates, TTypeSymbol* expected);
    RefPtr<TTypedExpr> ReadObjectMethodCall(TMethodSymbol* method, RefPtr<TTypedExpr> object,
                                            TFuncSymbolList* candidates, TTypeSymbol* expected,
                                            const TScriptPos& pos);
    RefPtr<TTypedExpr> ReadMetaMethodCall(TMethodSymbol* method, RefPtr<TTypedExpr> classValue,
                                          TFuncSymbolList* candidates, TTypeSymbol* expected, const TScriptPos& pos);
    // The same, collecting the method's overloads first.
    RefPtr<TTypedExpr> ReadOverloadedSelfMethodCall(TMethodSymbol* method, const TScriptPos& pos, bool forceStatic,
                                                    TTypeSymbol* expected);
    RefPtr<TTypedExpr> ReadOverloadedObjectMethodCall(TMethodSymbol* method, RefPtr<TTypedExpr> object,
                                                      TTypeSymbol* expected, const TScriptPos& pos);
    RefPtr<TTypedExpr> ReadOverloadedMetaMethodCall(TMethodSymbol* method, RefPtr<TTypedExpr> classValue,
                                                    TTypeSymbol* expected, const TScriptPos& pos);
    void CollectMethodOverloads(TMethodSymbol* method, TFuncSymbolList& list);
    bool HasConflictingOverload(TSymbolTable* table, TFuncSymbol* func);
    bool HasConflictingMethodOverload(TMethodSymbol* method);
    TFuncSymbol* FindPerfectForwardMatch(TFuncSymbol* func);
    TMethodSymbol* FindImplementedMethod(TMethodSymbol* method, bool searchParents);
    TTypeSymbol* ReadFuncResultType(TFuncKind kind);

    // Variable access (GetVarExpr and its cache are the core's).
    RefPtr<TTypedExpr> GetLazyParamExpr(TLazyParamSymbol* param);
    RefPtr<TVarExpr> GetVarParamExpr(TVarParamSymbol* param);
    RefPtr<TVarExpr> GetConstParamExpr(TConstParamSymbol* param);
    RefPtr<TTypedExpr> GetParamExpr(TDataSymbol* param);
    // The structure whose declaration is being read, else the owner of the
    // nearest enclosing method, else nil.
    TCompositeTypeSymbol* GetCurrentStructure();
    TSymbol* FindMemberSymbol(TCompositeTypeSymbol* structure, const UnicodeString& name, const TScriptPos& pos);

private:
    // The call node of a method on an object (an alias method: a call of
    // the function it stands for, the object first); results of several
    // cells get their storage.
    RefPtr<TFuncExprBase> CreateMethodCall(TMethodSymbol* method, RefPtr<TTypedExpr> object, uint8_t refKind,
                                           const TScriptPos& pos, bool forceStatic);
    RefPtr<TTypedExpr> CreateDefaultArgument(TParamSymbolWithDefaultValue* param);
    // A reference to a function nested in another needs closures.
    void CheckLocalDelegate(TFuncExprBase* call);
public:
    // ---- end of calls ----

    // ---- Routines: declarations, bodies, parameters, enumerations, contracts (zodCompilerRoutines/Params.cpp) ----
    enum TProcDeclOption : uint8_t {
        pdoClassMethod = 1 << 0, // the declaration followed "class"
        pdoType = 1 << 1,        // a procedural type: no name
        pdoAnonymous = 1 << 2,   // lambdas and anonymous functions: no name, no directives
    };
    // After the keyword (read at pos); nil only for a failed anonymous read.
    TFuncSymbol* ReadProcDecl(TTokenType keyword, const TScriptPos& pos, TParamsSymbolTable* expectedParams,
                              uint8_t options);
    void ReadProcBody(TFuncSymbol* func);
    // A routine at statement level: its declaration and body.
    RefPtr<TProgramExpr> ReadRoutine(TTokenType keyword, const TScriptPos& pos, bool isClassMethod);
    void ReadConditions(TFuncSymbol* func, TSourceConditions* conditions, bool post);
    void ReadPostConditions(TFuncSymbol* func, TSourceConditions* conditions);
    RefPtr<TTypedExpr> ReadOldValue(const TScriptPos& pos);
    // An anonymous function or procedure, or a lambda, as a function value
    // (after its keyword, read at pos).
    RefPtr<TTypedExpr> ReadAnonymousRoutine(TTokenType keyword, const TScriptPos& pos, TTypeSymbol* expected);
    // The parameter lists of an overriding and an overridden method agree:
    // same count, identical types, same names ignoring case.
    static bool SameMethodParams(const TMethodSymbol* a, const TMethodSymbol* b);
    // Enumerations and procedural types for ReadType; nil for other types.
    TTypeSymbol* ReadRoutineOrEnumType(const UnicodeString& typeName);

    using TParamPositions = std::vector<TScriptPos>;
    using TParamExistsTest = std::function<bool(const UnicodeString&)>;
    using TParamAdder = std::function<void(RefPtr<TParamSymbol>)>;
    // earlier: the parameters of an earlier declaration of the routine;
    // expected: those a lambda takes when it names none.
    void ReadParameterList(TFuncSymbol* func, TParamsSymbolTable* earlier, TParamsSymbolTable* expected,
                           TParamPositions* positions);
    void ReadParameterList(TParamsSymbolTable* earlier, TParamsSymbolTable* expected, TParamPositions* positions,
                           const TParamExistsTest& exists, const TParamAdder& add);
    // After "[".
    void ReadIndexParameterList(TParamsSymbolTable* params);
    void ReadCallingConvention(TFuncSymbol* func);
    // After "(" (or "enum (" / "flags (").
    TEnumerationSymbol* ReadEnumeration(const UnicodeString& typeName, TEnumerationSymbolStyle style);
    std::unordered_map<TFuncSymbol*, TTokenType> ExternalCallingConventions;
    // Forward declarations implemented so far: a second implementation is
    // reported, not added.
    std::vector<TFuncSymbol*> ImplementedForwards;
    // ---- end of routines ----

    // ---- Control-flow statements (zodCompilerStatements.cpp, zodCompilerFlow.cpp) ----
    // After "case" at pos.
    RefPtr<TProgramExpr> ReadCaseStatement(const TScriptPos& pos);
    // The comma-separated labels of one branch, type-checked against the
    // value when it is typed.
    void ReadCaseConditions(TCaseConditions& list, TTypedExpr* valueExpr);
    // The counted loop after the start expression: step, "do" and the body
    // (after perIteration when given).
    RefPtr<TForExpr> CreateForLoop(const TScriptPos& pos, bool downward, RefPtr<TProgramExpr> perIteration,
                                   RefPtr<TTypedExpr> toExpr, RefPtr<TTypedExpr> fromExpr, RefPtr<TVarExpr> var);
    // After "in"; var is the given loop variable, nil for an inline one.
    RefPtr<TProgramExpr> ReadForIn(const TScriptPos& pos, RefPtr<TVarExpr> var, const UnicodeString& inlineName,
                                   const TScriptPos& inlinePos);
    // After "with" at pos.
    RefPtr<TProgramExpr> ReadWithStatement(const TScriptPos& pos);
    // After "try" at pos: try-except, try-finally, or both in one.
    RefPtr<TProgramExpr> ReadTryStatement(const TScriptPos& pos);
    // The handlers of exceptExpr; answers the token that ended the part
    // (finally or end).
    TTokenType ReadExceptPart(TExceptExpr* exceptExpr);
    RefPtr<TProgramExpr> ReadFinallyPart();
    // After "raise" at pos.
    RefPtr<TProgramExpr> ReadRaiseStatement(const TScriptPos& pos);
    // True while the statements of an except part are read.
    bool ExceptFlag = false;
    // ---- end of control-flow statements ----

    // ---- Arrays, sets, pseudo-methods and new (zodCompilerArrays.cpp) ----
    // After "array" / "set". openArrayAllowed: "array of const" may stand
    // here (type declarations, parameters, operator operands).
    TTypeSymbol* ReadArrayType(const UnicodeString& typeName, bool openArrayAllowed);
    TTypeSymbol* ReadSetOfType(const UnicodeString& typeName);
    // After the opening "[" or "("; closeToken ends the list.
    RefPtr<TArrayConstantExpr> ReadArrayConstant(TTokenType closeToken, TTypeSymbol* expected);
    // A built-in member of an array, string, set or enumeration value; name
    // is consumed, the argument list (if any) is not.
    RefPtr<TTypedExpr> ReadArrayPseudoMethod(const UnicodeString& name, const TScriptPos& pos,
                                             RefPtr<TTypedExpr> arrayExpr);
    RefPtr<TTypedExpr> ReadStringPseudoMethod(const UnicodeString& name, const TScriptPos& pos,
                                              RefPtr<TTypedExpr> stringExpr);
    RefPtr<TTypedExpr> ReadSetPseudoMethod(const UnicodeString& name, const TScriptPos& pos,
                                           RefPtr<TTypedExpr> setExpr);
    RefPtr<TTypedExpr> ReadEnumerationPseudoMethod(const UnicodeString& name, const TScriptPos& pos,
                                                   RefPtr<TTypedExpr> enumExpr);
    // After "new" (current token is the one following it).
    RefPtr<TTypedExpr> ReadNew(TClassSymbol* requiredBase, bool attribute);
    // After "new Type[" (the "[" consumed).
    RefPtr<TTypedExpr> ReadNewArray(TTypeSymbol* elementType, const TScriptPos& pos);
    // a[i], s[i]: after the "[" (consumed); reads the indices and the "]".
    RefPtr<TTypedExpr> ReadArrayIndices(RefPtr<TTypedExpr> base, bool isWrite);
    // The element node of one index.
    RefPtr<TTypedExpr> CreateArrayElementAccess(const TScriptPos& pos, RefPtr<TTypedExpr> base,
                                                RefPtr<TTypedExpr> index);
    // The bound nodes (shared with the special functions and for-loops).
    RefPtr<TTypedExpr> CreateArrayLowExpr(RefPtr<TTypedExpr> arrayExpr, TArraySymbol* arrayType);
    RefPtr<TTypedExpr> CreateArrayHighExpr(RefPtr<TTypedExpr> arrayExpr, TArraySymbol* arrayType);
    RefPtr<TTypedExpr> CreateArrayLengthExpr(RefPtr<TTypedExpr> arrayExpr, TArraySymbol* arrayType);
    // left + right of dynamic arrays; nil (operands untouched) when left is
    // no dynamic array.
    RefPtr<TTypedExpr> CreateArrayConcat(const TScriptPos& pos, RefPtr<TTypedExpr>& left, RefPtr<TTypedExpr>& right);
    // A compound assignment to a dynamic array: item (or a whole array of
    // items) appended, whichever the token.
    RefPtr<TProgramExpr> CreateArrayAddItem(const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                                            RefPtr<TTypedExpr> item);
    RefPtr<TTypedExpr> FitArrayItem(TTypeSymbol* elemType, RefPtr<TTypedExpr> item, const TScriptPos& at,
                                    bool allowArrays);
    // Set just before ReadType where "array of const" may stand (parameters,
    // operator operands); ReadType takes it back at once.
    bool OpenArrayAllowed = false;
    // ---- end of arrays ----

    // ---- Member access, suffixes, properties, membership tests (zodCompilerMembers.cpp) ----
    // After ".": the member named next, on base (taken over).
    RefPtr<TTypedExpr> ReadMemberAccess(RefPtr<TTypedExpr> base, bool isWrite, TTypeSymbol* expected);
    // The first default property of the type or of its ancestors.
    TPropertySymbol* FindDefaultProperty(TCompositeTypeSymbol* typ);
    RefPtr<TTypedExpr> ReadPropertyAccess(RefPtr<TTypedExpr> object, TPropertySymbol* prop, bool isWrite,
                                          const TScriptPos& pos);
    RefPtr<TTypedExpr> ReadPropertyRead(RefPtr<TTypedExpr> object, TPropertySymbol* prop, const TScriptPos& pos);
    RefPtr<TTypedExpr> ReadPropertyWrite(RefPtr<TTypedExpr> object, TPropertySymbol* prop, const TScriptPos& pos);
    // The accessor method's call: the index arguments, the property's index
    // value, and for a write the right side read here.
    RefPtr<TTypedExpr> CreatePropertyAccessorCall(RefPtr<TTypedExpr> object, TPropertySymbol* prop, bool isWrite,
                                                  const TScriptPos& pos, std::vector<RefPtr<TTypedExpr>> indices);
    // The index arguments of an array property between "[" and "]".
    std::vector<RefPtr<TTypedExpr>> ReadPropertyIndices(TPropertySymbol* prop);
    // A field of object (Self of the current method when nil).
    RefPtr<TTypedExpr> ReadFieldAccess(const TScriptPos& pos, RefPtr<TTypedExpr> object, TFieldSymbol* field);
    // "is", "implements" and the comparisons of references ("=", "<>") that
    // the operator table does not hold; nil when op is neither.
    RefPtr<TTypedExpr> CreateIsExpr(const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    RefPtr<TTypedExpr> CreateImplementsExpr(const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right);
    RefPtr<TTypedExpr> CreateReferenceComparison(TTokenType op, const TScriptPos& pos, RefPtr<TTypedExpr>& left,
                                                 RefPtr<TTypedExpr>& right);
    // "in [" read: values and ranges up to "]".
    RefPtr<TTypedExpr> ReadInListExpr(const TScriptPos& pos, RefPtr<TTypedExpr> left);
    // ---- end of member access ----

    // ---- Special functions, type casts and array bounds (zodCompilerSpecial.cpp) ----
    // The node of a special function whose name (of kind 1..19) is read.
    RefPtr<TTypedExpr> ReadSpecialFunction(const TScriptPos& pos, int32_t kind);
    // Include (kind 15) or Exclude (16) on a set variable; nil on errors.
    RefPtr<TProgramExpr> ReadIncludeExclude(const TScriptPos& pos, int32_t kind, RefPtr<TTypedExpr> setExpr);
    // A cast to target, its "(" read.
    RefPtr<TTypedExpr> ReadTypeCast(const TScriptPos& pos, TTypeSymbol* target);
    // A type name used as a value.
    RefPtr<TTypedExpr> ReadTypeReferenceExpr(const TScriptPos& pos, TTypeSymbol* typ, TTypeSymbol* expected,
                                             bool isWrite);
    // ---- end of special functions ----

    // ---- Switches, includes, conditional compilation; checks and hints (zodCompilerSwitches/Checks.cpp) ----
    // Switch kinds: the index in the switch name table.
    enum TSwitchInstruction : uint8_t {
        siNone, siIncludeLong, siIncludeShort, siIncludeOnce, siFilterLong, siFilterShort, siResourceLong,
        siResourceShort, siDefine, siUndef, siIfDef, siIfNDef, siIf, siEndIf, siElse, siHint, siHints, siWarning,
        siWarnings, siError, siFatal, siCodeGen,
    };
    // Kind of an upper-case switch name; siNone when it is no switch.
    static TSwitchInstruction FindCompilerSwitch(const UnicodeString& name);
    // The tokenizer's hooks: is the name a switch; carry out the current
    // switch token. A language extension that takes a switch (OnTryReadSwitch)
    // reads it up to and including its "}".
    bool CheckCompilerSwitch(const UnicodeString& name);
    bool ProcessCompilerSwitch(const UnicodeString& name);
    // {$I %ITEM%}: makes the item's literal the current token.
    void ReadIncludeItem(const TScriptPos& pos);
    // Skips disabled source up to the matching ENDIF (or ELSE when allowed);
    // true when it stopped at an ELSE. The closing "}" is left current.
    bool SkipConditionalBlock(bool allowElse);
    // The text of an include file: the host's OnInclude first, then the
    // compile file system through the script paths.
    UnicodeString GetIncludeText(const UnicodeString& name);
    // Empty text when no candidate exists.
    bool LoadIncludeFile(const UnicodeString& name, UnicodeString& text);
    void IncludeFileEnded(TSourceFile* sourceFile);
    // Binds a new tokenizer's switch hooks to this compiler.
    void InstallSwitchHooks(TTokenizer* tokenizer);
    // Set while the condition of an {$IF} is read: Defined and Declared are
    // evaluated at once then.
    bool IsReadingCondition = false;

    // Declaration checks. Special names: kinds 1 to 19, 0 for none.
    static int32_t FindSpecialFunction(const UnicodeString& name);
    // The canonical spelling of a special kind (empty for 0).
    static UnicodeString SpecialFunctionName(int32_t kind);
    // Reports "Name \"%s\" is reserved"; true when it did.
    bool CheckSpecialName(const UnicodeString& name, const TScriptPos& pos);
    void CheckSpecialNameCase(const UnicodeString& name, int32_t kind, const TScriptPos& pos);
    // Implementation against declaration or forward; messages at the
    // current token.
    void CheckFuncKind(TFuncKind declared, TFuncKind implemented);
    void CheckSignature(TFuncSymbol* declared, TFuncSymbol* implementing);
    // Declared parameters against implementing[firstIndex..]; true when
    // every parameter matches.
    bool CheckParams(const TParamsSymbolTable* declared, const TParamsSymbolTable* implementing, int32_t firstIndex,
                     bool checkNames);
    // Use hints (need coSymbolDictionary, none under coHintsDisabled).
    bool UseHintsEnabled() const;
    // The current program's table: variables never used or never written.
    void HintUnusedVariables();
    // Once per compilation: private fields and methods nobody uses.
    void HintUnusedPrivateSymbols();
    void HintUnusedResult(TDataSymbol* resultVar);
    void HintReferenceTypeParams(TFuncSymbol* func);

private:
    bool ReadIncludeFile(TSwitchInstruction kind, const TScriptPos& switchPos);
    bool IsConditionalDefined(const UnicodeString& name);
    // DEFINE and UNDEF on the current tokenizer's symbols.
    void DefineConditional(const UnicodeString& name, bool define);
    // The names of the current tokenizer's conditional symbols with their
    // counts, for look-ups that do not scan the list; rebuilt when the
    // tokenizer's list is another one or was changed elsewhere.
    struct TNameHash {
        size_t operator()(const UnicodeString& s) const noexcept { return FastTextHash(s.view()); }
    };
    struct TNameEqual {
        bool operator()(const UnicodeString& a, const UnicodeString& b) const noexcept { return FastSameText(a, b); }
    };
    std::unordered_map<UnicodeString, int32_t, TNameHash, TNameEqual>& DefinesIndex();
    RefPtr<IAutoStrings> FDefinesIndexed;
    int32_t FDefinesIndexedCount = 0;
    std::unordered_map<UnicodeString, int32_t, TNameHash, TNameEqual> FDefinesIndex;
    // A name or reserved word (ON and OFF are words of the language).
    bool CurrentIsSwitchWord();
    // Above 0 while disabled source is skipped.
    int32_t FSkippingConditional = 0;
public:
    // ---- end of switches ----

    // ---- Type dispatch (zodCompilerDecls.cpp) ----
    // A connector type followed by "<": its specialization; otherwise typ.
    TTypeSymbol* ReadConnectorSpecialization(TTypeSymbol* typ);
    // ---- end of type dispatch ----

    // ---- Classes (zodCompilerClasses.cpp) ----
    enum TClassDeclFlag : uint8_t { cdfPartial = 1 << 0, cdfStatic = 1 << 1 };
    // After "class".
    TClassSymbol* ReadClassDecl(const UnicodeString& typeName, uint8_t flags);
    // After "static" or "partial" (keyword).
    TClassSymbol* ReadPrefixedClassDecl(TTokenType keyword, const UnicodeString& typeName, TzodTypeContext context);
    // After "class of".
    TTypeSymbol* ReadClassOfType(const UnicodeString& typeName);
    void ReadClassVars(TCompositeTypeSymbol* typ, TzodVisibility visibility);
    void ReadClassConsts(TCompositeTypeSymbol* typ, TzodVisibility visibility);
    TClassOperatorSymbol* ReadClassOperatorDecl(TClassSymbol* cls);
    // Fields of classes and records (allowNonConst: anonymous records in
    // expressions).
    void ReadFieldsDecl(TCompositeTypeSymbol* typ, TzodVisibility visibility, bool allowNonConst);
    enum TNameListOption : uint8_t { nloAllowStrings = 1 << 0, nloSkipSpecialCheck = 1 << 1, nloAllowDots = 1 << 2 };
    void ReadNameList(std::vector<UnicodeString>& names, std::vector<TScriptPos>& positions,
                      std::vector<UnicodeString>* externalNames, uint8_t options);
    // After "external" in a method declaration.
    void ReadExternalName(TFuncSymbol* method);
    // The class operator of object's class for the token and the argument's
    // type ("in", "+=" ...), or nil when the class has none.
    TClassOperatorSymbol* FindClassOperatorFor(TTokenType token, TTypedExpr* object, TTypedExpr* arg);
    // The call of op's method on object with arg.
    RefPtr<TTypedExpr> CreateClassOperatorCall(TClassOperatorSymbol* op, RefPtr<TTypedExpr> object,
                                               RefPtr<TTypedExpr> arg, const TScriptPos& pos);
    // ---- end of classes ----

    // ---- Methods (zodCompilerMethods.cpp) ----
    // Inside a class, record or helper, after the keyword (kind) read at pos.
    TMethodSymbol* ReadMethodDecl(const TScriptPos& pos, TCompositeTypeSymbol* typ, bool isClassMethod,
                                  TzodVisibility visibility, TFuncKind kind);
    // After "Type." of a qualified routine name (the dot is current).
    TMethodSymbol* ReadMethodImpl(TCompositeTypeSymbol* typ, TFuncKind kind, bool isClassMethod);
    // "empty" is current.
    void ReadEmptyMethodBody(TMethodSymbol* method);
    // Self of the method whose body is read: the class itself in a static
    // class method.
    RefPtr<TTypedExpr> GetSelfExpr(TMethodSymbol* context);
    // A field, property or method of Self named alone (its name read at pos).
    RefPtr<TTypedExpr> ReadImplicitMember(TSymbol* sym, const TScriptPos& pos, bool isWrite, TTypeSymbol* expected);
    // "inherited" is current.
    RefPtr<TTypedExpr> ReadInherited(bool isWrite, TTypeSymbol* expected);
    // "inherited" alone: the overridden method with this one's arguments.
    RefPtr<TTypedExpr> CreateBareInheritedCall(TMethodSymbol* context, TMethodSymbol* method, const TScriptPos& pos,
                                               TTypeSymbol* expected);
    // ---- end of methods ----

    // ---- Records (zodCompilerRecords.cpp) ----
    // After "record". allowNonConst: field initialisers may be any
    // expression (anonymous records in expressions).
    TRecordSymbol* ReadRecordDecl(const UnicodeString& typeName, bool allowNonConst);
    // A typed record constant "(Name: value; ...)", the "(" current: fills
    // data with the record's cells (its defaults where no value is given).
    void ReadRecordConstant(TRecordSymbol* rec, TData& data);
    // The same as a constant node of the record type.
    RefPtr<TTypedExpr> ReadRecordConstantExpr(TRecordSymbol* rec);
    // After "record" in an expression (read at pos): an anonymous record
    // value.
    RefPtr<TTypedExpr> ReadAnonymousRecord(const TScriptPos& pos);
    // ---- end of records ----

    // ---- Properties and interfaces (zodCompilerProps.cpp) ----
    // After "property" (or "class property") inside a class, record,
    // interface or helper.
    void ReadPropertyDecl(TCompositeTypeSymbol* owner, TzodVisibility visibility, bool isClassProperty);
    // After "read" / "write": a member name or an anonymous accessor in
    // parentheses; nil when none could be found. pos: where it was written.
    TSymbol* ReadPropertyReader(TPropertySymbol* prop, TScriptPos& pos, bool isClassProperty);
    TSymbol* ReadPropertyWriter(TPropertySymbol* prop, TScriptPos& pos, bool isClassProperty);
    // The accessor's parameters (after its Self) are the index parameters,
    // then one of indexType (when given), then one of valueType (when given).
    bool CheckPropertyAccessorParams(TParamsSymbolTable* indices, TMethodSymbol* method, TTypeSymbol* indexType,
                                     TTypeSymbol* valueType);
    // The hidden field (or class variable) a property without accessors
    // reads and writes.
    void CreatePropertyAutoField(TPropertySymbol* prop, bool isClassProperty);
    // After "default": a constant of typ read like a member's initializer.
    RefPtr<TTypedExpr> ReadPropertyDefaultValue(const TScriptPos& pos, TTypeSymbol* typ, TzodVisibility visibility,
                                                TCompositeTypeSymbol* owner);
    // After "interface".
    TInterfaceSymbol* ReadInterfaceDecl(const UnicodeString& typeName);
    // After "function", "procedure" or "method" inside an interface; the
    // caller adds the method to the interface.
    TMethodSymbol* ReadIntfMethodDecl(TInterfaceSymbol* intf, TFuncKind kind);
    // ---- end of properties and interfaces ----

    // ---- Helpers, attributes and helper members (zodCompilerAttributes.cpp) ----
    // After "helper" (and the "record"/"class"/"interface" before it).
    THelperSymbol* ReadHelperDecl(const UnicodeString& typeName, TzodHelperKind kind);

    // Attributes read before a declaration and not yet attached to it.
    class TSymbolAttributesBag : public TInterfacedSelfObject {
        ZOD_CLASS(TSymbolAttributesBag, TInterfacedSelfObject)
    public:
        std::vector<RefPtr<TzodSymbolAttribute>> Attributes;
    };
    // After "[" (consumed): "Attr(args)]" groups, repeated while "[" follows,
    // into PendingAttributes. atTypeLevel: before a member inside a type
    // declaration; the reading is the same.
    void ReadAttributes(bool atTypeLevel);
    // The pending attributes (nil when none); a new empty list is pending.
    RefPtr<TSymbolAttributesBag> TakePendingAttributes();
    // Binds the bag's attributes to sym and hands them to the main program.
    void AttachAttributes(TSymbol* sym, TSymbolAttributesBag* bag);
    // Both: the attributes read so far go to the symbol declared now.
    void AttachPendingAttributes(TSymbol* sym);
    // Where attributes cannot apply: each pending one reports
    // "Dangling attribute declaration"; the list is emptied.
    void CheckDanglingAttributes();
    std::vector<RefPtr<TzodSymbolAttribute>> PendingAttributes;

    // After "helper" in a routine heading: the routine becomes a method of
    // its first parameter's type.
    void ReadHelperDirective(TFuncSymbol* func);
    // The helpers that apply to typ, seen from the current program.
    THelperSymbols CollectHelpers(TTypeSymbol* typ);
    // The member name of a helper of base's type, with the access built on
    // base; nil (base left untouched) when no helper has it. A hit takes
    // base over (or releases it). consumeName: the name is the current token.
    RefPtr<TTypedExpr> ReadHelperMember(RefPtr<TTypedExpr>& base, const UnicodeString& name, bool consumeName,
                                        bool isWrite, TTypeSymbol* expected, const TScriptPos& pos);
    // A bare name inside a method body (current token) as a helper member
    // of Self, or of the owner in a static method; nil when none.
    RefPtr<TTypedExpr> ReadSelfHelperMember(const UnicodeString& name, const TScriptPos& pos, bool isWrite,
                                            TTypeSymbol* expected);
    // ---- end of helpers and attributes ----

    // ---- Connectors (zodCompilerConnectors.cpp) ----
    // After "base.name" on a value of connector type conn: a call, an index
    // access, a member read or a member write.
    RefPtr<TTypedExpr> ReadConnectorMember(const UnicodeString& name, const TScriptPos& pos, RefPtr<TTypedExpr> base,
                                           bool isWrite, class TConnectorSymbol* conn);
    // At "[": the index access named name (empty for the default index).
    RefPtr<TTypedExpr> ReadConnectorIndex(const UnicodeString& name, const TScriptPos& pos, RefPtr<TTypedExpr> base,
                                          bool isWrite, class TConnectorSymbol* conn);
    // After "in" with source of connector type conn; var is the given loop
    // variable, nil for an inline one.
    RefPtr<TProgramExpr> ReadForInConnector(const TScriptPos& pos, RefPtr<TTypedExpr> source, RefPtr<TVarExpr> var,
                                            const UnicodeString& inlineName, const TScriptPos& inlinePos,
                                            class TConnectorSymbol* conn);
    // left := right for a left side of connector type conn.
    RefPtr<TProgramExpr> CreateConnectorAssignment(const TScriptPos& pos, class TConnectorSymbol* conn,
                                                   RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right);
    // target(arg) for an argument of connector type conn.
    RefPtr<TTypedExpr> CreateConnectorCast(const TScriptPos& pos, TTypeSymbol* target, RefPtr<TTypedExpr> arg,
                                           class TConnectorSymbol* conn);
    // ---- end of connectors ----

    // ---- Lifetime state ----
    std::unique_ptr<TPascalTokenizerStateRules> Rules;
    std::vector<TProgramExpr*> LoopStack; // not owned
    std::vector<TLoopExitable> LoopExitStack;
    std::vector<bool> FinallyStack;
    std::vector<UnicodeString> DirectiveStack;
    std::vector<TzodCompilerUnitContext> UnitContextStack;
    RefPtr<TAnyFuncSymbol> AnyFuncSymbol;
    RefPtr<TzodCompilerExecution> CompilerExecution;
    RefPtr<IzodExternalFunctionsManager> ExternalFunctionsManager;
    std::atomic<bool> Aborted{false};

    // Language-extension hooks, written by the script component.
    TCreateVariantTypeHook OnCreateVariantType;
    TAddSystemSymbolsHook OnAddSystemSymbols;
    std::function<RefPtr<TProgramExpr>(TzodCompiler*)> OnTryReadStatement;
    std::function<bool(TzodCompiler*)> OnTryReadSwitch;
    std::function<TSymbol*(TzodCompiler*, const UnicodeString&)> OnTryFindUnknownName;
    std::function<RefPtr<TTypedExpr>(TzodCompiler*)> OnTryReadUnknownName;
    std::function<void(TzodCompiler*)> OnSectionChanged;
    std::function<void(TzodCompiler*, TSourceFile*, TScriptSourceType)> OnReadScriptStarted;
    std::function<TClassSymbol*(TzodCompiler*, const UnicodeString&)> OnDefaultExternalAncestor;
    std::function<void(RefPtr<IzodEnvironment>&)> OnGetDefaultEnvironment;
    bool SharedSystemTable = true;
    // Binds every hook to the extension (nil clears them all).
    void InstallLanguageExtension(TzodLanguageExtension* extension);

    // ---- Valid during one compilation ----
    TCompilerOptions Options = 0;
    TzodFilter* Filter = nullptr;
    std::vector<UnicodeString> ScriptPaths;
    RefPtr<IzodFileSystem> CompileFileSystem;
    TIncludeEvent OnInclude;
    TzodOnNeedUnitEvent OnNeedUnit;
    TzodResourceEvent OnResource;
    TzodCodeGenEvent OnCodeGen;
    TzodExecutionEvent OnExecutionStarted;
    TzodExecutionEvent OnExecutionEnded;
    TzodLocalizerComponent* LocalizerSource = nullptr;
    RefPtr<TzodMainProgram> MainProg;
    TzodProgram* CurrentProg = nullptr;
    RefPtr<TSystemSymbolTable> SystemTable;
    TOperators* Operators = nullptr; // the system table's
    TOperatorResolver OperatorResolver;
    TzodCompileMessageList* Msgs = nullptr;
    TzodSourceContextMap* SourceContextMap = nullptr;
    TzodSymbolDictionary* SymbolDictionary = nullptr;
    TzodHintsLevel HintsLevel = hlNormal;
    TTokenizer* Tokenizer = nullptr; // owned by the ReadScript that reads it
    TIzodUnitList Units;
    RefPtr<TSourceUnit> CurrentSourceUnit;
    TUnitMainSymbol* CurrentUnitSymbol = nullptr;
    // Units in the order their loading completed (after their own uses).
    std::vector<TUnitMainSymbol*> UnitLinkOrder;
    std::vector<UnicodeString> UnitsBeingLoaded;
    RefPtr<IAutoStrings> ConditionalDefines;
    TPointerMap<TDataSymbol, RefPtr<TVarExpr>> VarExprCache;
    int32_t LineCount = 0;
    // Inclusions of this compilation and their text: files that include
    // each other several times grow exponentially without nesting deeply.
    int32_t IncludeCount = 0;
    int64_t IncludedLength = 0;
    static constexpr int32_t cMaxIncludeCount = 10000;
    static constexpr int64_t cMaxIncludedLength = int64_t(1) << 26;
    // Nesting of the recursive readers: deep nesting in a script must stop
    // the compilation, not exhaust the C++ stack.
    int32_t NestingDepth = 0;
    static constexpr int32_t cMaxNestingDepth = 512;
    // Operators chained on one level make the tree deeper without nesting
    // the readers: their count along the current path is bounded too, so
    // that neither evaluation nor the optimiser's walks get out of hand.
    int32_t ChainDepth = 0;
    static constexpr int32_t cMaxChainDepth = 4096;

    TScriptPos TokenPos() const { return Tokenizer ? Tokenizer->TokenPos() : NullScriptPos; }
    [[noreturn]] void Stop(const TScriptPos& pos, const UnicodeString& text) { Msgs->AddStop(pos, text); }

protected:
    ~TzodCompiler() override;

private:
    void SetupFromConfiguration(TzodConfiguration& config);
    void ApplyMessageOptions(TzodConfiguration& config);
    void CheckFilterDependencies();
    UnicodeString FilterText(const UnicodeString& text);
    void CleanupAfterCompile();
    bool IsIntegerLike(TTypeSymbol* t) const;
    RefPtr<TTypedExpr> ConvertToFloat(RefPtr<TTypedExpr> expr);
    TOperatorExprFactory OperatorFactory();
    static TOperators* OperatorsOf(TSystemSymbolTable* table);
    RefPtr<TTypedExpr> CreateOperatorCall(TOperatorSymbol* op, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                          RefPtr<TTypedExpr> right);

    std::vector<std::unique_ptr<TSimpleStringList>> FStringListPool;

public:
    struct TNestingGuard {
        explicit TNestingGuard(TzodCompiler& c);
        ~TNestingGuard() { --compiler.NestingDepth; }
        TzodCompiler& compiler;
    };
    // Counts the operators of one chain; gives them back when it ends.
    struct TChainGuard {
        explicit TChainGuard(TzodCompiler& c) : compiler(c) {}
        ~TChainGuard() { compiler.ChainDepth -= count; }
        void Next();
        // The left operand before the next operator of an expression chain:
        // after cSegmentLength operators its value goes into a temporary
        // (or folds into a constant), so that flat code of any length
        // compiles (see TSegmentedExpr). Its operators are given back.
        RefPtr<TTypedExpr> Cut(RefPtr<TTypedExpr> left, const TScriptPos& pos);
        // The value of the chain that ends with left.
        RefPtr<TTypedExpr> Finish(RefPtr<TTypedExpr> left);
        TzodCompiler& compiler;
        int32_t count = 0;
        RefPtr<TSegmentedExpr> segments;
    };
    static constexpr int32_t cSegmentLength = 256;
};

} // namespace zod
