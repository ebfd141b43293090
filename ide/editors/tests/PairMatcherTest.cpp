/*
 * Checks how the matcher gets from a caret to the opening, middle and closing token of a pair,
 * using small Pascal texts. A case gives an editor its lexer and text and has all of it styled;
 * only then is the matcher asked, since it works on the highlighter's tokens. Results are compared
 * as "line:column" texts, with an empty text for a part that was not found. Two further tests
 * cover the splitting of a flat token list into groups and the mark in the editor, which a
 * selection removes.
 */
#include <gtest/gtest.h>

#include "Orvel.Editors.PairMatcher.h"

namespace orvel {

namespace {

struct Result {
    bool found = false;
    bool balanced = false;
    std::string open, mid, close; // "line:column" or empty
};

std::string at(const TSynTokenMatchedInfo& i, bool set) {
    return set ? std::to_string(i.Line) + ":" + std::to_string(i.Column) : std::string();
}

} // namespace

// The partners of the token before the caret, found through the Pascal
// highlighter's tokens.
TEST(PairMatcher, FindsPartners) {
    struct Case {
        const char* text;
        int line, column; // caret, 1-based
        bool found, balanced;
        const char* open;
        const char* mid;
        const char* close;
    };
    // Words in strings and comments are no tokens, so nothing is found there. A lone "end" is
    // found but not balanced, and so is a "try" without its middle part. In "a := (b[1] + c);" the
    // caret at 7 stands right after the bracket at 6; the square brackets inside are skipped and
    // the partner is at 15. In the asm case "end_" must not be taken for "end".
    const Case cases[] = {
        {"try\n  x;\nexcept\n  y;\nend;\n", 1, 2, true, true, "1:1", "3:1", "5:1"},
        {"try\n  x;\nend;\n", 1, 2, true, false, "1:1", "", "3:1"},
        {"begin\n  x;\nend;\n", 3, 4, true, true, "1:1", "", "3:1"}, // caret right after "end"
        {"begin\n  if a then begin b; end;\nend;\n", 3, 2, true, true, "1:1", "", "3:1"},
        {"begin\n  if a then begin\n  end;\nend;\n", 4, 2, true, true, "1:1", "", "4:1"},
        {"x := 'begin';\n", 1, 8, false, false, "", "", ""},
        {"// begin\n", 1, 5, false, false, "", "", ""},
        {"end;\n", 1, 2, true, false, "", "", "1:1"},
        {"a := (b[1] + c);\n", 1, 7, true, true, "1:6", "", "1:15"},
        {"case x of\n 1: ;\nend;\n", 2, 1, false, false, "", "", ""},
        {"case x of\n 1: ;\nend;\n", 1, 8, true, true, "1:1", "1:8", "3:1"},
        {"asm\n  var end_ = 1;\nend;\n", 1, 2, true, true, "1:1", "", "3:1"},
    };
    for (const Case& c : cases) {
        auto lexer = THighlighterScheme().CreateLexer(THighlighterKind::Pascal);
        QsciScintilla editor; // goes before its lexer
        editor.setLexer(lexer.get());
        editor.setText(c.text);
        // From 0 to -1 means the whole text. Scintilla otherwise styles when it paints, and this
        // editor is never shown, so the matcher would find no tokens.
        editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
        TSynEditPairMatcher matcher;
        // Brackets and keywords go into separate slots, so both kinds of pairs are searched in
        // each case.
        matcher.SetByIndex(0, SourceBracketPairs);
        matcher.SetByIndex(1, SourceKeywordPairs);
        matcher.SetSynEdit(&editor);
        TSynTokenMatched m;
        Result r;
        r.found = matcher.FindAtCaret(c.line, c.column, m, r.balanced);
        EXPECT_EQ(r.found, c.found) << c.text;
        // Without a match there are no positions to compare, so the remaining columns of such a
        // case are not looked at.
        if (!r.found) continue;
        EXPECT_EQ(r.balanced, c.balanced) << c.text;
        EXPECT_EQ(at(m.Open, m.Found & mpOpen), c.open) << c.text;
        EXPECT_EQ(at(m.Mid, m.Found & mpMid), c.mid) << c.text;
        EXPECT_EQ(at(m.Close, m.Found & mpClose), c.close) << c.text;
    }
}

TEST(PairMatcher, GroupsAreTriples) {
    // Seven tokens make two full groups, (a, empty, b) and (c, d, e); the leftover "f" is dropped.
    // An empty middle token is allowed and keeps its place.
    auto groups = TSynEditPairMatcher::ParseGroups({"a", "", "b", "c", "d", "e", "f"}, tkKeyword);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].OpenToken, "c");
    EXPECT_EQ(groups[1].MidToken, "d");
}

TEST(PairMatcher, NothingWithASelection) {
    auto lexer = THighlighterScheme().CreateLexer(THighlighterKind::Pascal);
    QsciScintilla editor;
    editor.setLexer(lexer.get());
    editor.setText("begin\nend;\n");
    editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    TSynEditPairMatcher matcher;
    matcher.SetByIndex(1, SourceKeywordPairs);
    matcher.SetSynEdit(&editor);
    editor.setCursorPosition(0, 1);
    // Update takes the caret from the editor, here inside "begin", and marks the pair with
    // indicator 22. The value 1 at position 0 shows that the "b" is marked.
    matcher.Update();
    EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 22L, 0L), 1);
    editor.setSelection(0, 0, 0, 3);
    // The selection covers part of the same "begin", so a mark left over from the first Update
    // would show up here as 1 instead of 0.
    matcher.Update();
    EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 22L, 0L), 0);
    matcher.SetSynEdit(nullptr);
}

} // namespace orvel
