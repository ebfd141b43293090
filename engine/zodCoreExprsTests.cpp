/*
 * Evaluates tests and ordinal conversions in an expression tree: comparing references, class and
 * interface checks, text and list membership, Assigned, Ord and enumeration names. A node pulls
 * its operands through their Eval methods on the given execution and reduces them to a boolean,
 * integer or string. The helpers at the top decide whether an object operand is held by a counted
 * reference or only borrowed for the moment of the test. The substring and list tests can also
 * replace themselves in Optimize with narrower nodes. They move their operands out when they do
 * so, so the caller must go on with the returned node.
 */
#include "zodCoreExprsTests.h"

#include <cmath>
#include <utility>

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodCoreExprsArrays.h"
#include "zodMethodExprs.h"
#include "zodScriptObjects.h"
#include "zodUtils.h"

namespace zod {

namespace {

// Returns an owning reference, which keeps the object alive while another operand is evaluated.
RefPtr<IScriptObj> ObjOf(TzodExecution* exec, TTypedExpr* e) {
    RefPtr<IScriptObj> obj;
    e->EvalAsScriptObj(exec, obj);
    return obj;
}

// The object behind a reference.
IInterface* RefOf(TzodExecution* exec, TTypedExpr* e, RefPtr<IScriptObj>& holder) {
    holder = ObjOf(exec, e);
    return holder.get();
}

// The same, borrowed from the cell when e reads a variable or an object
// field of an object held in one: valid only until script code runs, so only
// for the operand read last (or before a constant).
IInterface* PeekRefOf(TzodExecution* exec, TTypedExpr* e, RefPtr<IScriptObj>& holder) {
    return PeekScriptObj(exec, e, holder);
}

// Both operands, the first borrowed too when the second is a constant. A nil
// constant is not evaluated.
std::pair<IInterface*, IInterface*> RefsOf(TzodExecution* exec, TTypedExpr* left, TTypedExpr* right,
                                           RefPtr<IScriptObj>& a, RefPtr<IScriptObj>& b) {
    // With nil on the right nothing runs after the left read, so borrowing the left pointer is
    // enough.
    if (right->IsExactly<TConstNilExpr>()) return {PeekRefOf(exec, left, a), nullptr};
    // A right operand that is not constant may run script code that releases the left object, so
    // the left one is then held through a. The left is read in its own statement to keep
    // left-to-right order.
    IInterface* l = right->IsConstant() ? PeekRefOf(exec, left, a) : RefOf(exec, left, a);
    return {l, PeekRefOf(exec, right, b)};
}

// The integer value of an interface operand is the address of its symbol. Zero becomes null, which
// both callers test for.
TInterfaceSymbol* InterfaceOfRef(int64_t ref) { return reinterpret_cast<TInterfaceSymbol*>(static_cast<intptr_t>(ref)); }

} // namespace

// ---------------------------------------------------------------------------

bool TObjCmpEqualExpr::EvalAsBoolean(TzodExecution* exec) {
    // The holders live until the end of the method because the raw pointers in l and r may depend
    // on them.
    RefPtr<IScriptObj> a, b;
    auto [l, r] = RefsOf(exec, Left.get(), Right.get(), a, b);
    return l == r;
}

// Two nil operands are not different, so the result is then false.
bool TObjCmpNotEqualExpr::EvalAsBoolean(TzodExecution* exec) {
    RefPtr<IScriptObj> a, b;
    auto [l, r] = RefsOf(exec, Left.get(), Right.get(), a, b);
    return l != r;
}

namespace {
// What an interface value refers to: the instance behind a script
// interface (two views of one object are the same reference), else the
// value itself.
const void* ReferenceOf(const Variant& v) {
    // A value that is no interface and an interface that is null both count as nil.
    IInterface* p = v.IsInterface() ? v.AsInterfaceUnchecked() : nullptr;
    if (!p) return nullptr;
    // The script interface is tried first, so that a view of an object yields the object and not
    // the view.
    if (auto* intf = InterfaceCast<IScriptObjInterface>(p)) return intf->GetInstance();
    if (auto* obj = InterfaceCast<IScriptObj>(p)) return obj;
    return p;
}
} // namespace

// Two operands that ReferenceOf reduces to null compare equal, whatever kinds of value they held.
bool TIntfCmpExpr::EvalAsBoolean(TzodExecution* exec) {
    Variant a, b;
    Left->EvalAsVariant(exec, a);
    Right->EvalAsVariant(exec, b);
    return ReferenceOf(a) == ReferenceOf(b);
}

bool TIsOpExpr::EvalAsBoolean(TzodExecution* exec) {
    RefPtr<IScriptObj> obj = ObjOf(exec, Left.get());
    if (!obj) return false;
    // The class comes from the static type of the right operand, with aliases removed first so
    // that an aliased class reference type is recognised too.
    auto* meta = As<TClassOfSymbol>(TTypeSymbol::SafeUnAliasedType(Right->Typ()));
    TClassSymbol* target = meta ? meta->TypClassSymbol() : nullptr;
    // The target is asked about the object's class. Exchanging the two would ask the opposite
    // question.
    return target && target->IsCompatible(obj->ClassSym());
}

bool TImplementsIntfOpExpr::EvalAsBoolean(TzodExecution* exec) {
    RefPtr<IScriptObj> obj = ObjOf(exec, Left.get());
    // A nil object ends the test before the right operand is evaluated, so side effects of that
    // operand do not happen then.
    if (!obj) return false;
    TInterfaceSymbol* intf = InterfaceOfRef(Right->EvalAsInteger(exec));
    TClassSymbol* cls = obj->ClassSym();
    return intf && cls && cls->ImplementsInterface(intf);
}

bool TClassImplementsIntfOpExpr::EvalAsBoolean(TzodExecution* exec) {
    TClassSymbol* cls = ClassSymbolOfRef(Left->EvalAsInteger(exec));
    // As with a nil object above, a null class skips the evaluation of the right operand.
    if (!cls) return false;
    TInterfaceSymbol* intf = InterfaceOfRef(Right->EvalAsInteger(exec));
    return intf && cls->ImplementsInterface(intf);
}

// ---------------------------------------------------------------------------

bool TStringInStringExpr::EvalAsBoolean(TzodExecution* exec) {
    UnicodeString part, text;
    Left->EvalAsString(exec, part);
    Right->EvalAsString(exec, text);
    // The operands are evaluated left to right, but StrContains takes the text to search first and
    // the part second.
    return StrContains(text, part);
}

RefPtr<TProgramExpr> TStringInStringExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    // Only a string variable paired with a string constant gets a special node; other shapes go to
    // the inherited Optimize. The type checks here are what make the static_casts in the two
    // special nodes valid.
    if (Left && Right && !IsConstant()) {
        if (zod::Is<TStrVarExpr>(Left.get()) && zod::Is<TConstStringExpr>(Right.get()))
            return MakeRef<TVarStringInConstStringExpr>(prog, ScriptPos(), std::move(Left), std::move(Right));
        if (zod::Is<TConstStringExpr>(Left.get()) && zod::Is<TStrVarExpr>(Right.get()))
            return MakeRef<TConstStringInVarStringExpr>(prog, ScriptPos(), std::move(Left), std::move(Right));
    }
    return TBooleanBinOpExpr::Optimize(prog, exec);
}

