// Classes as objects carrying their methods and dispatch entries, records as
// copy and clone functions, helper methods, interface tables.
#include <algorithm>
#include <functional>

#include "zodJSCodeGen.h"
#include "zodJSRTL.h"
#include "zodRTTIFunctions.h"
#include "zodSysUtils.h"

namespace zod {

namespace {

// Tells whether two fields may be set by one chained assignment in $Init. Their types must be the
// same symbol or both of a reference kind, and their defaults must agree: both missing, or both
// present with equal data. A field with a default and one without do not match, because
// WriteFieldInits writes a single value for the whole chain.
bool SharesInit(TFieldSymbol* a, TFieldSymbol* b) {
    TTypeSymbol* ta = TTypeSymbol::SafeUnAliasedType(a->Typ);
    TTypeSymbol* tb = TTypeSymbol::SafeUnAliasedType(b->Typ);
    // Classes, function types and interfaces count as one kind here, so a field of one class can
    // share its initial value with a field of another class or with a function-typed field.
    auto referenceKind = [](TTypeSymbol* t) {
        return t && (t->Is<TClassSymbol>() || t->Is<TFuncSymbol>() || t->Is<TInterfaceSymbol>());
    };
    bool sameType = a->Typ == b->Typ || (referenceKind(ta) && referenceKind(tb));
    if (!sameType) return false;
    if (a->DefaultValue.empty() && b->DefaultValue.empty()) return true;
    return !a->DefaultValue.empty() && !b->DefaultValue.empty() &&
           SameDataCells(a->DefaultValue, b->DefaultValue, static_cast<int32_t>(a->DefaultValue.size())) &&
           a->DefaultValue.size() == b->DefaultValue.size();
}

// One value may be assigned to several fields only for these types. Records and static arrays are
// left out because "$.A = $.B = [...]" would make both fields refer to the same array, and a write
// through one would show in the other.
bool IsChainable(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    return t && (t->IsBaseType() || t->Is<TClassSymbol>() || t->Is<TInterfaceSymbol>());
}

// Fields copied by reference: values of these types are immutable or shared.
bool CopiesByValue(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    // An unresolved type answers false, so the record writers fall through to their exception,
    // which reports it as "nil".
    if (!t) return false;
    if (t->IsBaseType() || t->Is<TClassSymbol>() || t->Is<TInterfaceSymbol>() || t->Is<TFuncSymbol>() ||
        t->Is<TDynamicArraySymbol>() || t->Is<TEnumerationSymbol>() || t->Is<TClassOfSymbol>())
        return true;
    // An immutable composite can be shared between copies, since no write can make them differ.
    auto* composite = As<TCompositeTypeSymbol>(t);
    return composite && composite->IsImmutable();
}

} // namespace

// Writes one object literal for the class, then the statements that need that object to exist: the
// $NewC call, the prototype dispatch and the interface table. The order matters, because the later
// statements name the class and read its entries.
void TzodJSCodeGen::CompileClassSymbol(TClassSymbol* cls) {
    TzodTextCodeGen::CompileClassSymbol(cls);
    if (!IsSymbolUsed(cls)) return;
    // Recorded only after the usage test. A class dropped as unused therefore stays out of the
    // set, and CompileRTTIRawAttributes can still write it when a published member needs it.
    FWrittenClasses.insert(cls);
    WriteSymbolVerbosity(cls);
    if (cls->IsExternalRooted()) {
        WriteExternalRootedClass(cls);
        return;
    }
    TClassSymbol* parent = cls->ParentClass();
    WriteString(u"var ");
    WriteSymbolName(cls);
    WriteBlockBegin(u" = ");
    WriteString(u"$ClassName:");
    WriteLiteralString(cls->Name);
    WriteStringLn(u",");
    // The parent's name is evaluated while the literal is being built, so the parent's variable
    // has to be assigned earlier in the output. This is the last entry with no comma of its own:
    // each later one starts with a comma, so any of them can be left out without upsetting the
    // syntax.
    WriteString(u"$Parent:");
    if (parent) WriteSymbolName(parent);
    else WriteString(u"null");
    WriteLineEnd();
    // The key is the property that holds the destroyed mark. $K is written only when that is one
    // of the class's own fields; an empty key and "$DM" both mean the ordinary slot, which the
    // constructor function below then sets.
    UnicodeString key = cls->IsStatic() ? UnicodeString() : DestroyedKey(cls);
    bool keyed = !key.empty() && key != u"$DM";
    if (keyed) {
        WriteString(u",$K:");
        WriteLiteralString(key);
        WriteLineEnd();
    }
    Dependencies.Add(u"TObject");
    // A class that is static and sealed gets neither $Init nor entries for constructors and
    // destructors. A static class that is not sealed keeps its $Init, since the $Init of a derived
    // class calls its parent's by name.
    bool staticSealed = cls->IsStatic() && cls->IsSealed();
    if (!cls->IsStatic()) Dependencies.Add(u"$New");
    if (!staticSealed) {
        // The parent's $Init runs first, so inherited fields are set before the class's own.
        // Without a parent the call goes to TObject.$Init.
        WriteBlockBegin(u",$Init:function ($) ");
        if (parent) WriteSymbolName(parent);
        else WriteString(u"TObject");
        WriteString(u".$Init($)");
        WriteStatementEnd();
        WriteFieldInits(cls);
        UnIndent();
        WriteStringLn(u"}");
    }
    if (cls->Members)
        for (int32_t i = 0; i < cls->Members->Count(); ++i)
            if (auto* method = As<TMethodSymbol>(cls->Members->GetSymbol(i))) WriteClassMethod(method);
    // The loop covers the whole method table, inherited slots included, because the class object
    // holds its parent only as the value of $Parent and does not inherit properties from it.
    for (int32_t slot = 0; slot < cls->VMTCount(); ++slot) {
        TMethodSymbol* method = cls->VMTMethod(slot);
        if (!method || !CheckMethodKept(method) || !IsVirtualMethod(method)) continue;
        if (staticSealed && (method->Kind == fkConstructor || method->Kind == fkDestructor)) continue;
        UnicodeString name = SymbolMappedName(method, false);
        // An inherited method is copied down as a plain reference, such as ",M:TBase.M", so that
        // "$.ClassType.M" finds it on the class of the object. The forwarder "M$" is written only
        // with a class that declares or overrides the method.
        if (method->StructSymbol != cls) {
            WriteString(u"," + name + u":" + SymbolMappedName(method->StructSymbol, false) + u"." + name);
            WriteLineEnd();
            continue;
        }
        // The forwarder names its parameters: a call with a fixed count V8
        // inlines, where ".apply(..., arguments)" builds a list at every call.
        // The callee sees the same "this" ($.ClassType) and arguments.
        UnicodeString params = u"$";
        // For two parameters this gives "$,$0,$1", and the entry becomes
        // "M$:function($,$0,$1){return $.ClassType.M($,$0,$1)}".
        for (int32_t p = 0; p < method->ParamCount(); ++p) params += u",$" + IntToStr(p);
        // For a class method "$" is the class object itself, so the method is looked up on "$" and
        // not on "$.ClassType". Constructors are excluded and take the other form.
        bool ofClass = method->IsClassMethod() && method->Kind != fkConstructor;
        WriteString(u"," + name + u"$:function(" + params + u"){return $.");
        if (ofClass) WriteString(name + (method->ParamCount() > 0 ? u".call($.ClassType," + params : u"($"));
        else WriteString(u"ClassType." + name + u"(" + params);
        WriteStringLn(u")}");
    }
    UnIndent();
    WriteChar(u'}');
    WriteStatementEnd();
    if (!cls->IsStatic()) {
        // A constructor function of the class's own: the call of $Init in it
        // sees one class only, so engines inline it and keep one shape.
        Dependencies.Add(u"$NewC");
        WriteString(u"$NewC(");
        WriteSymbolName(cls);
        // A keyed class gets no $DM property, because the field named by the key carries the mark.
        // Otherwise the slot is set to false before $Init adds the fields.
        WriteString(keyed ? u",function () { " : u",function () { this[$DM]=false; ");
        WriteSymbolName(cls);
        WriteString(u".$Init(this) })");
        WriteStatementEnd();
        FConstructorFunctions.insert(cls);
        if (HasInstanceDispatch(cls)) WriteInstanceDispatch(cls);
    }
    WriteInterfaces(cls);
}

// The set is asked for the root declaration of the method, so a method and its overrides get the
// same answer. A call compiled against a base class therefore finds the prototype entry on objects
// of derived classes as well. Class methods, constructors and destructors do not qualify.
bool TzodJSCodeGen::DispatchesOnInstance(const TMethodSymbol* method) {
    return method && !method->IsClassMethod() &&
           (method->Kind == fkFunction || method->Kind == fkProcedure || method->Kind == fkMethod) &&
           ProgramFacts().InstanceDispatched.count(method->RootParentMeth());
}

// Walks up to the class directly below TObject. One static, external or JavaScript-rooted class on
// the way rules out the whole line of descent, and so does a chain that ends without reaching
// TObject.
bool TzodJSCodeGen::HasInstanceDispatch(TClassSymbol* cls) {
    TzodProgram* context = Context();
    TClassSymbol* root = context && context->Root ? context->Root->TypTObject : nullptr;
    if (!cls || !root || cls == root) return false;
    TClassSymbol* top = cls;
    for (;; top = top->ParentClass()) {
        if (top->IsStatic() || top->IsExternal() || top->IsExternalRooted()) return false;
        if (!top->ParentClass() || top->ParentClass() == root) break;
    }
    // The run-time library's own classes get their constructor functions
    // from $NewF, which knows no methods.
    return top->ParentClass() == root && !FindJSRTLDependency(top->Name);
}

// Each virtual method also on the instances' prototype: a call "o.M$v(...)"
// is a property lookup that engines resolve per shape and inline, where the
// dispatch entry's "$.ClassType.M(...)" is one call site for every class.
// The callee gets the same Self and arguments as through the entry.
void TzodJSCodeGen::WriteInstanceDispatch(TClassSymbol* cls) {
    // Inherited slots are written again for each class, with that class's own name in the body.
    // That works because the class literal, written before, already holds a reference to each
    // inherited method.
    for (int32_t slot = 0; slot < cls->VMTCount(); ++slot) {
        TMethodSymbol* method = cls->VMTMethod(slot);
        if (!method || !CheckMethodKept(method) || !IsVirtualMethod(method) || !DispatchesOnInstance(method))
            continue;
        UnicodeString name = SymbolMappedName(method, false);
        UnicodeString params;
        // The object arrives as "this", so the list has no leading "$". Two parameters give
        // "$VM(TFoo,\"M$v\",function($0,$1){return TFoo.M(this,$0,$1)})".
        for (int32_t p = 0; p < method->ParamCount(); ++p) params += (p ? u",$" : u"$") + IntToStr(p);
        Dependencies.Add(u"$VM");
        WriteString(u"$VM(");
        WriteSymbolName(cls);
        WriteString(u",\"" + name + u"$v\",function(" + params + u"){");
        // No body to call (an abstract method): the same error as the entry's.
        if (method->IsAbstract() || !ProcedureOf(method)) WriteString(u"var $=this;return $.ClassType.");
        else {
            WriteString(u"return ");
            WriteSymbolName(cls);
            WriteChar(u'.');
        }
        WriteString(name + (method->IsAbstract() || !ProcedureOf(method) ? u"($" : u"(this") +
                    (params.empty() ? UnicodeString() : u"," + params) + u")})");
        WriteStatementEnd();
    }
}

// Finds the property that carries the destroyed mark for objects of this class: a suitable field
// of the topmost class below TObject, or "$DM" if there is none. The result is empty for TObject
// itself and when no root is known. As the choice is made on the topmost class, a base class and
// its descendants share one key, and a check compiled for the base type also fits derived objects.
UnicodeString TzodJSCodeGen::DestroyedKey(TClassSymbol* cls) {
    TzodProgram* context = Context();
    TClassSymbol* root = context && context->Root ? context->Root->TypTObject : nullptr;
    if (!cls || !root || cls == root) return {};
    // The first answer is kept per class, so the $K entry and the checks named by KeyedCheck
    // agree.
    if (auto it = FDestroyedKeys.find(cls); it != FDestroyedKeys.end()) return it->second;
    TClassSymbol* top = cls;
    while (top->ParentClass() && top->ParentClass() != root) top = top->ParentClass();
    UnicodeString key = u"$DM";
    // The run-time library's own classes (Exception and its kind) keep the
    // slot: the library reads their fields.
    bool own = top->ParentClass() == root && !top->IsExternalRooted() && !top->IsStatic() &&
               !FindJSRTLDependency(top->Name);
    // The first field that qualifies wins. With FCount: Integer followed by FNext: TNode, FCount
    // fails the class test and the key is the mapped name of FNext. If the class is not one of the
    // program's own, the loop does not run and "$DM" stays.
    for (int32_t i = 0; own && top->Members && i < top->Members->Count(); ++i) {
        auto* f = As<TFieldSymbol>(top->Members->GetSymbol(i));
        // A field that every instance gets from $Init, and whose values are
        // objects or nil, so that the mark changes neither shape nor kind.
        if (!f || !(f->Visibility == cvPublished || IsSymbolUsed(f)) || ProgramFacts().FieldsByReference.count(f))
            continue;
        auto* typ = As<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(f->Typ));
        // A field with a default value is passed over, as is one whose class is rooted in
        // JavaScript.
        if (!typ || typ->IsExternalRooted() || !f->DefaultValue.empty()) continue;
        key = SymbolMappedName(f, false);
        break;
    }
    FDestroyedKeys[cls] = key;
    return key;
}

