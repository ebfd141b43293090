/*
 * Checks the MathLib functions in two ways: directly from C++, with calls set against exact
 * expected values, and from scripts whose whole printed text is compared. The direct tests cover
 * ties, signs, 64-bit limits, NaN and infinity. The script tests show that the same results reach
 * a script, and that a math error ends up as a run-time message with a position. One test pins the
 * process's format settings for its own duration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zodLibTestUtils.h"
#include "zodMathFunctions.h"

using namespace zod;
using namespace zod::libtest;

namespace {
constexpr double cNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double cInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(ZodMathFunctions, RoundingIsCheckedAnd64Bit) {
    // The calls run while the array is being filled, so an exception from one of them ends the
    // test before the rows are compared. Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4. 0.49999999999999994 is the double just below one half; adding 0.5 yields exactly 1.0, so
    // rounding by add-and-floor would give 1. 2^53 + 1 has no double, and its literal is already
    // 9007199254740992 before Round sees it.
    struct TCase {
        const char* call;
        int64_t actual, expected;
    } cases[] = {
        {"Round(2.5)", MathLib::Round(2.5), 2},
        {"Round(-2.5)", MathLib::Round(-2.5), -2},
        {"Round(3.5)", MathLib::Round(3.5), 4},
        {"Round(-3.5)", MathLib::Round(-3.5), -4},
        {"Round(0.49999999999999994)", MathLib::Round(0.49999999999999994), 0},
        {"Round(2.6)", MathLib::Round(2.6), 3},
        {"Trunc(-1.7)", MathLib::Trunc(-1.7), -1},
        {"Floor(-1.5)", MathLib::Floor(-1.5), -2},
        {"Ceil(1.2)", MathLib::Ceil(1.2), 2},
        {"Floor(3e9)", MathLib::Floor(3e9), 3000000000},
        {"Ceil(3e9 + 0.5)", MathLib::Ceil(3e9 + 0.5), 3000000001},
        {"Ceil(-3e9)", MathLib::Ceil(-3e9), -3000000000},
        {"Trunc(-2^63)", MathLib::Trunc(-9223372036854775808.0), INT64_MIN},
        {"Round(2^53 + 1)", MathLib::Round(9007199254740993.0), 9007199254740992},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.call;
    // The accepted range is lopsided: -2^63 is INT64_MIN and passes above, while 2^63 is one more
    // than INT64_MAX and has to raise.
    for (double bad : {cNaN, cInf, -cInf, 9223372036854775808.0, -1e19}) {
        EXPECT_THROW(MathLib::Round(bad), EMathError) << bad;
        EXPECT_THROW(MathLib::Trunc(bad), EMathError) << bad;
        EXPECT_THROW(MathLib::Floor(bad), EMathError) << bad;
        EXPECT_THROW(MathLib::Ceil(bad), EMathError) << bad;
    }
}

TEST(ZodMathFunctions, IntegerArithmeticWraps) {
    // The signs of Gcd match Euclid's steps with truncating remainders: (4, -6), (-6, 4), (4, -2),
    // (-2, 0) ends at -2, while (-4, 6) ends at 2. Lcm(MIN, -1) would be 2^63, which wraps to
    // INT64_MIN. LeastFactor returns its argument for a prime or 1, and 0 from zero down.
    struct TCase {
        const char* call;
        int64_t actual, expected;
    } cases[] = {
        {"Gcd(12,18)", MathLib::Gcd(12, 18), 6},
        {"Gcd(0,0)", MathLib::Gcd(0, 0), 0},
        {"Gcd(-4,6)", MathLib::Gcd(-4, 6), 2},
        {"Gcd(4,-6)", MathLib::Gcd(4, -6), -2},
        {"Gcd(MIN,-1)", MathLib::Gcd(INT64_MIN, -1), -1},
        {"Lcm(4,6)", MathLib::Lcm(4, 6), 12},
        {"Lcm(0,0)", MathLib::Lcm(0, 0), 0},
        {"Lcm(MIN,-1)", MathLib::Lcm(INT64_MIN, -1), INT64_MIN},
        {"LeastFactor(25)", MathLib::LeastFactor(25), 5},
        {"LeastFactor(49)", MathLib::LeastFactor(49), 7},
        {"LeastFactor(97)", MathLib::LeastFactor(97), 97},
        {"LeastFactor(1)", MathLib::LeastFactor(1), 1},
        {"LeastFactor(0)", MathLib::LeastFactor(0), 0},
        {"LeastFactor(-7)", MathLib::LeastFactor(-7), 0},
        {"LeastFactor(91)", MathLib::LeastFactor(91), 7},
        {"Unsigned32(-1)", MathLib::Unsigned32(-1), 4294967295},
        {"Unsigned32(2^32+5)", MathLib::Unsigned32((int64_t(1) << 32) + 5), 5},
        {"ClampInt high", MathLib::ClampInt(int64_t(1) << 40, 0, int64_t(1) << 35), int64_t(1) << 35},
        {"Sign(-0.0)", MathLib::Sign(-0.0), 0},
        {"Sign(NaN)", MathLib::Sign(cNaN), 0},
        {"Sign(int)", MathLib::Sign(INT64_MIN), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.call;

    EXPECT_FALSE(MathLib::IsPrime(1));
    EXPECT_TRUE(MathLib::IsPrime(2));
    EXPECT_TRUE(MathLib::IsPrime(3));
    // The only factor of 9 between 1 and 9 is its root, so a search that stopped short of the root
    // would call it prime.
    EXPECT_FALSE(MathLib::IsPrime(9));
    EXPECT_TRUE(MathLib::IsPrime(2147483647));
    EXPECT_FALSE(MathLib::IsPrime(-5));

    int64_t q = 0, r = 0;
    // Division truncates towards zero and the remainder takes the dividend's sign: -3 * 2 + -1 =
    // -7.
    MathLib::DivMod(-7, 2, q, r);
    EXPECT_EQ(q, -3);
    EXPECT_EQ(r, -1);
    // The true quotient, 2^63, does not fit; a plain C++ division would be undefined here, so the
    // wrapped result is pinned.
    MathLib::DivMod(INT64_MIN, -1, q, r);
    EXPECT_EQ(q, INT64_MIN);
    EXPECT_EQ(r, 0);
    EXPECT_THROW(MathLib::DivMod(1, 0, q, r), EDivByZero);
}

TEST(ZodMathFunctions, FloatsAndSpecialValues) {
    EXPECT_EQ(MathLib::Factorial(0), 1);
    EXPECT_EQ(MathLib::Factorial(1), 1);
    EXPECT_EQ(MathLib::Factorial(-3), 1);
    EXPECT_EQ(MathLib::Factorial(12), 479001600);
    EXPECT_EQ(MathLib::Factorial(13), 6227020800.0);
    EXPECT_EQ(MathLib::Factorial(20), 2432902008176640000.0);
    EXPECT_TRUE(std::isinf(MathLib::Factorial(INT64_MAX))); // stops once infinite

    // NaN compares false with both bounds, so this result depends on how the comparisons are
    // arranged; the lower bound is the agreed answer.
    EXPECT_EQ(MathLib::Clamp(cNaN, 1, 5), 1);
    EXPECT_EQ(MathLib::Clamp(7, 1, 5), 5);
    EXPECT_EQ(MathLib::Clamp(-7, 1, 5), 1);
    EXPECT_EQ(MathLib::Clamp(3, 1, 5), 3);
    EXPECT_EQ(MathLib::Max(1, 2), 2);
    EXPECT_EQ(MathLib::Min(1, 2), 1);

    EXPECT_EQ(MathLib::IntPower(2, 10), 1024);
    EXPECT_EQ(MathLib::IntPower(2, -2), 0.25);
    // Multiplying once per unit of the exponent would not finish for these two, and INT64_MIN
    // cannot be negated in 64 bits.
    EXPECT_EQ(MathLib::IntPower(1, INT64_MAX), 1);
    EXPECT_EQ(MathLib::IntPower(1, INT64_MIN), 1);
    EXPECT_EQ(MathLib::IntPower(3, 0), 1);
}

TEST(ZodMathFunctions, ScriptsCallTheLibrary) {
    // Must outlive the RunScript call, because 11.25 is printed with the process's decimal
    // separator.
    TPinnedFormatSettings pinned;
    EXPECT_EQ(RunScript("var a := 5000000000; var b := 5000000001;\n"
                        "PrintLn(Max(a, b) - Min(a, b));\n"
                        "PrintLn(MaxInt());\n"
                        "PrintLn(Sqr(3) + Sqr(1.5));\n"
                        "var f := 3e9;\n"
                        "PrintLn(Floor(f));\n"
                        "PrintLn(Ceil(-f));\n"
                        "var q, r: Integer;\n"
                        "DivMod(17, 5, q, r);\n"
                        "PrintLn(IntToStr(q) + ' ' + IntToStr(r));\n"
                        "PrintLn(Clamp(NaN, 1, 2));\n"
                        "PrintLn(ClampInt(10, 1, 5));\n"
                        "PrintLn(Factorial(13));\n"
                        "PrintLn(Round(2.5) + Round(3.5));\n"
                        "PrintLn(Unsigned32(-1));\n"),
              "1\n2147483647\n11.25\n3000000000\n-3000000000\n3 2\n1\n5\n6227020800\n6\n4294967295\n");
}

TEST(ZodMathFunctions, RandomSequencesFollowTheSeed) {
    // Compile warnings come first in the text, ahead of what the script prints. After the second
    // SetRandSeed the draws must come in the same order, Random and then RandomInt, for both
    // comparisons to print True.
    EXPECT_EQ(RunScript("SetRandSeed(12345);\n"
                        "PrintLn(RandSeed);\n"
                        "var a := Random;\n"
                        "var b := RandomInt(1000);\n"
                        "SetRandSeed(12345);\n"
                        "PrintLn(a = Random);\n"
                        "PrintLn(b = RandomInt(1000));\n"
                        "PrintLn((a >= 0) and (a < 1));\n"
                        "Randomize;\n"
                        "var s1 := RandSeed;\n"
                        "Randomize;\n"
                        "PrintLn(s1 <> RandSeed);\n"
                        "var g := RandG(10, 0);\n"
                        "PrintLn(g);\n"),
              "Warning: \"RandSeed\" has been deprecated [line: 2, column: 9]\n"
              "Warning: \"RandSeed\" has been deprecated [line: 10, column: 11]\n"
              "Warning: \"RandSeed\" has been deprecated [line: 12, column: 15]\n"
              "12345\nTrue\nTrue\nTrue\nTrue\n10\n");
}

TEST(ZodMathFunctions, ScriptFailuresAreRuntimeErrors) {
    EXPECT_EQ(RunScript("var f := NaN;\nPrintLn(Round(f));"),
              "Runtime Error: Invalid floating point operation [line: 2, column: 9]\n");
    EXPECT_EQ(RunScript("var q, r: Integer;\nvar z := 0;\nDivMod(1, z, q, r);"),
              "Runtime Error: Division by zero [line: 3, column: 1]\n");
}
