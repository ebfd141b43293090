/*
 * Tests units that a C++ host declares for scripts: functions, classes, records, enumerations,
 * variables, instances and operators, each backed by host callbacks. A typical test fills a
 * TzodUnit, attaches it to a TDadadaVizAvador component, compiles a script and compares one string
 * that holds compiler messages, output and run-time messages. Counters and logs captured by the
 * callbacks show how often and in what order the host was called. Other tests cover parsing
 * declarations from item names, symbols shared between components and threads, and what happens
 * when a unit or a component is destroyed first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zodCompUnit.h"

using namespace zod;

namespace {

// The host object behind the script class TCounter.
class THostCounter : public TObject {
    ZOD_CLASS(THostCounter, TObject)
public:
    explicit THostCounter(int64_t v) : Value(v) {}
    // Public, so that the callbacks below can read and change it directly.
    int64_t Value;
};

// Compiler messages (one per line), then the output, then the run-time
// messages, with LF line ends; a program with errors is not run.
std::string Report(IzodProgram* prog, int runs = 1) {
    std::string out;
    for (int32_t i = 0; i < prog->Msgs().Count(); ++i) out += prog->Msgs().Msgs(i)->FormattedText().toUtf8() + "\n";
    // Warnings and hints stay in the text, but with an error the result ends here, so a test can
    // tell a refused program from one that ran.
    if (prog->Msgs().HasErrors()) return out;
    for (int r = 0; r < runs; ++r) {
        // Each round makes a fresh execution of the same compiled program, which is how tests see
        // what is kept between runs and what starts over.
        RefPtr<IzodProgramExecution> exec = prog->Execute();
        if (exec->Result()) out += exec->Result()->ToUTF8String();
        for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
            out += exec->RuntimeMsgs().Msgs(i)->FormattedText().toUtf8() + "\n";
    }
    // Dropping the carriage returns turns CR LF into LF, so expected texts are the same on each
    // platform.
    std::erase(out, '\r');
    return out;
}

// Attaches the unit to a component that lives only for this call, compiles, runs and detaches
// again. The unit itself stays with the caller, who can change it and call again, as the operator
// and enumeration tests do.
std::string RunWith(TzodUnit& unit, const char* text, int runs = 1) {
    TDadadaVizAvador host;
    unit.SetScript(&host);
    // Declared after the host, so the program is released before the component that compiled it.
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(text));
    std::string out = Report(prog.get(), runs);
    // Detaching leaves the unit free for the next call, which brings a new component.
    unit.SetScript(nullptr);
    return out;
}

// Each text, given as the name of a new item of items, fails with its
// message.
template <class Collection>
void ExpectNameErrors(Collection& items, std::initializer_list<std::pair<const char16_t*, const char*>> cases) {
    for (auto& [text, message] : cases) {
        try {
            items.Add(text);
            // Reached only when Add accepts the text, since a refused one leaves through the
            // exception.
            ADD_FAILURE() << message;
        } catch (const Exception& ex) {
            EXPECT_EQ(ex.Message().toUtf8(), message);
        }
    }
}

// The unit of the main test: every kind of item a host declares first.
struct HostUnitFixture {
    TzodUnit unit;
    // Backs the script variable Level. It lives in the host, so its value carries over from one
    // run to the next.
    int64_t level = 0;
    int instantiations = 0;
    int cleanUps = 0;

    // The callbacks capture this, so the fixture has to stay in place and outlive every program
    // that uses the unit.
    HostUnitFixture() {
        unit.SetUnitName(u"HostU");
        unit.Functions.Add(u"Twice").Param(u"x", u"Integer").Returns(u"Integer").Eval([](TProgramInfo& info) {
            info.SetResultAsInteger(2 * info.GetParamAsInteger(0));
        });

        TzodClass& counter = unit.Classes.Add(u"TCounter");
        // The handler takes ownership of the host object: the unique_ptr deletes it at the end of
        // the block. Without this, the objects released by the constructor callbacks below would
        // leak.
        counter.CleanUp([this](TObject* obj) {
            ++cleanUps;
            std::unique_ptr<TObject> owned(obj);
        });
        // The new object leaves its unique_ptr through release and is handed over in ext. From
        // then on it belongs to the script object, and the clean-up handler above ends its life.
        counter.Constructors.Add().Param(u"start", u"Integer").Eval([](TProgramInfo& info, TObject*& ext) {
            ext = std::make_unique<THostCounter>(info.GetParamAsInteger(0)).release();
        });
        // The cast relies on ext being the THostCounter made by the constructor or by the instance
        // callback, the two places in this fixture that set it.
        counter.Methods.Add(u"Inc").Param(u"by", u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
            static_cast<THostCounter*>(ext)->Value += info.GetParamAsInteger(0);
        });
        counter.Methods.Add(u"GetValue").Returns(u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
            info.SetResultAsInteger(static_cast<THostCounter*>(ext)->Value);
        });
        counter.Methods.Add(u"SetValue").Param(u"v", u"Integer").Eval([](TProgramInfo& info, TObject* ext) {
            static_cast<THostCounter*>(ext)->Value = info.GetParamAsInteger(0);
        });
        // A class method gets a null ext even when the script calls it on an object, so
        // TCounter.Describe and c.Describe both give "class".
        counter.Methods.Add(u"Describe").Returns(u"String").ClassMethod().Eval([](TProgramInfo& info, TObject* ext) {
            info.SetResultAsString(ext ? u"object" : u"class");
        });
        // This field has no callback: its value is kept with the script object, not in
        // THostCounter.
        counter.Fields.Add(u"Tag").Type(u"String");
        // The property reaches the host through the two methods named here, so c.Value := 10 runs
        // SetValue and reading it runs GetValue.
        counter.Properties.Add(u"Value").Type(u"Integer").Read(u"GetValue").Write(u"SetValue");

        // With the flags style the elements are 1, 2 and 4, so the script's sum is 1 + 2 * 10 + 4
        // * 100 = 421.
        unit.Enumerations.Add(u"TAccess").SetStyle(enumFlags).Element(u"aRead").Element(u"aWrite").Element(u"aExec");
        unit.Constants.Add(u"Answer").Type(u"Integer").SetValue(Variant(int64_t(42)));
        unit.Variables.Add(u"Level")
            .Type(u"Integer")
            .ReadVar([this](TProgramInfo&, Variant& v) { v = Variant(level); })
            .WriteVar([this](TProgramInfo&, const Variant& v) { level = VariantToInt64(v); });
        // Runs when a script needs Shared, not when the unit is declared. The object starts at
        // 100, and the 101 printed after Inc(1) shows that both uses reach the same one.
        unit.Instances.Add(u"Shared").Type(u"TCounter").Instantiate([this](TProgramInfo&, TObject*& ext) {
            ++instantiations;
            ext = std::make_unique<THostCounter>(100).release();
        });
    }
};

} // namespace

// ---------------------------------------------------------------------------

TEST(ZodHostUnits, ScriptUsesEveryKindOfHostItem) {
    HostUnitFixture f;
    const char* text = R"(
PrintLn(Twice(21));
var c := TCounter.Create(5);
c.Inc(2);
PrintLn(c.Value);
c.Value := 10;
PrintLn(c.GetValue);
c.Tag := 'tagged';
PrintLn(c.Tag);
PrintLn(TCounter.Describe + ' ' + c.Describe);
PrintLn(Ord(TAccess.aRead) + Ord(TAccess.aWrite) * 10 + Ord(TAccess.aExec) * 100);
PrintLn(Answer);
Level := Level + 7;
PrintLn(Level);
PrintLn(Shared.Value);
Shared.Inc(1);
PrintLn(Shared.Value);
)";
    // The same program twice: the instance is made once in each run, and
    // every host object is cleaned up with its script object.
    EXPECT_EQ(RunWith(f.unit, text, 2),
              "42\n7\n10\ntagged\nclass class\n421\n42\n7\n100\n101\n"
              "42\n7\n10\ntagged\nclass class\n421\n42\n14\n100\n101\n");
    // One instance for each of the two runs; several uses within a run share it.
    EXPECT_EQ(f.instantiations, 2);
    // Each run makes two host objects, the one in c and the one behind Shared, so two runs clean
    // up four.
    EXPECT_EQ(f.cleanUps, 4);
    // Each run adds 7 to the host's own variable, which is why the second run prints 14 where the
    // first printed 7.
    EXPECT_EQ(f.level, 14);
}

// A destructor implemented by the host runs once per object and on that
// object, whether the script frees it or drops its last reference (also the
// one a failed constructor leaves), and the object is not destroyed again.
TEST(ZodHostUnits, HostDestructorRunsOncePerObject) {
    TzodUnit unit;
    unit.SetUnitName(u"DtorU");
    // Logs the value of each destroyed object in order, so that a missing, repeated or misdirected
    // destructor call shows up in the text.
    std::string destroyed;
    int cleanUps = 0;
    TzodClass& cls = unit.Classes.Add(u"TRes");
    // Counted apart from the destructor, because each object must go through both: first the
    // script-visible destructor, then the release of its host object.
    cls.CleanUp([&](TObject* obj) {
        ++cleanUps;
        std::unique_ptr<TObject> owned(obj);
    });
    cls.Constructors.Add().Param(u"v", u"Integer").Eval([](TProgramInfo& info, TObject*& ext) {
        // Raising before ext is set leaves a script object without a host object, the case that
        // the destructor logs as a question mark.
        if (info.GetParamAsInteger(0) < 0) throw Exception(u"no negative resources");
        ext = std::make_unique<THostCounter>(info.GetParamAsInteger(0)).release();
    });
    TzodMethod& dtor = cls.Methods.Add(u"Destroy");
    // The kind and the override attribute make this the destructor that Free and the loss of the
    // last reference both reach. An ordinary method named Destroy would not show that.
    dtor.SetKind(mkDestructor);
    dtor.SetAttributes(MethodAttr(maOverride));
    dtor.Eval([&](TProgramInfo&, TObject* ext) {
        // The checked cast gives null when there is no host object, so the callback can also run
        // for the object whose constructor raised.
        auto* counter = As<THostCounter>(ext);
        destroyed += (counter ? std::to_string(counter->Value) : std::string("?")) + " ";
    });
    // The last references go in a method of another object (whose Self must
    // not be taken for the dying one's), in the Self slot of a constructor
    // that raised, at the top level and in a block.
    EXPECT_EQ(RunWith(unit, R"(
type TOwner = class
  F: TRes;
  procedure Drop;
end;
procedure TOwner.Drop;
begin
  F := nil;
end;
var o := TOwner.Create;
o.F := TRes.Create(5);
o.Drop;
try
  TRes.Create(-1);
except
  on E: Exception do PrintLn(E.Message);
end;
var a := TRes.Create(1);
a.Free;
var b := TRes.Create(2);
b := nil;
TRes.Create(3).Free;
begin
  var c := TRes.Create(4);
end;
PrintLn('end');
)"),
              "no negative resources\nend\n");
    // In script order: 5 when Drop clears the field, the question mark for the failed Create(-1),
    // 1 for a.Free, 2 for b := nil, 3 for the object freed at once, and 4 at the end of the block.
    EXPECT_EQ(destroyed, "5 ? 1 2 3 4 ");
    // Six script objects were made, counting the failed one. For that one there is nothing to
    // delete, which unique_ptr accepts.
    EXPECT_EQ(cleanUps, 6);
}

TEST(ZodHostUnits, InstanceLeftNilReadsAsNilAndIsMadeOncePerRun) {
    TzodUnit unit;
    unit.SetUnitName(u"NilU");
    unit.Classes.Add(u"TThing");
    int calls = 0;
    // The callback leaves ext unset, so the instance reads as nil. That outcome is remembered for
    // the run: the script reads Thing twice, yet the callback is called once.
    unit.Instances.Add(u"Thing").Type(u"TThing").Instantiate([&](TProgramInfo&, TObject*&) { ++calls; });
    EXPECT_EQ(RunWith(unit, "PrintLn(Assigned(Thing)); PrintLn(Assigned(Thing));", 1), "False\nFalse\n");
    EXPECT_EQ(calls, 1);
}

TEST(ZodHostUnits, ParametersDefaultsOverloadsAndMethodErrors) {
    TzodUnit unit;
    unit.SetUnitName(u"ParamU");
    unit.Enumerations.Add(u"TColor").Element(u"Red").Element(u"Green").Element(u"Blue");
    // The default is given as the text "TColor.Blue" and is resolved to that element, so Show
    // without an argument returns its ordinal 2.
    unit.Functions.Add(u"Show").Param(u"c", u"TColor", Variant(UnicodeString(u"TColor.Blue"))).Returns(u"Integer")
        .Eval([](TProgramInfo& info) { info.SetResultAsInteger(info.GetParamAsInteger(0)); });
    // A var parameter writes through to the script's variable, so i goes from 1 to 2.
    unit.Functions.Add(u"Bump").VarParam(u"v", u"Integer").Eval([](TProgramInfo& info) {
        info.SetParamAsInteger(0, info.GetParamAsInteger(0) + 1);
    });
    // Both functions named Kind carry the overload mark, and the argument type chooses between
    // them: Kind(1) gives "int" and Kind('a') gives "str".
    unit.Functions.Add(u"Kind").Param(u"v", u"Integer").Returns(u"String").SetOverloaded().Eval(
        [](TProgramInfo& info) { info.SetResultAsString(u"int"); });
    unit.Functions.Add(u"Kind").Param(u"v", u"String").Returns(u"String").SetOverloaded().Eval(
        [](TProgramInfo& info) { info.SetResultAsString(u"str"); });
    // A C++ exception thrown by a callback arrives in the script as an ordinary exception with the
    // same message, and its except block can handle it.
    unit.Functions.Add(u"Fail").Eval([](TProgramInfo&) { throw Exception(u"host says no"); });
    TzodClass& cls = unit.Classes.Add(u"TBox");
    // The script calls this on a variable that was never assigned. The call raises "Object not
    // instantiated" for the script to catch.
    cls.Methods.Add(u"Touch").Eval([](TProgramInfo&, TObject*) {});
    EXPECT_EQ(RunWith(unit, R"(
PrintLn(Show);
PrintLn(Show(Green));
var i := 1;
Bump(i);
PrintLn(i);
PrintLn(Kind(1) + Kind('a'));
var b : TBox;
try
  b.Touch;
except
  on E: Exception do PrintLn(E.Message);
end;
try
  Fail;
except
  on E: Exception do PrintLn(E.Message);
end;
)"),
              "2\n1\n2\nintstr\nObject not instantiated\nhost says no\n");
}

TEST(ZodHostUnits, TypesRecordsInterfacesDelegatesAndOperators) {
    TzodUnit unit;
    unit.SetUnitName(u"TypesU");
    // Declared before the record it needs: generated on demand.
    unit.Functions.Add(u"MakePoint").Returns(u"TPoint").Eval([](TProgramInfo& info) {
        // A record result is a row of variants, one for each member in order of declaration: r[0]
        // is X and r[1] is Y.
        Variant* r = info.GetResultAsPVariant();
        r[0] = Variant(int64_t(3));
        r[1] = Variant(int64_t(4));
    });
    // Weighting X by ten shows a swapped pair: the point (3, 4) gives 34, where (4, 3) would give
    // 43.
    unit.Functions.Add(u"SumPoint").Param(u"p", u"TPoint").Returns(u"Integer").Eval([](TProgramInfo& info) {
        Variant* p = info.GetParamAsPVariant(0);
        info.SetResultAsInteger(VariantToInt64(p[0]) * 10 + VariantToInt64(p[1]));
    });
    TzodRecord& point = unit.Records.Add(u"TPoint");
    point.Members.Add(u"X").Type(u"Integer");
    point.Members.Add(u"Y").Type(u"Integer");
    TzodArray& dyn = unit.Arrays.Add(u"TInts");
    dyn.DataType = u"Integer";
    // A dynamic array needs no bounds, unlike the fixed one below.
    dyn.SetIsDynamic(true);
    TzodArray& fixed = unit.Arrays.Add(u"TTriple");
    fixed.DataType = u"String";
    // With bounds 1 to 3 the script may write t[3], and High(t) is 3, which makes the printed text
    // "z3".
    fixed.LowBound = 1;
    fixed.HighBound = 3;
    unit.Enumerations.Add(u"TDay").Element(u"Mon").Element(u"Tue").Element(u"Wed");
    // The set type names its enumeration by text. The script's set holds Mon and Wed, so testing
    // it for Tue gives False.
    unit.Sets.Add(u"TDays").BaseType = u"TDay";
    unit.Synonyms.Add(u"TCount").DataType = u"Integer";
    // Only the type is declared. A variable of it starts unassigned, which the script confirms.
    unit.Delegates.Add(u"TIntFunc").Param(u"v", u"Integer").Returns(u"Integer");
    unit.Functions.Add(u"Concat").Param(u"a", u"TDay").Param(u"b", u"TDay").Returns(u"String").Eval(
        [](TProgramInfo& info) {
            // Tue is 1 and Wed is 2, so 1 * 10 + 2 gives "D12", and the order of the operands can
            // be read from the result.
            info.SetResultAsString(u"D" + VariantToString(Variant(info.GetParamAsInteger(0) * 10 + info.GetParamAsInteger(1))));
        });
    // The operator has no callback of its own. Its two parameter types and its result type match
    // those of Concat, which UsesAccess names as the function to call for Tue + Wed.
    TzodOperator& op = unit.Operators.Add();
    op.Operator = ttPLUS;
    op.Params.Add(u"TDay");
    op.Params.Add(u"TDay");
    op.ResultType = u"String";
    op.UsesAccess = u"Concat";
    EXPECT_EQ(RunWith(unit, R"(
var p := MakePoint;
PrintLn(SumPoint(p));
var a : TInts;
a.Add(5);
PrintLn(a.Length);
var t : TTriple;
t[3] := 'z';
PrintLn(t[3] + IntToStr(High(t)));
var s : TDays := [Mon, Wed];
PrintLn(Tue in s);
var n : TCount := 9;
PrintLn(n);
var f : TIntFunc;
PrintLn(Assigned(f));
PrintLn(Tue + Wed);
)"),
              "34\n1\nz3\nFalse\n9\nFalse\nD12\n");
}

TEST(ZodHostUnits, EnumerationValues) {
    TzodUnit unit;
    unit.SetUnitName(u"EnumU");
    // A flags element without a value takes the next power of two, so f3 after f2 = 8 is 16, not
    // 9.
    unit.Enumerations.Add(u"TF").SetStyle(enumFlags).Element(u"f1").Element(u"f2", 8).Element(u"f3");
    // In the classic style an element without a value continues from the one before, so c6 after
    // c5 = 5 is 6.
    unit.Enumerations.Add(u"TC").Element(u"c0").Element(u"c5", 5).Element(u"c6");
    unit.Enumerations.Add(u"TS").SetStyle(enumScoped).Element(u"s0");
    // Classic elements are visible unqualified; scoped and flags ones not.
    EXPECT_EQ(RunWith(unit, "PrintLn(Ord(TF.f1)); PrintLn(Ord(TF.f2)); PrintLn(Ord(TF.f3)); PrintLn(Ord(c6));"),
              "1\n8\n16\n6\n");
    // The name fails at compile time, so the returned text holds only messages, and a search is
    // enough to find the right one.
    EXPECT_NE(RunWith(unit, "PrintLn(Ord(f1));").find("Unknown name \"f1\""), std::string::npos);
    EXPECT_NE(RunWith(unit, "PrintLn(Ord(s0));").find("Unknown name \"s0\""), std::string::npos);
}

// Each case builds a unit with one mistake, and the message must appear when a script using that
// unit is compiled. Many mistakes concern names that are resolved only when the symbols are
// generated, so building the unit raises nothing by itself.
TEST(ZodHostUnits, GenerationErrors) {
    struct Case {
        const char* name;
        std::function<void(TzodUnit&)> build;
        const char* expected;
        // Text that must not appear in the output, or null when there is nothing to rule out.
        const char* absent;
    };
    const Case cases[] = {
        {"empty unit name", [](TzodUnit& u) { u.SetUnitName(u""); }, "Property HostUnit.UnitName is undefined", nullptr},
        {"circular record",
         [](TzodUnit& u) { u.Records.Add(u"TSelf").Members.Add(u"Next").Type(u"TSelf"); },
         "TzodUnit: \"ErrU\" -- TzodRecord: \"TSelf\" -- TzodMember: \"Next\" -- Circular reference to symbol "
         "\"TzodRecord:TSelf\"",
         nullptr},
        {"record global",
         [](TzodUnit& u) {
             u.Records.Add(u"TRec").Members.Add(u"A").Type(u"Integer");
             // The error is reported at the level of the unit, so the path in the message must not
             // mention TzodGlobal.
             u.Variables.Add(u"G").Type(u"TRec");
         },
         "TzodUnit: \"ErrU\" -- Globals of record type not supported: G in ErrU", "TzodGlobal"},
        {"unknown type", [](TzodUnit& u) { u.Constants.Add(u"C").Type(u"Nothing"); },
         "TzodConstant: \"C\" -- DataType \"Nothing\" not found", nullptr},
        {"duplicate", [](TzodUnit& u) {
             // Constants and variables share one set of names within a unit, so the second C
             // collides although it is another kind of item.
             u.Constants.Add(u"C").Type(u"Integer");
             u.Variables.Add(u"C").Type(u"Integer");
         }, "Name \"C\" already exists", nullptr},
        {"overload not marked", [](TzodUnit& u) {
             // The complaint is about the first F: every function of an overloaded group needs the
             // mark, not just the later ones.
             u.Functions.Add(u"F");
             u.Functions.Add(u"F").Param(u"x", u"Integer").SetOverloaded();
         }, "Previous symbol \"F\" not marked as overloaded", nullptr},
        {"parameter twice", [](TzodUnit& u) { u.Functions.Add(u"F").Param(u"a", u"Integer").Param(u"A", u"Integer"); },
         "Parameter name \"A\" already exists", nullptr},
        {"sealed ancestor", [](TzodUnit& u) {
             // The child comes before its ancestor, so the ancestor has to be found and generated
             // on demand before its sealed flag can be checked.
             u.Classes.Add(u"TChild").Inherits(u"TBase");
             u.Classes.Add(u"TBase").IsSealed = true;
         }, "Class \"TBase\" is sealed, inheriting is not allowed", nullptr},
        {"missing ancestor", [](TzodUnit& u) { u.Classes.Add(u"TChild").Inherits(u"TNone"); },
         "Superclass \"TNone\" not found", nullptr},
        {"read access of ancestor", [](TzodUnit& u) {
             // GetV exists, but in the ancestor. The access name of a property is looked up in its
             // own class, so this is reported as not found.
             u.Classes.Add(u"TBase").Methods.Add(u"GetV").Returns(u"Integer");
             u.Classes.Add(u"TChild").Inherits(u"TBase").Properties.Add(u"V").Type(u"Integer").Read(u"GetV");
         }, "ReadAccess \"GetV\" not found", nullptr},
        {"low above high", [](TzodUnit& u) {
             TzodArray& a = u.Arrays.Add(u"TA");
             a.DataType = u"Integer";
             a.LowBound = 2;
             a.HighBound = 1;
         }, "LowBound is higher than HighBound", nullptr},
        {"set of non-enumeration", [](TzodUnit& u) { u.Sets.Add(u"TS").BaseType = u"Integer"; },
         "Type \"Integer\" is not an enumeration", nullptr},
        {"instance of non-class", [](TzodUnit& u) { u.Instances.Add(u"I").Type(u"Integer"); },
         "AutoInstantiate is true but DataType \"Integer\" is not a class", nullptr},
        {"instance in static unit", [](TzodUnit& u) {
             u.SetStaticSymbols(true);
             u.Classes.Add(u"TThing");
             u.Instances.Add(u"I").Type(u"TThing");
         }, "Instances are not supported in static units", nullptr},
        {"operator of three types", [](TzodUnit& u) {
             // The function F itself is valid; the fault lies in the three operand types, where
             // plus takes two.
             u.Functions.Add(u"F").Returns(u"Integer");
             TzodOperator& o = u.Operators.Add();
             o.Operator = ttPLUS;
             for (const char16_t* t : {u"Integer", u"Integer", u"Integer"}) o.Params.Add(t);
             o.ResultType = u"Integer";
             o.UsesAccess = u"F";
         }, "Incorrect operator overload (operator + (Integer, Integer, Integer) : Integer uses F)", nullptr},
    };
    for (const Case& c : cases) {
        TzodUnit unit;
        // The component name is used in the message about a missing unit name, where there is no
        // unit name to show.
        unit.Name = u"HostUnit";
        // Set before the build step, so that the first case can replace it with an empty name.
        unit.SetUnitName(u"ErrU");
        c.build(unit);
        std::string out = RunWith(unit, "PrintLn(1);");
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.name << ": " << out;
        if (c.absent) {
            EXPECT_EQ(out.find(c.absent), std::string::npos) << c.name << ": " << out;
        }
        // Output would follow the message lines, so a line holding just 1 after another line would
        // mean that the program ran in spite of the error.
        EXPECT_EQ(out.find("\n1\n"), std::string::npos) << c.name;
    }
}

TEST(ZodHostUnits, RegistrationNamesAndForwards) {
    auto host = std::make_unique<TDadadaVizAvador>();
    TzodUnit unit;
    unit.SetUnitName(u"RegU");
    unit.Classes.Add(u"TA");
    unit.Classes.Add(u"TB").Inherits(u"TA");
    unit.SetScript(host.get());
    // Assigning the same component again has to be harmless: the unit is still registered, and
    // looking it up by pointer or by name gives the same index.
    unit.SetScript(host.get());
    EXPECT_EQ(host->Config().Units.IndexOf(&unit), host->Config().Units.IndexOfName(u"RegU"));
    try {
        // Components find units by name, so a real rename is refused while the unit is registered.
        unit.SetUnitName(u"Other");
        ADD_FAILURE() << "renamed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().toUtf8(), "Cannot change UnitName while property \"Script\" is assigned");
    }
    unit.SetUnitName(u"REGU"); // only the case differs
    RefPtr<IzodProgram> prog = host->Compile(u"var b := TB.Create; PrintLn(b.ClassName);");
    EXPECT_EQ(Report(prog.get()), "TB\n");
    // One forward for each of the two classes, TA and TB, is present after the compile.
    EXPECT_EQ(unit.Forwards.Count(), 2);
    // A script component that goes leaves the unit without one.
    prog.reset();
    // The program was released just before, so nothing compiled by the component outlives it.
    host.reset();
    EXPECT_EQ(unit.Script(), nullptr);
    // With no component assigned any more, the rename refused earlier is allowed.
    unit.SetUnitName(u"Free");
}

// A static unit's symbols are built once; its global without events keeps
// a value per run, so neither unrelated programs nor threads running
// programs of the same unit see each other's value.
TEST(ZodHostUnits, StaticUnitGlobalsStayInTheirRun) {
    TzodUnit unit;
    unit.SetUnitName(u"SharedU");
    unit.SetStaticSymbols(true);
    unit.Variables.Add(u"G").Type(u"Integer");
    unit.Functions.Add(u"Half").Param(u"v", u"Integer").Returns(u"Integer").Eval([](TProgramInfo& info) {
        info.SetResultAsInteger(info.GetParamAsInteger(0) / 2);
    });

    TDadadaVizAvador first, second;
    // One unit serves two components at once, which takes AddUnit; the Script property holds a
    // single component.
    first.AddUnit(&unit);
    second.AddUnit(&unit);
    RefPtr<IzodProgram> writer = first.Compile(u"PrintLn(G); G := 41; G := G + 1; PrintLn(G);");
    // Kept to compare with the pointer after the next compile: the same component must reuse the
    // table and not build another.
    TStaticSymbolTable* shared = unit.SharedTable();
    ASSERT_NE(shared, nullptr);
    RefPtr<IzodProgram> again = first.Compile(u"PrintLn(G);");
    EXPECT_EQ(unit.SharedTable(), shared);
    // Another component has its own system table: the symbols are built
    // again over it.
    RefPtr<IzodProgram> reader = second.Compile(u"PrintLn(G); PrintLn(Half(G + 8));");
    EXPECT_NE(unit.SharedTable(), nullptr);
    // Both runs print 0 first, so the 42 stored by the first run did not reach the second.
    EXPECT_EQ(Report(writer.get(), 2), "0\n42\n0\n42\n");
    // G is 0 here although the writer set its own to 42, and Half(0 + 8) gives 4.
    EXPECT_EQ(Report(reader.get()), "0\n4\n");

    const char* loop = "for var i := 1 to 2000 do G := G + 1; PrintLn(G);";
    RefPtr<IzodProgram> a = first.Compile(UnicodeString(loop));
    RefPtr<IzodProgram> b = second.Compile(UnicodeString(loop));
    RefPtr<IzodProgram> c = second.Compile(UnicodeString(loop)); // shares b's symbols
    // The threads only count wrong results, and the check is made once after they have finished;
    // the counter is atomic because all four may raise it.
    std::atomic<int> wrong{0};
    // Every call to Report makes its own execution. If two runs shared G, the loop would start
    // above 0 or lose additions, and the output would differ from 2000.
    auto work = [&](IzodProgram* prog) {
        for (int i = 0; i < 20; ++i)
            if (Report(prog) != "2000\n") ++wrong;
    };
    // Three degrees of sharing run together: a belongs to another component, b and c use the same
    // symbols, and the last two threads execute the very same program.
    std::thread t1(work, a.get()), t2(work, b.get()), t3(work, c.get()), t4(work, c.get());
    t1.join();
    t2.join();
    t3.join();
    t4.join();
    EXPECT_EQ(wrong.load(), 0);
    // Both components let go of the unit here, while all three still exist.
    first.RemoveUnit(&unit);
    second.RemoveUnit(&unit);
}

TEST(ZodHostUnits, NamesReadAsDeclarations) {
    TzodUnit unit;
    // In this mode the text given to Add is parsed as a declaration, and the name, parameters and
    // result type are taken from it.
    unit.ParseNameMode = pnAlways;
    // The pair "a, b: Integer" becomes two separate parameters, which makes three with s, and the
    // display text lists each with its own type.
    TzodFunction& f = unit.Functions.Add(u"function Max(a, b: Integer; const s: String = 'x'): Integer");
    EXPECT_EQ(f.Name().toUtf8(), "Max");
    EXPECT_EQ(f.ResultType().toUtf8(), "Integer");
    ASSERT_EQ(f.Parameters.Count(), 3);
    EXPECT_EQ(f.Parameters.GetDisplayName().toUtf8(), "a : Integer; b : Integer; const s : String = 'x'");
    EXPECT_EQ(f.GetDisplayName().toUtf8(),
              "function Max(a : Integer; b : Integer; const s : String = 'x') : Integer;");
    TzodEnumeration& e = unit.Enumerations.Add(u"TE = (One, Two)");
    EXPECT_EQ(e.GetDisplayName().toUtf8(), "TE = (One, Two);");
    ExpectNameErrors(unit.Functions,
                     {
                         {u"(x: Integer)", "Name expected"},
                         {u"F(x Integer)", "Colon expected"},
                         {u"F(a, b: Integer = 1)", "Default value not allowed for a list of more than 1 parameter"},
                         {u"F(x: Integer = )", "Default value expected"},
                         {u"constructor Make(x: Integer)",
                          "Only methods of a class can be constructors or destructors"},
                     });
    // With parsing off, the whole text becomes the name, brackets included.
    unit.ParseNameMode = pnNever;
    EXPECT_EQ(unit.Functions.Add(u"F(x: Integer)").Name().toUtf8(), "F(x: Integer)");
}

TEST(ZodHostUnits, FieldAndPropertyNamesReadAsDeclarations) {
    TzodUnit unit;
    unit.SetUnitName(u"DeclU");
    unit.ParseNameMode = pnAlways;
    TzodClass& cls = unit.Classes.Add(u"TBox");
    // One text sets the visibility, the name, the type and the default value of the field.
    TzodField& count = cls.Fields.Add(u"private FCount: Integer = 3");
    EXPECT_EQ(count.Name().toUtf8(), "FCount");
    // The display text leaves out the default value, so the checks below read it from the field
    // itself.
    EXPECT_EQ(count.GetDisplayName().toUtf8(), "private FCount : Integer");
    ASSERT_TRUE(count.HasDefaultValue());
    EXPECT_EQ(VariantToInt64(count.DefaultValue()), 3);
    cls.Fields.Add(u"FLabel: String = 'box'");
    cls.Methods.Add(u"GetItem").Param(u"i", u"Integer").Returns(u"Integer").Eval([](TProgramInfo& info, TObject*) {
        info.SetResultAsInteger(10 * info.GetParamAsInteger(0));
    });
    // The leading keyword and the closing semicolon are both optional, as the next two properties
    // show by leaving them out.
    TzodProperty& prop = cls.Properties.Add(u"published property Count: Integer read FCount write FCount;");
    EXPECT_EQ(prop.Name().toUtf8(), "Count");
    EXPECT_EQ(prop.GetDisplayName().toUtf8(), "published property Count: Integer read FCount write FCount;");
    // Without a stated visibility the property is public. Being the default one, it lets the
    // script write b[2] for b.Items[2].
    TzodProperty& items = cls.Properties.Add(u"Items[i: Integer]: Integer read GetItem; default");
    EXPECT_TRUE(items.IsDefault());
    EXPECT_EQ(items.GetDisplayName().toUtf8(), "public property Items[i : Integer]: Integer read GetItem; default;");
    // The index type is not written in the text but taken from the quoted literal, and the display
    // text shows the value without its quotes.
    TzodProperty& indexed = cls.Properties.Add(u"Label: String index 'x' read FLabel");
    EXPECT_EQ(indexed.IndexType.toUtf8(), "String");
    EXPECT_EQ(indexed.GetDisplayName().toUtf8(), "public property Label: String index x read FLabel;");

    // The declarations make the class a script sees.
    EXPECT_EQ(RunWith(unit, "var b := TBox.Create; PrintLn(b.Count); b.Count := 4; PrintLn(b.Count); PrintLn(b[2]);"),
              "3\n4\n20\n");

    ExpectNameErrors(cls.Fields, {
                                     {u"private : Integer", "Name expected"},
                                     {u"F: Integer = ", "Default value expected"},
                                 });
    ExpectNameErrors(cls.Properties, {
                                         {u"property : Integer", "Property name expected"},
                                         {u"P[: Integer]: Integer", "Parameter name expected!"},
                                         {u"P[i Integer]: Integer", "':' expected!"},
                                         {u"P[i: ]: Integer", "Parameter datatype expected!"},
                                         {u"P[i: Integer", "']' expected!"},
                                         {u"P: ", "Data type expected"},
                                         {u"P: Integer index", "Index value expected"},
                                         {u"P: Integer read", "ReadAccess expected"},
                                         {u"P: Integer write ;", "WriteAccess expected"},
                                     });
}

TEST(ZodHostUnits, DependenciesInterfacesAndAfterInit) {
    TDadadaVizAvador host;
    TzodUnit base;
    base.SetUnitName(u"BaseU");
    base.Synonyms.Add(u"TIdent").DataType = u"String";
    TzodInterface& intf = base.Interfaces.Add(u"IThing");
    intf.Methods.Add(u"Name").Returns(u"String");
    TzodUnit top;
    top.SetUnitName(u"TopU");
    // TopU uses the type TIdent, which only BaseU declares, so it depends on that unit by name.
    top.Dependencies.Add(u"BaseU");
    top.Functions.Add(u"Hello").Param(u"who", u"TIdent").Returns(u"String").Eval([](TProgramInfo& info) {
        info.SetResultAsString(u"hello " + info.GetParamAsString(0));
    });
    int afterInit = 0;
    top.OnAfterInitUnitTable = [&](TObject* sender) {
        EXPECT_EQ(sender, &top);
        ++afterInit;
    };
    // The dependent unit is attached before the one it needs; the compile has to sort this out
    // from the dependency, not from the order of registration.
    top.SetScript(&host);
    base.SetScript(&host);
    RefPtr<IzodProgram> prog = host.Compile(u"var i : IThing; PrintLn(Assigned(i)); PrintLn(Hello('you'));");
    EXPECT_EQ(Report(prog.get()), "False\nhello you\n");
    // The event fires once for the one compile, with the unit itself as sender.
    EXPECT_EQ(afterInit, 1);
}

namespace {
class TCountingExtension : public TzodLanguageExtension {
public:
    // Points to the test's counter. The extension is owned by the component it is passed to, so
    // the counter must outlive that component.
    int* started;
    explicit TCountingExtension(int* counter) : started(counter) {}
    // Called when the compiler starts to read a script, so the count shows whether the extension
    // took part in a compile.
    void ReadScriptStarted(TzodCompiler*, TSourceFile*, TScriptSourceType) override { ++*started; }
};
} // namespace

TEST(ZodHostUnits, LanguageExtensionComponentJoinsItsScript) {
    int started = 0;
    auto host = std::make_unique<TDadadaVizAvador>();
    TzodCustomLangageExtension ext(std::make_unique<TCountingExtension>(&started));
    ext.SetScript(host.get());
    host->Compile(u"PrintLn(1);");
    EXPECT_EQ(started, 1);
    // Detaching takes the extension out of the component, so the next compile leaves the count at
    // 1.
    ext.SetScript(nullptr);
    host->Compile(u"PrintLn(1);");
    EXPECT_EQ(started, 1);
    ext.SetScript(host.get());
    // The component goes first and clears the link, so ext holds no dangling pointer when it is
    // destroyed at the end.
    host.reset();
    EXPECT_EQ(ext.Script(), nullptr);
}

TEST(ZodHostUnits, FastFunctionsClassConstantsAndInstanceRelease) {
    TzodUnit unit;
    unit.SetUnitName(u"FastU");
    // A fast callback reads its arguments straight from the list and returns the result as a
    // variant, without a TProgramInfo. The arguments 1, 20 and 300 give 321, in which each digit
    // belongs to one argument.
    unit.Functions.Add(u"Sum3").Param(u"a", u"Integer").Param(u"b", u"Integer").Param(u"c", u"Integer")
        .Returns(u"Integer")
        .FastEval([](const TExprBaseListExec& args) {
            return Variant(args.GetAsInteger(0) + args.GetAsInteger(1) + args.GetAsInteger(2));
        });
    std::string log;
    // A procedure has no result, so its fast callback returns an empty variant.
    unit.Functions.Add(u"Note").Param(u"s", u"String").FastEval([&](const TExprBaseListExec& args) {
        log += args.GetAsString(0).toUtf8();
        return Variant();
    });
    TzodClass& cls = unit.Classes.Add(u"TLimits");
    // Belongs to the class, so the script reads it as TLimits.Max without an object.
    TzodClassConstant& max = cls.Constants.Add(u"Max");
    max.DataType = u"Integer";
    max.Value = Variant(int64_t(99));
    // The class has no constructor callback; the cast relies on the host object that the Limits
    // instance supplies below.
    cls.Methods.Add(u"Ping").Returns(u"String").Eval([](TProgramInfo& info, TObject* ext) {
        info.SetResultAsString(static_cast<THostCounter*>(ext)->Value == 7 ? u"seven" : u"other");
    });
    int released = 0;
    TzodInstance& inst = unit.Instances.Add(u"Limits").Type(u"TLimits").Instantiate([](TProgramInfo&, TObject*& ext) {
        ext = std::make_unique<THostCounter>(7).release();
    });
    // The instance has no clean-up handler on its class, so this flag makes the unit responsible
    // for the host object.
    inst.AutoDestroyExternalObject = true;
    // Runs while the host object still exists, which is why its type can be checked here.
    inst.OnObjectDestroy = [&](TObject* obj) {
        EXPECT_TRUE(Is<THostCounter>(obj));
        ++released;
    };
    EXPECT_EQ(RunWith(unit, "PrintLn(Sum3(1, 20, 300)); Note('a'); Note('b'); PrintLn(TLimits.Max); PrintLn(Limits.Ping);"),
              "321\n99\nseven\n");
    EXPECT_EQ(log, "ab");
    EXPECT_EQ(released, 1);
}

// A fast function returning a record gets its cells from a data context: one
// that is too short is a run-time error, never a read past its end.
TEST(ZodHostUnits, FastFunctionWithTooShortAResult) {
    TzodUnit unit;
    unit.SetUnitName(u"FastRecU");
    TzodRecord& point = unit.Records.Add(u"TPoint");
    point.Members.Add(u"X").Type(u"Integer");
    point.Members.Add(u"Y").Type(u"Integer");
    // Makes a callback that returns n cells, each holding 5. The inner lambda copies n, because it
    // is called long after this one has returned.
    auto cells = [](int n) {
        return [n](const TExprBaseListExec&) {
            auto data = MakeRef<TSharedData>(TData(size_t(n), Variant(int64_t(5))));
            // The context starts at cell 0, so its length is the number of cells in the data.
            RefPtr<IDataContext> context = MakeRef<TDataContext>(std::move(data), 0);
            return Variant(static_cast<IInterface*>(context.get()));
        };
    };
    // Two cells fit the two members of TPoint, and X + Y gives 5 + 5 = 10.
    unit.Functions.Add(u"Whole").Returns(u"TPoint").FastEval(cells(2));
    unit.Functions.Add(u"Short").Returns(u"TPoint").FastEval(cells(1));
    EXPECT_EQ(RunWith(unit, "var p := Whole; PrintLn(p.X + p.Y);\nPrintLn(Short.X);"),
              "10\nRuntime Error: Data context of 1 cells given for a result of 2 cells [line: 2, column: 9]\n");
}

// A unit added to a script component and destroyed before it leaves the
// component's units.
TEST(ZodHostUnits, DestroyedUnitLeavesItsComponents) {
    TDadadaVizAvador first, second;
    {
        TzodUnit unit;
        unit.SetUnitName(u"GoneU");
        unit.Functions.Add(u"Hello").Returns(u"String").Eval([](TProgramInfo& info) { info.SetResultAsString(u"hi"); });
        // The unit is registered in two ways, with AddUnit here and through its Script property on
        // the next line, and its destructor has to undo both.
        first.AddUnit(&unit);
        unit.SetScript(&second);
        // The temporary reference keeps the program alive until the end of the statement, so
        // Report may use the raw pointer.
        EXPECT_EQ(Report(first.Compile(u"PrintLn(Hello);").get()), "hi\n");
        EXPECT_GE(second.Config().Units.IndexOf(&unit), 0);
    }
    // Searches by name because the unit no longer exists; a negative index means not found.
    EXPECT_LT(first.Config().Units.IndexOfName(u"GoneU"), 0);
    EXPECT_LT(second.Config().Units.IndexOfName(u"GoneU"), 0);
    // The same text compiled before. The unknown name shows that no symbols of the destroyed unit
    // are left in the component.
    EXPECT_EQ(Report(first.Compile(u"PrintLn(Hello);").get()), "Syntax Error: Unknown name \"Hello\" [line: 1, column: 9]\n");
    // A component destroyed first is forgotten by the unit.
    TzodUnit unit;
    unit.SetUnitName(u"StaysU");
    {
        // The other order: this component dies while the unit lives on, and the unit can then be
        // attached to another one.
        TDadadaVizAvador host;
        host.AddUnit(&unit);
    }
    unit.SetScript(&first);
    EXPECT_GE(first.Config().Units.IndexOf(&unit), 0);
}

TEST(ZodHostUnits, ClassOperatorChecks) {
    TzodUnit unit;
    unit.SetUnitName(u"OpU");
    TzodClass& cls = unit.Classes.Add(u"TAcc");
    // Two parameters are one too many here: the compound assignment passes a single operand to the
    // method it uses.
    cls.Methods.Add(u"AddTwo").Param(u"a", u"Integer").Param(u"b", u"Integer");
    TzodClassOperator& op = cls.Operators.Add();
    op.Operator = ttPLUS_ASSIGN;
    op.DataType = u"Integer";
    op.UsesAccess = u"AddTwo";
    // Class operators have no name, so the path in the message shows empty quotes after the class
    // of the item.
    EXPECT_NE(RunWith(unit, "PrintLn(1);").find("TzodClassOperator: \"\" -- Single parameter expected"),
              std::string::npos);
    // Only the access name changes between the two compiles. The new message shows that the unit
    // is checked again each time it is compiled.
    op.UsesAccess = u"Missing";
    EXPECT_NE(RunWith(unit, "PrintLn(1);").find("UsesAccess \"Missing\" not found"), std::string::npos);
}
