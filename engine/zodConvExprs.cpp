/*
 * Converts typed expressions to other types, at compile time by wrapping or folding nodes and at
 * run time by evaluating them. ConvertToType picks a node from the operand's and the target's
 * types, folds some constant operands and then tests the outcome against the target. A node
 * evaluates its operand first and converts that value; the casts let nil through and raise
 * EClassCast on a mismatch. Interface casts and new dynamic arrays go through function pointers in
 * one process-wide model, so SetScriptObjectModel has to run before such a node is evaluated.
 */
#include "zodConvExprs.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "zodSysUtils.h"
#include "zodUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// Script object model hooks

namespace {
// The model before any install, with every hook null. It keeps gModel non-null, so Model() can
// dereference without a test and a missing hook is caught by the assertion at its use.
const TScriptObjectModel gNoModel{};
std::atomic<const TScriptObjectModel*> gModel{&gNoModel};

// Installed models stay alive: a run on another thread may still read the
// one it loaded.
std::vector<std::unique_ptr<TScriptObjectModel>>& installedModels() {
    // A function-local static is built on first use, so an install made during another unit's
    // static initialisation finds it ready. It holds pointers because growing the vector must not
    // move a model that gModel points to.
    static std::vector<std::unique_ptr<TScriptObjectModel>> models;
    return models;
}
std::mutex& modelLock() {
    static std::mutex m;
    return m;
}

// The acquire load pairs with the release store in SetScriptObjectModel: a thread that sees the
// new pointer also sees the hooks written before it.
const TScriptObjectModel& Model() { return *gModel.load(std::memory_order_acquire); }

TClassSymbol* ClassOfInstance(IScriptObj* obj) { return obj->ClassSym(); }

RefPtr<IScriptObj> InstanceOfInterface(IScriptObjInterface* intf) {
    auto f = Model().InstanceOf;
    ZOD_ASSERT(f);
    return f(intf);
}

RefPtr<IScriptObjInterface> NewScriptInterface(IScriptObj* instance, const TResolvedInterface& resolved) {
    auto f = Model().NewInterface;
    ZOD_ASSERT(f);
    return f(instance, resolved);
}

// Lets the error paths name a class or type that may be null.
UnicodeString NameOf(const TSymbol* s) { return s ? s->Name : UnicodeString(u"nil"); }
} // namespace

// Copies the model, keeps the copy and then publishes it. The store stays under the lock so that
// with two concurrent installs the published model is the one pushed last.
void SetScriptObjectModel(const TScriptObjectModel& model) {
    std::lock_guard<std::mutex> lock(modelLock());
    installedModels().push_back(std::make_unique<TScriptObjectModel>(model));
    gModel.store(installedModels().back().get(), std::memory_order_release);
}

const TScriptObjectModel& ScriptObjectModel() { return Model(); }

// Searches from cls upwards, so an interface resolved in a descendant wins over the same one in an
// ancestor. A null cls or intf gives nullptr, which the casts rely on for their error path.
const TResolvedInterface* FindResolvedInterface(const TClassSymbol* cls, const TInterfaceSymbol* intf) {
    if (!intf) return nullptr;
    for (const TClassSymbol* c = cls; c; c = c->ParentClass())
        if (c->Interfaces)
            if (const TResolvedInterface* r = c->Interfaces->Find(intf)) return r;
    return nullptr;
}

// ---------------------------------------------------------------------------
// ConvertToType