// Builds the name of the check function that suits the static type of the object. With base
// "Check" and key "FNext" it is "Check_FNext", and with the ordinary slot "Check_$DM". An
// expression that is not of a class type, or has no key, keeps the plain base name.
UnicodeString TzodJSCodeGen::KeyedCheck(TTypedExpr* object, std::u16string_view base) {
    auto* cls = object ? As<TClassSymbol>(TTypeSymbol::SafeUnAliasedType(object->Typ())) : nullptr;
    UnicodeString key = cls && !cls->IsExternalRooted() ? DestroyedKey(cls) : UnicodeString();
    UnicodeString name = key.empty() ? UnicodeString(base) : UnicodeString(base) + u"_" + key;
    // A keyed name is registered without asking the library, while a plain one is registered only
    // if the library knows it.
    if (!key.empty() || FindJSRTLDependency(name)) Dependencies.AddName(name.view());
    return name;
}

namespace {

// Separates the fields that WriteExternalRootedClass creates in the constructor function from
// those it puts into the object given to $Extend.
bool IsArrayOrRecord(TTypeSymbol* t) {
    t = TTypeSymbol::SafeUnAliasedType(t);
    return t && (t->Is<TArraySymbol>() || t->Is<TRecordSymbol>());
}

// Self is "this" while the members of a class derived from a JavaScript
// class are written: JavaScript calls them as methods of the object.
class TSelfAsThis {
public:
    // The old name is saved before it is replaced, and the destructor puts it back even when
    // writing a body throws. Copying is disabled so that the name is restored only once.
    explicit TSelfAsThis(TzodJSCodeGen* js) : FJS(js), FSaved(js->SelfSymbolName) { js->SelfSymbolName = u"this"; }
    ~TSelfAsThis() { FJS->SelfSymbolName = FSaved; }
    TSelfAsThis(const TSelfAsThis&) = delete;
    TSelfAsThis& operator=(const TSelfAsThis&) = delete;

private:
    TzodJSCodeGen* FJS;
    UnicodeString FSaved;
};

} // namespace

