// Array and string element nodes and the dynamic-array pseudo-method nodes.
//
// Indexes are checked as full 64-bit values: an index is never cut to 32
// bits before the bounds test, so a[2^32] is out of bounds rather than a[0].
#pragma once

#include "zodConstExprs.h"
#include "zodCoreExprsArith.h"
#include "zodCoreExprsVars.h"
#include "zodExprs.h"
#include "zodExprsOperators.h"

namespace zod {

class TStrVarExpr;
class TVarExpr;

// ---------------------------------------------------------------------------
// Element access

class TArrayExpr : public TPosDataExpr {
    ZOD_CLASS(TArrayExpr, TPosDataExpr)
public:
    // baseExpr is a data expression for static and open arrays.
    TArrayExpr(const TScriptPos& pos, RefPtr<TTypedExpr> baseExpr, RefPtr<TTypedExpr> indexExpr,
               TArraySymbol* arrayType);

    TExprBase* GetSubExpr(int32_t i) override { return i == 0 ? static_cast<TExprBase*>(BaseExpr.get()) : IndexExpr.get(); }
    int32_t GetSubExprCount() override { return 2; }
    bool IsWritable() override {
        auto* d = As<TDataExpr>(BaseExpr.get());
        return d && d->IsWritable();
    }
    TTypeSymbol* BaseType() const override { return FTyp; }
    bool SameDataExpr(TTypedExpr* other) override;
    bool ReferencesVariable(TDataSymbol* sym) override;

    RefPtr<TTypedExpr> BaseExpr;
    RefPtr<TTypedExpr> IndexExpr;
    int32_t ElementSize;

protected:
    TDataExpr* BaseData() const { return static_cast<TDataExpr*>(BaseExpr.get()); }

protected:
    ~TArrayExpr() override = default;
};

class TStaticArrayExpr : public TArrayExpr {
    ZOD_CLASS(TStaticArrayExpr, TArrayExpr)
public:
    TStaticArrayExpr(const TScriptPos& pos, RefPtr<TTypedExpr> baseExpr, RefPtr<TTypedExpr> indexExpr,
                     TStaticArraySymbol* arrayType);

    int64_t EvalAsInteger(TzodExecution* exec) override;
    bool EvalAsBoolean(TzodExecution* exec) override;
    double EvalAsFloat(TzodExecution* exec) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) override;
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;
    void AssignValue(TzodExecution* exec, const Variant& value) override;
    void AssignValueAsInteger(TzodExecution* exec, int64_t value) override;
    void AssignValueAsBoolean(TzodExecution* exec, bool value) override;
    void AssignValueAsFloat(TzodExecution* exec, double value) override;
    void AssignValueAsString(TzodExecution* exec, const UnicodeString& value) override;
    void AssignExpr(TzodExecution* exec, TTypedExpr* expr) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    bool HasCellsInPlace() override { return Base.InPlace(); }
    Variant* DataCells(TzodExecution* exec) override;
    bool IsConstant() override { return BaseExpr->IsConstant() && IndexExpr->IsConstant(); }
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;

    // DataCells without the virtual call, for nodes over this one.
    [[gnu::always_inline]] Variant* ElementCells(TzodExecution* exec) {
        int32_t offset = GetIndex(exec);
        return BaseCells(exec) + offset;
    }

