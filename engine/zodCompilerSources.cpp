// Sources, units and sections: reading one source, the root-statement loop,
// begin...end blocks, unit sections and the order of unit initialisation.
#include "zodCompiler.h"

#include <algorithm>

#include "zodConstExprs.h"
#include "zodCoreExprs.h"

namespace zod {

namespace {

// Restores the reader state of the enclosing source whatever happens.
struct TSourceReaderState {
    TzodCompiler& c;
    TTokenizer* tokenizer;
    TzodUnitSection section;
    // Only these two members are saved, so other compiler state changed while reading a source,
    // such as CurrentUnitSymbol, is not put back by this guard.
    explicit TSourceReaderState(TzodCompiler& compiler)
        : c(compiler), tokenizer(compiler.Tokenizer), section(compiler.UnitSection) {}
    ~TSourceReaderState() {
        c.Tokenizer = tokenizer;
        c.UnitSection = section;
    }
};

// Each statement reference is copied, so the statements live on in the target, in the same order,
// after the block itself is released. A null block adds nothing, which lets callers pass optional
// parts unchecked.
void AppendTo(TBlockExprBase* target, RefPtr<TBlockExprBase> block) {
    if (!block) return;
    for (auto& s : block->Statements) target->AddStatement(s);
}

} // namespace

// ---------------------------------------------------------------------------
// One source

RefPtr<TProgramExpr> TzodCompiler::ReadScript(TSourceFile* sourceFile, TScriptSourceType kind) {
    // Must be taken before Tokenizer is overwritten below. A used unit can be read while the
    // source that uses it is only half read, and that outer source has to find its own tokenizer
    // and section again, also after an exception.
    TSourceReaderState saved(*this);
    // Every line of a source read counts, also when reading stops in it;
    // counted from the code, as a recompiled source keeps its file object.
    LineCount += 1 + int32_t(std::count(sourceFile->Code.view().begin(), sourceFile->Code.view().end(), u'\n'));
    std::unique_ptr<TTokenizer> tokenizer = Rules->CreateTokenizer(Msgs);
    // Tokenizer is only a borrowed pointer. The local unique_ptr owns the object until a unit with
    // a pending implementation moves it into UnitContextStack.
    Tokenizer = tokenizer.get();
    InstallSwitchHooks(Tokenizer);
    Tokenizer->EnterSourceFile(sourceFile, kind == stMain || kind == stRecompile ? UnicodeString(cMainModuleName)
                                                                                  : UnicodeString());
    if (HasOption(coContextMap) && SourceContextMap && (kind == stMain || kind == stUnit))
        SourceContextMap->OpenContext(Tokenizer->ScanPos(), nullptr, kind == stMain ? ttPROGRAM : ttUNIT);
    // The main source works directly on the main program's defines. Other sources get a clone of
    // the compiler's set, so a define made in one of them does not spread back into that set.
    Tokenizer->ConditionalDefines =
        kind == stMain ? MainProg->ConditionalDefines : (ConditionalDefines ? ConditionalDefines->Clone() : nullptr);

    // Kept apart from kind, which becomes stUnit below, because the implementation step at the end
    // must still tell a main source from a used unit.
    bool mainIsUnit = false;
    if (kind == stMain) {
        if (Tokenizer->CurrentIs(ttUNIT)) {
            if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
                SourceContextMap->Current()->Token = ttUNIT;
            mainIsUnit = true;
            // With true, OrderUnits takes just the units flagged ufImplicitUse. The call has to be
            // made here, as the later one is skipped once kind is stUnit.
            UseImplicitUnits(true);
            kind = stUnit;
        } else if (Tokenizer->AcceptAnyToken({ttPROGRAM, ttLIBRARY}) != ttNone) {
            // The section stays usProgramHeader until the first statement, where
            // ReadDeclarationOrStatement turns it into usNone. A missing program name is reported,
            // but reading goes on.
            UnitSection = usProgramHeader;
            if (Tokenizer->CurrentIsName()) Tokenizer->DiscardToken();
            else Msgs->AddError(TokenPos(), u"Name expected");
            ReadSemiColon();
        }
    }

    if (OnReadScriptStarted) OnReadScriptStarted(this, sourceFile, kind);

    // With false, OrderUnits takes all registered units, or just the flagged ones when
    // coExplicitUnitUses is set.
    if (kind == stMain) UseImplicitUnits(false);
    if (kind == stUnit) {
        UnitSection = usUnitHeader;
        // The returned kind replaces the one passed in and selects the branch of the switch below.
        kind = ReadUnitHeader();
    }

    TTokenType finalToken = ttNone;
    // With no end tokens, reading stops when the text runs out or when ReadRootStatement reports
    // IMPLEMENTATION or END. For a unit with an implementation, only the part before it is read
    // here.
    RefPtr<TBlockExprBase> block = ReadRootStatements(TTokenTypes(), finalToken);
    CheckDanglingAttributes();
    RefPtr<TProgramExpr> result = block;

    switch (kind) {
    case stUnit:
        // After IMPLEMENTATION the contexts must stay open, because the implementation still
        // belongs to them and is read later.
        if (finalToken == ttNone || finalToken == ttINITIALIZATION || finalToken == ttFINALIZATION ||
            finalToken == ttEND) {
            if (HasOption(coContextMap) && SourceContextMap) SourceContextMap->CloseAllContexts(Tokenizer->ScanPos());
        }
        // Statements of a unit's interface part run at program start.
        AppendTo(MainProg->InitExpr.get(), std::move(block));
        // The statements now belong to InitExpr, so no program node is returned and the
        // optimisation at the end is skipped.
        result = nullptr;
        break;
    case stUnitNamespace:
        if ((finalToken == ttNone || finalToken == ttEND) && HasOption(coContextMap) && SourceContextMap)
            SourceContextMap->CloseAllContexts(Tokenizer->ScanPos());
        // A name space stands for the units it uses.
        if (CurrentSourceUnit && CurrentUnitSymbol && CurrentUnitSymbol->DeclTable) {
            // Names already listed are skipped, so a unit is not added twice. LoadUnit walks
            // Dependencies after the source is compiled and so reaches these units through the
            // name space.
            for (TSymbol* sym : *CurrentUnitSymbol->DeclTable) {
                auto* u = As<TUnitSymbol>(sym);
                if (u && u->Main() && CurrentSourceUnit->Dependencies.IndexOf(u->Main()->Name) < 0)
                    CurrentSourceUnit->Dependencies.Add(u->Main()->Name);
            }
        }
        result = nullptr;
        break;
    default:
        if (kind == stMain && HasOption(coContextMap) && SourceContextMap)
            SourceContextMap->CloseAllContexts(Tokenizer->ScanPos());
        break;
    }

    // This also runs when reading stopped at IMPLEMENTATION, so a conditional opened in the
    // interface part must be closed there and cannot reach into the implementation.
    if (Tokenizer->ConditionalStack.Count() > 0)
        Msgs->AddError(Tokenizer->ConditionalStack.Peek().ScriptPos, u"Unbalanced conditional directive");

    if (finalToken == ttIMPLEMENTATION) {
        RecordSymbolUse(CurrentUnitSymbol, TokenPos(), suImplementation);
        if (mainIsUnit) {
            // The main source written as a unit: its implementation follows
            // at once and its statements run as part of the program.
            TTokenType last = ReadImplementationSections();
            if (last != ttEND) {
                TTokenType f = ttNone;
                AppendTo(MainProg->InitExpr.get(), ReadRootStatements(TTokenTypes(), f));
            }
        } else {
            // A used unit: its implementation is read once the sources that
            // use it are read.
            TzodCompilerUnitContext entry;
            entry.SourceUnit = CurrentSourceUnit;
            // Moving the unique_ptr keeps the same tokenizer object and its position alive after
            // this function returns. ReadPendingImplementations goes on from the token after
            // IMPLEMENTATION.
            entry.Tokenizer = std::move(tokenizer);
            entry.UnitSymbol = CurrentUnitSymbol;
            // The open contexts are set aside with the entry, so that the source being returned to
            // does not nest its own contexts in them. ReadPendingImplementations resumes them.
            entry.Context = SourceContextMap ? SourceContextMap->SuspendContext() : nullptr;
            UnitContextStack.push_back(std::move(entry));
            return result;
        }
    }
    if (result && OptimizationAllowed()) result = result->Optimize(CurrentProg, CompilerExecution.get());
    return result;
}

// ---------------------------------------------------------------------------
// Unit sections

TTokenType TzodCompiler::ReadImplementationSections() {
    // Reads up to three parts from the current tokenizer. The token that ended one part decides
    // which comes next, so a unit may have an initialization, a finalization, both or neither.
    // Running out of text leaves finalToken at ttNone.
    TTokenType finalToken = ttNone;
    // END is not an end token here because ReadRootStatement handles it in this section and takes
    // the dot with it. In the two later parts END is an end token and the dot is left for the code
    // below.
    RefPtr<TBlockExprBase> implementation =
        ReadRootStatements(TTokenTypes{ttINITIALIZATION, ttFINALIZATION}, finalToken);
    RefPtr<TBlockExprBase> initialization, finalization;
    if (finalToken == ttINITIALIZATION) {
        UnitSection = usInitialization;
        if (HasOption(coContextMap) && SourceContextMap)
            SourceContextMap->OpenContext(TokenPos(), CurrentUnitSymbol, ttINITIALIZATION);
        initialization = ReadRootStatements(TTokenTypes{ttFINALIZATION, ttEND}, finalToken);
        if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
            SourceContextMap->CloseContext(TokenPos());
    }
    // Not chained with else, because finalToken may come straight from the implementation part or
    // from the initialization part just read.
    if (finalToken == ttFINALIZATION) {
        UnitSection = usFinalization;
        if (HasOption(coContextMap) && SourceContextMap)
            SourceContextMap->OpenContext(TokenPos(), CurrentUnitSymbol, ttFINALIZATION);
        finalization = ReadRootStatements(TTokenTypes{ttEND}, finalToken);
        if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
            SourceContextMap->CloseContext(TokenPos());
    }
    if (finalToken == ttEND) {
        // An "end" that closed an initialization or finalization part is
        // followed by the final dot; text after it is not read.
        if (initialization || finalization) Tokenizer->AcceptToken(ttDOT);
        UnitSection = usEnd;
    }
    if (HasOption(coContextMap) && SourceContextMap) SourceContextMap->CloseAllContexts(Tokenizer->ScanPos());
    // ReadDeclarationOrStatement reports plain statements in this section as errors, so what is
    // collected here normally comes from declarations, such as the expression ReadVarSection
    // returns. It goes into InitExpr at once and does not wait for LinkUnitSections.
    if (implementation && implementation->StatementCount() > 0)
        AppendTo(MainProg->InitExpr.get(), std::move(implementation));
    if (HasOption(coOptimize)) {
        // ReadRootStatements returns a block even when it read nothing, so an empty part is not
        // null by itself. Clearing it keeps it out of the unit symbol.
        if (initialization && initialization->StatementCount() == 0) initialization = nullptr;
        if (finalization && finalization->StatementCount() == 0) finalization = nullptr;
    }
    if (CurrentUnitSymbol) {
        // detach gives up the local reference and Adopt takes it over. The parts are only stored
        // here, and LinkUnitSections adds them to the program once the order of the units is
        // known.
        if (initialization) CurrentUnitSymbol->InitializationExpr.Adopt(initialization.detach());
        if (finalization) CurrentUnitSymbol->FinalizationExpr.Adopt(finalization.detach());
    } else {
        // Without a unit symbol there is nowhere to store the parts, so they join the main program
        // directly.
        AppendTo(MainProg->InitExpr.get(), std::move(initialization));
        if (finalization) MainProg->AddFinalExpr(std::move(finalization));
    }
    return finalToken;
}

void TzodCompiler::ReadPendingImplementations() {
    // Units are finished in the reverse order of their interfaces.
    while (!UnitContextStack.empty()) {
        // The entry is moved out and popped before it is read, because a uses clause in the
        // implementation can load another unit and push onto the same stack. A reference to back()
        // could then dangle. Entries pushed that way are picked up by the next round of the loop.
        TzodCompilerUnitContext entry = std::move(UnitContextStack.back());
        UnitContextStack.pop_back();
        TTokenizer* savedTokenizer = Tokenizer;
        RefPtr<TSourceUnit> previous;
        // Tokenizer points into the local entry from here on, so it must be set back before the
        // entry goes out of scope at the end of the round.
        Tokenizer = entry.Tokenizer.get();
        EnterUnitContext(entry.SourceUnit.get(), previous);
        if (SourceContextMap && entry.Context) SourceContextMap->ResumeContext(entry.Context);
        UnitSection = usImplementation;
        TUnitMainSymbol* unit = entry.UnitSymbol;
        RefPtr<TSymbolTable> implTable;
        // A scope the unit already has is used again. Otherwise a new table is made, and implTable
        // holds a reference to it while it is entered.
        if (unit->ImplementationScope) implTable = unit->ImplementationScope;
        else implTable = MakeRef<TUnitImplementationTable>(unit);
        CurrentProg->EnterSubTable(implTable.get());
        try {
            ReadImplementationSections();
        } catch (...) {
            // Undoes the steps in reverse order, just as the normal path below does. A new step
            // added before the try must be undone in both places.
            CurrentProg->LeaveSubTable();
            LeaveUnitContext(std::move(previous));
            Tokenizer = savedTokenizer;
            throw;
        }
        CurrentProg->LeaveSubTable();
        LeaveUnitContext(std::move(previous));
        Tokenizer = savedTokenizer;
    }
}

void TzodCompiler::LinkUnitSections() {
    // A unit runs its initialization after the units it uses: those that
    // were not ordered while loading come first, in list order.
    TUnitMainSymbols& units = MainProg->UnitMains();
    std::vector<TUnitMainSymbol*> order;
    // Example: with units A, B, C and UnitLinkOrder C, B, C, this loop takes A, and the next one
    // adds C and B and skips the second C. Initialization then runs A, C, B, and the finalization
    // parts are handed over as B, C, A.
    for (int32_t i = 0; i < units.Count(); ++i)
        if (std::find(UnitLinkOrder.begin(), UnitLinkOrder.end(), units[i]) == UnitLinkOrder.end())
            order.push_back(units[i]);
    // UnitLinkOrder can name a unit twice, as UseImplicitUnits adds to it without looking, so the
    // second test keeps a unit from running its sections twice. The first test drops symbols that
    // are no longer in the program's list.
    for (TUnitMainSymbol* u : UnitLinkOrder)
        if (units.IndexOf(u) >= 0 && std::find(order.begin(), order.end(), u) == order.end()) order.push_back(u);
    for (TUnitMainSymbol* u : order) {
        auto* init = u->InitializationExpr.Get<TBlockExprBase>();
        if (!init) continue;
        if (HasOption(coOptimize) && init->StatementCount() == 0) continue;
        // Share takes an additional reference, so the unit symbol keeps its own hold on the block.
        MainProg->InitExpr->AddStatement(RefPtr<TProgramExpr>::Share(init));
    }
    // The test compares i before lowering it, so the unsigned index runs from size - 1 down to 0
    // and an empty order skips the loop. Going backwards hands over a unit's finalization before
    // those of the units it depends on.
    for (size_t i = order.size(); i-- > 0;) {
        auto* final = order[i]->FinalizationExpr.Get<TProgramExpr>();
        if (final) MainProg->AddFinalExpr(RefPtr<TProgramExpr>::Share(final));
    }
}

// ---------------------------------------------------------------------------
// Units

TIzodUnitList TzodCompiler::OrderUnits(bool mainIsUnit) {
    // Names are the keys by which dependencies are matched below, so a name held by two units
    // would be counted off twice. That is ruled out first.
    UnicodeString duplicate = Units.FindDuplicateUnitName();
    if (!duplicate.empty()) Msgs->AddStopFmt(NullScriptPos, u"Unit \"%s\" redeclared", {duplicate});
    struct TEntry {
        IzodUnit* unit;
        int32_t unresolved;
        bool placed;
    };
    std::vector<TEntry> used;
    for (auto& u : Units) {
        // A unit flagged ufImplicitUse is always taken. The others are taken only for a main
        // source that is a program, and only without coExplicitUnitUses.
        bool implicit = (u->GetUnitFlags() & ufImplicitUse) || (!mainIsUnit && !HasOption(coExplicitUnitUses));
        if (!implicit) continue;
        TStrings& deps = u->GetDependencies();
        for (int i = 0; i < deps.Count(); ++i)
            if (Units.IndexOfName(deps[i]) < 0)
                Msgs->AddStopFmt(NullScriptPos, u"Unit \"%s\" referenced in unit \"%s\" not found",
                                 {deps[i], u->GetUnitName()});
        // unresolved starts as the number of listed dependencies. A unit without any starts at 0
        // and can be placed in the first pass.
        used.push_back({u.get(), int32_t(deps.Count()), false});
    }
    TIzodUnitList result;
    // Each pass places units whose count is 0 and lowers the count of those that use them.
    // Example: A uses B and C, B uses C. The first pass places C, leaving A at 1 and B at 0, the
    // second places B and the third A, giving C, B, A. A pass that places nothing ends the loop.
    for (bool progress = true; progress;) {
        progress = false;
        for (auto& e : used) {
            if (e.placed || e.unresolved != 0) continue;
            e.placed = true;
            progress = true;
            result.push_back(RefPtr<IzodUnit>::Share(e.unit));
            UnicodeString name = e.unit->GetUnitName();
            for (auto& owner : used) {
                TStrings& deps = owner.unit->GetDependencies();
                for (int i = 0; i < deps.Count(); ++i)
                    if (FastSameText(deps[i], name)) --owner.unresolved;
            }
        }
    }
    if (result.size() < used.size()) Stop(NullScriptPos, u"Circular referencing units detected");
    return result;
}

void TzodCompiler::UseImplicitUnits(bool mainIsUnit) {
    for (auto& unit : OrderUnits(mainIsUnit)) {
        // A main symbol that already exists under this name is used again, so the unit's table is
        // requested only for a new one.
        TUnitMainSymbol* main = MainProg->UnitMains().Find(unit->GetUnitName());
        if (!main) {
            RefPtr<TSymbolTable> table = unit->GetUnitTable(SystemTable.get(), &MainProg->UnitMains(), Operators);
            auto created = MakeRef<TUnitMainSymbol>(unit->GetUnitName(), &MainProg->UnitMains(), table.get());
            created->DeprecatedMessage = unit->GetDeprecatedMessage();
            main = created.get();
        }
        // OrderUnits returns dependencies before their users, and pushing in that order carries it
        // over to LinkUnitSections.
        UnitLinkOrder.push_back(main);
        main->ReferenceInSymbolTable(MainProg->OwnTable.get(), true);
    }
}

TUnitSymbol* TzodCompiler::LoadUnit(const UnicodeString& name, const TScriptPos& pos) {
    TNestingGuard guard(*this);
    // UnitsBeingLoaded holds the units whose dependencies are being loaded right now. If A uses B
    // and B uses A, the nested call for A finds A in the list and stops instead of recursing
    // without end.
    for (auto& loading : UnitsBeingLoaded)
        if (FastSameText(loading, name)) Stop(pos, u"Circular referencing units detected");
    TSymbolTable* table = CurrentProg->Table();
    // A unit already referenced in the current table is returned as it is, so naming it again adds
    // no second reference.
    if (auto* existing = As<TUnitSymbol>(table->FindLocal(name)); existing && existing->Main()) return existing;

    // A unit is looked for in three places: the registered Units, then OnNeedUnit, which may
    // return a unit or fill in source text, and last a file with the name plus .pas. The file is
    // tried only when the handler gave neither.
    int32_t index = Units.IndexOfName(name);
    RefPtr<IzodUnit> unit = index >= 0 ? Units[size_t(index)] : nullptr;
    if (!unit) {
        UnicodeString source;
        if (OnNeedUnit) unit = OnNeedUnit(name, source);
        if (unit) {
            Units.push_back(unit);
        } else {
            if (source.empty()) FindSourceFile(name + u".pas", source);
            if (!source.empty()) {
                auto sourceUnit = MakeRef<TSourceUnit>(name, &MainProg->UnitMains(), &MainProg->CellAllocator);
                // Registered before it is compiled, so a lookup of the same name during
                // compilation finds this object and does not start a second one.
                Units.push_back(sourceUnit);
                unit = sourceUnit;
                // The contexts of the source that asked for the unit are set aside, so the unit's
                // own contexts do not end up inside them.
                TzodSourceContext* context = SourceContextMap ? SourceContextMap->SuspendContext() : nullptr;
                try {
                    CompileUnitSource(sourceUnit.get(), source);
                } catch (...) {
                    if (SourceContextMap && context) {
                        // Contexts the failed unit left open are closed first, then the outer ones
                        // come back, so the map is consistent again before the exception travels
                        // on.
                        SourceContextMap->CloseAllContexts(NullScriptPos);
                        SourceContextMap->ResumeContext(context);
                    }
                    throw;
                }
                if (SourceContextMap && context) SourceContextMap->ResumeContext(context);
                // Added after compiling, so units loaded while this source was being read stand
                // before it in the list and are initialised earlier.
                UnitLinkOrder.push_back(sourceUnit->Symbol.get());
            }
        }
    }
    if (!unit) {
        // The last entry of UnitsBeingLoaded is the unit whose dependency is missing. The error
        // does not stop compilation here, so callers must expect a null result.
        if (!UnitsBeingLoaded.empty())
            Msgs->AddErrorFmt(pos, u"Unit \"%s\" referenced in unit \"%s\" not found", {name, UnitsBeingLoaded.back()});
        else
            Msgs->AddErrorFmt(pos, u"Unknown unit \"%s\"", {name});
        return nullptr;
    }

    // From here on the name the unit gives itself is used, not the spelling in the request.
    UnicodeString unitName = unit->GetUnitName();
    TStrings& deps = unit->GetDependencies();
    for (int i = 0; i < deps.Count(); ++i) {
        UnicodeString dep = deps[i];
        // The name is on the list only during the nested call and is removed on both ways out. A
        // name left behind would make a later, valid use of the unit look circular.
        UnitsBeingLoaded.push_back(unitName);
        try {
            LoadUnit(dep, pos);
        } catch (...) {
            UnitsBeingLoaded.pop_back();
            throw;
        }
        UnitsBeingLoaded.pop_back();
    }

    TUnitMainSymbol* main = MainProg->UnitMains().Find(unitName);
    if (!main) {
        RefPtr<TSymbolTable> unitTable = unit->GetUnitTable(SystemTable.get(), &MainProg->UnitMains(), Operators);
        auto created = MakeRef<TUnitMainSymbol>(unitName, &MainProg->UnitMains(), unitTable.get());
        created->DeprecatedMessage = unit->GetDeprecatedMessage();
        main = created.get();
        // The dependencies were loaded above, so their symbols already stand before this one in
        // the link order.
        UnitLinkOrder.push_back(main);
    }
    return main->ReferenceInSymbolTable(table, false);
}

// ---------------------------------------------------------------------------
// Root statements

RefPtr<TBlockExprBase> TzodCompiler::ReadRootStatements(const TTokenTypes& endTokens, TTokenType& finalToken) {
    // finalToken stays ttNone when the text runs out, which is how callers tell that case from a
    // closing token.
    finalToken = ttNone;
    auto block = MakeRef<TBlockExpr>(TokenPos());
    try {
        bool flowInterrupted = false, unreachableReported = false;
        for (;;) {
            if (!Tokenizer->HasMoreTokens()) return block;
            if (TTokenType t = Tokenizer->CurrentIsAny(endTokens); t != ttNone) {
                Tokenizer->DiscardToken();
                finalToken = t;
                return block;
            }
            // Placed after the end tests, so a flow-breaking last statement gives no warning. For
            // Exit; a := 1; b := 2; the warning appears once, at a.
            if (flowInterrupted && !unreachableReported) {
                Msgs->AddWarning(TokenPos(), u"Unreachable code");
                unreachableReported = true;
            }
            // The flag is atomic because the request to abort may come from another thread. It is
            // looked at once per root statement.
            if (Aborted.load(std::memory_order_acquire)) Stop(TokenPos(), u"Compilation aborted");
            bool isStatement = false;
            TTokenType rootFinal = ttNone;
            RefPtr<TProgramExpr> stmt = ReadRootStatement(isStatement, rootFinal);
            if (stmt) {
                // Tested before the node is moved into the block, as stmt is empty afterwards.
                if (stmt->InterruptsFlow()) flowInterrupted = true;
                if (!stmt->IsExactly<TNullExpr>()) block->AddStatement(std::move(stmt));
            }
            if (rootFinal == ttIMPLEMENTATION || rootFinal == ttEND) {
                finalToken = rootFinal;
                return block;
            }
            // Declarations take care of their own separators, so only statements and routines are
            // checked for a semicolon.
            if (!isStatement) continue;
            if (Tokenizer->AcceptToken(ttSEMI)) continue;
            // The last statement may omit its semicolon before an end token or, when no end tokens
            // were given, at the end of the text. Anything else stops compilation.
            if (!endTokens.IsEmpty()) {
                if (Tokenizer->CurrentIsAny(endTokens) == ttNone) ReportExpected(endTokens);
            } else if (Tokenizer->HasMoreTokens()) {
                ReportExpected(endTokens);
            }
        }
    } catch (...) {
        OrphanExpression(block);
        throw;
    }
}

RefPtr<TProgramExpr> TzodCompiler::ReadRootStatement(bool& isStatement, TTokenType& finalToken) {
    isStatement = false;
    finalToken = ttNone;
    // False while another program object than the main one is current. Section keywords are then
    // refused and the section check for statements is skipped.
    bool atRoot = CurrentProg == MainProg.get();
    TTokenType t = Tokenizer->CurrentIsAny({ttTYPE, ttFUNCTION, ttPROCEDURE, ttCONSTRUCTOR, ttDESTRUCTOR, ttMETHOD,
                                            ttCLASS, ttIMPLEMENTATION, ttEND, ttUSES, ttBEGIN, ttALEFT});
    // Attributes stand before a type or routine declaration.
    if (t != ttTYPE && t != ttFUNCTION && t != ttPROCEDURE && t != ttCONSTRUCTOR && t != ttDESTRUCTOR &&
        t != ttMETHOD && t != ttCLASS && t != ttALEFT)
        CheckDanglingAttributes();
    switch (t) {
    case ttALEFT:
        Tokenizer->DiscardToken();
        ReadAttributes(false);
        return nullptr;
    case ttTYPE:
        Tokenizer->DiscardToken();
        ReadTypeSection();
        return nullptr;
    case ttCLASS:
    case ttFUNCTION:
    case ttPROCEDURE:
    case ttCONSTRUCTOR:
    case ttDESTRUCTOR:
    case ttMETHOD: {
        // Taken before the keyword is discarded, so for a class method it is the position of
        // CLASS. t is overwritten by the routine keyword below, and isClassMethod keeps the fact.
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        bool isClassMethod = t == ttCLASS;
        if (isClassMethod) {
            t = Tokenizer->AcceptAnyToken({ttFUNCTION, ttPROCEDURE, ttMETHOD});
            if (t == ttNone) Stop(TokenPos(), u"PROCEDURE or FUNCTION expected");
        }
        // A routine ends with the separator of a statement.
        isStatement = true;
        return ReadRoutine(t, pos, isClassMethod);
    }
    case ttIMPLEMENTATION:
        // The token is consumed even if the section is refused, as otherwise the root loop would
        // meet it again without end.
        Tokenizer->DiscardToken();
        if (atRoot && UnitSection == usInterface) {
            if (HasOption(coContextMap) && SourceContextMap) {
                if (SourceContextMap->Current()) SourceContextMap->CloseContext(TokenPos(), ttINTERFACE);
                SourceContextMap->OpenContext(TokenPos(), CurrentUnitSymbol, ttIMPLEMENTATION);
            }
            // Set before NotifySectionChanged, so whoever is notified already sees the new
            // section.
            UnitSection = usImplementation;
            NotifySectionChanged();
            finalToken = ttIMPLEMENTATION;
        } else {
            Msgs->AddErrorFmt(TokenPos(), u"Unexpected section declaration \"%s\"", {UnicodeString(u"IMPLEMENTATION")});
        }
        return nullptr;
    case ttEND:
        if (atRoot && UnitSection == usImplementation) {
            Tokenizer->DiscardToken();
            // A missing dot is only reported. The unit still counts as ended, so the text behind
            // it is not read.
            if (!Tokenizer->AcceptToken(ttDOT)) Msgs->AddError(TokenPos(), u"Dot \".\" expected");
            UnitSection = usEnd;
            finalToken = ttEND;
        } else {
            Msgs->AddError(TokenPos(), u"Unexpected END");
            Tokenizer->DiscardToken();
        }
        return nullptr;
    case ttUSES:
        Tokenizer->DiscardToken();
        ReadUsesClause();
        return nullptr;
    case ttBEGIN: {
        RefPtr<TProgramExpr> stmt = ReadDeclarationOrStatement(isStatement, atRoot);
        // A block followed by a dot closes the source. finalToken makes ReadRootStatements return
        // before it asks for a semicolon.
        if (Tokenizer->AcceptToken(ttDOT)) {
            UnitSection = usEnd;
            finalToken = ttEND;
        }
        return stmt;
    }
    default:
        return ReadDeclarationOrStatement(isStatement, atRoot);
    }
}

RefPtr<TProgramExpr> TzodCompiler::ReadDeclarationOrStatement(bool& isStatement, bool atRoot) {
    isStatement = false;
    switch (Tokenizer->CurrentIsAny({ttVAR, ttCONST, ttRESOURCESTRING, ttOPERATOR})) {
    case ttVAR:
        Tokenizer->DiscardToken();
        // The returned expression joins the block although isStatement stays false, so a
        // declaration can contribute code without a separator being demanded.
        return ReadVarSection();
    case ttCONST:
        Tokenizer->DiscardToken();
        ReadConstSection();
        return nullptr;
    case ttRESOURCESTRING:
        Tokenizer->DiscardToken();
        ReadResourceStringSection();
        return nullptr;
    case ttOPERATOR:
        Tokenizer->DiscardToken();
        ReadOperatorDecl();
        return nullptr;
    default:
        break;
    }
    // ReadBlock passes false, as statements inside a block are allowed in any section. At the
    // root, a statement in an interface or implementation part is reported but still read, so the
    // tokens after it keep their meaning.
    if (atRoot) {
        switch (UnitSection) {
        case usNone:
        case usInitialization:
        case usFinalization:
            break;
        case usProgramHeader:
            UnitSection = usNone;
            break;
        default:
            Msgs->AddError(TokenPos(), u"Unexpected statement");
            break;
        }
    }
    isStatement = true;
    return ReadStatement();
}

void TzodCompiler::ReadSemiColon() {
    if (!Tokenizer->AcceptToken(ttSEMI)) Msgs->AddError(TokenPos(), u"\";\" expected.");
}

// Does not return to the caller, since each path ends in a stop. Expected end tokens are named if
// there are any, otherwise the unexpected token is, and at the end of the text a missing semicolon
// is reported.
void TzodCompiler::ReportExpected(const TTokenTypes& endTokens) {
    if (!endTokens.IsEmpty()) Stop(TokenPos(), TokenTypesToText(endTokens) + u" expected.");
    if (Tokenizer->HasMoreTokens() && Tokenizer->GetToken())
        Msgs->AddStopFmt(TokenPos(), u"Unexpected \"%s\".", {TokenTypeDisplayName(Tokenizer->GetToken()->Typ)});
    Stop(TokenPos(), u"\";\" expected.");
}

// ---------------------------------------------------------------------------
// Blocks

RefPtr<TProgramExpr> TzodCompiler::ReadBlock(const TTokenTypes& endTokens, TTokenType& finalToken) {
    // The opening BEGIN must already be consumed. Unlike ReadRootStatements, running out of text
    // here is an error that stops compilation.
    TNestingGuard guard(*this);
    finalToken = ttNone;
    // The block's own scope: its declarations live in the frame of the
    // current program.
    auto block = MakeRef<TBlockExpr>(CurrentProg, TokenPos());
    TSymbolTable* table = block->Table.get();
    if (HasOption(coContextMap) && SourceContextMap) SourceContextMap->OpenContext(Tokenizer->ScanPos(), nullptr, ttBEGIN);
    // Must be paired with LeaveSubTable on the normal and on the exception path, or later names
    // would be looked up in this block's scope.
    CurrentProg->EnterSubTable(table);
    try {
        bool flowInterrupted = false, unreachableReported = false;
        for (;;) {
            if (!Tokenizer->HasMoreTokens()) Stop(TokenPos(), u"End of block expected");
            if (TTokenType t = Tokenizer->CurrentIsAny(endTokens); t != ttNone) {
                finalToken = t;
                break;
            }
            if (flowInterrupted && !unreachableReported) {
                Msgs->AddWarning(TokenPos(), u"Unreachable code");
                unreachableReported = true;
            }
            bool isStatement = false;
            RefPtr<TProgramExpr> stmt = ReadDeclarationOrStatement(isStatement, false);
            if (stmt) {
                if (stmt->InterruptsFlow()) flowInterrupted = true;
                if (!stmt->IsExactly<TNullExpr>()) block->AddStatement(std::move(stmt));
            }
            if (!isStatement) continue;
            if (Tokenizer->AcceptToken(ttSEMI)) continue;
            if (Tokenizer->CurrentIsAny(endTokens) == ttNone) ReportExpected(endTokens);
        }
        // The end token was left in place by the loop so that its position can be taken here,
        // where the block's context closes.
        TScriptPos endPos = TokenPos();
        Tokenizer->DiscardToken();
        // Called while the block's table is still the current one.
        HintUnusedVariables();
        CurrentProg->LeaveSubTable();
        if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
            SourceContextMap->CloseContext(endPos);
    } catch (...) {
        CurrentProg->LeaveSubTable();
        OrphanExpression(block);
        throw;
    }
    // Optimize may return another node than the block, so the caller must use the result.
    if (OptimizationAllowed()) return block->Optimize(CurrentProg, CompilerExecution.get());
    return block;
}

RefPtr<TProgramExpr> TzodCompiler::ReadBlockOrStatement() {
    if (!Tokenizer->HasMoreTokens()) Stop(TokenPos(), u"End of block expected");
    if (Tokenizer->AcceptToken(ttBEGIN)) {
        TTokenType finalToken = ttNone;
        return ReadBlock(TTokenTypes{ttEND}, finalToken);
    }
    return ReadStatement();
}

} // namespace zod
