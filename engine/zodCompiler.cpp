// Compiler core: the compile and recompile sequences, setup and cleanup,
// and the small services the readers share.
#include "zodCompiler.h"

#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"
#include "zodLanguageExtension.h"
#include "zodSysUtils.h"
#include "zodUtils.h"

namespace zod {

namespace {

// The interning table is emptied after every eighth compilation of the
// process, so that names of old programs do not pile up.
constexpr int32_t cCompilationsPerInternReset = 8;
// Counts down from 8. The caller that takes it from 1 to 0 does the reset.
std::atomic<int32_t> gCompilationsBeforeInternReset{cCompilationsPerInternReset};

// Runs once per CleanupAfterCompile, so recompilations and a compilation that failed to get its
// system table count as well.
void CountCompilationForInternReset() {
    if (gCompilationsBeforeInternReset.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ResetStringUnifier();
        // Adds 8 rather than storing 8, because other threads may have counted down during the
        // reset. If two did, the counter stands at -2 and becomes 6, so their compilations still
        // count.
        gCompilationsBeforeInternReset.fetch_add(cCompilationsPerInternReset, std::memory_order_acq_rel);
    }
}

} // namespace

// ---------------------------------------------------------------------------

void TzodOptimizationMessageList::AddMessage(const RefPtr<TzodMessage>& msg) {
    // The message stays in the evaluation's own list and is then passed to the compile messages.
    // Msgs is null between compilations, hence the second test.
    TzodRuntimeMessageList::AddMessage(msg);
    if (Compiler && Compiler->Msgs) Compiler->Msgs->AddMessage(msg);
}

// Both the execution and its message list keep a plain pointer to the compiler, so neither may be
// used after the compiler is gone.
TzodCompilerExecution::TzodCompilerExecution(const TStackLimits& limits, TzodCompiler* compiler)
    : TzodExecution(limits), Compiler(compiler), FMsgs(compiler) {}

// Evaluation during compilation has no call stack, so the program now being read stands in for it.
// This is null outside a compilation.
TzodProgram* TzodCompilerExecution::CallStackLastProg() { return Compiler->CurrentProg; }

// Linear search. With duplicates the lowest index is returned, and -1 means the string is absent.
int32_t TSimpleStringList::IndexOf(const UnicodeString& s) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i] == s) return static_cast<int32_t>(i);
    return -1;
}

// ---------------------------------------------------------------------------

TzodCompiler::TzodCompiler() : Rules(std::make_unique<TPascalTokenizerStateRules>()) {
    AnyFuncSymbol = MakeRef<TAnyFuncSymbol>(UnicodeString(), fkFunction, int16_t(0));
    // The factory gets a plain pointer back to this compiler, so the two do not keep each other
    // alive.
    DataSymbolFactory = MakeRef<TStandardSymbolFactory>(this);
    // These limits are for compile-time evaluation and are fixed for the life of the compiler. The
    // limits in a configuration go to the compiled program instead, see Compile.
    TStackLimits limits;
    limits.MaxLevel = 1;
    limits.ChunkSize = 512;
    limits.MaxDataSize = 2147483647;
    limits.MaxRecursionDepth = 1024;
    limits.MaxExceptionDepth = 10;
    CompilerExecution = MakeRef<TzodCompilerExecution>(limits, this);
}

TzodCompiler::~TzodCompiler() {
    // Released by hand, in the reverse order of creation for the last three, while the other
    // members still exist. The execution and the symbol factory point back to this compiler.
    FStringListPool.clear();
    CompilerExecution.reset();
    DataSymbolFactory.reset();
    AnyFuncSymbol.reset();
}

void TzodCompiler::SetExternalFunctionsManager(IzodExternalFunctionsManager* manager) {
    ExternalFunctionsManager = RefPtr<IzodExternalFunctionsManager>::Share(manager);
}

