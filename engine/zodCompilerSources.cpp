// Sources, units and sections: reading one source, the root-statement loop,
// begin...end blocks, unit sections and the order of unit initialisation.
#include "zodCompiler.h"

#include "zodConstExprs.h"
#include "zodCoreExprs.h"

namespace zod {

namespace {

// Restores the reader state of the enclosing source whatever happens.
struct TSourceReaderState {
    TzodCompiler& c;
    TTokenizer* tokenizer;
    TzodUnitSection section;
    explicit TSourceReaderState(TzodCompiler& compiler)
        : c(compiler), tokenizer(compiler.Tokenizer), section(compiler.UnitSection) {}
    ~TSourceReaderState() {
        c.Tokenizer = tokenizer;
        c.UnitSection = section;
    }
};

void AppendTo(TBlockExprBase* target, RefPtr<TBlockExprBase> block) {
    if (!block) return;
    for (auto& s : block->Statements) target->AddStatement(s);
}

} // namespace

// ---------------------------------------------------------------------------
// One source

RefPtr<TBlockExprBase> TzodCompiler::ReadScript(TSourceFile* sourceFile, TScriptSourceType kind) {
    TSourceReaderState saved(*this);
    std::unique_ptr<TTokenizer> tokenizer = Rules->CreateTokenizer(Msgs);
    Tokenizer = tokenizer.get();
    Tokenizer->EnterSourceFile(sourceFile, kind == stMain || kind == stRecompile ? UnicodeString(cMainModuleName)
                                                                                  : UnicodeString());
    if (HasOption(coContextMap) && SourceContextMap && (kind == stMain || kind == stUnit))
        SourceContextMap->OpenContext(Tokenizer->ScanPos(), nullptr, kind == stMain ? ttPROGRAM : ttUNIT);
    Tokenizer->ConditionalDefines =
        kind == stMain ? MainProg->ConditionalDefines : (ConditionalDefines ? ConditionalDefines->Clone() : nullptr);

    if (kind == stMain) {
        if (Tokenizer->CurrentIs(ttUNIT)) {
            if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
                SourceContextMap->Current()->Token = ttUNIT;
            kind = stUnit;
        } else if (Tokenizer->AcceptAnyToken({ttPROGRAM, ttLIBRARY}) != ttNone) {
            UnitSection = usProgramHeader;
            if (Tokenizer->CurrentIsName()) Tokenizer->DiscardToken();
            else Msgs->AddError(TokenPos(), u"Name expected");
            ReadSemiColon();
        }
    }

    if (OnReadScriptStarted) OnReadScriptStarted(this, sourceFile, kind);

    if (kind == stUnit) {
        UnitSection = usUnitHeader;
        kind = ReadUnitHeader();
    }

    TTokenType finalToken = ttNone;
    RefPtr<TBlockExprBase> result = ReadRootStatements(TTokenTypes(), finalToken);

    switch (kind) {
    case stUnit:
        if (finalToken == ttNone || finalToken == ttINITIALIZATION || finalToken == ttFINALIZATION ||
            finalToken == ttEND) {
            if (HasOption(coContextMap) && SourceContextMap) SourceContextMap->CloseAllContexts(Tokenizer->ScanPos());
        }
        // Statements of a unit's interface part run at program start.
        AppendTo(MainProg->InitExpr.get(), std::move(result));
        result = nullptr;
        break;
    case stUnitNamespace:
        if ((finalToken == ttNone || finalToken == ttEND) && HasOption(coContextMap) && SourceContextMap)
            SourceContextMap->CloseAllContexts(Tokenizer->ScanPos());
        result = nullptr;
        break;
    default:
        if (kind == stMain && HasOption(coContextMap) && SourceContextMap)
            SourceContextMap->CloseAllContexts(Tokenizer->ScanPos());
        break;
    }

    if (Tokenizer->ConditionalStack.Count() > 0)
        Msgs->AddError(Tokenizer->ConditionalStack.Peek().ScriptPos, u"Unbalanced conditional directive");

    if (finalToken == ttIMPLEMENTATION) {
        // The main source written as a unit: its implementation follows at
        // once and its statements run as part of the program.
        TTokenType last = ReadImplementationSections();
        if (last != ttEND) {
            TTokenType f = ttNone;
            AppendTo(MainProg->InitExpr.get(), ReadRootStatements(TTokenTypes(), f));
        }
    }
    LineCount += sourceFile->LineCount();
    if (result && OptimizationAllowed()) {
        RefPtr<TProgramExpr> optimized = result->Optimize(CurrentProg, CompilerExecution.get());
        if (auto* block = As<TBlockExprBase>(optimized.get())) result = RefPtr<TBlockExprBase>::Share(block);
        else if (optimized) {
            auto wrapper = MakeRef<TBlockExpr>(optimized->GetScriptPos());
            wrapper->AddStatement(std::move(optimized));
            result = std::move(wrapper);
        }
    }
    return result;
}

TScriptSourceType TzodCompiler::ReadUnitHeader() {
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
    TSourceFile* file = namePos.SourceFile;
    if (file && !namePos.IsMainModule() && !FastSameText(name, file->Name))
        Msgs->AddWarning(namePos, u"Unit name does not match file name");
    UnicodeString deprecated;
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
    NotifySectionChanged();
    return kind;
}

void TzodCompiler::NotifySectionChanged() {
    if (OnSectionChanged) OnSectionChanged(this);
}

// ---------------------------------------------------------------------------
// Unit sections

TTokenType TzodCompiler::ReadImplementationSections() {
    TTokenType finalToken = ttNone;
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
    if (finalToken == ttFINALIZATION) {
        UnitSection = usFinalization;
        if (HasOption(coContextMap) && SourceContextMap)
            SourceContextMap->OpenContext(TokenPos(), CurrentUnitSymbol, ttFINALIZATION);
        finalization = ReadRootStatements(TTokenTypes{ttEND}, finalToken);
        if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
            SourceContextMap->CloseContext(TokenPos());
    }
    if (finalToken == ttEND) {
        if (!Tokenizer->AcceptToken(ttDOT)) Msgs->AddError(TokenPos(), u"Dot \".\" expected");
        UnitSection = usEnd;
    }
    if (HasOption(coContextMap) && SourceContextMap) SourceContextMap->CloseAllContexts(Tokenizer->ScanPos());
    if (implementation && implementation->StatementCount() > 0)
        AppendTo(MainProg->InitExpr.get(), std::move(implementation));
    if (HasOption(coOptimize)) {
        if (initialization && initialization->StatementCount() == 0) initialization = nullptr;
        if (finalization && finalization->StatementCount() == 0) finalization = nullptr;
    }
    if (CurrentUnitSymbol) {
        if (initialization) CurrentUnitSymbol->InitializationExpr.Adopt(initialization.detach());
        if (finalization) CurrentUnitSymbol->FinalizationExpr.Adopt(finalization.detach());
    } else {
        AppendTo(MainProg->InitExpr.get(), std::move(initialization));
        if (finalization) MainProg->AddFinalExpr(std::move(finalization));
    }
    return finalToken;
}

void TzodCompiler::ReadPendingImplementations() {
    while (!UnitContextStack.empty()) {
        TzodCompilerUnitContext entry = std::move(UnitContextStack.back());
        UnitContextStack.pop_back();
        TTokenizer* savedTokenizer = Tokenizer;
        TUnitMainSymbol* savedUnit = CurrentUnitSymbol;
        Tokenizer = entry.Tokenizer.get();
        CurrentUnitSymbol = entry.UnitSymbol;
        if (SourceContextMap && entry.Context) SourceContextMap->ResumeContext(entry.Context);
        UnitSection = usImplementation;
        auto implTable = MakeRef<TUnitImplementationTable>(entry.UnitSymbol);
        CurrentProg->EnterSubTable(implTable.get());
        try {
            ReadImplementationSections();
        } catch (...) {
            CurrentProg->LeaveSubTable();
            Tokenizer = savedTokenizer;
            CurrentUnitSymbol = savedUnit;
            throw;
        }
        CurrentProg->LeaveSubTable();
        LineCount += Tokenizer->ScanPos().Line - 2;
        Tokenizer = savedTokenizer;
        CurrentUnitSymbol = savedUnit;
    }
}

void TzodCompiler::LinkUnitSections() {
    TUnitMainSymbols& units = MainProg->UnitMains();
    for (int32_t i = 0; i < units.Count(); ++i) {
        TUnitMainSymbol* u = units[i];
        auto* init = u->InitializationExpr.Get<TBlockExprBase>();
        if (!init) continue;
        if (HasOption(coOptimize) && init->StatementCount() == 0) continue;
        MainProg->InitExpr->AddStatement(RefPtr<TProgramExpr>::Share(init));
    }
    for (int32_t i = units.Count() - 1; i >= 0; --i) {
        auto* final = units[i]->FinalizationExpr.Get<TProgramExpr>();
        if (final) MainProg->AddFinalExpr(RefPtr<TProgramExpr>::Share(final));
    }
}

// ---------------------------------------------------------------------------
// Units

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
        if (repeated) Msgs->AddHintFmt(pos, u"Unit \"%s\" redeclared", {name});
        seen.push_back(name);
        if (TUnitSymbol* unit = LoadUnit(name, pos)) {
            unit->CompilerAdded = false;
            if (unit->Main()) WarnDeprecated(pos, unit->Main());
            RecordSymbolUseReference(unit, pos, false);
        }
    } while (Tokenizer->AcceptToken(ttCOMMA));
    if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
        SourceContextMap->CloseContext(TokenPos(), ttUSES);
    ReadSemiColon();
}

