// Function, method, parameter, property and operator symbols.
#include "zodSymbols.h"
#include "zodUtils.h"

namespace zod {

namespace {

UnicodeString typeNameOrCaption(const TTypeSymbol* t) {
    if (!t) return u"???";
    return t->Name.empty() ? t->GetCaption() : t->Name;
}

UnicodeString trimRight(const UnicodeString& s) {
    // Cuts every trailing character up to and including the space, so tabs and line breaks go too.
    int32_t n = s.length();
    while (n > 0 && s[n - 1] <= u' ') --n;
    return s.substr(0, n);
}

// Puts one space in place of "()", at the first match or at all of them. "function Foo(): Integer"
// becomes "function Foo : Integer"; a space left at the very end is cut by trimRight in
// ImplementationFixText.
UnicodeString replaceEmptyParens(const UnicodeString& s, bool all) {
    UnicodeString r;
    int32_t from = 0;
    for (;;) {
        int32_t i = s.indexOf(u"()", from);
        if (i < 0) break;
        r += s.substr(from, i - from);
        r += std::u16string_view(u" ");
        from = i + 2;
        if (!all) break;
    }
    // Copies what follows the last replaced pair, or the whole text if there was none.
    r += s.substr(from);
    return r;
}

} // namespace

UnicodeString FuncKindToString(TFuncKind k) {
    switch (k) {
    case fkFunction: return u"function";
    case fkProcedure: return u"procedure";
    case fkConstructor: return u"constructor";
    case fkDestructor: return u"destructor";
    case fkMethod: return u"method";
    case fkLambda: return u"lambda";
    }
    // Reached only by a value outside the enumeration.
    return UnicodeString();
}

UnicodeString TokenText(TTokenType t) { return TokenTypeDisplayNames[t]; }

// ---------------------------------------------------------------------------
// Parameters

static UnicodeString withPrefix(const char16_t* prefix, const UnicodeString& s) { return UnicodeString(prefix) + s; }

UnicodeString TParamSymbol::GetDescription() const { return TDataSymbol::GetDescription(); }
// Each parameter class with its own passing mode overrides this, because AddParams copies through
// Clone and the base version would turn a var or const parameter into a plain one.
RefPtr<TParamSymbol> TParamSymbol::Clone() const { return MakeRef<TParamSymbol>(Name, Typ); }

// The class test is one-sided: a plain parameter accepts a counterpart that has a default value,
// but a parameter with a default does not accept a plain one. Callers therefore have to mind which
// side they ask.
bool TParamSymbol::SameParam(const TParamSymbol* other) const {
    if (!other) return false;
    bool sameClass = other->ClassType() == ClassType() ||
                     (IsExactly<TParamSymbol>() && other->Is<TParamSymbolWithDefaultValue>());
    if (!sameClass) return false;
    // Identical pointers pass at once, which also covers two parameters without a type; otherwise
    // SameType decides.
    if (Typ != other->Typ && !(Typ && Typ->SameType(other->Typ))) return false;
    return FastSameText(Name, other->Name);
}

TParamSymbolWithDefaultValue::TParamSymbolWithDefaultValue(const UnicodeString& name, TTypeSymbol* typ,
                                                           const TData& defaultValue)
    : TParamSymbol(name, typ) {
    int32_t n = typ ? typ->Size : 0;
    // DefaultValue gets exactly as many cells as the type occupies, and none without a type.
    // Missing input cells keep their initial state and surplus ones are ignored: Size 2 with three
    // cells given copies the first two.
    DefaultValue.resize(size_t(n > 0 ? n : 0));
    if (!defaultValue.empty())
        for (size_t i = 0; i < DefaultValue.size() && i < defaultValue.size(); ++i) DefaultValue[i] = defaultValue[i];
}

UnicodeString TParamSymbolWithDefaultValue::GetDescription() const {
    UnicodeString r = TParamSymbol::GetDescription();
    if (DefaultValue.empty()) return r;
    // Only the first cell is shown, even for a type that takes several. The string test looks
    // through aliases, so an alias of a string type is quoted as well.
    const Variant& v = DefaultValue[0];
    if (Typ && Typ->UnAliasedType()->Is<TBaseStringSymbol>()) return r + u" = '" + VariantToString(v) + u"'";
    if (v.IsInterface()) return r + u" = nil";
    return r + u" = " + VariantToString(v);
}

RefPtr<TParamSymbol> TParamSymbolWithDefaultValue::Clone() const {
    return MakeRef<TParamSymbolWithDefaultValue>(Name, Typ, DefaultValue);
}

bool TParamSymbolWithDefaultValue::SameParam(const TParamSymbol* other) const {
    if (!TParamSymbol::SameParam(other)) return false;
    auto* o = As<TParamSymbolWithDefaultValue>(other);
    // The base check has passed, so name, type and class agree; what remains is to compare the
    // default cells over the size of the type.
    return o && SameDataCells(DefaultValue, o->DefaultValue, Typ ? Typ->Size : 0);
}

RefPtr<TParamSymbol> TByRefParamSymbol::Clone() const { return MakeRef<TByRefParamSymbol>(Name, Typ); }

UnicodeString TVarParamSymbol::GetDescription() const { return withPrefix(u"var ", TParamSymbol::GetDescription()); }
RefPtr<TParamSymbol> TVarParamSymbol::Clone() const { return MakeRef<TVarParamSymbol>(Name, Typ); }

UnicodeString TConstParamSymbol::GetDescription() const {
    return withPrefix(u"const ", TParamSymbol::GetDescription());
}
RefPtr<TParamSymbol> TConstParamSymbol::Clone() const { return MakeRef<TConstParamSymbol>(Name, Typ); }

UnicodeString TLazyParamSymbol::GetDescription() const { return withPrefix(u"lazy ", TParamSymbol::GetDescription()); }
RefPtr<TParamSymbol> TLazyParamSymbol::Clone() const { return MakeRef<TLazyParamSymbol>(Name, Typ); }

// Turns parameter records into symbols and hands them to adder one by one, in order. If a later
// record throws, the earlier symbols have already been handed over.
void CreateParamSymbols(TSymbolTable* table, const TParamArray& params,
                        const std::function<void(RefPtr<TParamSymbol>)>& adder) {
    TTypeSymbol* typ = nullptr;
    const UnicodeString* prevTypeName = nullptr;
    for (const TParamRec& rec : params) {
        // A run of records with the same type name shares one lookup, as in "a, b, c: Integer".
        // prevTypeName points into params, so the array must not change while the loop runs, adder
        // included.
        if (!prevTypeName || !(rec.TypeName == *prevTypeName)) {
            typ = table ? table->FindTypeSymbol(rec.TypeName, cvMagic) : nullptr;
            prevTypeName = &rec.TypeName;
        }
        // A null table ends here too, since no type can be found without one.
        if (!typ)
            throw Exception(u"Type \"" + rec.TypeName + u"\" not found for parameter \"" + rec.Name + u"\"");
        RefPtr<TParamSymbol> p;
        // A default value excludes both var and const. Without a default, ByRef is tested before
        // IsConst, so a record with both flags becomes a var parameter.
        if (rec.HasDefault) {
            if (rec.ByRef) throw Exception(u"var parameter cannot have a default value");
            if (rec.IsConst) throw Exception(u"const parameter cannot have a default value");
            p = MakeRef<TParamSymbolWithDefaultValue>(rec.Name, typ, rec.DefaultData);
        } else if (rec.ByRef) {
            p = MakeRef<TVarParamSymbol>(rec.Name, typ);
        } else if (rec.IsConst) {
            p = MakeRef<TConstParamSymbol>(rec.Name, typ);
        } else {
            p = MakeRef<TParamSymbol>(rec.Name, typ);
        }
        adder(std::move(p));
    }
}

// ---------------------------------------------------------------------------
// TFuncSymbol

TFuncSymbol::TFuncSymbol(const UnicodeString& name, TFuncKind kind, int16_t level)
    : TTypeSymbol(name, nullptr), Kind(kind) {
    // Parameters and locals take their cells from this one allocator, so it is started before
    // either table exists. LocalsTable comes next because Params is constructed with it.
    CellAllocator.StartDownward(level);
    LocalsTable = MakeRef<TUnSortedSymbolTable>(nullptr, &CellAllocator);
    Params = MakeRef<TParamsSymbolTable>(LocalsTable.get(), &CellAllocator);
    // A function value takes one data cell; InitData also handles a size of two.
    Size = 1;
}

TFuncSymbol::~TFuncSymbol() = default;

void TFuncSymbol::InitFromSpec(TSymbolTable* table, const TParamArray& params, const UnicodeString& resultTypeName) {
    // An empty name means no result: Typ stays as it is and no Result symbol is made. An unknown
    // type throws before any parameter is added.
    if (!resultTypeName.empty()) {
        TTypeSymbol* t = table ? table->FindTypeSymbol(resultTypeName, cvMagic) : nullptr;
        if (!t) throw Exception(u"Type \"" + resultTypeName + u"\" unknown");
        SetType(t);
    }
    AddParamsFromArray(table, params);
}

UnicodeString TFuncSymbol::KindCaptionPrefix() const { return FuncKindToString(Kind) + u" " + Name; }

// Short form with parameter types only, separated by commas, and no parentheses when there are no
// parameters: "function Foo(Integer, String): Float". GetDescription gives the long form with each
// parameter's own description.
UnicodeString TFuncSymbol::GetCaption() const {
    UnicodeString r = KindCaptionPrefix();
    int32_t n = ParamCount();
    if (n > 0) {
        r += std::u16string_view(u"(");
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0) r += std::u16string_view(u", ");
            r += SafeGetCaption(GetParam(i)->Typ);
        }
        r += std::u16string_view(u")");
    }
    if (Typ) r += std::u16string_view(u": ") + typeNameOrCaption(Typ);
    return r;
}

