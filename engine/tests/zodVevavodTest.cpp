// The naming-style checker on small programs compiled with a symbol
// dictionary: the messages each rule gives, and which symbols it examines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zodScriptTestUtils.h"
#include "zodVevavodPascalRules.h"

using namespace zod;
using namespace zod::scripttest;

namespace {

// The rule texts are written out in full and compared character by character, so a change of
// wording in a rule has to be repeated here.
const std::string kParams = "Parameter names should follow InfixCaps and start with an upper-case character";
const std::string kLocals = "Local variables names should follow InfixCaps and start with an upper-case character";
const std::string kTypes = "Type names should follow InfixCaps and start with an upper-case character";
const std::string kFuncs = "Function names should follow InfixCaps and start with an upper-case character";
const std::string kProps = "Property names should follow InfixCaps and start with an upper-case character";
const std::string kConsts =
    "Constant names should either start with a \"C\" followed by InfixCaps or be ALL_CAPS up to the first \"_\"";
const std::string kFields =
    "Private or protected fields should start with \"F\" followed by InfixCaps. Public fields should follow InfixCaps.";
const std::string kClasses = "Classes should start with \"T\", \"J\" or \"E\" followed by InfixCaps or named \"Exception\".";
const std::string kUnderscores = "Identifiers should not contain an underscore";

// Builds the text for a symbol of the main script. Messages about another unit also carry the file
// name inside the brackets, so this form does not match them.
std::string Finding(const char* name, const std::string& description, int line, int col) {
    return "Vevavod: \"" + std::string(name) + "\", " + description + " [line: " + std::to_string(line) +
           ", column: " + std::to_string(col) + "]";
}

struct Checked : TScript {
    // Has to be set before Compile, since the dictionary is filled during compilation and the
    // checker reads its symbols from there. The options are added to those already configured.
    Checked() { host.Config().CompilerOptions |= CompilerOptions(coSymbolDictionary, coContextMap); }

    // Usable after a successful Compile only; the pointer is borrowed from the program's source
    // list.
    TSourceFile* MainFile() { return prog->GetSourceList().MainScript()->SourceFile.get(); }

    // The checker's messages (the compiler's own are left out).
    std::vector<std::string> Check(const std::string& text, bool onlyMainFile = true) {
        Compile(text);
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
        // Evaluation therefore still goes on after a compile error.
        EXPECT_FALSE(prog->Msgs().HasErrors()) << Messages();
        // The checker appends to the program's own message list. Counting first marks where its
        // messages begin, so hints and warnings from the compiler stay out of the result.
        int32_t before = prog->Msgs().Count();
        RefPtr<TzodVevavod> checker = MakeRef<TzodVevavod>();
        // A null source file lifts the restriction and has the symbols of all units examined.
        checker->Evaluate(prog.get(), onlyMainFile ? MainFile() : nullptr);
        std::vector<std::string> found;
        for (int32_t i = before; i < prog->Msgs().Count(); ++i) {
            EXPECT_TRUE(prog->Msgs().Msgs(i)->Is<TVevavodMessage>());
            found.push_back(Utf8(prog->Msgs().Msgs(i)->FormattedText()));
        }
        return found;
    }
};

// Within a rule, findings come in dictionary order, which is not the order
// of the source: the table compares them as sets.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    // Sorts its own copy, so the shared table of cases stays as it is. Duplicates are kept, so a
    // finding reported twice still fails the comparison.
    std::sort(v.begin(), v.end());
    return v;
}

struct RuleCase {
    const char* name;
    const char* program;
    // The complete list for the program: a missing finding fails the case, and so does an extra
    // one.
    std::vector<std::string> findings;
};