// Writes a JavaScript constructor function, then a $Extend call that takes the parent, that
// function and an object with the remaining fields and the methods. Members go by their external
// names here, because JavaScript code reaches them directly.
void TzodJSCodeGen::WriteExternalRootedClass(TClassSymbol* cls) {
    Dependencies.Add(u"$Extend");
    TClassSymbol* parent = cls->ParentClass();
    UnicodeString parentName = parent ? parent->GetExternalName() : UnicodeString(u"Object");
    UnicodeString name = cls->GetExternalName();
    auto writeFieldValue = [&](TFieldSymbol* f) {
        if (!f->DefaultValue.empty()) WriteConstantValue(f->Typ, f->DefaultValue, 0);
        else WriteDefaultValue(f->Typ, false);
    };
    TMethodSymbol* ctor = cls->FindDefaultConstructor(cvPrivate);
    // An inherited constructor is dropped: its body belongs to the parent's function, which is
    // called from this one.
    if (ctor && ctor->StructSymbol != cls) ctor = nullptr;
    WriteString(u"function " + name + u"(");
    if (ctor) {
        // The scope covers the parameter list only. It is opened again for the body, after the
        // field values and the parent call have been written.
        TzodScopeGuard scope(this, ctor);
        WriteParams(ctor);
    }
    WriteBlockBegin(u") ");
    if (cls->Members)
        for (int32_t i = 0; i < cls->Members->Count(); ++i)
            if (auto* f = As<TFieldSymbol>(cls->Members->GetSymbol(i)); f && IsArrayOrRecord(f->Typ)) {
                WriteString(u"this." + f->ExternalName() + u" = ");
                writeFieldValue(f);
                WriteStatementEnd();
            }
    // The parent's function runs after these fields are set and before the constructor's own body,
    // so the body can rely on both. It gets no arguments. For the plain Object there is nothing to
    // call.
    if (parentName != u"Object") {
        WriteString(parentName + u".call(this)");
        WriteStatementEnd();
    }
    if (ctor && ProcedureOf(ctor)) {
        TSelfAsThis self(this);
        TzodScopeGuard scope(this, ctor);
        TzodContextGuard context(this, ProcedureOf(ctor));
        WriteFunctionBody(ctor);
    }
    WriteBlockEndLn();
    WriteStringLn(u"$Extend(" + parentName + u"," + name + u",");
    Indent();
    WriteBlockBegin(u"");
    bool any = false;
    for (int32_t i = 0; cls->Members && i < cls->Members->Count(); ++i) {
        TSymbol* member = cls->Members->GetSymbol(i);
        if (auto* f = As<TFieldSymbol>(member)) {
            if (IsArrayOrRecord(f->Typ)) continue;
            if (any) WriteStringLn(u",");
            any = true;
            WriteLiteralString(f->ExternalName());
            WriteString(u" : ");
            writeFieldValue(f);
        } else if (auto* m = As<TMethodSymbol>(member); m && m->Kind != fkConstructor && ProcedureOf(m)) {
            if (any) WriteStringLn(u",");
            any = true;
            WriteSymbolVerbosity(m);
            // The three guards last for this one member, so Self has its former name again before
            // the next member is written.
            TSelfAsThis self(this);
            TzodScopeGuard scope(this, m);
            TzodContextGuard context(this, ProcedureOf(m));
            WriteLiteralString(m->ExternalName());
            WriteString(u" : function(");
            WriteParams(m);
            WriteBlockBegin(u") ");
            WriteFunctionBody(m);
            WriteBlockEnd();
        }
    }
    if (any) WriteLineEnd();
    WriteBlockEnd();
    WriteChar(u')');
    UnIndent();
    WriteStatementEnd();
    WriteLineEnd();
}

