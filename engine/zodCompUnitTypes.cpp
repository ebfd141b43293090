// Host units: structured types (classes, interfaces, records and their
// members), the other types, constants, variables, instances and operators.
#include "zodCompUnit.h"

#include <algorithm>

#include "zodSysUtils.h"
#include "zodUtils.h"

namespace zod {

namespace {

// Quotes depend on the type's name, compared without case, not on what the variant holds. A string
// value under another type name comes back bare.
UnicodeString QuotedValue(const UnicodeString& typeName, const Variant& v) {
    UnicodeString text = VariantToString(v);
    return FastSameText(typeName, u"String") ? u"'" + text + u"'" : text;
}

// A class item generated now when its symbol is still the forward made for
// it (an ancestor declared later in the unit).
TSymbol* CompletedClass(TzodUnit* unit, TSymbolTable* table, const UnicodeString& name) {
    // Returns the symbol as found unless it is a forward whose class item is in this unit. Callers
    // must check the result themselves, as it need not be a class.
    TSymbol* sym = unit->GetSymbol(table, name);
    auto* cls = As<TClassSymbol>(sym);
    if (cls && cls->IsForwarded()) {
        if (TzodClass* item = unit->Classes.Find(name)) {
            // Stops endless recursion. If A descends from B and B from A, generating A asks for B,
            // and B then asks for A, which is still forwarded and already generating.
            if (item->IsGenerating())
                throw Exception(Format(u"Circular reference to symbol \"%s\"", {u"TzodClass:" + item->Name()}));
            return item->Generate(unit, table);
        }
    }
    return sym;
}

} // namespace

// ---------------------------------------------------------------------------
// Tables that forget the destroy handlers of their host classes

TzodCleanUpClasses::~TzodCleanUpClasses() {
    // The list holds plain pointers and owns nothing, so each class symbol added must still exist
    // when this destructor runs.
    for (const TClassSymbol* cls : FClasses) ClearObjectDestroyHandler(cls);
}

// Attaches the handler and records the class, so that the destructor can detach it again.
void TzodCleanUpClasses::AddCleanUp(const TClassSymbol* cls, TObjectDestroyEvent handler) {
    SetObjectDestroyHandler(cls, std::move(handler));
    FClasses.push_back(cls);
}

// ---------------------------------------------------------------------------
// Forwards and classes

TSymbol* TzodForward::DoGenerate(TzodUnit*, TSymbolTable* table, TSymbol*) {
    // The generating flag is what CompletedClass reads to recognise a circular ancestor chain.
    SetIsGenerating(true);
    CheckName(table, Name());
    auto cls = MakeRef<TClassSymbol>(Name(), nullptr);
    // Marks the symbol as a forward. TzodClass::DoGenerate accepts an existing class symbol only
    // in this state and fills in that same object, so pointers taken to the forward stay good.
    cls->SetForwardedPos(NullScriptPos);
    // The plain pointer is taken before detach() gives the reference to the table, because the
    // RefPtr is empty afterwards. The other generators here do the same.
    TClassSymbol* result = cls.get();
    table->AddSymbol(cls.detach());
    return result;
}

// Unit() comes from the TzodSymbol base, which is constructed before the member collections that
// receive it.
TzodClass::TzodClass(TzodCollection* collection)
    : TzodSymbol(collection), Constructors(Unit(), this), Fields(Unit(), this), Methods(Unit(), this),
      Operators(Unit(), this), Constants(Unit(), this), Properties(Unit(), this) {}

void TzodClass::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    auto* c = As<TzodClass>(&source);
    if (!c) return;
    Ancestor = c->Ancestor;
    // Empties the target, then adds one new item per source item and assigns into it. The two
    // classes therefore share no member items.
    auto copy = [](auto& to, const auto& from) {
        to.Clear();
        for (auto& item : from) to.Add().Assign(*item);
    };
    copy(Fields, c->Fields);
    copy(Methods, c->Methods);
    copy(Properties, c->Properties);
    copy(Operators, c->Operators);
    copy(Constants, c->Constants);
}

// A sealed TFoo without an ancestor reads "TFoo sealed (TObject)". The default ancestor is only
// shown here, not stored.
UnicodeString TzodClass::GetDisplayName() const {
    UnicodeString r = Name();
    if (IsAbstract) r += u" abstract";
    if (IsSealed) r += u" sealed";
    if (IsStatic) r += u" static";
    return r + u" (" + (Ancestor.empty() ? UnicodeString(u"TObject") : Ancestor) + u")";
}

