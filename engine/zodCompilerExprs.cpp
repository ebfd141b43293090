// The expression reader: precedence levels, terms, literals and the
// assignment builder.
#include "zodCompiler.h"

#include "zodCompilerUtils.h"
#include "zodConnectorSymbols.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodRelExprs.h"
#include "zodSetOfExprs.h"
#include "zodExprsCalls.h"
#include "zodFunctions.h"

namespace zod {

namespace {

// Builds typed expression trees from the token stream by recursive descent. ReadExpr handles the
// loosest operators and calls the additive level, which calls the multiplicative level, which
// calls ReadTerm; brackets and IF lead back to the top. The levels share the tokenizer position,
// the current program and the message list. A recoverable error is recorded and a substitute node
// takes the operand's place, while Stop ends the reading. Binary operators and compound
// assignments go through one operator factory, and CreateAssignment joins a finished right side to
// its target.
const TTokenTypes cRelationalTokens{ttEQ, ttNOTEQ, ttLESS, ttLESSEQ, ttGTR, ttGTREQ, ttIN, ttIS, ttIMPLEMENTS, ttIMPLIES};
// OR and XOR bind like PLUS, so "a = b or c" groups as a = (b or c). NOT is listed because "x not
// in y" puts it where a binary operator is due.
const TTokenTypes cAdditiveTokens{ttPLUS, ttMINUS, ttOR, ttXOR, ttNOT};
// AND binds like TIMES, so "a < b and c < d" groups as (a < (b and c)) < d unless the comparisons
// are bracketed. A cast with AS sits on this level too.
const TTokenTypes cMultiplicativeTokens{ttTIMES, ttDIVIDE, ttDIV, ttMOD, ttAND, ttSHL, ttSHR, ttSAR,
                                        ttCARET, ttLESSLESS, ttGTRGTR, ttAS};

// A missing node and a node without a type both count as untyped, so a true result means that
// Typ() can be dereferenced.
bool IsTyped(const TTypedExpr* e) { return e && e->Typ(); }

// Stands for an operator that could not be resolved so that reading goes
// on; a program with errors never runs it.
RefPtr<TTypedExpr> Placeholder(TzodProgram* prog, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                               RefPtr<TTypedExpr> right, TTypeSymbol* typ) {
    // Callers choose the type so that the surrounding expression can still be checked: Boolean
    // after a comparison, Variant on the additive level, the right operand's type on the
    // multiplicative one.
    auto node = MakeRef<TBinaryOpExpr>(prog, pos, std::move(left), std::move(right));
    node->SetTyp(typ);
    return node;
}

} // namespace

// ---------------------------------------------------------------------------
// Precedence levels

RefPtr<TTypedExpr> TzodCompiler::ReadExpr(TTypeSymbol* expected) {
    // Recursion through brackets, IF and unary operators comes back through this method or
    // ReadTerm, and both hold a nesting guard for the whole call.
    TNestingGuard guard(*this);
    // The expected type reaches the first operand only; operands to the right of an operator are
    // read without it.
    RefPtr<TTypedExpr> left = ReadAdditiveExpr(expected);
    TChainGuard chain(*this);
    // Each pass wraps the tree so far as the new left operand, which makes operators
    // left-associative: "a = b = c" becomes (a = b) = c. The loop ends at the first token that is
    // not relational.
    for (;;) {
        TTokenType op = Tokenizer->CurrentIsAny(cRelationalTokens);
        if (op == ttNone) return chain.Finish(std::move(left));
        chain.Next();
        TScriptPos pos = TokenPos();
        // Cut returns the tree to go on with, so its result must replace left. The position is
        // taken before the token is discarded, which makes later messages point at the operator.
        left = chain.Cut(std::move(left), pos);
        Tokenizer->DiscardToken();
        // IN must branch off before a right operand is read, because an opening square bracket
        // after it starts a membership list and not an array constant.
        if (op == ttIN) {
            left = ReadInExpr(std::move(left));
            continue;
        }
        RefPtr<TTypedExpr> right = ReadAdditiveExpr();
        if (op == ttIS) {
            left = CreateIsExpr(pos, std::move(left), std::move(right));
            continue;
        }
        if (op == ttIMPLEMENTS) {
            left = CreateImplementsExpr(pos, std::move(left), std::move(right));
            continue;
        }
        // The operands are passed by reference rather than moved, since a null result means that
        // they are needed again for the reference comparison or the placeholder.
        RefPtr<TTypedExpr> node = CreateOperatorExpr(op, pos, left, right);
        if (!node) node = CreateReferenceComparison(op, pos, left, right);
        if (!node) {
            Msgs->AddError(pos, u"Invalid Operands");
            node = Placeholder(CurrentProg, pos, std::move(left), std::move(right), CurrentProg->TypBoolean);
        }
        left = std::move(node);
    }
}

// A caller that has already read the first operand passes it as left, and expected then has no
// effect. With a null left the operand is read here.
RefPtr<TTypedExpr> TzodCompiler::ReadAdditiveExpr(TTypeSymbol* expected, RefPtr<TTypedExpr> left) {
    if (!left) left = ReadMultiplicativeExpr(expected);
    TChainGuard chain(*this);
    for (;;) {
        TTokenType op = Tokenizer->CurrentIsAny(cAdditiveTokens);
        if (op == ttNone) return chain.Finish(std::move(left));
        chain.Next();
        TScriptPos pos = TokenPos();
        left = chain.Cut(std::move(left), pos);
        Tokenizer->DiscardToken();
        if (op == ttNOT) {
            // In operator position NOT is valid only as part of NOT IN. "x not in s" becomes the
            // negation of the node for "x in s".
            if (!Tokenizer->AcceptToken(ttIN)) Stop(TokenPos(), u"IN expected");
            left = MakeRef<TNotBoolExpr>(CurrentProg, pos, ReadInExpr(std::move(left)));
            continue;
        }
        RefPtr<TTypedExpr> right = ReadMultiplicativeExpr();
        RefPtr<TTypedExpr> node;
        // Concatenation is tried before the type check and the general operator lookup. A null
        // result leaves both operands in place for the ordinary PLUS.
        if (op == ttPLUS && (node = CreateArrayConcat(pos, left, right))) {
            left = std::move(node);
            continue;
        }
        // An untyped operand is only recorded as an error here, and a Variant placeholder carries
        // the expression on. The multiplicative level stops instead.
        if (IsTyped(left.get()) && IsTyped(right.get())) {
            node = CreateOperatorExpr(op, pos, left, right);
            if (!node) Msgs->AddError(pos, u"Invalid Operands");
        } else {
            Msgs->AddError(pos, u"Incompatible operands");
        }
        if (!node) node = Placeholder(CurrentProg, pos, std::move(left), std::move(right), CurrentProg->TypVariant);
        // Optimising after each step lets leading constants fold: "1 + 2 + x" can become 3 + x,
        // while "x + 1 + 2" groups as (x + 1) + 2 and keeps its constants apart.
        left = Optimized(std::move(node));
    }
}

// As on the additive level, a left operand handed in replaces the first read. Right operands are
// single terms, so "a * b + c" leaves the PLUS to the caller.
RefPtr<TTypedExpr> TzodCompiler::ReadMultiplicativeExpr(TTypeSymbol* expected, RefPtr<TTypedExpr> left) {
    if (!left) left = ReadTerm(false, expected);
    TChainGuard chain(*this);
    for (;;) {
        TTokenType op = Tokenizer->CurrentIsAny(cMultiplicativeTokens);
        if (op == ttNone) return chain.Finish(std::move(left));
        chain.Next();
        TScriptPos pos = TokenPos();
        left = chain.Cut(std::move(left), pos);
        Tokenizer->DiscardToken();
        RefPtr<TTypedExpr> right = ReadTerm();
        // Both types must exist from here on: ReadAsCast dereferences them at once, and the error
        // path below takes its result type from the right operand.
        if (!IsTyped(left.get()) || !IsTyped(right.get())) Stop(pos, u"Incompatible operands");
        if (op == ttAS) {
            left = ReadAsCast(pos, std::move(left), std::move(right));
            continue;
        }
        RefPtr<TTypedExpr> node = CreateOperatorExpr(op, pos, left, right);
        if (!node) {
            Msgs->AddError(pos, u"Invalid Operands");
            // The type is fetched in its own statement because the next call moves right away, and
            // the order in which arguments are evaluated is not fixed.
            TTypeSymbol* typ = right->Typ();
            node = Placeholder(CurrentProg, pos, std::move(left), std::move(right), typ);
        }
        left = Optimized(std::move(node));
    }
}

// The node is chosen by the left operand's type first and the target second. An object cast to an
// interface gives TObjAsIntfExpr, an interface cast to a class gives TIntfAsClassExpr. Both
// operands must be typed.
RefPtr<TTypedExpr> TzodCompiler::ReadAsCast(const TScriptPos& pos, RefPtr<TTypedExpr> left, RefPtr<TTypedExpr> right) {
    TzodProgram* prog = CurrentProg;
    TTypeSymbol* lt = left->Typ()->UnAliasedType();
    TTypeSymbol* rt = right->Typ()->UnAliasedType();
    // The right operand only names the target type.
    right.reset();
    // Called only once the target is known not to be an interface, so a valid interface cast
    // raises no message. Any other target that is not a class reference is reported and replaced
    // by TObject, which gives the cast node a class to work with.
    auto targetClass = [&]() -> TClassSymbol* {
        if (auto* meta = As<TClassOfSymbol>(rt)) return meta->TypClassSymbol();
        Msgs->AddError(pos, u"Class reference expected");
        return prog->TypTObject;
    };
    if (lt->Is<TInterfaceSymbol>()) {
        if (auto* intf = As<TInterfaceSymbol>(rt)) return MakeRef<TIntfAsIntfExpr>(prog, intf, std::move(left), pos);
        return MakeRef<TIntfAsClassExpr>(prog, targetClass(), std::move(left), pos);
    }
    // Nil is handled like an object, so casting it to a class or an interface is accepted here.
    if (lt->Is<TClassSymbol>() || lt->Is<TNilSymbol>()) {
        if (auto* intf = As<TInterfaceSymbol>(rt)) return MakeRef<TObjAsIntfExpr>(prog, intf, std::move(left), pos);
        return MakeRef<TObjAsClassExpr>(prog, targetClass(), std::move(left), pos);
    }
    if (lt->Is<TClassOfSymbol>()) {
        if (!rt->Is<TClassOfSymbol>()) Stop(pos, u"Class reference expected");
        return MakeRef<TClassAsClassExpr>(prog, rt, std::move(left), pos);
    }
    Msgs->AddError(pos, u"Object expected");
    return MakeRef<TClassAsClassExpr>(prog, rt, std::move(left), pos);
}

// Expects IN to be consumed already. Without a square bracket the right side is a full expression,
// so "a in b = c" is read as a in (b = c).
RefPtr<TTypedExpr> TzodCompiler::ReadInExpr(RefPtr<TTypedExpr> left) {
    TScriptPos pos = TokenPos();
    if (Tokenizer->AcceptToken(ttALEFT)) return ReadInListExpr(pos, std::move(left));
    RefPtr<TTypedExpr> right = ReadExpr();
    // With no right side there is nothing to test against; left is wrapped in a Boolean conversion
    // so that the caller still gets a node.
    if (!right) return MakeRef<TConvVarToBoolExpr>(CurrentProg, pos, std::move(left));
    TTypeSymbol* rt = TTypeSymbol::SafeUnAliasedType(right->Typ());
    // A left operand of the wrong type is reported, yet the set test is still built so that
    // reading can continue.
    if (auto* set = As<TSetOfSymbol>(rt)) {
        if (!TTypedExpr::IsOfType(left.get(), set->Typ))
            ReportTypePairError(pos, u"Incompatible types: \"%s\" and \"%s\"", set->Typ, left->Typ());
        return TSetOfInExpr::CreateOptimal(CurrentProg, pos, std::move(left), std::move(right));
    }
    if (auto* dyn = As<TDynamicArraySymbol>(rt)) {
        // A member is a value whose index in the array is at least 0.
        TTypeSymbol* elemType = dyn->Typ;
        // Conversion to the element type happens only if the types are not compatible already, and
        // it must come before the search, which looks for the converted value.
        if (elemType && !elemType->IsCompatible(left->Typ()))
            left = TConvExpr::ConvertToType(CurrentProg, pos, CompilerExecution.get(),
                                            u"Incompatible types: \"%s\" and \"%s\"", std::move(left), elemType);
        // Membership is expressed as a search followed by a comparison. For 5 in an array holding
        // 3 and 5 the index is 1, and 1 >= 0 gives true; a negative index gives false.
        auto indexOf = MakeRef<TArrayIndexOfExpr>(CurrentProg, pos, std::move(right), std::move(left), nullptr);
        return MakeRef<TRelGreaterEqualIntExpr>(CurrentProg, pos, std::move(indexOf),
                                                CreateConstant(CurrentProg->TypInteger, Variant(int64_t(0))));
    }
    // The right operand is searched for the class operator and comes first in the call, because
    // with IN it is the container. CreateAssignment passes left first.
    if (TClassOperatorSymbol* op = FindClassOperatorFor(ttIN, right.get(), left.get()))
        return CreateClassOperatorCall(op, std::move(right), std::move(left), pos);
    // Only data expressions and constants go on to the general operator lookup. Anything else is
    // reported and yields the False constant, so the result keeps a Boolean type.
    if (right->Is<TDataExpr>() || right->IsConstant()) {
        if (RefPtr<TTypedExpr> node = CreateOperatorExpr(ttIN, pos, left, right)) return node;
        Msgs->AddError(pos, u"Incompatible operands");
        return Placeholder(CurrentProg, pos, std::move(left), std::move(right), CurrentProg->TypVariant);
    }
    Msgs->AddError(pos, u"Object expected");
    return UnifiedConstListOf(CurrentProg)->FalseConst;
}

// The opening bracket has been consumed by ReadTerm; this method reads up to and including the
// closing one, and stops if it is absent.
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
    // The closing bracket is not consumed, so the enclosing reader can still match it. A pending
    // property value stands in for the absent term and is moved out, so it serves one read only.
    // Without one, an error is recorded and the result is null, which callers must allow for.
    if (t == ttBRIGHT) {
        if (PendingPropertyValue) {
            RefPtr<TTypedExpr> v = std::move(PendingPropertyValue);
            PendingPropertyValue = nullptr;
            return v;
        }
        Msgs->AddError(pos, u"Expression expected");
        return nullptr;
    }
    // Only the tokens listed above are consumed here. Names and literals stay current because
    // ReadName and ReadLiteral need to see them.
    if (t != ttNone) Tokenizer->DiscardToken();
    TUnifiedConstList* consts = UnifiedConstListOf(prog);
    switch (t) {
    case ttNIL:
        // NIL, TRUE and FALSE come from the program's constant list instead of being created anew,
        // so several places in a tree can hold the same node.
        return consts->Nil;
    case ttTRUE:
        return consts->TrueConst;
    case ttFALSE:
        return consts->FalseConst;
    case ttNOT:
        return ReadNotTerm();
    // Unary plus adds no node. It checks that the operand is numeric or Variant and hands it back,
    // even after an error.
    case ttPLUS: {
        RefPtr<TTypedExpr> operand = ReadTerm();
        TTypeSymbol* ot = operand ? TTypeSymbol::SafeUnAliasedType(operand->Typ()) : nullptr;
        if (!ot || !(ot->Is<TBaseFloatSymbol>() || ot->Is<TBaseIntegerSymbol>() || ot->Is<TBaseVariantSymbol>()))
            Msgs->AddError(pos, u"Numerical operand expected");
        return operand;
    }
    case ttMINUS:
        return ReadNegation();
    case ttBLEFT: {
        RefPtr<TTypedExpr> inner = ReadBracketedExpr(expected);
        // Only a dot continues a bracketed expression here, as in "(a as B).C"; other tokens are
        // left to the caller.
        if (Tokenizer->CurrentIs(ttDOT)) return ReadSymbolSuffixes(std::move(inner), isWrite, expected);
        return inner;
    }
    case ttRECORD:
        return ReadAnonymousRecord(pos);
    case ttFUNCTION:
    case ttPROCEDURE:
    case ttLAMBDA:
        return ReadAnonymousRoutine(t, pos, expected);
    case ttIF:
        return ReadIfThenElseExpr(expected);
    case ttAT:
        return ReadAddressOf(isWrite, expected, pos);
    case ttALEFT:
        return ReadArrayConstant(ttARIGHT, expected);
    default:
        break;
    }
    if (Tokenizer->CurrentIsName() || Tokenizer->CurrentIsAny({ttINHERITED, ttNEW}) != ttNone) {
        RefPtr<TTypedExpr> r = ReadName(isWrite, expected);
        // The name reader can return nothing or an untyped node. A Null constant of the expected
        // type, or of Variant, replaces it so that callers get a typed operand after the error.
        if (!IsTyped(r.get())) {
            Msgs->AddError(pos, u"Expression expected");
            TTypeSymbol* typ = expected ? expected : prog->TypVariant;
            return MakeRef<TConstExpr>(prog, Variant::Null(), typ);
        }
        return r;
    }
    // A null result means that the token is no literal, and control falls through to Stop. A dot
    // after a literal is read as a suffix on its value.
    if (RefPtr<TTypedExpr> lit = ReadLiteral()) {
        if (Tokenizer->CurrentIs(ttDOT)) return ReadSymbolSuffixes(std::move(lit), isWrite, expected);
        return lit;
    }
    Stop(pos, u"Expression expected");
}