    // Integer elements of an array variable of the running frame: the
    // index is read and checked, and the element's cell found, without a
    // virtual call. Whether the node is of that shape:
    bool IsFrameIntArray() const noexcept { return FrameIntArray; }
    // Only then: the element's frame address, after the bound checks (the
    // cell itself is looked up when used: evaluating may move the stack).
    [[gnu::always_inline]] int32_t FrameIntAddr(TzodExecution* exec) {
        int64_t i;
        switch (IndexShape) {
        case kIndexConst: i = IndexBias; break;
        case kIndexVarPlus: i = WrappingAdd(exec->Stack.FrameCell(IndexAddr).ToInt64(), IndexBias); break;
        default: i = IndexExpr->EvalInt(exec); break;
        }
        uint64_t k = static_cast<uint64_t>(i) - static_cast<uint64_t>(int64_t(LowBound));
        if (k >= static_cast<uint64_t>(Count)) [[unlikely]] {
            if (i < LowBound) RaiseLowerExceeded(exec, i);
            RaiseUpperExceeded(exec, i);
        }
        return ArrayAddr + static_cast<int32_t>(k);
    }
    // The element's value, as EvalAsInteger reads it.
    [[gnu::always_inline]] int64_t FrameIntValue(TzodExecution* exec) {
        return exec->Stack.FrameCell(FrameIntAddr(exec)).ToInt64();
    }
    // Only then, for code that finds the element itself: the array's frame
    // address, and whether the index is a constant or a frame Integer
    // variable plus a constant (FrameIntAddr takes any other index).
    int32_t FrameIntArrayAddr() const noexcept { return ArrayAddr; }
    bool FrameIntIndexConst(int64_t& index) const noexcept {
        index = IndexBias;
        return IndexShape == kIndexConst;
    }
    bool FrameIntIndexVarPlus(int32_t& indexAddr, int64_t& bias) const noexcept {
        indexAddr = IndexAddr;
        bias = IndexBias;
        return IndexShape == kIndexVarPlus;
    }

    int32_t LowBound;
    int32_t Count;

protected:
    // Cell offset of the element; raises the bound errors.
    [[gnu::always_inline]] int32_t GetIndex(TzodExecution* exec) {
        if (BoolIndex) return IndexExpr->EvalAsBoolean(exec) ? ElementSize : 0;
        int64_t i = IndexExpr->EvalInt(exec);
        if (i < LowBound) RaiseLowerExceeded(exec, i);
        if (i - int64_t(LowBound) >= int64_t(Count)) RaiseUpperExceeded(exec, i);
        return static_cast<int32_t>((i - int64_t(LowBound)) * int64_t(ElementSize));
    }
    // The base's cells in place, or null when only a context reaches them.
    [[gnu::always_inline]] Variant* BaseCells(TzodExecution* exec) { return Base.Get(exec, BaseData()); }
    RefPtr<IInterface> ElementInterface(TzodExecution* exec);

    TBaseCells Base;
    // Indexed by Boolean: False is element 0, True element 1.
    bool BoolIndex = false;
    // Elements of the base types Integer and Float take their values typed.
    enum : uint8_t { kOtherElement, kIntElement, kFloatElement } ElementKind = kOtherElement;
    // Set when made, for FrameIntAddr: the frame address of the array, and
    // the index as a constant, as a frame Integer variable plus a constant
    // (v, v + c, v - c, c + v), or read through IndexExpr.
    bool FrameIntArray = false;
    enum : uint8_t { kIndexNode, kIndexConst, kIndexVarPlus } IndexShape = kIndexNode;
    int32_t ArrayAddr = 0;
    int32_t IndexAddr = 0;
    int64_t IndexBias = 0;
};

// Indexed by Boolean: False is element 0, True element 1, no bounds test.
class TStaticArrayBoolExpr : public TStaticArrayExpr {
    ZOD_CLASS(TStaticArrayBoolExpr, TStaticArrayExpr)
public:
    TStaticArrayBoolExpr(const TScriptPos& pos, RefPtr<TTypedExpr> baseExpr, RefPtr<TTypedExpr> indexExpr,
                         TStaticArraySymbol* arrayType)
        : TStaticArrayExpr(pos, std::move(baseExpr), std::move(indexExpr), arrayType) {
        BoolIndex = true;
    }
};

class TOpenArrayExpr : public TArrayExpr {
    ZOD_CLASS(TOpenArrayExpr, TArrayExpr)
public:
    using TArrayExpr::TArrayExpr;
    bool IsWritable() override { return false; }
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
};

