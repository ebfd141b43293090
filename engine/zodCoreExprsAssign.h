// Assignment statements: :=, the compound assignments, and the specialised
// forms the optimiser leaves in the tree (constant stores, in-place integer
// increments, in-place string appends, whole-data copies).
#pragma once

#include "zodCoreExprsArith.h"
#include "zodCoreExprsArrays.h"
#include "zodCoreExprsVars.h"

namespace zod {

class TAssignExpr : public TNoResultExpr {
    ZOD_CLASS(TAssignExpr, TNoResultExpr)
public:
    // Stores both sides, then type-checks (the right side may be converted
    // to the left side's type).
    TAssignExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                RefPtr<TTypedExpr> right);

    void EvalNoResult(TzodExecution* exec) override { Store(exec); }
    // EvalNoResult without the virtual call, for nodes that run statements
    // of exactly this class.
    [[gnu::always_inline]] void Store(TzodExecution* exec) {
        TStackMixIn& stack = exec->Stack;
        switch (FStoreShape) {
        case kStoreIntVar: {
            int64_t v = Right->EvalInt(exec);
            stack.FrameCell(FLeftAddr).SetInt64(v);
            return;
        }
        case kStoreIntVarFromElement: {
            int64_t v = static_cast<TStaticArrayExpr*>(Right.get())->FrameIntValue(exec);
            stack.FrameCell(FLeftAddr).SetInt64(v);
            return;
        }
        case kStoreElement: {
            // The element first, as TStaticArrayExpr::AssignExpr: its bound
            // error comes before anything the value does.
            int32_t addr = static_cast<TStaticArrayExpr*>(Left.get())->FrameIntAddr(exec);
            int64_t v = Right->EvalInt(exec);
            stack.FrameCell(addr).SetInt64(v);
            return;
        }
        case kStoreElementFromElement: {
            int32_t addr = static_cast<TStaticArrayExpr*>(Left.get())->FrameIntAddr(exec);
            int64_t v = static_cast<TStaticArrayExpr*>(Right.get())->FrameIntValue(exec);
            stack.FrameCell(addr).SetInt64(v);
            return;
        }
        case kStoreFloatVar: {
            double v = Right->EvalFloat(exec);
            stack.FrameCell(FLeftAddr).SetDouble(v);
            return;
        }
        case kStoreObjVar: {
            // Into a temporary first: the evaluation may move the cells.
            Variant v;
            Right->EvalAsVariant(exec, v);
            stack.FrameCell(FLeftAddr) = std::move(v);
            return;
        }
        case kStoreObjVarFromPath: StoreObjectVarFromPath(exec); return;
        case kStoreObjField: StoreObjectField(exec); return;
        case kStoreIntField: StoreIntegerField(exec); return;
        case kStoreFloatField: StoreFloatField(exec); return;
        case kStoreFieldValue: StoreFieldValue(exec); return;
        default:
            Left->AssignExpr(exec, Right.get());
        }
    }
    // Whether Store runs without a virtual call.
    bool HasStoreShape() const noexcept { return FStoreShape != kStoreNode; }
    TExprBase* GetSubExpr(int32_t i) override {
        return i == 0 ? static_cast<TExprBase*>(Left.get()) : static_cast<TExprBase*>(Right.get());
    }
    int32_t GetSubExprCount() override { return 2; }
    // Constant stores, increments, appends and compound forms.
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;
    virtual void TypeCheckAssign(TzodProgram* prog, TzodExecution* exec);

    RefPtr<TDataExpr> Left;
    RefPtr<TTypedExpr> Right;

protected:
    // For classes with a check of their own: C++ constructors do not
    // dispatch virtually, so they call it themselves.
    struct TNoTypeCheck {};
    TAssignExpr(TNoTypeCheck, const TScriptPos& pos, RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right)
        : TNoResultExpr(pos), Left(std::move(left)), Right(std::move(right)) {}
    ~TAssignExpr() override = default;

private:
    // How EvalNoResult runs, settled once both sides are final: Integer
    // frame variables and Integer elements of frame arrays (either side),
    // Float frame variables, object frame variables, and an object field of
    // an object in a frame variable stored from a frame variable, are read
    // and written without a virtual call; anything else through
    // Left->AssignExpr. An object frame variable stored from a frame variable
    // or a field of an object in one copies the cell. An Integer or Float
    // object field takes its value without a Variant; any other object
    // field its value without the virtual call.
    enum : uint8_t {
        kStoreNode,
        kStoreIntVar,
        kStoreIntVarFromElement,
        kStoreElement,
        kStoreElementFromElement,
        kStoreFloatVar,
        kStoreObjVar,
        kStoreObjVarFromPath,
        kStoreObjField,
        kStoreIntField,
        kStoreFloatField,
        kStoreFieldValue
    };
    void SetStoreShape(TzodProgram* prog);
    void StoreObjectField(TzodExecution* exec);
    void StoreIntegerField(TzodExecution* exec);
    void StoreFloatField(TzodExecution* exec);
    void StoreFieldValue(TzodExecution* exec);
    void StoreObjectVarFromPath(TzodExecution* exec);
    uint8_t FStoreShape = kStoreNode;
    int32_t FLeftAddr = 0;
    // kStoreObjVarFromPath: the right side's path (FramePathOf).
    // kStoreObjField: the holder's variable in FLeftAddr, the field's offset
    // in FRightOffset and the source variable in FRightAddr.
    int32_t FRightAddr = 0;
    int32_t FRightOffset = -1;
};

