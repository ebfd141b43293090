// Emitters of control flow and exceptions.
#include <cstdint>
#include <map>

#include "zodCompiler.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodExprsCalls.h"
#include "zodJSCodeGenExprs.h"
#include "zodMethodExprs.h"
#include "zodRelExprs.h"

namespace zod {

namespace {

// Writes the parenthesised test of an "if" or of a conditional value, leaning on JavaScript
// truthiness where it matches: an assigned test on p becomes "(p)", its negation "(!p)", "n <> 0"
// becomes "(n)" and "n = 0" becomes "(!n)". Operands of those short forms go through Compile,
// which keeps their parentheses, since "!" binds tighter than an operator inside them: "!(a+b)"
// must not turn into "!a+b".
void WriteCondition(TzodCodeGen* codeGen, TTypedExpr* cond) {
    codeGen->WriteChar(u'(');
    if (auto* assigned = As<TAssignedExpr>(cond)) {
        codeGen->Compile(assigned->Expr.get());
    } else if (auto* notExpr = As<TNotBoolExpr>(cond); notExpr && notExpr->Expr->Is<TAssignedExpr>()) {
        codeGen->WriteChar(u'!');
        codeGen->Compile(static_cast<TAssignedExpr*>(notExpr->Expr.get())->Expr.get());
    } else if (auto* nonZero = As<TRelIntIsNotZeroExpr>(cond)) {
        codeGen->Compile(nonZero->Expr.get());
    } else if (auto* zero = As<TRelIntIsZeroExpr>(cond)) {
        codeGen->WriteChar(u'!');
        codeGen->Compile(zero->Expr.get());
    } else {
        // The parentheses are already written here, so the expression goes without its own.
        codeGen->CompileNoWrap(cond);
    }
    codeGen->WriteChar(u')');
}

// Statements that code packing writes after an "if" without braces.
bool IsSimpleStatement(TProgramExpr* stmt) {
    // Without braces only a single JavaScript statement belongs to the "if", so a node kind may be
    // listed here only if it is written as one statement. A null statement is not simple and gets
    // an empty pair of braces.
    return stmt && (stmt->Is<TAssignExpr>() || stmt->Is<TNoResultWrapperExpr>() || stmt->Is<TFlowControlExpr>() ||
                    stmt->Is<TFuncExprBase>());
}

void WriteBranch(TzodCodeGen* codeGen, TProgramExpr* stmt) {
    if (codeGen->HasOption(cgoCodePacking) && IsSimpleStatement(stmt)) {
        codeGen->CompileStatement(stmt);
        return;
    }
    codeGen->WriteBlockBegin(u"");
    codeGen->CompileStatement(stmt);
    codeGen->WriteBlockEndLn();
}

// Tells whether a break occurs anywhere under the node, the node itself included. A break that
// belongs to a loop inside the node counts too, so the answer errs towards true; for a case
// statement that only costs the switch form. Null gives false.
bool ContainsBreak(TExprBase* expr) {
    if (!expr) return false;
    if (expr->Is<TBreakExpr>()) return true;
    return TExprBase::EnumerateSubExprsRecursive(expr, [](TExprBase*, TExprBase* e, bool& abort) {
        if (e->Is<TBreakExpr>()) abort = true;
    });
}

// Types whose values a JavaScript switch, which compares with "===", matches against constant
// labels. Aliases are resolved first, and an unknown type gives false, which leads to the if
// chain.
bool IsSwitchType(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    return t && (t->Is<TBaseBooleanSymbol>() || t->Is<TBaseIntegerSymbol>() || t->Is<TBaseStringSymbol>() ||
                 t->Is<TEnumerationSymbol>());
}

} // namespace

// ---------------------------------------------------------------------------
// If

void TJSIfThenExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TIfThenExpr*>(expr);
    codeGen->WriteString(u"if ");
    WriteCondition(codeGen, e->CondExpr.get());
    codeGen->WriteChar(u' ');
    WriteBranch(codeGen, e->ThenExpr.get());
}

void TJSIfThenElseExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TIfThenElseExpr*>(expr);
    codeGen->WriteString(u"if ");
    WriteCondition(codeGen, e->CondExpr.get());
    // The "then" part has braces even with code packing on, so that the "else" cannot attach to an
    // "if" nested at the end of that part.
    codeGen->WriteBlockBegin(u" ");
    codeGen->CompileStatement(e->ThenExpr.get());
    codeGen->WriteBlockEnd();
    codeGen->WriteString(u" else ");
    TProgramExpr* elseExpr = e->ElseExpr.get();
    // An "if" in the else part is compiled right behind "else ", which gives a flat "else if"
    // chain instead of one more level of braces for each test. A missing else part goes to
    // WriteBranch.
    if (elseExpr && elseExpr->Is<TIfThenExpr>()) codeGen->Compile(elseExpr);
    else WriteBranch(codeGen, elseExpr);
}

void TJSIfThenElseValueExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TIfThenElseValueExpr*>(expr);
    WriteCondition(codeGen, e->CondExpr.get());
    codeGen->WriteChar(u'?');
    codeGen->CompileNoWrap(e->TrueExpr.get());
    codeGen->WriteChar(u':');
    codeGen->CompileNoWrap(e->FalseExpr.get());
}

// ---------------------------------------------------------------------------
// Case

void TJSCaseExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TCaseExpr*>(expr);
    const TCaseConditions& conditions = e->CaseConditions;
    // The switch form needs a suitable value type, a constant single-value comparison for each
    // condition, and no break in an arm or in the else part: inside a switch, a JavaScript break
    // would leave the switch and not the loop around it. One condition that fails, such as a
    // range, sends the whole statement to the if chain.
    bool useSwitch = IsSwitchType(e->ValueExpr->Typ()) && !ContainsBreak(e->ElseExpr.get());
    for (size_t i = 0; i < conditions.size() && useSwitch; ++i) {
        auto* compare = As<TCompareCaseCondition>(conditions[i].get());
        useSwitch = compare && compare->CompareExpr && compare->CompareExpr->IsConstant() &&
                    !ContainsBreak(conditions[i]->TrueExpr.get());
    }
    // Marks the conditions already written. Several conditions may share one statement node, and
    // the node's address groups them: with 1 and 3 leading to A and 2 to B, the first pass writes
    // "case 1 :" and "case 3 :" before A, the pass for 3 is skipped, and 2 gets its own group.
    std::vector<bool> written(conditions.size(), false);
    if (useSwitch) {
        codeGen->WriteString(u"switch (");
        codeGen->Compile(e->ValueExpr.get());
        codeGen->WriteBlockBegin(u") ");
        for (size_t i = 0; i < conditions.size(); ++i) {
            if (written[i]) continue;
            TProgramExpr* stmt = conditions[i]->TrueExpr.get();
            for (size_t j = i; j < conditions.size(); ++j) {
                if (conditions[j]->TrueExpr.get() != stmt) continue;
                written[j] = true;
                codeGen->WriteString(u"case ");
                // The cast holds because the switch form is chosen only after each condition has
                // proved to be a comparison.
                codeGen->Compile(static_cast<TCompareCaseCondition*>(conditions[j].get())->CompareExpr.get());
                codeGen->WriteStringLn(u" :");
            }
            codeGen->Indent();
            codeGen->CompileStatement(stmt);
            // Ends the arm; without it control would fall through into the next group. The default
            // part comes last and needs none.
            codeGen->WriteStringLn(u"break;");
            codeGen->UnIndent();
        }
        if (e->ElseExpr) {
            codeGen->WriteStringLn(u"default :");
            codeGen->Indent();
            codeGen->CompileStatement(e->ElseExpr.get());
            codeGen->UnIndent();
        }
        codeGen->WriteBlockEndLn();
        return;
    }
    // The general form takes the value once into a temporary, because each condition names it
    // again and an expression with effects must not run more than once. The opening brace is
    // written by hand together with the declaration, so Indent is called separately; the last
    // WriteBlockEndLn of this method closes both.
    UnicodeString t = codeGen->GetNewTempSymbol();
    codeGen->WriteString(u"{var " + t + u" = ");
    codeGen->Compile(e->ValueExpr.get());
    codeGen->WriteStatementEnd();
    codeGen->Indent();
    auto writeValue = [&] { codeGen->WriteString(t); };
    bool first = true;
    for (size_t i = 0; i < conditions.size(); ++i) {
        if (written[i]) continue;
        TProgramExpr* stmt = conditions[i]->TrueExpr.get();
        if (!first) codeGen->WriteString(u" else ");
        first = false;
        codeGen->WriteString(u"if (");
        bool several = false;
        for (size_t j = i; j < conditions.size(); ++j) {
            if (conditions[j]->TrueExpr.get() != stmt) continue;
            written[j] = true;
            // Conditions that share a statement are joined into one test, each in its own
            // parentheses: "if ((..)||(..)) {".
            if (several) codeGen->WriteString(u"||");
            several = true;
            codeGen->WriteChar(u'(');
            WriteJSCaseCondition(codeGen, conditions[j].get(), writeValue);
            codeGen->WriteChar(u')');
        }
        codeGen->WriteBlockBegin(u") ");
        codeGen->CompileStatement(stmt);
        codeGen->WriteBlockEndLn();
    }
    if (e->ElseExpr) {
        // With no condition written there is no "if" to continue, so the else part stands as a
        // plain block.
        codeGen->WriteBlockBegin(first ? u"" : u" else ");
        codeGen->CompileStatement(e->ElseExpr.get());
        codeGen->WriteBlockEndLn();
    }
    codeGen->WriteBlockEndLn();
}

