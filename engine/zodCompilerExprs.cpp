// The expression reader: precedence levels, terms, literals and the
// assignment builder.
#include "zodCompiler.h"

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"

namespace zod {

namespace {

const TTokenTypes cRelationalTokens{ttEQ, ttNOTEQ, ttLESS, ttLESSEQ, ttGTR, ttGTREQ, ttIN, ttIS, ttIMPLEMENTS, ttIMPLIES};
const TTokenTypes cAdditiveTokens{ttPLUS, ttMINUS, ttOR, ttXOR, ttNOT};
const TTokenTypes cMultiplicativeTokens{ttTIMES, ttDIVIDE, ttDIV, ttMOD, ttAND, ttSHL, ttSHR, ttSAR,
                                        ttCARET, ttLESSLESS, ttGTRGTR, ttAS};

bool IsTyped(const TTypedExpr* e) { return e && e->Typ(); }

// Stands for an operator that could not be resolved so that reading goes
// on; a program with errors never runs it.
RefPtr<TTypedExpr> Placeholder(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                               RefPtr<TTypedExpr> right, TTypeSymbol* typ) {
    auto node = MakeRef<TBinaryOpExpr>(prog, pos, std::move(left), std::move(right));
    node->SetTyp(typ);
    return node;
}

} // namespace

// ---------------------------------------------------------------------------
// Precedence levels

RefPtr<TTypedExpr> TzodCompiler::ReadExpr(TTypeSymbol* expected) {
    TNestingGuard guard(*this);
    RefPtr<TTypedExpr> left = ReadAdditiveExpr(expected);
    for (;;) {
        TTokenType op = Tokenizer->CurrentIsAny(cRelationalTokens);
        if (op == ttNone) return left;
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        if (op == ttIN) {
            left = ReadInExpr(std::move(left));
            continue;
        }
        RefPtr<TTypedExpr> right = ReadAdditiveExpr();
        if (op == ttIS || op == ttIMPLEMENTS)
            Msgs->AddStopFmt(pos, u"\"%s\" is not supported yet", {TokenTypeDisplayName(op)});
        RefPtr<TTypedExpr> node = CreateOperatorExpr(op, pos, left, right);
        if (!node) {
            Msgs->AddError(pos, u"Invalid Operands");
            node = Placeholder(CurrentProg, pos, std::move(left), std::move(right), CurrentProg->TypBoolean);
        }
        left = std::move(node);
    }
}

RefPtr<TTypedExpr> TzodCompiler::ReadAdditiveExpr(TTypeSymbol* expected, RefPtr<TTypedExpr> left) {
    if (!left) left = ReadMultiplicativeExpr(expected);
    for (;;) {
        TTokenType op = Tokenizer->CurrentIsAny(cAdditiveTokens);
        if (op == ttNone) return left;
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        if (op == ttNOT) {
            if (!Tokenizer->AcceptToken(ttIN)) Stop(TokenPos(), u"IN expected");
            Stop(pos, u"\"not in\" is not supported yet");
        }
        RefPtr<TTypedExpr> right = ReadMultiplicativeExpr();
        RefPtr<TTypedExpr> node;
        if (IsTyped(left.get()) && IsTyped(right.get())) {
            node = CreateOperatorExpr(op, pos, left, right);
            if (!node) Msgs->AddError(pos, u"Invalid Operands");
        } else {
            Msgs->AddError(pos, u"Incompatible operands");
        }
        if (!node) node = Placeholder(CurrentProg, pos, std::move(left), std::move(right), CurrentProg->TypVariant);
        left = Optimized(std::move(node));
    }
}

RefPtr<TTypedExpr> TzodCompiler::ReadMultiplicativeExpr(TTypeSymbol* expected, RefPtr<TTypedExpr> left) {
    if (!left) left = ReadTerm(false, expected);
    for (;;) {
        TTokenType op = Tokenizer->CurrentIsAny(cMultiplicativeTokens);
        if (op == ttNone) return left;
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        RefPtr<TTypedExpr> right = ReadTerm();
        if (!IsTyped(left.get()) || !IsTyped(right.get())) Stop(pos, u"Incompatible operands");
        if (op == ttAS) Stop(pos, u"\"AS\" is not supported yet");
        RefPtr<TTypedExpr> node = CreateOperatorExpr(op, pos, left, right);
        if (!node) {
            Msgs->AddError(pos, u"Invalid Operands");
            TTypeSymbol* typ = right->Typ();
            node = Placeholder(CurrentProg, pos, std::move(left), std::move(right), typ);
        }
        left = Optimized(std::move(node));
    }
}

RefPtr<TTypedExpr> TzodCompiler::ReadInExpr(RefPtr<TTypedExpr>) { Stop(TokenPos(), u"\"IN\" is not supported yet"); }

RefPtr<TTypedExpr> TzodCompiler::ReadBracketedExpr(TTypeSymbol* expected) {
    RefPtr<TTypedExpr> e = ReadExpr(expected);
    if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
    return Optimized(std::move(e));
}

// ---------------------------------------------------------------------------
// Terms

RefPtr<TTypedExpr> TzodCompiler::ReadTerm(bool isWrite, TTypeSymbol* expected) {
    TNestingGuard guard(*this);
    TzodProgram* prog = CurrentProg;
    TTokenType t = Tokenizer->CurrentIsAny({ttRECORD, ttFUNCTION, ttPROCEDURE, ttLAMBDA, ttNIL, ttIF, ttTRUE, ttFALSE,
                                            ttNOT, ttPLUS, ttMINUS, ttAT, ttBLEFT, ttBRIGHT, ttALEFT});
    TScriptPos pos = TokenPos();
    if (t == ttBRIGHT) {
        if (PendingPropertyValue) {
            RefPtr<TTypedExpr> v = std::move(PendingPropertyValue);
            PendingPropertyValue = nullptr;
            return v;
        }
        Msgs->AddError(pos, u"Expression expected");
        return nullptr;
    }
    if (t != ttNone) Tokenizer->DiscardToken();
    TUnifiedConstList* consts = UnifiedConstListOf(prog);
    switch (t) {
    case ttNIL:
        return consts->Nil;
    case ttTRUE:
        return consts->TrueConst;
    case ttFALSE:
        return consts->FalseConst;
    case ttNOT:
        return ReadNotTerm();
    case ttPLUS: {
        RefPtr<TTypedExpr> operand = ReadTerm();
        TTypeSymbol* ot = operand ? TTypeSymbol::SafeUnAliasedType(operand->Typ()) : nullptr;
        if (!ot || !(ot->Is<TBaseFloatSymbol>() || ot->Is<TBaseIntegerSymbol>() || ot->Is<TBaseVariantSymbol>()))
            Msgs->AddError(pos, u"Numerical operand expected");
        return operand;
    }
    case ttMINUS:
        return ReadNegation();
    case ttBLEFT:
        return ReadBracketedExpr(expected);
    case ttRECORD:
    case ttFUNCTION:
    case ttPROCEDURE:
    case ttLAMBDA:
    case ttIF:
    case ttAT:
    case ttALEFT:
        Msgs->AddStopFmt(pos, u"\"%s\" in expressions is not supported yet", {TokenTypeDisplayName(t)});
    default:
        break;
    }
    if (Tokenizer->CurrentIsName() || Tokenizer->CurrentIsAny({ttINHERITED, ttNEW}) != ttNone) {
        RefPtr<TTypedExpr> r = ReadName(isWrite, expected);
        if (!IsTyped(r.get())) {
            Msgs->AddError(pos, u"Expression expected");
            TTypeSymbol* typ = expected ? expected : prog->TypVariant;
            return MakeRef<TConstExpr>(prog, Variant::Null(), typ);
        }
        return r;
    }
    if (RefPtr<TTypedExpr> lit = ReadLiteral()) return lit;
    Stop(pos, u"Expression expected");
}

RefPtr<TTypedExpr> TzodCompiler::ReadLiteral() {
    TTokenType t = Tokenizer->CurrentIsAny({ttStrVal, ttIntVal, ttFloatVal});
    if (t == ttNone) return nullptr;
    TTokenRecord* tok = Tokenizer->GetToken();
    TzodProgram* prog = CurrentProg;
    RefPtr<TTypedExpr> r;
    switch (t) {
    case ttStrVal:
        r = TUnifiedConstExpr::CreateUnified<TConstStringExpr>(prog, prog->TypString, Variant(tok->Text));
        break;
    case ttIntVal:
        r = TUnifiedConstExpr::CreateUnified<TConstIntExpr>(prog, prog->TypInteger, Variant(tok->IntValue));
        break;
    default:
        r = TUnifiedConstExpr::CreateUnified<TConstFloatExpr>(prog, prog->TypFloat, Variant(tok->FloatValue));
        break;
    }
    Tokenizer->DiscardToken();
    return r;
}

RefPtr<TTypedExpr> TzodCompiler::ReadNotTerm() {
    TScriptPos pos = TokenPos();
    RefPtr<TTypedExpr> operand = ReadTerm();
    (void)operand;
    Stop(pos, u"\"NOT\" is not supported yet");
}

RefPtr<TTypedExpr> TzodCompiler::ReadNegation() {
    TScriptPos pos = TokenPos();
    RefPtr<TTypedExpr> operand = ReadTerm();
    TzodProgram* prog = CurrentProg;
    TTypeSymbol* ot = operand ? TTypeSymbol::SafeUnAliasedType(operand->Typ()) : nullptr;
    RefPtr<TTypedExpr> r;
    if (ot && ot->Is<TBaseIntegerSymbol>()) r = CreateUnaryOp<TNegIntExpr>(prog, pos, std::move(operand));
    else if (ot && ot->Is<TBaseFloatSymbol>()) r = CreateUnaryOp<TNegFloatExpr>(prog, pos, std::move(operand));
    else {
        Msgs->AddError(pos, u"Numerical operand expected");
        return MakeRef<TBogusConstExpr>(prog->TypVariant, pos);
    }
    // A negated literal is a constant even without optimisation.
    if (OptimizationAllowed() || r->IsConstant())
        r = RefCast<TTypedExpr>(r->Optimize(prog, CompilerExecution.get()));
    return r;
}

RefPtr<TTypedExpr> TzodCompiler::ReadIfThenElseExpr(TTypeSymbol*) { Stop(TokenPos(), u"\"IF\" in expressions is not supported yet"); }

RefPtr<TTypedExpr> TzodCompiler::CreateConstant(TTypeSymbol* typ, const Variant& value) {
    return TConstExpr::CreateTypedValue(CurrentProg, typ, value);
}

// ---------------------------------------------------------------------------
// Operators

TOperatorSymbol* TzodCompiler::FindOperator(TTokenType token, TTypeSymbol* left, TTypeSymbol* right) {
    TOperatorSymbol* best = nullptr;
    auto callback = [&](TOperatorSymbol* op) {
        if (op->Params.size() == 2 && op->Params[0] == left && op->Params[1] == right) {
            best = op;
            return true;
        }
        if (!best) best = op;
        return false;
    };
    TSymbolTable* table = CurrentProg->Table();
    if (table->OperatorsInScope() && table->EnumerateOperatorsFor(token, left, right, callback)) return best;
    return best;
}

bool TzodCompiler::IsIntegerLike(TTypeSymbol* t) const { return t && t->UnAliasedType()->Is<TBaseIntegerSymbol>(); }

RefPtr<TTypedExpr> TzodCompiler::ConvertToFloat(RefPtr<TTypedExpr> expr) {
    if (IsIntegerLike(expr->Typ())) return MakeRef<TConvIntToFloatExpr>(CurrentProg, NullScriptPos, std::move(expr));
    return expr;
}

RefPtr<TTypedExpr> TzodCompiler::CreateOperatorExpr(TTokenType token, const TScriptPos& pos, RefPtr<TTypedExpr>& left,
                                                    RefPtr<TTypedExpr>& right) {
    if (!left || !right) return nullptr;
    RefPtr<TTypedExpr> node = CreateBuiltinOperator(token, pos, left, right);
    if (node) node = Optimized(std::move(node));
    return node;
}

RefPtr<TTypedExpr> TzodCompiler::CreateBuiltinOperator(TTokenType op, const TScriptPos& pos, RefPtr<TTypedExpr>& left,
                                                       RefPtr<TTypedExpr>& right) {
    TzodProgram* prog = CurrentProg;
    TTypeSymbol* lt = left->Typ()->UnAliasedType();
    TTypeSymbol* rt = right->Typ()->UnAliasedType();
    bool li = lt->Is<TBaseIntegerSymbol>(), ri = rt->Is<TBaseIntegerSymbol>();
    bool lf = lt->Is<TBaseFloatSymbol>(), rf = rt->Is<TBaseFloatSymbol>();
    bool ints = li && ri;
    bool nums = (li || lf) && (ri || rf);
    bool strs = lt->Is<TBaseStringSymbol>() && rt->Is<TBaseStringSymbol>();
    switch (op) {
    case ttPLUS:
        if (ints) return CreateBinaryOp<TAddIntExpr>(prog, pos, std::move(left), std::move(right));
        if (nums) return CreateBinaryOp<TAddFloatExpr>(prog, pos, ConvertToFloat(std::move(left)), ConvertToFloat(std::move(right)));
        if (strs) return CreateBinaryOp<TAddStrExpr>(prog, pos, std::move(left), std::move(right));
        break;
    case ttMINUS:
        if (ints) return CreateBinaryOp<TSubIntExpr>(prog, pos, std::move(left), std::move(right));
        if (nums) return CreateBinaryOp<TSubFloatExpr>(prog, pos, ConvertToFloat(std::move(left)), ConvertToFloat(std::move(right)));
        break;
    case ttTIMES:
        if (ints) return CreateBinaryOp<TMultIntExpr>(prog, pos, std::move(left), std::move(right));
        if (nums) return CreateBinaryOp<TMultFloatExpr>(prog, pos, ConvertToFloat(std::move(left)), ConvertToFloat(std::move(right)));
        break;
    case ttDIVIDE:
        if (nums) return CreateBinaryOp<TDivideExpr>(prog, pos, ConvertToFloat(std::move(left)), ConvertToFloat(std::move(right)));
        break;
    case ttDIV:
        if (ints) return CreateBinaryOp<TDivExpr>(prog, pos, std::move(left), std::move(right));
        break;
    case ttMOD:
        if (ints) return CreateBinaryOp<TModExpr>(prog, pos, std::move(left), std::move(right));
        break;
    default:
        break;
    }
    return nullptr;
}

RefPtr<TProgramExpr> TzodCompiler::CreateCompoundAssignExpr(TTokenType token, const TScriptPos& pos,
                                                            RefPtr<TDataExpr>& left, RefPtr<TTypedExpr>& right) {
    if (!left || !right) return nullptr;
    return CreateBuiltinCompoundAssign(token, pos, left, right);
}

RefPtr<TProgramExpr> TzodCompiler::CreateBuiltinCompoundAssign(TTokenType op, const TScriptPos& pos,
                                                               RefPtr<TDataExpr>& left, RefPtr<TTypedExpr>& right) {
    TzodProgram* prog = CurrentProg;
    TzodExecution* exec = CompilerExecution.get();
    TTypeSymbol* lt = left->Typ()->UnAliasedType();
    TTypeSymbol* rt = right->Typ()->UnAliasedType();
    bool li = lt->Is<TBaseIntegerSymbol>(), ri = rt->Is<TBaseIntegerSymbol>();
    bool lf = lt->Is<TBaseFloatSymbol>(), rf = rt->Is<TBaseFloatSymbol>();
    bool ints = li && ri;
    bool floats = lf && (rf || ri);
    bool strs = lt->Is<TBaseStringSymbol>() && rt->Is<TBaseStringSymbol>();
    switch (op) {
    case ttPLUS_ASSIGN:
        if (ints) return MakeRef<TPlusAssignIntExpr>(prog, pos, exec, std::move(left), std::move(right));
        if (floats) return MakeRef<TPlusAssignFloatExpr>(prog, pos, exec, std::move(left), std::move(right));
        if (strs) return MakeRef<TPlusAssignStrExpr>(prog, pos, exec, std::move(left), std::move(right));
        break;
    case ttMINUS_ASSIGN:
        if (ints) return MakeRef<TMinusAssignIntExpr>(prog, pos, exec, std::move(left), std::move(right));
        if (floats) return MakeRef<TMinusAssignFloatExpr>(prog, pos, exec, std::move(left), std::move(right));
        break;
    case ttTIMES_ASSIGN:
        if (ints) return MakeRef<TMultAssignIntExpr>(prog, pos, exec, std::move(left), std::move(right));
        if (floats) return MakeRef<TMultAssignFloatExpr>(prog, pos, exec, std::move(left), std::move(right));
        break;
    case ttDIVIDE_ASSIGN:
        if (floats) return MakeRef<TDivideAssignExpr>(prog, pos, exec, std::move(left), std::move(right));
        break;
    default:
        break;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Assignments

RefPtr<TProgramExpr> TzodCompiler::CreateAssignment(const TScriptPos& pos, TTokenType op, RefPtr<TTypedExpr> right,
                                                    RefPtr<TDataExpr> left) {
    if (!right || !right->Typ()) {
        Msgs->AddError(pos, u"Assignment's right-side-argument has no return type");
        return MakeRef<TNullExpr>(pos);
    }
    if (!left->Typ()) return MakeRef<TNullExpr>(pos);
    RefPtr<TProgramExpr> result;
    if (op == ttASSIGN) {
        result = MakeRef<TAssignExpr>(CurrentProg, pos, CompilerExecution.get(), std::move(left), std::move(right));
    } else {
        result = CreateCompoundAssignExpr(op, pos, left, right);
        if (!result) {
            Msgs->AddError(pos, u"Incompatible operands");
            result = MakeRef<TAssignExpr>(CurrentProg, pos, CompilerExecution.get(), std::move(left), std::move(right));
        }
    }
    return Optimized(std::move(result));
}

} // namespace zod