// Stores a class reference: an ordinal as it is, an empty reference as 0.
class TAssignClassOfExpr : public TAssignExpr {
    ZOD_CLASS(TAssignClassOfExpr, TAssignExpr)
public:
    using TAssignExpr::TAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

// Stores a function value made from the function or method call on the
// right (not evaluated: a method call's receiver is bound when the value is
// made).
class TAssignFuncExpr : public TAssignExpr {
    ZOD_CLASS(TAssignFuncExpr, TAssignExpr)
public:
    TAssignFuncExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                    RefPtr<TFuncExprBase> right);
    void EvalNoResult(TzodExecution* exec) override;
    void TypeCheckAssign(TzodProgram* prog, TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
    TFuncExprBase* FuncExpr() const { return static_cast<TFuncExprBase*>(Right.get()); }
};

// Copies Size cells from the right side's data.
class TAssignDataExpr : public TAssignExpr {
    ZOD_CLASS(TAssignDataExpr, TAssignExpr)
public:
    TAssignDataExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                    RefPtr<TTypedExpr> right);
    void EvalNoResult(TzodExecution* exec) override;

    int32_t Size;

protected:
    TAssignDataExpr(TNoTypeCheck, const TScriptPos& pos, RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right)
        : TAssignExpr(TNoTypeCheck{}, pos, std::move(left), std::move(right)),
          Size(Left && Left->Typ() ? Left->Typ()->Size : 0) {}
};

// An array literal (TArrayConstantExpr) into an array variable. A dynamic
// array receives the literal's values in place (a new array when it has
// none); any other left side receives its cells.
class TAssignArrayConstantExpr : public TAssignDataExpr {
    ZOD_CLASS(TAssignArrayConstantExpr, TAssignDataExpr)
public:
    TAssignArrayConstantExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                             RefPtr<TTypedExpr> right);
    void EvalNoResult(TzodExecution* exec) override;
    void TypeCheckAssign(TzodProgram* prog, TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
};

// Stores the data of a constant into a variable.
class TAssignConstDataToVarExpr : public TAssignDataExpr {
    ZOD_CLASS(TAssignConstDataToVarExpr, TAssignDataExpr)
public:
    TAssignConstDataToVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                              RefPtr<TTypedExpr> right);
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
};

// ---------------------------------------------------------------------------
// Stored constants: no right side.

class TAssignConstExpr : public TAssignExpr {
    ZOD_CLASS(TAssignConstExpr, TAssignExpr)
public:
    TAssignConstExpr(TzodProgram*, const TScriptPos& pos, TzodExecution*, RefPtr<TDataExpr> left)
        : TAssignExpr(TNoTypeCheck{}, pos, std::move(left), nullptr) {}
    void TypeCheckAssign(TzodProgram*, TzodExecution*) override {}
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
    // The stored constant (Null for the nil forms).
    virtual Variant RightValue() = 0;
};

class TAssignConstToIntegerVarExpr : public TAssignConstExpr {
    ZOD_CLASS(TAssignConstToIntegerVarExpr, TAssignConstExpr)
public:
    TAssignConstToIntegerVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                 RefPtr<TDataExpr> left, int64_t value)
        : TAssignConstExpr(prog, pos, exec, std::move(left)), Value(value) {}
    void EvalNoResult(TzodExecution* exec) override { Left->AssignValueAsInteger(exec, Value); }
    Variant RightValue() override { return Value; }
    int64_t Value;
};