// The hooks capture ext as a plain pointer and outlive a compilation, because CleanupAfterCompile
// leaves them bound. The extension must therefore stay alive until another one, or null, is
// installed here.
void TzodCompiler::InstallLanguageExtension(TzodLanguageExtension* ext) {
    if (!ext) {
        OnCreateVariantType = nullptr;
        OnAddSystemSymbols = nullptr;
        OnTryReadStatement = nullptr;
        OnTryReadSwitch = nullptr;
        OnTryFindUnknownName = nullptr;
        OnTryReadUnknownName = nullptr;
        OnSectionChanged = nullptr;
        OnReadScriptStarted = nullptr;
        OnDefaultExternalAncestor = nullptr;
        OnGetDefaultEnvironment = nullptr;
        // Without an extension the compiler returns to its initial state, in which programs share
        // the configuration's system table.
        SharedSystemTable = true;
        return;
    }
    SharedSystemTable = ext->SharesSystemTable();
    OnCreateVariantType = [ext](TSystemSymbolTable* t) { return ext->CreateVariantType(t); };
    OnAddSystemSymbols = [ext](TSystemSymbolTable* t) { ext->AddSystemSymbols(t); };
    OnTryReadStatement = [ext](TzodCompiler* c) { return ext->TryReadStatement(c); };
    OnTryReadSwitch = [ext](TzodCompiler* c) { return ext->TryReadSwitch(c); };
    OnTryFindUnknownName = [ext](TzodCompiler* c, const UnicodeString& n) { return ext->TryFindUnknownName(c, n); };
    OnTryReadUnknownName = [ext](TzodCompiler* c) { return ext->TryReadUnknownName(c); };
    OnSectionChanged = [ext](TzodCompiler* c) { ext->SectionChanged(c); };
    OnReadScriptStarted = [ext](TzodCompiler* c, TSourceFile* f, TScriptSourceType k) {
        ext->ReadScriptStarted(c, f, k);
    };
    OnDefaultExternalAncestor = [ext](TzodCompiler* c, const UnicodeString& n) {
        return ext->DefaultExternalAncestor(c, n);
    };
    // An aggregator fills the environment through its own method. For a single extension the
    // reference is emptied first, so that a value the caller had in it is not mistaken for the
    // extension's answer.
    if (auto* agg = As<TzodLanguageExtensionAggregator>(ext))
        OnGetDefaultEnvironment = [agg](RefPtr<IzodEnvironment>& e) { agg->GetDefaultEnvironment(e); };
    else
        OnGetDefaultEnvironment = [ext](RefPtr<IzodEnvironment>& e) {
            e.reset();
            ext->ProvideDefaultEnvironment(e);
        };
}

// Optimized hands expressions back unchanged when this is false. One reported error is enough to
// switch it off: the tree may then hold a TBogusConstExpr, which claims to be constant but
// evaluates to a cleared value.
bool TzodCompiler::OptimizationAllowed() const { return HasOption(coOptimize) && Msgs && !Msgs->HasErrors(); }

// ---------------------------------------------------------------------------
// Setup and cleanup