class TDynamicArrayExpr : public TArrayExpr {
    ZOD_CLASS(TDynamicArrayExpr, TArrayExpr)
public:
    TDynamicArrayExpr(const TScriptPos& pos, RefPtr<TTypedExpr> baseExpr, RefPtr<TTypedExpr> indexExpr,
                      TArraySymbol* arrayType);

    void Eval(TzodExecution* exec, Variant& result) override { EvalAsVariant(exec, result); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    double EvalAsFloat(TzodExecution* exec) override;
    bool EvalAsBoolean(TzodExecution* exec) override;
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    void EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) override;
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;

protected:
    // The array and the first cell of the element; raises the bound errors.
    int32_t ElementAddr(TzodExecution* exec, RefPtr<IScriptDynArray>& array);
    // The element's first cell without a reference to the array, which the
    // base variable keeps: only when evaluating the index can neither change
    // nor release it, and the array is one of the script object model's.
    // Raises the bound errors; null when not so or when the variable holds
    // no array (the caller then takes the general path).
    Variant* BorrowedCell(TzodExecution* exec);

    // Set when the array is borrowed; then the cell of the base variable.
    bool Borrow = false;
    TBaseCells ArrayCell;
    // Set when the base is an array field of an object in a frame variable
    // and the index cannot change either: then that path (FramePathOf).
    bool BorrowField = false;
    int32_t FieldVarAddr = 0;
    int32_t FieldOffset = -1;
};

class TDynamicArrayVarExpr : public TDynamicArrayExpr {
    ZOD_CLASS(TDynamicArrayVarExpr, TDynamicArrayExpr)
public:
    using TDynamicArrayExpr::TDynamicArrayExpr;
};

// a[i] := v for one-cell elements.
class TDynamicArraySetExpr : public TNoResultExpr {
    ZOD_CLASS(TDynamicArraySetExpr, TNoResultExpr)
public:
    TDynamicArraySetExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                         RefPtr<TTypedExpr> indexExpr, RefPtr<TTypedExpr> valueExpr);
    void EvalNoResult(TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 3; }

    RefPtr<TTypedExpr> ArrayExpr, IndexExpr, ValueExpr;

protected:
    // Writes the element through the array the variable holds, without a
    // reference to it; false, and nothing evaluated, when the array is not
    // borrowed or there is none.
    bool SetBorrowed(TzodExecution* exec);

    // Set when neither the index nor the value can change or release the
    // array a variable holds; then the variable's cell.
    bool Borrow = false;
    TBaseCells ArrayCell;
};

class TDynamicArraySetVarExpr : public TDynamicArraySetExpr {
    ZOD_CLASS(TDynamicArraySetVarExpr, TDynamicArraySetExpr)
public:
    using TDynamicArraySetExpr::TDynamicArraySetExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

class TDynamicArraySetDataExpr : public TDynamicArraySetExpr {
    ZOD_CLASS(TDynamicArraySetDataExpr, TDynamicArraySetExpr)
public:
    using TDynamicArraySetExpr::TDynamicArraySetExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

// Base of the nodes that produce a new dynamic array.
class TDynamicArrayDataExpr : public TPosDataExpr {
    ZOD_CLASS(TDynamicArrayDataExpr, TPosDataExpr)
public:
    using TPosDataExpr::TPosDataExpr;
    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { Eval(exec, result); }
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override = 0;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    bool IsWritable() override { return false; }
};

class TNewArrayExpr : public TDynamicArrayDataExpr {
    ZOD_CLASS(TNewArrayExpr, TDynamicArrayDataExpr)
public:
    TNewArrayExpr(TzodProgram* prog, TTypeSymbol* elementType, const TScriptPos& pos);
    // An empty array of an existing type (no dimensions).
    TNewArrayExpr(const TScriptPos& pos, TDynamicArraySymbol* arrayType);