// Writes the initial values of the class's own fields, with one statement for each group that can
// share a value. For A: Integer, S: String, B: Integer without defaults, A and B are set by "$.A =
// $.B = " and one value, and S follows in a statement of its own.
void TzodJSCodeGen::WriteFieldInits(TClassSymbol* cls) {
    std::vector<TFieldSymbol*> fields;
    if (cls->Members)
        for (int32_t i = 0; i < cls->Members->Count(); ++i)
            if (auto* f = As<TFieldSymbol>(cls->Members->GetSymbol(i)))
                if (f->Visibility == cvPublished || IsSymbolUsed(f)) fields.push_back(f);
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldSymbol* f = fields[i];
        if (!f) continue;
        bool chain = IsChainable(f->Typ);
        // The search starts at the field itself, which matches itself, so the first pass writes
        // its own target and later passes add the others.
        for (size_t j = i; j < fields.size(); ++j) {
            TFieldSymbol* g = fields[j];
            if (!g || !SharesInit(f, g)) continue;
            WriteString(u"$.");
            WriteSymbolName(g);
            WriteString(u" = ");
            // Clearing the entry marks the field as written; the outer loop skips it when it gets
            // there.
            fields[j] = nullptr;
            // A type that cannot be chained stops after its own target, so the next field of that
            // type gets a value of its own.
            if (!chain) break;
        }
        if (!f->DefaultValue.empty()) WriteConstantValue(f->Typ, f->DefaultValue, 0);
        else WriteDefaultValue(f->Typ, false);
        WriteStatementEnd();
    }
}

