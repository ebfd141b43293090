// Constant nodes. Literal constants are unified: a main program keeps one
// node per class, type and value, and every use shares it, so equal literals
// cost one node and compare by identity. Also the array literal.
#pragma once

#include <memory>
#include <set>

#include "zodExprs.h"
#include "zodUtils.h"

namespace zod {

class TDynamicArraySymbol;

class TConstExpr : public TDataExpr {
    ZOD_CLASS(TConstExpr, TDataExpr)
public:
    // Cells of the type's size, cell 0 set when the size is 1 (the virtual
    // constructor of every unified class).
    TConstExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ);
    // The type's size of cells copied from data[offset...].
    TConstExpr(TTypeSymbol* typ, const TData& data, int32_t offset);
    // Empty cells of the type's size.
    explicit TConstExpr(TTypeSymbol* typ);
    // Uses the given cells themselves.
    TConstExpr(TTypeSymbol* typ, RefPtr<TSharedData> sharedData);

    static RefPtr<TConstExpr> CreateFromVariant(TzodProgram* prog, const Variant& value, TTypeSymbol* typ) {
        return MakeRef<TConstExpr>(prog, value, typ);
    }
    static RefPtr<TConstExpr> CreateFromData(TTypeSymbol* typ, const TData& data, int32_t offset) {
        return MakeRef<TConstExpr>(typ, data, offset);
    }
    static RefPtr<TConstExpr> Create(TTypeSymbol* typ) { return MakeRef<TConstExpr>(typ); }
    static RefPtr<TConstExpr> CreateSharedData(TTypeSymbol* typ, RefPtr<TSharedData> data) {
        return MakeRef<TConstExpr>(typ, std::move(data));
    }

    // The fitting constant class for the type: unified for String, Integer
    // (and types based on it), Boolean and Float.
    static RefPtr<TTypedExpr> CreateTypedValue(TzodProgram* prog, TTypeSymbol* typ, const Variant& value);
    static RefPtr<TTypedExpr> CreateTypedData(TzodProgram* prog, TTypeSymbol* typ, const TData& data,
                                              int32_t offset);
    static RefPtr<TTypedExpr> CreateDefaultValue(TzodProgram* prog, TTypeSymbol* typ);
    static RefPtr<TTypedExpr> CreateForConstSymbol(TzodProgram* prog, TTypeSymbol* typ, TConstSymbol* sym);
    static RefPtr<TTypedExpr> CreateForConstSymbol(TzodProgram* prog, TConstSymbol* sym) {
        return CreateForConstSymbol(prog, sym->Typ, sym);
    }
    static RefPtr<TTypedExpr> CreateIntegerValue(TzodProgram* prog, int64_t value);
    static RefPtr<TTypedExpr> CreateTypedIntegerValue(TzodProgram* prog, TTypeSymbol* typ, int64_t value);
    static RefPtr<TTypedExpr> CreateFloatFromInteger(TzodProgram* prog, int64_t value);
    static RefPtr<TTypedExpr> CreateFloatValue(TzodProgram* prog, double value);
    static RefPtr<TTypedExpr> CreateStringValue(TzodProgram* prog, const UnicodeString& value);
    static RefPtr<TTypedExpr> CreateBooleanValue(TzodProgram* prog, bool value);
    // A constant holding the array; nil gives a new empty array of the
    // element type.
    static RefPtr<TTypedExpr> CreateDynamicArrayValue(TzodProgram* prog, TDynamicArraySymbol* typ,
                                                      IScriptDynArray* array);

    bool IsConstant() override { return true; }
    bool IsWritable() override { return false; }
    void Eval(TzodExecution*, Variant& result) override { result = Data.empty() ? Variant() : Data[0]; }
    void EvalAsVariant(TzodExecution*, Variant& result) override { result = Data.empty() ? Variant() : Data[0]; }
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) override;
    void EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) override;
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

    // Same cell count and equal cells.
    bool SameData(const TConstExpr* other) const;
    // SameData, of the same node class.
    bool SameDataExpr(TTypedExpr* other) override;

    // The cells live in a shared holder so that contexts can view them.
    RefPtr<TSharedData> Cells = MakeRef<TSharedData>();
    TData& Data = Cells->Cells;

protected:
    ~TConstExpr() override = default;
};

class TUnifiedConstExpr : public TConstExpr {
    ZOD_CLASS(TUnifiedConstExpr, TConstExpr)
public:
    using TConstExpr::TConstExpr;
    // The program's shared node of that class, type and value (one
    // reference for the caller).
    template <class T> static RefPtr<TTypedExpr> CreateUnified(TzodProgram* prog, TTypeSymbol* typ, const Variant& value);
};

class TConstBooleanExpr : public TUnifiedConstExpr {
    ZOD_CLASS(TConstBooleanExpr, TUnifiedConstExpr)
public:
    TConstBooleanExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ);
    bool EvalAsBoolean(TzodExecution*) override { return Value; }
    int64_t EvalAsInteger(TzodExecution*) override { return Value ? 1 : 0; }
    bool Value;
};

class TConstIntExpr : public TUnifiedConstExpr {
    ZOD_CLASS(TConstIntExpr, TUnifiedConstExpr)
public:
    TConstIntExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ);
    int64_t EvalAsInteger(TzodExecution*) override { return Value; }
    double EvalAsFloat(TzodExecution*) override { return static_cast<double>(Value); }
    int64_t Value;
};

