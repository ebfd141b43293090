// The framework on its own: dependencies, the writer, templates, dispatch.
#include <gtest/gtest.h>

#include "zodCodeGenKinds.h"
#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodJSTestUtils.h"
#include "zodTextCodeGen.h"

using namespace zod;
using namespace zod::jstest;

namespace {

// A text generator with no registrations of its own.
class TBareCodeGen : public TzodTextCodeGen {
    // The dispatch test expects its unknown-expression message to begin with this class's name, so
    // renaming the class means changing that text too.
    ZOD_CLASS(TBareCodeGen, TzodTextCodeGen)
public:
    void WriteLiteralString(const UnicodeString& text) override { WriteString(u"'" + text + u"'"); }
    // Floats borrow the JavaScript generator's static formatter, so no second number format has to
    // be kept in step here.
    void WriteFloat(double value) override { WriteString(TzodJSCodeGen::FloatToJS(value)); }
};

// Line ends are left as the writer made them, which is why the expected texts below spell out
// "\r\n" and would fail if it wrote a bare "\n".
std::string Text(TzodCodeGen& cg) { return cg.Output.ToString().toUtf8(); }

} // namespace

TEST(CodeGenDependencies, CommaListsAddEachNameOnceIgnoringCase) {
    TzodCodeGenDependencies deps;
    // The second A is dropped, and the lookup below for "a" shows that case plays no part in
    // deciding whether two names are the same.
    deps.Add(u"A,B,A");
    EXPECT_EQ(deps.Count(), 2);
    EXPECT_TRUE(deps.Contains(u"a"));
    // "b" is already there as B. The text after the comma is empty, yet it counts as a name, so
    // the count goes from 2 to 3.
    deps.Add(u"b,");
    EXPECT_EQ(deps.Count(), 3) << "the piece after the last comma is a name too";
    EXPECT_TRUE(deps.Contains(u""));
    // The list is kept in order, and the empty name sorts before A and B, so it sits at index 0
    // although it was added last.
    EXPECT_EQ(deps.Items(0).toUtf8(), "");
}

// Names added again and again are recognised without a search; what goes
// out of the list is added once more.
TEST(CodeGenDependencies, NamesAddedAgainAfterDeleteAndClear) {
    TzodCodeGenDependencies deps;
    // Each round offers five pieces: $Check twice, TObject, and two empty ones from the trailing
    // commas. Only three differ, and rounds two and three add nothing.
    for (int round = 0; round < 3; ++round) deps.Add(u"$Check,$Check,TObject,,");
    EXPECT_EQ(deps.Count(), 3);
    EXPECT_EQ(deps.Items(0).toUtf8(), "");
    // Index 0 is the empty name. Deleting it must also make the list forget that it has seen the
    // name, or the next Add would skip it.
    deps.Delete(0);
    deps.Add(u",tobject");
    EXPECT_EQ(deps.Count(), 3) << "the empty name is back, TObject is there in any case";
    EXPECT_TRUE(deps.Contains(u""));
    deps.Delete(deps.Count() - 1); // TObject, last in order
    EXPECT_FALSE(deps.Contains(u"TObject"));
    deps.Add(u"TObject");
    EXPECT_TRUE(deps.Contains(u"TObject"));
    deps.Clear();
    // Clear has to empty the record of seen names together with the list. If it did not, $Check
    // would be taken as present and the count would stay at 0.
    deps.Add(u"$Check");
    EXPECT_EQ(deps.Count(), 1);
    // Many names, more than the table of names seen holds, each once.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 500; ++i) deps.AddName(UnicodeString("N" + std::to_string(i)).view());
    // The 500 numbered names join the $Check added after Clear, which gives 501. The second round
    // offers the same 500 again and must change nothing.
    EXPECT_EQ(deps.Count(), 501);
}

