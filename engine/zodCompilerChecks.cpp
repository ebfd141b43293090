// Declaration checks (special names, implementations against declarations
// or forwards) and the hints about unused or suspicious declarations, read
// from the symbol dictionary.
#include "zodCompiler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_set>

#include "zodUnitSymbols.h"

namespace zod {

namespace {

// Canonical spellings; the kind is the position from 1.
constexpr std::u16string_view cSpecialNames[] = {
    u"Abs", u"Assert", u"Assigned", u"High", u"Length", u"Low", u"Ord", u"SizeOf", u"Defined", u"Declared",
    u"Inc", u"Dec", u"Succ", u"Pred", u"Include", u"Exclude", u"Swap", u"ConditionalDefined", u"DebugBreak",
};

// Each name needs a bit of its own in the uint32_t masks below, so a 33rd name would not fit.
static_assert(std::size(cSpecialNames) <= 32);

// Bit i set for each name i of that length.
constexpr auto cSpecialNamesOfLength = [] {
    // Index 18 is the last one, for ConditionalDefined, the longest name. A longer name would
    // index past the array while the constant is evaluated, which fails to compile.
    std::array<uint32_t, 19> byLength{};
    // For length 3, Abs, Low, Ord, Inc and Dec sit at positions 0, 5, 6, 10 and 11, so byLength[3]
    // becomes 0xC61.
    for (size_t i = 0; i < std::size(cSpecialNames); ++i) byLength[cSpecialNames[i].size()] |= uint32_t(1) << i;
    return byLength;
}();

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool IsLocalVariable(TSymbol* sym) {
    return sym->IsExactly<TDataSymbol>() || sym->IsExactly<TScriptDataSymbol>();
}

struct TPendingHint {
    TScriptPos Pos;
    UnicodeString Text;
};

// Hints in source order, whatever order the table keeps its symbols in.
void AddHintsInOrder(TzodCompileMessageList* msgs, std::vector<TPendingHint>& hints, TzodHintsLevel level) {
    std::stable_sort(hints.begin(), hints.end(), [](const TPendingHint& a, const TPendingHint& b) {
        if (a.Pos.SourceFile != b.Pos.SourceFile) return false;
        return a.Pos.Line != b.Pos.Line ? a.Pos.Line < b.Pos.Line : a.Pos.Col < b.Pos.Col;
    });
    for (auto& h : hints) msgs->AddHint(h.Pos, h.Text, level);
}

} // namespace

// ---------------------------------------------------------------------------
// Special names

int32_t TzodCompiler::FindSpecialFunction(const UnicodeString& name) {
    const std::u16string_view n = name.view();
    // The bounds are the lengths of Abs and ConditionalDefined; they also keep n[0] and the lookup
    // by length in range. The result 0 means that the name is not special.
    if (n.size() < 3 || n.size() > 18) return 0;
    const char16_t first = AsciiUpper(n[0]);
    // Every name read is asked: only the names of its length are tried.
    for (uint32_t candidates = cSpecialNamesOfLength[n.size()]; candidates != 0; candidates &= candidates - 1) {
        // countr_zero picks the lowest set bit and the loop step clears it. For "low" the mask
        // 0xC61 yields i = 0, rejected on its first letter, then i = 5, which matches and returns
        // 6.
        const auto i = static_cast<size_t>(std::countr_zero(candidates));
        const std::u16string_view s = cSpecialNames[i];
        if (s[0] == first && FastSameText(n, s)) return int32_t(i + 1);
    }
    return 0;
}

// Inverse of FindSpecialFunction: kind 6 gives position 5, "Low". A kind out of range, including
// the 0 for no match, gives an empty string.
UnicodeString TzodCompiler::SpecialFunctionName(int32_t kind) {
    if (kind < 1 || kind > int32_t(std::size(cSpecialNames))) return {};
    return UnicodeString(cSpecialNames[size_t(kind - 1)]);
}

// Returns true when the name is reserved; the error has then been added, so a caller need not
// report it again.
bool TzodCompiler::CheckSpecialName(const UnicodeString& name, const TScriptPos& pos) {
    if (FindSpecialFunction(name) == 0) return false;
    Msgs->AddErrorFmt(pos, u"Name \"%s\" is reserved", {name});
    return true;
}

// Kind 0 has no canonical name and so gives no hint. For kind 5, "length" is hinted and "Length"
// is not.
void TzodCompiler::CheckSpecialNameCase(const UnicodeString& name, int32_t kind, const TScriptPos& pos) {
    UnicodeString canonical = SpecialFunctionName(kind);
    if (canonical.empty() || name == canonical) return;
    Msgs->AddHintFmt(pos, u"\"%s\" does not match case of declaration (\"%s\")", {name, canonical}, hlPedantic);
}

// ---------------------------------------------------------------------------
// Implementations against declarations

void TzodCompiler::CheckFuncKind(TFuncKind declared, TFuncKind implemented) {
    if (declared == implemented) return;
    // The text for methods is the starting value, so a declared fkMethod or fkLambda keeps it and
    // the other kinds replace it. The message names the declared kind, not the implemented one.
    const char16_t* text = u"Declaration should be \"method\"";
    switch (declared) {
    case fkFunction: text = u"Declaration should be \"function\""; break;
    case fkProcedure: text = u"Declaration should be \"procedure\""; break;
    case fkConstructor: text = u"Declaration should be \"constructor\""; break;
    case fkDestructor: text = u"Declaration should be \"destructor\""; break;
    case fkMethod:
    case fkLambda: break;
    }
    Msgs->AddError(TokenPos(), text);
}

// A null on either side means there is nothing to compare. Errors are placed at the current token,
// not at the position of either symbol.
void TzodCompiler::CheckSignature(TFuncSymbol* declared, TFuncSymbol* implementing) {
    if (!declared || !implementing) return;
    if (declared->Typ && (!implementing->Typ || !declared->Typ->IsCompatible(implementing->Typ)))
        Msgs->AddErrorFmt(TokenPos(), u"Result type should be \"%s\"", {TSymbol::SafeGetCaption(declared->Typ)});
    const int32_t declaredCount = declared->Params ? declared->Params->Count() : 0;
    const int32_t implementedCount = implementing->Params ? implementing->Params->Count() : 0;
    // Parameters are compared one by one only when the counts agree; otherwise a single count
    // error is given. A missing table counts as 0, so equal counts above 0 prove that both tables
    // exist.
    if (declaredCount == implementedCount) {
        if (declaredCount > 0) CheckParams(declared->Params.get(), implementing->Params.get(), 0, true);
    } else {
        Msgs->AddErrorFmt(TokenPos(), u"Expected %d parameters (instead of %d)", {declaredCount, implementedCount});
    }
}

// Declared parameter i is matched with implementing parameter firstIndex + i, so with firstIndex 1
// the first implementing parameter is skipped. Returns false if some parameter failed, and true
// for a null declared table.
bool TzodCompiler::CheckParams(const TParamsSymbolTable* declared, const TParamsSymbolTable* implementing,
                               int32_t firstIndex, bool checkNames) {
    if (!declared) return true;
    const TScriptPos pos = TokenPos();
    bool ok = true;
    for (int32_t i = 0; i < declared->Count(); ++i) {
        TParamSymbol* d = declared->GetSymbol(i);
        const int32_t at = firstIndex + i;
        // An index outside the implementing table, or no such table, gives null and is reported as
        // a missing parameter. Messages number parameters by i, the position in the declaration
        // from 0.
        TParamSymbol* m = implementing && at >= 0 && at < implementing->Count() ? implementing->GetSymbol(at) : nullptr;
        if (!m) {
            Msgs->AddErrorFmt(pos, u"Parameter %d - Name \"%s\" expected", {i, d->Name});
            ok = false;
            continue;
        }
        if (checkNames && !FastSameText(d->Name, m->Name)) {
            Msgs->AddErrorFmt(pos, u"Parameter %d - Name \"%s\" expected", {i, d->Name});
            ok = false;
            continue;
        }
        if (!d->Typ || !m->Typ || !d->Typ->IsCompatible(m->Typ)) {
            Msgs->AddErrorFmt(pos, u"Parameter %d - Type \"%s\" expected (instead of \"%s\")",
                              {i, TSymbol::SafeGetCaption(d->Typ), TSymbol::SafeGetCaption(m->Typ)});
            ok = false;
            continue;
        }
        const bool dVar = d->Is<TVarParamSymbol>(), mVar = m->Is<TVarParamSymbol>();
        const bool dConst = d->Is<TConstParamSymbol>(), mConst = m->Is<TConstParamSymbol>();
        auto* dDefault = As<TParamSymbolWithDefaultValue>(d);
        auto* mDefault = As<TParamSymbolWithDefaultValue>(m);
        // The first difference found picks the message, so a parameter gets at most one error. A
        // default value is compared only if the implementing side repeats one: leaving it out is
        // accepted, adding one that the declaration lacks is not.
        const char16_t* text = nullptr;
        if (dVar && !mVar) text = u"Parameter %d (%s) - Var-parameter expected";
        else if (mVar && !dVar) text = u"Parameter %d (%s) - Value-parameter expected";
        else if (dConst && !mConst) text = u"Parameter %d (%s) - Const-parameter expected";
        else if (mConst && !dConst) text = u"Parameter %d (%s) - Value-parameter expected";
        else if (mDefault && (!dDefault || !SameDataCells(dDefault->DefaultValue, mDefault->DefaultValue,
                                                           d->Typ ? std::max(d->Typ->Size, 1) : 1)))
            text = u"Parameter %d (%s) - default value at implementation does not match declaration or forward";
        if (text) {
            Msgs->AddErrorFmt(pos, text, {i, d->Name});
            ok = false;
        }
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Use hints

bool TzodCompiler::UseHintsEnabled() const {
    return HasOption(coSymbolDictionary) && !HasOption(coHintsDisabled) && SymbolDictionary && Msgs &&
           Msgs->HintsLevel != hlDisabled;
}

void TzodCompiler::HintUnusedVariables() {
    if (!UseHintsEnabled() || !CurrentProg) return;
    TSymbolTable* table = CurrentProg->Table();
    if (!table) return;
    std::vector<TPendingHint> hints;
    for (int32_t i = 0; i < table->Count(); ++i) {
        TSymbol* sym = table->GetSymbol(i);
        if (!IsLocalVariable(sym)) continue;
        // The alias is resolved first, so a variable whose type is an alias of a dynamic array is
        // left out as well.
        if (sym->Typ && TTypeSymbol::SafeUnAliasedType(sym->Typ)->Is<TDynamicArraySymbol>()) continue;
        TSymbolPositionList* uses = SymbolDictionary->FindSymbolPosList(sym);
        TSymbolPosition* decl = uses ? uses->FindUsage(suDeclaration) : nullptr;
        if (!decl) continue;
        // The two hints exclude each other: a variable without a reference is reported as unused,
        // and a missing write is looked for only when a reference exists.
        if (!uses->FindUsage(suReference))
            hints.push_back({decl->ScriptPos, FormatText(u"Variable \"%s\" declared but not used", {sym->Name})});
        else if (!uses->FindUsage(suWrite))
            hints.push_back(
                {decl->ScriptPos, FormatText(u"Variable \"%s\" declared but never written to", {sym->Name})});
    }
    AddHintsInOrder(Msgs, hints, hlNormal);
}

void TzodCompiler::HintUnusedPrivateSymbols() {
    if (!UseHintsEnabled() || !MainProg) return;
    std::vector<TPendingHint> hints;
    std::unordered_set<const TSymbolTable*> seenTables;
    std::function<void(TSymbolTable*)> walk = [&](TSymbolTable* table) {
        // Each table is entered once. This ends the recursion if tables lead back to one already
        // seen, and keeps a symbol reachable by two routes from being hinted twice.
        if (!table || !seenTables.insert(table).second) return;
        for (int32_t i = 0; i < table->Count(); ++i) {
            TSymbol* sym = table->GetSymbol(i);
            if (auto* composite = As<TCompositeTypeSymbol>(sym)) {
                walk(composite->Members.get());
                continue;
            }
            // These starting values make symbols that are neither fields nor suitable methods drop
            // out below. An interfaced method is left out because it can be called through its
            // interface.
            TzodVisibility visibility = cvPublic;
            const char16_t* text = nullptr;
            if (auto* field = As<TFieldSymbol>(sym)) {
                visibility = field->Visibility;
                text = u"Private field \"%s\" declared but never used";
            } else if (auto* method = As<TMethodSymbol>(sym); method && !method->IsInterfaced()) {
                visibility = method->Visibility;
                text = u"Private method \"%s\" declared but never used";
            }
            if (!text || visibility != cvPrivate) continue;
            TSymbolPositionList* uses = SymbolDictionary->FindSymbolPosList(sym);
            TSymbolPosition* decl = uses ? uses->FindUsage(suDeclaration) : nullptr;
            if (decl && !uses->FindUsage(suReference)) hints.push_back({decl->ScriptPos, FormatText(text, {sym->Name})});
        }
    };
    walk(MainProg->OwnTable.get());
    TUnitMainSymbols& units = MainProg->UnitMains();
    for (int32_t i = 0; i < units.Count(); ++i) {
        TUnitMainSymbol* unit = units[i];
        if (!unit || FastSameText(unit->Name, u"System") || FastSameText(unit->Name, u"Internal")) continue;
        walk(unit->DeclTable.get());
        walk(unit->ImplementationScope.get());
    }
    AddHintsInOrder(Msgs, hints, hlNormal);
}

void TzodCompiler::HintUnusedResult(TDataSymbol* resultVar) {
    if (!resultVar || !UseHintsEnabled()) return;
    TSymbolPositionList* uses = SymbolDictionary->FindSymbolPosList(resultVar);
    // Unlike in the variable hints, a missing position list counts as unused here, and the hint
    // goes to the current token instead of the declaration.
    if (!uses || !uses->FindUsage(suReference)) Msgs->AddHint(TokenPos(), u"Result is never used", hlNormal);
}

void TzodCompiler::HintReferenceTypeParams(TFuncSymbol* func) {
    if (!func || !func->Params || !UseHintsEnabled()) return;
    auto* method = As<TMethodSymbol>(func);
    // An override may write to the parameter even if this body does not, so virtual methods are
    // left out of the VAR hint below; the CONST hint still applies to them.
    const bool isVirtual = method && method->IsVirtual();
    for (int32_t i = 0; i < func->Params->Count(); ++i) {
        TParamSymbol* param = func->Params->GetSymbol(i);
        if (!param->Is<TByRefParamSymbol>()) continue;
        TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(param->Typ);
        // A variable of a class type already holds a reference, so passing it by reference matters
        // only when the parameter itself is assigned.
        if (!t || !t->Is<TClassSymbol>()) continue;
        TSymbolPositionList* uses = SymbolDictionary->FindSymbolPosList(param);
        TSymbolPosition* decl = uses ? uses->FindUsage(suDeclaration) : nullptr;
        if (!decl) continue;
        if (param->Is<TConstParamSymbol>())
            Msgs->AddHintFmt(decl->ScriptPos, u"\"%s\" parameter is a reference type passed as CONST", {param->Name},
                             hlPedantic);
        else if (param->Is<TVarParamSymbol>() && !isVirtual && !uses->FindUsage(suWrite))
            Msgs->AddHintFmt(decl->ScriptPos, u"\"%s\" parameter is a reference type passed as VAR, but never written to",
                             {param->Name}, hlPedantic);
    }
}

} // namespace zod