// The "@" creates no node of its own. It makes ReadTerm read the operand with a function type
// expected, and that operand is the result if its type is a function type. With no expected type,
// AnyFuncSymbol is used.
RefPtr<TTypedExpr> TzodCompiler::ReadAddressOf(bool isWrite, TTypeSymbol* expected, const TScriptPos& pos) {
    TTypeSymbol* wanted = expected ? expected : AnyFuncSymbol.get();
    bool usable = TSymbol::SafeAsFuncSymbol(wanted->UnAliasedType()) != nullptr;
    if (!usable) Msgs->AddError(pos, u"unexpected \"@\"");
    // The operand is read even after the error above, so its tokens are consumed and do not upset
    // what follows.
    RefPtr<TTypedExpr> operand = ReadTerm(isWrite, usable ? wanted : nullptr);
    TTypeSymbol* ot = operand && operand->Typ() ? operand->Typ()->UnAliasedType() : nullptr;
    if (ot && ot->AsFuncSymbol()) return operand;
    // An unusable expected type has been reported already, so this block is skipped to avoid a
    // second message. The test for a null expected also protects the Caption call below.
    if (usable) {
        if (!expected || (operand && operand->IsConstant())) {
            Msgs->AddError(pos, u"unexpected \"@\"");
        } else {
            // The message names the called function if there is one, otherwise the operand's type,
            // and "void" if neither is known.
            UnicodeString what = u"void";
            if (auto* call = As<TFuncExprBase>(operand.get()); call && call->FuncSym) what = call->FuncSym->Name;
            else if (operand && operand->Typ()) what = operand->Typ()->Name;
            Msgs->AddErrorFmt(pos, u"Incompatible types: \"%s\" and \"%s\"", {expected->Caption(), what});
        }
    }
    return MakeRef<TBogusConstExpr>(CurrentProg->TypVariant, pos);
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
    // Discarding comes last because tok points at the tokenizer's record, and its text or number
    // has to be read before the tokenizer moves on.
    Tokenizer->DiscardToken();
    return r;
}