bool TVarStringInConstStringExpr::EvalAsBoolean(TzodExecution* exec) {
    // Both strings are reached by reference, so the usual case copies neither of them.
    const Variant& cell = static_cast<TStrVarExpr*>(Left.get())->Cell(exec);
    const UnicodeString& text = static_cast<TConstStringExpr*>(Right.get())->Value;
    if (cell.IsString()) return StrContains(text, cell.AsStringUnchecked());
    // The cell of a string variable can hold another kind of value, which is converted to text for
    // this search without changing the cell.
    return StrContains(text, cell.ToString());
}

bool TConstStringInVarStringExpr::EvalAsBoolean(TzodExecution* exec) {
    const UnicodeString& part = static_cast<TConstStringExpr*>(Left.get())->Value;
    const Variant& cell = static_cast<TStrVarExpr*>(Right.get())->Cell(exec);
    // Mirror case of the node above: here the cell is the text searched and the constant is the
    // part.
    if (cell.IsString()) return StrContains(cell.AsStringUnchecked(), part);
    return StrContains(cell.ToString(), part);
}

// ---------------------------------------------------------------------------

bool TAssignedInstanceExpr::EvalAsBoolean(TzodExecution* exec) {
    RefPtr<IScriptObj> holder;
    // Borrowing is sufficient because the pointer is only compared with null and no script code
    // runs in between.
    return PeekRefOf(exec, Expr.get(), holder) != nullptr;
}

bool TAssignedInterfaceExpr::EvalAsBoolean(TzodExecution* exec) {
    RefPtr<IScriptObjInterface> intf;
    Expr->EvalAsScriptObjInterface(exec, intf);
    return intf != nullptr;
}

bool TAssignedFuncPtrExpr::EvalAsBoolean(TzodExecution* exec) {
    Variant v;
    Expr->EvalAsVariant(exec, v);
    // A Variant that holds anything but a non-null interface counts as unassigned.
    return v.IsInterface() && v.AsInterfaceUnchecked() != nullptr;
}

// ---------------------------------------------------------------------------

