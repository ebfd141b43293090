// Statements: the statement dispatcher, assignments and the loop
// bookkeeping of break, continue and exit.
#include "zodCompiler.h"

#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"

namespace zod {

namespace {

const TTokenTypes cAssignTokens{ttASSIGN, ttPLUS_ASSIGN, ttMINUS_ASSIGN, ttTIMES_ASSIGN, ttDIVIDE_ASSIGN};

} // namespace

RefPtr<TProgramExpr> TzodCompiler::ReadStatement() {
    TNestingGuard guard(*this);
    if (OnTryReadStatement) {
        if (RefPtr<TProgramExpr> r = OnTryReadStatement(this)) return r;
    }

    TTokenType keyword = Tokenizer->CurrentIsAny({ttTRY, ttRAISE, ttBREAK, ttCONTINUE, ttEXIT, ttIF, ttWITH, ttWHILE,
                                                  ttREPEAT, ttFOR, ttCASE, ttBEGIN});
    if (keyword != ttNone) {
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        switch (keyword) {
        case ttBEGIN: {
            TTokenType finalToken = ttNone;
            return ReadBlock(TTokenTypes{ttEND}, finalToken);
        }
        default:
            Msgs->AddStopFmt(pos, u"\"%s\" statements are not supported yet", {TokenTypeDisplayName(keyword)});
        }
    }

    if (Tokenizer->CurrentIsAny({ttINHERITED, ttNEW, ttBLEFT}) == ttNone && !Tokenizer->CurrentIsName())
        return MakeRef<TNullExpr>(TokenPos());

    TScriptPos startPos = TokenPos();
    int32_t errorCount = Msgs->ErrorCount();
    RefPtr<TTypedExpr> expr;
    if (Tokenizer->AcceptToken(ttBLEFT)) {
        expr = ReadBracketedExpr(nullptr);
        expr = ReadSymbolSuffixes(std::move(expr), true, nullptr);
    } else {
        expr = ReadName(true);
    }
    if (expr && expr->Typ() && Tokenizer->CurrentIsAny({ttLESSLESS, ttGTRGTR}) != ttNone)
        expr = ReadMultiplicativeExpr(nullptr, std::move(expr));

    TTokenType op = Tokenizer->AcceptAnyToken(cAssignTokens);
    if (op != ttNone) {
        TScriptPos opPos = TokenPos();
        auto* data = As<TDataExpr>(expr.get());
        if (!data) {
            Msgs->AddError(startPos, u"Cannot assign a value to the left-side argument");
            expr.reset();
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
        return MakeRef<TNullExpr>(startPos);
    }
    if (PendingPropertyValue && expr->Typ()) return MakeRef<TNoResultWrapperExpr>(startPos, std::move(expr));
    return expr;
}

RefPtr<TProgramExpr> TzodCompiler::ReadAssignment(TTokenType op, RefPtr<TDataExpr> left) {
    TScriptPos pos = TokenPos();
    RefPtr<TTypedExpr> right = ReadExpr(left->Typ());
    return CreateAssignment(pos, op, std::move(right), std::move(left));
}

void TzodCompiler::WarnForLoopVarAssignment(TDataExpr*, const TScriptPos&) {}

} // namespace zod
