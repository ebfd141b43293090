// Statements: the statement dispatcher, assignments and the loop
// bookkeeping of break, continue and exit.
#include "zodCompiler.h"

#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"

namespace zod {

namespace {

// Turns the tokens of one statement into a tree node. ReadStatement picks a reader by the leading
// keyword; without a keyword it reads a name or a bracketed expression, which then becomes an
// assignment, a call or a bare expression. The while and repeat readers keep their node on
// LoopStack while the body is read, because break, continue and the loop variable warning look
// there, while FinallyStack tells which jumps a Finally block forbids. AddError lets reading go on
// so that more mistakes are found; Stop gives up where no node can be built.
const TTokenTypes cAssignTokens{ttASSIGN, ttPLUS_ASSIGN, ttMINUS_ASSIGN, ttTIMES_ASSIGN, ttDIVIDE_ASSIGN};

} // namespace

RefPtr<TProgramExpr> TzodCompiler::ReadStatement() {
    TNestingGuard guard(*this);
    // The hook is asked before any token is consumed, so it can read the statement from its first
    // token. A null result means normal reading goes on.
    if (OnTryReadStatement) {
        if (RefPtr<TProgramExpr> r = OnTryReadStatement(this)) return r;
    }

    TTokenType keyword = Tokenizer->CurrentIsAny({ttTRY, ttRAISE, ttBREAK, ttCONTINUE, ttEXIT, ttIF, ttWITH, ttWHILE,
                                                  ttREPEAT, ttFOR, ttCASE, ttBEGIN});
    if (keyword != ttNone) {
        // Taken before the keyword is dropped; afterwards TokenPos would give the token behind it.
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        switch (keyword) {
        case ttBEGIN: {
            TTokenType finalToken = ttNone;
            // Only END can close this block, so the token that ended it is not looked at.
            return ReadBlock(TTokenTypes{ttEND}, finalToken);
        }
        case ttBREAK:
            // The top of FinallyStack is true directly inside a Finally block. A loop opened
            // within that block has false on top, so a break that only leaves the inner loop is
            // accepted. After an error the node is still built and reading continues.
            if (LoopStack.empty()) Msgs->AddError(pos, u"\"Break\" outside of loop");
            else if (!FinallyStack.empty() && FinallyStack.back())
                Msgs->AddError(pos, u"Direct \"Break\" or \"Continue\" not allowed in \"Finally\" block");
            SetLoopExitable(leBreak);
            return MakeRef<TBreakExpr>(pos);
        case ttCONTINUE:
            if (LoopStack.empty()) Msgs->AddError(pos, u"\"Continue\" outside of loop");
            else if (!FinallyStack.empty() && FinallyStack.back())
                Msgs->AddError(pos, u"Direct \"Break\" or \"Continue\" not allowed in \"Finally\" block");
            // Unlike break, continue does not leave the loop, so the loop is not marked as
            // exitable here.
            return MakeRef<TContinueExpr>(pos);
        case ttEXIT: {
            // The whole stack counts here, not just its top: even from a loop inside the Finally
            // block, an exit would leave the block itself.
            if (!FinallyStack.empty()) Msgs->AddError(pos, u"\"Exit\" not allowed in \"Finally\" block");
            RefPtr<TProgramExpr> r = ReadExit(pos);
            SetLoopExitable(leExit);
            return r;
        }
        case ttIF:
            return ReadIf(pos);
        case ttWHILE:
            return ReadWhile(pos);
        case ttREPEAT:
            return ReadRepeat(pos);
        case ttFOR:
            return ReadFor(pos);
        case ttCASE:
            return Optimized(ReadCaseStatement(pos));
        case ttWITH:
            return ReadWithStatement(pos);
        case ttTRY:
            return ReadTryStatement(pos);
        case ttRAISE:
            return ReadRaiseStatement(pos);
        // Each keyword in the list above has its own case, so this is reached only when a keyword
        // is added to the list without one.
        default:
            Msgs->AddStopFmt(pos, u"\"%s\" statements are not supported yet", {TokenTypeDisplayName(keyword)});
        }
    }

    // Nothing here can begin an expression, so the statement is empty, as between the semicolons
    // of ";;". The token stays for the caller.
    if (Tokenizer->CurrentIsAny({ttINHERITED, ttNEW, ttBLEFT}) == ttNone && !Tokenizer->CurrentIsName())
        return MakeRef<TNullExpr>(TokenPos());

    TScriptPos startPos = TokenPos();
    // Compared again below, so that the hints about constant instructions are not added on top of
    // errors from the same statement.
    int32_t errorCount = Msgs->ErrorCount();
    RefPtr<TTypedExpr> expr;
    if (Tokenizer->AcceptToken(ttBLEFT)) {
        expr = ReadBracketedExpr(nullptr);
        expr = ReadSymbolSuffixes(std::move(expr), true, nullptr);
    } else {
        expr = ReadName(true);
    }
    // A name ends before a binary operator, so a statement such as "list << item" has to be
    // continued from here with the name as its left operand.
    if (expr && expr->Typ() && Tokenizer->CurrentIsAny({ttLESSLESS, ttGTRGTR}) != ttNone)
        expr = ReadMultiplicativeExpr(nullptr, std::move(expr));

    TTokenType op = Tokenizer->AcceptAnyToken(cAssignTokens);
    if (op != ttNone) {
        TScriptPos opPos = TokenPos();
        auto* data = As<TDataExpr>(expr.get());
        if (!data) {
            Msgs->AddError(startPos, u"Cannot assign a value to the left-side argument");
            expr.reset();
            // The right side is read and thrown away, so that its tokens are not taken for the
            // next statement. The caller gets null for this statement.
            ReadExpr();
            return nullptr;
        }
        if (!data->IsWritable()) Msgs->AddError(opPos, u"Cannot assign a value to the left-side argument");
        if (data->Is<TVarExpr>()) WarnForLoopVarAssignment(data, opPos);
        return ReadAssignment(op, RefCast<TDataExpr>(std::move(expr)));
    }

    if (!expr) Stop(startPos, u"Invalid Instruction - function or assignment expected");
    if (expr->Is<TFuncExprBase>()) {
        if (expr->IsConstant() && Msgs->ErrorCount() == errorCount)
            Msgs->AddHint(startPos, u"Constant Instruction - has no effect");
        return expr;
    }
    if (expr->Is<TConstExpr>()) {
        if (Msgs->ErrorCount() == errorCount) Msgs->AddHint(startPos, u"Constant Instruction - has no effect");
        // A lone constant does nothing at run time, so an empty node takes its place in the tree.
        return MakeRef<TNullExpr>(startPos);
    }
    if (PendingPropertyValue && expr->Typ()) return MakeRef<TNoResultWrapperExpr>(startPos, std::move(expr));
    return expr;
}

// Expects the operator to be consumed already. The type of the left side is handed to ReadExpr as
// the expected type, so left may be moved away only after the right side is read.
RefPtr<TProgramExpr> TzodCompiler::ReadAssignment(TTokenType op, RefPtr<TDataExpr> left) {
    TScriptPos pos = TokenPos();
    RefPtr<TTypedExpr> right = ReadExpr(left->Typ());
    return CreateAssignment(pos, op, std::move(right), std::move(left));
}

void TzodCompiler::WarnForLoopVarAssignment(TDataExpr* varExpr, const TScriptPos& pos) {
    auto* var = As<TVarExpr>(varExpr);
    if (!var) return;
    // Goes through all enclosing loops, since an assignment in an inner while can still hit the
    // variable of an outer for. One warning is enough, so the first match ends the search.
    for (TProgramExpr* loop : LoopStack) {
        auto* f = As<TForExpr>(loop);
        if (f && f->VarExpr && f->VarExpr->ReferencesVariable(var->DataSym)) {
            Msgs->AddWarning(pos, u"Assignment to FOR-Loop variable");
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Control flow

namespace {

// Aliases are resolved first, so a renamed Boolean type passes too. A missing expression or type
// gives false, which the callers report as an ordinary type error.
bool IsBooleanOrVariant(const TTypedExpr* e) {
    TTypeSymbol* t = e ? TTypeSymbol::SafeUnAliasedType(e->Typ()) : nullptr;
    return t && (t->Is<TBaseBooleanSymbol>() || t->Is<TBaseVariantSymbol>());
}

bool IsInteger(const TTypedExpr* e) {
    TTypeSymbol* t = e ? TTypeSymbol::SafeUnAliasedType(e->Typ()) : nullptr;
    return t && t->Is<TBaseIntegerSymbol>();
}

// The constant value of a Boolean condition, when it has one.
bool ConstantBoolean(TzodCompiler& c, TTypedExpr* cond, bool& value) {
    if (!cond || !cond->IsConstant() || !IsBooleanOrVariant(cond)) return false;
    TTypeSymbol* t = cond->Typ()->UnAliasedType();
    // A constant Variant passes the check above but is not evaluated here; the loop readers then
    // treat the condition as one that may change. Whenever false is returned, value is left as the
    // caller set it.
    if (!t->Is<TBaseBooleanSymbol>()) return false;
    value = cond->EvalAsBoolean(c.CompilerExecution.get());
    return true;
}

// Leaves the loop on every path of a loop reader.
struct TLoopGuard {
    TzodCompiler& c;
    bool active = true;
    TLoopGuard(TzodCompiler& compiler, TProgramExpr* loop) : c(compiler) { c.EnterLoop(loop); }
    // For the normal end of a loop. Clearing active keeps the destructor from popping the stacks a
    // second time.
    void Leave() {
        if (active) c.LeaveLoop();
        active = false;
    }
    ~TLoopGuard() {
        // Reached when an exception cut the loop short. Without these pops the entries would
        // outlive the loop node they refer to.
        if (active) {
            c.LoopStack.pop_back();
            c.LoopExitStack.pop_back();
            // Only a false entry belongs to the loop; a true one is that of an enclosing Finally
            // block and has to stay.
            if (!c.FinallyStack.empty() && !c.FinallyStack.back()) c.FinallyStack.pop_back();
        }
    }
};

} // namespace

RefPtr<TProgramExpr> TzodCompiler::ReadExit(const TScriptPos& pos) {
    // A token that ends the statement means a plain exit; anything else has to be the result
    // value.
    if (!Tokenizer->HasMoreTokens() || Tokenizer->CurrentIsAny({ttEND, ttELSE, ttUNTIL, ttSEMI}) != ttNone)
        return MakeRef<TExitExpr>(pos);
    auto* proc = As<TzodProcedure>(CurrentProg);
    TFuncSymbol* func = proc ? proc->Func : nullptr;
    if (!func || !func->Result) Stop(TokenPos(), u"No result required");
    bool bracket = Tokenizer->AcceptToken(ttBLEFT);
    RecordSymbolUseReference(func->Result, TokenPos(), true);
    // "Exit(5)" is read as an assignment of 5 to the result variable, so the value goes through
    // the same path as a written assignment. The operator is supplied here because the source has
    // none.
    RefPtr<TProgramExpr> assign = ReadAssignment(ttASSIGN, GetVarExpr(func->Result));
    if (bracket && !Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
    return MakeRef<TExitValueExpr>(CurrentProg, pos, std::move(assign));
}

RefPtr<TProgramExpr> TzodCompiler::ReadIf(const TScriptPos& pos) {
    // "else if" is read here in a loop: a long chain is flat code, not
    // nesting. Its links are counted like the operators of a chain (the tree
    // still grows one level per link) and built from the last one back.
    struct TLink {
        TScriptPos Pos;
        RefPtr<TTypedExpr> Cond;
        RefPtr<TProgramExpr> Then;
    };
    std::vector<TLink> links;
    RefPtr<TProgramExpr> tail; // the final else, or a link that stands alone
    TChainGuard chain(*this);
    TScriptPos linkPos = pos;
    for (;;) {
        RefPtr<TTypedExpr> cond = ReadExpr();
        if (!IsBooleanOrVariant(cond.get())) Msgs->AddError(linkPos, u"Boolean expected");
        if (!Tokenizer->AcceptToken(ttTHEN)) Stop(TokenPos(), u"THEN expected");
        // An empty then part, as in "if c then else x", is turned into "if not c then x". It
        // becomes the tail, so the links before it can take it as their else branch.
        if (Tokenizer->AcceptToken(ttELSE)) {
            RefPtr<TProgramExpr> elseExpr = ReadBlockOrStatement();
            auto notCond = MakeRef<TNotBoolExpr>(CurrentProg, linkPos, std::move(cond));
            tail = Optimized(RefPtr<TProgramExpr>(MakeRef<TIfThenExpr>(CurrentProg, linkPos, std::move(notCond),
                                                                       std::move(elseExpr))));
            break;
        }
        RefPtr<TProgramExpr> thenExpr = ReadBlockOrStatement();
        links.push_back(TLink{linkPos, std::move(cond), std::move(thenExpr)});
        if (!Tokenizer->AcceptToken(ttELSE)) break;
        // With a statement hook set, the inner "if" must go through ReadStatement, or the hook
        // would never see it.
        if (OnTryReadStatement || !Tokenizer->CurrentIs(ttIF)) {
            tail = ReadBlockOrStatement();
            break;
        }
        chain.Next();
        linkPos = TokenPos();
        Tokenizer->DiscardToken();
    }
    // For "if a then x else if b then y else z" the links are a and b and the tail is z. The node
    // for b takes z as its else, then the node for a takes the node for b.
    for (size_t i = links.size(); i-- > 0;) {
        TLink& link = links[i];
        RefPtr<TProgramExpr> node;
        if (tail) node = MakeRef<TIfThenElseExpr>(CurrentProg, link.Pos, std::move(link.Cond), std::move(link.Then),
                                                  std::move(tail));
        else node = MakeRef<TIfThenExpr>(CurrentProg, link.Pos, std::move(link.Cond), std::move(link.Then));
        tail = Optimized(std::move(node));
    }
    return tail;
}

RefPtr<TProgramExpr> TzodCompiler::ReadWhile(const TScriptPos& pos) {
    // Created without its parts, because the loop must be on LoopStack before the body is read.
    auto loop = MakeRef<TWhileExpr>(CurrentProg, pos, nullptr, nullptr);
    TLoopGuard guard(*this, loop.get());
    loop->CondExpr = ReadExpr();
    if (!IsBooleanOrVariant(loop->CondExpr.get())) Msgs->AddError(pos, u"Boolean expected");
    if (!Tokenizer->AcceptToken(ttDO)) Stop(TokenPos(), u"DO expected");
    bool value = false;
    // "while True" ends only by a jump out of its body, so it is not marked here. Any other
    // condition may end the loop by itself.
    if (!(ConstantBoolean(*this, loop->CondExpr.get(), value) && value)) SetLoopExitable(leBreak);
    loop->LoopExpr = ReadBlockOrStatement();
    // LoopStack holds plain pointers, so the loop is taken off before Optimized gets the node and
    // may replace it.
    guard.Leave();
    return Optimized(RefPtr<TProgramExpr>(std::move(loop)));
}

RefPtr<TProgramExpr> TzodCompiler::ReadRepeat(const TScriptPos& pos) {
    auto loop = MakeRef<TRepeatExpr>(CurrentProg, pos, nullptr, nullptr);
    TLoopGuard guard(*this, loop.get());
    TTokenType finalToken = ttNone;
    loop->LoopExpr = ReadBlock(TTokenTypes{ttUNTIL}, finalToken);
    // Fetches the token after UNTIL, so that the position set on the loop is that of its
    // condition.
    Tokenizer->HasMoreTokens();
    loop->SetScriptPos(TokenPos());
    loop->CondExpr = ReadExpr();
    if (!IsBooleanOrVariant(loop->CondExpr.get())) Msgs->AddError(loop->GetScriptPos(), u"Boolean expected");
    bool value = true;
    // The reverse of while: "until False" never ends by itself, so only that constant leaves the
    // loop unmarked.
    if (!(ConstantBoolean(*this, loop->CondExpr.get(), value) && !value)) SetLoopExitable(leBreak);
    guard.Leave();
    return Optimized(RefPtr<TProgramExpr>(std::move(loop)));
}

RefPtr<TProgramExpr> TzodCompiler::ReadFor(const TScriptPos& pos) {
    RefPtr<TVarExpr> var;
    UnicodeString inlineName;
    TScriptPos inlinePos;
    if (Tokenizer->AcceptToken(ttVAR)) {
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        inlineName = Tokenizer->GetToken()->Text;
        inlinePos = TokenPos();
        Tokenizer->DiscardToken();
        CheckName(inlineName, inlinePos);
    } else {
        Tokenizer->HasMoreTokens();
        TScriptPos varPos = TokenPos();
        inlinePos = varPos;
        RefPtr<TTypedExpr> e = ReadName(true);
        if (e && e->Is<TVarExpr>()) var = RefCast<TVarExpr>(std::move(e));
        if (!var) Stop(varPos, u"Variable expected");
        // Catches a nested loop that reuses the variable of an enclosing one.
        WarnForLoopVarAssignment(var.get(), varPos);
    }
    // From here exactly one of var and inlineName is set, and ReadForIn gets both to tell the two
    // forms apart.
    if (Tokenizer->AcceptToken(ttIN)) return ReadForIn(pos, std::move(var), inlineName, inlinePos);
    if (!Tokenizer->AcceptToken(ttASSIGN)) Stop(TokenPos(), u"\":=\" expected");

    if (var) {
        if (!IsInteger(var.get())) Stop(TokenPos(), u"Integer expected");
        if (!var->Is<TIntVarExpr>()) Stop(TokenPos(), u"For loop control variable must be simple local variable");
    }
    // Read before an inline variable is declared: in "for var i := i to 9" the start value refers
    // to an outer i. Its type also becomes the type of the new variable.
    RefPtr<TTypedExpr> fromExpr = ReadExpr();
    if (!IsInteger(fromExpr.get())) Stop(TokenPos(), u"Integer expected");

    RefPtr<TBlockExpr> block;
    if (!inlineName.empty()) {
        block = MakeRef<TBlockExpr>(CurrentProg, pos);
        auto sym = MakeRef<TScriptDataSymbol>(inlineName, fromExpr->Typ());
        TScriptDataSymbol* s = sym.get();
        // The table takes over ownership through detach; s remains as a plain pointer for the uses
        // below.
        block->Table->AddSymbol(sym.detach());
        RecordSymbolUse(s, inlinePos, {suDeclaration, suReference, suWrite});
        var = GetVarExpr(s);
        CurrentProg->InitExpr->AddStatement(
            MakeRef<TAssignConstToIntegerVarExpr>(CurrentProg, inlinePos, CompilerExecution.get(), var, 0));
    }

    TTokenType dir = Tokenizer->AcceptAnyToken({ttTO, ttDOWNTO});
    if (dir == ttNone) {
        Msgs->AddError(TokenPos(), u"TO or DOWNTO expected");
        // Reading goes on as if TO had been written, so that the rest of the loop is still
        // checked.
        dir = ttTO;
    }
    if (block) {
        if (HasOption(coContextMap) && SourceContextMap) SourceContextMap->OpenContext(pos, nullptr, ttFOR);
        // Makes the inline variable visible up to LeaveSubTable, which has to run on the exception
        // path as well, or later names would be looked up in the wrong table.
        CurrentProg->EnterSubTable(block->Table.get());
    }
    RefPtr<TProgramExpr> loop;
    try {
        RefPtr<TTypedExpr> toExpr = ReadExpr();
        if (!IsInteger(toExpr.get())) Msgs->AddError(TokenPos(), u"Integer expected");
        loop = Optimized(RefPtr<TProgramExpr>(
            CreateForLoop(pos, dir == ttDOWNTO, nullptr, std::move(toExpr), std::move(fromExpr), var)));
    } catch (...) {
        if (block) CurrentProg->LeaveSubTable();
        throw;
    }
    if (!block) return loop;
    CurrentProg->LeaveSubTable();
    if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
        SourceContextMap->CloseContext(TokenPos(), ttFOR);
    // The block owns the table with the inline variable, so it is returned in place of the bare
    // loop.
    block->AddStatement(std::move(loop));
    return Optimized(RefPtr<TProgramExpr>(std::move(block)));
}

} // namespace zod