void TzodCompiler::SetupFromConfiguration(TzodConfiguration& config) {
    // An abort request left over from an earlier compilation must not stop this one.
    Aborted.store(false, std::memory_order_release);
    Filter = config.Filter();
    Options = config.CompilerOptions;
    // Copied entry by entry, since the loop below may replace entries with absolute paths and the
    // configuration has to keep its own spelling.
    ScriptPaths.clear();
    for (int i = 0; i < config.ScriptPaths.Count(); ++i) ScriptPaths.push_back(config.ScriptPaths[i]);
    Units = config.Units;

    OnInclude = config.OnInclude;
    OnNeedUnit = config.OnNeedUnit;
    OnResource = config.OnResource;
    OnCodeGen = config.OnCodeGen;
    OnExecutionStarted = config.OnExecutionStarted;
    OnExecutionEnded = config.OnExecutionEnded;

    // These two go the other way, from compiler to configuration. The system table is built on
    // first request, so they have to be in place before Compile calls GetSystemTable.
    config.OnCreateVariantType = OnCreateVariantType;
    config.OnAddSystemSymbols = OnAddSystemSymbols;
    // An extension that does not share its table must not work with one that other programs were
    // compiled against.
    if (!SharedSystemTable) config.DetachSystemTable();

    if (config.CompileFileSystem) CompileFileSystem = config.CompileFileSystem->AllocateFileSystem();
    else {
        // Without a configured file system only the script paths are open.
        // They are made absolute, so that a candidate built from a relative
        // path is not taken relative to the folders a second time.
        auto expander = MakeRef<TzodOSFileSystem>();
        TStringList folders;
        for (UnicodeString& path : ScriptPaths) {
            if (path.empty()) continue;
            UnicodeString full = expander->ValidateFileName(path);
            // A path that fails validation stays in ScriptPaths as written but does not become a
            // permitted folder.
            if (full.empty()) continue;
            path = full;
            folders.Add(full);
        }
        CompileFileSystem = MakeRef<TzodRestrictedOSFileSystem>(folders);
    }
    LocalizerSource = config.Localizer();

    // The cache is keyed by symbol address. An entry that outlived its symbol could be found again
    // for a new symbol at the same address.
    VarExprCache.Clear();
    // Works on a clone, so the symbol added next does not show up in the configuration's own list.
    // The look-up before the Add avoids a second entry when the host has already defined it.
    auto defines = TAutoStrings::CreateClone(config.Conditionals);
    if (defines->Value().IndexOf(u"ZEVERORU") < 0) defines->Value().Add(u"ZEVERORU");
    ConditionalDefines = std::move(defines);
}

// Needs Options and Msgs to be set. coHintsDisabled overrides the configured level in the message
// list, while the compiler's HintsLevel keeps the configured value.
void TzodCompiler::ApplyMessageOptions(TzodConfiguration& config) {
    HintsLevel = config.HintsLevel;
    Msgs->HintsLevel = HasOption(coHintsDisabled) ? hlDisabled : config.HintsLevel;
    Msgs->WarningsDisabled = HasOption(coWarningsDisabled);
}

void TzodCompiler::CheckFilterDependencies() {
    // Follows the chain of sub-filters and tests the Dependencies of each against Units. A missing
    // unit is recorded as an error and the loop goes on, so several can be reported together.
    for (TzodFilter* f = Filter; f; f = f->SubFilter()) {
        for (int i = 0; i < f->Dependencies.Count(); ++i) {
            UnicodeString name = f->Dependencies[i];
            if (Units.IndexOfName(name) < 0)
                Msgs->AddErrorFmt(NullScriptPos, u"The filter \"%s\" depends on unit \"%s\" that is not available.",
                                  {UnicodeString(f->ClassName()), name});
        }
    }
}

// The filter may add messages, so Msgs must be set before this is called. Without a filter the
// text passes through as it is.
UnicodeString TzodCompiler::FilterText(const UnicodeString& text) {
    return Filter ? Filter->ProcessText(text, *Msgs) : text;
}

