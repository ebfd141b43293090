// Symbols: types, values, functions, composite types, arrays, sets,
// enumerations and symbol tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "zodScriptTestUtils.h"
#include "zodSymbols.h"
#include "zodUtils.h"

using namespace zod;
using zod::scripttest::Utf8;

namespace {

// A small system scope with the base types.
struct Sys {
    // Has to stay the first member: the initializers below run in declaration order and call into
    // the table. The raw pointers are borrowed from the table and are good for as long as it
    // lives.
    RefPtr<TSymbolTable> table = MakeRef<TSymbolTable>();
    TBaseIntegerSymbol* Int = table->AddNew<TBaseIntegerSymbol>();
    TBaseFloatSymbol* Float = table->AddNew<TBaseFloatSymbol>();
    TBaseStringSymbol* Str = table->AddNew<TBaseStringSymbol>();
    TBaseBooleanSymbol* Bool = table->AddNew<TBaseBooleanSymbol>();
    TBaseVariantSymbol* Var = table->AddNew<TBaseVariantSymbol>();
    TNilSymbol* Nil = table->AddNew<TNilSymbol>();
};

// Describes a parameter by the name of its type. The name is looked up only when a Create function
// gets the record together with a table, so tests can pass unknown type names on purpose.
TParamRec P(const char* name, const char* type, bool byRef = false, bool isConst = false) {
    TParamRec r;
    r.Name = UnicodeString(name);
    r.TypeName = UnicodeString(type);
    r.ByRef = byRef;
    r.IsConst = isConst;
    return r;
}

TParamRec PDefault(const char* name, const char* type, Variant v) {
    TParamRec r = P(name, type);
    // The flag is kept apart from the data, so a default of nil or 0 still counts as given. The
    // braces below make a one-cell TData that holds v, while TData d(5) elsewhere makes five empty
    // cells.
    r.HasDefault = true;
    r.DefaultData = TData{v};
    return r;
}

// Runs f and returns the message of the Exception it throws. If nothing is thrown a fixed marker
// comes back, so a missing error shows up as a text mismatch with both texts printed. Exceptions
// of other types pass through and end the calling test as failed.
template <class F> std::string ExceptionText(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return Utf8(e.Message());
    }
    return "<no exception>";
}

} // namespace

// ---------------------------------------------------------------------------
// Types and values

TEST(SymbolsTypes, CaptionsAndDescriptionsOfValues) {
    Sys sys;
    // No type at all is captioned as void, so callers may pass the null type of a procedure
    // without testing it first.
    EXPECT_EQ(Utf8(TSymbol::SafeGetCaption(nullptr)), "void");
    EXPECT_EQ(Utf8(sys.Nil->Caption()), "nil");
    EXPECT_EQ(Utf8(sys.Nil->Name), "<nil>");
    EXPECT_EQ(Utf8(TBaseVariantSymbol().Name), "Variant");

    auto c = MakeRef<TConstSymbol>(UnicodeString(u"Answer"), Variant(int64_t(42)), sys.Int);
    EXPECT_EQ(Utf8(c->Caption()), "const Answer: Integer");
    EXPECT_EQ(Utf8(c->Description()), "const Answer: Integer = 42");
    // An error variant has no value that could be printed; the description shows a marker for it
    // instead of failing.
    auto e = MakeRef<TConstSymbol>(UnicodeString(u"Bad"), Variant::FromError(1), sys.Var);
    EXPECT_EQ(Utf8(e->Description()), "const Bad: Variant = [varError]");

    auto d = MakeRef<TScriptDataSymbol>(UnicodeString(u"x"), sys.Int);
    EXPECT_EQ(Utf8(d->Description()), "x: Integer");
    // The array type has no name, so the caption of a symbol that uses it is built from the
    // structure: element type String gives "array of String". The index type Integer isn't
    // mentioned.
    auto arr = MakeRef<TDynamicArraySymbol>(UnicodeString(), sys.Str, sys.Int);
    auto da = MakeRef<TScriptDataSymbol>(UnicodeString(u"a"), arr.get());
    EXPECT_EQ(Utf8(da->Description()), "a: array of String");
    EXPECT_EQ(Utf8(da->Caption()), "a: array of String");
    EXPECT_FALSE(d->HasExternalName());
    EXPECT_EQ(Utf8(d->ExternalName()), "x");

    auto rs = MakeRef<TResourceStringSymbol>(UnicodeString(u"rs"), UnicodeString(u"it's"));
    EXPECT_EQ(Utf8(rs->Caption()), "resourcestring rs");
    // The quote inside the text is doubled, as a Pascal string literal needs it.
    EXPECT_EQ(Utf8(rs->Description()), "resourcestring rs = 'it''s'");
    EXPECT_EQ(rs->Index, -1);
    TResourceStringSymbolList list;
    auto rs2 = MakeRef<TResourceStringSymbol>(UnicodeString(u"rs2"), UnicodeString(u"b"));
    list.Add(rs.get());
    list.Add(rs2.get());
    // Indexes are given out by the list, not when a string is created: both symbols start at -1
    // and are numbered from 0 in the order they were added.
    list.ComputeIndexes();
    EXPECT_EQ(rs->Index, 0);
    EXPECT_EQ(rs2->Index, 1);
}

TEST(SymbolsTypes, ValueNamesAreInterned) {
    Sys sys;
    auto a = MakeRef<TScriptDataSymbol>(UnicodeString(u"someName"), sys.Int);
    // The second name is converted from UTF-8 and so starts out in a buffer of its own. If both
    // symbols end up with the same instance, the names were interned while the symbols were built.
    auto b = MakeRef<TScriptDataSymbol>(UnicodeString(std::string("someName")), sys.Int);
    EXPECT_TRUE(a->Name.sameInstance(b->Name));
}

TEST(SymbolsTypes, IsOfTypeAndDistance) {
    Sys sys;
    auto alias = MakeRef<TAliasSymbol>(UnicodeString(u"TMyInt"), sys.Int);
    auto en = MakeRef<TEnumerationSymbol>(UnicodeString(u"TColor"), sys.Int, enumClassic);

    // Null is of type null, and a null on one side alone is a mismatch, whichever side it is on.
    EXPECT_TRUE(TTypeSymbol::SafeIsOfType(nullptr, nullptr));
    EXPECT_FALSE(TTypeSymbol::SafeIsOfType(nullptr, sys.Int));
    EXPECT_FALSE(TTypeSymbol::SafeIsOfType(sys.Int, nullptr));
    EXPECT_TRUE(sys.Int->IsOfType(alias.get()));

    // A smaller distance means a closer type: 0 for the type itself, 1 from an alias to its
    // target, 2 from Integer to an enumeration it is compatible with, 3 for the unrelated String.
    // Classes count differently, see the ancestry test.
    EXPECT_EQ(sys.Int->DistanceTo(sys.Int), 0);
    EXPECT_EQ(alias->DistanceTo(sys.Int), 1);
    EXPECT_EQ(sys.Int->DistanceTo(en.get()), 2);
    EXPECT_EQ(sys.Int->DistanceTo(sys.Str), 3);

    // The enumeration test looks at the class of the type itself.
    auto enAlias = MakeRef<TAliasSymbol>(UnicodeString(u"TColorAlias"), en.get());
    EXPECT_TRUE(sys.Int->IsCompatible(en.get()));
    EXPECT_FALSE(sys.Int->IsCompatible(enAlias.get()));
    EXPECT_TRUE(sys.Int->IsCompatible(alias.get()));
    // Compatibility doesn't include numeric widening: Float refuses Integer, so code that wants to
    // allow it has to do so elsewhere.
    EXPECT_FALSE(sys.Float->IsCompatible(sys.Int));
    EXPECT_EQ(alias->UnAliasedType(), sys.Int);
    EXPECT_EQ(Utf8(alias->Caption()), "TMyInt");
}

TEST(SymbolsTypes, VariantAcceptsValueKinds) {
    Sys sys;
    auto en = MakeRef<TEnumerationSymbol>(UnicodeString(u"E"), sys.Int, enumClassic);
    auto cls = MakeRef<TClassSymbol>(UnicodeString(u"TFoo"), nullptr);
    auto intf = MakeRef<TInterfaceSymbol>(UnicodeString(u"IFoo"), nullptr);
    auto rec = MakeRef<TRecordSymbol>(UnicodeString(u"TRec"), nullptr);
    auto arr = MakeRef<TDynamicArraySymbol>(UnicodeString(), sys.Int, sys.Int);
    auto set = MakeRef<TSetOfSymbol>(UnicodeString(), en.get(), 0, 3);
    for (TTypeSymbol* t : std::initializer_list<TTypeSymbol*>{sys.Int, sys.Float, sys.Str, sys.Bool, en.get(), cls.get(),
                                                              sys.Nil, intf.get()})
        EXPECT_TRUE(sys.Var->IsCompatible(t)) << Utf8(t->Name);
    // Fitting into one cell is not enough to be accepted: the dynamic array and the set 0..3 are
    // one cell wide each, and a variant still refuses them, as it does records and class
    // references.
    for (TTypeSymbol* t : std::initializer_list<TTypeSymbol*>{rec.get(), arr.get(), set.get(), cls->MetaSymbol.get()})
        EXPECT_FALSE(sys.Var->IsCompatible(t)) << Utf8(t->Caption());
    EXPECT_FALSE(sys.Var->IsCompatible(nullptr));
    EXPECT_TRUE(sys.Var->AllowsEmptyParam());
    EXPECT_TRUE(sys.Nil->IsCompatible(cls.get()));
    // The relation has a direction. An interface type accepts nil, as the interface test shows,
    // but Nil asked about an interface type says no, while it says yes to a class.
    EXPECT_FALSE(sys.Nil->IsCompatible(intf.get()));
}

TEST(SymbolsTypes, DefaultValues) {
    Sys sys;
    TData d(5);
    sys.Int->InitData(d, 0);
    sys.Float->InitData(d, 1);
    sys.Str->InitData(d, 2);
    sys.Bool->InitData(d, 3);
    // A value is stored first, so that the check for Empty proves that InitData overwrote the cell
    // and didn't merely find it in the state of a new TData.
    d[4] = Variant(int64_t(1));
    sys.Var->InitData(d, 4);
    EXPECT_EQ(d[0].VarType(), varInt64);
    EXPECT_EQ(d[1].VarType(), varDouble);
    EXPECT_EQ(d[2].VarType(), varUString);
    EXPECT_EQ(d[3].VarType(), varBoolean);
    EXPECT_TRUE(d[4].IsEmpty());
    // The five cells are 0 to 4, so offset 5 is the first one outside; it has to be refused before
    // anything is written.
    EXPECT_THROW(sys.Int->InitData(d, 5), EAssertionFailed);
}

