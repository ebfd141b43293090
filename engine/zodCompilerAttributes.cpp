// Helper declarations, attributes and helper members.

#include "zodCompiler.h"

#include <climits>

#include "zodCompilerUtils.h"
#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodExprsCalls.h"

namespace zod {

namespace {

// Any token other than PROCEDURE or METHOD yields fkFunction, so callers match the token against
// the method keywords first and never pass ttNone.
TFuncKind HelperMethodKind(TTokenType t) {
    switch (t) {
    case ttPROCEDURE: return fkProcedure;
    case ttMETHOD: return fkMethod;
    default: return fkFunction;
    }
}

// How far the helped type of h is from the type of a value: 0 for the same
// type, growing with the distance; a meta value is measured by the type it
// stands for when the helper takes meta values of that type.
int32_t HelperDistance(TTypeSymbol* valueType, THelperSymbol* h) {
    // The meta type is replaced only when the helped type is not itself a meta type. A helper
    // declared for a class reference is therefore measured against the meta type, and one declared
    // for the class against the class behind it.
    TTypeSymbol* from = valueType;
    if (auto* meta = As<TStructuredTypeMetaSymbol>(valueType->UnAliasedType());
        meta && h->HelpedMetaType && !zod::Is<TStructuredTypeMetaSymbol>(h->UnaliasedHelpedType))
        from = meta->Typ;
    // INT_MAX ranks a helper last but does not exclude it: ReadHelperMember still takes such a
    // helper when no nearer one has the member.
    if (!from || !h->HelpedType) return INT_MAX;
    int32_t d = from->DistanceTo(h->HelpedType);
    return d < 0 ? INT_MAX : d;
}

// The class constructed by an attribute expression, nil when it is not a
// constructor call.
TClassSymbol* ConstructedClass(TTypedExpr* e) {
    auto* call = As<TFuncExprBase>(e);
    auto* ctor = call ? As<TMethodSymbol>(call->FuncSym) : nullptr;
    if (!ctor || ctor->Kind != fkConstructor) return nullptr;
    // The type of the call wins over the class that declares the constructor, since an inherited
    // constructor belongs to an ancestor of the class being built.
    if (auto* cls = As<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(call->Typ()))) return cls;
    return As<TClassSymbol>(ctor->StructSymbol);
}

// The position of the token that follows (the tokenizer reads it lazily).
TScriptPos NextTokenPos(TTokenizer* t) {
    t->HasMoreTokens();
    return t->TokenPos();
}

} // namespace

// ---------------------------------------------------------------------------
// Helper declarations

