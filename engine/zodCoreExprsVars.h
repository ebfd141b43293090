// Variable and parameter access: nodes that designate cells of the data
// stack. A variable of the running procedure lives at the base pointer plus
// its stack address; one of an enclosing procedure at the base pointer of
// that procedure's level plus its stack address.
//
// No node here keeps a reference to a stack cell across the evaluation of
// another node: evaluating may grow the stack, which moves the cells.
#pragma once

#include <unordered_map>

#include "zodExprsOperators.h"

namespace zod {

class TVarExpr : public TDataExpr {
    ZOD_CLASS(TVarExpr, TDataExpr)
public:
    TVarExpr(TzodProgram* prog, TDataSymbol* dataSym);
    // The node class that fits the symbol: typed nodes for the base types,
    // Self nodes, object nodes, one-cell nodes, else a plain TVarExpr.
    static RefPtr<TVarExpr> CreateTyped(TzodProgram* prog, TDataSymbol* dataSym);

    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    bool HasCellsInPlace() override { return true; }
    Variant* DataCells(TzodExecution* exec) override { return &DataCell(exec); }
    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = DataCell(exec); }

    void AssignValue(TzodExecution* exec, const Variant& value) override { DataCell(exec) = value; }
    void AssignValueAsInteger(TzodExecution* exec, int64_t value) override { DataCell(exec).SetInt64(value); }
    void AssignValueAsBoolean(TzodExecution* exec, bool value) override { DataCell(exec).SetBoolean(value); }
    void AssignValueAsFloat(TzodExecution* exec, double value) override { DataCell(exec).SetDouble(value); }
    void AssignValueAsString(TzodExecution* exec, const UnicodeString& value) override {
        DataCell(exec).SetString(value);
    }
    void AssignValueAsScriptObj(TzodExecution* exec, IScriptObj* value) override {
        DataCell(exec).SetInterface(value);
    }
    void AssignValueAsScriptDynArray(TzodExecution* exec, IScriptDynArray* value) override {
        DataCell(exec).SetInterface(value);
    }
    void AssignExpr(TzodExecution* exec, TTypedExpr* expr) override;
    void AssignDataExpr(TzodExecution* exec, TDataExpr* source) override;

    bool ReferencesVariable(TDataSymbol* sym) override { return sym == DataSym; }
    bool SameDataExpr(TTypedExpr* other) override;

    // The cell of the variable in the running frame.
    Variant& Cell(TzodExecution* exec) noexcept { return exec->Stack.FrameCell(StackAddr); }
    // The cell holding the variable's (first) value, wherever the node's
    // class finds it. Valid until the next evaluation of another node.
    virtual Variant& DataCell(TzodExecution* exec) { return Cell(exec); }

    int32_t StackAddr;
    TDataSymbol* DataSym; // not owned

protected:
    ~TVarExpr() override = default;
};

// A variable of a one-cell type in the running frame.
class TBaseTypeVarExpr : public TVarExpr {
    ZOD_CLASS(TBaseTypeVarExpr, TVarExpr)
public:
    using TVarExpr::TVarExpr;
    void Eval(TzodExecution* exec, Variant& result) override { result = Cell(exec); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = Cell(exec); }
};

class TIntVarExpr : public TBaseTypeVarExpr {
    ZOD_CLASS(TIntVarExpr, TBaseTypeVarExpr)
public:
    TIntVarExpr(TzodProgram* prog, TDataSymbol* dataSym) : TBaseTypeVarExpr(prog, dataSym) {
        SetIntLeaf(true, StackAddr);
    }
    int64_t EvalAsInteger(TzodExecution* exec) override { return Cell(exec).ToInt64(); }
    double EvalAsFloat(TzodExecution* exec) override { return static_cast<double>(Cell(exec).ToInt64()); }
    void AssignValue(TzodExecution* exec, const Variant& value) override {
        int64_t v = value.ToInt64();
        Cell(exec).SetInt64(v);
    }
    void AssignValueAsInteger(TzodExecution* exec, int64_t value) override { Cell(exec).SetInt64(value); }
    void AssignExpr(TzodExecution* exec, TTypedExpr* expr) override {
        int64_t v = expr->EvalInt(exec);
        Cell(exec).SetInt64(v);
    }
    // Wrapping in-place increment.
    void IncValue(TzodExecution* exec, int64_t delta) {
        Variant& c = Cell(exec);
        c.SetInt64(static_cast<int64_t>(static_cast<uint64_t>(c.ToInt64()) + static_cast<uint64_t>(delta)));
    }
};

