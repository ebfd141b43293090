/*
 * Makes host functions written in C++ known to scripts and runs them when called. Registration
 * calls store records in one shared TInternalUnit; GetUnitTable builds a symbol table from them,
 * keeps it until a new function, a new symbol procedure or another system table makes it stale,
 * and links a fresh table over it for each request. Ordinary bodies run through Call, which
 * borrows program information for the length of the call. Magic bodies have no frame: their own
 * MagicFuncExpr makes an expression node that evaluates them directly. The unit's lists and cached
 * table are used under one critical section.
 */
#include "zodFunctions.h"

#include <mutex>

#include "zodCompilerUtils.h"
#include "zodExprsProgramInfo.h"
#include "zodMathFunctions.h"
#include "zodStringFunctions.h"
#include "zodSysUtils.h"
#include "zodTimeFunctions.h"
#include "zodUtils.h"
#include "zodVariantFunctions.h"
#include "zodGlobalVarsFunctions.h"
#include "zodInfo.h"
#include "zodRTTIFunctions.h"
#include "zodVCLGUIFunctions.h"

namespace zod {

namespace {
// Cuts every character up to and including the space from both ends, so tabs and line breaks go
// too. For "  a b " b stops at 2 and e at 5, giving "a b"; a text of blanks only gives an empty
// one.
UnicodeString TrimText(const UnicodeString& s) {
    int32_t b = 0, e = s.length();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    return b == 0 && e == s.length() ? s : s.substr(b, e - b);
}
} // namespace

// Reads texts in pairs, a parameter name followed by its type. The name may start with "@" (by
// reference) or "&" (const) and may carry a default after "=". The pair "@x = 5", "Integer" gives
// ByRef, the name "x", the default text "5" and the type name "Integer".
TParamArray ParseParamArray(const std::vector<UnicodeString>& texts) {
    TParamArray result;
    result.reserve(texts.size() / 2);
    // Testing i + 1 keeps the type text in range; a last name without a type is ignored.
    for (size_t i = 0; i + 1 < texts.size(); i += 2) {
        TParamRec rec;
        UnicodeString name = TrimText(texts[i]);
        // One marker at most is taken off, so a parameter is by reference or const, not both.
        if (!name.empty() && (name[0] == u'@' || name[0] == u'&')) {
            rec.ByRef = name[0] == u'@';
            rec.IsConst = name[0] == u'&';
            name = name.substr(1);
        }
        int32_t eq = name.indexOf(u'=');
        if (eq >= 0) {
            rec.HasDefault = true;
            // The default is stored as text whatever the parameter's type is; no conversion
            // happens here.
            rec.DefaultData = TData{Variant(TrimText(name.substr(eq + 1)))};
            name = name.substr(0, eq);
        }
        // Trimmed again, because removing the marker or the default can leave blanks next to the
        // name.
        rec.Name = TrimText(name);
        rec.TypeName = TrimText(texts[i + 1]);
        result.push_back(std::move(rec));
    }
    return result;
}

// ---------------------------------------------------------------------------
// Bodies

void TFunctionPrototype::BindTo(TFuncSymbol* func) {
    // A body knows one symbol: binding it again overwrites FuncSym while the earlier symbol still
    // holds the body. InitUnitTable therefore gets a new body from FuncClass for each table it
    // fills.
    FuncSym = func;
    // The symbol holds the body; the body points back without a count.
    func->Executable = RefPtr<IExecutable>::Share(this);
}

void TInternalFunction::DeclareSymbol(TSymbolTable* table, RefPtr<TFuncSymbol> sym, TRegistrationFlags flags,
                                      const UnicodeString& helperName) {
    // Makes the table a parent of the parameter table, so that lookups starting at the parameters
    // go on into it.
    sym->Params->AddParent(table);
    if (flags & rfStateless) sym->SetIsStateless(true);
    if (flags & rfOverloaded) sym->SetIsOverloaded(true);
    if (flags & rfDeprecated) sym->DeprecatedMessage = UnicodeString(cInternalDeprecatedMessage);
    // Must come before detach below, which empties sym; func keeps the plain pointer for the
    // alias.
    BindTo(sym.get());
    TFuncSymbol* func = sym.get();
    table->AddSymbol(sym.detach());
    if (!helperName.empty()) RegisterHelperAlias(helperName, table, func, NullScriptPos);
}

// The composite type has no use for a plain function and is left unnamed; the magic override needs
// it for static methods.
void TInternalFunction::CreateFromSpec(TSymbolTable* table, const UnicodeString& name, const TParamArray& params,
                                       const UnicodeString& resultType, TRegistrationFlags flags,
                                       TCompositeTypeSymbol*, const UnicodeString& helperName) {
    DeclareSymbol(table, TFuncSymbol::CreateFromSpec(table, name, params, resultType), flags, helperName);
}

// Creates the method symbol from the texts, binds this body to it and hands the symbol's reference
// over to the class. Afterwards the symbol keeps the body alive through Executable, so the caller
// need not hold on to it.
void TInternalMethod::CreateMethod(TMethodKind kind, TMethodAttributes attributes, const UnicodeString& name,
                                   const std::vector<UnicodeString>& paramTexts, const UnicodeString& resultType,
                                   TCompositeTypeSymbol* cls, TzodVisibility visibility, TSymbolTable* table,
                                   bool overloaded) {
    RefPtr<TMethodSymbol> m = TMethodSymbol::CreateFromSpec(table, kind, attributes, name,
                                                            ParseParamArray(paramTexts), resultType, cls,
                                                            visibility, overloaded);
    m->Params->AddParent(table);
    m->SetExternalName(m->Name);
    BindTo(m.get());
    // detach gives up the reference held by m, so m must not be used after this line.
    cls->AddMethod(m.detach());
}

// Works as the class version does, except that no external name is set on the symbol.
void TInternalRecordMethod::CreateMethod(TMethodKind kind, TMethodAttributes attributes, const UnicodeString& name,
                                         const std::vector<UnicodeString>& paramTexts,
                                         const UnicodeString& resultType, TCompositeTypeSymbol* record,
                                         TzodVisibility visibility, TSymbolTable* table, bool overloaded) {
    RefPtr<TMethodSymbol> m = TMethodSymbol::CreateFromSpec(table, kind, attributes, name,
                                                            ParseParamArray(paramTexts), resultType, record,
                                                            visibility, overloaded);
    m->Params->AddParent(table);
    BindTo(m.get());
    record->AddMethod(m.detach());
}

// The program information is lent for the call and given back however the
// body ends.
void TAnonymousFunction::Call(TzodExecution* exec, TFuncSymbol* func) {
    TProgramInfoLease info(exec, func);
    Execute(*info);
}

void TInternalFunction::Call(TzodExecution* exec, TFuncSymbol* func) {
    TProgramInfoLease info(exec, func);
    Execute(*info);
}

// Runs the body with the host object behind Self. Self is read from the method's frame, and the
// script object is held by obj for the whole call, so it outlives the body even if the script
// drops its other references.
void TInternalMethod::Call(TzodExecution* exec, TFuncSymbol* func) {
    TProgramInfoLease info(exec, func);
    auto* method = As<TMethodSymbol>(func);
    RefPtr<IScriptObj> obj;
    // The Self of a class method is a class reference, not an object.
    if (method && method->SelfSym && !method->IsClassMethod()) obj = RefPtr<IScriptObj>::Share(info->SelfCellObject());
    // Reached for a nil Self, for a class method and for a symbol that is no method. The body
    // still runs, with a nil external object, and whatever it leaves in that variable is dropped.
    if (!obj) {
        TObject* none = nullptr;
        Execute(*info, none);
        return;
    }
    // What the body leaves as the external object is kept, also when it
    // raises.
    info->SetScriptObj(obj.get());
    // Read once before the body and written back after it, so a body must change the external
    // object through its parameter; one set directly on the script object during the call would be
    // overwritten.
    TObject* ext = obj->GetExternalObject();
    // Also takes the script object out of the program information before the lease returns it,
    // since program executions recycle these objects and the next call must not find this one's
    // Self.
    auto writeBack = [&]() noexcept {
        obj->SetExternalObject(ext);
        info->SetScriptObj(nullptr);
    };
    // The write-back is done on both paths by hand; the exception then goes on unchanged.
    try {
        Execute(*info, ext);
    } catch (...) {
        writeBack();
        throw;
    }
    writeBack();
}

// ---------------------------------------------------------------------------
// Units

int32_t TIzodUnitList::IndexOfName(const UnicodeString& name) const {
    // Answers the first match, which FindDuplicateUnitName relies on.
    for (size_t i = 0; i < size(); ++i)
        if (FastSameText((*this)[i]->GetUnitName(), name)) return static_cast<int32_t>(i);
    return -1;
}

// Compares the pointers, not the names, so two units of the same name stay distinct.
int32_t TIzodUnitList::IndexOf(const IzodUnit* unit) const {
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i].get() == unit) return static_cast<int32_t>(i);
    return -1;
}

