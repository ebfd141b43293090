/*
 * Builds, rewrites and runs assignment statements of the script language. When a node is built,
 * the right side is checked or converted against the left, and the plain form then classifies both
 * sides into a store shape, so that later stores can work from frame addresses kept in the node.
 * Optimize may swap the node for one that stores a constant, counts up or down, appends text in
 * place or applies a compound operator. Compound assignments read the old value before they run
 * the right side. They write back either to a place found once or through the left node again.
 */
#include "zodCoreExprsAssign.h"
#include "zodCoreExprsAppend.h"

#include <algorithm>
#include <vector>

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprsRecords.h"
#include "zodMethodExprs.h"
#include "zodScriptObjects.h"

namespace zod {

namespace {

// Lets Optimize return the node itself, where no rewrite applies, in the same reference type as a
// newly made node.
RefPtr<TProgramExpr> Self(TProgramExpr* e) { return RefPtr<TProgramExpr>::Share(e); }

const char16_t* const cCannotAssign = u"Incompatible types: Cannot assign \"%s\" to \"%s\"";

// The element type an array literal assigned to a value of typ is prepared
// for (nil when typ holds no elements).
TTypeSymbol* ElementTypeOf(TTypeSymbol* typ) {
    // Aliases are stripped before the tests, so a named alias of an array or set type yields its
    // element type as well.
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(typ);
    if (zod::Is<TArraySymbol>(t) || zod::Is<TSetOfSymbol>(t)) return t->Typ;
    return nullptr;
}

// Whether node or a node below it names the variable sym.
bool NamesVariable(TExprBase* node, TDataSymbol* sym) {
    if (!node) return false;
    // Compares symbol identity, not spelling, so a variable of the same name in another scope does
    // not count as a hit.
    if (auto* v = As<TVarExpr>(node); v && v->DataSym == sym) return true;
    for (int32_t i = 0, n = node->GetSubExprCount(); i < n; ++i)
        if (NamesVariable(node->GetSubExpr(i), sym)) return true;
    return false;
}

// Whether running part can change the local variable sym of the routine
// prog when it never names it: no other routine reaches a routine's frame
// unless it is nested in it (or given a var argument, which names it).
bool LocalUntouchedBy(TzodProgram* prog, TDataSymbol* sym, TExprBase* part) {
    // True is a proof, false only means "not proven". Level must equal the routine's own: in a
    // routine at level 2, a variable of level 1 belongs to an enclosing routine and fails, and so
    // does everything at program level 0.
    return prog && prog->GetLevel() >= 1 && sym && sym->Level == prog->GetLevel() && prog->ClosureTokenAddr < 0 &&
           !NamesVariable(part, sym);
}

} // namespace

TAssignExpr::TAssignExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                         RefPtr<TTypedExpr> right)
    : TNoResultExpr(pos), Left(std::move(left)), Right(std::move(right)) {
    // The check comes first because it may replace Right with a conversion node, and the store
    // shape depends on the final Right. Virtual calls do not reach subclasses from a constructor,
    // so subclasses with their own check use the TNoTypeCheck constructor and call that check
    // themselves.
    TAssignExpr::TypeCheckAssign(prog, exec);
    SetStoreShape(prog);
}

