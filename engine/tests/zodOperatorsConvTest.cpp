/*
 * Checks the conversion nodes: which node ConvertToType picks for a source and target type, what
 * is folded at compile time, and what each node yields or raises at run time. Constants turn into
 * new constants, other values are wrapped in a conversion node, and a pair that does not fit
 * leaves the expression as it was and adds a message. Casts between classes and interfaces depend
 * on the run-time class of the object, so small fakes replace the script object model while a test
 * runs. The fixture installs their hooks and puts the previous model back afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zodConvExprs.h"
#include "zodOperatorsTestUtils.h"

using namespace zod;
using namespace zodtest;

namespace {

// Stand-ins for the script object model.
class TFakeObj : public TDataContext, public virtual IScriptObj {
    ZOD_CLASS(TFakeObj, TDataContext)
public:
    explicit TFakeObj(TClassSymbol* cls) : Cls(cls) {}
    TClassSymbol* ClassSym() override { return Cls; }
    // The remaining members are inert: no external object is ever attached, and the object never
    // counts as destroyed.
    TObject* GetExternalObject() override { return nullptr; }
    void SetExternalObject(TObject*) override {}
    bool GetDestroyed() override { return false; }
    void SetDestroyed(bool) override {}
    TClassSymbol* Cls;
};

// Ties an interface to the object behind it, so that a cast can get from the interface back to the
// object. It holds a reference to the instance, which therefore lives at least as long as the
// interface; the interface symbol is not owned.
class TFakeIntf : public TDataContext, public virtual IScriptObjInterface {
    ZOD_CLASS(TFakeIntf, TDataContext)
public:
    TFakeIntf(RefPtr<IScriptObj> instance, TInterfaceSymbol* intf) : Instance(std::move(instance)), Intf(intf) {}
    RefPtr<IScriptObj> Instance;
    TInterfaceSymbol* Intf;
};

// Owns its cells through shared data starting at offset 0 and remembers the array type it was
// created for, so a test can check both. The type is a plain pointer and must outlive the array.
class TFakeDynArray : public TDataContext, public virtual IScriptDynArray {
    ZOD_CLASS(TFakeDynArray, TDataContext)
public:
    TFakeDynArray(const TDynamicArraySymbol* typ, TData cells) : TDataContext(MakeRef<TSharedData>(std::move(cells)), 0), Typ(typ) {}
    const TDynamicArraySymbol* Typ;
};

struct ConvExprsTest : ProgramFixture {
    // Read by the member initializer before the constructor body installs the fakes; the
    // destructor restores it, since the model is set through a free function and would otherwise
    // leak into later tests.
    TScriptObjectModel saved = ScriptObjectModel();
    TClassSymbol* Base = P->Table()->AddNew<TClassSymbol>(UnicodeString(u"TBase"), nullptr);
    TClassSymbol* Derived = P->Table()->AddNew<TClassSymbol>(UnicodeString(u"TDerived"), nullptr);
    TClassSymbol* Other = P->Table()->AddNew<TClassSymbol>(UnicodeString(u"TOther"), nullptr);
    TInterfaceSymbol* IFoo = P->Table()->AddNew<TInterfaceSymbol>(UnicodeString(u"IFoo"), nullptr);
    // A position of its own, so that CastError can tell that an exception carries the position of
    // the cast.
    TScriptPos pos = TScriptPos::Create(nullptr, 4, 9);

    ConvExprsTest() {
        Derived->InheritFrom(Base);
        Base->Interfaces = std::make_unique<TResolvedInterfaces>();
        // Only Base lists the interface; Derived has to find it through its ancestor, and Other
        // has no way to it.
        Base->Interfaces->Add(TResolvedInterface{IFoo, {}});
        TScriptObjectModel model;
        // Works only for interfaces created by the NewInterface hook below, because it relies on
        // their concrete class.
        model.InstanceOf = [](IScriptObjInterface* i) { return dynamic_cast<TFakeIntf*>(i)->Instance; };
        model.NewInterface = [](IScriptObj* o, const TResolvedInterface& r) -> RefPtr<IScriptObjInterface> {
            return MakeRef<TFakeIntf>(RefPtr<IScriptObj>::Share(o), r.InterfaceSym);
        };
        model.NewDynArray = [](const TDynamicArraySymbol* t, TData cells) -> RefPtr<IScriptDynArray> {
            return MakeRef<TFakeDynArray>(t, std::move(cells));
        };
        SetScriptObjectModel(model);
    }
    ~ConvExprsTest() override { SetScriptObjectModel(saved); }

    // The first %s receives the source type and the second the target type. On failure the
    // original expression comes back, so tests detect an error through Messages().
    RefPtr<TTypedExpr> Convert(RefPtr<TTypedExpr> expr, TTypeSymbol* target) {
        return TConvExpr::ConvertToType(P, pos, exec, u"Incompatible types: Cannot assign \"%s\" to \"%s\"",
                                        std::move(expr), target);
    }
    // typ is the declared type and cls the run-time class, and the two may differ: casts are
    // accepted by the first and decided by the second. A null cls makes a nil value.
    RefPtr<TTypedExpr> Obj(TTypeSymbol* typ, TClassSymbol* cls) {
        return Value(typ, cls ? Variant(static_cast<IInterface*>(MakeRef<TFakeObj>(cls).get())) : Variant(nullptr));
    }
    // The message of the cast error the node raises, checking its position.
    template <class F> std::string CastError(F&& f) {
        // Only EClassCast is caught; another exception escapes and fails the test. If nothing is
        // raised, the returned text matches none of the expected messages.
        try {
            f();
        } catch (const EClassCast& e) {
            EXPECT_EQ(e.ErrorPos, pos);
            return e.Message().toUtf8();
        }
        return "no error";
    }
};

} // namespace

TEST_F(ConvExprsTest, IntegerToFloat) {
    RefPtr<TTypedExpr> c = Convert(TConstExpr::CreateIntegerValue(P, 3), F());
    ASSERT_TRUE(c->IsExactly<TConstFloatExpr>());
    // The conversion goes through the shared constants, so converting 3 gives the very node that
    // 3.0 has.
    EXPECT_EQ(c.get(), TConstExpr::CreateFloatValue(P, 3.0).get());
    RefPtr<TTypedExpr> v = Convert(Value(I(), 7), F());
    ASSERT_TRUE(v->IsExactly<TConvIntToFloatExpr>());
    EXPECT_EQ(v->EvalAsFloat(exec), 7.0);
    EXPECT_EQ(Messages(), "");
}

TEST_F(ConvExprsTest, VariantToBaseTypes) {
    struct Case {
        TTypeSymbol* target;
        const char* cls;
    } cases[] = {{I(), "TConvVarToIntegerExpr"},
                 {F(), "TConvVarToFloatExpr"},
                 {S(), "TConvVarToStringExpr"},
                 {B(), "TConvVarToBoolExpr"}};
    // Only the choice of node is checked here, nothing is evaluated, so it does not matter that
    // "12" is an odd source for some targets.
    for (const Case& c : cases) EXPECT_EQ(std::string(Convert(Value(V(), u"12"), c.target)->ClassName()), c.cls);
    EXPECT_EQ(Convert(Value(V(), u"12"), I())->EvalAsInteger(exec), 12);
    EXPECT_EQ(Convert(Value(V(), 2), F())->EvalAsFloat(exec), 2.0);
    EXPECT_EQ(Convert(Value(V(), 2.5), S())->EvalAsStringValue(exec), u"2.5");
    EXPECT_TRUE(Convert(Value(V(), u"True"), B())->EvalAsBoolean(exec));
    // The conversion itself is accepted, because the content of a Variant is unknown until run
    // time; the error comes only with the evaluation.
    EXPECT_THROW(Convert(Value(V(), u"x"), I())->EvalAsInteger(exec), EVariantError);
    // A Variant target takes any base type as it is.
    auto i = Value(I(), 1);
    EXPECT_EQ(Convert(i, V()).get(), i.get());
    EXPECT_EQ(Messages(), "");
}

TEST_F(ConvExprsTest, IncompatibleIsReported) {
    auto s = Value(S(), u"a");
    // The unconverted expression is returned instead of null, so the caller can carry on after the
    // message.
    EXPECT_EQ(Convert(s, I()).get(), s.get());
    EXPECT_EQ(Convert(s, S()).get(), s.get());
    // A missing target type counts as incompatible and appears as "void" in the message; the
    // String target before it adds no message.
    EXPECT_EQ(Convert(s, nullptr).get(), s.get());
    EXPECT_EQ(Messages(), "Incompatible types: Cannot assign \"String\" to \"Integer\"\n"
                          "Incompatible types: Cannot assign \"String\" to \"void\"\n");
    // No format: no message.
    EXPECT_EQ(TConvExpr::ConvertToType(P, pos, exec, UnicodeString(), s, F()).get(), s.get());
    // Still the two messages from above; this failure was silent.
    EXPECT_EQ(P->Msgs().Count(), 2);
}

TEST_F(ConvExprsTest, FloatToIntegerRoundsHalvesToEven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. 0.49999999999999994
        // catches rounding by adding 0.5, since that sum is already 1.0. 9007199254740993 is 2^53
        // + 1, which no double can hold, so the literal itself is 2^53. The last case is exactly
        // the lowest int64 and still valid.
        int64_t expected;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.49999999999999994, 0}, {1.5, 2},
                 {-0.5, 0}, {9007199254740993.0, 9007199254740992}, {-9223372036854775808.0, INT64_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(MakeRef<TConvFloatToIntegerExpr>(P, NullScriptPos, Value(F(), c.value))->EvalAsInteger(exec),
                  c.expected)
            << c.value;
    // 9223372036854775808.0 is 2^63, one more than INT64_MAX. Comparing with INT64_MAX as a double
    // would let it through, because that also rounds to 2^63. NaN fails every ordered comparison,
    // so a range check has to be written to reject it.
    for (double bad : {nan, 9223372036854775808.0, 1e300, -1e300, std::numeric_limits<double>::infinity()})
        EXPECT_THROW(MakeRef<TConvFloatToIntegerExpr>(P, NullScriptPos, Value(F(), bad))->EvalAsInteger(exec),
                     EScriptError)
            << bad;
}

TEST_F(ConvExprsTest, ToBoolean) {
    auto f = [&](double d) { return MakeRef<TConvFloatToBoolExpr>(P, NullScriptPos, Value(F(), d))->EvalAsBoolean(exec); };
    // NaN counts as False, although the plain test d != 0.0 would make it True.
    EXPECT_FALSE(f(std::nan("")));
    EXPECT_FALSE(f(0.0));
    EXPECT_FALSE(f(-0.0));
    // No tolerance and no detour through an integer: 1e-300 would truncate to 0, but it is not
    // zero and so is True.
    EXPECT_TRUE(f(1e-300));
    EXPECT_TRUE(MakeRef<TConvIntToBoolExpr>(P, NullScriptPos, Value(I(), -1))->EvalAsBoolean(exec));
    EXPECT_FALSE(MakeRef<TConvIntToBoolExpr>(P, NullScriptPos, Value(I(), 0))->EvalAsBoolean(exec));
}

TEST_F(ConvExprsTest, OrdinalToIntegerFolds) {
    auto* small = P->Table()->AddNew<TAliasSymbol>(UnicodeString(u"TSmall"), I());
    // The constant has the alias type TSmall, so it is a different node from the plain Integer 4
    // until it is folded.
    RefPtr<TTypedExpr> typed = TConstExpr::CreateTypedIntegerValue(P, small, 4);
    RefPtr<TProgramExpr> a = MakeRef<TConvOrdToIntegerExpr>(P, NullScriptPos, typed)->Optimize(P, exec);
    EXPECT_TRUE(a->IsExactly<TConstIntExpr>());
    EXPECT_EQ(a.get(), TConstExpr::CreateIntegerValue(P, 4).get());
    RefPtr<TTypedExpr> plain = TConstExpr::CreateIntegerValue(P, 9);
    // A constant that is already a plain Integer is returned itself, so the conversion node
    // disappears.
    EXPECT_EQ(MakeRef<TConvOrdToIntegerExpr>(P, NullScriptPos, plain)->Optimize(P, exec).get(), plain.get());
    auto var = MakeRef<TConvOrdToIntegerExpr>(P, NullScriptPos, Value(small, 3));
    // A variable cannot be folded, so the conversion node stays and passes the value through at
    // run time.
    EXPECT_EQ(var->Optimize(P, exec).get(), var.get());
    EXPECT_EQ(var->EvalAsInteger(exec), 3);
}

TEST_F(ConvExprsTest, ArrayLiteralsToSets) {
    // Elements are stored as bits counted from the low bound 5, so value v is bit v - 5 and the
    // set fits one cell.
    auto set = MakeRef<TSetOfSymbol>(UnicodeString(u"TSet"), I(), 5, 9);
    RefPtr<TTypedExpr> empty = Convert(TArrayConstantExpr::Create(P, pos), set.get());
    ASSERT_TRUE(empty->IsExactly<TConstExpr>());
    EXPECT_EQ(empty->Typ(), set.get());
    EXPECT_TRUE(SameData(static_cast<TConstExpr*>(empty.get())->Data, TData{Variant(int64_t(0))}));

    auto literal = TArrayConstantExpr::Create(P, pos);
    // 5 sets bit 0 and 7 sets bit 2, which gives 0b101. 42 and 4 lie outside 5 to 9 and are
    // dropped without a message.
    for (int v : {5, 42, 7, 4}) literal->AddElementExpr(P, TConstExpr::CreateIntegerValue(P, v));
    RefPtr<TTypedExpr> folded = Convert(literal, set.get());
    ASSERT_TRUE(folded->IsExactly<TConstExpr>());
    EXPECT_TRUE(SameData(static_cast<TConstExpr*>(folded.get())->Data, TData{Variant(int64_t(0b101))}));

    auto withVar = TArrayConstantExpr::Create(P, pos);
    withVar->AddElementExpr(P, Value(I(), 9));
    RefPtr<TTypedExpr> conv = Convert(withVar, set.get());
    ASSERT_TRUE(conv->IsExactly<TConvStaticArrayToSetOfExpr>());
    // The bits are collected when the data is read: 9 is bit 9 - 5 = 4, so the cell is 16.
    EXPECT_EQ(static_cast<TDataExpr*>(conv.get())->GetDataPtr(exec)->GetAsInteger(0), 1 << 4);
    EXPECT_FALSE(static_cast<TDataExpr*>(conv.get())->IsWritable());
    EXPECT_EQ(Messages(), "");
}

TEST_F(ConvExprsTest, ArrayLiteralsToDynamicArrays) {
    auto dyn = MakeRef<TDynamicArraySymbol>(UnicodeString(), I(), I());
    RefPtr<TTypedExpr> empty = Convert(TArrayConstantExpr::Create(P, pos), dyn.get());
    ASSERT_TRUE(empty->IsExactly<TConvStaticArrayToDynamicExpr>());
    // Even an empty literal must not be treated as a constant, since each evaluation has to create
    // an array of its own.
    EXPECT_FALSE(empty->IsConstant());
    RefPtr<IScriptDynArray> a;
    empty->EvalAsScriptDynArray(exec, a);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->CellCount(), 0);

    auto literal = TArrayConstantExpr::Create(P, pos);
    literal->AddElementExpr(P, TConstExpr::CreateIntegerValue(P, 1));
    literal->AddElementExpr(P, Value(I(), 2));
    RefPtr<TTypedExpr> conv = Convert(literal, dyn.get());
    ASSERT_TRUE(conv->IsExactly<TConvStaticArrayToDynamicExpr>());
    // Both results are kept at the same time, so different addresses really mean two arrays.
    Variant v1, v2;
    conv->Eval(exec, v1);
    conv->Eval(exec, v2);
    ASSERT_TRUE(v1.IsInterface());
    EXPECT_NE(v1.AsInterfaceUnchecked(), v2.AsInterfaceUnchecked()); // a new array each time
    auto* arr = dynamic_cast<TFakeDynArray*>(v1.AsInterfaceUnchecked());
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->Typ, dyn.get());
    EXPECT_TRUE(SameData(arr->DataRef(), TData{Variant(int64_t(1)), Variant(int64_t(2))}));

    auto strings = TArrayConstantExpr::Create(P, pos);
    strings->AddElementExpr(P, TConstExpr::CreateStringValue(P, u"a"));
    // The result is ignored; a String element in an array of Integer shows only in the messages.
    Convert(strings, dyn.get());
    EXPECT_NE(Messages().find("Cannot assign"), std::string::npos);
}

TEST_F(ConvExprsTest, ObjectToClassReference) {
    // The declared class matches the target exactly, so reading the class of the object is enough.
    RefPtr<TTypedExpr> same = Convert(Obj(Derived, Derived), Derived->ClassOf());
    ASSERT_TRUE(same->IsExactly<TObjToClassTypeExpr>());
    EXPECT_EQ(same->Typ(), Derived->ClassOf());
    EXPECT_EQ(same->EvalAsInteger(exec), ClassSymbolToRef(Derived));

    // A different target class adds a class cast on top. The value is still the object's own
    // class, Derived, not the class it was cast to.
    RefPtr<TTypedExpr> up = Convert(Obj(Derived, Derived), Base->ClassOf());
    ASSERT_TRUE(up->IsExactly<TClassAsClassExpr>());
    EXPECT_EQ(up->EvalValue(exec).ToInt64(), ClassSymbolToRef(Derived));
    // A nil object has no class to read; the result is the nil class reference 0, without an
    // error.
    EXPECT_EQ(Convert(Obj(Derived, nullptr), Base->ClassOf())->EvalAsInteger(exec), 0);
    EXPECT_EQ(Messages(), "");
}

TEST_F(ConvExprsTest, ClassCasts) {
    // Declared as a reference to Base but free to hold another class, which leaves the decision to
    // the check at run time.
    auto classRef = [&](TClassSymbol* c) { return Value(Base->ClassOf(), ClassSymbolToRef(c)); };
    auto asClass = [&](RefPtr<TTypedExpr> e) { return MakeRef<TClassAsClassExpr>(P, Derived->ClassOf(), e, pos); };
    EXPECT_EQ(asClass(classRef(Derived))->EvalAsInteger(exec), ClassSymbolToRef(Derived));
    EXPECT_EQ(asClass(classRef(nullptr))->EvalAsInteger(exec), 0);
    // A Base is not a Derived, so casting down fails; the message names the actual class and the
    // target class reference.
    EXPECT_EQ(CastError([&] { asClass(classRef(Base))->EvalAsInteger(exec); }),
              "Cannot cast \"TBase\" to class \"class of TDerived\"");

    auto asBase = [&](RefPtr<TTypedExpr> e) { return MakeRef<TObjAsClassExpr>(P, Base, e, pos); };
    RefPtr<IScriptObj> o;
    // Nil passes every class check and stays nil.
    asBase(Obj(Base, nullptr))->EvalAsScriptObj(exec, o);
    EXPECT_FALSE(o);
    asBase(Obj(Base, Derived))->EvalAsScriptObj(exec, o);
    ASSERT_TRUE(o);
    // The cast hands on the same kind of object it was given; the target class does not change its
    // run-time class.
    EXPECT_EQ(dynamic_cast<TFakeObj*>(o.get())->Cls, Derived);
    // Evaluating to a Variant is a separate path from EvalAsScriptObj and has to deliver the
    // object as an interface.
    Variant asVariant = asBase(Obj(Base, Derived))->EvalValue(exec);
    EXPECT_TRUE(asVariant.IsInterface());
    EXPECT_EQ(CastError([&] { asBase(Obj(Base, Other))->EvalAsScriptObj(exec, o); }),
              "Cannot cast instance of type \"TOther\" to class \"TBase\"");
}

TEST_F(ConvExprsTest, InterfaceCasts) {
    // The declared type is Base in each case, even for an object of class Other, so success
    // depends only on the run-time class.
    auto asIntf = [&](TClassSymbol* c) { return MakeRef<TObjAsIntfExpr>(P, IFoo, Obj(Base, c), pos); };
    RefPtr<IScriptObjInterface> i;
    asIntf(nullptr)->EvalAsScriptObjInterface(exec, i);
    EXPECT_FALSE(i);
    // Resolved by an ancestor of the instance's class.
    asIntf(Derived)->EvalAsScriptObjInterface(exec, i);
    ASSERT_TRUE(i);
    EXPECT_EQ(dynamic_cast<TFakeIntf*>(i.get())->Intf, IFoo);
    EXPECT_EQ(CastError([&] { asIntf(Other)->EvalAsScriptObjInterface(exec, i); }),
              "Class \"TOther\" does not implement interface \"IFoo\"");

    // Makes an interface value by running the object cast above. Without a class, r stays empty
    // and the value is a nil interface.
    auto intfOf = [&](TClassSymbol* c) {
        RefPtr<IScriptObjInterface> r;
        if (c) asIntf(c)->EvalAsScriptObjInterface(exec, r);
        return Value(IFoo, Variant(static_cast<IInterface*>(r.get())));
    };
    RefPtr<IScriptObj> o;
    MakeRef<TIntfAsClassExpr>(P, Base, intfOf(Derived), pos)->EvalAsScriptObj(exec, o);
    ASSERT_TRUE(o);
    EXPECT_EQ(dynamic_cast<TFakeObj*>(o.get())->Cls, Derived);
    MakeRef<TIntfAsClassExpr>(P, Base, intfOf(nullptr), pos)->EvalAsScriptObj(exec, o);
    EXPECT_FALSE(o);
    // The instance behind the interface is a Derived, which does not descend from Other; the
    // message names that instance's class.
    EXPECT_EQ(CastError([&] { MakeRef<TIntfAsClassExpr>(P, Other, intfOf(Derived), pos)->EvalAsScriptObj(exec, o); }),
              "Cannot cast interface of \"TDerived\" to class \"TOther\"");

    // No class in the fixture implements this interface, so casting to it must fail even though
    // the instance is valid.
    auto* IBar = P->Table()->AddNew<TInterfaceSymbol>(UnicodeString(u"IBar"), nullptr);
    MakeRef<TIntfAsIntfExpr>(P, IFoo, intfOf(Derived), pos)->EvalAsScriptObjInterface(exec, i);
    EXPECT_TRUE(i);
    EXPECT_EQ(CastError([&] { MakeRef<TIntfAsIntfExpr>(P, IBar, intfOf(Derived), pos)->EvalAsScriptObjInterface(exec, i); }),
              "Cannot cast interface of \"TDerived\" to interface \"IBar\"");
}
