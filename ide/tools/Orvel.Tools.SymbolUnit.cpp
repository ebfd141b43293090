/*
 * Declares the script unit zodSymbols, through which a script reads the compiler's own symbols.
 * The constructor stores the symbol with its overloads and calls Declare, which builds the
 * enumerations, classes and functions with the helper templates. At run time a script starts from
 * Symbol or Overloads and gets a script object wrapping a host symbol; its members call the host
 * symbol and pass the value to Answer. Answer wraps symbol results again, so a script can walk
 * from symbol to symbol. The handlers of some unit functions use the unit itself, which must
 * outlive the scripts that call them.
 */
#include "Orvel.Tools.SymbolUnit.h"

#include <type_traits>
#include <utility>

#include "zodClassesLibModule.h"
#include "zodInfo.h"
#include "zodUnitSymbols.h"

namespace orvel {

using namespace zod;

namespace {

// The host class behind each script class, for HasClass.
const std::pair<const char16_t*, TClass> cHostClasses[] = {
    {u"TSymbol", TSymbol::StaticClass()},
    {u"TResourceStringSymbol", TResourceStringSymbol::StaticClass()},
    {u"TValueSymbol", TValueSymbol::StaticClass()},
    {u"TConstSymbol", TConstSymbol::StaticClass()},
    {u"TDataSymbol", TDataSymbol::StaticClass()},
    {u"TParamSymbol", TParamSymbol::StaticClass()},
    {u"TParamSymbolWithDefaultValue", TParamSymbolWithDefaultValue::StaticClass()},
    {u"TTypeSymbol", TTypeSymbol::StaticClass()},
    {u"TSymbolTable", TSymbolTable::StaticClass()},
    {u"TUnSortedSymbolTable", TUnSortedSymbolTable::StaticClass()},
    {u"TParamsSymbolTable", TParamsSymbolTable::StaticClass()},
    {u"TFuncSymbol", TFuncSymbol::StaticClass()},
    {u"TMethodSymbol", TMethodSymbol::StaticClass()},
    {u"TSetOfSymbol", TSetOfSymbol::StaticClass()},
    {u"TArraySymbol", TArraySymbol::StaticClass()},
    {u"TStaticArraySymbol", TStaticArraySymbol::StaticClass()},
    {u"TMembersSymbolTable", TMembersSymbolTable::StaticClass()},
    {u"TClassConstSymbol", TClassConstSymbol::StaticClass()},
    {u"TClassVarSymbol", TClassVarSymbol::StaticClass()},
    {u"TCompositeTypeSymbol", TCompositeTypeSymbol::StaticClass()},
    {u"TStructuredTypeSymbol", TStructuredTypeSymbol::StaticClass()},
    {u"TStructuredTypeMetaSymbol", TStructuredTypeMetaSymbol::StaticClass()},
    {u"TFieldSymbol", TFieldSymbol::StaticClass()},
    {u"TRecordSymbol", TRecordSymbol::StaticClass()},
    {u"TInterfaceSymbol", TInterfaceSymbol::StaticClass()},
    {u"TPropertySymbol", TPropertySymbol::StaticClass()},
    {u"TClassSymbol", TClassSymbol::StaticClass()},
    {u"TElementSymbol", TElementSymbol::StaticClass()},
    {u"TEnumerationSymbol", TEnumerationSymbol::StaticClass()},
    {u"TExternalVarSymbol", TExternalVarSymbol::StaticClass()},
    {u"TUnitSymbol", TUnitSymbol::StaticClass()},
    {u"TObject", TObject::StaticClass()},
};

// Maps a script class to a host class by name, nil for a null class or one with no listed
// ancestor. The outer loop climbs the ancestors, so the nearest listed one wins whatever the order
// of the table: a class that a script derives from TFuncSymbol gives the host's TFuncSymbol, not
// TTypeSymbol.
TClass HostClassOf(const TClassSymbol* scriptClass) {
    for (const TClassSymbol* c = scriptClass; c; c = c->ParentClass())
        for (const auto& [name, host] : cHostClasses)
            if (FastSameText(c->Name, name)) return host;
    return nullptr;
}

// A script object of the nearest class the script's units declare for the
// host object's class. A unit's own symbol (which the host keeps apart from
// the unit symbols of its tables) is seen as a TUnitSymbol.
RefPtr<IScriptObj> WrapSymbol(TProgramInfo& info, TObject* obj) {
    // A null symbol becomes nil in the script, which is how an absent type, parent or result shows
    // there.
    if (!obj) return nullptr;
    if (!Is<TUnitMainSymbol>(obj)) return info.RegisterExternalObject(obj, true, false);
    // A TUnitMainSymbol has no entry among the script classes, so the class is looked up by name
    // and the object is built by hand. The script's TUnitSymbol declares no members of its own;
    // one added with TUnitSymbol as its host type would also be called on the TUnitMainSymbol
    // wrapped here.
    auto* cls = As<TClassSymbol>(info.FindSymbolInUnits(u"TUnitSymbol"));
    if (!cls) return info.RegisterExternalObject(obj, true, false);
    RefPtr<IScriptObj> scriptObj = ProgramInfoServices().CreateScriptObjInstance(cls, info.ProgramExecution());
    // Ties the new script object to the host symbol; the member handlers receive that symbol as
    // their external object.
    scriptObj->SetExternalObject(obj);
    return scriptObj;
}

// Hands a handler's value to the script in the form its C++ type calls for. The branch is picked
// at compile time from the type that the handler's lambda returns, so changing what a lambda
// returns can change the form of the script result.
template <class R> void Answer(TProgramInfo& info, const R& value) {
    // Tested ahead of the integral types, because bool is one of them and would otherwise reach
    // the script as an integer.
    if constexpr (std::is_same_v<R, bool>) {
        info.SetResultAsBoolean(value);
    } else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>) {
        // An enumeration travels as its ordinal, so the script enumerations must list their
        // elements in the order of the host's.
        info.SetResultAsInteger(static_cast<int64_t>(value));
    } else if constexpr (std::is_same_v<R, UnicodeString>) {
        info.SetResultAsString(value);
    } else if constexpr (std::is_same_v<R, TData>) {
        // TData is an array in the script, so it is set as the data of the result variable and not
        // as a simple value.
        info.GetResultVars()->SetData(value);
    } else if constexpr (std::is_pointer_v<R>) {
        // The const is cast away only because WrapSymbol takes a plain TObject pointer. A null
        // pointer comes back as a null interface, which the script sees as nil.
        RefPtr<IScriptObj> obj = WrapSymbol(info, const_cast<std::remove_const_t<std::remove_pointer_t<R>>*>(value));
        info.SetResultAsVariant(Variant(static_cast<IInterface*>(obj.get())));
    } else {
        // The condition depends on R, so it fails only when this branch is really instantiated. A
        // smart pointer as a result would end up here, which is why the getters of owned tables
        // return get().
        static_assert(sizeof(R) == 0, "no script form for this result");
    }
}

// A method of the script class whose handler answers f of the host symbol
// (f may also take the call's information first, for its arguments).
template <class T, class F>
TzodMethod& Member(TzodClass& cls, const UnicodeString& name, const char16_t* resultType, F f) {
    // The new method is returned by reference so that the caller can go on to add parameters or
    // set its visibility.
    TzodMethod& m = cls.Methods.Add(name);
    if (resultType) m.Returns(UnicodeString(resultType));
    // The handler keeps its own copy of f, since it runs long after the declaring function has
    // returned.
    m.Eval([f = std::move(f)](TProgramInfo& info, TObject* ext) {
        T& host = HostAs<T>(ext);
        // The form of f is settled at compile time: a lambda of the host alone is called as such,
        // and one that needs the script's arguments takes the call's information first. The test
        // uses a const F because the captured copy is const inside this handler.
        if constexpr (std::is_invocable_v<const F&, T&>) Answer(info, f(host));
        else Answer(info, f(info, host));
    });
    return m;
}

// A property read through "Get" and its name, a private method unless the
// class lists the getter among its methods.
template <class T, class F>
void Getter(TzodClass& cls, const char16_t* name, const char16_t* type, F f, bool publicGetter = false) {
    // For "Caption" this makes a method GetCaption and a property Caption that reads it. The
    // property finds the getter by that name, so both must be built from the same string.
    const UnicodeString getter = u"Get" + UnicodeString(name);
    Member<T>(cls, getter, type, std::move(f)).Visibility = publicGetter ? cvPublic : cvPrivate;
    cls.Properties.Add(UnicodeString(name)).Type(UnicodeString(type)).Read(getter);
}

// An indexed property read through a getter of one Integer "Index".
void IndexedProperty(TzodClass& cls, const char16_t* name, const char16_t* type, const char16_t* getter,
                     bool isDefault) {
    // Declares just the property. The getter is named, not created, so the class needs a method of
    // that name with one Integer parameter; the callers add it with WithIndex before they come
    // here.
    TzodProperty& p = cls.Properties.Add(UnicodeString(name)).Type(UnicodeString(type)).Read(UnicodeString(getter));
    p.Parameters.Add(u"Index").DataType = u"Integer";
    // A default property can be indexed on the object itself: with Symbols as the default,
    // Table[0] means Table.Symbols[0].
    if (isDefault) p.SetIsDefault(true);
}

// Arguments that are script objects reach the host as the symbols they
// wrap; one of another kind (or nil) as nil.
template <class T> T* SymbolParam(TProgramInfo& info, int32_t index) { return As<T>(info.GetParamAsObject(index)); }

// A method of one symbol argument: f of the host and the argument's
// symbol, or the fallback for nil (or a symbol of another kind).
template <class T, class A, class R, class F>
TzodMethod& WithSymbol(TzodClass& cls, const char16_t* name, const char16_t* resultType, const char16_t* argName,
                       const char16_t* argType, R fallback, F f) {
    // R is deduced from the fallback and is also the handler's result type, so the fallback
    // decides how Answer passes the value: false makes a Boolean, int32_t(-1) an Integer. Callers
    // must choose its type to match the declared result type.
    return Member<T>(cls, name, resultType, [fallback, f = std::move(f)](TProgramInfo& info, T& host) -> R {
               A* arg = SymbolParam<A>(info, 0);
               // f gets a reference, so the lambdas passed in need no null check of their own.
               return arg ? f(host, *arg) : fallback;
           })
        .Param(argName, argType);
}

// A method of one Integer "Index": at(host, index) within 0 to count(host)
// minus 1, nil outside.
template <class T, class Count, class At>
TzodMethod& WithIndex(TzodClass& cls, const char16_t* name, const char16_t* resultType, Count count, At at) {
    // The lambda given as at must return a pointer, since nullptr is the other outcome. The count
    // is asked for on each call, so a table that has grown since the declaration is covered in
    // full.
    return Member<T>(cls, name, resultType, [count, at](TProgramInfo& info, T& host) {
               const int64_t i = info.GetParamAsInteger(0);
               // The range is checked on the 64-bit value before it is narrowed. An index of
               // 4294967296 would turn into 0 as an int32_t and answer the first item; here it
               // gives nil.
               return i >= 0 && i < count(host) ? at(host, static_cast<int32_t>(i)) : nullptr;
           })
        .Param(u"Index", u"Integer");
}

// The script's value arrives as a plain integer and is forced into the range of the enumeration
// before the cast: -1 becomes cvMagic and 9 becomes cvPublished. This rests on cvMagic being the
// lowest and cvPublished the highest visibility.
TzodVisibility VisibilityParam(TProgramInfo& info, int32_t index) {
    int64_t v = info.GetParamAsInteger(index);
    return v < cvMagic ? cvMagic : v > cvPublished ? cvPublished : static_cast<TzodVisibility>(v);
}

// The elements are given no explicit values, and Answer passes host enumerations on as integers.
// The order in these lists therefore carries the meaning: an element inserted in the host but not
// here would make scripts read the wrong names for those after it.
void DeclareEnumerations(TzodUnit& unit) {
    auto add = [&unit](const char16_t* name, std::initializer_list<const char16_t*> elements) {
        TzodEnumeration& e = unit.Enumerations.Add(UnicodeString(name));
        for (const char16_t* element : elements) e.Element(UnicodeString(element));
    };
    add(u"TFuncKind", {u"fkFunction", u"fkProcedure", u"fkConstructor", u"fkDestructor", u"fkMethod", u"fkLambda"});
    add(u"TMethodKind", {u"mkProcedure", u"mkFunction", u"mkConstructor", u"mkDestructor", u"mkMethod",
                         u"mkClassProcedure", u"mkClassFunction", u"mkClassMethod"});
    add(u"TMethodAttribute", {u"maVirtual", u"maOverride", u"maReintroduce", u"maAbstract", u"maOverlap",
                              u"maClassMethod", u"maFinal", u"maDefault", u"maInterfaced", u"maStatic"});
    // This one works in both directions: getters return it, and VisibilityParam turns the script's
    // argument back into the host's type.
    add(u"TzodVisibility", {u"cvMagic", u"cvPrivate", u"cvProtected", u"cvPublic", u"cvPublished"});
    add(u"TEnumerationSymbolStyle", {u"enumClassic", u"enumScoped", u"enumFlags"});
}

// Declares the root class and the value and type symbols. It has to run before the other class
// functions, because their classes inherit from TSymbol, TValueSymbol, TDataSymbol, TConstSymbol
// or TTypeSymbol.
void DeclareSymbols(TzodUnit& unit) {
    TzodClass& symbol = unit.Classes.Add(u"TSymbol");
    // Declared with Member, a name is a method of the script class; declared with Getter, as
    // Caption below, it is a property with a private getter behind it.
    Member<TSymbol>(symbol, u"IsBaseType", u"Boolean", [](TSymbol& s) { return s.IsBaseType(); });
    Member<TSymbol>(symbol, u"IsType", u"Boolean", [](TSymbol& s) { return s.IsType(); });
    Member<TSymbol>(symbol, u"IsFuncSymbol", u"Boolean", [](TSymbol& s) { return s.IsFuncSymbol(); });
    Member<TSymbol>(symbol, u"QualifiedName", u"String", [](TSymbol& s) { return s.QualifiedName(); });
    Getter<TSymbol>(symbol, u"Caption", u"String", [](TSymbol& s) { return s.Caption(); });
    Getter<TSymbol>(symbol, u"Description", u"String", [](TSymbol& s) { return s.Description(); });
    Getter<TSymbol>(symbol, u"Name", u"String", [](TSymbol& s) { return s.Name; });
    // The result is wrapped by Answer, so a script can go on from here, as in Symbol.Type.Name. A
    // symbol whose Typ is null answers nil, and a script has to test for that first.
    Getter<TSymbol>(symbol, u"Type", u"TTypeSymbol", [](TSymbol& s) { return s.Typ; });

    TzodClass& resource = unit.Classes.Add(u"TResourceStringSymbol").Inherits(u"TSymbol");
    Getter<TResourceStringSymbol>(resource, u"Index", u"Integer", [](TResourceStringSymbol& s) { return s.Index; });
    Getter<TResourceStringSymbol>(resource, u"Value", u"String", [](TResourceStringSymbol& s) { return s.Value; });

    // Has no members of its own, but stands between TSymbol and its heirs so that a script can
    // test for it or name it in a call of HasClass.
    unit.Classes.Add(u"TValueSymbol").Inherits(u"TSymbol");

    TzodClass& constant = unit.Classes.Add(u"TConstSymbol").Inherits(u"TValueSymbol");
    // The whole TData goes out, so even a single constant is an array in the script, to be read as
    // Data[0].
    Getter<TConstSymbol>(constant, u"Data", u"TData", [](TConstSymbol& s) { return s.Data; });

    TzodClass& data = unit.Classes.Add(u"TDataSymbol").Inherits(u"TValueSymbol");
    Getter<TDataSymbol>(data, u"ExternalName", u"String", [](TDataSymbol& s) { return s.ExternalName(); });
    Getter<TDataSymbol>(data, u"Level", u"Integer", [](TDataSymbol& s) { return s.Level; });
    Member<TDataSymbol>(data, u"HasExternalName", u"Boolean", [](TDataSymbol& s) {
        return s.HasExternalName();
    }).Visibility = cvPrivate;

    TzodClass& param = unit.Classes.Add(u"TParamSymbol").Inherits(u"TDataSymbol");
    // The argument must wrap a TParamSymbol. Nil, or a symbol of another class, answers False
    // without a call to the host.
    WithSymbol<TParamSymbol, TParamSymbol>(param, u"SameParam", u"Boolean", u"Other", u"TParamSymbol", false,
                                           [](TParamSymbol& s, TParamSymbol& other) { return s.SameParam(&other); });

    TzodClass& withDefault = unit.Classes.Add(u"TParamSymbolWithDefaultValue").Inherits(u"TParamSymbol");
    Getter<TParamSymbolWithDefaultValue>(withDefault, u"DefaultValue", u"TData",
                                         [](TParamSymbolWithDefaultValue& s) { return s.DefaultValue; });

    TzodClass& type = unit.Classes.Add(u"TTypeSymbol").Inherits(u"TSymbol");
    Member<TTypeSymbol>(type, u"UnAliasedType", u"TTypeSymbol", [](TTypeSymbol& s) { return s.UnAliasedType(); });
    using T = TTypeSymbol;
    // The comparisons below take the other type by reference, so a script may pass the result of
    // Type straight on: when that is nil, they answer False.
    WithSymbol<T, T>(type, u"IsOfType", u"Boolean", u"typSym", u"TTypeSymbol", false,
                     [](T& s, T& other) { return s.IsOfType(&other); });
    WithSymbol<T, T>(type, u"IsCompatible", u"Boolean", u"typSym", u"TTypeSymbol", false,
                     [](T& s, T& other) { return s.IsCompatible(&other); });
    // With nil the distance is -1, so a script should look for a negative value before it compares
    // distances.
    WithSymbol<T, T>(type, u"DistanceTo", u"Integer", u"typSym", u"TTypeSymbol", int32_t(-1),
                     [](T& s, T& other) { return s.DistanceTo(&other); });
    WithSymbol<T, T>(type, u"SameType", u"Boolean", u"typSym", u"TTypeSymbol", false,
                     [](T& s, T& other) { return s.SameType(&other); });
    Member<TTypeSymbol>(type, u"HasMetaSymbol", u"Boolean", [](TTypeSymbol& s) { return s.HasMetaSymbol(); });
    Getter<TTypeSymbol>(type, u"DeprecatedMessage", u"String", [](TTypeSymbol& s) { return s.DeprecatedMessage; });
    Getter<TTypeSymbol>(type, u"IsDeprecated", u"Boolean", [](TTypeSymbol& s) { return s.IsDeprecated(); });
}

// Declares the symbol tables. Lookups by name go to the host and answer nil for a null result,
// while access by index goes through WithIndex, which keeps indexes outside the table away from
// the host.
void DeclareTables(TzodUnit& unit) {
    TzodClass& table = unit.Classes.Add(u"TSymbolTable");
    using S = TSymbolTable;
    WithSymbol<S, S>(table, u"IndexOfParent", u"Integer", u"Parent", u"TSymbolTable", int32_t(-1),
                     [](S& t, S& parent) { return t.IndexOfParent(&parent); });
    // Needs the script's argument, so the lambda takes the call's information first. The argument
    // is read by position; the name given to Param serves the declaration alone.
    Member<TSymbolTable>(table, u"FindLocal", u"TSymbol", [](TProgramInfo& info, TSymbolTable& t) {
        return t.FindLocal(info.GetParamAsString(0));
    }).Param(u"Name", u"String");
    Member<TSymbolTable>(table, u"FindTypeLocal", u"TTypeSymbol", [](TProgramInfo& info, TSymbolTable& t) {
        return t.FindTypeLocal(info.GetParamAsString(0));
    }).Param(u"Name", u"String");
    Member<TSymbolTable>(table, u"FindSymbol", u"TSymbol", [](TProgramInfo& info, TSymbolTable& t) {
        // The second argument is brought into range by VisibilityParam, so the host never gets a
        // visibility beyond its enumeration.
        return t.FindSymbol(info.GetParamAsString(0), VisibilityParam(info, 1));
    }).Param(u"Name", u"String").Param(u"MinVisibility", u"TzodVisibility");
    Member<TSymbolTable>(table, u"FindTypeSymbol", u"TTypeSymbol", [](TProgramInfo& info, TSymbolTable& t) {
        return t.FindTypeSymbol(info.GetParamAsString(0), VisibilityParam(info, 1));
    }).Param(u"Name", u"String").Param(u"MinVisibility", u"TzodVisibility");
    Member<TSymbolTable>(table, u"HasOperators", u"Boolean", [](TSymbolTable& t) { return t.HasOperators(); });
    Member<TSymbolTable>(table, u"HasClass", u"Boolean", [](TProgramInfo& info, TSymbolTable& t) {
        // A class reference reaches the handler as an integer in a Variant. FromReference turns it
        // into the script's class symbol, and HostClassOf finds the host class that stands behind
        // it.
        TClass host = HostClassOf(TClassSymbol::FromReference(info.GetParamAsVariant(0).ToInt64()));
        // A script class with no host class answers False, and the table is not asked.
        return host && t.HasClass(host);
    }).Param(u"AClass", u"TSymbolClass");
    WithSymbol<S, TSymbol>(table, u"HasSymbol", u"Boolean", u"Symbol", u"TSymbol", false,
                           [](S& t, TSymbol& s) { return t.HasSymbol(&s); });
    Member<TSymbolTable>(table, u"HasMethods", u"Boolean", [](TSymbolTable& t) { return t.HasMethods(); });
    Member<TSymbolTable>(table, u"IsUnitTable", u"Boolean", [](TSymbolTable& t) { return t.IsUnitTable(); });
    // Shared by the two indexed getters for symbols in this function. It takes the base
    // TSymbolTable, so it also serves the parameter table further down.
    auto count = [](S& t) { return t.Count(); };
    // Serves twice: scripts may call GetSymbol directly, and the Symbols property reads through
    // it. Renaming it means changing the name passed to IndexedProperty too.
    WithIndex<S>(table, u"GetSymbol", u"TSymbol", count, [](S& t, int32_t i) { return t.GetSymbol(i); });
    Getter<TSymbolTable>(table, u"Count", u"Integer", [](TSymbolTable& t) { return t.Count(); });
    Getter<TSymbolTable>(table, u"ParentCount", u"Integer", [](TSymbolTable& t) { return t.ParentCount(); });
    // The bound is the number of parents here, not the shared count of symbols. Unlike GetSymbol
    // this getter is private, so scripts reach it through the Parents property.
    WithIndex<S>(table, u"GetParent", u"TSymbolTable", [](S& t) { return t.ParentCount(); },
                 [](S& t, int32_t i) { return t.GetParents(i); })
        .Visibility = cvPrivate;
    IndexedProperty(table, u"Parents", u"TSymbolTable", u"GetParent", false);
    IndexedProperty(table, u"Symbols", u"TSymbol", u"GetSymbol", true);

    unit.Classes.Add(u"TUnSortedSymbolTable").Inherits(u"TSymbolTable");

    // Redeclares Symbols with TParamSymbol as its type, so that a script can use the members of a
    // parameter without a cast.
    TzodClass& params = unit.Classes.Add(u"TParamsSymbolTable").Inherits(u"TUnSortedSymbolTable");
    // The getter has a name of its own, so the inherited GetSymbol stays available with its wider
    // type. The host is still taken as a TSymbolTable, and an item that is not a TParamSymbol
    // answers nil.
    WithIndex<S>(params, u"GetParamSymbol", u"TParamSymbol", count,
                 [](S& t, int32_t i) { return As<TParamSymbol>(t.GetSymbol(i)); })
        .Visibility = cvPrivate;
    IndexedProperty(params, u"Symbols", u"TParamSymbol", u"GetParamSymbol", true);
}

// Declares the function and method symbols. TFuncSymbol inherits from the script's TTypeSymbol, so
// IsOfType, SameType and the like work on functions too.
void DeclareFunctions(TzodUnit& unit) {
    TzodClass& func = unit.Classes.Add(u"TFuncSymbol").Inherits(u"TTypeSymbol");
    using F = TFuncSymbol;
    // Params is tested before use, so a function without a parameter table answers False.
    WithSymbol<F, TParamSymbol>(func, u"HasParam", u"Boolean", u"Parameter", u"TParamSymbol", false,
                                [](F& f, TParamSymbol& p) { return f.Params && f.Params->HasSymbol(&p); });
    // The index counts from 0 up to ParamCount minus 1; beyond that the type is nil and not an
    // error.
    WithIndex<F>(func, u"GetParamType", u"TTypeSymbol", [](F& f) { return f.ParamCount(); },
                 [](F& f, int32_t i) { return f.GetParamType(i); });
    // Both overload tests want a function as the argument: a symbol that is not a TFuncSymbol
    // answers False, just as nil does.
    WithSymbol<F, F>(func, u"IsValidOverloadOf", u"Boolean", u"Other", u"TFuncSymbol", false,
                     [](F& f, F& other) { return f.IsValidOverloadOf(&other); });
    WithSymbol<F, F>(func, u"IsSameOverloadOf", u"Boolean", u"Other", u"TFuncSymbol", false,
                     [](F& f, F& other) { return f.IsSameOverloadOf(&other); });
    Member<TFuncSymbol>(func, u"ParamsDescription", u"String", [](TFuncSymbol& f) { return f.ParamsDescription(); });
    Getter<TFuncSymbol>(func, u"ExternalName", u"String", [](TFuncSymbol& f) { return f.ExternalName(); });
    // Goes out as an ordinal, which the script reads as a TFuncKind, so both lists must keep the
    // same order.
    Getter<TFuncSymbol>(func, u"Kind", u"TFuncKind", [](TFuncSymbol& f) { return f.Kind; });
    Getter<TFuncSymbol>(func, u"IsDeprecated", u"Boolean", [](TFuncSymbol& f) { return f.IsDeprecated(); });
    Getter<TFuncSymbol>(func, u"IsStateless", u"Boolean", [](TFuncSymbol& f) { return f.IsStateless(); });
    Getter<TFuncSymbol>(func, u"IsForwarded", u"Boolean", [](TFuncSymbol& f) { return f.IsForwarded(); });
    Getter<TFuncSymbol>(func, u"IsOverloaded", u"Boolean", [](TFuncSymbol& f) { return f.IsOverloaded(); });
    Getter<TFuncSymbol>(func, u"IsExternal", u"Boolean", [](TFuncSymbol& f) { return f.IsExternal(); });
    Getter<TFuncSymbol>(func, u"HasExternalName", u"Boolean", [](TFuncSymbol& f) { return f.HasExternalName(); });
    Getter<TFuncSymbol>(func, u"IsLambda", u"Boolean", [](TFuncSymbol& f) { return f.IsLambda(); });
    Getter<TFuncSymbol>(func, u"Level", u"Integer", [](TFuncSymbol& f) { return f.Level(); });
    // The raw pointer is taken for wrapping while the function keeps its table. The script object
    // refers to the host's table and is no copy of it.
    Getter<TFuncSymbol>(func, u"Params", u"TParamsSymbolTable", [](TFuncSymbol& f) { return f.Params.get(); });
    // A null Result answers nil, so a script should test it before it reads the type.
    Getter<TFuncSymbol>(func, u"Result", u"TDataSymbol", [](TFuncSymbol& f) { return f.Result; });

    TzodClass& method = unit.Classes.Add(u"TMethodSymbol").Inherits(u"TFuncSymbol");
    Getter<TMethodSymbol>(method, u"StructSymbol", u"TCompositeTypeSymbol",
                          [](TMethodSymbol& m) { return m.StructSymbol; });
    Getter<TMethodSymbol>(method, u"IsDefault", u"Boolean", [](TMethodSymbol& m) { return m.IsDefault(); });
    Getter<TMethodSymbol>(method, u"IsAbstract", u"Boolean", [](TMethodSymbol& m) { return m.IsAbstract(); });
    Getter<TMethodSymbol>(method, u"IsOverride", u"Boolean", [](TMethodSymbol& m) { return m.IsOverride(); });
    Getter<TMethodSymbol>(method, u"IsInterfaced", u"Boolean", [](TMethodSymbol& m) { return m.IsInterfaced(); });
    Getter<TMethodSymbol>(method, u"IsFinal", u"Boolean", [](TMethodSymbol& m) { return m.IsFinal(); });
    Getter<TMethodSymbol>(method, u"IsOverlap", u"Boolean", [](TMethodSymbol& m) { return m.IsOverlap(); });
    Getter<TMethodSymbol>(method, u"IsClassMethod", u"Boolean", [](TMethodSymbol& m) { return m.IsClassMethod(); });
    Getter<TMethodSymbol>(method, u"IsStatic", u"Boolean", [](TMethodSymbol& m) { return m.IsStatic(); });
    // ParentMeth leads one step up and can be followed until it is nil; RootParentMeth leaves the
    // search for the root to the host.
    Getter<TMethodSymbol>(method, u"ParentMeth", u"TMethodSymbol", [](TMethodSymbol& m) { return m.ParentMeth; });
    Getter<TMethodSymbol>(method, u"RootParentMeth", u"TMethodSymbol",
                          [](TMethodSymbol& m) { return m.RootParentMeth(); });
    Getter<TMethodSymbol>(method, u"SelfSym", u"TDataSymbol", [](TMethodSymbol& m) { return m.SelfSym; });
    Getter<TMethodSymbol>(method, u"Visibility", u"TzodVisibility", [](TMethodSymbol& m) { return m.Visibility; });
    Member<TMethodSymbol>(method, u"GetIsVirtual", u"Boolean", [](TMethodSymbol& m) {
        return m.IsVirtual();
    }).Visibility = cvPrivate;
}

// Declares the sets, the arrays and the constants and variables of classes. The last argument of
// Getter is true in this function, so a script may call GetMinValue as well as read MinValue.
void DeclareArraysAndMembers(TzodUnit& unit) {
    TzodClass& set = unit.Classes.Add(u"TSetOfSymbol").Inherits(u"TTypeSymbol");
    Getter<TSetOfSymbol>(set, u"MinValue", u"Integer", [](TSetOfSymbol& s) { return s.MinValue; }, true);
    Getter<TSetOfSymbol>(set, u"MaxValue", u"Integer", [](TSetOfSymbol& s) { return s.MaxValue(); }, true);
    Getter<TSetOfSymbol>(set, u"CountValue", u"Integer", [](TSetOfSymbol& s) { return s.CountValue; }, true);

    TzodClass& array = unit.Classes.Add(u"TArraySymbol").Inherits(u"TTypeSymbol");
    Getter<TArraySymbol>(array, u"IndexType", u"TTypeSymbol", [](TArraySymbol& a) { return a.IndexType; }, true);

    // The bounds and the element count are separate values of the host, passed on as they are. A
    // script that loops from LowBound to HighBound can ask IsEmptyArray first.
    TzodClass& staticArray = unit.Classes.Add(u"TStaticArraySymbol").Inherits(u"TArraySymbol");
    Getter<TStaticArraySymbol>(staticArray, u"IsEmptyArray", u"Boolean",
                               [](TStaticArraySymbol& a) { return a.IsEmptyArray(); }, true);
    Getter<TStaticArraySymbol>(staticArray, u"HighBound", u"Integer",
                               [](TStaticArraySymbol& a) { return a.HighBound; }, true);
    Getter<TStaticArraySymbol>(staticArray, u"LowBound", u"Integer",
                               [](TStaticArraySymbol& a) { return a.LowBound; }, true);
    Getter<TStaticArraySymbol>(staticArray, u"ElementCount", u"Integer",
                               [](TStaticArraySymbol& a) { return a.ElementCount; }, true);

    // Adds nothing to the table's members, yet it is the declared type of a composite's Members
    // and so must exist under this name.
    unit.Classes.Add(u"TMembersSymbolTable").Inherits(u"TSymbolTable");

    // The owner and the visibility are declared here and again for class variables, because the
    // two classes have different ancestors: this one gets Data from TConstSymbol, the other Level
    // and ExternalName from TDataSymbol.
    TzodClass& classConst = unit.Classes.Add(u"TClassConstSymbol").Inherits(u"TConstSymbol");
    Getter<TClassConstSymbol>(classConst, u"OwnerSymbol", u"TCompositeTypeSymbol",
                              [](TClassConstSymbol& c) { return c.OwnerSymbol; }, true);
    Getter<TClassConstSymbol>(classConst, u"Visibility", u"TzodVisibility",
                              [](TClassConstSymbol& c) { return c.Visibility; }, true);

    TzodClass& classVar = unit.Classes.Add(u"TClassVarSymbol").Inherits(u"TDataSymbol");
    Getter<TClassVarSymbol>(classVar, u"OwnerSymbol", u"TCompositeTypeSymbol",
                            [](TClassVarSymbol& c) { return c.OwnerSymbol; }, true);
    Getter<TClassVarSymbol>(classVar, u"Visibility", u"TzodVisibility",
                            [](TClassVarSymbol& c) { return c.Visibility; }, true);
}

// Declares the classes, records and interfaces together with their fields and properties. The
// members refer to one another across the classes, for example composite to property and back,
// which works because Declare has added the forwards before.
void DeclareComposites(TzodUnit& unit) {
    TzodClass& composite = unit.Classes.Add(u"TCompositeTypeSymbol").Inherits(u"TSymbol");
    using C = TCompositeTypeSymbol;
    Member<C>(composite, u"AllowVirtualMembers", u"Boolean", [](C& c) { return c.AllowVirtualMembers(); });
    Member<C>(composite, u"AllowOverloads", u"Boolean", [](C& c) { return c.AllowOverloads(); });
    Member<C>(composite, u"AllowDefaultProperty", u"Boolean", [](C& c) { return c.AllowDefaultProperty(); });
    Member<C>(composite, u"AllowFields", u"Boolean", [](C& c) { return c.AllowFields(); });
    Member<C>(composite, u"AllowAnonymousMethods", u"Boolean", [](C& c) { return c.AllowAnonymousMethods(); });
    // Starts the chain of fields: a script takes FirstField and then follows NextField of each
    // field until it gets nil.
    Member<C>(composite, u"FirstField", u"TFieldSymbol", [](C& c) { return c.FirstField(); });
    Member<C>(composite, u"ExternalRoot", u"TCompositeTypeSymbol", [](C& c) { return c.ExternalRoot(); });
    Getter<C>(composite, u"UnitSymbol", u"TUnitSymbol", [](C& c) { return c.UnitSymbol; });
    Getter<C>(composite, u"Parent", u"TCompositeTypeSymbol", [](C& c) { return c.Parent; });
    // The members come as a table, so a script can go through them with Members[i] for i from 0 to
    // Members.Count - 1, or look one up with FindLocal.
    Getter<C>(composite, u"Members", u"TMembersSymbolTable", [](C& c) { return c.Members.get(); }, true);
    Getter<C>(composite, u"DefaultProperty", u"TPropertySymbol", [](C& c) { return c.DefaultProperty; }, true);
    Getter<C>(composite, u"IsStatic", u"Boolean", [](C& c) { return c.IsStatic(); }, true);
    Getter<C>(composite, u"IsPartial", u"Boolean", [](C& c) { return c.IsPartial(); }, true);
    Getter<C>(composite, u"IsExternal", u"Boolean", [](C& c) { return c.IsExternal(); }, true);
    Getter<C>(composite, u"IsExternalRooted", u"Boolean", [](C& c) { return c.IsExternalRooted(); }, true);
    Getter<C>(composite, u"ExternalName", u"String", [](C& c) { return c.GetExternalName(); }, true);

    TzodClass& structured = unit.Classes.Add(u"TStructuredTypeSymbol").Inherits(u"TCompositeTypeSymbol");
    Getter<TStructuredTypeSymbol>(structured, u"IsForwarded", u"Boolean",
                                  [](TStructuredTypeSymbol& s) { return s.IsForwarded(); }, true);
    // MetaSymbol and the StructSymbol method of the meta class below lead to and fro between a
    // structured type and its meta type.
    Getter<TStructuredTypeSymbol>(structured, u"MetaSymbol", u"TStructuredTypeMetaSymbol",
                                  [](TStructuredTypeSymbol& s) { return s.MetaSymbol.get(); }, true);

    TzodClass& meta = unit.Classes.Add(u"TStructuredTypeMetaSymbol").Inherits(u"TTypeSymbol");
    Member<TStructuredTypeMetaSymbol>(meta, u"StructSymbol", u"TStructuredTypeSymbol",
                                      [](TStructuredTypeMetaSymbol& m) { return m.StructSymbol(); });

    TzodClass& field = unit.Classes.Add(u"TFieldSymbol").Inherits(u"TValueSymbol");
    // In contrast to TMethodSymbol, where StructSymbol is a property, the values of a field are
    // plain script methods. Scripts read them alike, but no GetStructSymbol exists here.
    Member<TFieldSymbol>(field, u"StructSymbol", u"TCompositeTypeSymbol",
                         [](TFieldSymbol& f) { return f.StructSymbol; });
    Member<TFieldSymbol>(field, u"Visibility", u"TzodVisibility", [](TFieldSymbol& f) { return f.Visibility; });
    Member<TFieldSymbol>(field, u"DefaultValue", u"TData", [](TFieldSymbol& f) { return f.DefaultValue; });
    Member<TFieldSymbol>(field, u"ExternalName", u"String", [](TFieldSymbol& f) { return f.ExternalName(); });
    Member<TFieldSymbol>(field, u"NextField", u"TFieldSymbol", [](TFieldSymbol& f) { return f.NextField; });

    TzodClass& record = unit.Classes.Add(u"TRecordSymbol").Inherits(u"TStructuredTypeSymbol");
    Member<TRecordSymbol>(record, u"IsDynamic", u"Boolean", [](TRecordSymbol& r) { return r.IsDynamic(); });
    Member<TRecordSymbol>(record, u"IsFullyDefined", u"Boolean", [](TRecordSymbol& r) { return r.IsFullyDefined(); });

    TzodClass& intf = unit.Classes.Add(u"TInterfaceSymbol").Inherits(u"TStructuredTypeSymbol");
    Member<TInterfaceSymbol>(intf, u"MethodCount", u"Integer", [](TInterfaceSymbol& i) { return i.MethodCount; });
    // Redeclares Parent with the narrower type, so that a script can climb the ancestors without a
    // cast. As gives null when the parent is missing or is no interface, and the script then gets
    // nil.
    Getter<TInterfaceSymbol>(intf, u"Parent", u"TInterfaceSymbol",
                             [](TInterfaceSymbol& i) { return As<TInterfaceSymbol>(i.Parent); });

    TzodClass& prop = unit.Classes.Add(u"TPropertySymbol").Inherits(u"TValueSymbol");
    using P = TPropertySymbol;
    Member<P>(prop, u"OwnerSymbol", u"TCompositeTypeSymbol", [](P& p) { return p.OwnerSymbol; });
    Member<P>(prop, u"Visibility", u"TzodVisibility", [](P& p) { return p.Visibility; });
    // A property with a null ArrayIndices answers nil here, so a script must test the result
    // before it asks for Count.
    Member<P>(prop, u"ArrayIndices", u"TParamsSymbolTable", [](P& p) { return p.ArrayIndices.get(); });
    // The result is a plain TSymbol, as the host keeps the accessor under that general type; a
    // script has to check the class before it uses members of a field or method. A null accessor
    // answers nil.
    Member<P>(prop, u"ReadSym", u"TSymbol", [](P& p) { return p.ReadSym; });
    Member<P>(prop, u"WriteSym", u"TSymbol", [](P& p) { return p.WriteSym; });
    Member<P>(prop, u"IsDefault", u"Boolean", [](P& p) { return p.IsDefault(); });
    Member<P>(prop, u"IndexValue", u"TData", [](P& p) { return p.IndexValue; });
    Member<P>(prop, u"IndexSym", u"TTypeSymbol", [](P& p) { return p.IndexSym; });
    Member<P>(prop, u"DeprecatedMessage", u"String", [](P& p) { return p.DeprecatedMessage; });
    Member<P>(prop, u"IsDeprecated", u"Boolean", [](P& p) { return p.IsDeprecated(); });

    TzodClass& cls = unit.Classes.Add(u"TClassSymbol").Inherits(u"TStructuredTypeSymbol");
    // The argument has to be an interface symbol. A class symbol, even one that implements
    // interfaces, is of another kind and answers False.
    WithSymbol<TClassSymbol, TInterfaceSymbol>(
        cls, u"ImplementsInterface", u"Boolean", u"intfSym", u"TInterfaceSymbol", false,
        [](TClassSymbol& c, TInterfaceSymbol& i) { return c.ImplementsInterface(&i); });
    // Parent is narrowed once more, here through ParentClass, the same link that HostClassOf
    // climbs.
    Getter<TClassSymbol>(cls, u"Parent", u"TClassSymbol", [](TClassSymbol& c) { return c.ParentClass(); });
    Getter<TClassSymbol>(cls, u"IsExplicitAbstract", u"Boolean",
                         [](TClassSymbol& c) { return c.IsExplicitAbstract(); });
    // Combines both host flags, so a class is reported as abstract if either is set. A script that
    // needs to know whether the class itself was marked reads IsExplicitAbstract.
    Getter<TClassSymbol>(cls, u"IsAbstract", u"Boolean",
                         [](TClassSymbol& c) { return c.IsAbstract() || c.IsExplicitAbstract(); });
    Getter<TClassSymbol>(cls, u"IsSealed", u"Boolean", [](TClassSymbol& c) { return c.IsSealed(); });
    Getter<TClassSymbol>(cls, u"IsExternal", u"Boolean", [](TClassSymbol& c) { return c.IsExternal(); });
    Getter<TClassSymbol>(cls, u"IsPartial", u"Boolean", [](TClassSymbol& c) { return c.IsPartial(); });
}

// Declares the enumerations with their elements, the external variables and the unit symbol. It
// comes last, but classes declared earlier may already name these types thanks to the forwards.
void DeclareEnumerationSymbols(TzodUnit& unit) {
    TzodClass& element = unit.Classes.Add(u"TElementSymbol").Inherits(u"TConstSymbol");
    // Leads from the element to its enumeration, whose Elements lead back to the elements.
    Member<TElementSymbol>(element, u"Enumeration", u"TEnumerationSymbol",
                           [](TElementSymbol& e) { return e.Enumeration; });
    Member<TElementSymbol>(element, u"IsUserDef", u"Boolean", [](TElementSymbol& e) { return e.IsUserDef; });
    // The value of the element as an Integer; the inherited Data gives the constant's data as an
    // array.
    Member<TElementSymbol>(element, u"Value", u"Integer", [](TElementSymbol& e) { return e.Value(); });

    TzodClass& enumeration = unit.Classes.Add(u"TEnumerationSymbol").Inherits(u"TTypeSymbol");
    using E = TEnumerationSymbol;
    Member<E>(enumeration, u"DefaultValue", u"Integer", [](E& e) { return e.DefaultValue(); });
    // The elements come as a general symbol table, so each item is typed as a TSymbol in the
    // script and needs a cast to TElementSymbol before its Value can be read.
    Member<E>(enumeration, u"Elements", u"TSymbolTable", [](E& e) { return e.Elements.get(); });
    Member<E>(enumeration, u"Style", u"TEnumerationSymbolStyle", [](E& e) { return e.Style; });
    Member<E>(enumeration, u"Continuous", u"Boolean", [](E& e) { return e.Continuous; });
    // The bounds do not say that each value between them has an element; Continuous is there to be
    // asked before a script counts through them.
    Member<E>(enumeration, u"LowBound", u"Integer", [](E& e) { return e.LowBound; });
    Member<E>(enumeration, u"HighBound", u"Integer", [](E& e) { return e.HighBound; });
    Member<E>(enumeration, u"ShortDescription", u"String", [](E& e) { return e.ShortDescription(); });

    TzodClass& externalVar = unit.Classes.Add(u"TExternalVarSymbol").Inherits(u"TValueSymbol");
    // Either function may be null in the host and then answers nil.
    Member<TExternalVarSymbol>(externalVar, u"ReadFunc", u"TFuncSymbol",
                               [](TExternalVarSymbol& v) { return v.ReadFunc(); });
    Member<TExternalVarSymbol>(externalVar, u"WriteFunc", u"TFuncSymbol",
                               [](TExternalVarSymbol& v) { return v.WriteFunc(); });

    // Gives the unit symbol the members of TSymbol alone, which is what lets WrapSymbol present a
    // TUnitMainSymbol under this class.
    unit.Classes.Add(u"TUnitSymbol").Inherits(u"TSymbol");
}

} // namespace