// Picks the store from the node types on both sides; the first branch that matches wins. The frame
// tests also fill in the address members they are given. If nothing matches, FStoreShape keeps the
// value it had.
void TAssignExpr::SetStoreShape(TzodProgram* prog) {
    if (!Left || !Right) return;
    auto* right = As<TStaticArrayExpr>(Right.get());
    bool rightElement = right && right->IsFrameIntArray();
    if (Left->IsIntFrameVar(FLeftAddr)) FStoreShape = rightElement ? kStoreIntVarFromElement : kStoreIntVar;
    else if (auto* left = As<TStaticArrayExpr>(Left.get()); left && left->IsFrameIntArray())
        FStoreShape = rightElement ? kStoreElementFromElement : kStoreElement;
    else if (Left->IsFloatFrameVar(FLeftAddr)) FStoreShape = kStoreFloatVar;
    else if (Left->IsExactly<TObjectVarExpr>()) {
        // The exact type test keeps subclasses out, since this store writes the frame cell at
        // StackAddr directly.
        FLeftAddr = static_cast<TVarExpr*>(Left.get())->StackAddr;
        FStoreShape = FramePathOf(Right.get(), FRightAddr, FRightOffset) ? kStoreObjVarFromPath : kStoreObjVar;
    } else {
        // A negative offset stands for the frame cell itself, zero or more for a field of the
        // object in that cell. The shape therefore needs a field on the left and a plain variable
        // on the right. Locals hold the results until both sides are known to fit.
        int32_t holderAddr = 0, offset = -1, rightAddr = 0, rightOffset = -1;
        if (FramePathOf(Left.get(), holderAddr, offset) && offset >= 0 &&
            FramePathOf(Right.get(), rightAddr, rightOffset) && rightOffset < 0) {
            FStoreShape = kStoreObjField;
            FLeftAddr = holderAddr;
            FRightAddr = rightAddr;
            // Despite its name, FRightOffset holds the offset of the left side's field for this
            // shape; StoreObjectField reads it that way.
            FRightOffset = offset;
        }
        else if (prog && (Left->IsExactly<TFieldExpr>() || Left->IsExactly<TFieldVarExpr>())) {
            // Types are compared by identity after aliases are removed. Only Integer to Integer
            // and Float to Float get a typed store; other pairs go through the general field
            // store.
            TTypeSymbol* l = TTypeSymbol::SafeUnAliasedType(Left->Typ());
            TTypeSymbol* r = TTypeSymbol::SafeUnAliasedType(Right->Typ());
            if (l && l == r && l == prog->TypInteger) FStoreShape = kStoreIntField;
            else if (l && l == r && l == prog->TypFloat) FStoreShape = kStoreFloatField;
            else FStoreShape = kStoreFieldValue;
        }
    }
}

// The value first, as the field's own store computes it: it may replace the
// object the field belongs to.
void TAssignExpr::StoreIntegerField(TzodExecution* exec) {
    int64_t v = Right->EvalInt(exec);
    // The unchecked cast relies on SetStoreShape, which picks the field shapes only when Left is
    // exactly a TFieldExpr or a TFieldVarExpr.
    static_cast<TFieldExpr*>(Left.get())->StoreInteger(exec, v);
}

void TAssignExpr::StoreFloatField(TzodExecution* exec) {
    double v = Right->EvalFloat(exec);
    static_cast<TFieldExpr*>(Left.get())->StoreFloat(exec, v);
}

void TAssignExpr::StoreFieldValue(TzodExecution* exec) {
    // The node is handed over, not a value, so the field's store decides when the right side is
    // evaluated.
    static_cast<TFieldExpr*>(Left.get())->StoreValueOf(exec, Right.get());
}

// The field's own store without the virtual call where it needs only the
// two cells (TFieldVarExpr::StoreFromFrameVar's steps, from the addresses
// kept here so that neither side's node is read).
void TAssignExpr::StoreObjectField(TzodExecution* exec) {
    TStackMixIn& st = exec->Stack;
    Variant* cell = FramePathCell(st, FLeftAddr, FRightOffset);
    // A cell without a reference can be overwritten at once. One with a reference must first give
    // it up through ClearSharedObject; if that declines, or the holder gives no cell, the left
    // node does the whole store.
    if (!cell || (cell->HoldsReference() && !cell->ClearSharedObject())) {
        Left->AssignExpr(exec, Right.get());
        return;
    }
    cell->AssignObject(st.FrameCell(FRightAddr));
}

// e := e.Next and the like: the reference is copied from its cell; a nil or
// destroyed holder, or another kind of object, goes the node's way (and
// raises there).
void TAssignExpr::StoreObjectVarFromPath(TzodExecution* exec) {
    TStackMixIn& st = exec->Stack;
    if (const Variant* source = FramePathCell(st, FRightAddr, FRightOffset)) {
        Variant& target = st.FrameCell(FLeftAddr);
        // Must come before the clearing below: for x := x both addresses are the same cell, and
        // clearing the target would lose the value about to be copied.
        if (source == &target) return;
        // An old object that other holders keep goes inline and runs
        // nothing, so the source (perhaps a field of it) stays put.
        if (!target.HoldsReference() || target.ClearSharedObject()) {
            target.AssignObjectCounted(*source);
            return;
        }
        // Copied, then moved in: the old value goes once the new one is in.
        Variant v(*source);
        st.FrameCell(FLeftAddr) = std::move(v);
        return;
    }
    // The target cell is looked up only after the evaluation, so no reference into the stack is
    // held while the right side runs.
    Variant v;
    Right->EvalAsVariant(exec, v);
    st.FrameCell(FLeftAddr) = std::move(v);
}