void TIzodUnitList::AddUnits(const TIzodUnitList& other) {
    // A copy first: other may be this list.
    TIzodUnitList copy = other;
    // Inserting a vector's own range into itself is not allowed, as growing it can move the
    // elements being read.
    insert(end(), copy.begin(), copy.end());
}

// A unit is a duplicate when its name is first found at a smaller index. For units A, B, A the
// third has i = 2 and first = 0, so "A" is returned; the result is empty when all names differ.
UnicodeString TIzodUnitList::FindDuplicateUnitName() const {
    for (size_t i = 0; i < size(); ++i) {
        UnicodeString name = (*this)[i]->GetUnitName();
        int32_t first = IndexOfName(name);
        if (first >= 0 && static_cast<size_t>(first) < i) return name;
    }
    return {};
}

TInternalUnit::TInternalUnit() = default;

TInternalUnit::~TInternalUnit() {
    // The table goes before the registration records it was built from.
    FStaticTable.reset();
    FPendingFunctions.clear();
}

// Registrations may come after a table was built (a host adding functions
// late): the next compilation builds a new one.
void TInternalUnit::AddInternalFunction(TRegisteredInternalFunction rif) {
    std::lock_guard<TFixedCriticalSection> guard(FCriticalSection);
    FPendingFunctions.push_back(std::make_unique<TRegisteredInternalFunction>(std::move(rif)));
    // Dropping the table is what makes the new function visible: GetUnitTable rebuilds only when
    // there is none or the system table differs.
    FStaticTable.reset();
}