// The operand is a single term, so "not a = b" groups as (not a) = b. Boolean and integer operands
// get different nodes; the Variant node serves Variants and also operands of a wrong type once the
// error is recorded.
RefPtr<TTypedExpr> TzodCompiler::ReadNotTerm() {
    TScriptPos pos = TokenPos();
    RefPtr<TTypedExpr> operand = ReadTerm();
    TzodProgram* prog = CurrentProg;
    TTypeSymbol* ot = operand ? TTypeSymbol::SafeUnAliasedType(operand->Typ()) : nullptr;
    RefPtr<TTypedExpr> r;
    if (ot && ot->Is<TBaseBooleanSymbol>()) r = MakeRef<TNotBoolExpr>(prog, pos, std::move(operand));
    else if (ot && ot->Is<TBaseIntegerSymbol>()) r = MakeRef<TNotIntExpr>(prog, pos, std::move(operand));
    else {
        if (!ot || !ot->Is<TBaseVariantSymbol>()) Msgs->AddError(pos, u"Boolean or integer operand expected");
        // A missing operand is replaced so that the node has a child when it is optimised.
        if (!operand) operand = MakeRef<TBogusConstExpr>(prog->TypVariant, pos);
        r = MakeRef<TNotVariantExpr>(prog, pos, std::move(operand));
    }
    return Optimized(std::move(r));
}