// Puts the per-compilation state back to empty at the end of Compile and RecompileInContext, and
// when the system table cannot be had. The extension hooks, the external functions manager and the
// string list pool are kept for the next run.
void TzodCompiler::CleanupAfterCompile() {
    CountCompilationForInternReset();
    VarExprCache.Clear();
    UnitContextStack.clear();
    UnitsBeingLoaded.clear();
    Units.clear();
    UnitLinkOrder.clear();
    CurrentSourceUnit.reset();
    LoopStack.clear();
    LoopExitStack.clear();
    FinallyStack.clear();
    DirectiveStack.clear();
    PendingPropertyValue.reset();
    PendingAttributes.clear();
    CompileFileSystem.reset();
    OnInclude = nullptr;
    OnNeedUnit = nullptr;
    OnResource = nullptr;
    OnCodeGen = nullptr;
    OnExecutionStarted = nullptr;
    OnExecutionEnded = nullptr;
    Filter = nullptr;
    LocalizerSource = nullptr;
    ConditionalDefines.reset();
    FDefinesIndexed.reset();
    FDefinesIndex.clear();
    FDefinesIndexedCount = 0;
    Tokenizer = nullptr;
    CurrentUnitSymbol = nullptr;
    CurrentStructure = nullptr;
    UnitSection = usNone;
    NestingDepth = 0;
    ChainDepth = 0;
    OldValueCounter = 0;
    ExternalCallingConventions.clear();
    ImplementedForwards.clear();
    // From here on the plain pointers into the program and the system table are cleared first, and
    // the references that keep those objects alive are dropped last.
    SourceContextMap = nullptr;
    SymbolDictionary = nullptr;
    Msgs = nullptr;
    CurrentProg = nullptr;
    Operators = nullptr;
    SystemTable.reset();
    MainProg.reset();
}

// ---------------------------------------------------------------------------
// Compile

RefPtr<IzodProgram> TzodCompiler::Compile(const UnicodeString& text, TzodConfiguration& config,
                                          const UnicodeString& mainFileName) {
    // Constant folding must not trap on overflow, invalid operations or
    // division by zero: the values become infinities and NaNs.
    TFPUExceptionsMasked fpuMask;
    // Taken before setup, so CompileDuration includes the time spent on configuration and on
    // building the system table.
    TDateTime start = Now();
    SetupFromConfiguration(config);

    TzodStackParameters params;
    // A value below 1 means no limit of its own: the default 0 becomes 2147483647, whereas 4096
    // stays 4096.
    params.MaxByteSize = config.MaxDataSize < 1 ? 2147483647 : config.MaxDataSize;
    ZOD_ASSERT(config.StackChunkSize >= 1);
    params.ChunkSize = config.StackChunkSize;
    params.MaxRecursionDepth = config.MaxRecursionDepth;
    params.MaxExceptionDepth = config.MaxExceptionDepth;
    LineCount = 0;
    IncludeCount = 0;
    IncludedLength = 0;

    TSystemSymbolTable* sys = nullptr;
    try {
        // Stands outside the main try block because there is no program yet, and so no message
        // list to record a failure in. The exception goes to the caller after the cleanup.
        sys = config.GetSystemTable();
    } catch (...) {
        // A failing host hook: the compiler stays usable.
        CleanupAfterCompile();
        throw;
    }
    MainProg = MakeRef<TzodMainProgram>(sys, mainFileName, params, config.ResultType());
    SystemTable = RefPtr<TSystemSymbolTable>::Share(sys);
    Operators = OperatorsOf(sys);
    // The message list belongs to the program, so this and the calls that report messages have to
    // follow the creation of MainProg.
    Msgs = &MainProg->Msgs();
    ApplyMessageOptions(config);

    MainProg->TimeoutMilliseconds = config.TimeoutMilliseconds;
    MainProg->RuntimeFileSystem = config.RuntimeFileSystem;
    // The program gets its own copy of the defines as they are before any source is read.
    MainProg->ConditionalDefines = ConditionalDefines->Clone();
    MainProg->OnExecutionStarted = OnExecutionStarted;
    MainProg->OnExecutionEnded = OnExecutionEnded;
    SourceContextMap = MainProg->SourceContextMap();
    SymbolDictionary = MainProg->SymbolDictionary();
    UnitSection = usNone;
    CurrentProg = MainProg.get();

    // Comes after Msgs and CurrentProg are set, so the manager can already ask the compiler for
    // both.
    if (ExternalFunctionsManager) ExternalFunctionsManager->BeginCompilation(this);

    try {
        CheckFilterDependencies();
        UnicodeString code = FilterText(text);
        TSourceFile* source = MainProg->SourceList.Add(UnicodeString(cMainModuleName), code, stMain);
        MainProg->Expr = ReadScript(source, stMain);
        // Unit implementations that were put aside are read after the whole main script, and
        // before the tables are initialized and the unit sections linked.
        ReadPendingImplementations();
        // A script that yields no expression still gets a node, so the program's Expr is not null
        // on this path.
        if (!MainProg->Expr) MainProg->Expr = MakeRef<TNullExpr>(NullScriptPos);
        MainProg->OwnTable->Initialize(*Msgs);
        MainProg->UnitMains().Initialize(*Msgs);
        LinkUnitSections();
        HintUnusedPrivateSymbols();
        if (OnGetDefaultEnvironment) {
            RefPtr<IzodEnvironment> env;
            OnGetDefaultEnvironment(env);
            MainProg->DefaultEnvironment = std::move(env);
        }
        MainProg->DefaultLocalizer = LocalizerSource ? LocalizerSource->GetLocalizer() : nullptr;
    } catch (const ECompileError&) {
        // already recorded
    } catch (const ECompileException& e) {
        Msgs->NewMessage<TSyntaxErrorMessage>(e.Message(), e.ScriptPos);
    } catch (const Exception& e) {
        Msgs->NewMessage<TSyntaxErrorMessage>(e.Message(), NullScriptPos);
    } catch (const std::exception& e) {
        Msgs->NewMessage<TSyntaxErrorMessage>(UnicodeString(e.what()), NullScriptPos);
    }

    // Reached after a failed reading too, which gives the BeginCompilation above its counterpart.
    if (ExternalFunctionsManager) ExternalFunctionsManager->EndCompilation(this);
    // Moves the list on only if it is still in progress; a different state set during the
    // compilation is kept.
    if (Msgs->State() == mlsInProgress) Msgs->SetState(mlsCompleted);
    Msgs->DropInvalidMessages();
    MainProg->TimeStamp = start;
    MainProg->CompileDuration = Now() - start;
    MainProg->FLineCount = LineCount;
    // The cleanup drops MainProg. Without this second reference the finished program could be
    // destroyed before it is returned.
    RefPtr<IzodProgram> result = RefPtr<IzodProgram>::Share(MainProg.get());
    CleanupAfterCompile();
    return result;
}