    void AddLengthExpr(RefPtr<TTypedExpr> lengthExpr, TTypeSymbol* indexType);
    TTypedExpr* GetLengthExpr(int32_t i) const { return LengthExprs[size_t(i)].get(); }
    int32_t LengthExprCount() const { return int32_t(LengthExprs.size()); }
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;
    TExprBase* GetSubExpr(int32_t i) override { return LengthExprs[size_t(i)].get(); }
    int32_t GetSubExprCount() override { return LengthExprCount(); }

    std::vector<RefPtr<TTypedExpr>> LengthExprs;
    // Outermost first once built.
    std::vector<RefPtr<TDynamicArraySymbol>> Typs;

private:
    RefPtr<IScriptDynArray> CreateDimension(TzodExecution* exec, const std::vector<int64_t>& lengths, size_t d);
};

class TArrayLengthExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TArrayLengthExpr, TUnaryOpIntExpr)
public:
    TArrayLengthExpr(TzodProgram* prog, RefPtr<TTypedExpr> arrayExpr, bool ownsOperand);
    int64_t EvalAsInteger(TzodExecution* exec) override;
    bool IsConstant() override { return false; }

    bool OwnsOperand;
    int32_t Delta = 0;
};

class TOpenArrayLengthExpr : public TArrayLengthExpr {
    ZOD_CLASS(TOpenArrayLengthExpr, TArrayLengthExpr)
public:
    using TArrayLengthExpr::TArrayLengthExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

class TStringArrayOpExpr : public TStringBinOpExpr {
    ZOD_CLASS(TStringArrayOpExpr, TStringBinOpExpr)
public:
    TStringArrayOpExpr(TzodProgram* prog, RefPtr<TTypedExpr> stringExpr, RefPtr<TTypedExpr> indexExpr,
                       const TScriptPos& pos);
    void EvalAsString(TzodExecution* exec, UnicodeString& result) override;
    TScriptPos GetScriptPos() override { return FScriptPos; }
    // The character itself, with the same checks and errors, for nodes
    // that need no one-character string. A string variable of the running
    // frame indexed by an Integer variable or constant is read in its cell
    // without a virtual call.
    [[gnu::always_inline]] char16_t EvalAsChar(TzodExecution* exec) {
        if (FFrameString) {
            int64_t i = Right->EvalInt(exec);
            const Variant& cell = exec->Stack.FrameCell(FStringAddr);
            if (cell.IsString()) [[likely]] {
                const UnicodeString& s = cell.AsStringUnchecked();
                if (i > int64_t(s.length()) || i < 1) [[unlikely]]
                    RaiseIndexError(exec, i);
                return s.data()[i - 1];
            }
        }
        return EvalCharSlow(exec);
    }

    TScriptPos FScriptPos;

private:
    char16_t EvalCharSlow(TzodExecution* exec);
    [[noreturn]] void RaiseIndexError(TzodExecution* exec, int64_t i);
    // Settled when made: the string is a variable whose cell is in place
    // and the index cannot change it (a variable or a constant); of those, a
    // variable of the running frame at FStringAddr indexed by an Integer
    // leaf.
    bool FInPlace = false;
    bool FFrameString = false;
    int32_t FStringAddr = 0;
};

class TStringLengthExpr : public TUnaryOpIntExpr {
    ZOD_CLASS(TStringLengthExpr, TUnaryOpIntExpr)
public:
    using TUnaryOpIntExpr::TUnaryOpIntExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
};

// s[i] := c
class TStringArraySetExpr : public TNoResultExpr {
    ZOD_CLASS(TStringArraySetExpr, TNoResultExpr)
public:
    TStringArraySetExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TDataExpr> stringExpr,
                        RefPtr<TTypedExpr> indexExpr, RefPtr<TTypedExpr> valueExpr);
    void EvalNoResult(TzodExecution* exec) override;
    TExprBase* GetSubExpr(int32_t i) override;
    int32_t GetSubExprCount() override { return 3; }

    RefPtr<TDataExpr> StringExpr;
    RefPtr<TTypedExpr> IndexExpr, ValueExpr;

protected:
    // The one character of the value; raises when it is not one.
    char16_t ReadChar(TzodExecution* exec);
};