// Completes a forward already in the table, or makes a new class symbol that joins the table only
// at the end. In both cases the ancestor is settled first, then the members are generated into the
// class.
TSymbol* TzodClass::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    // An existing symbol is acceptable only as a forwarded class. Another kind of symbol, or a
    // class already completed, ends in an exception.
    TSymbol* existing = table->FindLocal(Name());
    RefPtr<TClassSymbol> made;
    TClassSymbol* cls = As<TClassSymbol>(existing);
    if (existing && !cls)
        throw Exception(Format(u"The class \"%s\" is already used for another symbol %s", {Name(), existing->Caption()}));
    if (cls && !cls->IsForwarded()) throw Exception(u"Class already defined");
    if (!cls) {
        made = MakeRef<TClassSymbol>(Name(), nullptr);
        cls = made.get();
    }
    {
        // The default is written back to the item, so later reads of Ancestor also see TObject.
        if (Ancestor.empty()) Ancestor = u"TObject";
        cls->SetIsStatic(IsStatic);
        // May generate another class of the unit first, recursively, when the ancestor is declared
        // later than this class.
        auto* ancestor = As<TClassSymbol>(CompletedClass(unit, table, Ancestor));
        // The cast gives null for a name that belongs to something other than a class, so that
        // case gets the same message as a missing ancestor.
        if (!ancestor || ancestor == cls) throw Exception(Format(u"Superclass \"%s\" not found", {Ancestor}));
        // This test relies on CompletedClass: TzodForward sets no sealed flag, and the flag
        // arrives only when the ancestor itself has been generated.
        if (ancestor->IsSealed())
            throw Exception(Format(u"Class \"%s\" is sealed, inheriting is not allowed", {ancestor->Name}));
        cls->InheritFrom(ancestor);
        cls->SetIsSealed(IsSealed);
        cls->SetIsExplicitAbstract(IsAbstract);
        if (IsAbstract) cls->SetFlag(TClassSymbol::csfAbstract, true);
        cls->DeprecatedMessage = Deprecated;

        // Fields, constructors and methods come before properties and operators, because those
        // look up their ReadAccess, WriteAccess and UsesAccess names among the members already
        // added. A property reading FCount fails if FCount has not been generated yet.
        for (auto& f : Fields) f->Generate(unit, table, cls);
        // Methods are added to the class here, while fields, properties, operators and constants
        // add themselves in their own DoGenerate. The cast needs Generate to return a method
        // symbol.
        for (auto& c : Constructors) cls->AddMethod(static_cast<TMethodSymbol*>(c->Generate(unit, table, cls)));
        for (auto& m : Methods) cls->AddMethod(static_cast<TMethodSymbol*>(m->Generate(unit, table, cls)));
        for (auto& p : Properties) p->Generate(unit, table, cls);
        for (auto& o : Operators) o->Generate(unit, table, cls);
        for (auto& c : Constants) c->Generate(unit, table, cls);
    }
    // On failure a forward made for the class stays in the table, and a
    // class made here goes with `made`.
    if (OnCleanUp) {
        // The handler is attached only when the table is of the kind that detaches it again on
        // destruction. With another kind of table OnCleanUp is not attached.
        if (auto* cleanUps = dynamic_cast<TzodCleanUpClasses*>(table)) cleanUps->AddCleanUp(cls, OnCleanUp);
    }
    // Cleared only after the members have succeeded. Until then CompletedClass still treats the
    // class as unfinished.
    cls->ClearIsForwarded();
    // A class made here (no forward) joins the table.
    if (made) table->AddSymbol(made.detach());
    return cls;
}

namespace {
// An optional visibility keyword in front of a member declaration.
void ReadVisibility(TzodDeclReader& r, TzodVisibility& visibility) {
    static const std::pair<const char16_t*, TzodVisibility> words[] = {
        {u"private", cvPrivate}, {u"protected", cvProtected}, {u"public", cvPublic}, {u"published", cvPublished}};
    // Consumes at most one keyword. If none matches, the reader does not move and the visibility
    // keeps the value it had before.
    for (const auto& [word, v] : words) {
        if (r.IsName(word)) {
            visibility = v;
            r.Next();
            return;
        }
    }
}
} // namespace

// Takes an optional visibility, the name, then an optional type and default. "private Count:
// Integer = 5" gives cvPrivate, the name Count, the type Integer and the default 5. Parts left out
// keep their earlier values.
void TzodField::ParseName(const UnicodeString& text, UnicodeString& name) {
    TzodDeclReader r(text);
    ReadVisibility(r, Visibility);
    name = r.ReadName(u"Name expected");
    if (r.Accept(u":")) DataType = r.ReadName(u"Data type expected");
    if (r.Accept(u"=")) SetDefaultValue(r.ReadValue(u"Default value expected"));
}

UnicodeString TzodField::GetDisplayName() const {
    return VisibilityToString(Visibility) + u" " + Name() + u" : " + DataType;
}

TSymbol* TzodField::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) {
    SetIsGenerating(true);
    auto* composite = As<TCompositeTypeSymbol>(parentSym);
    ZOD_ASSERT(composite != nullptr);
    // The name is checked against the members of the owning type, not against the unit's table.
    CheckName(composite->Members.get(), Name());
    TTypeSymbol* typ = GetDataType(unit, table, DataType);
    auto field = MakeRef<TFieldSymbol>(Name(), typ, Visibility);
    if (FHasDefaultValue) {
        // At least one cell is allocated even for a type of size 0, because data[0] is written
        // below.
        TData data(size_t(std::max<int32_t>(typ->Size, 1)));
        // The type fills its cells first and the default then replaces only the first. For a
        // one-cell Integer with default 5, that one cell ends up holding 5.
        typ->InitData(data, 0);
        data[0] = FDefaultValue;
        field->DefaultValue = std::move(data);
    }
    TFieldSymbol* result = field.get();
    composite->AddField(field.detach());
    return result;
}

void TzodMember::Assign(const TzodSymbol& source) {
    TzodVariable::Assign(source);
    if (auto* m = As<TzodMember>(&source)) Visibility = m->Visibility;
}

// Works as TzodField::DoGenerate does, but without a default value, and adds itself to the
// composite passed as parent.
TSymbol* TzodMember::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) {
    SetIsGenerating(true);
    auto* composite = As<TCompositeTypeSymbol>(parentSym);
    ZOD_ASSERT(composite != nullptr);
    CheckName(composite->Members.get(), Name());
    TTypeSymbol* typ = GetDataType(unit, table, DataType);
    auto field = MakeRef<TFieldSymbol>(Name(), typ, Visibility);
    TFieldSymbol* result = field.get();
    composite->AddField(field.detach());
    return result;
}

TzodProperty::TzodProperty(TzodCollection* collection) : TzodSymbol(collection), Parameters(Unit(), this) {}

// Computed from the flag and the parameters together, so a property whose parameters are removed
// later stops being the default without the flag being touched.
bool TzodProperty::IsDefault() const { return FIsDefault && Parameters.Count() > 0; }

void TzodProperty::SetIsDefault(bool v) {
    // Only a property with index parameters can be the default. The request is otherwise ignored
    // without an error, so the parameters must be in place before this call.
    if (v && Parameters.Count() == 0) return;
    FIsDefault = v;
    if (!v || !Collection()) return;
    // Keeps at most one default among the properties of the collection when one is switched on
    // here: marking Items clears the flag of a sibling marked earlier. Switching off leaves the
    // siblings alone.
    for (auto& item : *Collection())
        if (auto* p = As<TzodProperty>(item.get()); p && p != this) p->FIsDefault = false;
}

