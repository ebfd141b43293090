/*
 * Walks a program's symbol tables and expression trees and writes the generated text to Output,
 * handing each expression to the generator registered for its class. CompileProgram drives a run:
 * it opens a session, prunes and names symbols, then compiles the units, the program's own table,
 * the initialisation, the body and the finalisation. Compiling also gathers Dependencies, so the
 * preamble that precedes the body is written last. Tables, contexts and symbol scopes are kept on
 * stacks, and whatever is entered must be left in reverse order, on exceptions too.
 */
#include "zodCodeGen.h"

#include <algorithm>
#include <functional>

#include "zodCodeGenKinds.h"
#include "zodCoreExprs.h"
#include "zodExprsContracts.h"
#include "zodSysUtils.h"

namespace zod {

// Null when the function has no executable or its executable isn't a TzodProcedure;
// CompileFuncInContext takes that as nothing to compile.
TzodProcedure* ProcedureOf(const TFuncSymbol* func) {
    if (!func || !func->Executable) return nullptr;
    return As<TzodProcedure>(func->Executable->GetSelf());
}

// ---------------------------------------------------------------------------
// TzodExprCodeGen

void TzodExprCodeGen::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) {
    // Only typed expressions are wrapped; for others this default writes nothing, so their
    // generators have to supply CodeGen themselves.
    if (expr->Is<TTypedExpr>()) {
        codeGen->WriteChar(u'(');
        CodeGenNoWrap(codeGen, expr);
        codeGen->WriteChar(u')');
    }
}

// The two defaults call each other for a typed expression, so a generator must override at least
// one of them or the calls never end.
void TzodExprCodeGen::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) { CodeGen(codeGen, expr); }

// ---------------------------------------------------------------------------
// Dependencies and sorted names