// The sign applies to one term, so "-a * b" groups as (-a) * b. The node follows the operand's
// type, with the Variant form as fallback after an error.
RefPtr<TTypedExpr> TzodCompiler::ReadNegation() {
    TScriptPos pos = TokenPos();
    RefPtr<TTypedExpr> operand = ReadTerm();
    TzodProgram* prog = CurrentProg;
    TTypeSymbol* ot = operand ? TTypeSymbol::SafeUnAliasedType(operand->Typ()) : nullptr;
    RefPtr<TTypedExpr> r;
    if (ot && ot->Is<TBaseIntegerSymbol>()) r = CreateUnaryOp<TNegIntExpr>(prog, pos, std::move(operand));
    else if (ot && ot->Is<TBaseFloatSymbol>()) r = CreateUnaryOp<TNegFloatExpr>(prog, pos, std::move(operand));
    else {
        if (!ot || !ot->Is<TBaseVariantSymbol>()) Msgs->AddError(pos, u"Numerical operand expected");
        if (!operand) operand = MakeRef<TBogusConstExpr>(prog->TypVariant, pos);
        r = MakeRef<TNegVariantExpr>(prog, pos, std::move(operand));
    }
    // A negated literal is a constant even without optimisation.
    if (OptimizationAllowed() || r->IsConstant())
        r = RefCast<TTypedExpr>(r->Optimize(prog, CompilerExecution.get()));
    return r;
}

