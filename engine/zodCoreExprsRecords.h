// Record and field nodes: record members, object fields, anonymous records
// and resetting data to its initial value.
//
// Records live inline in the data that holds them (a variable's cells, an
// array element, an object's fields): a member is the record's data shifted
// by the member's offset. The object field nodes (TFieldExpr and its kin) sit
// with the method-call nodes in zodMethodExprs.h.
#pragma once

#include "zodCoreExprsArrays.h"
#include "zodCoreExprsVars.h"
#include "zodExprs.h"

namespace zod {

class TVarExpr;

// A member of a record value: the base's data at the field's offset.
class TRecordExpr : public TPosDataExpr {
    ZOD_CLASS(TRecordExpr, TPosDataExpr)
public:
    TRecordExpr(const TScriptPos& pos, RefPtr<TDataExpr> baseExpr, TFieldSymbol* fieldSym);

    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    // The element paths without a frame of their own, the others apart.
    double EvalAsFloat(TzodExecution* exec) override {
        if (Element.Array) return Element.Cell(exec)->ToDouble();
        return OtherFloat(exec);
    }
    bool EvalAsBoolean(TzodExecution* exec) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;

    void AssignValue(TzodExecution* exec, const Variant& value) override;
    void AssignValueAsInteger(TzodExecution* exec, int64_t value) override;
    void AssignValueAsBoolean(TzodExecution* exec, bool value) override;
    void AssignValueAsFloat(TzodExecution* exec, double value) override {
        if (Element.Array) Element.Cell(exec)->SetDouble(value);
        else AssignOtherFloat(exec, value);
    }
    void AssignValueAsString(TzodExecution* exec, const UnicodeString& value) override;
    void AssignValueAsScriptObj(TzodExecution* exec, IScriptObj* value) override;
    void AssignValueAsScriptDynArray(TzodExecution* exec, IScriptDynArray* value) override;
    void AssignExpr(TzodExecution* exec, TTypedExpr* expr) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    bool HasCellsInPlace() override { return Base.InPlace(); }
    Variant* DataCells(TzodExecution* exec) override {
        if (Element.Array) return Element.Cell(exec);
        return OtherCell(exec);
    }

    // Set when the member lies in an element of a static array variable.
    const TStaticElementPath* ElementPath() const { return Element.Array ? &Element : nullptr; }

    bool IsConstant() override { return BaseExpr && BaseExpr->IsConstant(); }
    bool IsWritable() override;
    bool SameDataExpr(TTypedExpr* other) override;
    // A member of a constant record is a constant of the member's type.
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t) override { return BaseExpr.get(); }
    int32_t GetSubExprCount() override { return 1; }

    RefPtr<TDataExpr> BaseExpr;
    int32_t MemberOffset;
    TFieldSymbol* FieldSym; // not owned

protected:
    ~TRecordExpr() override = default;
    // The member's cell in place, or null when only a context reaches it.
    Variant* MemberCell(TzodExecution* exec) {
        if (Element.Array) return Element.Cell(exec);
        return OtherCell(exec);
    }
    [[gnu::noinline]] Variant* OtherCell(TzodExecution* exec) {
        if (ElementBase) return ElementBase->ElementCells(exec) + MemberOffset;
        Variant* c = Base.Get(exec, BaseExpr.get());
        return c ? c + MemberOffset : nullptr;
    }
    [[gnu::noinline]] double OtherFloat(TzodExecution* exec);
    [[gnu::noinline]] void AssignOtherFloat(TzodExecution* exec, double value);
    TBaseCells Base;
    // A static-array element with its cells in place (bodies[i].x), reached
    // without the virtual calls.
    TStaticArrayExpr* ElementBase = nullptr;

    // A member, at any depth, of an element of a static array that is a
    // variable of the running or an enclosing frame, or a member of a record
    // variable of the running frame.
    TStaticElementPath Element;
};

// A member of a record variable of the running frame: its cell is read in
// place, at the base pointer plus the variable's address plus the offset.
class TRecordVarExpr : public TRecordExpr {
    ZOD_CLASS(TRecordVarExpr, TRecordExpr)
public:
    TRecordVarExpr(const TScriptPos& pos, RefPtr<TVarExpr> baseExpr, TFieldSymbol* fieldSym);

    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = Cell(exec); }
    int64_t EvalAsInteger(TzodExecution* exec) override { return Cell(exec).ToInt64(); }
    double EvalAsFloat(TzodExecution* exec) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    bool HasCellsInPlace() override { return true; }
    Variant* DataCells(TzodExecution* exec) override { return &Cell(exec); }

    // Valid until the next evaluation of another node (the stack may move).
    Variant& Cell(TzodExecution* exec) noexcept {
        return exec->Stack.Cell(exec->Stack.BasePointer + AbsStackAddr);
    }

    int32_t AbsStackAddr;
};

// Resets data to its type's initial value.
class TInitDataExpr : public TNoResultExpr {
    ZOD_CLASS(TInitDataExpr, TNoResultExpr)
public:
    TInitDataExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TDataExpr> expr);

    void EvalNoResult(TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t) override { return Expr.get(); }
    int32_t GetSubExprCount() override { return 1; }

    RefPtr<TDataExpr> Expr;
};

// An anonymous record value: its cells are built anew, in temporary cells of
// the program's frame, on every access; fields with a value expression get
// it evaluated then.
class TDynamicRecordExpr : public TPosDataExpr {
    ZOD_CLASS(TDynamicRecordExpr, TPosDataExpr)
public:
    TDynamicRecordExpr(TzodProgram* prog, TRecordSymbol* recordType, const TScriptPos& pos);

    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    bool IsWritable() override { return false; }
    bool IsConstant() override { return false; }
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override;

    TRecordSymbol* RecordSym() const { return static_cast<TRecordSymbol*>(FTyp); }

    int32_t TempAddr;

private:
    // The value expressions of the fields that have one, in member order.
    std::vector<TExprBase*> ValueExprs() const;
};

} // namespace zod
