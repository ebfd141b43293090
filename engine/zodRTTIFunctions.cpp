/*
 * Gives scripts run-time type information: type identities, an array of attributes, and descriptor
 * objects that read, write or call a member. RegisterRTTIFunctions hands over the procedures that
 * declare the script types and the "=" operator, and the bodies of RTTIRawAttributes and TypeOf.
 * During a run, RTTIRawAttributes pairs each attribute object with the identity of its owner type.
 * A descriptor carries its symbol as external object, and the descriptor methods get it back
 * through Described. An identity is the symbol's address as an integer, and the state kept by the
 * run records those handed out so that they can be resolved again.
 */
#include "zodRTTIFunctions.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "zodCompiler.h"
#include "zodExprsProgramInfo.h"
#include "zodInfo.h"
#include "zodLibFunctionsInternal.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"
#include "zodSystemOperators.h"

namespace zod {

namespace {

// Bits of the Capabilities result; DeclareRTTITypes gives scripts the same values as class
// constants.
constexpr int64_t capReadable = 1, capWriteable = 2;
// Distinct powers of two, so a sum of them can be taken apart again: a static class method gives 4
// + 8 = 12. DeclareRTTITypes declares constants from these same values, which keeps scripts and
// the Info method in agreement.
constexpr int64_t infoOverlap = 1, infoOverride = 2, infoStatic = 4, infoClass = 8, infoOverload = 16,
                  infoAbstract = 32, infoFinal = 64;

// What the library keeps for one run.
class TRTTIRunState final : public TRefCountedObject {
    ZOD_CLASS(TRTTIRunState, TRefCountedObject)
public:
    // Empty until the first call of RTTIRawAttributes; later calls in the run get this same value
    // back.
    Variant RawAttributes;
    // Symbols by identity, not owned. RTTITypeInfoID adds entries and RTTITypeOfID looks them up;
    // being in this map is what makes a non-zero identity valid.
    std::unordered_map<int64_t, TTypeSymbol*> Types;

protected:
    ~TRTTIRunState() override = default;
};

// Null when exec is no program execution, or when the run has no state yet and create is false, so
// callers have to test the result.
TRTTIRunState* RunState(TzodExecution* exec, bool create) {
    auto* pexec = As<TzodProgramExecution>(exec);
    if (!pexec) return nullptr;
    if (!pexec->RTTIState && create) pexec->RTTIState = MakeRef<TRTTIRunState>();
    // The cast is unchecked: RTTIState must hold nothing but a TRTTIRunState.
    return static_cast<TRTTIRunState*>(pexec->RTTIState.get());
}

// Throws with the position of the last expression on the call stack and the stack itself. Without
// an execution the error carries the text alone.
[[noreturn]] void RaiseScriptError(TzodExecution* exec, const UnicodeString& text) {
    EScriptError error(text);
    if (TExprBase* call = exec ? exec->CallStackLastExpr() : nullptr) error.ErrorPos = call->GetScriptPos();
    if (exec) error.ErrorCallStack = exec->GetCallStack();
    throw error;
}

// The object a handle Variant holds; anything else is a script error.
IScriptObj* ObjectOfHandle(TzodExecution* exec, const Variant& handle, TCompositeTypeSymbol* owner) {
    // The result is a plain pointer with no reference added. Getter, Setter and Call therefore
    // share it into a RefPtr before they run anything on the object.
    IScriptObj* obj = handle.IsInterface() ? InterfaceCast<IScriptObj>(handle.AsInterfaceUnchecked()) : nullptr;
    if (!obj) RaiseScriptError(exec, u"Object expected");
    // A handle can outlive the script object's destruction, so the interface being there is not
    // enough.
    if (obj->GetDestroyed()) RaiseScriptError(exec, u"Object already destroyed");
    TClassSymbol* cls = obj->ClassSym();
    // A null owner skips the class test. With an owner, an object that has no class is refused as
    // well.
    if (owner && (!cls || !cls->IsOfType(owner)))
        RaiseScriptError(exec, Format(u"Object of class \"%s\" expected", {owner->Name}));
    return obj;
}

// The class a class-reference Variant holds (checked live and of owner).
TClassSymbol* ClassOfHandle(TzodExecution* exec, const Variant& handle, TCompositeTypeSymbol* owner) {
    // An object is accepted in place of a class reference and stands for its actual class, which
    // may be a descendant of owner.
    if (handle.IsInterface()) {
        IScriptObj* obj = ObjectOfHandle(exec, handle, owner);
        return obj->ClassSym();
    }
    if (!handle.IsOrdinal()) RaiseScriptError(exec, u"Class reference expected");
    // The number is not cast to a pointer here; it has to resolve to a class symbol, and a null
    // result becomes a script error.
    TClassSymbol* cls = TClassSymbol::FromReference(handle.ToInt64());
    if (!cls) RaiseScriptError(exec, u"Invalid class reference");
    if (owner && !cls->IsOfType(owner)) RaiseScriptError(exec, Format(u"Class \"%s\" expected", {owner->Name}));
    return cls;
}

// The symbol an attribute object describes.
template <class T> T* Described(TProgramInfo& info, TObject* externalObject) {
    // T narrows what is accepted: with TMethodSymbol, a descriptor of a field or property raises
    // the error too.
    auto* sym = As<T>(externalObject);
    if (!sym) RaiseScriptError(info.Execution(), u"The attribute describes no symbol");
    return sym;
}

// The type that declares a property, field or method, null for other symbols. A null result makes
// ObjectOfHandle skip its class test and gives the identity 0.
TCompositeTypeSymbol* OwnerOf(TSymbol* sym) {
    if (auto* p = As<TPropertySymbol>(sym)) return p->OwnerSymbol;
    if (auto* f = As<TFieldSymbol>(sym)) return f->StructSymbol;
    if (auto* m = As<TMethodSymbol>(sym)) return m->StructSymbol;
    return nullptr;
}

// A field's cells in an object, checked against the object's size.
RefPtr<IDataContext> FieldCells(TzodExecution* exec, IScriptObj* obj, TFieldSymbol* field) {
    // A field without a type counts as one cell.
    int32_t size = field->Typ ? field->Typ->Size : 1;
    // The sum is done in 64 bits so that a large offset cannot wrap past the test. With 5 cells
    // and a start address of 0, a one-cell field at offset 4 passes (4 + 1 = 5), while a two-cell
    // field there ends at 6 and raises.
    if (field->Offset < 0 || int64_t(field->Offset) + size > int64_t(obj->CellCount()) - obj->StartAddr())
        RaiseScriptError(exec, Format(u"Field \"%s\" is outside its object", {field->Name}));
    return obj->MakeOffsetContext(field->Offset);
}

TInfoRun RunOf(TProgramInfo& info) { return TInfoRun::Of(&info); }

// ---------------------------------------------------------------------------
// TRTTITypeInfo

class TRTTITypeInfoNameMethod final : public TInternalRecordMethod {
    ZOD_CLASS(TRTTITypeInfoNameMethod, TInternalRecordMethod)
public:
    void Execute(TProgramInfo& info) override {
        // The field is found by name, so "ID" must match the one DeclareRTTITypes puts in the
        // record.
        int64_t id = info.GetVars(u"Self")->Member(u"ID")->ValueAsInteger();
        TTypeSymbol* typ = RTTITypeOfID(info.Execution(), id);
        // Identity 0 gives an empty name; an identity the run has not handed out has already
        // raised an error in RTTITypeOfID.
        info.SetResultAsString(typ ? typ->Name : UnicodeString());
    }
};

class TTypeOfClassFunc final : public TInternalFunction {
    ZOD_CLASS(TTypeOfClassFunc, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override {
        int64_t ref = info.GetParamAsInteger(0);
        TClassSymbol* cls = TClassSymbol::FromReference(ref);
        // Zero is the nil class and goes on to give identity 0; only a non-zero value that
        // resolves to no class is an error.
        if (ref != 0 && !cls) RaiseScriptError(info.Execution(), u"Invalid class reference");
        // Setting one integer fills the whole result, because TRTTITypeInfo is a record of a
        // single cell.
        info.SetResultAsInteger(RTTITypeInfoID(info.Execution(), cls));
    }
};

// One-cell records: the identity is the first cell.
int64_t TypeInfoArg(const TExprBaseListExec& args, int32_t i) {
    TExprBase* e = args.ExprBase(i);
    // A data expression is read directly from its cell; other expressions, such as a call's
    // result, are evaluated as an integer. Both rely on the record being one cell wide.
    if (auto* d = As<TDataExpr>(e)) return d->GetDataPtr(args.Execution)->GetAsInteger(0);
    return LibFunctions::Int(args, i);
}

// Compares the numbers without looking them up, so two nil identities are equal (0 = 0) and an
// unknown identity raises no error here.
ZOD_LIB_BOOL_FUNC(TSameRTTITypeInfoFunc) { return TypeInfoArg(args, 0) == TypeInfoArg(args, 1); }

// ---------------------------------------------------------------------------
// Raw attributes

class TRTTIRawAttributesFunc final : public TInternalFunction {
    ZOD_CLASS(TRTTIRawAttributesFunc, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override {
        TRTTIRunState* state = RunState(info.Execution(), true);
        if (!state) RaiseScriptError(info.Execution(), u"RTTIRawAttributes needs a running program");
        // Built once per run, since building evaluates the constructors of the program's
        // attributes. A program with no attributes still stores an array, of length 0, so the
        // value does not stay empty and the work is not repeated.
        if (state->RawAttributes.IsEmpty()) state->RawAttributes = BuildRawAttributes(info);
        info.SetResultAsVariant(state->RawAttributes);
    }

private:
    // Finds a class declared by DeclareRTTITypes by its name; the two spellings must agree or the
    // assertion fails.
    static TClassSymbol* LibraryClass(TProgramInfo& info, const char16_t* name) {
        auto* cls = As<TClassSymbol>(info.Table()->FindSymbol(name, cvMagic));
        ZOD_ASSERT(cls && "run-time type information classes are declared");
        return cls;
    }

    // Collects a flat list of cells, two per record: the owner's identity, then the attribute
    // object. The program's own attributes come first, followed by one descriptor for each
    // published property, field and method.
    static Variant BuildRawAttributes(TProgramInfo& info) {
        TzodProgramExecution* exec = info.ProgramExecution();
        auto* arrayType = As<TDynamicArraySymbol>(info.Table()->FindSymbol(u"TRTTIRawAttributes", cvMagic));
        ZOD_ASSERT(arrayType);
        TClassSymbol* propCls = LibraryClass(info, u"RTTIPropertyAttribute");
        TClassSymbol* methCls = LibraryClass(info, u"RTTIMethodAttribute");

        TData cells;
        // The attributes written in the program first, each object made now.
        // One attached to something that is not a type has no class to name.
        for (const auto& attribute : info.Program()->Attributes) {
            TzodSymbolAttribute* a = attribute.get();
            auto* owner = As<TTypeSymbol>(a->Symbol);
            // An attribute without a constructor expression is left out too, as there is nothing
            // to evaluate into an object.
            if (!owner || !a->AttributeConstructor) continue;
            Variant obj;
            a->AttributeConstructor->EvalAsVariant(exec, obj);
            // Identity before object: this is the order of the fields T and A in
            // TRTTIRawAttribute, and the cells are written into the array as they stand.
            cells.push_back(Variant(RTTITypeInfoID(exec, owner)));
            cells.push_back(std::move(obj));
        }
        // False asks for the symbols of the units' implementation tables as well.
        for (TSymbol* sym : CollectRTTISymbols(info.Program(), false)) {
            TClassSymbol* cls = nullptr;
            // Fields share the property class; Getter, Setter and Capabilities tell the two kinds
            // apart by the symbol.
            if (zod::Is<TPropertySymbol>(sym) || zod::Is<TFieldSymbol>(sym)) cls = propCls;
            else if (zod::Is<TMethodSymbol>(sym)) cls = methCls;
            if (!cls) continue;
            RefPtr<IScriptObj> attr = ProgramInfoServices().CreateScriptObjInstance(cls, exec);
            // This is the symbol that the descriptor methods later receive as ext; Described
            // raises an error for a descriptor without it.
            attr->SetExternalObject(sym);
            auto* owner = As<TTypeSymbol>(OwnerOf(sym));
            cells.push_back(Variant(RTTITypeInfoID(exec, owner)));
            cells.push_back(Variant(static_cast<IInterface*>(attr.get())));
        }
        RefPtr<TScriptDynamicArray> arr = TScriptDynamicArray::CreateNewArray(arrayType->Typ);
        int32_t elemSize = arr->GetElementSize();
        // The division by 2 below holds only while a record takes exactly two cells.
        ZOD_ASSERT(elemSize == 2);
        // The length counts records but the write counts cells: three attributes make 6 cells, so
        // the length is 3 and 6 cells are copied.
        arr->SetArrayLength(static_cast<int32_t>(cells.size() / 2));
        if (!cells.empty()) arr->WriteCellsFrom(cells, 0, static_cast<int32_t>(cells.size()));
        return Variant(static_cast<IInterface*>(static_cast<IScriptDynArray*>(arr.get())));
    }
};

// ---------------------------------------------------------------------------
// Descriptors

class TAttrNameMethod final : public TInternalMethod {
    ZOD_CLASS(TAttrNameMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*& ext) override {
        info.SetResultAsString(Described<TSymbol>(info, ext)->Name);
    }
};

// Gives the symbol's own type, not the class that owns it; a symbol with no type gives identity 0.
class TAttrTypMethod final : public TInternalMethod {
    ZOD_CLASS(TAttrTypMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*& ext) override {
        info.SetResultAsInteger(RTTITypeInfoID(info.Execution(), Described<TSymbol>(info, ext)->Typ));
    }
};

// A property is judged by which accessors it has, so a read-only one gives 1. A field gives 1 + 2
// = 3.
class TPropCapabilitiesMethod final : public TInternalMethod {
    ZOD_CLASS(TPropCapabilitiesMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*& ext) override {
        TSymbol* sym = Described<TSymbol>(info, ext);
        int64_t caps = 0;
        if (auto* p = As<TPropertySymbol>(sym)) {
            if (p->ReadSym) caps |= capReadable;
            if (p->WriteSym) caps |= capWriteable;
        } else if (zod::Is<TFieldSymbol>(sym)) {
            caps = capReadable | capWriteable;
        }
        info.SetResultAsInteger(caps);
    }
};

class TPropGetterMethod final : public TInternalMethod {
    ZOD_CLASS(TPropGetterMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*& ext) override {
        TSymbol* sym = Described<TSymbol>(info, ext);
        IScriptObj* obj = ObjectOfHandle(info.Execution(), info.GetParamAsVariant(0), OwnerOf(sym));
        // Keeps the object alive while the property is read, since reading may run script code.
        RefPtr<IScriptObj> held = RefPtr<IScriptObj>::Share(obj);
        if (auto* p = As<TPropertySymbol>(sym)) {
            // Reading goes through TInfoProperty rather than straight to a cell, as a property may
            // be backed by a getter method.
            info.SetResultAsVariant(MakeRef<TInfoProperty>(RunOf(info), p, held)->Value());
        } else if (auto* f = As<TFieldSymbol>(sym)) {
            info.SetResultAsVariant(FieldCells(info.Execution(), obj, f)->GetAsVariant(0));
        } else {
            RaiseScriptError(info.Execution(), u"The attribute describes no property");
        }
    }
};

class TPropSetterMethod final : public TInternalMethod {
    ZOD_CLASS(TPropSetterMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*& ext) override {
        TSymbol* sym = Described<TSymbol>(info, ext);
        IScriptObj* obj = ObjectOfHandle(info.Execution(), info.GetParamAsVariant(0), OwnerOf(sym));
        // Held for the same reason as in Getter: a property's setter may run script code.
        RefPtr<IScriptObj> held = RefPtr<IScriptObj>::Share(obj);
        Variant value = info.GetParamAsVariant(1);
        if (auto* p = As<TPropertySymbol>(sym)) {
            MakeRef<TInfoProperty>(RunOf(info), p, held)->SetValue(value);
        } else if (auto* f = As<TFieldSymbol>(sym)) {
            RefPtr<IDataContext> cells = FieldCells(info.Execution(), obj, f);
            // One Variant fills one cell, so a field of any other size is refused before anything
            // is written.
            if (f->Typ && f->Typ->Size != 1)
                RaiseScriptError(info.Execution(), Format(u"Field \"%s\" cannot be set from a Variant", {f->Name}));
            cells->SetAsVariant(0, value);
        } else {
            RaiseScriptError(info.Execution(), u"The attribute describes no property");
        }
        // The script sees a function returning String; success gives the empty string, and the
        // failures found here are raised as script errors.
        info.SetResultAsString(UnicodeString());
    }
};

// Each flag is added at most once, so adding works like a bitwise or: a final override gives 2 +
// 64 = 66.
class TMethInfoMethod final : public TInternalMethod {
    ZOD_CLASS(TMethInfoMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*& ext) override {
        auto* m = Described<TMethodSymbol>(info, ext);
        int64_t flags = 0;
        if (m->IsOverlap()) flags += infoOverlap;
        if (m->IsOverride()) flags += infoOverride;
        if (m->IsStatic()) flags += infoStatic;
        if (m->IsClassMethod()) flags += infoClass;
        if (m->IsOverloaded()) flags += infoOverload;
        if (m->IsAbstract()) flags += infoAbstract;
        if (m->IsFinal()) flags += infoFinal;
        info.SetResultAsInteger(flags);
    }
};

class TMethVMTIndexMethod final : public TInternalMethod {
    ZOD_CLASS(TMethVMTIndexMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*& ext) override {
        auto* m = Described<TMethodSymbol>(info, ext);
        // An overriding method has a table slot as well, so it reports its index; other
        // non-virtual methods give -1.
        info.SetResultAsInteger(m->IsVirtual() || m->IsOverride() ? m->VMTIndex : -1);
    }
};

class TMethCallMethod final : public TInternalMethod {
    ZOD_CLASS(TMethCallMethod, TInternalMethod)
public:
    void Execute(TProgramInfo& info, TObject*& ext) override {
        auto* m = Described<TMethodSymbol>(info, ext);
        TzodExecution* exec = info.Execution();
        Variant instance = info.GetParamAsVariant(0);
        RefPtr<IScriptObj> obj;
        // The class the call starts from. A static class method keeps this declaring class, and
        // its instance argument is not checked.
        TCompositeTypeSymbol* cls = m->StructSymbol;
        // An ordinary method needs a live object of the declaring class or a descendant, and the
        // call is given that object's actual class.
        if (!m->IsClassMethod()) {
            obj = RefPtr<IScriptObj>::Share(ObjectOfHandle(exec, instance, m->StructSymbol));
            cls = obj->ClassSym();
        } else if (!m->IsStatic()) {
            // A class method takes a class reference or an object, and obj stays null: only the
            // class is passed on.
            cls = ClassOfHandle(exec, instance, m->StructSymbol);
        }
        std::vector<Variant> args;
        // The second script parameter is the open array of arguments; its elements are copied out
        // in order as Variants for TInfoFunc.
        RefPtr<IInfo> argsInfo = info.GetParams(1);
        int64_t count = argsInfo->Member(u"length")->ValueAsInteger();
        for (int64_t i = 0; i < count; ++i) args.push_back(argsInfo->Element({i})->Value());
        auto call = MakeRef<TInfoFunc>(RunOf(info), m, nullptr, nullptr, obj, cls);
        RefPtr<IInfo> result = call->Call(args);
        // A method without a result type leaves the script's result unset.
        if (result && m->Typ) info.SetResultAsVariant(result->Value());
    }
};

// Declares a public method with no special attributes, carried out by T. The params list
// alternates names and types: {"handle", "Variant"} is one parameter.
template <class T>
void AddMethod(TSymbolTable* table, TClassSymbol* cls, TMethodKind kind, const UnicodeString& name,
               const std::vector<UnicodeString>& params, const UnicodeString& resultType) {
    TInternalMethod::Create<T>(kind, TMethodAttributes(0), name, params, resultType, cls, cvPublic, table);
}

void AddIntConst(TClassSymbol* cls, TTypeSymbol* integer, const UnicodeString& name, int64_t value) {
    // detach gives up the local reference, so the class takes over the constant.
    cls->AddConst(MakeRef<TClassConstSymbol>(name, Variant(value), integer).detach());
}

TFieldSymbol* AddRecordField(TRecordSymbol* rec, const UnicodeString& name, TTypeSymbol* typ, TzodVisibility vis) {
    auto f = MakeRef<TFieldSymbol>(name, typ, vis);
    // Taken before detach empties the RefPtr; the record then owns the field, and the returned
    // pointer is only borrowed.
    TFieldSymbol* field = f.get();
    rec->AddField(f.detach());
    return field;
}

} // namespace

// ---------------------------------------------------------------------------

int64_t RTTITypeInfoID(TzodExecution* exec, TTypeSymbol* typ) {
    if (!typ) return 0;
    int64_t id = static_cast<int64_t>(reinterpret_cast<intptr_t>(typ));
    // emplace keeps an entry that is already there, so asking for the same type again changes
    // nothing. Without a program execution the number is still returned but not recorded.
    if (TRTTIRunState* state = RunState(exec, true)) state->Types.emplace(id, typ);
    return id;
}

TTypeSymbol* RTTITypeOfID(TzodExecution* exec, int64_t id) {
    if (id == 0) return nullptr;
    TRTTIRunState* state = RunState(exec, false);
    // A run with no state has handed out no identity, so it is treated like an unknown one. The
    // test of state comes first below, which keeps the placeholder iterator from being compared.
    auto it = state ? state->Types.find(id) : decltype(state->Types)::iterator{};
    if (!state || it == state->Types.end()) RaiseScriptError(exec, u"Invalid type information");
    return it->second;
}

std::vector<TSymbol*> CollectRTTISymbols(TzodMainProgram* prog, bool skipImplementation) {
    std::vector<TSymbol*> list;
    if (!prog) return list;
    prog->UnitMains().CollectPublishedSymbols(list, skipImplementation);
    std::vector<TSymbol*> own;
    if (prog->OwnTable) prog->OwnTable->CollectPublishedSymbols(own);
    // Seeded with the units' symbols, so a symbol also found in the main table is not listed
    // twice. The set only filters; the order of the result stays units first, then the main table.
    std::unordered_set<TSymbol*> seen(list.begin(), list.end());
    for (TSymbol* s : own)
        if (seen.insert(s).second) list.push_back(s);
    return list;
}

// The order counts: the identity record comes first because the raw record, the comparison
// function and the operator use it, and the raw record comes before the array made of it.
void DeclareRTTITypes(TSystemSymbolTable* systemTable, TUnitMainSymbols*, TSymbolTable* table) {
    TTypeSymbol* integer = systemTable->TypInteger;

    auto* typeInfo = table->AddNew<TRecordSymbol>(u"TRTTITypeInfo", nullptr);
    // The only field, which keeps the record one cell wide, as TypeOf, Typ and TypeInfoArg need.
    // It is private and the record immutable, so a script gets at the identity through Name and
    // "=".
    AddRecordField(typeInfo, u"ID", integer, cvPrivate);
    typeInfo->SetIsImmutable(true);
    TInternalRecordMethod::Create<TRTTITypeInfoNameMethod>(mkFunction, TMethodAttributes(0), u"Name",
                                                           std::vector<UnicodeString>{}, u"String", typeInfo, cvPublic,
                                                           table);
    typeInfo->SetIsFullyDefined(true);

    // Falls back to TObject when the system table has no custom attribute class. The field A and
    // both descriptor classes use this base, so A can hold a descriptor.
    TClassSymbol* attributeBase = systemTable->TypCustomAttribute ? systemTable->TypCustomAttribute
                                                                  : systemTable->TypTObject;
    auto* raw = table->AddNew<TRecordSymbol>(u"TRTTIRawAttribute", nullptr);
    // T before A: BuildRawAttributes writes its pairs of cells in this order.
    AddRecordField(raw, u"T", typeInfo, cvPublic)->SetExternalName(u"T");
    AddRecordField(raw, u"A", attributeBase, cvPublic)->SetExternalName(u"A");
    raw->SetIsFullyDefined(true);
    table->AddNew<TDynamicArraySymbol>(u"TRTTIRawAttributes", raw, integer);

    auto* prop = table->AddNew<TClassSymbol>(u"RTTIPropertyAttribute", nullptr);
    prop->InheritFrom(attributeBase);
    AddMethod<TAttrNameMethod>(table, prop, mkFunction, u"Name", {}, u"String");
    AddMethod<TAttrTypMethod>(table, prop, mkFunction, u"Typ", {}, u"TRTTITypeInfo");
    AddIntConst(prop, integer, u"capReadable", capReadable);
    AddIntConst(prop, integer, u"capWriteable", capWriteable);
    AddMethod<TPropCapabilitiesMethod>(table, prop, mkFunction, u"Capabilities", {}, u"Integer");
    AddMethod<TPropGetterMethod>(table, prop, mkFunction, u"Getter", {u"handle", u"Variant"}, u"Variant");
    AddMethod<TPropSetterMethod>(table, prop, mkFunction, u"Setter", {u"handle", u"Variant", u"value", u"Variant"},
                                 u"String");

    auto* meth = table->AddNew<TClassSymbol>(u"RTTIMethodAttribute", nullptr);
    meth->InheritFrom(attributeBase);
    AddMethod<TAttrNameMethod>(table, meth, mkFunction, u"Name", {}, u"String");
    AddMethod<TAttrTypMethod>(table, meth, mkFunction, u"Typ", {}, u"TRTTITypeInfo");
    AddIntConst(meth, integer, u"infoOverlap", infoOverlap);
    AddIntConst(meth, integer, u"infoOverride", infoOverride);
    AddIntConst(meth, integer, u"infoStatic", infoStatic);
    AddIntConst(meth, integer, u"infoClass", infoClass);
    AddIntConst(meth, integer, u"infoOverload", infoOverload);
    AddIntConst(meth, integer, u"infoAbstract", infoAbstract);
    AddIntConst(meth, integer, u"infoFinal", infoFinal);
    AddMethod<TMethInfoMethod>(table, meth, mkFunction, u"Info", {}, u"Integer");
    AddMethod<TMethVMTIndexMethod>(table, meth, mkFunction, u"VMTIndex", {}, u"Integer");
    // Call reads the arguments by position: instance is parameter 0 and the open array parameter
    // 1.
    AddMethod<TMethCallMethod>(table, meth, mkFunction, u"Call", {u"instance", u"Variant", u"args", u"array of const"},
                               u"Variant");

    // The operator's function is declared here, before the registered
    // functions, so that the operator can stand beside the types it takes.
    auto* same = TInternalFunction::Create<TSameRTTITypeInfoFunc>(
        table, u"SameRTTITypeInfo", {u"&t1", u"TRTTITypeInfo", u"&t2", u"TRTTITypeInfo"}, u"Boolean", rfStateless);
    auto op = MakeRef<TOperatorSymbol>(ttEQ);
    op->AddParam(typeInfo);
    op->AddParam(typeInfo);
    // Using "=" on two identities runs SameRTTITypeInfo, and RegisterRTTIOperators recognises the
    // operator by this function's name.
    op->ImplementingSym = same->FuncSym;
    op->Typ = systemTable->TypBoolean;
    table->AddSymbol(op.detach());
}

// The operator lives in the library's shared table, with the types and the
// function it refers to (a table kept by the system table's operators could
// outlive them). The compilation's view of that table gets it too, so that
// the scopes above it know there are operators to search.
void RegisterRTTIOperators(TSystemSymbolTable*, TSymbolTable* table, TOperators*) {
    auto* linked = As<TLinkedSymbolTable>(table);
    // A table that is not a linked view is itself the one to search.
    TSymbolTable* shared = linked ? linked->SharedTableObject : table;
    for (int32_t i = 0, n = shared->Count(); i < n; ++i) {
        auto* op = As<TOperatorSymbol>(shared->GetSymbol(i));
        // Both the token and the implementing function's name must match, which passes over other
        // "=" operators in the table.
        if (!op || op->OpToken != ttEQ || !op->ImplementingSym || op->ImplementingSym->Name != u"SameRTTITypeInfo")
            continue;
        // The HasSymbol test keeps a repeated call from entering the operator twice. Share adds a
        // reference for the view to take over, leaving the shared table's own in place.
        if (linked && !linked->HasSymbol(op)) linked->AddSymbol(RefPtr<TOperatorSymbol>::Share(op).detach());
        return;
    }
}

void RegisterRTTIFunctions() {
    RegisterInternalSymbolsProc(&DeclareRTTITypes);
    RegisterInternalOperatorsProc(&RegisterRTTIOperators);
    // The result types are given by name, so these strings must match the names DeclareRTTITypes
    // uses.
    RegisterInternalFunction<TRTTIRawAttributesFunc>(u"RTTIRawAttributes", {}, u"TRTTIRawAttributes");
    RegisterInternalFunction<TTypeOfClassFunc>(u"TypeOf", {u"class", u"TClass"}, u"TRTTITypeInfo");
}

} // namespace zod