UnicodeString TFuncSymbol::GetDescription() const {
    UnicodeString r = KindCaptionPrefix() + ParamsDescription();
    if (Typ) r += std::u16string_view(u": ") + typeNameOrCaption(Typ);
    return r;
}

UnicodeString TFuncSymbol::ParamsDescription() const {
    int32_t n = ParamCount();
    // The empty pair is written out on purpose of the callers: ImplementationFixText looks for
    // "()" and replaces it.
    if (n == 0) return u"()";
    UnicodeString r = u"(";
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) r += std::u16string_view(u"; ");
        r += GetParam(i)->GetDescription();
    }
    return r + u")";
}

TScriptPos TFuncSymbol::GetSourcePosition() const { return NullScriptPos; }

// Builds the skeleton of a body from a declaration. "procedure Foo()" loses its parentheses and is
// followed by a semicolon, begin, a line with a tab and "|", and end.
UnicodeString TFuncSymbol::ImplementationFixText(const UnicodeString& description, bool allEmptyParens) {
    return u"\r\n" + trimRight(replaceEmptyParens(description, allEmptyParens)) + u";\r\nbegin\r\n\t|\r\nend;\r\n";
}

void TFuncSymbol::Initialize(TzodCompileMessageList& msgs) {
    // An external function needs no script body, so neither its locals nor a missing Executable
    // matter here.
    if (IsExternal()) return;
    LocalsTable->Initialize(msgs);
    if (Executable) {
        Executable->InitSymbol(this, msgs);
    } else if (Level() >= 0) {
        // The error points at the forward declaration if one was recorded. Functions with a
        // negative level do not get here and may lack an Executable without an error.
        TScriptPos pos = ForwardDeclPos ? *ForwardDeclPos : NullScriptPos;
        TScriptMessage* msg =
            msgs.AddError(pos, u"The function \"" + Name + u"\" was forward declared but not implemented");
        // The fix hangs on the message, so it can only be made when AddError returned one.
        if (msg) {
            auto* fix = TzodAutoFixAction::Create<TzodAFAAddImplementation>(*msg, UnicodeString(u"Add implementation"));
            fix->Text = ImplementationFixText(GetDescription(), false);
        }
    }
}

