// Navigation and hover queries over the source context map and the symbol
// dictionary. A program compiled without either answers "not found".
#include "Orvel.IDE.UnitScanner.h"

#include "zodUtils.h"

namespace orvel {

using namespace zod;

namespace {

bool IsRoutineToken(TTokenType t) noexcept {
    return t == ttFUNCTION || t == ttPROCEDURE || t == ttCONSTRUCTOR || t == ttDESTRUCTOR;
}

// The accessor at lets the same search run over the map's top level or a context's children. The
// first match in list order wins; null means no context holds the position.
template <class F> TzodSourceContext* FirstContaining(F&& at, int32_t count, int32_t column, int32_t line,
                                                     const UnicodeString& file) {
    for (int32_t i = 0; i < count; ++i)
        if (TzodSourceContext* c = at(i); c->IsPositionInContext(column, line, file)) return c;
    return nullptr;
}

// The caret goes to the first line of the body, indented: the line after
// the start of the routine's begin block. The compiler opens that block
// directly inside the routine's context (local declarations have none);
// without one, the last sub-context of the routine's first sub-context.
void PlaceCaretInBody(TzodSourceContextMap* map, const UnicodeString& file, int32_t& column, int32_t& line) {
    // On entry column and line hold the routine's own position. The early returns leave them
    // there, so the caller ends up at the routine itself when no body is found.
    TzodSourceContext* c = map->FindContextAt(column, line, file);
    if (!c || c->Count() == 0) return;
    TzodSourceContext* body = c->FindContextByToken(ttBEGIN);
    if (!body) {
        TzodSourceContext* first = c->SubContexts(0);
        if (first->Count() == 0) return;
        body = first->SubContexts(first->Count() - 1);
    }
    column = 3;
    line = body->StartPos.Line + 1;
}

UnicodeString SourceName(const TScriptPos& pos) { return pos.SourceFile ? pos.SourceFile->Name : UnicodeString(); }

} // namespace

// Walks down the contexts around the caret, one level per pass, until one belongs to a routine or
// a structured type with a known source position. On success column and line are replaced; on
// failure they keep the caret.
bool FindImplementationAtCaret(IzodProgram* program, const std::string& fileName, int32_t& column, int32_t& line) {
    if (!program) return false;
    TzodSourceContextMap* map = program->SourceContextMap();
    if (!map) return false;
    UnicodeString file = UnicodeString::fromUtf8(fileName);
    // The current list: the top level, then an entered context's children.
    TzodSourceContext* parent = nullptr;
    for (;;) {
        int32_t count = parent ? parent->Count() : map->Count();
        auto at = [&](int32_t i) { return parent ? parent->SubContexts(i) : map->Items(i); };
        TzodSourceContext* entered = nullptr;
        // Siblings are tested in order and the loop stops at the one that holds the caret. The
        // implementation section is therefore reached only if no earlier sibling, such as the
        // interface section, contains the caret.
        for (int32_t i = 0; i < count && !entered; ++i) {
            TzodSourceContext* c = at(i);
            // In an implementation section the command goes back to the declaration.
            if (c->Token == ttIMPLEMENTATION) return FindRoutineDeclarationAtCaret(program, fileName, column, line);
            if (c->IsPositionInContext(column, line, file)) entered = c;
        }
        if (!entered) return false;
        TSymbol* s = entered->ParentSym;
        TScriptPos target;
        bool found = false;
        if (auto* st = As<TStructuredTypeSymbol>(s)) {
            if (st->Members)
                for (int32_t i = 0; i < st->Members->Count() && !found; ++i) {
                    auto* m = As<TSourceMethodSymbol>(st->Members->GetSymbol(i));
                    // Within a type only the line is compared, so the caret may stand anywhere on
                    // the method's line; of several methods declared on one line the first is
                    // taken.
                    if (m && m->DeclarationPosition.Line == line) {
                        target = m->GetSourcePosition();
                        found = true;
                    }
                }
        } else if (TFuncSymbol* f = TSymbol::SafeAsFuncSymbol(s); f && s->Is<TFuncSymbol>()) {
            target = f->GetSourcePosition();
            found = true;
        }
        // A zero line or column means no usable position. The walk then goes on into the children
        // instead of giving up.
        if (found && target.Line != 0 && target.Col != 0) {
            line = target.Line;
            column = target.Col;
            PlaceCaretInBody(map, target.SourceFile ? target.SourceFile->Name : file, column, line);
            return true;
        }
        if (entered->Count() == 0) return false;
        parent = entered;
    }
}

// Descends to the outermost routine around the caret and reports where it is declared. A caret
// inside a nested local routine thus leads to the declaration of the enclosing one.
bool FindRoutineDeclarationAtCaret(IzodProgram* program, const std::string& fileName, int32_t& column,
                                   int32_t& line) {
    if (!program) return false;
    TzodSourceContextMap* map = program->SourceContextMap();
    if (!map) return false;
    UnicodeString file = UnicodeString::fromUtf8(fileName);
    TzodSourceContext* entered =
        FirstContaining([&](int32_t i) { return map->Items(i); }, map->Count(), column, line, file);
    if (!entered) return false;
    // Stops at the first routine or at a context without children, whichever comes first. If
    // children exist but none holds the caret, the search fails with column and line untouched.
    while (!IsRoutineToken(entered->Token) && entered->Count() > 0) {
        TzodSourceContext* next = FirstContaining([&](int32_t i) { return entered->SubContexts(i); },
                                                  entered->Count(), column, line, file);
        if (!next) return false;
        entered = next;
    }
    // The start of the context is the fallback result; the symbol's declaration from the
    // dictionary replaces it where one is recorded.
    line = entered->StartPos.Line;
    column = entered->StartPos.Col;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    if (dict && entered->ParentSym)
        if (TSymbolPositionList* list = dict->FindSymbolPosList(entered->ParentSym))
            if (TSymbolPosition* decl = list->FindUsage(suDeclaration)) {
                line = decl->ScriptPos.Line;
                column = decl->ScriptPos.Col;
            }
    return true;
}

// Replaces pos by the place to jump to. For routines the source position is tried first;
// everything else, and routines whose source position names no file, goes to the declaration in
// the symbol dictionary. On failure pos is unchanged.
bool FindDeclarationAtPos(IzodProgram* program, TScriptPos& pos) {
    if (!program) return false;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    if (!dict) return false;
    TSymbol* s = dict->FindSymbolAtPosition(pos.Col, pos.Line, SourceName(pos));
    if (!s) return false;
    if (TFuncSymbol* f = s->AsFuncSymbol(); f && s->Is<TFuncSymbol>()) {
        TScriptPos taken;
        TzodSourceContextMap* map = program->SourceContextMap();
        TzodSourceContext* context = map ? map->FindContextAtPos(pos) : nullptr;
        // Inside a class context the routine's own position is taken, even for an override.
        // Elsewhere a virtual method with a parent method leads to that parent instead.
        if (context && context->HasParentSymbolOfClass(TClassSymbol::StaticClass(), true)) {
            taken = f->GetSourcePosition();
        } else if (auto* m = As<TSourceMethodSymbol>(s)) {
            auto* parent = As<TSourceMethodSymbol>(m->ParentMeth);
            taken = m->Has(maVirtual) && parent ? parent->GetSourcePosition() : m->GetSourcePosition();
        } else {
            taken = f->GetSourcePosition();
        }
        if (taken.SourceFile) {
            pos = taken;
            return true;
        }
    }
    TSymbolPositionList* list = dict->FindSymbolPosList(s);
    TSymbolPosition* decl = list ? list->FindUsage(suDeclaration) : nullptr;
    if (!decl) return false;
    // A unit's declaration lies in the file named like the unit.
    pos = decl->ScriptPos;
    return true;
}

void GetSymbolHintText(IzodProgram* program, const std::string& fileName, int32_t column, int32_t line,
                       int32_t width, std::string& text) {
    text.clear();
    if (!program) return;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    if (!dict) return;
    UnicodeString file = UnicodeString::fromUtf8(fileName);
    TSymbol* s = nullptr;
    // Tries each column of the range and takes the first symbol found, then the column just before
    // it. With column 10 and width 3 the order is 10, 11, 12, 9.
    for (int32_t c = column; c < column + width && !s; ++c) s = dict->FindSymbolAtPosition(c, line, file);
    if (!s) s = dict->FindSymbolAtPosition(column - 1, line, file);
    if (!s) return;
    if (s->Is<TUnitSymbol>() || s->Is<TUnitMainSymbol>()) {
        text = "Unit " + s->Name.toUtf8();
    } else if (auto* cls = As<TClassSymbol>(s)) {
        if (cls->UnitSymbol) text = cls->UnitSymbol->Name.toUtf8() + ".";
        text += cls->Name.toUtf8();
        if (TClassSymbol* parent = cls->ParentClass()) text += " Inherits from " + parent->Name.toUtf8();
    } else if (auto* m = As<TSourceMethodSymbol>(s)) {
        // The hint of a virtual method names the class of its parent method. This goes up one step
        // only, not to the root of the chain.
        if (auto* parent = As<TSourceMethodSymbol>(m->ParentMeth); parent && m->Has(maVirtual)) m = parent;
        if (m->StructSymbol) text = m->StructSymbol->Name.toUtf8();
        text += "." + m->Name.toUtf8();
        if (m->Params) {
            std::string params;
            for (int32_t i = 0; i < m->Params->Count(); ++i) {
                if (i > 0) params += "; ";
                params += m->Params->GetSymbol(i)->GetDescription().toUtf8();
            }
            text += "(" + params + ")";
        }
    } else {
        text = s->ClassName();
    }
}

// Finds the uses clause of a unit, or of the main module when unit is null. The four positions are
// -1 whenever the result is false.
bool GetUsesClause(IzodProgram* program, TUnitMainSymbol* unit, int32_t& startColumn, int32_t& startLine,
                   int32_t& endColumn, int32_t& endLine, std::vector<std::string>* names) {
    startColumn = startLine = endColumn = endLine = -1;
    if (!program) return false;
    TzodSourceContextMap* map = program->SourceContextMap();
    if (!map) return false;
    TzodSourceContext* unitContext =
        unit ? map->FindContextBySymbol(unit) : map->FindContextAt(1, 1, UnicodeString(cMainModuleName));
    if (!unitContext) return false;
    TzodSourceContext* uses = nullptr;
    // A context without children can itself be the uses clause. Otherwise the first clause found
    // in child order wins, be it a child or something below one.
    if (unitContext->Count() == 0) {
        if (unitContext->Token == ttUSES) uses = unitContext;
    } else {
        for (int32_t i = 0; i < unitContext->Count() && !uses; ++i) {
            TzodSourceContext* c = unitContext->SubContexts(i);
            if (c->Token == ttUSES) uses = c;
            else uses = c->FindContextByToken(ttUSES);
        }
    }
    if (!uses) return false;
    // names is optional. Without a symbol dictionary it is left as passed in, yet the clause's
    // position is still reported as success.
    if (names) {
        TzodSymbolDictionary* dict = program->SymbolDictionary();
        TScriptPos endPos = uses->EndPos;
        // A context still open at the end of the text has no end file.
        if (!endPos.SourceFile) endPos.SourceFile = uses->StartPos.SourceFile;
        if (dict) {
            TUsesList list(*names);
            dict->EnumerateInRange(uses->StartPos, endPos, [&](TSymbol* s) { list.Add(s); });
        }
    }
    startColumn = uses->StartPos.Col;
    startLine = uses->StartPos.Line;
    endColumn = uses->EndPos.Col;
    endLine = uses->EndPos.Line;
    return true;
}

bool GetUnitUses(TUnitSymbol* unit, IzodProgram* program, std::unique_ptr<std::vector<std::string>>& names) {
    names = std::make_unique<std::vector<std::string>>();
    int32_t sc, sl, ec, el;
    bool ok = unit && GetUsesClause(program, unit->Main(), sc, sl, ec, el, names.get());
    if (!ok) names.reset();
    return ok;
}

bool GetUsesClauseStart(TUnitSymbol* unit, IzodProgram* program, int32_t& column, int32_t& line) {
    int32_t ec, el;
    // Needed for a null unit, where GetUsesClause is not called and could not set the -1 values
    // itself.
    column = line = -1;
    return unit && GetUsesClause(program, unit->Main(), column, line, ec, el, nullptr);
}

// The positions are those recorded for the unit's main symbol, not for the unit symbol found by
// name. An empty list is turned into null, so a non-null result has at least one entry.
TSymbolPositionList* GetUnitPositions(IzodProgram* program, const std::string& unitName) {
    if (!program || !program->Table() || !program->SymbolDictionary()) return nullptr;
    auto* unit = As<TUnitSymbol>(
        program->Table()->FindSymbol(UnicodeString::fromUtf8(unitName), cvMagic, TUnitSymbol::StaticClass()));
    if (!unit || !unit->Main()) return nullptr;
    TSymbolPositionList* list = program->SymbolDictionary()->FindSymbolPosList(unit->Main());
    return list && list->Count() > 0 ? list : nullptr;
}

namespace {

bool ScanForImplementationEnd(TzodSourceContext* c, const UnicodeString& file, int32_t& column, int32_t& line) {
    if (!FastSameText(SourceName(c->StartPos), file) || c->Token == ttINTERFACE) return false;
    if (c->Token == ttIMPLEMENTATION) {
        column = c->EndPos.Col;
        line = c->EndPos.Line;
        return true;
    }
    for (int32_t i = 0; i < c->Count(); ++i)
        if (ScanForImplementationEnd(c->SubContexts(i), file, column, line)) return true;
    return false;
}

// Only unit and interface contexts are opened. A type declared in an implementation section is
// thus not found, while a context at the top level can match directly.
TzodSourceContext* ScanForTypeContext(TzodSourceContext* c, const UnicodeString& file, const TSymbol* type) {
    if (!FastSameText(SourceName(c->StartPos), file)) return nullptr;
    if (c->ParentSym == type) return c;
    if (c->Token == ttUNIT || c->Token == ttINTERFACE)
        for (int32_t i = 0; i < c->Count(); ++i)
            if (TzodSourceContext* found = ScanForTypeContext(c->SubContexts(i), file, type)) return found;
    return nullptr;
}

} // namespace

bool FindImplementationEnd(IzodProgram* program, const std::string& fileName, int32_t& column, int32_t& line) {
    if (!program || !program->SourceContextMap()) return false;
    TzodSourceContextMap* map = program->SourceContextMap();
    UnicodeString file = UnicodeString::fromUtf8(fileName);
    for (int32_t i = 0; i < map->Count(); ++i)
        if (ScanForImplementationEnd(map->Items(i), file, column, line)) return true;
    return false;
}

void FindTypeDeclarationContext(IzodProgram* program, TStructuredTypeSymbol* type, TzodSourceContext*& context) {
    context = nullptr;
    if (!program || !type || !program->SourceContextMap()) return;
    TzodSourceContextMap* map = program->SourceContextMap();
    // Contexts are matched by source file name, which is taken to equal the unit's name; a type
    // without a unit is looked for in the main module.
    UnicodeString file = type->UnitSymbol ? type->UnitSymbol->Name : UnicodeString(cMainModuleName);
    for (int32_t i = 0; i < map->Count() && !context; ++i) context = ScanForTypeContext(map->Items(i), file, type);
}

// Any recorded position in the file counts, a mere use as well as a declaration. Name and file are
// compared with the plain equality operator, not FastSameText, and the first fitting symbol in
// dictionary order is returned.
TSymbol* FindSymbolInSource(IzodProgram* program, const std::string& fileName, const std::string& symbolName) {
    if (!program || !program->SymbolDictionary()) return nullptr;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    UnicodeString file = UnicodeString::fromUtf8(fileName);
    UnicodeString name = UnicodeString::fromUtf8(symbolName);
    for (int32_t i = 0; i < dict->Count(); ++i) {
        TSymbolPositionList* list = dict->Items(i);
        TSymbol* s = list->Symbol();
        if (!s || s->Name != name) continue;
        for (int32_t j = 0; j < list->Count(); ++j) {
            TSourceFile* sf = list->Items(j)->ScriptPos.SourceFile;
            if (sf && sf->Name == file) return s;
        }
    }
    return nullptr;
}

} // namespace orvel
