/*
 * Checks how editor colours travel from scheme files and preferences into a scheme, and from there
 * into a lexer and the settings page. Round trips compare whole schemes after every colour has
 * been changed, while the preferences test follows single entries by name. The tokenizer works
 * line by line, with an integer state carrying open comments and asm blocks to the next line.
 * JavaScript tokens use the ordinary kinds shifted by tkJSOffset, and the lexer's styles are
 * numbered the same way.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"
#include "Orvel.Editors.HighlighterSettings.h"
#include "Orvel.Editors.Highlighters.h"
#include "Orvel.IDE.PrefsFile.h"
#include "zodTestFiles.h"

namespace orvel {

namespace {

// Every value of the scheme changed, so that a reload that drops one shows.
void scramble(THighlighterScheme& s) {
    // The counter gives every colour a different value, so a load that swaps two of them shows as
    // well.
    int32_t v = 0x102030;
    for (int32_t* field : {&s.Background, &s.Foreground, &s.Style, &s.ActiveLineColor, &s.GutterGradientStart,
                           &s.GutterGradientEnd, &s.GutterFontColor, &s.GutterFontStyle})
        *field = v++;
    for (TEditorAttribute& a : s.SampleAttributes) a.Background = v++, a.Foreground = v++, a.Style = 5;
    s.Marker = {"Marker", "Marker", v++, v++, 3, {tkMarker}};
    // The negative foreground also tests that the sign survives the file. The style is kept within
    // 0 to 15.
    for (THighlighter& h : s.Highlighters)
        for (TEditorAttribute& a : h.Attributes()) a.Background = v++, a.Foreground = -(v++), a.Style = v % 16;
}

} // namespace

TEST(HighlighterScheme, AllFourHighlightersRoundTrip) {
    zodtest::TempFolder tmp("khi");
    THighlighterScheme saved;
    scramble(saved);
    saved.SaveToFile(tmp / "all.khi", true, THighlighterKind::CSS);
    THighlighterScheme loaded;
    // A fresh scheme has to differ first, or the equality after loading would prove nothing.
    ASSERT_FALSE(loaded == saved);
    // Saved with CSS as the sample but loaded with JavaScript: when the file holds all four
    // highlighters, each goes to its own and the sample's kind must not matter.
    ASSERT_TRUE(loaded.LoadFromFile(tmp / "all.khi", THighlighterKind::JavaScript));
    EXPECT_TRUE(loaded == saved);
    EXPECT_EQ(loaded.Marker.Style, 3);
    for (const char* name : {"<ObjectPascal>", "<JavaScript>", "<HTML>", "<CascadingStyleSheet>"})
        EXPECT_NE(LoadTextFile(tmp / "all.khi").find(name), std::string::npos) << name;
}

// One highlighter element goes to the sample's highlighter whatever its name.
TEST(HighlighterScheme, SingleElementAppliesToTheSample) {
    zodtest::TempFolder tmp("khi");
    SaveTextFile(tmp / "one.khi",
                 "<Highlighter Background=\"255\"><CascadingStyleSheet><Comment Background=\"1\" Foreground=\"2\" "
                 "Style=\"1\"/></CascadingStyleSheet></Highlighter>");
    THighlighterScheme s;
    // The file gives only a background, so loading must leave this value as it was.
    int32_t gutterStart = s.GutterGradientStart;
    ASSERT_TRUE(s.LoadFromFile(tmp / "one.khi", THighlighterKind::Pascal));
    EXPECT_EQ(s.Background, 255);
    EXPECT_EQ(s.GutterGradientStart, gutterStart);
    // The colours stand under CascadingStyleSheet in the file but are looked up in the Pascal
    // highlighter, the sample's kind in this load.
    TEditorAttribute* comment = s.Of(THighlighterKind::Pascal).FindAttribute("Comment");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Foreground, 2);
    EXPECT_EQ(comment->Style, 1);
}

TEST(HighlighterScheme, BadFiles) {
    zodtest::TempFolder tmp("khi");
    THighlighterScheme s, original;
    SaveTextFile(tmp / "junk.khi", "not xml <");
    // Text that cannot be parsed gives false and leaves the scheme as it was. Well-formed XML with
    // content the loader rejects throws instead, and a caller that catches this has a partly
    // changed scheme.
    EXPECT_FALSE(s.LoadFromFile(tmp / "junk.khi", THighlighterKind::Pascal));
    EXPECT_TRUE(s == original);
    SaveTextFile(tmp / "bad.khi",
                 "<Highlighter Foreground=\"7\"><ObjectPascal><Comment Background=\"1\"/></ObjectPascal><x/></Highlighter>");
    EXPECT_THROW(s.LoadFromFile(tmp / "bad.khi", THighlighterKind::Pascal), EXMLException);
    EXPECT_EQ(s.Foreground, 7); // what came before stays applied
}

// The preferences' stored scheme paints the editors: a set entry wins over
// the built-in colours, an unset one is filled from them, and a language's
// own entry comes after the general one.
TEST(HighlighterScheme, TakesThePreferences) {
    TIDEPreferences prefs;
    // Keeps these made-up preferences from being written out when the object is destroyed.
    prefs.SaveOnDestroy = false;
    TIDEPrefsHighlighter& h = prefs.Highlighter;
    // The keyword is set both for Pascal (red, bold) and in general (green), so the red expected
    // below shows that the language's own entry wins.
    h.PascalHighlighter.KeywordAttr.SetColorsAndStyle(clRed, clNone, fsBold);
    h.KeywordAttr.SetColorsAndStyle(clGreen, clNone, 0);
    h.JSHighlighter.StringAttr.SetColorsAndStyle(clFuchsia, clYellow, fsItalic);
    h.ErrorAttr.SetColors(clNone, clAqua);
    h.FontAttr.SetColors(clNavy, clSilver);
    prefs.Editor.ActiveLineColor = clLime;
    prefs.Editor.FontName = "DejaVu Sans Mono";
    prefs.Editor.FontSize = 14;
    THighlighterScheme scheme;
    // A copy, taken before the sync writes into the scheme's attributes, so that it still holds
    // the built-in values for the comparison below.
    const TEditorAttribute builtInComment = *scheme.Of(THighlighterKind::Pascal).FindAttribute("Comment");
    // Works in both directions: entries that are set go into the scheme, and entries that are not
    // are filled in h from the scheme's built-in values.
    scheme.SyncWithPreferences(h, prefs.Editor);

    const TEditorAttribute& keyword = *scheme.Of(THighlighterKind::Pascal).FindAttribute("ReservedWord");
    EXPECT_EQ(keyword.Foreground, clRed);
    EXPECT_EQ(keyword.Style, fsBold);
    EXPECT_EQ(scheme.Of(THighlighterKind::JavaScript).FindAttribute("String")->Foreground, clFuchsia);
    EXPECT_EQ(scheme.Sample("Error Line").Background, clAqua);
    EXPECT_EQ(scheme.Foreground, clNavy);
    EXPECT_EQ(scheme.Background, clSilver);
    EXPECT_EQ(scheme.ActiveLineColor, clLime);
    EXPECT_EQ(scheme.Font.pointSizeF(), 14);
    // Unset entries now hold the built-in values, so the next save writes them.
    EXPECT_TRUE(h.CommentAttr.IsSet);
    EXPECT_EQ(h.PascalHighlighter.CommentAttr.Foreground, builtInComment.Foreground);
    EXPECT_EQ(h.PascalHighlighter.CommentAttr.Style, builtInComment.Style);
    EXPECT_TRUE(h.LinkAttr.IsSet);
    // The same value that the scheme's Link sample starts with, as
    // SampleAttributesStartAsDocumented checks.
    EXPECT_EQ(h.LinkAttr.Foreground, 0xFF0000);

    // A lexer made from the scheme paints the keyword red; the asm block's
    // JavaScript strings take the JavaScript colours.
    auto lexer = scheme.CreateLexer(THighlighterKind::Pascal);
    // The lexer's style numbers are the token kinds, so the tokenizer's result picks the colour
    // directly.
    EXPECT_EQ(lexer->color(tkKeyword), QColor(255, 0, 0));
    EXPECT_TRUE(lexer->font(tkKeyword).bold());
    // The offset keeps both languages' styles apart within one Pascal lexer: tkString alone is a
    // Pascal string, with the offset a JavaScript one.
    EXPECT_EQ(lexer->color(tkJSOffset + tkString), QColor(255, 0, 255));
    EXPECT_EQ(lexer->paper(tkJSOffset + tkString), QColor(255, 255, 0));
    // System colours are the palette's: the JavaScript comment's clBtnFace.
    EXPECT_EQ(ColorFromValue(clBtnFace), QApplication::palette().color(QPalette::Button));
}

// Defaults such as the link colour end up in the user's preferences when their entry is unset, so
// changing one here changes what gets saved.
TEST(HighlighterScheme, SampleAttributesStartAsDocumented) {
    THighlighterScheme s;
    EXPECT_EQ(s.Sample("Link").Foreground, 0xFF0000);
    EXPECT_EQ(s.Sample("Link").Background, clNone);
    EXPECT_EQ(s.Sample("Link").Style, fsUnderline);
    EXPECT_EQ(s.Sample("Error").Background, 0x8080FF);
}

// asm blocks are read as JavaScript up to their end.
TEST(Tokens, AsmBlocksAreJavaScript) {
    // stateIn is what the line before left behind, and stateOut is what the next line gets, with 0
    // for plain Pascal. kinds lists every token in order, spaces included.
    struct Case {
        const char* line;
        int stateIn;
        std::vector<int> kinds;
        int stateOut;
    };
    // The words asm and end are markers outside the offset, and the semicolon after end is a
    // Pascal symbol again. An end inside a JavaScript string or comment does not close the block,
    // so that line stays in tsAsm. The := counts as two symbols, and a doubled quote stays within
    // one string.
    const Case cases[] = {
        {"begin x := 'a''b'; end;", 0, {tkKeyword, tkSpace, tkIdentifier, tkSpace, tkSymbol, tkSymbol, tkSpace, tkString,
                                        tkSymbol, tkSpace, tkKeyword, tkSymbol}, 0},
        {"asm var i = 0; end;", 0, {tkMarker, tkJSOffset + tkSpace, tkJSOffset + tkKeyword, tkJSOffset + tkSpace,
                                    tkJSOffset + tkIdentifier, tkJSOffset + tkSpace, tkJSOffset + tkSymbol,
                                    tkJSOffset + tkSpace, tkJSOffset + tkNumber, tkJSOffset + tkSymbol,
                                    tkJSOffset + tkSpace, tkMarker, tkSymbol}, 0},
        {"asm", 0, {tkMarker}, tsAsm},
        {"  'end' /* end */", tsAsm, {tkJSOffset + tkSpace, tkJSOffset + tkString, tkJSOffset + tkSpace,
                                       tkJSOffset + tkComment}, tsAsm},
        {"{ open", 0, {tkComment}, tsBraceComment},
        {"} begin", tsBraceComment, {tkComment, tkSpace, tkKeyword}, 0},
        {"{$IFDEF X}", 0, {tkDirective}, 0},
    };
    for (const Case& c : cases) {
        // The tokenizer reads the state and overwrites it in place, so the case's own value is
        // copied first.
        int state = c.stateIn;
        std::vector<TEditorToken> tokens;
        TokenizePascalLine(c.line, state, tokens);
        std::vector<int> kinds;
        for (const TEditorToken& t : tokens) kinds.push_back(t.kind);
        EXPECT_EQ(kinds, c.kinds) << c.line;
        EXPECT_EQ(state, c.stateOut) << c.line;
    }
}

} // namespace orvel