void TFuncSymbol::InitData(TData& data, int32_t offset) const {
    // The whole value has to fit: with Size 2 and ten cells, the largest valid offset is 8.
    ZOD_ASSERT(offset >= 0 && size_t(offset) + size_t(Size) <= data.size());
    // An unassigned function value is an empty interface cell, not an empty Variant.
    data[size_t(offset)] = EmptyInterfaceCell();
    if (Size == 2) data[size_t(offset) + 1] = EmptyInterfaceCell();
}

// Row: this kind, column: the other's kind.
static constexpr bool cKindCompatible[6][6] = {
    // function procedure constructor destructor method lambda
    {true, false, false, false, true, true},   // function
    {false, true, false, false, true, true},   // procedure
    {false, false, true, false, false, false}, // constructor
    {false, false, false, true, false, false}, // destructor
    {true, true, false, false, true, true},    // method
    {true, true, false, false, true, true},    // lambda
};

// Tells whether the signatures fit for use as function values. Nil and the any-function type are
// accepted before signatures are compared; after that, parameter count, kind, result and
// parameters must all agree.
bool TFuncSymbol::IsCompatible(const TTypeSymbol* other) const {
    if (!other) return false;
    const TTypeSymbol* b = other->BaseType();
    if (!b) return false;
    if (b->IsExactly<TNilSymbol>() || b->IsExactly<TAnyFuncSymbol>()) return true;
    const TFuncSymbol* f = b->AsFuncSymbol();
    if (!f || f->ParamCount() != ParamCount()) return false;
    // Methods and lambdas mix with functions and procedures, while constructors and destructors
    // match only their own kind. A function never fits a procedure directly.
    if (!cKindCompatible[Kind][f->Kind]) return false;
    // The result test has a direction: this result may be of the other's type, or the other may
    // return the any type. Two null types, that is two procedures, are equal.
    if (!(Typ == f->Typ || SafeIsOfType(Typ, f->Typ) || ::zod::Is<TAnyTypeSymbol>(f->Typ))) return false;
    for (int32_t i = 0, n = ParamCount(); i < n; ++i) {
        const TParamSymbol* p = GetParam(i);
        const TParamSymbol* q = f->GetParam(i);
        // The passing mode must be identical, so a var parameter does not match a const one.
        // Differing types then have to be compatible both ways, since one direction alone would
        // let through values the other side cannot take.
        if (p->ClassType() != q->ClassType()) return false;
        if (p->Typ == q->Typ) continue;
        if (!p->Typ || !q->Typ || !p->Typ->IsCompatible(q->Typ) || !q->Typ->IsCompatible(p->Typ)) return false;
    }
    return true;
}

