// Expression base classes every node derives from, and the compiled
// programs with their executions and printed results.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zodBase.h"
#include "zodDataContext.h"
#include "zodErrors.h"
#include "zodExprList.h"
#include "zodExprsDictionary.h"
#include "zodFileSystem.h"
#include "zodSymbols.h"
#include "zodSymbolsExecution.h"
#include "zodUnitSymbols.h"
#include "zodUtilsBlockStream.h"
#include "zodXPlatform.h"

namespace zod {

class TzodProgram;
class TzodMainProgram;
class TzodCustomFileSystem;
class TzodProcedure;
class TzodProgramExecution;
class TSourceConditions;
class TUnifiedConstList;
class TProgramInfo;
class TScriptObj;

// ---------------------------------------------------------------------------
// Base classes

class TProgramExpr : public TExprBase {
    ZOD_CLASS(TProgramExpr, TExprBase)
public:
    virtual TTypeSymbol* Typ() const { return nullptr; }
    virtual TTypeSymbol* BaseType() const { return nullptr; }
    // The node itself, or a replacement that takes its place: callers hold
    // the node through a reference and overwrite it with the result.
    virtual RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec);
    virtual bool InterruptsFlow() { return false; }

    void Eval(TzodExecution* exec, Variant& result) override = 0;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    bool EvalAsBoolean(TzodExecution* exec) override;
    double EvalAsFloat(TzodExecution* exec) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
    void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) override;
    void EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) override;
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;

    void AssignValue(TzodExecution* exec, const Variant& value) override;
    void AssignValueAsInteger(TzodExecution* exec, int64_t value) override;
    void AssignValueAsBoolean(TzodExecution* exec, bool value) override;
    void AssignValueAsFloat(TzodExecution* exec, double value) override;
    void AssignValueAsString(TzodExecution* exec, const UnicodeString& value) override;
    void AssignValueAsScriptObj(TzodExecution* exec, IScriptObj* value) override;
    void AssignValueAsScriptDynArray(TzodExecution* exec, IScriptDynArray* value) override;

    UnicodeString ScriptLocation(TzodProgram* prog) override;

    [[noreturn]] void RaiseUpperExceeded(TzodExecution* exec, int64_t index);
    [[noreturn]] void RaiseLowerExceeded(TzodExecution* exec, int64_t index);

    // Optimises self; an exception becomes a compile error at pos and the
    // node stays.
    static RefPtr<TTypedExpr> OptimizeToTypedExpr(RefPtr<TTypedExpr> self, TzodProgram* prog,
                                                  TzodExecution* exec, const TScriptPos& pos);
    static RefPtr<TProgramExpr> OptimizeNode(RefPtr<TProgramExpr> self, TzodProgram* prog, TzodExecution* exec);

protected:
    ~TProgramExpr() override = default;
};

// The base pointer of a nesting level (the top of its base-pointer stack).
[[gnu::always_inline]] inline int32_t LevelBasePointer(TzodExecution* exec, int16_t level) {
    auto& stacks = exec->Stack.LevelBaseStacks;
    ZOD_ASSERT(level >= 0 && static_cast<size_t>(level) < stacks.size());
    return stacks[static_cast<size_t>(level)].Peek();
}

// The way to a cell at an offset in an element of a static array that is a
// variable of the running or an enclosing frame: the index is checked and
// the cell found without a call to the array node or its base.
struct TStaticElementPath {
    // Null when the node has another shape; else the array node, which
    // raises the bound errors.
    TProgramExpr* Array = nullptr;
    TTypedExpr* Index = nullptr;
    int64_t Low = 0;
    uint64_t Count = 0;
    int32_t ElementSize = 0;
    // Of the array's first cell plus the offset in the element.
    int32_t Addr = 0;
    // Of the enclosing frame; -1 for the running frame.
    int16_t Level = -1;

    // The index first, then the bound errors, as the array node.
    [[gnu::always_inline]] Variant* Cell(TzodExecution* exec) const;
};

class TTypedExpr : public TProgramExpr {
    ZOD_CLASS(TTypedExpr, TProgramExpr)
public:
    TTypedExpr() = default;
    explicit TTypedExpr(TTypeSymbol* typ) : FTyp(typ) {}

    TTypeSymbol* Typ() const override { return FTyp; }
    void SetTyp(TTypeSymbol* typ) { FTyp = typ; }
    TTypeSymbol* BaseType() const override { return FTyp ? FTyp->BaseType() : nullptr; }
    TScriptPos GetScriptPos() override { return NullScriptPos; }
    virtual bool SameDataExpr(TTypedExpr*) { return false; }

    // Constant Integer or Float operands become float constants.
    static RefPtr<TTypedExpr> OptimizeIntegerConstantToFloatConstant(RefPtr<TTypedExpr> expr, TzodProgram* prog,
                                                                     TzodExecution* exec);
    static bool IsOfType(TTypedExpr* expr, TTypeSymbol* typ) {
        return expr && expr->Typ() && expr->Typ()->IsOfType(typ);
    }
    void CheckInterface(TzodExecution* exec, IInterface* intf);

