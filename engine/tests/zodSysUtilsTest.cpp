/*
 * Checks the conversions between values and text in both directions: floats, currency, integers,
 * Format, dates and times. Tests are largely tables of an input and its literal expected result,
 * walked by one loop that prints the failing input. Two float tests draw random bit patterns
 * instead, one judged by snprintf and one by reading the text back. The fixture installs the
 * invariant settings before a test and restores the earlier ones after it, so calls without a
 * settings argument depend on that default, while other locales are passed in explicitly or set
 * within a test.
 */
#include "zodSysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zodLibTestUtils.h"

using namespace zod;

namespace {

// NaN is unequal even to itself, so the tests judge it by the text "NAN" or by a refused call, not
// by comparing values.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Every test runs with the invariant settings as the process default.
class SysUtils : public ::testing::Test {
protected:
    // The member is a full object, so it holds its own copy of the earlier default and does not
    // depend on what happens to the published one.
    void SetUp() override {
        saved_ = DefaultFormatSettings();
        SetDefaultFormatSettings(TFormatSettings::Invariant());
    }
    // GoogleTest runs this even after a failed ASSERT has left the test body, so a test that sets
    // another default does not pass it on to the next one.
    void TearDown() override { SetDefaultFormatSettings(saved_); }

    // Swaps the roles of point and comma compared with the invariant settings. CurrencyFormat 3
    // puts the symbol after the amount with a space, "1.234,5 EUR", and NegCurrFormat 8 does the
    // same with a leading minus. The "/" in ShortDateFormat stands for DateSeparator, so dates
    // come out as 29.02.2024.
    static TFormatSettings German() {
        TFormatSettings s = TFormatSettings::Invariant();
        s.DecimalSeparator = u',';
        s.ThousandSeparator = u'.';
        s.CurrencyString = u"EUR";
        s.CurrencyFormat = 3;
        s.NegCurrFormat = 8;
        s.DateSeparator = u'.';
        s.ShortDateFormat = u"dd/mm/yyyy";
        return s;
    }

private:
    TFormatSettings saved_;
};

using libtest::ConvertErrorOf;

} // namespace

// ---------------------------------------------------------------------------
// Float to text.

TEST_F(SysUtils, FloatToStrGeneralShapes) {
    // The general form keeps 15 significant digits and drops trailing zeros, which is why 0.1 +
    // 0.2 reads "0.3" although the double lies slightly above it. Plain notation covers 0.0001 up
    // to just below 1E15; 1e-5 and 1e15 switch to an exponent with neither plus sign nor padding.
    // Negative zero loses its sign here.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1e15, "1E15"},
        {1e14, "100000000000000"},
        {1e-5, "1E-5"},
        {0.0001, "0.0001"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-0.0, "0"},
        {0.0, "0"},
        {-1.5, "-1.5"},
        {1.5e300, "1.5E300"},
        {-1.5e-300, "-1.5E-300"},
        {5e-324, "4.94065645841247E-324"},
        {999999999999999.9, "1E15"}, // rounding carries into a new power of ten
        {0.1 + 0.2, "0.3"},
        {100, "100"},
        {kNaN, "NAN"},
        {kInf, "INF"},
        {-kInf, "-INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.v), c.text) << c.text;
    EXPECT_EQ(FloatToStr(1.5, German()), "1,5");
}

TEST_F(SysUtils, FloatToStrFForms) {
    // The meaning of digits depends on the form: the least number of exponent digits for
    // ffExponent and ffGeneral, the number of decimals for the others. Precision limits the
    // significant digits first: 123.456789 with precision 4 becomes 123.5, and the four decimals
    // are then filled up to "123.5000". With ffExponent, -123.456 at precision 4 and 2 exponent
    // digits gives "-1.235E+02".
    struct Case {
        double v;
        TFloatFormat f;
        int precision, digits;
        const char* text;
    } cases[] = {
        {1.0, ffExponent, 15, 3, "1.00000000000000E+000"},
        {-123.456, ffExponent, 4, 2, "-1.235E+02"},
        {12345.0, ffExponent, 3, 0, "1.23E+4"},
        {1e-100, ffExponent, 2, 3, "1.0E-100"},
        {0.0, ffExponent, 3, 3, "0.00E+000"},
        {1e20, ffGeneral, 15, 3, "1E020"},
        {2.5, ffFixed, 15, 0, "3"},   // halves go away from zero
        {-2.5, ffFixed, 15, 0, "-3"},
        {1.5, ffFixed, 15, 0, "2"},
        {0.125, ffFixed, 15, 2, "0.13"}, // an exact tie in binary
        {0.15, ffFixed, 15, 1, "0.1"},   // 0.1499999... in binary
        {2.675, ffFixed, 15, 2, "2.67"},
        {123.456789, ffFixed, 4, 4, "123.5000"}, // rounded to the precision too
        {1e20, ffFixed, 15, 2, "1E20"},          // more integer digits than the precision
        {-0.001, ffFixed, 15, 2, "-0.00"},
        {0.0, ffFixed, 15, 2, "0.00"},
        {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
        {-999.995, ffNumber, 15, 2, "-1,000.00"},
        {123.0, ffNumber, 15, 0, "123"},
        {1234.5, ffCurrency, 15, 2, "$1,234.50"},
        {-1234.5, ffCurrency, 15, 2, "($1,234.50)"},
        {kNaN, ffFixed, 15, 2, "NAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStrF(c.v, c.f, c.precision, c.digits), c.text) << c.text;
    // The amounts have to use both swapped separators at once, and the negative one takes a minus
    // where the invariant settings use parentheses.
    EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, German()), "-1.234,50 EUR");
    EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 1, German()), "1.234,5 EUR");
}