// Writes the method as an entry of the class literal, starting with its comma. A method without a
// body writes nothing.
void TzodJSCodeGen::WriteClassMethod(TMethodSymbol* method) {
    TzodProcedure* proc = ProcedureOf(method);
    if (!proc || !CheckMethodKept(method)) return;
    bool ordinary = method->Kind == fkFunction || method->Kind == fkProcedure || method->Kind == fkMethod;
    // An ordinary method that the program does not use is dropped, unless it can be reached
    // without a direct call: through the method table, an interface table or RTTI. Constructors
    // and destructors are not dropped by this test.
    if (!IsVirtualMethod(method) && !method->IsInterfaced() && ordinary &&
        !(method->Visibility == cvPublished && !HasOption(cgoNoRTTI)) && !IsSymbolUsed(method))
        return;
    WriteSymbolVerbosity(method);
    WriteChar(u',');
    WriteSymbolName(method);
    TzodScopeGuard scope(this, method);
    TzodContextGuard context(this, proc);
    WriteString(u":function(");
    WriteParams(method);
    WriteBlockBegin(u") ");
    WriteFunctionBody(method);
    // The object is returned so that the value of the constructor call is the new instance.
    if (method->Kind == fkConstructor) {
        WriteString(u"return ");
        WriteStringLn(SelfSymbolName);
    }
    WriteBlockEndLn();
}

void TzodJSCodeGen::WriteInterfaces(TClassSymbol* cls) {
    bool any = false;
    // An ancestor's interfaces are enough to need a table, because $Intf is written in full for
    // each class and not looked up through $Parent.
    for (TClassSymbol* c = cls; c && !any; c = c->ParentClass()) any = c->Interfaces && c->Interfaces->Count() > 0;
    if (!any) return;
    WriteSymbolName(cls);
    WriteBlockBegin(u".$Intf=");
    std::vector<const TInterfaceSymbol*> written;
    bool first = true;
    // Goes from the class towards its ancestors, and the first entry found for an interface stays.
    // A class that lists an interface again thus replaces its ancestor's entry.
    for (TClassSymbol* c = cls; c; c = c->ParentClass()) {
        if (!c->Interfaces) continue;
        std::vector<const TResolvedInterface*> entries;
        c->Interfaces->Enumerate([&](const TResolvedInterface& r) { entries.push_back(&r); });
        // Sorted by name, so the output does not depend on the order in which the table enumerates
        // its entries.
        std::sort(entries.begin(), entries.end(), [](const TResolvedInterface* a, const TResolvedInterface* b) {
            return a->InterfaceSym->Name < b->InterfaceSym->Name;
        });
        for (const TResolvedInterface* r : entries) {
            if (std::find(written.begin(), written.end(), r->InterfaceSym) != written.end()) continue;
            written.push_back(r->InterfaceSym);
            if (!first) WriteChar(u',');
            first = false;
            WriteSymbolName(r->InterfaceSym);
            WriteString(u":[");
            // Methods keep their positions from the method table. An interface with M implemented
            // here and N in the parent gives "IBar:[TFoo.M,TBase.N]".
            for (size_t i = 0; i < r->MethodTable.size(); ++i) {
                if (i > 0) WriteChar(u',');
                // The class that declares the method holds it: a class that
                // lists the interface again, or overrides one of its methods,
                // inherits the others, and only virtual ones are copied down.
                TMethodSymbol* m = r->MethodTable[i];
                auto* owner = m ? As<TClassSymbol>(m->StructSymbol) : nullptr;
                WriteSymbolName(owner ? owner : c);
                WriteChar(u'.');
                if (m) WriteSymbolName(m);
            }
            WriteStringLn(u"]");
        }
    }
    WriteBlockEndLn();
}

