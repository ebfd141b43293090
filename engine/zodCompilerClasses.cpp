// Class declarations: ancestors, member sections, fields, class variables,
// constants and operators.

#include "zodCompiler.h"

#include <algorithm>

#include "zodCompilerUtils.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"

namespace zod {

namespace {

// These are the modifiers a class header can set. The mask lets two partial headers be compared
// and keeps other flags out of the merge.
constexpr uint16_t cDeclModifierFlags = TClassSymbol::csfStatic | TClassSymbol::csfExplicitAbstract |
                                        TClassSymbol::csfSealed | TClassSymbol::csfExternal |
                                        TClassSymbol::csfPartial;

// Takes a class that is new to the current table into it while its body is
// read, so that members can name it; undone on every path.
class TTemporaryRegistration {
public:
    // A symbol the table already holds, such as a class declared forward, leaves table_ null, and
    // the destructor then does nothing. Otherwise the table is given a reference of its own.
    TTemporaryRegistration(TSymbolTable* table, TSymbol* sym) {
        if (!sym || table->HasSymbol(sym)) return;
        table->AddSymbol(RefPtr<TSymbol>::Share(sym).detach());
        table_ = table;
        sym_ = sym;
    }
    ~TTemporaryRegistration() {
        if (!table_) return;
        // The symbol leaves the table first; then Adopt takes over the reference that detach
        // handed out in the constructor, and reset drops it. Without that step the reference would
        // leak.
        table_->Remove(sym_);
        RefPtr<TSymbol>::Adopt(sym_).reset();
    }
    TTemporaryRegistration(const TTemporaryRegistration&) = delete;
    TTemporaryRegistration& operator=(const TTemporaryRegistration&) = delete;

private:
    TSymbolTable* table_ = nullptr;
    TSymbol* sym_ = nullptr;
};

// Restores a compiler field on every path.
template <class T> class TScopedValue {
public:
    // saved_ copies the old value before the body overwrites ref_. The object refers to the field
    // itself, so it must not outlive it.
    TScopedValue(T& ref, T value) : ref_(ref), saved_(ref) { ref_ = value; }
    ~TScopedValue() { ref_ = saved_; }
    TScopedValue(const TScopedValue&) = delete;
    TScopedValue& operator=(const TScopedValue&) = delete;

private:
    T& ref_;
    T saved_;
};

TFuncKind FuncKindOfToken(TTokenType t) {
    switch (t) {
    case ttFUNCTION: return fkFunction;
    case ttPROCEDURE: return fkProcedure;
    case ttCONSTRUCTOR: return fkConstructor;
    case ttDESTRUCTOR: return fkDestructor;
    default: return fkMethod;
    }
}

TzodVisibility VisibilityOfToken(TTokenType t) {
    switch (t) {
    case ttPRIVATE: return cvPrivate;
    case ttPROTECTED: return cvProtected;
    case ttPUBLIC: return cvPublic;
    default: return cvPublished;
    }
}

bool IsMemberConflictKind(const TSymbol* s) {
    return s->Is<TFieldSymbol>() || s->Is<TPropertySymbol>() || s->Is<TClassVarSymbol>() || s->Is<TConstSymbol>() ||
           s->Is<TMethodSymbol>();
}

} // namespace

// ---------------------------------------------------------------------------
// Class declarations

TClassSymbol* TzodCompiler::ReadPrefixedClassDecl(TTokenType keyword, const UnicodeString& typeName,
                                                  TzodTypeContext context) {
    // The prefix keyword has already been read and arrives as an argument, so the current token
    // has to be CLASS.
    if (!Tokenizer->CurrentIs(ttCLASS) || context != tcDeclaration) Stop(TokenPos(), u"CLASS expected");
    Tokenizer->DiscardToken();
    TClassSymbol* cls = ReadClassDecl(typeName, keyword == ttSTATIC ? cdfStatic : cdfPartial);
    if (cls && typeName.empty()) RecordSymbolUse(cls, TokenPos(), TSymbolUsages{suDeclaration, suImplicit});
    return cls;
}

// Reads the header, then the members, then attaches the interfaces. The program keeps the returned
// class alive, but a freshly created class is not left in the table under its name: the temporary
// registration is undone on return.
TClassSymbol* TzodCompiler::ReadClassDecl(const UnicodeString& typeName, uint8_t flags) {
    TSymbolTable* table = CurrentProg->Table();
    Tokenizer->HasMoreTokens();
    TScriptPos declPos = TokenPos();
    bool partialFlag = (flags & cdfPartial) != 0;

    TClassSymbol* cls = nullptr;
    bool continued = false;
    bool substitute = false;
    if (!typeName.empty()) {
        // A partial class may continue one found outside the current table, so FindSymbol is used
        // for it; an ordinary declaration can clash with or continue only a symbol of the local
        // table.
        TSymbol* existing = partialFlag ? table->FindSymbol(typeName, cvMagic) : table->FindLocal(typeName);
        if (auto* c = As<TClassSymbol>(existing)) {
            if (c->IsForwarded() || c->IsPartial()) {
                cls = c;
                continued = true;
                if (!table->HasSymbol(c)) table->AddSymbol(RefPtr<TClassSymbol>::Share(c).detach());
            } else {
                Msgs->AddErrorFmt(declPos, u"Class \"%s\" already defined", {typeName});
                // After a clash the body is still read, into a nameless class, so parsing goes on
                // and the existing symbol is left untouched.
                substitute = true;
            }
        } else if (existing) {
            Msgs->AddErrorFmt(declPos, u"Name \"%s\" already exists", {typeName});
            substitute = true;
        }
    }
    if (!cls) {
        auto fresh = MakeRef<TClassSymbol>(substitute ? UnicodeString() : typeName, CurrentUnitSymbol);
        cls = fresh.get();
        // The program keeps it alive whatever happens while its body is read.
        OrphanExpression(fresh);
        // The substitute of a clashing declaration lives in the table under
        // no name, so that the declaration does not report the clash again.
        if (substitute) table->AddSymbol(RefPtr<TClassSymbol>::Share(cls).detach());
    }

    // Forward declaration.
    if (Tokenizer->CurrentIs(ttSEMI)) {
        // A semicolon at this point ends the declaration: the class is marked with the position of
        // the forward, and no ancestor or member is read.
        if (cls->IsForwarded())
            Msgs->AddErrorFmt(declPos, u"There is already a forward declaration of the \"%s\" class", {cls->Name});
        if (partialFlag) cls->SetIsPartial(true);
        cls->SetForwardedPos(declPos);
        return cls;
    }

    // Both values must be read before ClearIsForwarded changes the class; the checks on partial
    // declarations and the flag merge below still need the old state.
    bool wasForwarded = cls->IsForwarded();
    uint16_t previousFlags = cls->Flags;
    cls->ClearIsForwarded();
    TTemporaryRegistration registration(table, cls);
    TScopedValue<TCompositeTypeSymbol*> structure(CurrentStructure, cls);

    // Modifiers.
    uint16_t declFlags = 0;
    // AcceptToken comes first so that a STATIC token is consumed even when the flag was already
    // passed in. With the operands swapped, the token would stay unread and upset the parsing that
    // follows. The same holds for PARTIAL below.
    if (Tokenizer->AcceptToken(ttSTATIC) || (flags & cdfStatic) != 0) declFlags |= TClassSymbol::csfStatic;
    // ABSTRACT and SEALED exclude each other, since SEALED is tried only when ABSTRACT was absent.
    if (Tokenizer->AcceptToken(ttABSTRACT)) declFlags |= TClassSymbol::csfExplicitAbstract;
    else if (Tokenizer->AcceptToken(ttSEALED)) declFlags |= TClassSymbol::csfSealed;
    UnicodeString externalName;
    if (Tokenizer->AcceptToken(ttEXTERNAL)) {
        declFlags |= TClassSymbol::csfExternal;
        if (Tokenizer->CurrentIs(ttStrVal)) {
            externalName = Tokenizer->GetToken()->Text;
            Tokenizer->DiscardToken();
        }
    }
    if (Tokenizer->AcceptToken(ttPARTIAL) || partialFlag) declFlags |= TClassSymbol::csfPartial;
    if (continued) {
        bool previousPartial = (previousFlags & TClassSymbol::csfPartial) != 0;
        bool previousHadBody = !wasForwarded;
        // A class that was not partial cannot become so now. If it was partial, the modifiers must
        // agree when it had a body or when this declaration says partial again: static partial
        // followed by partial alone is an error. A partial forward completed by a plain class is
        // not compared.
        if (!previousPartial && (declFlags & TClassSymbol::csfPartial) != 0)
            Msgs->AddError(TokenPos(), u"Previous declaration of class was not \"partial\"");
        else if (previousPartial && (previousHadBody || (declFlags & TClassSymbol::csfPartial) != 0) &&
                 (previousFlags & cDeclModifierFlags) != declFlags)
            Msgs->AddError(TokenPos(), u"Modifiers do not match previous \"partial\" declaration of class");
    }
    // The modifier bits are cleared, then the earlier ones come back for a continued class and the
    // new ones are added. A class forwarded as partial and completed without the word thus stays
    // partial.
    cls->Flags = uint16_t((cls->Flags & ~cDeclModifierFlags) | (continued ? (previousFlags & cDeclModifierFlags) : 0) |
                          declFlags);
    if (!externalName.empty()) cls->ExternalName = externalName;

    // Ancestor and interfaces.
    TClassSymbol* ancestor = nullptr;
    // The two vectors run in parallel: interfacePositions[i] is where interfaces[i] was named.
    // Attaching waits until the members are read, because the methods that match an interface have
    // to exist by then.
    std::vector<TInterfaceSymbol*> interfaces;
    std::vector<TScriptPos> interfacePositions;
    auto addInterface = [&](TInterfaceSymbol* intf, const TScriptPos& pos) {
        if (intf->IsForwarded()) {
            Msgs->AddErrorFmt(pos, u"Interface \"%s\" isn't defined completely", {intf->Name});
            return;
        }
        if (std::find(interfaces.begin(), interfaces.end(), intf) != interfaces.end()) {
            Msgs->AddErrorFmt(pos, u"Interface \"%s\" already implemented", {intf->Name});
            return;
        }
        interfaces.push_back(intf);
        interfacePositions.push_back(pos);
    };
    if (Tokenizer->AcceptToken(ttBLEFT)) {
        TScriptPos pos;
        // The first name decides: a class becomes the ancestor, while an interface or a wrong type
        // makes TObject the ancestor, so that reading can go on.
        TTypeSymbol* first = TTypeSymbol::SafeUnAliasedType(ReadTypeName(pos));
        if (auto* c = As<TClassSymbol>(first)) {
            ancestor = c;
        } else if (auto* intf = As<TInterfaceSymbol>(first)) {
            addInterface(intf, pos);
            ancestor = CurrentProg->TypTObject;
        } else {
            if (first) Msgs->AddErrorFmt(pos, u"\"%s\" is not a class", {first->Name});
            ancestor = CurrentProg->TypTObject;
        }
        if (ancestor) {
            RecordSymbolUse(ancestor, pos, suReference);
            WarnDeprecated(pos, ancestor);
            // The class's own name can resolve here, because it is registered for its body and its
            // forward mark has just been cleared; hence the separate test against cls. Both cases
            // fall back to TObject.
            if (ancestor->IsForwarded() || ancestor == cls) {
                Msgs->AddErrorFmt(pos, u"Class \"%s\" isn't defined completely", {ancestor->Name});
                ancestor = CurrentProg->TypTObject;
            } else if (ancestor->IsSealed()) {
                // The error is reported, but the ancestor is kept and used below.
                Msgs->AddErrorFmt(pos, u"Class \"%s\" is sealed, inheriting is not allowed", {ancestor->Name});
            }
        }
        while (Tokenizer->AcceptToken(ttCOMMA)) {
            TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(ReadTypeName(pos));
            if (auto* intf = As<TInterfaceSymbol>(t)) {
                RecordSymbolUse(intf, pos, suReference);
                addInterface(intf, pos);
            } else if (t) {
                Msgs->AddErrorFmt(pos, u"\"%s\" is not an interface", {t->Name});
            }
        }
        if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
    } else if (continued && cls->Parent) {
        // A continuation without an ancestor list keeps the parent set earlier, so it passes the
        // match test below.
        ancestor = cls->ParentClass();
    } else if (!cls->IsExternal()) {
        ancestor = CurrentProg->TypTObject;
    } else {
        // The callback may pick the ancestor from the external name; without a callback, or when
        // it returns null, Object is used.
        if (OnDefaultExternalAncestor) ancestor = OnDefaultExternalAncestor(this, cls->GetExternalName());
        if (!ancestor) ancestor = CurrentProg->TypObject;
    }

    if (ancestor) {
        if (cls->IsExternal() && ancestor != CurrentProg->TypObject && !ancestor->IsExternalRooted())
            Msgs->AddError(TokenPos(), u"External classes must inherit from an external class or Object");
        if (cls->IsStatic() && ancestor != CurrentProg->TypTObject && !ancestor->IsStatic())
            Msgs->AddErrorFmt(TokenPos(), u"Class \"%s\" is not static, cannot inherit as static", {ancestor->Name});
        // A parent set by an earlier declaration is compared and not inherited from again. A new
        // external class with an unsuitable ancestor stays without a parent after the error above.
        if (cls->Parent) {
            if (cls->Parent != ancestor)
                Msgs->AddError(TokenPos(), u"Class ancestor does not match with previous declaration");
        } else if (!cls->IsExternal() || ancestor->IsExternalRooted() || ancestor == CurrentProg->TypObject) {
            // Object is the root external classes derive from.
            cls->InheritFrom(ancestor);
        }
    }

    // Members.
    if (!Tokenizer->CurrentIs(ttSEMI)) {
        // A header followed by a semicolon has no body and needs no END. Members start out as
        // published; firstVisibilityKeyword lets an explicit first PUBLISHED pass without the
        // redundancy hint, while a second one in a row is hinted.
        TzodVisibility visibility = cvPublished;
        bool firstVisibilityKeyword = true;
        static constexpr TTokenTypes cMemberStart{ttCONST, ttPROPERTY, ttFUNCTION, ttPROCEDURE, ttCONSTRUCTOR,
                                                  ttDESTRUCTOR, ttMETHOD, ttOPERATOR, ttALEFT, ttCLASS,
                                                  ttPRIVATE, ttPROTECTED, ttPUBLIC, ttPUBLISHED};
        bool more = true;
        while (more) {
            // Tokens outside the set reach the default case, where a name starts a field list and
            // anything else ends the loop, leaving the END check to judge it.
            TTokenType t = Tokenizer->CurrentIsAny(cMemberStart);
            TScriptPos pos = TokenPos();
            switch (t) {
            case ttCONST:
                Tokenizer->DiscardToken();
                ReadClassConsts(cls, visibility);
                break;
            case ttPROPERTY:
                Tokenizer->DiscardToken();
                ReadPropertyDecl(cls, visibility, false);
                break;
            case ttFUNCTION:
            case ttPROCEDURE:
            case ttCONSTRUCTOR:
            case ttDESTRUCTOR:
            case ttMETHOD:
                Tokenizer->DiscardToken();
                ReadMethodDecl(pos, cls, false, visibility, FuncKindOfToken(t));
                break;
            case ttOPERATOR:
                Tokenizer->DiscardToken();
                // ReadClassOperatorDecl returns a detached symbol, so its reference is handed on
                // to AddOperator.
                cls->AddOperator(ReadClassOperatorDecl(cls));
                break;
            case ttALEFT:
                Tokenizer->DiscardToken();
                ReadAttributes(false);
                break;
            case ttCLASS: {
                Tokenizer->DiscardToken();
                TTokenType k = Tokenizer->CurrentIsAny(
                    {ttVAR, ttCONST, ttPROPERTY, ttFUNCTION, ttPROCEDURE, ttMETHOD, ttOPERATOR});
                TScriptPos memberPos = TokenPos();
                if (k == ttNone) Stop(TokenPos(), u"PROCEDURE or FUNCTION expected");
                Tokenizer->DiscardToken();
                switch (k) {
                case ttVAR: ReadClassVars(cls, visibility); break;
                case ttCONST: ReadClassConsts(cls, visibility); break;
                case ttPROPERTY: ReadPropertyDecl(cls, visibility, true); break;
                case ttOPERATOR: cls->AddOperator(ReadClassOperatorDecl(cls)); break;
                default: ReadMethodDecl(memberPos, cls, true, visibility, FuncKindOfToken(k)); break;
                }
                break;
            }
            case ttPRIVATE:
            case ttPROTECTED:
            case ttPUBLIC:
            case ttPUBLISHED: {
                TzodVisibility v = VisibilityOfToken(t);
                if (v == visibility && !firstVisibilityKeyword)
                    Msgs->AddHintFmt(pos, u"Redundant specifier, visibility is already \"%s\"",
                                     {TokenTypeDisplayName(t)}, hlStrict);
                Tokenizer->DiscardToken();
                visibility = v;
                firstVisibilityKeyword = false;
                break;
            }
            default:
                if (Tokenizer->CurrentIsName()) {
                    ReadFieldsDecl(cls, visibility, false);
                    // The semicolon may be left out before END. Without either the loop ends and
                    // END is reported as expected.
                    if (!Tokenizer->AcceptToken(ttSEMI) && !Tokenizer->CurrentIs(ttEND)) more = false;
                } else {
                    more = false;
                }
                break;
            }
        }
        if (!Tokenizer->AcceptToken(ttEND)) Stop(TokenPos(), u"END expected");
        CheckDanglingAttributes();
    }

    for (size_t i = 0; i < interfaces.size(); ++i) {
        TMethodSymbol* missing = nullptr;
        // A failed call names the unmatched method through missing; should that still be null, the
        // message shows an empty name.
        if (!cls->AddInterface(interfaces[i], cvPrivate, missing))
            Msgs->AddErrorFmt(interfacePositions[i], u"Missing matching method \"%s\" for interface \"%s\"",
                              {missing ? missing->Name : UnicodeString(), interfaces[i]->Name});
    }
    return cls;
}

TTypeSymbol* TzodCompiler::ReadClassOfType(const UnicodeString& typeName) {
    TScriptPos pos;
    TTypeSymbol* t = ReadTypeName(pos);
    TTypeSymbol* u = TTypeSymbol::SafeUnAliasedType(t);
    auto* cls = As<TClassSymbol>(u);
    if (!cls) {
        if (u) Msgs->AddErrorFmt(pos, u"\"%s\" is not a class", {u->Name});
        cls = CurrentProg->TypTObject;
    } else {
        RecordSymbolUse(cls, pos, suReference);
        // The deprecation test uses t, the type as written, so an alias with its own mark is seen;
        // the use is recorded on the class behind it.
        WarnDeprecated(pos, t);
    }
    // An unnamed type uses the class's own ClassOf symbol; a named one gets a new symbol, which
    // OrphanExpression keeps alive after classOf goes out of scope, so the raw pointer stays
    // valid.
    if (typeName.empty()) return cls->ClassOf();
    auto classOf = MakeRef<TClassOfSymbol>(typeName, cls);
    TClassOfSymbol* result = classOf.get();
    OrphanExpression(classOf);
    return result;
}

// ---------------------------------------------------------------------------
// Class variables, constants and operators

void TzodCompiler::ReadClassVars(TCompositeTypeSymbol* typ, TzodVisibility visibility) {
    // The general variable reader is reused here; the factory carries the class and the visibility
    // to it, so that what it reads is declared as members.
    auto factory = MakeRef<TCompositeTypeSymbolFactory>(this, typ, visibility);
    TScopedValue<TCompositeTypeSymbol*> structure(CurrentStructure, typ);
    ReadVarDecl(factory.get(), CurrentProg->InitExpr.get());
    ReadSemiColon();
}

void TzodCompiler::ReadClassConsts(TCompositeTypeSymbol* typ, TzodVisibility visibility) {
    auto factory = MakeRef<TCompositeTypeSymbolFactory>(this, typ, visibility);
    TScopedValue<TCompositeTypeSymbol*> structure(CurrentStructure, typ);
    ReadConstDecl(factory.get());
    ReadSemiColon();
}

// Reads an operator token, a type, USES, a method name and a semicolon. The method must already be
// declared, since it is looked up in Members at once. The result is detached: the caller owns one
// reference.
TClassOperatorSymbol* TzodCompiler::ReadClassOperatorDecl(TClassSymbol* cls) {
    static constexpr TTokenTypes cClassOperators{ttIN, ttPLUS_ASSIGN, ttMINUS_ASSIGN, ttTIMES_ASSIGN,
                                                 ttDIVIDE_ASSIGN, ttCARET_ASSIGN};
    TTokenType token = Tokenizer->AcceptAnyToken(cClassOperators);
    if (token == ttNone) Stop(TokenPos(), u"Overloadable operator expected");
    auto op = MakeRef<TClassOperatorSymbol>(token);

    TScriptPos typePos = TokenPos();
    op->Typ = ReadType({}, tcOperand);
    if (cls->FindClassOperatorStrict(token, op->Typ, false))
        Msgs->AddErrorFmt(typePos, u"Class operator already defined for type \"%s\"", {TSymbol::SafeGetCaption(op->Typ)});

    if (!Tokenizer->AcceptToken(ttUSES)) Stop(TokenPos(), u"\"USES\" expected");
    if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
    TScriptPos methodPos = TokenPos();
    UnicodeString methodName = Tokenizer->GetToken()->Text;
    Tokenizer->DiscardToken();
    auto* method = As<TMethodSymbol>(cls->Members->FindSymbol(methodName, cvPrivate));
    if (!method) Stop(methodPos, u"Procedure expected");
    RecordSymbolUse(method, methodPos, suReference);
    op->ImplementingSym = method;

    // CreateClassOperatorCall passes one argument and reads the type of parameter 0, so a method
    // with another count stops the reading here.
    if (method->ParamCount() != 1) Stop(methodPos, u"Single parameter expected");
    TTypeSymbol* paramType = method->GetParamType(0);
    // For IN the operand type may be derived from the parameter type, and the result has to be
    // Boolean. The assignment operators need the very same type symbol on both sides.
    if (token == ttIN) {
        if (!paramType || !op->Typ || !op->Typ->IsOfType(paramType))
            Msgs->AddErrorFmt(methodPos, u"Method \"%s\" has an incompatible parameter type", {method->Name});
        else if (!method->Typ || !method->Typ->IsOfType(CurrentProg->TypBoolean))
            Msgs->AddErrorFmt(methodPos, u"Invalid type \"%s\" for function result",
                              {TSymbol::SafeGetCaption(method->Typ)});
    } else if (paramType != op->Typ) {
        Msgs->AddErrorFmt(methodPos, u"Method \"%s\" has an incompatible parameter type", {method->Name});
    }
    ReadSemiColon();
    return op.detach();
}

TClassOperatorSymbol* TzodCompiler::FindClassOperatorFor(TTokenType token, TTypedExpr* object, TTypedExpr* arg) {
    if (!object || !arg) return nullptr;
    auto* cls = As<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(object->Typ()));
    if (!cls) return nullptr;
    TClassOperatorSymbol* op = cls->FindClassOperator(token, arg->Typ());
    // An operator without an implementing method counts as not found; CreateClassOperatorCall uses
    // ImplementingSym unchecked.
    return op && op->ImplementingSym ? op : nullptr;
}