class TFloatVarExpr : public TBaseTypeVarExpr {
    ZOD_CLASS(TFloatVarExpr, TBaseTypeVarExpr)
public:
    TFloatVarExpr(TzodProgram* prog, TDataSymbol* dataSym) : TBaseTypeVarExpr(prog, dataSym) {
        SetFloatFrameVarLeaf(StackAddr);
    }
    double EvalAsFloat(TzodExecution* exec) override { return Cell(exec).ToDouble(); }
    void AssignValue(TzodExecution* exec, const Variant& value) override {
        double v = value.ToDouble();
        Cell(exec).SetDouble(v);
    }
    void AssignValueAsFloat(TzodExecution* exec, double value) override { Cell(exec).SetDouble(value); }
    void AssignExpr(TzodExecution* exec, TTypedExpr* expr) override {
        double v = expr->EvalFloat(exec);
        Cell(exec).SetDouble(v);
    }
};

class TStrVarExpr : public TBaseTypeVarExpr {
    ZOD_CLASS(TStrVarExpr, TBaseTypeVarExpr)
public:
    using TBaseTypeVarExpr::TBaseTypeVarExpr;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override { result = Cell(exec).ToString(); }
    void AssignValue(TzodExecution* exec, const Variant& value) override {
        UnicodeString v = value.ToString();
        Cell(exec).SetString(std::move(v));
    }
    void AssignValueAsString(TzodExecution* exec, const UnicodeString& value) override {
        Cell(exec).SetString(value);
    }
    void AssignExpr(TzodExecution* exec, TTypedExpr* expr) override {
        UnicodeString v;
        expr->EvalAsString(exec, v);
        Cell(exec).SetString(std::move(v));
    }

    // Appends text to the cell's string in place; a result beyond the string
    // length limit is the error of node.
    void Append(TzodExecution* exec, const UnicodeString& text, TExprBase* node);
    // Makes the cell the one-character string of code, in place when it
    // already holds one character.
    void SetOneChar(TzodExecution* exec, char16_t code);
    // Replaces character index (1-based) in place; false, and nothing
    // changed, when the index is outside the string.
    bool SetChar(TzodExecution* exec, int64_t index, char16_t code);
};

class TBoolVarExpr : public TBaseTypeVarExpr {
    ZOD_CLASS(TBoolVarExpr, TBaseTypeVarExpr)
public:
    using TBaseTypeVarExpr::TBaseTypeVarExpr;
    bool EvalAsBoolean(TzodExecution* exec) override { return Cell(exec).ToBoolean(); }
    int64_t EvalAsInteger(TzodExecution* exec) override { return Cell(exec).ToBoolean() ? 1 : 0; }
    void AssignValue(TzodExecution* exec, const Variant& value) override {
        bool v = value.ToBoolean();
        Cell(exec).SetBoolean(v);
    }
    void AssignValueAsBoolean(TzodExecution* exec, bool value) override { Cell(exec).SetBoolean(value); }
    void AssignExpr(TzodExecution* exec, TTypedExpr* expr) override {
        bool v = expr->EvalAsBoolean(exec);
        Cell(exec).SetBoolean(v);
    }
};

// A class or dynamic-array variable: its cell holds an interface or is
// empty.
class TObjectVarExpr : public TBaseTypeVarExpr {
    ZOD_CLASS(TObjectVarExpr, TBaseTypeVarExpr)
public:
    using TBaseTypeVarExpr::TBaseTypeVarExpr;
    // Always the running frame's cell: callers through this class read it
    // without the virtual call.
    Variant& DataCell(TzodExecution* exec) final { return Cell(exec); }
    void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) override;
    void EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) override;
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;
};

class TSelfVarExpr : public TVarExpr {
    ZOD_CLASS(TSelfVarExpr, TVarExpr)
public:
    using TVarExpr::TVarExpr;
    bool IsWritable() override { return false; }
};

class TSelfObjectVarExpr : public TObjectVarExpr {
    ZOD_CLASS(TSelfObjectVarExpr, TObjectVarExpr)
public:
    using TObjectVarExpr::TObjectVarExpr;
    bool IsWritable() override { return false; }
};

// A variable of an enclosing procedure.
class TVarParentExpr : public TVarExpr {
    ZOD_CLASS(TVarParentExpr, TVarExpr)
public:
    TVarParentExpr(TzodProgram* prog, TDataSymbol* dataSym);

    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    Variant& DataCell(TzodExecution* exec) override { return ParentCell(exec); }
    int64_t EvalAsInteger(TzodExecution* exec) override { return ParentCell(exec).ToInt64(); }
    double EvalAsFloat(TzodExecution* exec) override { return ParentCell(exec).ToDouble(); }