void TAssignExpr::TypeCheckAssign(TzodProgram* prog, TzodExecution* exec) {
    if (!Left) return;
    // The literal has to know the target's element type before the conversion below looks at its
    // type.
    if (Right && Right->IsExactly<TArrayConstantExpr>())
        static_cast<TArrayConstantExpr*>(Right.get())->Prepare(prog, ElementTypeOf(Left->Typ()));
    // Right may be a different node afterwards, so a pointer taken from it earlier, or an
    // assumption about its class, must be renewed.
    Right = TConvExpr::ConvertToType(prog, FScriptPos, exec, cCannotAssign, std::move(Right), Left->Typ());
}

// Returns the first rewrite that fits, or this node. The order counts: i := i + n on an integer
// variable becomes TIncIntVarExpr in step 2, before step 3 could turn it into the more general
// TPlusAssignIntExpr. Replacements share Left with this node.
RefPtr<TProgramExpr> TAssignExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (!Left || !Right) return Self(this);
    TTypeSymbol* leftType = Left->Typ();
    TTypeSymbol* rightType = Right->Typ();

    // 1. A constant right side is evaluated once, now.
    if (Right->IsConstant()) {
        // The choice below goes by the type of the constant alone, so a Variant target keeps the
        // general node.
        if (!leftType || !rightType || leftType->IsOfType(prog->TypVariant)) return Self(this);
        try {
            if (rightType->IsOfType(prog->TypInteger))
                return MakeRef<TAssignConstToIntegerVarExpr>(prog, FScriptPos, exec, Left, Right->EvalAsInteger(exec));
            if (rightType->IsOfType(prog->TypFloat))
                return MakeRef<TAssignConstToFloatVarExpr>(prog, FScriptPos, exec, Left, Right->EvalAsFloat(exec));
            if (rightType->IsOfType(prog->TypBoolean))
                return MakeRef<TAssignConstToBoolVarExpr>(prog, FScriptPos, exec, Left, Right->EvalAsBoolean(exec));
            if (rightType->IsOfType(prog->TypString))
                return MakeRef<TAssignConstToStringVarExpr>(prog, FScriptPos, exec, Left,
                                                            Right->EvalAsStringValue(exec));
        } catch (const Exception& e) {
            // A constant that cannot be evaluated; the program never runs.
            prog->CompileMsgs->AddError(FScriptPos, e.Message());
            return Self(this);
        }
        // Only class and class-of targets have a nil node of their own; nil assigned to another
        // type stays with the general store.
        if (zod::Is<TNilSymbol>(rightType)) {
            TTypeSymbol* t = leftType->UnAliasedType();
            if (t->IsExactly<TClassSymbol>()) return MakeRef<TAssignNilToVarExpr>(prog, FScriptPos, exec, Left);
            if (t->IsExactly<TClassOfSymbol>())
                return MakeRef<TAssignNilClassToVarExpr>(prog, FScriptPos, exec, Left);
        }
        return Self(this);
    }

    // 2. In place on a plain variable.
    if (zod::Is<TVarExpr>(Left.get())) {
        if (Left->IsExactly<TIntVarExpr>() && (Right->IsExactly<TAddIntExpr>() || Right->IsExactly<TSubIntExpr>())) {
            auto* op = static_cast<TBinaryOpExpr*>(Right.get());
            // Only the left operand is compared: i := i - 3 becomes a decrement by 3, while i := 3
            // + i does not match here.
            if (Left->SameDataExpr(op->Left.get())) {
                if (Right->IsExactly<TAddIntExpr>())
                    return MakeRef<TIncIntVarExpr>(prog, FScriptPos, exec, Left, op->Right);
                return MakeRef<TDecIntVarExpr>(prog, FScriptPos, exec, Left, op->Right);
            }
        }
        // Appended in place, the variable is read after the text: only when
        // the text cannot change it.
        if (Left->IsExactly<TStrVarExpr>() && Right->IsExactly<TAddStrExpr>()) {
            // s := s + a + b is the tree (s + a) + b, so walking down the left operands collects
            // "+ b", then "+ a", and ends at s. A chain longer than cMaxParts leaves e on another
            // addition, fails the variable test below and is not rewritten.
            std::vector<TBinaryOpExpr*> ops; // outermost first
            TTypedExpr* e = Right.get();
            bool writes = false;
            while (e && e->IsExactly<TAddStrExpr>() && ops.size() < TAppendPartsVarExpr::cMaxParts) {
                auto* op = static_cast<TBinaryOpExpr*>(e);
                ops.push_back(op);
                auto* var = static_cast<TVarExpr*>(Left.get());
                // One doubtful part is enough to rule the rewrite out. A part passes if it writes
                // no variable at all, or if the target is a local that the part cannot reach.
                writes = writes ||
                         (!WritesNoVariable(op->Right.get()) && !LocalUntouchedBy(prog, var->DataSym, op->Right.get()));
                e = op->Left.get();
            }
            if (!writes && zod::Is<TVarExpr>(e) && e->ReferencesVariable(static_cast<TVarExpr*>(Left.get())->DataSym)) {
                if (ops.size() > 1) {
                    // Back to source order, a before b, which is the order of evaluation and of
                    // appending.
                    std::reverse(ops.begin(), ops.end());
                    return MakeRef<TAppendPartsVarExpr>(prog, FScriptPos, exec, Left, Right, ops);
                }
                if (zod::Is<TConstStringExpr>(ops[0]->Right.get()))
                    return MakeRef<TAppendConstStringVarExpr>(prog, FScriptPos, exec, Left, ops[0]->Right);
                return MakeRef<TAppendStringVarExpr>(prog, FScriptPos, exec, Left, ops[0]->Right);
            }
        }
    }

    // 3. x := x op y becomes the compound assignment.
    if (auto* op = As<TBinaryOpExpr>(Right.get()); op && Left->SameDataExpr(op->Left.get())) {
        RefPtr<TTypedExpr> operand = op->Right;
        if (op->IsExactly<TAddIntExpr>()) return MakeRef<TPlusAssignIntExpr>(prog, FScriptPos, exec, Left, operand);
        if (op->IsExactly<TSubIntExpr>()) return MakeRef<TMinusAssignIntExpr>(prog, FScriptPos, exec, Left, operand);
        if (op->IsExactly<TMultIntExpr>()) return MakeRef<TMultAssignIntExpr>(prog, FScriptPos, exec, Left, operand);
        if (op->IsExactly<TAddFloatExpr>())
            return MakeRef<TPlusAssignFloatExpr>(prog, FScriptPos, exec, Left, operand);
        if (op->IsExactly<TSubFloatExpr>())
            return MakeRef<TMinusAssignFloatExpr>(prog, FScriptPos, exec, Left, operand);
        if (op->IsExactly<TMultFloatExpr>())
            return MakeRef<TMultAssignFloatExpr>(prog, FScriptPos, exec, Left, operand);
        if (op->IsExactly<TDivideExpr>()) return MakeRef<TDivideAssignExpr>(prog, FScriptPos, exec, Left, operand);
    }
    return Self(this);
}