TEST(SymbolsTypes, Misuse) {
    Sys sys;
    auto rec = MakeRef<TRecordSymbol>(UnicodeString(u"R"), nullptr);
    // detach() gives up the local reference and AddField takes it over. With get() the temporary
    // would release the field at the end of the statement and leave the record with a dead
    // pointer.
    rec->AddField(MakeRef<TFieldSymbol>(UnicodeString(u"a"), sys.Int, cvPublic).detach());
    rec->AddField(MakeRef<TFieldSymbol>(UnicodeString(u"b"), sys.Int, cvPublic).detach());
    // Two Integer fields make R two cells wide, but a constant is given a single value here, so
    // the constructor asserts instead of leaving a cell without one.
    EXPECT_THROW(MakeRef<TConstSymbol>(UnicodeString(u"c"), Variant(int64_t(1)), rec.get()), EAssertionFailed);
    auto s = MakeRef<TSymbol>(UnicodeString(), nullptr);
    // An empty name can be filled in once. After that the name is fixed, and a second SetName
    // asserts.
    s->SetName(UnicodeString(u"n"));
    EXPECT_THROW(s->SetName(UnicodeString(u"m")), EAssertionFailed);
    TData d(1);
    auto any = MakeRef<TAnyTypeSymbol>(UnicodeString(u"Any"), nullptr);
    EXPECT_THROW(any->InitData(d, 0), EAssertionFailed);
}

// ---------------------------------------------------------------------------
// Functions

TEST(SymbolsFuncs, CaptionsAndDescriptions) {
    Sys sys;
    // Type names are resolved through the table, and the flags pick the class of each parameter:
    // ByRef gives var, IsConst gives const. The result type decides the kind: a name makes a
    // function, an empty string, as for Beep below, a procedure without a Result symbol.
    auto f = TFuncSymbol::CreateFromSpec(sys.table.get(), UnicodeString(u"Max"),
                                         {P("a", "Integer"), P("b", "Integer", true), P("s", "String", false, true)},
                                         UnicodeString(u"Integer"));
    EXPECT_EQ(f->Kind, fkFunction);
    // The caption names the parameter types only; parameter names, var and const appear in the
    // description. A procedure without parameters has no parentheses in its caption but keeps them
    // in its description.
    EXPECT_EQ(Utf8(f->Caption()), "function Max(Integer, Integer, String): Integer");
    EXPECT_EQ(Utf8(f->Description()), "function Max(a: Integer; var b: Integer; const s: String): Integer");
    ASSERT_NE(f->Result, nullptr);
    EXPECT_EQ(Utf8(f->Result->Name), "Result");
    EXPECT_EQ(f->Size, 1);
    // Parameter names are found without regard to case: the parameter was declared as b.
    EXPECT_TRUE(f->HasParam(UnicodeString(u"B")));
    EXPECT_EQ(f->GetParamType(2), sys.Str);
    // With three parameters, index 3 is one past the last. It gives null, unlike VMTMethod, which
    // asserts on an index that is too large.
    EXPECT_EQ(f->GetParamType(3), nullptr);
    EXPECT_EQ(Utf8(f->GetParam(1)->Description()), "var b: Integer");

    auto p = TFuncSymbol::CreateFromSpec(sys.table.get(), UnicodeString(u"Beep"), {}, UnicodeString());
    EXPECT_EQ(p->Kind, fkProcedure);
    EXPECT_EQ(Utf8(p->Caption()), "procedure Beep");
    EXPECT_EQ(Utf8(p->Description()), "procedure Beep()");
    EXPECT_EQ(p->Result, nullptr);

    auto d = TFuncSymbol::CreateFromSpec(sys.table.get(), UnicodeString(u"D"),
                                         {PDefault("s", "String", Variant(UnicodeString(u"x"))),
                                          PDefault("i", "Integer", Variant(int64_t(3))),
                                          PDefault("v", "Variant", Variant(nullptr))},
                                         UnicodeString());
    // Defaults are printed as a script would write them: text in quotes, numbers plain, and a null
    // pointer in a variant as nil.
    EXPECT_EQ(Utf8(d->Description()), "procedure D(s: String = 'x'; i: Integer = 3; v: Variant = nil)");
    auto lazy = MakeRef<TLazyParamSymbol>(UnicodeString(u"l"), sys.Int);
    EXPECT_EQ(Utf8(lazy->Description()), "lazy l: Integer");

    // Parameters get downward frame addresses.
    EXPECT_EQ(f->Result->StackAddress, -1);
    EXPECT_EQ(f->GetParam(0)->StackAddress, -2);
}

TEST(SymbolsFuncs, SpecErrors) {
    Sys sys;
    EXPECT_EQ(ExceptionText([&] {
                  TFuncSymbol::CreateFromSpec(sys.table.get(), UnicodeString(u"f"), {}, UnicodeString(u"Nope"));
              }),
              "Type \"Nope\" unknown");
    EXPECT_EQ(ExceptionText([&] {
                  TFuncSymbol::CreateFromSpec(sys.table.get(), UnicodeString(u"f"), {P("a", "Nope")}, UnicodeString());
              }),
              "Type \"Nope\" not found for parameter \"a\"");
    // One record serves both cases. ByRef is switched off again before IsConst is switched on, so
    // each message is caused by one flag alone.
    TParamRec v = PDefault("a", "Integer", Variant(int64_t(1)));
    v.ByRef = true;
    EXPECT_EQ(ExceptionText([&] { TFuncSymbol::CreateFromSpec(sys.table.get(), UnicodeString(u"f"), {v}, {}); }),
              "var parameter cannot have a default value");
    v.ByRef = false;
    v.IsConst = true;
    EXPECT_EQ(ExceptionText([&] { TFuncSymbol::CreateFromSpec(sys.table.get(), UnicodeString(u"f"), {v}, {}); }),
              "const parameter cannot have a default value");
}

TEST(SymbolsFuncs, KindCompatibility) {
    Sys sys;
    // Makes unnamed functions at level 1 that have no result type until SetType is called. The
    // kind is thus the one difference between them at first.
    auto make = [&](TFuncKind k) { return MakeRef<TFuncSymbol>(UnicodeString(), k, int16_t(1)); };
    auto fn = make(fkFunction), pr = make(fkProcedure), ct = make(fkConstructor), me = make(fkMethod),
         la = make(fkLambda), de = make(fkDestructor);
    fn->SetType(sys.Int);
    me->SetType(sys.Int);
    la->SetType(sys.Int);
    // me and la have a result type by now and behave like functions. These two have none, so the
    // same kinds stand for procedures. A method or lambda is matched by whether it returns
    // something: pr accepts this pair, fn accepts the other.
    auto prMethod = make(fkMethod), prLambda = make(fkLambda);
    EXPECT_TRUE(pr->IsCompatible(prMethod.get()));
    EXPECT_TRUE(pr->IsCompatible(prLambda.get()));
    EXPECT_FALSE(pr->IsCompatible(make(fkFunction).get()));
    EXPECT_TRUE(ct->IsCompatible(make(fkConstructor).get()));
    // Constructors and destructors match nothing but their own kind here, even where the other
    // side takes no parameters and returns nothing either.
    EXPECT_FALSE(ct->IsCompatible(prMethod.get()));
    EXPECT_FALSE(de->IsCompatible(ct.get()));
    EXPECT_TRUE(fn->IsCompatible(me.get()));
    EXPECT_TRUE(fn->IsCompatible(la.get()));
    EXPECT_TRUE(fn->IsCompatible(sys.Nil));
    EXPECT_FALSE(fn->IsCompatible(sys.Int));

    // Parameters must agree in class and type.
    auto a = make(fkProcedure), b = make(fkProcedure), c = make(fkProcedure);
    a->AddParam(MakeRef<TParamSymbol>(UnicodeString(u"x"), sys.Int));
    b->AddParam(MakeRef<TVarParamSymbol>(UnicodeString(u"x"), sys.Int));
    c->AddParam(MakeRef<TParamSymbol>(UnicodeString(u"y"), sys.Int));
    // a and b differ only in the class of the parameter, by value against var, and that is enough
    // to refuse. a and c differ only in its name, which plays no part.
    EXPECT_FALSE(a->IsCompatible(b.get()));
    EXPECT_TRUE(a->IsCompatible(c.get()));
    EXPECT_FALSE(a->IsCompatible(pr.get()));
    EXPECT_TRUE(a->IsOfType(c.get()));
    auto anyFunc = MakeRef<TAnyFuncSymbol>(UnicodeString(u"AnyFunc"), fkFunction, int16_t(1));
    // The any-function type fits in both directions, although it is declared with kind fkFunction
    // and a is a procedure with one parameter. Neither kind nor parameters are compared for it.
    EXPECT_TRUE(anyFunc->IsCompatible(a.get()));
    EXPECT_TRUE(a->IsCompatible(anyFunc.get()));
}

TEST(SymbolsFuncs, OverloadRules) {
    Sys sys;
    // All the specs are procedures named f, so nothing but the parameter lists can decide the
    // outcomes below.
    auto spec = [&](TParamArray params) {
        return TFuncSymbol::CreateFromSpec(sys.table.get(), UnicodeString(u"f"), params, UnicodeString());
    };
    auto fInt = spec({P("a", "Integer")});
    auto fIntDef = spec({P("a", "Integer"), PDefault("b", "Integer", Variant(int64_t(0)))});
    auto fIntInt = spec({P("a", "Integer"), P("b", "Integer")});
    auto fStr = spec({P("a", "String")});
    auto fNone = spec({});
    auto fNone2 = spec({});
    // A call with one Integer would fit both, because the second parameter of fIntDef may be left
    // out; so neither can overload the other, whichever is asked. Against fIntInt the number of
    // arguments tells them apart, and against fStr the type does.
    EXPECT_FALSE(fInt->IsValidOverloadOf(fIntDef.get()));
    EXPECT_FALSE(fIntDef->IsValidOverloadOf(fInt.get()));
    EXPECT_TRUE(fInt->IsValidOverloadOf(fStr.get()));
    EXPECT_TRUE(fInt->IsValidOverloadOf(fIntInt.get()));
    // Renaming the parameter doesn't make a new signature: a call would look the same for both.
    EXPECT_FALSE(fInt->IsValidOverloadOf(spec({P("b", "Integer")}).get()));
    EXPECT_FALSE(fNone->IsValidOverloadOf(fNone2.get()));

    // This comparison does look at parameter names, ignoring case: A matches a, b doesn't.
    // IsValidOverloadOf above ignores names altogether, so the two checks can't stand in for each
    // other.
    EXPECT_TRUE(fInt->IsSameOverloadOf(spec({P("A", "Integer")}).get()));
    EXPECT_FALSE(fInt->IsSameOverloadOf(spec({P("b", "Integer")}).get()));
    EXPECT_FALSE(fInt->IsSameOverloadOf(fStr.get()));
    // A plain parameter matches one with a default value, not the reverse.
    auto withDef = spec({PDefault("a", "Integer", Variant(int64_t(1)))});
    EXPECT_TRUE(fInt->IsSameOverloadOf(withDef.get()));
    EXPECT_FALSE(withDef->IsSameOverloadOf(fInt.get()));
    // With a default on both sides the values have to agree too: 1 against 1 is the same overload,
    // 1 against 2 is not.
    EXPECT_TRUE(withDef->IsSameOverloadOf(spec({PDefault("a", "Integer", Variant(int64_t(1)))}).get()));
    EXPECT_FALSE(withDef->IsSameOverloadOf(spec({PDefault("a", "Integer", Variant(int64_t(2)))}).get()));

    // Clones keep class, name, type and default.
    auto g = MakeRef<TFuncSymbol>(UnicodeString(u"g"), fkProcedure, int16_t(1));
    g->AddParams(fIntDef->Params.get());
    ASSERT_EQ(g->ParamCount(), 2);
    // The exact class is tested because a clone made as a plain parameter would lose the default
    // value, and g could then no longer be called with one argument.
    EXPECT_TRUE(g->GetParam(1)->IsExactly<TParamSymbolWithDefaultValue>());
    EXPECT_TRUE(g->GetParam(1)->SameParam(fIntDef->GetParam(1)));
}