    Variant& ParentCell(TzodExecution* exec) {
        return exec->Stack.Cell(LevelBasePointer(exec, Level) + StackAddr);
    }

    int16_t Level;
};

// ---------------------------------------------------------------------------
// How an element or member node reaches the cells of its base, settled when
// the node is made (whether a node has its cells in place follows from its
// shape): a plain variable's straight from its frame, any other base's
// through the base node, or none when only a data context reaches them.

class TBaseCells {
public:
    explicit TBaseCells(TDataExpr* base);

    bool InPlace() const noexcept { return Kind != kNone; }
    // Whether the base is a variable of the running frame; then its address
    // there.
    bool InFrame(int32_t& addr) const noexcept {
        addr = Addr;
        return Kind == kFrame;
    }
    // The base's first cell, null when not in place. Valid until the next
    // evaluation of another node.
    [[gnu::always_inline]] Variant* Get(TzodExecution* exec, TDataExpr* base) const {
        switch (Kind) {
        case kFrame: return &exec->Stack.FrameCell(Addr);
        case kLevel: return &exec->Stack.Cell(LevelBasePointer(exec, Level) + Addr);
        case kByRef: return ByRefTarget(exec, base);
        case kNode: return base->DataCells(exec);
        default: return nullptr;
        }
    }

private:
    // The caller's cell of a by-reference parameter.
    static Variant* ByRefTarget(TzodExecution* exec, TDataExpr* base);

    enum : uint8_t { kNone, kFrame, kLevel, kByRef, kNode } Kind = kNone;
    int16_t Level = 0;
    int32_t Addr = 0;
};

// Evaluating the node runs no script code and writes nothing: it reads
// variables, constants and elements and computes on them (it may raise).
// A cell read before such a node is evaluated still holds the same value
// after it.
bool IsSideEffectFree(TExprBase* node);
// Evaluating the node writes no variable: the shapes above, string
// operators and calls of stateless built-in functions, over operands of
// these shapes (it may allocate and raise).
bool WritesNoVariable(TExprBase* node);
// Evaluating the node a second time names the same place: it writes no
// variable (as above) and reads object fields at most. A compound
// assignment whose target is not of this kind finds the target once.
bool FindsSamePlaceAgain(TExprBase* node);

// IsSideEffectFree of many nodes of one tree, each node looked at once.
class TSideEffectFreeNodes {
public:
    bool Of(TExprBase* node);

private:
    std::unordered_map<TExprBase*, bool> FKnown;
};

// ---------------------------------------------------------------------------
// By-reference parameters: the parameter's cell holds a data context over
// the caller's data.

class TByRefParamExpr : public TVarExpr {
    ZOD_CLASS(TByRefParamExpr, TVarExpr)
public:
    using TVarExpr::TVarExpr;

    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override {
        return RefPtr<IDataContext>::Share(Context(exec));
    }
    Variant& DataCell(TzodExecution* exec) override { return Target(exec); }
    // Element and member nodes reach the caller's cell with one call less.
    Variant* DataCells(TzodExecution* exec) override { return &Target(exec); }

    // The caller's cell is read and written in place, as its context would.
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = Target(exec); }
    int64_t EvalAsInteger(TzodExecution* exec) override { return Target(exec).ToInt64(); }
    double EvalAsFloat(TzodExecution* exec) override { return Target(exec).ToDouble(); }
    bool EvalAsBoolean(TzodExecution* exec) override { return Target(exec).ToBoolean(); }
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override {
        Context(exec)->ReadStringInto(0, result);
    }

    void AssignValue(TzodExecution* exec, const Variant& value) override { Target(exec) = value; }
    void AssignValueAsInteger(TzodExecution* exec, int64_t value) override { Target(exec).SetInt64(value); }
    void AssignValueAsBoolean(TzodExecution* exec, bool value) override { Target(exec).SetBoolean(value); }
    void AssignValueAsFloat(TzodExecution* exec, double value) override { Target(exec).SetDouble(value); }
    void AssignValueAsString(TzodExecution* exec, const UnicodeString& value) override {
        Context(exec)->SetAsString(0, value);
    }
    void AssignValueAsScriptObj(TzodExecution* exec, IScriptObj* value) override {
        Context(exec)->SetAsInterface(0, value);
    }
    void AssignValueAsScriptDynArray(TzodExecution* exec, IScriptDynArray* value) override {
        Context(exec)->SetAsInterface(0, value);
    }

    // The caller's data; the parameter's cell keeps it alive.
    [[gnu::always_inline]] IDataContext* Context(TzodExecution* exec) { return ContextOfCell(ParamCell(exec)); }
    // The parameter's own cell: in the running frame, or in the frame of
    // the enclosing procedure.
    [[gnu::always_inline]] Variant& ParamCell(TzodExecution* exec) {
        if (ParentLevel < 0) return Cell(exec);
        return exec->Stack.Cell(LevelBasePointer(exec, ParentLevel) + StackAddr);
    }
    // The caller's (first) cell. Valid until the next evaluation of another
    // node.
    [[gnu::always_inline]] Variant& Target(TzodExecution* exec) {
        IDataContext* ctx = Context(exec);
        if (TDataContext* plain = ctx->PlainContext()) return plain->Cell(0);
        return ctx->CellRefAt(0);
    }