// The exponent form must carry the correctly rounded digits of the double:
// compared with the C library's exact conversion, which differs only at exact
// ties (rounded to even there, away from zero here).
TEST_F(SysUtils, ExponentDigitsAreCorrectlyRounded) {
    // The fixed seed repeats the same sequence on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 rng(12345);
    std::uniform_int_distribution<uint64_t> bits;
    for (int n = 0; n < 20000; ++n) {
        double v;
        uint64_t b = bits(rng);
        // Copying random bits into the double spreads the samples over the whole exponent range;
        // drawing a real number from an interval would hardly ever reach tiny values.
        std::memcpy(&v, &b, sizeof v);
        if (!std::isfinite(v) || v == 0) continue;
        // Takes the precision from the same bits, giving 1 to 18: a remainder of 0 asks for 1
        // digit and a remainder of 17 for 18.
        int precision = 1 + static_cast<int>(b % 18);
        char ref[64];
        std::snprintf(ref, sizeof ref, "%.*E", precision - 1, std::fabs(v));
        char tie[800];
        // Writes 700 more digits than are compared, to see what follows the cut. The longest text
        // has 18 + 700 decimals, a leading digit, a point and a five-character exponent, 725
        // characters in all, so 800 bytes hold it with its terminator.
        std::snprintf(tie, sizeof tie, "%.*E", precision + 700, std::fabs(v));
        std::string exact(tie);
        size_t cut = exact.find('E');
        std::string tail = exact.substr(precision + (precision > 1 ? 1 : 0), cut - precision - (precision > 1 ? 1 : 0));
        // A 5 followed by zeros alone is an exact tie, where the two roundings may rightly differ.
        // At precision 2 the value 2.25 leaves the tail "5000...": the C library gives 2.2 and
        // this code 2.3, so the sample is skipped.
        if (!tail.empty() && tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string::npos) continue;
        std::string ours = FloatToStrF(std::fabs(v), ffExponent, precision, 0).toUtf8();
        std::string refText(ref);
        std::string refMantissa = refText.substr(0, refText.find('E'));
        // The exponents are compared as numbers because their texts differ: printf writes at least
        // two digits, "E+04", while digits = 0 asks for the shortest form, "E+4". The mantissas
        // have to match character for character.
        int refExp = std::stoi(refText.substr(refText.find('E') + 1));
        ASSERT_EQ(ours.substr(0, ours.find('E')), refMantissa) << v << " p" << precision;
        ASSERT_EQ(std::stoi(ours.substr(ours.find('E') + 1)), refExp) << v;
    }
}

