// Method declarations inside types, the heads of their implementations,
// inline and empty bodies, and what method bodies see of their object:
// implicit members of Self and "inherited".

#include "zodCompiler.h"

#include "zodCompilerUtils.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodMethodExprs.h"

namespace zod {

namespace {

// Gives the keyword token under which ReadMethodDecl opens a source context for an inline body.
// The switch has no default label; the return after it serves only a kind value that none of the
// cases lists.
TTokenType KeywordOfKind(TFuncKind kind) {
    switch (kind) {
    case fkFunction: return ttFUNCTION;
    case fkProcedure: return ttPROCEDURE;
    case fkConstructor: return ttCONSTRUCTOR;
    case fkDestructor: return ttDESTRUCTOR;
    case fkMethod: return ttMETHOD;
    case fkLambda: return ttLAMBDA;
    }
    return ttPROCEDURE;
}

// Compares result types for the override check. Null stands for no result, so two procedures match
// through the pointer test, while a procedure against a function fails on the null test. Aliases
// are peeled on both sides, so a function returning an alias of Integer may override one returning
// Integer.
bool SameResultType(const TTypeSymbol* a, const TTypeSymbol* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return a->UnAliasedType() == b->UnAliasedType();
}

// The first method of the name declared in typ itself, other than except.
TMethodSymbol* LocalMethodOfName(TCompositeTypeSymbol* typ, const UnicodeString& name, const TMethodSymbol* except) {
    TMethodSymbol* found = nullptr;
    typ->Members->EnumerateLocalSymbolsOfName(name, [&](TSymbol* s) {
        auto* m = As<TMethodSymbol>(s);
        // Returning false moves the enumeration on to the next symbol of the name; returning true
        // ends it with found set.
        if (!m || m == except) return false;
        found = m;
        return true;
    });
    return found;
}

// A method of the ancestors of typ with the signature of method.
TMethodSymbol* InheritedOverloadOf(TCompositeTypeSymbol* typ, const TMethodSymbol* method) {
    for (TCompositeTypeSymbol* t = typ->Parent; t; t = t->Parent) {
        TMethodSymbol* found = nullptr;
        t->Members->EnumerateLocalSymbolsOfName(method->Name, [&](TSymbol* s) {
            auto* m = As<TMethodSymbol>(s);
            if (!m || !m->IsSameOverloadOf(method)) return false;
            found = m;
            return true;
        });
        if (found) return found;
    }
    return nullptr;
}

// The nearest method of the name among the ancestors of typ.
TMethodSymbol* InheritedMethodOfName(TCompositeTypeSymbol* typ, const UnicodeString& name) {
    if (!typ->Parent) return nullptr;
    return As<TMethodSymbol>(typ->Parent->Members->FindSymbol(name, cvMagic));
}

} // namespace

// ---------------------------------------------------------------------------
// Declarations

TMethodSymbol* TzodCompiler::ReadMethodDecl(const TScriptPos& pos, TCompositeTypeSymbol* typ, bool isClassMethod,
                                            TzodVisibility visibility, TFuncKind kind) {
    TNestingGuard guard(*this);
    UnicodeString name;
    TScriptPos namePos = TokenPos();
    if (Tokenizer->CurrentIsName()) {
        name = Tokenizer->GetToken()->Text;
        Tokenizer->DiscardToken();
        CheckReservedName(name, namePos);
    } else {
        // Reading goes on with an empty name. The name lookups below test for that, so a nameless
        // method neither conflicts with another member nor overrides one.
        Msgs->AddError(TokenPos(), u"Name expected");
    }

    // The method this name already meant before the declaration, in typ itself or in an ancestor;
    // the tests of StructSymbol against typ below tell the two apart. A symbol of another sort is
    // a conflict only if typ itself holds it, so a method may take the name of an inherited field.
    TMethodSymbol* remembered = nullptr;
    if (!name.empty()) {
        TSymbol* existing = typ->Members->FindSymbol(name, cvMagic);
        if (auto* m = As<TMethodSymbol>(existing)) remembered = m;
        else if (existing && typ->Members->HasSymbol(existing)) ReportMemberNameConflict(existing, namePos);
    }

    if (typ->IsStatic() && !isClassMethod)
        Msgs->AddErrorFmt(TokenPos(), u"Class \"%s\" is static, no instances allowed", {typ->Name});

    int32_t level = MainProg->NextStackLevel(CurrentProg->GetLevel());
    // The local reference owns the method until addToType hands it to the type. The raw pointer is
    // used from here on because created is empty after the detach.
    auto created = MakeRef<TSourceMethodSymbol>(name, kind, typ, visibility, isClassMethod, int16_t(level));
    TSourceMethodSymbol* method = created.get();
    method->DeclarationPosition = namePos;
    method->SourcePosition = namePos;
    bool added = false;
    // Runs at most once in effect. The normal path calls it before an inline body is read and the
    // catch block calls it again, so an exception from the body must not add the method twice,
    // while one from the parameter list must still leave it with an owner.
    auto addToType = [&] {
        if (added) return;
        added = true;
        typ->AddMethod(created.detach());
    };

    try {
        ReadParameterList(method, nullptr, nullptr, nullptr);
        if (TTypeSymbol* result = ReadFuncResultType(kind)) method->SetType(result);
        ReadSemiColon();

        // Only an ancestor's virtual method can be hidden.
        bool overlapping = remembered && remembered->IsVirtual() && remembered->StructSymbol != typ;

        if (Tokenizer->CurrentIs(ttREINTRODUCE)) {
            if (!overlapping) Msgs->AddErrorFmt(TokenPos(), u"Method \"%s\" isn't overlapping a virtual method", {name});
            Tokenizer->DiscardToken();
            ReadSemiColon();
            // Clearing overlapping is the purpose of the directive: the hiding is declared as
            // intended, so no warning follows.
            method->SetIsReintroduce();
            overlapping = false;
        }

        TMethodSymbol* sameHere = name.empty() ? nullptr : LocalMethodOfName(typ, name, method);
        if (Tokenizer->CurrentIs(ttOVERLOAD)) {
            if (!typ->AllowOverloads()) Msgs->AddError(TokenPos(), u"Overload not allowed");
            else if (HasConflictingMethodOverload(method))
                Msgs->AddErrorFmt(TokenPos(), u"Overload of \"%s\" will be ambiguous with a previously declared version",
                                  {name});
            Tokenizer->DiscardToken();
            method->SetIsOverloaded(true);
            ReadSemiColon();
            // With a virtual Foo(Integer) in an ancestor, an overload Foo(String) hides nothing
            // and the warning is dropped, while an overload Foo(Integer) keeps it.
            if (overlapping) {
                // Only the inherited overload of the same signature is hidden.
                TMethodSymbol* same = InheritedOverloadOf(typ, method);
                overlapping = same && same->IsVirtual();
            }
        } else {
            // The link is made for a plain inherited method as well as for a virtual one; only the
            // warning depends on virtual.
            if (remembered && remembered->StructSymbol != typ) method->SetOverlap(remembered);
            if (sameHere) {
                if (sameHere->IsSameOverloadOf(method)) {
                    ReportMemberNameConflict(sameHere, namePos);
                } else {
                    Msgs->AddErrorFmt(TokenPos(),
                                      u"Overloaded procedure \"%s\" must be marked with the \"overload\" directive",
                                      {name});
                }
                // Marked as overloaded even though an error was reported, so that an override
                // directive further on looks for its parent by signature and not by name alone.
                method->SetIsOverloaded(true);
            } else if (remembered && remembered->IsOverloaded() && Tokenizer->CurrentIs(ttOVERRIDE) &&
                       InheritedOverloadOf(typ, method)) {
                method->SetIsOverloaded(true);
            }
        }

        // For types that do not allow virtual members these directives are left unread in the
        // token stream.
        if (typ->AllowVirtualMembers()) {
            if (Tokenizer->CurrentIs(ttVIRTUAL)) {
                if (visibility == cvPrivate)
                    Msgs->AddHint(TokenPos(), u"Private virtual methods cannot be overridden", hlNormal);
                method->SetIsVirtual(true);
                Tokenizer->DiscardToken();
                ReadSemiColon();
                // The directive abstract is accepted only directly behind virtual. Behind anything
                // else it reaches the last branch of this block or is not consumed here at all.
                if (Tokenizer->CurrentIs(ttABSTRACT)) {
                    method->SetIsAbstract(true);
                    Tokenizer->DiscardToken();
                    ReadSemiColon();
                }
            } else if (Tokenizer->CurrentIs(ttOVERRIDE)) {
                TScriptPos at = TokenPos();
                TMethodSymbol* parent = nullptr;
                // An overloaded method must find its parent by signature, since the name alone
                // could give a sibling overload. Otherwise the earlier lookup is reused. The last
                // choice matters when that lookup ended at something other than a method, such as
                // a field of typ with the same name, and so says nothing about the ancestors.
                if (method->IsOverloaded()) parent = InheritedOverloadOf(typ, method);
                else if (remembered && remembered->StructSymbol != typ) parent = remembered;
                else if (!name.empty()) parent = InheritedMethodOfName(typ, name);
                if (!parent) {
                    Msgs->AddErrorFmt(at, u"No method \"%s\" found in class: \"override\" not applicable", {name});
                } else if (!parent->IsVirtual()) {
                    Msgs->AddErrorFmt(at, u"Inherited method \"%s\" isn't virtual. \"override\" not applicable", {name});
                } else {
                    // The tests form one chain, so at most the first mismatch is reported: kind,
                    // class or instance, result type, parameters, and last whether the parent is
                    // final.
                    if (parent->Kind != kind)
                        Msgs->AddErrorFmt(at, u"Cannot override a %s with a %s",
                                          {FuncKindToString(parent->Kind), FuncKindToString(kind)});
                    else if (parent->IsClassMethod() != isClassMethod)
                        Msgs->AddError(at, u"\"override\" not applicable between class and instance methods");
                    else if (!SameResultType(parent->Typ, method->Typ))
                        Msgs->AddError(at, u"Result type doesn't match the inherited method");
                    else if (!SameMethodParams(parent, method))
                        Msgs->AddError(at, u"Parameter list doesn't match the inherited method");
                    else if (parent->IsFinal())
                        Msgs->AddErrorFmt(at, u"Method \"%s\" marked as final. \"override\" not applicable", {name});
                    // The link is made even after a mismatch was reported. Together with clearing
                    // overlapping, this keeps one faulty override from also drawing the overlap
                    // warning.
                    method->SetOverride(parent);
                    overlapping = false;
                }
                Tokenizer->DiscardToken();
                ReadSemiColon();
            } else if (Tokenizer->CurrentIs(ttABSTRACT)) {
                Msgs->AddError(TokenPos(), u"\"abstract\" is only valid for virtual methods");
                Tokenizer->DiscardToken();
                ReadSemiColon();
            }
        }

        if (Tokenizer->CurrentIs(ttDEFAULT)) {
            if (kind != fkConstructor) {
                Msgs->AddError(TokenPos(), u"Only a constructor can be marked as default");
            } else {
                TMethodSymbol* other = nullptr;
                // The method being read has not been added to the type yet, so the search meets
                // only constructors declared before it. It ends at the first one marked as
                // default, and the new one is then left unmarked.
                for (int32_t i = 0, n = typ->Members->Count(); i < n && !other; ++i) {
                    auto* m = As<TMethodSymbol>(typ->Members->GetSymbol(i));
                    if (m && m != method && m->Kind == fkConstructor && m->IsDefault()) other = m;
                }
                if (other)
                    Msgs->AddErrorFmt(TokenPos(), u"Class \"%s\" already has \"%s\" as default constructor",
                                      {typ->Name, other->Name});
                else method->SetIsDefault();
            }
            Tokenizer->DiscardToken();
            ReadSemiColon();
        }

        if (typ->AllowVirtualMembers() && Tokenizer->CurrentIs(ttFINAL)) {
            // This has to come after the override block, because IsOverride depends on the link
            // made there. A method that is merely virtual cannot be final.
            if (!method->IsOverride()) Msgs->AddError(TokenPos(), u"Cannot mark \"final\" without overriding");
            else method->SetIsFinal();
            Tokenizer->DiscardToken();
            ReadSemiColon();
        }

        if (Tokenizer->CurrentIs(ttSTATIC)) {
            // Constructors and destructors are excluded even when declared with class. The virtual
            // test relies on the virtual directive having been read above.
            bool plainKind = kind == fkFunction || kind == fkProcedure || kind == fkMethod;
            if (!isClassMethod || method->IsVirtual() || !plainKind)
                Msgs->AddError(TokenPos(), u"Only non-virtual class methods can be marked as static");
            else method->SetIsStatic();
            Tokenizer->DiscardToken();
            ReadSemiColon();
        }

        if (Tokenizer->CurrentIs(ttEXTERNAL)) {
            if (!typ->IsExternal()) Msgs->AddErrorFmt(TokenPos(), u"\"%s\" is not external", {method->QualifiedName()});
            Tokenizer->DiscardToken();
            ReadExternalName(method);
            // Set whether or not the type itself is external; the error above does not keep the
            // name from being read and stored.
            method->SetIsExternal(true);
            ReadSemiColon();
        }

        ReadCallingConvention(method);
        UnicodeString deprecated = ReadDeprecatedMessage();
        if (!deprecated.empty()) method->DeprecatedMessage = deprecated;

        if (overlapping) Msgs->AddWarningFmt(namePos, u"Method \"%s\" overlaps a virtual method", {name});

        RecordSymbolUse(method, namePos, suDeclaration);
        // The method joins the type before its inline body is read, so the body finds it among the
        // members and can call it recursively.
        addToType();

        TTokenType bodyToken = Tokenizer->CurrentIsAny({ttEMPTY, ttREQUIRE, ttBEGIN});
        if (bodyToken != ttNone) {
            // The body of an abstract method is still read after the error, which leaves the
            // tokens behind it in step for the next member.
            if (method->IsAbstract())
                Msgs->AddErrorFmt(TokenPos(), u"\"%s.%s\" is declared \"abstract\", no implementation allowed",
                                  {typ->Name, name});
            if (bodyToken == ttEMPTY) {
                // This call consumes the closing semicolon itself, whereas ReadProcBody leaves it
                // to the line after the call.
                ReadEmptyMethodBody(method);
            } else {
                if (HasOption(coContextMap) && SourceContextMap)
                    SourceContextMap->OpenContext(pos, method, KeywordOfKind(kind));
                ReadProcBody(method);
                ReadSemiColon();
            }
        }
    } catch (...) {
        addToType();
        throw;
    }
    return method;
}

// Gives the method a procedure whose whole body is a null expression, so there is nothing to
// execute when it is called. If the method already has an Executable, that one is kept and an
// error is recorded. The directive and its semicolon are consumed in both cases.
void TzodCompiler::ReadEmptyMethodBody(TMethodSymbol* method) {
    TScriptPos pos = TokenPos();
    if (method->Executable) Msgs->AddErrorFmt(pos, u"There is already a method with name \"%s\"", {method->Name});
    else {
        auto proc = MakeRef<TzodProcedure>(CurrentProg);
        proc->BindToFuncSymbol(method);
        method->SetSourcePosition(pos);
        proc->SetBeginPos(pos);
        proc->Expr = MakeRef<TNullExpr>(pos);
    }
    Tokenizer->DiscardToken();
    ReadSemiColon();
}

// ---------------------------------------------------------------------------
// Implementations

TMethodSymbol* TzodCompiler::ReadMethodImpl(TCompositeTypeSymbol* typ, TFuncKind kind, bool isClassMethod) {
    if (!Tokenizer->AcceptToken(ttDOT)) Stop(TokenPos(), u"Dot \".\" expected");
    if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
    UnicodeString name = Tokenizer->GetToken()->Text;
    TScriptPos namePos = TokenPos();
    Tokenizer->DiscardToken();

    int32_t level = MainProg->NextStackLevel(CurrentProg->GetLevel());
    TMethodSymbol* method = nullptr;
    // Only the type's own members count, since an inherited method cannot be implemented here. For
    // overloads this is just the first of the name; the repeated signature decides between them
    // further down.
    typ->Members->EnumerateLocalSymbolsOfName(name, [&](TSymbol* s) {
        method = As<TMethodSymbol>(s);
        return method != nullptr;
    });

    if (!method) {
        Msgs->AddErrorFmt(namePos, u"\"%s\" is not a method of class \"%s\"", {name, typ->Name});
        auto created = MakeRef<TSourceMethodSymbol>(name, kind, typ, cvPublic, isClassMethod, int16_t(level));
        created->DeclarationPosition = namePos;
        created->SourcePosition = namePos;
        method = created.get();
        typ->AddMethod(created.detach());
        ReadParameterList(method, nullptr, nullptr, nullptr);
        if (TTypeSymbol* result = ReadFuncResultType(kind)) method->SetType(result);
        if (!Tokenizer->AcceptToken(ttSEMI)) Msgs->AddWarning(TokenPos(), u"\";\" expected.");
    } else if (Tokenizer->AcceptToken(ttSEMI)) {
        // The declaration's signature stands.
    } else {
        // The repeated signature, read into a method of the same shape so
        // that Self sits where the declaration has it.
        auto temp = MakeRef<TSourceMethodSymbol>(name, kind, typ, method->Visibility, isClassMethod, int16_t(level));
        try {
            ReadParameterList(temp.get(), method->Params.get(), nullptr, nullptr);
            if (TTypeSymbol* result = ReadFuncResultType(kind)) temp->SetType(result);
        } catch (...) {
            OrphanExpression(temp);
            throw;
        }
        if (!Tokenizer->AcceptToken(ttSEMI)) Msgs->AddWarning(TokenPos(), u"\";\" expected.");
        // With Foo(Integer) and Foo(String) declared, a head Foo(s: String) starts with the first
        // one as method; the signature held in temp then switches it to the second. If none fits,
        // the first one remains as the result after the error. A method that is not overloaded has
        // a single candidate, so its signature is checked directly.
        if (method->IsOverloaded()) {
            TMethodSymbol* match = nullptr;
            typ->Members->EnumerateLocalSymbolsOfName(name, [&](TSymbol* s) {
                auto* m = As<TMethodSymbol>(s);
                if (!m || !m->IsSameOverloadOf(temp.get())) return false;
                match = m;
                return true;
            });
            if (match) method = match;
            else
                Msgs->AddErrorFmt(TokenPos(),
                                  u"There is no overloaded version of \"%s\" declared with these arguments", {name});
        } else {
            CheckSignature(method, temp.get());
        }
        // The dictionary must not keep entries for temp and its parameters: they exist only for
        // the comparison, and the declared method is the symbol to be found. They are removed
        // before temp is given away below.
        if (SymbolDictionary && HasOption(coSymbolDictionary)) {
            SymbolDictionary->Remove(temp.get());
            for (int32_t i = 0; i < temp->ParamCount(); ++i) SymbolDictionary->Remove(temp->GetParam(i));
        }
        OrphanExpression(temp);
    }

    if (method->IsClassMethod() && !isClassMethod) Msgs->AddError(TokenPos(), u"Declaration should start with \"class\"");
    else if (!method->IsClassMethod() && isClassMethod)
        Msgs->AddError(TokenPos(), u"Declaration shouldn't start with \"class\"");
    CheckFuncKind(method->Kind, kind);
    if (method->IsAbstract())
        Msgs->AddErrorFmt(TokenPos(), u"\"%s.%s\" is declared \"abstract\", no implementation allowed",
                          {typ->Name, method->Name});
    // Recorded only now, because the overload search may have replaced the method found first by
    // name.
    RecordSymbolUse(method, namePos, suImplementation);
    return method;
}

// ---------------------------------------------------------------------------
// Method bodies: Self and its members

RefPtr<TTypedExpr> TzodCompiler::GetSelfExpr(TMethodSymbol* context) {
    if (context->SelfSym) return GetParamExpr(context->SelfSym);
    // A static class method: the class itself.
    auto* owner = As<TStructuredTypeSymbol>(context->StructSymbol);
    if (owner && owner->MetaSymbol)
        return MakeRef<TConstExpr>(CurrentProg, Variant(int64_t(reinterpret_cast<intptr_t>(owner))),
                                   owner->MetaSymbol.get());
    return nullptr;
}

// Compiles a member named without an object in front of it. The symbol must be a field, a property
// or a method: whatever is neither of the first two is cast to a method unchecked.
RefPtr<TTypedExpr> TzodCompiler::ReadImplicitMember(TSymbol* sym, const TScriptPos& pos, bool isWrite,
                                                    TTypeSymbol* expected) {
    TMethodSymbol* context = CurrentProg->ContextMethodSymbol();
    if (auto* field = As<TFieldSymbol>(sym)) {
        // Fields need an instance. Outside a method and in a static class method there is no Self
        // at all, and in other class methods Self is a class reference, so each of these ends in
        // the error.
        bool metaSelf = !context || !context->SelfSym ||
                        zod::Is<TStructuredTypeMetaSymbol>(TTypeSymbol::SafeUnAliasedType(context->SelfSym->Typ));
        if (metaSelf) {
            Msgs->AddError(pos, u"Object reference needed to read/write an object field");
            // Never runs: the program has an error.
            auto placeholder = MakeRef<TBogusConstExpr>(field->StructSymbol, pos);
            // The placeholder carries the field's owner type, so the suffixes behind the field are
            // still parsed against the field's real type and later errors can be reported in the
            // same pass.
            return ReadSymbolSuffixes(MakeRef<TFieldExpr>(pos, std::move(placeholder), field), isWrite, expected);
        }
        RefPtr<TTypedExpr> access = ReadFieldAccess(pos, nullptr, field);
        // The access comes back either as a data expression, which ReadDataValue has to turn into
        // a value or a write target, or as an ordinary expression that takes its suffixes
        // directly.
        if (zod::Is<TDataExpr>(access.get())) return ReadDataValue(RefCast<TDataExpr>(std::move(access)), isWrite, expected);
        return ReadSymbolSuffixes(std::move(access), isWrite, expected);
    }
    if (auto* prop = As<TPropertySymbol>(sym)) {
        RefPtr<TTypedExpr> self = context ? GetSelfExpr(context) : nullptr;
        if (!self) Stop(pos, u"Object reference needed to read/write an object field");
        return ReadSymbolSuffixes(ReadPropertyAccess(std::move(self), prop, isWrite, pos), isWrite, expected);
    }
    auto* method = static_cast<TMethodSymbol*>(sym);
    RefPtr<TTypedExpr> call = method->IsOverloaded() ? ReadOverloadedSelfMethodCall(method, pos, false, expected)
                                                     : ReadSelfMethodCall(method, pos, false, nullptr, expected);
    return ReadSymbolSuffixes(std::move(call), isWrite, expected);
}

// Handles both forms: inherited followed by a name, which looks the member up above the current
// type, and bare inherited, which stands for the method that the current one overrides. Only a
// method body qualifies, so a plain procedure or the main program stops here.
RefPtr<TTypedExpr> TzodCompiler::ReadInherited(bool isWrite, TTypeSymbol* expected) {
    TScriptPos inheritedPos = TokenPos();
    auto* proc = As<TzodProcedure>(CurrentProg);
    auto* context = proc ? As<TMethodSymbol>(proc->Func) : nullptr;
    if (!context) Stop(inheritedPos, u"\"inherited\" only allowed in methods");
    Tokenizer->DiscardToken();

    TCompositeTypeSymbol* owner = context->StructSymbol;
    TSymbol* sym = nullptr;
    UnicodeString name;
    bool bare = !Tokenizer->CurrentIsName();
    TScriptPos pos = TokenPos();
    if (!bare) {
        name = Tokenizer->GetToken()->Text;
        Tokenizer->DiscardToken();
        // In a helper, inherited means the helped type itself, so the search starts there and not
        // at a parent of the helper. A helped array goes to the built-in array methods. Helped
        // types other than classes, records and interfaces leave sym null and end in the not found
        // message.
        if (auto* helper = As<THelperSymbol>(owner)) {
            TTypeSymbol* helped = helper->UnaliasedHelpedType;
            if (zod::Is<TArraySymbol>(helped) && context->SelfSym) {
                RefPtr<TTypedExpr> self = GetParamExpr(context->SelfSym);
                return ReadSymbolSuffixes(ReadArrayPseudoMethod(name, pos, std::move(self)), isWrite, expected);
            }
            auto* structured = As<TCompositeTypeSymbol>(helped);
            if (structured && (zod::Is<TClassSymbol>(helped) || zod::Is<TRecordSymbol>(helped) ||
                               zod::Is<TInterfaceSymbol>(helped)))
                sym = structured->Members->FindSymbol(name, cvPrivate);
        } else if (owner && owner->Parent) {
            // Starting at the parent skips a member of the same name in the owner. Without a
            // parent sym stays null and the stop below reports it.
            sym = owner->Parent->Members->FindSymbol(name, cvPrivate);
        }
    } else {
        // Bare inherited needs a known target, which only an override has. The position is moved
        // to the keyword afterwards, since no name exists in the source for messages and
        // references to point to.
        if (!context->IsOverride() || !context->ParentMeth) Stop(pos, u"Name expected after \"inherited\"");
        sym = context->ParentMeth;
        name = sym->Name;
        pos = inheritedPos;
    }
    if (!sym) Msgs->AddStopFmt(pos, u"Method \"%s\" not found in ancestor class", {name});

    if (auto* method = As<TMethodSymbol>(sym)) {
        if (bare) RecordSymbolUseImplicitReference(method, pos, false);
        else RecordSymbolUseReference(method, pos, false);
        if (method->IsAbstract()) Msgs->AddError(pos, u"Trying to call an abstract method");
        // Bare inherited without an opening bracket forwards the current parameters. With a
        // bracket, the arguments are written out and are read like those of a named call.
        if (bare && !Tokenizer->CurrentIs(ttBLEFT))
            return ReadSymbolSuffixes(CreateBareInheritedCall(context, method, pos, expected), isWrite, expected);
        RefPtr<TTypedExpr> call = method->IsOverloaded() ? ReadOverloadedSelfMethodCall(method, pos, true, expected)
                                                         : ReadSelfMethodCall(method, pos, true, nullptr, expected);
        return ReadSymbolSuffixes(std::move(call), isWrite, expected);
    }
    if (auto* prop = As<TPropertySymbol>(sym)) {
        RecordSymbolUseReference(prop, pos, isWrite);
        return ReadSymbolSuffixes(ReadPropertyAccess(GetSelfExpr(context), prop, isWrite, pos), isWrite, expected);
    }
    Stop(pos, u"Name expected after \"inherited\"");
}

RefPtr<TTypedExpr> TzodCompiler::CreateBareInheritedCall(TMethodSymbol* context, TMethodSymbol* method,
                                                         const TScriptPos& pos, TTypeSymbol* expected) {
    // The overridden method gets the arguments this one received.
    RefPtr<TTypedExpr> self = GetSelfExpr(context);
    // Tells the call what Self refers to. The class reference is the default and stays for class
    // methods, static or not; an instance Self changes it to an interface or an object reference.
    TRefKind kind = rkClassOfRef;
    if (context->SelfSym && !zod::Is<TStructuredTypeMetaSymbol>(TTypeSymbol::SafeUnAliasedType(context->SelfSym->Typ)))
        kind = zod::Is<TInterfaceSymbol>(TTypeSymbol::SafeUnAliasedType(context->SelfSym->Typ)) ? rkIntfRef : rkObjRef;
    // A static method takes no Self, so the expression built above is dropped.
    if (method->IsStatic()) self.reset();
    RefPtr<TFuncExprBase> call = CreateMethodExpr(CurrentProg, method, std::move(self), kind, pos, true);
    // A result wider than one slot needs room in the caller's frame; a negative address shows that
    // none has been assigned yet.
    if (call->Typ() && call->Typ()->Size > 1 && call->ResultFrameAddr < 0) call->SetResultAddr(CurrentProg, nullptr, -1);
    for (int32_t i = 0; i < context->ParamCount(); ++i) {
        TParamSymbol* p = context->GetParam(i);
        // Self was already passed when the call was created. For an override with the parameters
        // Self, a and b, the loop adds only a and b, in declaration order. Each argument is an
        // expression reading the parameter, so a value assigned to it earlier in the body is what
        // gets passed on.
        if (p == context->SelfSym) continue;
        call->AddArg(GetParamExpr(p));
    }
    return CompleteFuncCall(std::move(call), expected, nullptr);
}

} // namespace zod
