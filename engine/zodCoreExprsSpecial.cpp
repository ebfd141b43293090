/*
 * Runs assertions, swaps, resource strings, tests on the running program and operator chains cut
 * into segments. The tests that look up a name evaluate it to text first, then consult the program
 * behind the execution, and answer False when there is none. Dotted names are resolved by
 * FindQualifiedSymbol, which calls itself for what follows the first dot. A segmented chain has to
 * be given its stores in order and then its last segment before it is evaluated, since each
 * evaluation runs the stores and then asks the last segment for the result.
 */
#include "zodCoreExprsSpecial.h"

#include "zodCoreExprsArrays.h"
#include "zodUnitSymbols.h"

namespace zod {

[[noreturn]] void RaiseAssertionFailed(TzodExecution* exec, TExprBase* expr, const UnicodeString& msg,
                                       const TScriptPos& pos) {
    if (auto* pe = As<TzodProgramExecution>(exec)) pe->RaiseAssertionFailed(expr, msg, pos);
    // Without a program execution there is no script object to raise.
    EScriptAssertionFailed e(u"Assertion failed" + pos.PositionText() + msg);
    e.ErrorPos = pos;
    // An assertion can fail without an execution; the error then carries only its message and
    // position, with no call stack.
    if (exec) {
        exec->RecordErrorExpr(expr);
        e.ErrorCallStack = exec->GetCallStack();
    }
    throw e;
}

// ---------------------------------------------------------------------------

TAssertExpr::TAssertExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TTypedExpr> condition,
                         RefPtr<TTypedExpr> message)
    : TNoResultExpr(pos), Cond(std::move(condition)), Message(std::move(message)) {}

void TAssertExpr::EvalNoResult(TzodExecution* exec) {
    if (Cond->EvalAsBoolean(exec)) return;
    UnicodeString msg;
    // The message is evaluated only after the condition has failed, so its side effects don't
    // occur when the assertion holds. The separator is added with it, and a failure without a
    // message ends after the position text.
    if (Message) {
        UnicodeString text;
        Message->EvalAsString(exec, text);
        msg = u" : " + text;
    }
    RaiseAssertionFailed(exec, this, msg, FScriptPos);
}

RefPtr<TProgramExpr> TAssertExpr::Optimize(TzodProgram*, TzodExecution* exec) {
    // IsConstant is tested first, so nothing that depends on run-time state is evaluated here. A
    // condition that is constantly False keeps its node and fails when the statement is reached.
    if (Cond->IsConstant() && Cond->EvalAsBoolean(exec)) return MakeRef<TNullExpr>(FScriptPos);
    return RefPtr<TProgramExpr>::Share(this);
}

// ---------------------------------------------------------------------------

TSwapExpr::TSwapExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TDataExpr> first, RefPtr<TDataExpr> second)
    : TNoResultExpr(pos), First(std::move(first)), Second(std::move(second)) {}

void TSwapExpr::EvalNoResult(TzodExecution* exec) {
    // The size comes from First alone, so Second must hold as many cells. An operand without a
    // type counts as one cell.
    int32_t size = First->Typ() ? First->Typ()->Size : 1;
    // An element is located once: reading and then writing it through the
    // expression would evaluate its index twice.
    if (size == 1 && !First->Is<TArrayExpr>() && !Second->Is<TArrayExpr>()) {
        // Both values are read before either is written, or the second assignment would put back a
        // value already replaced.
        Variant a, b;
        First->EvalAsVariant(exec, a);
        Second->Eval(exec, b);
        First->AssignValue(exec, b);
        Second->AssignValue(exec, a);
        return;
    }
    RefPtr<IDataContext> firstData = First->GetDataPtr(exec);
    RefPtr<IDataContext> secondData = Second->GetDataPtr(exec);
    // The copy is needed because the first write destroys First's cells. Swapping 1, 2 with 3, 4
    // saves 1, 2, writes 3, 4 to the first and then the saved 1, 2 to the second.
    TData temp(static_cast<size_t>(size));
    firstData->CopyCellsTo(temp, 0, size);
    firstData->WriteCellsFrom(secondData.get(), size);
    secondData->WriteCellsFrom(temp, 0, size);
}

// ---------------------------------------------------------------------------

TResourceStringExpr::TResourceStringExpr(TzodProgram* prog, TResourceStringSymbol* sym, const TScriptPos& pos)
    : TTypedExpr(prog->TypString), ResSymbol(sym), FScriptPos(pos) {}

void TResourceStringExpr::Eval(TzodExecution* exec, Variant& result) { result = Variant(exec->LocalizeSymbol(ResSymbol)); }

void TResourceStringExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    result = exec->LocalizeSymbol(ResSymbol);
}

// ---------------------------------------------------------------------------

namespace {
TzodMainProgram* RunningProgram(TzodExecution* exec) {
    // An execution that doesn't run a program gives null, which the callers treat as nothing
    // defined or declared.
    auto* pe = As<TzodProgramExecution>(exec);
    return pe ? pe->Program() : nullptr;
}
} // namespace

bool TConditionalDefinedExpr::EvalAsBoolean(TzodExecution* exec) {
    UnicodeString name;
    Expr->EvalAsString(exec, name);
    TzodMainProgram* prog = RunningProgram(exec);
    // A program without a list of defines answers False, the same as one whose list lacks the
    // name.
    return prog && prog->ConditionalDefines && prog->ConditionalDefines->Value().IndexOf(name) >= 0;
}

