// Control-flow statements: case, for-in, with, try and raise.
#include "zodCompiler.h"

#include "zodConnectorSymbols.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodSetOfExprs.h"

namespace zod {

namespace {

// A missing expression gives nullptr, so results of a failed read can be passed in unchecked.
TTypeSymbol* UnAliased(const TTypedExpr* e) { return e ? TTypeSymbol::SafeUnAliasedType(e->Typ()) : nullptr; }

// Tests the type behind any alias. False for a missing expression or one without a type, which
// lets CreateForLoop report an absent step as a wrong one without a separate null test.
template <class T> bool IsOfBase(const TTypedExpr* e) {
    TTypeSymbol* t = UnAliased(e);
    return t && t->Is<T>();
}

// The zero value of a loop's own variable, set in the initialization block
// so that every run starts from it.
RefPtr<TProgramExpr> CreateZeroInit(TzodCompiler& c, const TScriptPos& pos, RefPtr<TVarExpr> var) {
    // Returns nullptr when no zeroing statement can be made for the type; both callers test for
    // that and then add nothing to the initialization block.
    TzodProgram* prog = c.CurrentProg;
    TzodExecution* exec = c.CompilerExecution.get();
    TTypeSymbol* typ = var->Typ();
    TTypeSymbol* u = typ->UnAliasedType();
    // The integer and string tests look at the unaliased type and come before the size test, so
    // these types get their dedicated constant assignment and the general TAssignExpr serves what
    // is left.
    if (u->Is<TBaseIntegerSymbol>() || u->Is<TEnumerationSymbol>())
        return MakeRef<TAssignConstToIntegerVarExpr>(prog, pos, exec, std::move(var), 0);
    if (u->Is<TBaseStringSymbol>())
        return MakeRef<TAssignConstToStringVarExpr>(prog, pos, exec, std::move(var), UnicodeString());
    // The general path handles types whose Size is exactly 1. A larger record or static array, for
    // example, is left without a statement.
    if (typ->Size != 1) return nullptr;
    return MakeRef<TAssignExpr>(prog, pos, exec, std::move(var), TConstExpr::CreateDefaultValue(prog, typ));
}

// The block scope of a loop's own variable: its table is the innermost
// while the loop is read; left on every path.
class TLoopScope {
public:
    // Constructing the scope enters nothing. The block and its table come into being with the
    // first Open or Declare, so a loop over an existing variable that fits costs no extra scope.
    TLoopScope(TzodCompiler& c, const TScriptPos& pos, TTokenType contextToken = ttFOR)
        : c_(c), pos_(pos), token_(contextToken) {}
    // A copy with entered_ set would call LeaveSubTable a second time for a single EnterSubTable,
    // hence no copying.
    TLoopScope(const TLoopScope&) = delete;
    TLoopScope& operator=(const TLoopScope&) = delete;
    // Finish clears entered_, so this leaves the table just for a scope that was opened and never
    // finished, as when an exception passes through the reader.
    ~TLoopScope() {
        if (entered_) c_.CurrentProg->LeaveSubTable();
    }

    // May be called repeatedly: the block is made and its table entered once. Do not call it after
    // Finish, because block_ stays set and the table would not be entered again.
    TBlockExpr* Open() {
        if (!block_) {
            block_ = MakeRef<TBlockExpr>(c_.CurrentProg, pos_);
            // Finish closes this context with the same token_, so the two calls must keep matching
            // conditions on the option and the map.
            if (c_.HasOption(coContextMap) && c_.SourceContextMap) c_.SourceContextMap->OpenContext(pos_, nullptr, token_);
            c_.CurrentProg->EnterSubTable(block_->Table.get());
            entered_ = true;
        }
        return block_.get();
    }