class TAssignConstToFloatVarExpr : public TAssignConstExpr {
    ZOD_CLASS(TAssignConstToFloatVarExpr, TAssignConstExpr)
public:
    TAssignConstToFloatVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                               RefPtr<TDataExpr> left, double value)
        : TAssignConstExpr(prog, pos, exec, std::move(left)), Value(value) {}
    void EvalNoResult(TzodExecution* exec) override { Left->AssignValueAsFloat(exec, Value); }
    Variant RightValue() override { return Value; }
    double Value;
};

class TAssignConstToBoolVarExpr : public TAssignConstExpr {
    ZOD_CLASS(TAssignConstToBoolVarExpr, TAssignConstExpr)
public:
    TAssignConstToBoolVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                              RefPtr<TDataExpr> left, bool value)
        : TAssignConstExpr(prog, pos, exec, std::move(left)), Value(value) {}
    void EvalNoResult(TzodExecution* exec) override { Left->AssignValueAsBoolean(exec, Value); }
    Variant RightValue() override { return Value; }
    bool Value;
};

class TAssignConstToStringVarExpr : public TAssignConstExpr {
    ZOD_CLASS(TAssignConstToStringVarExpr, TAssignConstExpr)
public:
    TAssignConstToStringVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                RefPtr<TDataExpr> left, const UnicodeString& value)
        : TAssignConstExpr(prog, pos, exec, std::move(left)), Value(value) {}
    void EvalNoResult(TzodExecution* exec) override { Left->AssignValueAsString(exec, Value); }
    Variant RightValue() override { return Value; }
    UnicodeString Value;
};

// nil into an object reference.
class TAssignNilToVarExpr : public TAssignConstExpr {
    ZOD_CLASS(TAssignNilToVarExpr, TAssignConstExpr)
public:
    using TAssignConstExpr::TAssignConstExpr;
    void EvalNoResult(TzodExecution* exec) override { Left->AssignValueAsScriptObj(exec, nullptr); }
    Variant RightValue() override { return Variant::Null(); }
};

// nil into a class reference (a class reference is an integer).
class TAssignNilClassToVarExpr : public TAssignNilToVarExpr {
    ZOD_CLASS(TAssignNilClassToVarExpr, TAssignNilToVarExpr)
public:
    using TAssignNilToVarExpr::TAssignNilToVarExpr;
    void EvalNoResult(TzodExecution* exec) override { Left->AssignValueAsInteger(exec, 0); }
};

// ---------------------------------------------------------------------------
// Compound assignments

class TOpAssignExpr : public TAssignExpr {
    ZOD_CLASS(TOpAssignExpr, TAssignExpr)
public:
    TOpAssignExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                  RefPtr<TTypedExpr> right);
    // Only the integer and string forms on plain variables change.
    RefPtr<TProgramExpr> Optimize(TzodProgram* prog, TzodExecution* exec) override;

protected:
    // A target found by running code (a[f()] += x) is found once: the
    // update reads and writes the cell of that one place.
    bool FindsPlaceOnce() const noexcept { return FPlaceOnce; }
    template <class Op> void UpdateIntOnce(TzodExecution* exec, Op op) {
        RefPtr<IDataContext> place = Left->GetDataPtr(exec);
        int64_t a = place->GetAsInteger(0);
        int64_t v = op(a, Right->EvalAsInteger(exec));
        if (StillHolds(place.get())) place->SetAsInteger(0, v);
        else Left->AssignValueAsInteger(exec, v);
    }
    template <class Op> void UpdateVariantOnce(TzodExecution* exec, Op op) {
        RefPtr<IDataContext> place = Left->GetDataPtr(exec);
        Variant a, b;
        place->ReadVariantInto(0, a);
        Right->EvalAsVariant(exec, b);
        Variant v = op(a, b);
        if (StillHolds(place.get())) place->SetAsVariant(0, v);
        else Left->AssignValue(exec, v);
    }
    // The value's code may have shortened the array under the place: the
    // checked store then reports the index (finding the target again).
    static bool StillHolds(IDataContext* place) { return place->StartAddr() < place->CellCount(); }

private:
    bool FPlaceOnce;
};

// x op= e on a Float left side, the left side read first: its cell is
// reached once when the left side is a Float variable of the running frame,
// or an element or member in place whose index nothing on either side can
// change or move.
class TFloatCellUpdate {
public:
    TFloatCellUpdate(TDataExpr* left, TTypedExpr* right);

