// The compiler: turns the text of a main script into a compiled program
// with its symbol tables, expression tree and messages. Its configuration
// builds the shared system table.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "zodExprs.h"
#include "zodPascalTokenizer.h"

namespace zod {

class TzodCompiler;
class TFuncExprBase;
class TVarExpr;

enum TCompilerOption : uint8_t {
    coOptimize, coSymbolDictionary, coContextMap, coAssertions, coHintsDisabled, coWarningsDisabled,
    coExplicitUnitUses, coVariablesAsVarOnly, coAllowClosures,
};
using TCompilerOptions = uint16_t; // bit n for option n
constexpr TCompilerOptions CompilerOptionBit(TCompilerOption o) noexcept { return TCompilerOptions(1u << o); }
inline constexpr TCompilerOptions cDefaultCompilerOptions =
    CompilerOptionBit(coOptimize) | CompilerOptionBit(coAssertions);

enum TLoopExitable : uint8_t { leNotExitable, leBreak, leExit };

// What a compilation reads its settings from.
class TzodConfiguration : public TObject {
    ZOD_CLASS(TzodConfiguration, TObject)
public:
    TzodConfiguration();
    ~TzodConfiguration() override;

    // Built on first request and kept until the result type changes.
    TSystemSymbolTable* SystemSymbolTable();
    void DetachSystemTable();
    void SetResultType(TzodResultType* resultType);
    TzodResultType* ResultType() const { return FResultType; }

    TCompilerOptions CompilerOptions = cDefaultCompilerOptions;
    TzodHintsLevel HintsLevel = hlNormal;
    int32_t MaxDataSize = 0;
    int32_t StackChunkSize = cDefaultStackChunkSize;
    int32_t MaxRecursionDepth = 1024;
    int32_t MaxExceptionDepth = 10;
    int32_t TimeoutMilliseconds = 0;

private:
    std::unique_ptr<TzodDefaultResultType> FDefaultResultType;
    TzodResultType* FResultType = nullptr;
    RefPtr<TSystemSymbolTable> FSystemTable;
};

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

class IzodCompiler : public virtual IInterface {
public:
    virtual TzodCompiler* Compiler() = 0;
    virtual RefPtr<IzodProgram> Compile(const UnicodeString& text, TzodConfiguration& config,
                                        const UnicodeString& mainFileName = {}) = 0;
    virtual void AbortCompilation() = 0;
};

class TzodCompiler : public TInterfacedSelfObject, public virtual IzodCompiler {
    ZOD_CLASS(TzodCompiler, TInterfacedSelfObject)
public:
    TzodCompiler();

    TzodCompiler* Compiler() override { return this; }
    RefPtr<IzodProgram> Compile(const UnicodeString& text, TzodConfiguration& config,
                                const UnicodeString& mainFileName = {}) override;
    // May be called from another thread: the reader checks it between root
    // statements.
    void AbortCompilation() override { Aborted.store(true, std::memory_order_release); }

    bool OptimizationAllowed() const;
    bool HasOption(TCompilerOption o) const { return (Options & CompilerOptionBit(o)) != 0; }

    // Readers
    RefPtr<TProgramExpr> ReadStatement();
    RefPtr<TProgramExpr> ReadBlock();
    RefPtr<TProgramExpr> ReadVarDecl();
    RefPtr<TTypedExpr> ReadExpr(TTypeSymbol* expected = nullptr);
    RefPtr<TTypedExpr> ReadAdditiveExpr(TTypeSymbol* expected = nullptr);
    RefPtr<TTypedExpr> ReadMultiplicativeExpr(TTypeSymbol* expected = nullptr);
    RefPtr<TTypedExpr> ReadTerm(bool isWrite = false, TTypeSymbol* expected = nullptr);
    RefPtr<TTypedExpr> ReadName(bool isWrite = false);
    TTypeSymbol* ReadType();
    RefPtr<TProgramExpr> CreateAssignment(const TScriptPos& pos, TTokenType op, RefPtr<TDataExpr> left,
                                          RefPtr<TTypedExpr> right);
    RefPtr<TTypedExpr> CreateBinaryOperator(TTokenType op, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                            RefPtr<TTypedExpr> right);

    template <class T> RefPtr<T> Optimized(RefPtr<T> expr) {
        if (!expr || !OptimizationAllowed()) return expr;
        return RefCast<T>(expr->Optimize(CurrentProg, CompilerExecution.get()));
    }

    // --- calls and overload resolution (zodCompilerCalls.cpp) ---
    // Where each argument of a call was read, in order.
    using TArgPositions = std::vector<TScriptPos>;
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
    void CollectMethodOverloads(TMethodSymbol* method, TFuncSymbolList& list);
    bool HasConflictingOverload(TSymbolTable* table, TFuncSymbol* func);
    bool HasConflictingMethodOverload(TMethodSymbol* method);
    TFuncSymbol* FindPerfectForwardMatch(TFuncSymbol* func);
    TMethodSymbol* FindImplementedMethod(TMethodSymbol* method, bool searchParents);
    TTypeSymbol* ReadFuncResultType(TFuncKind kind);

    // Variable access: nodes of the current level's variables are shared.
    RefPtr<TVarExpr> GetVarExpr(TDataSymbol* dataSym);
    RefPtr<TTypedExpr> GetLazyParamExpr(TLazyParamSymbol* param);
    RefPtr<TVarExpr> GetVarParamExpr(TVarParamSymbol* param);
    RefPtr<TVarExpr> GetConstParamExpr(TConstParamSymbol* param);
    RefPtr<TTypedExpr> GetParamExpr(TDataSymbol* param);
    std::unordered_map<TDataSymbol*, RefPtr<TVarExpr>> VarExprCache;
    // The structure whose method is being compiled, else nil.
    TCompositeTypeSymbol* GetCurrentStructure();
    TSymbol* FindMemberSymbol(TCompositeTypeSymbol* structure, const UnicodeString& name, const TScriptPos& pos);

private:
    RefPtr<TTypedExpr> CreateDefaultArgument(TParamSymbolWithDefaultValue* param);
    // A reference to a function nested in another needs closures.
    void CheckLocalDelegate(TFuncExprBase* call);
public:
    // --- end of calls and overload resolution ---

    std::unique_ptr<TPascalTokenizerStateRules> Rules;
    RefPtr<TzodCompilerExecution> CompilerExecution;
    std::atomic<bool> Aborted{false};

    // Valid during one compilation.
    TCompilerOptions Options = 0;
    RefPtr<TzodMainProgram> MainProg;
    TzodProgram* CurrentProg = nullptr;
    TzodCompileMessageList* Msgs = nullptr;
    std::unique_ptr<TTokenizer> Tokenizer;
    int32_t LineCount = 0;
    // Nesting of the recursive readers: deep nesting in a script must stop
    // the compilation, not exhaust the C++ stack.
    int32_t NestingDepth = 0;
    static constexpr int32_t cMaxNestingDepth = 512;

protected:
    ~TzodCompiler() override = default;

private:
    void ReadScript(TSourceFile* source);
    void ReadSemiColon();
    [[noreturn]] void Stop(const TScriptPos& pos, const UnicodeString& text) { Msgs->AddStop(pos, text); }
    RefPtr<TTypedExpr> ToFloat(RefPtr<TTypedExpr> expr);
    void CleanupAfterCompile();
    struct TNestingGuard {
        TNestingGuard(TzodCompiler& c);
        ~TNestingGuard() { --compiler.NestingDepth; }
        TzodCompiler& compiler;
    };
};

} // namespace zod