// Reads new text into an existing program, whose symbol tables, source list and messages stay in
// use. The system table is the program's own, not the configuration's. Unlike Compile, it does not
// notify the external functions manager, link unit sections or hint at unused private symbols.
void TzodCompiler::RecompileInContext(IzodProgram* program, const UnicodeString& text, TzodConfiguration& config) {
    TFPUExceptionsMasked fpuMask;
    SetupFromConfiguration(config);
    MainProg = RefPtr<TzodMainProgram>::Share(program->ProgramObject());
    SystemTable = MainProg->SystemTable;
    Operators = OperatorsOf(SystemTable.get());
    SourceContextMap = MainProg->SourceContextMap();
    SymbolDictionary = MainProg->SymbolDictionary();
    Msgs = &MainProg->Msgs();
    ApplyMessageOptions(config);
    CurrentProg = MainProg.get();

    try {
        LineCount = 0;
        IncludeCount = 0;
        IncludedLength = 0;
        UnicodeString code = FilterText(text);
        // The main module's entry is reused with the new text, so repeated recompilations do not
        // add further main sources to the list.
        TSourceFile* source = MainProg->GetSourceFile(UnicodeString(cMainModuleName));
        if (source) source->Code = code;
        else source = MainProg->SourceList.Add(UnicodeString(cMainModuleName), code, stMain);
        // The expressions of the previous run are dropped before the new text is read; the
        // declarations in the program's tables are what the new text builds on.
        MainProg->ResetExprs();
        CurrentUnitSymbol = nullptr;
        UnitSection = usNone;
        MainProg->Expr = ReadScript(source, stRecompile);
        ReadPendingImplementations();
        if (!MainProg->Expr) MainProg->Expr = MakeRef<TNullExpr>(NullScriptPos);
        MainProg->OwnTable->Initialize(*Msgs);
    } catch (const ECompileError&) {
        // already recorded
    } catch (const Exception& e) {
        Msgs->NewMessage<TSyntaxErrorMessage>(e.Message(), NullScriptPos);
    } catch (const std::exception& e) {
        Msgs->NewMessage<TSyntaxErrorMessage>(UnicodeString(e.what()), NullScriptPos);
    }
    MainProg->FLineCount = LineCount;
    CleanupAfterCompile();
}

