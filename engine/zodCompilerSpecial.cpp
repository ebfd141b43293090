// Special functions (names the compiler turns into nodes itself), type casts
// and type references.
#include "zodCompiler.h"

#include "zodConnectorSymbols.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"
#include "zodMagicExprs.h"
#include "zodSetOfExprs.h"

namespace zod {

namespace {

// Kinds, in the order of the special names.
enum : int32_t {
    // Numbering starts at 1 and follows the order of the names, so skInc is 11 and skDebugBreak is
    // 19. Inserting a kind in the middle shifts all later ones and needs the same change in the
    // list of names.
    skAbs = 1, skAssert, skAssigned, skHigh, skLength, skLow, skOrd, skSizeOf, skDefined, skDeclared,
    skInc, skDec, skSucc, skPred, skInclude, skExclude, skSwap, skConditionalDefined, skDebugBreak,
};

// Accepts null and then gives null, and IsA answers false for null. Chains of type tests therefore
// fall through to their error branch without a separate check.
TTypeSymbol* UnaliasedTypeOf(TTypedExpr* e) { return e ? TTypeSymbol::SafeUnAliasedType(e->Typ()) : nullptr; }

template <class T> bool IsA(TTypeSymbol* t) { return t && t->Is<T>(); }

// Tells a type name from a value of that type, as in High(Integer) against High(i).
bool IsTypeReference(TTypedExpr* e) { return e && e->Is<TTypeReferenceExpr>(); }

// True only for a TDataExpr, which is what the casts to TDataExpr further down rely on.
bool IsWritableData(TTypedExpr* e) {
    auto* d = As<TDataExpr>(e);
    return d && d->IsWritable();
}

// Integer-valued types: Integer and its aliases, and enumerations.
bool IntegerValued(TTypeSymbol* t) { return IsA<TBaseIntegerSymbol>(t) || IsA<TEnumerationSymbol>(t); }

} // namespace

// Reads the first argument, picks a node by kind and argument type, and replaces a missing node by
// a constant. Errors inside a branch are mostly only reported, so that the rest of the call is
// still read, up to the closing bracket.
RefPtr<TTypedExpr> TzodCompiler::ReadSpecialFunction(const TScriptPos& pos, int32_t kind) {
    TzodProgram* prog = CurrentProg;
    if (kind == skDebugBreak) {
        // Brackets are optional here, but once opened they must be empty. This comes before the
        // general check, which demands an opening bracket.
        if (Tokenizer->AcceptToken(ttBLEFT) && !Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
        return MakeRef<TSpecialStatementExpr>(MakeRef<TDebugBreakExpr>(pos));
    }
    if (!Tokenizer->AcceptToken(ttBLEFT)) Stop(TokenPos(), u"\"(\" expected.");

    // Compared again before optimising, so only errors raised by this call count and not earlier
    // ones.
    const int32_t errorsBefore = Msgs->ErrorCount();
    TScriptPos argPos = TokenPos();
    RefPtr<TTypedExpr> arg;
    // High and Low pass TypAnyType because ReadTypeReferenceExpr reports a bare type name as an
    // error under any other expected type, unless it is a class or metaclass. Without it
    // High(Integer) would fail.
    switch (kind) {
    case skAssigned: arg = ReadExpr(prog->TypNil); break;
    case skHigh:
    case skLow: arg = ReadExpr(prog->TypAnyType); break;
    case skInc:
    case skDec: arg = ReadTerm(true); break;
    default: arg = ReadExpr(); break;
    }
    if (!arg || !arg->Typ()) {
        OrphanExpression(std::move(arg));
        Stop(argPos, u"Invalid Operands");
    }
    // Taken now because the branches move arg away and some still need its type afterwards.
    TTypeSymbol* at = UnaliasedTypeOf(arg.get());

    RefPtr<TProgramExpr> node;
    // Leaves node null, so the constant at the end of the function takes its place.
    auto invalidArgument = [&] {
        Msgs->AddError(argPos, u"Invalid argument type");
        OrphanExpression(std::move(arg));
    };
    auto integerConst = [&](TTypeSymbol* typ, int64_t value) {
        return typ ? TConstExpr::CreateTypedIntegerValue(prog, typ, value) : TConstExpr::CreateIntegerValue(prog, value);
    };

    switch (kind) {
    case skAbs:
        if (IsA<TBaseIntegerSymbol>(at)) node = CreateUnaryOp<TAbsIntExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseFloatSymbol>(at)) node = CreateUnaryOp<TAbsFloatExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseVariantSymbol>(at)) node = CreateUnaryOp<TAbsVariantExpr>(prog, pos, std::move(arg));
        else {
            // Types without a built-in node go to the internal unit, and a null answer means it
            // has no Abs for them either.
            node = GetInternalUnit()->HandleAbs(prog->Table(), std::move(arg));
            if (!node) Msgs->AddError(argPos, u"Numerical operand expected");
        }
        break;

    case skAssert: {
        if (!IsA<TBaseBooleanSymbol>(at)) Msgs->AddError(argPos, u"Boolean expected");
        RefPtr<TTypedExpr> message;
        if (Tokenizer->AcceptToken(ttCOMMA)) {
            TScriptPos msgPos = TokenPos();
            message = ReadExpr();
            if (!IsA<TBaseStringSymbol>(UnaliasedTypeOf(message.get()))) Msgs->AddError(msgPos, u"String expected");
        }
        // Condition and message are read and checked even with assertions off, so a faulty
        // assertion is reported either way. Only the resulting node differs, and without a comma
        // the message is null.
        if (HasOption(coAssertions)) node = MakeRef<TAssertExpr>(prog, pos, std::move(arg), std::move(message));
        else {
            OrphanExpression(std::move(arg));
            OrphanExpression(std::move(message));
            node = MakeRef<TNullExpr>(pos);
        }
        break;
    }

    case skAssigned:
        if (IsA<TClassSymbol>(at)) node = CreateUnaryOp<TAssignedInstanceExpr>(prog, pos, std::move(arg));
        else if (IsA<TInterfaceSymbol>(at)) node = CreateUnaryOp<TAssignedInterfaceExpr>(prog, pos, std::move(arg));
        else if (IsA<TClassOfSymbol>(at)) node = CreateUnaryOp<TAssignedMetaClassExpr>(prog, pos, std::move(arg));
        else if (at && at->AsFuncSymbol()) node = CreateUnaryOp<TAssignedFuncPtrExpr>(prog, pos, std::move(arg));
        else invalidArgument();
        break;

    case skHigh:
        if (auto* arr = As<TArraySymbol>(at)) node = CreateArrayHighExpr(std::move(arg), arr);
        else if (auto* e = As<TEnumerationSymbol>(at)) {
            // The bound is known from the type, so the argument is dropped and never evaluated. An
            // enumeration with HighBound 2 gives the constant 2 of that enumeration type.
            OrphanExpression(std::move(arg));
            node = integerConst(e, e->HighBound);
        } else if (IsA<TBaseStringSymbol>(at) && !IsTypeReference(arg.get()))
            node = CreateUnaryOp<TStringLengthExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseIntegerSymbol>(at) && IsTypeReference(arg.get())) {
            OrphanExpression(std::move(arg));
            node = integerConst(nullptr, INT64_MAX);
        } else invalidArgument();
        break;