void TzodProperty::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    auto* p = As<TzodProperty>(&source);
    if (!p) return;
    DataType = p->DataType;
    ReadAccess = p->ReadAccess;
    WriteAccess = p->WriteAccess;
    Parameters.Clear();
    // Parameters are copied item by item into the collection just emptied, so the source keeps its
    // own.
    for (auto& item : p->Parameters) Parameters.Add().Assign(*item);
    FIsDefault = p->FIsDefault;
    Visibility = p->Visibility;
}

UnicodeString TzodProperty::GetDisplayName() const {
    UnicodeString r = VisibilityToString(Visibility) + u" property " + Name();
    if (Parameters.Count()) r += u"[" + Parameters.GetDisplayName() + u"]";
    r += u": " + DataType;
    // The index clause is shown only with an IndexType, the same condition under which DoGenerate
    // applies the index.
    if (!IndexType.empty()) r += u" index " + VariantToString(IndexValue);
    if (!ReadAccess.empty()) r += u" read " + ReadAccess;
    if (!WriteAccess.empty()) r += u" write " + WriteAccess;
    r += u";";
    if (IsDefault()) r += u" default;";
    return r;
}

// Clauses are accepted in one fixed order: parameters, type, index, read, write, default.
// "property Items[I: Integer]: String read GetItem; default" gives one parameter I, the type
// String, ReadAccess GetItem and the default flag.
void TzodProperty::ParseName(const UnicodeString& text, UnicodeString& name) {
    TzodDeclReader r(text);
    ReadVisibility(r, Visibility);
    // The keyword itself is optional, so "Count: Integer read FCount" is accepted as well.
    if (r.IsName(u"property")) r.Next();
    name = r.ReadName(u"Property name expected");
    if (r.Accept(u"[")) {
        // Parameters from an earlier parse are dropped only when the new text has brackets.
        // Without brackets the existing ones stay.
        Parameters.Clear();
        while (!r.Accept(u"]")) {
            // Without this test an unclosed bracket would be reported as a missing parameter name.
            if (r.AtEnd()) throw Exception(u"']' expected!");
            TzodParameter& p = Parameters.Add();
            // The qualified call uses the base version, so the plain name just read is stored and
            // not handled as a declaration to parse.
            p.TzodSymbol::SetName(r.ReadName(u"Parameter name expected!"));
            if (!r.Accept(u":")) throw Exception(u"':' expected!");
            p.DataType = r.ReadName(u"Parameter datatype expected!");
            // Separators between index parameters are optional.
            if (!r.Accept(u";")) r.Accept(u",");
        }
    }
    if (r.Accept(u":")) DataType = r.ReadName(u"Data type expected");
    if (r.IsName(u"index")) {
        r.Next();
        // A name says nothing about its type, so IndexType is left as it is. DoGenerate uses the
        // index only if IndexType has been set.
        if (r.AtName()) {
            IndexValue = Variant(r.ReadName(u"Index value expected"));
        } else {
            IndexValue = r.ReadValue(u"Index value expected");
            // The type follows from the literal: 'a' gives String, 1.5 gives Float and 3 gives
            // Integer.
            IndexType = IndexValue.IsString() ? u"String" : IndexValue.IsDouble() ? u"Float" : u"Integer";
        }
    }
    if (r.IsName(u"read")) {
        r.Next();
        ReadAccess = r.ReadName(u"ReadAccess expected");
    }
    if (r.IsName(u"write")) {
        r.Next();
        WriteAccess = r.ReadName(u"WriteAccess expected");
    }
    r.Accept(u";");
    if (r.IsName(u"default")) {
        r.Next();
        // Has to follow the parsing of the parameters, since SetIsDefault ignores a property that
        // has none.
        SetIsDefault(true);
    }
}

TSymbol* TzodProperty::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) {
    SetIsGenerating(true);
    auto* composite = As<TCompositeTypeSymbol>(parentSym);
    ZOD_ASSERT(composite != nullptr);
    // Checked before the type lookup, so that the message can name both the property and its
    // class.
    if (DataType.empty())
        throw Exception(
            Format(u"DataType not specified for property \"%s\" of class \"%s\"", {Name(), composite->Name}));
    TTypeSymbol* typ = GetDataType(unit, table, DataType);
    auto prop = MakeRef<TPropertySymbol>(Name(), typ, Visibility);
    if (Parameters.Count())
        prop->AddParamsFromArray(table, TzodFunctionSymbol::BuildParamArray(unit, table, Parameters));
    if (!ReadAccess.empty()) {
        // The accessor is looked up in the type's own member table and must have been generated
        // already. If it is missing, the exception releases the unfinished property, which has not
        // yet joined the type.
        prop->ReadSym = composite->Members->FindLocal(ReadAccess);
        if (!prop->ReadSym) throw Exception(Format(u"ReadAccess \"%s\" not found", {ReadAccess}));
    }
    if (!WriteAccess.empty()) {
        prop->WriteSym = composite->Members->FindLocal(WriteAccess);
        if (!prop->WriteSym) throw Exception(Format(u"WriteAccess \"%s\" not found", {WriteAccess}));
    }
    // The index value travels as a single data cell together with the symbol of its type.
    if (!IndexType.empty()) prop->SetIndex(TData{IndexValue}, GetDataType(unit, table, IndexType));
    prop->DeprecatedMessage = Deprecated;
    TPropertySymbol* result = prop.get();
    composite->AddProperty(prop.detach());
    // IsDefault() is asked, not the bare flag, so a property without parameters cannot become the
    // default of the type.
    if (IsDefault()) composite->DefaultProperty = result;
    return result;
}