// Stricter than IsCompatible on the kind, which must be equal, but it does not look at the passing
// mode of parameters.
bool TFuncSymbol::DoIsOfType(const TTypeSymbol* other) const {
    const TFuncSymbol* f = other ? other->AsFuncSymbol() : nullptr;
    if (!f || f->Kind != Kind || f->ParamCount() != ParamCount()) return false;
    // Either both sides have no result, or this one has a result compatible with the other's.
    if (!(Typ == nullptr && f->Typ == nullptr) && !(Typ && Typ->IsCompatible(f->Typ))) return false;
    for (int32_t i = 0, n = ParamCount(); i < n; ++i) {
        const TTypeSymbol* a = GetParam(i)->Typ;
        const TTypeSymbol* b = f->GetParam(i)->Typ;
        if (!a || !b || !a->DoIsOfType(b)) return false;
    }
    return true;
}

bool TFuncSymbol::IsSameOverloadOf(const TFuncSymbol* other) const {
    // Result types are compared by pointer, so an alias counts as a different type here.
    if (!other || other->Kind != Kind || other->Typ != Typ || other->ParamCount() != ParamCount()) return false;
    for (int32_t i = 0, n = ParamCount(); i < n; ++i)
        if (!GetParam(i)->SameParam(other->GetParam(i))) return false;
    return true;
}

// Tells whether a call could tell the two functions apart. It walks the parameters both have and
// stops at the first position that decides. The other function must not be null.
bool TFuncSymbol::IsValidOverloadOf(const TFuncSymbol* other) const {
    int32_t n1 = ParamCount(), n2 = other->ParamCount();
    if (n1 == 0 && n2 == 0) return false;
    int32_t n = n1 < n2 ? n1 : n2;
    for (int32_t i = 0; i < n; ++i) {
        const TParamSymbol* p = GetParam(i);
        const TParamSymbol* q = other->GetParam(i);
        // Both parameters may be left out from here on, so a call with only the arguments before
        // them would fit either function.
        if (p->Is<TParamSymbolWithDefaultValue>() && q->Is<TParamSymbolWithDefaultValue>()) return false;
        // A type that is not of the other's type separates the overloads, whatever follows.
        if (!(p->Typ && p->Typ->IsOfType(q->Typ))) return true;
    }
    if (n1 == n2) return false;
    // The common parameters did not decide, so the first surplus one does. (Integer) and (Integer,
    // String) can coexist, but not if the String has a default, because a call with one Integer
    // would then fit both.
    const TParamSymbol* extra = n1 > n2 ? GetParam(n) : other->GetParam(n);
    return !extra->Is<TParamSymbolWithDefaultValue>();
}

