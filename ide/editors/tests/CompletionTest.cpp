/*
 * Checks completion and parameter hints from the bare text scan up to the list in a real editor,
 * and the caret columns they rest on. CompletionFixture carries the editor tests: Attach sets a
 * unit's text and builds a completion whose site answers with the compiled program and the unit
 * name. MoveTo comes after Attach, because a position only has meaning in the text just set. A
 * test then opens the list by a direct call or by simulated keys; with keys, a timer runs between
 * the dot and the list.
 */
#include <gtest/gtest.h>

#include <Qsci/qscilexerpascal.h>

#include <QTest>

#include "InsightFixture.h"
#include "Orvel.Editors.Highlighters.h"
#include "Orvel.Editors.Completion.h"
#include "Orvel.Editors.Position.h"

using namespace orvel;
using namespace orvel::insighttest;

// The scan goes left from the caret and asks about each open parenthesis, innermost first, until
// one answer is yes. In "  Foo(a, Bar(x, y|" it asks about Bar at column 10 with 1 comma; after
// the no it asks about Foo at column 3 with 2, because Bar's comma stays in the count. A closed
// pair such as "Bar(x)" is passed over, and a parenthesis with no name before it is not asked
// about.
TEST(ParameterHintScan, AsksForTheCallAroundTheCaret) {
    struct Case {
        const char* line; // "|" marks the caret
        std::vector<std::pair<int, int>> asked; // (column, commas) in order
        std::vector<bool> answers;              // per question; missing: no
    } cases[] = {
        {"  Foo(a, b|", {{3, 1}}, {true}},
        {"  Foo(a, Bar(x), b|", {{3, 2}}, {true}},
        {"  Foo(a, Bar(x, y|", {{10, 1}, {3, 2}}, {false, true}},
        {"  Foo (a|", {{3, 0}}, {true}},
        {"  x := (a + b|", {{3, 0}}, {false}},
        {"  (a|", {}, {}},
        {"  Foo(a)|", {}, {}},
        {"  s := 'a(b'|", {{9, 0}}, {false}}, // string contents are scanned too
    };
    for (const Case& c : cases) {
        std::string text = c.line;
        // find() counts from 0 and the scan takes a column from 1. In "  Foo(a, b|" the bar is at
        // index 10, so the caret is column 11, just past the ten characters left once the bar is
        // erased.
        int caret = static_cast<int>(text.find('|')) + 1;
        text.erase(text.find('|'), 1);
        std::vector<std::pair<int, int>> asked;
        bool found = FindParameterHint(QString::fromStdString(text), caret, [&](int column, int commas) {
            asked.emplace_back(column, commas);
            // The question is recorded before the size is read, so size() - 1 is the index of its
            // own answer; a question beyond the scripted ones gets a no.
            return asked.size() <= c.answers.size() && c.answers[asked.size() - 1];
        });
        EXPECT_EQ(asked, c.asked) << c.line;
        EXPECT_EQ(found, !c.answers.empty() && c.answers.back() && asked.size() == c.answers.size()) << c.line;
    }
}

// The parameters arrive quoted and separated by commas, with the current one counted from 0. The
// marked range counts from 0 and its end is exclusive: "a: Integer;" takes 0 to 10, a space 11,
// and the second parameter 12 to 22, hence 12 and 23.
TEST(ParameterHintScan, ShowsEachParameterAndMarksTheCurrentOne) {
    int s = 0, e = 0;
    EXPECT_EQ(ParameterHintText("\"a: Integer;\",\"b: Integer;\"", 1, s, e), "a: Integer; b: Integer;");
    EXPECT_EQ(s, 12);
    EXPECT_EQ(e, 23);
    EXPECT_EQ(ParameterHintText("\"<no parameters required>\"", 0, s, e), "<no parameters required>");
}

