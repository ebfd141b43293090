/*
 * Registers built-ins under a fixed result type, evaluates the Inc, Dec, Succ and Pred nodes, and
 * escapes text for HTML. The node constructor classifies the step and the variable once, and
 * StepVariable later picks the shortest route to the cell from those flags. Inc and Dec both go
 * through StepVariable and store what they compute, while Succ and Pred only evaluate their two
 * operands and can be folded when both are constant. All four wrap on 64-bit overflow.
 */
#include "zodMagicExprs.h"

#include "zodConstExprs.h"
#include "zodMethodExprs.h"

namespace zod {

// The four functions here differ only in the result type, which is handed on as its script name in
// text.
void RegisterInternalIntFunction(TInternalFunctionClass funcClass, const UnicodeString& name,
                                 const std::vector<UnicodeString>& paramTexts, TRegistrationFlags flags,
                                 const UnicodeString& helperName) {
    RegisterInternalFunction(funcClass, name, paramTexts, u"Integer", flags, helperName);
}
void RegisterInternalBoolFunction(TInternalFunctionClass funcClass, const UnicodeString& name,
                                  const std::vector<UnicodeString>& paramTexts, TRegistrationFlags flags,
                                  const UnicodeString& helperName) {
    RegisterInternalFunction(funcClass, name, paramTexts, u"Boolean", flags, helperName);
}
void RegisterInternalFloatFunction(TInternalFunctionClass funcClass, const UnicodeString& name,
                                   const std::vector<UnicodeString>& paramTexts, TRegistrationFlags flags,
                                   const UnicodeString& helperName) {
    RegisterInternalFunction(funcClass, name, paramTexts, u"Float", flags, helperName);
}
void RegisterInternalStringFunction(TInternalFunctionClass funcClass, const UnicodeString& name,
                                    const std::vector<UnicodeString>& paramTexts, TRegistrationFlags flags,
                                    const UnicodeString& helperName) {
    RegisterInternalFunction(funcClass, name, paramTexts, u"String", flags, helperName);
}

// ---------------------------------------------------------------------------

TMagicIteratorFuncExpr::TMagicIteratorFuncExpr(TzodProgram*, const TScriptPos& pos, RefPtr<TTypedExpr> value,
                                               RefPtr<TTypedExpr> step)
    : TPosDataExpr(pos, value ? value->Typ() : nullptr), Value(std::move(value)), Step(std::move(step)),
      ValueCell(As<TDataExpr>(Value.get())) {
    if (auto* c = As<TConstIntExpr>(Step.get())) {
        // At most one of the two flags is set. With neither, StepVariable ignores StepValue and
        // evaluates the Step node on each run.
        if (ValueCell.InPlace()) ConstStep = true;
        else if (zod::Is<TFieldExpr>(Value.get())) FieldConstStep = true;
        StepValue = c->Value;
    }
}

// Evaluates the node, so for Inc and Dec each call steps the variable once more. The data returned
// is a new cell: writing to it does not reach the variable.
RefPtr<IDataContext> TMagicIteratorFuncExpr::GetDataPtr(TzodExecution* exec) {
    TData data(1);
    data[0] = Variant(EvalAsInteger(exec));
    return MakeRef<TDataContext>(MakeRef<TSharedData>(std::move(data)), 0);
}

namespace {
// Goes through unsigned because signed overflow is undefined in C++. 9223372036854775807 plus 1
// gives -9223372036854775808.
int64_t WrapAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// The variable's cell, which holds a 64-bit integer once typed Integer or
// enumeration; anything else there is converted first.
[[gnu::always_inline]] inline int64_t StepVariable(TzodExecution* exec, TMagicIteratorFuncExpr* node, bool up) {
    auto* var = static_cast<TDataExpr*>(node->Value.get());
    TTypedExpr* step = node->Step.get();
    if (node->ConstStep) {
        Variant& cell = *node->ValueCell.Get(exec, var);
        int64_t v = cell.IsInt64() ? cell.AsInt64Unchecked() : cell.ToInt64();
        int64_t r = up ? WrapAdd(v, node->StepValue) : WrapSub(v, node->StepValue);
        cell.SetInt64(r);
        return r;
    }
    if (node->FieldConstStep) {
        // A null cell means the field can't be reached in place this time. Nothing has been stored
        // yet, so falling through to the slower routes still steps it only once.
        if (Variant* cell = static_cast<TFieldExpr*>(var)->IntegerCellInPlace(exec)) {
            int64_t r = up ? WrapAdd(cell->AsInt64Unchecked(), node->StepValue)
                           : WrapSub(cell->AsInt64Unchecked(), node->StepValue);
            cell->SetInt64(r);
            return r;
        }
    }
    // In place when the variable's operands and the step cannot affect one
    // another: the step is a constant (the usual Inc(x) and Dec(x, 2)).
    if (var->HasCellsInPlace() && step->IsConstant()) {
        // The step is evaluated before the cell pointer is taken, so no evaluation comes between
        // finding the cell and storing to it.
        int64_t s = step->EvalAsInteger(exec);
        Variant& cell = *var->DataCells(exec);
        int64_t v = cell.IsInt64() ? cell.AsInt64Unchecked() : cell.ToInt64();
        int64_t r = up ? WrapAdd(v, s) : WrapSub(v, s);
        cell.SetInt64(r);
        return r;
    }
    // The order matters here: the variable is located first, so a step that changes an index used
    // in it doesn't redirect the store. The cell is fetched and read only after the step has run,
    // since script code may move cells or change the value. If x is 5 and the step sets x to 10
    // and returns 1, the result is 11.
    RefPtr<IDataContext> ctx = var->GetDataPtr(exec);
    int64_t s = step->EvalAsInteger(exec);
    Variant& cell = ctx->CellRefAt(0);
    int64_t v = cell.IsInt64() ? cell.AsInt64Unchecked() : ctx->GetAsInteger(0);
    int64_t r = up ? WrapAdd(v, s) : WrapSub(v, s);
    ctx->SetAsInteger(0, r);
    return r;
}
} // namespace

int64_t TIncVarFuncExpr::EvalAsInteger(TzodExecution* exec) { return StepVariable(exec, this, true); }
void TIncVarFuncExpr::EvalNoResult(TzodExecution* exec) { StepVariable(exec, this, true); }
void TDecVarFuncExpr::EvalNoResult(TzodExecution* exec) { StepVariable(exec, this, false); }

int64_t TDecVarFuncExpr::EvalAsInteger(TzodExecution* exec) {
    return StepVariable(exec, this, false);
}

int64_t TSuccFuncExpr::EvalAsInteger(TzodExecution* exec) {
    // A separate statement, because C++ leaves the evaluation order of call arguments open. The
    // value is read before the step runs, so a step that changes it has no effect on the result,
    // unlike in StepVariable's last route.
    int64_t v = Value->EvalAsInteger(exec);
    return WrapAdd(v, Step->EvalAsInteger(exec));
}

int64_t TPredFuncExpr::EvalAsInteger(TzodExecution* exec) {
    int64_t v = Value->EvalAsInteger(exec);
    return WrapSub(v, Step->EvalAsInteger(exec));
}

RefPtr<TProgramExpr> TSuccFuncExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    // The constant takes the node's own type, so folding an enumeration value keeps it an
    // enumeration instead of turning it into a plain Integer.
    if (IsConstant()) return TConstExpr::CreateTypedIntegerValue(prog, Typ(), EvalAsInteger(exec));
    return RefPtr<TProgramExpr>::Share(this);
}

RefPtr<TProgramExpr> TPredFuncExpr::Optimize(TzodProgram* prog, TzodExecution* exec) {
    if (IsConstant()) return TConstExpr::CreateTypedIntegerValue(prog, Typ(), EvalAsInteger(exec));
    return RefPtr<TProgramExpr>::Share(this);
}

// ---------------------------------------------------------------------------

UnicodeString EscapeHtml(const UnicodeString& text) {
    const int32_t n = text.length();
    if (n == 0) return {};
    std::u16string out;
    // Only a capacity guess, a quarter more plus 8: 100 characters reserve 133. Text with many
    // escapes still fits, as the string grows.
    out.reserve(static_cast<size_t>(n) + static_cast<size_t>(n) / 4 + 8);
    // One pass over the source, so the ampersands added by replacements are not escaped again,
    // though those of entities already in the text are. Surrogate halves match no case and are
    // copied unchanged.
    for (int32_t i = 0; i < n; ++i) {
        char16_t c = text[i];
        switch (c) {
        case u'"': out += u"&quot;"; break;
        case u'&': out += u"&amp;"; break;
        case u'\'': out += u"&#39;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        default: out += c;
        }
    }
    return UnicodeString(out);
}

} // namespace zod