void TzodConstant::Assign(const TzodSymbol& source) {
    TzodVariable::Assign(source);
    if (auto* c = As<TzodConstant>(&source)) Value = c->Value;
}

// A String constant Greeting with the value hi reads "const Greeting: String = 'hi';". Other types
// show the value without quotes.
UnicodeString TzodConstant::GetDisplayName() const {
    return u"const " + Name() + u": " + DataType + u" = " + QuotedValue(DataType, Value) + u";";
}

TSymbol* TzodConstant::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    CheckName(table, Name());
    TTypeSymbol* typ = GetDataType(unit, table, DataType);
    // The value is one Variant, so only types that occupy exactly one cell can be represented.
    if (typ->Size != 1) throw Exception(Format(u"Constants of type \"%s\" are not supported", {DataType}));
    auto sym = MakeRef<TConstSymbol>(Name(), Value, typ);
    TConstSymbol* result = sym.get();
    table->AddSymbol(sym.detach());
    return result;
}

UnicodeString TzodClassConstant::GetDisplayName() const {
    return VisibilityToString(Visibility) + u" " + TzodConstant::GetDisplayName();
}

TSymbol* TzodClassConstant::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) {
    SetIsGenerating(true);
    auto* composite = As<TCompositeTypeSymbol>(parentSym);
    ZOD_ASSERT(composite != nullptr);
    // Both scopes are checked: a class constant must pass the name check of the surrounding table
    // and that of the class members.
    CheckName(table, Name());
    CheckName(composite->Members.get(), Name());
    TTypeSymbol* typ = GetDataType(unit, table, DataType);
    if (typ->Size != 1) throw Exception(Format(u"Constants of type \"%s\" are not supported", {DataType}));
    auto sym = MakeRef<TClassConstSymbol>(Name(), Value, typ, Visibility);
    TClassConstSymbol* result = sym.get();
    composite->AddConst(sym.detach());
    return result;
}

UnicodeString TzodClassOperator::GetDisplayName() const {
    return u"operator " + TokenText(Operator) + u" " + DataType + u" uses " + UsesAccess + u";";
}

TSymbol* TzodClassOperator::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol* parentSym) {
    SetIsGenerating(true);
    auto* cls = As<TClassSymbol>(parentSym);
    ZOD_ASSERT(cls != nullptr);
    TTypeSymbol* typ = GetDataType(unit, table, DataType);
    // The implementing method is searched among the class's own members, which is why TzodClass
    // generates its methods before its operators.
    auto* method = As<TMethodSymbol>(cls->Members->FindLocal(UsesAccess));
    if (!method) throw Exception(Format(u"UsesAccess \"%s\" not found", {UsesAccess}));
    if (method->ParamCount() != 1) throw Exception(u"Single parameter expected");
    // Types are compared as symbols, not by name. The method's parameter must refer to the very
    // symbol that DataType resolves to.
    if (method->GetParamType(0) != typ)
        throw Exception(Format(u"Method \"%s\" has an incompatible parameter type", {method->Name}));
    auto op = MakeRef<TClassOperatorSymbol>(Operator);
    op->Typ = typ;
    op->ImplementingSym = method;
    TClassOperatorSymbol* result = op.get();
    cls->AddOperator(op.detach());
    return result;
}

// ---------------------------------------------------------------------------
// Interfaces and records

TzodInterface::TzodInterface(TzodCollection* collection)
    : TzodSymbol(collection), Methods(Unit(), this), Properties(Unit(), this) {}

void TzodInterface::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    auto* i = As<TzodInterface>(&source);
    if (!i) return;
    Methods.Clear();
    for (auto& m : i->Methods) Methods.Add().Assign(*m);
    Properties.Clear();
    for (auto& p : i->Properties) Properties.Add().Assign(*p);
}

// Follows the same two paths as a class: a forward in the table is completed in place, otherwise a
// new symbol is made and joins the table at the end.
TSymbol* TzodInterface::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    TSymbol* existing = table->FindLocal(Name());
    auto* found = As<TInterfaceSymbol>(existing);
    if (existing && !found)
        throw Exception(
            Format(u"The interface \"%s\" is already used for another symbol %s", {Name(), existing->Caption()}));
    if (found && !found->IsForwarded()) throw Exception(u"Interface already defined");
    RefPtr<TInterfaceSymbol> made;
    TInterfaceSymbol* intf = found;
    if (!intf) {
        made = MakeRef<TInterfaceSymbol>(Name(), nullptr);
        intf = made.get();
    }
    UnicodeString ancestorName = Ancestor.empty() ? UnicodeString(u"IInterface") : Ancestor;
    TSymbol* ancestor = unit->GetSymbol(table, ancestorName);
    auto* parent = As<TInterfaceSymbol>(ancestor);
    // Only an ancestor named explicitly is required. If the default IInterface does not turn out
    // to be an interface symbol, the interface is generated without a parent.
    if (!Ancestor.empty() && !parent) throw Exception(Format(u"Interface \"%s\" not found", {Ancestor}));
    if (parent) intf->InheritFrom(parent);
    // Methods go in first so that the properties can find their accessors by name.
    for (auto& m : Methods) intf->AddMethod(static_cast<TMethodSymbol*>(m->Generate(unit, table, intf)));
    for (auto& p : Properties) p->Generate(unit, table, intf);
    // The forward mark goes only once the whole interface is in place. An exception before this
    // leaves a forward still marked as such.
    intf->ClearIsForwarded();
    if (made) table->AddSymbol(made.detach());
    return intf;
}

TzodRecord::TzodRecord(TzodCollection* collection)
    : TzodSymbol(collection), Members(Unit(), this), Properties(Unit(), this) {}

void TzodRecord::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    auto* r = As<TzodRecord>(&source);
    if (!r) return;
    Members.Clear();
    for (auto& m : r->Members) Members.Add().Assign(*m);
    Properties.Clear();
    for (auto& p : r->Properties) Properties.Add().Assign(*p);
}