TEST(SymbolsFuncs, ForwardDeclaredButNotImplemented) {
    Sys sys;
    TzodCompileMessageList msgs;
    auto f = TFuncSymbol::CreateFromSpec(sys.table.get(), UnicodeString(u"Foo"), {}, UnicodeString(u"Integer"));
    auto src = MakeRef<TSourceFile>();
    f->SetForwardedPos(TScriptPos::Create(src.get(), 3, 5));
    f->Initialize(msgs);
    ASSERT_EQ(msgs.Count(), 1);
    auto* m = As<TScriptMessage>(msgs.Msgs(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Utf8(m->Text()), "The function \"Foo\" was forward declared but not implemented");
    EXPECT_EQ(m->ScriptPos.Line, 3);
    ASSERT_NE(m->AutoFix(), nullptr);
    EXPECT_EQ(Utf8(m->AutoFix()->Caption()), "Add implementation");
    // The cast is unchecked and holds only while the fix for this message is a
    // TzodAFAAddImplementation. The stub uses CRLF line ends and repeats the declared result type.
    EXPECT_EQ(Utf8(static_cast<TzodAFAAddImplementation*>(m->AutoFix())->Text),
              "\r\nfunction Foo : Integer;\r\nbegin\r\n\t|\r\nend;\r\n");

    // External and negative-level functions are not reported.
    auto ext = MakeRef<TFuncSymbol>(UnicodeString(u"E"), fkProcedure, int16_t(1));
    ext->SetIsExternal(true);
    ext->Initialize(msgs);
    auto typ = MakeRef<TFuncSymbol>(UnicodeString(u"T"), fkProcedure, int16_t(-1));
    typ->Initialize(msgs);
    // Still the one message from f: the external function and the one at level -1 added nothing to
    // the shared list.
    EXPECT_EQ(msgs.Count(), 1);
}

// ---------------------------------------------------------------------------
// Classes, interfaces, records, helpers

namespace {

// Adds a chain of three classes, TBase, TMid and TLeaf, and an unrelated TOther to the base types.
// The Sys part is constructed first, so the table exists when these members are created in it. All
// four start without an ancestor; the constructor links the chain.
struct Hierarchy : Sys {
    TClassSymbol* Base = table->AddNew<TClassSymbol>(UnicodeString(u"TBase"), nullptr);
    TClassSymbol* Mid = table->AddNew<TClassSymbol>(UnicodeString(u"TMid"), nullptr);
    TClassSymbol* Leaf = table->AddNew<TClassSymbol>(UnicodeString(u"TLeaf"), nullptr);
    TClassSymbol* Other = table->AddNew<TClassSymbol>(UnicodeString(u"TOther"), nullptr);

    // Builds a method for owner through the checked path but doesn't add it to the class. The
    // checks compare it with the members of owner and its ancestors and throw on a conflict, which
    // is what the rule tests are after; the caller decides whether the method is added.
    RefPtr<TMethodSymbol> Method(TClassSymbol* owner, const char* name, TMethodAttributes attrs,
                                 TMethodKind kind = mkProcedure, TParamArray params = {},
                                 const char* result = "", TzodVisibility vis = cvPublic, bool overloaded = false) {
        return TMethodSymbol::CreateFromSpec(table.get(), kind, attrs, UnicodeString(name), params,
                                             UnicodeString(result), owner, vis, overloaded);
    }
    // Bypasses the declaration checks.
    TMethodSymbol* AddRaw(TClassSymbol* owner, const char* name, TFuncKind kind, TzodVisibility vis = cvPublic) {
        auto m = MakeRef<TMethodSymbol>(UnicodeString(name), kind, owner, vis, false, int16_t(1));
        // The pointer is taken before detach() empties m. From AddMethod on the class holds the
        // method, and the result is a borrowed pointer.
        TMethodSymbol* raw = m.get();
        owner->AddMethod(m.detach());
        return raw;
    }
    // Method and AddMethod in one step. An mkFunction gets Integer as its result, since a function
    // without a result type is refused; for the other kinds the name stays empty, since a
    // procedure with one is refused as well.
    TMethodSymbol* Add(TClassSymbol* owner, const char* name, TMethodAttributes attrs, TMethodKind kind = mkProcedure,
                       TzodVisibility vis = cvPublic) {
        auto m = Method(owner, name, attrs, kind, {}, kind == mkFunction ? "Integer" : "", vis);
        TMethodSymbol* raw = m.get();
        owner->AddMethod(m.detach());
        return raw;
    }
    Hierarchy() {
        // The links are made while the classes are still empty. Tests add members afterwards, to
        // ancestors and descendants alike.
        Mid->InheritFrom(Base);
        Leaf->InheritFrom(Mid);
    }
};

} // namespace

TEST(SymbolsClasses, VirtualMethodTableAndFields) {
    Hierarchy h;
    TzodCompileMessageList msgs;
    h.Base->AddField(MakeRef<TFieldSymbol>(UnicodeString(u"FA"), h.Int, cvPrivate).detach());
    TMethodSymbol* baseA = h.Add(h.Base, "A", MethodAttrs(maVirtual));
    TMethodSymbol* baseB = h.Add(h.Base, "B", MethodAttrs(maVirtual, maAbstract));
    h.Add(h.Base, "Plain", 0);
    // B is abstract and nothing in TBase implements it, which makes the class abstract before it
    // is initialized.
    EXPECT_TRUE(h.Base->IsAbstract());

    auto rec = MakeRef<TRecordSymbol>(UnicodeString(u"TPair"), nullptr);
    rec->AddField(MakeRef<TFieldSymbol>(UnicodeString(u"x"), h.Int, cvPublic).detach());
    rec->AddField(MakeRef<TFieldSymbol>(UnicodeString(u"y"), h.Int, cvPublic).detach());
    auto* fb = MakeRef<TFieldSymbol>(UnicodeString(u"FB"), rec.get(), cvProtected).detach();
    h.Mid->AddField(fb);
    TMethodSymbol* midB = h.Add(h.Mid, "B", MethodAttrs(maVirtual, maOverride));
    TMethodSymbol* midC = h.Add(h.Mid, "C", MethodAttrs(maVirtual));

    TMethodSymbol* leafA = h.Add(h.Leaf, "A", MethodAttrs(maVirtual, maOverride));
    auto* fc = MakeRef<TFieldSymbol>(UnicodeString(u"FC"), h.Str, cvPublic).detach();
    h.Leaf->AddField(fc);

    // Executables are not there yet: give the concrete methods an external flag.
    for (TClassSymbol* c : {h.Base, h.Mid, h.Leaf})
        for (int32_t i = 0; i < c->Members->Count(); ++i)
            if (auto* m = As<TMethodSymbol>(c->Members->GetSymbol(i))) m->SetIsExternal(true);

    // Only the leaf is initialized here. The slots, offsets and cell counts of TBase and TMid
    // checked below must be right without a call for those classes.
    h.Leaf->Initialize(msgs);
    EXPECT_EQ(msgs.Count(), 0);
    // A new virtual method takes the next free slot and an override keeps the slot of the method
    // it replaces: A gets 0, B 1, TMid's B again 1, C 2 and TLeaf's A again 0. Plain isn't virtual
    // and takes none, so the table of TLeaf has three entries.
    EXPECT_EQ(baseA->VMTIndex, 0);
    EXPECT_EQ(baseB->VMTIndex, 1);
    EXPECT_EQ(midB->VMTIndex, 1);
    EXPECT_EQ(midC->VMTIndex, 2);
    EXPECT_EQ(leafA->VMTIndex, 0);
    ASSERT_EQ(h.Leaf->VMTCount(), 3);
    EXPECT_EQ(h.Leaf->VMTMethod(0), leafA);
    EXPECT_EQ(h.Leaf->VMTMethod(1), midB);
    EXPECT_EQ(h.Leaf->VMTMethod(2), midC);
    // TMid's override must not write through to its parent: the table of TBase still has the
    // abstract B in slot 1.
    EXPECT_EQ(h.Base->VMTMethod(1), baseB);
    EXPECT_THROW(h.Leaf->VMTMethod(3), EAssertionFailed);
    EXPECT_EQ(midB->ParentMeth, baseB);
    EXPECT_EQ(leafA->RootParentMeth(), baseA);

    EXPECT_TRUE(h.Base->IsAbstract());
    // TMid's concrete B replaces the one abstract entry, so TMid and what inherits from it are no
    // longer abstract, while TBase stays so.
    EXPECT_FALSE(h.Mid->IsAbstract());
    EXPECT_FALSE(h.Leaf->IsAbstract());

    // Fields continue after those of the parent. FA takes cell 0, the record FB has two fields and
    // takes cells 1 and 2, and FC follows at 3; so the classes end with 1, 3 and 4 cells.
    EXPECT_EQ(fb->Offset, 1);
    EXPECT_EQ(fc->Offset, 3);
    EXPECT_EQ(h.Base->InstanceCells, 1);
    EXPECT_EQ(h.Mid->InstanceCells, 3);
    EXPECT_EQ(h.Leaf->InstanceCells, 4);
    // Asking TLeaf for offset 1 finds a field that TMid declared. Offset 9 lies beyond the four
    // cells and gives null, not an assertion.
    EXPECT_EQ(h.Leaf->FieldAtOffset(1), fb);
    EXPECT_EQ(h.Leaf->FieldAtOffset(9), nullptr);

    // Field chain: own fields first, then the ancestors'.
    TFieldSymbol* f = h.Leaf->FirstField();
    std::string chain;
    for (; f; f = f->NextField) chain += Utf8(f->Name) + ",";
    EXPECT_EQ(chain, "FC,FB,FA,");
    // The class is initialized and its layout fixed, so a further field is refused. The test keeps
    // its own reference and passes get(), because a detached field would leak when the call throws
    // before taking it over.
    auto late = MakeRef<TFieldSymbol>(UnicodeString(u"Late"), h.Int, cvPublic);
    EXPECT_THROW(h.Leaf->AddField(late.get()), EAssertionFailed);

    EXPECT_EQ(Utf8(fb->QualifiedName()), "TMid.FB");
    EXPECT_EQ(Utf8(midC->QualifiedName()), "TMid.C");
    // The description lists the members TMid declares itself, in order of declaration. Inherited
    // ones such as FA are left out, and so are the virtual and override directives.
    EXPECT_EQ(Utf8(h.Mid->Description()),
              "TMid = class (TBase)\r\n   FB: record TPair;\r\n   procedure B();\r\n   procedure C();\r\nend");
    EXPECT_EQ(Utf8(h.Mid->MetaSymbol->Caption()), "class of TMid");
    EXPECT_EQ(Utf8(h.Mid->ClassOf()->Description()), "class of TMid");
}

TEST(SymbolsClasses, AncestryAndCompatibility) {
    Hierarchy h;
    // For classes the distance counts steps up the chain: TLeaf to TMid to TBase is 2. An
    // unrelated class gives -1 and a type that is no class the largest 32-bit integer, so code
    // that looks for the smallest distance has to sort out negative values first.
    EXPECT_EQ(h.Leaf->DistanceTo(h.Base), 2);
    EXPECT_EQ(h.Leaf->DistanceTo(h.Leaf), 0);
    EXPECT_EQ(h.Leaf->DistanceTo(h.Other), -1);
    EXPECT_EQ(h.Leaf->DistanceTo(h.Int), 2147483647);
    EXPECT_EQ(h.Base->NthParentOf(h.Leaf), 2);
    // The class asked is the target: TBase accepts a TLeaf, but not the other way round. IsOfType
    // reads in the opposite direction, as TLeaf is a TBase.
    EXPECT_TRUE(h.Base->IsCompatible(h.Leaf));
    EXPECT_FALSE(h.Leaf->IsCompatible(h.Base));
    EXPECT_TRUE(h.Base->IsCompatible(h.Nil));
    EXPECT_FALSE(h.Base->IsCompatible(nullptr));
    EXPECT_TRUE(h.Leaf->IsOfType(h.Base));
    EXPECT_FALSE(h.Base->IsOfType(h.Leaf));

    TClassOfSymbol* baseRef = h.Base->ClassOf();
    TClassOfSymbol* leafRef = h.Leaf->ClassOf();
    // Class references follow the classes they refer to, including the direction: a reference to
    // TBase takes one to TLeaf.
    EXPECT_TRUE(baseRef->IsCompatible(leafRef));
    EXPECT_FALSE(leafRef->IsCompatible(baseRef));
    EXPECT_TRUE(baseRef->IsCompatible(h.Nil));
    EXPECT_TRUE(leafRef->IsOfType(baseRef));
    // A class reference with a name of its own is the same type as the one from ClassOf(), since
    // both refer to TBase.
    auto otherRef = MakeRef<TClassOfSymbol>(UnicodeString(u"TBaseClass"), h.Base);
    EXPECT_TRUE(otherRef->SameType(baseRef));
    EXPECT_EQ(Utf8(MakeRef<TClassOfSymbol>(UnicodeString(), nullptr)->Caption()), "class of ???");
    EXPECT_EQ(baseRef->ParentMetaSymbol(), nullptr);
    // Meta symbols are chained like their classes: the parent of TLeaf's is TMid's, and TBase has
    // none.
    EXPECT_EQ(leafRef->ParentMetaSymbol(), h.Mid->MetaSymbol.get());
}

TEST(SymbolsClasses, MethodSpecRules) {
    Hierarchy h;
    TMethodSymbol* fin = h.Add(h.Base, "Fin", MethodAttrs(maVirtual));
    // Fin is virtual as well, so that the attempt to override it fails because of the final mark
    // and not because virtual is missing.
    fin->SetIsFinal();
    h.Add(h.Base, "NotVirtual", 0);
    h.Base->AddField(MakeRef<TFieldSymbol>(UnicodeString(u"FField"), h.Int, cvPublic).detach());
    h.Add(h.Mid, "Dup", 0);

    EXPECT_EQ(ExceptionText([&] { h.Method(h.Mid, "Missing", MethodAttrs(maVirtual, maOverride)); }),
              "Method Missing not found in parent class. Cannot override");
    EXPECT_EQ(ExceptionText([&] { h.Method(h.Mid, "NotVirtual", MethodAttrs(maVirtual, maOverride)); }),
              "Inherited method \"NotVirtual\" isn't virtual. \"override\" not applicable");
    EXPECT_EQ(ExceptionText([&] { h.Method(h.Mid, "Fin", MethodAttrs(maVirtual, maOverride)); }),
              "Method \"Fin\" marked as final. \"override\" not applicable");
    // A field blocks the name for descendants too: FField is declared in TBase and the method is
    // meant for TMid. A method clashes only within its class: Dup already exists in TMid itself,
    // while NotVirtual of TBase may be hidden by TMid further down.
    EXPECT_EQ(ExceptionText([&] { h.Method(h.Mid, "FField", 0); }), "There is already a field with name \"FField\"");
    EXPECT_EQ(ExceptionText([&] { h.Method(h.Mid, "Dup", 0); }), "There is already a method with name \"Dup\"");
    // The signature is the same empty one as that of the existing Dup, so the check gets as far as
    // the missing overload mark of the older method. The next case changes the signature and
    // passes.
    EXPECT_EQ(ExceptionText([&] { h.Method(h.Mid, "Dup", 0, mkProcedure, {}, "", cvPublic, true); }),
              "Previous symbol \"Dup\" not marked as overloaded");
    // An overload with another signature finds no perfect match.
    auto ov = h.Method(h.Mid, "Dup", 0, mkProcedure, {P("a", "Integer")}, "", cvPublic, true);
    EXPECT_TRUE(ov->IsOverloaded());
    EXPECT_EQ(ov->ParentMeth, nullptr);
    // Attributes depend on each other: abstract needs virtual, and static needs a class method.
    // Each of them alone on a plain procedure is refused.
    EXPECT_EQ(ExceptionText([&] { h.Method(h.Mid, "X", MethodAttrs(maAbstract)); }), "Invalid argument combination");
    EXPECT_EQ(ExceptionText([&] { h.Method(h.Mid, "X", MethodAttrs(maStatic)); }), "Invalid argument combination");
    // Kind and result type have to agree both ways: a procedure must not name one, a function
    // must.
    EXPECT_EQ(ExceptionText([&] { h.Method(h.Mid, "X", 0, mkProcedure, {}, "Integer"); }), "No result type required");
    EXPECT_EQ(ExceptionText([&] { h.Method(h.Mid, "X", 0, mkFunction); }), "Result type expected");

    // Hiding a parent method without override: an overlap.
    auto hide = h.Method(h.Mid, "NotVirtual", 0);
    EXPECT_TRUE(hide->IsOverlap());
    EXPECT_FALSE(hide->IsOverride());

    // Class methods: Self is the meta type; static ones have none.
    auto cm = h.Method(h.Mid, "Make", 0, mkClassFunction, {P("a", "Integer")}, "Integer");
    ASSERT_NE(cm->SelfSym, nullptr);
    EXPECT_EQ(cm->SelfSym->Typ, h.Mid->MetaSymbol.get());
    EXPECT_EQ(Utf8(cm->Caption()), "class function Make(Integer): Integer");
    auto sm = h.Method(h.Mid, "Stat", MethodAttrs(maStatic), mkClassProcedure, {P("a", "Integer")});
    EXPECT_TRUE(sm->IsStatic());
    EXPECT_EQ(sm->SelfSym, nullptr);
    EXPECT_EQ(sm->LocalsTable->FindLocal(UnicodeString(u"Self")), nullptr);

    auto m = h.Method(h.Mid, "Inst", 0);
    ASSERT_NE(m->SelfSym, nullptr);
    // An instance method of a class gets a TSelfSymbol exactly, not one of the parameter classes
    // that records and helpers use. The lookup below finds it as self, ignoring case.
    EXPECT_TRUE(m->SelfSym->IsExactly<TSelfSymbol>());
    EXPECT_EQ(m->LocalsTable->FindLocal(UnicodeString(u"self")), m->SelfSym);
    // Parameter lookups see the members.
    EXPECT_NE(m->Params->FindSymbol(UnicodeString(u"FField"), cvPrivate), nullptr);
}

TEST(SymbolsClasses, DefaultConstructorSearch) {
    Hierarchy h;
    // AddRaw is needed because the same name and signature come up several times. Among the
    // constructors named Create the latest visible one wins: c2 is taken over the first, the later
    // private one can't be seen with cvPublic, and the procedure is no constructor.
    h.AddRaw(h.Base, "Create", fkConstructor);
    TMethodSymbol* c2 = h.AddRaw(h.Base, "Create", fkConstructor);
    h.AddRaw(h.Base, "Create", fkConstructor, cvPrivate);
    h.AddRaw(h.Base, "Create", fkProcedure);
    EXPECT_EQ(h.Base->FindDefaultConstructor(cvPublic), c2);
    TMethodSymbol* def = h.AddRaw(h.Base, "Build", fkConstructor);
    // The default mark outranks the name: Build is found although another public Create is added
    // after it.
    def->SetIsDefault();
    h.AddRaw(h.Base, "Create", fkConstructor);
    EXPECT_EQ(h.Base->FindDefaultConstructor(cvPublic), def);
    // Inherited, with private widened to protected for the ancestors.
    TMethodSymbol* prot = h.AddRaw(h.Mid, "Create", fkConstructor, cvProtected);
    // With cvPrivate the protected constructor of TMid can be seen from TLeaf and is the nearest
    // one. With cvPublic it is skipped and the search goes on to TBase, where the marked Build
    // wins. TOther has neither constructors nor a parent, so the result is null.
    EXPECT_EQ(h.Leaf->FindDefaultConstructor(cvPrivate), prot);
    EXPECT_EQ(h.Leaf->FindDefaultConstructor(cvPublic), def);
    EXPECT_EQ(h.Other->FindDefaultConstructor(cvPublic), nullptr);
}

TEST(SymbolsClasses, Interfaces) {
    Hierarchy h;
    auto* iBase = h.table->AddNew<TInterfaceSymbol>(UnicodeString(u"IBase"), nullptr);
    auto* iDer = h.table->AddNew<TInterfaceSymbol>(UnicodeString(u"IDer"), nullptr);
    auto im = [&](TInterfaceSymbol* i, const char* name) {
        auto m = TMethodSymbol::CreateFromSpec(h.table.get(), mkProcedure, 0, UnicodeString(name), {}, {}, i,
                                               cvPublic, false);
        TMethodSymbol* raw = m.get();
        i->AddMethod(m.detach());
        return raw;
    };
    TMethodSymbol* iA = im(iBase, "A");
    // The order matters for the slots: IBase has its method before IDer inherits, and IDer adds
    // its own afterwards. Numbering continues from the parent, so A is 0, B is 1, and the method
    // count of IDer includes the inherited one.
    iDer->InheritFrom(iBase);
    TMethodSymbol* iB = im(iDer, "B");
    EXPECT_EQ(iA->VMTIndex, 0);
    EXPECT_EQ(iB->VMTIndex, 1);
    EXPECT_EQ(iDer->MethodCount, 2);
    EXPECT_EQ(Utf8(iDer->Description()), "IDer = interface(IBase)");
    EXPECT_TRUE(iBase->IsCompatible(iDer));
    EXPECT_FALSE(iDer->IsCompatible(iBase));
    EXPECT_TRUE(iBase->IsCompatible(h.Nil));
    ASSERT_NE(iA->SelfSym, nullptr);
    EXPECT_EQ(iA->SelfSym->Typ, iBase);

    TMethodSymbol* a = h.Add(h.Base, "A", MethodAttrs(maVirtual));
    TMethodSymbol* missing = nullptr;
    // A class has to match the inherited methods of an interface as well as its own. TBase has A
    // but no B, so the call fails, hands back B of the interface in missing and leaves the class
    // as it was: no interface list and no mark on A.
    EXPECT_FALSE(h.Base->AddInterface(iDer, cvPublic, missing));
    EXPECT_EQ(missing, iB);
    EXPECT_EQ(h.Base->Interfaces, nullptr);
    EXPECT_FALSE(a->IsInterfaced());

    TMethodSymbol* b = h.Add(h.Base, "B", MethodAttrs(maVirtual));
    // Now that both methods are there the call succeeds, and missing is reset to null from the
    // value the failed call left in it.
    EXPECT_TRUE(h.Base->AddInterface(iDer, cvPublic, missing));
    EXPECT_EQ(missing, nullptr);
    EXPECT_TRUE(a->IsInterfaced());
    EXPECT_TRUE(h.Leaf->ImplementsInterface(iDer));
    // Only the interface that was added counts. IDer is found from TLeaf through its ancestor, but
    // its parent IBase isn't implied and would have to be added separately.
    EXPECT_FALSE(h.Leaf->ImplementsInterface(iBase));

    // A descendant overriding B gets a rebound copy of the table.
    TMethodSymbol* midB = h.Add(h.Mid, "B", MethodAttrs(maVirtual, maOverride));
    // The methods have no bodies; the external flag stands in for them, as in the method table
    // test.
    for (TMethodSymbol* m : {a, b, midB}) m->SetIsExternal(true);
    TzodCompileMessageList msgs;
    h.Leaf->Initialize(msgs);
    ASSERT_NE(h.Base->Interfaces, nullptr);
    const TResolvedInterface* baseRes = h.Base->Interfaces->Find(iDer);
    ASSERT_NE(baseRes, nullptr);
    // Positions in the resolved table are the slots of the interface, 0 for A and 1 for B, not
    // those of the class. TBase keeps its own B even though TMid overrides it, so the copy for
    // TMid must be separate: it has A from TBase in 0 and the override in 1.
    EXPECT_EQ(baseRes->MethodTable[1], b);
    ASSERT_NE(h.Mid->Interfaces, nullptr);
    const TResolvedInterface* midRes = h.Mid->Interfaces->Find(iDer);
    ASSERT_NE(midRes, nullptr);
    EXPECT_EQ(midRes->MethodTable[0], a);
    EXPECT_EQ(midRes->MethodTable[1], midB);
    // The leaf rebinds the base's table too (its own parent's is unchanged).
    ASSERT_NE(h.Leaf->Interfaces, nullptr);
    EXPECT_EQ(h.Leaf->Interfaces->Find(iDer)->MethodTable[1], midB);
}

TEST(SymbolsClasses, UnimplementedMethodsAndForwards) {
    Hierarchy h;
    TzodCompileMessageList msgs;
    auto m = TMethodSymbol::CreateFromSpec<TSourceMethodSymbol>(h.table.get(), mkFunction, 0, UnicodeString(u"Calc"),
                                                                {}, UnicodeString(u"Integer"), h.Base, cvPublic, false);
    h.Base->AddMethod(m.detach());
    // An abstract method needs no body, so it isn't reported. Calc has neither a body nor an
    // external flag and accounts for the single message below.
    h.Add(h.Base, "Abstr", MethodAttrs(maVirtual, maAbstract));
    h.Base->Initialize(msgs);
    ASSERT_EQ(msgs.Count(), 1);
    auto* msg = As<TScriptMessage>(msgs.Msgs(0));
    EXPECT_EQ(Utf8(msg->Text()), "Method \"Calc\" of class \"TBase\" not implemented");
    ASSERT_NE(msg->AutoFix(), nullptr);
    EXPECT_EQ(Utf8(static_cast<TzodAFAAddImplementation*>(msg->AutoFix())->Text),
              "\r\nfunction TBase.Calc : Integer;\r\nbegin\r\n\t|\r\nend;\r\n");
    h.Base->Initialize(msgs); // runs once
    EXPECT_EQ(msgs.Count(), 1);

    auto src = MakeRef<TSourceFile>();
    // A forward position still set when the class is initialized means that its full declaration
    // never came. The same holds for the interface below, with a message of its own.
    h.Other->SetForwardedPos(TScriptPos::Create(src.get(), 7, 1));
    h.Other->Initialize(msgs);
    ASSERT_EQ(msgs.Count(), 2);
    EXPECT_EQ(Utf8(As<TScriptMessage>(msgs.Msgs(1))->Text()), "Class \"TOther\" isn't defined completely");

    auto intf = MakeRef<TInterfaceSymbol>(UnicodeString(u"IFwd"), nullptr);
    intf->SetForwardedPos(TScriptPos::Create(src.get(), 8, 1));
    intf->Initialize(msgs);
    ASSERT_EQ(msgs.Count(), 3);
    EXPECT_EQ(Utf8(As<TScriptMessage>(msgs.Msgs(2))->Text()), "Interface \"IFwd\" isn't defined completely");
}

TEST(SymbolsClasses, ClassOperators) {
    Hierarchy h;
    auto impl = h.Method(h.Base, "AddInt", 0, mkProcedure, {P("v", "Integer")});
    auto* op = MakeRef<TClassOperatorSymbol>(ttPLUS_ASSIGN).detach();
    op->Typ = h.Int;
    // The pointer has to be read here, before impl is detached into the class. The operator only
    // refers to the method; the class is what keeps it alive.
    op->ImplementingSym = impl.get();
    h.Base->AddOperator(op);
    h.Base->AddMethod(impl.detach());
    EXPECT_EQ(Utf8(op->Caption()), "class operator += Integer uses AddInt");
    EXPECT_EQ(h.Base->FindClassOperatorStrict(ttPLUS_ASSIGN, h.Int, false), op);
    // Without the last argument set, the strict search stays within the class asked. TLeaf
    // declares no operator of its own, so it finds that of TBase only when ancestors are included.
    EXPECT_EQ(h.Leaf->FindClassOperatorStrict(ttPLUS_ASSIGN, h.Int, false), nullptr);
    EXPECT_EQ(h.Leaf->FindClassOperatorStrict(ttPLUS_ASSIGN, h.Int, true), op);
    auto en = MakeRef<TEnumerationSymbol>(UnicodeString(u"E"), h.Int, enumClassic);
    EXPECT_EQ(h.Leaf->FindClassOperator(ttPLUS_ASSIGN, en.get()), op); // compatible operand
    EXPECT_EQ(h.Leaf->FindClassOperator(ttMINUS_ASSIGN, h.Int), nullptr);
    EXPECT_EQ(op->OwnerComposite, h.Base);
}

TEST(SymbolsClasses, RecordLayout) {
    Sys sys;
    auto pair = MakeRef<TStaticArraySymbol>(UnicodeString(), sys.Float, sys.Int, 0, 1);
    auto rec = MakeRef<TRecordSymbol>(UnicodeString(u"TRec"), nullptr);
    auto* a = MakeRef<TFieldSymbol>(UnicodeString(u"a"), sys.Int, cvPublic).detach();
    auto* b = MakeRef<TFieldSymbol>(UnicodeString(u"b"), pair.get(), cvPublic).detach();
    auto* c = MakeRef<TFieldSymbol>(UnicodeString(u"c"), sys.Str, cvPublic).detach();
    c->DefaultValue = TData{Variant(UnicodeString(u"dflt"))};
    rec->AddField(a);
    rec->AddField(b);
    rec->AddField(c);
    // Each offset is the sum of the sizes before it: a takes cell 0, the two-element array b takes
    // 1 and 2, c takes 3, and the record is four cells wide.
    EXPECT_EQ(a->Offset, 0);
    EXPECT_EQ(b->Offset, 1);
    EXPECT_EQ(c->Offset, 3);
    EXPECT_EQ(rec->Size, 4);
    EXPECT_EQ(Utf8(rec->Caption()), "record TRec");
    // The expected text runs from the last field to the first. It prints the name of each type,
    // not the caption, and so shows nothing for the unnamed array type of b.
    EXPECT_EQ(Utf8(rec->Description()), "TRec = record\r\n   c : String;\r\n   b : ;\r\n   a : Integer;\r\nend;");
    EXPECT_EQ(Utf8(MakeRef<TRecordSymbol>(UnicodeString(), nullptr)->Description()), "anonymous record\r\nend;");
    EXPECT_EQ(Utf8(rec->MetaSymbol->Name), "meta of TRec");
    EXPECT_FALSE(rec->IsDynamic());

    // The record is written from cell 1 into six cells. Its fields land in 1 to 4, the array
    // filling 2 and 3, and cell 0 must stay untouched. For c the default of the field is used in
    // place of an empty string.
    TData d(6);
    rec->InitData(d, 1);
    EXPECT_EQ(d[1].VarType(), varInt64);
    EXPECT_EQ(d[2].VarType(), varDouble);
    EXPECT_EQ(d[3].VarType(), varDouble);
    EXPECT_EQ(Utf8(VariantToString(d[4])), "dflt");
    EXPECT_TRUE(d[0].IsEmpty());

    auto alias = MakeRef<TAliasSymbol>(UnicodeString(u"TAlias"), rec.get());
    auto other = MakeRef<TRecordSymbol>(UnicodeString(u"TOther"), nullptr);
    EXPECT_TRUE(rec->IsCompatible(alias.get()));
    EXPECT_FALSE(rec->IsCompatible(other.get()));

    // Methods: Self is a var parameter; class methods are static.
    auto m = TMethodSymbol::CreateFromSpec(sys.table.get(), mkProcedure, 0, UnicodeString(u"Clear"), {}, {},
                                           rec.get(), cvPublic, false);
    ASSERT_NE(m->SelfSym, nullptr);
    EXPECT_TRUE(m->SelfSym->IsExactly<TVarParamSymbol>());
    // Self comes first in the parameter list, and being a var parameter it lets the method change
    // the caller's record and not a copy.
    EXPECT_EQ(m->Params->GetSymbol(0), m->SelfSym);
    auto cm = TMethodSymbol::CreateFromSpec(sys.table.get(), mkClassProcedure, 0, UnicodeString(u"Make"), {}, {},
                                            rec.get(), cvPublic, false);
    TMethodSymbol* cmRaw = cm.get();
    rec->AddMethod(cm.detach());
    EXPECT_TRUE(cmRaw->IsStatic());
    EXPECT_EQ(cmRaw->SelfSym, nullptr);
}

TEST(SymbolsClasses, Helpers) {
    Hierarchy h;
    auto* helper = h.table->AddNew<THelperSymbol>(UnicodeString(u"TBaseHelper"), h.Base, nullptr);
    auto* intHelper = h.table->AddNew<THelperSymbol>(UnicodeString(u"TIntHelper"), h.Int, nullptr);
    EXPECT_TRUE(h.table->HoldsHelpers());
    // A helper for a class also serves its descendants and its class reference, but not an
    // unrelated class or null.
    EXPECT_TRUE(helper->AppliesTo(h.Base));
    EXPECT_TRUE(helper->AppliesTo(h.Leaf));
    EXPECT_FALSE(helper->AppliesTo(h.Other));
    EXPECT_TRUE(helper->AppliesTo(h.Base->MetaSymbol.get()));
    EXPECT_FALSE(helper->AppliesTo(nullptr));
    EXPECT_FALSE(helper->IsType());
    // An alias is resolved before the comparison, so a helper for Integer covers TI as well.
    EXPECT_TRUE(intHelper->AppliesTo(MakeRef<TAliasSymbol>(UnicodeString(u"TI"), h.Int).get()));

    THelperSymbols found;
    // Both helpers are in the table. The one for Integer doesn't apply to TLeaf, so exactly one is
    // collected.
    h.table->EnumerateHelpers(h.Leaf, [&](THelperSymbol* s) { return found.AddHelper(s); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], helper);

    auto m = TMethodSymbol::CreateFromSpec(h.table.get(), mkProcedure, 0, UnicodeString(u"Show"), {}, {}, intHelper,
                                           cvPublic, false);
    ASSERT_NE(m->SelfSym, nullptr);
    // How Self is passed depends on what is helped: for Integer it is a const parameter, for a
    // class below it is a plain one. A class method in a helper for Integer has no Self, as there
    // is no class reference to pass.
    EXPECT_TRUE(m->SelfSym->IsExactly<TConstParamSymbol>());
    auto cm = TMethodSymbol::CreateFromSpec(h.table.get(), mkClassProcedure, 0, UnicodeString(u"Make"), {}, {},
                                            intHelper, cvPublic, false);
    EXPECT_EQ(cm->SelfSym, nullptr);
    h.Base->AddField(MakeRef<TFieldSymbol>(UnicodeString(u"FX"), h.Int, cvPublic).detach());
    auto cls = TMethodSymbol::CreateFromSpec(h.table.get(), mkProcedure, 0, UnicodeString(u"Show"), {}, {}, helper,
                                             cvPublic, false);
    EXPECT_TRUE(cls->SelfSym->IsExactly<TParamSymbol>());
    // Members of the helped class can be seen from the helper's method: FX is declared in TBase,
    // not in the helper.
    EXPECT_NE(cls->Params->FindSymbol(UnicodeString(u"FX"), cvPublic), nullptr);
    auto anon = intHelper->CreateAnonymousMethod(fkProcedure, cvPublic, true);
    EXPECT_TRUE(anon->IsStatic());
}

TEST(SymbolsClasses, Properties) {
    Hierarchy h;
    auto* field = MakeRef<TFieldSymbol>(UnicodeString(u"FItems"), h.Str, cvPrivate).detach();
    h.Base->AddField(field);
    auto getter = h.Method(h.Base, "GetItem", 0, mkFunction, {P("a", "Integer"), P("b", "Integer"), P("c", "String")},
                           "String");
    auto* prop = MakeRef<TPropertySymbol>(UnicodeString(u"Items"), h.Str, cvPublic).detach();
    prop->AddParamsFromArray(h.table.get(), {P("a", "Integer"), P("b", "Integer"), P("c", "String")});
    prop->ReadSym = getter.get();
    prop->WriteSym = field;
    h.Base->AddProperty(prop);
    h.Base->DefaultProperty = prop;
    // Neighbouring indices of the same type share one type name: a and b are joined before
    // Integer, and c starts a new group.
    EXPECT_EQ(Utf8(prop->GetArrayIndicesDescription()), "[a, b: Integer, c: String]");
    // The word default at the end comes from the class, whose DefaultProperty points to this
    // property, not from a flag set on it here.
    EXPECT_EQ(Utf8(prop->Description()),
              "property Items[a, b: Integer, c: String]: String read GetItem write FItems; default;");
    EXPECT_EQ(Utf8(prop->Caption()), Utf8(prop->Description()));
    EXPECT_EQ(Utf8(prop->QualifiedName()), "TBase.Items");

    auto* p2 = MakeRef<TPropertySymbol>(UnicodeString(u"Tag"), h.Int, cvPublished).detach();
    // A fixed index value is not an array index: it appears as an index clause in the description,
    // and HasArrayIndices stays false.
    p2->SetIndex(TData{Variant(int64_t(7))}, h.Int);
    h.Base->AddProperty(p2);
    EXPECT_EQ(Utf8(p2->Description()), "property Tag: Integer index 7");
    EXPECT_FALSE(p2->HasArrayIndices());

    std::vector<TSymbol*> published;
    // The collection reaches into the classes of the table. FItems is private and Items public,
    // which leaves Tag.
    h.table->CollectPublishedSymbols(published);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], p2);
    // One bit is set for each visibility found among the members: private from FItems, public from
    // Items, published from Tag. Nothing is protected, so that bit stays clear. The getter was
    // never added and doesn't count.
    EXPECT_EQ(h.Base->MembersVisibilities(), (1u << cvPrivate) | (1u << cvPublic) | (1u << cvPublished));
}