void TInternalUnit::AddSymbolsRegistrationProc(TSymbolsRegistrationProc proc) {
    std::lock_guard<TFixedCriticalSection> guard(FCriticalSection);
    FSymbolsRegistrationProcs.push_back(std::move(proc));
    FStaticTable.reset();
}

// Leaves the built table in place, because operator procedures are not part of it: GetUnitTable
// runs them again on every call.
void TInternalUnit::AddOperatorsRegistrationProc(TOperatorsRegistrationProc proc) {
    std::lock_guard<TFixedCriticalSection> guard(FCriticalSection);
    FOperatorsRegistrationProcs.push_back(std::move(proc));
}

void TInternalUnit::AddAbsHandler(TInternalAbsHandler handler) {
    std::lock_guard<TFixedCriticalSection> guard(FCriticalSection);
    FAbsHandlers.push_back(std::move(handler));
}

// Offers the argument to the handlers in the order they were added; the first one that returns an
// expression decides. Nil means that none of them took the type.
RefPtr<TTypedExpr> TInternalUnit::HandleAbs(TSymbolTable* table, RefPtr<TTypedExpr> argExpr) {
    std::vector<TInternalAbsHandler> handlers;
    {
        std::lock_guard<TFixedCriticalSection> guard(FCriticalSection);
        // Works on a copy so that the handlers run without the lock held.
        handlers = FAbsHandlers;
    }
    for (auto& h : handlers)
        if (RefPtr<TTypedExpr> r = h(table, argExpr)) return r;
    argExpr.reset();
    return nullptr;
}

// Building a table reads the records without removing them, so the count does not fall after a
// compilation.
int32_t TInternalUnit::PendingCount() {
    std::lock_guard<TFixedCriticalSection> guard(FCriticalSection);
    return static_cast<int32_t>(FPendingFunctions.size());
}

