/*
 * Turns the symbol tables and symbol dictionary of a compiled program into plain scan objects, and
 * answers editor queries from the same data. ScanUnitTypes walks the declaration table of one
 * unit, makes an entry per structured type and fills it through ScanMethod and the small text and
 * position helpers. The suggestion query turns a unit name and caret into a script position, while
 * the parameter query looks up the symbol under the caret and gathers its overloads. Scan entries
 * hold copied text and numbers rather than symbol pointers, and a position that was not found
 * stays at -1.
 */
#include "Orvel.IDE.UnitScanner.h"

#include <algorithm>

#include "zodStringFunctions.h"
#include "zodUtils.h"

namespace orvel {

using namespace zod;

// The numbers are the ones GetSymbolScope returns; anything above 3 reads as unknown.
std::string TIDEScanObj::GetVisibilityText() const {
    switch (Visibility) {
    case 0: return "private";
    case 1: return "protected";
    case 2: return "public";
    case 3: return "published";
    default: return "unknown";
    }
}

// The closing semicolon is part of the contract, because the function variant strips exactly one
// character from this text.
std::string TIDEScanMethod::DeclarationText() const { return OwnerName + "." + Name + ParameterText + ";"; }

// The qualified call bypasses virtual dispatch; a plain DeclarationText() here would call itself
// without end.
std::string TIDEScanProcedure::DeclarationText() const { return "procedure " + TIDEScanMethod::DeclarationText(); }

std::string TIDEScanFunction::DeclarationText() const {
    std::string text = TIDEScanMethod::DeclarationText();
    // Drops the base text's semicolon so the result type can follow: TFoo.GetValue; with result
    // Integer becomes function TFoo.GetValue:Integer;
    text.pop_back();
    return "function " + text + ":" + ResultType + ";";
}

// A null symbol is ignored. Names keep the order of the calls, and duplicates are kept too.
void TUsesList::Add(TSymbol* sym) {
    if (sym) names_.push_back(sym->Name.toUtf8());
}

namespace {

// An untyped symbol shows its own qualified name instead of a type. The symbol itself must not be
// null.
std::string TypeNameOrQualified(const TSymbol* sym) {
    return sym->Typ ? sym->Typ->Name.toUtf8() : sym->QualifiedName().toUtf8();
}

// A missing accessor gives an empty text, which is how a read-only property shows that it has no
// setter.
std::string AccessorText(const TSymbol* accessor, bool isRead) {
    if (!accessor) return {};
    std::string text = accessor->Name.toUtf8();
    // A getter is any function symbol, a setter only a method.
    if (isRead ? accessor->IsFuncSymbol() : accessor->Is<TMethodSymbol>()) text += "()";
    return text;
}

// Without a recorded position the target keeps its old value, which is -1/-1 for a fresh scan
// object.
void SetPos(TIDEPosition& target, const TSymbolPosition* pos) {
    if (!pos) return;
    target.Column = pos->ScriptPos.Col;
    target.Line = pos->ScriptPos.Line;
}

// Both outputs are set to -1 before any check, so each early return leaves them at -1. Callers may
// therefore ignore the result and still store a consistent position.
bool GetUsagePos(const TSymbol* symbol, IzodProgram* program, TSymbolUsage usage, int32_t& column, int32_t& line) {
    column = -1;
    line = -1;
    if (!program || !symbol) return false;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    if (!dict) return false;
    TSymbolPositionList* list = dict->FindSymbolPosList(symbol);
    if (!list) return false;
    TSymbolPosition* pos = list->FindUsage(usage);
    if (!pos) return false;
    column = pos->ScriptPos.Col;
    line = pos->ScriptPos.Line;
    return true;
}

// Returns null for a method kind outside the four handled here and for a blank name; the caller
// must check before storing the entry.
std::unique_ptr<TIDEScanMethod> ScanMethod(TMethodSymbol* m, TStructuredTypeSymbol* owner, TzodSymbolDictionary* dict) {
    std::unique_ptr<TIDEScanMethod> entry;
    switch (m->Kind) {
    case fkFunction: entry = std::make_unique<TIDEScanFunction>(); break;
    case fkConstructor:
        // A constructor that has a result symbol is modelled as a function, one without as a
        // procedure.
        if (m->Result) entry = std::make_unique<TIDEScanFunction>();
        else entry = std::make_unique<TIDEScanProcedure>();
        break;
    case fkProcedure:
    case fkDestructor: entry = std::make_unique<TIDEScanProcedure>(); break;
    default: return nullptr;
    }
    // With no dictionary the list is null and both positions stay at -1, but the method is still
    // scanned.
    if (TSymbolPositionList* list = dict ? dict->FindSymbolPosList(m) : nullptr) {
        SetPos(entry->DeclarationPos, list->FindUsage(suDeclaration));
        SetPos(entry->ImplementationPos, list->FindUsage(suImplementation));
    }
    entry->OwnerName = owner->Name.toUtf8();
    entry->Name = m->Name.toUtf8();
    entry->Attributes = GetSymbolAttributes(m);
    entry->Visibility = GetSymbolScope(m);
    entry->ParameterText = m->ParamsDescription().toUtf8();
    // The name is trimmed first, so one made only of spaces also discards the entry built so far.
    if (StrLib::Trim(m->Name).empty()) return nullptr;
    // The cast holds because the switch above creates a TIDEScanFunction for fkFunction in every
    // case.
    if (m->Kind == fkFunction) static_cast<TIDEScanFunction*>(entry.get())->ResultType = GetFunctionDataType(m);
    return entry;
}

} // namespace

// Throws for null and for a symbol that is not a method, so callers must check the kind first. The
// bits add up: a method both virtual and abstract gives 1 | 2 = 3.
uint8_t GetSymbolAttributes(const TSymbol* method) {
    if (!method) throw Exception(u"GetSymbolAttributes() failed: param was nil error");
    auto* m = As<TMethodSymbol>(method);
    if (!m) throw Exception(u"GetSymbolAttributes() failed: Expected method symbol error");
    uint8_t r = 0;
    if (m->Has(maVirtual)) r |= saVirtual;
    if (m->Has(maAbstract)) r |= saAbstract;
    if (m->Has(maFinal)) r |= saFinal;
    if (m->IsClassMethod()) r |= saClassMethod;
    return r;
}

// Tests run from the highest level down and the first that passes wins. Reversing them would give
// a symbol that passes several tests the lowest number instead of the highest.
uint8_t GetSymbolScope(const TSymbol* symbol) {
    if (!symbol) throw Exception(u"GetSymbolScope() failed: param was nil error");
    if (symbol->IsVisibleFor(cvPublished)) return 3;
    if (symbol->IsVisibleFor(cvPublic)) return 2;
    if (symbol->IsVisibleFor(cvProtected)) return 1;
    return 0;
}

// Null throws, whereas a symbol that is no function or has no result gives an empty text. A result
// without a type falls back to the result symbol's own name.
std::string GetFunctionDataType(const TSymbol* method) {
    if (!method) throw Exception(u"GetFunctionDataType() failed: param was nil error");
    TFuncSymbol* f = method->AsFuncSymbol();
    if (!f || !f->Result) return {};
    return f->Result->Typ ? f->Result->Typ->Name.toUtf8() : f->Result->Name.toUtf8();
}

bool GetDeclarationPos(const TSymbol* symbol, IzodProgram* program, int32_t& column, int32_t& line) {
    return GetUsagePos(symbol, program, suDeclaration, column, line);
}

bool GetImplementationPos(const TSymbol* symbol, IzodProgram* program, int32_t& column, int32_t& line) {
    return GetUsagePos(symbol, program, suImplementation, column, line);
}

// Appends to types without clearing it. False means that the program, its table or the unit is
// absent; a unit without a declaration table is a success that adds nothing.
bool ScanUnitTypes(IzodProgram* program, const std::string& unitName, TIDEScanStructuredTypes& types) {
    if (!program || !program->Table()) return false;
    auto* unit = As<TUnitSymbol>(program->Table()->FindSymbol(UnicodeString::fromUtf8(unitName), cvMagic));
    if (!unit) return false;
    TUnitMainSymbol* main = unit->Main();
    if (!main || !main->DeclTable) return true;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    TSymbolTable* table = main->DeclTable.get();
    // A linked table is replaced by the shared table behind it, so the loop below counts and
    // indexes the shared one.
    if (auto* linked = As<TLinkedSymbolTable>(table)) table = linked->SharedTableObject;
    for (int32_t i = 0; i < table->Count(); ++i) {
        auto* t = As<TStructuredTypeSymbol>(table->GetSymbol(i));
        if (!t) continue;
        std::unique_ptr<TIDEScanStructuredType> entry;
        // A structured type that matches none of the three tests still gets an entry, of the base
        // class and with kind skStructuredType.
        if (t->Is<TClassSymbol>()) entry = std::make_unique<TIDEScanClass>();
        else if (t->Is<TRecordSymbol>()) entry = std::make_unique<TIDEScanRecord>();
        else if (t->Is<TInterfaceSymbol>()) entry = std::make_unique<TIDEScanInterface>();
        else entry = std::make_unique<TIDEScanStructuredType>();
        entry->Name = t->Name.toUtf8();
        entry->OwnerName = unit->Name.toUtf8();
        if (t->Parent) entry->AncestorName = t->Parent->Name.toUtf8();
        // The results can be ignored, since a failed lookup writes the same -1 that the entry
        // started with.
        GetDeclarationPos(t, program, entry->DeclarationPos.Column, entry->DeclarationPos.Line);
        GetImplementationPos(t, program, entry->ImplementationPos.Column, entry->ImplementationPos.Line);
        if (t->Members) {
            for (int32_t j = 0; j < t->Members->Count(); ++j) {
                TSymbol* member = t->Members->GetSymbol(j);
                // Members that are neither methods, fields nor properties fall through this chain
                // and add nothing.
                if (auto* m = As<TMethodSymbol>(member)) {
                    if (auto scanned = ScanMethod(m, t, dict)) entry->Methods.push_back(std::move(scanned));
                } else if (auto* f = As<TFieldSymbol>(member)) {
                    auto field = std::make_unique<TIDEScanVariable>();
                    field->Name = f->Name.toUtf8();
                    field->OwnerName = t->Name.toUtf8();
                    // A field has no separate implementation, so its declaration position is
                    // stored in both places.
                    TSymbolPosition* decl = dict ? dict->FindSymbolUsage(f, suDeclaration) : nullptr;
                    SetPos(field->DeclarationPos, decl);
                    SetPos(field->ImplementationPos, decl);
                    field->DataType = TypeNameOrQualified(f);
                    field->Visibility = GetSymbolScope(f);
                    entry->Fields.push_back(std::move(field));
                } else if (auto* p = As<TPropertySymbol>(member)) {
                    auto prop = std::make_unique<TIDEScanProperty>();
                    prop->Name = p->Name.toUtf8();
                    prop->OwnerName = t->Name.toUtf8();
                    prop->Visibility = GetSymbolScope(p);
                    prop->DataType = TypeNameOrQualified(p);
                    prop->ReadAccessor = AccessorText(p->ReadSym, true);
                    prop->WriteAccessor = AccessorText(p->WriteSym, false);
                    entry->Properties.push_back(std::move(prop));
                }
            }
        }
        types.push_back(std::move(entry));
    }
    return true;
}

// The old suggestions are released first, so a failed call leaves the reference empty rather than
// holding results for an earlier caret.
bool GetCodeSuggestions(IzodProgram* program, const std::string& unitName, int32_t column, int32_t line,
                        RefPtr<IzodSuggestions>& suggestions) {
    suggestions.reset();
    if (!program) return false;
    TScriptSourceItem* item = program->GetSourceList().FindScriptSourceItem(UnicodeString::fromUtf8(unitName));
    if (!item) return false;
    // Create takes the line before the column, the reverse of this function's own parameters. Both
    // are int32_t, so a swap would compile unnoticed.
    TScriptPos pos = TScriptPos::Create(item->SourceFile.get(), line, column);
    suggestions = MakeRef<TzodSuggestions>(program, pos, 0, nullptr);
    return static_cast<bool>(suggestions);
}

namespace {

// Adds one routine's hint line if it can take an argument at the zero-based index. Descriptions a:
// Integer and b: Integer give "a: Integer;","b: Integer;" for index 0 or 1 and nothing for index
// 2. A routine without parameters adds an empty text, and only while the index is not above 0.
void AddParameterLine(const TFuncSymbol* f, int32_t index, std::vector<std::string>& items) {
    std::string text;
    int32_t n = f->ParamCount();
    if (n > 0) {
        if (index >= n) return;
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0) text += ",";
            text += "\"" + f->GetParam(i)->GetDescription().toUtf8() + ";\"";
        }
    } else if (index > 0) {
        return;
    }
    // Equal lines are kept once, so these calls add at most one empty entry. The final step of
    // GetParameterProposals, which replaces a single one, relies on that.
    if (std::find(items.begin(), items.end(), text) == items.end()) items.push_back(text);
}

} // namespace