// The IF token is consumed already. Both branches are read with the same expected type and then
// brought to one result type, since the node yields a single value.
RefPtr<TTypedExpr> TzodCompiler::ReadIfThenElseExpr(TTypeSymbol* expected) {
    TScriptPos pos = TokenPos();
    TzodProgram* prog = CurrentProg;
    RefPtr<TTypedExpr> cond = ReadExpr();
    TTypeSymbol* ct = cond ? TTypeSymbol::SafeUnAliasedType(cond->Typ()) : nullptr;
    if (!ct || !ct->Is<TBaseBooleanSymbol>()) Msgs->AddError(pos, u"Boolean expected");
    if (!Tokenizer->AcceptToken(ttTHEN)) Stop(TokenPos(), u"THEN expected");
    TScriptPos thenPos = TokenPos();
    RefPtr<TTypedExpr> thenExpr = ReadExpr(expected);
    // Each branch needs a type, because the code below dereferences both. An untyped one is
    // reported and replaced by a Variant node.
    if (!IsTyped(thenExpr.get())) {
        Msgs->AddError(thenPos, u"Expression expected");
        thenExpr = MakeRef<TBogusConstExpr>(prog->TypVariant, thenPos);
    }
    RefPtr<TTypedExpr> elseExpr;
    if (Tokenizer->AcceptToken(ttELSE)) {
        TScriptPos elsePos = TokenPos();
        elseExpr = ReadExpr(expected);
        if (!IsTyped(elseExpr.get())) {
            Msgs->AddError(elsePos, u"Expression expected");
            elseExpr = MakeRef<TBogusConstExpr>(prog->TypVariant, elsePos);
        }
    } else {
        // Without ELSE the other value is the default of the THEN type, so for an Integer branch
        // "if c then 5" yields 5 or 0.
        elseExpr = TConstExpr::CreateDefaultValue(prog, thenExpr->Typ());
    }
    TTypeSymbol* tt = thenExpr->Typ()->UnAliasedType();
    TTypeSymbol* et = elseExpr->Typ()->UnAliasedType();
    // Mixed numbers widen to float: in "if c then 1 else 2.5" the 1 is converted. The cached type
    // is updated along with the branch so that the tests below see matching types.
    if (tt->Is<TBaseIntegerSymbol>() && et->Is<TBaseFloatSymbol>()) {
        thenExpr = Optimized(ConvertToFloat(std::move(thenExpr)));
        tt = et;
    } else if (tt->Is<TBaseFloatSymbol>() && et->Is<TBaseIntegerSymbol>()) {
        elseExpr = Optimized(ConvertToFloat(std::move(elseExpr)));
        et = tt;
    }
    // A nil branch takes the type of the other one. Otherwise the ELSE type wins if it accepts the
    // THEN value, and the THEN type if only the reverse holds. With a child class in one branch
    // and its base in the other, the result is the base in either order.
    TTypeSymbol* resultType = thenExpr->Typ();
    bool ok = true;
    if (et->Is<TNilSymbol>()) ok = thenExpr->Typ()->IsCompatible(elseExpr->Typ());
    else if (tt->Is<TNilSymbol>()) {
        ok = elseExpr->Typ()->IsCompatible(thenExpr->Typ());
        resultType = elseExpr->Typ();
    } else if (elseExpr->Typ()->IsCompatible(thenExpr->Typ())) resultType = elseExpr->Typ();
    else ok = thenExpr->Typ()->IsCompatible(elseExpr->Typ());
    if (!ok) Msgs->AddError(pos, u"Invalid argument combination");
    if (resultType->Size > 1) Msgs->AddError(pos, u"Implementation currently limited to arguments of size 1");
    return MakeRef<TIfThenElseValueExpr>(prog, pos, resultType, std::move(cond), std::move(thenExpr),
                                         std::move(elseExpr));
}