    // EvalAsInteger without a virtual call for the commonest operands, an
    // Integer variable of the running frame and an Integer constant.
    [[gnu::always_inline]] int64_t EvalInt(TzodExecution* exec) {
        switch (IntLeaf) {
        case kIntFrameVar: return exec->Stack.FrameCell(static_cast<int32_t>(IntLeafValue)).ToInt64();
        case kIntConst: return IntLeafValue;
        default: return EvalAsInteger(exec);
        }
    }
    // Whether the node is an Integer variable of the running frame; then
    // its stack address.
    bool IsIntFrameVar(int32_t& addr) const {
        addr = static_cast<int32_t>(IntLeafValue);
        return IntLeaf == kIntFrameVar;
    }
    // Whether the node is an Integer constant; then its value.
    bool IsIntConst(int64_t& value) const {
        value = IntLeafValue;
        return IntLeaf == kIntConst;
    }
    // Whether EvalInt reads the node without a call.
    bool IsIntLeaf() const { return IntLeaf == kIntFrameVar || IntLeaf == kIntConst; }
    // EvalAsFloat the same way, for those two, a Float variable of the
    // running frame, a Float constant and a member of a static-array element
    // (TRecordExpr with an element path).
    [[gnu::always_inline]] double EvalFloat(TzodExecution* exec) {
        // The commonest two first, without the table of the switch.
        if (IntLeaf == kFloatFrameVar) return LeafCell(exec).ToDouble();
        if (IntLeaf == kIntNode) return EvalAsFloat(exec);
        switch (IntLeaf) {
        case kFloatConst: return std::bit_cast<double>(IntLeafValue);
        case kIntFrameVar: return static_cast<double>(LeafCell(exec).ToInt64());
        case kIntConst: return static_cast<double>(IntLeafValue);
        case kElementMember: return ElementLeaf()->Cell(exec)->ToDouble();
        default: return EvalAsFloat(exec);
        }
    }
    bool IsFloatFrameVar(int32_t& addr) const {
        addr = static_cast<int32_t>(IntLeafValue);
        return IntLeaf == kFloatFrameVar;
    }

protected:
    ~TTypedExpr() override = default;
    // For the leaf classes EvalInt and EvalFloat read directly; they set it
    // once, when made: the stack address of the variable, the constant's
    // value (a Float's bits) or the element path.
    void SetIntLeaf(bool frameVar, int64_t value) {
        IntLeaf = frameVar ? kIntFrameVar : kIntConst;
        IntLeafValue = value;
    }
    void SetFloatFrameVarLeaf(int32_t addr) {
        IntLeaf = kFloatFrameVar;
        IntLeafValue = addr;
    }
    void SetFloatConstLeaf(double value) {
        IntLeaf = kFloatConst;
        IntLeafValue = std::bit_cast<int64_t>(value);
    }
    // For a node whose EvalAsFloat is ToDouble of the path's cell; the path
    // lives in the node.
    void SetElementMemberLeaf(const TStaticElementPath* path) {
        IntLeaf = kElementMember;
        IntLeafValue = static_cast<int64_t>(reinterpret_cast<uintptr_t>(path));
    }
    TTypeSymbol* FTyp = nullptr; // not owned

private:
    Variant& LeafCell(TzodExecution* exec) { return exec->Stack.FrameCell(static_cast<int32_t>(IntLeafValue)); }
    const TStaticElementPath* ElementLeaf() const {
        return reinterpret_cast<const TStaticElementPath*>(static_cast<uintptr_t>(IntLeafValue));
    }
    enum : uint8_t { kIntNode, kIntFrameVar, kIntConst, kFloatFrameVar, kFloatConst, kElementMember } IntLeaf = kIntNode;

protected:
    // The room beside IntLeaf, for state a node settles on its first run
    // and reads first on every run: here it mostly shares the cache line of
    // the table pointer, which the members of the node's own class, after
    // the whole header, often do not.
    std::atomic<uint8_t> FNodeState8{0};
    std::atomic<int16_t> FNodeState16{0};
    std::atomic<int32_t> FNodeState32{0};

private:
    int64_t IntLeafValue = 0;
};

inline Variant* TStaticElementPath::Cell(TzodExecution* exec) const {
    int64_t i = Index->EvalInt(exec);
    uint64_t k = static_cast<uint64_t>(i) - static_cast<uint64_t>(Low);
    if (k >= Count) [[unlikely]] {
        if (i < Low) Array->RaiseLowerExceeded(exec, i);
        Array->RaiseUpperExceeded(exec, i);
    }
    int32_t offset = Addr + static_cast<int32_t>(k) * ElementSize;
    if (Level < 0) return &exec->Stack.FrameCell(offset);
    return &exec->Stack.Cell(LevelBasePointer(exec, Level) + offset);
}

class TTypeReferenceExpr : public TTypedExpr {
    ZOD_CLASS(TTypeReferenceExpr, TTypedExpr)
public:
    TTypeReferenceExpr(TTypeSymbol* typ, const TScriptPos& pos) : TTypedExpr(typ), FScriptPos(pos) {}
    TScriptPos GetScriptPos() override { return FScriptPos; }
    void Eval(TzodExecution*, Variant&) override { ZOD_ASSERT(false); }

private:
    TScriptPos FScriptPos;
};

class TDataExpr : public TTypedExpr {
    ZOD_CLASS(TDataExpr, TTypedExpr)
public:
    using TTypedExpr::TTypedExpr;

    void Eval(TzodExecution* exec, Variant& result) override;
    void AssignValue(TzodExecution* exec, const Variant& value) override;