// ---------------------------------------------------------------------------

void TAssignClassOfExpr::EvalNoResult(TzodExecution* exec) {
    Variant v;
    Right->EvalAsVariant(exec, v);
    // An ordinal value is already a class reference and is stored as it is. An object stands for
    // its own class, and whatever is no script object, a nil reference included, stores 0.
    if (v.IsOrdinal()) {
        Left->AssignValue(exec, v);
        return;
    }
    IScriptObj* obj = v.IsInterface() ? InterfaceCast<IScriptObj>(v.AsInterfaceUnchecked()) : nullptr;
    Left->AssignValueAsInteger(exec, obj ? ClassSymbolToRef(obj->ClassSym()) : 0);
}

TAssignFuncExpr::TAssignFuncExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                 RefPtr<TDataExpr> left, RefPtr<TFuncExprBase> right)
    : TAssignExpr(TNoTypeCheck{}, pos, std::move(left), std::move(right)) {
    // The base is built without its check, because the right side names a function to point to and
    // is matched by signature, not converted to the left type.
    TAssignFuncExpr::TypeCheckAssign(prog, exec);
}

void TAssignFuncExpr::TypeCheckAssign(TzodProgram* prog, TzodExecution*) {
    // A missing left side or type leaves func null, so it ends in the same error as an
    // incompatible signature.
    auto* func = TSymbol::SafeAsFuncSymbol(Left ? TTypeSymbol::SafeUnAliasedType(Left->Typ()) : nullptr);
    if (!func || !FuncExpr() || !func->IsCompatible(FuncExpr()->FuncSym))
        prog->CompileMsgs->AddError(FScriptPos, u"Incompatible operands");
}