// ---------------------------------------------------------------------------
// Arrays, sets, enumerations

TEST(SymbolsArrays, SizesAndCaptions) {
    Sys sys;
    struct Case {
        int32_t lo, hi, cells;
    };
    // For n values the cells come to n / 64 + 1: 64 values give 2, 63 give 1, 128 give 3 and a
    // single one gives 1. A full multiple of 64 thus has a spare cell, and code that rounds up in
    // another way would disagree on just these cases.
    for (Case c : {Case{0, 63, 2}, Case{0, 62, 1}, Case{0, 127, 3}, Case{5, 5, 1}}) {
        auto s = MakeRef<TSetOfSymbol>(UnicodeString(), sys.Int, c.lo, c.hi);
        EXPECT_EQ(s->Size, c.cells) << c.lo << ".." << c.hi;
        EXPECT_EQ(s->MaxValue(), c.hi);
    }
    auto st = MakeRef<TStaticArraySymbol>(UnicodeString(), sys.Int, sys.Int, 1, 3);
    EXPECT_EQ(st->Size, 3);
    EXPECT_EQ(Utf8(st->Caption()), "array [1..3] of Integer");
    // Appending an element moves the high bound from 3 to 4 and must also refresh the size, which
    // is one cell per Integer.
    st->AddElement();
    EXPECT_EQ(st->HighBound, 4);
    EXPECT_EQ(st->Size, 4);
    // A high bound one below the low bound means no elements and no cells.
    auto empty = MakeRef<TStaticArraySymbol>(UnicodeString(), sys.Int, sys.Int, 1, 0);
    EXPECT_TRUE(empty->IsEmptyArray());
    EXPECT_EQ(empty->Size, 0);
    auto dyn = MakeRef<TDynamicArraySymbol>(UnicodeString(), sys.Str, sys.Int);
    EXPECT_EQ(dyn->Size, 1);
    EXPECT_EQ(Utf8(dyn->Caption()), "array of String");
    // An empty static array fits a dynamic array whatever its elements are, here Integer against
    // String. With elements in it the type counts, so the next check fails.
    EXPECT_TRUE(dyn->IsCompatible(empty.get()));
    EXPECT_FALSE(dyn->IsCompatible(st.get()));
    // With Variant as its element type an open array reads as array of const. It then accepts a
    // static array of Integer.
    auto open = MakeRef<TOpenArraySymbol>(UnicodeString(), sys.Var, sys.Int);
    EXPECT_EQ(open->Size, 1);
    EXPECT_EQ(Utf8(open->Caption()), "array of const");
    EXPECT_TRUE(open->IsCompatible(st.get()));

    // Sizes a script controls saturate instead of overflowing.
    auto huge = MakeRef<TStaticArraySymbol>(UnicodeString(), st.get(), sys.Int, -2147483647 - 1, 2147483647);
    EXPECT_EQ(huge->ElementCount, 2147483647);
    EXPECT_EQ(huge->Size, 2147483647);
    auto hugeSet = MakeRef<TSetOfSymbol>(UnicodeString(), sys.Int, -2147483647 - 1, 2147483647);
    // In 32-bit arithmetic a span of 2^32 values would wrap to 0. The test asks for a positive
    // size only and leaves the exact figure open.
    EXPECT_GT(hugeSet->Size, 0);
}

