/*
 * Checks a reference-counted UTF-16 string from the outside: when values share storage, when a
 * write makes a private copy, how UTF-8 is converted in and out, and how editing, ordering and
 * joining treat empty and null text. The tests don't depend on each other, and their strings are
 * local to them; one test lets four threads copy a single string at the same time.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zodString.h"

using zod::UnicodeString;

TEST(UnicodeString, EmptyIsNullAndOnePointerWide) {
    static_assert(sizeof(UnicodeString) == sizeof(void*));
    UnicodeString s;
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.instance(), nullptr);
    EXPECT_EQ(s.data()[0], u'\0');
    EXPECT_TRUE(UnicodeString("").empty());
}

TEST(UnicodeString, CopySharesAndWriteCopies) {
    UnicodeString a(u"hello");
    UnicodeString b = a;
    EXPECT_TRUE(a.sameInstance(b));
    EXPECT_FALSE(a.isUnique());
    // uniqueData() has to detach b before it hands out the writable pointer, or the j would show
    // in a as well.
    b.uniqueData()[0] = u'j';
    EXPECT_EQ(a, u"hello");
    EXPECT_EQ(b, u"jello");
    EXPECT_FALSE(a.sameInstance(b));
    EXPECT_TRUE(a.isUnique());
}

TEST(UnicodeString, Utf8RoundTripCountsUtf16Units) {
    UnicodeString s("a\xC3\xA9\xF0\x9F\x98\x80"); // a, e-acute, U+1F600
    // One unit each for a and e-acute, two for U+1F600: 1 + 1 + 2 = 4.
    EXPECT_EQ(s.length(), 4);
    EXPECT_EQ(s[1], 0xE9);
    EXPECT_EQ(s[2], 0xD83D);
    EXPECT_EQ(s[3], 0xDE00);
    EXPECT_EQ(s.toUtf8(), "a\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(UnicodeString, MalformedUtf8) {
    UnicodeString out("x");
    EXPECT_FALSE(UnicodeString::tryFromUtf8("ab\xC3", out));
    // A failed conversion clears the target, so the earlier x is gone.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(UnicodeString::tryFromUtf8("\xC0\x80", out));       // overlong
    EXPECT_FALSE(UnicodeString::tryFromUtf8("\xED\xA0\x80", out));   // surrogate
    EXPECT_TRUE(UnicodeString::tryFromUtf8("ok", out));
    EXPECT_EQ(out, u"ok");
    // The literal is split so that b isn't read as part of the hex escape.
    EXPECT_EQ(UnicodeString::fromUtf8("a\xFF" "b"), u"a\uFFFDb");
}

TEST(UnicodeString, AppendSubstrIndexOf) {
    UnicodeString s;
    for (int i = 0; i < 1000; ++i) s += u'x';
    EXPECT_EQ(s.length(), 1000);
    UnicodeString t(u"abcabc");
    EXPECT_EQ(t.substr(2, 3), u"cab");
    EXPECT_EQ(t.substr(4), u"bc");
    EXPECT_TRUE(t.substr(10).empty());
    EXPECT_EQ(t.indexOf(u'c'), 2);
    EXPECT_EQ(t.indexOf(u"ca"), 2);
    EXPECT_EQ(t.indexOf(u"zz"), -1);
    UnicodeString self(u"ab");
    // Source and target are one buffer here, so growing must not lose the text being appended.
    self += self;
    EXPECT_EQ(self, u"abab");
    t.setLength(2);
    EXPECT_EQ(t, u"ab");
    t.setLength(3);
    // Growing again fills with zero; the c cut off before must not come back.
    EXPECT_EQ(t.length(), 3);
    EXPECT_EQ(t[2], 0);
}

TEST(UnicodeString, OrderingIsByCodeUnit) {
    EXPECT_LT(UnicodeString(u"A"), UnicodeString(u"a"));
    EXPECT_LT(UnicodeString(u"ab"), UnicodeString(u"abc"));
    EXPECT_LT(UnicodeString(), UnicodeString(u"a"));
}

TEST(UnicodeString, SharedAcrossThreads) {
    UnicodeString shared(u"shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                UnicodeString c = shared;
                ASSERT_EQ(c.length(), 11);
            }
        });
    for (auto& th : threads) th.join();
    // All 80000 copies are released by now; a lost count in either direction would show here.
    EXPECT_TRUE(shared.isUnique());
}

TEST(UnicodeString, AppendLiteralAndChar) {
    UnicodeString s(u"a");
    s += u"bc";
    s += u'd';
    s += "e";
    EXPECT_EQ(s, u"abcde");
}

TEST(UnicodeString, ConcatenationOfEveryKind) {
    const UnicodeString ab(u"ab");
    const UnicodeString none;
    // A null pointer joins like empty text, on either side.
    const char16_t* nullText = nullptr;
    EXPECT_EQ(ab + UnicodeString(u"cd"), UnicodeString(u"abcd"));
    EXPECT_EQ(ab + u"cd", UnicodeString(u"abcd"));
    EXPECT_EQ(u"cd" + ab, UnicodeString(u"cdab"));
    EXPECT_EQ(ab + u'c', UnicodeString(u"abc"));
    EXPECT_EQ(none + u'c', UnicodeString(u"c"));
    EXPECT_EQ(none + none, none);
    EXPECT_EQ(none + u"", none);
    EXPECT_EQ(u"" + none, none);
    EXPECT_EQ(ab + u"", ab);
    EXPECT_EQ(u"" + ab, ab);
    EXPECT_EQ(none + u"x", UnicodeString(u"x"));
    EXPECT_EQ(ab + nullText, ab);
    EXPECT_EQ(nullText + ab, ab);
    // The joined text is terminated and its own.
    UnicodeString joined = ab + u"cd";
    EXPECT_EQ(joined.data()[4], u'\0');
    joined.uniqueData()[0] = u'X';
    EXPECT_EQ(ab, UnicodeString(u"ab"));
    EXPECT_EQ(UnicodeString::ofLengthForOverwrite(0), none);
    EXPECT_EQ(UnicodeString::ofLengthForOverwrite(3).length(), 3);
}