void TAssignFuncExpr::EvalNoResult(TzodExecution* exec) {
    // Each run makes a new pointer object; the variant below carries it to the target as an
    // interface.
    auto pointer = MakeRef<TFuncPointer>(exec, FuncExpr());
    Variant v;
    v.SetInterface(static_cast<IFuncPointer*>(pointer.get()));
    Left->AssignValue(exec, v);
}

// Size reads the member Left, not the parameter left, which has already been moved into the base.
// It is 0 when the left side or its type is missing.
TAssignDataExpr::TAssignDataExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                 RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right)
    : TAssignExpr(prog, pos, exec, std::move(left), std::move(right)),
      Size(Left && Left->Typ() ? Left->Typ()->Size : 0) {}

void TAssignDataExpr::EvalNoResult(TzodExecution* exec) {
    ZOD_ASSERT(zod::Is<TDataExpr>(Right.get()));
    Left->AssignDataExpr(exec, static_cast<TDataExpr*>(Right.get()));
}

TAssignArrayConstantExpr::TAssignArrayConstantExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                                   RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right)
    : TAssignDataExpr(TNoTypeCheck{}, pos, std::move(left), std::move(right)) {
    ZOD_ASSERT(zod::Is<TArrayConstantExpr>(Right.get()));
    TAssignArrayConstantExpr::TypeCheckAssign(prog, exec);
}

// Integer literals for Float elements are converted inside the literal, so [1, 2] fits an array of
// Float. Otherwise a dynamic array compares element types only, and other targets take the base
// conversion, which may leave Right no longer a literal; EvalNoResult allows for that.
void TAssignArrayConstantExpr::TypeCheckAssign(TzodProgram* prog, TzodExecution* exec) {
    auto* constant = As<TArrayConstantExpr>(Right.get());
    if (!Left || !constant) return;
    TTypeSymbol* rightElem = constant->ElementType();
    TTypeSymbol* leftElem = ElementTypeOf(Left->Typ());
    bool integerToFloat = leftElem && rightElem && leftElem->IsOfType(prog->TypFloat) &&
                          rightElem->IsOfType(prog->TypInteger);
    if (zod::Is<TDynamicArraySymbol>(TTypeSymbol::SafeUnAliasedType(Left->Typ()))) {
        if (integerToFloat) constant->ElementsToFloat(prog);
        else if (!leftElem || !(leftElem->IsOfType(rightElem) || leftElem->IsOfType(prog->TypVariant)))
            prog->CompileMsgs->AddErrorFmt(FScriptPos, cCannotAssign,
                                           {TSymbol::SafeGetCaption(constant->Typ()),
                                            TSymbol::SafeGetCaption(Left->Typ())});
    } else if (integerToFloat) {
        constant->ElementsToFloat(prog);
    } else {
        TAssignExpr::TypeCheckAssign(prog, exec);
    }
}

void TAssignArrayConstantExpr::EvalNoResult(TzodExecution* exec) {
    auto* constant = As<TArrayConstantExpr>(Right.get());
    if (!constant) {
        // The type check converted the literal (to a set, for one).
        if (zod::Is<TDataExpr>(Right.get())) Left->AssignDataExpr(exec, static_cast<TDataExpr*>(Right.get()));
        else Left->AssignExpr(exec, Right.get());
        return;
    }
    TData data;
    // The whole literal is evaluated before the target is touched, so elements that read the
    // target still see its old contents.
    constant->EvalAsTData(exec, data);
    auto* dynType = As<TDynamicArraySymbol>(TTypeSymbol::SafeUnAliasedType(Left->Typ()));
    if (!dynType) {
        auto cells = MakeRef<TSharedData>(std::move(data));
        auto ctx = MakeRef<TDataContext>(std::move(cells), 0);
        Left->AssignData(exec, ctx.get());
        return;
    }
    // An existing array object is kept and gets new contents; only a nil target has a new object
    // created and assigned.
    RefPtr<IScriptDynArray> array;
    Left->EvalAsScriptDynArray(exec, array);
    if (array) {
        // The array object is shared by every holder: they all see the new
        // contents.
        array->DataRef() = std::move(data);
        return;
    }
    // The factory is a hook that may be unset, so it is tested before it is called.
    auto newDynArray = ScriptObjectModel().NewDynArray;
    if (!newDynArray) RaiseNodeError(exec, u"Dynamic arrays are not available");
    array = newDynArray(dynType, std::move(data));
    Left->AssignValueAsScriptDynArray(exec, array.get());
}

