/*
 * Supplies the default behaviour of expression nodes, the program and procedure objects that own
 * compiled trees, and the execution that runs them. Nodes derive their typed evaluations and
 * assignments from Eval and AssignValue. A main program creates executions; an execution goes
 * through BeginProgram, RunProgram and EndProgram, which share ProgramState, the cell stack and
 * the runtime message list. Errors of the script become runtime messages at these borders. At the
 * end the global cells are released first, so that script destructors still run, and then the
 * remaining script objects are detached and emptied.
 */
#include "zodExprs.h"

#include "zodConstExprs.h"
#include "zodCoreExprsAssign.h"
#include "zodCoreExprsVars.h"
#include "zodExprsContracts.h"
#include "zodExprsProgramInfo.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"
#include "zodUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// TProgramExpr defaults: derived from Eval.

RefPtr<TProgramExpr> TProgramExpr::Optimize(TzodProgram*, TzodExecution*) {
    // Returning the node itself means "nothing changed"; OptimizeToTypedExpr compares the pointers
    // to see this.
    return RefPtr<TProgramExpr>::Share(this);
}

int64_t TProgramExpr::EvalAsInteger(TzodExecution* exec) {
    Variant v;
    Eval(exec, v);
    // A failed conversion leaves here as VariantToInt64 throws it, while the Boolean, Float and
    // String versions rewrap theirs through RaiseCastError.
    return VariantToInt64(v);
}

namespace {
[[noreturn]] void RaiseCastError(const Variant& v, const char* target, const Exception& cause) {
    UnicodeString typeName = VarTypeAsText(v.VarType());
    // Keeps the cause at the end of the text, as in "Could not convert variant of type (X) into
    // type (Float): cause", so the original reason is not lost.
    throw EzodVariantTypeCastError(Format(u"Could not convert variant of type (%s) into type (%s)",
                                          {typeName, UnicodeString(target)}) +
                                   u": " + cause.Message());
}
} // namespace

bool TProgramExpr::EvalAsBoolean(TzodExecution* exec) {
    Variant v;
    Eval(exec, v);
    try {
        return v.ToBoolean();
    } catch (const EVariantError& e) {
        RaiseCastError(v, "Boolean", e);
    }
}

double TProgramExpr::EvalAsFloat(TzodExecution* exec) {
    Variant v;
    Eval(exec, v);
    try {
        return v.ToDouble();
    } catch (const EVariantError& e) {
        RaiseCastError(v, "Float", e);
    } catch (const EConvertError& e) {
        RaiseCastError(v, "Float", e);
    }
}

void TProgramExpr::EvalAsString(TzodExecution* exec, UnicodeString& result) {
    Variant v;
    Eval(exec, v);
    // A value that is already a string is copied straight out, without the conversion and its
    // handler.
    if (v.IsString()) {
        result = v.AsStringUnchecked();
        return;
    }
    try {
        result = VariantToString(v);
    } catch (const EVariantError& e) {
        RaiseCastError(v, "String", e);
    }
}

void TProgramExpr::EvalAsVariant(TzodExecution* exec, Variant& result) {
    // Evaluates into a local, so result keeps its old value when Eval throws and while the
    // expression is still running.
    Variant v;
    Eval(exec, v);
    result = std::move(v);
}

namespace {
template <class I> void QueryFromVariant(const Variant& v, RefPtr<I>& result) {
    // A value that is not an interface gives nil and no error, so callers must test the reference
    // before they use it.
    if (v.IsInterface()) result = RefPtr<I>::Share(InterfaceCast<I>(v.AsInterfaceUnchecked()));
    else result = nullptr;
}
} // namespace

void TProgramExpr::EvalAsScriptObj(TzodExecution* exec, RefPtr<IScriptObj>& result) {
    QueryFromVariant(EvalValue(exec), result);
}

void TProgramExpr::EvalAsScriptObjInterface(TzodExecution* exec, RefPtr<IScriptObjInterface>& result) {
    QueryFromVariant(EvalValue(exec), result);
}

void TProgramExpr::EvalAsScriptDynArray(TzodExecution* exec, RefPtr<IScriptDynArray>& result) {
    QueryFromVariant(EvalValue(exec), result);
}

void TProgramExpr::AssignValue(TzodExecution*, const Variant&) {
    // The typed assignments below all end in AssignValue, so a node class that overrides just that
    // one accepts them all, and one that overrides none raises this error with its class name.
    throw EScriptError(Format(u"Cannot assign to %s", {UnicodeString(ClassName())}));
}
void TProgramExpr::AssignValueAsInteger(TzodExecution* exec, int64_t value) { AssignValue(exec, Variant(value)); }
void TProgramExpr::AssignValueAsBoolean(TzodExecution* exec, bool value) { AssignValue(exec, Variant(value)); }
void TProgramExpr::AssignValueAsFloat(TzodExecution* exec, double value) { AssignValue(exec, Variant(value)); }
void TProgramExpr::AssignValueAsString(TzodExecution* exec, const UnicodeString& value) {
    AssignValue(exec, Variant(value));
}
void TProgramExpr::AssignValueAsScriptObj(TzodExecution* exec, IScriptObj* value) {
    // The cast picks the IInterface base, so the Variant is built from an interface pointer and
    // not from some other pointer type.
    AssignValue(exec, Variant(static_cast<IInterface*>(value)));
}
void TProgramExpr::AssignValueAsScriptDynArray(TzodExecution* exec, IScriptDynArray* value) {
    AssignValue(exec, Variant(static_cast<IInterface*>(value)));
}

UnicodeString TProgramExpr::ScriptLocation(TzodProgram* prog) {
    UnicodeString posText = GetScriptPos().PositionText();
    if (auto* proc = As<TzodProcedure>(prog); proc && proc->Func) return proc->Func->QualifiedName() + posText;
    return posText;
}

void TProgramExpr::RaiseUpperExceeded(TzodExecution* exec, int64_t index) {
    RaiseNodeError(exec, EScriptOutOfBounds(Format(u"Upper bound exceeded! Index %d", {index})));
}

void TProgramExpr::RaiseLowerExceeded(TzodExecution* exec, int64_t index) {
    RaiseNodeError(exec, EScriptOutOfBounds(Format(u"Lower bound exceeded! Index %d", {index})));
}

RefPtr<TProgramExpr> TProgramExpr::OptimizeNode(RefPtr<TProgramExpr> self, TzodProgram* prog, TzodExecution* exec) {
    // Taking self by value holds a reference during Optimize, so the node stays alive even if its
    // owner's slot is replaced meanwhile. A null node passes through.
    if (!self) return self;
    return self->Optimize(prog, exec);
}

RefPtr<TTypedExpr> TProgramExpr::OptimizeToTypedExpr(RefPtr<TTypedExpr> self, TzodProgram* prog,
                                                     TzodExecution* exec, const TScriptPos& pos) {
    if (!self) return self;
    // An error while optimizing becomes a compile message at pos, and the unoptimized node is
    // kept, so compilation can go on and report more errors.
    try {
        RefPtr<TProgramExpr> r = self->Optimize(prog, exec);
        if (r.get() == self.get()) return self;
        ZOD_ASSERT(zod::Is<TTypedExpr>(r.get()));
        return RefCast<TTypedExpr>(std::move(r));
    } catch (const Exception& e) {
        prog->CompileMsgs->AddError(pos, e.Message());
        return self;
    }
}

// ---------------------------------------------------------------------------