    virtual void AssignData(TzodExecution* exec, IDataContext* source);
    virtual void AssignDataExpr(TzodExecution* exec, TDataExpr* source);
    virtual void AssignExpr(TzodExecution* exec, TTypedExpr* expr);
    virtual bool IsWritable() { return true; }
    virtual RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) = 0;

    // Whether DataCells can answer: the data lies in cells that something
    // outside the evaluation holds (a variable, or a member or element of
    // one). Known without evaluating anything.
    virtual bool HasCellsInPlace() { return false; }
    // The first cell of the data, found without a data context; only when
    // HasCellsInPlace. The node evaluates its own operands (indexes) before
    // it asks its base, so the pointer stays valid until the next
    // evaluation of another node.
    virtual Variant* DataCells(TzodExecution*) { return nullptr; }

protected:
    ~TDataExpr() override = default;
};

class TPosDataExpr : public TDataExpr {
    ZOD_CLASS(TPosDataExpr, TDataExpr)
public:
    TPosDataExpr(const TScriptPos& pos, TTypeSymbol* typ) : TDataExpr(typ), FScriptPos(pos) {}
    TScriptPos GetScriptPos() override { return FScriptPos; }

protected:
    ~TPosDataExpr() override = default;
    TScriptPos FScriptPos;
};

class TNoResultExpr : public TProgramExpr {
    ZOD_CLASS(TNoResultExpr, TProgramExpr)
public:
    explicit TNoResultExpr(const TScriptPos& pos) : FScriptPos(pos) {}
    TScriptPos GetScriptPos() override { return FScriptPos; }
    void SetScriptPos(const TScriptPos& pos) { FScriptPos = pos; }
    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalNoResult(TzodExecution*) override {}

protected:
    ~TNoResultExpr() override = default;
    TScriptPos FScriptPos;
};

class TNullExpr : public TNoResultExpr {
    ZOD_CLASS(TNullExpr, TNoResultExpr)
public:
    using TNoResultExpr::TNoResultExpr;
};

// Stands where a statement failed to compile.
class TErrorExpr : public TNullExpr {
    ZOD_CLASS(TErrorExpr, TNullExpr)
public:
    using TNullExpr::TNullExpr;
};

class TBlockExprBase : public TNoResultExpr {
    ZOD_CLASS(TBlockExprBase, TNoResultExpr)
public:
    using TNoResultExpr::TNoResultExpr;

    void AddStatement(RefPtr<TProgramExpr> statement) { Statements.push_back(std::move(statement)); }
    int32_t StatementCount() const { return static_cast<int32_t>(Statements.size()); }
    TProgramExpr* Statement(int32_t i) const { return Statements[static_cast<size_t>(i)].get(); }
    TExprBase* GetSubExpr(int32_t i) override { return Statements[static_cast<size_t>(i)].get(); }
    int32_t GetSubExprCount() override { return StatementCount(); }

    std::vector<RefPtr<TProgramExpr>> Statements;

protected:
    ~TBlockExprBase() override = default;
};

// Evaluates its statements in order, with no debugger step and no status
// test.
class TBlockRawExpr : public TBlockExprBase {
    ZOD_CLASS(TBlockRawExpr, TBlockExprBase)
public:
    using TBlockExprBase::TBlockExprBase;
    void EvalNoResult(TzodExecution* exec) override;
};

class TBlockInitExpr : public TBlockRawExpr {
    ZOD_CLASS(TBlockInitExpr, TBlockRawExpr)
public:
    using TBlockRawExpr::TBlockRawExpr;
};

class TBlockFinalExpr : public TBlockRawExpr {
    ZOD_CLASS(TBlockFinalExpr, TBlockRawExpr)
public:
    using TBlockRawExpr::TBlockRawExpr;
};

// A typed expression used as a statement: its value is dropped.
class TNoResultWrapperExpr : public TNoResultExpr {
    ZOD_CLASS(TNoResultWrapperExpr, TNoResultExpr)
public:
    TNoResultWrapperExpr(const TScriptPos& pos, RefPtr<TTypedExpr> expr)
        : TNoResultExpr(pos), Expr(std::move(expr)) {}
    void EvalNoResult(TzodExecution* exec) override { Expr->EvalNoResult(exec); }
    bool IsConstant() override { return Expr && Expr->IsConstant(); }
    TScriptPos GetScriptPos() override { return Expr ? Expr->GetScriptPos() : FScriptPos; }
    TExprBase* GetSubExpr(int32_t) override { return Expr.get(); }
    int32_t GetSubExprCount() override { return 1; }

    RefPtr<TTypedExpr> Expr;
};

// Arguments being read by the compiler.
class TTypedExprList : public TObject {
    ZOD_CLASS(TTypedExprList, TObject)
public:
    int32_t Count() const { return static_cast<int32_t>(Exprs.size()); }
    TTypedExpr* GetExpr(int32_t i) const { return Exprs[static_cast<size_t>(i)].get(); }
    void SetExpr(int32_t i, RefPtr<TTypedExpr> e) { Exprs[static_cast<size_t>(i)] = std::move(e); }
    void AddExpr(RefPtr<TTypedExpr> e) { Exprs.push_back(std::move(e)); }
    void Insert0(RefPtr<TTypedExpr> e) { Exprs.insert(Exprs.begin(), std::move(e)); }
    void Clear() { Exprs.clear(); }
    // The parameter the next argument goes to.
    TParamSymbol* NextParamSymbol() const;