THelperSymbol* TzodCompiler::ReadHelperDecl(const UnicodeString& typeName, TzodHelperKind kind) {
    if (!Tokenizer->AcceptToken(ttFOR)) Stop(TokenPos(), u"FOR expected");
    TScriptPos typePos = NextTokenPos(Tokenizer);
    TTypeSymbol* helped = ReadType(UnicodeString(), tcHelperTarget);
    // The fallback to Variant keeps helped non-null, which the unaliasing below and the new helper
    // symbol rely on.
    if (!helped) helped = CurrentProg->TypVariant;
    TTypeSymbol* u = helped->UnAliasedType();
    if (u->AsFuncSymbol()) Msgs->AddError(typePos, u"Helpers not allowed for delegates or function pointers");
    // A wrong target is only reported. The helper is still created and its members are still read,
    // so errors further down show up in the same run. Record helpers also accept base types, and
    // plain helpers skip this check.
    switch (kind) {
    case hkRecord:
        if (!u->Is<TRecordSymbol>() && !u->IsBaseType()) Msgs->AddError(typePos, u"Record type expected");
        break;
    case hkClass:
        if (!u->Is<TClassSymbol>() && !u->Is<TClassOfSymbol>()) Msgs->AddError(typePos, u"Class reference expected");
        break;
    case hkInterface:
        if (!u->Is<TInterfaceSymbol>()) Msgs->AddError(typePos, u"Interface expected");
        break;
    case hkPlain:
        break;
    }

    auto created = MakeRef<THelperSymbol>(typeName, helped, CurrentUnitSymbol);
    THelperSymbol* helper = created.get();
    // Members read so far must survive a stop: the program keeps the helper.
    OrphanExpression(created);
    TzodVisibility visibility = cvPublic;
    static constexpr TTokenTypes cMemberStart{ttPROPERTY, ttFUNCTION, ttPROCEDURE, ttMETHOD, ttCLASS, ttCONST,
                                              ttPRIVATE, ttPROTECTED, ttPUBLIC, ttPUBLISHED, ttALEFT};
    // The first token that cannot start a member ends the loop, and it must then be END. Each case
    // discards its own keyword before calling a reader, so the readers start at the token after
    // it.
    for (bool more = true; more;) {
        TTokenType t = Tokenizer->CurrentIsAny(cMemberStart);
        TScriptPos pos = TokenPos();
        switch (t) {
        case ttPROPERTY:
            Tokenizer->DiscardToken();
            ReadPropertyDecl(helper, visibility, false);
            break;
        case ttFUNCTION:
        case ttPROCEDURE:
        case ttMETHOD:
            Tokenizer->DiscardToken();
            ReadMethodDecl(pos, helper, false, visibility, HelperMethodKind(t));
            break;
        case ttCONST:
            Tokenizer->DiscardToken();
            ReadClassConsts(helper, visibility);
            break;
        case ttALEFT:
            Tokenizer->DiscardToken();
            // The attributes wait in PendingAttributes until a later declaration takes them. Those
            // still waiting after END are reported by CheckDanglingAttributes.
            ReadAttributes(true);
            break;
        case ttCLASS: {
            Tokenizer->DiscardToken();
            // The position is read after CLASS is discarded, so a class method is placed at its
            // FUNCTION, PROCEDURE or METHOD keyword and not at CLASS.
            TScriptPos memberPos = NextTokenPos(Tokenizer);
            TTokenType k = Tokenizer->CurrentIsAny({ttVAR, ttCONST, ttPROPERTY, ttFUNCTION, ttPROCEDURE, ttMETHOD});
            if (k == ttNone) Stop(TokenPos(), u"PROCEDURE or FUNCTION expected");
            Tokenizer->DiscardToken();
            switch (k) {
            case ttVAR: ReadClassVars(helper, visibility); break;
            case ttCONST: ReadClassConsts(helper, visibility); break;
            case ttPROPERTY: ReadPropertyDecl(helper, visibility, true); break;
            default: ReadMethodDecl(memberPos, helper, true, visibility, HelperMethodKind(k)); break;
            }
            break;
        }
        case ttPROTECTED:
            // The visibility stays as it was: members that follow "private" and then "protected"
            // are still read as private.
            Msgs->AddError(pos, u"Helpers do not supported \"protected\" visibility specifier");
            Tokenizer->DiscardToken();
            break;
        case ttPRIVATE:
        case ttPUBLIC:
        case ttPUBLISHED: {
            TzodVisibility v = t == ttPRIVATE ? cvPrivate : t == ttPUBLIC ? cvPublic : cvPublished;
            // Reading starts with cvPublic, so a leading "public" already draws this hint.
            if (v == visibility)
                Msgs->AddHintFmt(pos, u"Redundant specifier, visibility is already \"%s\"",
                                 {TokenTypeDisplayName(t)}, hlNormal);
            visibility = v;
            Tokenizer->DiscardToken();
            break;
        }
        default:
            more = false;
            break;
        }
    }
    if (!Tokenizer->AcceptToken(ttEND)) Stop(TokenPos(), u"END expected");
    CheckDanglingAttributes();
    return helper;
}

// ---------------------------------------------------------------------------
// Attributes

void TzodCompiler::ReadAttributes(bool) {
    // Without a system table the base is nil, and the qualified form is then always rejected below
    // because its class cannot be checked against it.
    TClassSymbol* attributeBase = SystemTable ? SystemTable->TypCustomAttribute : nullptr;
    for (;;) {
        // The opening bracket has already been consumed by the caller, or by the loop condition at
        // the end of the previous round.
        TScriptPos pos = NextTokenPos(Tokenizer);
        RefPtr<TTypedExpr> ctor;
        bool qualified = false;
        if (Tokenizer->CurrentIsName()) {
            // "[TFoo.Create(...)]" names its constructor; "[Foo(...)]" the
            // class ("Attribute" may be left out) with its default one.
            UnicodeString name = Tokenizer->GetToken()->Text;
            // The name is taken off only to see whether a dot follows. It is put back at its old
            // position, so both readers below meet the expression from its first token.
            Tokenizer->DiscardToken();
            qualified = Tokenizer->CurrentIs(ttDOT);
            Tokenizer->InsertNameToken(pos, name);
        }
        if (qualified) ctor = ReadExpr();
        else ctor = ReadNew(attributeBase, true);
        TClassSymbol* cls = ConstructedClass(ctor.get());
        // The unqualified form was read against attributeBase by ReadNew, so any class will do
        // here. The qualified form is an ordinary expression and may construct anything, hence the
        // extra descent check.
        if (!cls || (qualified && !(attributeBase && cls->IsOfType(attributeBase)))) {
            Msgs->AddError(pos, u"Attribute constructor expected");
            if (ctor) OrphanExpression(std::move(ctor));
        } else {
            PendingAttributes.push_back(MakeRef<TzodSymbolAttribute>(pos, std::move(ctor)));
        }
        if (!Tokenizer->AcceptToken(ttARIGHT)) Stop(TokenPos(), u"\"]\" expected");
        // Each pair of brackets holds one attribute: "[A][B]" runs the loop twice, while "[A, B]"
        // stops at the comma.
        if (!Tokenizer->AcceptToken(ttALEFT)) break;
    }
}