// ---------------------------------------------------------------------------
// Loops

void TzodCompiler::EnterLoop(TProgramExpr* loop) {
    // LoopStack and LoopExitStack grow and shrink together, one entry per open loop. Every
    // EnterLoop needs its LeaveLoop.
    LoopStack.push_back(loop);
    LoopExitStack.push_back(leNotExitable);
    // Inside a finally part the loop puts a false on top, which hides the entry below until
    // LeaveLoop removes it. With an empty stack there is nothing to hide, so nothing is pushed.
    if (!FinallyStack.empty()) FinallyStack.push_back(false);
}

void TzodCompiler::SetLoopExitable(TLoopExitable kind) {
    if (LoopExitStack.empty()) return;
    if (kind == leBreak) {
        // A break leaves just the innermost loop, and it must not weaken a loop already marked
        // leExit.
        if (LoopExitStack.back() == leNotExitable) LoopExitStack.back() = leBreak;
        return;
    }
    if (kind != leExit) return;
    // An exit leaves all open loops, so the marks are set from the innermost outwards. The walk
    // can stop at the first leExit, since the loops around it were marked at the same time or
    // earlier. With leExit, leBreak, leNotExitable from outer to inner, the last two change and
    // the first ends the walk.
    for (auto it = LoopExitStack.rbegin(); it != LoopExitStack.rend(); ++it) {
        if (*it == leExit) break;
        *it = leExit;
    }
}

TLoopExitable TzodCompiler::LeaveLoop() {
    ZOD_ASSERT(!LoopStack.empty());
    TProgramExpr* loop = LoopStack.back();
    // Tested before the entry is popped. A loop that can end through its own condition must have
    // been marked with SetLoopExitable by its reader, or it gets this warning too.
    if (LoopExitStack.back() == leNotExitable) Msgs->AddWarning(loop->GetScriptPos(), u"Infinite loop");
    // Takes back the false pushed by EnterLoop. A true on top does not come from a loop and is
    // left alone.
    if (!FinallyStack.empty() && !FinallyStack.back()) FinallyStack.pop_back();
    TLoopExitable result = LoopExitStack.back();
    LoopExitStack.pop_back();
    LoopStack.pop_back();
    return result;
}

// ---------------------------------------------------------------------------
// Messages

void TzodCompiler::ReportMemberNameConflict(TSymbol* existing, const TScriptPos& pos) {
    const char16_t* fmt = nullptr;
    if (existing->Is<TFieldSymbol>()) fmt = u"There is already a field with name \"%s\"";
    else if (existing->Is<TPropertySymbol>()) fmt = u"There is already a property with name \"%s\"";
    else if (existing->Is<TClassVarSymbol>()) fmt = u"There is already a class variable with name \"%s\"";
    else if (existing->Is<TConstSymbol>()) fmt = u"There is already a class const with name \"%s\"";
    else if (existing->Is<TMethodSymbol>()) fmt = u"There is already a method with name \"%s\"";
    // The caller must pass one of the five kinds of member tested above; another kind of symbol
    // ends in this assertion.
    ZOD_ASSERT(fmt != nullptr);
    // Shows the name as the existing member spells it, which may differ in case from the new
    // declaration.
    Msgs->AddErrorFmt(pos, UnicodeString(fmt), {existing->Name});
}

