/*
 * Checks the string library at three levels: direct calls, compiled scripts, and the symbols and
 * call nodes the compiler uses. Most direct calls sit in tables whose rows hold a label, the
 * computed value and the expected one, and a loop then compares them. Bad input is checked as a
 * C++ exception in direct calls and as a run-time error with a position in scripts. Tests that
 * print fractions hold a format-settings object for as long as they run, because the decimal
 * separator depends on it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "zodConstExprs.h"
#include "zodFunctions.h"
#include "zodLibTestUtils.h"
#include "zodOperatorsTestUtils.h"
#include "zodStringFunctions.h"
#include "zodSysUtils.h"

using namespace zod;
using namespace zod::libtest;

namespace {

// The call in a row runs while the table is being built, before any comparison. An exception from
// one row therefore ends the test without checking the others.
struct TStrCase {
    const char* call; // what the row checks, shown on failure
    UnicodeString actual;
    UnicodeString expected;
};

UnicodeString U(const char16_t* s) { return UnicodeString(s); }

} // namespace

// Positions count from 1. Most out-of-range values are clipped, but Delete does nothing when its
// index is 0 or past the end, whereas Insert moves such an index to the nearest end of the text.
TEST(ZodStringFunctions, ExtractionAndEditingClipPositions) {
    const UnicodeString abc = u"abcdef";
    // Delete, Insert and SetLength change their argument in place. These wrappers take the text by
    // value and return the changed copy, so the calls fit in a table row and abc keeps its value
    // for the other rows.
    auto del = [](UnicodeString s, int64_t i, int64_t n) { StrLib::Delete(s, i, n); return s; };
    auto ins = [](UnicodeString src, UnicodeString s, int64_t i) { StrLib::Insert(src, s, i); return s; };
    auto setLen = [](UnicodeString s, int64_t n) { StrLib::SetLength(s, n); return s; };
    // SubString takes an exclusive end, Copy a count: SubString(2, 4) is 'bc'. From position 0,
    // SubString to 3 gives 'ab' since the end stays put, while Copy of 2 also gives 'ab' since the
    // index moves to 1 and the count is kept. The INT64_MAX rows would overflow if index and count
    // were simply added. ReverseString works on UTF-16 units, so the surrogate pair D83D DE00
    // comes out as DE00 D83D.
    const TStrCase cases[] = {
        {"SubString(abcdef,2,4)", StrLib::SubString(abc, 2, 4), U(u"bc")},
        {"SubString start 0", StrLib::SubString(abc, 0, 3), U(u"ab")},
        {"SubString end before start", StrLib::SubString(abc, 4, 2), U(u"")},
        {"SubString past the end", StrLib::SubString(abc, 5, 100), U(u"ef")},
        {"Copy index 0", StrLib::Copy(abc, 0, 2), U(u"ab")},
        {"Copy index -1", StrLib::Copy(abc, -1, 3), U(u"abc")},
        {"Copy clipped", StrLib::Copy(abc, 5, 10), U(u"ef")},
        {"Copy past the end", StrLib::Copy(abc, 7, 1), U(u"")},
        {"Copy huge index", StrLib::Copy(abc, INT64_MAX, INT64_MAX), U(u"")},
        {"Copy huge count", StrLib::Copy(abc, 2, INT64_MAX), U(u"bcdef")},
        {"Copy negative count", StrLib::Copy(abc, 2, -5), U(u"")},
        {"CharAt 1", StrLib::CharAt(abc, 1), U(u"a")},
        {"CharAt 0", StrLib::CharAt(abc, 0), U(u"")},
        {"CharAt past the end", StrLib::CharAt(abc, 7), U(u"")},
        {"LeftStr", StrLib::LeftStr(abc, 2), U(u"ab")},
        {"LeftStr negative", StrLib::LeftStr(abc, -2), U(u"")},
        {"RightStr", StrLib::RightStr(abc, 2), U(u"ef")},
        {"RightStr beyond", StrLib::RightStr(abc, 99), abc},
        {"SubStr", StrLib::SubStr(abc, 3), U(u"cdef")},
        {"SubStr past the end", StrLib::SubStr(abc, 9), U(u"")},
        {"StrDeleteLeft", StrLib::StrDeleteLeft(abc, 2), U(u"cdef")},
        {"StrDeleteLeft huge", StrLib::StrDeleteLeft(abc, INT64_MAX), U(u"")},
        {"StrDeleteRight", StrLib::StrDeleteRight(abc, 2), U(u"abcd")},
        {"StrDeleteRight negative", StrLib::StrDeleteRight(abc, -1), abc},
        {"Delete middle", del(abc, 2, 2), U(u"adef")},
        {"Delete index 0", del(abc, 0, 2), abc},
        {"Delete clipped", del(abc, 5, INT64_MAX), U(u"abcd")},
        {"Delete past the end", del(abc, 7, 1), abc},
        {"Insert before 1", ins(u"XY", u"abc", 0), U(u"XYabc")},
        {"Insert appends", ins(u"XY", u"abc", 10), U(u"abcXY")},
        {"Insert inside", ins(u"XY", u"abc", 3), U(u"abXYc")},
        {"SetLength grows with blanks", setLen(u"ab", 4), U(u"ab  ")},
        {"SetLength shrinks", setLen(u"abcd", 1), U(u"a")},
        {"SetLength negative", setLen(u"abcd", -3), U(u"")},
        {"StrReplace", StrLib::StrReplace(u"a-b-c", u"-", u"+="), U(u"a+=b+=c")},
        {"StrReplace empty sub", StrLib::StrReplace(u"abc", u"", u"x"), U(u"abc")},
        {"StrAfter", StrLib::StrAfter(u"key=val=x", u"="), U(u"val=x")},
        {"StrAfter absent", StrLib::StrAfter(u"key", u"="), U(u"")},
        {"StrAfter empty delimiter", StrLib::StrAfter(u"key", u""), U(u"")},
        {"StrBefore", StrLib::StrBefore(u"key=val", u"="), U(u"key")},
        {"StrBefore absent", StrLib::StrBefore(u"key", u"="), U(u"key")},
        {"StrBefore empty delimiter", StrLib::StrBefore(u"key", u""), U(u"key")},
        {"ReverseString units", StrLib::ReverseString(u"ab\U0001F600"), U(u"\xDE00\xD83D" u"ba")},
        {"ReverseString empty", StrLib::ReverseString(u""), U(u"")},
    };
    for (const TStrCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.call;
}

TEST(ZodStringFunctions, CaseTrimSearchAndCompare) {
    // Case changes touch ASCII letters only, so É and é stay. Trimming removes control characters
    // as well as blanks. TrimCount(1, 2) cuts one character from the left and two from the right,
    // leaving 'bcd'; negative counts cut nothing. An empty quote means the apostrophe, and quotes
    // inside the text are doubled. StringOfChar repeats just the first character, or a blank if
    // there is none. Repeating an empty string INT64_MAX times is still empty and raises nothing.
    const TStrCase cases[] = {
        {"LowerCase ASCII only", StrLib::LowerCase(u"AbÉ"), U(u"abÉ")},
        {"UpperCase ASCII only", StrLib::UpperCase(u"aBé"), U(u"ABé")},
        {"TrimLeft", StrLib::TrimLeft(U(u"\x01 \tab ")), U(u"ab ")},
        {"TrimRight", StrLib::TrimRight(U(u" ab\r\n")), U(u" ab")},
        {"Trim all blank", StrLib::Trim(u"   "), U(u"")},
        {"Trim counts", StrLib::TrimCount(u"abcdef", 1, 2), U(u"bcd")},
        {"Trim negative counts", StrLib::TrimCount(u"abc", -1, -1), U(u"abc")},
        {"Trim counts beyond", StrLib::TrimCount(u"abc", 2, INT64_MAX), U(u"")},
        {"QuotedStr", StrLib::QuotedStr(u"it's", u""), U(u"'it''s'")},
        {"QuotedStr double quote", StrLib::QuotedStr(u"say \"hi\"", u"\""), U(u"\"say \"\"hi\"\"\"")},
        {"StringOfChar", StrLib::StringOfChar(u"xy", 3), U(u"xxx")},
        {"StringOfChar empty char", StrLib::StringOfChar(u"", 2), U(u"  ")},
        {"StringOfChar negative", StrLib::StringOfChar(u"x", -2), U(u"")},
        {"StringOfString", StrLib::StringOfString(u"ab", 3), U(u"ababab")},
        {"StringOfString empty", StrLib::StringOfString(u"", INT64_MAX), U(u"")},
    };
    for (const TStrCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.call;

    // Positions count from 1 and 0 means not found; an empty search text is not found either.
    // PosEx rejects offset 0, while FindDelimiter with start 0 searches from the beginning and
    // returns 1. CompareStr returns the difference of the first differing characters, 97 - 66 = 31
    // for 'a' and 'B', so callers must test the sign and not expect 1.
    struct TIntCase {
        const char* call;
        int64_t actual, expected;
    } ints[] = {
        {"Pos", StrLib::Pos(u"cd", u"abcdcd"), 3},
        {"Pos empty sub", StrLib::Pos(u"", u"abc"), 0},
        {"PosEx", StrLib::PosEx(u"b", u"abcb", 3), 4},
        {"PosEx offset 0", StrLib::PosEx(u"a", u"abc", 0), 0},
        {"PosEx offset beyond", StrLib::PosEx(u"c", u"abc", 4), 0},
        {"PosEx huge offset", StrLib::PosEx(u"c", u"abc", INT64_MAX), 0},
        {"RevPos", StrLib::RevPos(u"ab", u"abcab"), 4},
        {"RevPos empty", StrLib::RevPos(u"", u"abc"), 0},
        {"CompareText folds ASCII", StrLib::CompareText(u"abc", u"ABD"), -1},
        {"CompareText equal", StrLib::CompareText(u"abc", u"ABC"), 0},
        {"CompareText longer", StrLib::CompareText(u"ab", u"a"), 1},
        {"CompareStr ordinal", StrLib::CompareStr(u"a", u"B"), 31},
        {"LastDelimiter", StrLib::LastDelimiter(u",;", u"a,b;c"), 4},
        {"LastDelimiter none", StrLib::LastDelimiter(u",;", u"abc"), 0},
        {"FindDelimiter", StrLib::FindDelimiter(u",;", u"a,b;c", 3), 4},
        {"FindDelimiter start 0", StrLib::FindDelimiter(u",", u",b", 0), 1},
        {"FindDelimiter none", StrLib::FindDelimiter(u",", u"a,b", 3), 0},
    };
    for (const TIntCase& c : ints) EXPECT_EQ(c.actual, c.expected) << c.call;

    EXPECT_TRUE(StrLib::IsDelimiter(u",;", u"a,b", 2));
    // The text has three characters, so 4 is past its end and 0 is before its start. Both answer
    // False instead of raising an error.
    EXPECT_FALSE(StrLib::IsDelimiter(u",;", u"a,b", 4));
    EXPECT_FALSE(StrLib::IsDelimiter(u",;", u"a,b", 0));
    // An empty prefix matches, unlike an empty search text in Pos.
    EXPECT_TRUE(StrLib::StrBeginsWith(u"abc", u""));
    EXPECT_TRUE(StrLib::StrEndsWith(u"abc", u"bc"));
    EXPECT_FALSE(StrLib::StrBeginsWith(u"abc", u"B"));
}

TEST(ZodStringFunctions, Conversions) {
    // Must outlive the rows below: 2.50 and the other fractions are expected with a point whatever
    // the settings of the machine.
    TPinnedFormatSettings pinned;
    // Chr splits 0x1F600 by taking off 0x10000: the upper ten bits of 0xF600 are 0x3D, giving
    // D83D, and the lower ten are 0x200, giving DE00. A negative precision rounds to a power of
    // ten: 1234.5 at -2 becomes 1200, and 25 at -1 lies halfway and goes to the even 20. At -400
    // the power exceeds the range of a double; finite values become 0 and infinity stays. IntToBin
    // shows -1 as 64 ones.
    const TStrCase cases[] = {
        {"Chr BMP", StrLib::Chr(65), U(u"A")},
        {"Chr surrogate pair", StrLib::Chr(0x1F600), U(u"\xD83D\xDE00")},
        {"Chr last code point", StrLib::Chr(0x10FFFF), U(u"\xDBFF\xDFFF")},
        {"IntToBin", StrLib::IntToBin(5, 8), U(u"00000101")},
        {"IntToBin zero", StrLib::IntToBin(0, 0), U(u"")},
        {"IntToBin no padding", StrLib::IntToBin(6, 1), U(u"110")},
        {"IntToBin negative", StrLib::IntToBin(-1, 0), UnicodeString(std::u16string(64, u'1'))},
        {"FloatToStr p -2", StrLib::FloatToStrPrec(1234.5, -2), U(u"1200")},
        {"FloatToStr p -1 halves to even", StrLib::FloatToStrPrec(25, -1), U(u"20")},
        {"FloatToStr p 2", StrLib::FloatToStrPrec(2.5, 2), U(u"2.50")},
        {"FloatToStr p 99", StrLib::FloatToStrPrec(1.0 / 3, 99), U(u"0.333333333333333")},
        {"FloatToStr p -400", StrLib::FloatToStrPrec(1e300, -400), U(u"0")},
        {"FloatToStr p -400 infinite", StrLib::FloatToStrPrec(-std::numeric_limits<double>::infinity(), -400),
         U(u"-INF")},
        {"StrToHtml", StrLib::StrToHtml(u"a<b & \"c\" 'd'>"), U(u"a&lt;b &amp; &quot;c&quot; &#39;d&#39;&gt;")},
        {"StrToHtml stops at character 0", StrLib::StrToHtml(UnicodeString(u"a&\0b", 4)), U(u"a&amp;")},
        {"StrToHtml empty", StrLib::StrToHtml(u""), U(u"")},
    };
    for (const TStrCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.call;

    TFormatSettings comma = TFormatSettings::Invariant();
    comma.DecimalSeparator = u',';
    {
        // A second pin takes over from the outer one. Its own block ends it right after the check,
        // so the comma stays out of the rest of the test.
        TPinnedFormatSettings pinnedComma(comma);
        EXPECT_EQ(StrLib::FloatToStrPrec(2.5, 2), U(u"2,50"));
    }

    // Unrecognised text, 'on' and the empty string among it, is False and not an error.
    EXPECT_TRUE(StrLib::StrToBool(u"yes"));
    EXPECT_TRUE(StrLib::StrToBool(u"t"));
    EXPECT_TRUE(StrLib::StrToBool(u"1"));
    EXPECT_FALSE(StrLib::StrToBool(u"on"));
    EXPECT_FALSE(StrLib::StrToBool(u""));
    EXPECT_EQ(StrLib::HexToInt(u"fF"), 255);
    // Sixteen digits fill all 64 bits, and the pattern is read as a signed number, hence -1.
    EXPECT_EQ(StrLib::HexToInt(u"FFFFFFFFFFFFFFFF"), -1);

    try {
        // One above the last valid code point, 0x10FFFF. The message shows it in decimal, as
        // 1114112.
        StrLib::Chr(0x110000);
        // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
        FAIL() << "no error";
    } catch (const EChrConvertError& e) {
        EXPECT_EQ(e.Message(), U(u"Invalid codepoint: 1114112"));
    }
    EXPECT_THROW(StrLib::Chr(-1), EChrConvertError);
    try {
        StrLib::HexToInt(u"12G");
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        // The doubled apostrophes are part of the message text itself, not an escape in this
        // literal.
        EXPECT_EQ(e.Message(), U(u"''12G'' is not a valid hexadecimal value"));
    }
    // An empty string is an error here and does not count as zero.
    EXPECT_THROW(StrLib::HexToInt(u""), EConvertError);
}

TEST(ZodStringFunctions, HugeCountsRaiseInsteadOfAllocating) {
    UnicodeString s = u"ab";
    EXPECT_THROW(StrLib::StringOfChar(u"x", INT64_MAX), EStringLengthError);
    // INT64_MAX / 2 + 1 is 2 to the power 62. Two characters each make 2 to the power 63, which no
    // longer fits a signed 64-bit integer, so the length must be checked without relying on the
    // plain product.
    EXPECT_THROW(StrLib::StringOfString(u"ab", INT64_MAX / 2 + 1), EStringLengthError);
    // Here the product, 3 times 2 to the power 40, fits the integer but is far above the length
    // limit. This covers the limit itself, apart from overflow.
    EXPECT_THROW(StrLib::StringOfString(u"abc", int64_t(1) << 40), EStringLengthError);
    EXPECT_THROW(StrLib::SetLength(s, INT64_MAX), EStringLengthError);
    // The failed SetLength must leave the text as it was.
    EXPECT_EQ(s, U(u"ab"));
    EXPECT_THROW(StrLib::IntToBin(1, int64_t(1) << 40), EStringLengthError);
    // A negative digit count asks for no padding and is not an error.
    EXPECT_NO_THROW(StrLib::IntToBin(1, -5));
}

TEST(ZodStringFunctions, SplitAndJoin) {
    auto split = [](const char16_t* s, const char16_t* d) { return StrLib::StrSplit(s, d); };
    // Neighbouring delimiters keep the empty part between them, so 'a,,b' has three parts.
    std::vector<UnicodeString> r = split(u"a,,b", u",");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1], U(u""));
    // With a real delimiter, empty text still gives one empty part. With an empty delimiter the
    // text is split into single characters, so empty text gives no parts at all.
    r = split(u"", u",");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], U(u""));
    EXPECT_EQ(split(u"ab", u"").size(), 2u);
    EXPECT_EQ(split(u"", u"").size(), 0u);
    r = split(u",a,", u",");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], U(u""));
    EXPECT_EQ(r[2], U(u""));
    // The scan goes from left to right without overlap. In ':::' the first two colons are the
    // delimiter and the third starts the last part, ':c'.
    r = split(u"a::b:::c", u"::");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1], U(u"b"));
    EXPECT_EQ(r[2], U(u":c"));

    // Elements may be of mixed types; the integer 1 is turned into text as it is joined.
    std::vector<Variant> few = {Variant(u"a"), Variant(int64_t(1)), Variant(u"c")};
    EXPECT_EQ(StrLib::StrJoin(few, u", "), U(u"a, 1, c"));
    std::vector<Variant> many;
    // Eight elements check a longer list: the separator appears seven times, never before the
    // first element or after the last.
    for (int i = 0; i < 8; ++i) many.push_back(Variant(int64_t(i)));
    EXPECT_EQ(StrLib::StrJoin(many, u"-"), U(u"0-1-2-3-4-5-6-7"));
    EXPECT_EQ(StrLib::StrJoin({}, u"-"), U(u""));
}

TEST(ZodStringFunctions, ScriptsCallTheLibrary) {
    TPinnedFormatSettings pinned;
    // The procedures work on one variable in turn: 'hello' loses three characters from position 2
    // and becomes 'ho', the insertion makes 'hXYo', and the new length of 6 adds two blanks.
    // FloatToStr and Trim are each called with and without their extra arguments, so both forms
    // must resolve. FindDelimiter leaves out its start index and relies on the default.
    // RunScript's lines end without CRs.
    EXPECT_EQ(RunScript("PrintLn(IntToStr(42));\n"
                        "PrintLn(SubString('abcdef', 2, 4));\n"
                        "var s := 'hello';\n"
                        "Delete(s, 2, 3);\n"
                        "PrintLn(s);\n"
                        "Insert('XY', s, 2);\n"
                        "PrintLn(s);\n"
                        "SetLength(s, 6);\n"
                        "PrintLn('[' + s + ']');\n"
                        "PrintLn(FloatToStr(1234.5, -2) + ' ' + FloatToStr(0.5));\n"
                        "PrintLn(Trim('  x  ') + Trim('abcdef', 1, 2));\n"
                        "PrintLn(FindDelimiter(',', 'a,b'));\n"
                        "PrintLn(QuotedStr('a\"b', '\"'));\n"
                        "PrintLn(StrToBool('Yes'));\n"
                        "PrintLn(ReverseString('abc'));\n"),
              "42\nbc\nho\nhXYo\n[hXYo  ]\n1200 0.5\nxbcd\n2\n\"a\"\"b\"\nTrue\ncba\n");
}

TEST(ZodStringFunctions, ScriptFailuresAreRuntimeErrors) {
    EXPECT_EQ(RunScript("var i := $110000;\nPrintLn(Chr(i));"),
              "Runtime Error: Invalid codepoint: 1114112 [line: 2, column: 9]\n");
    // 1 shl 40 is 1099511627776, above the limit of 268435456 characters that the message names.
    EXPECT_EQ(RunScript("var n := 1 shl 40;\nPrintLn(StringOfChar('x', n));"),
              "Runtime Error: String length 1099511627776 exceeds the limit of 268435456 [line: 2, column: 9]\n");
}

namespace {
// The alias method of the internal unit's helper of typ, nil when none.
TSymbol* HelperMember(TSymbolTable* table, TTypeSymbol* typ, const char16_t* name) {
    // A type may have several helpers, so a helper without the member does not end the search.
    // Only helpers for exactly this type are looked at.
    for (int32_t i = 0; i < table->Count(); ++i)
        if (auto* h = As<THelperSymbol>(table->GetSymbol(i)); h && h->HelpedType == typ)
            if (TSymbol* m = h->Members->FindLocal(UnicodeString(name))) return m;
    return nullptr;
}
} // namespace

TEST(ZodStringFunctions, RegisteredWithOverloadsHelpersAndFlags) {
    TDadadaVizAvador host;
    host.Compile(u"");
    TSystemSymbolTable* sys = host.Config().GetSystemTable();
    TUnitMainSymbols mains;
    RefPtr<TSymbolTable> table = GetInternalUnit()->GetUnitTable(sys, &mains, nullptr);
    TStaticSymbolTable* shared = GetInternalUnit()->SharedTable();
    // An assertion that stops the test, since HelperMember and the loop below go through this
    // pointer.
    ASSERT_NE(shared, nullptr);

    EXPECT_NE(HelperMember(shared, sys->TypInteger, u"ToString"), nullptr);
    EXPECT_NE(HelperMember(shared, sys->TypFloat, u"ToString"), nullptr);
    EXPECT_NE(HelperMember(shared, sys->TypBoolean, u"ToString"), nullptr);
    EXPECT_NE(HelperMember(shared, sys->TypString, u"Reverse"), nullptr);
    EXPECT_NE(HelperMember(shared, sys->TypString, u"Dupe"), nullptr);
    // Not every function is offered as a helper method; this name must stay absent from the string
    // helper.
    EXPECT_EQ(HelperMember(shared, sys->TypString, u"MidStr"), nullptr);

    // Counts over the whole table, because a lookup by name hands back a single symbol and would
    // hide a missing overload. Both entries have to carry the overload mark.
    int floatToStr = 0;
    for (int32_t i = 0; i < shared->Count(); ++i) {
        TSymbol* sym = shared->GetSymbol(i);
        if (!FastSameText(sym->Name, UnicodeString(u"FloatToStr"))) continue;
        ++floatToStr;
        EXPECT_TRUE(sym->AsFuncSymbol()->IsOverloaded());
    }
    EXPECT_EQ(floatToStr, 2);
    TFuncSymbol* charAt = table->FindSymbol(u"CharAt", cvMagic)->AsFuncSymbol();
    EXPECT_FALSE(charAt->DeprecatedMessage.empty());
    EXPECT_TRUE(charAt->IsStateless());
    // StringOfChar is registered without the stateless flag, in contrast to CharAt just above.
    EXPECT_FALSE(table->FindSymbol(u"StringOfChar", cvMagic)->AsFuncSymbol()->IsStateless());
    // The description spells out the default of startIndex, which is what lets a script call
    // FindDelimiter with two arguments.
    EXPECT_EQ(table->FindSymbol(u"FindDelimiter", cvMagic)->AsFuncSymbol()->GetDescription(),
              UnicodeString(u"function FindDelimiter(delims: String; str: String; startIndex: Integer = 1): Integer"));
    // The var parameter shows that Delete writes back to the caller's variable.
    EXPECT_EQ(table->FindSymbol(u"Delete", cvMagic)->AsFuncSymbol()->GetDescription(),
              UnicodeString(u"procedure Delete(var S: String; index: Integer; Len: Integer)"));
}

namespace {
// Builds the call node by hand, without parsing a script, so a test can pass an argument of any
// expression kind as the array.
struct ZodStringFunctionsFormat : zodtest::ProgramFixture {
    // Format(fmt, args) as the compiler builds the call.
    RefPtr<TFuncExprBase> Call(const char16_t* fmt, RefPtr<TTypedExpr> args) {
        TFuncSymbol* format = P->Table()->FindSymbol(u"Format", cvMagic)->AsFuncSymbol();
        RefPtr<TFuncExprBase> call = CreateMagicFuncExpr(P, NullScriptPos, format);
        call->AddArg(TConstExpr::CreateStringValue(P, UnicodeString(fmt)));
        // Moved because the reference is not needed here again; the format string has to be added
        // first, since arguments are taken by position.
        call->AddArg(std::move(args));
        return call;
    }
};
} // namespace

TEST_F(ZodStringFunctionsFormat, TakesAConstantArrayOnly) {
    TPinnedFormatSettings pinned;
    auto literal = TArrayConstantExpr::Create(P, NullScriptPos);
    // The elements differ in type on purpose of the format: integer, string and float for %d, %s
    // and %.2f. TypeCheckElements comes after the last one is added so that it covers all three.
    literal->AddElementExpr(P, TConstExpr::CreateIntegerValue(P, 3));
    literal->AddElementExpr(P, zodtest::Value(S(), Variant(u"x")));
    literal->AddElementExpr(P, zodtest::Value(F(), Variant(2.5)));
    literal->TypeCheckElements(P);
    EXPECT_EQ(Call(u"%d-%s-%.2f", literal)->EvalAsStringValue(exec), U(u"3-x-2.50"));

    try {
        // A Variant holding 1 would suit %d, but it is a plain value and not an array, so the call
        // is refused with a script error.
        Call(u"%d", zodtest::Value(V(), Variant(int64_t(1))))->EvalAsStringValue(exec);
        FAIL() << "no error";
    } catch (const EScriptError& e) {
        EXPECT_EQ(e.Message(), U(u"Constant expression or open array expected"));
    }
}