TAssignConstDataToVarExpr::TAssignConstDataToVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                                     RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right)
    : TAssignDataExpr(prog, pos, exec, std::move(left), std::move(right)) {
    // Tested after the base's check, which may have replaced Right; EvalNoResult casts it without
    // looking again.
    ZOD_ASSERT(zod::Is<TVarExpr>(Left.get()) && zod::Is<TConstExpr>(Right.get()));
}

void TAssignConstDataToVarExpr::EvalNoResult(TzodExecution* exec) {
    RefPtr<IDataContext> data = static_cast<TConstExpr*>(Right.get())->GetDataPtr(exec);
    Left->AssignData(exec, data.get());
}

// ---------------------------------------------------------------------------

TOpAssignExpr::TOpAssignExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                             RefPtr<TTypedExpr> right)
    : TAssignExpr(prog, pos, exec, std::move(left), std::move(right)), FPlaceOnce(!FindsSamePlaceAgain(Left.get())) {}

RefPtr<TProgramExpr> TOpAssignExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsExactly<TPlusAssignIntExpr>() && zod::Is<TIntVarExpr>(Left.get()))
        return MakeRef<TIncIntVarExpr>(prog, FScriptPos, exec, Left, Right);
    if (IsExactly<TMinusAssignIntExpr>() && zod::Is<TIntVarExpr>(Left.get()))
        return MakeRef<TDecIntVarExpr>(prog, FScriptPos, exec, Left, Right);
    // Appending reads the variable after the text. If s is 'a' and the right side sets s to 'x'
    // and returns 'b', the compound form gives 'ab' but an append would give 'xb', hence the test
    // for writes.
    if (IsExactly<TPlusAssignStrExpr>() && zod::Is<TStrVarExpr>(Left.get()) && WritesNoVariable(Right.get()))
        return MakeRef<TAppendStringVarExpr>(prog, FScriptPos, exec, Left, Right);
    return Self(this);
}

void TPlusAssignExpr::EvalNoResult(TzodExecution* exec) {
    if (FindsPlaceOnce())
        return UpdateVariantOnce(exec, [](const Variant& a, const Variant& b) { return VarAdd(a, b); });
    // The old value is taken before the right side runs: with x = 1, a right side that sets x to
    // 10 and returns 2 still stores 3.
    Variant a, b;
    Left->EvalAsVariant(exec, a);
    Right->EvalAsVariant(exec, b);
    Left->AssignValue(exec, VarAdd(a, b));
}

void TMinusAssignExpr::EvalNoResult(TzodExecution* exec) {
    if (FindsPlaceOnce())
        return UpdateVariantOnce(exec, [](const Variant& a, const Variant& b) { return VarSub(a, b); });
    // Operand order matters here: a is the old value, so 7 -= 2 stores 5.
    Variant a, b;
    Left->EvalAsVariant(exec, a);
    Right->EvalAsVariant(exec, b);
    Left->AssignValue(exec, VarSub(a, b));
}

void TMultAssignExpr::EvalNoResult(TzodExecution* exec) {
    if (FindsPlaceOnce())
        return UpdateVariantOnce(exec, [](const Variant& a, const Variant& b) { return VarMul(a, b); });
    Variant a, b;
    Left->EvalAsVariant(exec, a);
    Right->EvalAsVariant(exec, b);
    Left->AssignValue(exec, VarMul(a, b));
}

void TDivideAssignExpr::EvalNoResult(TzodExecution* exec) {
    // Update was classified from both sides beforehand; the operator gets the old value first, and
    // both values are doubles.
    Update.Run(exec, Left.get(), Right.get(), [](double a, double b) { return a / b; });
}

