// Configuration, the system symbol table and source filters.
#include "zodCompiler.h"

#include "zodConvExprs.h"
#include "zodExprsProgramInfo.h"
#include "zodFunctions.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"

namespace zod {

// ---------------------------------------------------------------------------
// Filters

TzodFilter::TzodFilter() = default;
TzodFilter::~TzodFilter() = default;

// The base filter does no work of its own: with a sub-filter the text goes through that one and
// its result is returned, without one the text comes back unchanged. Messages from the whole chain
// collect in the same list.
UnicodeString TzodFilter::ProcessText(const UnicodeString& text, TzodCompileMessageList& msgs) {
    return FSubFilter ? FSubFilter->ProcessText(text, msgs) : text;
}

// Rebuilds the list on each call and returns a reference to the member, so a later call overwrites
// what an earlier caller still holds.
TStrings& TzodFilter::GetDependencies() {
    FWorkingDependencies.Clear();
    FWorkingDependencies.AddStrings(Dependencies);
    // A filter chain that loops back on itself would never end.
    int guard = 0;
    // Two tests end a looping chain. f != this catches a loop that leads back to this filter; the
    // guard catches one that does not, such as A to B to C to B, where a walk begun at A never
    // meets A again and stops after 1024 steps.
    for (TzodFilter* f = FSubFilter; f && f != this && guard < 1024; f = f->FSubFilter, ++guard)
        FWorkingDependencies.AddStrings(f->Dependencies);
    return FWorkingDependencies;
}

// ---------------------------------------------------------------------------
// Configuration

TzodConfiguration::TzodConfiguration(TObject* owner)
    : Owner(owner), FDefaultResultType(std::make_unique<TzodDefaultResultType>()) {
    // FResultType is a plain pointer, while FDefaultResultType owns the fallback object.
    // SetResultType keeps the pointer non-null by returning to this default.
    FResultType = FDefaultResultType.get();
    Units.push_back(RefPtr<IzodUnit>::Share(GetInternalUnit()));
}

TzodConfiguration::~TzodConfiguration() = default;

// Copies options, limits, script paths and the two file systems, which both configurations then
// refer to. The filter, result type, localizer, units and cached system table of the target stay
// as they are.
void TzodConfiguration::Assign(const TzodConfiguration& source) {
    if (&source == this) return;
    CompilerOptions = source.CompilerOptions;
    MaxDataSize = source.MaxDataSize;
    ScriptPaths.Assign(source.ScriptPaths);
    TimeoutMilliseconds = source.TimeoutMilliseconds;
    CompileFileSystem = source.CompileFileSystem;
    RuntimeFileSystem = source.RuntimeFileSystem;
}

// Null selects the built-in default. Setting the type already in use returns early and so keeps
// the cached system table.
void TzodConfiguration::SetResultType(TzodResultType* resultType) {
    TzodResultType* r = resultType ? resultType : FDefaultResultType.get();
    if (r == FResultType) return;
    FResultType = r;
    // The result type declares its output functions in the system table.
    DetachSystemTable();
}

void TzodConfiguration::SetTimeOut(int32_t seconds) {
    // Widened to 64 bits before multiplying, because the product can overflow 32 bits. 2,147,483
    // seconds still fits as 2,147,483,000 ms; 2,147,484 seconds exceeds INT32_MAX and is clamped
    // to 2,147,483,647 ms.
    int64_t ms = int64_t(seconds) * 1000;
    TimeoutMilliseconds = ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : int32_t(ms);
}

RefPtr<IzodLocalizer> TzodConfiguration::GetDefaultLocalizer() {
    return FLocalizer ? FLocalizer->GetLocalizer() : nullptr;
}

// Drops each reference held here to the given component. The tests are independent, not an else
// chain, because one object may fill several roles, for example both file systems.
void TzodConfiguration::Notification(TObject* component) {
    if (!component) return;
    if (component == FFilter) FFilter = nullptr;
    // Goes through the setter instead of writing null, so that the default result type takes over
    // and the system table is detached as well.
    if (component == FResultType) SetResultType(nullptr);
    if (component == FLocalizer) FLocalizer = nullptr;
    if (component == CompileFileSystem) CompileFileSystem = nullptr;
    if (component == RuntimeFileSystem) RuntimeFileSystem = nullptr;
}

// Releases only this configuration's hold on the table; the next GetSystemTable call builds a new
// one.
void TzodConfiguration::DetachSystemTable() { FSystemTable.reset(); }

// Built on first use and then cached. The caller gets a plain pointer, so it must not count on it
// after a change of result type or a detach unless it holds its own reference.
TSystemSymbolTable* TzodConfiguration::GetSystemTable() {
    if (!FSystemTable) CreateSystemTable();
    return FSystemTable.get();
}

TCompositeTypeSymbol* TSystemSymbols::FindComposite(const UnicodeString& name) {
    return As<TCompositeTypeSymbol>(FindLocal(name));
}

namespace {

// ---------------------------------------------------------------------------
// Bodies of the built-in routines

// The root constructor and destructor do nothing: no host call info is
// set up for them (every constructor and destructor ends in them).
class TObjectCreateMethod : public TInternalMethod {
    ZOD_CLASS(TObjectCreateMethod, TInternalMethod)
public:
    void Execute(TProgramInfo&, TObject*&) override {}
    void Call(TzodExecution*, TFuncSymbol*) override {}
};

class TObjectDestroyMethod : public TInternalMethod {
    ZOD_CLASS(TObjectDestroyMethod, TInternalMethod)
public:
    void Execute(TProgramInfo&, TObject*&) override {}
    void Call(TzodExecution*, TFuncSymbol*) override {}
};

// The script object's lifetime is its reference count: Free only runs the
// destructor of the object's class.
class TObjectFreeMethod : public TInternalMethod {
    ZOD_CLASS(TObjectFreeMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*&) override { CallObjectDestructor(info, info.ScriptObj()); }
    // Self is read from the frame directly; the host object is kept as the
    // host call would keep it.
    void Call(TzodExecution* exec, TFuncSymbol* func) override {
        auto* pexec = As<TzodProgramExecution>(exec);
        auto* method = As<TMethodSymbol>(func);
        // The direct route needs a program execution and a Self that sits at the method's own
        // level, since its address is taken from the current base pointer below. Anything else
        // takes the general host call.
        if (!pexec || !method || !method->SelfSym || method->SelfSym->Level != method->Level()) {
            TInternalMethod::Call(exec, func);
            return;
        }
        const Variant& cell = exec->Stack.Cell(exec->Stack.BasePointer + method->SelfSym->StackAddress);
        IScriptObj* self = cell.IsInterface() ? InterfaceCast<IScriptObj>(cell.AsInterfaceUnchecked()) : nullptr;
        // Free on a nil reference ends quietly, without running a destructor or raising an error.
        if (!self) return;
        // A reference of our own keeps the object alive while its destructor runs, since script
        // code there may drop the last other one and obj is still used afterwards.
        RefPtr<IScriptObj> obj = RefPtr<IScriptObj>::Share(self);
        // Remembered before the destructor runs and put back on both the normal and the exception
        // path, so a destructor cannot change the host object through this call.
        TObject* ext = obj->GetExternalObject();
        try {
            CallObjectDestructor(pexec, obj.get());
        } catch (...) {
            obj->SetExternalObject(ext);
            throw;
        }
        obj->SetExternalObject(ext);
    }
};

class TObjectClassNameMethod : public TInternalMethod {
    ZOD_CLASS(TObjectClassNameMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*&) override {
        // In a class function Self is a class reference, so this is the class the call was made
        // on, which may be a descendant of TObject. It is null when the reference is nil.
        TClassSymbol* cls = info.GetValueAsClassSymbol(u"Self");
        if (!cls) {
            // Placed at the call that asked for the name.
            EScriptError error(u"ClassType is nil");
            TzodExecution* exec = info.Execution();
            // Both the execution and the calling expression may be absent; the error is then
            // raised without a position.
            if (TExprBase* call = exec ? exec->CallStackLastExpr() : nullptr) error.ErrorPos = call->GetScriptPos();
            if (exec) error.ErrorCallStack = exec->GetCallStack();
            throw error;
        }
        info.SetResultAsVariant(Variant(cls->Name));
    }
};

class TObjectClassTypeMethod : public TInternalMethod {
    ZOD_CLASS(TObjectClassTypeMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*&) override {
        // Unlike ClassName, a nil Self raises no error here; the null class symbol is passed on
        // for conversion.
        info.SetResultAsVariant(Variant(ClassSymbolToRef(info.GetValueAsClassSymbol(u"Self"))));
    }
};

class TObjectClassParentMethod : public TInternalMethod {
    ZOD_CLASS(TObjectClassParentMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*&) override {
        TClassSymbol* cls = info.GetValueAsClassSymbol(u"Self");
        // For Exception the parent is TObject, which itself descends from Object, so TObject is
        // returned. For TObject the parent is Object, which has no parent, so the result becomes
        // nil.
        TClassSymbol* parent = cls ? cls->ParentClass() : nullptr;
        // The root class stays hidden: TObject has no parent for scripts.
        if (parent && !parent->ParentClass()) parent = nullptr;
        info.SetResultAsVariant(Variant(ClassSymbolToRef(parent)));
    }
};

class TExceptionCreateMethod : public TInternalMethod {
    ZOD_CLASS(TExceptionCreateMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*&) override {
        // The names must match the field and parameter declared for Exception in
        // CreateSystemTable, as they are looked up as text.
        info.SetValueAsString(u"FMessage", info.GetValueAsString(u"Msg"));
    }
};

class TExceptionDestroyMethod : public TInternalMethod {
    ZOD_CLASS(TExceptionDestroyMethod, TInternalMethod)
public:
    // Clears the caller's host object pointer through the reference parameter; nothing is deleted
    // here.
    void Execute(TProgramInfo&, TObject*& externalObject) override { externalObject = nullptr; }
};

class TExceptionStackTraceMethod : public TInternalMethod {
    ZOD_CLASS(TExceptionStackTraceMethod, TInternalMethod)
public:
    // Where the exception object was made, innermost call first.
    void Execute(TProgramInfo& info, TObject*&) override {
        TzodExceptionContext* context = ExceptionContextOf(info.ScriptObj());
        // An exception object without a context yields an empty trace, not an error.
        UnicodeString trace = context ? TzodProgramExecution::CallStackToString(context->CallStack) : UnicodeString();
        info.SetResultAsVariant(Variant(trace));
    }
};

class TDelphiExceptionCreateMethod : public TInternalMethod {
    ZOD_CLASS(TDelphiExceptionCreateMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*&) override {
        // Sets the inherited message field directly and does not go through the Exception
        // constructor.
        info.SetValueAsString(u"FMessage", info.GetValueAsString(u"Msg"));
        info.SetValueAsString(u"FExceptionClass", info.GetValueAsString(u"Cls"));
    }
};

// The execution's parameter i when 0 <= i < count (compared unsigned).
const Variant* ExecutionParam(TProgramInfo& info, int64_t i) {
    TzodProgramExecution* exec = info.ProgramExecution();
    // The cast lets one comparison cover both ends: -1 turns into 2^64 - 1, which is beyond any
    // size. The pointer returned below leads into the vector, so use it before the parameters can
    // change.
    if (!exec || static_cast<uint64_t>(i) >= exec->Parameters.size()) return nullptr;
    return &exec->Parameters[static_cast<size_t>(i)];
}

class TParamFunc : public TInternalFunction {
    ZOD_CLASS(TParamFunc, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override {
        const Variant* p = ExecutionParam(info, info.GetParamAsInteger(0));
        // An index out of range gives an unassigned variant, where ParamStr gives an empty string;
        // neither raises an error.
        info.SetResultAsVariant(p ? *p : Variant());
    }
};

class TParamStrFunc : public TInternalFunction {
    ZOD_CLASS(TParamStrFunc, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override {
        const Variant* p = ExecutionParam(info, info.GetParamAsInteger(0));
        info.SetResultAsVariant(Variant(p ? VariantToString(*p) : UnicodeString()));
    }
};

class TParamCountFunc : public TInternalFunction {
    ZOD_CLASS(TParamCountFunc, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override {
        TzodProgramExecution* exec = info.ProgramExecution();
        info.SetResultAsVariant(Variant(int64_t(exec ? exec->Parameters.size() : 0)));
    }
};

// The innermost exception object being handled, or nil.
class TExceptObjectFunc : public TInternalFunction {
    ZOD_CLASS(TExceptObjectFunc, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override {
        TzodExecution* exec = info.Execution();
        // The empty case uses an interface cell, not a plain empty Variant, because the script
        // sees the result as an Exception reference that can be compared with nil.
        info.SetResultAsVariant(exec && !exec->ScriptExceptionStack.empty() ? exec->ScriptExceptionStack.back()
                                                                            : EmptyInterfaceCell());
    }
};

// Creates the body object and returns the method symbol made for it. The params list is flat,
// alternating name and type name: {Msg, String} is one parameter.
template <class T>
TMethodSymbol* AddSystemMethod(TSystemSymbolTable* table, TClassSymbol* owner, TMethodKind kind,
                               TMethodAttributes attributes, const UnicodeString& name,
                               const std::vector<UnicodeString>& params, const UnicodeString& resultType,
                               TzodVisibility visibility = cvPublic) {
    T* body = TInternalMethod::Create<T>(kind, attributes, name, params, resultType, owner, visibility, table);
    return As<TMethodSymbol>(body->FuncSym);
}

TFieldSymbol* AddField(TStructuredTypeSymbol* owner, const UnicodeString& name, TTypeSymbol* typ,
                       TzodVisibility visibility) {
    auto f = MakeRef<TFieldSymbol>(name, typ, visibility);
    // Taken before detach, which empties f and hands its reference to the owner. The returned
    // pointer is therefore only borrowed.
    TFieldSymbol* result = f.get();
    owner->AddField(f.detach());
    return result;
}

// Reads and writes go straight to the field, which lets scripts reach a protected field through a
// public property of the same type.
void AddProperty(TStructuredTypeSymbol* owner, const UnicodeString& name, TFieldSymbol* field) {
    auto p = MakeRef<TPropertySymbol>(name, field->Typ, cvPublic);
    p->ReadSym = field;
    p->WriteSym = field;
    owner->AddProperty(p.detach());
}

// DISP_E_PARAMNOTFOUND: the value of an omitted optional parameter.
constexpr int32_t cEmptyParamError = int32_t(0x80020004u);

} // namespace

// Order matters throughout: a type has to exist before a symbol refers to it. The table is built
// in a local and stored only at the end, so an exception on the way leaves no half-filled table
// cached. Callbacks must use the table they are given, since GetSystemTable would start another
// build.
void TzodConfiguration::CreateSystemTable() {
    auto sys = MakeRef<TSystemSymbols>();
    TSystemSymbols* t = sys.get();

    t->TypBoolean = t->AddNew<TBaseBooleanSymbol>();
    t->TypInteger = t->AddNew<TBaseIntegerSymbol>();
    // An unnamed array type with Integer elements and Integer index. Float and String get theirs
    // below with the same index type, which is why Integer comes first.
    t->AddNew<TDynamicArraySymbol>(UnicodeString(), t->TypInteger, t->TypInteger);
    t->TypFloat = t->AddNew<TBaseFloatSymbol>();
    t->AddNew<TDynamicArraySymbol>(UnicodeString(), t->TypFloat, t->TypInteger);
    t->TypString = t->AddNew<TBaseStringSymbol>();
    t->AddNew<TDynamicArraySymbol>(UnicodeString(), t->TypString, t->TypInteger);

    if (OnCreateVariantType) {
        // The callback is expected to set TypVariant itself. If it leaves it null, the variant
        // constants, the open array type and the Param function are left out.
        OnCreateVariantType(t);
    } else {
        t->TypVariant = t->AddNew<TBaseVariantSymbol>(u"Variant");
    }
    if (t->TypVariant) {
        t->AddNew<TConstSymbol>(u"Null", Variant::Null(), t->TypVariant);
        t->AddNew<TConstSymbol>(u"Unassigned", Variant(), t->TypVariant);
        if (t->TypVariant->AllowsEmptyParam())
            t->AddNew<TConstSymbol>(u"EmptyParam", Variant::FromError(cEmptyParamError), t->TypVariant);
        t->AddNew<TOpenArraySymbol>(u"array of const", t->TypVariant, t->TypInteger);
    }

    t->TypInterface = t->AddNew<TInterfaceSymbol>(u"IInterface", nullptr);

    // The true root, without a parent. TObject derives from it, and ClassParent depends on this
    // extra level to recognise what to hide.
    t->TypObject = t->AddNew<TClassSymbol>(u"Object", nullptr);
    t->TypTObject = t->AddNew<TClassSymbol>(u"TObject", nullptr);
    TClassSymbol* obj = t->TypTObject;
    obj->InheritFrom(t->TypObject);
    AddSystemMethod<TObjectCreateMethod>(t, obj, mkConstructor, 0, u"Create", {}, {})->SetIsDefault();
    AddSystemMethod<TObjectDestroyMethod>(t, obj, mkDestructor, MethodAttrs(maVirtual), u"Destroy", {}, {});
    AddSystemMethod<TObjectFreeMethod>(t, obj, mkProcedure, 0, u"Free", {}, {});
    AddSystemMethod<TObjectClassNameMethod>(t, obj, mkClassFunction, 0, u"ClassName", {}, u"String");
    // Placed between the methods because it needs TObject, while ClassType and ClassParent below
    // name TClass as their result type.
    t->TypClass = t->AddNew<TClassOfSymbol>(u"TClass", obj);
    AddSystemMethod<TObjectClassTypeMethod>(t, obj, mkClassFunction, 0, u"ClassType", {}, u"TClass");
    AddSystemMethod<TObjectClassParentMethod>(t, obj, mkClassFunction, 0, u"ClassParent", {}, u"TClass");

    t->TypException = t->AddNew<TClassSymbol>(u"Exception", nullptr);
    TClassSymbol* exc = t->TypException;
    exc->InheritFrom(obj);
    TFieldSymbol* message = AddField(exc, u"FMessage", t->TypString, cvProtected);
    AddProperty(exc, u"Message", message);
    AddField(exc, u"FDebuggerField", t->TypInteger, cvProtected);
    AddSystemMethod<TExceptionCreateMethod>(t, exc, mkConstructor, 0, u"Create", {u"Msg", u"String"}, {});
    // Overrides the virtual Destroy of TObject, so freeing an exception object through a base
    // reference still reaches this body.
    AddSystemMethod<TExceptionDestroyMethod>(t, exc, mkDestructor, MethodAttrs(maVirtual, maOverride), u"Destroy",
                                             {}, {});
    AddSystemMethod<TExceptionStackTraceMethod>(t, exc, mkFunction, 0, u"StackTrace", {}, u"String");

    t->AddNew<TClassSymbol>(u"EAssertionFailed", nullptr)->InheritFrom(exc);

    auto* delphi = t->AddNew<TClassSymbol>(u"EDelphi", nullptr);
    delphi->InheritFrom(exc);
    TFieldSymbol* cls = AddField(delphi, u"FExceptionClass", t->TypString, cvProtected);
    AddProperty(delphi, u"ExceptionClass", cls);
    AddSystemMethod<TDelphiExceptionCreateMethod>(t, delphi, mkConstructor, 0, u"Create",
                                                  {u"Cls", u"String", u"Msg", u"String"}, {});

    t->TypCustomAttribute = t->AddNew<TClassSymbol>(u"TCustomAttribute", nullptr);
    t->TypCustomAttribute->InheritFrom(obj);
    t->TypCustomAttribute->SetIsAttribute(true);

    TInternalFunction::Create<TExceptObjectFunc>(t, u"ExceptObject", {}, u"Exception");
    // Its result type is Variant, so it is declared only when that type exists; ParamStr and
    // ParamCount do not depend on it.
    if (t->TypVariant) TInternalFunction::Create<TParamFunc>(t, u"Param", {u"Index", u"Integer"}, u"Variant");
    TInternalFunction::Create<TParamStrFunc>(t, u"ParamStr", {u"Index", u"Integer"}, u"String");
    TInternalFunction::Create<TParamCountFunc>(t, u"ParamCount", {}, u"Integer");

    t->AddNew<TConstSymbol>(u"CompilerVersion", Variant(20140918.0), t->TypFloat);

    // Runs after the built-in types and functions, so host symbols can refer to them, but before
    // TypNil and Operators are set, so the callback cannot use those two.
    if (OnAddSystemSymbols) OnAddSystemSymbols(t);
    t->TypNil = t->AddNew<TNilSymbol>();
    t->Operators = std::make_unique<TSystemOperators>(t);
    FSystemTable = std::move(sys);
}

} // namespace zod