RefPtr<TTypedExpr> TTypedExpr::OptimizeIntegerConstantToFloatConstant(RefPtr<TTypedExpr> expr, TzodProgram* prog,
                                                                      TzodExecution* exec) {
    // Non-constant nodes come back untouched. An integer constant such as 3 becomes a new float
    // constant 3.0, and constants of other types go through their own Optimize, where errors are
    // reported without a position.
    if (!expr || !expr->IsConstant()) return expr;
    TTypeSymbol* t = expr->Typ();
    if (t && (t->IsOfType(prog->TypInteger) || t->IsOfType(prog->TypFloat)))
        return TConstExpr::CreateFloatValue(prog, expr->EvalAsFloat(exec));
    return OptimizeToTypedExpr(std::move(expr), prog, exec, NullScriptPos);
}

void TTypedExpr::CheckInterface(TzodExecution* exec, IInterface* intf) {
    if (!intf) RaiseNodeError(exec, u"Interface is nil");
}

// ---------------------------------------------------------------------------

void TDataExpr::Eval(TzodExecution* exec, Variant& result) { GetDataPtr(exec)->ReadVariantInto(0, result); }

void TDataExpr::AssignValue(TzodExecution* exec, const Variant& value) {
    ZOD_ASSERT(IsWritable());
    GetDataPtr(exec)->SetAsVariant(0, value);
}

void TDataExpr::AssignData(TzodExecution* exec, IDataContext* source) {
    ZOD_ASSERT(IsWritable());
    // Copies as many cells as the type needs. An untyped node or a type of size 0 copies nothing,
    // and the destination is not even looked up.
    if (Typ() && Typ()->Size > 0) GetDataPtr(exec)->WriteCellsFrom(source, Typ()->Size);
}

void TDataExpr::AssignDataExpr(TzodExecution* exec, TDataExpr* source) {
    // The source is resolved first and held by reference, so it stays valid while the destination
    // is resolved. The cell count comes from this node's type, so source and destination must have
    // the same layout.
    RefPtr<IDataContext> src = source->GetDataPtr(exec);
    GetDataPtr(exec)->WriteCellsFrom(src.get(), Typ()->Size);
}

void TDataExpr::AssignExpr(TzodExecution* exec, TTypedExpr* expr) {
    // Evaluate first: the evaluation may grow the stack and move its cells.
    Variant value;
    expr->EvalAsVariant(exec, value);
    RefPtr<IDataContext> dest = GetDataPtr(exec);
    // Writes cell 0 alone, so a type of several cells needs AssignData or AssignDataExpr instead.
    dest->CellRefAt(0) = std::move(value);
}

// ---------------------------------------------------------------------------

void TNoResultExpr::Eval(TzodExecution* exec, Variant&) {
    // The result variant is left as it came. Such a node must finish with Status at esrNone,
    // because a caller that asked for a value does not expect a pending break, continue or exit.
    EvalNoResult(exec);
    ZOD_ASSERT(exec->Status == esrNone);
}

void TBlockRawExpr::EvalNoResult(TzodExecution* exec) {
    // Status is not looked at between statements, so this suits lists whose statements do not
    // change the control flow.
    for (auto& s : Statements) s->EvalNoResult(exec);
}

TParamSymbol* TTypedExprList::NextParamSymbol() const {
    // The number of arguments already in the list is the zero-based index of the next parameter:
    // with 2 arguments and a table of 3, symbol 2 is returned. Without a table, or once its
    // parameters are used up, the default expectation applies.
    if (Table && Table->Count() > Count()) return Table->GetSymbol(Count());
    return DefaultExpected.get();
}

// ---------------------------------------------------------------------------
// Results

std::unique_ptr<TzodResult> TzodResultType::CreateProgResult() { return std::make_unique<TzodDefaultResult>(this); }

// Goes through AddString, so a result class needs no integer output of its own; TzodDefaultResult
// overrides it to append directly.
void TzodResult::AddInteger(int64_t value) { AddString(FastInt64ToStr(value)); }
void TzodResult::AddCRLF() { AddString(u"\r\n"); }

