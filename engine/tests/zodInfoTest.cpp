/*
 * Runs small scripts and then inspects them from the host through IInfo views: variables, arrays,
 * records, objects and functions are looked up by name, then read, written or called. The Running
 * fixture compiles a script, executes its statements and keeps the program open, so the views work
 * on live data until its destructor ends the program. A write through one view is therefore
 * visible through another view, or to script code called afterwards. Further tests put host code
 * on the other side, as functions the script calls or as accessors behind a variable. Refused
 * operations are mostly checked by their exact message text, so rewording an error breaks tests
 * here.
 */
#include <gtest/gtest.h>

#include <functional>

#include "zodClasses.h"
#include "zodComp.h"
#include "zodExprsProgramInfo.h"
#include "zodFunctions.h"
#include "zodInfo.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

using scripttest::Utf8;

using scripttest::ErrorOf;

// A compiled program whose run has ended its statements but not its
// program: variables still hold their values and functions can be called.
struct Running {
    // Members are destroyed in reverse order: the execution goes first, then the program, and the
    // host that made them last. Keep this order of declaration.
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;
    RefPtr<IzodProgramExecution> exec;

    // The declare callback must run before Compile, because the script may use the symbols it
    // adds. The checks are EXPECTs, as gtest's ASSERT cannot be used in a constructor; after a
    // failed compile the remaining steps are still attempted.
    explicit Running(const char* text, const std::function<void(TSystemSymbolTable*)>& declare = {}) {
        if (declare) declare(host.Config().GetSystemTable());
        prog = host.Compile(UnicodeString(text));
        EXPECT_EQ(prog->Msgs().Count(), 0) << Utf8(prog->Msgs().AllMessagesText());
        exec = prog->CreateNewExecution();
        // RunProgram needs a begun program. EndProgram is left to the destructor, because the
        // tests read globals and call functions after the statements have finished.
        EXPECT_TRUE(exec->BeginProgram());
        exec->RunProgram();
        EXPECT_EQ(exec->RuntimeMsgs().Count(), 0) << Utf8(exec->RuntimeMsgs().AllMessagesText());
    }
    // Views a test declares after its Running object are released before this runs, as locals are
    // destroyed in reverse order.
    ~Running() { exec->EndProgram(); }

    TProgramInfo* Info() { return exec->Info(); }
    TStackMixIn& Stack() { return exec->ExecutionObject()->Stack; }
    // Returns what the program has printed up to now, including output from functions the host
    // called after the main statements.
    std::string Output() { return exec->Result()->ToUTF8String(); }
};

} // namespace

TEST(ZodInfo, GlobalsReadAndWritten) {
    Running r("var i := 7; var s := 'abc'; var f := 1.5; var b := True;");
    TProgramInfo* info = r.Info();
    RefPtr<IInfo> i = info->GetVars(u"i");
    EXPECT_TRUE(zod::Is<TInfoData>(dynamic_cast<TObject*>(i.get())));
    EXPECT_EQ(i->ValueAsInteger(), 7);
    EXPECT_EQ(Utf8(i->TypeSym()->Name), "Integer");
    EXPECT_EQ(i->Execution(), r.exec->ExecutionObject());
    // A 32-bit value goes in, yet the cell must hold a 64-bit integer afterwards, as the next line
    // checks: the view converts to the script's own integer form instead of storing the Variant as
    // given.
    i->SetValue(Variant(int32_t(41)));
    EXPECT_TRUE(info->GetVars(u"i")->Data()[0].IsInt64());
    EXPECT_EQ(info->GetValueAsInteger(u"i"), 41);
    i->SetValueAsString(u"12");
    EXPECT_EQ(Utf8(info->GetVars(u"i")->ValueAsString()), "12");

    RefPtr<IInfo> s = info->GetVars(u"s");
    EXPECT_EQ(Utf8(s->ValueAsString()), "abc");
    EXPECT_EQ(s->ValueAsDataString(), "abc");
    s->SetValue(Variant(UnicodeString(u"xyz")));
    EXPECT_EQ(Utf8(info->GetValueAsString(u"s")), "xyz");
    EXPECT_DOUBLE_EQ(info->GetVars(u"f")->ValueAsFloat(), 1.5);
    EXPECT_TRUE(info->GetVars(u"b")->ValueAsBoolean());

    // A simple variable takes one cell, so data of any other size is refused. The operations after
    // it have no meaning for an integer and must name both the operation and the type.
    EXPECT_EQ(ErrorOf([&] { i->SetData({}); }), "Input data of invalid size: 0 instead of 1");
    EXPECT_EQ(ErrorOf([&] { i->Member(u"x"); }), "Operation \"IInfo.Member\" not possible on a symbol of type \"Integer\"");
    EXPECT_EQ(ErrorOf([&] { i->Call(); }), "Operation \"IInfo.Call\" not possible on a symbol of type \"Integer\"");
    EXPECT_EQ(ErrorOf([&] { i->Obj(); }), "Operation \"IInfo.Obj\" not possible on a symbol of type \"Integer\"");
    EXPECT_EQ(i->FieldMemberNames(), nullptr);
}