TEST_F(SysUtils, FormatFloatPatterns) {
    // Semicolons separate the sections for positive, negative and zero values. The section is
    // chosen from the value before rounding, so -1e-10 uses "(0.00)" although its digits are all
    // zero. "0" forces a digit and "#" shows one only when needed, so zero under "#" is empty.
    // Literals may stand between digits: 1234 under "00-00" gives "12-34". The count of digits
    // before the point also sets the mantissa: 12345 under "00.0E+0" is "12.3E+3". 1.005 is
    // slightly less than that in binary, so "#.##" gives "1".
    struct Case {
        const char16_t* fmt;
        double v;
        const char* text;
    } cases[] = {
        {u"#,##0.00", 1234567.891, "1,234,567.89"},
        {u"#,##0.00;(#,##0.00);zero", -1234.5, "(1,234.50)"},
        {u"#,##0.00;(#,##0.00);zero", 0.0, "zero"},
        {u"0.00;(0.00);zero", -1e-10, "(0.00)"},
        {u"0.0;;z", -3.0, "-3.0"}, // an empty negative section uses the first with a sign
        {u"0.00E+00", 12345.0, "1.23E+04"},
        {u"00.0E+0", 12345.0, "12.3E+3"},
        {u"0.###E-0", 0.00012345, "1.234E-4"},
        {u"0.0e+00", 0.0, "0.0e+00"},
        {u"#", 0.0, ""},
        {u"#.##", 0.0, ""},
        {u"0", 0.0, "0"},
        {u"00-00", 1234.0, "12-34"},
        {u"\"$\"#,##0.00", 1234.5, "$1,234.50"},
        {u"#,##0.00 'EUR'", 5.0, "5.00 EUR"},
        {u"0.0", -0.01, "-0.0"},
        {u"", 1.5, "1.5"},
        {u"#.##", 1.005, "1"},
        {u"0.0#", 1.5, "1.5"},
        {u"0.0#", 1.25, "1.25"},
        {u"000", 5.0, "005"},
        {u"0", 2.5, "3"},
        {u"0", -2.5, "-3"},
        {u"#,##0", -1234567.0, "-1,234,567"},
        {u"#,##0.##", 1e20, "1E20"},
        {u"x0x", 5.0, "x5x"},
        {u".00", 12.5, "12.50"},
        {u"0.00", kInf, "INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.fmt, c.v), c.text) << UnicodeString(c.fmt);
    // A pattern is written with "," and "." whatever the locale; the settings decide which
    // characters appear in the result.
    EXPECT_EQ(FormatFloat(u"#,##0.00", 1234.5, German()), "1.234,50");
}

TEST_F(SysUtils, CurrencyText) {
    // The integer inside Currency counts ten-thousandths, so 15000 is 1.5 and -1 is the smallest
    // negative amount. Trailing zeros are dropped.
    EXPECT_EQ(CurrToStr(Currency{15000}), "1.5");
    EXPECT_EQ(CurrToStr(Currency{1000000}), "100");
    EXPECT_EQ(CurrToStr(Currency{-1}), "-0.0001");
    // The lowest value has no positive counterpart in 64 bits, and its 19 digits are more than a
    // double can hold, so neither negating it nor going through a double would give this text.
    EXPECT_EQ(CurrToStr(Currency{INT64_MIN}), "-922337203685477.5808");
    EXPECT_EQ(CurrToStr(Currency{0}), "0");
    EXPECT_EQ(CurrToStr(Currency{12345}, German()), "1,2345");
}

TEST_F(SysUtils, ShortestRoundTrip) {
    // The digits come back without sign or point, and the exponent belongs to the first digit:
    // -1234.5 is 1.2345E3, hence "12345" and 3. Zero is the fixed pair "0" and 0.
    std::string digits;
    int exponent;
    FloatToShortestDigits(0.1, digits, exponent);
    EXPECT_EQ(digits, "1");
    EXPECT_EQ(exponent, -1);
    FloatToShortestDigits(-1234.5, digits, exponent);
    EXPECT_EQ(digits, "12345");
    EXPECT_EQ(exponent, 3);
    FloatToShortestDigits(0.0, digits, exponent);
    EXPECT_EQ(digits, "0");
    EXPECT_EQ(exponent, 0);
    FloatToShortestDigits(1e300, digits, exponent);
    EXPECT_EQ(digits, "1");
    EXPECT_EQ(exponent, 300);

    EXPECT_EQ(FloatToStrShortest(0.1), "0.1");
    // One third needs 16 digits to be told from its neighbouring doubles, one more than FloatToStr
    // writes. The switch to an exponent at 1E15 is the same in both functions.
    EXPECT_EQ(FloatToStrShortest(1.0 / 3), "0.3333333333333333");
    EXPECT_EQ(FloatToStrShortest(1e15), "1E15");
    EXPECT_EQ(FloatToStrShortest(123456789012345678.0), "1.2345678901234568E17");
    EXPECT_EQ(FloatToStrShortest(-0.0), "0");
    EXPECT_EQ(FloatToStrShortest(kNaN), "NAN");

    // Every text reads back to the same double.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<uint64_t> bits;
    for (int n = 0; n < 20000; ++n) {
        double v;
        uint64_t b = bits(rng);
        std::memcpy(&v, &b, sizeof v);
        // Infinity and NaN are left out because TryStrToFloat refuses their texts. Negative zero
        // may stay in: it is written as "0", and the zero read back compares equal to it.
        if (!std::isfinite(v)) continue;
        double back;
        ASSERT_TRUE(TryStrToFloat(FloatToStrShortest(v), back)) << v;
        // The comparison is exact, not within a tolerance; a text that led to a neighbouring
        // double would fail.
        ASSERT_EQ(back, v);
    }
}

// ---------------------------------------------------------------------------
// Format.

TEST_F(SysUtils, FormatReferenceSet) {
    // An index such as "%1:s" picks an argument, and later plain specifiers go on from there:
    // "%1:s %0:s %s" takes arguments 1, 0 and 1 again. Each "*" uses up an argument before the
    // value, so "%*.*f" with 8, 2, 2.5 prints 2.50 in eight places, and a negative width aligns to
    // the left. The precision sets the least number of digits for %d, without the sign (-12 gives
    // "-00012"), but the greatest length for %s.
    struct Case {
        const char16_t* fmt;
        std::vector<Variant> args;
        const char* text;
    } cases[] = {
        {u"%d:%s:%5.2f", {42, u"abc", 3.14159}, "42:abc: 3.14"},
        {u"%x %.4x %x %X", {255, 255, -1, 171}, "FF 00FF FFFFFFFFFFFFFFFF AB"},
        {u"[%*d] [%-*d] [%*d]", {5, 42, 5, 42, -4, 7}, "[   42] [42   ] [7   ]"},
        {u"[%-8s] [%8s] [%.2s]", {u"ab", u"ab", u"abcdef"}, "[ab      ] [      ab] [ab]"},
        {u"%g %g %g %g %g %.3g", {1.5, 1e15, 1e14, 0.1, 1e-5, 1234.5}, "1.5 1E15 100000000000000 0.1 1E-5 1.23E3"},
        {u"%e|%.3e|%e", {1.0, 123.456, -1e-100}, "1.00000000000000E+000|1.23E+002|-1.00000000000000E-100"},
        {u"%n|%n|%.0n", {1234567.891, -1234.5, 1234567.5}, "1,234,567.89|-1,234.50|1,234,568"},
        {u"%m|%m|%.0m", {1234.5, -1234.5, 3.5}, "$1,234.50|($1,234.50)|$4"},
        {u"%1:s %0:s %s", {u"a", u"b", u"c"}, "b a b"},
        {u"%3:s %s", {u"a", u"b", u"c", u"d", u"e"}, "d e"},
        {u"%.5d %.5d %5d|%-5d|", {-12, 12, -12, -12}, "-00012 00012   -12|-12  |"},
        {u"%u %d", {-1, INT64_MIN}, "18446744073709551615 -9223372036854775808"},
        {u"%p %p", {255, Variant()}, "000000FF 00000000"},
        {u"%f %.0f %.1f %.3f %.3f", {2.5, 2.5, 0.05, -1.0005, 1.0625}, "2.50 3 0.1 -1.000 1.063"},
        {u"%.*f|%*.*f", {3, 3.14159, 8, 2, 2.5}, "3.142|    2.50"},
        {u"100%% %s", {u"done"}, "100% done"},
        {u"%f %e", {kNaN, -kInf}, "NAN -INF"},
        {u"%D %S", {7, u"x"}, "7 x"},
        {u"no args", {}, "no args"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.fmt, c.args), c.text) << UnicodeString(c.fmt);
}

TEST_F(SysUtils, FormatArgumentKinds) {
    // Currency keeps its exact digits; Date and Single are float kinds.
    EXPECT_EQ(Format(u"%m", {Variant::FromCurrency(Currency{-12345678})}), "($1,234.57)");
    // All 19 digits have to survive, so a Currency argument cannot be turned into a double on the
    // way.
    EXPECT_EQ(Format(u"%.4f", {Variant::FromCurrency(Currency{INT64_MAX})}), "922337203685477.5807");
    // 1.25 is an exact tie in binary, so one decimal rounds it away from zero to 1.3.
    EXPECT_EQ(Format(u"%.1f", {Variant::FromDate(1.25)}), "1.3");
    EXPECT_EQ(Format(u"%g", {Variant::FromSingle(0.5f)}), "0.5");
    // Integer arguments of different kinds are accepted. The largest unsigned value does not fit a
    // signed 64-bit integer, yet its bits have to print unchanged as sixteen F digits.
    EXPECT_EQ(Format(u"%d %x", {Variant::OfInteger(varByte, 200), Variant::FromUInt64(UINT64_MAX)}),
              "200 FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Format(u"%n", {1234.5}, German()), "1.234,50");
    EXPECT_EQ(Format(u"%m", {-1234.5}, German()), "-1.234,50 EUR");
}

TEST_F(SysUtils, FormatErrors) {
    // Arguments are not converted to suit a specifier: an integer for %f, a number for %s and a
    // Boolean for %d are all refused, and a width given by "*" has to be an integer. A type letter
    // that is unknown or absent gives the same error, and so does an oversized width. Running out
    // of arguments has a message of its own. Both messages quote the whole format text, not just
    // the part that failed.
    struct Case {
        const char16_t* fmt;
        std::vector<Variant> args;
        const char* error;
    } cases[] = {
        {u"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
        {u"%d", {true}, "Format '%d' invalid or incompatible with argument"},
        {u"%s", {true}, "Format '%s' invalid or incompatible with argument"},
        {u"%f", {1}, "Format '%f' invalid or incompatible with argument"},
        {u"%s", {1}, "Format '%s' invalid or incompatible with argument"},
        {u"%x", {u"1"}, "Format '%x' invalid or incompatible with argument"},
        {u"%*d", {1.0, 2}, "Format '%*d' invalid or incompatible with argument"},
        {u"%y", {1}, "Format '%y' invalid or incompatible with argument"},
        {u"abc %", {1}, "Format 'abc %' invalid or incompatible with argument"},
        {u"%5", {1}, "Format '%5' invalid or incompatible with argument"},
        {u"%999999999d", {1}, "Format '%999999999d' invalid or incompatible with argument"},
        {u"%d %d", {1}, "No argument for format '%d %d'"},
        {u"%2:d", {1}, "No argument for format '%2:d'"},
        {u"%*d", {}, "No argument for format '%*d'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertErrorOf([&] { Format(c.fmt, c.args); }), c.error) << UnicodeString(c.fmt);
}

// ---------------------------------------------------------------------------
// Integer and float text.

TEST_F(SysUtils, IntegerText) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    // The second argument is a least number of digits, never a limit: 255 is padded to "00FF", but
    // -1 shows all 16 digits of its 64-bit pattern. Padding can also go beyond 16.
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(-1, 4), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(0, 0), "0");
    EXPECT_EQ(IntToHex(1, 20), "00000000000000000001");

    // Blanks may lead but not follow. Hexadecimal text starts with "$", "0x" or "x", after the
    // sign if there is one. It may fill all 64 bits, so sixteen F digits read as -1, while a
    // seventeenth digit is refused. Decimal text has to lie within the signed range, so
    // 9223372036854775808 fails by one.
    struct Case {
        const char16_t* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {u"12", true, 12},
        {u" 12", true, 12},
        {u"+5", true, 5},
        {u"-9223372036854775808", true, INT64_MIN},
        {u"9223372036854775807", true, INT64_MAX},
        {u"$FF", true, 255},
        {u"0xff", true, 255},
        {u"x1F", true, 31},
        {u"-$FF", true, -255},
        {u"$FFFFFFFFFFFFFFFF", true, -1},
        {u"12 ", false, 0},
        {u"9223372036854775808", false, 0},
        {u"-9223372036854775809", false, 0},
        {u"$10000000000000000", false, 0},
        {u"", false, 0},
        {u"-", false, 0},
        {u"$", false, 0},
        {u"1_0", false, 0},
        {u"1.5", false, 0},
    };
    for (const Case& c : cases) {
        // None of the rows expects -777, so a call that reported success without storing a value
        // would be caught.
        int64_t v = -777;
        EXPECT_EQ(TryStrToInt64(c.text, v), c.ok) << UnicodeString(c.text);
        // After a refusal only the returned false is checked; these tests do not settle what the
        // output variable then holds.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << UnicodeString(c.text);
        }
    }
    EXPECT_EQ(StrToInt64(u"42"), 42);
    EXPECT_EQ(ConvertErrorOf([] { StrToInt64(u"4x2"); }), "'4x2' is not a valid integer value");
}

TEST_F(SysUtils, FloatText) {
    // Unlike integers, floats may have blanks at both ends. One digit on either side of the point
    // is enough, but a lone point or an "e" without digits is not. A value too small for a double
    // becomes 0 and is accepted, while one too large is refused. "INF" and "NAN" are refused
    // although FloatToStr writes them.
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
    } cases[] = {
        {u" 1.5 ", true, 1.5},
        {u"1.", true, 1.0},
        {u".5", true, 0.5},
        {u"-1.5e-3", true, -0.0015},
        {u"1E+5", true, 1e5},
        {u"+.5e1", true, 5.0},
        {u"1e-400", true, 0.0},
        {u"0.1", true, 0.1},
        {u"1e400", false, 0},
        {u"INF", false, 0},
        {u"NAN", false, 0},
        {u"e5", false, 0},
        {u"1e", false, 0},
        {u".", false, 0},
        {u"$10", false, 0},
        {u"1,5", false, 0},
        {u"", false, 0},
    };
    for (const Case& c : cases) {
        double v = -777;
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << UnicodeString(c.text);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << UnicodeString(c.text);
        }
    }
    double v;
    EXPECT_TRUE(TryStrToFloat(u"1,5", v, German()));
    EXPECT_EQ(v, 1.5);
    // The point is the thousand separator in these settings, and it is refused rather than
    // skipped, so "1.5" does not quietly become 15.
    EXPECT_FALSE(TryStrToFloat(u"1.5", v, German()));
    EXPECT_EQ(ConvertErrorOf([] { StrToFloat(u"abc"); }), "'abc' is not a valid floating point value");
}

TEST_F(SysUtils, DefaultSettingsArePublishedNotChanged) {
    // This has to be a reference: with a copy, the check on the old settings would pass even if
    // the setter overwrote them in place.
    const TFormatSettings& before = DefaultFormatSettings();
    SetDefaultFormatSettings(German());
    EXPECT_EQ(FloatToStr(2.5), "2,5");
    EXPECT_EQ(before.DecimalSeparator, u'.'); // a reference already taken keeps its settings
    EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, u',');
}