namespace {

// Folds A to Z only, which keeps the order independent of any locale; other letters compare by
// code unit.
char16_t FoldAscii(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// A name that is a prefix of the other sorts first: "Foo" against "foobar" gives -1.
int CompareText(std::u16string_view a, std::u16string_view b) noexcept {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldAscii(a[i]), y = FoldAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// Binary search; FList must stay sorted by CompareText and free of duplicates. On a miss, index is
// where the name belongs: looking for "b" in "a", "c" narrows to 0..1, then 1..1, and gives 1.
bool TzodCodeGenDependencies::Find(std::u16string_view name, size_t& index) const {
    size_t lo = 0, hi = FList.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = CompareText(FList[mid].view(), name);
        if (c == 0) {
            index = mid;
            return true;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    index = lo;
    return false;
}

// FSeen is a small cache in front of the search: the hash picks one slot, and an exact match there
// means the name is already listed. A collision merely replaces the slot and costs a search later.
// The mask needs cSeenSlots to be a power of two, and FSeen must be emptied whenever FList loses
// names, or they would not be added again.
void TzodCodeGenDependencies::AddName(std::u16string_view name) {
    uint32_t h = 2166136261u;
    for (char16_t c : name) h = (h ^ c) * 16777619u;
    UnicodeString& seen = FSeen[h & (cSeenSlots - 1)];
    if (!seen.empty() && seen.view() == name) return;
    size_t index;
    // Find ignores ASCII case, so the spelling added first is the one kept.
    if (!Find(name, index)) FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(index), UnicodeString(name));
    if (!name.empty()) seen = UnicodeString(name);
}

// Takes one name or a comma-separated list. The pieces aren't trimmed: "a, b" adds "a" and " b".
void TzodCodeGenDependencies::Add(std::u16string_view names) {
    std::u16string_view rest = names;
    for (;;) {
        size_t comma = rest.find(u',');
        if (comma == std::u16string_view::npos) {
            AddName(rest);
            return;
        }
        AddName(rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
    }
}

bool TzodCodeGenDependencies::Contains(std::u16string_view name) const {
    size_t index;
    return Find(name, index);
}

// Inserts at the lower bound, which keeps the list sorted and unique as Contains needs. The order
// is that of UnicodeString's own operators, not CompareText.
void TzodSortedNames::Add(const UnicodeString& name) {
    auto it = std::lower_bound(FList.begin(), FList.end(), name);
    if (it == FList.end() || *it != name) FList.insert(it, name);
}

bool TzodSortedNames::Contains(const UnicodeString& name) const {
    return std::binary_search(FList.begin(), FList.end(), name);
}

// ---------------------------------------------------------------------------
// Construction, registry

TzodCodeGen::TzodCodeGen() {}

TzodCodeGen::~TzodCodeGen() {
    // Maps hold raw pointers into symbols only; the registry frees the
    // generators.
    FSymbolMaps.Clear();
}

void TzodCodeGen::RegisterCodeGen(TClass exprClass, std::unique_ptr<TzodExprCodeGen> codeGen) {
    // std::less gives a total order over unrelated class pointers, which the built-in comparison
    // doesn't promise.
    auto less = [](const TRegistered& r, TClass c) { return std::less<const void*>()(r.ExprClass, c); };
    auto it = std::lower_bound(FRegistry.begin(), FRegistry.end(), exprClass, less);
    ZOD_ASSERT(it == FRegistry.end() || it->ExprClass != exprClass);
    FRegistry.insert(it, TRegistered{exprClass, std::move(codeGen)});
    // The cache also remembers classes without a generator; one looked up before its registration
    // would otherwise stay unknown.
    FCodeGenCache.Clear();
}

// Matches the exact class and doesn't climb to ancestors, so a derived expression class needs a
// registration of its own.
TzodExprCodeGen* TzodCodeGen::RegisteredCodeGen(TClass c) {
    auto less = [](const TRegistered& r, TClass k) { return std::less<const void*>()(r.ExprClass, k); };
    auto it = std::lower_bound(FRegistry.begin(), FRegistry.end(), c, less);
    return it != FRegistry.end() && it->ExprClass == c ? it->CodeGen.get() : nullptr;
}

TzodExprCodeGen* TzodCodeGen::FindCodeGen(TExprBase* expr) {
    // The hook is asked every time and its answer isn't cached, since it may depend on the single
    // expression and not just on its class.
    if (OnCustomCodeGen) {
        if (TzodExprCodeGen* custom = OnCustomCodeGen(expr)) return custom;
    }
    TClass c = expr->ClassType();
    if (TzodExprCodeGen** cached = FCodeGenCache.Find(c)) return *cached;
    TzodExprCodeGen* gen = RegisteredCodeGen(c);
    FCodeGenCache.Add(c, gen);
    return gen;
}

// Always throws, so Compile and CompileNoWrap use their generator afterwards without another test.
void TzodCodeGen::RaiseUnknownExpression(TExprBase* expr) {
    UnicodeString location = expr->ScriptLocation(FContext);
    throw ECodeGenUnknownExpression(Format(u"%s: unknown expression class %s at %s",
                                           {UnicodeString(ClassName()), UnicodeString(expr->ClassName()), location}));
}

namespace {

// A class added here would take the branch in Compile that casts to TBlockExpr without a further
// check.
constexpr TKindTest cCompileKinds[] = {{TBlockExpr::StaticClass(), 1}};

} // namespace

void TzodCodeGen::Compile(TExprBase* expr) {
    if (!expr) return;
    TzodExprCodeGen* gen = FindCodeGen(expr);
    if (!gen) RaiseUnknownExpression(expr);
    RecordSourceMapPosition(expr);
    // The size before writing marks where this expression's text begins; ExprWritten gets it once
    // the text is complete. Blocks aren't reported.
    const int64_t start = Output.Size();
    if (KindsOf<cCompileKinds>(expr)) {
        auto* block = static_cast<TBlockExpr*>(expr);
        // A block without a table of its own enters the current one again, so that LeaveTable is
        // right in both cases.
        EnterTable(block->Table ? block->Table.get() : FTable);
        try {
            gen->CodeGen(this, expr);
        } catch (...) {
            LeaveTable();
            throw;
        }
        LeaveTable();
    } else {
        gen->CodeGen(this, expr);
        ExprWritten(expr, start);
    }
}

// Leaves out the wrapping that CodeGen may add. Unlike Compile it doesn't accept null, records no
// source position and enters no table for a block.
void TzodCodeGen::CompileNoWrap(TExprBase* expr) {
    ZOD_ASSERT(expr);
    TzodExprCodeGen* gen = FindCodeGen(expr);
    if (!gen) RaiseUnknownExpression(expr);
    const int64_t start = Output.Size();
    gen->CodeGenNoWrap(this, expr);
    ExprWritten(expr, start);
}

void TzodCodeGen::CompileStatement(TExprBase* expr) {
    // Names the root of the statement while its generators run. A nested statement overwrites it,
    // and it isn't restored afterwards.
    StatementExpr = expr;
    Compile(expr);
    // A TNoResultExpr gets no terminator here; null writes nothing at all.
    if (expr && !expr->Is<TNoResultExpr>()) WriteStatementEnd();
}

bool TzodCodeGen::IsConstIntValue(TExprBase* expr, int64_t value) {
    // The exact class test comes first because it is what makes the cast valid. Null and constants
    // of other classes give false.
    return expr && expr->IsExactly<TConstIntExpr>() && static_cast<TConstIntExpr*>(expr)->Value == value;
}

// ---------------------------------------------------------------------------
// Writing

void TzodCodeGen::WriteIndentIfNeeded() {
    // The indent is held back until the first text of a line, so blank lines carry no trailing
    // spaces and an UnIndent in between still takes effect.
    if (FNeedIndent) {
        FNeedIndent = false;
        if (!FIndentString.empty()) Output.WriteString(FIndentString);
    }
}

void TzodCodeGen::WriteString(std::u16string_view text) {
    // Returning before the indent is written leaves it pending for the next real text.
    if (text.empty()) return;
    WriteIndentIfNeeded();
    // Newlines inside the text are counted but don't request an indent, so text of several lines
    // comes out as it was given.
    for (char16_t c : text)
        if (c == u'\n') ++OutputLine;
    Output.WriteString(text);
}

void TzodCodeGen::WriteChar(char16_t c) {
    WriteIndentIfNeeded();
    if (c == u'\n') ++OutputLine;
    Output.WriteChar(c);
}

void TzodCodeGen::WriteLineEnd() {
    // Writes to Output directly, so it has to count the line itself; CR and LF together are one
    // line.
    ++OutputLine;
    Output.WriteCRLF();
    FNeedIndent = true;
}

void TzodCodeGen::WriteIndent() { Output.WriteString(FIndentString); }

void TzodCodeGen::Indent() {
    ++FIndent;
    // Entry k holds k times IndentSize spaces, built on first use. With a size of 2, the first
    // Indent adds an empty string and one of two spaces, then picks the second. A changed
    // IndentSize doesn't touch strings already built; Clear drops them.
    while (static_cast<int32_t>(FIndentStrings.size()) <= FIndent)
        FIndentStrings.emplace_back(std::u16string(FIndentStrings.size() * static_cast<size_t>(IndentSize), u' '));
    FIndentString = FIndentStrings[static_cast<size_t>(FIndent)];
    FNeedIndent = true;
}

void TzodCodeGen::UnIndent() {
    if (FIndent > 0) --FIndent;
    // Depth stops at 0, and the size check covers a call made before any Indent has built the
    // strings.
    FIndentString = FIndent < static_cast<int32_t>(FIndentStrings.size()) ? FIndentStrings[static_cast<size_t>(FIndent)]
                                                                         : UnicodeString();
    FNeedIndent = true;
}

void TzodCodeGen::WriteStatementEnd() { WriteStringLn(u";"); }

void TzodCodeGen::WriteBlockBegin(std::u16string_view prefix) {
    WriteString(prefix);
    WriteStringLn(u"{");
    Indent();
}

void TzodCodeGen::WriteBlockEnd() {
    // Must come before the brace, which then takes the outer indent. The line is left open so that
    // a caller can continue it.
    UnIndent();
    WriteChar(u'}');
}

void TzodCodeGen::WriteBlockEndLn() {
    WriteBlockEnd();
    WriteLineEnd();
}

void TzodCodeGen::WriteInteger(int64_t value) { WriteString(IntToStr(value)); }

void TzodCodeGen::WriteSymbolName(TSymbol* symbol, bool lookupOnly) {
    WriteString(SymbolMappedName(symbol, lookupOnly));
}

// The position alone, inside routines too: messages of run-time errors read as
// the interpreter's do, which name the routine only in the call stack.
UnicodeString TzodCodeGen::LocationString(TExprBase* expr) { return expr->GetScriptPos().PositionText(); }

// The counter's value as decimal text; Clear sets the counter back to 0, so names are distinct
// only between two Clears.
UnicodeString TzodCodeGen::GetNewTempSymbol() { return IntToStr(IncTempSymbolCounter()); }

// ---------------------------------------------------------------------------
// Contexts and tables

void TzodCodeGen::EnterTable(TSymbolTable* table) {
    // The old table may be null and is stored all the same, to be restored by the matching
    // LeaveTable.
    FTableStack.push_back(FTable);
    FTable = table;
}

void TzodCodeGen::LeaveTable() {
    ZOD_ASSERT(!FTableStack.empty());
    FTable = FTableStack.back();
    FTableStack.pop_back();
}

void TzodCodeGen::EnterContext(TzodProgram* prog) {
    // Pushes on the table stack as well as the context stack, so tables entered inside a context
    // must be left before LeaveContext.
    FTableStack.push_back(FTable);
    FContextStack.push_back(FContext);
    FTable = prog->OwnTable ? prog->OwnTable.get() : prog->Table();
    FContext = prog;
}

void TzodCodeGen::LeaveContext() {
    ZOD_ASSERT(!FContextStack.empty() && !FTableStack.empty());
    FContext = FContextStack.back();
    FContextStack.pop_back();
    FTable = FTableStack.back();
    FTableStack.pop_back();
}

// ---------------------------------------------------------------------------
// Scopes

void TzodCodeGen::EnterScope(TSymbol* symbol) {
    FSymbolMapStack.push_back(FSymbolMap);
    // A unit symbol stands for its main symbol, so both lead to the same map.
    if (auto* unit = As<TUnitSymbol>(symbol)) symbol = unit->Main();
    // With no symbol and no current map this is the root scope, which is always created.
    TzodCodeGenSymbolMap* map = symbol || FSymbolMap ? FSymbolMaps.FindMapOf(symbol) : nullptr;
    if (map) {
        // A map already on the current chain keeps its link: relinking it
        // below the current map would make the chain a loop.
        bool onChain = false;
        for (TzodCodeGenSymbolMap* m = FSymbolMap; m; m = m->Parent)
            if (m == map) onChain = true;
        if (!onChain) map->Parent = FSymbolMap;
        FSymbolMap = map;
        // One entry per EnterScope, telling LeaveScope whether the link is its own to undo. With
        // maps C, B, root on the chain, entering B again keeps its link to root, and leaving it
        // must not cut that link.
        FScopeRelinked.push_back(!onChain);
        return;
    }
    RefPtr<TzodCodeGenSymbolMap> created = CreateSymbolMap(FSymbolMap, symbol);
    FSymbolMap = created.get();
    // FSymbolMaps owns the map, so it and its names outlive the scope and are found again on the
    // next entry; FSymbolMap is a plain pointer into it.
    FSymbolMaps.Add(std::move(created));
    FScopeRelinked.push_back(true);
}

void TzodCodeGen::LeaveScope() {
    ZOD_ASSERT(FSymbolMap && !FSymbolMapStack.empty());
    // Unlinked so that the map can be entered later below a different parent.
    if (FScopeRelinked.back()) FSymbolMap->Parent = nullptr;
    FScopeRelinked.pop_back();
    FSymbolMap = FSymbolMapStack.back();
    FSymbolMapStack.pop_back();
}

// Enters the ancestors from the outermost down, so the type itself ends up innermost. For C
// derived from B derived from A it enters A, B, C and returns 3, the count to hand to LeaveScopes.
int32_t TzodCodeGen::EnterStructScope(TCompositeTypeSymbol* structSym) {
    std::vector<TCompositeTypeSymbol*> chain;
    for (TCompositeTypeSymbol* s = structSym; s; s = s->Parent) chain.push_back(s);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) EnterScope(*it);
    return static_cast<int32_t>(chain.size());
}

void TzodCodeGen::LeaveScopes(int32_t count) {
    for (int32_t i = 0; i < count; ++i) LeaveScope();
}

bool TzodCodeGen::IsScopeActive(const TSymbol* symbol) const {
    // Compares symbols as given: unlike EnterScope it doesn't turn a unit symbol into its main
    // symbol.
    for (TzodCodeGenSymbolMap* m = FSymbolMap; m; m = m->Parent)
        if (m->Symbol == symbol) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Program order

void TzodCodeGen::CompileProgram(IzodProgram* program) {
    TzodMainProgram* main = program->ProgramObject();
    FMainProgram = main;

    // Drops the pruning state of the previous run. FSymbolDictionary stays null unless unused code
    // is to be eliminated and the program has a filled dictionary; PrepareProgramNames reads null
    // as "don't prune".
    FPruneIndex.reset();
    FOwnDictionary.reset();
    FSymbolDictionary = nullptr;
    FSourceContextMap = nullptr;
    FDevirtualized.Clear();
    FPruneChanges = 0;
    FPrunedAt.Clear();
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    if (HasOption(cgoEliminateUnused) && dict && dict->Count() > 0) {
        // The passes delete entries; code insight and later generations
        // still need the program's own dictionary intact.
        FOwnDictionary = std::make_unique<TzodSymbolDictionary>();
        FOwnDictionary->CopyFrom(*dict);
        FSymbolDictionary = FOwnDictionary.get();
        FSourceContextMap = program->SourceContextMap();
    }

    // Numbers the resource strings by their present place in the list.
    for (int32_t i = 0; i < main->ResourceStringList.Count(); ++i) main->ResourceStringList[i]->Index = i;

    BeginProgramSession(program);
    try {
        PrepareProgramNames(main->OwnTable.get(), main->SystemTable.get(), main->UnitMains());
        CompileProgramInSession(program);
    } catch (...) {
        // The program's context is left on the failing path too, or the stacks would still hold it
        // at the next run.
        EndProgramSession();
        throw;
    }
    EndProgramSession();
}

void TzodCodeGen::BeginProgramSession(IzodProgram* program) {
    // Clear made the root map before the host set the options, which decide
    // the kind of map: an unused root is made again.
    if (FSymbolMaps.Count() == 1 && FSymbolMap == FSymbolMaps.Items(0) && FSymbolMap->NameCount() == 0) {
        FSymbolMap = nullptr;
        FSymbolMapStack.clear();
        FScopeRelinked.clear();
        FSymbolMaps.Clear();
    }
    // A root that already holds names is kept, so a further program adds to the same names.
    if (!FSymbolMap) EnterScope(nullptr);
    EnterContext(program->ProgramObject());
}

// Leaves the context only; the root scope and its mapped names stay until Clear.
void TzodCodeGen::EndProgramSession() { LeaveContext(); }

void TzodCodeGen::PrepareProgramNames(TSymbolTable* rootTable, TSymbolTable* systemTable, TUnitMainSymbols& units) {
    ReserveSymbolNames();
    MapInternalSymbolNames(rootTable, systemTable);
    if (FSymbolDictionary) {
        // Alias references are merged in all tables before devirtualising, and both come before
        // the first pruning pass.
        MergeAliasReferences(rootTable);
        for (int32_t i = 0; i < units.Count(); ++i) {
            if (units[i]->DeclTable) MergeAliasReferences(units[i]->DeclTable.get());
            if (units[i]->ImplementationScope) MergeAliasReferences(units[i]->ImplementationScope.get());
        }
        DevirtualizeMethods();
        bool changed = false;
        PruneUnusedFunctions(rootTable, changed);
        // Repeats until a whole round over the units changes nothing, because removing one
        // function can leave another unused. If B calls C and C's unit comes first, round one
        // removes B, round two C, and round three ends the loop.
        do {
            changed = false;
            for (int32_t i = 0; i < units.Count(); ++i) {
                if (units[i]->DeclTable) PruneUnusedFunctions(units[i]->DeclTable.get(), changed);
                if (units[i]->ImplementationScope) PruneUnusedFunctions(units[i]->ImplementationScope.get(), changed);
            }
        } while (changed);
    }
    // External names are fixed, so they are reserved in every table before MapSymbolNames assigns
    // the others.
    for (int32_t i = 0; i < units.Count(); ++i)
        if (units[i]->DeclTable) ReserveExternalSymbolNames(units[i]->DeclTable.get());
    ReserveExternalSymbolNames(rootTable);
    MapSymbolNames(rootTable);
}

void TzodCodeGen::CompileProgramInSession(IzodProgram* program) {
    TzodMainProgram* main = program->ProgramObject();
    TUnitMainSymbols& units = main->UnitMains();
    for (int32_t i = 0; i < units.Count(); ++i) CompileUnit(units[i]);
    CompileSymbolTable(main->OwnTable.get());
    bool rttiDone = false;
    // The attributes are compiled at most once: before the initialisation if something already
    // depends on them, or after it if the initialisation brought the dependency in.
    if (Dependencies.Contains(u"RTTIRawAttributes")) {
        CompileRTTIRawAttributes(&main->Attributes);
        rttiDone = true;
    }
    Compile(main->InitExpr.get());
    if (!rttiDone && Dependencies.Contains(u"RTTIRawAttributes")) CompileRTTIRawAttributes(&main->Attributes);
    if (main->Expr && !main->Expr->IsExactly<TNullExpr>()) CompileProgramBody(main->Expr.get());
    if (main->FinalExpr && !HasOption(cgoNoFinalization)) CompileProgramBody(main->FinalExpr.get());
}

void TzodCodeGen::CompileSymbolTable(TSymbolTable* table) {
    if (!table) return;
    for (int32_t i = 0; i < table->Count(); ++i) {
        TSymbol* sym = table->GetSymbol(i);
        if (auto* func = As<TSourceFuncSymbol>(sym)) {
            // Functions without a name are passed over here; for members of an interface,
            // CompileInterface picks them up.
            if (!func->Name.empty()) CompileFuncInContext(func, false);
        } else if (auto* e = As<TEnumerationSymbol>(sym)) {
            CompileEnumerationSymbol(e);
        } else if (auto* rec = As<TRecordSymbol>(sym)) {
            CompileRecord(rec);
        } else if (auto* cls = As<TClassSymbol>(sym)) {
            // A class may already be written, as the parent of one that came earlier.
            if (!IsClassCompiled(cls)) CompileClass(cls);
        } else if (auto* helper = As<THelperSymbol>(sym)) {
            CompileHelper(helper);
        } else if (auto* intf = As<TInterfaceSymbol>(sym)) {
            CompileInterface(intf);
        }
    }
}

void TzodCodeGen::CompileFuncInContext(TFuncSymbol* func, bool forceName) {
    TzodProcedure* proc = ProcedureOf(func);
    if (!proc) return;
    // The usage test applies to named functions only; unnamed ones are compiled whenever they have
    // a procedure.
    if (!func->Name.empty() && !IsSymbolUsed(func)) return;
    // The guards are destroyed in reverse order, so the context is left before the scope, also
    // when compiling throws.
    TzodScopeGuard scope(this, func);
    TzodContextGuard context(this, proc);
    CompileFuncSymbol(func, forceName);
}

// Checks before, initialisation, body, checks after: the text follows the order of execution. This
// base version ignores the second argument.
void TzodCodeGen::CompileFuncSymbol(TFuncSymbol* func, bool) {
    TzodProcedure* proc = ProcedureOf(func);
    ZOD_ASSERT(proc);
    if (!HasOption(cgoNoConditionChecking)) CompileConditions(func, proc->PreConditions.get(), true);
    Compile(proc->InitExpr.get());
    Compile(proc->Expr.get());
    if (!HasOption(cgoNoConditionChecking)) CompileConditions(func, proc->PostConditions.get(), false);
}

void TzodCodeGen::CompileRecord(TRecordSymbol* record) {
    if (record->IsExternal()) return;
    bool changed = false;
    // Pruned before anything of the type is written. The changed flag is dropped, as no further
    // round follows here.
    PruneStructuredType(record, changed);
    if (IsSymbolUsed(record)) CompileTypeConstants(record);
    CompileRecordSymbol(record);
}

void TzodCodeGen::CompileClass(TClassSymbol* cls) {
    if (cls->IsExternal()) return;
    bool changed = false;
    PruneStructuredType(cls, changed);
    // The constants are compiled before the class scope is entered, and so under the enclosing
    // scope.
    if (IsSymbolUsed(cls)) CompileTypeConstants(cls);
    TzodScopeGuard scope(this, cls);
    CompileClassSymbol(cls);
}

void TzodCodeGen::CompileHelper(THelperSymbol* helper) {
    if (helper->IsExternal()) return;
    CompileTypeConstants(helper);
    CompileHelperMethods(helper);
}

void TzodCodeGen::CompileInterface(TInterfaceSymbol* intf) {
    if (!intf->Members) return;
    for (int32_t i = 0; i < intf->Members->Count(); ++i) {
        TSymbol* member = intf->Members->GetSymbol(i);
        // Only unnamed functions are compiled from an interface, with the name forced.
        if (member->Name.empty())
            if (auto* func = As<TFuncSymbol>(member)) CompileFuncInContext(func, true);
    }
}

bool TzodCodeGen::IsClassCompiled(const TSymbol* cls) const { return FCompiledClasses.count(cls) != 0; }

void TzodCodeGen::CompileClassSymbol(TClassSymbol* cls) {
    // A parent is written before its descendants, wherever it stands in the tables; CompileClass
    // comes back here and so climbs the whole chain. The three classes named are not compiled on
    // this path.
    if (TClassSymbol* parent = cls->ParentClass()) {
        if (!IsClassCompiled(parent) && parent->Name != u"TObject" && parent->Name != u"Exception" &&
            parent->Name != u"RTTIPropertyAttribute")
            CompileClass(parent);
    }
    // This mark is what keeps CompileSymbolTable from writing the class a second time.
    FCompiledClasses.insert(cls);
}

void TzodCodeGen::CompileUnitSymbols(TUnitMainSymbol* unit) {
    CompileSymbolTable(unit->DeclTable.get());
    if (unit->ImplementationScope) {
        // The implementation table is made current while its symbols are compiled; the declaration
        // table above is not.
        EnterTable(unit->ImplementationScope.get());
        try {
            CompileSymbolTable(unit->ImplementationScope.get());
        } catch (...) {
            LeaveTable();
            throw;
        }
        LeaveTable();
    }
}

void TzodCodeGen::CompileUnit(TUnitMainSymbol* unit) {
    // Marked before the work starts, so a unit reached again, even while it is being compiled,
    // returns at once.
    if (!unit || !FCompiledUnits.insert(unit).second) return;
    // Host units hold no script code: their tables are shared declarations.
    if (!unit->DeclTable || unit->DeclTable->Is<TStaticSymbolTable>() || unit->DeclTable->Is<TLinkedSymbolTable>())
        return;
    TzodScopeGuard scope(this, unit);
    CompileUnitSymbols(unit);
}

// ---------------------------------------------------------------------------
// Output

void TzodCodeGen::WritePreamble(TWriteOnlyBlockStream& destination, IzodProgram* program) {
    WriteResourceStrings(destination, program);
    WriteDependencies(destination, program);
    PreambleLineCount = static_cast<int32_t>(destination.CountChar(u'\n'));
}

void TzodCodeGen::WriteCompiledOutput(TWriteOnlyBlockStream& destination, IzodProgram* program) {
    WritePreamble(destination, program);
    destination.WriteStream(Output);
}

UnicodeString TzodCodeGen::CompiledOutput(IzodProgram* program) {
    TWriteOnlyBlockStream stream;
    // A generator that changes the body on its way out must answer false here, or its
    // WriteCompiledOutput is never called.
    if (!WritesBodyAsItStands()) {
        WriteCompiledOutput(stream, program);
        return stream.ToString();
    }
    // The body is read from its own blocks: copied behind the preamble first,
    // a large program's output would be held three times over at the end.
    WritePreamble(stream, program);
    return TWriteOnlyBlockStream::JoinedText(stream, Output);
}

void TzodCodeGen::ClearOutput() {
    Output.Clear();
    // Lines are counted from 1.
    OutputLine = 1;
}

void TzodCodeGen::Clear() {
    ClearOutput();
    FPruneIndex.reset();
    FPrunedAt.Clear();
    Dependencies.Clear();
    FlushedDependencies.Clear();
    FTable = nullptr;
    FTableStack.clear();
    FContext = nullptr;
    FContextStack.clear();
    FCompiledClasses.clear();
    FCompiledUnits.clear();
    FMappedUnits.clear();
    // Nulled before the maps are freed, since it points into them, and before EnterScope, which
    // then makes a new root without a parent. Registered generators are kept.
    FSymbolMap = nullptr;
    FSymbolMapStack.clear();
    FScopeRelinked.clear();
    FSymbolMaps.Clear();
    EnterScope(nullptr);
    FIndent = 0;
    FIndentString.clear();
    FIndentStrings.clear();
    FNeedIndent = false;
    FTempSymbolCounter = 0;
    FParkedDictionary = nullptr;
}

} // namespace zod
