// The unit scanner, parameter hints, navigation and hover over the fixture
// project, and the answers of a program compiled without a dictionary.
#include "InsightFixture.h"
#include "Orvel.IDE.UnitScanner.h"

using namespace zod;
using namespace orvel;
using namespace orvel::insighttest;

namespace {

class UnitScannerTest : public InsightFixture {};

// The name is compared exactly. The result is null when nothing matches, and it stays owned by the
// list passed in.
TIDEScanStructuredType* FindType(TIDEScanStructuredTypes& types, const char* name) {
    for (auto& t : types)
        if (t->Name == name) return t.get();
    return nullptr;
}

TEST_F(UnitScannerTest, ScansKindsMembersAndAccessors) {
    TIDEScanStructuredTypes types;
    // The unit is found although its case differs; OwnerName below still carries the spelling of
    // the unit itself.
    ASSERT_TRUE(ScanUnitTypes(Prog(), "unita", types));
    TIDEScanStructuredType* foo = FindType(types, "TFoo");
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->Kind, skClass);
    EXPECT_EQ(foo->AncestorName, "TBase");
    EXPECT_EQ(foo->OwnerName, "UnitA");
    EXPECT_EQ(FindType(types, "TRec")->Kind, skRecord);
    EXPECT_EQ(FindType(types, "IShape")->Kind, skInterface);

    // The indexes used below rest on this order: 0 is Hidden, 1 Make, 2 Prot, 3 Run. Overloads are
    // separate entries, so Go appears twice.
    std::vector<std::string> methods;
    for (auto& m : foo->Methods) methods.push_back(m->Name);
    EXPECT_EQ(methods, (std::vector<std::string>{"Hidden", "Make", "Prot", "Run", "Walk", "Go", "Go", "GetValue"}));
    auto& make = *foo->Methods[1];
    EXPECT_EQ(make.Kind, skFunction);
    // Compared as a whole, so Make must carry no attribute besides saClassMethod.
    EXPECT_EQ(make.Attributes, saClassMethod);
    // The downcast relies on Kind being skFunction, which is checked two lines up.
    EXPECT_EQ(static_cast<TIDEScanFunction&>(make).ResultType, "TFoo");
    // A method without parameters keeps its empty brackets, and the result type follows the colon
    // without a blank.
    EXPECT_EQ(make.DeclarationText(), "function TFoo.Make():TFoo;");
    // Masked, because other attribute bits may be set beside saVirtual.
    EXPECT_EQ(foo->Methods[2]->Attributes & saVirtual, saVirtual) << "an override carries virtual";
    EXPECT_EQ(foo->Methods[0]->GetVisibilityText(), "private");
    EXPECT_EQ(foo->Methods[3]->DeclarationText(), "procedure TFoo.Run();");
    EXPECT_GT(foo->Methods[3]->DeclarationPos.Line, 0);
    // The body stands in the implementation section, below the class, so its line must be the
    // greater one.
    EXPECT_GT(foo->Methods[3]->ImplementationPos.Line, foo->Methods[3]->DeclarationPos.Line);

    ASSERT_EQ(foo->Fields.size(), 1u);
    EXPECT_EQ(foo->Fields[0]->DataType, "Integer");
    // A field has no separate implementation, so both positions are the same.
    EXPECT_EQ(foo->Fields[0]->DeclarationPos.Line, foo->Fields[0]->ImplementationPos.Line);
    EXPECT_EQ(foo->Fields[0]->DeclarationPos.Column, foo->Fields[0]->ImplementationPos.Column);

    ASSERT_EQ(foo->Properties.size(), 2u);
    // A method used as accessor is written with brackets, a field by its bare name.
    EXPECT_EQ(foo->Properties[0]->ReadAccessor, "GetValue()");
    EXPECT_EQ(foo->Properties[1]->ReadAccessor, "FSecret");
    EXPECT_EQ(foo->Properties[1]->WriteAccessor, "FSecret");
    EXPECT_EQ(foo->Properties[0]->Visibility, 2);

    // An unknown unit and a nil program both answer false rather than raise.
    TIDEScanStructuredTypes none;
    EXPECT_FALSE(ScanUnitTypes(Prog(), "NoSuchUnit", none));
    EXPECT_FALSE(ScanUnitTypes(nullptr, "UnitA", none));
}

// Unlike the queries, which answer "not found", these helpers raise when they are given no symbol.
TEST_F(UnitScannerTest, GuardsRaise) {
    EXPECT_THROW(GetSymbolAttributes(nullptr), Exception);
    EXPECT_THROW(GetSymbolScope(nullptr), Exception);
    EXPECT_THROW(GetFunctionDataType(nullptr), Exception);
    try {
        // A valid symbol of the wrong sort is refused as well: Integer is a type, not a method.
        GetSymbolAttributes(Prog()->ProgramObject()->TypInteger);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().toUtf8(), "GetSymbolAttributes() failed: Expected method symbol error");
    }
}