// Writes two functions for the record: Copy$ assigns the fields of s to an existing d, and Clone$
// builds a new object. Both cover only the used fields and sort field types in the same way, so a
// new kind of type has to be added to both. Pub$ and the methods follow.
void TzodJSCodeGen::CompileRecordSymbol(TRecordSymbol* record) {
    if (!IsSymbolUsed(record)) return;
    WriteSymbolVerbosity(record);
    std::vector<TFieldSymbol*> fields;
    if (record->Members)
        for (int32_t i = 0; i < record->Members->Count(); ++i)
            if (auto* f = As<TFieldSymbol>(record->Members->GetSymbol(i)))
                if (IsSymbolUsed(f)) fields.push_back(f);

    // An array of records needs a clone of each element, since a plain slice would leave both
    // arrays with the same record objects. Array.map passes an index and the array as well, which
    // Clone$ ignores because it declares one parameter.
    auto staticArrayCopy = [&](TStaticArraySymbol* sa) {
        TTypeSymbol* element = TTypeSymbol::SafeUnAliasedType(sa->Typ);
        if (element && element->Is<TRecordSymbol>()) return u".map(Clone$" + SymbolMappedName(element, false) + u")";
        return UnicodeString(u".slice(0)");
    };

    WriteString(u"function Copy$");
    WriteSymbolName(record);
    WriteBlockBegin(u"(s,d) ");
    for (TFieldSymbol* f : fields) {
        UnicodeString name = SymbolMappedName(f, false);
        TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(f->Typ);
        // This test has to come before the record test, so that an immutable record is assigned as
        // a reference and not copied field by field.
        if (CopiesByValue(t)) {
            WriteString(u"d." + name + u"=s." + name);
        } else if (t && t->Is<TRecordSymbol>()) {
            // The nested record is copied into the one that d already holds, so references to d's
            // inner record stay valid. It also means that d must have that inner record
            // beforehand.
            WriteString(u"Copy$" + SymbolMappedName(t, false) + u"(s." + name + u",d." + name + u")");
        } else if (auto* sa = As<TStaticArraySymbol>(t)) {
            WriteString(u"d." + name + u"=s." + name + staticArrayCopy(sa));
        } else if (t && t->Is<TSetOfSymbol>()) {
            WriteString(u"d." + name + u"=s." + name + u".slice(0)");
        } else {
            // A type with no known way to copy it stops the compilation here, before a function
            // that silently shares or loses the field can be completed.
            throw ECodeGenUnsupportedSymbol(
                Format(u"Copy record field type %s", {UnicodeString(t ? t->ClassName() : "nil")}));
        }
        WriteStringLn(u";");
    }
    WriteString(u"return d");
    WriteStatementEnd();
    WriteBlockEndLn();

    WriteString(u"function Clone$");
    WriteSymbolName(record);
    WriteBlockBegin(u"($) ");
    // The function body and the object literal are two nested blocks, so two block ends close them
    // below.
    WriteBlockBegin(u"return ");
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldSymbol* f = fields[i];
        if (i > 0) WriteStringLn(u",");
        UnicodeString name = SymbolMappedName(f, false);
        TTypeSymbol* t = TTypeSymbol::SafeUnAliasedType(f->Typ);
        WriteString(name + u":");
        if (CopiesByValue(t)) {
            WriteString(u"$." + name);
        } else if (t && t->Is<TRecordSymbol>()) {
            WriteString(u"Clone$" + SymbolMappedName(t, false) + u"($." + name + u")");
        } else if (auto* sa = As<TStaticArraySymbol>(t)) {
            WriteString(u"$." + name + staticArrayCopy(sa));
        } else if (t && t->Is<TSetOfSymbol>()) {
            WriteString(u"$." + name + u".slice(0)");
        } else {
            throw ECodeGenUnsupportedSymbol(
                Format(u"Clone record field type %s", {UnicodeString(t ? t->ClassName() : "nil")}));
        }
    }
    WriteLineEnd();
    WriteBlockEndLn();
    WriteBlockEndLn();

    if (HasPublishedMembers(record)) WritePublishedRecord(record);

    if (record->Members)
        for (int32_t i = 0; i < record->Members->Count(); ++i)
            if (auto* method = As<TMethodSymbol>(record->Members->GetSymbol(i))) WriteRecordMethod(method);
}

// Properties count even if they are indexed or cannot be read, although WritePublishedRecord
// leaves those out. A record with only such properties gets a Pub$ that returns an empty object.
bool TzodJSCodeGen::HasPublishedMembers(TRecordSymbol* record) {
    for (int32_t i = 0; record->Members && i < record->Members->Count(); ++i) {
        TSymbol* member = record->Members->GetSymbol(i);
        if (auto* f = As<TFieldSymbol>(member); f && f->Visibility == cvPublished) return true;
        if (auto* p = As<TPropertySymbol>(member); p && p->Visibility == cvPublished) return true;
    }
    return false;
}

// The published members of a record as a plain object: what a JavaScript
// value receives when a record is written into it.
void TzodJSCodeGen::WritePublishedRecord(TRecordSymbol* record) {
    WriteString(u"function Pub$");
    WriteSymbolName(record);
    WriteBlockBegin(u"($) ");
    WriteBlockBegin(u"return ");
    bool first = true;
    for (int32_t i = 0; record->Members && i < record->Members->Count(); ++i) {
        TSymbol* member = record->Members->GetSymbol(i);
        UnicodeString name;
        TSymbol* accessor = nullptr;
        if (auto* f = As<TFieldSymbol>(member); f && f->Visibility == cvPublished) {
            name = f->ExternalName();
            accessor = f;
        } else if (auto* p = As<TPropertySymbol>(member);
                   p && p->Visibility == cvPublished && !p->HasArrayIndices() && p->ReadSym) {
            name = p->Name;
            accessor = p->ReadSym;
        }
        if (!accessor) continue;
        if (!first) WriteStringLn(u",");
        first = false;
        WriteLiteralString(name);
        WriteString(u" : ");
        auto* nested = As<TRecordSymbol>(TTypeSymbol::SafeUnAliasedType(accessor->Typ));
        if (nested) {
            // The same test decides whether CompileRecordSymbol writes a Pub$ for the nested
            // record. Without one, Clone$ still yields an object separate from the source.
            WriteString(HasPublishedMembers(nested) ? u"Pub$" : u"Clone$");
            WriteSymbolName(nested);
            WriteChar(u'(');
        }
        if (auto* f = As<TFieldSymbol>(accessor)) {
            WriteString(u"$.");
            WriteSymbolName(f);
        } else if (auto* m = As<TMethodSymbol>(accessor)) {
            // A class method takes no record, so it is called with no arguments. An instance
            // method is the standalone function "TRec$Get", with the record as its argument, which
            // matches the names given by WriteStructMethod.
            if (m->IsClassMethod()) {
                WriteSymbolName(m);
                WriteString(u"()");
            } else {
                WriteSymbolName(record);
                WriteChar(u'$');
                WriteSymbolName(m);
                WriteString(u"($)");
            }
        } else if (auto* c = As<TClassConstSymbol>(accessor)) {
            WriteConstantValue(c->Typ, c->Data, 0);
        } else if (accessor->Is<TClassVarSymbol>()) {
            WriteSymbolName(accessor);
        } else {
            ZOD_ASSERT(false && "a published record property reads a field, method, class variable or constant");
        }
        if (nested) WriteChar(u')');
    }
    WriteLineEnd();
    WriteBlockEndLn();
    WriteBlockEndLn();
}