void TzodCompiler::ReportTypePairError(const TScriptPos& pos, const UnicodeString& fmt, TSymbol* first,
                                       TSymbol* second) {
    // The captions go in reversed: the first %s of fmt receives second and the next one first.
    // With first Integer and second String, "%s, %s" gives "String, Integer".
    Msgs->AddErrorFmt(pos, fmt, {TSymbol::SafeGetCaption(second), TSymbol::SafeGetCaption(first)});
}

void TzodCompiler::ReportTypePairWarning(const TScriptPos& pos, const UnicodeString& fmt, TSymbol* first,
                                         TSymbol* second) {
    Msgs->AddWarningFmt(pos, fmt, {TSymbol::SafeGetCaption(second), TSymbol::SafeGetCaption(first)});
}

// The caller owns the list. Giving it back through ReleaseStringList saves an allocation later; a
// list that is not given back is simply freed.
std::unique_ptr<TSimpleStringList> TzodCompiler::AcquireStringList() {
    if (FStringListPool.empty()) return std::make_unique<TSimpleStringList>();
    std::unique_ptr<TSimpleStringList> list = std::move(FStringListPool.back());
    FStringListPool.pop_back();
    return list;
}

void TzodCompiler::ReleaseStringList(std::unique_ptr<TSimpleStringList> list) {
    if (!list) return;
    // Emptied on return, so AcquireStringList can hand lists out without clearing them. The vector
    // keeps its capacity for the next user.
    list->Clear();
    FStringListPool.push_back(std::move(list));
}

void TzodCompiler::OrphanExpression(RefPtr<TRefCountedObject> obj) {
    // Passes the object to the main program instead of releasing it here. With no program open,
    // the reference just ends with this call.
    if (obj && MainProg) MainProg->OrphanObject(std::move(obj));
}

void TzodCompiler::CheckDeclarationCase(const UnicodeString& written, TSymbol* declared, const TScriptPos& pos) {
    if (!declared || written == declared->Name) return;
    // Hints only at a difference in case, such as "myvar" for "MyVar". A wholly different
    // spelling, as when a symbol is reached by another name, is not reported.
    if (FastSameText(written, declared->Name))
        Msgs->AddHintFmt(pos, u"\"%s\" does not match case of declaration (\"%s\")", {written, declared->Name},
                         hlPedantic);
}

void TzodCompiler::RecordSymbolUse(TSymbol* sym, const TScriptPos& pos, TSymbolUsages usages) {
    // With the option off, no dictionary or a null symbol this does nothing, so callers need not
    // test for these.
    if (HasOption(coSymbolDictionary) && SymbolDictionary && sym) SymbolDictionary->AddSymbol(sym, pos, usages);
}

void TzodCompiler::RecordSymbolUseReference(TSymbol* sym, const TScriptPos& pos, bool isWrite) {
    RecordSymbolUse(sym, pos, isWrite ? TSymbolUsages{suReference, suWrite} : TSymbolUsages{suReference, suRead});
}

void TzodCompiler::RecordSymbolUseImplicitReference(TSymbol* sym, const TScriptPos& pos, bool isWrite) {
    RecordSymbolUse(sym, pos,
                    isWrite ? TSymbolUsages{suReference, suWrite, suImplicit}
                            : TSymbolUsages{suReference, suRead, suImplicit});
}

void TzodCompiler::ReplaceSymbolUse(TSymbol* oldSym, TSymbol* newSym, const TScriptPos& pos) {
    if (HasOption(coSymbolDictionary) && SymbolDictionary) SymbolDictionary->ReplaceSymbolAt(oldSym, newSym, pos);
}

// Needs a current program and a symbol that is not null. Nodes for an outer level are made anew on
// each call. Nodes for the current level are shared by all reads, so a caller must not change one
// for its own use.
RefPtr<TVarExpr> TzodCompiler::GetVarExpr(TDataSymbol* dataSym) {
    // Only variables of the current level share one node; those of an
    // enclosing routine are reached through its frame.
    if (dataSym->Level != CurrentProg->GetLevel()) return MakeRef<TVarParentExpr>(CurrentProg, dataSym);
    // The cache holds every variable read so far; a node that fails to be
    // made leaves no entry.
    if (RefPtr<TVarExpr>* found = VarExprCache.Find(dataSym)) return *found;
    return VarExprCache.Add(dataSym, TVarExpr::CreateTyped(CurrentProg, dataSym));
}