    case skLength:
        if (auto* arr = As<TArraySymbol>(at)) node = CreateArrayLengthExpr(std::move(arg), arr);
        else if ((IsA<TBaseStringSymbol>(at) || IsA<TBaseVariantSymbol>(at)) && !IsTypeReference(arg.get()))
            node = CreateUnaryOp<TStringLengthExpr>(prog, pos, std::move(arg));
        else invalidArgument();
        break;

    case skLow:
        if (auto* arr = As<TArraySymbol>(at)) node = CreateArrayLowExpr(std::move(arg), arr);
        else {
            // Low of a non-array depends on the type alone, so the argument is dropped before the
            // type is examined. Strings start at 1, which agrees with High giving the length: for
            // 'abc' the range is 1 to 3.
            OrphanExpression(std::move(arg));
            if (auto* e = As<TEnumerationSymbol>(at)) node = integerConst(e, e->LowBound);
            else if (IsA<TBaseStringSymbol>(at)) node = integerConst(nullptr, 1);
            else if (IsA<TBaseIntegerSymbol>(at)) node = integerConst(nullptr, INT64_MIN);
            else Msgs->AddError(argPos, u"Invalid argument type");
        }
        break;

    case skOrd:
        if (IntegerValued(at)) node = CreateUnaryOp<TOrdIntExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseBooleanSymbol>(at)) node = CreateUnaryOp<TOrdBoolExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseStringSymbol>(at)) node = CreateUnaryOp<TOrdStrExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseVariantSymbol>(at)) node = CreateUnaryOp<TOrdExpr>(prog, pos, std::move(arg));
        else Msgs->AddError(argPos, u"Invalid Operands");
        break;

    case skSizeOf:
        // The size is read before arg is given up. It comes from the declared type and not from
        // the unaliased one.
        node = integerConst(nullptr, arg->Typ()->Size);
        OrphanExpression(std::move(arg));
        break;

    case skDefined:
    case skDeclared:
        // Within a conditional directive the answer is needed during compilation, so the text must
        // be constant and the result is a Boolean constant. Elsewhere a node is built that finds
        // the answer when it is evaluated.
        if (IsReadingCondition) {
            if (!IsA<TBaseStringSymbol>(at)) {
                Msgs->AddError(argPos, u"String expected");
                break;
            }
            if (!arg->IsConstant()) Stop(argPos, u"Constant expression expected");
            UnicodeString text;
            arg->EvalAsString(CompilerExecution.get(), text);
            OrphanExpression(std::move(arg));
            // Declared looks the name up from the main program's table and not from the scope
            // being read.
            bool value = kind == skDefined ? IsConditionalDefined(text)
                                           : FindQualifiedSymbol(MainProg->Table(), text) != nullptr;
            node = TConstExpr::CreateBooleanValue(prog, value);
        } else if (kind == skDefined) {
            node = MakeRef<TDefinedExpr>(prog, pos, std::move(arg));
        } else if (!IsA<TBaseStringSymbol>(at)) {
            Msgs->AddError(argPos, u"String expected");
        } else {
            node = MakeRef<TDeclaredExpr>(prog, pos, std::move(arg));
        }
        break;

    case skConditionalDefined:
        if (!IsA<TBaseStringSymbol>(at)) Msgs->AddError(argPos, u"String expected");
        else node = MakeRef<TConditionalDefinedExpr>(prog, pos, std::move(arg));
        break;

    case skInclude:
    case skExclude:
        // The second argument is required, so a missing comma stops compilation, whereas Swap only
        // reports it.
        if (!Tokenizer->AcceptToken(ttCOMMA)) Stop(TokenPos(), u"\",\" expected.");
        node = ReadIncludeExclude(argPos, kind, std::move(arg));
        break;

    case skSwap: {
        RefPtr<TDataExpr> first;
        // After an error first stays null, but the second argument is still read so that its own
        // errors are found.
        if (IsWritableData(arg.get())) first = RefCast<TDataExpr>(std::move(arg));
        else {
            Msgs->AddError(argPos, u"Variable expected");
            OrphanExpression(std::move(arg));
        }
        RefPtr<TDataExpr> second;
        if (!Tokenizer->AcceptToken(ttCOMMA)) {
            Msgs->AddError(TokenPos(), u"\",\" expected.");
        } else {
            TScriptPos secondPos = TokenPos();
            RefPtr<TTypedExpr> e = ReadExpr(first ? first->Typ() : nullptr);
            if (IsWritableData(e.get())) second = RefCast<TDataExpr>(std::move(e));
            else {
                Msgs->AddError(secondPos, u"Variable expected");
                OrphanExpression(std::move(e));
            }
        }
        // Each variable receives the other's value, so the types must fit in both directions.
        if (first && second && !(first->Typ()->IsOfType(second->Typ()) && second->Typ()->IsOfType(first->Typ())))
            ReportTypePairError(argPos, u"Incompatible types: \"%s\" and \"%s\"", second->Typ(), first->Typ());
        // second can be null here only after a reported error, and the raised error count then
        // keeps Optimize away from the node.
        if (first) node = MakeRef<TSwapExpr>(prog, pos, std::move(first), std::move(second));
        break;
    }

    case skInc:
    case skDec:
    case skSucc:
    case skPred: {
        bool viable = true;
        // Inc and Dec change their argument and need a variable, while Succ and Pred accept any
        // integer-valued expression. The else keeps one argument from being reported twice.
        if ((kind == skInc || kind == skDec) && !IsWritableData(arg.get())) {
            Msgs->AddErrorFmt(argPos, u"Argument %d (%s) cannot be passed as Var-parameter", {int64_t(0), u"a"});
            viable = false;
        } else if (!IntegerValued(at)) {
            Msgs->AddError(argPos, u"Integer expected");
            viable = false;
        }
        if (viable && (kind == skInc || kind == skDec)) WarnForLoopVarAssignment(static_cast<TDataExpr*>(arg.get()), argPos);
        RefPtr<TTypedExpr> step;
        // The step is read even if the argument was refused, so that the closing bracket is still
        // found. Without a step 1 is used, so Inc(x) equals Inc(x, 1). A variant step is converted
        // to an integer first.
        if (Tokenizer->AcceptToken(ttCOMMA)) {
            TScriptPos stepPos = TokenPos();
            step = ReadExpr();
            TTypeSymbol* st = UnaliasedTypeOf(step.get());
            if (IsA<TBaseVariantSymbol>(st)) step = CreateUnaryOp<TConvVarToIntegerExpr>(prog, stepPos, std::move(step));
            else if (!IsA<TBaseIntegerSymbol>(st)) {
                Msgs->AddError(stepPos, u"Integer expected");
                viable = false;
            }
        } else {
            step = TConstExpr::CreateIntegerValue(prog, 1);
        }
        if (!viable) {
            OrphanExpression(std::move(arg));
            OrphanExpression(std::move(step));
            break;
        }
        switch (kind) {
        case skInc: node = MakeRef<TIncVarFuncExpr>(prog, pos, std::move(arg), std::move(step)); break;
        case skDec: node = MakeRef<TDecVarFuncExpr>(prog, pos, std::move(arg), std::move(step)); break;
        case skSucc: node = MakeRef<TSuccFuncExpr>(prog, pos, std::move(arg), std::move(step)); break;
        default: node = MakeRef<TPredFuncExpr>(prog, pos, std::move(arg), std::move(step)); break;
        }
        break;
    }
    default: ZOD_ASSERT(!"special function kind"); break;
    }

    // Branches that reported an error without consuming arg leave it here. Where it was moved into
    // a node it is already null.
    if (arg) OrphanExpression(std::move(arg));
    if (node && HasOption(coOptimize) && Msgs->ErrorCount() == errorsBefore)
        node = node->Optimize(prog, CompilerExecution.get());
    if (!node) {
        if (kind == skAssigned || kind == skDefined || kind == skDeclared)
            node = TConstExpr::CreateBooleanValue(prog, false);
        else
            node = TConstExpr::CreateIntegerValue(prog, 0);
    }
    if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
    // Nodes without a type, such as pure statements, are wrapped because the function must return
    // a typed expression.
    if (auto* typed = As<TTypedExpr>(node.get())) return RefPtr<TTypedExpr>::Share(typed);
    return MakeRef<TSpecialStatementExpr>(std::move(node));
}