    std::vector<RefPtr<TTypedExpr>> Exprs;
    TParamsSymbolTable* Table = nullptr; // not owned
    RefPtr<TParamSymbol> DefaultExpected;
};

// ---------------------------------------------------------------------------
// Printed results

class TzodResult;

class TzodResultType : public TObject {
    ZOD_CLASS(TzodResultType, TObject)
public:
    virtual void AddResultSymbols(TSymbolTable*) {}
    virtual std::unique_ptr<TzodResult> CreateProgResult();
    std::function<void(TzodProgram*)> OnInitializeProgram;
    std::function<void(TzodProgram*)> OnFinalizeProgram;
};

// Declares Print and PrintLn.
class TzodDefaultResultType : public TzodResultType {
    ZOD_CLASS(TzodDefaultResultType, TzodResultType)
public:
    void AddResultSymbols(TSymbolTable* table) override;
};

class TzodResult : public TObject {
    ZOD_CLASS(TzodResult, TObject)
public:
    explicit TzodResult(TzodResultType* resultType) : ResultType(resultType) {}
    virtual void AddString(const UnicodeString& text) = 0;
    virtual void AddInteger(int64_t value);
    virtual void AddCRLF();
    virtual void Clear() = 0;
    virtual UnicodeString ToString() const = 0;
    virtual std::string ToUTF8String() const { return ToString().toUtf8(); }
    // One byte per UTF-16 unit: its low byte.
    virtual std::string ToDataString() const;

    TzodResultType* ResultType;
};

class TzodDefaultResult : public TzodResult {
    ZOD_CLASS(TzodDefaultResult, TzodResult)
public:
    explicit TzodDefaultResult(TzodResultType* resultType);
    void AddString(const UnicodeString& text) override { FText += text; }
    void AddInteger(int64_t value) override;
    void AddCRLF() override { FText += u"\r\n"; }
    void Clear() override { FText.clear(); }
    UnicodeString ToString() const override { return FText; }

private:
    UnicodeString FText;
};

// ---------------------------------------------------------------------------
// Programs

struct TzodStackParameters {
    int32_t MaxLevel = 1;
    int32_t ChunkSize = 4096;
    int32_t MaxByteSize = 0;
    int32_t MaxRecursionDepth = 1024;
    int32_t MaxExceptionDepth = 10;
};

class IzodProgramExecution;

// Makes the executions of a program: a host that needs its own execution
// class (a descendant of TzodProgramExecution) sets one per program.
using TzodExecutionClass = RefPtr<TzodProgramExecution> (*)(TzodMainProgram* program,
                                                            const TzodStackParameters& stackParameters);
template <class T> RefPtr<TzodProgramExecution> NewExecutionOf(TzodMainProgram* program,
                                                              const TzodStackParameters& stackParameters) {
    return MakeRef<T>(program, stackParameters);
}

// What a host lends the executions of a program: the engine passes them on.
class IzodEnvironment : public virtual IInterface {};
class IzodLocalizer : public virtual IInterface {
public:
    virtual UnicodeString LocalizeSymbol(TResourceStringSymbol* sym) = 0;
    virtual UnicodeString LocalizeString(const UnicodeString& text) = 0;
};

class IzodProgram : public virtual IGetSelf {
public:
    virtual TzodCompileMessageList& Msgs() = 0;
    virtual int32_t LineCount() = 0;
    virtual TSymbolTable* Table() = 0;
    virtual int32_t GetTimeoutMilliseconds() = 0;
    virtual void SetTimeoutMilliseconds(int32_t ms) = 0;
    virtual TObject* GetDefaultUserObject() = 0;
    virtual void SetDefaultUserObject(TObject* obj) = 0;
    virtual TzodSymbolDictionary* SymbolDictionary() = 0;
    virtual TzodSourceContextMap* SourceContextMap() = 0;
    // The sources compiled into the program, in reading order.
    virtual TScriptSourceList& GetSourceList() = 0;
    virtual TUnitMainSymbols& UnitMains() = 0;
    virtual TzodMainProgram* ProgramObject() = 0;
    // nil: TzodProgramExecution.
    virtual void SetExecutionClass(TzodExecutionClass executionClass) = 0;
    virtual RefPtr<IzodProgramExecution> CreateNewExecution() = 0;
    virtual RefPtr<IzodProgramExecution> BeginNewExecution() = 0;
    virtual RefPtr<IzodProgramExecution> Execute(int32_t timeoutMilliseconds = 0) = 0;
    virtual RefPtr<IzodProgramExecution> ExecuteParam(const std::vector<Variant>& params,
                                                      int32_t timeoutMilliseconds = 0) = 0;
    // A Variant array gives its elements as the parameters, anything else
    // is the only parameter.
    virtual RefPtr<IzodProgramExecution> ExecuteParam(const Variant& params, int32_t timeoutMilliseconds = 0) = 0;
    virtual void DropDictionaryAndContextMap() = 0;
};