namespace {
// Nearest integer, halves to the even neighbour; false when the value has
// no 64-bit integer.
bool RoundHalfEven(double d, int64_t& out) {
    if (!std::isfinite(d)) return false;
    // 2.5 gives 2 and 3.5 gives 4.
    double r = std::nearbyint(d); // the default rounding mode rounds halves to even
    // The upper bound is exclusive: the lowest 64-bit integer is exactly representable as a
    // double, while the first double past the highest one is 2 to the power 63. Casting a value
    // outside the range would be undefined.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
    out = static_cast<int64_t>(r);
    return true;
}
} // namespace

int64_t TOrdExpr::EvalAsInteger(TzodExecution* exec) {
    Variant v;
    Expr->EvalAsVariant(exec, v);
    int64_t r = 0;
    switch (v.VarType()) {
    case varSmallint:
    case varInteger:
    case varInt64:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varUInt64:
        return v.ToInt64();
    case varSingle:
    case varDouble:
    case varCurrency:
        // Infinity, NaN and values too large for 64 bits leave the switch and end in the error
        // below.
        if (RoundHalfEven(v.ToDouble(), r)) return r;
        break;
    case varOleStr:
    case varUString: {
        UnicodeString s = v.ToString();
        // Takes one UTF-16 unit, so a surrogate pair gives its first half here, unlike in
        // TOrdStrExpr. An empty string gives 0.
        return s.empty() ? 0 : int64_t(s[0]);
    }
    case varBoolean:
        return v.AsBooleanUnchecked() ? 1 : 0;
    default:
        break;
    }
    // No return follows, so this call has to leave by an exception.
    RaiseNodeError(exec, u"Ordinal expected");
}

int64_t TOrdStrExpr::EvalAsInteger(TzodExecution* exec) {
    // Ord(s[i]): one character, never a surrogate pair.
    if (Expr->IsExactly<TStringArrayOpExpr>()) return static_cast<TStringArrayOpExpr*>(Expr.get())->EvalAsChar(exec);
    UnicodeString s;
    Expr->EvalAsString(exec, s);
    if (s.empty()) return 0;
    int64_t c = s[0];
    // A high surrogate followed by a low one is combined into one code point. For D83D DE00 this
    // is 55357 * 1024 + 56832 - 56613888 = 128512, which is U+1F600. A surrogate without its
    // partner is returned as it is.
    if (c >= 0xD800 && c <= 0xDBFF && s.length() > 1) {
        int64_t low = s[1];
        if (low >= 0xDC00 && low <= 0xDFFF) return c * 1024 + low - 56613888;
    }
    return c;
}

// ---------------------------------------------------------------------------

TEnumerationElementNameExpr::TEnumerationElementNameExpr(TzodProgram* prog, const TScriptPos& pos,
                                                         RefPtr<TTypedExpr> expr)
    : TUnaryOpStringExpr(prog, pos, std::move(expr)) {
    // The evaluation methods use Enumeration() without a null test and rely on this condition.
    ZOD_ASSERT(Enumeration() && "name of a value that is not of an enumeration");
}

TEnumerationSymbol* TEnumerationElementNameExpr::Enumeration() const {
    return Expr ? As<TEnumerationSymbol>(TTypeSymbol::SafeUnAliasedType(Expr->Typ())) : nullptr;
}

void TEnumerationElementNameExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    // A number that belongs to no element gives a question mark instead of an error.
    TElementSymbol* e = Enumeration()->ElementByValue(Expr->EvalAsInteger(exec));
    result = e ? e->Name : UnicodeString(u"?");
}

void TEnumerationElementQualifiedNameExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    TEnumerationSymbol* enumeration = Enumeration();
    TElementSymbol* e = enumeration->ElementByValue(Expr->EvalAsInteger(exec));
    // An unknown value still names its type, as in TColor.? for an enumeration called TColor.
    result = e ? e->QualifiedName() : enumeration->Name + u".?";
}

} // namespace zod