namespace {

// A made-up hierarchy: classes[i]'s parent is classes[i / 2], so that each
// class has a few ancestors among the tested ones.
struct TKindsHierarchy {
    // The entries point at one another inside this vector, so it gets its full size in the
    // constructor and must not grow or be copied afterwards.
    std::vector<TClassInfo> Classes;
    explicit TKindsHierarchy(size_t n) : Classes(n) {
        // Entry 0 needs the null parent because 0 / 2 is 0 again, and a class that is its own
        // parent would make a walk up the ancestors endless. Every other entry has a parent with a
        // smaller index, so each chain ends at 0.
        for (size_t i = 0; i < n; ++i) Classes[i] = TClassInfo{"C", i == 0 ? nullptr : &Classes[i / 2]};
    }
};

// A function-local static is built on first use, so the table below can take addresses of its
// entries while globals are still being initialised, and those addresses stay the same for the
// whole run.
TKindsHierarchy& Hierarchy() {
    static TKindsHierarchy h(1500);
    return h;
}

// Several classes may share a bit, as 5 and 6 do, and a class collects the bits of all its listed
// ancestors. Class 200 descends through 100, 50, 25, 12, 6, 3 and 1, which gives 8 | 4 | 1 = 13;
// class 10 goes through 5, 2 and 1 and gets 4 | 2 | 1 = 7.
TKindTest gHierarchyTests[] = {
    {&Hierarchy().Classes[1], 1}, {&Hierarchy().Classes[2], 2},     {&Hierarchy().Classes[5], 4},
    {&Hierarchy().Classes[6], 4}, {&Hierarchy().Classes[100], 8},   {&Hierarchy().Classes[1499], 16},
    {TObject::StaticClass(), 32}, {TConstExpr::StaticClass(), 64},
};

} // namespace

// Every answer is the is-a test's, for more classes than the table keeps
// and asked twice (the second time from the table where it kept them).
TEST(CodeGenKinds, AnswersAreTheIsATestsBeyondTheTablesSize) {
    // The reference answer asks InheritsFrom for every row and keeps nothing between calls, so a
    // wrong answer remembered by KindsOfClass shows up as a difference.
    auto expected = [](TClass c) {
        uint64_t bits = 0;
        for (const TKindTest& t : gHierarchyTests)
            if (c->InheritsFrom(t.Class)) bits |= t.Bits;
        return bits;
    };
    for (int round = 0; round < 2; ++round)
        for (const TClassInfo& c : Hierarchy().Classes)
            ASSERT_EQ(KindsOfClass<gHierarchyTests>(&c), expected(&c)) << round;
    EXPECT_EQ(KindsOfClass<gHierarchyTests>(TConstIntExpr::StaticClass()), 32u | 64u);
    // A null object has no class to look up and yields no bits, so callers may pass an empty
    // operand.
    EXPECT_EQ(KindsOf<gHierarchyTests>(nullptr), 0u);
    RefPtr<TSymbolTable> table = MakeRef<TSymbolTable>();
    EXPECT_EQ(KindsOf<gHierarchyTests>(table.get()), 32u);
}

TEST(CodeGenWriter, LinesIndentationAndBlocks) {
    TBareCodeGen cg;
    cg.Clear();
    cg.WriteString(u"a\nb");
    // A line feed inside the written text counts as well: the counter starts at 1 and "a\nb" takes
    // it to 2.
    EXPECT_EQ(cg.OutputLine, 2);
    cg.WriteLineEnd();
    EXPECT_EQ(cg.OutputLine, 3);
    cg.WriteBlockBegin(u"if (x) ");
    cg.WriteString(u"y");
    cg.WriteStatementEnd();
    cg.WriteBlockBegin(u"");
    cg.WriteStringLn(u"z;");
    cg.WriteBlockEndLn();
    cg.WriteBlockEndLn();
    EXPECT_EQ(Text(cg), "a\nb\r\nif (x) {\r\n   y;\r\n   {\r\n      z;\r\n   }\r\n}\r\n");
    // The text above holds eight line feeds, and the counter starts at 1, so it ends at 9. Both
    // counts must agree for positions in the output to be right.
    EXPECT_EQ(cg.OutputLine, 9);
    cg.ClearOutput();
    EXPECT_EQ(cg.OutputLine, 1);
    EXPECT_EQ(Text(cg), "");
}