RefPtr<TTypedExpr> TConvExpr::ConvertToType(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                            const UnicodeString& errorMessageFormat, RefPtr<TTypedExpr> expr,
                                            TTypeSymbol* targetType) {
    TTypeSymbol* exprType = expr ? expr->Typ() : nullptr;
    // An empty format keeps a failed conversion silent, so a caller can try one without adding a
    // compile error.
    auto report = [&] {
        if (!errorMessageFormat.empty())
            prog->CompileMsgs->AddErrorFmt(pos, errorMessageFormat,
                                           {TSymbol::SafeGetCaption(exprType), TSymbol::SafeGetCaption(targetType)});
    };
    if (!targetType || !exprType) {
        report();
        return expr;
    }
    // Compares the symbols themselves. An alias of the same type is a different symbol and goes on
    // to the checks below.
    if (exprType == targetType) return expr;

    // Result starts as the operand, so a pair of types with no conversion reaches the final
    // compatibility test unchanged. It also holds its own reference, which matters because the
    // branches move expr away.
    RefPtr<TTypedExpr> result = expr;
    TTypeSymbol* target = targetType->UnAliasedType();
    if (!zod::Is<TArrayConstantExpr>(expr.get())) {
        auto* meta = As<TStructuredTypeMetaSymbol>(target);
        // A Variant operand is unpacked only for the four base types. For another target no node
        // is made, and IsCompatible alone decides.
        if (zod::Is<TBaseVariantSymbol>(exprType->UnAliasedType())) {
            if (targetType->IsOfType(prog->TypInteger))
                result = MakeRef<TConvVarToIntegerExpr>(prog, pos, std::move(expr));
            else if (targetType->IsOfType(prog->TypFloat))
                result = MakeRef<TConvVarToFloatExpr>(prog, pos, std::move(expr));
            else if (targetType->IsOfType(prog->TypString))
                result = MakeRef<TConvVarToStringExpr>(prog, pos, std::move(expr));
            else if (targetType->IsOfType(prog->TypBoolean))
                result = MakeRef<TConvVarToBoolExpr>(prog, pos, std::move(expr));
        } else if (meta && meta->Typ && exprType->IsOfType(meta->Typ)) {
            // Here an object stands where a class reference is expected, so the object is replaced
            // by the reference of its class.
            ZOD_ASSERT(zod::Is<TClassOfSymbol>(meta));
            auto* operandClass = As<TClassSymbol>(exprType->UnAliasedType());
            ZOD_ASSERT(operandClass);
            // With a target "class of TBase", an operand declared as TBase needs only this node,
            // while one declared as a descendant TChild is wrapped in a TClassAsClassExpr that
            // carries targetType and checks the reference at run time.
            RefPtr<TTypedExpr> classRef = MakeRef<TObjToClassTypeExpr>(prog, std::move(expr));
            if (meta->Typ->UnAliasedType() != operandClass)
                result = MakeRef<TClassAsClassExpr>(prog, targetType, std::move(classRef), pos);
            else
                result = std::move(classRef);
        } else if (targetType->IsOfType(prog->TypFloat) && exprType->IsOfType(prog->TypInteger)) {
            // An integer constant is folded at once, so 3 becomes the constant 3.0 and no
            // conversion node is left to run.
            if (auto* c = As<TConstIntExpr>(expr.get())) result = TConstExpr::CreateFloatValue(prog, double(c->Value));
            else result = MakeRef<TConvIntToFloatExpr>(prog, pos, std::move(expr));
        }
    } else {
        // Array literals are converted by element type, since the literal's own type is neither a
        // dynamic array nor a set.
        auto* arrayConst = static_cast<TArrayConstantExpr*>(expr.get());
        TTypeSymbol* elemType = arrayConst->ElementType();
        bool empty = arrayConst->ElementCount() == 0;
        if (auto* dyn = As<TDynamicArraySymbol>(target)) {
            // An empty literal's element type may still be unknown (nil).
            if ((elemType && dyn->Typ && elemType->IsOfType(dyn->Typ)) ||
                (empty && (!elemType || elemType == prog->TypNil || elemType->IsOfType(prog->TypVariant))))
                result = MakeRef<TConvStaticArrayToDynamicExpr>(prog, dyn, RefCast<TArrayConstantExpr>(std::move(expr)));
        } else if (auto* set = As<TSetOfSymbol>(target)) {
            // An empty literal has no elements to check, so its element type is ignored and the
            // set type's default value is used.
            if (empty) {
                result = TConstExpr::CreateDefaultValue(prog, targetType);
            } else if (elemType && set->Typ && elemType->IsOfType(set->Typ)) {
                // The node is built first because it can tell whether its elements are constant.
                // If they are, it is evaluated once here and only the resulting constant enters
                // the tree.
                auto conv = MakeRef<TConvStaticArrayToSetOfExpr>(pos, set, RefCast<TArrayConstantExpr>(std::move(expr)));
                if (conv->IsConstant()) result = conv->EvalAsConst(prog, exec);
                else result = std::move(conv);
            }
        }
    }
    // The one test for every path above, made on the type of the node produced. After a failure
    // the node is still returned, so the caller has an expression to go on with.
    if (targetType->IsCompatible(result->Typ())) return result;
    report();
    return result;
}

// ---------------------------------------------------------------------------

TConvInvalidExpr::TConvInvalidExpr(TzodProgram* prog, TTypeSymbol* targetType, RefPtr<TTypedExpr> expr)
    : TConvExpr(prog, NullScriptPos, std::move(expr)) {
    // Takes the wanted type although the operand does not have it, so code that asks this node for
    // its type sees the target.
    FTyp = targetType;
}

double TConvVarToFloatExpr::EvalAsFloat(TzodExecution* exec) {
    Variant v;
    Expr->EvalAsVariant(exec, v);
    return v.ToDouble();
}