// Records have no forward to complete: the symbol is always new, and it is released if a member
// fails because it joins the table last.
TSymbol* TzodRecord::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    CheckName(table, Name());
    auto rec = MakeRef<TRecordSymbol>(Name(), nullptr);
    // Members precede properties for the accessor lookup. Both add themselves to the record passed
    // as parent.
    for (auto& m : Members) m->Generate(unit, table, rec.get());
    for (auto& p : Properties) p->Generate(unit, table, rec.get());
    // Declared complete only after the last member, and before other code can find the record
    // through the table.
    rec->SetIsFullyDefined(true);
    TRecordSymbol* result = rec.get();
    table->AddSymbol(rec.detach());
    return result;
}

// ---------------------------------------------------------------------------
// Arrays, enumerations, sets, synonyms

void TzodArray::SetIsDynamic(bool v) {
    // A dynamic array is expressed through the bounds 0 and -1, so there is no separate flag to
    // keep in step.
    if (v) {
        LowBound = 0;
        HighBound = -1;
    } else if (IsDynamic()) {
        // Leaving the dynamic state gives the bounds 0 .. 0, one element. An array that is already
        // static, such as 1 .. 10, keeps its bounds.
        HighBound = 0;
    }
}

void TzodArray::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    if (auto* a = As<TzodArray>(&source)) {
        DataType = a->DataType;
        LowBound = a->LowBound;
        HighBound = a->HighBound;
    }
}

// Bounds 1 and 3 give "TRow = array [1 .. 3] of Integer", while a dynamic array shows no bounds.
UnicodeString TzodArray::GetDisplayName() const {
    if (IsDynamic()) return Name() + u" = array of " + DataType;
    return Format(u"%s = array [%d .. %d] of %s",
                  {Name(), Variant(int64_t(LowBound)), Variant(int64_t(HighBound)), DataType});
}

TSymbol* TzodArray::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    CheckName(table, Name());
    bool dynamic = IsDynamic();
    // Dynamic arrays are exempt, because their high bound of -1 lies below 0 by design. Equal
    // bounds are allowed and mean one element.
    if (!dynamic && HighBound < LowBound) throw Exception(u"LowBound is higher than HighBound");
    TTypeSymbol* element = GetDataType(unit, table, DataType);
    // Both kinds of array are indexed by Integer.
    TTypeSymbol* integer = GetDataType(unit, table, u"Integer");
    RefPtr<TTypeSymbol> arr;
    if (dynamic) arr = MakeRef<TDynamicArraySymbol>(Name(), element, integer);
    else arr = MakeRef<TStaticArraySymbol>(Name(), element, integer, LowBound, HighBound);
    TTypeSymbol* result = arr.get();
    table->AddSymbol(arr.detach());
    return result;
}

void TzodElement::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    if (auto* e = As<TzodElement>(&source)) {
        FIsUserDef = e->FIsUserDef;
        FUserDefValue = e->FUserDefValue;
    }
}

UnicodeString TzodElement::GetDisplayName() const {
    return FIsUserDef ? Name() + u" = " + VariantToString(Variant(FUserDefValue)) : Name();
}

// An element without its own value continues from the one added before it, so elements must be
// generated in declaration order. For A, B = 10, C the values are 0, 10 and 11; in a flags
// enumeration A, B, C become 1, 2 and 4.
TSymbol* TzodElement::DoGenerate(TzodUnit*, TSymbolTable*, TSymbol* parentSym) {
    SetIsGenerating(true);
    auto* e = As<TEnumerationSymbol>(parentSym);
    ZOD_ASSERT(e != nullptr);
    CheckName(e->Elements.get(), Name());
    int32_t count = e->Elements->Count();
    // The previous value is read from the symbol itself, so an explicit value also moves the ones
    // that follow. With no element yet, the 0 is only a filler.
    int64_t previous = count ? static_cast<TElementSymbol*>(e->Elements->GetSymbol(count - 1))->Value() : 0;
    int64_t value;
    if (FIsUserDef) value = FUserDefValue;
    else if (e->Style == enumFlags) value = count ? int64_t(uint64_t(previous) * 2u) : 1;
    else value = count ? int64_t(uint64_t(previous) + 1u) : 0;
    auto elem = MakeRef<TElementSymbol>(Name(), e, value, FIsUserDef);
    elem->Enumeration = e;
    TElementSymbol* result = elem.get();
    e->AddElement(elem.detach());
    return result;
}

TzodEnumeration::TzodEnumeration(TzodCollection* collection) : TzodSymbol(collection), Elements(Unit(), this) {}

void TzodEnumeration::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    if (auto* e = As<TzodEnumeration>(&source)) {
        Elements.Clear();
        for (auto& item : e->Elements) Elements.Add().Assign(*item);
    }
}

// A scoped enumeration reads "TColor = enum (Red, Green = 5);". The classic style leaves out the
// word before the bracket.
UnicodeString TzodEnumeration::GetDisplayName() const {
    UnicodeString r = Name() + u" =";
    if (Style == enumScoped) r += u" enum";
    else if (Style == enumFlags) r += u" flags";
    r += u" (";
    bool first = true;
    for (auto& item : Elements) {
        if (!first) r += u", ";
        first = false;
        r += item->GetDisplayName();
    }
    return r + u");";
}

void TzodEnumeration::ParseName(const UnicodeString& text, UnicodeString& name) {
    TzodDeclReader r(text);
    if (r.AtEnd()) throw Exception(u"Token expected");
    name = r.ReadName(u"Name expected");
    // A bare name is a complete declaration here and leaves the elements already present
    // untouched.
    if (!r.Accept(u"=")) return;
    if (!r.Accept(u"(")) throw Exception(u"\"(\" expected");
    Elements.Clear();
    // At least one element is required, and a comma must be followed by another name. Only names
    // are read, so the elements get no explicit values from this text.
    do {
        Elements.Add().TzodSymbol::SetName(r.ReadName(u"Element name expected"));
    } while (r.Accept(u","));
    if (!r.Accept(u")")) throw Exception(u"\")\" expected");
}