TEST(CodeGenDispatch, OnlyTheExactClassIsFoundAndOthersStopWithTheMessage) {
    TBareCodeGen cg;
    // The final true marks the template as a statement, which is why the output below is "stmt;"
    // with a line end and not the bare word.
    cg.Register<TNoResultExpr, TzodExprGenericCodeGen>(std::initializer_list<TzodTemplateItem>{u"stmt"}, true);
    cg.Clear();
    RefPtr<TNoResultExpr> base = MakeRef<TNoResultExpr>(NullScriptPos);
    RefPtr<TNullExpr> descendant = MakeRef<TNullExpr>(NullScriptPos);
    cg.Compile(base.get());
    EXPECT_EQ(Text(cg), "stmt;\r\n");
    // The lookup goes by the exact class, so the entry for TNoResultExpr does not answer for
    // TNullExpr.
    EXPECT_EQ(cg.FindCodeGen(descendant.get()), nullptr);
    try {
        cg.Compile(descendant.get());
        FAIL() << "an unregistered class must stop the generation";
    } catch (const ECodeGenUnknownExpression& e) {
        // The node was made with NullScriptPos, so nothing follows "at " and the message ends in a
        // space.
        EXPECT_EQ(e.Message().toUtf8(), "TBareCodeGen: unknown expression class TNullExpr at ");
    }
    // A custom hook answers before the registry.
    TzodExprGenericCodeGen custom({u"custom"}, true);
    // The hook hands out a pointer to a local, so custom has to stay alive until the Compile below
    // is done. It answers for one node and returns null for the rest.
    cg.OnCustomCodeGen = [&](TExprBase* e) -> TzodExprCodeGen* { return e == descendant.get() ? &custom : nullptr; };
    cg.ClearOutput();
    cg.Compile(descendant.get());
    EXPECT_EQ(Text(cg), "custom;\r\n");
}

TEST(CodeGenTemplates, UnwrappingAndStatementEnds) {
    TzodExprGenericCodeGen cmp({u'(', 0, u"===", 1, u')'});
    TzodExprGenericCodeGen boolean({u'(', 0, u"?true:false)"});
    TzodExprGenericCodeGen loop({u"while ", u'(', 0, u')', u" {", u'\t', 1, u'\b', u'}'}, true);
    // Both the first and the last item are single parenthesis characters, so the outer pair can be
    // dropped where the surroundings don't need it. In the next template the closing parenthesis
    // is buried in a string.
    EXPECT_TRUE(cmp.IsUnwrappable());
    EXPECT_FALSE(boolean.IsUnwrappable()) << "its last item is a string";
    EXPECT_FALSE(loop.IsUnwrappable()) << "statements are never unwrapped";
}

// The name maps' index: many symbols through several growths, the null
// symbol (the root scope's) beside them, a value changed in place.
TEST(CodeGenSymbolAddressMap, FindsWhatWasInsertedAcrossGrowth) {
    RefPtr<TSymbolTable> table = MakeRef<TSymbolTable>();
    std::vector<TSymbol*> symbols;
    for (int i = 0; i < 3000; ++i) symbols.push_back(table->AddNew<TSymbol>(UnicodeString("s" + std::to_string(i)), nullptr));
    TzodSymbolAddressMap<UnicodeString> map;
    EXPECT_EQ(map.Find(symbols[0]), nullptr);
    EXPECT_EQ(map.Find(nullptr), nullptr);
    // Only even positions go in, so the odd half are real symbols that the map must report as
    // absent, even after it has grown around them.
    for (size_t i = 0; i < symbols.size(); i += 2) {
        auto [value, added] = map.Insert(symbols[i]);
        EXPECT_TRUE(added);
        *value = symbols[i]->Name;
    }
    // Null is a key like any other here, so it must be told apart from an unused slot.
    auto [root, rootAdded] = map.Insert(nullptr);
    EXPECT_TRUE(rootAdded);
    *root = u"root";
    for (size_t i = 0; i < symbols.size(); ++i) {
        UnicodeString* found = map.Find(symbols[i]);
        if (i % 2) {
            EXPECT_EQ(found, nullptr) << i;
        } else {
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(*found, symbols[i]->Name);
        }
    }
    // symbols[4] went in during the loop, so Insert returns the existing value and false. Writing
    // through that pointer changes the stored entry, as the next Find shows.
    auto [again, addedAgain] = map.Insert(symbols[4]);
    EXPECT_FALSE(addedAgain);
    *again = u"changed";
    EXPECT_EQ(*map.Find(symbols[4]), u"changed");
    EXPECT_EQ(*map.Find(nullptr), u"root");
    map.Clear();
    EXPECT_EQ(map.Find(symbols[4]), nullptr);
    EXPECT_EQ(map.Find(nullptr), nullptr);
}