// Nil until GetUnitTable has built a table, and nil again after a registration that drops it. The
// pointer carries no reference, so do not keep it across such a registration.
TStaticSymbolTable* TInternalUnit::SharedTable() {
    std::lock_guard<TFixedCriticalSection> guard(FCriticalSection);
    return FStaticTable.get();
}

// Expects the caller to hold the critical section, as GetUnitTable does, because it walks both
// lists without locking.
void TInternalUnit::InitUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains,
                                  TSymbolTable* table) {
    // Symbol procedures come first, so what they declare is already in the table when the
    // functions' parameter and result types are resolved.
    for (auto& proc : FSymbolsRegistrationProcs) proc(systemTable, unitMains, table);
    for (auto& rif : FPendingFunctions) {
        try {
            // The object lives on as its symbol's executable.
            RefPtr<TInternalFunction> f = rif->FuncClass();
            f->CreateFromSpec(table, rif->FuncName, rif->Params, rif->FuncType, rif->Flags, nullptr,
                              rif->HelperName);
        } catch (const Exception& e) {
            // Adds the function's name to the message, since the error from the specification
            // alone need not tell which registration was at fault. The first failure ends the
            // build.
            throw Exception(Format(u"AddInternalFunctions failed on %s\r\n%s", {rif->FuncName, e.Message()}));
        }
    }
}

// Answers a new linked table for each call, over a static table shared between calls. The costly
// part, creating a symbol for each registered function, is thus repeated only when the static
// table is missing or stale.
RefPtr<TSymbolTable> TInternalUnit::GetUnitTable(TSystemSymbolTable* systemTable, TUnitMainSymbols* unitMains,
                                                 TOperators* operators) {
    std::lock_guard<TFixedCriticalSection> guard(FCriticalSection);
    // The static table was built on one particular system table and cannot serve another. The test
    // is by pointer, not by content.
    if (FStaticTable && FStaticSystemTable != systemTable) FStaticTable.reset();
    if (!FStaticTable) {
        auto table = MakeRef<TStaticSymbolTable>(systemTable);
        // The table is stored in the field only after this succeeds, so the next call starts again
        // instead of using a half-filled one.
        InitUnitTable(systemTable, unitMains, table.get()); // a failure leaves no table behind
        FStaticTable = std::move(table);
        FStaticSystemTable = systemTable;
    }
    auto result = MakeRef<TLinkedSymbolTable>(FStaticTable.get());
    // Operators go into the operators object of the caller, which can differ between calls, hence
    // they are registered each time and against the linked table.
    for (auto& proc : FOperatorsRegistrationProcs) proc(systemTable, result.get(), operators);
    return result;
}

namespace {
// Created on first use, so registrations made while other static objects are being initialised
// already find it.
TInternalUnit& InternalUnitInstance() {
    static TInternalUnit unit;
    return unit;
}
} // namespace

// Runs the library registrations once per process; threads calling at the same time wait until
// they are complete.
void RegisterInternalFunctions() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The built-in libraries declare their functions here, in this
        // order, through RegisterInternalFunction and its relatives.
        InternalUnitInstance();
        InitializeInfoViews();
        RegisterStringFunctions();
        RegisterMathFunctions();
        RegisterVariantFunctions();
        RegisterGlobalVarsFunctions();
        RegisterTimeFunctions();
        RegisterRTTIFunctions();
        RegisterGUIFunctions();
    });
}

// The way in for users of the unit, as it ensures the built-in functions are there. Registration
// code must use InternalUnitInstance instead: coming here from inside the call_once above would
// enter the same flag again and could wait forever.
TInternalUnit* GetInternalUnit() {
    RegisterInternalFunctions();
    return &InternalUnitInstance();
}