// A null symbol gives an empty list and not a list with a null in it, so Symbol answers nil and
// OverloadCount answers 0.
TSymbolUnit::TSymbolUnit(TSymbol* symbol, int32_t level)
    : TSymbolUnit(symbol ? std::vector<TSymbol*>{symbol} : std::vector<TSymbol*>{}, level) {}

// The order of the list matters: its first symbol is the one that Symbol answers, and Overloads
// counts from it. The unit stores bare pointers, so the symbols must stay alive as long as scripts
// can ask for them.
TSymbolUnit::TSymbolUnit(std::vector<TSymbol*> overloads, int32_t level)
    : FSymbols(std::move(overloads)), FLevel(level) {
    SetUnitName(u"zodSymbols");
    Declare();
}

TSymbolUnit::~TSymbolUnit() {
    // The cached script object is let go while the unit still has its script, and only then is the
    // unit detached from it.
    FSymbolObj = nullptr;
    SetScript(nullptr);
}

// Fills the unit from the simple types to the classes that use them. The data array, the
// enumerations and the class reference type come first because members name them as result or
// parameter types.
void TSymbolUnit::Declare() {
    TzodArray& data = Arrays.Add(u"TData");
    data.DataType = u"Variant";
    data.SetIsDynamic(true);
    DeclareEnumerations(*this);
    // The type of the argument of HasClass, which lets a script pass a class name such as
    // TFuncSymbol.
    Synonyms.Add(u"TSymbolClass").DataType = u"TClass";
    // Every class is declared ahead, so that members may name classes
    // declared after them.
    for (const auto& [name, host] : cHostClasses)
        if (host != TObject::StaticClass()) Forwards.Add(UnicodeString(name));

    // In this order a class is declared after its ancestor, while the forwards cover the other
    // references. A class added to cHostClasses gets a forward by itself and needs its declaration
    // in one of these functions.
    DeclareSymbols(*this);
    DeclareTables(*this);
    DeclareFunctions(*this);
    DeclareArraysAndMembers(*this);
    DeclareComposites(*this);
    DeclareEnumerationSymbols(*this);

    // The same script object on every call: the template may compare it.
    Functions.Add(u"Symbol").Returns(u"TSymbol").Eval([this](TProgramInfo& info) {
        info.SetResultAsVariant(Variant(static_cast<IInterface*>(SymbolObject(info, 0).get())));
    });
    // Answers the number given to the constructor, the same for each of the overloads.
    Functions.Add(u"Level").Returns(u"Integer").Eval([this](TProgramInfo& info) { info.SetResultAsInteger(FLevel); });
    Functions.Add(u"FileName").Returns(u"String").Eval([](TProgramInfo& info) { info.SetResultAsString({}); });
    Functions.Add(u"OverloadCount").Returns(u"Integer").Eval([this](TProgramInfo& info) {
        // Counts the first symbol too: with a symbol and two further overloads the answer is 3,
        // and the valid indexes run from 0 to 2.
        info.SetResultAsInteger(static_cast<int64_t>(FSymbols.size()));
    });
    Functions.Add(u"Overloads").Param(u"Index", u"Integer").Returns(u"TSymbol").Eval([this](TProgramInfo& info) {
        // Index 0 answers the very object that Symbol does, so a script can find the current
        // symbol among the overloads by comparing.
        info.SetResultAsVariant(Variant(static_cast<IInterface*>(SymbolObject(info, info.GetParamAsInteger(0)).get())));
    });
}

// Gives the script object for one of the stored symbols, or nil for an index outside the list. An
// empty list has no valid index, so the call of front below always finds a symbol.
RefPtr<IScriptObj> TSymbolUnit::SymbolObject(TProgramInfo& info, int64_t index) {
    // The negative case is sorted out first, because -1 cast to an unsigned type would be a huge
    // number.
    if (index < 0 || static_cast<uint64_t>(index) >= FSymbols.size()) return nullptr;
    // The other overloads are handed to WrapSymbol on each call; the unit keeps no object for
    // them.
    if (index > 0) return WrapSymbol(info, FSymbols[static_cast<size_t>(index)]);
    // Made on first use, because wrapping needs the information of a running call, which the
    // constructor does not have. The object is then kept until the unit is destroyed.
    if (!FSymbolObj) FSymbolObj = WrapSymbol(info, FSymbols.front());
    return FSymbolObj;
}

} // namespace orvel