protected:
    // The data context an interface cell holds.
    [[gnu::always_inline]] static IDataContext* ContextOfCell(Variant& cell) {
        if (!cell.IsInterface()) return ConvertedContextOfCell(cell);
        auto* ctx = InterfaceCast<IDataContext>(cell.AsInterfaceUnchecked());
        ZOD_ASSERT(ctx != nullptr);
        return ctx;
    }
    static IDataContext* ConvertedContextOfCell(Variant& cell);

    // -1, or the level of the enclosing procedure whose parameter this is.
    int16_t ParentLevel = -1;
};

[[gnu::always_inline]] inline Variant* TBaseCells::ByRefTarget(TzodExecution* exec, TDataExpr* base) {
    return &static_cast<TByRefParamExpr*>(base)->Target(exec);
}

class TVarParamExpr : public TByRefParamExpr {
    ZOD_CLASS(TVarParamExpr, TByRefParamExpr)
public:
    using TByRefParamExpr::TByRefParamExpr;
};

class TConstParamExpr : public TByRefParamExpr {
    ZOD_CLASS(TConstParamExpr, TByRefParamExpr)
public:
    using TByRefParamExpr::TByRefParamExpr;
    bool IsWritable() override { return false; }
};

// A by-reference parameter of an enclosing procedure.
class TByRefParentParamExpr : public TByRefParamExpr {
    ZOD_CLASS(TByRefParentParamExpr, TByRefParamExpr)
public:
    TByRefParentParamExpr(TzodProgram* prog, TDataSymbol* dataSym);
    explicit TByRefParentParamExpr(TDataSymbol* dataSym) : TByRefParentParamExpr(nullptr, dataSym) {}

    int16_t Level;
};

class TVarParamParentExpr : public TByRefParentParamExpr {
    ZOD_CLASS(TVarParamParentExpr, TByRefParentParamExpr)
public:
    using TByRefParentParamExpr::TByRefParentParamExpr;
};

class TConstParamParentExpr : public TByRefParentParamExpr {
    ZOD_CLASS(TConstParamParentExpr, TByRefParentParamExpr)
public:
    using TByRefParentParamExpr::TByRefParentParamExpr;
    bool IsWritable() override { return false; }
};

// ---------------------------------------------------------------------------
// A lazy parameter: every read evaluates the caller's argument expression
// anew, in the caller's frame. The caller stores PackArgument of the
// argument and of its base pointer in the parameter's cell.

class TLazyParamExpr : public TTypedExpr {
    ZOD_CLASS(TLazyParamExpr, TTypedExpr)
public:
    TLazyParamExpr(TzodProgram* prog, TDataSymbol* dataSym);

    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { Eval(exec, result); }
    bool ReferencesVariable(TDataSymbol* sym) override { return sym == DataSym; }

    // The parameter cell's value: the argument's 32-bit registration number
    // in the low half, the caller's base pointer in the high half. Argument
    // nodes are registered on first use for the whole process (a node that
    // is freed and one later made at its address share the number, which is
    // sound: a number is only read while its call runs).
    static int64_t PackArgument(TExprBase* arg, int32_t callerBasePointer);
    // The argument and base pointer of a packed value; raises EScriptError
    // for a value that no PackArgument made.
    static TExprBase* UnpackArgument(int64_t packed, int32_t& callerBasePointer);

    TDataSymbol* DataSym; // not owned
    int32_t StackAddr;
    int16_t Level;
};

} // namespace zod