void TzodCompiler::TChainGuard::Next() {
    // Both counters go up before the test. When Stop throws, the guard's destructor subtracts
    // count, which already includes this operator, and ChainDepth balances again.
    ++count;
    if (++compiler.ChainDepth > cMaxChainDepth) compiler.Stop(compiler.TokenPos(), u"Nesting too deep");
}

RefPtr<TTypedExpr> TzodCompiler::TChainGuard::Cut(RefPtr<TTypedExpr> left, const TScriptPos& pos) {
    // Meant to be called before each further operator. A flat sum of 1000 operators is cut after
    // 256, 512 and 768, leaving 232 in the last segment, so this chain adds at most 256 to
    // ChainDepth.
    if (count < cSegmentLength || !left) return left;
    // Values of one cell that any assignment can store.
    TTypeSymbol* typ = TTypeSymbol::SafeUnAliasedType(left->Typ());
    // Other values cannot go through a one-cell temporary. Their chain stays whole, its count
    // keeps growing, and cMaxChainDepth is what bounds it.
    if (!typ || !typ->Is<TBaseSymbol>() || typ->Size != 1) return left;
    TzodCompiler& c = compiler;
    // Folds a constant operand whether or not coOptimize is set, since the aim is to limit depth.
    // If the result is a constant node, no temporary is needed.
    if (left->IsConstant() && !c.Msgs->HasErrors())
        left = TProgramExpr::OptimizeToTypedExpr(std::move(left), c.CurrentProg, c.CompilerExecution.get(), pos);
    if (!left->Is<TConstExpr>()) {
        // An unnamed variable in the current program's frame takes the value so far. The rest of
        // the chain then starts from a plain read of it, so the tree built next is shallow again.
        auto temp = MakeRef<TScriptDataSymbol>(UnicodeString(), left->Typ());
        temp->AllocateStackAddr(c.CurrentProg->CellAllocator);
        RefPtr<TVarExpr> target = TVarExpr::CreateTyped(c.CurrentProg, temp.get());
        RefPtr<TProgramExpr> store = c.CreateAssignment(pos, ttASSIGN, std::move(left), target);
        // Created at the first store, so a short chain costs no extra node.
        if (!segments) segments = MakeRef<TSegmentedExpr>();
        segments->AddStore(std::move(store), temp);
        left = TVarExpr::CreateTyped(c.CurrentProg, temp.get());
    }
    // The stored operators no longer lie on the current path, so their share of the depth is
    // returned and the next segment starts from zero.
    c.ChainDepth -= count;
    count = 0;
    return left;
}

RefPtr<TTypedExpr> TzodCompiler::TChainGuard::Finish(RefPtr<TTypedExpr> left) {
    // Without a stored segment the chain is an ordinary expression and is returned untouched.
    if (!segments || !left) return left;
    // The segments stand for a value, not for data that can be addressed.
    if (left && left->Is<TDataExpr>() && (!left->Typ() || left->Typ()->Size != 1))
        compiler.Stop(compiler.TokenPos(), u"Nesting too deep");
    // The last operand becomes the result of the segmented node, after the stores it depends on.
    segments->SetLast(std::move(left));
    return std::move(segments);
}

TzodCompiler::TNestingGuard::TNestingGuard(TzodCompiler& c) : compiler(c) {
    if (++c.NestingDepth > cMaxNestingDepth) {
        // Undone by hand: when a constructor throws, the destructor that would lower the depth
        // does not run. With a limit of 512, the 513th level stops the compilation.
        --c.NestingDepth;
        c.Stop(c.TokenPos(), u"Nesting too deep");
    }
}

} // namespace zod
