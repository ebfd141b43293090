// Property declarations (members of classes, records, interfaces and
// helpers) and interface declarations.

#include "zodCompiler.h"

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodMethodExprs.h"

namespace zod {

namespace {

// An accessor named by a member of the owner; a property stands for its own
// reader or writer.
TSymbol* ReadAccessorName(TzodCompiler& c, TCompositeTypeSymbol* owner, const TScriptPos& pos, bool write) {
    // The code below takes the current token as a name without a further check, so any other token
    // has to end the reading here.
    if (!c.Tokenizer->CurrentIsName()) c.Stop(c.TokenPos(), u"Name expected");
    UnicodeString name = c.Tokenizer->GetToken()->Text;
    c.Tokenizer->DiscardToken();
    // The search admits private members, so a property may expose a private field or method. A
    // failed search is reported here and returns null, and the caller then leaves ReadSym or
    // WriteSym unset without a second message.
    TSymbol* sym = owner->Members->FindSymbol(name, cvPrivate);
    if (!sym) {
        c.Msgs->AddErrorFmt(pos, u"Field/method \"%s\" not found", {name});
        return nullptr;
    }
    // Taking the other property's accessor keeps properties from being chained. With A reading FX,
    // "property B: Integer read A" ends up with FX itself as its reader. One step is enough,
    // because A's own accessor went through the same lookup.
    if (auto* other = As<TPropertySymbol>(sym)) {
        TSymbol* accessor = write ? other->WriteSym : other->ReadSym;
        if (!accessor)
            c.Msgs->AddError(pos, write ? u"Cannot set a value for a read-only property"
                                        : u"Cannot read a write only property");
        return accessor;
    }
    return sym;
}

} // namespace

namespace {

// Makes prog the current program for one scope, so that names and nodes in an inline accessor body
// belong to that accessor's procedure. The destructor puts the former program back even when
// reading the body ends in an exception.
struct TProgSwitch {
    TzodCompiler& c;
    TzodProgram* saved;
    TProgSwitch(TzodCompiler& compiler, TzodProgram* prog) : c(compiler), saved(compiler.CurrentProg) {
        c.CurrentProg = prog;
    }
    ~TProgSwitch() { c.CurrentProg = saved; }
};

// The pending Value of an anonymous writer lives exactly as long as the
// statement is read.
struct TPendingValueGuard {
    TzodCompiler& c;
    TPendingValueGuard(TzodCompiler& compiler, RefPtr<TTypedExpr> value) : c(compiler) {
        c.PendingPropertyValue = std::move(value);
    }
    // Runs on an exception too, so a statement that fails to parse leaves no Value behind for the
    // code read after it.
    ~TPendingValueGuard() { c.PendingPropertyValue.reset(); }
};

// The position of the token that follows (read lazily by the tokenizer).
TScriptPos NextPos(TTokenizer* t) {
    // Called for its side effect of reading the next token; the result does not matter. Without it
    // TokenPos could still give the place of the token consumed before.
    t->HasMoreTokens();
    return t->TokenPos();
}

TTypeSymbol* Unaliased(TTypeSymbol* t) { return TTypeSymbol::SafeUnAliasedType(t); }

// Compares identity once aliases are stripped, so an alias of Integer equals Integer while two
// merely compatible types differ. A null on either side gives false, even when both are null.
bool SameUnaliasedType(TTypeSymbol* a, TTypeSymbol* b) { return a && b && Unaliased(a) == Unaliased(b); }

// ReportMemberNameConflict knows the usual member kinds only.
void ReportConflict(TzodCompiler& c, TSymbol* existing, const TScriptPos& pos) {
    if (existing->Is<TFieldSymbol>() || existing->Is<TPropertySymbol>() || existing->Is<TClassVarSymbol>() ||
        existing->Is<TConstSymbol>() || existing->Is<TMethodSymbol>())
        c.ReportMemberNameConflict(existing, pos);
    else
        c.Msgs->AddErrorFmt(pos, u"Name \"%s\" already exists", {existing->Name});
}

// The cells of a constant expression of typ; false when it is none.
bool EvalConstantData(TzodCompiler& c, RefPtr<TTypedExpr> value, TTypeSymbol* typ, TData& data) {
    if (!value || !value->IsConstant()) return false;
    // Folding replaces the local reference alone. The caller still holds the expression it passed
    // in and remains responsible for it.
    if (!value->Is<TConstExpr>())
        value = TProgramExpr::OptimizeToTypedExpr(value, c.CurrentProg, c.CompilerExecution.get(), value->GetScriptPos());
    // A missing type or one of size 0 still counts as one cell, so a success leaves at least one
    // cell in data.
    int32_t size = std::max(typ ? typ->Size : 1, 1);
    // The constant may hold more cells than the type needs; the surplus is cut. A type of size 2
    // with three cells at hand takes the first two.
    if (auto* k = As<TConstExpr>(value.get()); k && int32_t(k->Data.size()) >= size) {
        data.assign(k->Data.begin(), k->Data.begin() + size);
        return true;
    }
    // Evaluation as a variant yields a single cell, so a larger value that did not fold to enough
    // cells is refused. The null test covers a folding that returned nothing.
    if (size != 1 || !value) return false;
    data.resize(1);
    value->EvalAsVariant(c.CompilerExecution.get(), data[0]);
    return true;
}

void AddIndexParams(TMethodSymbol* method, TPropertySymbol* prop) {
    if (!prop->HasArrayIndices()) return;
    // The method gets clones because the property keeps its own index parameters. They go in
    // first; the writer appends its Value after them, which is the order
    // CheckPropertyAccessorParams expects.
    for (int32_t i = 0; i < prop->ArrayIndices->Count(); ++i) method->AddParam(prop->ArrayIndices->GetSymbol(i)->Clone());
}

// An owner has at most one default property, and the first one marked stays. A later one is
// reported and otherwise remains an ordinary property.
void MarkDefaultProperty(TzodCompiler& c, TCompositeTypeSymbol* owner, TPropertySymbol* prop, const TScriptPos& pos) {
    if (!owner->AllowDefaultProperty())
        c.Msgs->AddError(pos, u"No default property is allowed here");
    else if (owner->DefaultProperty)
        c.Msgs->AddErrorFmt(pos, u"\"%s\" already has \"%s\" as default property",
                            {owner->Name, owner->DefaultProperty->Name});
    else
        owner->DefaultProperty = prop;
}

} // namespace

// ---------------------------------------------------------------------------
// Properties

void TzodCompiler::ReadPropertyDecl(TCompositeTypeSymbol* owner, TzodVisibility visibility, bool isClassProperty) {
    // Reading starts behind the "property" keyword, which the callers have consumed, and runs
    // through the separator and the directives that may follow it. There are two forms: a bare
    // name that re-declares an inherited property, and a full declaration with a type. The prop
    // pointer stays null when a re-declaration fails, so the shared tail has to test it.
    TScriptPos declPos = TokenPos();
    bool contextMap = HasOption(coContextMap) && SourceContextMap;
    if (contextMap) SourceContextMap->OpenContext(declPos, nullptr, ttPROPERTY);
    if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
    UnicodeString name = Tokenizer->GetToken()->Text;
    TScriptPos namePos = TokenPos();
    Tokenizer->DiscardToken();

    UnicodeString propName = name;
    if (TSymbol* existing = owner->Members->FindLocal(name)) {
        ReportConflict(*this, existing, namePos);
        // A duplicate is still declared, but without a name, so the rest of its text is read and
        // checked as usual and the table gets no second entry under the name. The original
        // spelling stays in name for the lookup and messages below.
        propName.clear();
    }

    TPropertySymbol* prop = nullptr;
    if (!isClassProperty && Tokenizer->CurrentIs(ttSEMI)) {
        // A re-declaration that changes the visibility of an inherited one.
        TSymbol* member = nullptr;
        // The parent is searched with the visibility the owner has from its own scope, so a member
        // it may not see counts as missing. An owner without a parent ends in the same message.
        if (owner->Parent)
            member = owner->Parent->Members->FindSymbol(name, owner->Parent->Members->VisibilityFromScope(owner));
        auto* inherited = As<TPropertySymbol>(member);
        if (!member) {
            Msgs->AddErrorFmt(namePos, u"There is no accessible member with name \"%s\"", {name});
        } else if (!inherited) {
            // The order matters for the cast as well as the message: inherited is null for a
            // missing member and for one of another kind, and both are ruled out before its
            // Visibility is read. Keeping the same visibility is accepted; lowering it is not.
            Msgs->AddErrorFmt(namePos, u"\"%s\" is not a property", {name});
        } else if (visibility < inherited->Visibility) {
            Msgs->AddError(namePos, u"Cannot demote property visibility");
        } else {
            // The re-declaration is a new property of this owner that reuses the inherited type,
            // index parameters and accessors. The inherited symbol itself is not changed, so other
            // users of the parent see no difference.
            auto promoted = MakeRef<TPropertySymbol>(propName, inherited->Typ, visibility, inherited->ArrayIndices.get());
            promoted->ReadSym = inherited->ReadSym;
            promoted->WriteSym = inherited->WriteSym;
            // The accessors expect the index value as well.
            if (inherited->IndexSym) promoted->SetIndex(inherited->IndexValue, inherited->IndexSym);
            prop = promoted.get();
            owner->AddProperty(promoted.detach());
            RecordSymbolUse(prop, namePos, suDeclaration);
        }
    } else {
        RefPtr<TParamsSymbolTable> indices;
        if (Tokenizer->AcceptToken(ttALEFT)) {
            // The table is created for a bracketed list alone; a null table later tells a plain
            // property from an array property.
            indices = MakeRef<TParamsSymbolTable>();
            ReadIndexParameterList(indices.get());
        }
        if (!Tokenizer->AcceptToken(ttCOLON)) Stop(TokenPos(), u"Colon \":\" expected");
        TTypeSymbol* typ = ReadType({}, tcProperty);
        auto created = MakeRef<TPropertySymbol>(propName, typ, visibility, indices.get());
        prop = created.get();
        // The property joins its owner before any accessor is read, because the accessor readers
        // and the auto field code get the owner from prop->OwnerSymbol. The raw pointer was taken
        // first, as detach gives the reference away.
        owner->AddProperty(created.detach());
        RecordSymbolUse(prop, namePos, suDeclaration);

        // The index constant is passed to accessor methods as one more argument. It has to be
        // known before "read" and "write" are handled, since the parameter checks there use
        // prop->IndexSym.
        if (Tokenizer->AcceptToken(ttINDEX)) {
            TScriptPos indexPos = NextPos(Tokenizer);
            RefPtr<TTypedExpr> value = ReadExpr();
            TData data;
            TTypeSymbol* indexType = value ? value->Typ() : nullptr;
            if (indexType && EvalConstantData(*this, value, indexType, data)) prop->SetIndex(data, indexType);
            else Msgs->AddError(indexPos, u"Constant expression expected");
            // The cells were copied into data, so the expression is no longer needed here and goes
            // to the program, whether it was accepted or not.
            OrphanExpression(std::move(value));
        }

        // Without any directive, as in "property X: Integer;", storage is created for the
        // property. A class property may also have an initial value at this point. Array
        // properties are left out because one hidden cell group cannot answer for several indices.
        bool autoField = owner->AllowFields() && !prop->HasArrayIndices() &&
                         (Tokenizer->CurrentIs(ttSEMI) ||
                          (isClassProperty && Tokenizer->CurrentIsAny({ttEQ, ttASSIGN}) != ttNone));
        if (autoField) {
            CreatePropertyAutoField(prop, isClassProperty);
        } else {
            bool hasAccessor = false;
            // The directives are taken in a fixed order: index, read, write, default. Seeing the
            // keyword already counts as having an accessor, so one that cannot be resolved does
            // not also cause the "Neither" message below.
            if (Tokenizer->AcceptToken(ttREAD)) {
                hasAccessor = true;
                TScriptPos pos;
                TSymbol* reader = ReadPropertyReader(prop, pos, isClassProperty);
                if (reader) {
                    // For a method Typ is the result type, so a procedure, which has none, fails
                    // here just like a field of the wrong type.
                    if (!reader->Typ || !reader->Typ->IsOfType(prop->Typ))
                        Msgs->AddErrorFmt(pos, u"Field/method \"%s\" has an incompatible type", {reader->Name});
                    if (auto* method = As<TMethodSymbol>(reader)) {
                        if (isClassProperty && !method->IsClassMethod()) Msgs->AddError(pos, u"Class method expected");
                        // The last argument is null because a reader receives the indices and the
                        // index constant but no value.
                        if (!CheckPropertyAccessorParams(prop->ArrayIndices.get(), method, prop->IndexSym, nullptr))
                            Msgs->AddErrorFmt(pos, u"Method \"%s\" has incompatible parameters", {method->Name});
                    } else if (prop->HasArrayIndices()) {
                        Msgs->AddError(pos, u"Function expected");
                    } else if (isClassProperty && reader->Is<TFieldSymbol>()) {
                        Msgs->AddError(pos, u"Class member expected");
                    }
                    // The reader is kept even after a mismatch was reported, so the property does
                    // not look write-only to later code.
                    prop->ReadSym = reader;
                    RecordSymbolUseReference(reader, pos, false);
                }
            }
            if (Tokenizer->AcceptToken(ttWRITE)) {
                hasAccessor = true;
                TScriptPos pos;
                TSymbol* writer = ReadPropertyWriter(prop, pos, isClassProperty);
                if (writer) {
                    if (auto* method = As<TMethodSymbol>(writer)) {
                        if (isClassProperty && !method->IsClassMethod()) Msgs->AddError(pos, u"Class method expected");
                        // A result type marks a function, which is refused as a writer. For a
                        // procedure the property type is passed to the check as well, because the
                        // value must arrive as its last parameter.
                        if (method->Typ) Msgs->AddError(pos, u"Procedure expected");
                        else if (!CheckPropertyAccessorParams(prop->ArrayIndices.get(), method, prop->IndexSym,
                                                              prop->Typ))
                            Msgs->AddErrorFmt(pos, u"Method \"%s\" has incompatible parameters", {method->Name});
                    } else if (writer->Typ && writer->Typ->IsOfType(prop->Typ)) {
                        if (writer->Is<TConstSymbol>())
                            Msgs->AddErrorFmt(pos, u"Constant \"%s\" cannot be written to", {writer->Name});
                        else if (isClassProperty && writer->Is<TFieldSymbol>())
                            Msgs->AddError(pos, u"Class member expected");
                    } else {
                        Msgs->AddErrorFmt(pos, u"Symbol \"%s\" has an incompatible type", {writer->Name});
                    }
                    prop->WriteSym = writer;
                    RecordSymbolUseReference(writer, pos, true);
                }
            }
            if (!hasAccessor) Msgs->AddError(TokenPos(), u"Neither \"read\" nor \"write\" directive found");
        }

        if (Tokenizer->CurrentIs(ttDEFAULT)) {
            TScriptPos defaultPos = TokenPos();
            Tokenizer->DiscardToken();
            // "default" right before the separator marks an array property
            // as the default one.
            if (prop->HasArrayIndices() && Tokenizer->CurrentIs(ttSEMI)) {
                MarkDefaultProperty(*this, owner, prop, defaultPos);
            } else {
                // Anything other than an array property directly before the separator has a value
                // here, as in "default 5". A null result was already reported by the callee and
                // leaves the property without a default value.
                RefPtr<TTypedExpr> value = ReadPropertyDefaultValue(defaultPos, prop->Typ, visibility, owner);
                if (value) prop->DefaultValueExpr.Adopt(value.detach());
            }
        }
    }

    ReadSemiColon();

    // The marker may also come after the separator, as in "read GetItem; default;". Giving both
    // forms makes the second call report that a default property exists. For a plain property the
    // token is left to the caller.
    if (prop && prop->HasArrayIndices() && Tokenizer->CurrentIs(ttDEFAULT)) {
        TScriptPos defaultPos = TokenPos();
        Tokenizer->DiscardToken();
        ReadSemiColon();
        MarkDefaultProperty(*this, owner, prop, defaultPos);
    }

    // Read even when there is no property, so that the directive's tokens are consumed after a
    // failed re-declaration too.
    UnicodeString deprecated = ReadDeprecatedMessage();
    if (prop && !deprecated.empty()) prop->DeprecatedMessage = deprecated;

    if (contextMap && SourceContextMap->Current()) SourceContextMap->CloseContext(TokenPos(), ttPROPERTY);
}

// Returns the symbol that delivers the property's value. A name is looked up in the owner, while a
// parenthesised expression becomes a private unnamed function: "read (FX * 2)" acts as a function
// whose body is Result := FX * 2. The pos argument is an output, which the caller uses for its
// messages and symbol records.
TSymbol* TzodCompiler::ReadPropertyReader(TPropertySymbol* prop, TScriptPos& pos, bool isClassProperty) {
    TCompositeTypeSymbol* owner = prop->OwnerSymbol;
    pos = NextPos(Tokenizer);
    if (Tokenizer->AcceptToken(ttBLEFT)) {
        // The error does not stop the reading. The method is still built so that the text in
        // parentheses is consumed and checked.
        if (!owner->AllowAnonymousMethods()) Msgs->AddError(pos, u"Anonymous methods not allowed here");
        RefPtr<TMethodSymbol> created = owner->CreateAnonymousMethod(fkFunction, cvPrivate, isClassProperty);
        TMethodSymbol* method = created.get();
        // Result type and index parameters are set before the procedure is bound and the body is
        // read, so that the expression can use the index names and the assignment has a Result to
        // write to.
        method->SetType(prop->Typ);
        AddIndexParams(method, prop);
        owner->AddMethod(created.detach());
        RecordSymbolUse(method, pos, TSymbolUsages{suDeclaration, suImplicit});
        method->SetSourcePosition(pos);

        // Created before the switch below, so the procedure's parent is the program that surrounds
        // the declaration.
        auto proc = MakeRef<TzodProcedure>(CurrentProg);
        proc->BindToFuncSymbol(method);
        {
            TProgSwitch progSwitch(*this, proc.get());
            TScriptPos exprPos = NextPos(Tokenizer);
            proc->SetBeginPos(exprPos);
            RefPtr<TTypedExpr> value = ReadExpr(prop->Typ);
            if (value && method->Result) {
                proc->Expr = CreateAssignment(exprPos, ttASSIGN, std::move(value), GetVarExpr(method->Result));
            } else {
                // A null expression stands in when there is nothing to assign, so the Optimize
                // call below still has a body to work on.
                proc->Expr = MakeRef<TNullExpr>(exprPos);
                OrphanExpression(std::move(value));
            }
            if (OptimizationAllowed()) proc->Expr = proc->Expr->Optimize(proc.get(), CompilerExecution.get());
        }
        if (!Tokenizer->AcceptToken(ttBRIGHT)) Msgs->AddError(TokenPos(), u"\")\" expected.");
        return method;
    }

    return ReadAccessorName(*this, owner, pos, false);
}

// Counterpart of ReadPropertyReader that yields a procedure. The text in parentheses may name just
// a target, so "write (FX)" becomes FX := Value, or it may be a full statement that uses Value
// itself, such as "write (FX := Value * 2)".
TSymbol* TzodCompiler::ReadPropertyWriter(TPropertySymbol* prop, TScriptPos& pos, bool isClassProperty) {
    TCompositeTypeSymbol* owner = prop->OwnerSymbol;
    pos = NextPos(Tokenizer);
    if (Tokenizer->AcceptToken(ttBLEFT)) {
        if (!owner->AllowAnonymousMethods()) Msgs->AddError(pos, u"Anonymous methods not allowed here");
        RefPtr<TMethodSymbol> created = owner->CreateAnonymousMethod(fkProcedure, cvPrivate, isClassProperty);
        TMethodSymbol* method = created.get();
        AddIndexParams(method, prop);
        // Value goes behind the index parameters, the last place, where the check of named writers
        // looks for it too. Being a const parameter, it is for the body to read, not to change.
        auto valueParam = MakeRef<TConstParamSymbol>(UnicodeString(u"Value"), prop->Typ);
        TConstParamSymbol* value = valueParam.get();
        method->AddParam(std::move(valueParam));
        owner->AddMethod(created.detach());
        RecordSymbolUse(method, pos, TSymbolUsages{suDeclaration, suImplicit});
        method->SetSourcePosition(pos);

        auto proc = MakeRef<TzodProcedure>(CurrentProg);
        proc->BindToFuncSymbol(method);
        {
            TProgSwitch progSwitch(*this, proc.get());
            TScriptPos stmtPos = NextPos(Tokenizer);
            proc->SetBeginPos(stmtPos);
            RefPtr<TProgramExpr> statement;
            {
                TPendingValueGuard pending(*this, GetConstParamExpr(value));
                statement = ReadStatement();
            }
            RefPtr<TProgramExpr> body;
            TTypedExpr* target = nullptr;
            // A bare variable or field may arrive inside a wrapper for unused results or directly.
            // In both cases target merely points into statement without owning it, so statement
            // must stay alive until target has been dealt with.
            if (auto* wrapper = As<TNoResultWrapperExpr>(statement.get())) target = wrapper->Expr.get();
            else if (statement && (statement->Is<TVarExpr>() || statement->Is<TFieldExpr>()))
                target = static_cast<TTypedExpr*>(statement.get());
            // An empty writer is legal and gets a warning; the null expression gives the procedure
            // a body that does nothing.
            if (!statement || statement->Is<TNullExpr>()) {
                Msgs->AddWarning(stmtPos, u"Property writer does nothing");
                body = MakeRef<TNullExpr>(stmtPos);
            } else if (auto* data = As<TDataExpr>(target); data && data->Typ() && data->Typ()->IsOfType(prop->Typ)) {
                if (data->IsWritable()) {
                    // The assignment takes its own reference to the target. This lets the wrapper
                    // around it be given up below while the target lives on in the new body.
                    body = CreateAssignment(stmtPos, ttASSIGN, GetConstParamExpr(value),
                                            RefPtr<TDataExpr>::Share(data));
                } else {
                    Msgs->AddError(stmtPos, u"Cannot assign a value to the left-side argument");
                    body = MakeRef<TNullExpr>(stmtPos);
                }
                OrphanExpression(std::move(statement));
            } else {
                // A statement that is more than a matching target, for example an assignment
                // written out in full, is used as the body unchanged.
                body = std::move(statement);
            }
            proc->Expr = std::move(body);
            if (OptimizationAllowed()) proc->Expr = proc->Expr->Optimize(proc.get(), CompilerExecution.get());
        }
        if (!Tokenizer->AcceptToken(ttBRIGHT)) Msgs->AddError(TokenPos(), u"\")\" expected.");
        return method;
    }

    return ReadAccessorName(*this, owner, pos, true);
}

// Compares a named accessor with the layout Self, indices, index constant, value, where each part
// may be absent. It reports nothing itself; the caller words the message. For a writer of Items[i:
// Integer] with an index constant, count is 4 with Self and first is 1, so 4 - 1 matches the
// expected 1 + 1 + 1. The constant's type is then checked at position 2 and the value's at
// position 3.
bool TzodCompiler::CheckPropertyAccessorParams(TParamsSymbolTable* indices, TMethodSymbol* method,
                                               TTypeSymbol* indexType, TTypeSymbol* valueType) {
    TParamsSymbolTable* params = method->Params.get();
    int32_t count = params ? params->Count() : 0;
    // Self is skipped when it is really the first entry. The count test comes first so that an
    // empty or missing table is not accessed.
    int32_t first = count > 0 && method->SelfSym && params->GetSymbol(0) == method->SelfSym ? 1 : 0;
    int32_t indexCount = indices ? indices->Count() : 0;
    int32_t expected = indexCount + (valueType ? 1 : 0) + (indexType ? 1 : 0);
    // This test also protects the accesses below. With a null table count is 0, so it passes only
    // when nothing is expected, and then the function returns before touching params.
    if (count - first != expected) return false;
    if (indexType && !SameUnaliasedType(params->GetSymbol(first + indexCount)->Typ, indexType)) return false;
    if (valueType && !SameUnaliasedType(params->GetSymbol(count - 1)->Typ, valueType)) return false;
    if (indexCount == 0) return true;
    // The index parameters are compared starting behind Self, while the index constant and the
    // value were checked separately above.
    return CheckParams(indices, params, first, false);
}

// Gives a property without directives its own private storage, which serves as both reader and
// writer. The symbol has an empty name so that it does not claim one among the members; the
// property's name is kept as its external name.
void TzodCompiler::CreatePropertyAutoField(TPropertySymbol* prop, bool isClassProperty) {
    TCompositeTypeSymbol* owner = prop->OwnerSymbol;
    if (isClassProperty) {
        auto classVar = MakeRef<TClassVarSymbol>(UnicodeString(), prop->Typ, cvPrivate);
        // The cells come from the main program's allocator, whichever program is current, since a
        // class variable is shared and not tied to the run of one procedure.
        classVar->AllocateStackAddr(MainProg->CellAllocator);
        classVar->SetExternalName(prop->Name);
        TClassVarSymbol* var = classVar.get();
        owner->AddClassVar(classVar.detach());
        if (Tokenizer->CurrentIsAny({ttEQ, ttASSIGN}) != ttNone) {
            TScriptPos pos = TokenPos();
            Tokenizer->DiscardToken();
            auto factory = MakeRef<TCompositeTypeSymbolFactory>(this, owner, cvPrivate);
            RefPtr<TTypedExpr> init = factory->ReadInitExpr(prop->Typ);
            if (init) {
                RefPtr<TProgramExpr> assign = CreateAssignment(pos, ttASSIGN, std::move(init), GetVarExpr(var));
                // The initial value is not stored in the symbol. It becomes an assignment in the
                // current program's initialisation code.
                if (assign) CurrentProg->InitExpr->AddStatement(std::move(assign));
            }
        }
        prop->ReadSym = var;
        prop->WriteSym = var;
        return;
    }
    auto field = MakeRef<TFieldSymbol>(UnicodeString(), prop->Typ, cvPrivate);
    field->SetExternalName(prop->Name);
    TFieldSymbol* f = field.get();
    owner->AddField(field.detach());
    prop->ReadSym = f;
    prop->WriteSym = f;
}

// Reads the value and returns it as a constant, or reports the problem and returns null. The type
// is settled first, then constancy, then folding, so a conversion added here is checked and folded
// along with the value.
RefPtr<TTypedExpr> TzodCompiler::ReadPropertyDefaultValue(const TScriptPos&, TTypeSymbol* typ,
                                                          TzodVisibility visibility, TCompositeTypeSymbol* owner) {
    auto factory = MakeRef<TCompositeTypeSymbolFactory>(this, owner, visibility);
    TScriptPos valuePos = NextPos(Tokenizer);
    RefPtr<TTypedExpr> value = factory->ReadInitExpr(typ);
    if (value && value->Typ() && typ && !typ->IsCompatible(value->Typ())) {
        // An integer constant is welcome for a float property, so "default 1" is converted instead
        // of refused. Other incompatible pairs are an error.
        if (Unaliased(typ)->Is<TBaseFloatSymbol>() && Unaliased(value->Typ())->Is<TBaseIntegerSymbol>()) {
            value = TConvExpr::ConvertToType(CurrentProg, valuePos, CompilerExecution.get(),
                                             u"Incompatible types: \"%s\" and \"%s\"", value, typ);
        } else {
            ReportTypePairError(valuePos, u"Incompatible types: \"%s\" and \"%s\"", typ, value->Typ());
            OrphanExpression(std::move(value));
            return nullptr;
        }
    }
    if (!value || !value->IsConstant()) {
        Msgs->AddError(valuePos, u"Constant expression expected");
        OrphanExpression(std::move(value));
        return nullptr;
    }
    if (!value->Is<TConstExpr>())
        value = TProgramExpr::OptimizeToTypedExpr(value, CurrentProg, CompilerExecution.get(), valuePos);
    return value;
}

// ---------------------------------------------------------------------------
// Interfaces

TInterfaceSymbol* TzodCompiler::ReadInterfaceDecl(const UnicodeString& typeName) {
    // Handles a new interface, a forward declaration and the completion of an earlier one. A name
    // clash does not end the reading: the body is read into an unnamed interface so that its own
    // errors are still found.
    TScriptPos pos = TokenPos();
    TSymbolTable* table = CurrentProg->Table();
    TInterfaceSymbol* intf = nullptr;
    bool conflict = false;
    if (!typeName.empty()) {
        if (TSymbol* existing = table->FindSymbol(typeName, cvMagic)) {
            auto* known = As<TInterfaceSymbol>(existing);
            if (known && known->IsForwarded()) {
                // The forwarded symbol itself is filled in. Types and parameters that already
                // refer to it therefore see the finished interface.
                intf = known;
            } else {
                if (known) Msgs->AddErrorFmt(pos, u"Interface \"%s\" already defined", {typeName});
                else Msgs->AddErrorFmt(pos, u"Name \"%s\" already exists", {typeName});
                conflict = true;
            }
        }
    }
    if (!intf) {
        auto created = MakeRef<TInterfaceSymbol>(conflict ? UnicodeString() : typeName, CurrentUnitSymbol);
        intf = created.get();
        // The program keeps it; an unnamed replacement stays in the table so
        // that the type declaration does not report the name again.
        if (conflict) table->AddSymbol(RefPtr<TInterfaceSymbol>::Share(intf).detach());
        OrphanExpression(std::move(created));
    }

    if (Tokenizer->CurrentIs(ttSEMI)) {
        // The separator stays unread for the caller. Repeating a forward declaration is an error,
        // but the known symbol is returned all the same.
        if (intf->IsForwarded())
            Msgs->AddErrorFmt(pos, u"There is already a forward declaration of the \"%s\" interface", {typeName});
        else
            intf->SetForwardedPos(pos);
        return intf;
    }
    // Cleared before the ancestor is read, so the flag no longer shows that this interface is
    // incomplete. That is why the ancestor check compares with intf as well.
    intf->ClearIsForwarded();

    // Visible by its own name while its members are read.
    bool registered = !conflict && !typeName.empty() && !table->HasSymbol(intf);
    if (registered) table->AddSymbol(RefPtr<TInterfaceSymbol>::Share(intf).detach());
    struct TUnregister {
        TSymbolTable* table;
        TInterfaceSymbol* intf;
        bool active;
        ~TUnregister() {
            // Takes back the reference that detach gave to the table, on normal return and on an
            // exception alike. It is adopted only if Remove found the symbol, as otherwise a
            // reference owned by someone else would be dropped.
            if (active && table->Remove(intf) >= 0) RefPtr<TInterfaceSymbol>::Adopt(intf).reset();
        }
    } unregister{table, intf, registered};

    // The program's base interface applies when no ancestor is named, and also after a named one
    // was refused.
    TInterfaceSymbol* ancestor = CurrentProg->TypInterface;
    if (Tokenizer->AcceptToken(ttBLEFT)) {
        TScriptPos ancestorPos = NextPos(Tokenizer);
        TTypeSymbol* typ = ReadUnaliasedTypeName();
        if (auto* parent = As<TInterfaceSymbol>(typ)) {
            // Itself: its declaration is the one being read.
            if (parent->IsForwarded() || parent == intf)
                Msgs->AddErrorFmt(ancestorPos, u"Interface \"%s\" isn't defined completely", {parent->Name});
            else
                ancestor = parent;
        } else if (typ) {
            Msgs->AddErrorFmt(ancestorPos, u"\"%s\" is not an interface", {typ->Name});
        }
        if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
    }
    // The ancestor is set before the members because a bare "property Name;" in the body looks for
    // the property in the parent. The tests cover a program without a base interface and the base
    // interface itself being declared.
    if (ancestor && ancestor != intf) intf->InheritFrom(ancestor);

    if (Tokenizer->AcceptToken(ttALEFT)) {
        // The bracketed string is accepted and skipped; its value is not stored.
        if (Tokenizer->CurrentIs(ttStrVal)) {
            Tokenizer->DiscardToken();
        } else {
            Msgs->AddError(TokenPos(), u"String expected");
            while (Tokenizer->HasMoreTokens() && !Tokenizer->CurrentIs(ttARIGHT)) Tokenizer->DiscardToken();
        }
        if (!Tokenizer->AcceptToken(ttARIGHT)) Msgs->AddError(TokenPos(), u"\"]\" expected");
    }

    // Members need no separator handling here, since each reader consumes its own semicolon. The
    // first token that cannot start a member ends the loop and must be END. All members are
    // published, as there are no visibility sections.
    for (;;) {
        TTokenType t = Tokenizer->CurrentIsAny({ttPROPERTY, ttFUNCTION, ttPROCEDURE, ttMETHOD});
        if (t == ttNone) break;
        Tokenizer->DiscardToken();
        if (t == ttPROPERTY) {
            ReadPropertyDecl(intf, cvPublished, false);
            continue;
        }
        TFuncKind kind = t == ttFUNCTION ? fkFunction : t == ttPROCEDURE ? fkProcedure : fkMethod;
        TMethodSymbol* method = ReadIntfMethodDecl(intf, kind);
        intf->AddMethod(method);
    }
    if (!Tokenizer->AcceptToken(ttEND)) Stop(TokenPos(), u"END expected");
    CheckDanglingAttributes();
    return intf;
}

TMethodSymbol* TzodCompiler::ReadIntfMethodDecl(TInterfaceSymbol* intf, TFuncKind kind) {
    // Asked before TokenPos because the tokenizer reads lazily, and this makes the position that
    // of the name.
    bool named = Tokenizer->CurrentIsName();
    TScriptPos pos = TokenPos();
    UnicodeString name;
    if (named) {
        name = Tokenizer->GetToken()->Text;
        Tokenizer->DiscardToken();
        if (TSymbol* existing = intf->Members->FindLocal(name)) ReportConflict(*this, existing, pos);
    } else {
        Msgs->AddError(pos, u"Name expected");
    }
    auto method = MakeRef<TSourceMethodSymbol>(name, kind, intf, cvPublished, false, int16_t(1));
    method->DeclarationPosition = pos;
    try {
        ReadParameterList(method.get(), nullptr, nullptr, nullptr);
        if (TTypeSymbol* result = ReadFuncResultType(kind)) method->SetType(result);
        ReadSemiColon();
    } catch (...) {
        // Nodes made for the parameters may already refer to the method, so the program keeps it
        // before the exception travels on.
        OrphanExpression(method);
        throw;
    }
    RecordSymbolUse(method.get(), pos, suDeclaration);
    // The caller receives the reference and passes it on to AddMethod.
    return method.detach();
}

} // namespace zod