class TzodProgram : public TInterfacedSelfObject {
    ZOD_CLASS(TzodProgram, TInterfacedSelfObject)
public:
    RefPtr<TProgramExpr> Expr;
    RefPtr<TBlockInitExpr> InitExpr;
    TCellAllocator CellAllocator;

protected:
    // A procedure's (TzodProcedure::PrepareCellPresets), kept beside the
    // members above so that a call's run reads one stretch of the object.
    struct TCellPreset {
        int32_t Addr; // in the frame
        Variant Value;
    };
    // Stand for the first FPresetCount statements of InitExpr.
    int32_t FPresetCount = 0;
    // No conditions and no statements before the body but the presets:
    // settled with them, once the body is complete.
    bool FPlainBody = false;
    std::vector<TCellPreset> FPresets;

public:
    TzodCompileMessageList* CompileMsgs = nullptr; // the main program's
    TzodProgram* Parent = nullptr;
    TzodMainProgram* Root = nullptr;
    RefPtr<TSymbolTable> OwnTable;
    TSymbolTable* CurrentTable = nullptr;
    std::vector<TSymbolTable*> SubTables;
    TUnitMainSymbols* UnitMainsList = nullptr;

    TBaseBooleanSymbol* TypBoolean = nullptr;
    TBaseFloatSymbol* TypFloat = nullptr;
    TBaseIntegerSymbol* TypInteger = nullptr;
    TBaseStringSymbol* TypString = nullptr;
    TBaseVariantSymbol* TypVariant = nullptr;
    TClassSymbol* TypObject = nullptr;
    TClassSymbol* TypTObject = nullptr;
    TClassSymbol* TypException = nullptr;
    TInterfaceSymbol* TypInterface = nullptr;
    TAnyTypeSymbol* TypAnyType = nullptr;
    TNilSymbol* TypNil = nullptr;

    int16_t GetLevel() const noexcept { return CellAllocator.Level; }
    // A routine with nested routines keeps a cell of its frame for the
    // token of the activation its closures belong to (-1: none).
    int32_t ClosureTokenAddr = -1;
    int32_t DataSize() const noexcept { return CellAllocator.CellsUsed; }
    int32_t GetGlobalAddr(int32_t size);
    int32_t GetTempAddr(int32_t size) { return CellAllocator.NextAddress(size); }
    TSymbolTable* Table() const noexcept { return CurrentTable; }
    void EnterSubTable(TSymbolTable* table);
    void LeaveSubTable();
    int32_t SubTableDepth() const { return static_cast<int32_t>(SubTables.size()); }
    TSymbolTable* GetSubTable(int32_t i) const { return SubTables[static_cast<size_t>(i)]; }
    void ResetExprs();
    TMethodSymbol* ContextMethodSymbol();
    bool IsProcedure() const;

protected:
    TzodProgram() = default;
    ~TzodProgram() override;
    void InitBaseTypes(TSystemSymbolTable* systemTable);
};

// An attribute written in brackets before a declaration: the constructor
// call that creates its object at run time and the symbol it is attached to.
class TzodSymbolAttribute : public TRefCountedObject {
    ZOD_CLASS(TzodSymbolAttribute, TRefCountedObject)
public:
    TzodSymbolAttribute(const TScriptPos& pos, RefPtr<TTypedExpr> ctor)
        : ScriptPos(pos), AttributeConstructor(std::move(ctor)) {}

    TScriptPos ScriptPos;
    RefPtr<TTypedExpr> AttributeConstructor;
    TSymbol* Symbol = nullptr; // not owned; nil until attached
};

// The attributes of a program in attaching order.
class TzodSymbolAttributes {
public:
    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
    TzodSymbolAttribute* Items(int32_t i) const { return FItems[static_cast<size_t>(i)].get(); }
    void Add(RefPtr<TzodSymbolAttribute> attribute) { FItems.push_back(std::move(attribute)); }
    void Clear() { FItems.clear(); }
    // Those attached to sym, in attaching order.
    std::vector<TzodSymbolAttribute*> AttributesOf(const TSymbol* sym) const {
        std::vector<TzodSymbolAttribute*> r;
        for (auto& a : FItems)
            if (a->Symbol == sym) r.push_back(a.get());
        return r;
    }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<RefPtr<TzodSymbolAttribute>> FItems;
};

class TzodMainProgram : public TzodProgram, public virtual IzodProgram {
    ZOD_CLASS(TzodMainProgram, TzodProgram)
public:
    TzodMainProgram(ISystemSymbolTable* systemTable, const UnicodeString& mainFileName,
                    const TzodStackParameters& stackParameters, TzodResultType* resultType);

    // IzodProgram
    TzodCompileMessageList& Msgs() override { return FCompileMsgs; }
    int32_t LineCount() override { return FLineCount; }
    TSymbolTable* Table() override { return CurrentTable; }
    int32_t GetTimeoutMilliseconds() override { return TimeoutMilliseconds; }
    void SetTimeoutMilliseconds(int32_t ms) override { TimeoutMilliseconds = ms; }
    TObject* GetDefaultUserObject() override { return DefaultUserObject; }
    void SetDefaultUserObject(TObject* obj) override { DefaultUserObject = obj; }
    TzodSymbolDictionary* SymbolDictionary() override { return FSymbolDictionary.get(); }
    TzodSourceContextMap* SourceContextMap() override { return FSourceContextMap.get(); }
    TScriptSourceList& GetSourceList() override { return SourceList; }
    TUnitMainSymbols& UnitMains() override { return FUnitMains; }
    TzodMainProgram* ProgramObject() override { return this; }
    void SetExecutionClass(TzodExecutionClass executionClass) override { ExecutionClass = executionClass; }
    RefPtr<IzodProgramExecution> CreateNewExecution() override;
    RefPtr<IzodProgramExecution> BeginNewExecution() override;
    RefPtr<IzodProgramExecution> Execute(int32_t timeoutMilliseconds = 0) override;
    RefPtr<IzodProgramExecution> ExecuteParam(const std::vector<Variant>& params,
                                              int32_t timeoutMilliseconds = 0) override;
    RefPtr<IzodProgramExecution> ExecuteParam(const Variant& params, int32_t timeoutMilliseconds = 0) override;
    void DropDictionaryAndContextMap() override;