RefPtr<TTypedExpr> TzodCompiler::CreateClassOperatorCall(TClassOperatorSymbol* op, RefPtr<TTypedExpr> object,
                                                         RefPtr<TTypedExpr> arg, const TScriptPos& pos) {
    TMethodSymbol* method = op->ImplementingSym;
    TTypeSymbol* paramType = method->GetParamType(0);
    // The conversion runs only for a type that is not already compatible, and before AddArg takes
    // the argument. TypeCheckArguments comes last because it needs the argument in place.
    if (paramType && arg->Typ() && !paramType->IsCompatible(arg->Typ()))
        arg = TConvExpr::ConvertToType(CurrentProg, pos, CompilerExecution.get(),
                                       u"Incompatible types: \"%s\" and \"%s\"", std::move(arg), paramType);
    RefPtr<TFuncExprBase> call =
        CreateMethodCall(method, std::move(object), method->IsClassMethod() ? rkClassOfRef : rkObjRef, pos, false);
    call->AddArg(std::move(arg));
    TypeCheckArguments(call.get(), nullptr);
    return call;
}

// ---------------------------------------------------------------------------
// Fields

void TzodCompiler::ReadFieldsDecl(TCompositeTypeSymbol* typ, TzodVisibility visibility, bool allowNonConst) {
    // Reads a name list, an optional type, an optional initial value and an optional EXTERNAL
    // name. The final semicolon is left unread for the caller.
    std::vector<UnicodeString> names;
    std::vector<TScriptPos> positions;
    uint8_t options = 0;
    // An unnamed type may use string literals as field names, and an external one may have fields
    // named like special functions, such as Length.
    if (typ->Name.empty()) options |= nloAllowStrings;
    if (typ->IsExternal()) options |= nloSkipSpecialCheck;
    ReadNameList(names, positions, nullptr, options);

    TTypeSymbol* fieldType = nullptr;
    if (Tokenizer->AcceptToken(ttCOLON)) fieldType = ReadType({}, tcConstant);

    RefPtr<TTypedExpr> init;
    bool failedConversion = false;
    TData defaultValue;
    if (Tokenizer->AcceptAnyToken({ttEQ, ttASSIGN}) != ttNone) {
        auto factory = MakeRef<TCompositeTypeSymbolFactory>(this, typ, visibility);
        TScriptPos initPos = TokenPos();
        init = fieldType ? factory->ReadInitExpr(fieldType) : factory->ReadExpr(nullptr);
        if (init && init->Typ()) {
            if (!fieldType) {
                fieldType = init->Typ();
                // Nil gives no type to infer. Clearing both fieldType and init leads to the branch
                // below that falls back to Variant, and since both are null no second error is
                // added there.
                if (fieldType->UnAliasedType()->Is<TNilSymbol>()) {
                    if (!init->Is<TBogusConstExpr>()) Msgs->AddError(initPos, u"Type could not be inferenced");
                    fieldType = nullptr;
                    init = nullptr;
                } else if (fieldType->Name.empty()) {
                    // An unnamed type may be held by the expression alone, so a reference is
                    // handed over to let the type outlive it.
                    OrphanExpression(RefPtr<TTypeSymbol>::Share(fieldType));
                }
            } else if (!fieldType->IsCompatible(init->Typ())) {
                // An integer given to a float field is not a failure: x: Float = 1 goes on with
                // the converted value. For another mismatch the failure is remembered, so that
                // init is dropped without a second error.
                failedConversion = !(fieldType->UnAliasedType()->Is<TBaseFloatSymbol>() &&
                                     init->Typ()->UnAliasedType()->Is<TBaseIntegerSymbol>());
                init = CreateIntToFloatConvOrError(CurrentProg, std::move(init), fieldType,
                                                   u"Incompatible types: \"%s\" and \"%s\"", initPos);
            }
        }
        if (failedConversion) {
            OrphanExpression(init);
            init = nullptr;
        } else if (!fieldType || !init || !init->Typ()) {
            if (init || fieldType) Msgs->AddError(initPos, u"Constant expression expected");
            if (!fieldType) fieldType = CurrentProg->TypVariant;
            if (init) OrphanExpression(init);
            init = nullptr;
        } else if (init->IsConstant()) {
            // Once an error has been reported the value is not computed, and the field gets no
            // default.
            if (!Msgs->HasErrors()) {
                if (!init->Is<TConstExpr>()) init = RefCast<TTypedExpr>(init->Optimize(CurrentProg, CompilerExecution.get()));
                size_t size = size_t(std::max(fieldType->Size, 1));
                // The value takes as many cells as the type, at least one: a type of size 3 needs
                // three cells in Data. A single-cell value that did not fold to a TConstExpr is
                // evaluated instead.
                if (auto* c = As<TConstExpr>(init.get()); c && c->Data.size() >= size) {
                    defaultValue.assign(c->Data.begin(), c->Data.begin() + ptrdiff_t(size));
                } else if (size == 1) {
                    defaultValue.resize(1);
                    init->EvalAsVariant(CompilerExecution.get(), defaultValue[0]);
                }
            }
            OrphanExpression(init);
            init = nullptr;
        } else if (!allowNonConst) {
            Msgs->AddError(initPos, u"Constant expression expected");
            OrphanExpression(init);
            init = nullptr;
        }
    } else if (!fieldType) {
        Msgs->AddError(TokenPos(), u"Colon \":\" expected");
        fieldType = CurrentProg->TypVariant;
    }

    // fieldType is non-null from here on, because the branches above fall back to Variant. A
    // record that holds itself by value would have no finite size, so reading stops.
    if (auto* rec = As<TRecordSymbol>(typ); rec && fieldType->UnAliasedType() == rec)
        Stop(positions.front(), UnicodeString(u"Record type \"") + rec->Name + u"\" is not fully defined");

    std::vector<TFieldSymbol*> created;
    bool reportedShared = false;
    for (size_t i = 0; i < names.size(); ++i) {
        if (TSymbol* existing = typ->Members->FindLocal(names[i])) {
            if (IsMemberConflictKind(existing)) ReportMemberNameConflict(existing, positions[i]);
            else Msgs->AddErrorFmt(positions[i], u"Name \"%s\" already exists", {names[i]});
        }
        auto field = MakeRef<TFieldSymbol>(names[i], fieldType, visibility);
        if (init) {
            if (i == 0) {
                field->DefaultValueExpr.Share(init.get());
            } else if (!reportedShared) {
                Msgs->AddError(positions[i], u"Only one field expected for EXTERNAL name");
                reportedShared = true;
            }
        }
        // The value is copied into each field, so a, b: Integer = 5 gives both fields the default
        // 5.
        if (!defaultValue.empty()) field->DefaultValue = defaultValue;
        // detach gives the reference away to the type, so the raw pointer is saved beforehand for
        // the steps that follow.
        TFieldSymbol* f = field.get();
        typ->AddField(field.detach());
        created.push_back(f);
        RecordSymbolUse(f, positions[i], suDeclaration);
    }

    if (Tokenizer->CurrentIs(ttSEMI)) {
        // EXTERNAL may follow the semicolon, so the parser has to look past it. If something else
        // follows, the semicolon is put back with its old position, because the caller expects to
        // read it.
        TScriptPos semiPos = TokenPos();
        Tokenizer->DiscardToken();
        if (Tokenizer->AcceptToken(ttEXTERNAL)) {
            if (created.size() > 1) Msgs->AddError(TokenPos(), u"Only one field expected for EXTERNAL name");
            if (Tokenizer->CurrentIs(ttStrVal)) {
                if (!created.empty()) created.front()->SetExternalName(Tokenizer->GetToken()->Text);
                Tokenizer->DiscardToken();
            } else {
                Msgs->AddError(TokenPos(), u"String expected");
            }
        } else {
            Tokenizer->InsertToken(ttSEMI, semiPos);
        }
    }
}

