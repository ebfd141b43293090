/*
 * Evaluates variables, integer and string operators, assignments and statement blocks of a
 * script's expression tree. CreateTyped chooses a variable node by type, and the Optimize methods
 * later look at that exact node class to replace a general assignment with a specialised one.
 * Assignments read their operands through Left and Right and store through Left, while a block
 * runs its statements in order and watches the execution's status. Integer arithmetic wraps around
 * on overflow.
 */
#include "zodCoreExprs.h"

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodSysUtils.h"

namespace zod {

// The symbol must not be null, since its type and stack address are read here.
TVarExpr::TVarExpr(TzodProgram*, TDataSymbol* dataSym)
    : TDataExpr(dataSym->Typ), StackAddr(dataSym->StackAddress), DataSym(dataSym) {}

// Compares type symbols by identity, so an alias of Integer does not get TIntVarExpr. It falls to
// the single-cell or the general node, and the shortcuts in Optimize that ask for the exact class
// then do not apply.
RefPtr<TVarExpr> TVarExpr::CreateTyped(TzodProgram* prog, TDataSymbol* dataSym) {
    TTypeSymbol* t = dataSym->Typ;
    if (t == prog->TypInteger) return MakeRef<TIntVarExpr>(prog, dataSym);
    if (t == prog->TypFloat) return MakeRef<TFloatVarExpr>(prog, dataSym);
    if (t == prog->TypString) return MakeRef<TStrVarExpr>(prog, dataSym);
    if (t == prog->TypBoolean) return MakeRef<TBoolVarExpr>(prog, dataSym);
    if (zod::Is<TClassSymbol>(t) || zod::Is<TDynamicArraySymbol>(t)) return MakeRef<TObjectVarExpr>(prog, dataSym);
    if (t && t->Size == 1) return MakeRef<TBaseTypeVarExpr>(prog, dataSym);
    return MakeRef<TVarExpr>(prog, dataSym);
}

// The address is relative to the current frame: with BasePointer 100 and StackAddr 3 the context
// starts at cell 103. The same node therefore serves every call of a routine, recursive ones
// included.
RefPtr<IDataContext> TVarExpr::GetDataPtr(TzodExecution* exec) {
    return exec->Stack.ContextPool->Acquire(exec->Stack.Data, exec->Stack.BasePointer + StackAddr);
}

// The class is compared first, which makes the cast valid. Two nodes match when they refer to the
// same symbol, even if they are separate nodes.
bool TVarExpr::SameDataExpr(TTypedExpr* other) {
    return other && other->ClassType() == ClassType() && static_cast<TVarExpr*>(other)->DataSym == DataSym;
}

// A cell that already holds a string grows in place, without building a second string. Another
// kind of value is turned into text first and the cell becomes a string.
void TStrVarExpr::Append(TzodExecution* exec, const UnicodeString& text) {
    Variant& c = Cell(exec);
    if (c.IsString()) c.StringRef() += text;
    else c.SetString(c.ToString() + text);
}

// ---------------------------------------------------------------------------

int64_t TAddIntExpr::EvalAsInteger(TzodExecution* exec) {
    // Adds as unsigned because signed overflow is undefined in C++: INT64_MAX + 1 gives INT64_MIN.
    // The left operand is read in its own statement, which fixes the order of evaluation.
    uint64_t a = static_cast<uint64_t>(Left->EvalAsInteger(exec));
    return static_cast<int64_t>(a + static_cast<uint64_t>(Right->EvalAsInteger(exec)));
}

int64_t TSubIntExpr::EvalAsInteger(TzodExecution* exec) {
    // Wraps in the same way: INT64_MIN - 1 gives INT64_MAX.
    uint64_t a = static_cast<uint64_t>(Left->EvalAsInteger(exec));
    return static_cast<int64_t>(a - static_cast<uint64_t>(Right->EvalAsInteger(exec)));
}

int64_t TMultIntExpr::EvalAsInteger(TzodExecution* exec) {
    // The low 64 bits of a product are the same for signed and unsigned operands, so negative
    // factors come out right.
    uint64_t a = static_cast<uint64_t>(Left->EvalAsInteger(exec));
    return static_cast<int64_t>(a * static_cast<uint64_t>(Right->EvalAsInteger(exec)));
}

// Both operands are evaluated before the zero test, so the right one's side effects happen even
// when the error is raised. The quotient is cut toward zero: -7 div 2 is -3.
int64_t TDivExpr::EvalAsInteger(TzodExecution* exec) {
    int64_t a = Left->EvalAsInteger(exec);
    int64_t b = Right->EvalAsInteger(exec);
    if (b == 0) RaiseNodeError(exec, u"Division by zero");
    if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); // INT64_MIN div -1 wraps
    return a / b;
}