// Swapping empties PendingAttributes, so attributes read later do not mix with these. The caller
// can hold the bag until the symbol it belongs to exists. Nil means there was nothing to take.
RefPtr<TzodCompiler::TSymbolAttributesBag> TzodCompiler::TakePendingAttributes() {
    if (PendingAttributes.empty()) return nullptr;
    auto bag = MakeRef<TSymbolAttributesBag>();
    bag->Attributes.swap(PendingAttributes);
    return bag;
}

// The attributes end up in the main program's list, whichever program is being compiled. Symbol is
// set before the entry is moved away, and the bag is then cleared of the moved-from entries, so
// attaching the same bag again adds nothing.
void TzodCompiler::AttachAttributes(TSymbol* sym, TSymbolAttributesBag* bag) {
    if (!bag) return;
    for (auto& a : bag->Attributes) {
        a->Symbol = sym;
        MainProg->Attributes.Add(std::move(a));
    }
    bag->Attributes.clear();
}

void TzodCompiler::AttachPendingAttributes(TSymbol* sym) {
    if (RefPtr<TSymbolAttributesBag> bag = TakePendingAttributes()) AttachAttributes(sym, bag.get());
}

// Clearing after the report keeps a misplaced attribute from being reported twice or from landing
// on the next symbol declared.
void TzodCompiler::CheckDanglingAttributes() {
    for (auto& a : PendingAttributes) Msgs->AddError(a->ScriptPos, u"Dangling attribute declaration");
    PendingAttributes.clear();
}

// ---------------------------------------------------------------------------
// Helper members

void TzodCompiler::ReadHelperDirective(TFuncSymbol* func) {
    TScriptPos pos = TokenPos();
    // The alias needs a first parameter to take the helped value. Without one the error is given
    // and nothing is registered, but the optional name and the semicolon are still consumed so
    // that reading stays in step.
    if (func->ParamCount() == 0) Msgs->AddError(pos, u"Parameters expected");
    UnicodeString name = func->Name;
    if (Tokenizer->CurrentIsName()) {
        name = Tokenizer->GetToken()->Text;
        pos = TokenPos();
        Tokenizer->DiscardToken();
    }
    ReadSemiColon();
    if (func->ParamCount() > 0) RegisterHelperAlias(name, CurrentProg->Table(), func, pos);
}

THelperSymbols TzodCompiler::CollectHelpers(TTypeSymbol* typ) {
    THelperSymbols list;
    // A type that is itself a helper yields only that helper, which confines a lookup made from
    // the helper's own static code to its own members.
    if (auto* h = As<THelperSymbol>(typ)) {
        list.push_back(h);
        return list;
    }
    CurrentProg->Table()->EnumerateHelpers(typ, [&list](THelperSymbol* h) { return list.AddHelper(h); });
    return list;
}