TEST(ZodInfo, StaticArrayWalkedAndBounded) {
    Running r("var a: array [1..3] of Integer; a[1] := 10; a[2] := 20; a[3] := 30;"
              "var m: array [0..1, 0..2] of String; m[1, 2] := 'x';");
    TProgramInfo* info = r.Info();
    RefPtr<IInfo> a = info->GetVars(u"a");
    EXPECT_EQ(a->Member(u"LENGTH")->ValueAsInteger(), 3);
    EXPECT_EQ(a->Member(u"low")->ValueAsInteger(), 1);
    EXPECT_EQ(a->Member(u"High")->ValueAsInteger(), 3);
    int64_t sum = 0;
    for (int64_t k = 1; k <= 3; ++k) sum += a->Element({k})->ValueAsInteger();
    EXPECT_EQ(sum, 60);
    a->Element({2})->SetValue(Variant(int64_t(99)));
    // Data is counted from 0 whatever the declared bounds are: with bounds 1..3, element 2 lies at
    // cell 2 - 1 = 1.
    EXPECT_EQ(info->GetData(u"a")[1].ToInt64(), 99);
    // A whole array has no single value to give. Value answers with the type's name and
    // ValueAsString with its description, so neither can be used to copy the contents.
    EXPECT_EQ(Utf8(a->Value().ToString()), Utf8(a->TypeSym()->Name));
    EXPECT_EQ(Utf8(a->ValueAsString()), Utf8(a->TypeSym()->Description()));

    // The number in these messages is the position of the failing index in the list, not its
    // value: 4 and 0 both report Index 0, while {1, 3} on the two-dimensional array below reports
    // Index 1.
    EXPECT_EQ(ErrorOf([&] { a->Element({4}); }), "Upper bound exceeded! Index 0");
    EXPECT_EQ(ErrorOf([&] { a->Element({0}); }), "Lower bound exceeded! Index 0");
    EXPECT_EQ(ErrorOf([&] { a->Element({1, 1}); }), "Too many indices");
    EXPECT_EQ(ErrorOf([&] { a->Element({}); }), "Too few indices");
    EXPECT_EQ(ErrorOf([&] { a->Member(u"size"); }),
              "\"size\" is not a member of array \"" + Utf8(a->TypeSym()->Caption()) + "\"");
    EXPECT_EQ(ErrorOf([&] { a->SetValue(Variant(int64_t(1))); }),
              "To write values of type \"" + Utf8(a->TypeSym()->Caption()) + "\" use .Data");
    // TData(2) is two empty cells, not one cell holding 2. A static array accepts only data of its
    // full size, here 3.
    EXPECT_EQ(ErrorOf([&] { a->SetData(TData(2)); }), "Input data of invalid size: 2 instead of 3");
    a->SetData({Variant(int64_t(1)), Variant(int64_t(2)), Variant(int64_t(3))});
    EXPECT_EQ(a->Element({3})->ValueAsInteger(), 3);

    RefPtr<IInfo> m = info->GetVars(u"m");
    EXPECT_EQ(Utf8(m->Element({1, 2})->ValueAsString()), "x");
    EXPECT_EQ(ErrorOf([&] { m->Element({1, 3}); }), "Upper bound exceeded! Index 1");
}