namespace {

class CompletionFixture : public InsightFixture {
protected:
    void Attach(const char* text, const std::string& unit) {
        std::vector<TCaret> unused;
        editor.setText(QString::fromStdString(TakeCarets(unit, text, unused)));
        TCompletionSite site;
        site.GetCompiledProgram = [](zod::RefPtr<zod::IzodProgram>& p, bool) {
            p = compiled->prog;
            return true;
        };
        site.GetUnitName = [unit] { return unit; };
        // Attach may be called again within a test: the new completion is built first, and the
        // assignment then destroys the one before it.
        completion = std::make_unique<TEditorCompletion>(&editor, site);
    }
    void MoveTo(const TCaret& at, int columnOffset = 0) { SetEditorCaret(&editor, {at.line, at.col + columnOffset}); }
    std::vector<std::string> Shown() {
        std::vector<std::string> names;
        for (const TCompletionItem& item : completion->VisibleItems()) names.push_back(item.Insert.toStdString());
        return names;
    }

    // Declared before the completion, so that it is destroyed after it; the completion works on a
    // pointer to this editor.
    QsciScintilla editor;
    std::unique_ptr<TEditorCompletion> completion;
};

} // namespace

TEST_F(CompletionFixture, DotInOwnMethodListsTheOwnClassFirst) {
    Attach(cUnitA, "UnitA");
    MoveTo(At(caUnitXDot));
    ASSERT_TRUE(completion->ExecuteCompletion());
    ASSERT_TRUE(completion->ListVisible());
    std::vector<std::string> names = Shown();
    ASSERT_GE(names.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 9),
              (std::vector<std::string>{"FSecret", "GetValue", "Go", "Hidden", "Make", "Prot", "Run", "Secret",
                                        "Value"}));

    // Typing narrows the list; choosing replaces the typed part with the name.
    editor.insert("ge");
    // insert() leaves the caret in front of the new text, so it is moved past "ge" by hand. The
    // signal is then emitted again, so that the list is narrowed with the caret in its final
    // place.
    SetEditorCaret(&editor, {At(caUnitXDot).line, At(caUnitXDot).col + 2});
    emit editor.textChanged();
    names = Shown();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "GetValue");
    for (const std::string& n : names) EXPECT_TRUE(QString::fromStdString(n).startsWith("ge", Qt::CaseInsensitive)) << n;
    completion->Choose(0);
    EXPECT_FALSE(completion->ListVisible());
    // The caret stood between "x." and the "Run;" already there. Only the typed "ge" is replaced,
    // so "GetValue" ends up directly before the old "Run;".
    EXPECT_TRUE(EditorLineText(&editor, At(caUnitXDot).line - 1).startsWith("  x.GetValueRun;"));
}

TEST_F(CompletionFixture, NoListInsideStringsOrWithoutProgram) {
    Attach("var s := 'a.b';\n", "*MainModule*");
    QsciLexerPascal lexer;
    editor.setLexer(&lexer);
    // Column 13 lies just after the dot inside 'a.b'. Without the lexer's styles that dot would
    // look like a member access.
    SetEditorCaret(&editor, {1, 13});
    EXPECT_FALSE(completion->ExecuteCompletion());
    EXPECT_FALSE(completion->ListVisible());
    // The editor belongs to the fixture and outlives the local lexer, so it must let go of the
    // lexer before the test returns.
    editor.setLexer(nullptr);

    TCompletionSite none;
    none.GetCompiledProgram = [](zod::RefPtr<zod::IzodProgram>&, bool) { return false; };
    none.GetUnitName = [] { return std::string("UnitA"); };
    TEditorCompletion other(&editor, none);
    EXPECT_FALSE(other.ExecuteCompletion());
    EXPECT_FALSE(other.ExecuteParameters());
}