class TVarStringArraySetExpr : public TStringArraySetExpr {
    ZOD_CLASS(TVarStringArraySetExpr, TStringArraySetExpr)
public:
    using TStringArraySetExpr::TStringArraySetExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

// ---------------------------------------------------------------------------
// Dynamic-array pseudo-methods

class TArrayPseudoMethodExpr : public TNoResultExpr {
    ZOD_CLASS(TArrayPseudoMethodExpr, TNoResultExpr)
public:
    TArrayPseudoMethodExpr(const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr)
        : TNoResultExpr(pos), ArrayExpr(std::move(arrayExpr)) {}
    TExprBase* GetSubExpr(int32_t i) override { return i == 0 ? ArrayExpr.get() : SubExprAt(i - 1); }
    int32_t GetSubExprCount() override { return 1 + ExtraCount(); }

    RefPtr<TTypedExpr> ArrayExpr;

protected:
    virtual TExprBase* SubExprAt(int32_t) { return nullptr; }
    virtual int32_t ExtraCount() { return 0; }
    RefPtr<IScriptDynArray> EvalArray(TzodExecution* exec);
};

class TArraySetLengthExpr : public TArrayPseudoMethodExpr {
    ZOD_CLASS(TArraySetLengthExpr, TArrayPseudoMethodExpr)
public:
    TArraySetLengthExpr(const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr, RefPtr<TTypedExpr> lengthExpr)
        : TArrayPseudoMethodExpr(pos, std::move(arrayExpr)), LengthExpr(std::move(lengthExpr)) {}
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TTypedExpr> LengthExpr;

protected:
    TExprBase* SubExprAt(int32_t) override { return LengthExpr.get(); }
    int32_t ExtraCount() override { return 1; }
};

class TArraySwapExpr : public TArrayPseudoMethodExpr {
    ZOD_CLASS(TArraySwapExpr, TArrayPseudoMethodExpr)
public:
    TArraySwapExpr(const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr, RefPtr<TTypedExpr> index1,
                   RefPtr<TTypedExpr> index2)
        : TArrayPseudoMethodExpr(pos, std::move(arrayExpr)), Index1(std::move(index1)), Index2(std::move(index2)) {}
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TTypedExpr> Index1, Index2;

protected:
    TExprBase* SubExprAt(int32_t i) override { return i == 0 ? Index1.get() : Index2.get(); }
    int32_t ExtraCount() override { return 2; }
};

class TArraySortExpr : public TArrayPseudoMethodExpr {
    ZOD_CLASS(TArraySortExpr, TArrayPseudoMethodExpr)
public:
    // comparer may be nil (a sort that failed to compile).
    TArraySortExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                   RefPtr<TFuncPtrExpr> comparer);
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TFuncPtrExpr> CompareExpr;
    TDataSymbol* LeftSym = nullptr;
    TDataSymbol* RightSym = nullptr;

private:
    RefPtr<TDataSymbol> FLeft, FRight;

protected:
    TExprBase* SubExprAt(int32_t) override { return CompareExpr.get(); }
    int32_t ExtraCount() override { return CompareExpr ? 1 : 0; }
};

class TArraySortNaturalExpr : public TArrayPseudoMethodExpr {
    ZOD_CLASS(TArraySortNaturalExpr, TArrayPseudoMethodExpr)
public:
    using TArrayPseudoMethodExpr::TArrayPseudoMethodExpr;
    void EvalNoResult(TzodExecution* exec) override;

protected:
    virtual int32_t Compare(IScriptDynArray* array, int32_t i, int32_t j);
};

class TArraySortNaturalStringExpr : public TArraySortNaturalExpr {
    ZOD_CLASS(TArraySortNaturalStringExpr, TArraySortNaturalExpr)
public:
    using TArraySortNaturalExpr::TArraySortNaturalExpr;

protected:
    int32_t Compare(IScriptDynArray* array, int32_t i, int32_t j) override { return array->CompareString(i, j); }
};