int64_t TConvVarToIntegerExpr::EvalAsInteger(TzodExecution* exec) {
    Variant v;
    Expr->EvalAsVariant(exec, v);
    return v.ToInt64();
}

// Folds a constant ordinal. A constant that already has this node's type is handed over itself,
// which moves the operand out and leaves this node unusable; otherwise a new constant with this
// node's type is made from the value.
RefPtr<TProgramExpr> TConvOrdToIntegerExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (auto* c = As<TConstIntExpr>(Expr.get())) {
        if (c->Typ() == Typ()) return RefPtr<TProgramExpr>(std::move(Expr));
        return TConstExpr::CreateTypedIntegerValue(prog, Typ(), c->Value);
    }
    return TUnaryOpIntExpr::Optimize(prog, exec);
}

int64_t TConvFloatToIntegerExpr::EvalAsInteger(TzodExecution* exec) {
    // The range is tested before the cast because converting an out-of-range double to int64_t is
    // undefined in C++. The lower bound -2^63 is accepted, as int64_t can hold it.
    double d = Expr->EvalAsFloat(exec);
    // NaN fails both tests; 2^63 itself is out of range.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        RaiseNodeError(exec, u"Invalid floating point operation");
    // Floor leaves a fraction from 0 up to 1 for negative input too, so one rule serves both
    // signs. 2.5 has low 2, which is even, and stays 2; 3.5 has low 3 and becomes 4; -2.5 has low
    // -3 and becomes -2.
    double low = std::floor(d);
    double frac = d - low;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(low, 2.0) != 0.0)) low += 1.0;
    if (low >= 9223372036854775808.0) RaiseNodeError(exec, u"Invalid floating point operation");
    return static_cast<int64_t>(low);
}

// Reads cell 0 only, so a set of several cells yields just its first 64 members as bits. The
// operand has to be a data expression, because the cell is reached through its data pointer.
int64_t TConvSetOfToIntegerExpr::EvalAsInteger(TzodExecution* exec) {
    auto* data = As<TDataExpr>(Expr.get());
    ZOD_ASSERT(data);
    return data->GetDataPtr(exec)->GetAsInteger(0);
}

void TConvVarToStringExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    Variant v;
    Expr->EvalAsVariant(exec, v);
    result = VariantToString(v);
}

// NaN compares unequal to 0.0 and would count as True without the second test.
bool TConvFloatToBoolExpr::EvalAsBoolean(TzodExecution* exec) {
    double d = Expr->EvalAsFloat(exec);
    return d != 0.0 && !std::isnan(d);
}

bool TConvVarToBoolExpr::EvalAsBoolean(TzodExecution* exec) {
    Variant v;
    Expr->EvalAsVariant(exec, v);
    return v.ToBoolean();
}

// ---------------------------------------------------------------------------

TConvStaticArrayToDynamicExpr::TConvStaticArrayToDynamicExpr(TzodProgram* prog, TDynamicArraySymbol* targetType,
                                                             RefPtr<TArrayConstantExpr> arrayConstant)
    : TUnaryOpExpr(prog, NullScriptPos, std::move(arrayConstant)) {
    FTyp = targetType;
}

// Evaluates the literal into fresh cells and moves them into the hook, so two evaluations never
// share cells.
void TConvStaticArrayToDynamicExpr::EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) {
    auto newArray = Model().NewDynArray;
    ZOD_ASSERT(newArray);
    TData cells;
    ArrayConstant()->EvalAsTData(exec, cells);
    result = newArray(static_cast<TDynamicArraySymbol*>(Typ()), std::move(cells));
}

// The local reference holds the array until the Variant has been built from its pointer.
void TConvStaticArrayToDynamicExpr::Eval(TzodExecution* exec, Variant& result) {
    RefPtr<IScriptDynArray> a;
    EvalAsScriptDynArray(exec, a);
    result = Variant(static_cast<IInterface*>(a.get()));
}

TConvDataExpr::TConvDataExpr(const TScriptPos& pos, TTypeSymbol* targetType, RefPtr<TTypedExpr> expr)
    : TPosDataExpr(pos, targetType), Expr(std::move(expr)) {}

TConvStaticArrayToSetOfExpr::TConvStaticArrayToSetOfExpr(const TScriptPos& pos, TSetOfSymbol* targetType,
                                                         RefPtr<TArrayConstantExpr> arrayConstant)
    : TConvDataExpr(pos, targetType, std::move(arrayConstant)) {}