RefPtr<TProgramExpr> TzodCompiler::ReadIncludeExclude(const TScriptPos& pos, int32_t kind,
                                                      RefPtr<TTypedExpr> setExpr) {
    TzodProgram* prog = CurrentProg;
    TSetOfSymbol* setType = nullptr;
    // setType stays null if the first argument is no variable or no set. The element is then read
    // without an expected type, just to get past it and report its own errors.
    if (!IsWritableData(setExpr.get())) Msgs->AddError(pos, u"Variable expected");
    else if (!(setType = As<TSetOfSymbol>(UnaliasedTypeOf(setExpr.get())))) Msgs->AddError(pos, u"Set expected");

    TScriptPos elemPos = TokenPos();
    RefPtr<TTypedExpr> elem = ReadExpr(setType ? setType->Typ : nullptr);
    bool ok = setType != nullptr;
    if (setType && !(elem && elem->Typ() && elem->Typ()->IsOfType(setType->Typ))) {
        ReportTypePairError(elemPos, u"Incompatible parameter types - \"%s\" expected (instead of \"%s\")",
                            elem ? elem->Typ() : nullptr, setType->Typ);
        ok = false;
    }
    // Both expressions are given up and null is returned, for which ReadSpecialFunction puts in
    // the constant 0.
    if (!ok) {
        OrphanExpression(std::move(setExpr));
        OrphanExpression(std::move(elem));
        return nullptr;
    }
    RefPtr<TDataExpr> set = RefCast<TDataExpr>(std::move(setExpr));
    if (kind == skInclude) return MakeRef<TSetOfIncludeExpr>(prog, std::move(set), std::move(elem), pos);
    return MakeRef<TSetOfExcludeExpr>(prog, std::move(set), std::move(elem), pos);
}