class TArraySortNaturalIntegerExpr : public TArraySortNaturalExpr {
    ZOD_CLASS(TArraySortNaturalIntegerExpr, TArraySortNaturalExpr)
public:
    using TArraySortNaturalExpr::TArraySortNaturalExpr;

protected:
    int32_t Compare(IScriptDynArray* array, int32_t i, int32_t j) override { return array->CompareInteger(i, j); }
};

class TArraySortNaturalFloatExpr : public TArraySortNaturalExpr {
    ZOD_CLASS(TArraySortNaturalFloatExpr, TArraySortNaturalExpr)
public:
    using TArraySortNaturalExpr::TArraySortNaturalExpr;

protected:
    int32_t Compare(IScriptDynArray* array, int32_t i, int32_t j) override { return array->CompareFloat(i, j); }
};

class TArrayReverseExpr : public TArrayPseudoMethodExpr {
    ZOD_CLASS(TArrayReverseExpr, TArrayPseudoMethodExpr)
public:
    using TArrayPseudoMethodExpr::TArrayPseudoMethodExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

class TArrayAddExpr : public TArrayPseudoMethodExpr {
    ZOD_CLASS(TArrayAddExpr, TArrayPseudoMethodExpr)
public:
    TArrayAddExpr(const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr, std::vector<RefPtr<TTypedExpr>> items = {})
        : TArrayPseudoMethodExpr(pos, std::move(arrayExpr)), Items(std::move(items)) {}
    void EvalNoResult(TzodExecution* exec) override;
    void AddArg(RefPtr<TTypedExpr> item) { Items.push_back(std::move(item)); }
    TTypedExpr* GetItemExpr(int32_t i) const { return Items[size_t(i)].get(); }
    int32_t ItemCount() const { return int32_t(Items.size()); }
    // Appends the items to array (also used by concatenation).
    void AddItems(TzodExecution* exec, IScriptDynArray* array);

    std::vector<RefPtr<TTypedExpr>> Items;

protected:
    TExprBase* SubExprAt(int32_t i) override { return Items[size_t(i)].get(); }
    int32_t ExtraCount() override { return ItemCount(); }
};

class TArrayDeleteExpr : public TArrayPseudoMethodExpr {
    ZOD_CLASS(TArrayDeleteExpr, TArrayPseudoMethodExpr)
public:
    TArrayDeleteExpr(const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr, RefPtr<TTypedExpr> indexExpr,
                     RefPtr<TTypedExpr> countExpr)
        : TArrayPseudoMethodExpr(pos, std::move(arrayExpr)), IndexExpr(std::move(indexExpr)),
          CountExpr(std::move(countExpr)) {}
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TTypedExpr> IndexExpr, CountExpr;

protected:
    TExprBase* SubExprAt(int32_t i) override { return i == 0 ? IndexExpr.get() : CountExpr.get(); }
    int32_t ExtraCount() override { return CountExpr ? 2 : 1; }
};

class TArrayInsertExpr : public TArrayPseudoMethodExpr {
    ZOD_CLASS(TArrayInsertExpr, TArrayPseudoMethodExpr)
public:
    TArrayInsertExpr(const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr, RefPtr<TTypedExpr> indexExpr,
                     RefPtr<TTypedExpr> itemExpr)
        : TArrayPseudoMethodExpr(pos, std::move(arrayExpr)), IndexExpr(std::move(indexExpr)),
          ItemExpr(std::move(itemExpr)) {}
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TTypedExpr> IndexExpr, ItemExpr;

protected:
    TExprBase* SubExprAt(int32_t i) override { return i == 0 ? IndexExpr.get() : ItemExpr.get(); }
    int32_t ExtraCount() override { return 2; }
};

class TArrayTypedExpr : public TTypedExpr {
    ZOD_CLASS(TArrayTypedExpr, TTypedExpr)
public:
    TArrayTypedExpr(const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr, TTypeSymbol* typ)
        : TTypedExpr(typ), ArrayExpr(std::move(arrayExpr)), FScriptPos(pos) {}
    TScriptPos GetScriptPos() override { return FScriptPos; }
    TExprBase* GetSubExpr(int32_t i) override { return i == 0 ? ArrayExpr.get() : SubExprAt(i - 1); }
    int32_t GetSubExprCount() override { return 1 + ExtraCount(); }