TEST(SymbolsArrays, CompatibilityAndDefaults) {
    Sys sys;
    auto dynInt = MakeRef<TDynamicArraySymbol>(UnicodeString(), sys.Int, sys.Int);
    auto dynInt2 = MakeRef<TDynamicArraySymbol>(UnicodeString(u"TInts"), sys.Int, sys.Int);
    auto dynStr = MakeRef<TDynamicArraySymbol>(UnicodeString(), sys.Str, sys.Int);
    auto dynNil = MakeRef<TDynamicArraySymbol>(UnicodeString(), sys.Nil, sys.Int);
    // Dynamic arrays are compared by element type; that one of them has a name makes no
    // difference. An element type of nil is accepted for String further down.
    EXPECT_TRUE(dynInt->IsCompatible(dynInt2.get()));
    EXPECT_TRUE(dynInt->SameType(dynInt2.get()));
    EXPECT_FALSE(dynInt->IsCompatible(dynStr.get()));
    EXPECT_TRUE(dynStr->IsCompatible(dynNil.get()));
    auto s13 = MakeRef<TStaticArraySymbol>(UnicodeString(), sys.Int, sys.Int, 1, 3);
    auto s02 = MakeRef<TStaticArraySymbol>(UnicodeString(), sys.Int, sys.Int, 0, 2);
    // 1..3 and 0..2 both have three elements, which is enough to be compatible. To be the same
    // type the bounds have to be equal as well.
    EXPECT_TRUE(s13->IsCompatible(s02.get()));
    EXPECT_FALSE(s13->SameType(s02.get()));
    EXPECT_TRUE(s13->SameType(MakeRef<TStaticArraySymbol>(UnicodeString(), sys.Int, sys.Int, 1, 3).get()));

    auto en = MakeRef<TEnumerationSymbol>(UnicodeString(u"E"), sys.Int, enumClassic);
    auto set1 = MakeRef<TSetOfSymbol>(UnicodeString(), en.get(), 0, 3);
    auto set2 = MakeRef<TSetOfSymbol>(UnicodeString(), en.get(), 0, 3);
    auto set3 = MakeRef<TSetOfSymbol>(UnicodeString(), en.get(), 0, 4);
    EXPECT_TRUE(set1->IsCompatible(set2.get()));
    // Sets over the same enumeration still differ if their ranges do: 0..3 refuses 0..4.
    EXPECT_FALSE(set1->IsCompatible(set3.get()));

    TData d(8);
    // The values are laid side by side: s13 fills cells 0 to 2, the set 0..64 has 65 values and so
    // 65 / 64 + 1 = 2 cells, 3 and 4, and the dynamic array is a single interface reference in
    // cell 5.
    s13->InitData(d, 0);
    MakeRef<TSetOfSymbol>(UnicodeString(), sys.Int, 0, 64)->InitData(d, 3);
    dynInt->InitData(d, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d[size_t(i)].VarType(), varInt64) << i;
    EXPECT_TRUE(d[5].IsInterface());

    TFuncSymbol* sortType = dynInt->SortFunctionType(sys.Int);
    // The type is built on the first request and then reused. The second call passes String but
    // gets the same symbol, whose result is still Integer, so callers have to pass the same type
    // each time.
    EXPECT_EQ(dynInt->SortFunctionType(sys.Str), sortType);
    EXPECT_EQ(sortType->Typ, sys.Int);
    EXPECT_EQ(Utf8(sortType->Description()), "function (left: Integer; right: Integer): Integer");
    TFuncSymbol* mapType = dynInt->MapFunctionType(sys.Str);
    EXPECT_EQ(Utf8(mapType->Description()), "function (v: Integer): String");
}