std::string TzodResult::ToDataString() const {
    UnicodeString s = ToString();
    std::string bytes(static_cast<size_t>(s.length()), '\0');
    // Writes one byte per character and keeps its low 8 bits: 0x41 stays 0x41, but 0x0141 becomes
    // 0x41 too. Characters up to 0xFF, and so binary data held in a string, come through
    // unchanged.
    for (int32_t i = 0; i < s.length(); ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(s[i] & 0xFF);
    return bytes;
}

TzodDefaultResult::TzodDefaultResult(TzodResultType* resultType) : TzodResult(resultType) {}

void TzodDefaultResult::AddInteger(int64_t value) { FText += FastInt64ToStr(value); }

// ---------------------------------------------------------------------------
// Programs

TzodProgram::~TzodProgram() {
    // Released in the body, so the trees go while the other members of the program still exist.
    Expr.reset();
    InitExpr.reset();
}

void TzodProgram::InitBaseTypes(TSystemSymbolTable* sys) {
    TypBoolean = sys->TypBoolean;
    TypFloat = sys->TypFloat;
    TypInteger = sys->TypInteger;
    TypString = sys->TypString;
    TypVariant = sys->TypVariant;
    TypObject = sys->TypObject;
    TypTObject = sys->TypTObject;
    TypException = sys->TypException;
    TypInterface = sys->TypInterface;
    TypAnyType = sys->TypAnyType.get();
}

// Global data shares the main frame with the main program's own data, so
// both hand out addresses from one level-0 generator and never overlap.
int32_t TzodProgram::GetGlobalAddr(int32_t size) { return Root->CellAllocator.NextAddress(size); }

void TzodProgram::EnterSubTable(TSymbolTable* table) {
    // The previous scope is saved even when the same table is entered twice, so every call needs
    // its own LeaveSubTable, in reverse order.
    SubTables.push_back(CurrentTable);
    CurrentTable = table;
}

void TzodProgram::LeaveSubTable() {
    ZOD_ASSERT(!SubTables.empty());
    CurrentTable = SubTables.back();
    SubTables.pop_back();
}

void TzodProgram::ResetExprs() {
    Expr.reset();
    // Expr may be null, but InitExpr may not: BeginProgram evaluates it and PrepareCellPresets
    // reads its statements without a null check.
    InitExpr = MakeRef<TBlockInitExpr>(NullScriptPos);
}

bool TzodProgram::IsProcedure() const { return zod::Is<TzodProcedure>(this); }

TMethodSymbol* TzodProgram::ContextMethodSymbol() {
    // Walks outward through the enclosing programs, so a local procedure nested in a method finds
    // that method. Plain functions on the way are passed over, and outside a method the result is
    // null.
    for (TzodProgram* p = this; p; p = p->Parent) {
        auto* proc = As<TzodProcedure>(p);
        if (proc && proc->Func) {
            if (auto* m = As<TMethodSymbol>(proc->Func)) return m;
        }
    }
    return nullptr;
}

TzodMainProgram::TzodMainProgram(ISystemSymbolTable* systemTable, const UnicodeString& mainFileName,
                                 const TzodStackParameters& stackParameters, TzodResultType* resultType) {
    InitializeScriptObjects();
    TSystemSymbolTable* sys = systemTable->SystemTable();
    SystemTable = RefPtr<TSystemSymbolTable>::Share(sys);
    CompileMsgs = &FCompileMsgs;
    Root = this;
    // Comes before OwnTable is built, since the table receives this allocator's address and hands
    // out its cells.
    CellAllocator.StartUpward(0, 0);
    OwnTable = MakeRef<TProgramSymbolTable>(sys, &CellAllocator);
    CurrentTable = OwnTable.get();
    InitExpr = MakeRef<TBlockInitExpr>(NullScriptPos);
    UnitMainsList = &FUnitMains;
    InitBaseTypes(sys);
    auto nil = MakeRef<TNilSymbol>();
    TypNil = nil.get();
    // The detached reference passes to the table's destruction list, which is what keeps the raw
    // pointer in TypNil valid.
    static_cast<TProgramSymbolTable*>(OwnTable.get())->AddToDestructionList(nil.detach());

    ResultType = resultType;
    MainFileName = mainFileName;
    StackParameters = stackParameters;
    // Level 0 is the main program and 1 a routine directly inside it; NextStackLevel raises the
    // limit when deeper nesting is compiled.
    StackParameters.MaxLevel = 1;
    GlobalCellAllocator.StartUpward(0, 0);
    FSourceContextMap = std::make_unique<TzodSourceContextMap>();
    FSymbolDictionary = std::make_unique<TzodSymbolDictionary>();
    UnifiedConstList = std::make_unique<TUnifiedConstList>(this);

    // The System unit, over a program view of the shared system table.
    auto linked = MakeRef<TLinkedSymbolTable>(systemTable);
    auto systemUnit = MakeRef<TUnitMainSymbol>(u"System", &FUnitMains, linked.get());
    SystemUnit = systemUnit.get();
    SystemUnit->ReferenceInSymbolTable(OwnTable.get(), true);
    // Both stay null when TObject has no such methods; DestroyScriptObj then looks for the root
    // destructor through the object's class.
    if (TypTObject && TypTObject->Members) {
        TObjectCreateMeth = As<TMethodSymbol>(TypTObject->Members->FindLocal(u"Create"));
        TObjectDestroyMeth = As<TMethodSymbol>(TypTObject->Members->FindLocal(u"Destroy"));
    }
}

TzodMainProgram::~TzodMainProgram() {
    // Nodes reference constants and symbols: release them first.
    FinalExpr.reset();
    Expr.reset();
    InitExpr.reset();
    Orphans.clear();
    Attributes.Clear();
    UnifiedConstList.reset();
}

RefPtr<IzodProgramExecution> TzodMainProgram::CreateNewExecution() {
    if (FCompileMsgs.HasErrors()) throw EScriptException(u"Script compiled with errors. Cannot execute");
    // ExecutionClass, when set, replaces the standard execution with a derived one; both are built
    // from the same program and stack parameters.
    RefPtr<TzodProgramExecution> exec = ExecutionClass ? ExecutionClass(this, StackParameters)
                                                       : MakeRef<TzodProgramExecution>(this, StackParameters);
    ZOD_ASSERT(exec);
    exec->UserObject = DefaultUserObject;
    exec->SetEnvironment(DefaultEnvironment.get());
    exec->SetLocalizer(DefaultLocalizer.get());
    exec->OnExecutionStarted = OnExecutionStarted;
    exec->OnExecutionEnded = OnExecutionEnded;
    {
        std::lock_guard<TFixedCriticalSection> guard(FExecutionsLock);
        // The list holds a plain pointer. The execution holds a counted reference to the program,
        // so a counted one here would form a cycle; instead the execution removes itself through
        // ForgetExecution in its destructor.
        FExecutions.push_back(exec.get());
    }
    return exec;
}

RefPtr<IzodProgramExecution> TzodMainProgram::BeginNewExecution() {
    RefPtr<IzodProgramExecution> exec = CreateNewExecution();
    // The return value is dropped, so the caller gets the execution even when the start failed and
    // must look at its state or messages.
    exec->BeginProgram();
    return exec;
}

RefPtr<IzodProgramExecution> TzodMainProgram::Execute(int32_t timeoutMilliseconds) {
    RefPtr<IzodProgramExecution> exec = CreateNewExecution();
    exec->Execute(timeoutMilliseconds);
    return exec;
}

RefPtr<IzodProgramExecution> TzodMainProgram::ExecuteParam(const std::vector<Variant>& params,
                                                           int32_t timeoutMilliseconds) {
    RefPtr<IzodProgramExecution> exec = CreateNewExecution();
    exec->ExecuteParam(params, timeoutMilliseconds);
    return exec;
}

RefPtr<IzodProgramExecution> TzodMainProgram::ExecuteParam(const Variant& params, int32_t timeoutMilliseconds) {
    RefPtr<IzodProgramExecution> exec = CreateNewExecution();
    exec->ExecuteParam(params, timeoutMilliseconds);
    return exec;
}

void TzodMainProgram::DropDictionaryAndContextMap() {
    FSymbolDictionary.reset();
    FSourceContextMap.reset();
}

int32_t TzodMainProgram::NextStackLevel(int32_t level) {
    int32_t next = level + 1;
    // The limit rises but never falls: asking for the level after 2 returns 3 and lifts a MaxLevel
    // of 2 to 3, while asking again for the level after 0 changes nothing.
    if (next > StackParameters.MaxLevel) StackParameters.MaxLevel = next;
    return next;
}

void TzodMainProgram::AddFinalExpr(RefPtr<TProgramExpr> expr) {
    // Created on first use. A null FinalExpr tells EndProgram that there are no finalizations to
    // run.
    if (!FinalExpr) FinalExpr = MakeRef<TBlockFinalExpr>(NullScriptPos);
    FinalExpr->AddStatement(std::move(expr));
}

void TzodMainProgram::ForgetExecution(TzodProgramExecution* exec) {
    std::lock_guard<TFixedCriticalSection> guard(FExecutionsLock);
    std::erase(FExecutions, exec);
}

int32_t TzodMainProgram::LiveExecutionCount() {
    std::lock_guard<TFixedCriticalSection> guard(FExecutionsLock);
    return static_cast<int32_t>(FExecutions.size());
}

TSourceFile* TzodMainProgram::GetSourceFile(const UnicodeString& name) {
    TScriptSourceItem* item = SourceList.FindScriptSourceItem(name);
    // The item keeps the file alive, so the returned pointer is borrowed. An unknown name gives
    // null.
    return item ? item->SourceFile.get() : nullptr;
}

TzodProcedure::TzodProcedure(TzodProgram* parent) {
    FScriptProcedure = this;
    Parent = parent;
    Root = parent->Root;
    CompileMsgs = parent->CompileMsgs;
    UnitMainsList = parent->UnitMainsList;
    // One level deeper than the parent: a routine of the main program (level 0) gets level 1, a
    // procedure inside it level 2.
    CellAllocator.StartUpward(static_cast<int16_t>(parent->GetLevel() + 1), 0);
    // A parent that is itself a routine reserves one temporary cell for closures when its first
    // nested procedure appears. A negative address means none is reserved yet, so further nested
    // procedures share the same cell.
    if (parent->GetLevel() >= 1 && parent->ClosureTokenAddr < 0) parent->ClosureTokenAddr = parent->GetTempAddr(1);
    // Parented to the scope open in the parent at this moment, not to its outermost table, so
    // names of the enclosing block can be found.
    OwnTable = MakeRef<TSymbolTable>(parent->CurrentTable, &CellAllocator);
    CurrentTable = OwnTable.get();
    InitExpr = MakeRef<TBlockInitExpr>(NullScriptPos);
    TypBoolean = Root->TypBoolean;
    TypFloat = Root->TypFloat;
    TypInteger = Root->TypInteger;
    TypString = Root->TypString;
    TypVariant = Root->TypVariant;
    TypObject = Root->TypObject;
    TypTObject = Root->TypTObject;
    TypException = Root->TypException;
    TypInterface = Root->TypInterface;
    TypAnyType = Root->TypAnyType;
    TypNil = Root->TypNil;
}

TzodProcedure::~TzodProcedure() = default;

void TzodProcedure::BindToFuncSymbol(TFuncSymbol* func) {
    // The routine's parameters and result come before the enclosing scopes.
    OwnTable->InsertParent(0, func->Params.get());
    // The symbol now holds a counted reference to this procedure, which keeps the compiled body
    // alive as long as the symbol can be called.
    func->Executable = RefPtr<IExecutable>::Share(this);
    Func = func;
}

void TzodProcedure::InitSymbol(TSymbol*, TzodCompileMessageList& msgs) { OwnTable->Initialize(msgs); }

// Index 0 is the initialization block and any other index the body, which may be null; tree walks
// must allow for that.
TExprBase* TzodProcedure::SubExpr(int32_t i) { return i == 0 ? static_cast<TExprBase*>(InitExpr.get()) : Expr.get(); }

void TzodProcedure::PrepareCellPresets() {
    // Turns the leading initialization statements into pairs of cell address and value. The scan
    // stops at the first statement it cannot express that way, so the presets stand for an
    // unbroken prefix and order is kept. With an integer default, a float default and then a
    // function call, two presets result and the call stays a statement.
    FPresets.clear();
    FPresetCount = 0;
    // A local's default written by its typed node sets exactly this cell
    // kind and value; anything else keeps its statement.
    for (const RefPtr<TProgramExpr>& s : InitExpr->Statements) {
        Variant value;
        TDataExpr* left = nullptr;
        // IsExactly shuts out derived node classes, whose store may do more than write this
        // constant; the same test on the left side shuts out variables that need special handling.
        if (auto* i = As<TAssignConstToIntegerVarExpr>(s.get()); i && i->IsExactly<TAssignConstToIntegerVarExpr>()) {
            left = i->Left.get();
            if (!zod::Is<TIntVarExpr>(left) || !left->IsExactly<TIntVarExpr>()) break;
            value = Variant(i->Value);
        } else if (auto* f = As<TAssignConstToFloatVarExpr>(s.get()); f && f->IsExactly<TAssignConstToFloatVarExpr>()) {
            left = f->Left.get();
            if (!zod::Is<TFloatVarExpr>(left) || !left->IsExactly<TFloatVarExpr>()) break;
            value = Variant(f->Value);
        } else if (auto* b = As<TAssignConstToBoolVarExpr>(s.get()); b && b->IsExactly<TAssignConstToBoolVarExpr>()) {
            left = b->Left.get();
            if (!zod::Is<TBoolVarExpr>(left) || !left->IsExactly<TBoolVarExpr>()) break;
            value = Variant(b->Value);
        } else if (auto* a = As<TAssignExpr>(s.get()); a && a->IsExactly<TAssignExpr>() && a->HasStoreShape()) {
            // An object local set to nil: the store writes the constant's
            // cell as it is.
            left = a->Left.get();
            TTypedExpr* right = a->Right.get();
            if (!left || !left->IsExactly<TObjectVarExpr>() || !right || !right->IsExactly<TConstExpr>()) break;
            // A constant needs no execution to give its value, which is why null can be passed
            // while no run exists.
            right->EvalAsVariant(nullptr, value);
            // A value that holds a reference cannot be kept as a plain cell image, so the prefix
            // ends here.
            if (value.HoldsReference()) break;
        } else {
            break;
        }
        // The cast is valid because each branch that gets here has checked that left is exactly
        // one of the integer, float, boolean or object variable nodes.
        FPresets.push_back({static_cast<TVarExpr*>(left)->StackAddr, value});
        ++FPresetCount;
    }
    // True when nothing is left to do around the body: no contracts, and each initialization
    // statement covered by a preset. An empty initialization counts as well, since 0 equals 0.
    FPlainBody = !PreConditions && !PostConditions && static_cast<size_t>(FPresetCount) == InitExpr->Statements.size();
}

void TzodProcedure::Call(TzodExecution* exec, TFuncSymbol*) { Run(exec); }

// The chosen condition list is used without a null check, so the caller must first make sure it
// exists.
void TzodProcedure::CheckConditions(TzodExecution* exec, bool post) {
    (post ? PostConditions : PreConditions)->EvalNoResult(exec);
}

// ---------------------------------------------------------------------------
// Executions

namespace {
TStackLimits LimitsOf(const TzodStackParameters& p) {
    TStackLimits l;
    l.MaxLevel = p.MaxLevel;
    l.ChunkSize = p.ChunkSize;
    l.MaxDataSize = p.MaxByteSize;
    l.MaxRecursionDepth = p.MaxRecursionDepth;
    l.MaxExceptionDepth = p.MaxExceptionDepth;
    return l;
}
} // namespace

TzodProgramExecution::TzodProgramExecution(TzodMainProgram* program, const TzodStackParameters& stackParameters)
    : TzodExecution(LimitsOf(stackParameters)), FProgram(RefPtr<TzodMainProgram>::Share(program)) {
    ProgramState = program->Msgs().HasErrors() ? psCompiledWithErrors : psReadyToRun;
    ProgramExecution = this;
    // The call stack holds pairs of call expression and program. This bottom pair has no
    // expression, since nobody calls the main program.
    CallStack.push_back(nullptr);
    CallStack.push_back(program);
}

TzodProgramExecution::~TzodProgramExecution() {
    // Destructors cannot raise: a running execution is a host error that we
    // can only assert on in the caller's code paths.
    if (ProgramState == psStopRequested) {
        // An exception leaving a destructor would terminate the process, so whatever the final
        // cleanup throws is dropped here.
        try {
            EndProgram();
        } catch (...) {
        }
    }
    // Leaves the program's list before anything is torn down. FProgram is still valid because
    // members are released after this body.
    FProgram->ForgetExecution(this);
    ReleaseObjects();
    FInfo.reset();
    FSpareInfo.reset();
    FResult.reset();
}

TzodRuntimeMessageList& TzodProgramExecution::RuntimeMsgs() {
    if (!FRuntimeMsgs) FRuntimeMsgs = std::make_unique<TzodRuntimeMessageList>();
    return *FRuntimeMsgs;
}

TzodExprLocationArray TzodProgramExecution::GetCallStack() {
    TzodExprLocationArray result;
    int32_t frames = static_cast<int32_t>(CallStack.size() / 2);
    // Lists the innermost call first and leaves out pair 0, the main program. With three pairs on
    // the stack the result is pair 2, then pair 1.
    for (int32_t f = frames - 1; f >= 1; --f)
        result.push_back({static_cast<TExprBase*>(CallStack[size_t(f) * 2]),
                          static_cast<TzodProgram*>(CallStack[size_t(f) * 2 + 1])});
    return result;
}

TExprBase* TzodProgramExecution::CallStackLastExpr() { return CurrentCallExpr(); }
TzodProgram* TzodProgramExecution::CallStackLastProg() { return CurrentCallProgram(); }

TExprBase* TzodProgramExecution::CurrentCallExpr() {
    return CallStack.size() >= 2 ? static_cast<TExprBase*>(CallStack[CallStack.size() - 2]) : nullptr;
}

void TzodProgramExecution::DebuggerNotifyException(const Variant& exceptObj) { NotifyDebuggerOfException(exceptObj); }

TProgramInfo* TzodProgramExecution::Info() {
    // EndProgram drops FInfo and returns to psReadyToRun, so the info is valid between the start
    // and the end of a run.
    ZOD_ASSERT(ProgramState != psReadyToRun && "Must call BeginProgram before accessing Info");
    if (!FInfo) FInfo = AcquireProgramInfo(nullptr);
    return FInfo.get();
}

std::unique_ptr<TProgramInfo> TzodProgramExecution::AcquireProgramInfo(TFuncSymbol* func) {
    // Reuses the single spare info when there is one, which saves an allocation for repeated
    // calls. Function and table are set anew, since a spare still carries those of its last use.
    std::unique_ptr<TProgramInfo> info = std::move(FSpareInfo);
    if (!info) info = std::make_unique<TProgramInfo>(this, FProgram.get());
    info->SetFuncSym(func);
    info->SetTable(func ? static_cast<TSymbolTable*>(func->Params.get()) : FProgram->Table());
    return info;
}

void TzodProgramExecution::ReleaseProgramInfo(std::unique_ptr<TProgramInfo> info) noexcept {
    // With the spare slot already taken, the info is destroyed on return. The script object is
    // cleared before the info is kept, so an idle spare does not keep an object alive.
    if (!info || FSpareInfo) return;
    info->SetScriptObj(nullptr);
    FSpareInfo = std::move(info);
}

void TzodProgramExecution::EnterRecursionChecks(TExprBase* callerExpr) {
    // Expects the new call's pair to be on the stack already. The main program's pair counts too:
    // with a limit of 3, two nested calls make 3 pairs and pass, and a third makes 4 and raises.
    // The pair is popped before the throw, so the stack again matches the caller.
    if (static_cast<int32_t>(CallStack.size() / 2) > Stack.MaxRecursionDepth) {
        RecordErrorExpr(callerExpr);
        CallStack.pop_back();
        CallStack.pop_back();
        throw EScriptStackOverflow(Format(u"Maximal recursion exceeded (%d calls)", {Stack.MaxRecursionDepth}));
    }
    if (IsDebugging) Debugger->EnterCall(this, callerExpr);
}

void TzodProgramExecution::NotifyLeaveCall() { Debugger->LeaveCall(this, CurrentCallExpr()); }

UnicodeString TzodProgramExecution::LocalizeSymbol(TResourceStringSymbol* sym) {
    return FLocalizer ? FLocalizer->LocalizeSymbol(sym) : sym->Value;
}

UnicodeString TzodProgramExecution::LocalizeString(const UnicodeString& text) {
    return FLocalizer ? FLocalizer->LocalizeString(text) : text;
}

UnicodeString TzodProgramExecution::ValidateFileName(const UnicodeString& path) {
    UnicodeString valid = FFileSystem ? FFileSystem->ValidateFileName(path) : UnicodeString();
    // An empty name from the file system, or no file system at all, falls back to the check of the
    // base class.
    if (valid.empty()) return TzodExecution::ValidateFileName(path);
    return valid;
}

UnicodeString TzodProgramExecution::CallStackToString(const TzodExprLocationArray& callStack) {
    return TzodRuntimeErrorMessage::CallStackToText(callStack);
}

bool TzodProgramExecution::BeginProgram() {
    // A run can start from psReadyToRun alone; the other states leave a runtime message and return
    // false without touching the stack.
    switch (ProgramState.load()) {
    case psCompiledWithErrors:
        RuntimeMsgs().AddRuntimeError(u"Script compiled with errors. Cannot execute");
        return false;
    case psRunning:
    case psStopRequested:
        RuntimeMsgs().AddRuntimeError(u"Script is already running");
        return false;
    case psEnding:
        RuntimeMsgs().AddRuntimeError(u"ProgramState \"psReadyToRun\" expected.");
        return false;
    case psReadyToRun:
        break;
    }
    if (OnExecutionStarted) OnExecutionStarted(this);
    ProgramState = psRunning;
    try {
        RuntimeMsgs().Clear();
        CurrentProg = FProgram.get();
        Stack.Reset();
        HostData.clear();
        Stack.LevelBaseStacks[0].Push(Stack.BasePointer);
        // The frame holds the program's own data followed by the cells of the global allocator:
        // with 10 and 4 cells it spans 14. RunProgram computes the same sum, so both must change
        // together.
        Stack.SetGlobalFrame(FProgram->DataSize() + FProgram->GlobalCellAllocator.CellsUsed);
        FInfo = AcquireProgramInfo(nullptr);
        FResult = FProgram->ResultType ? FProgram->ResultType->CreateProgResult()
                                       : std::make_unique<TzodDefaultResult>(nullptr);
        StartDebugging();
        FFileSystem = FProgram->RuntimeFileSystem ? FProgram->RuntimeFileSystem->AllocateFileSystem()
                                                  : RefPtr<IzodFileSystem>(MakeRef<TzodOSFileSystem>());
        Status = esrNone;
        // Unit initializations run here, before RunProgram, and need the stack, info, result and
        // file system set up above.
        FProgram->InitExpr->EvalNoResult(this);
        if (FProgram->Expr && !zod::Is<TBlockExprBase>(FProgram->Expr.get())) DoStep(FProgram->Expr.get());
        return true;
    } catch (const EScriptError& e) {
        AddRunError(RuntimeMsgs(), e.ErrorPos, e.Message(), e.ErrorCallStack);
    } catch (const std::exception& e) {
        AddErrorFromException(e);
    }
    // A failed initialization leaves the state at psStopRequested, so RunProgram refuses to run
    // while EndProgram still cleans up what was set up.
    ProgramState = psStopRequested;
    return false;
}

void TzodProgramExecution::AddErrorFromException(const std::exception& e) {
    // The library's own exceptions carry a Unicode message; other standard exceptions offer just
    // the narrow text of what().
    UnicodeString text = dynamic_cast<const Exception*>(&e) ? static_cast<const Exception&>(e).Message()
                                                            : UnicodeString(e.what());
    TScriptPos pos = LastErrorExpr ? LastErrorExpr->GetScriptPos() : NullScriptPos;
    AddRunError(RuntimeMsgs(), pos, text, LastErrorCallStack);
}

// Keeps an execution registered with the guardian for its life, unless an
// outer scope already does.
class TGuardScope {
public:
    TGuardScope(TzodProgramExecution* exec, int32_t timeoutMilliseconds) {
        // In a nested scope FExec stays null, so its destructor does nothing and the outer
        // registration lasts until the outer scope ends. Execute relies on this when RunProgram
        // and EndProgram open scopes of their own. A time-out of zero or less registers nothing.
        if (timeoutMilliseconds <= 0 || exec->FGuarded) return;
        GuardExecution(exec, timeoutMilliseconds);
        exec->FGuarded = true;
        FExec = exec;
    }
    ~TGuardScope() {
        if (!FExec) return;
        LeaveGuarded(FExec);
        FExec->FGuarded = false;
    }
    TGuardScope(const TGuardScope&) = delete;
    TGuardScope& operator=(const TGuardScope&) = delete;

private:
    TzodProgramExecution* FExec = nullptr;
};

void TzodProgramExecution::AddErrorFromCurrent() {
    try {
        // Must be called inside a handler. The first matching catch wins, so the specific script
        // exceptions stand before the general std::exception.
        throw;
    } catch (const EScriptAssertionFailed& e) {
        DebuggerNotifyException(e.ScriptObject);
        UnicodeString text = e.Message();
        int32_t last = -1;
        // Cuts the last bracketed part and the character before it out of the text, since
        // AddRunError receives the position separately. In "Failed [pos] x" the bracket is at 7
        // and its end at 11, so characters 6 to 11 go and "Failed x" remains.
        for (int32_t i = text.length() - 1; i >= 0; --i)
            if (text[i] == u'[') { last = i; break; }
        if (last >= 0) {
            int32_t close = text.indexOf(u']', last);
            int32_t start = last > 0 ? last - 1 : 0;
            if (close >= 0) text = text.substr(0, start) + text.substr(close + 1);
        }
        AddRunError(RuntimeMsgs(), e.ErrorPos, text, e.ErrorCallStack);
    } catch (const EScriptException& e) {
        DebuggerNotifyException(e.ScriptObject);
        AddRunError(RuntimeMsgs(), e.ErrorPos, e.Message(), e.ErrorCallStack);
    } catch (const EScriptError& e) {
        AddRunError(RuntimeMsgs(), e.ErrorPos, e.Message(), e.ErrorCallStack);
    } catch (const EScriptStackException& e) {
        AddErrorFromException(e);
    } catch (const std::exception& e) {
        // Entered and left as a script exception, so a debugger hears of it.
        try {
            Variant exceptObj;
            // Builds the script object from the exception being handled, so it has to run inside
            // this handler. It is popped at once, since no script handler will use it.
            EnterExceptionBlock(exceptObj);
            PopExceptionObject();
        } catch (...) {
        }
        UnicodeString text = dynamic_cast<const Exception*>(&e) ? static_cast<const Exception&>(e).Message()
                                                                : UnicodeString(e.what());
        TScriptPos pos = NullScriptPos;
        if (LastErrorExpr) {
            // A recorded expression that names a function adds " in Name" to the text and leaves
            // the position undefined; otherwise its own position is used. With nothing recorded,
            // the debugger's current step is the best known place.
            UnicodeString fn = LastErrorExpr->FuncSymQualifiedName();
            if (!fn.empty()) text = text + u" in " + fn;
            else pos = LastErrorExpr->GetScriptPos();
        } else if (IsDebugging && Debugger && Debugger->CurrentStepExpr()) {
            pos = Debugger->CurrentStepExpr()->GetScriptPos();
        }
        AddRunError(RuntimeMsgs(), pos, text, LastErrorCallStack);
    }
}

void TzodProgramExecution::RunProgram(int32_t timeoutMilliseconds) {
    if (ProgramState != psRunning) {
        RuntimeMsgs().AddRuntimeError(u"Program state psRunning expected");
        return;
    }
    // A time-out of 0 means the program's default, while a negative one turns the guard off, since
    // TGuardScope ignores values that are not positive.
    TGuardScope guard(this, timeoutMilliseconds == 0 ? FProgram->TimeoutMilliseconds : timeoutMilliseconds);
    int32_t frame = FProgram->DataSize() + FProgram->GlobalCellAllocator.CellsUsed;
    // Raises the stack pointer when it lies below the global frame, so the cells of global
    // variables are not handed out to calls.
    if (Stack.StackPointer < frame) Stack.SetGlobalFrame(frame);
    try {
        Status = esrNone;
        if (FProgram->Expr) FProgram->Expr->EvalNoResult(this);
        // A break or continue still pending here met no enclosing loop. Other values of Status,
        // such as that of an exit, end the program without a message.
        if (Status == esrBreak) RuntimeMsgs().AddRuntimeError(u"break without for/while/repeat or case");
        else if (Status == esrContinue) RuntimeMsgs().AddRuntimeError(u"continue without for/while/repeat or case");
    } catch (const std::exception&) {
        AddErrorFromCurrent();
    }
    // Dropped so that a later error without an expression of its own is not reported at this
    // place.
    ClearErrorExpr();
}

void TzodProgramExecution::Execute(int32_t timeoutMilliseconds) {
    // The time-out covers the unit initializations and finalizations and the
    // destructors run at the end, not only the main block.
    TGuardScope guard(this, timeoutMilliseconds == 0 ? FProgram->TimeoutMilliseconds : timeoutMilliseconds);
    // The state is tested again because Stop may arrive during the initializations: the main block
    // is then skipped, but EndProgram still runs.
    if (BeginProgram() && ProgramState == psRunning) RunProgram(timeoutMilliseconds);
    if (ProgramState == psRunning || ProgramState == psStopRequested) EndProgram();
}

void TzodProgramExecution::ExecuteParam(const std::vector<Variant>& params, int32_t timeoutMilliseconds) {
    Parameters = params;
    Execute(timeoutMilliseconds);
}

void TzodProgramExecution::ExecuteParam(const Variant& params, int32_t timeoutMilliseconds) {
    std::vector<Variant> list;
    // A one-dimensional variant array is spread into separate parameters, whatever its bounds: 1
    // to 3 gives three. Any other value, arrays of more dimensions included, is passed as one
    // parameter.
    if (VarArrayDimCount(params) == 1) {
        for (int32_t i = VarArrayLowBound(params, 1), high = VarArrayHighBound(params, 1); i <= high; ++i)
            list.push_back(VarArrayGet(params, {i}));
    } else {
        list.push_back(params);
    }
    ExecuteParam(list, timeoutMilliseconds);
}

void TzodProgramExecution::Stop() {
    // The exchange succeeds from psRunning alone, in one atomic step, so a late call cannot
    // overwrite psEnding or psReadyToRun and a call before the start has no effect.
    TProgramState expected = psRunning;
    ProgramState.compare_exchange_strong(expected, psStopRequested);
}

void TzodProgramExecution::ReleaseGlobalCells() {
    // First pass: interface cells are released from the last one down while plain values stay in
    // place, so a destructor can still read global numbers and strings.
    for (int32_t i = Stack.StackPointer - 1; i >= 0; --i) {
        Variant& cell = Stack.Cell(i);
        if (!cell.IsInterface()) continue;
        // Cleared before the release: a destructor that reads it sees nil.
        Variant held = std::move(cell);
        cell.Clear();
        held.Clear();
    }
    // Second pass: clears the remaining values and whatever the destructors above stored again.
    // The cell is looked up anew for each step, since releasing a value may run code that moves
    // the stack.
    for (int32_t i = 0; i < Stack.StackPointer; ++i) {
        Variant held = std::move(Stack.Cell(i));
        Stack.Cell(i).Clear();
        held.Clear();
    }
    Stack.StackPointer = 0;
}

void TzodProgramExecution::EndProgram() {
    if (ProgramState != psRunning && ProgramState != psStopRequested) throw Exception(u"Program was not started!");
    // A host that ends the run itself still gets the program's time-out.
    TGuardScope guard(this, FProgram->TimeoutMilliseconds);
    // The finalizations and destructors run while a stop can still reach
    // them; their errors become runtime messages, and after a stop (already
    // reported) nothing more of the script runs.
    if (FProgram->FinalExpr && ProgramState == psRunning) {
        try {
            Status = esrNone;
            FProgram->FinalExpr->EvalNoResult(this);
        } catch (const std::exception&) {
            AddErrorFromCurrent();
        }
        ClearErrorExpr();
    }
    // Noted before the globals are released, so a stop that arrives during their destructors can
    // be told from an earlier one and is reported just once.
    bool stopped = ProgramState == psStopRequested;
    try {
        ReleaseGlobalCells();
        if (!stopped && ProgramState == psStopRequested) RuntimeMsgs().AddRuntimeError(u"Script was stopped.");
        // From here BeginProgram refuses a new start and Stop has no effect, so the teardown is
        // not disturbed.
        ProgramState = psEnding;
        // Takes back the base pointer that BeginProgram pushed. The count test keeps the bottom
        // entry of level 0 in place.
        if (Stack.LevelBaseStacks.size() > 0 && Stack.LevelBaseStacks[0].Count() > 1) Stack.LevelBaseStacks[0].Pop();
        ReleaseObjects();
        HostData.clear();
        StopDebugging();
        FFileSystem = nullptr;
        FInfo.reset();
    } catch (const std::exception&) {
        AddErrorFromCurrent();
    }
    ClearErrorExpr();
    // Reached after errors too, so the execution can be started again. The state is set before the
    // event, whose handler therefore sees a finished run.
    ProgramState = psReadyToRun;
    if (OnExecutionEnded) OnExecutionEnded(this);
}

// ---------------------------------------------------------------------------
// Script objects of the run

void TzodProgramExecution::RegisterScriptObj(TScriptObj* obj) noexcept {
    obj->SetExecutionContext(this);
    LinkScriptObj(obj);
}

void TzodProgramExecution::UnregisterScriptObj(TScriptObj* obj) noexcept {
    obj->SetExecutionContext(nullptr);
    UnlinkScriptObj(obj);
}

void TzodProgramExecution::ReleaseObjects() noexcept {
    SelfObjectSlot.Clear();
    RTTIState = nullptr;
    // Holds a reference to each object, so none can be freed while the linked list is being walked
    // and taken apart.
    std::vector<RefPtr<TScriptObj>> live;
    live.reserve(static_cast<size_t>(FObjectCount));
    for (TScriptObj* o = FFirstObject; o; o = o->NextObject) {
        // An object whose last reference is going (its destructor is
        // running) cannot be held again.
        if (o->GetRefCount() >= 0) live.push_back(RefPtr<TScriptObj>::Share(o));
    }
    // What outlives the run may go to any thread with its holder.
    for (auto& o : live) {
        o->ShareAcrossThreads();
        if (o->CellCount() > 0) o->SharedData()->ShareAcrossThreads();
    }
    // Detach all first: releases below must not reach this list, nor run
    // script destructors once the run is over.
    for (TScriptObj* o = FFirstObject; o;) {
        TScriptObj* next = o->NextObject;
        o->SetExecutionContext(nullptr);
        o->PrevObject = nullptr;
        o->NextObject = nullptr;
        o = next;
    }
    FFirstObject = FLastObject = nullptr;
    FObjectCount = 0;
    for (auto& o : live) {
        // The cells go first, whoever else shares them: that breaks cycles.
        TData cells;
        // Swapped out first, so an object that is reached again during the release already looks
        // empty. If A and B refer to each other, clearing A's cells drops its hold on B and
        // clearing B's drops its hold on A; the references in live are then the last ones unless
        // someone outside shares the objects.
        if (o->CellCount() > 0) cells.swap(o->DataRef());
        o->DetachData();
        cells.clear();
    }
    live.clear();
}

void TzodProgramExecution::DestroyScriptObj(IScriptObj* obj) noexcept {
    TClassSymbol* cls = obj->ClassSym();
    // Objects whose class is rooted in a host class have no script destructor to run.
    if (!cls || cls->IsExternalRooted()) return;
    TMethodSymbol* rootDestroy = FProgram->TObjectDestroyMeth && cls->IsOfType(FProgram->TypTObject)
                                     ? FProgram->TObjectDestroyMeth
                                     : RootDestroyMethod(cls);
    if (!rootDestroy) return;
    // An object can die in the middle of a statement, for example while an exit is pending. Status
    // and CurrentProg are put back at the end, so the interrupted code goes on as if nothing had
    // run.
    TExecutionStatusResult savedStatus = Status;
    TzodProgram* savedProg = CurrentProg;
    Status = esrNone;
    try {
        // The destroyed mark is lowered so the destructor can use its own object. It is set again
        // below whatever happens, so later uses through other references are refused.
        obj->SetDestroyed(false);
        if (TDestructorCallFactory factory = DestructorCallFactory()) {
            auto* call = As<TFuncExpr>(CurrentCallExpr());
            // The level comes from the current call node, with 0 replaced by 1; outside such a
            // call it is 0.
            int16_t level = call ? (call->Level ? call->Level : int16_t(1)) : int16_t(0);
            RefPtr<TProgramExpr> expr = factory(this, rootDestroy, obj, level);
            if (expr) expr->EvalNoResult(this);
        } else {
            // Without a call factory the method is taken from the object's own virtual table, so
            // an overridden destructor runs and not the root one.
            if (rootDestroy->VMTIndex >= 0 && rootDestroy->VMTIndex < cls->VMTCount())
                CallDestructorDirect(obj, cls->VMTMethod(rootDestroy->VMTIndex));
        }
    } catch (const EScriptStopped&) {
        // The run reports the stop once, not once per destructor.
    } catch (const EScriptError& e) {
        AddRunError(RuntimeMsgs(), e.ErrorPos, e.Message(), e.ErrorCallStack);
    } catch (const EScriptException& e) {
        AddRunError(RuntimeMsgs(), e.ErrorPos, e.Message(), e.ErrorCallStack);
    } catch (const Exception& e) {
        RuntimeMsgs().AddRuntimeError(e.Message());
    } catch (const std::exception& e) {
        RuntimeMsgs().AddRuntimeError(UnicodeString(e.what()));
    } catch (...) {
        RuntimeMsgs().AddRuntimeError(u"Destructor failed");
    }
    try {
        obj->SetDestroyed(true);
    } catch (...) {
    }
    Status = savedStatus;
    CurrentProg = savedProg;
}

// The frame a call node would build: Self below the new base pointer.
void TzodProgramExecution::CallDestructorDirect(IScriptObj* obj, TMethodSymbol* destroy) {
    if (!destroy) return;
    auto* body = InterfaceCast<ICallable>(destroy->Executable.get());
    if (!body) return;
    TStackMixIn& st = Stack;
    int32_t frame = destroy->CellAllocator.CellsUsed;
    int32_t oldSp = st.StackPointer;
    int32_t oldBp = st.BasePointer;
    // Summed in 64 bits, so a large frame cannot overflow. With the stack pointer at 100 and a
    // frame of 5, the new pointer and base are both 105, and a Self at address -1 lands in cell
    // 104.
    int64_t top = int64_t(oldSp) + frame;
    if (top > st.AllocatedCells) st.GrowTo(top > INT32_MAX ? INT32_MAX : static_cast<int32_t>(top));
    st.StackPointer = static_cast<int32_t>(top);
    if (destroy->SelfSym) st.Cell(st.StackPointer + destroy->SelfSym->StackAddress) = Variant(obj);
    // A host destructor finds its object in the Self slot, as any method call
    // leaves it.
    Variant savedSelf = std::move(SelfObjectSlot);
    SelfObjectSlot = Variant(obj);
    int16_t level = destroy->Level();
    bool pushLevel = level >= 0 && size_t(level) < st.LevelBaseStacks.size();
    st.SetBasePointer(st.StackPointer);
    if (pushLevel) st.LevelBaseStacks[size_t(level)].Push(oldBp);
    // Used on both ways out, normal and by exception, so the stack, the level bases and the Self
    // slot end as they were found.
    auto restore = [&]() noexcept {
        st.StackPointer = st.BasePointer;
        st.SetBasePointer(oldBp);
        if (pushLevel) st.LevelBaseStacks[size_t(level)].Pop();
        st.StackPointer = oldSp;
        // The frame's cells still hold the reference to Self; left there, it would keep the object
        // referenced from a part of the stack that is no longer in use.
        for (int32_t i = oldSp + frame - 1; i >= oldSp; --i) st.Cell(i).Clear();
        SelfObjectSlot = std::move(savedSelf);
    };
    try {
        body->Call(this, destroy);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// ---------------------------------------------------------------------------
// Script exceptions

namespace {

TClassSymbol* SystemClass(TzodMainProgram* prog, const char16_t* name) {
    return prog->SystemTable ? As<TClassSymbol>(prog->SystemTable->FindLocal(name)) : nullptr;
}

TFieldSymbol* FindField(TClassSymbol* cls, const char16_t* name) {
    for (TFieldSymbol* f = cls ? cls->FirstField() : nullptr; f; f = f->NextField)
        if (FastSameText(f->Name, name)) return f;
    return nullptr;
}

void SetStringField(TScriptObjInstance* obj, const char16_t* name, const UnicodeString& value) {
    if (TFieldSymbol* f = FindField(obj->ClassSym(), name)) obj->Cell(f->Offset).SetString(value);
}

} // namespace

Variant TzodProgramExecution::CreateHostExceptionObject(const UnicodeString& className, const UnicodeString& message) {
    TClassSymbol* cls = SystemClass(FProgram.get(), u"EDelphi");
    // Without this class in the system table the exception has no script object, and handlers
    // receive an empty interface.
    if (!cls) return EmptyInterfaceCell();
    RefPtr<TScriptObjInstance> obj = TScriptObjInstance::Create(cls, this);
    SetStringField(obj.get(), u"FMessage", message);
    SetStringField(obj.get(), u"FExceptionClass", className);
    // The trace of a host error is where it happened, not where it is
    // handled: the recorded error expression within its call stack.
    TzodExceptionContext* context = ExceptionContextOf(obj.get());
    if (context && LastErrorExpr) {
        context->CallStack = LastErrorCallStack;
        // The innermost frame's callee holds the error expression.
        TzodProgram* where = FProgram.get();
        // An empty call stack means the error lies in the main program. Otherwise the place is the
        // body of the routine called last, or null if that is not a script procedure.
        if (!LastErrorCallStack.empty()) {
            auto* call = As<TFuncExprBase>(LastErrorCallStack.front().Expr);
            IExecutable* body = call && call->FuncSym ? call->FuncSym->Executable.get() : nullptr;
            where = body ? As<TzodProcedure>(body->GetSelf()) : nullptr;
        }
        context->PushInnermost(LastErrorExpr, where);
    }
    // The variant takes its own reference, so the object outlives the local pointer.
    return Variant(static_cast<IScriptObj*>(obj.get()));
}

void TzodProgramExecution::EnterExceptionBlock(Variant& exceptObj) {
    // The test is "greater than", so with a limit of 10 a stack of 10 still passes and one of 11
    // raises.
    if (static_cast<int64_t>(ScriptExceptionStack.size()) > Stack.MaxExceptionDepth)
        throw EScriptExceptionOverflow(
            Format(u"Maximal exception depth exceeded (%d nested exceptions)", {Stack.MaxExceptionDepth}));
    exceptObj = EmptyInterfaceCell();
    if (std::exception_ptr current = std::current_exception()) {
        try {
            // Rethrown just to sort the exception by type; it is caught again below, and the
            // caller's handler keeps it as its current exception. With none in flight, exceptObj
            // stays an empty interface.
            std::rethrow_exception(current);
        } catch (const EScriptException& e) {
            exceptObj = e.ScriptObject;
        } catch (const EScriptStackOverflow&) {
            // No object: on-handlers let a stack overflow through.
        } catch (const EScriptError& e) {
            UnicodeString text = e.Message();
            if (!e.ErrorCallStack.empty() && e.ErrorCallStack.front().Expr) {
                // A call through a procedure variable names no routine.
                UnicodeString fn = e.ErrorCallStack.front().Expr->FuncSymQualifiedName();
                if (!fn.empty()) text = text + u" in " + fn;
            }
            // Name and position go into the text, because the object made from it has a message
            // field but no position field filled here.
            if (e.ErrorPos.IsDefined()) text += e.ErrorPos.PositionText();
            exceptObj = CreateHostExceptionObject(
                e.HostClassName.empty() ? UnicodeString(e.ClassName()) : e.HostClassName, text);
        } catch (const Exception& e) {
            exceptObj = CreateHostExceptionObject(UnicodeString(e.ClassName()), e.Message());
        } catch (const std::exception& e) {
            exceptObj = CreateHostExceptionObject(u"Exception", UnicodeString(e.what()));
        } catch (...) {
        }
    }
    TzodExecution::EnterExceptionBlock(exceptObj);
    if (IsDebugging) NotifyDebuggerOfException(exceptObj);
}

int32_t TzodProgramExecution::DebuggerFieldOffset() {
    // A negative offset means not looked up yet. The field's place does not change during a run,
    // so one search is enough.
    if (FDebuggerFieldOffset < 0) {
        TFieldSymbol* f = FindField(FProgram->TypException, u"FDebuggerField");
        ZOD_ASSERT(f);
        FDebuggerFieldOffset = f->Offset;
    }
    return FDebuggerFieldOffset;
}

void TzodProgramExecution::NotifyDebuggerOfException(const Variant& exceptObj) {
    if (!IsDebugging || !Debugger) return;
    auto* obj = exceptObj.IsInterface() ? InterfaceCast<IScriptObj>(exceptObj.AsInterfaceUnchecked()) : nullptr;
    if (obj && obj->ClassSym() && obj->ClassSym()->IsOfType(FProgram->TypException)) {
        Variant& cell = obj->CellRefAt(DebuggerFieldOffset());
        // The field counts how often this object was announced. The first raise finds 0, stores 1
        // and tells the debugger; a re-raise finds 1, stores 2 and returns, so the same exception
        // does not stop the debugger twice.
        int64_t before = cell.IsInt64() ? cell.AsInt64Unchecked() : 0;
        // Added as unsigned, since overflow of a signed integer is undefined.
        cell.SetInt64(static_cast<int64_t>(static_cast<uint64_t>(before) + 1));
        if (before != 0) return;
    }
    Debugger->ExceptionRaised(this, exceptObj);
}

void TzodProgramExecution::RaiseAssertionFailed(TExprBase* expr, const UnicodeString& message, const TScriptPos& pos) {
    RaiseAssertionFailedFmt(expr, u"Assertion failed%s%s", pos, {pos.PositionText(), message});
}

void TzodProgramExecution::RaiseAssertionFailedFmt(TExprBase* expr, const UnicodeString& fmt, const TScriptPos& pos,
                                                   std::initializer_list<Variant> args) {
    RecordErrorExpr(expr);
    UnicodeString text = Format(fmt, args);
    Variant exceptObj = EmptyInterfaceCell();
    // Without the class the error is still raised, carrying an empty interface in place of a
    // script object.
    if (TClassSymbol* cls = SystemClass(FProgram.get(), u"EAssertionFailed")) {
        RefPtr<TScriptObjInstance> obj = TScriptObjInstance::Create(cls, this);
        SetStringField(obj.get(), u"FMessage", text);
        exceptObj = Variant(static_cast<IScriptObj*>(obj.get()));
    }
    if (IsDebugging) NotifyDebuggerOfException(exceptObj);
    EScriptAssertionFailed e(text, exceptObj, pos);
    // Attached here because the exception is thrown directly and does not pass through
    // RaiseNodeError.
    e.ErrorCallStack = GetCallStack();
    throw e;
}

} // namespace zod