int64_t TModExpr::EvalAsInteger(TzodExecution* exec) {
    int64_t a = Left->EvalAsInteger(exec);
    int64_t b = Right->EvalAsInteger(exec);
    if (b == 0) RaiseNodeError(exec, u"Division by zero");
    // The remainder by -1 is 0 for every dividend, and INT64_MIN % -1 is undefined in C++. The
    // result keeps the dividend's sign otherwise: -7 mod 2 is -1.
    if (b == -1) return 0;
    return a % b;
}

// The left text is built directly in result and the right one in its own string, so appending
// keeps them in order.
void TAddStrExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    UnicodeString right;
    Left->EvalAsString(exec, result);
    Right->EvalAsString(exec, right);
    result += right;
}

// ---------------------------------------------------------------------------

TAssignExpr::TAssignExpr(TzodProgram* prog, const TScriptPos& pos, TzodExecution* exec, RefPtr<TDataExpr> left,
                         RefPtr<TTypedExpr> right)
    : TNoResultExpr(pos), Left(std::move(left)), Right(std::move(right)) {
    // Right may still be null here; whoever supplies it later has to call TypeCheckAssign. Within
    // a constructor the call reaches this class's version, not one from a derived class.
    if (Right) TypeCheckAssign(prog, exec);
}

void TAssignExpr::TypeCheckAssign(TzodProgram* prog, TzodExecution*) {
    if (!Left || !Right) return;
    TTypeSymbol* lt = Left->Typ();
    TTypeSymbol* rt = Right->Typ();
    if (!lt) return;
    // Integer to Float is the one conversion added here. Right is replaced by the conversion node,
    // so evaluation needs no special case.
    if (lt == prog->TypFloat && rt == prog->TypInteger) {
        Right = MakeRef<TConvIntToFloatExpr>(prog, FScriptPos, std::move(Right));
        return;
    }
    // A right side without a type is reported as an error, whatever the left type is.
    if (!rt || !lt->IsCompatible(rt))
        prog->CompileMsgs->AddErrorFmt(FScriptPos, u"Incompatible types: Cannot assign \"%s\" to \"%s\"",
                                       {TSymbol::SafeGetCaption(rt), TSymbol::SafeGetCaption(lt)});
}

// The value is computed in full before Left is asked to store it.
void TAssignExpr::EvalNoResult(TzodExecution* exec) {
    Variant v;
    Right->EvalAsVariant(exec, v);
    Left->AssignValue(exec, v);
}

// Turns a constant assignment to a plain variable into a node that holds the value. The exact
// class test on this node keeps compound assignments out, as they would lose their operator. When
// a new node is made, Left moves into it and this one must no longer be run.
RefPtr<TProgramExpr> TAssignExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (!IsExactly<TAssignExpr>() || !Right || !Right->IsConstant()) return RefPtr<TProgramExpr>::Share(this);
    TDataExpr* l = Left.get();
    // The value is evaluated in the variable's own type, so running the new node needs neither
    // Right nor a Variant.
    if (l->IsExactly<TIntVarExpr>())
        return MakeRef<TAssignConstToIntegerVarExpr>(prog, FScriptPos, exec, std::move(Left), Right->EvalAsInteger(exec));
    if (l->IsExactly<TStrVarExpr>())
        return MakeRef<TAssignConstToStringVarExpr>(prog, FScriptPos, exec, std::move(Left),
                                                    Right->EvalAsStringValue(exec));
    if (l->IsExactly<TFloatVarExpr>())
        return MakeRef<TAssignConstToFloatVarExpr>(prog, FScriptPos, exec, std::move(Left), Right->EvalAsFloat(exec));
    if (l->IsExactly<TBoolVarExpr>())
        return MakeRef<TAssignConstToBoolVarExpr>(prog, FScriptPos, exec, std::move(Left), Right->EvalAsBoolean(exec));
    return RefPtr<TProgramExpr>::Share(this);
}

// Reads both operands as Variants and leaves the choice of operation to VarAdd, for types not
// known to be integer, float or string.
void TPlusAssignExpr::EvalNoResult(TzodExecution* exec) {
    Variant a, b;
    Left->EvalAsVariant(exec, a);
    Right->EvalAsVariant(exec, b);
    Left->AssignValue(exec, VarAdd(a, b));
}