TEST(SymbolsArrays, Enumerations) {
    Sys sys;
    auto en = MakeRef<TEnumerationSymbol>(UnicodeString(u"TColor"), sys.Int, enumClassic);
    EXPECT_EQ(Utf8(en->ShortDescription()), "( )");
    // The last argument says whether the value was written out in the declaration; it is what
    // makes Black print as "Black = 9" below. The enumeration takes over the element, and the
    // returned pointer is borrowed.
    auto add = [&](const char* name, int64_t v, bool user) {
        auto* e = MakeRef<TElementSymbol>(UnicodeString(name), en.get(), v, user).detach();
        en->AddElement(e);
        return e;
    };
    TElementSymbol* red = add("Red", 3, false);
    // The first element sets both bounds. If they started from 0, LowBound would wrongly stay
    // there.
    EXPECT_EQ(en->LowBound, 3);
    EXPECT_EQ(en->HighBound, 3);
    EXPECT_EQ(Utf8(en->ShortDescription()), "(Red)");
    TElementSymbol* green = add("Green", 4, false);
    add("Blue", 5, false);
    EXPECT_TRUE(en->Continuous);
    // The values 3 to 5 have no gap. 2 and 6 are one step outside on either side and must give
    // null.
    EXPECT_EQ(en->ElementByValue(4), green);
    EXPECT_EQ(en->ElementByValue(2), nullptr);
    EXPECT_EQ(en->ElementByValue(6), nullptr);
    TElementSymbol* black = add("Black", 9, true);
    // Jumping from 5 to 9 ends the continuous run. 7 is now within the bounds yet belongs to no
    // element, so a lookup can't rely on the distance from LowBound any more.
    EXPECT_FALSE(en->Continuous);
    EXPECT_EQ(en->ElementByValue(9), black);
    EXPECT_EQ(en->ElementByValue(7), nullptr);
    // The default is the value of the first element and not 0, which wouldn't name a colour here.
    // InitData stores the same 3 further down.
    EXPECT_EQ(en->DefaultValue(), 3);
    EXPECT_EQ(Utf8(en->Description()), "(Red, Green, Blue, Black = 9)");
    EXPECT_EQ(Utf8(en->ShortDescription()), "(Red,...)");
    EXPECT_EQ(Utf8(red->QualifiedName()), "TColor.Red");
    EXPECT_EQ(red->Enumeration, en.get());
    EXPECT_EQ(en->Size, 1);
    EXPECT_EQ(en->BaseType(), sys.Int);
    EXPECT_TRUE(en->IsOfType(sys.Int));
    TData d(1);
    en->InitData(d, 0);
    EXPECT_EQ(d[0].AsInt64Unchecked(), 3);

    // 2^40 needs 64-bit bounds and values: cut to 32 bits it would become 0.
    auto big = MakeRef<TEnumerationSymbol>(UnicodeString(u"TBig"), sys.Int, enumFlags);
    big->AddElement(MakeRef<TElementSymbol>(UnicodeString(u"Huge"), big.get(), int64_t(1) << 40, true).detach());
    EXPECT_EQ(big->LowBound, int64_t(1) << 40);
    EXPECT_NE(big->ElementByValue(int64_t(1) << 40), nullptr);
}