TEST(CodeGenNameTable, FindsWhatWasInsertedAcrossGrowth) {
    // Of the 3004 names the even positions go in, which is 1502. That leaves "A" present at index
    // 2 while "a" at index 1 is absent, so a table that ignored case would fail below.
    TzodNameTable<int32_t> table;
    EXPECT_EQ(table.Find(u"a"), nullptr);
    // The empty name and names that differ only in case are names of their own.
    std::vector<UnicodeString> names{UnicodeString(), u"a", u"A", u"a$1"};
    for (int i = 0; i < 3000; ++i) names.push_back(UnicodeString("n" + std::to_string(i)));
    for (size_t i = 0; i < names.size(); i += 2) {
        auto [value, added] = table.Insert(names[i]);
        EXPECT_TRUE(added) << names[i];
        // A new entry starts at zero. The loop then stores index + 1, so no stored value can be
        // mistaken for an untouched one.
        EXPECT_EQ(*value, 0);
        *value = static_cast<int32_t>(i) + 1;
    }
    EXPECT_EQ(table.Size(), (names.size() + 1) / 2);
    for (size_t i = 0; i < names.size(); ++i) {
        int32_t* found = table.Find(names[i]);
        if (i % 2) {
            EXPECT_EQ(found, nullptr) << names[i];
        } else {
            ASSERT_NE(found, nullptr) << names[i];
            EXPECT_EQ(*found, static_cast<int32_t>(i) + 1);
        }
    }
    auto [again, addedAgain] = table.Insert(u"A");
    EXPECT_FALSE(addedAgain);
    // "A" sits at index 2 and was stored as 3. Asking to insert it again must hand back that value
    // without resetting it.
    EXPECT_EQ(*again, 3);
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(UnicodeString()), nullptr);
}