RefPtr<TTypedExpr> TzodCompiler::CreateConstant(TTypeSymbol* typ, const Variant& value) {
    return TConstExpr::CreateTypedValue(CurrentProg, typ, value);
}

// ---------------------------------------------------------------------------
// Operators

TOperators* TzodCompiler::OperatorsOf(TSystemSymbolTable* table) {
    // Yields null if the table is not a system symbol table, so callers need to test the result.
    auto* sys = As<TSystemSymbols>(table);
    return sys ? sys->Operators.get() : nullptr;
}

// Built anew for each operator so that it reflects the current program, operator table and
// optimisation option. It holds plain pointers and a callback bound to this compiler, so it must
// not outlive it.
TOperatorExprFactory TzodCompiler::OperatorFactory() {
    TOperatorExprFactory f;
    f.Prog = CurrentProg;
    f.Operators = Operators;
    f.CompileExecution = CompilerExecution.get();
    f.Resolver = &OperatorResolver;
    f.Optimize = HasOption(coOptimize);
    f.CreateCall = [this](TOperatorSymbol* op, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                          RefPtr<TTypedExpr> right) { return CreateOperatorCall(op, pos, std::move(left), std::move(right)); };
    return f;
}

// A method is called on the left operand; a function gets both operands as
// its arguments. Either is checked like any call.
RefPtr<TTypedExpr> TzodCompiler::CreateOperatorCall(TOperatorSymbol* op, const TScriptPos& pos, RefPtr<TTypedExpr> left,
                                                    RefPtr<TTypedExpr> right) {
    TzodProgram* prog = CurrentProg;
    TFuncSymbol* func = op->ImplementingSym;
    RefPtr<TFuncExprBase> call;
    if (auto* method = As<TMethodSymbol>(func)) {
        // The left operand becomes the object the method is called on, which is why only the right
        // one is added as an argument below.
        call = CreateMethodExpr(prog, method, std::move(left), rkObjRef, pos, false);
    } else {
        call = MagicFunctionOf(func) ? CreateMagicFuncExpr(prog, pos, func) : MakeRef<TFuncSimpleExpr>(prog, pos, func);
        call->AddArg(std::move(left));
    }
    call->AddArg(std::move(right));
    // A result wider than one slot needs a place in the frame. A negative address means none has
    // been assigned yet, so an existing one is kept.
    if (call->Typ() && call->Typ()->Size > 1 && call->ResultFrameAddr < 0) call->SetResultAddr(prog, nullptr, -1);
    // Checking has to wait until both operands are in the call, or the argument list would be
    // incomplete.
    TypeCheckArguments(call.get(), nullptr);
    return call;
}