TUnitSymbol* TzodCompiler::LoadUnit(const UnicodeString& name, const TScriptPos& pos) {
    for (auto& loading : UnitsBeingLoaded)
        if (FastSameText(loading, name)) Stop(pos, u"Circular referencing units detected");
    TSymbolTable* table = CurrentProg->Table();
    if (auto* existing = As<TUnitSymbol>(table->FindLocal(name)); existing && existing->Main()) return existing;
    TUnitMainSymbol* main = MainProg->UnitMains().Find(name);
    if (!main) {
        if (!UnitsBeingLoaded.empty())
            Msgs->AddErrorFmt(pos, u"Unit \"%s\" referenced in unit \"%s\" not found", {name, UnitsBeingLoaded.back()});
        else
            Msgs->AddErrorFmt(pos, u"Unknown unit \"%s\"", {name});
        return nullptr;
    }
    return main->ReferenceInSymbolTable(table, false);
}

// ---------------------------------------------------------------------------
// Root statements

RefPtr<TBlockExprBase> TzodCompiler::ReadRootStatements(const TTokenTypes& endTokens, TTokenType& finalToken) {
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
            if (flowInterrupted && !unreachableReported) {
                Msgs->AddWarning(TokenPos(), u"Unreachable code");
                unreachableReported = true;
            }
            if (Aborted.load(std::memory_order_acquire)) Stop(TokenPos(), u"Compilation aborted");
            bool isStatement = false;
            TTokenType rootFinal = ttNone;
            RefPtr<TProgramExpr> stmt = ReadRootStatement(isStatement, rootFinal);
            if (stmt) {
                if (stmt->InterruptsFlow()) flowInterrupted = true;
                if (!stmt->IsExactly<TNullExpr>()) block->AddStatement(std::move(stmt));
            }
            if (rootFinal == ttIMPLEMENTATION || rootFinal == ttEND) {
                finalToken = rootFinal;
                return block;
            }
            if (!isStatement) continue;
            if (Tokenizer->AcceptToken(ttSEMI)) continue;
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
    bool atRoot = CurrentProg == MainProg.get();
    TTokenType t = Tokenizer->CurrentIsAny({ttTYPE, ttFUNCTION, ttPROCEDURE, ttCONSTRUCTOR, ttDESTRUCTOR, ttMETHOD,
                                            ttCLASS, ttIMPLEMENTATION, ttEND, ttUSES, ttBEGIN});
    switch (t) {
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
        TScriptPos pos = TokenPos();
        Tokenizer->DiscardToken();
        if (t == ttCLASS && Tokenizer->AcceptAnyToken({ttFUNCTION, ttPROCEDURE, ttMETHOD}) == ttNone)
            Stop(TokenPos(), u"PROCEDURE or FUNCTION expected");
        Stop(pos, u"Procedure declarations are not supported yet");
    }
    case ttIMPLEMENTATION:
        Tokenizer->DiscardToken();
        if (atRoot && UnitSection == usInterface) {
            if (HasOption(coContextMap) && SourceContextMap) {
                if (SourceContextMap->Current()) SourceContextMap->CloseContext(TokenPos(), ttINTERFACE);
                SourceContextMap->OpenContext(TokenPos(), CurrentUnitSymbol, ttIMPLEMENTATION);
            }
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

void TzodCompiler::ReportExpected(const TTokenTypes& endTokens) {
    if (!endTokens.IsEmpty()) Stop(TokenPos(), TokenTypesToText(endTokens) + u" expected.");
    if (Tokenizer->HasMoreTokens() && Tokenizer->GetToken())
        Msgs->AddStopFmt(TokenPos(), u"Unexpected \"%s\".", {TokenTypeDisplayName(Tokenizer->GetToken()->Typ)});
    Stop(TokenPos(), u"\";\" expected.");
}

// ---------------------------------------------------------------------------
// Blocks

RefPtr<TBlockExprBase> TzodCompiler::ReadBlock(const TTokenTypes& endTokens, TTokenType& finalToken) {
    TNestingGuard guard(*this);
    finalToken = ttNone;
    auto block = MakeRef<TBlockExpr>(TokenPos());
    // The block's own scope: its declarations live in the frame of the
    // current program.
    auto table = MakeRef<TSymbolTable>(CurrentProg->Table(), &CurrentProg->CellAllocator);
    OrphanExpression(table);
    if (HasOption(coContextMap) && SourceContextMap) SourceContextMap->OpenContext(Tokenizer->ScanPos(), nullptr, ttBEGIN);
    CurrentProg->EnterSubTable(table.get());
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
        TScriptPos endPos = TokenPos();
        Tokenizer->DiscardToken();
        CurrentProg->LeaveSubTable();
        if (HasOption(coContextMap) && SourceContextMap && SourceContextMap->Current())
            SourceContextMap->CloseContext(endPos);
    } catch (...) {
        CurrentProg->LeaveSubTable();
        OrphanExpression(block);
        throw;
    }
    if (OptimizationAllowed()) {
        RefPtr<TProgramExpr> optimized = block->Optimize(CurrentProg, CompilerExecution.get());
        if (auto* b = As<TBlockExprBase>(optimized.get())) return RefPtr<TBlockExprBase>::Share(b);
        if (optimized) {
            auto wrapper = MakeRef<TBlockExpr>(optimized->GetScriptPos());
            wrapper->AddStatement(std::move(optimized));
            return wrapper;
        }
    }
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