// ---------------------------------------------------------------------------
// Tables

TEST(SymbolsTables, LocalLookup) {
    Sys sys;
    auto t = MakeRef<TSymbolTable>();
    // Differs from the second symbol in case only. Tables accept such duplicates, and the test
    // follows which of the two each kind of lookup returns.
    auto* first = t->AddNew<TScriptDataSymbol>(UnicodeString(u"dup"), sys.Int);
    for (const char* n : {"alpha", "Zeta", "beta", "gamma"}) t->AddNew<TScriptDataSymbol>(UnicodeString(n), sys.Int);
    auto* second = t->AddNew<TScriptDataSymbol>(UnicodeString(u"DUP"), sys.Int);
    ASSERT_EQ(t->Count(), 6);
    EXPECT_EQ(t->FindLocal(UnicodeString(u"dup")), second); // the later one below 7 symbols
    EXPECT_FALSE(t->IsIndexed());
    EXPECT_EQ(t->FindLocal(UnicodeString(u"ZETA")), t->GetSymbol(2));
    // The name exists, but it belongs to a data symbol, so the class filter turns the hit into
    // null.
    EXPECT_EQ(t->FindLocal(UnicodeString(u"zeta"), TTypeSymbol::StaticClass()), nullptr);

    // From 7 symbols on through the index: still the later one, and the
    // symbols keep their declaration order.
    t->AddNew<TScriptDataSymbol>(UnicodeString(u"delta"), sys.Int);
    EXPECT_EQ(t->FindLocal(UnicodeString(u"Dup")), second);
    EXPECT_TRUE(t->IsIndexed());
    EXPECT_EQ(t->GetSymbol(0), first);
    EXPECT_EQ(Utf8(t->GetSymbol(t->Count() - 1)->Name), "delta");
    EXPECT_TRUE(t->HasSymbol(first));
    std::vector<TSymbol*> dups;
    // Enumeration goes from the oldest to the newest declaration, while FindLocal prefers the
    // newest. Returning false asks for the next symbol.
    t->EnumerateLocalSymbolsOfName(UnicodeString(u"dUP"), [&](TSymbol* s) {
        dups.push_back(s);
        return false;
    });
    EXPECT_EQ(dups, (std::vector<TSymbol*>{first, second}));
    // Inserts go to the end, also below 7 symbols again.
    t->AddNew<TScriptDataSymbol>(UnicodeString(u"Epsilon"), sys.Int);
    EXPECT_EQ(Utf8(t->GetSymbol(7)->Name), "Epsilon");
    for (const char* n : {"alpha", "beta", "gamma", "delta"}) {
        TSymbol* s = t->FindLocal(UnicodeString(n));
        ASSERT_NE(s, nullptr);
        // Remove takes the symbol out of the table without releasing it, so the test has to free
        // it. That comes last, after the pointer has been used for the check.
        t->Remove(s);
        EXPECT_FALSE(t->HasSymbol(s));
        TRefCountedObject::Free(s);
    }
    // Eight symbols less four are left, fewer than the 7 from which the index is used. Lookups
    // have to find old and new names and must no longer find removed ones.
    ASSERT_EQ(t->Count(), 4);
    t->AddNew<TScriptDataSymbol>(UnicodeString(u"cappa"), sys.Int);
    EXPECT_EQ(Utf8(t->GetSymbol(4)->Name), "cappa");
    EXPECT_NE(t->FindLocal(UnicodeString(u"epsilon")), nullptr);
    EXPECT_EQ(t->FindLocal(UnicodeString(u"nothing")), nullptr);
    EXPECT_EQ(t->FindLocal(UnicodeString(u"alpha")), nullptr);

    std::string order;
    // Iterating goes from the newest symbol to the oldest, the reverse of GetSymbol.
    for (TSymbol* s : *t) order += Utf8(s->Name) + ",";
    EXPECT_EQ(order, "cappa,Epsilon,DUP,Zeta,dup,");
}

TEST(SymbolsTables, NamesMatchIgnoringCaseInLargeTables) {
    // Lookups through the index fold case as FastSameText does, also beyond
    // ASCII (the Kelvin sign folds to k).
    Sys sys;
    auto t = MakeRef<TSymbolTable>();
    for (int i = 0; i < 50; ++i) t->AddNew<TScriptDataSymbol>(UnicodeString("v" + std::to_string(i)), sys.Int);
    auto* umlaut = t->AddNew<TScriptDataSymbol>(UnicodeString(u"\u00c4rger"), sys.Int);
    // The escape takes exactly four hex digits, so the e of elvin isn't read as part of it.
    auto* kelvin = t->AddNew<TScriptDataSymbol>(UnicodeString(u"\u212Aelvin"), sys.Int);
    EXPECT_EQ(t->FindLocal(UnicodeString(u"V17")), t->GetSymbol(17));
    EXPECT_EQ(t->FindLocal(UnicodeString(u"\u00e4RGER")), umlaut);
    // Hashing has to fold characters just as the comparison does. If K and the Kelvin sign hashed
    // differently, the search would start in the wrong place and miss the symbol before comparing
    // any names.
    EXPECT_EQ(t->FindLocal(UnicodeString(u"KELVIN")), kelvin);
    EXPECT_TRUE(t->IsIndexed());
}

TEST(SymbolsTables, RemovingKeepsTheIndexRight) {
    // Many names declared twice, so that probe runs are long and interleave;
    // removals in a scattered order, each followed by every lookup checked
    // against a plain backward scan of what is left.
    Sys sys;
    auto t = MakeRef<TSymbolTable>();
    constexpr int names = 40;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < names; ++i) t->AddNew<TScriptDataSymbol>(UnicodeString("n" + std::to_string(i)), sys.Int);
    // This lookup comes before the check below and the removals, which need an index in place:
    // with 80 symbols removed one by one it is the upkeep of an existing index that gets tested.
    ASSERT_NE(t->FindLocal(UnicodeString(u"n0")), nullptr);
    ASSERT_TRUE(t->IsIndexed());
    std::vector<TSymbol*> live(t->begin(), t->end());
    // Iteration starts with the newest symbol; reversed, live is in declaration order. The
    // expected result below depends on that.
    std::reverse(live.begin(), live.end());
    for (int step = 0; !live.empty(); ++step) {
        // Multiplying by 37 makes the choice jump about, yet it is the same in every run. The
        // first victims are positions 0 of 80, 37 of 79 and 74 of 78.
        TSymbol* victim = live[static_cast<size_t>(step * 37) % live.size()];
        ASSERT_GE(t->Remove(victim), 0);
        live.erase(std::find(live.begin(), live.end(), victim));
        // Freed before the lookups, so that an index entry still pointing to it can't pass as a
        // valid hit.
        TRefCountedObject::Free(victim);
        for (int i = 0; i < names; ++i) {
            UnicodeString name("N" + std::to_string(i));
            TSymbol* expected = nullptr;
            // There is no early exit: the last match in declaration order wins, as in FindLocal.
            // Once both symbols of a name are gone it stays null.
            for (TSymbol* s : live)
                if (FastSameText(s->Name, name)) expected = s;
            ASSERT_EQ(t->FindLocal(name), expected) << "step " << step << ", name " << Utf8(name);
        }
    }
    EXPECT_EQ(t->Count(), 0);
}