// Appends to items, which must not be null; the list is not cleared. Without a program, a
// dictionary or a routine under the caret no line is added.
void GetParameterProposals(IzodProgram* program, const std::string& fileName, int32_t column, int32_t line,
                           std::vector<std::string>* items, int32_t parameterIndex) {
    ZOD_ASSERT(items != nullptr);
    if (!program) return;
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    if (!dict) return;
    TSymbol* sym = dict->FindSymbolAtPosition(column, line, UnicodeString::fromUtf8(fileName));
    if (auto* m = As<TSourceMethodSymbol>(sym)) {
        TFuncSymbolList found;
        TMethodSymbol* reference = m;
        // Climbs from the method's own type to its ancestors. With one Walk overload of one, two
        // and three parameters on three levels, index 0 lists all three and index 2 only the last.
        for (TCompositeTypeSymbol* type = m->StructSymbol; type;) {
            if (type->Members) {
                for (TSymbol* member : *type->Members) {
                    auto* candidate = As<TMethodSymbol>(member);
                    if (!candidate || !FastSameText(candidate->Name, m->Name)) continue;
                    // The climb goes from derived to base, so methods of a derived type are
                    // already in found when an ancestor's method is checked against it.
                    if (found.ContainsChildMethodOf(candidate)) continue;
                    found.push_back(candidate);
                    reference = candidate;
                }
            }
            // The reference is the last candidate accepted, or the caret's method if there is none
            // yet. Once it is not an overload, same-named methods further up are left out.
            if (!reference->IsOverloaded()) break;
            type = type->Parent;
        }
        for (TFuncSymbol* f : found) AddParameterLine(f, parameterIndex, *items);
    } else if (TFuncSymbol* f = TSymbol::SafeAsFuncSymbol(sym); f && sym->Is<TFuncSymbol>()) {
        AddParameterLine(f, parameterIndex, *items);
        if (f->IsOverloaded()) {
            for (int32_t i = 0; i < dict->Count(); ++i) {
                TSymbol* other = dict->Items(i)->Symbol();
                // Requiring the same class as f is also what makes the static_cast below valid.
                if (!other || other == f || other->ClassType() != f->ClassType()) continue;
                if (!FastSameText(other->Name, f->Name)) continue;
                AddParameterLine(static_cast<TFuncSymbol*>(other), parameterIndex, *items);
            }
        }
    }
    // An empty entry stands for a call without arguments. It is swapped for a readable text and
    // moved to the front, ahead of the overloads that take parameters.
    auto empty = std::find(items->begin(), items->end(), std::string());
    if (empty != items->end()) {
        items->erase(empty);
        items->insert(items->begin(), "\"<no parameters required>\"");
    }
}

} // namespace orvel
