/*
 * Exercises the zod string, number, variant and date helpers with GoogleTest, mostly through
 * tables of inputs and expected results walked by a loop. The case-insensitive comparison comes
 * first because the sorted list lookups tested after it rely on a consistent order. The interning
 * tests share one pool across tests and threads, and clear it with ResetStringUnifier where they
 * need a known start. Several conversions are checked by a second route, such as std::to_string or
 * a round trip back to the source value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zodSysUtils.h"
#include "zodUtils.h"

using namespace zod;

namespace {

// Collapses a comparison result to -1, 0 or 1, so the tests depend on its sign and not on its
// size.
int Sign(int v) { return (v > 0) - (v < 0); }

// Names mixing ASCII, Latin-1 and other scripts, case pairs, characters that
// fold into ASCII, surrogate pairs and lone surrogates.
std::vector<UnicodeString> MixedNames() {
    return {
        u"abc", u"ABD", u"ab", u"a_b", u"aZb", u"AZB", u"a", u"_", u"Z", u"z", u"zz", u"0", u"9a",
        u"\u00e9t\u00e9", u"\u00c9T\u00c9", u"\u00e9", u"e", u"f", u"\u00e8", u"\u00ff", u"\u0178",
        u"\u212a", u"k", u"K", u"ka", u"\u017f", u"s", u"S",                 // Kelvin sign, long s
        u"\u03a3\u03b1", u"\u03c3\u03b1", u"\u03c2\u03b1", u"\u0416", u"\u0436", // Greek sigma forms, Cyrillic
        u"\uff21", u"\uff41", u"\ue000", u"\ue000x",                          // fullwidth A, private use
        u"x\U00010400", u"x\U00010428", u"x\U00010400a", u"x\U0001F600", u"x\xd801", u"x\xd801z",
        u"x\xdc00", u"x\uffff", u"a\u00e9", u"a\u00c9b", u"a\u00e9c", u"\u00df", u"ss", u"SS"};
}

const char16_t* const kZeroBucketHashText = u"YP0Wd"; // hash 7: shard 7, bucket hash 0

} // namespace

// ---------------------------------------------------------------------------
// Comparison

TEST(FastCompareText, Cases) {
    // The sign is that of a compared with b. "_" (95) must come after "Z" (90) and also after "z"
    // (122), which holds only if letters are compared by their upper case codes. In the lone
    // surrogate row, U+10400 is stored as D801 DC00, so the first text is a prefix of the second
    // and sorts before it.
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } cases[] = {
        {u"abc", u"ABD", -1},
        {u"abc", u"ab", 1},
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"a", u"", 1},
        {u"\u00e9", u"\u00c9", 0},       // lower and upper case e acute
        {u"a_b", u"aZb", 1},             // "_" after the letters
        {u"a_b", u"azb", 1},
        {u"ABC", u"abc", 0},
        {u"\u212a", u"k", 0},            // Kelvin sign folds to k
        {u"\U00010400", u"\U00010428", 0}, // Deseret case pair (surrogates)
        {u"\u0416\u0416", u"\u0436\u0436", 0},
        {u"\u03a3", u"\u03c2", 0},       // capital sigma and final sigma
        {u"e", u"\u00e9", -1},
        {u"\u00e9", u"f", 1},            // by folded code, no collation
        {u"x\xd801", u"x\U00010400", -1},
        {u"a\u00e9", u"A\u00c9b", -1},
    };
    for (const Case& c : cases) {
        UnicodeString a(c.a), b(c.b);
        EXPECT_EQ(Sign(FastCompareText(a, b)), c.sign) << a << " / " << b;
        // Swapping the arguments must flip the sign, so each row also covers the opposite
        // direction.
        EXPECT_EQ(Sign(FastCompareText(b, a)), -c.sign) << b << " / " << a;
        EXPECT_EQ(FastSameText(a, b), c.sign == 0 && a.length() == b.length()) << a << " / " << b;
    }
}

TEST(FastCompareText, Len) {
    // A length of 0 compares nothing, so even unrelated texts count as equal.
    EXPECT_EQ(FastCompareTextLen(u"abc", u"xyz", 0), 0);
    EXPECT_EQ(FastCompareTextLen(u"abcX", u"ABCy", 3), 0);
    // The fourth character now takes part: "X" (88) is below "y", which folds to "Y" (89).
    EXPECT_LT(FastCompareTextLen(u"abcX", u"ABCy", 4), 0);
    EXPECT_EQ(FastCompareTextLen(u"\u00e9t\u00e9!", u"\u00c9T\u00c9?", 3), 0);
    // The text form never reads past either text.
    EXPECT_GT(FastCompareTextLen(UnicodeString(u"abc"), UnicodeString(u"ab"), 10), 0);
    EXPECT_EQ(FastCompareTextLen(UnicodeString(u"abc"), UnicodeString(u"ABC"), 10), 0);

    EXPECT_TRUE(StrIBeginsWith(u"HelloWorld", u"hello"));
    EXPECT_TRUE(StrIBeginsWith(u"\u00c9t\u00e9", u"\u00e9T"));
    // An empty prefix is reported as no match, unlike StrContains, which finds an empty text in
    // any text tested here.
    EXPECT_FALSE(StrIBeginsWith(u"Hello", u""));
    EXPECT_FALSE(StrIBeginsWith(u"He", u"Hello"));
    EXPECT_FALSE(StrIBeginsWith(u"Help", u"hello"));
}

// Sorting relies on the comparison being a strict weak order.
TEST(FastCompareText, TotalOrderOnMixedNames) {
    std::vector<UnicodeString> names = MixedNames();
    const std::size_t n = names.size();
    // Walks every ordered triple of names, 51 cubed or 132,651 in all. The case i == j is included
    // on purpose: a result that equals its own negation can only be 0, so each name must equal
    // itself.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            int ij = Sign(FastCompareText(names[i], names[j]));
            ASSERT_EQ(ij, -Sign(FastCompareText(names[j], names[i]))) << names[i] << " / " << names[j];
            for (std::size_t k = 0; k < n; ++k) {
                int jk = Sign(FastCompareText(names[j], names[k]));
                int ik = Sign(FastCompareText(names[i], names[k]));
                // Transitivity of "not after": a violation here could make std::sort misbehave and
                // a binary search miss entries.
                if (ij <= 0 && jk <= 0) {
                    ASSERT_LE(ik, 0) << names[i] << " / " << names[j] << " / " << names[k];
                }
                // Equality must carry over too, or names that fold alike would not form one group
                // in a sorted list.
                if (ij == 0 && jk == 0) {
                    ASSERT_EQ(ik, 0);
                }
            }
        }

    // The fixed seed gives the same engine sequence on each run, so a failure can be repeated.
    std::mt19937 rng(42);
    std::shuffle(names.begin(), names.end(), rng);
    std::sort(names.begin(), names.end(),
              [](const UnicodeString& a, const UnicodeString& b) { return FastCompareText(a, b) < 0; });
    // Compares all pairs and not just neighbours, since an inconsistent order can look right
    // between adjacent items and still fail further apart.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            EXPECT_LE(FastCompareText(names[i], names[j]), 0) << names[i] << " / " << names[j];
}

TEST(FastCompareTextList, SortedLookupFindsEveryName) {
    std::vector<UnicodeString> names = MixedNames();
    TFastCompareTextList list;
    // Sorting and the duplicate rule are set before anything is added. Names such as "k", "K" and
    // the Kelvin sign compare equal, so duplicates must be accepted for all of them to be stored.
    list.SetSorted(true);
    list.SetDuplicates(dupAccept);
    // The value is the count before the add, giving "abc=0", "ABD=1" and so on. The bare names
    // added afterwards put each name in the list in both forms, so Find and FindName have to tell
    // them apart.
    for (const UnicodeString& s : names) list.Add(s + u"=" + FastInt64ToStr(list.Count()));
    for (const UnicodeString& s : names) list.Add(s);

    for (const UnicodeString& s : names) {
        int index = -1;
        EXPECT_TRUE(list.Find(s, index)) << s;
        // Only equality under folding is required: looking up "K" may land on the entry "k".
        EXPECT_TRUE(FastSameText(list[index], s)) << s;
        ASSERT_TRUE(list.FindName(s, index)) << s;
        UnicodeString item = list[index];
        // The entry found must start with the name and have "=" right after it. This rules out the
        // bare name as well as longer names such as "abc=0" when "ab" is sought. It relies on
        // texts that fold alike having the same length.
        EXPECT_EQ(FastCompareTextLen(item.data(), s.data(), s.length()), 0) << s;
        EXPECT_EQ(item[s.length()], u'=') << s;
        EXPECT_EQ(list.IndexOfName(s), index) << s;
    }
    int index;
    EXPECT_FALSE(list.FindName(u"missing", index));
    EXPECT_EQ(list.IndexOfName(u"missing"), -1);

    // Unsorted: linear, ignoring case.
    TFastCompareTextList plain;
    plain.Add(u"Alpha=1");
    plain.Add(u"beta");
    plain.Add(u"\u00c9t\u00e9=2");
    EXPECT_EQ(plain.IndexOfName(u"alpha"), 0);
    EXPECT_EQ(plain.IndexOfName(u"\u00e9T\u00c9"), 2);
    // "beta" is in the list but has no "=", so it has no name part to find.
    EXPECT_EQ(plain.IndexOfName(u"beta"), -1);
    EXPECT_EQ(plain.CompareStrings(u"ABC", u"abc"), 0);
}

TEST(FastCompareStringList, CaseSensitive) {
    TFastCompareStringList list;
    // Compared by character code: "A" (65) comes before "a" (97).
    EXPECT_LT(list.CompareStrings(u"ABC", u"abc"), 0);
    EXPECT_EQ(list.CompareStrings(u"abc", u"abc"), 0);
    list.Add(u"Name=1");
    list.Add(u"name=2");
    list.Add(u"names");
    // "Name=1" at index 0 must be passed over, because the name lookup follows the case rule of
    // the list.
    EXPECT_EQ(list.IndexOfName(u"name"), 1);
    EXPECT_EQ(list.IndexOfName(u"Name"), 0);
    EXPECT_EQ(list.IndexOfName(u"NAME"), -1);
    EXPECT_EQ(list.IndexOfName(u"names"), -1);
}

// ---------------------------------------------------------------------------
// Interning

TEST(UnifyString, SharesInstances) {
    // The two texts are joined from different pieces so that they are equal but held in separate
    // buffers. The assertion below confirms this; without it, sharing after UnifyString would
    // prove nothing.
    UnicodeString a = UnicodeString(u"Ident") + UnicodeString(u"ifier");
    UnicodeString b = UnicodeString(u"Identi") + UnicodeString(u"fier");
    ASSERT_FALSE(a.sameInstance(b));
    UnicodeString ua = UnifyString(a), ub = UnifyString(b);
    EXPECT_TRUE(ua.sameInstance(ub));
    EXPECT_EQ(ua, a);
    EXPECT_FALSE(UnifyString(u"identifier").sameInstance(ua)); // case matters
    EXPECT_TRUE(UnifyString(UnicodeString()).empty());

    // A text whose bucket hash is 0 is kept like any other.
    UnicodeString z1 = UnifyString(UnicodeString(kZeroBucketHashText));
    UnicodeString z2 = UnifyString(UnicodeString(kZeroBucketHashText));
    EXPECT_TRUE(z1.sameInstance(z2));

    // After the reset the pool no longer knows the text, so the next instance passed in becomes
    // the shared one. ua is still alive here, so the last check shows that the pool really forgot
    // it and did not merely lose a freed string.
    ResetStringUnifier();
    UnicodeString fresh = UnicodeString(u"Identifi") + UnicodeString(u"er");
    UnicodeString uf = UnifyString(fresh);
    EXPECT_TRUE(uf.sameInstance(fresh));
    EXPECT_FALSE(uf.sameInstance(ua));
}

TEST(UnifyString, ManyTextsFromManyThreads) {
    ResetStringUnifier();
    constexpr int kTexts = 5000;
    // The outer vector gets its full size before the threads start, and each thread appends only
    // to its own element, so the results need no lock.
    std::vector<std::vector<UnicodeString>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &results] {
            // 7919 shares no factor with 5000, so i * 7919 % kTexts visits each number below 5000
            // exactly once in scattered order: 0, 2919, 838 and so on. All threads use the same
            // order, which makes them likely to intern the same new text at the same moment. The
            // largest product is about 39.6 million and fits an int.
            for (int i = 0; i < kTexts; ++i)
                results[t].push_back(UnifyString(u"name" + FastInt64ToStr(i * 7919 % kTexts)));
        });
    // The results may only be read once every thread has finished.
    for (auto& th : threads) th.join();
    for (int i = 0; i < kTexts; ++i) {
        EXPECT_EQ(results[0][i], UnicodeString(u"name" + FastInt64ToStr(i * 7919 % kTexts)));
        // Equal text is not enough: all four threads must have received the very same instance.
        for (int t = 1; t < 4; ++t) ASSERT_TRUE(results[0][i].sameInstance(results[t][i])) << i;
    }
    ResetStringUnifier();
}

// ---------------------------------------------------------------------------
// Small string operations

TEST(StrUtils, Operations) {
    UnicodeString t(u"key=value=more");
    // Both functions split at the first "=". When the character is absent, the part after it is
    // empty and the part before it is the whole text.
    EXPECT_EQ(StrAfterChar(t, u'='), UnicodeString(u"value=more"));
    EXPECT_EQ(StrBeforeChar(t, u'='), UnicodeString(u"key"));
    EXPECT_TRUE(StrAfterChar(t, u'#').empty());
    EXPECT_EQ(StrBeforeChar(t, u'#'), t);
    EXPECT_EQ(StrDeleteLeft(t, 4), UnicodeString(u"value=more"));
    EXPECT_EQ(StrDeleteLeft(t, 0), t);
    // A count beyond the length empties the text instead of failing; StrDeleteRight does the same.
    EXPECT_TRUE(StrDeleteLeft(t, 100).empty());
    EXPECT_EQ(StrDeleteRight(t, 5), UnicodeString(u"key=value"));
    EXPECT_TRUE(StrDeleteRight(t, 100).empty());
    EXPECT_EQ(StrCountChar(t, u'='), 2);
    EXPECT_TRUE(StrContainsChar(t, u'v'));
    EXPECT_FALSE(StrContainsChar(t, u'V'));
    EXPECT_TRUE(StrContains(t, u""));
    EXPECT_TRUE(StrContains(t, u"m"));
    EXPECT_TRUE(StrContains(t, u"e=m"));
    EXPECT_FALSE(StrContains(t, u"E=M"));
    // The mask ignores case, while StrContains and StrContainsChar above respect it.
    EXPECT_TRUE(StrMatches(u"Unit1.PAS", u"*.pas"));
    EXPECT_FALSE(StrMatches(u"Unit1.pp", u"*.pas"));

    // n is the exponent, or -1 if v is not a power of two. INT64_MIN has a single bit set but is
    // negative, so it must give -1; a plain one-bit test would accept it.
    struct P {
        int64_t v;
        int n;
    } powers[] = {{1, 0},  {2, 1},  {1024, 10}, {int64_t(1) << 62, 62}, {0, -1}, {-1, -1},
                  {3, -1}, {6, -1}, {INT64_MIN, -1}, {INT64_MAX, -1}};
    for (const P& p : powers) EXPECT_EQ(WhichPowerOfTwo(p.v), p.n) << p.v;
}

TEST(StrUtils, FastStringReplace) {
    // Matches are taken from left to right without overlap: "aaaa" has "aa" at 0 and 2, giving
    // "bb". Inserted text is not searched again, or "abc" replaced by "abcabc" would never end.
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        const char16_t* replacement;
        const char16_t* expected;
    } cases[] = {
        {u"a.b.c", u".", u"/", u"a/b/c"},              // one character, same length
        {u"abXYabXY", u"XY", u"12", u"ab12ab12"},       // same length
        {u"aaaa", u"aa", u"b", u"bb"},                  // shorter, non-overlapping
        {u"aaa", u"aa", u"", u"a"},
        {u"--x--", u"--", u"\u2014\u2014\u2014", u"\u2014\u2014\u2014x\u2014\u2014\u2014"}, // longer
        {u"abc", u"abc", u"abcabc", u"abcabc"},
        {u"abc", u"z", u"y", u"abc"},                   // absent
        {u"abc", u"", u"y", u"abc"},                    // empty pattern
        {u"", u"a", u"b", u""},
        {u"AbA", u"a", u"b", u"AbA"},                   // case-sensitive
    };
    for (const Case& c : cases) {
        UnicodeString t(c.text);
        // The replacement changes its argument in place, so it must not write through to another
        // string that may share the same buffer.
        UnicodeString shared = t; // the copy must not change
        FastStringReplace(t, c.pattern, c.replacement);
        EXPECT_EQ(t, UnicodeString(c.expected)) << UnicodeString(c.text) << " " << UnicodeString(c.pattern);
        EXPECT_EQ(shared, UnicodeString(c.text));
    }
}

TEST(StrUtils, RawBytes) {
    // The length is passed because the first byte is zero and would otherwise end the text at
    // once. The literal is split because "abc" are hex digits and would be read as part of \xff.
    std::string bytes("\x00\x7f\x80\xff" "abc", 7);
    UnicodeString s = RawByteStringToScriptString(bytes);
    ASSERT_EQ(s.length(), 7);
    // Each byte becomes one character with the same value, so bytes from 0x80 up are not decoded
    // through a code page.
    EXPECT_EQ(s[3], char16_t(0xFF));
    EXPECT_EQ(ScriptStringToRawByteString(s), bytes);
    EXPECT_EQ(ScriptStringToRawByteString(u"\u0141"), std::string("\x41", 1)); // low byte only
}

// ---------------------------------------------------------------------------
// Numbers to text

TEST(FastInt64ToStr, Values) {
    // The values lie around the places where digit handling can change: one and two digits, eight
    // and nine digits, and the 32-bit limit. INT64_MIN matters because its magnitude does not fit
    // a positive int64_t.
    const int64_t values[] = {INT64_MIN, INT64_MIN + 1, INT64_MAX, -1, 0, 9, 10, 39, 40, 99, 100,
                              99999999, 100000000, 100000001, 4294967295, 4294967296, 1234567890123,
                              -100000000, -4294967296};
    for (int64_t v : values) EXPECT_EQ(FastInt64ToStr(v), UnicodeString(std::to_string(v))) << v;
    EXPECT_EQ(FastInt64ToStr(INT64_MIN), UnicodeString(u"-9223372036854775808"));
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // The random shift of 0 to 63 bits spreads the values over all magnitudes; unshifted
        // numbers would nearly all have 18 or 19 digits.
        int64_t v = static_cast<int64_t>(rng()) >> (rng() % 64);
        ASSERT_EQ(FastInt64ToStr(v), UnicodeString(std::to_string(v))) << v;
    }
    // 0 and 39 come back as shared instances, while 40 is built anew on each call, so 39 is the
    // last value expected to be shared.
    EXPECT_TRUE(FastInt64ToStr(39).sameInstance(FastInt64ToStr(39)));
    EXPECT_TRUE(FastInt64ToStr(0).sameInstance(FastInt64ToStr(0)));
    EXPECT_FALSE(FastInt64ToStr(40).sameInstance(FastInt64ToStr(40)));
}

TEST(FastIntToHex, Values) {
    // digits is a minimum width, capped at 16: 255 with 4 gives "00FF", 0xABC with 1 keeps its
    // three digits, and 0 with 20 gives 16 zeros. Zero or negative widths still give at least one
    // digit. Negative values appear as their 64-bit two's complement.
    struct Case {
        int64_t v;
        int digits;
        const char16_t* expected;
    } cases[] = {
        {-1, 4, u"FFFFFFFFFFFFFFFF"}, {255, 4, u"00FF"}, {0, 0, u"0"},   {0, -3, u"0"},
        {0, 20, u"0000000000000000"}, {0xABC, 1, u"ABC"}, {INT64_MIN, 2, u"8000000000000000"},
        {INT64_MAX, 0, u"7FFFFFFFFFFFFFFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(FastIntToHex(c.v, c.digits), UnicodeString(c.expected)) << c.v;
}

// ---------------------------------------------------------------------------
// Variants to text and integer

namespace {
// Returns a fixed text from ToString, so the test can tell that converting an object variant calls
// the object's own override.
class TSelfTexted : public TInterfacedSelfObject {
    ZOD_CLASS(TSelfTexted, TInterfacedSelfObject)
public:
    UnicodeString ToString() override { return u"self text"; }
};
} // namespace

TEST(VariantConversions, ToStringAndInt64) {
    EXPECT_EQ(VariantToString(Variant::Null()), UnicodeString(u"Null"));
    EXPECT_EQ(VariantToString(Variant(true)), UnicodeString(u"True"));
    EXPECT_EQ(VariantToString(Variant(false)), UnicodeString(u"False"));
    EXPECT_EQ(VariantToString(Variant(int64_t(-42))), UnicodeString(u"-42"));
    EXPECT_EQ(VariantToString(Variant(u"text")), UnicodeString(u"text"));
    // An unassigned variant gives an empty text, while Null gives "Null" and a nil pointer gives
    // "nil".
    EXPECT_TRUE(VariantToString(Variant()).empty());
    EXPECT_EQ(VariantToString(Variant(nullptr)), UnicodeString(u"nil"));
    // The expected text comes from FloatToStr, so the check does not depend on the decimal
    // separator in force.
    EXPECT_EQ(VariantToString(Variant(2.5)), FloatToStr(2.5));
    RefPtr<TSelfTexted> obj = MakeRef<TSelfTexted>();
    EXPECT_EQ(VariantToString(Variant(static_cast<IGetSelf*>(obj.get()))), UnicodeString(u"self text"));

    EXPECT_EQ(VariantToInt64(Variant(true)), 1);
    EXPECT_EQ(VariantToInt64(Variant(false)), 0);
    EXPECT_EQ(VariantToInt64(Variant(int64_t(INT64_MIN))), INT64_MIN);
    // A nil pointer converts to 0, whereas Null below is refused with an exception.
    EXPECT_EQ(VariantToInt64(Variant(nullptr)), 0);
    EXPECT_EQ(VariantToInt64(Variant(u"123")), 123);
    try {
        VariantToInt64(Variant::Null());
        FAIL();
    } catch (const EzodVariantTypeCastError& e) {
        // The exception must also count as an EVariantTypeCastError, the class that its message
        // names at the end.
        EXPECT_TRUE(e.Is<EVariantTypeCastError>());
        EXPECT_EQ(e.Message(), u"Could not cast variant from \"" + VarTypeAsText(varNull) +
                                   u"\" to \"Integer\" (EVariantTypeCastError)");
    }
}

TEST(VarRecArrayContainer, FormatArguments) {
    std::vector<Variant> values = {Variant(true), Variant(int64_t(7)), Variant(1.5), Variant(u"s"),
                                   Variant::Null(), Variant::OfInteger(varByte, 200), Variant::FromSingle(0.25f)};
    TVarRecArrayContainer c(values);
    ASSERT_EQ(c.Count(), 7);
    // Each value is mapped to a kind that Format accepts: Null becomes nil, the byte 200 widens to
    // Int64 and the single widens to a double.
    auto args = c.VarRecArray();
    EXPECT_TRUE(args[0].IsBoolean());
    EXPECT_TRUE(args[1].IsInt64());
    EXPECT_TRUE(args[2].IsDouble());
    EXPECT_TRUE(args[3].IsString());
    EXPECT_TRUE(args[4].IsClear()); // nil
    EXPECT_TRUE(args[5].IsInt64());
    EXPECT_TRUE(args[6].IsDouble());
    std::vector<Variant> picked{args[1], args[3], args[5]};
    EXPECT_EQ(Format(u"%d %s %d", picked), UnicodeString(u"7 s 200"));
}

// ---------------------------------------------------------------------------
// ISO 8601

TEST(ISO8601, Write) {
    // A date is a whole number of days and a time a fraction of a day, so the two are simply
    // added.
    double d = EncodeDate(2024, 3, 5);
    // Seconds are left out when they are zero, in both the extended and the basic form.
    EXPECT_EQ(DateTimeToISO8601Text(true, d + EncodeTime(14, 7, 0, 0)), UnicodeString(u"2024-03-05T14:07Z"));
    EXPECT_EQ(DateTimeToISO8601Text(false, d + EncodeTime(14, 7, 0, 0)), UnicodeString(u"20240305T1407Z"));
    // Milliseconds are dropped, not rounded.
    EXPECT_EQ(DateTimeToISO8601Text(true, d + EncodeTime(14, 7, 30, 900)), UnicodeString(u"2024-03-05T14:07:30Z"));
    EXPECT_EQ(DateTimeToISO8601Text(false, d + EncodeTime(4, 5, 6, 0)), UnicodeString(u"20240305T040506Z"));
    // The year is padded to four digits, and a date without a time is written as midnight.
    EXPECT_EQ(DateTimeToISO8601Text(true, EncodeDate(5, 1, 2)), UnicodeString(u"0005-01-02T00:00Z"));
}

TEST(ISO8601, ReadAccepted) {
    double d = EncodeDate(2024, 3, 5);
    // The separators of date and time are judged separately, so a dashed date may carry a compact
    // time and the reverse. The "T" may be a space, the "Z" may be missing, and an empty text
    // gives 0.
    struct Case {
        const char16_t* text;
        double expected;
    } cases[] = {
        {u"", 0},
        {u"2024-03-05", d},
        {u"20240305", d},
        {u"2024-03-05T14:07", d + EncodeTime(14, 7, 0, 0)},
        {u"2024-03-05 14:07:30Z", d + EncodeTime(14, 7, 30, 0)},
        {u"20240305T1407", d + EncodeTime(14, 7, 0, 0)},
        {u"20240305T140730", d + EncodeTime(14, 7, 30, 0)},
        {u"20240305T1407Z", d + EncodeTime(14, 7, 0, 0)},
        {u"20240305T140730Z", d + EncodeTime(14, 7, 30, 0)},
        {u"2024-03-05T1407", d + EncodeTime(14, 7, 0, 0)}, // time form chosen on its own
        {u"20240305T14:07:30", d + EncodeTime(14, 7, 30, 0)},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ISO8601ToDateTime(c.text), c.expected) << UnicodeString(c.text);

    // Before 1899-12-30 the time still counts forward within the day.
    UnicodeString old(u"1850-06-01T12:30:15Z");
    double v = ISO8601ToDateTime(old);
    EXPECT_LT(v, 0);
    // The round trip makes reader and writer agree on how a time is stored in a negative date.
    EXPECT_EQ(DateTimeToISO8601Text(true, v), old);
}

TEST(ISO8601, ReadRejected) {
    // The first separator fixes the form: after "2024-" a second dash is required, and after
    // "T1407" a colon is refused. The numbers in the messages are character codes: 45 is "-", 120
    // is "x", and 0 stands for the end of the text. Whatever follows the seconds is taken as a
    // time zone, so a decimal fraction is reported as one.
    struct Case {
        const char16_t* text;
        const char16_t* message;
    } cases[] = {
        {u"2024-0305", u"\"-\" expected after month"},
        {u"2024-03-05X", u"\"T\" expected after date"},
        {u"2024-03-05T14:0730", u"\":\" expected after minutes"},
        {u"20240305T1407:30", u"Unexpected \":\" after minutes"},
        {u"2024-03-05T14:07Zx", u"Unsupported or invalid ISO8601 format"},
        {u"2024-03-05T14:07+01", u"Unsupported ISO8601 time zone"},
        {u"2024-03-05T14:07:30.5Z", u"Unsupported ISO8601 time zone"},
        {u"2024-3-05", u"Unexpected character (45) instead of digit"},
        {u"2024-03-05T", u"Unexpected character (0) instead of digit"},
        {u"20x4", u"Unexpected character (120) instead of digit"},
    };
    for (const Case& c : cases) {
        try {
            ISO8601ToDateTime(c.text);
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted " << UnicodeString(c.text);
        } catch (const EISO8601Exception& e) {
            EXPECT_EQ(e.Message(), UnicodeString(c.message)) << UnicodeString(c.text);
        }
    }
    // Impossible dates and times raise the date encoding's error.
    EXPECT_THROW(ISO8601ToDateTime(u"2024-13-01"), EConvertError);
    EXPECT_THROW(ISO8601ToDateTime(u"2023-02-29"), EConvertError);
    // The hour ends at 23: 24:00 is not accepted as the end of the day.
    EXPECT_THROW(ISO8601ToDateTime(u"2024-03-05T24:00"), EConvertError);
}

// ---------------------------------------------------------------------------
// TAutoStrings

TEST(AutoStrings, CloneCopiesItemsAndSettings) {
    RefPtr<TAutoStrings> a = MakeRef<TAutoStrings>();
    a->Value().SetCaseSensitive(true);
    a->Value().SetSorted(true);
    a->Value().Add(u"b");
    a->Value().Add(u"a");
    a->Value().Add(u"B");
    // The order is recorded from the source list and not spelled out, since the test only asks
    // that the clone keeps it.
    std::vector<UnicodeString> before;
    for (int i = 0; i < a->Value().Count(); ++i) before.push_back(a->Value()[i]);
    RefPtr<IAutoStrings> c = a->Clone();
    // Added after cloning: the source grows to four items while the clone must stay at three,
    // which shows that they do not share storage.
    a->Value().Add(u"c");
    TStringList& l = c->Value();
    EXPECT_TRUE(l.Sorted());
    EXPECT_TRUE(l.CaseSensitive());
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(a->Value().Count(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(l[i], before[static_cast<std::size_t>(i)]);
}