TEST(SymbolsTables, UnsortedTablesKeepDeclarationOrder) {
    Sys sys;
    auto t = MakeRef<TUnSortedSymbolTable>();
    // Even positions are called a and odd ones b, nine in all and so more than the 7 from which
    // plain tables use their index. The latest a is at 8 and the latest b at 7.
    for (int i = 0; i < 9; ++i) t->AddNew<TScriptDataSymbol>(UnicodeString(i % 2 ? "b" : "a"), sys.Int);
    EXPECT_EQ(t->FindLocal(UnicodeString(u"A")), t->GetSymbol(8));
    EXPECT_EQ(t->FindLocal(UnicodeString(u"b")), t->GetSymbol(7));
    EXPECT_EQ(Utf8(t->GetSymbol(0)->Name), "a");
}

TEST(SymbolsTables, ScopesAndVisibility) {
    Hierarchy h;
    auto* basePub = MakeRef<TFieldSymbol>(UnicodeString(u"Value"), h.Int, cvPublic).detach();
    h.Base->AddField(basePub);
    auto* midPriv = MakeRef<TFieldSymbol>(UnicodeString(u"Value"), h.Str, cvPrivate).detach();
    h.Mid->AddField(midPriv);
    auto* midProt = MakeRef<TFieldSymbol>(UnicodeString(u"Prot"), h.Str, cvProtected).detach();
    h.Mid->AddField(midProt);

    // The second argument says how much the caller may see. With cvPublic TMid's private Value is
    // passed over and the search goes on to TBase. From TLeaf even cvPrivate doesn't reach it,
    // because private rights end at the class itself; the protected Prot is still found.
    EXPECT_EQ(h.Mid->Members->FindSymbol(UnicodeString(u"value"), cvPublic), basePub);
    EXPECT_EQ(h.Mid->Members->FindSymbol(UnicodeString(u"value"), cvPrivate), midPriv);
    EXPECT_EQ(h.Leaf->Members->FindSymbol(UnicodeString(u"value"), cvPrivate), basePub);
    EXPECT_EQ(h.Leaf->Members->FindSymbol(UnicodeString(u"Prot"), cvPrivate), midProt);
    EXPECT_EQ(h.Leaf->Members->FindSymbol(UnicodeString(u"Prot"), cvPublic), nullptr);

    // The asking class decides what is visible in TMid: TMid itself sees private members, its
    // descendant TLeaf protected ones, and both no class and the unrelated TOther get public only.
    // FindSymbolFromScope below combines this with the lookup.
    EXPECT_EQ(h.Mid->Members->VisibilityFromScope(nullptr), cvPublic);
    EXPECT_EQ(h.Mid->Members->VisibilityFromScope(h.Mid), cvPrivate);
    EXPECT_EQ(h.Mid->Members->VisibilityFromScope(h.Leaf), cvProtected);
    EXPECT_EQ(h.Mid->Members->VisibilityFromScope(h.Other), cvPublic);
    EXPECT_EQ(h.Mid->Members->FindSymbolFromScope(UnicodeString(u"Prot"), h.Leaf), midProt);
    EXPECT_EQ(h.Mid->Members->FindSymbolFromScope(UnicodeString(u"Prot"), h.Other), nullptr);

    // Plain tables: a hidden local does not hide a parent's symbol.
    auto outer = MakeRef<TSymbolTable>();
    auto* outerX = outer->AddNew<TScriptDataSymbol>(UnicodeString(u"x"), h.Int);
    auto inner = MakeRef<TSymbolTable>(outer.get());
    EXPECT_EQ(inner->FindSymbol(UnicodeString(u"X"), cvPublic), outerX);
    EXPECT_TRUE(outer->UsedAsParent());
    auto* innerX = inner->AddNew<TScriptDataSymbol>(UnicodeString(u"x"), h.Int);
    EXPECT_EQ(inner->FindSymbol(UnicodeString(u"x"), cvPublic), innerX);
    // Neither inner nor outer declares a type. Integer can be found only after the table with the
    // base types has been added as a second parent.
    EXPECT_EQ(inner->FindTypeSymbol(UnicodeString(u"integer"), cvPublic), nullptr);
    inner->AddParent(h.table.get());
    EXPECT_EQ(inner->FindTypeSymbol(UnicodeString(u"integer"), cvPublic), h.Int);
    EXPECT_EQ(inner->IndexOfParent(h.table.get()), 1);
    // Parents are numbered from 0 in the order they were added: outer is 0, the system table 1.
    // The call moves position 1 to 0.
    inner->MoveParent(1, 0);
    EXPECT_EQ(inner->IndexOfParent(h.table.get()), 0);
    inner->RemoveParent(h.table.get());
    EXPECT_EQ(inner->ParentCount(), 1);
}

TEST(SymbolsTables, EnumerationsOverScopes) {
    Sys sys;
    auto shared = MakeRef<TSymbolTable>();
    shared->AddNew<TScriptDataSymbol>(UnicodeString(u"n"), sys.Int);
    auto left = MakeRef<TSymbolTable>(shared.get());
    auto right = MakeRef<TSymbolTable>(shared.get());
    auto top = MakeRef<TSymbolTable>(left.get());
    // shared can now be reached from top by two ways, through left and through right. Unless
    // visited tables are remembered its n would be counted twice, giving 3 below and not 2.
    top->AddParent(right.get());
    left->AddNew<TScriptDataSymbol>(UnicodeString(u"N"), sys.Int);
    int seen = 0;
    EXPECT_FALSE(top->EnumerateSymbolsOfNameInScope(UnicodeString(u"n"), [&](TSymbol*) {
        ++seen;
        return false;
    }));
    EXPECT_EQ(seen, 2); // the shared table once
    // A true from the callback ends the search and becomes the result; above, false from every
    // call gives false.
    EXPECT_TRUE(top->EnumerateSymbolsOfNameInScope(UnicodeString(u"n"), [&](TSymbol*) { return true; }));
}

TEST(SymbolsTables, OperatorsInScope) {
    Sys sys;
    auto impl = TFuncSymbol::CreateFromSpec(sys.table.get(), UnicodeString(u"AddSI"),
                                            {P("a", "String"), P("b", "Integer")}, UnicodeString(u"String"));
    auto withOp = MakeRef<TSymbolTable>();
    auto* op = withOp->AddNew<TOperatorSymbol>(ttPLUS);
    op->AddParam(sys.Str);
    op->AddParam(sys.Int);
    op->Typ = sys.Str;
    op->ImplementingSym = impl.get();
    EXPECT_EQ(Utf8(op->Name), "operator +");
    EXPECT_EQ(Utf8(op->Caption()), "operator + (String, Integer) : String uses AddSI");
    EXPECT_TRUE(withOp->HasOperators());

    // Counts the matching operators by returning false each time, so that the enumeration isn't
    // ended by the first hit.
    auto count = [&](TSymbolTable* t, const TTypeSymbol* l, const TTypeSymbol* r) {
        int n = 0;
        t->EnumerateOperatorsFor(ttPLUS, l, r, [&](TOperatorSymbol*) {
            ++n;
            return false;
        });
        return n;
    };
    // Inserted after the parent declared its operator: searched.
    auto child = MakeRef<TSymbolTable>(withOp.get());
    EXPECT_TRUE(child->ParentsHaveOperators());
    EXPECT_EQ(count(child.get(), sys.Str, sys.Int), 1);
    auto alias = MakeRef<TAliasSymbol>(UnicodeString(u"TS"), sys.Str);
    // Operand types are compared with aliases resolved: TS stands for String and finds the same
    // operator. Two Integers find none, since the first operand has to fit too.
    EXPECT_EQ(count(child.get(), alias.get(), sys.Int), 1);
    EXPECT_EQ(count(child.get(), sys.Int, sys.Int), 0);

    // Inserted before: not searched.
    auto late = MakeRef<TSymbolTable>();
    // The child learns whether its parents have operators when it is linked to them. late has none
    // at this point, so op2 stays out of reach for early, while late itself finds it. Operators
    // must therefore be declared before child scopes are attached.
    auto early = MakeRef<TSymbolTable>(late.get());
    auto* op2 = late->AddNew<TOperatorSymbol>(ttPLUS);
    op2->AddParam(sys.Str);
    op2->AddParam(sys.Int);
    EXPECT_EQ(count(early.get(), sys.Str, sys.Int), 0);
    EXPECT_EQ(count(late.get(), sys.Str, sys.Int), 1);

    auto* dupOp = withOp->AddNew<TOperatorSymbol>(ttPLUS);
    dupOp->AddParam(alias.get());
    dupOp->AddParam(sys.Int);
    // The first operand is an alias of String and no result type was set, yet this counts as the
    // same operator as op: token and resolved operand types decide.
    EXPECT_TRUE(withOp->HasSameLocalOperator(dupOp));
    auto lone = MakeRef<TOperatorSymbol>(ttMINUS);
    lone->AddParam(sys.Str);
    lone->AddParam(sys.Int);
    EXPECT_FALSE(withOp->HasSameLocalOperator(lone.get()));
}

TEST(SymbolsTables, AddressGeneratorAndTransfer) {
    Sys sys;
    // Declared ahead of the table that gets its address, so it is destroyed after it.
    TCellAllocator down;
    down.StartDownward(2);
    auto pair = MakeRef<TStaticArraySymbol>(UnicodeString(), sys.Int, sys.Int, 0, 1);
    auto t = MakeRef<TSymbolTable>(nullptr, &down);
    auto* a = t->AddNew<TScriptDataSymbol>(UnicodeString(u"a"), sys.Int);
    auto* b = t->AddNew<TScriptDataSymbol>(UnicodeString(u"b"), pair.get());
    // Going downward a symbol's size is taken off first, and the result is its address: a needs
    // one cell and gets -1, b needs two and gets -3, covering -3 and -2. The level comes from the
    // allocator too.
    EXPECT_EQ(a->StackAddress, -1);
    EXPECT_EQ(b->StackAddress, -3);
    EXPECT_EQ(a->Level, 2);

    TCellAllocator up;
    up.StartUpward(0, 5);
    auto g = MakeRef<TSymbolTable>(nullptr, &up);
    // The symbols are moved, not copied, and get new addresses from the allocator of the target
    // table.
    t->TransferSymbolsTo(g.get());
    EXPECT_EQ(t->Count(), 0);
    EXPECT_EQ(g->Count(), 2);
    // Going upward the address is the next free cell, before the size is added: a gets 5, and b
    // gets 6 and covers 6 and 7. CellsUsed is 5 + 1 + 2 = 8, so the start offset counts as used.
    EXPECT_EQ(a->StackAddress, 5);
    EXPECT_EQ(b->StackAddress, 6);
    EXPECT_EQ(up.CellsUsed, 8);
    EXPECT_TRUE(g->HasSymbol(a));
    // The static form accepts a null table and simply says no.
    EXPECT_FALSE(TSymbolTable::HasSymbol(nullptr, a));
    // The table has TScriptDataSymbol entries and the question is about TDataSymbol, so
    // descendants of the class count.
    EXPECT_TRUE(g->HasClass(TDataSymbol::StaticClass()));
    EXPECT_FALSE(g->HasMethods());
    // Remove returns the position the symbol had, 0, as the move kept the order. The reference
    // goes back to the caller, who has to free it.
    int32_t index = g->Remove(a);
    EXPECT_EQ(index, 0);
    TRefCountedObject::Free(a);
}