    RefPtr<TTypedExpr> ArrayExpr;
    TScriptPos FScriptPos;

protected:
    virtual TExprBase* SubExprAt(int32_t) { return nullptr; }
    virtual int32_t ExtraCount() { return 0; }
    RefPtr<IScriptDynArray> EvalArray(TzodExecution* exec);
};

class TArrayMapExpr : public TArrayTypedExpr {
    ZOD_CLASS(TArrayMapExpr, TArrayTypedExpr)
public:
    // mapFunc may be nil (a map that failed to compile).
    TArrayMapExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                  RefPtr<TFuncPtrExpr> mapFunc);
    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { Eval(exec, result); }
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;

    RefPtr<TFuncPtrExpr> MapFuncExpr;
    TDataSymbol* ItemSym = nullptr;
    RefPtr<TDynamicArraySymbol> ResultType;

private:
    RefPtr<TDataSymbol> FItem;

protected:
    TExprBase* SubExprAt(int32_t) override { return MapFuncExpr.get(); }
    int32_t ExtraCount() override { return MapFuncExpr ? 1 : 0; }
};

class TArrayCopyExpr : public TArrayTypedExpr {
    ZOD_CLASS(TArrayCopyExpr, TArrayTypedExpr)
public:
    TArrayCopyExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                   RefPtr<TTypedExpr> indexExpr, RefPtr<TTypedExpr> countExpr);
    void Eval(TzodExecution* exec, Variant& result) override;
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { Eval(exec, result); }
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;

    RefPtr<TTypedExpr> IndexExpr, CountExpr;

protected:
    TExprBase* SubExprAt(int32_t i) override { return i == 0 && IndexExpr ? IndexExpr.get() : CountExpr.get(); }
    int32_t ExtraCount() override { return (IndexExpr ? 1 : 0) + (CountExpr ? 1 : 0); }
};

class TArrayIndexOfExpr : public TArrayTypedExpr {
    ZOD_CLASS(TArrayIndexOfExpr, TArrayTypedExpr)
public:
    TArrayIndexOfExpr(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> arrayExpr,
                      RefPtr<TTypedExpr> itemExpr, RefPtr<TTypedExpr> fromIndexExpr);
    void Eval(TzodExecution* exec, Variant& result) override { result = EvalAsInteger(exec); }
    void EvalAsVariant(TzodExecution* exec, Variant& result) override { result = EvalAsInteger(exec); }
    int64_t EvalAsInteger(TzodExecution* exec) override;
    double EvalAsFloat(TzodExecution* exec) override { return double(EvalAsInteger(exec)); }

    RefPtr<TTypedExpr> ItemExpr, FromIndexExpr;
    enum TSearch : uint8_t { sFuncPtr, sString, sInteger, sValue, sData };
    TSearch Search;

protected:
    TExprBase* SubExprAt(int32_t i) override { return i == 0 ? ItemExpr.get() : FromIndexExpr.get(); }
    int32_t ExtraCount() override { return FromIndexExpr ? 2 : 1; }
    int32_t DoIndexOf(TzodExecution* exec, IScriptDynArray* array);
};

class TArrayRemoveExpr : public TArrayIndexOfExpr {
    ZOD_CLASS(TArrayRemoveExpr, TArrayIndexOfExpr)
public:
    using TArrayIndexOfExpr::TArrayIndexOfExpr;
    int64_t EvalAsInteger(TzodExecution* exec) override;
    void EvalNoResult(TzodExecution* exec) override { EvalAsInteger(exec); }
};