TSymbol* TzodEnumeration::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    CheckName(table, Name());
    auto e = MakeRef<TEnumerationSymbol>(Name(), GetDataType(unit, table, u"Integer"), Style);
    for (auto& item : Elements) {
        // Elements are made anew for each enumeration symbol, so a flag left from an earlier
        // generation is cleared first.
        item->SetIsGenerating(false);
        auto* elem = static_cast<TElementSymbol*>(item->Generate(unit, table, e.get()));
        // Classic elements are also entered in the surrounding table, which makes them usable
        // without the enumeration's name. The scoped and flags styles keep them inside the
        // enumeration.
        if (Style == enumClassic) {
            CheckName(table, elem->Name);
            // The enumeration already holds the element, so the table is given a reference of its
            // own.
            table->AddSymbol(RefPtr<TElementSymbol>::Share(elem).detach());
        }
    }
    TEnumerationSymbol* result = e.get();
    table->AddSymbol(e.detach());
    return result;
}

void TzodSet::Assign(const TzodSymbol& source) {
    TzodSymbol::Assign(source);
    if (auto* s = As<TzodSet>(&source)) BaseType = s->BaseType;
}

void TzodSet::ParseName(const UnicodeString& text, UnicodeString& name) {
    TzodDeclReader r(text);
    if (r.AtEnd()) throw Exception(u"Token expected");
    name = r.ReadName(u"Name expected");
    // A name alone is enough and keeps the current BaseType. "TDays = set of TDay" sets it to
    // TDay.
    if (!r.Accept(u"=")) return;
    if (!r.Accept(u"set") || !r.Accept(u"of")) throw Exception(u"\"set of\" expected");
    BaseType = r.ReadName(u"Base type name expected");
}

TSymbol* TzodSet::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    CheckName(table, Name());
    // Aliases are resolved first, so a synonym of an enumeration can serve as the base type.
    auto* e = As<TEnumerationSymbol>(GetDataType(unit, table, BaseType)->UnAliasedType());
    if (!e) throw Exception(Format(u"Type \"%s\" is not an enumeration", {BaseType}));
    // The enumeration's bounds are used only if it has elements; an empty one counts as 0 .. 0.
    int64_t low = e->Elements->Count() ? e->LowBound : 0;
    int64_t high = e->Elements->Count() ? e->HighBound : 0;
    // Tested in 64 bits, before the casts to int32_t below could cut a large value. A highest
    // element of 65535 passes and 65536 is refused.
    if (low < 0 || high > 65535) throw Exception(Format(u"Type \"%s\" is too large for a set", {BaseType}));
    auto set = MakeRef<TSetOfSymbol>(Name(), e, int32_t(low), int32_t(high));
    TSetOfSymbol* result = set.get();
    table->AddSymbol(set.detach());
    return result;
}

// The alias points at the type as named and is not resolved here. Code that needs the real type
// calls UnAliasedType().
TSymbol* TzodSynonym::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    CheckName(table, Name());
    auto alias = MakeRef<TAliasSymbol>(Name(), GetDataType(unit, table, DataType));
    TAliasSymbol* result = alias.get();
    table->AddSymbol(alias.detach());
    return result;
}

// ---------------------------------------------------------------------------
// Global variables

namespace {

class TReadVarEventFunc : public TFunctionPrototype {
    ZOD_CLASS(TReadVarEventFunc, TFunctionPrototype)
public:
    explicit TReadVarEventFunc(TReadVarEvent e) : Event(std::move(e)) {}
    TReadVarEvent Event;
    // Runs when a script reads the variable. An event that sets nothing returns the empty variant
    // it was given.
    void Call(TzodExecution* exec, TFuncSymbol* func) override {
        TProgramInfoLease info(exec, func);
        Variant value;
        Event(*info, value);
        info->SetResultAsVariant(value);
    }
};

class TWriteVarEventFunc : public TFunctionPrototype {
    ZOD_CLASS(TWriteVarEventFunc, TFunctionPrototype)
public:
    explicit TWriteVarEventFunc(TWriteVarEvent e) : Event(std::move(e)) {}
    TWriteVarEvent Event;
    void Call(TzodExecution* exec, TFuncSymbol* func) override {
        TProgramInfoLease info(exec, func);
        // Parameter 0 is the single Value parameter that WriteFunction declares.
        Event(*info, info->GetParamAsVariant(0));
    }
};

// The value of a global without events. It lives in the run that uses it,
// not in the (possibly shared) symbols, so that programs of a static unit
// neither see each other's values nor race on them.
class TReadVarFunc : public TFunctionPrototype {
    ZOD_CLASS(TReadVarFunc, TFunctionPrototype)
public:
    explicit TReadVarFunc(TTypeSymbol* typ) : Typ(typ) {}
    TTypeSymbol* Typ; // kept alive by the variable's table