// Only records the function. Parameter texts are split now, but type names are resolved when
// InitUnitTable creates the symbol, so a misspelt type shows up at the first compilation and not
// here.
void RegisterInternalFunction(TInternalFunctionClass funcClass, const UnicodeString& name,
                              const std::vector<UnicodeString>& paramTexts, const UnicodeString& resultType,
                              TRegistrationFlags flags, const UnicodeString& helperName) {
    ZOD_ASSERT(funcClass != nullptr);
    TRegisteredInternalFunction rif;
    rif.FuncClass = funcClass;
    rif.FuncName = name;
    rif.HelperName = helperName;
    rif.Params = ParseParamArray(paramTexts);
    rif.FuncType = resultType;
    rif.Flags = flags;
    InternalUnitInstance().AddInternalFunction(std::move(rif));
}

void RegisterInternalProcedure(TInternalFunctionClass funcClass, const UnicodeString& name,
                               const std::vector<UnicodeString>& paramTexts) {
    // An empty result type is what makes it a procedure.
    RegisterInternalFunction(funcClass, name, paramTexts, UnicodeString());
}

void RegisterInternalSymbolsProc(TSymbolsRegistrationProc proc) {
    InternalUnitInstance().AddSymbolsRegistrationProc(std::move(proc));
}

void RegisterInternalOperatorsProc(TOperatorsRegistrationProc proc) {
    InternalUnitInstance().AddOperatorsRegistrationProc(std::move(proc));
}

// Creates the unit's symbol with its own table, then lets the implementation scope see the
// standard units. Names not found in unitMains are passed over, and without unitMains no unit is
// referenced at all.
TSourceUnit::TSourceUnit(const UnicodeString& unitName, TUnitMainSymbols* unitMains, TCellAllocator* allocator) {
    auto table = MakeRef<TUnitSymbolTable>(nullptr, allocator);
    Symbol = MakeRef<TUnitMainSymbol>(unitName, unitMains, table.get());
    // Becomes the unit's implementation scope.
    auto impl = MakeRef<TUnitImplementationTable>(Symbol.get());
    if (unitMains) {
        for (const char16_t* name : {u"System", u"Internal", u"Default"})
            if (TUnitMainSymbol* unit = unitMains->Find(UnicodeString(name)))
                unit->ReferenceInSymbolTable(impl.get(), true);
    }
}

// ---------------------------------------------------------------------------
// Magic functions

TInternalMagicFunction* MagicFunctionOf(TFuncSymbol* func) noexcept {
    // Functions and methods use separate symbol classes, each with its own InternalFunction field,
    // so both are tried. Nil tells the caller that the function is an ordinary one with a frame.
    if (auto* f = As<TMagicFuncSymbol>(func)) return f->InternalFunction;
    if (auto* m = As<TMagicMethodSymbol>(func)) return m->InternalFunction;
    return nullptr;
}

// Declares either a static method of a composite type or a free function, depending on
// rfStaticMethod. Both set InternalFunction besides Executable, since MagicFunctionOf finds the
// body through that field.
void TInternalMagicFunction::CreateFromSpec(TSymbolTable* table, const UnicodeString& name,
                                            const TParamArray& params, const UnicodeString& resultType,
                                            TRegistrationFlags flags, TCompositeTypeSymbol* composite,
                                            const UnicodeString& helperName) {
    if (flags & rfStaticMethod) {
        // A class method of the type, called without an instance.
        if (!helperName.empty()) throw Exception(u"A static method cannot have a helper name");
        // InitUnitTable passes no composite type, so functions registered by
        // RegisterInternalFunction must not carry rfStaticMethod; static methods have to be
        // created by calling this directly.
        ZOD_ASSERT(composite != nullptr);
        RefPtr<TMagicStaticMethodSymbol> m = TMethodSymbol::CreateFromSpec<TMagicStaticMethodSymbol>(
            table, mkClassMethod, MethodAttr(maStatic), name, params, resultType, composite, cvPublic,
            (flags & rfOverloaded) != 0);
        m->InternalFunction = this;
        m->SetIsStateless((flags & rfStateless) != 0);
        m->SetIsExternal(true);
        BindTo(m.get());
        composite->AddMethod(m.detach());
        return;
    }
    RefPtr<TMagicFuncSymbol> sym = TFuncSymbol::CreateFromSpec<TMagicFuncSymbol>(table, name, params, resultType);
    // Set before the symbol is moved into DeclareSymbol, which leaves sym empty.
    sym->InternalFunction = this;
    DeclareSymbol(table, std::move(sym), flags, helperName);
}