// ---------------------------------------------------------------------------
// Casts

RefPtr<TTypedExpr> TzodCompiler::ReadTypeCast(const TScriptPos& pos, TTypeSymbol* target) {
    TzodProgram* prog = CurrentProg;
    // The opening bracket is already consumed. A cast without an argument, such as Integer(),
    // gives the default value of the target type.
    if (Tokenizer->AcceptToken(ttBRIGHT)) return TConstExpr::CreateDefaultValue(prog, target);

    TScriptPos argPos = TokenPos();
    RefPtr<TTypedExpr> arg = ReadExpr();
    if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
    if (!arg || !arg->Typ()) {
        OrphanExpression(std::move(arg));
        Stop(argPos, u"Invalid Operands");
    }
    // The branches compare unaliased types, so an alias casts like the type it stands for, while
    // target itself is kept for the result type.
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(target);
    TTypeSymbol* a = UnaliasedTypeOf(arg.get());
    // Stop does not return, so r is set whenever the end of the function is reached.
    auto invalid = [&]() {
        OrphanExpression(std::move(arg));
        Stop(argPos, u"Invalid Operands");
    };

    RefPtr<TTypedExpr> r;
    if (IntegerValued(t)) {
        if (IsA<TEnumerationSymbol>(a)) r = CreateUnaryOp<TConvOrdToIntegerExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseBooleanSymbol>(a)) r = CreateUnaryOp<TOrdBoolExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseIntegerSymbol>(a)) {
            // A cast to exactly the same type needs no node. An alias or another integer type goes
            // on, so that the result carries the target type.
            if (target == arg->Typ()) return Optimized(std::move(arg));
            r = CreateUnaryOp<TConvOrdToIntegerExpr>(prog, pos, std::move(arg));
        } else if (IsA<TBaseFloatSymbol>(a)) {
            r = CreateUnaryOp<TConvVarToIntegerExpr>(prog, pos, std::move(arg));
        } else if (auto* set = As<TSetOfSymbol>(a)) {
            // Sets with a CountValue up to 31 pass and 32 is already refused, the same limit as in
            // the opposite cast below. The node is still built after the error, so reading
            // continues.
            if (set->CountValue >= 32) Msgs->AddError(argPos, u"Set has too many elements for cast to integer");
            r = CreateUnaryOp<TConvSetOfToIntegerExpr>(prog, pos, std::move(arg));
        } else {
            if (!IsA<TBaseVariantSymbol>(a)) Msgs->AddError(argPos, u"Cannot cast this type to \"Integer\"");
            r = CreateUnaryOp<TConvVarToIntegerExpr>(prog, pos, std::move(arg));
        }
        // Gives the result the type named in the cast, for example the enumeration rather than
        // plain Integer.
        r->SetTyp(target);
    } else if (IsA<TBaseFloatSymbol>(t)) {
        if (IsA<TBaseIntegerSymbol>(a)) r = CreateUnaryOp<TConvIntToFloatExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseFloatSymbol>(a)) r = std::move(arg);
        else {
            // As in the string and Boolean branches, a type that does not fit is reported but
            // still gets a variant conversion node, so r is not null.
            if (!IsA<TBaseVariantSymbol>(a)) Msgs->AddError(argPos, u"Numerical operand expected");
            r = CreateUnaryOp<TConvVarToFloatExpr>(prog, pos, std::move(arg));
        }
    } else if (IsA<TBaseStringSymbol>(t)) {
        if (IsA<TBaseStringSymbol>(a)) r = std::move(arg);
        else {
            if (!IsA<TBaseVariantSymbol>(a)) Msgs->AddError(argPos, u"Simple type expected");
            r = CreateUnaryOp<TConvVarToStringExpr>(prog, pos, std::move(arg));
        }
    } else if (IsA<TBaseBooleanSymbol>(t)) {
        if (IsA<TBaseIntegerSymbol>(a)) r = CreateUnaryOp<TConvIntToBoolExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseFloatSymbol>(a)) r = CreateUnaryOp<TConvFloatToBoolExpr>(prog, pos, std::move(arg));
        else if (IsA<TBaseBooleanSymbol>(a)) r = std::move(arg);
        else {
            if (!IsA<TBaseVariantSymbol>(a)) Msgs->AddError(argPos, u"Boolean or integer operand expected");
            r = CreateUnaryOp<TConvVarToBoolExpr>(prog, pos, std::move(arg));
        }
    } else if (IsA<TBaseVariantSymbol>(t)) {
        r = CreateUnaryOp<TConvVariantExpr>(prog, pos, std::move(arg));
    } else if (IsA<TClassOfSymbol>(t)) {
        // An object gives its class; either way the class is checked
        // against the target when the cast runs.
        if (IsA<TClassSymbol>(a)) {
            RefPtr<TTypedExpr> classOf = MakeRef<TObjToClassTypeExpr>(prog, std::move(arg));
            r = MakeRef<TClassAsClassExpr>(prog, target, std::move(classOf), pos);
        } else if (IsA<TClassOfSymbol>(a)) {
            r = MakeRef<TClassAsClassExpr>(prog, target, std::move(arg), pos);
        } else {
            invalid();
        }
    } else if (auto* set = As<TSetOfSymbol>(t)) {
        if (!IsA<TBaseIntegerSymbol>(a)) invalid();
        if (set->CountValue >= 32) Msgs->AddError(argPos, u"Set has too many elements for cast to integer");
        r = MakeRef<TConvIntegerToSetOfExpr>(pos, set, std::move(arg));
    } else if (auto* conn = As<TConnectorSymbol>(a)) {
        r = CreateConnectorCast(argPos, target, std::move(arg), conn);
    } else {
        invalid();
    }
    return Optimized(std::move(r));
}