    int32_t NextStackLevel(int32_t level);
    void AddFinalExpr(RefPtr<TProgramExpr> expr);
    void OrphanObject(RefPtr<TRefCountedObject> obj) { Orphans.push_back(std::move(obj)); }
    void ForgetExecution(TzodProgramExecution* exec);
    TSourceFile* GetSourceFile(const UnicodeString& name);
    int32_t LiveExecutionCount();

    TCellAllocator GlobalCellAllocator;
    TzodStackParameters StackParameters;
    TzodResultType* ResultType = nullptr; // not owned
    int32_t TimeoutMilliseconds = 0;
    TObject* DefaultUserObject = nullptr;
    std::function<void(TzodProgramExecution*)> OnExecutionStarted;
    std::function<void(TzodProgramExecution*)> OnExecutionEnded;
    RefPtr<TBlockFinalExpr> FinalExpr;
    std::unique_ptr<TUnifiedConstList> UnifiedConstList;
    RefPtr<TSystemSymbolTable> SystemTable;
    TResourceStringSymbolList ResourceStringList;
    std::vector<RefPtr<TRefCountedObject>> Orphans;
    // Every attribute the compiler attached, for run-time type information.
    TzodSymbolAttributes Attributes;
    // Sources compiled into the program, in reading order.
    TScriptSourceList SourceList;
    // Each run allocates its own file system from it; nil: the whole disk.
    TzodCustomFileSystem* RuntimeFileSystem = nullptr; // not owned
    RefPtr<IzodEnvironment> DefaultEnvironment;
    RefPtr<IzodLocalizer> DefaultLocalizer;
    TzodExecutionClass ExecutionClass = nullptr;
    RefPtr<IAutoStrings> ConditionalDefines;
    UnicodeString MainFileName;
    int32_t FLineCount = 0;
    double TimeStamp = 0;
    double CompileDuration = 0;
    TUnitMainSymbol* SystemUnit = nullptr; // in the unit mains
    // TObject's "Create" and "Destroy" (script destructors are found
    // through the latter's virtual method slot).
    TMethodSymbol* TObjectCreateMeth = nullptr;
    TMethodSymbol* TObjectDestroyMeth = nullptr;

protected:
    ~TzodMainProgram() override;

private:
    TzodCompileMessageList FCompileMsgs;
    TUnitMainSymbols FUnitMains;
    std::unique_ptr<TzodSymbolDictionary> FSymbolDictionary;
    std::unique_ptr<TzodSourceContextMap> FSourceContextMap;
    TFixedCriticalSection FExecutionsLock;
    std::vector<TzodProgramExecution*> FExecutions;
};

class TFuncExprBase;

// The body of a function as the call nodes run it.
class ICallable : public virtual IExecutable {
public:
    ICallable* QueryCallable() noexcept override { return this; }
    // Runs the body once the call node has set up its frame.
    virtual void Call(TzodExecution* exec, TFuncSymbol* func) = 0;
    // Looks at a call once its arguments are complete (hints, checks).
    virtual void CompileTimeCheck(TzodProgram*, TFuncExprBase*) {}
};

// The compiled body of a script function or method.
class TzodProcedure : public TzodProgram, public virtual ICallable {
    ZOD_CLASS(TzodProcedure, TzodProgram)
public:
    explicit TzodProcedure(TzodProgram* parent);

    void BindToFuncSymbol(TFuncSymbol* func);
    void PrepareOptimization() {}
    void SetBeginPos(const TScriptPos& pos) { InitExpr->SetScriptPos(pos); }
    // Runs the body once its frame is set up by the call node.
    void Call(TzodExecution* exec, TFuncSymbol* func) override;
    // Call without the virtual dispatch, for the call nodes.
    [[gnu::always_inline]] inline void Run(TzodExecution* exec);
    // Once the body is complete: turns the leading constant initialisations
    // of one-cell locals into plain cell stores.
    void PrepareCellPresets();
    // Raises when a condition fails; the procedure has them.
    void CheckConditions(TzodExecution* exec, bool post);

    // IExecutable
    void InitSymbol(TSymbol* symbol, TzodCompileMessageList& msgs) override;
    void InitExpression(TExprBase*) override {}
    TExprBase* SubExpr(int32_t i) override;
    int32_t SubExprCount() override { return 2; }

    TFuncSymbol* Func = nullptr;
    // Checked before and after the body; nil when the function has none.
    std::unique_ptr<TSourceConditions> PreConditions;
    std::unique_ptr<TSourceConditions> PostConditions;

protected:
    ~TzodProcedure() override;

};

// ---------------------------------------------------------------------------
// Executions