// Magic calls are evaluated by their expression node, so neither this nor Execute below may be
// reached.
void TInternalMagicFunction::Call(TzodExecution*, TFuncSymbol*) { ZOD_ASSERT(!"magic functions have no frame"); }

void TInternalMagicFunction::Execute(TProgramInfo&) { ZOD_ASSERT(!"magic functions have no frame"); }

// Each kind of body makes the node of the same kind. The pairing must be kept, because the node
// later casts MagicFunction to that kind with a static_cast, which checks nothing.
RefPtr<TFuncExprBase> TInternalMagicProcedure::MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos,
                                                             TFuncSymbol* func) {
    return MakeRef<TMagicProcedureExpr>(prog, pos, func);
}
RefPtr<TFuncExprBase> TInternalMagicIntFunction::MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos,
                                                               TFuncSymbol* func) {
    return MakeRef<TMagicIntFuncExpr>(prog, pos, func);
}
RefPtr<TFuncExprBase> TInternalMagicBoolFunction::MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos,
                                                                TFuncSymbol* func) {
    return MakeRef<TMagicBoolFuncExpr>(prog, pos, func);
}
RefPtr<TFuncExprBase> TInternalMagicFloatFunction::MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos,
                                                                 TFuncSymbol* func) {
    return MakeRef<TMagicFloatFuncExpr>(prog, pos, func);
}
RefPtr<TFuncExprBase> TInternalMagicStringFunction::MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos,
                                                                  TFuncSymbol* func) {
    return MakeRef<TMagicStringFuncExpr>(prog, pos, func);
}
RefPtr<TFuncExprBase> TInternalMagicVariantFunction::MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos,
                                                                   TFuncSymbol* func) {
    return MakeRef<TMagicVariantFuncExpr>(prog, pos, func);
}
RefPtr<TFuncExprBase> TInternalMagicDataFunction::MagicFuncExpr(TzodProgram* prog, const TScriptPos& pos,
                                                                TFuncSymbol* func) {
    return MakeRef<TMagicDataFuncExpr>(prog, pos, func);
}

// For magic functions only: callers test with MagicFunctionOf first, as an ordinary function has
// no body to ask. The virtual MagicFuncExpr picks the node class.
RefPtr<TFuncExprBase> CreateMagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func) {
    TInternalMagicFunction* body = MagicFunctionOf(func);
    ZOD_ASSERT(body != nullptr);
    return body->MagicFuncExpr(prog, pos, func);
}

TMagicFuncExpr::TMagicFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func)
    : TFuncExprBase(prog, pos, func), MagicFunction(MagicFunctionOf(func)) {
    ZOD_ASSERT(MagicFunction != nullptr);
}

// The parameter that the next argument will fill, judged by the number of arguments already added.
// With two parameters and one argument it is parameter 1; with two arguments it is nil.
TParamSymbol* TMagicFuncExpr::NextParamSymbol() {
    int32_t i = Args.Count();
    return i < FuncSym->ParamCount() ? FuncSym->GetParam(i) : nullptr;
}

void TMagicFuncExpr::CompileTimeCheck(TzodProgram* prog) { MagicFunction->CompileTimeCheck(prog, this); }

// Gives a scalar result an address: the value is computed first and then stored in the cell
// reserved in the caller's frame. Without a reserved cell the base class handles it.
RefPtr<IDataContext> TMagicFuncExpr::GetDataPtr(TzodExecution* exec) {
    if (ResultFrameAddr < 0) return TFuncExprBase::GetDataPtr(exec);
    TStackMixIn& st = exec->Stack;
    Variant v;
    // Evaluated into a local, so the result cell is written only after the evaluation has
    // succeeded.
    Eval(exec, v);
    RefPtr<IDataContext> ctx = st.ContextPool->Acquire(st.Data, st.BasePointer + ResultFrameAddr);
    ctx->SetAsVariant(0, v);
    return ctx;
}