// Enough types, routines and positions for the pruning's indexes to search
// and sort the way large programs need, with several references on one line.
TEST(CodeGenPruning, ManyTypesAndRoutinesKeepExactlyWhatIsUsed) {
    const int n = 60;
    std::string source = "type TWide = class\n";
    for (int m = 0; m < 12; ++m) source += "  procedure M" + std::to_string(m) + ";\n";
    source += "end;\n";
    for (int m = 0; m < 12; ++m)
        source += "procedure TWide.M" + std::to_string(m) + "; begin PrintLn(" + std::to_string(100 + m) + "); end;\n";
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        source += "type TKeep" + k + " = class\n  FValue: Integer;\n  procedure Show;\n  procedure Spare" + k +
                  ";\nend;\n"
                  "type TDrop" + k + " = class\n  FData: Integer;\n  procedure Touch;\nend;\n"
                  "procedure TKeep" + k + ".Show; begin PrintLn(FValue); end;\n"
                  "procedure TKeep" + k + ".Spare" + k + "; begin FValue := 0; end;\n"
                  "procedure TDrop" + k + ".Touch; begin Inc(FData); end;\n"
                  "function Calc" + k + "(x: Integer): Integer; begin Result := x + " + k + "; end;\n"
                  "function Idle" + k + "(x: Integer): Integer; begin Result := x - " + k + "; end;\n";
    }
    std::string expected;
    source += "var w := TWide.Create;\n";
    // Only the even methods are called, so the odd ones must go from a class that itself stays.
    // The calls print 100, 102 and so on up to 110.
    for (int m = 0; m < 12; m += 2) {
        source += "w.M" + std::to_string(m) + ";\n";
        expected += std::to_string(100 + m) + "\n";
    }
    // The kept types are used in the reverse of their declaration order, with several references
    // on each line. CalcN(1) yields 1 + N, so the output runs from 60 down to 1.
    for (int i = n - 1; i >= 0; --i) {
        std::string k = std::to_string(i);
        source += "var k" + k + " := TKeep" + k + ".Create; k" + k + ".FValue := Calc" + k + "(1); k" + k + ".Show;\n";
        expected += std::to_string(1 + i) + "\n";
    }
    TJSScript s;
    s.Compile(source, true);
    // RTTI is switched off because published methods, the default visibility, would otherwise be
    // kept, and the Spare and Touch methods with them.
    std::string code = s.GenerateCode(CodeGenOptions(cgoEliminateUnused, cgoNoRTTI));
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        // The opening parenthesis closes the name, so Calc1 is not found by way of Calc10.
        EXPECT_TRUE(Contains(code, "function Calc" + k + "(")) << k;
        EXPECT_TRUE(Contains(code, "TKeep" + k)) << k;
        EXPECT_FALSE(Contains(code, "Idle" + k + "(")) << k;
        EXPECT_FALSE(Contains(code, "TDrop" + k)) << k;
        EXPECT_FALSE(Contains(code, "Spare" + k + "(")) << k;
    }
    for (int m = 0; m < 12; ++m)
        EXPECT_EQ(Contains(code, "M" + std::to_string(m) + "("), m % 2 == 0) << m << "\n" << code.substr(0, 3000);
    std::string interpreted = s.Interpret();
    std::erase(interpreted, '\r');
    EXPECT_EQ(interpreted, expected);
    EXPECT_EQ(RunJS(s.Generate(CodeGenOptions(cgoEliminateUnused, cgoNoRTTI))), expected);
}

TEST(CodeGenPruning, TypesUsedOnlyByRemovedTypesGoInLaterRounds) {
    // Each link is used only by the next one, by a field's type or in a
    // method, and the last by nothing: every round of pruning frees one more,
    // after the rounds before found the rest still in use. The kept classes
    // are asked after again when their names are made.
    const int n = 12;
    std::string source;
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        std::string prev = std::to_string(i - 1);
        source += "type TLink" + k + " = class\n";
        // Even links refer to the one before through a field's type, odd links through a local
        // variable in a method, so both ways of using a type are followed in turn. Link 0 refers
        // to nothing.
        if (i > 0 && i % 2 == 0) source += "  FPrev: TLink" + prev + ";\n";
        source += "  procedure Use;\nend;\n";
        source += "procedure TLink" + k + ".Use; begin ";
        if (i > 0 && i % 2 == 1) source += "var p := TLink" + prev + ".Create; p.Use;";
        source += " PrintLn(" + k + "); end;\n";
    }
    // The call goes through a variable of the base type, so the override and its field must
    // survive the rounds that remove the links. One object is shown twice, hence 1 and then 2.
    source += "type TKeepBase = class\n  procedure Show; virtual;\nend;\n"
              "type TKeep = class(TKeepBase)\n  FCount: Integer;\n  procedure Show; override;\nend;\n"
              "procedure TKeepBase.Show; begin PrintLn('base'); end;\n"
              "procedure TKeep.Show; begin Inc(FCount); PrintLn(FCount); end;\n"
              "var k: TKeepBase := TKeep.Create;\nk.Show;\nk.Show;\n";
    TJSScript s;
    s.Compile(source, true);
    std::string code = s.GenerateCode(CodeGenOptions(cgoEliminateUnused, cgoNoRTTI));
    EXPECT_FALSE(Contains(code, "TLink")) << code.substr(0, 3000);
    EXPECT_TRUE(Contains(code, "TKeep")) << code.substr(0, 3000);
    EXPECT_EQ(RunJS(s.Generate(CodeGenOptions(cgoEliminateUnused, cgoNoRTTI))), "1\n2\n");
}