    template <class Op>
    [[gnu::always_inline]] void Run(TzodExecution* exec, TDataExpr* left, TTypedExpr* right, Op op) const {
        switch (Kind) {
        case kFrameVar: {
            double a = exec->Stack.Cell(exec->Stack.BasePointer + Addr).ToDouble();
            double b = RightValue(exec, right);
            exec->Stack.Cell(exec->Stack.BasePointer + Addr).SetDouble(op(a, b));
            return;
        }
        case kElement:
        case kCells: {
            Variant* c = Kind == kElement ? Path->Cell(exec) : left->DataCells(exec);
            double a = c->ToDouble();
            double b = RightValue(exec, right);
            c->SetDouble(op(a, b));
            return;
        }
        case kPlace: {
            RefPtr<IDataContext> place = left->GetDataPtr(exec);
            double a = place->GetAsFloat(0);
            double v = op(a, RightValue(exec, right));
            if (place->StartAddr() < place->CellCount()) place->SetAsFloat(0, v);
            else left->AssignValueAsFloat(exec, v);
            return;
        }
        default: {
            double a = left->EvalAsFloat(exec);
            left->AssignValueAsFloat(exec, op(a, RightValue(exec, right)));
        }
        }
    }

private:
    // A product on the right (x += a * b) is computed here, as its node
    // would: its left factor first.
    [[gnu::always_inline]] double RightValue(TzodExecution* exec, TTypedExpr* right) const {
        if (right == Product) {
            double a = Product->Left->EvalFloat(exec);
            return a * Product->Right->EvalFloat(exec);
        }
        return right->EvalFloat(exec);
    }

    // kPlace: a target found by running code, found once (TOpAssignExpr).
    enum : uint8_t { kNodes, kFrameVar, kCells, kElement, kPlace } Kind = kNodes;
    int32_t Addr = 0;
    const TStaticElementPath* Path = nullptr;
    // The right side when it is exactly a TMultFloatExpr (only compared
    // with the right side the node holds when it runs).
    TFloatBinOpExpr* Product = nullptr;
};

// The Variant forms: both sides read as Variants, left first.
class TPlusAssignExpr : public TOpAssignExpr {
    ZOD_CLASS(TPlusAssignExpr, TOpAssignExpr)
public:
    using TOpAssignExpr::TOpAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

class TMinusAssignExpr : public TOpAssignExpr {
    ZOD_CLASS(TMinusAssignExpr, TOpAssignExpr)
public:
    using TOpAssignExpr::TOpAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

class TMultAssignExpr : public TOpAssignExpr {
    ZOD_CLASS(TMultAssignExpr, TOpAssignExpr)
public:
    using TOpAssignExpr::TOpAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

// Float: left first.
class TDivideAssignExpr : public TOpAssignExpr {
    ZOD_CLASS(TDivideAssignExpr, TOpAssignExpr)
public:
    TDivideAssignExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                      RefPtr<TTypedExpr> right)
        : TOpAssignExpr(prog, pos, exec, std::move(left), std::move(right)), Update(Left.get(), Right.get()) {}
    void EvalNoResult(TzodExecution* exec) override;

    // For code that runs the update itself.
    const TFloatCellUpdate& CellUpdate() const noexcept { return Update; }

private:
    TFloatCellUpdate Update;
};

class TPlusAssignIntExpr : public TPlusAssignExpr {
    ZOD_CLASS(TPlusAssignIntExpr, TPlusAssignExpr)
public:
    using TPlusAssignExpr::TPlusAssignExpr;
    void EvalNoResult(TzodExecution* exec) override {
        if (FindsPlaceOnce()) [[unlikely]]
            return UpdateIntOnce(exec, WrappingAdd);
        int64_t a = Left->EvalAsInteger(exec);
        Left->AssignValueAsInteger(exec, WrappingAdd(a, Right->EvalAsInteger(exec)));
    }
};

class TPlusAssignFloatExpr : public TPlusAssignExpr {
    ZOD_CLASS(TPlusAssignFloatExpr, TPlusAssignExpr)
public:
    TPlusAssignFloatExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                         RefPtr<TTypedExpr> right)
        : TPlusAssignExpr(prog, pos, exec, std::move(left), std::move(right)), Update(Left.get(), Right.get()) {}
    void EvalNoResult(TzodExecution* exec) override {
        Update.Run(exec, Left.get(), Right.get(), [](double a, double b) { return a + b; });
    }