class IzodProgramExecution : public virtual IzodExecution {
public:
    virtual TProgramInfo* Info() = 0;
    virtual TzodResult* Result() = 0;
    virtual int32_t ObjectCount() = 0;
    virtual IzodProgram* Prog() = 0;
    virtual IzodEnvironment* GetEnvironment() = 0;
    virtual void SetEnvironment(IzodEnvironment* environment) = 0;
    virtual IzodLocalizer* GetLocalizer() = 0;
    virtual void SetLocalizer(IzodLocalizer* localizer) = 0;
    virtual TExprBase* LastScriptErrorExpr() = 0;
    virtual void Execute(int32_t timeoutMilliseconds = 0) = 0;
    virtual void ExecuteParam(const std::vector<Variant>& params, int32_t timeoutMilliseconds = 0) = 0;
    virtual void ExecuteParam(const Variant& params, int32_t timeoutMilliseconds = 0) = 0;
    virtual bool BeginProgram() = 0;
    virtual void RunProgram(int32_t timeoutMilliseconds = 0) = 0;
    virtual void Stop() = 0;
    virtual void EndProgram() = 0;
};

class TzodProgramExecution : public TzodExecution, public virtual IzodProgramExecution {
    ZOD_CLASS(TzodProgramExecution, TzodExecution)
public:
    TzodProgramExecution(TzodMainProgram* program, const TzodStackParameters& stackParameters);

    // TzodExecution
    TzodRuntimeMessageList& RuntimeMsgs() override;
    TzodExprLocationArray GetCallStack() override;
    TExprBase* CallStackLastExpr() override;
    TzodProgram* CallStackLastProg() override;
    int32_t CallStackDepth() override { return static_cast<int32_t>(CallStack.size() / 2) - 1; }
    void DebuggerNotifyException(const Variant& exceptObj) override;
    // Inside a handler: the script object of the exception being handled
    // (built from a host exception when needed), pushed on the exception
    // stack.
    void EnterExceptionBlock(Variant& exceptObj) override;
    // Through the localizer when there is one.
    UnicodeString LocalizeSymbol(TResourceStringSymbol* sym) override;
    UnicodeString LocalizeString(const UnicodeString& text) override;
    // Through the run's file system: a name it refuses raises
    // "Unauthorized file path".
    UnicodeString ValidateFileName(const UnicodeString& path) override;

    // IzodProgramExecution
    TProgramInfo* Info() override;
    TzodResult* Result() override { return FResult.get(); }
    int32_t ObjectCount() override { return FObjectCount; }
    IzodProgram* Prog() override { return FProgram.get(); }
    IzodEnvironment* GetEnvironment() override { return FEnvironment.get(); }
    void SetEnvironment(IzodEnvironment* environment) override {
        FEnvironment = RefPtr<IzodEnvironment>::Share(environment);
    }
    IzodLocalizer* GetLocalizer() override { return FLocalizer.get(); }
    void SetLocalizer(IzodLocalizer* localizer) override { FLocalizer = RefPtr<IzodLocalizer>::Share(localizer); }
    TExprBase* LastScriptErrorExpr() override { return LastErrorExpr; }
    void Execute(int32_t timeoutMilliseconds = 0) override;
    void ExecuteParam(const std::vector<Variant>& params, int32_t timeoutMilliseconds = 0) override;
    void ExecuteParam(const Variant& params, int32_t timeoutMilliseconds = 0) override;
    // The file system of the current run (nil outside a run): host code
    // opens the script's files through it.
    IzodFileSystem* FileSystem() const noexcept { return FFileSystem.get(); }
    bool BeginProgram() override;
    void RunProgram(int32_t timeoutMilliseconds = 0) override;
    void Stop() override;
    void EndProgram() override;

    // Program information lent to a host function body: taken before the
    // body runs, given back after it (also when it raises).
    std::unique_ptr<TProgramInfo> AcquireProgramInfo(TFuncSymbol* func);
    void ReleaseProgramInfo(std::unique_ptr<TProgramInfo> info) noexcept;

    // Frames: the caller expression and the program current at the call.
    [[gnu::always_inline]] void EnterRecursion(TExprBase* callerExpr) {
        CallStack.PushPair(callerExpr, CurrentProg);
        if (CallStack.Frames() > Stack.MaxRecursionDepth || IsDebugging) EnterRecursionChecks(callerExpr);
    }
    [[gnu::always_inline]] void LeaveRecursion() {
        if (IsDebugging) NotifyLeaveCall();
        CurrentProg = CurrentCallProgram();
        CallStack.PopPair();
    }
    TExprBase* CurrentCallExpr();
    TzodProgram* CurrentCallProgram() {
        return CallStack.empty() ? nullptr : static_cast<TzodProgram*>(CallStack.back());
    }
    static UnicodeString CallStackToString(const TzodExprLocationArray& callStack);

    // Script objects created by the run: a list the run clears at its end.
    void RegisterScriptObj(TScriptObj* obj) noexcept;
    void UnregisterScriptObj(TScriptObj* obj) noexcept;
    // The list work of the two without the object's execution context
    // (which the caller sets itself); defined with TScriptObj.
    inline void LinkScriptObj(TScriptObj* obj) noexcept;
    inline void UnlinkScriptObj(TScriptObj* obj) noexcept;
    // Runs the script destructor of an instance whose last reference went;
    // its exceptions become runtime messages.
    void DestroyScriptObj(IScriptObj* obj) noexcept;
    // Clears the data of every live object (breaking cycles) and forgets
    // them all.
    void ReleaseObjects() noexcept;
    TScriptObj* FirstObject() const noexcept { return FFirstObject; }