// ---------------------------------------------------------------------------
// Counted loops

namespace {

// Sets value only when the node is an integer constant; otherwise the caller's variable keeps what
// it held, which lets a step default to 1.
bool ConstInt(TExprBase* e, int64_t& value) {
    auto* c = As<TConstIntExpr>(e);
    if (c) value = c->Value;
    return c != nullptr;
}

// "to High(a)" and "to n - 1" loop with "<" against the length or n
// (where the bound is kept in a temporary, upward and without a step).
bool LessThanEnd(TForExpr* e, bool possible, TArrayLengthExpr*& length, TSubIntExpr*& minusOne) {
    // At most one of the two outputs is set. For an array of length 5, "to High(a)" stores 5 in
    // the temporary and tests "v<5", which runs 0 to 4 just as "v<=4" would, without the
    // subtraction. CodeGen and WriteHeader must both call this with the same condition, or the
    // stored bound, the comparison and the offset given to the range analysis would disagree.
    length = nullptr;
    minusOne = nullptr;
    if (!possible) return false;
    if (auto* len = As<TArrayLengthExpr>(e->ToExpr.get()); len && len->Delta == -1) length = len;
    else if (auto* sub = As<TSubIntExpr>(e->ToExpr.get()); sub && TzodCodeGen::IsConstIntValue(sub->Right.get(), 1))
        minusOne = sub;
    return length || minusOne;
}

} // namespace

// The body, written knowing the range of the loop variable where the body
// keeps it to the loop's values.
void TJSForExpr::CompileBody(TzodCodeGen* codeGen, TForExpr* e) {
    // Known with checks off too: record elements are read ahead in range only.
    TzodLoopRange range;
    // Without a known range the body is compiled with no entry for this variable in LoopRanges.
    if (!JSLoopVariableRange(codeGen, e, FUpward, range)) {
        CompileBodyKnown(codeGen, e);
        return;
    }
    // Takes the range off again on every way out, an exception included, so that code after the
    // loop is not compiled under a range that holds only inside it. The guard is made after the
    // push, so a push that throws leaves nothing to undo.
    struct TPop {
        std::vector<TzodLoopRange>& Ranges;
        ~TPop() { Ranges.pop_back(); }
    };
    codeGen->LoopRanges.push_back(range);
    TPop pop{codeGen->LoopRanges};
    CompileBodyKnown(codeGen, e);
}