RefPtr<TTypedExpr> TzodCompiler::ReadHelperMember(RefPtr<TTypedExpr>& base, const UnicodeString& name,
                                                  bool consumeName, bool isWrite, TTypeSymbol* expected,
                                                  const TScriptPos& pos) {
    // Nil means no helper offers the name. In that case base and the name token are untouched and
    // the caller can try something else. Once a member is found, base is used up.
    TTypeSymbol* baseType = base ? base->Typ() : nullptr;
    if (!baseType) return nullptr;
    THelperSymbol* helper = nullptr;
    TSymbol* member = nullptr;
    int32_t bestDistance = INT_MAX;
    for (THelperSymbol* h : CollectHelpers(baseType)) {
        int32_t d = HelperDistance(baseType, h);
        // On equal distance the earlier helper stays: with distances 2, 1, 1 the second is chosen.
        // The test on helper lets the first match in even at INT_MAX.
        if (helper && d >= bestDistance) continue;
        TSymbol* m = h->Members ? h->Members->FindLocal(name) : nullptr;
        // A helper whose member is missing or not public is passed over, so a more distant helper
        // can still supply the name.
        if (!m || !m->IsVisibleFor(cvPublic)) continue;
        helper = h;
        member = m;
        bestDistance = d;
        if (d == 0) break;
    }
    if (!member) return nullptr;

    if (!HasOption(coHintsDisabled)) CheckDeclarationCase(name, member, pos);
    if (consumeName) Tokenizer->DiscardToken();
    RecordSymbolUseReference(member, pos, isWrite);
    if (auto* alias = As<TAliasMethodSymbol>(member); alias && alias->AliasedFunc)
        RecordSymbolUseImplicitReference(alias->AliasedFunc, pos, false);

    TzodProgram* prog = CurrentProg;
    if (auto* prop = As<TPropertySymbol>(member)) return ReadPropertyAccess(std::move(base), prop, isWrite, pos);
    if (auto* classVar = As<TClassVarSymbol>(member)) {
        // Class variables and constants need no object, so the expression before the dot is
        // dropped and not evaluated.
        base.reset();
        return GetVarExpr(classVar);
    }
    if (auto* c = As<TConstSymbol>(member)) {
        base.reset();
        return TConstExpr::CreateForConstSymbol(prog, c);
    }
    auto* method = As<TMethodSymbol>(member);
    if (!method) {
        OrphanExpression(std::move(base));
        Msgs->AddStopFmt(pos, u"There is no accessible member with name \"%s\"", {name});
    }

    TTypeSymbol* baseUnaliased = baseType->UnAliasedType();
    TTypeSymbol* helped = helper->UnaliasedHelpedType;
    // A class method receives the type instead of the value. Without a helped meta type it
    // receives nothing. Otherwise an object is turned into its class, a meta value passes
    // unchanged, and anything else becomes a constant holding the helped type, which may be an
    // ancestor of the value's own type.
    if (method->IsClassMethod() && (zod::Is<TRecordSymbol>(helped) || zod::Is<TClassSymbol>(helped))) {
        auto* structured = static_cast<TStructuredTypeSymbol*>(helped);
        if (!helper->HelpedMetaType) {
            base.reset();
        } else if (zod::Is<TClassSymbol>(baseUnaliased) && !zod::Is<TTypeReferenceExpr>(base.get())) {
            base = MakeRef<TObjToClassTypeExpr>(prog, std::move(base));
        } else if (!zod::Is<TStructuredTypeMetaSymbol>(baseUnaliased)) {
            // A record value (or a type name) stands for its type.
            base = MakeRef<TConstExpr>(prog, Variant(int64_t(reinterpret_cast<intptr_t>(structured))),
                                       structured->MetaSymbol.get());
        }
    } else if (zod::Is<THelperSymbol>(baseUnaliased)) {
        // Inside the helper's own static code: no object.
        base.reset();
    } else if (!method->IsClassMethod() &&
               (zod::Is<TTypeReferenceExpr>(base.get()) ||
                (zod::Is<TStructuredTypeMetaSymbol>(baseUnaliased) && !zod::Is<TStructuredTypeMetaSymbol>(helped)))) {
        // The invalid conversion has the helped type, so the call can still be read to its end
        // after the error.
        Msgs->AddError(pos, u"Class method expected");
        base = MakeRef<TConvInvalidExpr>(prog, helper->HelpedType, std::move(base));
    }
    if (method->IsOverloaded()) return ReadOverloadedObjectMethodCall(method, std::move(base), expected, pos);
    return ReadObjectMethodCall(method, std::move(base), nullptr, expected, pos);
}

RefPtr<TTypedExpr> TzodCompiler::ReadSelfHelperMember(const UnicodeString& name, const TScriptPos& pos,
                                                      bool isWrite, TTypeSymbol* expected) {
    TMethodSymbol* context = CurrentProg->ContextMethodSymbol();
    // Outside a method there is no implicit Self, so helpers are not searched.
    if (!context) return nullptr;
    RefPtr<TTypedExpr> base;
    // A static method has no Self, so its owner stands in: as a meta value when it has a meta
    // symbol, otherwise as a type reference, which is the case ReadHelperMember treats as having
    // no object.
    if (context->IsStatic()) {
        TCompositeTypeSymbol* owner = context->StructSymbol;
        if (auto* s = As<TStructuredTypeSymbol>(owner); s && s->MetaSymbol)
            base = MakeRef<TConstExpr>(CurrentProg, Variant(int64_t(reinterpret_cast<intptr_t>(s))),
                                       s->MetaSymbol.get());
        else if (owner)
            base = MakeRef<TTypeReferenceExpr>(owner, pos);
    } else if (TDataSymbol* self = context->SelfSym) {
        if (self->IsExactly<TConstParamSymbol>()) base = GetConstParamExpr(static_cast<TConstParamSymbol*>(self));
        else base = GetParamExpr(self);
    }
    if (!base) return nullptr;
    return ReadHelperMember(base, name, true, isWrite, expected, pos);
}

} // namespace zod