void TzodCompiler::ReadNameList(std::vector<UnicodeString>& names, std::vector<TScriptPos>& positions,
                                std::vector<UnicodeString>* externalNames, uint8_t options) {
    // names and positions get one entry per name, and so does externalNames if passed, empty where
    // no name is given, so one index fits them all. The vectors are appended to, not cleared.
    do {
        TScriptPos pos = TokenPos();
        UnicodeString name;
        if (Tokenizer->CurrentIsName() || ((options & nloAllowStrings) != 0 && Tokenizer->CurrentIs(ttStrVal))) {
            name = Tokenizer->GetToken()->Text;
            Tokenizer->DiscardToken();
        } else {
            Stop(pos, u"Name expected");
        }
        if ((options & nloSkipSpecialCheck) == 0) CheckSpecialName(name, pos);
        // Dotted parts are joined into one entry: A.B.C is a single name with the position of A,
        // and only A has been checked against the special names.
        if ((options & nloAllowDots) != 0) {
            while (Tokenizer->AcceptToken(ttDOT)) {
                if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
                name += std::u16string_view(u".");
                name += Tokenizer->GetToken()->Text;
                Tokenizer->DiscardToken();
            }
        }
        names.push_back(name);
        positions.push_back(pos);
        if (externalNames) {
            UnicodeString externalName;
            if (Tokenizer->AcceptToken(ttEXTERNAL)) {
                if (CurrentProg->GetLevel() != 0) Msgs->AddError(TokenPos(), u"External variables must be global");
                if (Tokenizer->CurrentIs(ttStrVal)) {
                    externalName = Tokenizer->GetToken()->Text;
                    Tokenizer->DiscardToken();
                } else {
                    Msgs->AddError(TokenPos(), u"String expected");
                }
            }
            externalNames->push_back(externalName);
        }
    } while (Tokenizer->AcceptToken(ttCOMMA));
}

void TzodCompiler::ReadExternalName(TFuncSymbol* method) {
    // The name is optional: the method's external name stays as it was, and the token is left for
    // the caller.
    if (Tokenizer->CurrentIsAny({ttSEMI, ttPROPERTY}) != ttNone) return;
    if (Tokenizer->CurrentIs(ttARRAY)) {
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        auto* m = As<TMethodSymbol>(method);
        if (m && (m->IsVirtual() || m->IsClassMethod()))
            Msgs->AddError(pos, u"External array is supported only for static methods");
        // The fixed name "[]" stands for ARRAY and is set even after the error above.
        method->SetExternalName(u"[]");
        return;
    }
    if (!Tokenizer->CurrentIs(ttStrVal)) Stop(TokenPos(), u"String expected");
    method->SetExternalName(Tokenizer->GetToken()->Text);
    Tokenizer->DiscardToken();
}

} // namespace zod