    // Same as EnterExceptionBlock, named as the handlers call it.
    void EnterExceptionHandler(Variant& exceptObj) { EnterExceptionBlock(exceptObj); }
    // A new "EDelphi" script object for a host error.
    Variant CreateHostExceptionObject(const UnicodeString& className, const UnicodeString& message);
    // Raises EScriptAssertionFailed with an "EAssertionFailed" object.
    [[noreturn]] void RaiseAssertionFailed(TExprBase* expr, const UnicodeString& message, const TScriptPos& pos);
    [[noreturn]] void RaiseAssertionFailedFmt(TExprBase* expr, const UnicodeString& fmt, const TScriptPos& pos,
                                              std::initializer_list<Variant> args);
    // Tells the debugger of an exception object once, however often raised.
    void NotifyDebuggerOfException(const Variant& exceptObj);
    int32_t DebuggerFieldOffset();

    TzodMainProgram* Program() const noexcept { return FProgram.get(); }
    // What the run-time type information library keeps for one run (its
    // raw attribute array, the type identities it handed out); dropped with
    // the run's objects.
    RefPtr<TRefCountedObject> RTTIState;
    TzodProgram* CurrentProg = nullptr;
    std::vector<Variant> Parameters;
    // Calls of the root destructor that Free built, kept for later calls of
    // Free: each serves one call at a time (Free nests through destructors)
    // and holds no object between calls.
    std::vector<RefPtr<TProgramExpr>> FreeCalls;
    std::function<void(TzodProgramExecution*)> OnExecutionStarted;
    std::function<void(TzodProgramExecution*)> OnExecutionEnded;

protected:
    ~TzodProgramExecution() override;

private:
    friend class TGuardScope;
    // The depth limit and the debugger, when either applies.
    void EnterRecursionChecks(TExprBase* callerExpr);
    void NotifyLeaveCall();
    void AddErrorFromException(const std::exception& e);
    // Inside a handler: the exception being handled becomes a runtime message.
    void AddErrorFromCurrent();
    // Drops the run's cells: the objects first, the last declared first,
    // while every other value is still there for their destructors.
    void ReleaseGlobalCells();
    void CallDestructorDirect(IScriptObj* obj, TMethodSymbol* destroy);
    // Registered with the guardian (by Execute for the whole run).
    bool FGuarded = false;
    RefPtr<TzodMainProgram> FProgram;
    RefPtr<IzodEnvironment> FEnvironment;
    RefPtr<IzodLocalizer> FLocalizer;
    RefPtr<IzodFileSystem> FFileSystem;
    std::unique_ptr<TzodRuntimeMessageList> FRuntimeMsgs;
    std::unique_ptr<TzodResult> FResult;
    // The run's program information, and one spare for host calls.
    std::unique_ptr<TProgramInfo> FInfo;
    std::unique_ptr<TProgramInfo> FSpareInfo;
    TScriptObj* FFirstObject = nullptr;
    TScriptObj* FLastObject = nullptr;
    int32_t FObjectCount = 0;
    int32_t FDebuggerFieldOffset = -1;
};

// What Run undoes however the body ends; a function rather than a lambda,
// which the compiler would call.
[[gnu::always_inline]] inline void EndProcedureRun(TzodExecution* exec, TExecutionStatusResult saved,
                                                   int32_t size) noexcept {
    TStackMixIn& stack = exec->Stack;
    exec->Status = saved;
    stack.ClearCells(stack.StackPointer - size, stack.StackPointer);
    stack.StackPointer -= size;
}

inline void TzodProcedure::Run(TzodExecution* exec) {
    auto* pexec = static_cast<TzodProgramExecution*>(exec);
    TStackMixIn& stack = exec->Stack;
    pexec->CurrentProg = this;
    int32_t size = DataSize();
    // Growing is rare; the cells already there are within every limit.
    if (stack.StackPointer + size > stack.AllocatedCells) stack.GrowTo(stack.StackPointer + size);
    stack.StackPointer += size;
    TExecutionStatusResult saved = exec->Status;
    exec->Status = esrNone;
    try {
        if (FPlainBody) [[likely]] {
            ZOD_DEBUG_ASSERT(!PreConditions && !PostConditions && InitExpr->StatementCount() == FPresetCount);
            if (FPresetCount > 0) {
                exec->DoStep(InitExpr.get());
                for (const TCellPreset& p : FPresets) stack.FrameCell(p.Addr) = p.Value;
            }
            exec->DoStep(Expr.get());
            Expr->EvalNoResult(exec);
        } else {
            if (PreConditions) CheckConditions(exec, false);
            if (InitExpr->StatementCount() > 0) {
                exec->DoStep(InitExpr.get());
                for (const TCellPreset& p : FPresets) stack.FrameCell(p.Addr) = p.Value;
                const auto& statements = InitExpr->Statements;
                for (size_t i = static_cast<size_t>(FPresetCount); i < statements.size(); ++i)
                    statements[i]->EvalNoResult(exec);
            }
            exec->DoStep(Expr.get());
            Expr->EvalNoResult(exec);
            if (PostConditions) CheckConditions(exec, true);
        }
    } catch (...) {
        EndProcedureRun(exec, saved, size);
        throw;
    }
    EndProcedureRun(exec, saved, size);
}

} // namespace zod

// Call nodes: every user of the expression bases sees them.
#include "zodExprsCalls.h"