// Chooses once how the cell will be reached. Targets that must be located only once are sorted out
// first, since the later kinds rely on finding the same cell again. With a side missing, the
// members stay as initialized.
TFloatCellUpdate::TFloatCellUpdate(TDataExpr* left, TTypedExpr* right) {
    if (!left || !right) return;
    if (right->IsExactly<TMultFloatExpr>()) Product = static_cast<TMultFloatExpr*>(right);
    if (!FindsSamePlaceAgain(left)) {
        Kind = kPlace;
        return;
    }
    if (left->IsFloatFrameVar(Addr)) {
        Kind = kFrameVar;
        return;
    }
    // Their reads and stores are ToDouble and SetDouble on that cell; with
    // both sides free of effects the cell stays where it is meanwhile.
    bool elementOrMember = left->IsExactly<TRecordExpr>() || left->IsExactly<TRecordVarExpr>() ||
                           left->IsExactly<TStaticArrayExpr>();
    // Size 1 ensures a single cell. A member with an element path is narrowed further to kElement;
    // without one it stays kCells.
    if (elementOrMember && left->HasCellsInPlace() && left->Typ() && left->Typ()->Size == 1 &&
        IsSideEffectFree(left) && IsSideEffectFree(right)) {
        Kind = kCells;
        if (auto* member = As<TRecordExpr>(left); member && member->ElementPath()) {
            Kind = kElement;
            Path = member->ElementPath();
        }
    }
}

void TPlusAssignStrExpr::EvalNoResult(TzodExecution* exec) {
    UnicodeString a, b;
    if (FindsPlaceOnce()) {
        RefPtr<IDataContext> place = Left->GetDataPtr(exec);
        place->ReadStringInto(0, a);
        Right->EvalAsString(exec, b);
        // Widened to 64 bits before adding: two lengths of 1,500,000,000 make 3,000,000,000, which
        // a 32-bit sum could not hold. The check precedes the concatenation, so a failure leaves
        // the target unchanged.
        CheckConcatLength(exec, int64_t(a.length()) + b.length());
        a += b;
        // The right side may have changed what the target consists of. If the place found earlier
        // no longer counts, the left node looks it up again for the store.
        if (StillHolds(place.get())) place->SetAsString(0, a);
        else Left->AssignValueAsString(exec, a);
        return;
    }
    Left->EvalAsString(exec, a);
    Right->EvalAsString(exec, b);
    CheckConcatLength(exec, int64_t(a.length()) + b.length());
    a += b;
    Left->AssignValueAsString(exec, a);
}

TAppendPartsVarExpr::TAppendPartsVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                         RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right,
                                         const std::vector<TBinaryOpExpr*>& ops)
    : TAssignExpr(prog, pos, exec, std::move(left), std::move(right)), Count(ops.size()) {
    ZOD_ASSERT(Count >= 2 && Count <= cMaxParts);
    // These are bare pointers into the tree of the original right side. Passing that tree to the
    // base keeps them alive as long as this node.
    for (size_t k = 0; k < Count; ++k) Ops[k] = ops[k];
}

void TAppendPartsVarExpr::EvalNoResult(TzodExecution* exec) {
    auto* var = static_cast<TStrVarExpr*>(Left.get());
    // The cell may hold something other than a string; the length of its text form is then
    // counted.
    const Variant& c = var->Cell(exec);
    int64_t length = c.IsString() ? c.AsStringUnchecked().length() : c.ToString().length();
    UnicodeString parts[cMaxParts];
    // Parts are all evaluated before the first append, so s := s + 'x' + s with s = 'ab' gives
    // 'abxab'. The running length goes 2, 3, 5 and is checked at each operator, so an excess is
    // reported before the variable changes.
    for (size_t k = 0; k < Count; ++k) {
        Ops[k]->Right->EvalAsString(exec, parts[k]);
        length += parts[k].length();
        Ops[k]->CheckConcatLength(exec, length);
    }
    for (size_t k = 0; k < Count; ++k) var->Append(exec, parts[k], this);
}

void TAppendStringVarExpr::EvalNoResult(TzodExecution* exec) {
    UnicodeString s;
    // The text is complete before Append touches the variable, so a right side that reads the
    // variable sees its old value.
    Right->EvalAsString(exec, s);
    static_cast<TStrVarExpr*>(Left.get())->Append(exec, s, this);
}

TAppendConstStringVarExpr::TAppendConstStringVarExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec,
                                                     RefPtr<TDataExpr> left, RefPtr<TTypedExpr> right)
    : TAssignExpr(prog, pos, exec, std::move(left), std::move(right)) {
    // The type check has already run and could have wrapped the literal, so its class is confirmed
    // before the text is taken from it.
    ZOD_ASSERT(zod::Is<TConstStringExpr>(Right.get()));
    AppendString = static_cast<TConstStringExpr*>(Right.get())->Value;
}

} // namespace zod
