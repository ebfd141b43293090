/*
 * Builds the completion list for a caret, wholly within the constructor. AnalyzeCaret works out
 * the context, the typed prefix, the symbol before a dot and the token before that; the batch
 * methods then gather candidates from members, scopes, units and keywords. Each batch passes
 * through AddBatch, which filters, drops repeats, sorts and appends to list_, so the order of the
 * calls decides the order of the groups and which of two equal names survives. AddContextBatch has
 * to run first, as it sets the class filter and may discard the previous symbol.
 */
#include "zodSuggestions.h"

#include <algorithm>

#include "zodUnitSymbols.h"
#include "zodStringFunctions.h"
#include "zodUtils.h"

namespace orvel {

using namespace zod;

namespace {

// Letters, digits, the underscore and everything above 126.
bool IsIdentChar(char16_t c) noexcept {
    // The underscore, 95, passes because it lies between the tests for 91 to 94 and for 96.
    if (c <= 47) return false;
    if (c >= 58 && c <= 64) return false;
    if (c >= 91 && c <= 94) return false;
    if (c == 96) return false;
    if (c >= 123 && c <= 126) return false;
    return true;
}

bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// 1-based column: clamped to the line length + 1, then moved left while the
// character before it belongs to an identifier.
int32_t MoveToTokenStart(const UnicodeString& line, int32_t col) noexcept {
    // In "foo.Ba" column 7 lies behind the last letter: the loop steps over a and B and stops at
    // 5, where the character before is the dot. The clamp makes any column usable, also on an
    // empty line, which gives 1.
    col = std::clamp(col, 1, line.length() + 1);
    while (col > 1 && IsIdentChar(line[col - 2])) --col;
    return col;
}

// Cuts at line feeds and removes a carriage return before them. A final line feed opens no extra
// line: "a\r\nb\n" gives "a" and "b". An empty text still gives one empty line.
std::vector<UnicodeString> SplitLines(const UnicodeString& text) {
    std::vector<UnicodeString> lines;
    std::u16string_view v = text.view();
    size_t start = 0;
    while (start <= v.size()) {
        size_t lf = v.find(u'\n', start);
        size_t end = lf == std::u16string_view::npos ? v.size() : lf;
        size_t e = end;
        if (e > start && v[e - 1] == u'\r') --e;
        lines.emplace_back(v.substr(start, e - start));
        if (lf == std::u16string_view::npos) break;
        start = lf + 1;
    }
    if (!lines.empty() && lines.back().empty() && !v.empty() && v.back() == u'\n') lines.pop_back();
    return lines;
}

// The keywords offered, in this order: the display names of their tokens,
// lower-cased.
const TTokenType cReservedWordTokens[] = {
    ttVAR, ttCONST, ttRESOURCESTRING, ttTYPE, ttRECORD, ttARRAY, ttOF, ttTRY, ttEXCEPT, ttRAISE, ttFINALLY,
    ttPROPERTY, ttFUNCTION, ttPROCEDURE, ttCONSTRUCTOR, ttDESTRUCTOR, ttOPERATOR, ttCLASS, ttNIL, ttIS, ttAS,
    ttOBJECT, ttREINTRODUCE, ttINHERITED, ttNEW, ttOVERLOAD, ttIN, ttINTERFACE, ttIMPLEMENTATION,
    ttINITIALIZATION, ttFINALIZATION, ttBEGIN, ttEND, ttBREAK, ttCONTINUE, ttEXIT, ttIF, ttTHEN, ttELSE, ttWHILE,
    ttREPEAT, ttUNTIL, ttFOR, ttDOWNTO, ttDO, ttCASE, ttTRUE, ttFALSE, ttAND, ttOR, ttXOR, ttIMPLIES, ttDIV,
    ttMOD, ttNOT, ttSHL, ttSHR, ttSAR, ttUSES, ttUNIT,
};
// A changed table needs this count changed too, and the completion test expects the same 60
// keywords.
static_assert(std::size(cReservedWordTokens) == 60);

// The order here does not reach the list, since AddBatch sorts each batch by name.
const char16_t* const cSpecialFunctions[] = {
    u"Abs",  u"Assert", u"Assigned", u"High",    u"Length",   u"Low",     u"Ord",
    u"SizeOf", u"Defined", u"Declared", u"Inc", u"Dec",      u"Succ",    u"Pred",
    u"Include", u"Exclude", u"Swap", u"ConditionalDefined", u"DebugBreak",
};
static_assert(std::size(cSpecialFunctions) == 19);

TTypeSymbol* UnAliased(TTypeSymbol* t) { return t ? t->UnAliasedType() : nullptr; }

// The type name of a symbol in captions.
UnicodeString TypeNameOf(const TSymbol* sym) {
    // An unnamed type that is built on another one is shown by its caption; a symbol without a
    // type shows question marks.
    TTypeSymbol* t = sym->Typ;
    if (!t) return u"???";
    if (t->Name.empty() && t->Typ) return t->GetCaption();
    return t->Name;
}

// The composite type whose members a context symbol sees as its own.
TCompositeTypeSymbol* CompositeOfContext(TSymbol* context) {
    // A method stands for the type that declares it, and a metaclass for the type behind it. Other
    // contexts give null, which leaves them with public access.
    if (!context) return nullptr;
    if (auto* c = As<TCompositeTypeSymbol>(context)) return c;
    if (auto* m = As<TMethodSymbol>(context)) return m->StructSymbol;
    if (auto* meta = As<TStructuredTypeMetaSymbol>(context)) return As<TCompositeTypeSymbol>(meta->Typ);
    return nullptr;
}

// The type itself sees its private members, a descendant the protected ones, and everyone else the
// public ones. The type must not be null, or a missing context would compare equal to it;
// AddMembers checks that first.
TzodVisibility VisibilityLevel(TCompositeTypeSymbol* type, TSymbol* context) {
    TCompositeTypeSymbol* own = CompositeOfContext(context);
    if (own == type) return cvPrivate;
    if (own && own->IsOfType(type)) return cvProtected;
    return cvPublic;
}

// Null is accepted because a property may lack its read or its write accessor.
bool IsClassSideAccessor(const TSymbol* s) {
    if (!s) return false;
    if (s->Is<TClassConstSymbol>() || s->Is<TClassVarSymbol>()) return true;
    auto* m = As<TMethodSymbol>(s);
    return m && m->IsClassMethod();
}

// Builds a pseudo-method that exists for completion alone. A null result type makes it a
// procedure. It is a plain TFuncSymbol and not a method, so it belongs to no type.
RefPtr<TFuncSymbol> MakeHelper(const char16_t* name, TTypeSymbol* result,
                               std::initializer_list<std::pair<const char16_t*, TTypeSymbol*>> params) {
    auto f = MakeRef<TFuncSymbol>(UnicodeString(name), result ? fkFunction : fkProcedure, int16_t(1));
    for (auto& p : params) f->AddParam(MakeRef<TParamSymbol>(UnicodeString(p.first), p.second));
    if (result) f->SetType(result);
    return f;
}

} // namespace

TzodSuggestions::TzodSuggestions(IzodProgram* program, const TScriptPos& pos, uint8_t options,
                                 const std::vector<TSymbol*>* extraSymbols)
    : program_(RefPtr<IzodProgram>::Share(program)), pos_(pos), sourceFile_(pos.SourceFile), options_(options) {
    // A nil program leaves the list empty. The steps below use program_ without a further check.
    if (!program) return;
    AnalyzeCaret();
    AddContextBatch();
    // The caller's symbols go through the same filters as the others and follow the members.
    if (extraSymbols) {
        TSymbolList extra(*extraSymbols);
        AddBatch(extra);
    }
    // AddContextBatch resets previousSymbol_ when it can do nothing with it, so this test must
    // come after that call. Text behind an unknown name and a dot then gets the scope and unit
    // symbols.
    if (!previousSymbol_) {
        AddScopeBatch();
        AddUnitBatch();
        AddAllUnitsBatch();
    }
    // Depends on the dot, not on the symbol: after a dot no keyword is offered, even if the name
    // before it is unknown.
    if (!afterDot_) {
        if (!(options_ & soNoReservedWords)) AddReservedWords();
        AddSpecialFunctions();
    }
    // Only the construction needs them.
    symbolsSeen_ = {};
    namesSeen_ = {};
}

TzodSuggestions::~TzodSuggestions() = default;

void TzodSuggestions::AnalyzeCaret() {
    TzodSourceContextMap* map = program_->SourceContextMap();
    // Without a context map the context stays null, and the program's own table serves as the
    // context table below.
    if (map) context_ = map->FindContextAtPos(pos_);
    for (TzodSourceContext* c = context_; c; c = c->Parent)
        if (c->ParentSym) {
            contextSymbol_ = c->ParentSym;
            break;
        }
    // Takes the innermost context that has a table, which is where the helpers visible at the
    // caret are looked up.
    for (TzodSourceContext* c = context_; c && !contextTable_; c = c->Parent) contextTable_ = c->LocalTable;
    if (!contextTable_) contextTable_ = program_->Table();

    std::vector<UnicodeString> lines;
    if (sourceFile_) lines = SplitLines(sourceFile_->Code);
    int32_t lineIndex = 0;
    UnicodeString line;
    // A line outside the text leaves the line empty, and all columns then clamp to 1.
    if (pos_.Line - 1 >= 0 && pos_.Line - 1 < static_cast<int32_t>(lines.size())) {
        lineIndex = pos_.Line - 1;
        line = lines[static_cast<size_t>(lineIndex)];
    }

    int32_t caretCol = std::clamp(pos_.Col, 1, line.length() + 1);
    int32_t col = MoveToTokenStart(line, pos_.Col);
    // For "x.Value" with the caret at column 5 the token starts at 3 and the prefix is "Va".
    // Letters behind the caret do not count.
    partialToken_ = line.substr(col - 1, caretCol - col);

    if (col > 1 && line[col - 2] == u'.') {
        afterDot_ = true;
        // Steps over the dot to the character before it: a token at column 3 has its dot at 2, so
        // col becomes 1. A dot in the first column gives 0, which the bracket test excludes and
        // MoveToTokenStart raises to 1.
        col -= 2;
        // Skip a bracketed expression backwards; the walk may cross lines.
        bool skippedBracket = false;
        // In "arr[f(1)]." the walk starts at the closing square bracket with depth 1, goes to 2
        // and back to 1 at the round pair, and reaches 0 at column 4. The name before that
        // bracket, arr, is then the symbol to look up.
        if (col >= 1 && (line[col - 1] == u')' || line[col - 1] == u']')) {
            int32_t depth = 0;
            char16_t quote = 0;
            int32_t li = lineIndex;
            int32_t c = col;
            UnicodeString cur = line;
            for (;;) {
                // Goes on at the end of the line above; an empty line falls through here again. At
                // the start of the text the walk gives up, and line and col keep their values.
                if (c < 1) {
                    if (li == 0) break;
                    --li;
                    cur = lines[static_cast<size_t>(li)];
                    c = cur.length();
                    continue;
                }
                char16_t ch = cur[c - 1];
                // Inside quotes brackets are plain text, and the quote ends at the same character
                // that opened it.
                if (quote) {
                    if (ch == quote) quote = 0;
                } else if (ch == u'"' || ch == u'\'') {
                    quote = ch;
                } else if (ch == u'(' || ch == u'[') {
                    --depth;
                    if (depth == 0) {
                        skippedBracket = true;
                        break;
                    }
                } else if (ch == u')' || ch == u']') {
                    ++depth;
                }
                --c;
            }
            if (skippedBracket) {
                // The opening bracket may stand on an earlier line, so line and index must move
                // together with the column.
                lineIndex = li;
                line = cur;
                col = c;
            }
        }
        col = MoveToTokenStart(line, col);
        TzodSymbolDictionary* dict = program_->SymbolDictionary();
        TSymbol* sym = nullptr;
        // The dictionary is asked with 1-based lines, hence the + 1. Without a dictionary the
        // symbol stays null.
        if (dict && sourceFile_) sym = dict->FindSymbolAtPosition(col, lineIndex + 1, sourceFile_->Name);
        if (auto* alias = As<TAliasSymbol>(sym)) sym = alias->UnAliasedType();
        if (sym && skippedBracket) {
            // An indexed array continues with its element type and an indexed property with its
            // type. The flag stays false, so that type is treated as a value: behind an indexed
            // array of records come the record's members.
            previousSymbolIsType_ = false;
            if (auto* arr = As<TArraySymbol>(UnAliased(sym->Typ))) sym = arr->Typ;
            else if (sym->Is<TPropertySymbol>()) sym = sym->Typ;
        } else if (sym) {
            previousSymbolIsType_ = sym->IsType();
        }
        previousSymbol_ = sym;
    } else {
        afterDot_ = false;
    }

    // The token before what the caret is on, on the same line.
    int32_t c = std::min(col, line.length() + 1);
    while (c > 1 && IsBlank(line[c - 2])) --c;
    // col is now the start of the expression before the dot, or of the typed token. In "procedure
    // TFoo.Ru" it is 11; the blank is skipped, and columns 1 to 9 give "procedure", which
    // AddContextBatch uses to recognize a header.
    if (c > 1) {
        int32_t last = c - 1; // the non-blank character, 1-based
        int32_t start = MoveToTokenStart(line, c);
        // A character outside identifiers would give an empty range, so it is taken alone: behind
        // ":=" the token is "=".
        if (start > last) start = last;
        previousTokenString_ = StrLib::LowerCase(line.substr(start - 1, last - start + 1));
        previousToken_ = TokenTypeOfText(previousTokenString_);
    }
}

// Gathers members of the helpers that the context table knows for this type. A value gets two
// passes, since the instance pass omits class constants and variables; class methods come up in
// both, and AddBatch drops the repeat. The null context leaves helpers with public visibility.
void TzodSuggestions::AddHelperMembers(TTypeSymbol* type, TSymbolList& list, bool classSideOnly) {
    if (!type || !contextTable_) return;
    contextTable_->EnumerateHelpers(type, [&](THelperSymbol* helper) {
        if (!classSideOnly) AddMembers(helper, nullptr, list, false, false);
        AddMembers(helper, nullptr, list, false, true);
        return false;
    });
}

// Offers what belongs to the symbol before the dot. The order of the branches matters: the symbol
// itself is tested as a structured type and as a constructor before its type is looked at.
void TzodSuggestions::AddContextBatch() {
    TSymbolList gathered;
    TSymbol* p = previousSymbol_;
    if (p) {
        // A type name gets just the class side of its helpers; a value gets the helpers of its
        // type in full.
        if (previousSymbolIsType_) AddHelperMembers(As<TTypeSymbol>(p), gathered, true);
        else if (p->Typ && p->Typ->IsType()) AddHelperMembers(p->Typ, gathered, false);
        else if (auto* t = As<TTypeSymbol>(p)) AddHelperMembers(t, gathered, false);
    }
    if (p && !p->Is<TStructuredTypeMetaSymbol>()) {
        TTypeSymbol* pt = UnAliased(p->Typ);
        bool matched = true;
        if (auto* st = As<TStructuredTypeSymbol>(p)) {
            if (!previousSymbolIsType_) {
                AddMembers(st, contextSymbol_, gathered, false, false);
            } else {
                switch (previousToken_) {
                case ttFUNCTION:
                case ttPROCEDURE:
                case ttCONSTRUCTOR:
                case ttDESTRUCTOR:
                case ttMETHOD:
                    // An implementation header: procedure TFoo.|
                    classFilter_ = TFuncSymbol::StaticClass();
                    // Lists the instance side, which includes class methods, and leaves it to the
                    // filter to remove fields and properties.
                    AddMembers(st, contextSymbol_, gathered, false, false);
                    break;
                default:
                    AddMembers(st, contextSymbol_, gathered, false, true);
                }
            }
        } else if (auto* ctor = As<TMethodSymbol>(p); ctor && ctor->Kind == fkConstructor) {
            // A constructor call yields an object, so "TFoo.Create." continues with the instance
            // members.
            if (ctor->StructSymbol) AddMembers(ctor->StructSymbol, contextSymbol_, gathered, false, false);
        } else if (auto* ost = As<TStructuredTypeSymbol>(pt)) {
            auto* m = As<TMethodSymbol>(contextSymbol_);
            // Inside a method of that very type its own members form a batch ahead of the
            // inherited ones. Helper members gathered so far go out with that first batch.
            AddMembers(ost, contextSymbol_, gathered, m && m->StructSymbol == ost, false);
        } else if (auto* meta = As<TStructuredTypeMetaSymbol>(pt)) {
            // A value that holds a class reference offers the class side of the class behind it.
            if (auto* behind = As<TCompositeTypeSymbol>(UnAliased(meta->Typ)))
                AddMembers(behind, contextSymbol_, gathered, false, true);
        } else if (auto* unit = As<TUnitSymbol>(p)) {
            // A unit offers its declarations, and the units grouped below it if there are any.
            if (unit->Main()) AddTableSymbols(unit->Main()->DeclTable.get(), gathered);
            if (unit->SubUnitCount() > 0) AddUnitEntry(unit, gathered);
        } else if (auto* arr = As<TArraySymbol>(pt)) {
            // A static array gets these three, a dynamic one the sixteen of its own as well.
            AddTableSymbols(StringArrayHelpers(), gathered);
            if (auto* dyn = As<TDynamicArraySymbol>(arr)) AddTableSymbols(DynArrayHelpers(dyn), gathered);
        } else if (pt && pt->Is<TBaseStringSymbol>()) {
            AddTableSymbols(StringArrayHelpers(), gathered);
        } else if (auto* en = As<TEnumerationSymbol>(p)) {
            // The name of an enumeration offers its elements; an element or a value of such a type
            // offers Name and Value.
            if (en->Elements)
                for (int32_t i = 0; i < en->Elements->Count(); ++i) gathered.push_back(en->Elements->GetSymbol(i));
        } else if (p->Is<TElementSymbol>() || (pt && pt->Is<TEnumerationSymbol>())) {
            AddTableSymbols(EnumHelpers(), gathered);
        } else {
            matched = false;
        }
        // Nothing fits and no helper was found, so the symbol is dropped and the constructor falls
        // back to the scope. Helper members alone are enough to keep it.
        if (!matched && gathered.empty()) previousSymbol_ = nullptr;
    }
    // Set last, so it replaces a filter chosen above. It stays in force for the batches that
    // follow, which is why keywords and functions are missing after new.
    if (previousToken_ == ttNEW) classFilter_ = TClassSymbol::StaticClass();
    AddBatch(gathered);
}

// Walks from the type up through its parents. The access level is worked out once, against the
// starting type, and flush sends that type's members out as a batch of their own before the
// ancestors are added.
void TzodSuggestions::AddMembers(TCompositeTypeSymbol* type, TSymbol* context, TSymbolList& list, bool flush,
                                 bool classSide) {
    if (!type) return;
    TzodVisibility level = VisibilityLevel(type, context);
    bool staticClass = type->Is<TClassSymbol>() && type->IsStatic();
    bool isClass = type->Is<TClassSymbol>();
    for (TCompositeTypeSymbol* t = type; t; t = t->Parent) {
        if (t->Members) {
            for (TSymbol* m : *t->Members) {
                if (!m->IsVisibleFor(level)) continue;
                if (!classSide) {
                    // Operators, constants and class variables are left out on the instance side;
                    // class methods stay, as they can be called through an object.
                    if (m->IsExactly<TClassOperatorSymbol>() || m->IsExactly<TClassConstSymbol>() ||
                        m->IsExactly<TClassVarSymbol>())
                        continue;
                    list.push_back(m);
                    continue;
                }
                // The class side keeps class methods, constants, class variables, constructors of
                // a class that is not static, and properties with at least one accessor on the
                // class side.
                bool keep = false;
                if (auto* meth = As<TMethodSymbol>(m))
                    keep = meth->IsClassMethod() || (meth->Kind == fkConstructor && isClass && !staticClass);
                else if (m->Is<TClassConstSymbol>() || m->Is<TClassVarSymbol>())
                    keep = true;
                else if (auto* prop = As<TPropertySymbol>(m))
                    keep = IsClassSideAccessor(prop->ReadSym) || IsClassSideAccessor(prop->WriteSym);
                if (keep) list.push_back(m);
            }
        }
        if (t == type) {
            if (flush) {
                AddBatch(list);
                list.clear();
            }
            // Private access holds for the type itself; from its parent on, protected is the most
            // that is visible.
            if (level == cvPrivate) level = cvProtected;
        }
    }
}

// A unit with a main symbol is an entry itself. One without it merely groups others and is
// replaced by those below it, however deep they lie.
void TzodSuggestions::AddUnitEntry(TUnitSymbol* unit, TSymbolList& list) {
    if (unit->Main()) {
        list.push_back(unit);
        return;
    }
    for (int32_t i = 0; i < unit->SubUnitCount(); ++i) AddUnitEntry(unit->SubUnit(i), list);
}

void TzodSuggestions::AddTableSymbols(TSymbolTable* table, TSymbolList& list) {
    if (!table) return;
    // A linked table is read through the shared table it points to.
    if (auto* linked = As<TLinkedSymbolTable>(table)) table = linked->SharedTableObject;
    if (!table) return;
    for (TSymbol* sym : *table) {
        if (auto* unit = As<TUnitSymbol>(sym)) {
            AddUnitEntry(unit, list);
            continue;
        }
        list.push_back(sym);
        // Elements of a classic enumeration can be written without the type's name, so they are
        // listed beside it. The other styles add the type alone.
        if (sym->IsExactly<TEnumerationSymbol>()) {
            auto* en = static_cast<TEnumerationSymbol*>(sym);
            if (en->Style == enumClassic && en->Elements)
                for (int32_t i = 0; i < en->Elements->Count(); ++i) list.push_back(en->Elements->GetSymbol(i));
        }
    }
}

// Goes from the innermost context outwards, so of two equal names gathered in one batch the nearer
// one wins.
void TzodSuggestions::AddScopeBatch() {
    TSymbolList gathered;
    for (TzodSourceContext* c = context_; c; c = c->Parent) {
        AddTableSymbols(c->LocalTable, gathered);
        TFuncSymbol* f = TSymbol::SafeAsFuncSymbol(c->ParentSym);
        if (!f || !c->ParentSym->Is<TFuncSymbol>()) continue;
        if (f->Params)
            for (int32_t i = 0; i < f->Params->Count(); ++i) gathered.push_back(f->Params->GetSymbol(i));
        if (f->LocalsTable)
            for (int32_t i = 0; i < f->LocalsTable->Count(); ++i) gathered.push_back(f->LocalsTable->GetSymbol(i));
        // Flushing here sends locals, parameters and the type's own members out as one sorted
        // batch, and inherited members follow. The type is its own context, which opens its
        // private members; a class method sees the class side.
        if (auto* m = As<TMethodSymbol>(f); m && m->StructSymbol)
            AddMembers(m->StructSymbol, m->StructSymbol, gathered, true, m->IsClassMethod());
    }
    AddBatch(gathered);
}

void TzodSuggestions::AddUnitBatch() {
    TSymbolTable* table = nullptr;
    // In the main module the program's table holds the declarations; in a unit it is the table of
    // the unit named like the source file. An unknown unit adds nothing.
    if (pos_.IsMainModule()) {
        table = program_->Table();
    } else if (TUnitMainSymbol* unit = program_->UnitMains().Find(sourceFile_->Name)) {
        table = unit->DeclTable.get();
    }
    if (!table) return;
    TSymbolList gathered;
    AddTableSymbols(table, gathered);
    AddBatch(gathered);
}

// Meets the current unit's symbols a second time; AddBatch drops them because they are already in
// symbolsSeen_.
void TzodSuggestions::AddAllUnitsBatch() {
    TSymbolList gathered;
    TUnitMainSymbols& units = program_->UnitMains();
    for (int32_t i = 0; i < units.Count(); ++i) {
        TSymbolTable* table = units[i]->DeclTable.get();
        AddTableSymbols(table, gathered);
        if (auto* linked = As<TLinkedSymbolTable>(table)) AddTableSymbols(linked->SharedTableObject, gathered);
    }
    AddBatch(gathered);
}

void TzodSuggestions::AddReservedWords() {
    TSymbolList batch;
    for (TTokenType t : cReservedWordTokens) {
        UnicodeString name = StrLib::LowerCase(TokenTypeDisplayName(t));
        bool letters = !name.empty();
        // A token whose display name holds anything besides letters is skipped, as it could not be
        // typed as a word.
        for (char16_t ch : name.view()) letters = letters && ch >= u'a' && ch <= u'z';
        if (!letters) continue;
        auto sym = MakeRef<TReservedWordSymbol>(name);
        batch.push_back(sym.get());
        // list_ holds plain pointers, so cleanup_ must keep the reference for as long as this
        // object lives. Moving the reference does not change the address stored in the batch.
        cleanup_.push_back(std::move(sym));
    }
    AddBatch(batch);
}

void TzodSuggestions::AddSpecialFunctions() {
    TSymbolList batch;
    for (const char16_t* name : cSpecialFunctions) {
        auto sym = MakeRef<TSpecialFunctionSymbol>(UnicodeString(name));
        batch.push_back(sym.get());
        cleanup_.push_back(std::move(sym));
    }
    AddBatch(batch);
}

// Filters a batch, sorts what is left and appends it, so earlier batches keep their place. The two
// sets are updated after the other tests; a symbol that was filtered out therefore does not block
// a later one of the same name.
void TzodSuggestions::AddBatch(TSymbolList& batch) {
    bool inUses = context_ && context_->Token == ttUSES;
    TSymbolList kept;
    for (TSymbol* sym : batch) {
        if (!sym || sym->Name.empty()) continue;
        // The prefix is compared without regard to case, so "va" keeps Value.
        if (!partialToken_.empty() && !StrIBeginsWith(sym->Name, partialToken_)) continue;
        if (classFilter_) {
            // A symbol also passes when its type fits the filter: after new, one whose type is a
            // class is offered as well.
            if (!sym->InheritsFrom(classFilter_) && !(sym->Typ && sym->Typ->InheritsFrom(classFilter_))) continue;
        } else if (sym->Is<TOpenArraySymbol>()) {
            continue;
        }
        // A name with a blank in it is no identifier that could be inserted.
        if (sym->Name.indexOf(u' ') >= 0) continue;
        bool isUnit = sym->Is<TUnitSymbol>();
        if (isUnit && (options_ & soNoUnits)) continue;
        if (!isUnit && inUses) continue;
        if (!symbolsSeen_.insert(sym).second) continue;
        // The first symbol of a name wins, across batches.
        if (!namesSeen_.insert(sym->Name).second) continue;
        kept.push_back(sym);
    }
    // Stable, so names that compare equal without regard to case keep the order in which they were
    // gathered.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TSymbol* a, const TSymbol* b) { return FastCompareText(a->Name, b->Name) < 0; });
    list_.insert(list_.end(), kept.begin(), kept.end());
}

TSymbolTable* TzodSuggestions::StringArrayHelpers() {
    // Built at the first request and kept as a member, because list_ points to the symbols inside.
    // The other two tables work the same way.
    if (!stringArrayHelpers_) {
        TTypeSymbol* integer = program_->ProgramObject()->TypInteger;
        stringArrayHelpers_ = MakeRef<TSymbolTable>();
        for (const char16_t* name : {u"Low", u"High", u"Length"})
            stringArrayHelpers_->AddSymbol(MakeHelper(name, integer, {}));
    }
    return stringArrayHelpers_.get();
}

TSymbolTable* TzodSuggestions::DynArrayHelpers(TDynamicArraySymbol* arrayType) {
    // Parameters and results use the element type of the array asked for first. That is enough, as
    // one object serves one caret and so one array.
    if (!dynArrayHelpers_) {
        TTypeSymbol* i = program_->ProgramObject()->TypInteger;
        TTypeSymbol* e = arrayType->Typ;
        auto& t = dynArrayHelpers_ = MakeRef<TSymbolTable>();
        t->AddSymbol(MakeHelper(u"Count", i, {}));
        t->AddSymbol(MakeHelper(u"Add", nullptr, {{u"item", e}}));
        t->AddSymbol(MakeHelper(u"Push", nullptr, {{u"item", e}}));
        t->AddSymbol(MakeHelper(u"Pop", e, {}));
        t->AddSymbol(MakeHelper(u"Peek", e, {}));
        t->AddSymbol(MakeHelper(u"Delete", nullptr, {{u"index", i}, {u"count", i}}));
        t->AddSymbol(MakeHelper(u"IndexOf", i, {{u"item", e}, {u"fromIndex", i}}));
        t->AddSymbol(MakeHelper(u"Insert", nullptr, {{u"index", i}, {u"item", e}}));
        t->AddSymbol(MakeHelper(u"SetLength", nullptr, {{u"newLength", i}}));
        t->AddSymbol(MakeHelper(u"Clear", nullptr, {}));
        t->AddSymbol(MakeHelper(u"Remove", nullptr, {}));
        t->AddSymbol(MakeHelper(u"Reverse", nullptr, {}));
        t->AddSymbol(MakeHelper(u"Swap", nullptr, {{u"index1", i}, {u"index2", i}}));
        t->AddSymbol(MakeHelper(u"Copy", nullptr, {{u"startIndex", i}, {u"count", i}}));
        // The comparer and mapping function get their types from the array, so their captions show
        // the element type in use.
        t->AddSymbol(MakeHelper(u"Sort", nullptr, {{u"comparer", arrayType->SortFunctionType(i)}}));
        t->AddSymbol(MakeHelper(u"Map", nullptr, {{u"func", arrayType->MapFunctionType(i)}}));
    }
    return dynArrayHelpers_.get();
}

TSymbolTable* TzodSuggestions::EnumHelpers() {
    if (!enumHelpers_) {
        TzodMainProgram* prog = program_->ProgramObject();
        enumHelpers_ = MakeRef<TSymbolTable>();
        enumHelpers_->AddSymbol(MakeHelper(u"Name", prog->TypString, {}));
        enumHelpers_->AddSymbol(MakeHelper(u"Value", prog->TypInteger, {}));
    }
    return enumHelpers_.get();
}

// The index is not checked here or in the three accessors below; it must lie between 0 and Count()
// - 1.
UnicodeString TzodSuggestions::GetCode(int32_t index) { return list_[static_cast<size_t>(index)]->Name; }

uint8_t TzodSuggestions::GetCategory(int32_t index) { return CategoryOf(list_[static_cast<size_t>(index)]); }

UnicodeString TzodSuggestions::GetCaption(int32_t index) { return CaptionOf(list_[static_cast<size_t>(index)]); }

TSymbol* TzodSuggestions::GetSymbol(int32_t index) { return list_[static_cast<size_t>(index)]; }

// Derived classes are tested before their bases: a method before a function, an element before a
// constant, and a parameter or property before the plain variable. Functions and units count as
// type symbols, so they are sorted out inside the first branch.
uint8_t TzodSuggestions::CategoryOf(const TSymbol* sym) {
    if (sym->Is<TTypeSymbol>()) {
        if (sym->Is<TStructuredTypeSymbol>()) {
            if (sym->Is<TClassSymbol>()) return scClass;
            if (sym->Is<TRecordSymbol>()) return scRecord;
            if (sym->Is<TInterfaceSymbol>()) return scInterface;
            return scType;
        }
        if (auto* m = As<TMethodSymbol>(sym)) {
            switch (m->Kind) {
            case fkFunction: return scFunction;
            case fkProcedure: return scProcedure;
            case fkConstructor: return scConstructor;
            case fkDestructor: return scDestructor;
            case fkMethod: return scMethod;
            default: return scType;
            }
        }
        if (auto* f = As<TFuncSymbol>(sym)) {
            // A function type is told apart first; of the rest, those with a result type are
            // functions and the others procedures.
            if (f->IsType()) return scFunctionType;
            return f->Typ ? scFunction : scProcedure;
        }
        if (sym->Is<TEnumerationSymbol>()) return scEnum;
        if (sym->Is<TUnitSymbol>()) return scUnit;
        return scType;
    }
    if (sym->Is<TValueSymbol>()) {
        if (sym->Is<TParamSymbol>()) return scParameter;
        if (sym->Is<TPropertySymbol>()) return scProperty;
        if (sym->Is<TConstSymbol>()) return sym->Is<TElementSymbol>() ? scElement : scConst;
        return scVariable;
    }
    if (sym->Is<TReservedWordSymbol>()) return scReservedWord;
    if (sym->Is<TSpecialFunctionSymbol>()) return scSpecialFunction;
    return scOther;
}

UnicodeString TzodSuggestions::CaptionOf(const TSymbol* sym) {
    // Functions come first, whichever class they have: name, parameters, then the result type if
    // there is one.
    if (TFuncSymbol* f = sym->AsFuncSymbol()) {
        UnicodeString r = sym->Name + u" " + f->ParamsDescription();
        if (f->Typ) r += u" : " + TypeNameOf(f);
        return r;
    }
    if (auto* en = As<TEnumerationSymbol>(sym)) {
        // An enumeration shows its first and last element joined by two dots; without elements
        // there is no range, and the name stands alone.
        if (!en->Elements || en->Elements->Count() == 0) return en->Name;
        auto nameOf = [](const TSymbol* e) { return e->Name.empty() ? e->GetCaption() : e->Name; };
        return en->Name + u" : " + nameOf(en->Elements->GetSymbol(0)) + u".." +
               nameOf(en->Elements->GetSymbol(en->Elements->Count() - 1));
    }
    if (auto* prop = As<TPropertySymbol>(sym)) {
        if (!prop->HasArrayIndices()) return prop->Name + u" : " + TypeNameOf(prop);
        return prop->Name + u" " + prop->GetArrayIndicesDescription() + u" : " + TypeNameOf(prop);
    }
    if (sym->Is<TValueSymbol>()) return sym->Name + u" : " + TypeNameOf(sym);
    if (sym->Is<TAliasSymbol>()) return sym->Name + u" = " + TypeNameOf(sym);
    if (sym->Is<TSpecialFunctionSymbol>()) {
        // DebugBreak is shown bare, while the other special functions get the suffix, as in "Abs (
        // special )".
        if (sym->Name == u"DebugBreak") return sym->Name;
        return sym->Name + u" ( special )";
    }
    return sym->Name;
}

} // namespace orvel