// The body once the variable's range is known, with the record elements it
// reads at the variable taken once a pass.
void TJSForExpr::CompileBodyKnown(TzodCodeGen* codeGen, TForExpr* e) {
    // Remembers the size and not a count of pushes, so the caches of enclosing loops stay and
    // however many entries this loop has added are dropped, also when compiling fails midway.
    struct TPop {
        std::vector<TzodCodeGen::TElementCache>& Caches;
        size_t Size;
        ~TPop() { Caches.resize(Size); }
    } pop{codeGen->ElementCaches, codeGen->ElementCaches.size()};
    // For a body that reads a[i] twice or more this writes "var t = a[i];" at the top of each
    // pass. The cache entry is added only after the element has been compiled; the other way
    // round, the initialiser would be compiled with its own temporary already registered.
    for (TStaticArrayExpr* element : JSCachedElements(codeGen, e)) {
        UnicodeString name = codeGen->GetNewTempSymbol();
        codeGen->WriteString(u"var " + name + u" = ");
        codeGen->Compile(element);
        codeGen->WriteStatementEnd();
        codeGen->ElementCaches.push_back(
            {static_cast<TVarExpr*>(element->BaseExpr.get())->DataSym, e->VarExpr->DataSym, name});
    }
    codeGen->CompileStatement(e->DoExpr.get());
}

// Beyond 2^53 adding the step leaves a JavaScript number as it is, so a loop
// with a constant bound out there would never end: it counts its iterations
// instead (the count is known when both bounds and the step are constants).
bool TJSForExpr::WriteCountedLoop(TzodCodeGen* codeGen, TForExpr* e, TTypedExpr* stepExpr) {
    const int64_t exact = int64_t(1) << 53;
    int64_t from = 0, to = 0, step = 1;
    // Steps that are not constant, or are zero or negative, are left to the ordinary loop, where a
    // step held in a temporary can be checked at run time.
    if (!ConstInt(e->FromExpr.get(), from) || !ConstInt(e->ToExpr.get(), to) ||
        (stepExpr && (!ConstInt(stepExpr, step) || step <= 0)))
        return false;
    // With both bounds strictly inside plus and minus 2^53 the ordinary loop counts exactly, so
    // nothing is written and the caller goes on.
    if (from > -exact && from < exact && to > -exact && to < exact) return false;
    // The difference of two 64-bit bounds can exceed 64 bits, hence the wider type. Going up from
    // 2^53 to 2^53 + 10 by 4, the span is 10 and the count 10 / 4 + 1 = 3, for the offsets 0, 4
    // and 8. A negative span gives 0 passes, though the variable still receives its first value.
    __int128 span = FUpward ? __int128(to) - from : __int128(from) - to;
    __int128 count = span < 0 ? 0 : span / step + 1;
    if (count > INT64_MAX) count = INT64_MAX;
    UnicodeString counter = codeGen->GetNewTempSymbol();
    codeGen->WriteString(u"var " + counter);
    codeGen->WriteStatementEnd();
    codeGen->WriteString(u"for(");
    codeGen->Compile(e->VarExpr.get());
    codeGen->WriteString(u" = ");
    codeGen->CompileNoWrap(e->FromExpr.get());
    codeGen->WriteString(u"," + counter + u" = ");
    codeGen->WriteInteger(static_cast<int64_t>(count));
    // The counter alone decides when the loop ends; the variable is stepped beside it and is not
    // compared, as in "for(v = from,t = 3;t>0;t--,v+=4) {".
    codeGen->WriteString(u";" + counter + u">0;" + counter + u"--,");
    codeGen->Compile(e->VarExpr.get());
    if (stepExpr) {
        codeGen->WriteString(FUpward ? u"+=" : u"-=");
        codeGen->WriteInteger(step);
    } else {
        codeGen->WriteString(FUpward ? u"++" : u"--");
    }
    codeGen->WriteBlockBegin(u") ");
    CompileBody(codeGen, e);
    codeGen->WriteBlockEndLn();
    return true;
}

void TJSForExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TForExpr*>(expr);
    TTypedExpr* stepExpr = FStep ? static_cast<TForStepExpr*>(expr)->StepExpr.get() : nullptr;
    if (WriteCountedLoop(codeGen, e, stepExpr)) return;
    // An empty name means that the bound or step is a constant, which is repeated literally in the
    // header. Other expressions are evaluated once into a temporary, so that changes made by the
    // body do not move the end or the step.
    UnicodeString endTemp, stepTemp;
    if (!e->ToExpr->IsConstant()) {
        endTemp = codeGen->GetNewTempSymbol();
        codeGen->WriteString(u"var " + endTemp);
        codeGen->WriteStatementEnd();
    }
    if (stepExpr && !stepExpr->IsConstant()) {
        stepTemp = codeGen->GetNewTempSymbol();
        codeGen->WriteString(u"var " + stepTemp);
        codeGen->WriteStatementEnd();
    }
    TArrayLengthExpr* length;
    TSubIntExpr* minusOne;
    // When the temporary holds n for "to n - 1", it is one more than the last value, and the
    // offset of -1 tells the range analysis so.
    bool lessThan = LessThanEnd(e, FUpward && !FStep && !endTemp.empty(), length, minusOne);
    TzodLoopVersion version;
    // Two copies are tried only for loops without a step and with range checks on; with the checks
    // off there is no index check to save.
    if (FStep || codeGen->HasOption(cgoNoRangeChecking) ||
        !JSForLoopVersion(codeGen, e, FUpward, endTemp, lessThan ? -1 : 0, version)) {
        WriteHeader(codeGen, e, endTemp, stepTemp, false);
        CompileBody(codeGen, e);
        codeGen->WriteBlockEndLn();
        return;
    }
    // The first value and the bound are taken once, before the two copies.
    WriteHeader(codeGen, e, endTemp, stepTemp, true);
    // Gives the shape "i = 0,t = n;" and then "if (tests) {for(;i<t;i++) {..}} else {for(;i<t;i++)
    // {..}}". The unchecked copy calls CompileBodyKnown because WriteJSLoopVersions has already
    // pushed its ranges; the other copy works out its own through CompileBody.
    WriteJSLoopVersions(codeGen, version, [&](bool unchecked) {
        WriteHeader(codeGen, e, endTemp, stepTemp, false, true);
        if (unchecked) CompileBodyKnown(codeGen, e);
        else CompileBody(codeGen, e);
        codeGen->WriteBlockEndLn();
    });
}

// "for(v = from, end = to, step = s;v<=end;v++) {", or its first part
// alone as a statement (initOnly), or the loop without it (testOnly).
void TJSForExpr::WriteHeader(TzodCodeGen* codeGen, TForExpr* e, const UnicodeString& endTemp,
                             const UnicodeString& stepTemp, bool initOnly, bool testOnly) {
    // The temporaries must have been declared by the caller; this method only assigns them, in the
    // order first value, bound, step, which is also the order in which the generated code
    // evaluates them.
    TTypedExpr* stepExpr = FStep ? static_cast<TForStepExpr*>(e)->StepExpr.get() : nullptr;
    TArrayLengthExpr* length;
    TSubIntExpr* minusOne;
    LessThanEnd(e, FUpward && !FStep && !endTemp.empty(), length, minusOne);
    if (!initOnly) codeGen->WriteString(u"for(");
    if (!testOnly) {
        codeGen->Compile(e->VarExpr.get());
        codeGen->WriteString(u" = ");
        codeGen->CompileNoWrap(e->FromExpr.get());
        if (!endTemp.empty()) {
            codeGen->WriteString(u"," + endTemp + u" = ");
            if (length) {
                codeGen->Compile(length->Expr.get());
                codeGen->WriteString(u".length");
            } else if (minusOne) {
                codeGen->CompileNoWrap(minusOne->Left.get());
            } else {
                codeGen->CompileNoWrap(e->ToExpr.get());
            }
        }
        if (!stepTemp.empty()) {
            codeGen->WriteString(u"," + stepTemp + u" = ");
            // Only a step computed at run time reaches this point. Unless loop checking is off it
            // passes through $CheckStep with the source location, and the temporary keeps the
            // value that comes back.
            if (codeGen->HasOption(cgoNoLoopChecking)) {
                codeGen->CompileNoWrap(stepExpr);
            } else {
                WriteJSCall(codeGen, u"$CheckStep", {ArgNoWrap(stepExpr), ArgLocation(e)});
            }
        }
    }
    if (initOnly) {
        codeGen->WriteStatementEnd();
        return;
    }
    codeGen->WriteChar(u';');
    codeGen->Compile(e->VarExpr.get());
    // "<" belongs to the cases where the temporary holds the length or n, one past the last value;
    // the other bounds are inclusive.
    if (length || minusOne) codeGen->WriteChar(u'<');
    else codeGen->WriteString(FUpward ? u"<=" : u">=");
    if (!endTemp.empty()) codeGen->WriteString(endTemp);
    else codeGen->Compile(e->ToExpr.get());
    codeGen->WriteChar(u';');
    codeGen->Compile(e->VarExpr.get());
    if (FStep) {
        codeGen->WriteString(FUpward ? u"+=" : u"-=");
        if (!stepTemp.empty()) codeGen->WriteString(stepTemp);
        else codeGen->Compile(stepExpr);
    } else {
        codeGen->WriteString(FUpward ? u"++" : u"--");
    }
    codeGen->WriteBlockBegin(u") ");
}

