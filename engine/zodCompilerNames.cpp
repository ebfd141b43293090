// Name resolution: what a name stands for and the node that reads it, type
// names, unit-qualified names and enumeration values.
#include "zodCompiler.h"

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"

namespace zod {

namespace {

// A class or record referenced as a value: its meta type and its symbol as
// the class reference.
RefPtr<TTypedExpr> MetaConstant(TzodProgram* prog, TStructuredTypeSymbol* typ) {
    // The type symbol's address is the constant's value, so the symbol has to outlive the
    // expression. The constant is typed with the symbol's MetaSymbol, which marks it as a
    // reference to the type and not as an instance of it.
    auto value = Variant(int64_t(reinterpret_cast<intptr_t>(typ)));
    return MakeRef<TConstExpr>(prog, value, typ->MetaSymbol.get());
}

} // namespace

// Reads one name and turns it into a node, in a fixed order: keywords, special functions, the
// symbol table, then the hooks for unknown names. The symbol found is tested kind by kind, and
// nearly all branches end in ReadSymbolSuffixes, which gets the node together with isWrite and
// expected. Stop and AddStopFmt do not return, which is why the last statement needs no result.
RefPtr<TTypedExpr> TzodCompiler::ReadName(bool isWrite, TTypeSymbol* expected) {
    TNestingGuard guard(*this);
    // The old keyword is taken here only while OldValueCounter is above zero. Otherwise the token
    // falls through to the tests below.
    if (OldValueCounter > 0 && Tokenizer->CurrentIs(ttOLD)) {
        TScriptPos oldPos = TokenPos();
        Tokenizer->DiscardToken();
        return ReadOldValue(oldPos);
    }
    if (Tokenizer->AcceptToken(ttNEW)) return ReadSymbolSuffixes(ReadNew(nullptr, false), isWrite, expected);
    if (Tokenizer->CurrentIs(ttINHERITED)) return ReadInherited(isWrite, expected);
    if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");

    TTokenRecord* tok = Tokenizer->GetToken();
    UnicodeString name = tok->Text;
    TScriptPos namePos = tok->ScriptPos;

    // Special functions are matched before the symbol table is searched, so a match here keeps a
    // declared symbol of the same name from being looked up.
    if (int32_t kind = FindSpecialFunction(name)) {
        if (!HasOption(coHintsDisabled)) CheckSpecialNameCase(name, kind, namePos);
        Tokenizer->DiscardToken();
        return ReadSymbolSuffixes(ReadSpecialFunction(namePos, kind), isWrite, expected);
    }

    // The name token stays current until the symbol is settled. The helper lookup and both hooks
    // therefore still see it, and a hook that reads the expression itself can start from the name.
    TSymbol* sym = CurrentProg->Table()->FindSymbol(name, cvPrivate);
    if (!sym) {
        if (RefPtr<TTypedExpr> member = ReadSelfHelperMember(name, namePos, isWrite, expected))
            return ReadSymbolSuffixes(std::move(member), isWrite, expected);
        if (OnTryFindUnknownName) sym = OnTryFindUnknownName(this, name);
        if (OnTryReadUnknownName) {
            if (RefPtr<TTypedExpr> r = OnTryReadUnknownName(this)) return r;
        }
        if (!sym) {
            // The second search, with cvMagic, separates a name that does not exist from one that
            // is merely hidden. An unknown name stops the compilation; a hidden member is reported
            // as an error and reading goes on with the symbol found.
            sym = CurrentProg->Table()->FindSymbol(name, cvMagic);
            if (!sym) Msgs->AddStopFmt(namePos, u"Unknown name \"%s\"", {name});
            Msgs->AddErrorFmt(namePos, u"Member symbol \"%s\" is not visible from this scope", {name});
        }
    }
    if (!HasOption(coHintsDisabled)) CheckDeclarationCase(name, sym, namePos);
    Tokenizer->DiscardToken();
    // The use is recorded before a unit prefix is resolved, because ResolveNamespaceUnit may
    // replace this very entry with the longer unit name.
    RecordSymbolUseReference(sym, namePos, isWrite);

    if (TUnitSymbol* unit = As<TUnitSymbol>(sym)) {
        unit = ResolveNamespaceUnit(namePos, unit);
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        UnicodeString member = Tokenizer->GetToken()->Text;
        TScriptPos memberPos = TokenPos();
        // Behind a unit prefix the search covers that unit's own declaration table with public
        // visibility, not the current scope. The member then takes the place of sym and namePos,
        // so the tests below treat Unit.Name just like a plain Name.
        TSymbolTable* table = unit->Main() ? unit->Main()->DeclTable.get() : nullptr;
        sym = table ? table->FindSymbol(member, cvPublic) : nullptr;
        if (!sym) Msgs->AddStopFmt(memberPos, u"Unknown name \"%s.%s\"", {unit->Name, member});
        Tokenizer->DiscardToken();
        RecordSymbolUseReference(sym, memberPos, isWrite);
        namePos = memberPos;
        name = member;
    }

    // These three parameter kinds must be tested before the general data symbol below, since they
    // are data symbols too and need the node from GetParamExpr. Other parameters go on to
    // GetVarExpr.
    if (sym->Is<TLazyParamSymbol>() || sym->Is<TVarParamSymbol>() || sym->Is<TConstParamSymbol>())
        return ReadSymbolSuffixes(GetParamExpr(static_cast<TDataSymbol*>(sym)), isWrite, expected);
    if (auto* rs = As<TResourceStringSymbol>(sym))
        return ReadSymbolSuffixes(MakeRef<TResourceStringExpr>(CurrentProg, rs, namePos), isWrite, expected);
    if (auto* c = As<TConstSymbol>(sym))
        return ReadSymbolSuffixes(TConstExpr::CreateForConstSymbol(CurrentProg, c), isWrite, expected);
    if (auto* d = As<TDataSymbol>(sym)) return ReadDataValue(GetVarExpr(d), isWrite, expected);
    if (auto* ext = As<TExternalVarSymbol>(sym)) return ReadExternalVarAccess(ext, namePos, isWrite, expected);

    // The kind tests below use the type behind an alias, so an alias of a class reads like the
    // class. WarnDeprecated still gets sym, the symbol the source names. For a symbol that is no
    // type this is null and those tests fail.
    TTypeSymbol* unaliased = sym->IsType() ? static_cast<TTypeSymbol*>(sym)->UnAliasedType() : nullptr;
    if (auto* cls = As<TClassSymbol>(unaliased)) {
        WarnDeprecated(namePos, sym);
        return ReadClassTypeValue(cls, namePos, isWrite, expected);
    }
    // An interface constant also holds the symbol's address, but it is typed with the interface
    // itself and not with a meta symbol, so MetaConstant does not fit here.
    if (auto* intf = As<TInterfaceSymbol>(unaliased)) {
        WarnDeprecated(namePos, sym);
        return ReadSymbolSuffixes(
            MakeRef<TConstExpr>(CurrentProg, Variant(int64_t(reinterpret_cast<intptr_t>(intf))), intf), isWrite,
            expected);
    }
    if (auto* rec = As<TRecordSymbol>(unaliased)) {
        WarnDeprecated(namePos, sym);
        return ReadSymbolSuffixes(MetaConstant(CurrentProg, rec), isWrite, expected);
    }
    if (sym->Is<TFieldSymbol>() || sym->Is<TPropertySymbol>() || sym->Is<TMethodSymbol>())
        return ReadImplicitMember(sym, namePos, isWrite, expected);
    // A function type can also answer AsFuncSymbol. The IsType test leaves it to the type branches
    // below, where it becomes a cast or a type reference instead of a call.
    if (TFuncSymbol* func = sym->AsFuncSymbol(); func && !sym->IsType())
        return ReadSymbolSuffixes(func->IsOverloaded()
                                      ? ReadOverloadedFuncCall(func, namePos, CurrentProg->Table(), expected, nullptr)
                                      : ReadFuncCall(func, namePos, nullptr, nullptr, expected),
                                  isWrite, expected);
    if (auto* e = As<TEnumerationSymbol>(unaliased)) {
        WarnDeprecated(namePos, sym);
        // The cast gets sym and not the unaliased enumeration, so a cast written with an alias
        // keeps the alias as its target type.
        if (Tokenizer->AcceptToken(ttBLEFT))
            return ReadSymbolSuffixes(ReadTypeCast(namePos, static_cast<TTypeSymbol*>(sym)), isWrite, expected);
        if (!Tokenizer->AcceptToken(ttDOT)) return ReadTypeReferenceExpr(namePos, e, expected, isWrite);
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        UnicodeString elemName = Tokenizer->GetToken()->Text;
        TScriptPos elemPos = TokenPos();
        Tokenizer->DiscardToken();
        // An empty pair of brackets is accepted after the element name, so E.High() reads the same
        // as E.High. Anything between the brackets stops the compilation.
        if (Tokenizer->AcceptToken(ttBLEFT) && !Tokenizer->AcceptToken(ttBRIGHT))
            Stop(TokenPos(), u"\")\" expected.");
        RefPtr<TTypedExpr> value;
        // Declared elements come first, so an element that is itself named Low or High hides the
        // bound of that name.
        if (auto* elem = As<TElementSymbol>(e->Elements->FindLocal(elemName))) {
            RecordSymbolUseReference(elem, elemPos, false);
            value = TConstExpr::CreateTypedIntegerValue(CurrentProg, e, elem->Value());
        } else if (FastSameText(elemName, u"Low")) {
            value = TConstExpr::CreateTypedIntegerValue(CurrentProg, e, e->LowBound);
        } else if (FastSameText(elemName, u"High")) {
            value = TConstExpr::CreateTypedIntegerValue(CurrentProg, e, e->HighBound);
        } else {
            Msgs->AddErrorFmt(elemPos, u"Unknown name \"%s.%s\"", {e->Name, elemName});
            // After the error a zero of the enumeration type stands in, so the suffixes and the
            // surrounding expression can still be read and checked.
            value = TConstExpr::CreateTypedIntegerValue(CurrentProg, e, 0);
        }
        return ReadSymbolSuffixes(std::move(value), isWrite, expected);
    }
    if (sym->IsType()) {
        WarnDeprecated(namePos, sym);
        auto* typ = static_cast<TTypeSymbol*>(sym);
        if (Tokenizer->AcceptToken(ttBLEFT))
            return ReadSymbolSuffixes(ReadTypeCast(namePos, typ), isWrite, expected);
        return ReadTypeReferenceExpr(namePos, typ, expected, isWrite);
    }
    Msgs->AddStopFmt(namePos, u"Unknown type \"%s\"", {sym->Name});
}

// A class name alone yields the class reference; followed by a bracket it is a cast of the
// bracketed expression. An incompletely defined class is reported but still gives a node, so that
// reading can go on.
RefPtr<TTypedExpr> TzodCompiler::ReadClassTypeValue(TClassSymbol* cls, const TScriptPos& pos, bool isWrite,
                                                    TTypeSymbol* expected) {
    if (cls->IsForwarded()) Msgs->AddErrorFmt(pos, u"Class \"%s\" isn't defined completely", {cls->Name});
    if (!Tokenizer->AcceptToken(ttBLEFT))
        return ReadSymbolSuffixes(MetaConstant(CurrentProg, cls), isWrite, expected);
    TScriptPos castPos = TokenPos();
    RefPtr<TTypedExpr> expr = ReadExpr(expected);
    RefPtr<TTypedExpr> cast;
    // Classes with an external root skip the relationship test below. Their conversion node does
    // not take the class as an argument, so its type is set separately.
    if (cls->IsExternalRooted()) {
        cast = MakeRef<TConvExternalExpr>(CurrentProg, castPos, std::move(expr));
        cast->SetTyp(cls);
    } else {
        TTypeSymbol* et = expr && expr->Typ() ? expr->Typ()->UnAliasedType() : nullptr;
        // A cast may go up or down the class tree, and nil fits too. With TDog derived from
        // TAnimal, both TAnimal(dog) and TDog(animal) pass, while a cast between two siblings is
        // reported.
        bool related = et && (et->Is<TNilSymbol>() || (et->Is<TClassSymbol>() && (et->IsOfType(cls) || cls->IsOfType(et))));
        if (!related)
            ReportTypePairError(castPos, u"Incompatible types: \"%s\" and \"%s\"", cls, expr ? expr->Typ() : nullptr);
        // The cast node needs an operand even when the expression could not be read, so a variant
        // placeholder fills the gap.
        if (!expr) expr = MakeRef<TBogusConstExpr>(CurrentProg->TypVariant, castPos);
        cast = MakeRef<TObjAsClassExpr>(CurrentProg, cls, std::move(expr), castPos);
    }
    if (!Tokenizer->AcceptToken(ttBRIGHT)) Msgs->AddError(TokenPos(), u"\")\" expected.");
    return ReadSymbolSuffixes(std::move(cast), isWrite, expected);
}

// An external variable has no storage node here: reading becomes a call of its read function and
// assigning a call of its write function. The token after the name decides between them.
RefPtr<TTypedExpr> TzodCompiler::ReadExternalVarAccess(TExternalVarSymbol* var, const TScriptPos& pos, bool isWrite,
                                                       TTypeSymbol* expected) {
    auto readCall = [&]() -> RefPtr<TTypedExpr> {
        TFuncSymbol* reader = var->ReadFunc();
        auto call = MakeRef<TFuncSimpleExpr>(CurrentProg, pos, reader);
        // A result larger than one cell is given a result address before the arguments are
        // checked. Smaller results do without one.
        if (call->Typ() && call->Typ()->Size > 1) call->SetResultAddr(CurrentProg, nullptr, -1);
        TypeCheckArguments(call.get(), nullptr);
        return ReadSymbolSuffixes(std::move(call), isWrite, expected);
    };
    // In a write context a following dot still means reading: in ext.Field := 1 the variable is
    // fetched and its member is written.
    if (!isWrite || Tokenizer->CurrentIs(ttDOT)) {
        if (!var->ReadFunc()) Stop(pos, u"Cannot read a write only property");
        return readCall();
    }
    // The assignment is consumed here together with its right side, which becomes the writer's one
    // argument. The caller gets a finished call without suffixes and finds no assignment token
    // left.
    if (Tokenizer->AcceptToken(ttASSIGN)) {
        TFuncSymbol* writer = var->WriteFunc();
        if (!writer) Stop(pos, u"Cannot assign a value to the left-side argument");
        auto call = MakeRef<TFuncSimpleExpr>(CurrentProg, pos, writer);
        TScriptPos argPos = TokenPos();
        call->AddArg(ReadExpr());
        TArgPositions positions{TArgPosition{argPos, false}};
        TypeCheckArguments(call.get(), &positions);
        return call;
    }
    TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(var->Typ);
    // With neither a dot nor an assignment next, a write context is accepted only for class and
    // class-of values, which are read so that the suffixes can work on them.
    if (!t || !(t->Is<TClassSymbol>() || t->Is<TClassOfSymbol>()))
        Stop(TokenPos(), u"\":=\" expected");
    if (!var->ReadFunc()) Stop(pos, u"Assignment's right-side-argument has no return type");
    return readCall();
}

RefPtr<TTypedExpr> TzodCompiler::ReadDataValue(RefPtr<TDataExpr> expr, bool isWrite, TTypeSymbol* expected) {
    // A function value is called, unless it stands where a value of its
    // type is wanted.
    TTypeSymbol* typ = expr->Typ();
    TFuncSymbol* funcType = TSymbol::SafeAsFuncSymbol(TTypeSymbol::SafeUnAliasedType(typ));
    // In f := g the left f stays a variable because the assignment follows. On the right, g stays
    // a value if its type fits the expected one, but g(1) is a call since a bracket follows.
    if (funcType && !Tokenizer->CurrentIs(ttASSIGN) &&
        (!expected || !typ->IsOfType(expected) || Tokenizer->CurrentIs(ttBLEFT))) {
        TScriptPos pos = TokenPos();
        return ReadSymbolSuffixes(ReadFuncCall(funcType, pos, std::move(expr), nullptr, expected), isWrite, expected);
    }
    return ReadSymbolSuffixes(std::move(expr), isWrite, expected);
}

// Extends a unit name over dotted parts as long as they can still form a namespace. On return the
// dot before the member is consumed and the member's name is the current token, which both callers
// rely on.
TUnitSymbol* TzodCompiler::ResolveNamespaceUnit(const TScriptPos& pos, TUnitSymbol* unit) {
    if (!Tokenizer->AcceptToken(ttDOT)) Stop(TokenPos(), u"Dot \".\" expected");
    UnicodeString dotted = unit->Name;
    UnicodeString kept = dotted;
    for (;;) {
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        // With A.B.C known as a namespace, A.B.C.Foo grows from A to A.B and A.B.C. The candidate
        // A.B.C.Foo is refused, so Foo stays unread for the caller.
        UnicodeString candidate = dotted + u"." + Tokenizer->GetToken()->Text;
        if (!unit->PossibleNameSpace(candidate)) break;
        Tokenizer->DiscardToken();
        kept = candidate;
        dotted = candidate;
        if (!Tokenizer->AcceptToken(ttDOT)) Stop(TokenPos(), u"Dot \".\" expected");
    }
    if (kept == unit->Name) return unit;
    TUnitSymbol* resolved = unit->FindNameSpaceUnit(kept);
    if (!resolved) Msgs->AddStopFmt(TokenPos(), u"Unknown name \"%s\"", {kept});
    // The use recorded for the first part is moved to the resolved unit. This is done only if the
    // dictionary already has positions for the first unit.
    if (HasOption(coSymbolDictionary) && SymbolDictionary && SymbolDictionary->FindSymbolPosList(unit))
        ReplaceSymbolUse(unit, resolved, pos);
    return resolved;
}

// Ordinary failures are reported and give null, so callers must test the result. The offending
// token is consumed in those cases, which keeps a caller's loop moving. For a qualified name pos
// ends up at the member, not at the unit.
TTypeSymbol* TzodCompiler::ReadTypeName(TScriptPos& pos) {
    pos = TokenPos();
    if (!Tokenizer->CurrentIsName()) {
        Msgs->AddError(TokenPos(), u"Name expected");
        Tokenizer->DiscardToken();
        return nullptr;
    }
    UnicodeString name = Tokenizer->GetToken()->Text;
    Tokenizer->DiscardToken();
    TSymbol* sym = CurrentProg->Table()->FindSymbol(name, cvPrivate);
    if (auto* unit = As<TUnitSymbol>(sym)) {
        unit = ResolveNamespaceUnit(pos, unit);
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        UnicodeString member = Tokenizer->GetToken()->Text;
        TScriptPos memberPos = TokenPos();
        Tokenizer->DiscardToken();
        TSymbolTable* table = unit->Main() ? unit->Main()->DeclTable.get() : nullptr;
        sym = table ? table->FindSymbol(member, cvPublic) : nullptr;
        if (!sym) {
            Msgs->AddErrorFmt(memberPos, u"Unknown name \"%s.%s\"", {unit->Name, member});
            return nullptr;
        }
        pos = memberPos;
        name = member;
    }
    if (!sym) {
        Msgs->AddErrorFmt(pos, u"Unknown name \"%s\"", {name});
        return nullptr;
    }
    // This test is what makes the cast at the end valid. The use is recorded after it, so a name
    // that is no type leaves no reference.
    if (!sym->IsType()) {
        Msgs->AddErrorFmt(pos, u"%s is not a Type", {sym->Name});
        return nullptr;
    }
    if (!HasOption(coHintsDisabled)) CheckDeclarationCase(name, sym, pos);
    RecordSymbolUseReference(sym, pos, false);
    return static_cast<TTypeSymbol*>(sym);
}

// Replaces an alias by the type it points to. A failed read passes through as null.
TTypeSymbol* TzodCompiler::ReadUnaliasedTypeName() {
    TScriptPos pos;
    TTypeSymbol* t = ReadTypeName(pos);
    if (auto* alias = As<TAliasSymbol>(t)) return alias->Typ;
    return t;
}

} // namespace zod