TTypeSymbol* TFuncSymbol::GetParamType(int32_t i) const {
    if (i < 0 || i >= ParamCount()) return nullptr;
    return GetParam(i)->Typ;
}

void TFuncSymbol::AddParam(TParamSymbol* param) { Params->AddSymbol(param); }

void TFuncSymbol::AddParams(const TParamsSymbolTable* params) {
    if (!params) return;
    // Clones are added because a symbol belongs to the table it sits in; the source table keeps
    // its own.
    for (int32_t i = 0, n = params->Count(); i < n; ++i) AddParam(params->GetSymbol(i)->Clone());
}

bool TFuncSymbol::HasParam(const UnicodeString& name) const { return Params->FindLocal(name) != nullptr; }

void TFuncSymbol::AddParamsFromArray(TSymbolTable* table, const TParamArray& params) {
    CreateParamSymbols(table, params, [this](RefPtr<TParamSymbol> p) { AddParam(std::move(p)); });
}

void TFuncSymbol::SetType(TTypeSymbol* typ) {
    // The result type can be set once only, as a second call would add another Result symbol to
    // the locals. A null type adds none.
    ZOD_ASSERT(Result == nullptr);
    Typ = typ;
    if (typ) Result = LocalsTable->AddNew<TResultSymbol>(UnicodeString(u"Result"), typ);
}

TExprBase* TFuncSymbol::GetSourceSubExpr(int32_t i) const { return Executable ? Executable->SubExpr(i) : nullptr; }
int32_t TFuncSymbol::GetSourceSubExprCount() const { return Executable ? Executable->SubExprCount() : 0; }

void TFuncSymbol::AddCondition(TConditionSymbol* cond) {
    // Created on first use, so a null Conditions means there are none;
    // TMethodSymbol::HasConditions relies on that.
    if (!Conditions) Conditions = MakeRef<TConditionsSymbolTable>(nullptr, &CellAllocator);
    Conditions->AddSymbol(cond);
}

bool TAnyFuncSymbol::IsCompatible(const TTypeSymbol* other) const { return other && other->AsFuncSymbol(); }

// Finds the method itself or anything in the list that overrides it, directly or through several
// levels.
bool TFuncSymbolList::ContainsChildMethodOf(const TMethodSymbol* method) const {
    for (TFuncSymbol* f : *this) {
        if (f == method) return true;
        // ParentMeth is also set for methods that merely hide an inherited one, so the walk goes
        // on only while the current method is an override. If C.Foo overrides B.Foo, which
        // overrides A.Foo, a search for A.Foo from C.Foo succeeds at the second step.
        for (auto* m = As<TMethodSymbol>(f); m && m->IsOverride(); m = m->ParentMeth)
            if (m->ParentMeth == method) return true;
    }
    return false;
}