// A list after the "." of a member access only, never after a number, in a
// string or in a comment; one that comes late or is typed past goes away.
TEST_F(CompletionFixture, TriggersAndLeftoverLists) {
    auto lexer = THighlighterScheme().CreateLexer(THighlighterKind::Pascal);
    struct Case {
        const char* typed;
        bool lists;
    } cases[] = {{"y := 3.", false}, {"x.", true}, {"s := 'a.'", false}, {"{ a. }", false}, {"y := $FF.", false}};
    for (const Case& c : cases) {
        // Typed where the program has "x.Run;", so that "x." finds its members.
        Attach(cUnitA, "UnitA");
        editor.setLexer(lexer.get());
        completion->SetTimerInterval(5);
        const TCaret dot = At(caUnitXDot);
        // The caret column counts from 1 and setSelection from 0. With the dot's caret at column
        // 5, the selection runs from 2 to 4, which is exactly "x."; "Run;" stays behind the typed
        // text.
        editor.setSelection(dot.line - 1, dot.col - 3, dot.line - 1, dot.col - 1);
        editor.removeSelectedText();
        QTest::keyClicks(&editor, c.typed);
        EXPECT_EQ(completion->CompletionTimer().isActive(), c.lists) << c.typed;
        // Waits at most 100 times 10 ms, about a second, for the timer; where no list is due the
        // timer is idle and the loop ends at once.
        for (int i = 0; i < 100 && completion->CompletionTimer().isActive(); ++i) QTest::qWait(10);
        EXPECT_EQ(completion->ListVisible(), c.lists) << c.typed;
        if (c.lists) {
            // A pop-up window of its own with several rows and the pictures.
            ASSERT_TRUE(completion->List()->isWindow()) << c.typed;
            EXPECT_GE(completion->List()->height(), 5 * completion->List()->sizeHintForRow(0)) << c.typed;
        }
        // Ctrl+Space after a number lists nothing either.
        if (std::string(c.typed) == "y := 3.") {
            EXPECT_FALSE(completion->ExecuteCompletion());
        }
        completion->CloseList();
        editor.setLexer(nullptr);
    }

    // Typing on past the word closes the list.
    Attach(cUnitA, "UnitA");
    editor.setLexer(lexer.get());
    MoveTo(At(caUnitXDot));
    ASSERT_TRUE(completion->ExecuteCompletion());
    QTest::keyClicks(&editor, "Ru");
    EXPECT_TRUE(completion->ListVisible());
    QTest::keyClicks(&editor, ";");
    EXPECT_FALSE(completion->ListVisible()) << "no list over the next statement";
    // A timer that fires after the statement went on shows nothing.
    completion->SetTimerInterval(20);
    MoveTo(At(caUnitBodyFirst));
    QTest::keyClicks(&editor, "x.Run; ");
    // The dot started the timer, and it must still be pending after "Run; " has been typed.
    // Otherwise the checks below would not show what a late timer does.
    ASSERT_TRUE(completion->CompletionTimer().isActive());
    for (int i = 0; i < 100 && completion->CompletionTimer().isActive(); ++i) QTest::qWait(10);
    EXPECT_FALSE(completion->CompletionTimer().isActive());
    EXPECT_FALSE(completion->ListVisible());
    editor.setLexer(nullptr);
}

// Every category with a picture has one, drawn beside its entry.
TEST(CompletionImages, EachCategoryWithAPictureHasOne) {
    for (uint8_t category = 0; category < 20; ++category) {
        const QPixmap image = CompletionImage(category);
        // A negative picture index means the category has no picture, and the image must then be
        // null.
        EXPECT_EQ(image.isNull(), CompletionImageIndex(category) < 0) << int(category);
        if (!image.isNull()) {
            EXPECT_EQ(image.size(), QSize(16, 16));
        }
    }
    EXPECT_NE(CompletionImage(3).toImage(), CompletionImage(7).toImage()) << "class and function differ";
    // The text ends with the dot in question. An exponent still counts as a number, while in
    // "a[1]." the bracket before the dot makes it a member access.
    EXPECT_TRUE(DotAfterNumber("y := 3."));
    EXPECT_TRUE(DotAfterNumber("1e5."));
    EXPECT_FALSE(DotAfterNumber("  x."));
    EXPECT_FALSE(DotAfterNumber("a[1]."));
    EXPECT_FALSE(DotAfterNumber("."));
}