TEST(ZodInfo, DynamicArrayLengthAndElements) {
    Running r("var d: array of Integer; d.SetLength(3); d[0] := 5; d[2] := 7;"
              "var g: array of array of String; g.SetLength(2); g[1].SetLength(1); g[1][0] := 'in';");
    TProgramInfo* info = r.Info();
    RefPtr<IInfo> d = info->GetVars(u"d");
    EXPECT_EQ(d->Member(u"length")->ValueAsInteger(), 3);
    EXPECT_EQ(d->Member(u"Count")->ValueAsInteger(), 3);
    EXPECT_EQ(d->Member(u"low")->ValueAsInteger(), 0);
    RefPtr<IInfo> high = d->Member(u"HIGH");
    EXPECT_EQ(high->ValueAsInteger(), 2);
    // High can be written, and doing so resizes the array: 4 gives a length of 4 + 1 = 5. Elements
    // already present keep their values, so d[2] is still 7.
    high->SetValue(Variant(int64_t(4)));
    EXPECT_EQ(d->Member(u"length")->ValueAsInteger(), 5);
    EXPECT_EQ(d->Element({2})->ValueAsInteger(), 7);
    d->Element({4})->SetValueAsInteger(11);
    // Data of a dynamic array is its elements, one cell each here, not the single cell of the
    // variable that refers to them.
    TData all = d->Data();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[4].ToInt64(), 11);
    EXPECT_EQ(ErrorOf([&] { d->Element({5}); }), "Upper bound exceeded! Index 0");
    EXPECT_EQ(ErrorOf([&] { d->Element({-1}); }), "Lower bound exceeded! Index 0");
    EXPECT_EQ(ErrorOf([&] { d->Element({}); }), "Too few indices");
    EXPECT_EQ(ErrorOf([&] { d->Element({0, 0}); }), "Too many indices");
    // The message reports the length that would result, not the value written: -5 + 1 = -4.
    EXPECT_EQ(ErrorOf([&] { high->SetValueAsInteger(-5); }), "Invalid array length -4");
    // Unlike a static array, a dynamic one takes data of another size and adopts it as its new
    // length, here shrinking from 5 to 2.
    d->SetData({Variant(int64_t(1)), Variant(int64_t(2))});
    EXPECT_EQ(d->Member(u"length")->ValueAsInteger(), 2);

    RefPtr<IInfo> g = info->GetVars(u"g");
    EXPECT_EQ(Utf8(g->Element({1, 0})->ValueAsString()), "in");
    // g[0] was never given a length, so the first index is valid and the second already fails on
    // an empty inner array. In the next check the third index fails because the elements reached
    // after two are strings.
    EXPECT_EQ(ErrorOf([&] { g->Element({0, 0}); }), "Upper bound exceeded! Index 1");
    EXPECT_EQ(ErrorOf([&] { g->Element({1, 0, 0}); }), "Too many indices");
}