bool TPerfectMatchEnumerator::Callback(TSymbol* sym) {
    TFuncSymbol* f = sym->AsFuncSymbol();
    // Candidate is skipped because it may already be in the table being searched and would match
    // itself. Level must agree as well as the signature.
    if (f && f != Candidate && f->Level() == Candidate->Level() && f->IsSameOverloadOf(Candidate)) {
        Found = f;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// TMethodSymbol

TMethodSymbol::TMethodSymbol(const UnicodeString& name, TFuncKind kind, TCompositeTypeSymbol* owner,
                             TzodVisibility visibility, bool isClassMethod, int16_t level)
    : TFuncSymbol(name, kind, level), StructSymbol(owner), Visibility(visibility) {
    if (isClassMethod) SetAttr(maClassMethod, true);
    // The class-method attribute is already set when the owner receives this method to create Self
    // for it.
    if (owner) SelfSym = owner->CreateSelfParameter(this);
    Size = 1;
    // Makes the members of the owner a parent of the parameter table, linking the method's scope
    // to its type.
    if (owner) Params->AddParent(owner->Members.get());
    // No slot yet; SetOverride later copies the one of the parent.
    VMTIndex = -1;
    if (owner && owner->IsExternal()) SetIsExternal(true);
}

// Splits the combined kind into a function kind and a class flag: mkClassFunction gives fkFunction
// and true. The flag is cleared first so that the plain cases need not touch it.
void TMethodSymbol::MethodKindToFuncKind(TMethodKind mk, TFuncKind& kind, bool& isClassMethod) {
    isClassMethod = false;
    switch (mk) {
    case mkProcedure: kind = fkProcedure; break;
    case mkFunction: kind = fkFunction; break;
    case mkConstructor: kind = fkConstructor; break;
    case mkDestructor: kind = fkDestructor; break;
    case mkMethod: kind = fkMethod; break;
    case mkClassProcedure: kind = fkProcedure; isClassMethod = true; break;
    case mkClassFunction: kind = fkFunction; isClassMethod = true; break;
    case mkClassMethod: kind = fkMethod; isClassMethod = true; break;
    }
}

UnicodeString TMethodSymbol::GetCaption() const {
    UnicodeString r = TFuncSymbol::GetCaption();
    return IsClassMethod() ? u"class " + r : r;
}

UnicodeString TMethodSymbol::GetDescription() const {
    UnicodeString r = TFuncSymbol::GetDescription();
    return IsClassMethod() ? u"class " + r : r;
}

UnicodeString TMethodSymbol::QualifiedName() const {
    return StructSymbol ? StructSymbol->QualifiedName() + u"." + Name : Name;
}

bool TMethodSymbol::IsSameOverloadOf(const TFuncSymbol* other) const {
    if (!TFuncSymbol::IsSameOverloadOf(other)) return false;
    auto* m = As<TMethodSymbol>(other);
    // A class method and an instance method with equal parameters are different overloads.
    return m && m->IsClassMethod() == IsClassMethod();
}

// Follows overrides up to the method that introduced the virtual one, and returns this method if
// it overrides nothing. A hiding method ends the walk, although its ParentMeth is set.
TMethodSymbol* TMethodSymbol::RootParentMeth() const {
    auto* m = const_cast<TMethodSymbol*>(this);
    while (m->IsOverride() && m->ParentMeth) m = m->ParentMeth;
    return m;
}

// A static method has no Self, so the symbol made by the constructor is taken out again. Calling
// this twice is harmless, as SelfSym is then null.
void TMethodSymbol::SetIsStatic() {
    SetAttr(maStatic, true);
    if (!SelfSym) return;
    TSymbol* self = SelfSym;
    // Cleared before the symbol is freed, so that the field never points at a dead object.
    SelfSym = nullptr;
    bool held = Params->Remove(self) >= 0;
    // Remove stands on the left of the || so that it runs even when Params already held the
    // symbol. It must leave both tables before it is freed.
    held = LocalsTable->Remove(self) >= 0 || held;
    // Freed only if a table really gave it up.
    if (held) TRefCountedObject::Free(self);
}

// Shares the slot of the parent, which must therefore have its VMTIndex by now. Clearing maOverlap
// undoes the mark InitMethodFromSpec sets before it looks at the attributes.
void TMethodSymbol::SetOverride(TMethodSymbol* parent) {
    ParentMeth = parent;
    VMTIndex = parent->VMTIndex;
    SetAttr(maVirtual, true);
    SetAttr(maOverride, true);
    SetAttr(maOverlap, false);
}

// Hides the inherited method instead of overriding it: the parent is remembered, but VMTIndex is
// not taken over.
void TMethodSymbol::SetOverlap(TMethodSymbol* parent) {
    ParentMeth = parent;
    SetAttr(maOverride, false);
    SetAttr(maOverlap, true);
}

// An override also counts the conditions of the methods it overrides, up the whole chain; a hiding
// method counts only its own.
bool TMethodSymbol::HasConditions() const {
    if (Conditions) return true;
    return IsOverride() && ParentMeth && ParentMeth->HasConditions();
}

// Sets up a declared method in a fixed order: result, parameters, search for a clash or parent,
// then attributes. Errors are thrown on the way, so after an exception the symbol may be partly
// filled.
void TMethodSymbol::InitMethodFromSpec(TSymbolTable* table, TMethodAttributes attributes, const TParamArray& params,
                                       const UnicodeString& resultTypeName, bool overloaded) {
    if (!resultTypeName.empty()) {
        if (Kind != fkFunction && Kind != fkMethod) throw Exception(u"No result type required");
        TTypeSymbol* t = table ? table->FindTypeSymbol(resultTypeName, cvMagic) : nullptr;
        if (!t) throw Exception(u"Type \"" + resultTypeName + u"\" unknown");
        SetType(t);
    } else if (Kind == fkFunction) {
        // Only fkFunction insists on a result; fkMethod may have one or not.
        throw Exception(u"Result type expected");
    }
    // Has to come before the search, since TPerfectMatchEnumerator compares the complete parameter
    // list of this method.
    AddParamsFromArray(table, params);

    TSymbol* found = nullptr;
    if (StructSymbol) {
        TMembersSymbolTable* members = StructSymbol->Members.get();
        // An overloaded method looks for one with the same signature, so other overloads of the
        // name do not get in its way. Without overloading, the name alone decides.
        if (overloaded) {
            TPerfectMatchEnumerator e;
            e.Candidate = this;
            members->EnumerateSymbolsOfNameInScope(Name, [&e](TSymbol* s) { return e.Callback(s); });
            found = e.Found;
        } else {
            found = members->FindSymbol(Name, cvPrivate);
        }
    }
    if (found) {
        if (found->Is<TFieldSymbol>()) throw Exception(u"There is already a field with name \"" + Name + u"\"");
        if (found->Is<TPropertySymbol>()) throw Exception(u"There is already a property with name \"" + Name + u"\"");
        // A clash counts only within the same type; a method found in an ancestor is a candidate
        // to hide or override.
        if (auto* m = As<TMethodSymbol>(found); m && m->StructSymbol == StructSymbol) {
            if (!overloaded) throw Exception(u"There is already a method with name \"" + Name + u"\"");
            if (!m->IsOverloaded()) throw Exception(u"Previous symbol \"" + Name + u"\" not marked as overloaded");
        }
    }
    if (overloaded) SetIsOverloaded(true);
    // Every found method is first recorded as hidden, which sets ParentMeth. The override branch
    // below depends on that and turns it into a real override.
    if (auto* m = As<TMethodSymbol>(found)) SetOverlap(m);

    // The attribute set must match one of the listed combinations exactly: override is accepted
    // only together with virtual, and static only for a class method.
    if (attributes == 0 || attributes == MethodAttrs(maReintroduce)) return;
    if (attributes == MethodAttrs(maVirtual)) {
        SetIsVirtual(true);
    } else if (attributes == MethodAttrs(maVirtual, maAbstract)) {
        SetIsVirtual(true);
        SetIsAbstract(true);
    } else if (attributes == MethodAttrs(maVirtual, maOverride)) {
        if (!ParentMeth) throw Exception(u"Method " + Name + u" not found in parent class. Cannot override");
        if (!ParentMeth->IsVirtual())
            throw Exception(u"Inherited method \"" + Name + u"\" isn't virtual. \"override\" not applicable");
        if (ParentMeth->IsFinal())
            throw Exception(u"Method \"" + Name + u"\" marked as final. \"override\" not applicable");
        SetOverride(ParentMeth);
    } else if ((attributes == MethodAttrs(maStatic) || attributes == MethodAttrs(maClassMethod, maStatic)) &&
               IsClassMethod()) {
        SetIsStatic();
    } else {
        throw Exception(u"Invalid argument combination");
    }
}

// Leaves out the first parameter, so "(s: String; n: Integer)" is shown as "(n: Integer)". With
// one parameter or none, nothing remains to list.
UnicodeString TAliasMethodSymbol::ParamsDescription() const {
    int32_t n = ParamCount();
    if (n <= 1) return u"()";
    UnicodeString r = u"(";
    for (int32_t i = 1; i < n; ++i) {
        if (i > 1) r += std::u16string_view(u"; ");
        r += GetParam(i)->GetDescription();
    }
    return r + u")";
}

// ---------------------------------------------------------------------------
// Properties

TPropertySymbol::TPropertySymbol(const UnicodeString& name, TTypeSymbol* typ, TzodVisibility visibility,
                                 TParamsSymbolTable* indices)
    : TValueSymbol(name, typ), ArrayIndices(RefPtr<TParamsSymbolTable>::Share(indices)), Visibility(visibility) {}

// Rebuilds the declaration from the parts that are set, for example "property Items[i: Integer]:
// String read GetItem; default;".
UnicodeString TPropertySymbol::GetDescription() const {
    UnicodeString r = u"property " + Name + GetArrayIndicesDescription() + u": " + typeNameOrCaption(Typ);
    if (IndexSym && !IndexValue.empty()) r += std::u16string_view(u" index ") + VariantToString(IndexValue[0]);
    if (ReadSym) r += std::u16string_view(u" read ") + ReadSym->Name;
    if (WriteSym) r += std::u16string_view(u" write ") + WriteSym->Name;
    if (IsDefault()) r += std::u16string_view(u"; default;");
    return r;
}

UnicodeString TPropertySymbol::QualifiedName() const {
    return OwnerSymbol ? OwnerSymbol->QualifiedName() + u"." + Name : Name;
}

// The owner holds the one default property, so being default is not a flag of the property itself.
bool TPropertySymbol::IsDefault() const { return OwnerSymbol && OwnerSymbol->DefaultProperty == this; }

void TPropertySymbol::AddParam(TParamSymbol* param) {
    // Created on demand. A table passed to the constructor is shared, so parameters added later
    // appear in that same table.
    if (!ArrayIndices) ArrayIndices = MakeRef<TParamsSymbolTable>();
    ArrayIndices->AddSymbol(param);
}

void TPropertySymbol::AddParamsFromArray(TSymbolTable* table, const TParamArray& params) {
    // detach hands the reference over to AddParam, so p does not release the symbol when the
    // lambda ends.
    CreateParamSymbols(table, params, [this](RefPtr<TParamSymbol> p) { AddParam(p.detach()); });
}

// Keeps the first Size cells of data, which may be longer. A null type stores no cells, and
// GetDescription then shows no index.
void TPropertySymbol::SetIndex(const TData& data, TTypeSymbol* typ) {
    IndexSym = typ;
    int32_t n = typ ? typ->Size : 0;
    ZOD_ASSERT(n >= 0 && data.size() >= size_t(n));
    IndexValue.assign(data.begin(), data.begin() + n);
}

UnicodeString TPropertySymbol::GetArrayIndicesDescription() const {
    if (!HasArrayIndices()) return UnicodeString();
    UnicodeString r = u"[";
    int32_t n = ArrayIndices->Count();
    for (int32_t i = 0; i < n;) {
        TParamSymbol* first = ArrayIndices->GetSymbol(i);
        if (i > 0) r += std::u16string_view(u", ");
        r += first->Name;
        int32_t j = i + 1;
        // Neighbours with the same type pointer are joined under one type name: two Integers and a
        // String give "[x, y: Integer, s: String]". i then jumps past the group, so the loop
        // header has no increment.
        for (; j < n && ArrayIndices->GetSymbol(j)->Typ == first->Typ; ++j) r += std::u16string_view(u", ") + ArrayIndices->GetSymbol(j)->Name;
        r += std::u16string_view(u": ") + typeNameOrCaption(first->Typ);
        i = j;
    }
    return r + u"]";
}

// ---------------------------------------------------------------------------
// Operators

TOperatorSymbol::TOperatorSymbol(TTokenType token) : TSymbol(u"operator " + TokenText(token), nullptr), OpToken(token) {}

// Shows operand types, result type and implementing function, as in "operator + (Integer, Integer)
// : Integer uses Add". Without an implementing function the text ends after "uses".
UnicodeString TOperatorSymbol::GetCaption() const {
    UnicodeString r = u"operator " + TokenText(OpToken) + u" (";
    for (size_t i = 0; i < Params.size(); ++i) {
        if (i > 0) r += std::u16string_view(u", ");
        r += SafeGetCaption(Params[i]);
    }
    r += std::u16string_view(u") : ") + SafeGetCaption(Typ) + u" uses ";
    if (ImplementingSym) r += ImplementingSym->Name;
    return r;
}

TClassOperatorSymbol::TClassOperatorSymbol(TTokenType token) : TSymbol(TokenText(token), nullptr), OpToken(token) {}

UnicodeString TClassOperatorSymbol::GetCaption() const {
    UnicodeString typeName = u"???";
    if (ImplementingSym && ImplementingSym->ParamCount() > 0 && ImplementingSym->GetParam(0)->Typ)
        typeName = ImplementingSym->GetParam(0)->Typ->Name;
    UnicodeString r = u"class operator " + TokenText(OpToken) + u" " + typeName + u" uses ";
    if (ImplementingSym) r += ImplementingSym->Name;
    return r;
}

} // namespace zod