// ---------------------------------------------------------------------------
// Dates and times.

TEST_F(SysUtils, DateEncodingRoundTripsEveryDay) {
    // Dates are day numbers with day 0 on 1899-12-30. The constants for the first day, the last
    // day and the Unix epoch have to agree with the encoder.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1, 1, 1), MinDateTimeDays);
    EXPECT_EQ(EncodeDate(9999, 12, 31), MaxDateTimeDays);
    EXPECT_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
    // Grows by one for every valid date, so a gap or a repeated number at the end of a month or
    // year shows up at once.
    int expected = MinDateTimeDays;
    // DayOfWeek counts from 1 for Sunday to 7 for Saturday, so a Monday is 2.
    int prevDow = DayOfWeek(MinDateTimeDays);
    EXPECT_EQ(prevDow, 2); // 0001-01-01 was a Monday
    for (int y = 1; y <= 9999; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= DaysInMonth(y, m); ++d) {
                TDateTime dt;
                ASSERT_TRUE(TryEncodeDate(y, m, d, dt));
                ASSERT_EQ(dt, expected);
                int yy, mm, dd;
                // The added time must not move the date, on either side of day 0: day -1 with 0.75
                // is -1.75, and still has to decode to 1899-12-29.
                DecodeDate(ComposeDateTime(dt, 0.75), yy, mm, dd);
                ASSERT_TRUE(yy == y && mm == m && dd == d) << y << "-" << m << "-" << d;
                ++expected;
            }
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1); // Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 9)), 7);
}