// Builds the set as a bit mask of 64 members per cell, bit 0 of cell 0 standing for MinValue. Size
// must give enough cells for CountValue members, because the loop checks offsets against the count
// and not against the cells.
void TConvStaticArrayToSetOfExpr::EvalAsTData(TzodExecution* exec, TData& data) {
    auto* set = static_cast<TSetOfSymbol*>(Typ());
    data.assign(static_cast<size_t>(std::max(set->Size, 0)), Variant());
    if (data.empty()) return;
    set->InitData(data, 0);
    const uint64_t count = set->CountValue > 0 ? uint64_t(set->CountValue) : 0;
    TArrayConstantExpr* elems = ArrayConstant();
    for (int32_t i = 0; i < elems->ElementCount(); ++i) {
        // Unsigned subtraction turns a value below MinValue into a huge offset, so one comparison
        // rejects both ends. With MinValue 10, element 75 gives offset 65, which is bit 1 of cell
        // 1, while element 9 wraps to 2^64-1 and is skipped.
        uint64_t offset = uint64_t(elems->Element(i)->EvalAsInteger(exec)) - uint64_t(int64_t(set->MinValue));
        if (offset >= count) continue;
        Variant& cell = data[size_t(offset / 64)];
        // OR keeps the bits already set, so a duplicate element changes nothing.
        cell.SetInt64(int64_t(uint64_t(cell.ToInt64()) | (uint64_t(1) << (offset % 64))));
    }
}

// Each call evaluates the elements again into new storage, so a context obtained earlier keeps its
// own cells.
RefPtr<IDataContext> TConvStaticArrayToSetOfExpr::GetDataPtr(TzodExecution* exec) {
    TData data;
    EvalAsTData(exec, data);
    return MakeRef<TDataContext>(MakeRef<TSharedData>(std::move(data)), 0);
}

// Evaluates the elements once and stores the cells in a constant. ConvertToType calls it only
// after IsConstant.
RefPtr<TTypedExpr> TConvStaticArrayToSetOfExpr::EvalAsConst(TzodProgram*, TzodExecution* exec) {
    TData data;
    EvalAsTData(exec, data);
    return TConstExpr::CreateSharedData(Typ(), MakeRef<TSharedData>(std::move(data)));
}

TConvIntegerToSetOfExpr::TConvIntegerToSetOfExpr(const TScriptPos& pos, TSetOfSymbol* targetType,
                                                 RefPtr<TTypedExpr> expr)
    : TConvDataExpr(pos, targetType, std::move(expr)) {
    // GetDataPtr supplies exactly one cell, so a larger set would be read past its data.
    ZOD_ASSERT(targetType && targetType->Size == 1);
}

// The integer's bits become the cell unchanged: 5 has bits 0 and 2 set and so holds MinValue and
// MinValue + 2.
RefPtr<IDataContext> TConvIntegerToSetOfExpr::GetDataPtr(TzodExecution* exec) {
    return MakeRef<TDataContext>(MakeRef<TSharedData>(TData{Variant(Expr->EvalAsInteger(exec))}), 0);
}

TObjToClassTypeExpr::TObjToClassTypeExpr(TzodProgram* prog, RefPtr<TTypedExpr> expr)
    : TUnaryOpExpr(prog, NullScriptPos, std::move(expr)) {
    // An operand that is not of a class type leaves this node without a type.
    auto* cls = As<TClassSymbol>(Expr && Expr->Typ() ? Expr->Typ()->UnAliasedType() : nullptr);
    FTyp = cls ? cls->ClassOf() : nullptr;
}

// Gives the class the object has at run time, which may be a descendant of the declared one.
int64_t TObjToClassTypeExpr::EvalAsInteger(TzodExecution* exec) {
    RefPtr<IScriptObj> obj;
    Expr->EvalAsScriptObj(exec, obj);
    return obj ? ClassSymbolToRef(ClassOfInstance(obj.get())) : 0;
}

// ---------------------------------------------------------------------------
// Casts

TAsCastExpr::TAsCastExpr(TzodProgram* prog, TTypeSymbol* targetType, RefPtr<TTypedExpr> expr, const TScriptPos& pos)
    : TUnaryOpExpr(prog, pos, std::move(expr)), FScriptPos(pos) {
    FTyp = targetType;
}

// Goes through the virtual EvalAsScriptObj, so a cast that yields an object overrides only that
// method. Casts that yield an interface or a class reference override Eval too.
void TAsCastExpr::Eval(TzodExecution* exec, Variant& result) {
    RefPtr<IScriptObj> obj;
    EvalAsScriptObj(exec, obj);
    result = Variant(static_cast<IInterface*>(obj.get()));
}