// colOffset is added to the caret's column to reach the routine's name, and index is the parameter
// being typed, counted from 0. Each expected string is one signature with its parameters in
// quotes.
struct HintCase {
    const char* name;
    int caret;
    int32_t colOffset;
    int32_t index;
    std::vector<std::string> expected;
};

// A signature is offered when it has a parameter at the index. Walk has signatures of 3, 2 and 1
// parameters: index 0 keeps all three, index 1 drops the last. Go has 0 and 1, so index 1 leaves
// nothing, while index 0 still shows the parameterless one with its placeholder text.
const HintCase hintCases[] = {
    // Go( : the caret sits after the bracket; the name starts 3 columns before.
    {"parameterless overload first", caUnitGoCall, -3, 0, {"\"<no parameters required>\"", "\"a: Integer;\""}},
    {"index 1 leaves out short signatures", caUnitGoCall, -3, 1, {}},
    {"overloads up the ancestors once", caMainChildWalk, 0, 0,
     {"\"a: Integer;\",\"b: Integer;\",\"c: Integer;\"", "\"a: Integer;\",\"b: Integer;\"", "\"a: Integer;\""}},
    {"index 1 from the ancestors", caMainChildWalk, 0, 1,
     {"\"a: Integer;\",\"b: Integer;\",\"c: Integer;\"", "\"a: Integer;\",\"b: Integer;\""}},
};

class ParameterHintsTest : public InsightFixture, public ::testing::WithParamInterface<HintCase> {};

TEST_P(ParameterHintsTest, Lines) {
    const HintCase& c = GetParam();
    const TCaret& at = At(c.caret);
    std::vector<std::string> items;
    // Goes through the list rather than a result value, so an unsuitable index shows as an empty
    // list.
    GetParameterProposals(Prog(), at.file, at.col + c.colOffset, at.line, &items, c.index);
    EXPECT_EQ(items, c.expected);
}