TEST_F(SysUtils, DateRulesAndErrors) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
    // A month outside 1 to 12 gives 0 days instead of an error.
    EXPECT_EQ(DaysInMonth(2023, 13), 0);

    // Each row has one part just outside its range, among them the years 0 and 10000 and 29
    // February in a common year. Such dates raise an error and do not roll over into the next
    // month.
    struct Bad {
        int y, m, d;
    } badDates[] = {{0, 1, 1}, {10000, 1, 1}, {2023, 2, 29}, {2024, 0, 1}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}};
    for (const Bad& b : badDates)
        EXPECT_EQ(ConvertErrorOf([&] { EncodeDate(b.y, b.m, b.d); }), "Invalid argument to date encode");
    // 24:00 is not accepted as the end of a day, nor is second 60 or millisecond 1000.
    struct BadTime {
        int h, m, s, ms;
    } badTimes[] = {{24, 0, 0, 0}, {-1, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
    for (const BadTime& b : badTimes)
        EXPECT_EQ(ConvertErrorOf([&] { EncodeTime(b.h, b.m, b.s, b.ms); }), "Invalid argument to time encode");
}

TEST_F(SysUtils, TimeDecoding) {
    int h, m, s, ms;
    DecodeTime(EncodeTime(13, 5, 9, 7), h, m, s, ms);
    EXPECT_TRUE(h == 13 && m == 5 && s == 9 && ms == 7);
    // Rounding to the millisecond carries into the day, never 1000 ms.
    TDateTime almost = 45000.999999999;
    DecodeTime(almost, h, m, s, ms);
    EXPECT_TRUE(h == 0 && m == 0 && s == 0 && ms == 0);
    int y, mo, d;
    DecodeDate(almost, y, mo, d);
    EXPECT_TRUE(y == 2023 && mo == 3 && d == 16);
    // The added fraction is about 0.009 ms, too little to reach the next millisecond.
    DecodeTime(EncodeTime(23, 59, 59, 999) + 0.0000000001, h, m, s, ms);
    EXPECT_EQ(ms, 999);
    // Negative values: the whole part is the day, the time counts forward.
    TDateTime before = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
    EXPECT_EQ(before, -1.25);
    DecodeDate(before, y, mo, d);
    DecodeTime(before, h, m, s, ms);
    EXPECT_TRUE(y == 1899 && mo == 12 && d == 29 && h == 6 && m == 0);
    // Values that no day decodes to give zeros.
    int dow;
    EXPECT_FALSE(DecodeDateFully(kNaN, y, mo, d, dow));
    EXPECT_TRUE(y == 0 && mo == 0 && d == 0 && dow == 0);
    EXPECT_FALSE(DecodeDateFully(-1e300, y, mo, d, dow));
    EXPECT_FALSE(DecodeDateFully(MinDateTimeDays - 1.0, y, mo, d, dow));
    // Decoding reaches far beyond the year 9999, where EncodeDate stops.
    EXPECT_TRUE(DecodeDateFully(2146790052.5, y, mo, d, dow));
}

TEST_F(SysUtils, FormatDateTimeTokens) {
    // Plain addition is right here because the day number is positive.
    TDateTime dt = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 7);
    // "m" is the month unless the token before it was an hour, so in "hh:nn ss mm" it is the month
    // again. An AM/PM marker anywhere in the format changes the hour to the 12-hour clock, even
    // when it comes after the hour. "am/pm" and "AM/PM" keep the case they are written in. "c" and
    // the empty format give the short date and the long time. Quoted text is copied, even when its
    // closing quote is absent, and so are letters that are not tokens.
    struct Case {
        const char16_t* fmt;
        const char* text;
    } cases[] = {
        {u"c", "2024-02-29 13:05:09"},
        {u"", "2024-02-29 13:05:09"},
        {u"d dd ddd dddd", "29 29 Thu Thursday"},
        {u"ddddd|dddddd", "2024-02-29|Thursday, 29 February 2024"},
        {u"m mm mmm mmmm", "2 02 Feb February"},
        {u"y yy yyy yyyy", "24 24 2024 2024"},
        {u"h hh n nn s ss z zzz", "13 13 5 05 9 09 7 007"},
        {u"t|tt", "13:05|13:05:09"},
        {u"hh:mm", "13:05"},        // m after h is the minute
        {u"hh 'h' mm", "13 h 05"},  // also across literals
        {u"hh:nn ss mm", "13:05 09 02"},
        {u"mm/dd/yyyy", "02-29-2024"}, // "/" is the date separator
        {u"hh:mm am/pm", "01:05 pm"},
        {u"h:mm AM/PM", "1:05 PM"},
        {u"h:mm a/p", "1:05 p"},
        {u"h:mm ampm", "1:05 PM"},
        {u"\"yyyy\" 'mm' yyyy", "yyyy mm 2024"},
        {u"'unterminated", "unterminated"},
        {u"x-q", "x-q"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.fmt, dt), c.text) << UnicodeString(c.fmt);
    // The 12-hour clock has no hour 0: half past midnight is 12:30 am, and noon is 12:00 pm.
    EXPECT_EQ(FormatDateTime(u"h:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");
    EXPECT_EQ(FormatDateTime(u"h:nn am/pm", EncodeTime(12, 0, 0, 0)), "12:00 pm");
    EXPECT_EQ(FormatDateTime(u"ddddd", dt, German()), "29.02.2024");
    TFormatSettings selfReferring = TFormatSettings::Invariant();
    selfReferring.ShortDateFormat = u"ddddd!"; // nesting is bounded
    // The short date names itself. Two levels are expanded, each adding its "!", and the next
    // "ddddd" yields nothing, so the result is "!!" and not an endless recursion.
    EXPECT_EQ(FormatDateTime(u"ddddd", dt, selfReferring), "!!");
}

TEST_F(SysUtils, DateTimeTextAndErrors) {
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 1)), "2024-01-01"); // midnight: no time
    // A bare time belongs to day 0, and that date is written too; only a time of midnight is left
    // out.
    EXPECT_EQ(DateTimeToStr(EncodeTime(12, 0, 0, 0)), "1899-12-30 12:00:00");
    EXPECT_EQ(DateToStr(EncodeDate(2024, 1, 1) + 0.5), "2024-01-01");
    EXPECT_EQ(TimeToStr(EncodeDate(2024, 1, 1) + 0.5), "12:00:00");
    EXPECT_EQ(DateTimeToStr(-1.25), "1899-12-29 06:00:00");
    // The items must all be double for the braced list to have one type, hence the cast. The last
    // one is the day before 0001-01-01.
    for (double bad : {kNaN, kInf, 1e15, double(MinDateTimeDays) - 1})
        EXPECT_EQ(ConvertErrorOf([&] { DateTimeToStr(bad); }), "Invalid date/time") << bad;
    EXPECT_EQ(ConvertErrorOf([] { DateTimeToUnix(kNaN); }), "Invalid date/time");
}