class TConstFloatExpr : public TUnifiedConstExpr {
    ZOD_CLASS(TConstFloatExpr, TUnifiedConstExpr)
public:
    TConstFloatExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ);
    double EvalAsFloat(TzodExecution*) override { return Value; }
    double Value;
};

class TConstStringExpr : public TUnifiedConstExpr {
    ZOD_CLASS(TConstStringExpr, TUnifiedConstExpr)
public:
    TConstStringExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ);
    void EvalAsString(TzodExecution*, UnicodeString& result) override { result = Value; }
    UnicodeString Value;
};

class TConstNilExpr : public TConstExpr {
    ZOD_CLASS(TConstNilExpr, TConstExpr)
public:
    TConstNilExpr(TzodProgram* prog, TTypeSymbol* typ);
    int64_t EvalAsInteger(TzodExecution*) override { return 0; }
    void EvalAsScriptObj(TzodExecution*, RefPtr<IScriptObj>& result) override { result = nullptr; }
    void EvalAsScriptObjInterface(TzodExecution*, RefPtr<IScriptObjInterface>& result) override { result = nullptr; }
    void EvalAsScriptDynArray(TzodExecution*, RefPtr<IScriptDynArray>& result) override { result = nullptr; }
};

// The constant of an array-typed constant symbol: its cells (a copy of the
// symbol's, which never change) and the symbol.
class TConstArrayExpr : public TConstExpr {
    ZOD_CLASS(TConstArrayExpr, TConstExpr)
public:
    TConstArrayExpr(TzodProgram* prog, TConstSymbol* symbol);
    TConstSymbol* Symbol; // not owned
};

// ---------------------------------------------------------------------------

// An array literal: a bracketed list of element expressions. It owns its
// array type, whose element type widens as elements are added (the nil type
// stands for an element type not known yet).
class TArrayConstantExpr : public TPosDataExpr {
    ZOD_CLASS(TArrayConstantExpr, TPosDataExpr)
public:
    TArrayConstantExpr(TzodProgram* prog, const TScriptPos& pos);

    static RefPtr<TArrayConstantExpr> Create(TzodProgram* prog, const TScriptPos& pos) {
        return MakeRef<TArrayConstantExpr>(prog, pos);
    }

    void AddElementExpr(TzodProgram* prog, RefPtr<TTypedExpr> element);
    // from..to inclusive, counting down when to is below from.
    void AddElementRange(TzodProgram* prog, TTypeSymbol* typ, int64_t fromValue, int64_t toValue);
    // Settles the element type once the literal is read (errors go to the
    // program's messages).
    void TypeCheckElements(TzodProgram* prog);
    void ElementsToFloat(TzodProgram* prog);
    // Adapts to the element type the context wants (may be nil) and reserves
    // the literal's block in the global data.
    void Prepare(TzodProgram* prog, TTypeSymbol* elementType);

    void Eval(TzodExecution* exec, Variant& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    // Element size times count cells, initialised by the array type, then
    // filled.
    void EvalAsTData(TzodExecution* exec, TData& data);
    void EvalToData(TzodExecution* exec, TData& data, int32_t offset);
    std::unique_ptr<TVarRecArrayContainer> EvalAsVarRecArray(TzodExecution* exec);

    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
    bool IsConstant() override;
    bool IsWritable() override { return false; }
    TExprBase* GetSubExpr(int32_t i) override { return Elements[i]; }
    int32_t GetSubExprCount() override { return Elements.Count(); }

    int32_t ElementCount() const { return Elements.Count(); }
    TTypedExpr* Element(int32_t i) const { return static_cast<TTypedExpr*>(Elements[i]); }
    TStaticArraySymbol* ArraySym() const { return FArraySym.get(); }
    TTypeSymbol* ElementType() const { return FArraySym->Typ; }

    TExprNodeList Elements; // owned
    int32_t DataAddr = -1;

protected:
    ~TArrayConstantExpr() override { Elements.Clean(); }

private:
    void SetElement(int32_t i, RefPtr<TTypedExpr> element);
    void SetElementType(TTypeSymbol* typ);

    RefPtr<TStaticArraySymbol> FArraySym;
};

// ---------------------------------------------------------------------------

// The main program's shared constants, ordered by class, type and value.
class TUnifiedConstList {
public:
    explicit TUnifiedConstList(TzodProgram* prog);
    ~TUnifiedConstList();
    TUnifiedConstList(const TUnifiedConstList&) = delete;
    TUnifiedConstList& operator=(const TUnifiedConstList&) = delete;

    // The stored node equal to candidate, or candidate after storing it.
    RefPtr<TTypedExpr> Unify(RefPtr<TConstExpr> candidate);
    // -1, 0, 1: by node class, then type, then value.
    static int Compare(TConstExpr* a, TConstExpr* b);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

    RefPtr<TTypedExpr> EmptyString, IntMinusOne, IntZero, IntOne, IntTwo, FloatZero, TrueConst, FalseConst, Nil;

private:
    struct Less {
        bool operator()(const RefPtr<TConstExpr>& a, const RefPtr<TConstExpr>& b) const {
            return Compare(a.get(), b.get()) < 0;
        }
    };
    std::set<RefPtr<TConstExpr>, Less> items_;
};

TUnifiedConstList* UnifiedConstListOf(TzodProgram* prog);

template <class T>
RefPtr<TTypedExpr> TUnifiedConstExpr::CreateUnified(TzodProgram* prog, TTypeSymbol* typ, const Variant& value) {
    return UnifiedConstListOf(prog)->Unify(MakeRef<T>(prog, value, typ));
}

} // namespace zod
