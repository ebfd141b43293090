// Constant nodes. Literal constants are unified: a main program keeps one
// node per class, type and value, and every use shares it.
#pragma once

#include "zodExprs.h"

namespace zod {

class TConstExpr : public TDataExpr {
    ZOD_CLASS(TConstExpr, TDataExpr)
public:
    // Cells of the type's size, cell 0 set when the size is 1.
    TConstExpr(TzodProgram* prog, const Variant& value, TTypeSymbol* typ);
    TConstExpr(TTypeSymbol* typ, const TData& data, int32_t offset);
    explicit TConstExpr(TTypeSymbol* typ);

    static RefPtr<TTypedExpr> CreateTypedValue(TzodProgram* prog, TTypeSymbol* typ, const Variant& value);
    static RefPtr<TTypedExpr> CreateTypedData(TzodProgram* prog, TTypeSymbol* typ, const TData& data,
                                              int32_t offset);
    static RefPtr<TTypedExpr> CreateDefaultValue(TzodProgram* prog, TTypeSymbol* typ);
    static RefPtr<TTypedExpr> CreateForConstSymbol(TzodProgram* prog, TConstSymbol* sym);
    static RefPtr<TTypedExpr> CreateIntegerValue(TzodProgram* prog, int64_t value);
    static RefPtr<TTypedExpr> CreateTypedIntegerValue(TzodProgram* prog, TTypeSymbol* typ, int64_t value);
    static RefPtr<TTypedExpr> CreateFloatFromInteger(TzodProgram* prog, int64_t value);
    static RefPtr<TTypedExpr> CreateFloatValue(TzodProgram* prog, double value);
    static RefPtr<TTypedExpr> CreateStringValue(TzodProgram* prog, const UnicodeString& value);
    static RefPtr<TTypedExpr> CreateBooleanValue(TzodProgram* prog, bool value);

    bool IsConstant() override { return true; }
    bool IsWritable() override { return false; }
    void Eval(TzodExecution*, Variant& result) override { result = Data.empty() ? Variant() : Data[0]; }
    void EvalAsVariant(TzodExecution*, Variant& result) override { result = Data.empty() ? Variant() : Data[0]; }
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

    bool SameData(const TConstExpr* other) const;
    bool SameDataExpr(TTypedExpr* other) override;

    // The cells live in a shared holder so that contexts can view them.
    RefPtr<TSharedData> Cells = MakeRef<TSharedData>();
    TData& Data = Cells->Cells;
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

// The main program's shared constants, ordered by class, type and value.
class TUnifiedConstList {
public:
    explicit TUnifiedConstList(TzodProgram* prog);
    ~TUnifiedConstList();

    // The stored node equal to candidate, or candidate after storing it.
    RefPtr<TTypedExpr> Unify(RefPtr<TConstExpr> candidate);
    static int Compare(TConstExpr* a, TConstExpr* b);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

    RefPtr<TTypedExpr> EmptyString, IntMinusOne, IntZero, IntOne, IntTwo, FloatZero, TrueConst, FalseConst, Nil;

private:
    std::vector<RefPtr<TConstExpr>> items_;
};

TUnifiedConstList* UnifiedConstListOf(TzodProgram* prog);

template <class T>
RefPtr<TTypedExpr> TUnifiedConstExpr::CreateUnified(TzodProgram* prog, TTypeSymbol* typ, const Variant& value) {
    return UnifiedConstListOf(prog)->Unify(MakeRef<T>(prog, value, typ));
}

} // namespace zod