namespace zod {

// ---------------------------------------------------------------------------
// Membership

TInOpExpr::TInOpExpr(TzodProgram* prog, RefPtr<TTypedExpr> left)
    : TTypedExpr(prog ? prog->TypBoolean : nullptr), Left(std::move(left)) {}

// Left is evaluated once, then the conditions are tried in the order they were added. The first
// match ends the search, so later conditions are not evaluated, and an empty list gives false.
bool TInOpExpr::EvalAsBoolean(TzodExecution* exec) {
    Variant v;
    Left->EvalAsVariant(exec, v);
    for (const RefPtr<TCaseCondition>& c : CaseConditions)
        if (c->IsTrue(exec, v)) return true;
    return false;
}

// Presents Left and the operands of the conditions as one flat list. With conditions of 1 and 2
// operands, index 2 becomes 1 after Left, then 0 after the first condition, and so selects the
// first operand of the second. The numbering must agree with GetSubExprCount, or tree walks would
// miss operands.
TExprBase* TInOpExpr::GetSubExpr(int32_t i) {
    if (i == 0) return Left.get();
    --i;
    for (const RefPtr<TCaseCondition>& c : CaseConditions) {
        int32_t n = c->GetSubExprCount();
        if (i < n) return c->GetSubExpr(i);
        i -= n;
    }
    return nullptr;
}

int32_t TInOpExpr::GetSubExprCount() {
    int32_t n = 1;
    for (const RefPtr<TCaseCondition>& c : CaseConditions) n += c->GetSubExprCount();
    return n;
}

// A constant Left with an empty list counts as constant, and Optimize folds it to false.
bool TInOpExpr::IsConstant() {
    if (!Left || !Left->IsConstant()) return false;
    for (const RefPtr<TCaseCondition>& c : CaseConditions)
        if (!c->IsConstant()) return false;
    return true;
}

namespace {
bool AllConditionsConstant(const TCaseConditions& conditions) {
    for (const RefPtr<TCaseCondition>& c : conditions)
        if (!c->IsConstant()) return false;
    return true;
}
} // namespace

RefPtr<TProgramExpr> TInOpExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    // Folding comes first, since the later steps move Left out of this node.
    if (IsConstant()) return TConstExpr::CreateBooleanValue(prog, EvalAsBoolean(exec));
    TTypeSymbol* lt = Left ? TTypeSymbol::SafeUnAliasedType(Left->Typ()) : nullptr;
    if (!lt) return RefPtr<TProgramExpr>::Share(this);
    // Both bounds must lie in 0 to 31 so that every value of the enumeration has its own bit in
    // the mask.
    if (auto* e = As<TEnumerationSymbol>(lt);
        e && AllConditionsConstant(CaseConditions) && e->LowBound >= 0 && e->HighBound <= 31) {
        uint32_t mask = 0;
        for (int64_t v = e->LowBound; v <= e->HighBound; ++v) {
            // The conditions themselves decide each bit, so ranges need no separate handling. For
            // values 0 to 4 and the conditions 1 and 3..4, bits 1, 3 and 4 are set and the mask is
            // 26.
            Variant value(v);
            for (const RefPtr<TCaseCondition>& c : CaseConditions) {
                if (c->IsTrue(exec, value)) {
                    mask |= uint32_t(1) << v;
                    break;
                }
            }
        }
        return MakeRef<TBitwiseInOpExpr>(prog, std::move(Left), mask);
    }
    RefPtr<TInOpExpr> typed;
    if (lt->IsOfType(prog->TypString) &&
        TCaseConditionsHelper::CanOptimizeToTyped(CaseConditions, TConstStringExpr::StaticClass()))
        typed = MakeRef<TStringInOpExpr>(prog, std::move(Left));
    else if (lt->IsOfType(prog->TypInteger) &&
             TCaseConditionsHelper::CanOptimizeToTyped(CaseConditions, TConstIntExpr::StaticClass()))
        typed = MakeRef<TIntegerInOpExpr>(prog, std::move(Left));
    // Left is moved only when a typed node was made, so this node is still complete when it
    // returns itself.
    if (!typed) return RefPtr<TProgramExpr>::Share(this);
    // The conditions go to the new node, and the clear makes sure that this one is left with an
    // empty list.
    typed->CaseConditions = std::move(CaseConditions);
    CaseConditions.clear();
    return typed;
}

// Reads Left as a string once and compares without a Variant. The conditions get no execution,
// which is why Optimize checks them before choosing this node.
bool TStringInOpExpr::EvalAsBoolean(TzodExecution* exec) {
    UnicodeString s;
    Left->EvalAsString(exec, s);
    for (const RefPtr<TCaseCondition>& c : CaseConditions)
        if (c->StringIsTrue(s)) return true;
    return false;
}

// Works like the string form, with one integer read of Left.
bool TIntegerInOpExpr::EvalAsBoolean(TzodExecution* exec) {
    int64_t v = Left->EvalAsInteger(exec);
    for (const RefPtr<TCaseCondition>& c : CaseConditions)
        if (c->IntegerIsTrue(v)) return true;
    return false;
}

TBitwiseInOpExpr::TBitwiseInOpExpr(TzodProgram* prog, RefPtr<TTypedExpr> expr, uint32_t mask)
    : TUnaryOpBoolExpr(prog, expr ? expr->GetScriptPos() : NullScriptPos, std::move(expr)), Mask(mask) {}

bool TBitwiseInOpExpr::EvalAsBoolean(TzodExecution* exec) {
    int64_t v = Expr->EvalAsInteger(exec);
    // The range is tested before the shift, which would be undefined for a negative count or one
    // above 31. With mask 26, value 3 selects bit 8 and is a member, value 2 selects bit 4 and is
    // not.
    return v >= 0 && v <= 31 && (Mask & (uint32_t(1) << v)) != 0;
}

} // namespace zod