    // Gives the variable's cell in the current run, creating it on first use. The type's initial
    // value goes in then, so a read before the first write does not return an empty variant.
    Variant& Cell(TzodExecution* exec) {
        // The address of this function object is the key, so each global has its own entry in each
        // execution.
        TData& data = exec->HostData[this];
        if (data.empty()) {
            data.resize(1);
            Typ->InitData(data, 0);
        }
        return data[0];
    }
    void Call(TzodExecution* exec, TFuncSymbol* func) override {
        TProgramInfoLease info(exec, func);
        info->SetResultAsVariant(Cell(exec));
    }
};

class TWriteVarFunc : public TFunctionPrototype {
    ZOD_CLASS(TWriteVarFunc, TFunctionPrototype)
public:
    // The writer shares the reader and goes through its Cell. A key of its own would store the
    // value where reads do not look.
    explicit TWriteVarFunc(RefPtr<TReadVarFunc> reader) : Reader(std::move(reader)) {}
    RefPtr<TReadVarFunc> Reader;
    void Call(TzodExecution* exec, TFuncSymbol* func) override {
        TProgramInfoLease info(exec, func);
        Reader->Cell(exec) = info->GetParamAsVariant(0);
    }
};

// Builds a parameterless function that returns typeName and runs body. Share() takes a reference
// of its own, so callers may pass a pointer from a temporary RefPtr that ends with their
// statement.
RefPtr<TFuncSymbol> ReadFunction(TSymbolTable* table, const UnicodeString& name, const UnicodeString& typeName,
                                 TFunctionPrototype* body) {
    RefPtr<TFuncSymbol> f = TFuncSymbol::CreateFromSpec(table, name, {}, typeName);
    // Links the parameter table to the surrounding one, so that lookups starting there can
    // continue outwards.
    f->Params->AddParent(table);
    f->Executable = RefPtr<IExecutable>::Share(body);
    return f;
}

// The counterpart of ReadFunction: one parameter named Value and an empty result type, so the call
// returns nothing.
RefPtr<TFuncSymbol> WriteFunction(TSymbolTable* table, const UnicodeString& name, const UnicodeString& typeName,
                                  TFunctionPrototype* body) {
    TParamRec value;
    value.Name = u"Value";
    value.TypeName = typeName;
    RefPtr<TFuncSymbol> f = TFuncSymbol::CreateFromSpec(table, name, {value}, {});
    f->Params->AddParent(table);
    f->Executable = RefPtr<IExecutable>::Share(body);
    return f;
}

} // namespace

void TzodGlobal::Assign(const TzodSymbol& source) {
    TzodVariable::Assign(source);
    if (auto* g = As<TzodGlobal>(&source)) {
        OnReadVar = g->OnReadVar;
        OnWriteVar = g->OnWriteVar;
    }
}

void TzodGlobal::ParseName(const UnicodeString& text, UnicodeString& name) {
    TzodDeclReader r(text);
    name = r.ReadName(u"name expected");
    if (r.Accept(u":")) DataType = r.ReadName(u"Data type expected");
}

TSymbol* TzodGlobal::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    CheckName(table, Name());
    TTypeSymbol* typ = GetDataType(unit, table, DataType);
    // Unaliased so that a synonym of a static array or record does not slip past the tests below.
    TTypeSymbol* unaliased = typ->UnAliasedType();
    // Dynamic arrays are let through to the size test. Static arrays are refused even with a
    // single element, which that test alone would accept.
    if (unaliased->Is<TArraySymbol>() && !unaliased->Is<TDynamicArraySymbol>())
        throw EHandledGenerationError(
            Format(u"Globals of array type not supported: %s in %s", {Name(), unit->GetUnitName()}));
    // Tested apart from the size, because a record with one Integer member could also occupy just
    // one cell.
    if (unaliased->Is<TRecordSymbol>())
        throw EHandledGenerationError(
            Format(u"Globals of record type not supported: %s in %s", {Name(), unit->GetUnitName()}));
    if (typ->Size != 1)
        throw EHandledGenerationError(
            Format(u"Globals of type \"%s\" not supported: %s in %s", {DataType, Name(), unit->GetUnitName()}));
    auto var = MakeRef<TExternalVarSymbol>(Name(), typ);
    // One event is enough to make the variable event driven. With only OnReadVar set no write
    // function is attached, and no stored value stands in for the missing side.
    if (OnReadVar || OnWriteVar) {
        if (OnReadVar) var->ReadFuncSym = ReadFunction(table, Name(), DataType, MakeRef<TReadVarEventFunc>(OnReadVar).get());
        if (OnWriteVar)
            var->WriteFuncSym = WriteFunction(table, Name(), DataType, MakeRef<TWriteVarEventFunc>(OnWriteVar).get());
    } else {
        // The reader is kept in a variable because the writer needs the same object to reach the
        // same cell.
        auto reader = MakeRef<TReadVarFunc>(typ);
        var->ReadFuncSym = ReadFunction(table, Name(), DataType, reader.get());
        var->WriteFuncSym = WriteFunction(table, Name(), DataType, MakeRef<TWriteVarFunc>(reader).get());
    }
    TExternalVarSymbol* result = var.get();
    table->AddSymbol(var.detach());
    return result;
}

// ---------------------------------------------------------------------------
// Instances

namespace {

// Reads an instance: makes its object on the first read of each run.
class TInstantiateFunc : public TFunctionPrototype {
    ZOD_CLASS(TInstantiateFunc, TFunctionPrototype)
public:
    TInstantiateFunc(std::shared_ptr<TzodCustomInstance*> item, TClassSymbol* cls)
        : ItemLink(std::move(item)), ClassSym(cls) {}
    std::shared_ptr<TzodCustomInstance*> ItemLink; // nil inside when the item went
    TClassSymbol* ClassSym;                         // kept alive by the table
    bool KeepClassCleanUp = false;

    // Null once the TzodInstance has been destroyed, so each use has to test it first.
    TzodCustomInstance* Item() const noexcept { return *ItemLink; }
    void InitSymbol(TSymbol* symbol, TzodCompileMessageList&) override {
        if (Item()) Item()->DoInitSymbol(symbol);
    }
    void InitExpression(TExprBase* expr) override {
        if (Item()) Item()->DoInitExpr(expr);
    }

    void Call(TzodExecution* exec, TFuncSymbol* func) override {
        TProgramInfoLease info(exec, func);
        // The cell belongs to the execution, so each run gets its own object and later reads in
        // that run return the same one.
        TData& cell = exec->HostData[this];
        if (cell.empty()) {
            TObject* ext = nullptr;
            if (Item()) Item()->DoInstantiate(*info, ext);
            if (!ext) {
                // A nil interface is stored as well, so an instance that yields no object is not
                // asked again during this run.
                cell.assign(1, EmptyInterfaceCell());
            } else {
                auto obj = TScriptObjInstance::Create(ClassSym, nullptr);
                if (!KeepClassCleanUp) {
                    // The handler captures the shared link and not the item. A script object that
                    // outlives the TzodInstance then finds null and does nothing.
                    obj->OnObjectDestroy = [link = ItemLink](TObject* host) {
                        if (*link) (*link)->DoDestroyExternalObject(host);
                    };
                }
                obj->HostObject = ext;
                cell.assign(1, Variant());
                // The interface stored in the cell refers to the script object, which in turn
                // carries the host object.
                cell[0].SetInterface(static_cast<IScriptObj*>(obj.get()));
            }
        }
        info->SetResultAsVariant(cell[0]);
    }
};

} // namespace

