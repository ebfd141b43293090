// Configuration, the system symbol table and source filters.
#include "zodCompiler.h"
#include "zodFunctions.h"

namespace zod {

// ---------------------------------------------------------------------------
// Filters

TzodFilter::TzodFilter() = default;
TzodFilter::~TzodFilter() = default;

UnicodeString TzodFilter::ProcessText(const UnicodeString& text, TzodCompileMessageList& msgs) {
    return FSubFilter ? FSubFilter->ProcessText(text, msgs) : text;
}

TStrings& TzodFilter::GetDependencies() {
    FWorkingDependencies.Clear();
    FWorkingDependencies.AddStrings(Dependencies);
    // A filter chain that loops back on itself would never end.
    int guard = 0;
    for (TzodFilter* f = FSubFilter; f && f != this && guard < 1024; f = f->FSubFilter, ++guard)
        FWorkingDependencies.AddStrings(f->Dependencies);
    return FWorkingDependencies;
}

// ---------------------------------------------------------------------------
// Configuration

TzodConfiguration::TzodConfiguration(TObject* owner)
    : Owner(owner), FDefaultResultType(std::make_unique<TzodDefaultResultType>()) {
    FResultType = FDefaultResultType.get();
    Units.push_back(RefPtr<IzodUnit>::Share(GetInternalUnit()));
}

TzodConfiguration::~TzodConfiguration() = default;

void TzodConfiguration::Assign(const TzodConfiguration& source) {
    if (&source == this) return;
    CompilerOptions = source.CompilerOptions;
    MaxDataSize = source.MaxDataSize;
    ScriptPaths.Assign(source.ScriptPaths);
    TimeoutMilliseconds = source.TimeoutMilliseconds;
    CompileFileSystem = source.CompileFileSystem;
    RuntimeFileSystem = source.RuntimeFileSystem;
}

void TzodConfiguration::SetResultType(TzodResultType* resultType) {
    TzodResultType* r = resultType ? resultType : FDefaultResultType.get();
    if (r == FResultType) return;
    FResultType = r;
    // The result type declares its output functions in the system table.
    DetachSystemTable();
}

void TzodConfiguration::SetTimeOut(int32_t seconds) {
    int64_t ms = int64_t(seconds) * 1000;
    TimeoutMilliseconds = ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : int32_t(ms);
}

RefPtr<IzodLocalizer> TzodConfiguration::GetDefaultLocalizer() {
    return FLocalizer ? FLocalizer->GetLocalizer() : nullptr;
}

void TzodConfiguration::Notification(TObject* component) {
    if (!component) return;
    if (component == FFilter) FFilter = nullptr;
    if (component == FResultType) SetResultType(nullptr);
    if (component == FLocalizer) FLocalizer = nullptr;
    if (component == CompileFileSystem) CompileFileSystem = nullptr;
    if (component == RuntimeFileSystem) RuntimeFileSystem = nullptr;
}

void TzodConfiguration::DetachSystemTable() { FSystemTable.reset(); }

TSystemSymbolTable* TzodConfiguration::GetSystemTable() {
    if (!FSystemTable) CreateSystemTable();
    return FSystemTable.get();
}

TCompositeTypeSymbol* TSystemSymbols::FindComposite(const UnicodeString& name) {
    return As<TCompositeTypeSymbol>(FindLocal(name));
}

namespace {

// Body of a built-in routine of the system table.
class TSystemRoutineBody : public TInterfacedSelfObject, public virtual IExecutable {
    ZOD_CLASS(TSystemRoutineBody, TInterfacedSelfObject)
public:
    void InitSymbol(TSymbol*, TzodCompileMessageList&) override {}
    void InitExpression(TExprBase*) override {}
    TExprBase* SubExpr(int32_t) override { return nullptr; }
    int32_t SubExprCount() override { return 0; }
};

void BindBody(TFuncSymbol* f) { f->Executable = MakeRef<TSystemRoutineBody>(); }

template <class T = TMethodSymbol>
T* AddSystemMethod(TSystemSymbolTable* table, TStructuredTypeSymbol* owner, TMethodKind kind,
                   TMethodAttributes attributes, const UnicodeString& name, const TParamArray& params,
                   const UnicodeString& resultType, TzodVisibility visibility = cvPublic) {
    RefPtr<T> m = TMethodSymbol::CreateFromSpec<T>(table, kind, attributes, name, params, resultType, owner,
                                                   visibility, false);
    m->Params->AddParent(table);
    BindBody(m.get());
    T* result = m.get();
    owner->AddMethod(m.detach());
    return result;
}

TFieldSymbol* AddField(TStructuredTypeSymbol* owner, const UnicodeString& name, TTypeSymbol* typ,
                       TzodVisibility visibility) {
    auto f = MakeRef<TFieldSymbol>(name, typ, visibility);
    TFieldSymbol* result = f.get();
    owner->AddField(f.detach());
    return result;
}

void AddProperty(TStructuredTypeSymbol* owner, const UnicodeString& name, TFieldSymbol* field) {
    auto p = MakeRef<TPropertySymbol>(name, field->Typ, cvPublic);
    p->ReadSym = field;
    p->WriteSym = field;
    owner->AddProperty(p.detach());
}

TParamArray Params(std::initializer_list<std::pair<const char16_t*, const char16_t*>> list) {
    TParamArray r;
    for (auto& [name, type] : list) {
        TParamRec p;
        p.Name = name;
        p.TypeName = type;
        r.push_back(std::move(p));
    }
    return r;
}

void AddSystemFunction(TSystemSymbolTable* table, const UnicodeString& name, const TParamArray& params,
                       const UnicodeString& resultType) {
    RefPtr<TFuncSymbol> f = TFuncSymbol::CreateFromSpec(table, name, params, resultType);
    f->Params->AddParent(table);
    BindBody(f.get());
    table->AddSymbol(f.detach());
}

// DISP_E_PARAMNOTFOUND: the value of an omitted optional parameter.
constexpr int32_t cEmptyParamError = int32_t(0x80020004u);

} // namespace

void TzodConfiguration::CreateSystemTable() {
    auto sys = MakeRef<TSystemSymbols>();
    TSystemSymbols* t = sys.get();

    t->TypBoolean = t->AddNew<TBaseBooleanSymbol>();
    t->TypInteger = t->AddNew<TBaseIntegerSymbol>();
    t->AddNew<TDynamicArraySymbol>(UnicodeString(), t->TypInteger, t->TypInteger);
    t->TypFloat = t->AddNew<TBaseFloatSymbol>();
    t->AddNew<TDynamicArraySymbol>(UnicodeString(), t->TypFloat, t->TypInteger);
    t->TypString = t->AddNew<TBaseStringSymbol>();
    t->AddNew<TDynamicArraySymbol>(UnicodeString(), t->TypString, t->TypInteger);

    if (OnCreateVariantType) {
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

    t->TypObject = t->AddNew<TClassSymbol>(u"Object", nullptr);
    t->TypTObject = t->AddNew<TClassSymbol>(u"TObject", nullptr);
    TClassSymbol* obj = t->TypTObject;
    obj->InheritFrom(t->TypObject);
    AddSystemMethod(t, obj, mkConstructor, 0, u"Create", {}, {})->SetIsDefault();
    AddSystemMethod(t, obj, mkDestructor, MethodAttrs(maVirtual), u"Destroy", {}, {});
    AddSystemMethod(t, obj, mkProcedure, 0, u"Free", {}, {});
    AddSystemMethod(t, obj, mkClassFunction, 0, u"ClassName", {}, u"String");
    t->TypClass = t->AddNew<TClassOfSymbol>(u"TClass", obj);
    AddSystemMethod(t, obj, mkClassFunction, 0, u"ClassType", {}, u"TClass");
    AddSystemMethod(t, obj, mkClassFunction, 0, u"ClassParent", {}, u"TClass");

    t->TypException = t->AddNew<TClassSymbol>(u"Exception", nullptr);
    TClassSymbol* exc = t->TypException;
    exc->InheritFrom(obj);
    TFieldSymbol* message = AddField(exc, u"FMessage", t->TypString, cvProtected);
    AddProperty(exc, u"Message", message);
    AddField(exc, u"FDebuggerField", t->TypInteger, cvProtected);
    AddSystemMethod(t, exc, mkConstructor, 0, u"Create", Params({{u"Msg", u"String"}}), {});
    AddSystemMethod(t, exc, mkDestructor, MethodAttrs(maVirtual, maOverride), u"Destroy", {}, {});
    AddSystemMethod(t, exc, mkFunction, 0, u"StackTrace", {}, u"String");

    t->AddNew<TClassSymbol>(u"EAssertionFailed", nullptr)->InheritFrom(exc);

    auto* delphi = t->AddNew<TClassSymbol>(u"EDelphi", nullptr);
    delphi->InheritFrom(exc);
    TFieldSymbol* cls = AddField(delphi, u"FExceptionClass", t->TypString, cvProtected);
    AddProperty(delphi, u"ExceptionClass", cls);
    AddSystemMethod(t, delphi, mkConstructor, 0, u"Create", Params({{u"Cls", u"String"}, {u"Msg", u"String"}}), {});

    t->TypCustomAttribute = t->AddNew<TClassSymbol>(u"TCustomAttribute", nullptr);
    t->TypCustomAttribute->InheritFrom(obj);
    t->TypCustomAttribute->SetIsAttribute(true);

    AddSystemFunction(t, u"ExceptObject", {}, u"Exception");
    if (t->TypVariant) AddSystemFunction(t, u"Param", Params({{u"Index", u"Integer"}}), u"Variant");
    AddSystemFunction(t, u"ParamStr", Params({{u"Index", u"Integer"}}), u"String");
    AddSystemFunction(t, u"ParamCount", {}, u"Integer");

    t->AddNew<TConstSymbol>(u"CompilerVersion", Variant(20140918.0), t->TypFloat);

    if (OnAddSystemSymbols) OnAddSystemSymbols(t);
    t->TypNil = t->AddNew<TNilSymbol>();
    if (FResultType) FResultType->AddResultSymbols(t);
    t->Operators = std::make_unique<TSystemOperators>(t);
    FSystemTable = std::move(sys);
}

} // namespace zod