    // A new variable of the scope, zeroed in the initialization block.
    RefPtr<TVarExpr> Declare(const UnicodeString& name, const TScriptPos& namePos, TTypeSymbol* typ) {
        // Opens the scope if needed, so that the body, read later, finds the name in the innermost
        // table. Call it before reading the body.
        TBlockExpr* block = Open();
        auto sym = MakeRef<TScriptDataSymbol>(name, typ);
        // The raw pointer is kept because detach hands the reference over to the table, which
        // holds the symbol from then on.
        TScriptDataSymbol* s = sym.get();
        block->Table->AddSymbol(sym.detach());
        // One spot in the source counts as declaration, reference and write together, since the
        // loop itself assigns the variable.
        c_.RecordSymbolUse(s, namePos, {suDeclaration, suReference, suWrite});
        RefPtr<TVarExpr> var = c_.GetVarExpr(s);
        // The zeroing goes into the program's InitExpr and not into the loop's block, so entering
        // the loop again within one run does not repeat it.
        if (RefPtr<TProgramExpr> init = CreateZeroInit(c_, namePos, var)) c_.CurrentProg->InitExpr->AddStatement(init);
        return var;
    }

    // Closes the scope: the loop (after pre, when given) in the block, or the
    // loop alone when no scope was needed.
    RefPtr<TProgramExpr> Finish(RefPtr<TProgramExpr> loop, RefPtr<TProgramExpr> pre) {
        // The table is left first, then the result is chosen: with neither block nor pre the loop
        // is returned as it is; with pre alone a plain block is made just to hold the two
        // statements in order.
        RefPtr<TBlockExpr> block = block_;
        if (entered_) {
            c_.CurrentProg->LeaveSubTable();
            entered_ = false;
            if (c_.HasOption(coContextMap) && c_.SourceContextMap && c_.SourceContextMap->Current())
                c_.SourceContextMap->CloseContext(c_.TokenPos(), token_);
        }
        if (!block && !pre) return loop;
        if (!block) block = MakeRef<TBlockExpr>(pos_);
        // pre fills the temporary that the loop reads, so it has to be the first statement of the
        // block.
        if (pre) block->AddStatement(std::move(pre));
        if (loop) block->AddStatement(std::move(loop));
        return c_.Optimized(RefPtr<TProgramExpr>(std::move(block)));
    }

private:
    TzodCompiler& c_;
    TScriptPos pos_;
    TTokenType token_;
    RefPtr<TBlockExpr> block_;
    bool entered_ = false;
};

// The loop variable of a for-in: the given one when it takes the elements,
// else a new one of the element type in the loop's scope.
RefPtr<TVarExpr> ForInVariable(TzodCompiler& c, TLoopScope& scope, RefPtr<TVarExpr> var,
                               const UnicodeString& inlineName, const TScriptPos& namePos, TTypeSymbol* elemTyp) {
    // Must run before the body is read, since it may declare the variable that the body names. The
    // caller has to use the returned expression, which need not be the one passed in.
    UnicodeString name = inlineName;
    if (var) {
        TTypeSymbol* vt = var->Typ();
        // Accepts compatible types, and also an element type derived from the variable's type,
        // such as elements of a child class in a variable of the parent class. If either type is
        // missing the error path is taken.
        if (vt && elemTyp && (vt->IsCompatible(elemTyp) || elemTyp->IsOfType(vt))) return var;
        c.Msgs->AddErrorFmt(namePos, u"Incompatible types: \"%s\" and \"%s\"",
                            {TSymbol::SafeGetCaption(vt), TSymbol::SafeGetCaption(elemTyp)});
        // After the error a new variable with the same name hides the old one inside the loop, so
        // the body can still be read against the element type.
        name = var->DataSym ? var->DataSym->Name : UnicodeString();
    }
    // An unknown element type falls back to Variant, so the declared variable has a type in any
    // case.
    return scope.Declare(name, namePos, elemTyp ? elemTyp : c.CurrentProg->TypVariant);
}

// Leaves the loop on every path (LeaveLoop once when the reader succeeds).
struct TFlowLoopGuard {
    // Pairs EnterLoop with either Leave on success or the destructor on failure. The active flag
    // makes sure that just one of the two takes effect.
    TzodCompiler& c;
    bool active = true;
    TFlowLoopGuard(TzodCompiler& compiler, TProgramExpr* loop) : c(compiler) { c.EnterLoop(loop); }
    TFlowLoopGuard(const TFlowLoopGuard&) = delete;
    TFlowLoopGuard& operator=(const TFlowLoopGuard&) = delete;
    void Leave() {
        if (active) c.LeaveLoop();
        active = false;
    }
    ~TFlowLoopGuard() {
        if (!active) return;
        // On failure LeaveLoop is bypassed and the stacks are unwound by hand; this counts on
        // EnterLoop having pushed one entry on each.
        c.LoopStack.pop_back();
        c.LoopExitStack.pop_back();
        // ReadFinallyPart pushes true and pops it itself, so a true entry on top belongs to an
        // enclosing finally part and must stay.
        if (!c.FinallyStack.empty() && !c.FinallyStack.back()) c.FinallyStack.pop_back();
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Case

RefPtr<TProgramExpr> TzodCompiler::ReadCaseStatement(const TScriptPos& pos) {
    // Reads from the value up to and including the closing END. Each branch is a list of
    // conditions, a colon and one statement; the conditions are added to the node in source order.
    auto caseExpr = MakeRef<TCaseExpr>(pos);
    Tokenizer->HasMoreTokens();
    TScriptPos valuePos = TokenPos();
    caseExpr->ValueExpr = ReadExpr();
    // The error does not end the reading. Without a value type, ReadCaseConditions skips its type
    // checks, so the branches cause no follow-up errors about the value.
    if (!caseExpr->ValueExpr || !caseExpr->ValueExpr->Typ()) Msgs->AddError(valuePos, u"Expression expected");
    if (!Tokenizer->AcceptToken(ttOF)) Stop(TokenPos(), u"OF expected");

    while (!Tokenizer->AcceptToken(ttEND)) {
        if (Tokenizer->AcceptToken(ttELSE)) {
            TTokenType finalToken = ttNone;
            // ReadBlock ends at the END token here, so the loop is left by break; testing for END
            // again would look for a second one.
            caseExpr->ElseExpr = ReadBlock(TTokenTypes{ttEND}, finalToken);
            break;
        }
        TCaseConditions branch;
        ReadCaseConditions(branch, caseExpr->ValueExpr.get());
        if (!Tokenizer->AcceptToken(ttCOLON)) Stop(TokenPos(), u"Colon \":\" expected");
        Tokenizer->HasMoreTokens();
        TScriptPos statementPos = TokenPos();
        RefPtr<TProgramExpr> statement = ReadBlockOrStatement();
        // An empty branch such as "1: ;" gets a null statement, so TrueExpr is set for every
        // condition.
        if (!statement) statement = MakeRef<TNullExpr>(statementPos);
        // All conditions of a branch share one statement node and the first alone is marked as its
        // owner. For "1, 3..5: A;" there are two conditions: the compare with 1 has OwnsTrueExpr
        // true, the range 3..5 has it false.
        for (size_t i = 0; i < branch.size(); ++i) {
            branch[i]->TrueExpr = statement;
            branch[i]->OwnsTrueExpr = i == 0;
            caseExpr->AddCaseCondition(std::move(branch[i]));
        }
        // The semicolon may be left out before ELSE or END; between two branches it is required.
        if (Tokenizer->CurrentIsAny({ttELSE, ttEND}) == ttNone && !Tokenizer->AcceptToken(ttSEMI))
            Stop(TokenPos(), u"\";\" expected.");
    }
    return caseExpr;
}

void TzodCompiler::ReadCaseConditions(TCaseConditions& list, TTypedExpr* valueExpr) {
    // Appends the conditions of a comma-separated list to the caller's list. It reads at least
    // one, so a caller that permits an empty list must test for that first, as ReadInListExpr
    // does. The value expression serves just to supply the type.
    TTypeSymbol* valueTyp = valueExpr ? valueExpr->Typ() : nullptr;
    do {
        Tokenizer->HasMoreTokens();
        TScriptPos condPos = TokenPos();
        RefPtr<TTypedExpr> fromExpr = ReadExpr();
        RefPtr<TCaseCondition> cond;
        // The ".." after the first expression decides the kind: "3..5" becomes a range condition,
        // a lone "3" a comparison.
        if (Tokenizer->AcceptToken(ttDOTDOT)) {
            RefPtr<TTypedExpr> toExpr = ReadExpr();
            cond = MakeRef<TRangeCaseCondition>(condPos, std::move(fromExpr), std::move(toExpr));
        } else {
            cond = MakeRef<TCompareCaseCondition>(condPos, std::move(fromExpr));
        }
        if (valueTyp) cond->TypeCheck(*Msgs, valueTyp);
        list.push_back(std::move(cond));
    } while (Tokenizer->AcceptToken(ttCOMMA));
}

// ---------------------------------------------------------------------------
// Counted loops

RefPtr<TForExpr> TzodCompiler::CreateForLoop(const TScriptPos& pos, bool downward, RefPtr<TProgramExpr> perIteration,
                                             RefPtr<TTypedExpr> toExpr, RefPtr<TTypedExpr> fromExpr,
                                             RefPtr<TVarExpr> var) {
    // Called with the bounds already read and the tokenizer before an optional step and DO. Note
    // the parameter order: toExpr comes before fromExpr, whereas the loop nodes take from before
    // to. Swapped arguments would still compile, as both have the same type.
    RefPtr<TTypedExpr> stepExpr;
    // "step" is matched by its text as a name, not by a token type of its own, and it is looked
    // for just at this place.
    if (Tokenizer->CurrentIsAnyName() && Tokenizer->GetToken() && FastSameText(Tokenizer->GetToken()->Text, u"step")) {
        Tokenizer->DiscardToken();
        Tokenizer->HasMoreTokens();
        TScriptPos stepPos = TokenPos();
        stepExpr = ReadExpr();
        if (!IsOfBase<TBaseIntegerSymbol>(stepExpr.get())) {
            Msgs->AddError(stepPos, u"Integer expected");
        } else if (stepExpr->IsConstant()) {
            // A constant step is checked while compiling, so 0 or -2 is reported here; a step
            // known only at run time passes. Downward loops want a positive step too, as the
            // direction lies in the node's class.
            int64_t step = stepExpr->EvalAsInteger(CompilerExecution.get());
            if (step <= 0) Msgs->AddErrorFmt(stepPos, u"FOR loop STEP should be strictly positive: %d", {step});
        }
    }
    RefPtr<TForExpr> loop;
    // The node is created with an empty body because the loop guard needs it before the body is
    // read; DoExpr is filled in afterwards.
    if (stepExpr && !downward)
        loop = MakeRef<TForUpwardStepExpr>(CurrentProg, pos, var, fromExpr, toExpr, stepExpr, nullptr);
    else if (stepExpr)
        loop = MakeRef<TForDownwardStepExpr>(CurrentProg, pos, var, fromExpr, toExpr, stepExpr, nullptr);
    else if (!downward)
        loop = MakeRef<TForUpwardExpr>(CurrentProg, pos, var, fromExpr, toExpr, nullptr);
    else
        loop = MakeRef<TForDownwardExpr>(CurrentProg, pos, var, fromExpr, toExpr, nullptr);
    TFlowLoopGuard guard(*this, loop.get());
    SetLoopExitable(leBreak);
    if (!Tokenizer->AcceptToken(ttDO)) Stop(TokenPos(), u"DO expected");
    RefPtr<TProgramExpr> body = ReadBlockOrStatement();
    // The per-iteration statement is placed before the body, so the body sees the new element. It
    // is kept even when the body is empty, so the loop variable still receives each element.
    if (perIteration) {
        auto block = MakeRef<TBlockExpr>(pos);
        block->AddStatement(std::move(perIteration));
        if (body) block->AddStatement(std::move(body));
        body = Optimized(RefPtr<TProgramExpr>(std::move(block)));
    }
    if (body) loop->DoExpr = std::move(body);
    // The normal exit goes through LeaveLoop; if reading the body throws, this line is not reached
    // and the guard's destructor unwinds instead.
    guard.Leave();
    return loop;
}

// ---------------------------------------------------------------------------
// For-in

RefPtr<TProgramExpr> TzodCompiler::ReadForIn(const TScriptPos& pos, RefPtr<TVarExpr> var,
                                             const UnicodeString& inlineName, const TScriptPos& inlinePos) {
    // The type of the source picks the form: strings get their own nodes, connectors their own
    // reader, sets a counted loop with a membership test, arrays a counted loop over a hidden
    // index, and enumeration names a counted loop over their bounds.
    Tokenizer->HasMoreTokens();
    TScriptPos sourcePos = TokenPos();
    RefPtr<TTypedExpr> source;
    // A bare type name that cannot be enumerated (enumerations, classes,
    // records and interfaces are read as names).
    bool otherTypeName = false;
    if (Tokenizer->CurrentIsName()) {
        UnicodeString name = Tokenizer->GetToken()->Text;
        TSymbol* sym = CurrentProg->Table()->FindSymbol(name, cvPrivate);
        TTypeSymbol* t = sym && sym->IsType() ? static_cast<TTypeSymbol*>(sym)->UnAliasedType() : nullptr;
        if (t && !t->Is<TEnumerationSymbol>() && !t->Is<TStructuredTypeSymbol>()) {
            // Looks one token past the type name. If DO follows, the name stands alone and ends in
            // the "Enumeration expected" error below; otherwise the name is put back, so ReadName
            // can read an expression that starts with it.
            Tokenizer->DiscardToken();
            if (Tokenizer->CurrentIs(ttDO)) {
                RecordSymbolUseReference(sym, sourcePos, false);
                otherTypeName = true;
            } else {
                Tokenizer->InsertNameToken(sourcePos, name);
            }
        }
    }
    if (!otherTypeName) source = ReadName(false, CurrentProg->TypAnyType);
    TTypeSymbol* sourceTyp = UnAliased(source.get());
    TLoopScope scope(*this, pos);
    RefPtr<TProgramExpr> pre;

    // Values are handled in this branch; type names and failed reads fall to the end of the
    // method. Every path in here returns or stops.
    if (sourceTyp && !source->Is<TTypeReferenceExpr>()) {
        // Strings: the characters, or their codes in an Integer variable.
        if (sourceTyp->Is<TBaseStringSymbol>() &&
            (!var || IsOfBase<TBaseIntegerSymbol>(var.get()) || IsOfBase<TBaseStringSymbol>(var.get()))) {
            // A string source with a variable that is neither integer nor string does not get here
            // and ends at the "Array expected" stop further down.
            if (!Tokenizer->AcceptToken(ttDO)) Stop(TokenPos(), u"DO expected");
            bool codes = var && IsOfBase<TBaseIntegerSymbol>(var.get());
            // With no variable given the loop yields characters, so the new variable is a String
            // and never an integer code.
            if (!var) var = scope.Declare(inlineName, inlinePos, CurrentProg->TypString);
            RefPtr<TForInStrExpr> loop;
            if (codes) loop = MakeRef<TForCharCodeInStrExpr>(CurrentProg, pos, var, source, nullptr);
            else loop = MakeRef<TForCharInStrExpr>(CurrentProg, pos, var, source, nullptr);
            // The string nodes are not built by CreateForLoop, so the same guard sequence is
            // repeated here around the body.
            TFlowLoopGuard guard(*this, loop.get());
            SetLoopExitable(leBreak);
            if (RefPtr<TProgramExpr> body = ReadBlockOrStatement()) loop->DoExpr = std::move(body);
            guard.Leave();
            return scope.Finish(std::move(loop), nullptr);
        }

        if (auto* conn = As<TConnectorSymbol>(sourceTyp))
            return ReadForInConnector(pos, std::move(source), std::move(var), inlineName, inlinePos, conn);

        // Anything else is read once, before the loop.
        if (!source->Is<TVarExpr>() && !source->IsConstant()) {
            // A call, for example, would otherwise be evaluated again for the low bound, the high
            // bound and each element access. Its value goes into a nameless variable, which takes
            // the place of the source; variables and constants are used directly. The symbol lands
            // in the surrounding table, as the loop's scope is not open yet.
            auto tmp = MakeRef<TScriptDataSymbol>(UnicodeString(), source->Typ());
            TScriptDataSymbol* tmpSym = tmp.get();
            CurrentProg->Table()->AddSymbol(tmp.detach());
            RefPtr<TVarExpr> tmpVar = GetVarExpr(tmpSym);
            pre = CreateAssignment(pos, ttASSIGN, source, tmpVar);
            source = tmpVar;
        }

        if (auto* setTyp = As<TSetOfSymbol>(sourceTyp)) {
            // Every value of the set's range, the body run for the members.
            TTypeSymbol* elemTyp = setTyp->Typ;
            // Declared ahead of the body, which may refer to it by name.
            RefPtr<TVarExpr> loopVar = ForInVariable(*this, scope, var, inlineName, inlinePos, elemTyp);
            if (!Tokenizer->AcceptToken(ttDO)) Msgs->AddError(TokenPos(), u"DO expected");
            RefPtr<TProgramExpr> body = ReadBlockOrStatement();
            if (!body) body = MakeRef<TNullExpr>(pos);
            RefPtr<TTypedExpr> inSet = TSetOfInExpr::CreateOptimal(CurrentProg, pos, loopVar, source);
            // The result is "for v := Min to Max do if v in s then body". For a range of 0..7 with
            // the members 1 and 3 the test is made eight times and the body runs twice, in
            // ascending order.
            auto member = MakeRef<TIfThenExpr>(CurrentProg, pos, std::move(inSet), std::move(body));
            RefPtr<TTypedExpr> low = TConstExpr::CreateTypedIntegerValue(CurrentProg, elemTyp, setTyp->MinValue);
            RefPtr<TTypedExpr> high = TConstExpr::CreateTypedIntegerValue(CurrentProg, elemTyp, setTyp->MaxValue());
            RefPtr<TProgramExpr> loop = MakeRef<TForUpwardExpr>(CurrentProg, pos, loopVar, low, high, member);
            return scope.Finish(Optimized(std::move(loop)), std::move(pre));
        }
        if (!sourceTyp->Is<TArraySymbol>()) Stop(sourcePos, u"Array expected");
        // Arrays: an index from the low to the high bound; each pass first
        // assigns the element to the loop variable.
        auto* arrayTyp = static_cast<TArraySymbol*>(sourceTyp);
        // The index takes the array's own index type, so an array indexed by an enumeration is
        // walked with values of that enumeration; Integer is the fallback.
        TTypeSymbol* indexTyp = arrayTyp->IndexType ? arrayTyp->IndexType : CurrentProg->TypInteger;
        // The index is separate from the loop variable, so an assignment to the loop variable in
        // the body does not disturb the count.
        auto index = MakeRef<TScriptDataSymbol>(UnicodeString(), indexTyp);
        TScriptDataSymbol* indexSym = index.get();
        CurrentProg->Table()->AddSymbol(index.detach());
        RefPtr<TVarExpr> indexVar = GetVarExpr(indexSym);
        if (RefPtr<TProgramExpr> init = CreateZeroInit(*this, pos, indexVar)) CurrentProg->InitExpr->AddStatement(init);
        RefPtr<TTypedExpr> low = CreateArrayLowExpr(source, arrayTyp);
        RefPtr<TTypedExpr> high = CreateArrayHighExpr(source, arrayTyp);
        // Has to precede CreateForLoop, which reads the body and needs the variable's name in the
        // table.
        RefPtr<TVarExpr> loopVar = ForInVariable(*this, scope, var, inlineName, inlinePos, arrayTyp->Typ);
        RefPtr<TTypedExpr> element = CreateArrayElementAccess(pos, source, indexVar);
        RefPtr<TProgramExpr> assign = CreateAssignment(pos, ttASSIGN, std::move(element), loopVar);
        // High is passed before low, as CreateForLoop expects. With bounds 1..3 the hidden index
        // runs through 1, 2 and 3, and each pass assigns that element and then runs the body.
        RefPtr<TForExpr> loop =
            CreateForLoop(pos, false, std::move(assign), std::move(high), std::move(low), std::move(indexVar));
        return scope.Finish(Optimized(RefPtr<TProgramExpr>(std::move(loop))), std::move(pre));
    }

    RefPtr<TVarExpr> loopVar;
    RefPtr<TTypedExpr> low, high;
    // The loop runs over all ordinals between the bounds with no test for membership. An
    // enumeration with values 1 and 3 therefore also gets a pass for 2.
    if (auto* e = source ? As<TEnumerationSymbol>(sourceTyp) : nullptr; e && source->Is<TTypeReferenceExpr>()) {
        loopVar = ForInVariable(*this, scope, var, inlineName, inlinePos, e);
        RecordSymbolUse(e, sourcePos, suReference);
        low = TConstExpr::CreateTypedIntegerValue(CurrentProg, e, e->LowBound);
        high = TConstExpr::CreateTypedIntegerValue(CurrentProg, e, e->HighBound);
    } else {
        Msgs->AddError(sourcePos, u"Enumeration expected");
        loopVar = ForInVariable(*this, scope, var, inlineName, inlinePos, CurrentProg->TypInteger);
        low = TConstExpr::CreateIntegerValue(CurrentProg, 0);
        high = TConstExpr::CreateIntegerValue(CurrentProg, 1);
    }
    RefPtr<TForExpr> loop = CreateForLoop(pos, false, nullptr, std::move(high), std::move(low), std::move(loopVar));
    return scope.Finish(Optimized(RefPtr<TProgramExpr>(std::move(loop))), std::move(pre));
}

// ---------------------------------------------------------------------------
// With

RefPtr<TProgramExpr> TzodCompiler::ReadWithStatement(const TScriptPos& pos) {
    TLoopScope scope(*this, pos, ttWRITE);
    // Opened at once, because the declarations need the block; each one is read with the table
    // already current, so a later variable can refer to an earlier one.
    TBlockExpr* block = scope.Open();
    do {
        ReadVarDecl(DataSymbolFactory.get(), block);
    } while (Tokenizer->AcceptToken(ttCOMMA));
    if (!Tokenizer->AcceptToken(ttDO)) Msgs->AddError(TokenPos(), u"DO expected");
    RefPtr<TProgramExpr> body = ReadBlockOrStatement();
    // Has to come before Finish, while the block's table is still the current one.
    HintUnusedVariables();
    return scope.Finish(std::move(body), nullptr);
}

// ---------------------------------------------------------------------------
// Try, raise

RefPtr<TProgramExpr> TzodCompiler::ReadTryStatement(const TScriptPos&) {
    // The first ExceptFlag binds the reference, the second copies the value. The old value returns
    // on every exit, so after a try nested in a handler the outer handler accepts a bare raise
    // again.
    struct TRestoreFlag {
        bool& flag;
        bool saved;
        ~TRestoreFlag() { flag = saved; }
    } restore{ExceptFlag, ExceptFlag};
    // Inside the protected block a bare raise has nothing to raise again, even when the whole try
    // stands in an outer handler.
    ExceptFlag = false;
    TTokenType finalToken = ttNone;
    RefPtr<TProgramExpr> protectedExpr = ReadBlock(TTokenTypes{ttEXCEPT, ttFINALLY}, finalToken);
    if (finalToken == ttEXCEPT) {
        ExceptFlag = true;
        auto exceptExpr = MakeRef<TExceptExpr>(std::move(protectedExpr));
        finalToken = ReadExceptPart(exceptExpr.get());
        ExceptFlag = false;
        protectedExpr = std::move(exceptExpr);
        // END closes the statement here. With FINALLY the except node becomes the protected part
        // of the finally node, so the finally block also covers the handlers.
        if (finalToken != ttFINALLY) return protectedExpr;
    }
    auto finallyExpr = MakeRef<TFinallyExpr>(std::move(protectedExpr));
    finallyExpr->HandlerExpr = ReadFinallyPart();
    return finallyExpr;
}

RefPtr<TProgramExpr> TzodCompiler::ReadFinallyPart() {
    // The true entry marks that a finally block is being read; TPop removes it even if ReadBlock
    // throws, which keeps the stack in step for the enclosing loops' guards.
    FinallyStack.push_back(true);
    struct TPop {
        std::vector<bool>& stack;
        ~TPop() { stack.pop_back(); }
    } pop{FinallyStack};
    TTokenType finalToken = ttNone;
    return ReadBlock(TTokenTypes{ttEND}, finalToken);
}

TTokenType TzodCompiler::ReadExceptPart(TExceptExpr* exceptExpr) {
    // Returns the token that ended the part, FINALLY or END, already consumed; ReadTryStatement
    // relies on it to decide whether a finally part follows.
    TTokenType finalToken = ttNone;
    if (!Tokenizer->CurrentIs(ttON)) {
        // Without ON the whole part is a single handler block for any exception.
        exceptExpr->HandlerExpr = ReadBlock(TTokenTypes{ttFINALLY, ttEND}, finalToken);
        return finalToken;
    }
    while (Tokenizer->AcceptToken(ttON)) {
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        UnicodeString name = Tokenizer->GetToken()->Text;
        TScriptPos namePos = TokenPos();
        Tokenizer->DiscardToken();
        if (!Tokenizer->AcceptToken(ttCOLON)) Stop(TokenPos(), u"Colon \":\" expected");
        Tokenizer->HasMoreTokens();
        TScriptPos typePos = TokenPos();
        TTypeSymbol* typ = ReadType({}, tcExceptionClass);
        if (!zod::Is<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(typ)))
            Msgs->AddError(typePos, u"Class reference expected");
        if (!Tokenizer->AcceptToken(ttDO)) Stop(TokenPos(), u"DO expected");
        Tokenizer->HasMoreTokens();
        auto doExpr = MakeRef<TExceptDoExpr>(CurrentProg, TokenPos());
        TExceptDoExpr* handler = doExpr.get();
        // The node is handed to exceptExpr before its block is read; the raw handler pointer is
        // used from here on.
        exceptExpr->AddDoExpr(std::move(doExpr));
        auto sym = MakeRef<TScriptDataSymbol>(name, typ);
        TScriptDataSymbol* var = sym.get();
        // The exception variable lives in the handler's own table, so the same name can be used
        // again by the next ON.
        handler->Table->AddSymbol(sym.detach());
        RecordSymbolUse(var, namePos, suDeclaration);
        CurrentProg->EnterSubTable(handler->Table.get());
        try {
            handler->DoBlockExpr = ReadBlockOrStatement();
            if (!handler->DoBlockExpr) handler->DoBlockExpr = MakeRef<TNullExpr>(handler->GetScriptPos());
        } catch (...) {
            CurrentProg->LeaveSubTable();
            throw;
        }
        CurrentProg->LeaveSubTable();
        // As in a case statement, the semicolon may be dropped before END or ELSE.
        if (Tokenizer->CurrentIsAny({ttEND, ttELSE}) == ttNone) ReadSemiColon();
    }
    if (Tokenizer->AcceptToken(ttELSE)) {
        exceptExpr->ElseExpr = ReadBlock(TTokenTypes{ttFINALLY, ttEND}, finalToken);
        return finalToken;
    }
    // Without an ELSE block nothing has consumed the closing token yet, so it is taken here.
    finalToken = Tokenizer->AcceptAnyToken({ttFINALLY, ttEND});
    if (finalToken == ttNone) Stop(TokenPos(), u"END expected");
    return finalToken;
}

RefPtr<TProgramExpr> TzodCompiler::ReadRaiseStatement(const TScriptPos& pos) {
    // In a handler, a raise followed by the end of the statement raises the current exception
    // again. The closing token is just looked at and stays for the caller. Outside a handler the
    // same text goes on to ReadExpr.
    if (ExceptFlag && (!Tokenizer->HasMoreTokens() ||
                       Tokenizer->CurrentIsAny({ttEXCEPT, ttFINALLY, ttEND, ttELSE, ttUNTIL, ttSEMI}) != ttNone))
        return MakeRef<TReraiseExpr>(pos);
    Tokenizer->HasMoreTokens();
    TScriptPos exprPos = TokenPos();
    RefPtr<TTypedExpr> exceptionExpr = ReadExpr();
    // A missing expression gives a null class here and is reported by the same error.
    auto* cls = As<TClassSymbol>(UnAliased(exceptionExpr.get()));
    if (!cls || !cls->IsOfType(CurrentProg->TypException)) Msgs->AddError(exprPos, u"Exception object expected");
    return MakeRef<TRaiseExpr>(CurrentProg, pos, std::move(exceptionExpr));
}

} // namespace zod