// Tells the functions generated from this item that it is gone; they keep the link itself alive
// through their shared pointer.
TzodInstance::~TzodInstance() { *FLink = nullptr; }

void TzodInstance::DoDestroyExternalObject(TObject* extObject) {
    // The event comes first, while the host object still exists. Deleting it before would hand the
    // handler a dangling pointer.
    if (OnObjectDestroy) OnObjectDestroy(extObject);
    // The temporary owner lives only for this statement, so the object is deleted at once.
    if (AutoDestroyExternalObject) std::unique_ptr<TObject> owned(extObject);
}

void TzodInstance::DoInstantiate(TProgramInfo& info, TObject*& extObject) {
    // Without a handler extObject stays null, and the script then reads a nil instance.
    if (OnInstantiate) OnInstantiate(info, extObject);
}

void TzodInstance::DoInitSymbol(TSymbol* symbol) {
    if (OnInitSymbol) OnInitSymbol(this, symbol);
}

void TzodInstance::DoInitExpr(TExprBase* expr) {
    if (OnInitExpr) OnInitExpr(this, expr);
}

void TzodInstance::Assign(const TzodSymbol& source) {
    TzodVariable::Assign(source);
    if (auto* i = As<TzodInstance>(&source)) {
        OnInstantiate = i->OnInstantiate;
        OnObjectDestroy = i->OnObjectDestroy;
        AutoDestroyExternalObject = i->AutoDestroyExternalObject;
    }
}

TSymbol* TzodInstance::DoGenerate(TzodUnit* unit, TSymbolTable* table, TSymbol*) {
    SetIsGenerating(true);
    CheckName(table, Name());
    // The generated function is tied to this one item through FLink, and static tables are refused
    // as a place for it.
    if (table->Is<TStaticSymbolTable>()) throw Exception(u"Instances are not supported in static units");
    auto* cls = As<TClassSymbol>(GetDataType(unit, table, DataType)->UnAliasedType());
    if (!cls) throw Exception(Format(u"AutoInstantiate is true but DataType \"%s\" is not a class", {DataType}));
    auto body = MakeRef<TInstantiateFunc>(FLink, cls);
    // Without handlers of its own the object is released as its class says.
    body->KeepClassCleanUp = !OnObjectDestroy && !AutoDestroyExternalObject;
    auto var = MakeRef<TExternalVarSymbol>(Name(), cls);
    // Only a read function is set, so a script can use the instance but has no function for
    // assigning to it.
    var->ReadFuncSym = ReadFunction(table, Name(), DataType, body.get());
    TExternalVarSymbol* result = var.get();
    table->AddSymbol(var.detach());
    return result;
}

// ---------------------------------------------------------------------------
// Operators

TzodOperator::TzodOperator(TzodCollection* collection) : TzodSymbol(collection), Params(Unit(), this) {}

void TzodOperator::Assign(const TzodSymbol& source) {
    // From another operator only the fields below are copied, without the base class's Assign.
    // Other sources go to the base alone.
    auto* o = As<TzodOperator>(&source);
    if (!o) {
        TzodSymbol::Assign(source);
        return;
    }
    Operator = o->Operator;
    ResultType = o->ResultType;
    UsesAccess = o->UsesAccess;
    Params.Clear();
    for (auto& p : o->Params) Params.Add().Assign(*p);
}

UnicodeString TzodOperator::GetDisplayName() const {
    UnicodeString types;
    for (auto& p : Params) {
        if (!types.empty()) types += u", ";
        // A parameter's name holds the name of its type here, so the list reads like "(Integer,
        // Float)". DoGenerate resolves types from the same names.
        types += p->Name();
    }
    return u"operator " + TokenText(Operator) + u" (" + types + u") : " + ResultType + u" uses " + UsesAccess;
}

TSymbol* TzodOperator::DoGenerate(TzodUnit*, TSymbolTable* table, TSymbol*) {
    auto op = MakeRef<TOperatorSymbol>(Operator);
    // Only binary operators are generated, so there must be exactly two operands. The operator
    // joins the table last, and a failure on the way releases it.
    if (Params.Count() != 2) throw EGenerationError(Format(u"Incorrect operator overload (%s)", {GetDisplayName()}));
    for (auto& p : Params) {
        // The operand's type is found by the parameter's name, and operands are added in
        // declaration order, left before right.
        TTypeSymbol* typ = table->FindTypeSymbol(p->Name(), cvMagic);
        if (!typ) throw EGenerationError(Format(u"Incorrect operator overload (%s)", {GetDisplayName()}));
        op->AddParam(typ);
    }
    TTypeSymbol* result = table->FindTypeSymbol(ResultType, cvMagic);
    if (!result) throw EGenerationError(Format(u"Incorrect operator overload (%s)", {GetDisplayName()}));
    op->Typ = result;
    TSymbol* func = table->FindSymbol(UsesAccess, cvMagic);
    // The type test comes first, so the name of a type is refused even if that symbol could be
    // seen as a function.
    if (!func || func->IsType() || !func->AsFuncSymbol())
        throw Exception(Format(u"UsesAccess \"%s\" not found", {UsesAccess}));
    op->ImplementingSym = func->AsFuncSymbol();
    TOperatorSymbol* sym = op.get();
    table->AddSymbol(op.detach());
    return sym;
}

} // namespace zod