// Fills the two %s of fmt in order, source name first and target name second. It does not return,
// so callers may use the checked value right after the call.
void TAsCastExpr::RaiseCastError(TzodExecution* exec, const UnicodeString& fmt, const UnicodeString& a,
                                 const UnicodeString& b) {
    RaiseNodeError(exec, EClassCast(Format(fmt, {a, b})));
}

// The reference itself is returned unchanged; only the class it names is checked against the
// target metaclass.
int64_t TClassAsClassExpr::EvalAsInteger(TzodExecution* exec) {
    int64_t ref = Expr->EvalAsInteger(exec);
    if (ref == 0) return 0;
    TClassSymbol* cls = ClassSymbolOfRef(ref);
    auto* meta = As<TClassOfSymbol>(Typ() ? Typ()->UnAliasedType() : nullptr);
    if (!meta || !meta->IsCompatible(cls->ClassOf()))
        RaiseCastError(exec, u"Cannot cast \"%s\" to class \"%s\"", cls->Name, NameOf(Typ()));
    return ref;
}

// Evaluates straight into result, so a nil object leaves as nil before any class is looked up.
void TObjAsClassExpr::EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) {
    Expr->EvalAsScriptObj(exec, result);
    if (!result) return;
    TClassSymbol* cls = ClassOfInstance(result.get());
    if (!Typ() || !Typ()->IsCompatible(cls))
        RaiseCastError(exec, u"Cannot cast instance of type \"%s\" to class \"%s\"", NameOf(cls), NameOf(Typ()));
}

void TObjAsIntfExpr::Eval(TzodExecution* exec, Variant& result) {
    RefPtr<IScriptObjInterface> intf;
    EvalAsScriptObjInterface(exec, intf);
    result = Variant(static_cast<IInterface*>(intf.get()));
}

// Looks the interface up in the object's run-time class, so an object declared as a base class can
// be cast to an interface that only its descendant implements.
void TObjAsIntfExpr::EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) {
    RefPtr<IScriptObj> obj;
    Expr->EvalAsScriptObj(exec, obj);
    if (!obj) {
        result = nullptr;
        return;
    }
    TClassSymbol* cls = ClassOfInstance(obj.get());
    const TResolvedInterface* resolved = FindResolvedInterface(cls, As<TInterfaceSymbol>(Typ()));
    if (!resolved)
        RaiseCastError(exec, u"Class \"%s\" does not implement interface \"%s\"", NameOf(cls), NameOf(Typ()));
    result = NewScriptInterface(obj.get(), *resolved);
}

void TIntfAsIntfExpr::Eval(TzodExecution* exec, Variant& result) {
    RefPtr<IScriptObjInterface> intf;
    EvalAsScriptObjInterface(exec, intf);
    result = Variant(static_cast<IInterface*>(intf.get()));
}

// Goes back to the instance behind the interface, because what the cast may yield depends on that
// object's class and not on the interface at hand.
void TIntfAsIntfExpr::EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) {
    RefPtr<IScriptObjInterface> intf;
    Expr->EvalAsScriptObjInterface(exec, intf);
    if (!intf) {
        result = nullptr;
        return;
    }
    RefPtr<IScriptObj> instance = InstanceOfInterface(intf.get());
    // A missing instance gives a null class, for which the lookup finds nothing. The cast then
    // fails with "nil" as the name, and NewScriptInterface is not reached without an instance.
    TClassSymbol* cls = instance ? ClassOfInstance(instance.get()) : nullptr;
    const TResolvedInterface* resolved = FindResolvedInterface(cls, As<TInterfaceSymbol>(Typ()));
    if (!resolved)
        RaiseCastError(exec, u"Cannot cast interface of \"%s\" to interface \"%s\"", NameOf(cls), NameOf(Typ()));
    result = NewScriptInterface(instance.get(), *resolved);
}

// Yields the instance behind the interface itself, not a new object.
void TIntfAsClassExpr::EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) {
    RefPtr<IScriptObjInterface> intf;
    Expr->EvalAsScriptObjInterface(exec, intf);
    if (!intf) {
        result = nullptr;
        return;
    }
    RefPtr<IScriptObj> instance = InstanceOfInterface(intf.get());
    TClassSymbol* cls = instance ? ClassOfInstance(instance.get()) : nullptr;
    if (!cls || !Typ() || !Typ()->IsCompatible(cls))
        RaiseCastError(exec, u"Cannot cast interface of \"%s\" to class \"%s\"", NameOf(cls), NameOf(Typ()));
    result = std::move(instance);
}

} // namespace zod