TEST_F(CompletionFixture, ParameterHintShowsTheOverloads) {
    Attach(cUnitA, "UnitA");
    MoveTo(At(caUnitGoCall));
    ASSERT_TRUE(completion->ExecuteParameters());
    EXPECT_EQ(completion->HintLines(),
              (std::vector<std::string>{"\"<no parameters required>\"", "\"a: Integer;\""}));
    EXPECT_TRUE(completion->HintShown());

    Attach(cMain, "*MainModule*");
    // The marked position is in front of "Walk", so 5 columns more put the caret just after
    // "Walk(".
    MoveTo(At(caMainChildWalk), 5); // c.Walk(|1, 2, 3)
    ASSERT_TRUE(completion->ExecuteParameters());
    EXPECT_EQ(completion->HintLines().size(), 3u) << "every overload up the ancestors";
}

TEST_F(CompletionFixture, TemplatesInsertTheirTexts) {
    struct Case {
        int index;
        const char* text;
        int caretLine, caretColumn;
        const char* selected;
    } cases[] = {
        {0, "    (*\n      \n    *)", 2, 7, ""},
        {1, "    begin\n      \n    end;", 2, 7, ""},
        {2, "    case True of \n\n    end;", 1, 10, "True"},
    };
    // Each template starts at column 5, after four spaces, and its further lines take over that
    // indent. The body line of the first two has two spaces more, which puts the caret at column
    // 7. The third selects "True" with the caret at its start, column 10, so that typing replaces
    // it.
    for (const Case& c : cases) {
        editor.setText("    \n");
        SetEditorCaret(&editor, {1, 5});
        // The editor command's way in: one completion per editor, made on first use.
        TEditorCompletion& attached = EnsureCompletion(&editor, [] {
            TCompletionSite site;
            site.GetUnitName = [] { return std::string("UnitA"); };
            return site;
        });
        // The second call returns the completion already attached, so its empty site does not
        // replace the first one.
        EXPECT_EQ(&EnsureCompletion(&editor, [] { return TCompletionSite(); }), &attached);
        ASSERT_TRUE(RunProposal(attached, "template"));
        ASSERT_EQ(attached.VisibleItems().size(), 3u);
        attached.Choose(c.index);
        EXPECT_EQ(editor.text().toStdString(), std::string(c.text) + "\n") << c.index;
        TEditorCaret caret = GetEditorCaret(&editor);
        EXPECT_EQ(caret.Line, c.caretLine) << c.index;
        EXPECT_EQ(caret.Column, c.caretColumn) << c.index;
        EXPECT_EQ(editor.selectedText().toStdString(), c.selected) << c.index;
    }
    EXPECT_FALSE(RunProposal(EnsureCompletion(&editor, {}), "other"));
}

// Columns count UTF-16 units and engine positions count UTF-8 bytes. Before "b" stand 1 + 1 + 2 =
// 4 units, which makes column 5, but 1 + 2 + 4 = 7 bytes.
TEST(EditorPosition, CaretInEngineColumns) {
    QString line = QString::fromUtf8("aé😀b");
    QsciScintilla editor;
    editor.setText(line + "\nx");
    SetEditorCaret(&editor, {1, 5});
    EXPECT_EQ(editor.SendScintilla(QsciScintilla::SCI_GETCURRENTPOS), 7);
    EXPECT_EQ(GetEditorCaret(&editor).Column, 5);
    SetEditorCaret(&editor, {2, 9});
    EXPECT_EQ(GetEditorCaret(&editor).Line, 2);
    EXPECT_EQ(GetEditorCaret(&editor).Column, 2) << "past the end: the line's end";
}