void TPlusAssignIntExpr::EvalNoResult(TzodExecution* exec) {
    uint64_t a = static_cast<uint64_t>(Left->EvalAsInteger(exec));
    Left->AssignValueAsInteger(exec, static_cast<int64_t>(a + static_cast<uint64_t>(Right->EvalAsInteger(exec))));
}

// Only an exact TIntVarExpr is replaced, because TIncIntVarExpr casts its left side to that class
// without a check.
RefPtr<TProgramExpr> TPlusAssignIntExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (Left->IsExactly<TIntVarExpr>())
        return MakeRef<TIncIntVarExpr>(prog, FScriptPos, exec, std::move(Left), std::move(Right));
    return RefPtr<TProgramExpr>::Share(this);
}

void TPlusAssignFloatExpr::EvalNoResult(TzodExecution* exec) {
    Left->AssignValueAsFloat(exec, Left->EvalAsFloat(exec) + Right->EvalAsFloat(exec));
}

// Joins two local copies and stores the result through Left, so Left can be any string data, not
// just a variable.
void TPlusAssignStrExpr::EvalNoResult(TzodExecution* exec) {
    UnicodeString a, b;
    Left->EvalAsString(exec, a);
    Right->EvalAsString(exec, b);
    Left->AssignValueAsString(exec, a + b);
}

void TMinusAssignExpr::EvalNoResult(TzodExecution* exec) {
    Variant a, b;
    Left->EvalAsVariant(exec, a);
    Right->EvalAsVariant(exec, b);
    Left->AssignValue(exec, VarSub(a, b));
}

void TMinusAssignIntExpr::EvalNoResult(TzodExecution* exec) {
    uint64_t a = static_cast<uint64_t>(Left->EvalAsInteger(exec));
    Left->AssignValueAsInteger(exec, static_cast<int64_t>(a - static_cast<uint64_t>(Right->EvalAsInteger(exec))));
}

void TMinusAssignFloatExpr::EvalNoResult(TzodExecution* exec) {
    Left->AssignValueAsFloat(exec, Left->EvalAsFloat(exec) - Right->EvalAsFloat(exec));
}

void TMultAssignExpr::EvalNoResult(TzodExecution* exec) {
    Variant a, b;
    Left->EvalAsVariant(exec, a);
    Right->EvalAsVariant(exec, b);
    Left->AssignValue(exec, VarMul(a, b));
}

// Multiplies as unsigned, so overflow wraps as it does in TMultIntExpr.
void TMultAssignIntExpr::EvalNoResult(TzodExecution* exec) {
    uint64_t a = static_cast<uint64_t>(Left->EvalAsInteger(exec));
    Left->AssignValueAsInteger(exec, static_cast<int64_t>(a * static_cast<uint64_t>(Right->EvalAsInteger(exec))));
}

void TMultAssignFloatExpr::EvalNoResult(TzodExecution* exec) {
    Left->AssignValueAsFloat(exec, Left->EvalAsFloat(exec) * Right->EvalAsFloat(exec));
}

// Works in floating point only: a left value of 7 divided by 2 stores 3.5.
void TDivideAssignExpr::EvalNoResult(TzodExecution* exec) {
    Left->AssignValueAsFloat(exec, Left->EvalAsFloat(exec) / Right->EvalAsFloat(exec));
}

// Left must be a TIntVarExpr, which TPlusAssignIntExpr::Optimize ensures; other code that builds
// this node has to keep to the same rule.
void TIncIntVarExpr::EvalNoResult(TzodExecution* exec) {
    int64_t delta = Right->EvalAsInteger(exec);
    static_cast<TIntVarExpr*>(Left.get())->IncValue(exec, delta);
}

// Left must be a TStrVarExpr, since the cast is unchecked. Right is evaluated into a local string
// first, so an expression that reads the same variable sees its text from before the append.
void TAppendStringVarExpr::EvalNoResult(TzodExecution* exec) {
    UnicodeString s;
    Right->EvalAsString(exec, s);
    static_cast<TStrVarExpr*>(Left.get())->Append(exec, s);
}

// DoStep is told of each statement before it runs. Once a statement leaves Status other than
// esrNone, the rest are skipped, and Status is left as it is so that the enclosing construct can
// act on it.
void TBlockExpr::EvalNoResult(TzodExecution* exec) {
    for (auto& s : Statements) {
        exec->DoStep(s.get());
        s->EvalNoResult(exec);
        if (exec->Status != esrNone) break;
    }
}

} // namespace zod