    // For code that runs the update itself.
    const TFloatCellUpdate& CellUpdate() const noexcept { return Update; }

private:
    TFloatCellUpdate Update;
};

class TPlusAssignStrExpr : public TPlusAssignExpr {
    ZOD_CLASS(TPlusAssignStrExpr, TPlusAssignExpr)
public:
    using TPlusAssignExpr::TPlusAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
};

class TMinusAssignIntExpr : public TMinusAssignExpr {
    ZOD_CLASS(TMinusAssignIntExpr, TMinusAssignExpr)
public:
    using TMinusAssignExpr::TMinusAssignExpr;
    void EvalNoResult(TzodExecution* exec) override {
        if (FindsPlaceOnce()) [[unlikely]]
            return UpdateIntOnce(exec, WrappingSub);
        int64_t a = Left->EvalAsInteger(exec);
        Left->AssignValueAsInteger(exec, WrappingSub(a, Right->EvalAsInteger(exec)));
    }
};

class TMinusAssignFloatExpr : public TMinusAssignExpr {
    ZOD_CLASS(TMinusAssignFloatExpr, TMinusAssignExpr)
public:
    TMinusAssignFloatExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                          RefPtr<TTypedExpr> right)
        : TMinusAssignExpr(prog, pos, exec, std::move(left), std::move(right)), Update(Left.get(), Right.get()) {}
    void EvalNoResult(TzodExecution* exec) override {
        Update.Run(exec, Left.get(), Right.get(), [](double a, double b) { return a - b; });
    }

    // For code that runs the update itself.
    const TFloatCellUpdate& CellUpdate() const noexcept { return Update; }

private:
    TFloatCellUpdate Update;
};

// The right side is evaluated first.
class TMultAssignIntExpr : public TMultAssignExpr {
    ZOD_CLASS(TMultAssignIntExpr, TMultAssignExpr)
public:
    using TMultAssignExpr::TMultAssignExpr;
    void EvalNoResult(TzodExecution* exec) override {
        int64_t b = Right->EvalAsInteger(exec);
        if (FindsPlaceOnce()) [[unlikely]] {
            RefPtr<IDataContext> place = Left->GetDataPtr(exec);
            return place->SetAsInteger(0, WrappingMul(place->GetAsInteger(0), b));
        }
        Left->AssignValueAsInteger(exec, WrappingMul(Left->EvalAsInteger(exec), b));
    }
};

class TMultAssignFloatExpr : public TMultAssignExpr {
    ZOD_CLASS(TMultAssignFloatExpr, TMultAssignExpr)
public:
    TMultAssignFloatExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                         RefPtr<TTypedExpr> right)
        : TMultAssignExpr(prog, pos, exec, std::move(left), std::move(right)), Update(Left.get(), Right.get()) {}
    void EvalNoResult(TzodExecution* exec) override {
        Update.Run(exec, Left.get(), Right.get(), [](double a, double b) { return a * b; });
    }

    // For code that runs the update itself.
    const TFloatCellUpdate& CellUpdate() const noexcept { return Update; }

private:
    TFloatCellUpdate Update;
};

// ---------------------------------------------------------------------------
// In place on a plain variable

// The left side is a TIntVarExpr; its cell moves by the right side, wrapping.
class TIncIntVarExpr : public TAssignExpr {
    ZOD_CLASS(TIncIntVarExpr, TAssignExpr)
public:
    using TAssignExpr::TAssignExpr;
    void EvalNoResult(TzodExecution* exec) override {
        int64_t d = Right->EvalInt(exec);
        static_cast<TIntVarExpr*>(Left.get())->IncValue(exec, d);
    }
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
};

class TDecIntVarExpr : public TAssignExpr {
    ZOD_CLASS(TDecIntVarExpr, TAssignExpr)
public:
    using TAssignExpr::TAssignExpr;
    void EvalNoResult(TzodExecution* exec) override {
        int64_t d = Right->EvalInt(exec);
        static_cast<TIntVarExpr*>(Left.get())->IncValue(exec, WrappingNeg(d));
    }
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
};

// The left side is a TStrVarExpr; the right side's text is appended in place.
class TAppendStringVarExpr : public TAssignExpr {
    ZOD_CLASS(TAppendStringVarExpr, TAssignExpr)
public:
    using TAssignExpr::TAssignExpr;
    void EvalNoResult(TzodExecution* exec) override;
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }
};

// The right side is a TConstStringExpr whose text is kept.
class TAppendConstStringVarExpr : public TAssignExpr {
    ZOD_CLASS(TAppendConstStringVarExpr, TAssignExpr)
public:
    TAppendConstStringVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                              RefPtr<TTypedExpr> right);
    void EvalNoResult(TzodExecution* exec) override {
        static_cast<TStrVarExpr*>(Left.get())->Append(exec, AppendString, this);
    }
    RefPtr<TProgramExpr> Optimize(TzodProgram*, TzodExecution*) override { return RefPtr<TProgramExpr>::Share(this); }

    UnicodeString AppendString;
};

} // namespace zod
