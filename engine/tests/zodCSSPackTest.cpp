// Style sheet packing: a table of sheets and what they pack to.
#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "zodCSSPack.h"

using namespace zod;

namespace {

// One sheet and its expected result. The name labels a failure and also becomes the test's name,
// so names must still differ once their blanks and punctuation have turned into underscores.
struct PackCase {
    const char* name;
    const char16_t* input;
    const char16_t* packed;
};

const PackCase packCases[] = {
    {"colour and zero units", u"a {color:#FFFFFF;margin:0px;}", u"a{color:#FFF;margin:0}"},
    {"blank before colon stays", u"color : red", u"color :red"},
    {"blank before semicolon stays", u"a ; b", u"a ;b"},
    {"leading zero of a fraction", u"p{width:0.5em}", u"p{width:.5em}"},
    {"percentages inside parentheses stay", u"rgba(0%, 0%, 0%, 0.5)", u"rgba(0%,0%,0%,.5)"},
    {"zero percent outside parentheses", u"a{width:0%;height:0% }", u"a{width:0;height:0 }"},
    {"zero lengths in a list", u"a{margin:0px 0em 0pt 0}", u"a{margin:0 0 0 0}"},
    {"other units of zero stay", u"a{margin:0ex;padding:0cm;width:10px}", u"a{margin:0ex;padding:0cm;width:10px}"},
    {"kept comment", u"/*! (c) us */\na { }", u"/*! (c) us */ a{}"},
    {"dropped comment leaves nothing", u"a/* note */b", u"ab"},
    {"comment between blanks", u"a /* note */ b", u"a b"},
    {"short colour", u"a{color:#aabbcc;}", u"a{color:#abc}"},
    {"colour before blank and brace", u"a{border:1px solid #112233 }", u"a{border:1px solid #123 }"},
    {"mixed-case pairs stay", u"a{color:#AaBbCc;}", u"a{color:#AaBbCc}"},
    {"eight digits stay", u"a{color:#aabbccdd;}", u"a{color:#aabbccdd}"},
    {"colour at the end stays", u"a{color:#aabbcc", u"a{color:#aabbcc"},
    {"id selector without blank", u"div#aabbcc{x:y}", u"div#aabbcc{x:y}"},
    {"single-quoted string with escaped quote", u"a{content:'it\\'s  here'}", u"a{content:'it\\'s  here'}"},
    {"double-quoted string", u"a{font-family:\"Times   New\" , serif}", u"a{font-family:\"Times   New\" ,serif}"},
    {"escaped backslash ends the string",
     u"a{content:'\\\\'} b{content:' x  y '}", u"a{content:'\\\\'}b{content:' x  y '}"},
    {"unterminated comment", u"a{color:red}/* open", u"a{color:red}"},
    {"unterminated kept comment", u"a{}/*! open *", u"a{}/*! open *"},
    {"unterminated string", u"a{content:'abc  ", u"a{content:'abc  "},
    {"unterminated string after backslash", u"a{content:'abc\\", u"a{content:'abc\\"},
    {"upper case and digits", u"DIV   SPAN  H1 { X : 12 }", u"DIV SPAN H1{X :12 }"},
    {"child selector", u"ul  >  li , p", u"ul>li ,p"},
    {"redundant semicolons", u"a{b:c;;;}", u"a{b:c}"},
    {"white space only", u" \t\r\n ", u""},
    {"empty", u"", u""},
    {"parenthesis after blank", u"a{background:url (x.png)}", u"a{background:url(x.png)}"},
    {"unbalanced parentheses", u"a{x:f(0%))) 0%;}", u"a{x:f(0%))) 0%}"},
};

class CSSPackTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(CSSPackTest, Packs) {
    const PackCase& c = GetParam();
    // The result starts with other text so that a packer which appended to it, or left it alone
    // for an empty sheet, would fail.
    UnicodeString result(u"stale");
    TCSSPack().Compress(UnicodeString(c.input), result);
    EXPECT_EQ(result, UnicodeString(c.packed)) << c.name;
}

// Test names may hold only letters, digits and underscores, so other characters are replaced. The
// cast to unsigned char is needed because isalnum is undefined for negative values.
INSTANTIATE_TEST_SUITE_P(Sheets, CSSPackTest, ::testing::ValuesIn(packCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// Six hexadecimal digits after a blank are taken for a colour, selector or not.
TEST(CSSPackLimits, IdSelectorAfterBlankIsShortened) {
    EXPECT_EQ(TCSSPack().Compress(u"div #aabbcc {x:y}"), UnicodeString(u"div #abc{x:y}"));
}

TEST(CSSPackLimits, InputEndsAtCharacterZero) {
    // The text is 9 characters long with the zero at index 4. The length is passed explicitly
    // because a constructor looking for a terminator would stop there, and the packer would never
    // see the zero.
    const char16_t text[] = u"a  b\0c  d";
    EXPECT_EQ(TCSSPack().Compress(UnicodeString(text, 9)), UnicodeString(u"a b"));
}

// Sheets cut anywhere, made of the characters the packer reacts to: the
// output is never longer than the input (its buffer has the input's length).
TEST(CSSPackLimits, ArbitraryInput) {
    // The size minus one leaves out the literal's terminating zero, which would otherwise be drawn
    // as a character and end sheets early.
    const char16_t alphabet[] = u"/*!'\"\\#0aAfF1(),:;{}> \t\n.%-pxem\x01";
    // A fixed seed gives the same 3000 sheets in each run, so a failure can be repeated. Lengths
    // run from 0 to 47, so the empty sheet can come up too.
    std::mt19937 rng(22);
    // One packer serves all rounds, so that anything it kept from a sheet cut inside a string or
    // comment would meet the next one.
    TCSSPack pack;
    for (int round = 0; round < 3000; ++round) {
        std::u16string text(rng() % 48, u' ');
        for (char16_t& c : text) c = alphabet[rng() % (std::size(alphabet) - 1)];
        UnicodeString packed = pack.Compress(UnicodeString(text));
        ASSERT_LE(packed.length(), static_cast<int32_t>(text.size())) << UnicodeString(text);
    }
}

} // namespace