namespace orvel {

// The settings page picks elements from its sample and edits them.
TEST(HighlighterSettings, PicksAndEditsElements) {
    THighlighterScheme scheme;
    TFrameHighlighterSettings page(scheme);
    // Lines and columns count from 0 here. This caret picks the element of a whole line, the next
    // one that of a single token.
    page.Sample()->setCursorPosition(11, 4); // line 12
    page.SelectElementAtCaret();
    EXPECT_EQ(page.SelectedElement(), "Warning Line");
    page.Sample()->setCursorPosition(9, 12); // 'Calculation:' on line 10
    page.SelectElementAtCaret();
    EXPECT_EQ(page.SelectedElement(), "String");

    ASSERT_TRUE(page.SelectElement("Editor"));
    page.Bold()->setChecked(true);
    // Only the bold bit is compared, since other style bits may be set as well.
    EXPECT_EQ(page.Scheme.Style & fsBold, fsBold);
    ASSERT_TRUE(page.SelectElement("Gutter Font"));
    page.Underlined()->setChecked(true);
    EXPECT_EQ(page.Scheme.GutterFontStyle & fsUnderline, fsUnderline);
    // Asks the sample editor itself, which shows that the edit reached the display and not just
    // the scheme.
    EXPECT_TRUE(page.Sample()->SendScintilla(QsciScintillaBase::SCI_STYLEGETUNDERLINE, 33L));

    // Saved with all four from the CSS sample, loaded with the JavaScript sample.
    zodtest::TempFolder tmp("khi");
    page.TypeBox()->setCurrentIndex(3);
    page.SaveScheme(tmp / "all.khi", true);
    TFrameHighlighterSettings other(scheme);
    // The sample type differs from the one used for saving, and with all four highlighters in the
    // file the result must still be equal.
    other.TypeBox()->setCurrentIndex(1);
    ASSERT_TRUE(other.LoadScheme(tmp / "all.khi"));
    EXPECT_TRUE(other.Scheme == page.Scheme);
}

} // namespace orvel
