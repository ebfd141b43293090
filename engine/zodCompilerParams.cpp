// Declaration pieces shared by the declaration readers: parameter lists,
// index parameters, calling conventions, enumerations, uses clauses, unit
// headers and the switching of the current unit.
#include "zodCompiler.h"

#include "zodConstExprs.h"
#include "zodConvExprs.h"
#include "zodCoreExprs.h"

namespace zod {

namespace {

// Names are collected with their positions because the type follows later: in a, b: Integer
// neither parameter can be created before the colon has been read.
struct TParamName {
    UnicodeString Name;
    TScriptPos Pos;
};

enum TParamKind : uint8_t { pkValue, pkVar, pkConst, pkLazy };

// The tests ask for the exact class, and whatever matches none of them counts as a value
// parameter. That includes one with a default, so copying a parameter by its kind loses its
// default value.
TParamKind KindOfParam(const TParamSymbol* p) {
    if (p->IsExactly<TLazyParamSymbol>()) return pkLazy;
    if (p->IsExactly<TVarParamSymbol>()) return pkVar;
    if (p->IsExactly<TConstParamSymbol>()) return pkConst;
    return pkValue;
}

// A default is used only for value parameters; the other kinds return before def is looked at.
RefPtr<TParamSymbol> CreateParam(const UnicodeString& name, TTypeSymbol* typ, TParamKind kind, const TData* def) {
    switch (kind) {
    case pkLazy: return MakeRef<TLazyParamSymbol>(name, typ);
    case pkVar: return MakeRef<TVarParamSymbol>(name, typ);
    case pkConst: return MakeRef<TConstParamSymbol>(name, typ);
    case pkValue: break;
    }
    if (def) return MakeRef<TParamSymbolWithDefaultValue>(name, typ, *def);
    return MakeRef<TParamSymbol>(name, typ);
}

// Reads at least one name and stops at the first token that is no comma. Whether a colon must
// follow is left to the caller.
std::vector<TParamName> ReadParamNames(TzodCompiler& c) {
    std::vector<TParamName> names;
    do {
        if (!c.Tokenizer->CurrentIsName()) c.Stop(c.TokenPos(), u"Name expected");
        names.push_back({c.Tokenizer->GetToken()->Text, c.TokenPos()});
        c.Tokenizer->DiscardToken();
    } while (c.Tokenizer->AcceptToken(ttCOMMA));
    return names;
}

} // namespace

// ---------------------------------------------------------------------------
// Parameter lists

void TzodCompiler::ReadParameterList(TFuncSymbol* func, TParamsSymbolTable* earlier, TParamsSymbolTable* expected,
                                     TParamPositions* positions) {
    // The function is reached only through the two callbacks, so the general reader below can also
    // fill lists that do not belong to a function symbol.
    ReadParameterList(
        earlier, expected, positions, [func](const UnicodeString& n) { return func->HasParam(n); },
        [func](RefPtr<TParamSymbol> p) { func->AddParam(std::move(p)); });
}

// Reads a bracketed list, creating parameters through addParameter so that the duplicate test, the
// positions and the symbol dictionary stay in step. With expected given, names may come without a
// type, and the type and kind are taken from the expected parameter at the same index.
void TzodCompiler::ReadParameterList(TParamsSymbolTable* earlier, TParamsSymbolTable* expected,
                                     TParamPositions* positions, const TParamExistsTest& exists,
                                     const TParamAdder& add) {
    auto addParameter = [&](const UnicodeString& name, const TScriptPos& pos, TTypeSymbol* typ, TParamKind kind,
                            const TData* def, const TScriptPos* typePos) {
        // A duplicate is reported but still added, so the number of parameters and the entries in
        // positions keep matching the source.
        if (exists(name)) Msgs->AddErrorFmt(pos, u"Name \"%s\" already exists", {name});
        RefPtr<TParamSymbol> param = CreateParam(name, typ, kind, def);
        // The reference is handed to the adder in the next step, so this pointer is what the
        // dictionary entry below can still use. It relies on the adder keeping the parameter
        // alive.
        TParamSymbol* added = param.get();
        add(std::move(param));
        if (positions) positions->push_back(pos);
        if (HasOption(coSymbolDictionary)) {
            // If the earlier list has a parameter of this name, the position counts as a reference
            // to that one, so the repeated list does not add a second declaration.
            TSymbol* declared = earlier ? earlier->FindLocal(name) : nullptr;
            if (declared) RecordSymbolUse(declared, pos, suReference);
            else RecordSymbolUse(added, pos, suDeclaration);
            if (typePos && typ) RecordSymbolUse(typ, *typePos, suReference);
        }
    };

    if (!Tokenizer->AcceptToken(ttBLEFT)) {
        // A lambda without a list of its own takes the expected ones.
        if (expected) {
            for (int32_t i = 0; i < expected->Count(); ++i) {
                TParamSymbol* p = expected->GetSymbol(i);
                // An expected parameter x becomes _implicit_x here, with the same type and kind
                // but without a default.
                addParameter(u"_implicit_" + p->Name, TokenPos(), p->Typ, KindOfParam(p), nullptr, nullptr);
            }
        }
        return;
    }
    // Empty brackets mean no parameters, even when expected ones are given. Only a list that is
    // left out takes those.
    if (Tokenizer->AcceptToken(ttBRIGHT)) return;

    // Both variables live across the groups: hadDefault demands defaults from the first one on,
    // and index counts the parameters read so far to find the matching expected one.
    bool hadDefault = false;
    int32_t index = 0;
    do {
        bool lazy = Tokenizer->AcceptToken(ttLAZY);
        TTokenType byRef = Tokenizer->AcceptAnyToken({ttVAR, ttCONST});
        if (lazy && byRef != ttNone) Msgs->AddError(TokenPos(), u"lazy parameter cannot be var or const");
        // If lazy is combined with var or const, lazy wins after the error, so the parameter still
        // has a single kind.
        TParamKind kind = lazy ? pkLazy : byRef == ttVAR ? pkVar : byRef == ttCONST ? pkConst : pkValue;
        std::vector<TParamName> names = ReadParamNames(*this);

        if (Tokenizer->AcceptToken(ttCOLON)) {
            TScriptPos typePos = TokenPos();
            // Set again before each typed group, so that ReadType accepts an open array at this
            // place. The index parameter reader does not set it.
            OpenArrayAllowed = true;
            TTypeSymbol* typ = ReadType({}, tcParameter);
            TTypeSymbol* unaliased = TTypeSymbol::SafeUnAliasedType(typ);
            if (zod::Is<TOpenArraySymbol>(unaliased) && kind != pkConst)
                Msgs->AddError(typePos, u"open array parameter must be const");
            if (lazy && zod::Is<TFuncSymbol>(unaliased))
                Msgs->AddError(typePos, u"Lazy parameter cannot be a function pointer");
            std::optional<TData> def;
            if (Tokenizer->CurrentIs(ttEQ)) {
                TScriptPos eqPos = TokenPos();
                Tokenizer->DiscardToken();
                // A default on the wrong kind is only reported. The expression is still read
                // below, as otherwise its tokens would be taken for the rest of the list.
                if (lazy) Msgs->AddError(eqPos, u"lazy parameter cannot have a default value");
                else if (kind == pkVar) Msgs->AddError(eqPos, u"var parameter cannot have a default value");
                else if (kind == pkConst) Msgs->AddError(eqPos, u"const parameter cannot have a default value");
                TScriptPos valuePos = TokenPos();
                RefPtr<TTypedExpr> value = DataSymbolFactory->ReadInitExpr(typ);
                if (value && value->IsConstant() && value->Typ()) {
                    // A constant of another type is first converted to the parameter's type. The
                    // conversion may wrap it in a node that is no longer a plain constant, so it
                    // is folded afterwards, and only a TConstExpr supplies the data.
                    if (typ && !typ->IsCompatible(value->Typ())) {
                        value = TConvExpr::ConvertToType(CurrentProg, valuePos, CompilerExecution.get(),
                                                         u"Incompatible types: \"%s\" and \"%s\"", value, typ);
                        // The conversion was given its own message text, so a failed one is
                        // dropped to null here and passes by the constant expression error below.
                        if (!value || value->Is<TConvInvalidExpr>()) value = nullptr;
                    }
                    if (value && !value->Is<TConstExpr>()) {
                        value = TProgramExpr::OptimizeToTypedExpr(value, CurrentProg, CompilerExecution.get(),
                                                                  valuePos);
                    }
                    if (auto* constant = As<TConstExpr>(value.get())) {
                        if (kind == pkValue) def = constant->Data;
                    } else if (value) {
                        Msgs->AddError(valuePos, u"Constant expression expected");
                    }
                } else {
                    Msgs->AddError(valuePos, u"Constant expression expected");
                }
                // Set even if the value was rejected. In (a: Integer = 1; b: Integer) the missing
                // default of b is reported, and b is added without one.
                hadDefault = true;
                // The list keeps its shape even when the value was dropped.
                if (!def && kind == pkValue) def = TData(static_cast<size_t>(typ ? typ->Size : 1));
            } else if (hadDefault) {
                Msgs->AddError(TokenPos(), u"Default value required");
            }
            // The names of a group share type and default: a, b: Integer = 5 creates two
            // parameters that both default to 5.
            for (const TParamName& n : names)
                addParameter(n.Name, n.Pos, typ, kind, def ? &*def : nullptr, &typePos);
        } else {
            // Names only: type and kind of the expected parameter there.
            if (!expected) Stop(TokenPos(), u"Colon \":\" expected");
            for (const TParamName& n : names) {
                // An untyped name beyond the expected parameters has nothing to take its type
                // from, so it stops with the same message as a missing colon.
                if (index >= expected->Count()) Stop(TokenPos(), u"Colon \":\" expected");
                TParamSymbol* p = expected->GetSymbol(index);
                addParameter(n.Name, n.Pos, p->Typ, KindOfParam(p), nullptr, nullptr);
                ++index;
            }
            // In a do-while loop, continue jumps to the condition, so the semicolon is still
            // tested. It skips the addition below because index was already advanced name by name.
            continue;
        }
        // In (a, b: Integer; c) the first group moves index to 2, so c takes its type from the
        // third expected parameter.
        index += int32_t(names.size());
    } while (Tokenizer->AcceptToken(ttSEMI));
    if (!Tokenizer->AcceptToken(ttBRIGHT)) Stop(TokenPos(), u"\")\" expected.");
}

// The opening bracket must already be consumed. Unlike the general list this one must not be empty
// and has neither lazy parameters nor defaults. Duplicates are looked up in params itself,
// reported, and added all the same.
void TzodCompiler::ReadIndexParameterList(TParamsSymbolTable* params) {
    if (Tokenizer->AcceptToken(ttARIGHT)) {
        Msgs->AddError(TokenPos(), u"Parameters expected");
        return;
    }
    do {
        TTokenType byRef = Tokenizer->AcceptAnyToken({ttVAR, ttCONST});
        TParamKind kind = byRef == ttVAR ? pkVar : byRef == ttCONST ? pkConst : pkValue;
        std::vector<TParamName> names = ReadParamNames(*this);
        if (!Tokenizer->AcceptToken(ttCOLON)) Stop(TokenPos(), u"Colon \":\" expected");
        TTypeSymbol* typ = ReadType({}, tcParameter);
        for (const TParamName& n : names) {
            if (params->FindLocal(n.Name)) Msgs->AddErrorFmt(n.Pos, u"Name \"%s\" already exists", {n.Name});
            params->AddSymbol(CreateParam(n.Name, typ, kind, nullptr));
        }
    } while (Tokenizer->AcceptToken(ttSEMI));
    if (!Tokenizer->AcceptToken(ttARIGHT)) Stop(TokenPos(), u"\"]\" expected");
}

// ---------------------------------------------------------------------------
// Calling conventions

void TzodCompiler::ReadCallingConvention(TFuncSymbol* func) {
    // This only looks at the token; it is consumed further down, together with its semicolon, once
    // it is known that a convention is present.
    TTokenType t = Tokenizer->CurrentIsAny({ttREGISTER, ttPASCAL, ttCDECL, ttSAFECALL, ttSTDCALL});
    if (func && func->IsExternal()) {
        // The host that implements the routine decides how it is called.
        ExternalCallingConventions[func] = t == ttNone ? ttREGISTER : t;
        if (t == ttNone) return;
        Tokenizer->DiscardToken();
        ReadSemiColon();
        return;
    }
    if (t == ttNone) return;
    Msgs->AddHintFmt(TokenPos(), u"Call convention \"%s\" is not supported and ignored", {TokenTypeDisplayName(t)},
                     hlStrict);
    Tokenizer->DiscardToken();
    ReadSemiColon();
}

// ---------------------------------------------------------------------------
// Enumerations

TEnumerationSymbol* TzodCompiler::ReadEnumeration(const UnicodeString& typeName, TEnumerationSymbolStyle style) {
    // Reads the elements up to the closing bracket; the opening one must already be consumed, and
    // at least one element is required. The returned pointer does not own the type, which is kept
    // alive by the reference given to OrphanExpression until a table takes it.
    auto enumeration = MakeRef<TEnumerationSymbol>(typeName, CurrentProg->TypInteger, style);
    TEnumerationSymbol* result = enumeration.get();
    // The table the type goes to holds its own reference.
    OrphanExpression(enumeration);
    // Flags start at 1 and double with each element, giving 1, 2, 4, 8. The other styles start at
    // 0 and count up by one from the previous element, so (A, B = 5, C) gives 0, 5 and 6.
    int64_t next = style == enumFlags ? 1 : 0;
    bool overflow = false;
    for (;;) {
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        UnicodeString name = Tokenizer->GetToken()->Text;
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        bool explicitValue = false;
        int64_t value = next;
        if (Tokenizer->AcceptToken(ttEQ)) {
            if (style == enumFlags) Msgs->AddError(TokenPos(), u"Flags enumerations cannot have user values");
            TScriptPos valuePos = TokenPos();
            RefPtr<TTypedExpr> expr = ReadExpr();
            // Folding lets an expression that is not constant as read, but can be computed now,
            // serve as a value.
            if (expr && !expr->IsConstant()) expr = Optimized(expr);
            if (!expr || !expr->IsConstant()) {
                Msgs->AddError(valuePos, u"Constant expression expected");
            } else if (!expr->Typ() || !CurrentProg->TypInteger->IsCompatible(expr->Typ())) {
                Msgs->AddError(valuePos, u"Integer expression expected");
            } else if (style != enumFlags) {
                value = expr->EvalAsInteger(CompilerExecution.get());
                explicitValue = true;
            }
        }
        bool duplicate = result->Elements->FindLocal(name) != nullptr;
        if (duplicate) Msgs->AddErrorFmt(pos, u"Name \"%s\" already exists", {name});
        else if (overflow && !explicitValue) Msgs->AddError(pos, u"Enumeration element overflow");

        auto element = MakeRef<TElementSymbol>(name, result, value, explicitValue);
        // The step is computed unsigned because signed overflow is undefined in C++. A wrapped
        // result comes out smaller than the value before it: flag 63 holds 2^62, doubling it turns
        // negative, and a 64th flag is reported.
        int64_t following = style == enumFlags ? int64_t(uint64_t(value) * 2u) : int64_t(uint64_t(value) + 1u);
        overflow = following < value;
        next = following;
        // Classic elements also go into the current table, so they can be used without the type
        // name. The other styles are reached through the enumeration. CheckName is left out for a
        // duplicate, which already has its error.
        if (style == enumClassic) {
            if (!duplicate) CheckName(name, pos);
            // The table and the enumeration each take over one reference: a copy is detached for
            // the table here, and the original is detached for AddElement below. The raw pointer
            // is saved before that, since detaching empties the RefPtr.
            CurrentProg->Table()->AddSymbol(RefPtr<TElementSymbol>(element).detach());
        }
        TElementSymbol* added = element.get();
        result->AddElement(element.detach());
        RecordSymbolUse(added, pos, suDeclaration);

        if (Tokenizer->AcceptToken(ttCOMMA)) continue;
        if (Tokenizer->AcceptToken(ttBRIGHT)) break;
        Stop(TokenPos(), u"\")\" expected.");
    }
    return result;
}

// ---------------------------------------------------------------------------
// Unit headers, uses clauses and the current unit

TScriptSourceType TzodCompiler::ReadUnitHeader() {
    // Reads the header up to and including the interface keyword if there is one. The result tells
    // a plain unit from a namespace unit, and the state left behind is the current unit and its
    // section.
    if (!Tokenizer->AcceptToken(ttUNIT)) Stop(TokenPos(), u"\"unit\" expected");
    TScriptSourceType kind = Tokenizer->AcceptToken(ttNAMESPACE) ? stUnitNamespace : stUnit;
    if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
    UnicodeString name = Tokenizer->GetToken()->Text;
    TScriptPos namePos = TokenPos();
    Tokenizer->DiscardToken();
    while (Tokenizer->AcceptToken(ttDOT)) {
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        name += u"." + Tokenizer->GetToken()->Text;
        Tokenizer->DiscardToken();
    }
    // A unit is created only if none is current. When CompileUnitSource has entered one, the
    // header adds nothing to Units or to the link order.
    if (!CurrentUnitSymbol) {
        auto unit = MakeRef<TSourceUnit>(name, &MainProg->UnitMains(), &MainProg->CellAllocator);
        Units.push_back(unit);
        CurrentSourceUnit = unit;
        CurrentUnitSymbol = unit->Symbol.get();
        UnitLinkOrder.push_back(CurrentUnitSymbol);
    }
    if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
        SourceContextMap->Current()->ParentSym = CurrentUnitSymbol;
    RecordSymbolUse(CurrentUnitSymbol, namePos, suDeclaration);
    TSourceFile* file = namePos.SourceFile;
    // The comparison ignores case, and the main module is exempt, so its file may have another
    // name than its unit.
    if (file && !namePos.IsMainModule() && !FastSameText(name, file->Name))
        Msgs->AddWarning(namePos, u"Unit name does not match file name");
    UnicodeString deprecated;
    // The deprecated mark may stand before or after the semicolon. If it comes first, its reader
    // is left to finish the header line; otherwise the semicolon is read here and the mark is
    // looked for once more.
    if (Tokenizer->CurrentIs(ttDEPRECATED)) deprecated = ReadDeprecatedMessage();
    else {
        ReadSemiColon();
        if (Tokenizer->CurrentIs(ttDEPRECATED)) deprecated = ReadDeprecatedMessage();
    }
    if (CurrentUnitSymbol) CurrentUnitSymbol->DeprecatedMessage = deprecated;
    if (Tokenizer->AcceptToken(ttINTERFACE)) {
        UnitSection = usInterface;
        if (HasOption(coContextMap) && SourceContextMap)
            SourceContextMap->OpenContext(TokenPos(), CurrentUnitSymbol, ttINTERFACE);
    } else {
        UnitSection = usNone;
    }
    // Called after UnitSection is set, so a handler sees the new section.
    NotifySectionChanged();
    return kind;
}

void TzodCompiler::NotifySectionChanged() {
    if (OnSectionChanged) OnSectionChanged(this);
}

// Moves the current unit into previous before replacing it, so the caller owns the old one and
// must hand it back to LeaveUnitContext. A null unit leaves no current unit symbol.
void TzodCompiler::EnterUnitContext(TSourceUnit* unit, RefPtr<TSourceUnit>& previous) {
    previous = std::move(CurrentSourceUnit);
    CurrentSourceUnit = RefPtr<TSourceUnit>::Share(unit);
    CurrentUnitSymbol = unit ? unit->Symbol.get() : nullptr;
}

// The unit symbol is derived from the restored unit instead of being saved separately, so the two
// cannot disagree.
void TzodCompiler::LeaveUnitContext(RefPtr<TSourceUnit> previous) {
    CurrentSourceUnit = std::move(previous);
    CurrentUnitSymbol = CurrentSourceUnit ? CurrentSourceUnit->Symbol.get() : nullptr;
}

// Compiles a unit's text, possibly while another unit is being read. The current unit, the symbol
// table, the list of units being loaded and the section are switched before ReadScript and
// restored after it.
void TzodCompiler::CompileUnitSource(TSourceUnit* unit, const UnicodeString& text) {
    TUnitMainSymbol* symbol = unit->Symbol.get();
    // The unit's declarations see the system and internal units.
    if (!symbol->InterfaceScope) {
        // Built once per unit. System and Internal are linked in if the program has them, and an
        // implementation scope gets the interface scope as a parent so that it sees the same
        // names.
        symbol->CreateInterfaceScope();
        for (const char16_t* name : {u"System", u"Internal"})
            if (TUnitMainSymbol* u = MainProg->UnitMains().Find(UnicodeString(name)))
                u->ReferenceInSymbolTable(symbol->InterfaceScope.get(), true);
        if (symbol->ImplementationScope) symbol->ImplementationScope->AddParent(symbol->InterfaceScope.get());
    }
    TSourceFile* source = MainProg->SourceList.Add(symbol->Name, text, stUnit);
    RefPtr<TSourceUnit> previous;
    EnterUnitContext(unit, previous);
    CurrentProg->EnterSubTable(symbol->DeclTable.get());
    UnitsBeingLoaded.push_back(symbol->Name);
    // Reading the unit's header overwrites UnitSection, so the section of the surrounding source
    // has to be kept here.
    TzodUnitSection savedSection = UnitSection;
    try {
        ReadScript(source, stUnit);
    } catch (...) {
        // A stopped compilation leaves ReadScript by an exception. The same steps as on the normal
        // path run here before it is passed on, otherwise the surrounding compilation would go on
        // with this unit's table and section. Both paths must be changed together.
        UnitSection = savedSection;
        UnitsBeingLoaded.pop_back();
        CurrentProg->LeaveSubTable();
        LeaveUnitContext(std::move(previous));
        throw;
    }
    UnitSection = savedSection;
    UnitsBeingLoaded.pop_back();
    CurrentProg->LeaveSubTable();
    LeaveUnitContext(std::move(previous));
}

// Reads the unit names after the uses keyword and makes their tables parents of the current table.
// Units that are linked already are reordered, the others are loaded.
void TzodCompiler::ReadUsesClause() {
    if (HasOption(coContextMap) && SourceContextMap) SourceContextMap->OpenContext(TokenPos(), nullptr, ttUSES);
    std::vector<UnicodeString> seen;
    do {
        if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
        UnicodeString name = Tokenizer->GetToken()->Text;
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        while (Tokenizer->AcceptToken(ttDOT)) {
            if (!Tokenizer->CurrentIsName()) Stop(TokenPos(), u"Name expected");
            name += u"." + Tokenizer->GetToken()->Text;
            Tokenizer->DiscardToken();
        }
        bool repeated = false;
        for (auto& s : seen) repeated = repeated || FastSameText(s, name);
        // A repeated name gives only a hint; it then runs through the steps below like the first
        // one.
        if (repeated) Msgs->AddHintFmt(pos, u"Unit \"%s\" redeclared", {name});
        seen.push_back(name);
        if (UnitSection == usImplementation && CurrentUnitSymbol && CurrentUnitSymbol->DeclTable &&
            As<TUnitSymbol>(CurrentUnitSymbol->DeclTable->FindLocal(name)))
            Msgs->AddHintFmt(pos, u"Unit \"%s\" already declared in interface section", {name});
        TSymbolTable* table = CurrentProg->Table();
        auto* existing = As<TUnitSymbol>(table->FindLocal(name));
        TUnitSymbol* unit = nullptr;
        // Each named unit is moved to this place, so the last one named ends up first: uses A, B
        // puts A at 0, then B at 0 and A at 1. In the implementation section the parent at 0 keeps
        // its place and the units go in from 1.
        int32_t front = UnitSection == usImplementation ? 1 : 0;
        // A unit counts as present only if its table is already a parent of the current one. A
        // symbol without that link goes through LoadUnit again.
        if (existing && existing->Main() && table->IndexOfParent(existing->Main()->DeclTable.get()) >= 0) {
            // The source now names the unit itself, so it no longer counts as added by the
            // compiler.
            existing->CompilerAdded = false;
            int32_t at = table->IndexOfParent(existing->Main()->DeclTable.get());
            if (at > front) table->MoveParent(at, front);
            unit = existing;
        } else {
            unit = LoadUnit(name, pos);
            if (unit && unit->Main()) {
                unit->CompilerAdded = false;
                WarnDeprecated(pos, unit->Main());
                // IndexOfParent is negative for a table that is no parent. The comparison with
                // front covers that case as well as tables already far enough ahead, so neither is
                // moved.
                int32_t at = table->IndexOfParent(unit->Main()->DeclTable.get());
                if (at > front) table->MoveParent(at, front);
            }
        }
        if (unit) {
            RecordSymbolUseReference(unit, pos, false);
            // A unit that could not be loaded is no dependency.
            if (CurrentSourceUnit && CurrentSourceUnit->Dependencies.IndexOf(name) < 0)
                CurrentSourceUnit->Dependencies.Add(name);
        }
    } while (Tokenizer->AcceptToken(ttCOMMA));
    if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
        SourceContextMap->CloseContext(TokenPos(), ttUSES);
    ReadSemiColon();
}

} // namespace zod