RefPtr<TTypedExpr> TzodCompiler::ReadTypeReferenceExpr(const TScriptPos& pos, TTypeSymbol* typ,
                                                       TTypeSymbol* expected, bool isWrite) {
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(typ);
    RefPtr<TTypedExpr> r;
    if (auto* meta = As<TClassOfSymbol>(t)) {
        TClassSymbol* cls = meta->TypClassSymbol();
        // A metaclass name becomes a constant that holds the address of its class symbol, so the
        // value has a meaning only while that symbol exists.
        r = MakeRef<TConstExpr>(CurrentProg, Variant(int64_t(reinterpret_cast<intptr_t>(cls))), typ);
    } else {
        r = MakeRef<TTypeReferenceExpr>(typ, pos);
    }
    // After a dot the type is only the start of a longer expression, so the check for a bare type
    // name does not apply.
    if (Tokenizer->CurrentIs(ttDOT)) return ReadSymbolSuffixes(std::move(r), isWrite, expected);
    // A bare type name is accepted where TypAnyType is expected, as in High and Low, or if it
    // names a class or metaclass. Otherwise an error is reported, but the expression is still
    // returned.
    if (expected != CurrentProg->TypAnyType && !IsA<TClassSymbol>(t) && !IsA<TClassOfSymbol>(t))
        Msgs->AddError(TokenPos(), u"\"(\" expected.");
    return r;
}

} // namespace zod