TOperatorSymbol* TzodCompiler::FindOperator(TTokenType token, TTypeSymbol* left, TTypeSymbol* right) {
    return OperatorResolver.FindOperator(CurrentProg->Table(), Operators, token, left, right);
}

bool TzodCompiler::IsIntegerLike(TTypeSymbol* t) const { return t && t->UnAliasedType()->Is<TBaseIntegerSymbol>(); }

// Expressions that are not integers come back unchanged, so callers need not test first, but expr
// must not be null. The conversion node carries no source position.
RefPtr<TTypedExpr> TzodCompiler::ConvertToFloat(RefPtr<TTypedExpr> expr) {
    if (IsIntegerLike(expr->Typ())) return MakeRef<TConvIntToFloatExpr>(CurrentProg, NullScriptPos, std::move(expr));
    return expr;
}

// Null means that no operator fits. The operands are references so that the caller can then try
// another reading or build a placeholder from them.
RefPtr<TTypedExpr> TzodCompiler::CreateOperatorExpr(TTokenType token, const TScriptPos& pos, RefPtr<TTypedExpr>& left,
                                                    RefPtr<TTypedExpr>& right) {
    return OperatorFactory().CreateOperatorExpr(token, pos, left, right);
}

RefPtr<TProgramExpr> TzodCompiler::CreateCompoundAssignExpr(TTokenType token, const TScriptPos& pos,
                                                            RefPtr<TDataExpr>& left, RefPtr<TTypedExpr>& right) {
    return OperatorFactory().CreateCompoundAssignExpr(token, pos, left, right);
}

// ---------------------------------------------------------------------------
// Assignments