namespace {

// Writes a method of a record or helper as a standalone function, because these types have no
// class object to hold it. Instance methods are named "Owner$Method" and class methods by their
// own name alone. Methods that are unused or have no body are left out.
void WriteStructMethod(TzodJSCodeGen* js, TCompositeTypeSymbol* owner, TMethodSymbol* method) {
    TzodProcedure* proc = ProcedureOf(method);
    if (!proc || !js->IsSymbolUsed(method)) return;
    js->WriteSymbolVerbosity(method);
    js->WriteString(u"function ");
    if (!method->IsClassMethod()) {
        js->WriteSymbolName(owner);
        js->WriteChar(u'$');
    }
    js->WriteSymbolName(method);
    TzodScopeGuard scope(js, method);
    TzodContextGuard context(js, proc);
    js->WriteChar(u'(');
    js->WriteParams(method);
    js->WriteBlockBegin(u") ");
    js->WriteFunctionBody(method);
    // As with classes, the constructor hands back its object as the result of the call.
    if (method->Kind == fkConstructor) {
        js->WriteString(u"return ");
        js->WriteStringLn(js->SelfSymbolName);
    }
    js->WriteBlockEndLn();
}

} // namespace

void TzodJSCodeGen::WriteRecordMethod(TMethodSymbol* method) {
    WriteStructMethod(this, method->StructSymbol, method);
}

void TzodJSCodeGen::WriteHelperMethod(TMethodSymbol* method) {
    WriteStructMethod(this, method->StructSymbol, method);
}

void TzodJSCodeGen::CompileHelperMethods(THelperSymbol* helper) {
    if (!helper->Members) return;
    for (int32_t i = 0; i < helper->Members->Count(); ++i)
        if (auto* method = As<TMethodSymbol>(helper->Members->GetSymbol(i))) WriteHelperMethod(method);
}

// ---------------------------------------------------------------------------
// RTTI

namespace {

// The information bits of a method as RTTIMethodAttribute.Info answers them.
int64_t MethodInfoBits(const TMethodSymbol* m) {
    // Each property has its own power of two, so the sum can be taken apart again. A static,
    // overloaded class method gives 4 + 8 + 16 = 28.
    int64_t bits = 0;
    if (m->IsOverlap()) bits += 1;
    if (m->IsOverride()) bits += 2;
    if (m->IsStatic()) bits += 4;
    if (m->IsClassMethod()) bits += 8;
    if (m->IsOverloaded()) bits += 16;
    if (m->IsAbstract()) bits += 32;
    if (m->IsFinal()) bits += 64;
    return bits;
}

// Symbols of other kinds have no owner here, and the null result keeps them out of the published
// list.
TCompositeTypeSymbol* OwnerOfPublished(TSymbol* sym) {
    if (auto* p = As<TPropertySymbol>(sym)) return p->OwnerSymbol;
    if (auto* f = As<TFieldSymbol>(sym)) return f->StructSymbol;
    if (auto* m = As<TMethodSymbol>(sym)) return m->StructSymbol;
    return nullptr;
}

} // namespace