class TArrayDataExpr : public TPosDataExpr {
    ZOD_CLASS(TArrayDataExpr, TPosDataExpr)
public:
    TArrayDataExpr(TzodProgram* prog, RefPtr<TTypedExpr> arrayExpr, const TScriptPos& pos);
    TExprBase* GetSubExpr(int32_t) override { return ArrayExpr.get(); }
    int32_t GetSubExprCount() override { return 1; }
    bool IsWritable() override { return false; }

    RefPtr<TTypedExpr> ArrayExpr;
    int32_t TempAddr;
};

class TArrayPeekExpr : public TArrayDataExpr {
    ZOD_CLASS(TArrayPeekExpr, TArrayDataExpr)
public:
    using TArrayDataExpr::TArrayDataExpr;
    RefPtr<IDataContext> GetDataPtr(TzodExecution* exec) override;
    void EvalNoResult(TzodExecution* exec) override { GetDataPtr(exec); }

protected:
    virtual void AfterPeek(IScriptDynArray*) {}
};

class TArrayPopExpr : public TArrayPeekExpr {
    ZOD_CLASS(TArrayPopExpr, TArrayPeekExpr)
public:
    using TArrayPeekExpr::TArrayPeekExpr;

protected:
    void AfterPeek(IScriptDynArray* array) override;
};

class TArrayConcatExpr : public TDynamicArrayDataExpr {
    ZOD_CLASS(TArrayConcatExpr, TDynamicArrayDataExpr)
public:
    TArrayConcatExpr(const TScriptPos& pos, TDynamicArraySymbol* arrayType);
    // A concatenation operand hands its own operands over.
    void AddArg(RefPtr<TTypedExpr> operand);
    TTypedExpr* GetArgs(int32_t i) const { return AddExpr->GetItemExpr(i); }
    int32_t ArgCount() const { return AddExpr->ItemCount(); }
    void EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) override;
    TExprBase* GetSubExpr(int32_t i) override { return AddExpr->GetItemExpr(i); }
    int32_t GetSubExprCount() override { return ArgCount(); }

    RefPtr<TArrayAddExpr> AddExpr;
};

// What a sort with a comparer runs with: the comparer called over two
// temporary variables.
class TArraySortComparer : public TObject {
    ZOD_CLASS(TArraySortComparer, TObject)
public:
    TArraySortComparer(TzodExecution* exec, IScriptDynArray* array, TArraySortExpr* sortExpr);
    int Compare(int32_t i, int32_t j);

    TzodExecution* Exec;
    IScriptDynArray* Array;
    TFuncPtrExpr* CompareExpr;
    Variant FuncHolder;
    IFuncPointer* FuncPointer = nullptr;
    int32_t ElementSize;
    int32_t LeftAddr, RightAddr; // absolute stack addresses
};

// A statement (a pseudo-method without result, an element assignment) where
// the suffix reader hands on typed nodes: it has no type and only runs as a
// statement.
class TStatementAsTypedExpr : public TTypedExpr {
    ZOD_CLASS(TStatementAsTypedExpr, TTypedExpr)
public:
    explicit TStatementAsTypedExpr(RefPtr<TProgramExpr> statement) : Statement(std::move(statement)) {}
    void Eval(TzodExecution* exec, Variant& result) override {
        Statement->EvalNoResult(exec);
        result.Clear();
    }
    void EvalNoResult(TzodExecution* exec) override { Statement->EvalNoResult(exec); }
    TScriptPos GetScriptPos() override { return Statement->GetScriptPos(); }
    TExprBase* GetSubExpr(int32_t) override { return Statement.get(); }
    int32_t GetSubExprCount() override { return 1; }

    RefPtr<TProgramExpr> Statement;
};

// Raises the bound error of index (lower for a negative index).
[[noreturn]] void RaiseIndexOutOfBounds(TzodExecution* exec, TExprBase* node, int64_t index);

} // namespace zod