RefPtr<TProgramExpr> TzodCompiler::CreateAssignment(const TScriptPos& pos, TTokenType op, RefPtr<TTypedExpr> right,
                                                    RefPtr<TDataExpr> left) {
    // A right side without a value cannot be assigned. An empty statement is returned in its
    // place, so the caller has a node to add.
    if (!right || !right->Typ()) {
        Msgs->AddError(pos, u"Assignment's right-side-argument has no return type");
        return MakeRef<TNullExpr>(pos);
    }
    if (!left->Typ()) return MakeRef<TNullExpr>(pos);
    RefPtr<TProgramExpr> result;
    // The tests for a plain assignment run from special to general, and the first match decides
    // the node, so their order matters.
    if (op == ttASSIGN) {
        TzodProgram* prog = CurrentProg;
        TzodExecution* exec = CompilerExecution.get();
        TTypeSymbol* lt = left->Typ()->UnAliasedType();
        TTypeSymbol* rt = right->Typ()->UnAliasedType();
        if (lt->Is<TClassOfSymbol>()) {
            result = MakeRef<TAssignClassOfExpr>(prog, pos, exec, std::move(left), std::move(right));
        } else if (auto* intf = As<TInterfaceSymbol>(lt); intf && rt->Is<TClassSymbol>()) {
            auto* cls = static_cast<TClassSymbol*>(rt);
            // A missing interface is reported, but the cast is still built, which keeps the target
            // and the value on the same type.
            if (!cls->ImplementsInterface(intf))
                Msgs->AddErrorFmt(pos, u"Class \"%s\" does not implement interface \"%s\"", {cls->Name, intf->Name});
            RefPtr<TTypedExpr> cast = MakeRef<TObjAsIntfExpr>(prog, intf, std::move(right), pos);
            result = MakeRef<TAssignExpr>(prog, pos, exec, std::move(left), std::move(cast));
        } else if (lt->AsFuncSymbol()) {
            // Nil is let through so that a function variable can be cleared; it ends in the plain
            // assignment below because func stays empty.
            if (!rt->AsFuncSymbol() && !rt->Is<TNilSymbol>()) {
                Msgs->AddError(pos, u"Incompatible operands");
                return MakeRef<TNullExpr>(pos);
            }
            // A reference to a call through a function value is that value;
            // a reference to a function or method makes a new value.
            RefPtr<TFuncExprBase> func;
            if (auto* ref = As<TFuncRefExpr>(right.get()); ref && ref->FuncExpr) {
                if (auto* ptr = As<TFuncPtrExpr>(ref->FuncExpr.get())) {
                    // The value is held in a local first, because overwriting right can release
                    // the reference node that ptr belongs to. "f := g" with g a function variable
                    // thus assigns the value of g, without calling it.
                    RefPtr<TTypedExpr> value = ptr->Extract();
                    if (value) right = std::move(value);
                } else {
                    func = ref->Extract();
                }
            }
            if (func) result = MakeRef<TAssignFuncExpr>(prog, pos, exec, std::move(left), std::move(func));
            else result = MakeRef<TAssignExpr>(prog, pos, exec, std::move(left), std::move(right));
        } else if (!lt->Is<TDynamicArraySymbol>() && right->Is<TDataExpr>() &&
                   (rt->Size > 1 || rt->Is<TArraySymbol>() || rt->Is<TSetOfSymbol>())) {
            // Values wider than one slot, static arrays and sets are assigned as whole blocks of
            // data, which requires a data expression on the right. Dynamic array targets are
            // excluded and take the plain assignment.
            result = MakeRef<TAssignDataExpr>(prog, pos, exec, std::move(left), std::move(right));
        } else if (auto* conn = As<TConnectorSymbol>(lt)) {
            result = CreateConnectorAssignment(pos, conn, std::move(left), std::move(right));
        } else {
            result = MakeRef<TAssignExpr>(prog, pos, exec, std::move(left), std::move(right));
        }
    } else if (TClassOperatorSymbol* classOp = FindClassOperatorFor(op, left.get(), right.get())) {
        // For a compound token such as "+=", an operator declared by the class takes precedence
        // over the general operator table.
        result = CreateClassOperatorCall(classOp, std::move(left), std::move(right), pos);
    } else {
        result = CreateCompoundAssignExpr(op, pos, left, right);
        // "arr += x" on a dynamic array adds an item, but only if no compound operator fits. The
        // null test on left is needed because the factory received it by reference and may have
        // changed it.
        if (!result && left && left->Typ()->UnAliasedType()->Is<TDynamicArraySymbol>())
            return CreateArrayAddItem(pos, std::move(left), std::move(right));
        if (!result) {
            Msgs->AddError(pos, u"Incompatible operands");
            // The error is already recorded; a plain assignment keeps both sides in the tree so
            // that reading can go on.
            result = MakeRef<TAssignExpr>(CurrentProg, pos, CompilerExecution.get(), std::move(left), std::move(right));
        }
    }
    return Optimized(std::move(result));
}

} // namespace zod