TEST_F(SysUtils, ReadingDatesAndTimes) {
    // Digits after the seconds are a fraction, so ".5" is 500 ms, not 5. 12:00 AM is midnight. A
    // lone hour needs its AM or PM: "7 PM" is read but "13" is refused, and so is "13 PM". Text
    // left over after a valid value makes the whole text invalid.
    struct Case {
        const char16_t* text;
        bool ok;
        const char* formatted; // yyyy-mm-dd hh:nn:ss.zzz
    } cases[] = {
        {u"2024-02-29 13:05", true, "2024-02-29 13:05:00.000"},
        {u"2024-2-9 1:05:09 pm", true, "2024-02-09 13:05:09.000"},
        {u"2024/02/09", true, "2024-02-09 00:00:00.000"},
        {u" 2024-02-09  12:00 AM ", true, "2024-02-09 00:00:00.000"},
        {u"13:05:09.123", true, "1899-12-30 13:05:09.123"},
        {u"13:05:09.5", true, "1899-12-30 13:05:09.500"},
        {u"7 PM", true, "1899-12-30 19:00:00.000"},
        {u"1899-12-29 06:00", true, "1899-12-29 06:00:00.000"},
        {u"2023-02-29", false, nullptr},
        {u"2024-02-29 25:00", false, nullptr},
        {u"13 PM", false, nullptr},
        {u"2024-02-29 13:05 x", false, nullptr},
        {u"13", false, nullptr},
        {u"abc", false, nullptr},
        {u"", false, nullptr},
    };
    for (const Case& c : cases) {
        TDateTime v = 0;
        ASSERT_EQ(TryStrToDateTime(c.text, v), c.ok) << UnicodeString(c.text);
        if (c.ok) {
            EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", v), c.formatted) << UnicodeString(c.text);
        }
    }
    // Two-digit years fall in the century window; two numbers are this year.
    int thisYear, m, d;
    DecodeDate(Now(), thisYear, m, d);
    int y;
    DecodeDate(StrToDate(u"24-2-9"), y, m, d);
    // The window is exactly 100 years wide, so only one year ending in 24 fits. In 2080 it would
    // run from 2031 to 2130 and give 2124.
    EXPECT_TRUE(y % 100 == 24 && y > thisYear - 50 && y <= thisYear + 50);
    DecodeDate(StrToDate(u"3-4"), y, m, d);
    EXPECT_TRUE(y == thisYear && m == 3 && d == 4);
    // The order follows ShortDateFormat; the short texts read back.
    EXPECT_EQ(StrToDate(u"29.02.2024", German()), EncodeDate(2024, 2, 29));
    // Month first with a 12-hour clock: reading back 18:30 works only if the PM marker is written
    // and understood.
    TFormatSettings us = TFormatSettings::Invariant();
    us.ShortDateFormat = u"m/d/yyyy";
    us.DateSeparator = u'/';
    us.LongTimeFormat = u"h:nn:ss ampm";
    // Day 9 would also pass as a month, so swapping day and month would give a wrong date here
    // rather than an error. The time has no milliseconds because the texts do not carry them.
    TDateTime sample = EncodeDate(2024, 2, 9) + EncodeTime(18, 30, 15, 0);
    for (const TFormatSettings& fs : {TFormatSettings::Invariant(), German(), us}) {
        UnicodeString text = DateTimeToStr(sample, fs);
        EXPECT_EQ(StrToDateTime(text, fs), sample) << text;
        EXPECT_EQ(StrToDate(DateToStr(sample, fs), fs), EncodeDate(2024, 2, 9)) << text;
    }
    EXPECT_EQ(DateTimeToStr(sample, us), "2/9/2024 6:30:15 PM");
    EXPECT_EQ(StrToTime(u"06:30"), EncodeTime(6, 30, 0, 0));
    TDateTime v;
    // The narrower readers do not ignore the other half: a date with a time is not a date, and a
    // date is not a time.
    EXPECT_FALSE(TryStrToDate(u"2024-02-29 13:05", v));
    EXPECT_FALSE(TryStrToTime(u"2024-02-29", v));
    EXPECT_EQ(ConvertErrorOf([] { StrToDateTime(u"x"); }), "'x' is not a valid date and time");
    EXPECT_EQ(ConvertErrorOf([] { StrToDate(u"x"); }), "'x' is not a valid date");
    EXPECT_EQ(ConvertErrorOf([] { StrToTime(u"x"); }), "'x' is not a valid time");
}