// The name "index 1 from the ancestors" becomes "index_1_from_the_ancestors"; names that become
// equal this way would clash.
INSTANTIATE_TEST_SUITE_P(Calls, ParameterHintsTest, ::testing::ValuesIn(hintCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// The same command toggles between a method's declaration and its body, so the test goes there and
// back with one pair of positions.
TEST_F(UnitScannerTest, ImplementationAndBack) {
    // The declaration line of TFoo.Run in the class.
    int32_t declLine = 0;
    std::string text = compiled->units["UnitA"];
    {
        int32_t line = 1;
        // The line is 1 plus the line feeds before the match, which gives the 1-based number the
        // queries use; each comparison adds 0 or 1.
        size_t at = text.find("    procedure Run;");
        for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
        declLine = line;
    }
    // Column 5 is the keyword behind four blanks of indentation. Both variables are input and
    // result of the call.
    int32_t col = 5, line = declLine;
    ASSERT_TRUE(FindImplementationAtCaret(Prog(), "UnitA", col, line));
    // The first statement of the body, at its indentation.
    EXPECT_EQ(line, At(caUnitBodyFirst).line);
    EXPECT_EQ(col, 3);

    // From inside the body the same command goes back to the declaration.
    col = At(caUnitXDot).col;
    line = At(caUnitXDot).line;
    ASSERT_TRUE(FindImplementationAtCaret(Prog(), "UnitA", col, line));
    // The caret was somewhere inside the body, yet the answer is the declaration of the whole
    // method.
    EXPECT_EQ(line, declLine);
    EXPECT_EQ(col, 5) << "the compiler records a method declaration at its keyword";

    // A click on a call goes to the routine's source position.
    TScriptPos pos = TScriptPos::Create(Prog()->GetSourceList().FindScriptSourceItem(u"UnitA")->SourceFile.get(),
                                        At(caUnitXDot).line, At(caUnitXDot).col);
    // The position is changed in place: it goes in as the click and comes out as the target.
    ASSERT_TRUE(FindDeclarationAtPos(Prog(), pos));
    EXPECT_EQ(pos.Line, At(caUnitImplHeader).line);
}

// width is the length of the word under the mouse, and colOffset moves from the caret to the
// word's first column.
struct HoverCase {
    const char* name;
    int caret;
    int32_t colOffset;
    int32_t width;
    const char* expected;
};

// For the class the caret sits behind "TFoo.", so five columns back is the T, and the width 4
// leaves the dot out. The last case points one column left of "col", where no symbol starts, and
// expects an empty text.
const HoverCase hoverCases[] = {
    {"variable", caMainColVar, 0, 3, "TScriptDataSymbol"},
    {"class with parent", caMainClassDot, -5, 4, "UnitA.TFoo Inherits from TBase"},
    {"method", caMainChildWalk, 0, 4, "TChild.Walk(a: Integer; b: Integer; c: Integer)"},
    {"unit", caMainUses, 0, 5, "Unit UnitA"},
    {"nothing", caMainColVar, -1, 1, ""},
};

class HoverTest : public InsightFixture, public ::testing::WithParamInterface<HoverCase> {};

TEST_P(HoverTest, Text) {
    const HoverCase& c = GetParam();
    const TCaret& at = At(c.caret);
    // Filled beforehand, so the empty answer of the last case proves that the text is cleared and
    // not just left alone.
    std::string text = "unchanged";
    GetSymbolHintText(Prog(), at.file, at.col + c.colOffset, at.line, c.width, text);
    EXPECT_EQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Words, HoverTest, ::testing::ValuesIn(hoverCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

TEST_F(UnitScannerTest, UsesClauseAndUnitQueries) {
    std::vector<std::string> names;
    int32_t sc, sl, ec, el;
    ASSERT_TRUE(GetUsesClause(Prog(), nullptr, sc, sl, ec, el, &names));
    EXPECT_EQ(sl, 1);
    EXPECT_EQ(names, (std::vector<std::string>{"UnitA"}));
    EXPECT_NE(GetUnitPositions(Prog(), "UnitA"), nullptr);
    EXPECT_EQ(GetUnitPositions(Prog(), "Nope"), nullptr);
    // Impossible start values: a call that returned true without setting the line would fail the
    // comparison below.
    int32_t col = -5, line = -5;
    EXPECT_TRUE(FindImplementationEnd(Prog(), "UnitA", col, line));
    EXPECT_GT(line, At(caUnitWalkCall).line);
    TSymbol* foo = FindSymbolInSource(Prog(), "UnitA", "TFoo");
    ASSERT_NE(foo, nullptr);
    // This lookup is case-sensitive, unlike ScanUnitTypes, which accepts "unita".
    EXPECT_EQ(FindSymbolInSource(Prog(), "UnitA", "tfoo"), nullptr);
    TzodSourceContext* ctx = nullptr;
    FindTypeDeclarationContext(Prog(), As<TStructuredTypeSymbol>(foo), ctx);
    ASSERT_NE(ctx, nullptr);
    // The context found must belong to the very same symbol object, not to one that merely shares
    // its name.
    EXPECT_EQ(ctx->ParentSym, foo);
}

// A program compiled without dictionary and context map answers "not found"
// to every query, and a nil program too.
TEST(NavigationWithoutDictionary, AnswersNotFound) {
    // The unit text has to be in place before Compile, because the compiler asks for it by name
    // during that call.
    TCompiled plain(false);
    plain.units["UnitA"] = "unit UnitA;\ninterface\ntype TFoo = class procedure Run; end;\nimplementation\n"
                           "procedure TFoo.Run; begin end;\nend.\n";
    plain.Compile("uses UnitA;\nvar o := TFoo.Create;\no.Run;\n");
    // A program with errors could answer "not found" for other reasons, so the compile must be
    // clean before the queries mean anything.
    ASSERT_EQ(plain.prog->Msgs().ErrorCount(), 0) << plain.Messages();
    for (IzodProgram* p : {plain.prog.get(), static_cast<IzodProgram*>(nullptr)}) {
        int32_t col = 3, line = 3;
        EXPECT_FALSE(FindImplementationAtCaret(p, "*MainModule*", col, line));
        EXPECT_FALSE(FindRoutineDeclarationAtCaret(p, "*MainModule*", col, line));
        // A failed navigation leaves the caret where it was.
        EXPECT_EQ(col, 3);
        EXPECT_EQ(line, 3);
        TScriptPos pos = TScriptPos::Create(nullptr, 3, 3);
        EXPECT_FALSE(FindDeclarationAtPos(p, pos));
        std::string text = "x";
        GetSymbolHintText(p, "*MainModule*", 3, 3, 3, text);
        // The hint text is cleared even when there is nothing to show.
        EXPECT_EQ(text, "");
        std::vector<std::string> items;
        GetParameterProposals(p, "*MainModule*", 3, 3, &items, 0);
        EXPECT_TRUE(items.empty());
        int32_t sc = 0, sl = 0, ec = 0, el = 0;
        EXPECT_FALSE(GetUsesClause(p, nullptr, sc, sl, ec, el, nullptr));
        // On failure the start line is set to -1; the 0 passed in does not survive.
        EXPECT_EQ(sl, -1);
        EXPECT_EQ(GetUnitPositions(p, "UnitA"), nullptr);
        EXPECT_FALSE(FindImplementationEnd(p, "UnitA", col, line));
        EXPECT_EQ(FindSymbolInSource(p, "UnitA", "TFoo"), nullptr);
        RefPtr<IzodSuggestions> s;
        if (p) {
            // Completion still offers the scope it can read from the tables.
            ASSERT_TRUE(GetCodeSuggestions(p, "*MainModule*", 3, 3, s));
            EXPECT_GT(s->Count(), 0);
        } else {
            EXPECT_FALSE(GetCodeSuggestions(p, "*MainModule*", 3, 3, s));
        }
        TIDEScanStructuredTypes types;
        // The scanner needs no dictionary, so it succeeds for the plain program and fails just for
        // the nil one.
        EXPECT_EQ(ScanUnitTypes(p, "UnitA", types), p != nullptr);
    }
}

} // namespace