// ---------------------------------------------------------------------------
// While

TJSWhileExpr::TJSWhileExpr()
    : TzodExprGenericCodeGen({u"while ", u'(', 0, u')', u" {", u'\t', 1, u'\b', u'}'}, true) {}

// Writes one plain loop, or two copies behind a test of the counters' entry values. Both copies
// come from the same generic template, so the lambda ignores its flag: they differ only through
// the ranges that WriteJSLoopVersions keeps in LoopRanges while the first is written.
void TJSWhileExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    TzodLoopVersion version;
    if (codeGen->HasOption(cgoNoRangeChecking) || !JSWhileLoopVersion(codeGen, static_cast<TLoopExpr*>(expr), version)) {
        TzodExprGenericCodeGen::CodeGen(codeGen, expr);
        return;
    }
    WriteJSLoopVersions(codeGen, version, [&](bool) { TzodExprGenericCodeGen::CodeGen(codeGen, expr); });
}

// "if (tests) {unchecked loop} else {loop}".
void WriteJSLoopVersions(TzodCodeGen* codeGen, const TzodLoopVersion& version,
                         const std::function<void(bool unchecked)>& writeLoop) {
    codeGen->WriteString(u"if (");
    bool first = true;
    // Writes one comparison and joins it to those before with "&&". A test of i within 0 to 99
    // gives "i>=0&&i<=99", and a side left at its sentinel writes nothing. The version must hold
    // at least one bounded side, since the "if" would otherwise have an empty condition.
    auto writeTest = [&](const TzodRangeTest& t, const char16_t* op, int64_t bound) {
        if (!first) codeGen->WriteString(u"&&");
        first = false;
        if (t.Operand) codeGen->Compile(t.Operand);
        else codeGen->WriteString(t.Text);
        codeGen->WriteString(op);
        codeGen->WriteInteger(bound);
    };
    for (const TzodRangeTest& t : version.Tests) {
        if (t.AtLeast != cNoLow) writeTest(t, u">=", t.AtLeast);
        if (t.AtMost != cNoHigh) writeTest(t, u"<=", t.AtMost);
    }
    codeGen->WriteBlockBegin(u") ");
    {
        // The ranges hold only where the tests succeeded, so they are removed before the else copy
        // is written. The scope around this guard ends there for that reason.
        struct TPop {
            std::vector<TzodLoopRange>& Ranges;
            size_t Size;
            ~TPop() { Ranges.resize(Size); }
        } pop{codeGen->LoopRanges, codeGen->LoopRanges.size()};
        codeGen->LoopRanges.insert(codeGen->LoopRanges.end(), version.Ranges.begin(), version.Ranges.end());
        writeLoop(true);
    }
    codeGen->WriteBlockEnd();
    codeGen->WriteBlockBegin(u" else ");
    writeLoop(false);
    codeGen->WriteBlockEndLn();
}

void TJSForInStrExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TForInStrExpr*>(expr);
    const char16_t* reader = FCodes ? u"$uniCharCodeAt" : u"$uniCharAt";
    // The reader's name is written as plain text further down and not through WriteJSCall, so its
    // dependency has to be added by hand.
    codeGen->Dependencies.Add(reader);
    UnicodeString text;
    // The text is named both in the loop test and in the read, so anything but a plain variable is
    // first taken into a temporary and evaluated once.
    if (!e->InExpr->Is<TVarExpr>()) {
        text = codeGen->GetNewTempSymbol();
        codeGen->WriteString(u"var " + text + u" = ");
        codeGen->CompileNoWrap(e->InExpr.get());
        codeGen->WriteStatementEnd();
    }
    auto writeText = [&] {
        if (text.empty()) codeGen->Compile(e->InExpr.get());
        else codeGen->WriteString(text);
    };
    UnicodeString i = codeGen->GetNewTempSymbol();
    codeGen->WriteString(u"for (var " + i + (FCodes ? u" = 0;" : u"=0;") + i + u"<");
    writeText();
    codeGen->WriteString(u".length;" + i);
    codeGen->WriteBlockBegin(u"++) ");
    codeGen->Compile(e->VarExpr.get());
    codeGen->WriteString(FCodes ? u"=$uniCharCodeAt(" : u"=$uniCharAt(");
    writeText();
    codeGen->WriteString(u"," + i + u")");
    codeGen->WriteStatementEnd();
    // The index advances by one UTF-16 unit a pass, and a position for which the reader gives a
    // negative code or an empty character skips the body. The "continue" still runs the index step
    // in the loop header.
    if (FCodes) {
        codeGen->WriteString(u"if (");
        codeGen->Compile(e->VarExpr.get());
        codeGen->WriteString(u"<0) continue");
    } else {
        codeGen->WriteString(u"if (!");
        codeGen->Compile(e->VarExpr.get());
        codeGen->WriteString(u") continue");
    }
    codeGen->WriteStatementEnd();
    codeGen->CompileStatement(e->DoExpr.get());
    codeGen->WriteBlockEndLn();
}

// ---------------------------------------------------------------------------
// Exit

void TJSExitExpr::CodeGen(TzodCodeGen* codeGen, TExprBase*) {
    TzodJSCodeGen* js = JS(codeGen);
    auto* proc = As<TzodProcedure>(codeGen->Context());
    TFuncSymbol* func = proc ? proc->Func : nullptr;
    // A function with a result returns its result variable, through ".v" when the variable is
    // boxed; a constructor returns the object it built. Everything else, including code outside a
    // procedure, gets a bare "return".
    if (func && func->Typ && func->Result) {
        codeGen->WriteString(u"return " + js->ResultSymbolName);
        if (js->IsBoxed(func->Result)) codeGen->WriteString(u".v");
    } else if (func && func->Kind == fkConstructor) {
        codeGen->WriteString(u"return " + js->SelfSymbolName);
    } else {
        codeGen->WriteString(u"return");
    }
    codeGen->WriteStatementEnd();
}

void TJSExitValueExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TExitValueExpr*>(expr);
    // Inside a try the assignment itself is returned, as in "return Result = 5;". Outside one, the
    // result variable need not be set and the right-hand side is enough: "return 5;". Other kinds
    // of assignment are compiled whole, and they end their own statement, which is why no
    // statement end follows them.
    codeGen->WriteString(u"return ");
    TProgramExpr* assign = e->AssignExpr.get();
    if (codeGen->TryDepth > 0) {
        // Result is set before leaving: a finally part (or the function's
        // own try around a boxed Result) reads it.
        codeGen->Compile(assign);
        return;
    }
    if (auto* c = As<TAssignConstExpr>(assign)) {
        JS(codeGen)->WriteVariantValue(c->RightValue());
        codeGen->WriteStatementEnd();
    } else if (assign && assign->IsExactly<TAssignExpr>()) {
        // CompileValue writes the right-hand side as a copied value, so the caller does not share
        // a value that the assignment would have copied.
        codeGen->CompileValue(static_cast<TAssignExpr*>(assign)->Right.get());
        codeGen->WriteStatementEnd();
    } else {
        codeGen->Compile(assign);
    }
}

// ---------------------------------------------------------------------------
// Exceptions

namespace {

// "try {" and the protected statements, counted in TryDepth while written.
void WriteTryPart(TzodCodeGen* codeGen, TProgramExpr* protectedPart) {
    // TryDepth covers the protected statements only; TJSExitValueExpr reads it to decide whether
    // the result must be stored before leaving. Handlers are compiled after the count is restored,
    // and so count only the try statements around them. The block ends without a line end because
    // "catch" or "finally" follows on the same line.
    codeGen->WriteBlockBegin(u"try ");
    ++codeGen->TryDepth;
    try {
        codeGen->CompileStatement(protectedPart);
    } catch (...) {
        --codeGen->TryDepth;
        throw;
    }
    --codeGen->TryDepth;
    codeGen->WriteBlockEnd();
}

} // namespace

void TJSExceptExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TExceptExpr*>(expr);
    WriteTryPart(codeGen, e->TryExpr.get());
    codeGen->WriteBlockBegin(u" catch ($e) ");
    // Without typed handlers the catch block holds the handler statements alone and tests nothing.
    if (e->GetDoExprCount() == 0) {
        codeGen->CompileStatement(e->HandlerExpr.get());
        codeGen->WriteBlockEndLn();
        return;
    }
    codeGen->Dependencies.Add(u"$W");
    codeGen->Dependencies.Add(u"$Is");
    codeGen->Dependencies.Add(u"Exception");
    TzodProgram* context = codeGen->Context();
    TClassSymbol* exceptionClass = context && context->Root ? context->Root->TypException : nullptr;
    // The class a handler asks for is the type of its exception variable, with aliases resolved;
    // null when there is no variable or its type is not a class.
    auto handlerClass = [](TExceptDoExpr* handler) -> TClassSymbol* {
        TDataSymbol* var = handler->GetExceptionVar();
        return var ? As<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(var->Typ)) : nullptr;
    };
    auto writeHandler = [&](TExceptDoExpr* handler) {
        if (TDataSymbol* var = handler->GetExceptionVar()) {
            codeGen->WriteString(u"var ");
            codeGen->WriteSymbolName(var);
            codeGen->WriteString(u" = $W($e);");
            codeGen->WriteLineEnd();
        }
        codeGen->CompileStatement(handler->DoBlockExpr.get());
    };
    // A lone handler for the root exception class with no else part takes whatever arrives, so
    // neither a class test nor a rethrow is written.
    if (e->GetDoExprCount() == 1 && handlerClass(e->GetDoExpr(0)) == exceptionClass && !e->ElseExpr) {
        writeHandler(e->GetDoExpr(0));
        codeGen->WriteBlockEndLn();
        return;
    }
    // A JavaScript error becomes an Exception first, so that it meets the
    // handlers as it meets a lone handler for Exception.
    codeGen->WriteString(u"$e = $W($e);");
    codeGen->WriteLineEnd();
    // Handlers are tested in source order and the first match wins, so a handler for a base class
    // hides a later one for its descendant. Two handlers give "if ($Is($e,A)) {..} else if
    // ($Is($e,B)) {..}", followed by the else part or the rethrow.
    for (int32_t i = 0; i < e->GetDoExprCount(); ++i) {
        TExceptDoExpr* handler = e->GetDoExpr(i);
        if (i > 0) codeGen->WriteString(u"else ");
        codeGen->WriteString(u"if ($Is($e,");
        if (TClassSymbol* cls = handlerClass(handler)) codeGen->WriteSymbolName(cls);
        codeGen->WriteBlockBegin(u")) ");
        writeHandler(handler);
        codeGen->WriteBlockEndLn();
    }
    if (e->ElseExpr) {
        codeGen->WriteBlockBegin(u"else ");
        codeGen->CompileStatement(e->ElseExpr.get());
        codeGen->WriteBlockEndLn();
    } else {
        // An exception that no handler matches has to travel on; without this line the catch block
        // would swallow it.
        codeGen->WriteString(u"else throw $e");
        codeGen->WriteLineEnd();
    }
    codeGen->WriteBlockEndLn();
}

void TJSFinallyExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TFinallyExpr*>(expr);
    // JavaScript runs the finally block also when the protected part returns, which is why an exit
    // with a value inside it sets the result variable first.
    WriteTryPart(codeGen, e->TryExpr.get());
    codeGen->WriteBlockBegin(u" finally ");
    codeGen->CompileStatement(e->HandlerExpr.get());
    codeGen->WriteBlockEndLn();
}

void TJSAssertExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    auto* e = static_cast<TAssertExpr*>(expr);
    // A missing message becomes an empty string literal, so the location stays the third argument.
    // Both condition and message are arguments of a call, so the message is evaluated even when
    // the condition holds.
    WriteJSCallStatement(codeGen, u"$Assert",
                         {ArgNoWrap(e->Cond.get()), ArgNoWrapOr(e->Message.get(), u"\"\""), ArgLocation(expr)});
}

void TJSDebugBreakExpr::CodeGen(TzodCodeGen* codeGen, TExprBase*) {
    codeGen->WriteString(u"debugger");
    codeGen->WriteStatementEnd();
}

} // namespace zod