TEST(ZodInfo, ScriptFunctionsCalledFromTheHost) {
    Running r("function Add(a, b: Integer): Integer; begin Result := a + b; end;\n"
              "function Greet(s: String): String; begin Result := 'hi ' + s; end;\n"
              "procedure Bump(var x: Integer; by: Integer); begin x := x + by; end;\n"
              "procedure Say(s: String); begin PrintLn(s); end;\n"
              "function Fail(a: Integer): Integer; begin raise Exception.Create('bad ' + IntToStr(a)); end;\n"
              "var total := 0;\n"
              "procedure AddTotal(n: Integer); begin total := total + n; end;\n");
    TProgramInfo* info = r.Info();
    // Kept for comparison after the failing call below: a call from the host must leave the stack
    // pointer where it found it, also when the script raises.
    int32_t sp = r.Stack().StackPointer;

    RefPtr<IInfo> add = info->GetFunc(u"Add");
    EXPECT_EQ(add->Call({Variant(int64_t(2)), Variant(int64_t(3))})->ValueAsInteger(), 5);
    EXPECT_EQ(ErrorOf([&] { add->Call({Variant(int64_t(1))}); }),
              "Invalid number of parameters (1 instead of 2) to call function " + Utf8(add->TypeSym()->Caption()));
    // Parameters can be set one by one, by name and without regard to case, and are then used by a
    // Call without arguments. A Call with arguments must supply all of them, as the check above
    // shows.
    add->Parameter(u"A")->SetValue(Variant(int64_t(40)));
    add->Parameter(u"b")->SetValue(Variant(int64_t(2)));
    EXPECT_EQ(add->Call()->ValueAsInteger(), 42);
    // A function view holds no value of its own.
    EXPECT_EQ(ErrorOf([&] { add->Value(); }),
              "Operation \"IInfo.Value\" not possible on a symbol of type \"" + Utf8(add->TypeSym()->Caption()) + "\"");
    EXPECT_EQ(ErrorOf([&] { add->SetValueAsInteger(1); }),
              "Operation \"IInfo.SetValue\" not possible on a symbol of type \"" + Utf8(add->TypeSym()->Caption()) +
                  "\"");
    EXPECT_TRUE(add->Data().empty());
    EXPECT_EQ(ErrorOf([&] { add->Parameter(u"c"); }),
              "No parameter \"c\" found in function \"" + Utf8(add->TypeSym()->Caption()) + "\"");

    EXPECT_EQ(Utf8(info->GetFunc(u"Greet")->Call({Variant(UnicodeString(u"you"))})->ValueAsString()), "hi you");

    // A var parameter is written back into its temporary.
    RefPtr<IInfo> bump = info->GetFunc(u"Bump");
    bump->Parameter(u"x")->SetValue(Variant(int64_t(5)));
    bump->Parameter(u"by")->SetValue(Variant(int64_t(3)));
    // A procedure has no result, so Call returns null and its return value must not be
    // dereferenced.
    EXPECT_EQ(bump->Call(), nullptr);
    EXPECT_EQ(bump->Parameter(u"x")->ValueAsInteger(), 8);
    // The parameter temporaries survive between calls on the same view: x starts from the 8
    // written back by the first call and by is still 3, which gives 11.
    bump->Call();
    EXPECT_EQ(bump->Parameter(u"x")->ValueAsInteger(), 11);

    info->GetFunc(u"Say")->Call({Variant(UnicodeString(u"from host"))});
    EXPECT_EQ(r.Output(), "from host\r\n");

    // Globals of the program are reached from the called function.
    info->GetFunc(u"AddTotal")->Call({Variant(int64_t(4))});
    // Each GetFunc makes a new view, but both calls work on the same global: 0 + 4 + 5 = 9.
    info->GetFunc(u"AddTotal")->Call({Variant(int64_t(5))});
    EXPECT_EQ(info->GetValueAsInteger(u"total"), 9);

    // A script exception reaches the host and the stack is left as it was.
    bool raised = false;
    try {
        info->GetFunc(u"Fail")->Call({Variant(int64_t(3))});
    } catch (const std::exception&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(r.Stack().StackPointer, sp);
    // The view made before the failure is used again, to show that a raised exception leaves both
    // it and the execution usable for further calls.
    EXPECT_EQ(add->Call({Variant(int64_t(1)), Variant(int64_t(1))})->ValueAsInteger(), 2);
    EXPECT_EQ(r.Stack().StackPointer, sp);
}

TEST(ZodInfo, FunctionValuesCalledThroughTheirVariable) {
    Running r("type TIntFunc = function(x: Integer): Integer;\n"
              "function Twice(x: Integer): Integer; begin Result := 2 * x; end;\n"
              "var f: TIntFunc := Twice; var none: TIntFunc;");
    TProgramInfo* info = r.Info();
    // A variable of a function type yields a function view, and Call goes to whatever function the
    // variable holds, here Twice: 2 * 21 = 42. If nothing has been assigned, the view can still be
    // fetched and the error comes only from Call.
    RefPtr<IInfo> f = info->GetVars(u"f");
    EXPECT_TRUE(zod::Is<TInfoFunc>(dynamic_cast<TObject*>(f.get())));
    EXPECT_EQ(f->Call({Variant(int64_t(21))})->ValueAsInteger(), 42);
    EXPECT_EQ(ErrorOf([&] { info->GetVars(u"none")->Call({Variant(int64_t(1))}); }), "Function pointer is nil");
}

TEST(ZodInfo, ObjectsMembersAndConstructors) {
    Running r("var e := Exception.Create('boom'); var n: TObject; var o := TObject.Create;");
    TProgramInfo* info = r.Info();
    RefPtr<IInfo> e = info->GetVars(u"e");
    EXPECT_TRUE(zod::Is<TInfoClassObj>(dynamic_cast<TObject*>(e.get())));
    // As a string, an object gives its class name. The text passed to the constructor is reached
    // through the Message member.
    EXPECT_EQ(Utf8(e->ValueAsString()), "Exception");
    ASSERT_TRUE(e->Obj());
    EXPECT_EQ(Utf8(e->Obj()->ClassSym()->Name), "Exception");
    RefPtr<IInfo> message = e->Member(u"Message");
    EXPECT_EQ(Utf8(message->ValueAsString()), "boom");
    // The member view writes into the object itself, so a second view fetched under another
    // spelling of the name sees the change.
    message->SetValue(Variant(UnicodeString(u"changed")));
    EXPECT_EQ(Utf8(e->Member(u"message")->ValueAsString()), "changed");
    EXPECT_EQ(ErrorOf([&] { e->Member(u"Nope"); }), "\"Nope\" is not a member of class \"Exception\"");
    EXPECT_EQ(ErrorOf([&] { e->Method(u"Nope"); }), "Method \"Nope\" not found in class \"Exception\"");
    EXPECT_EQ(Utf8(e->GetInherited()->TypeSym()->Name), "TObject");
    TStrings* names = e->FieldMemberNames();
    ASSERT_TRUE(names);
    EXPECT_GT(names->Count(), 0);
    // Next to each name the list carries its field symbol, so a caller can get at the field
    // without another lookup.
    for (int k = 0; k < names->Count(); ++k) EXPECT_TRUE(zod::Is<TFieldSymbol>(names->Objects(k)));

    // A nil object still has a usable view: Obj and ExternalObject are empty, and the field list
    // is an empty list. That differs from the integer view above, where FieldMemberNames is null.
    RefPtr<IInfo> n = info->GetVars(u"n");
    EXPECT_EQ(Utf8(n->ValueAsString()), "(nil)");
    EXPECT_FALSE(n->Obj());
    EXPECT_EQ(n->ExternalObject(), nullptr);
    EXPECT_EQ(n->FieldMemberNames()->Count(), 0);

    // A class type's view holds no object: constructors are reached there.
    RefPtr<IInfo> cls = info->GetVars(u"Exception");
    ASSERT_TRUE(cls);
    // Calling the constructor through the class view returns a view of the new object, whose
    // members can be read at once.
    RefPtr<IInfo> made = cls->GetConstructor(u"Create", nullptr)->Call({Variant(UnicodeString(u"made"))});
    ASSERT_TRUE(made);
    EXPECT_EQ(Utf8(made->ValueAsString()), "Exception");
    EXPECT_EQ(Utf8(made->Member(u"Message")->ValueAsString()), "made");
    // Stored into a script variable, the script sees it.
    e->SetValue(made->Value());
    EXPECT_EQ(Utf8(info->GetVars(u"e")->Member(u"Message")->ValueAsString()), "made");

    // Host objects bound to a script object.
    TStringList host;
    RefPtr<IInfo> o = info->GetVars(u"o");
    o->SetExternalObject(&host);
    EXPECT_EQ(o->ExternalObject(), &host);
    EXPECT_EQ(info->GetValueAsObject(u"o"), &host);
    // The TStringList is a local declared after r and so is destroyed before the program ends. The
    // binding has to be removed first, or the script object would keep a pointer to a destroyed
    // list.
    o->SetExternalObject(nullptr);
}

// Class references are plain integers in script data: a forged one must be
// refused wherever it is used, never followed.
TEST(ZodInfo, ForgedClassReferencesAreRefused) {
    Running r("var c: TClass := Exception; var forged: TClass; var e := Exception.Create('x');\n"
              "function NameOf: String; begin Result := forged.ClassName; end;\n"
              "function Made: String; begin Result := forged.Create.ClassName; end;\n"
              "function IsIt(o: TObject): Boolean; begin Result := o is forged; end;");
    TProgramInfo* info = r.Info();
    TClassSymbol* exc = info->GetValueAsClassSymbol(u"c");
    ASSERT_TRUE(exc);
    EXPECT_EQ(Utf8(exc->Name), "Exception");
    // A reference is the address of the class symbol held as an integer, and FromReference turns
    // it back into the symbol only if it belongs to a live one.
    EXPECT_EQ(TClassSymbol::FromReference(int64_t(reinterpret_cast<intptr_t>(exc))), exc);
    // A class variable that was never assigned is nil, which yields a null symbol without an
    // error. The values stored below must raise instead.
    EXPECT_EQ(info->GetValueAsClassSymbol(u"forged"), nullptr);

    // The values are a plain small number, an address 8 bytes past a live symbol, and -1. The
    // middle one shows that lying close to a valid symbol is not enough.
    for (int64_t bogus : {int64_t(12345), int64_t(reinterpret_cast<intptr_t>(exc)) + 8, int64_t(-1)}) {
        EXPECT_EQ(TClassSymbol::FromReference(bogus), nullptr);
        // The view stores the integer without complaint; it is refused only when it is used as a
        // class.
        info->GetVars(u"forged")->SetValue(Variant(bogus));
        EXPECT_EQ(ErrorOf([&] { info->GetValueAsClassSymbol(u"forged"); }), "Invalid class reference");
        // The same stored value is now used from script code, once for a class method and once for
        // a constructor call. Both must raise an exception that reaches the host.
        for (const char16_t* f : {u"NameOf", u"Made"}) {
            bool raised = false;
            try {
                info->GetFunc(f)->Call();
            } catch (const std::exception&) {
                raised = true;
            }
            EXPECT_TRUE(raised) << Utf8(UnicodeString(f));
        }
        // Either answer or error is sound; following the value is not.
        try {
            info->GetFunc(u"IsIt")->Call({info->GetVars(u"e")->Value()});
        } catch (const std::exception&) {
        }
    }
}

TEST(ZodInfo, StaleClassReferencesAreRefused) {
    int64_t ref = 0;
    {
        Running r("var c: TClass := TObject;");
        TClassSymbol* obj = r.Info()->GetValueAsClassSymbol(u"c");
        ASSERT_TRUE(obj);
        auto cls = MakeRef<TClassSymbol>(u"TGone", nullptr);
        // Only the number leaves the block, not a counted reference, so it does not keep the
        // symbol alive. While cls exists the lookup finds it; once the block has released it, the
        // same number must give null.
        ref = int64_t(reinterpret_cast<intptr_t>(cls.get()));
        EXPECT_EQ(TClassSymbol::FromReference(ref), cls.get());
    }
    EXPECT_EQ(TClassSymbol::FromReference(ref), nullptr);
}

namespace {

// The host side of a host-provided variable.
int64_t gHostValue = 0;
// Together with gHostValue, these are shared by the two host functions and the test, and they
// outlive a single test run. The test sets all three before it counts anything.
int gHostReads = 0, gHostWrites = 0;

// Serves reads of the host variable: the result is fetched from gHostValue each time, so the
// script side holds no copy that could become outdated.
class THostRead : public TAnonymousFunction {
    ZOD_CLASS(THostRead, TAnonymousFunction)
public:
    using TAnonymousFunction::TAnonymousFunction;
    void Execute(TProgramInfo& info) override {
        ++gHostReads;
        info.SetResultAsInteger(gHostValue);
    }
};

class THostWrite : public TAnonymousFunction {
    ZOD_CLASS(THostWrite, TAnonymousFunction)
public:
    using TAnonymousFunction::TAnonymousFunction;
    void Execute(TProgramInfo& info) override {
        ++gHostWrites;
        // The write function receives the new value as its first and only parameter, the one
        // ValueParam describes.
        gHostValue = info.GetParamAsInteger(0);
    }
};

TParamRec ValueParam() {
    TParamRec p;
    p.Name = u"v";
    p.TypeName = u"Integer";
    return p;
}

} // namespace

TEST(ZodInfo, HostVariablesGoThroughTheirFunctions) {
    auto declare = [](TSystemSymbolTable* sys) {
        // Does nothing if the table already has the name, so running the callback twice on the
        // same table does not add the symbol again.
        if (sys->FindLocal(u"HostCounter")) return;
        auto* ext = sys->AddNew<TExternalVarSymbol>(u"HostCounter", sys->TypInteger);
        ext->ReadFuncSym = TFuncSymbol::CreateFromSpec(sys, u"", {}, u"Integer");
        // The returned reference is dropped at once. The test relies on the symbol passed to the
        // constructor to keep the function object.
        MakeRef<THostRead>(ext->ReadFuncSym.get());
        ext->WriteFuncSym = TFuncSymbol::CreateFromSpec(sys, u"", {ValueParam()}, u"");
        MakeRef<THostWrite>(ext->WriteFuncSym.get());
    };
    Running r("var i := 1;", declare);
    gHostValue = 17;
    gHostReads = gHostWrites = 0;
    RefPtr<IInfo> v = r.Info()->GetVars(u"HostCounter");
    EXPECT_EQ(v->ValueAsInteger(), 17);
    // Reads are only required to happen at least once, as a view may fetch the value more than
    // once. A write must reach the host exactly once, because a repeated write could have effects
    // of its own.
    EXPECT_GE(gHostReads, 1);
    v->SetValue(Variant(int64_t(99)));
    EXPECT_EQ(gHostWrites, 1);
    EXPECT_EQ(gHostValue, 99);
    EXPECT_EQ(r.Info()->GetValueAsInteger(u"HostCounter"), 99);
    // Even without a cell of its own in the script, the variable counts as one cell when data is
    // set.
    EXPECT_EQ(ErrorOf([&] { v->SetData({}); }), "Input data of invalid size: 0 instead of 1");
}

namespace {

// Calls back into the script while the script's call of it runs.
class THostCallBack : public TInternalFunction {
    ZOD_CLASS(THostCallBack, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override {
        // A second info object is built on the running execution and the whole program, so that
        // GetFunc finds the script's global functions from inside this call.
        TProgramInfo program(info.Execution(), info.Program());
        // With g = 5 an argument of 7 becomes 7 + 5 = 12 and then 2 * 12 = 24. An argument of 1
        // gives 6 and then 12.
        RefPtr<IInfo> added = program.GetFunc(u"AddG")->Call({Variant(info.GetParamAsInteger(0))});
        RefPtr<IInfo> twice = program.GetFunc(u"Twice")->Call({added->Value()});
        info.SetResultAsInteger(twice->ValueAsInteger());
    }
};

} // namespace

TEST(ZodInfo, ScriptCalledBackFromAHostFunction) {
    auto declare = [](TSystemSymbolTable* sys) {
        if (!sys->FindLocal(u"HostCall"))
            TInternalFunction::Create<THostCallBack>(sys, u"HostCall", {u"n", u"Integer"}, u"Integer");
    };
    Running r("function Twice(x: Integer): Integer; begin Result := 2 * x; end;\n"
              "var g := 5;\n"
              "function AddG(x: Integer): Integer; begin Result := x + g; end;\n"
              "procedure Run; var local := 7; begin PrintLn(HostCall(local)); PrintLn(local); end;\n"
              "Run; PrintLn(HostCall(1)); PrintLn(g);",
              declare);
    // The 7 and the 5 are the caller's local and the global printed after the nested calls. They
    // show that calling back into the script did not overwrite the frame of the procedure still
    // waiting for its result.
    EXPECT_EQ(r.Output(), "24\r\n7\r\n12\r\n5\r\n");
}

TEST(ZodInfo, ScriptClassFieldsAsMembers) {
    Running r("type TBase = class\n  A: Integer;\n  S: String;\nend;\n"
              "type TChild = class(TBase)\n  B: Float;\nend;\n"
              "var c := TChild.Create; c.A := 1; c.S := 'x'; c.B := 2.5;\n"
              "var asBase: TBase := c;");
    TProgramInfo* info = r.Info();
    RefPtr<IInfo> c = info->GetVars(u"c");
    EXPECT_EQ(Utf8(c->ValueAsString()), "TChild");
    EXPECT_EQ(c->Member(u"a")->ValueAsInteger(), 1);
    EXPECT_DOUBLE_EQ(c->Member(u"B")->ValueAsFloat(), 2.5);
    c->Member(u"S")->SetValue(Variant(UnicodeString(u"changed")));
    TStrings* names = c->FieldMemberNames();
    ASSERT_TRUE(names);
    std::string listed;
    for (int k = 0; k < names->Count(); ++k) listed += Utf8(names->Strings(k)) + ";";
    // Inherited fields come first, in declaration order, then those the class adds.
    EXPECT_EQ(listed, "A;S;B;");
    // Through a variable of the base class the object's own fields show.
    RefPtr<IInfo> base = info->GetVars(u"asBase");
    EXPECT_EQ(Utf8(base->Member(u"S")->ValueAsString()), "changed");
    EXPECT_DOUBLE_EQ(base->Member(u"B")->ValueAsFloat(), 2.5);
    // Member looks at the actual object, which is why B was found through asBase. GetInherited
    // starts from the variable's declared type instead: TBase leads to TObject here, and TChild
    // leads to TBase below.
    EXPECT_EQ(Utf8(base->GetInherited()->TypeSym()->Name), "TObject");
    EXPECT_EQ(Utf8(c->GetInherited()->TypeSym()->Name), "TBase");
}

TEST(ZodInfo, RecordsWalkedAndReturned) {
    Running r("type TPair = record\n  A: Integer;\n  S: String;\nend;\n"
              "var p: TPair; p.A := 4; p.S := 'four';\n"
              "function MakePair(n: Integer): TPair; begin Result.A := n; Result.S := IntToStr(n); end;\n"
              "function SumOf(q: TPair): Integer; begin Result := q.A + Length(q.S); end;");
    TProgramInfo* info = r.Info();
    RefPtr<IInfo> p = info->GetVars(u"p");
    EXPECT_TRUE(zod::Is<TInfoRecord>(dynamic_cast<TObject*>(p.get())));
    EXPECT_EQ(Utf8(p->Value().ToString()), "TPair");
    EXPECT_EQ(ErrorOf([&] { p->SetValue(Variant(int64_t(1))); }),
              "To write values of type \"" + Utf8(p->TypeSym()->Caption()) + "\" use .Data");
    // The record has two cells, one for each field, and SetData takes both or nothing. In the data
    // the fields stand in declaration order, so S is cell 1.
    EXPECT_EQ(ErrorOf([&] { p->SetData({Variant(int64_t(1))}); }), "Input data of invalid size: 1 instead of 2");
    EXPECT_EQ(p->Member(u"a")->ValueAsInteger(), 4);
    p->Member(u"S")->SetValue(Variant(UnicodeString(u"changed")));
    EXPECT_EQ(Utf8(info->GetData(u"p")[1].ToString()), "changed");
    EXPECT_EQ(ErrorOf([&] { p->Member(u"Z"); }),
              "No member \"Z\" found in record \"" + Utf8(p->TypeSym()->Caption()) + "\"");
    TStrings* names = p->FieldMemberNames();
    ASSERT_EQ(names->Count(), 2);
    EXPECT_EQ(Utf8(names->Strings(0)) + Utf8(names->Strings(1)), "AS");

    // A result of several cells comes back whole, the stack left as it was.
    int32_t sp = r.Stack().StackPointer;
    RefPtr<IInfo> made = info->GetFunc(u"MakePair")->Call({Variant(int64_t(12))});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Member(u"A")->ValueAsInteger(), 12);
    EXPECT_EQ(Utf8(made->Member(u"S")->ValueAsString()), "12");
    EXPECT_EQ(r.Stack().StackPointer, sp);

    // A record parameter is set through its temporary's data.
    RefPtr<IInfo> sum = info->GetFunc(u"SumOf");
    // An argument given to Call is a single value, which cannot stand for a record of several
    // cells. Even with the right number of arguments the call is refused and points to Parameter.
    EXPECT_EQ(ErrorOf([&] { sum->Call({Variant(int64_t(1))}); }),
              "Use 'Parameter' property to set parameter \"q\" of Function \"" + Utf8(sum->TypeSym()->Caption()) +
                  "\"");
    // The record returned by MakePair is copied cell by cell into the temporary. It holds 12 and
    // "12", so the script computes 12 + 2 = 14.
    sum->Parameter(u"q")->SetData(made->Data());
    EXPECT_EQ(sum->Call()->ValueAsInteger(), 14);
}

namespace {

// Walks its open-array argument through the parameter's view.
class TJoinArgs : public TInternalFunction {
    ZOD_CLASS(TJoinArgs, TInternalFunction)
public:
    void Execute(TProgramInfo& info) override {
        RefPtr<IInfo> args = info.GetParams(0);
        UnicodeString text;
        int64_t n = args->Member(u"Length")->ValueAsInteger();
        text += UnicodeString(std::to_string(n)) + u":" +
                UnicodeString(std::to_string(args->Member(u"high")->ValueAsInteger())) + u":";
        for (int64_t i = 0; i < n; ++i) text += args->Element({i})->ValueAsString() + u",";
        // Tries the first position past the end and the one before the start. For an open array
        // the message names the index value itself, 3 and -1 here, not its place in the index list
        // as with the arrays above.
        for (int64_t bad : {n, int64_t(-1)}) {
            try {
                args->Element({bad});
            } catch (const Exception& e) {
                text += e.Message() + u";";
            }
        }
        // An open array takes exactly one index, so an empty list and a list of two are both
        // refused, each with its own message.
        for (const std::vector<int64_t>& bad : {std::vector<int64_t>{}, std::vector<int64_t>{0, 0}}) {
            try {
                args->Element(bad);
            } catch (const Exception& e) {
                text += e.Message() + u";";
            }
        }
        info.SetResultAsString(text);
    }
};

} // namespace

TEST(ZodInfo, OpenArrayParameterWalked) {
    auto declare = [](TSystemSymbolTable* sys) {
        if (!sys->FindLocal(u"JoinArgs"))
            TInternalFunction::Create<TJoinArgs>(sys, u"JoinArgs", {u"&args", u"array of const"}, u"String");
    };
    // The elements keep their own types, and each is turned into text by its own view. The output
    // starts with length 3 and high 2, then the three values, then the four messages in the order
    // they were caught.
    Running r("PrintLn(JoinArgs([1, 'b', 2.5]));", declare);
    EXPECT_EQ(r.Output(),
              "3:2:1,b,2.5,Upper bound exceeded! Index 3;Lower bound exceeded! Index -1;Too few indices;Too many "
              "indices;\r\n");
}