bool TDefinedExpr::EvalAsBoolean(TzodExecution* exec) {
    Variant v;
    Expr->EvalAsVariant(exec, v);
    // Only an Empty value fails the test; a zero or a False counts as defined.
    return !v.IsEmpty();
}

bool TDeclaredExpr::EvalAsBoolean(TzodExecution* exec) {
    UnicodeString name;
    Expr->EvalAsString(exec, name);
    TzodMainProgram* prog = RunningProgram(exec);
    // The search starts at the program's own table, whatever routine is running when the test is
    // made.
    return prog && FindQualifiedSymbol(prog->Table(), name) != nullptr;
}

// ---------------------------------------------------------------------------

TSymbol* FindQualifiedSymbol(TSymbolTable* table, const UnicodeString& name) {
    // The recursive calls pass on the tables of units and types without checking them, so a null
    // table has to mean not found.
    if (!table) return nullptr;
    // The name is cut at its first dot: A.B.C looks up A here and leaves B.C to be found inside
    // it.
    int32_t dot = name.indexOf(u'.');
    if (dot < 0) return table->FindSymbol(name, cvMagic);
    UnicodeString prefix = name.substr(0, dot);
    UnicodeString rest = name.substr(dot + 1);
    TSymbol* sym = table->FindSymbol(prefix, cvMagic);
    if (!sym) return nullptr;
    // A unit's answer is final: if its declarations lack the rest, neither members nor helpers are
    // tried.
    if (sym->IsExactly<TUnitSymbol>()) {
        TUnitMainSymbol* main = static_cast<TUnitSymbol*>(sym)->Main();
        return main ? FindQualifiedSymbol(main->DeclTable.get(), rest) : nullptr;
    }
    if (auto* composite = As<TCompositeTypeSymbol>(sym)) {
        // A type's own members take precedence over its helpers; a miss goes on to the helper
        // search below.
        if (TSymbol* member = FindQualifiedSymbol(composite->Members.get(), rest)) return member;
    }
    auto* typ = As<TTypeSymbol>(sym);
    if (!typ) return nullptr;
    TSymbol* found = nullptr;
    table->EnumerateHelpers(typ, [&](THelperSymbol* helper) {
        // The variable is overwritten for each helper, so a hit is kept only because returning
        // true ends the enumeration.
        found = helper->Members ? helper->Members->FindSymbol(rest, cvMagic) : nullptr;
        return found != nullptr;
    });
    return found;
}

// ---------------------------------------------------------------------------
// TSegmentedExpr

void TSegmentedExpr::AddStore(RefPtr<TProgramExpr> store, RefPtr<TDataSymbol> temp) {
    // Stores run in the order they are added, and a later one may read the temporary of the one
    // before, so they must be added from the start of the chain.
    Stores.push_back(std::move(store));
    Temps.push_back(std::move(temp));
}

void TSegmentedExpr::SetLast(RefPtr<TTypedExpr> last) {
    // The type is taken before the move below empties the argument; a null argument clears the
    // type.
    SetTyp(last ? last->Typ() : nullptr);
    Last = std::move(last);
}

void TSegmentedExpr::Eval(TzodExecution* exec, Variant& result) {
    // The stores run again on each evaluation, so asking twice for the value repeats all side
    // effects of the chain. Last must be set by then, as it is used without a test.
    RunStores(exec);
    Last->Eval(exec, result);
}

void TSegmentedExpr::EvalNoResult(TzodExecution* exec) {
    // The stores run even when the result is dropped, since the last segment starts from their
    // temporaries.
    RunStores(exec);
    Last->EvalNoResult(exec);
}

int64_t TSegmentedExpr::EvalAsInteger(TzodExecution* exec) {
    // This and the other typed evaluators ask Last for the wanted type directly, which avoids a
    // detour through a Variant.
    RunStores(exec);
    return Last->EvalAsInteger(exec);
}

bool TSegmentedExpr::EvalAsBoolean(TzodExecution* exec) {
    RunStores(exec);
    return Last->EvalAsBoolean(exec);
}

double TSegmentedExpr::EvalAsFloat(TzodExecution* exec) {
    RunStores(exec);
    return Last->EvalAsFloat(exec);
}

void TSegmentedExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    RunStores(exec);
    Last->EvalAsString(exec, result);
}

void TSegmentedExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    RunStores(exec);
    Last->EvalAsVariant(exec, result);
}

void TSegmentedExpr::EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) {
    RunStores(exec);
    Last->EvalAsScriptObj(exec, result);
}

void TSegmentedExpr::EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) {
    RunStores(exec);
    Last->EvalAsScriptObjInterface(exec, result);
}

void TSegmentedExpr::EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) {
    RunStores(exec);
    Last->EvalAsScriptDynArray(exec, result);
}

TExprBase* TSegmentedExpr::GetSubExpr(int32_t i) {
    // Stores come first and Last follows them: with two stores, 0 and 1 are stores and 2 is Last,
    // which matches GetSubExprCount. The index must not be negative, as it is cast to unsigned.
    if (i < static_cast<int32_t>(Stores.size())) return Stores[static_cast<size_t>(i)].get();
    return Last.get();
}

} // namespace zod