// Names that pass matter as much as those listed. MAX_size is accepted because the part before the
// underscore is in capitals, and constants get no underscore finding; Cx fails since a capital
// must follow the C. Enumeration values and the implicit Self are not reported. A lone T or F is
// too short for its prefix rule. Columns count characters, not UTF-8 bytes: x1 stands at 22
// although two letters before it take two bytes each.
const RuleCase ruleCases[] = {
    {"classes",
     "type TmyClass = class end;\n"
     "type TMyOther = class end;\n"
     "type JObject = class end;\n"
     "type EMyError = class(Exception) end;\n"
     "type Error = class end;\n"
     "type T = class end;\n",
     {Finding("TmyClass", kClasses, 1, 6), Finding("Error", kClasses, 5, 6), Finding("T", kClasses, 6, 6)}},
    {"fields",
     "type TFoo = class\n"
     "  private\n"
     "    FValue: Integer;\n"
     "    Fcount: Integer;\n"
     "    F: Integer;\n"
     "  protected\n"
     "    Size: Integer;\n"
     "  public\n"
     "    value2: Integer;\n"
     "    Name: String;\n"
     "  published\n"
     "    tag: Integer;\n"
     "end;\n",
     {Finding("Fcount", kFields, 4, 5), Finding("F", kFields, 5, 5), Finding("Size", kFields, 7, 5),
      Finding("value2", kFields, 9, 5), Finding("tag", kFields, 12, 5)}},
    {"constants",
     "const CMaxSize = 10;\n"
     "const MAX_size = 20;\n"
     "const maxSize = 30;\n"
     "const Cx = 1;\n"
     "type TColor = (clRed, clBlue);\n"
     "type TBox = class const cLimit = 3; end;\n"
     "var v := Null;\n",
     {Finding("maxSize", kConsts, 3, 7), Finding("Cx", kConsts, 4, 7), Finding("cLimit", kConsts, 6, 25)}},
    {"parameters",
     "type TFoo = class procedure M(Arg: Integer); end;\n"
     "procedure TFoo.M(Arg: Integer); begin if Self <> nil then Exit; end;\n"
     "procedure P(aValue: Integer; const Other: String; var x: Integer); begin end;\n",
     {Finding("aValue", kParams, 3, 13), Finding("x", kParams, 3, 55)}},
    {"local variables",
     "var counter: Integer;\n"
     "procedure P;\n"
     "var total: Integer;\n"
     "var Sum: Integer;\n"
     "begin\n"
     "  total := counter; Sum := total;\n"
     "end;\n",
     {Finding("total", kLocals, 3, 5)}},
    // A method's declaration is recorded at its keyword.
    {"types functions properties",
     "type tPoint = record X: Integer; end;\n"
     "function doIt: Integer; begin Result := 1; end;\n"
     "type TBar = class\n"
     "  private FV: Integer;\n"
     "  public property value: Integer read FV;\n"
     "  public property Other: Integer read FV;\n"
     "  public function getIt: Integer;\n"
     "end;\n"
     "function TBar.getIt: Integer; begin Result := FV; end;\n",
     {Finding("tPoint", kTypes, 1, 6), Finding("doIt", kFuncs, 2, 10), Finding("getIt", kFuncs, 7, 10),
      Finding("value", kProps, 5, 19)}},
    {"underscores",
     "var My_Var: Integer;\n"
     "type TMy_Type = Integer;\n"
     "procedure Do_It; begin end;\n",
     {Finding("My_Var", kUnderscores, 1, 5), Finding("TMy_Type", kUnderscores, 2, 6),
      Finding("Do_It", kUnderscores, 3, 11)}},
    {"letters beyond ASCII",
     "procedure P;\n"
     "var ärger, Ähre, _x, x1: Integer;\n"
     "begin ärger := 1; Ähre := 2; _x := 3; x1 := 4; end;\n",
     {Finding("ärger", kLocals, 2, 5), Finding("x1", kLocals, 2, 22), Finding("_x", kUnderscores, 2, 18)}},
    {"clean program", "type TGood = class private FValue: Integer; public property Value: Integer read FValue; end;\n"
                      "procedure Run(Count: Integer); var Total: Integer; begin Total := Count; end;\n",
     {}},
};

class VevavodRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(VevavodRuleTest, Findings) {
    Checked s;
    // Each case compiles in a fresh script host, so no symbol or message carries over from
    // another.
    EXPECT_EQ(Sorted(s.Check(GetParam().program)), Sorted(GetParam().findings));
}

INSTANTIATE_TEST_SUITE_P(Rules, VevavodRuleTest, ::testing::ValuesIn(ruleCases), [](const auto& info) {
    std::string n;
    // The test framework allows only letters, digits and underscores in a parameter's name, so the
    // blanks are replaced. Case names must stay distinct after that.
    for (const char* p = info.param.name; *p; ++p) n += *p == ' ' ? '_' : *p;
    return n;
});

TEST(VevavodTest, RulesAreRegisteredInOrder) {
    const char* names[] = {"InfixCaps parameters", "InfixCaps local variables", "InfixCaps types",
                           "InfixCaps functions",  "InfixCaps properties",      "Constant naming rules",
                           "Prefixed fields",      "Prefixed classes",          "No Underscores"};
    RefPtr<TzodVevavod> checker = MakeRef<TzodVevavod>();
    // Guards the indexing below, which would otherwise run past the end of a shorter list. More
    // rules may follow the nine named here without failing the test.
    ASSERT_GE(checker->Rules.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(Utf8(checker->Rules[i]->Name()), names[i]);
}

// One symbol broken two ways gets one message of each rule, in rule order.
TEST(VevavodTest, MessagesFollowRuleOrder) {
    Checked s;
    // Compared without sorting, because the order of the messages is what is being tested: the
    // type rule is registered before the underscore rule.
    EXPECT_EQ(s.Check("type my_type = Integer;\n"),
              (std::vector<std::string>{Finding("my_type", kTypes, 1, 6), Finding("my_type", kUnderscores, 1, 6)}));
}

// Without a source file, every symbol of the dictionary is examined, also
// those of other units; with one, only the symbols declared there.
TEST(VevavodTest, SourceFileRestrictsTheCheck) {
    Checked s;
    // Supplies the unit as source text through the second parameter and returns no compiled unit.
    // For other names the text is left untouched.
    s.host.Config().OnNeedUnit = [](const UnicodeString& name, UnicodeString& source) -> RefPtr<IzodUnit> {
        if (FastSameText(name, u"Other")) source = u"unit Other; interface var bad_name: Integer; implementation end.";
        return nullptr;
    };
    const char* program = "uses Other;\nvar Mine_Too := bad_name;\n";
    EXPECT_EQ(s.Check(program), std::vector<std::string>{Finding("Mine_Too", kUnderscores, 2, 5)});
    // Compiles the same program again. Check takes its starting count after compiling, so the
    // finding from the first run is not picked up here.
    auto all = s.Check(program, false);
    // Looks for single messages instead of comparing the whole list, so further findings do not
    // matter. The text is spelled out because it names the file.
    EXPECT_NE(std::find(all.begin(), all.end(),
                        "Vevavod: \"bad_name\", " + kUnderscores + " [line: 1, column: 27, file: Other]"),
              all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), Finding("Mine_Too", kUnderscores, 2, 5)), all.end());
}

// Exception, Null and the other system symbols a program refers to pass.
TEST(VevavodTest, SystemNamesPass) {
    Checked s;
    // Passes no source file, so the system symbols that the program refers to are examined as
    // well; with the main file given, they would be skipped and the test would prove nothing.
    EXPECT_EQ(s.Check("type EMyError = class(Exception) end;\nvar v := Null;\n", false), std::vector<std::string>{});
}

} // namespace