// Writes $RTTI, an array with one entry for each type attribute and each published member. Classes
// and records that the table relies on are written first, because its entries name them directly
// while the array is being built.
void TzodJSCodeGen::CompileRTTIRawAttributes(TzodSymbolAttributes* attributes) {
    FRTTIWritten = true;
    // The variable is still declared, as an empty array, so that code reading $RTTI finds an array
    // with no entries.
    if (HasOption(cgoNoRTTI)) {
        WriteStringLn(u"var $RTTI = [];");
        return;
    }
    TzodMainProgram* main = MainProgram();
    std::vector<TSymbol*> published;
    for (TSymbol* sym : CollectRTTISymbols(main, HasOption(cgoNoImplementationRTTI)))
        if (OwnerOfPublished(sym) && (sym->Is<TPropertySymbol>() || sym->Is<TFieldSymbol>() || sym->Is<TMethodSymbol>()))
            published.push_back(sym);
    // A class may be named by the table and nowhere else, and CompileClassSymbol would skip it as
    // unused. Elimination is therefore suspended while these types are written, and resumed on
    // both the normal and the exception path so that later output is not affected.
    SuspendUnusedElimination();
    try {
        TSymbolTable* root = main ? main->Table() : nullptr;
        auto systemClass = [&](const char16_t* name) {
            return root ? As<TClassSymbol>(root->FindSymbol(name, cvMagic)) : nullptr;
        };
        auto systemRecord = [&](const char16_t* name) {
            return root ? As<TRecordSymbol>(root->FindSymbol(name, cvMagic)) : nullptr;
        };
        if (!published.empty())
            if (TClassSymbol* attribute = systemClass(u"TCustomAttribute"); attribute && !IsClassCompiled(attribute))
                CompileClass(attribute);
        // A class that only the table names is written now, with all it
        // publishes.
        std::function<void(TClassSymbol*)> writeClass = [&](TClassSymbol* cls) {
            // Stops at classes already written, at external ones and at a class without a parent,
            // which ends the recursion. A null argument, as for a member of a record, is ignored
            // too.
            if (!cls || cls->IsExternal() || FWrittenClasses.count(cls) || !cls->ParentClass()) return;
            // The parent goes first because the child's literal refers to it by name as soon as it
            // runs.
            writeClass(cls->ParentClass());
            CompileClass(cls);
        };
        for (TSymbol* sym : published) writeClass(As<TClassSymbol>(OwnerOfPublished(sym)));
        if (TRecordSymbol* r = systemRecord(u"TRTTITypeInfo")) CompileRecordSymbol(r);
        if (TRecordSymbol* r = systemRecord(u"TRTTIRawAttribute")) CompileRecordSymbol(r);
    } catch (...) {
        ResumeUnusedElimination();
        throw;
    }
    ResumeUnusedElimination();

    WriteString(u"var $RTTI = [");
    bool first = true;
    // Opens an entry and leaves two braces open, one of the entry and one of its T object. The
    // caller closes T with "}, A: " and the entry at its end.
    auto begin = [&](TSymbol* owner) {
        WriteString(first ? u"\r\n\t{ T: {ID:" : u"\t,{ T: {ID:");
        first = false;
        WriteTypeRef(owner);
    };
    for (int32_t i = 0; attributes && i < attributes->Count(); ++i) {
        TzodSymbolAttribute* a = attributes->Items(i);
        // Only attributes on types that also have a constructor expression get an entry.
        if (!a->Symbol || !a->Symbol->IsType() || !a->AttributeConstructor) continue;
        begin(a->Symbol);
        // The constructor expression sits inside a function, so the attribute object is created
        // when A is called and not while the table loads.
        WriteString(u"}, A: function () { return ");
        CompileNoWrap(a->AttributeConstructor.get());
        WriteStringLn(u" } }");
    }
    if (!published.empty()) {
        Dependencies.Add(u"RTTIPropertyAttribute");
        Dependencies.Add(u"RTTIMethodAttribute");
    }
    auto fieldAccess = [&](const char16_t* head, TSymbol* field, const char16_t* tail) {
        WriteString(head);
        WriteSymbolName(field);
        WriteString(tail);
    };
    for (TSymbol* sym : published) {
        TCompositeTypeSymbol* owner = OwnerOfPublished(sym);
        begin(owner);
        // The class whose objects the member's Getter, Setter or Call takes.
        auto writeOwner = [&] {
            // Only owners that are exactly classes get an O entry; members of records are written
            // without it.
            if (!owner->IsExactly<TClassSymbol>()) return;
            WriteString(u", O: ");
            WriteSymbolName(owner);
        };
        if (auto* p = As<TPropertySymbol>(sym)) {
            WriteString(u"}, A: { ClassType: RTTIPropertyAttribute, N: " + JSONString(p->Name) + u", T: {ID:");
            WriteTypeRef(p->Typ);
            // C adds 1 for a readable and 2 for a writable property: a read-only property gives 1,
            // one with both gives 3. A published field can be read and written, hence the fixed 3
            // further down.
            WriteString(u"}, C: " + IntToStr(int64_t((p->ReadSym ? 1 : 0) + (p->WriteSym ? 2 : 0))));
            writeOwner();
            if (p->ReadSym) {
                WriteString(u", G: ");
                // A field has no function to name, so a small one is written around the access,
                // with the object as its first parameter. A getter method is referenced directly
                // on its owner.
                if (p->ReadSym->Is<TFieldSymbol>()) fieldAccess(u"function (s) { return s.", p->ReadSym, u" }");
                else {
                    WriteSymbolName(owner);
                    WriteChar(u'.');
                    WriteSymbolName(p->ReadSym);
                }
            }
            if (p->WriteSym) {
                WriteString(u", S: ");
                if (p->WriteSym->Is<TFieldSymbol>()) {
                    fieldAccess(u"function (s,v) { s.", p->WriteSym, u"=v }");
                } else {
                    WriteSymbolName(owner);
                    WriteChar(u'.');
                    WriteSymbolName(p->WriteSym);
                }
            }
        } else if (auto* f = As<TFieldSymbol>(sym)) {
            WriteString(u"}, A: { ClassType: RTTIPropertyAttribute, N: " + JSONString(f->Name) + u", T: {ID:");
            WriteTypeRef(f->Typ);
            WriteString(u"}, C: 3");
            writeOwner();
            fieldAccess(u", G: function (s) { return s.", f, u" }");
            fieldAccess(u", S: function (s,v) { s.", f, u"=v }");
        } else if (auto* m = As<TMethodSymbol>(sym)) {
            WriteString(u"}, A: { ClassType: RTTIMethodAttribute, N: " + JSONString(m->Name));
            // A method without a result type has no T entry.
            if (m->Typ) {
                WriteString(u", T: {ID:");
                WriteTypeRef(m->Typ);
                WriteChar(u'}');
            }
            WriteString(u", I: " + IntToStr(MethodInfoBits(m)));
            writeOwner();
            if (m->IsVirtual() || m->IsOverride()) WriteString(u", V: " + IntToStr(int64_t(m->VMTIndex)));
            WriteString(u", F: ");
            WriteSymbolName(owner);
            WriteChar(u'.');
            WriteSymbolName(m);
            // The trailing "$" selects the dispatch entry that CompileClassSymbol writes for a
            // virtual method. A call through F then runs the override of the object's actual
            // class.
            if (IsVirtualMethod(m) && m->StructSymbol == owner) WriteChar(u'$');
        }
        WriteStringLn(u" } }");
    }
    WriteStringLn(u"];");
}

} // namespace zod