namespace {
// Inside a handler: the failure becomes a script error at the call, or at
// the node below it that recorded the failure (a division by zero in an
// argument).
[[noreturn]] void RaiseMagicError(TExprBase* call, TzodExecution* exec) {
    // The recorded node is preferred because it points closer to the cause than the whole call
    // does.
    TExprBase* at = exec->LastErrorExpr ? exec->LastErrorExpr : call;
    at->RaiseNodeErrorFromCurrent(exec);
}
} // namespace

// A script exception raised inside the arguments of an Integer function,
// and a script error inside a procedure, reach the script unchanged; every
// other failure becomes a script error.
void TMagicProcedureExpr::EvalNoResult(TzodExecution* exec) {
    try {
        // The cast holds because TInternalMagicProcedure is the class whose MagicFuncExpr creates
        // this node.
        static_cast<TInternalMagicProcedure*>(MagicFunction)->DoEvalProc(ArgList(exec));
    } catch (const EScriptError&) {
        throw;
    } catch (...) {
        RaiseMagicError(this, exec);
    }
}

int64_t TMagicIntFuncExpr::EvalAsInteger(TzodExecution* exec) {
    try {
        return static_cast<TInternalMagicIntFunction*>(MagicFunction)->DoEvalAsInteger(ArgList(exec));
    } catch (const EScriptException&) {
        throw;
    } catch (...) {
        RaiseMagicError(this, exec);
    }
}

bool TMagicBoolFuncExpr::EvalAsBoolean(TzodExecution* exec) {
    try {
        return static_cast<TInternalMagicBoolFunction*>(MagicFunction)->DoEvalAsBoolean(ArgList(exec));
    } catch (...) {
        RaiseMagicError(this, exec);
    }
}

double TMagicFloatFuncExpr::EvalAsFloat(TzodExecution* exec) {
    // The body delivers its result through r, which starts at 0 in case it assigns nothing.
    double r = 0;
    try {
        static_cast<TInternalMagicFloatFunction*>(MagicFunction)->DoEvalAsFloat(ArgList(exec), r);
    } catch (...) {
        RaiseMagicError(this, exec);
    }
    return r;
}

void TMagicStringFuncExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    try {
        static_cast<TInternalMagicStringFunction*>(MagicFunction)->DoEvalAsString(ArgList(exec), result);
    } catch (...) {
        RaiseMagicError(this, exec);
    }
}

void TMagicVariantFuncExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    try {
        static_cast<TInternalMagicVariantFunction*>(MagicFunction)->DoEvalAsVariant(ArgList(exec), result);
    } catch (...) {
        RaiseMagicError(this, exec);
    }
}

TMagicDataFuncExpr::TMagicDataFuncExpr(TzodProgram* prog, const TScriptPos& pos, TFuncSymbol* func)
    : TMagicFuncExpr(prog, pos, func) {
    // Done only with a program at hand; GetDataPtr copes with a node that has no result address.
    if (prog) SetResultAddr(prog, nullptr, -1);
}

// Unlike the scalar kinds, the body writes straight into the result's cells, so the context must
// exist before it runs. The cells are in the caller's frame when ResultFrameAddr is 0 or more;
// otherwise a separate block as large as the type is made, or of one cell when the type is
// unknown.
RefPtr<IDataContext> TMagicDataFuncExpr::GetDataPtr(TzodExecution* exec) {
    TStackMixIn& st = exec->Stack;
    // Without reserved cells (a call through a function value) the result
    // gets cells of its own.
    RefPtr<IDataContext> ctx =
        ResultFrameAddr >= 0
            ? st.ContextPool->Acquire(st.Data, st.BasePointer + ResultFrameAddr)
            : RefPtr<IDataContext>(MakeRef<TDataContext>(
                  MakeRef<TSharedData>(TData(static_cast<size_t>(Typ() ? Typ()->Size : 1))), 0));
    try {
        static_cast<TInternalMagicDataFunction*>(MagicFunction)->DoEval(ArgList(exec), ctx.get());
    } catch (...) {
        RaiseMagicError(this, exec);
    }
    return ctx;
}

} // namespace zod