TEST_F(SysUtils, ClockAndUnixTime) {
    TDateTime now = Now();
    EXPECT_GT(now, EncodeDate(2020, 1, 1));
    // Today's date is a whole day number without a time part, and Time is the matching fraction,
    // from 0 up to but not including 1.
    EXPECT_EQ(Date(), std::trunc(Date()));
    EXPECT_GE(Time(), 0.0);
    EXPECT_LT(Time(), 1.0);

    EXPECT_EQ(UnixToDateTime(0), UnixDateDelta);
    EXPECT_EQ(UnixToDateTime(86400 + 43200), UnixDateDelta + 1.5);
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 2)), 86400);
    // Milliseconds are cut off, not rounded: 13:05:09.999 still counts as second 09.
    EXPECT_EQ(DateTimeToUnix(EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 999)), 1709211909);
    // The values include both ends of the calendar and the two seconds on either side of day 0,
    // where the fraction starts to run the other way. The round trip has to be exact to the
    // second.
    for (int64_t t : {int64_t(-1), int64_t(0), int64_t(1709211909), int64_t(-2209161600) /* 1899-12-30 */,
                      int64_t(-2209161601), int64_t(-62135596800) /* 0001-01-01 */, int64_t(253402300799)})
        EXPECT_EQ(DateTimeToUnix(UnixToDateTime(t)), t) << t;
    EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", UnixToDateTime(-2209161601)), "1899-12-29 23:59:59");
}
