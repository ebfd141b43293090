/*
 * Pins down how JSON text is parsed, how the resulting value tree is edited and how the writers
 * turn it back into text, largely by comparing exact strings. Parse builds a tree and Compact
 * writes it out again, while ParseError and JSONErrorOf turn a thrown exception into text, so a
 * failure can be compared like any other result. Containers hold references to their elements and
 * elements point back to their owner, so a raw pointer taken from a tree is borrowed and lasts
 * while something still holds the value. Since messages and layout are matched character by
 * character, a change in wording, column counting or whitespace shows up here.
 */
#include "zodJSON.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <random>
#include <string>

#include "zodClasses.h"
#include "zodUtilsBlockStream.h"
#include "zodVariant.h"

using namespace zod;

namespace {

// Duplicates are kept unless a test asks otherwise. The result is null when the text holds no
// value, so callers that dereference it must pass a text that has one.
RefPtr<TzodJSONValue> Parse(const UnicodeString& text, TzodJSONDuplicatesOption opt = jdoKeep) {
    return TzodJSONValue::ParseString(text, opt);
}

// The message of the parse error of text, or "<no error>".
std::string ParseError(const UnicodeString& text) {
    // Another exception type is not caught here. It leaves the helper and fails the test, rather
    // than passing for a parse error.
    try {
        Parse(text);
    } catch (const EzodJSONParseError& e) {
        return e.what();
    }
    return "<no error>";
}

// Going through TzodJSONRef lets a null value print as an empty text instead of being
// dereferenced, so a parse that gave nothing shows up as a mismatch.
std::string Compact(const RefPtr<TzodJSONValue>& v) { return TzodJSONRef(v).ToJSONString().toUtf8(); }

// The class name goes in front of the message so that the exception type is checked too. Tests
// that expect an assertion compare just the first 16 characters, the length of "EAssertionFailed",
// and leave the rest of the message open.
template <class F> std::string JSONErrorOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.what();
    }
    return "<no error>";
}

} // namespace

// ---------------------------------------------------------------------------
// Parsing

TEST(zodJSONParse, TextsWithoutValueGiveNil) {
    // A closing bracket or a NUL where the first value should start means "no value", not an
    // error; other characters such as "@" do throw, as the Errors test shows. The last text needs
    // its explicit length of 3, because its leading NUL would otherwise end it at once.
    for (const std::u16string& t : {std::u16string(u""), std::u16string(u"  \t\r\n "), std::u16string(u"]"),
                                    std::u16string(u"  }"), std::u16string(u"\0 1", 3)})
        EXPECT_EQ(Parse(t), nullptr) << UnicodeString(t);
}

// Parsing stops after the first complete value, so "12abc" gives 12 and "true]" gives true. A
// trailing comma is accepted in an array, though not in an object. With jdoOverwrite a repeated
// name drops the earlier member and adds the new one at the end, which is why a, b, a comes out as
// b, a.
TEST(zodJSONParse, Cases) {
    struct Case {
        const char* text;
        TzodJSONDuplicatesOption opt;
        const char* compact;
    } cases[] = {
        {"[1,2,]", jdoKeep, "[1,2]"},
        {"[ ]", jdoKeep, "[]"},
        {"{ }", jdoKeep, "{}"},
        {" {\"a\" : [true, false, null] , \"b\":{\"c\":\"d\"}} trailing", jdoKeep,
         "{\"a\":[true,false,null],\"b\":{\"c\":\"d\"}}"},
        {"{\"a\":1,\"b\":2,\"a\":3}", jdoKeep, "{\"a\":1,\"b\":2,\"a\":3}"},
        {"{\"a\":1,\"b\":2,\"a\":3}", jdoOverwrite, "{\"b\":2,\"a\":3}"},
        {"{\"a\":1,\"a\":2,\"a\":3,\"b\":{\"x\":1,\"x\":2}}", jdoOverwrite, "{\"a\":3,\"b\":{\"x\":2}}"},
        {"[[[]],[{}]]", jdoKeep, "[[[]],[{}]]"},
        {"12abc", jdoKeep, "12"},
        {"true]", jdoKeep, "true"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", jdoKeep, "\"\\\"\\\\/\\b\\f\\n\\r\\t\""},
        {"[1\n,\n2]", jdoKeep, "[1,2]"},
    };
    for (const auto& c : cases) EXPECT_EQ(Compact(Parse(c.text, c.opt)), c.compact) << c.text;
}

TEST(zodJSONParse, DuplicatesInLargeObjects) {
    // Beyond a handful of members the duplicates are found through a hash set.
    std::string text = "{";
    // Names repeat after 25, so i = 25..39 writes k0..k14 a second time. k3 gets the values 3 and
    // 28, while k20 gets just 20.
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i % 25) + "\":" + std::to_string(i) + ",";
    // The last comma becomes the closing brace, because an object does not accept a trailing
    // comma.
    text.back() = '}';
    auto keep = Parse(UnicodeString(text), jdoKeep);
    EXPECT_EQ(keep->GetElementCount(), 40);
    // With duplicates kept, a lookup by name finds the first member, hence 3 and not 28.
    EXPECT_EQ(TzodJSONRef(keep)[u"k3"].GetAsInteger(), 3);
    auto over = Parse(UnicodeString(text), jdoOverwrite);
    // This count must hold before the positions below mean anything, so a mismatch ends the test
    // here.
    ASSERT_EQ(over->GetElementCount(), 25);
    // k15..k24 keep their first (only) position; k0..k14 moved to their last one.
    EXPECT_EQ(over->GetName(0).toUtf8(), "k15");
    // k15..k24 fill positions 0 to 9, so the moved names start at 10.
    EXPECT_EQ(over->GetName(10).toUtf8(), "k0");
    EXPECT_EQ(TzodJSONRef(over)[u"k3"].GetAsInteger(), 28);
    EXPECT_EQ(TzodJSONRef(over)[u"k20"].GetAsInteger(), 20);
}

TEST(zodJSONParse, Strings) {
    struct Case {
        const char16_t* text;
        // A string with a length, not a pointer, so that an expected text can contain a NUL.
        std::u16string expected;
    } cases[] = {
        {u"\"\\u00e9\\u00E9\"", u"\u00e9\u00e9"},
        {u"\"\\ud83d\\ude00 smile\"", u"\U0001F600 smile"},
        {u"\"\\uD800\"", std::u16string(1, char16_t(0xD800))}, // lone surrogates pass through
        {u"\"\\u0000x\"", std::u16string(u"\0x", 2)},
        {u"\"caf\u00e9 \u20ac\"", u"caf\u00e9 \u20ac"},
        {u"\"\"", u""},
    };
    for (const auto& c : cases) {
        auto v = Parse(c.text);
        ASSERT_TRUE(v) << UnicodeString(c.text);
        EXPECT_EQ(v->GetValueType(), jvtString);
        EXPECT_EQ(v->Value()->GetAsString().toU16(), c.expected) << UnicodeString(c.text);
    }
    // A long string with escapes spread over it.
    std::u16string big = u"\"";
    std::u16string expected;
    // The input has five characters per round and the result four, so 2500 characters shrink to
    // 2000 while runs of plain text and escapes alternate.
    for (int i = 0; i < 500; ++i) {
        big += u"abc\\n";
        expected += u"abc\n";
    }
    big += u"\"";
    EXPECT_EQ(Parse(big)->Value()->GetAsString().toU16(), expected);
}

// Values are compared exactly, so parsing has to round correctly. 9007199254740993 is 2^53 + 1,
// which a double cannot hold, and the tie goes to the even neighbour ending in 2. Leading zeros
// are read as decimal, so "012" is 12. A value too small becomes zero, whereas one too large is an
// error.
TEST(zodJSONParse, Numbers) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"7", 7},        {"42", 42},           {"3.5", 3.5},     {"100", 100},          {"-1", -1},
        {"1e3", 1000},   {"0.000001", 1e-6},   {"012", 12},      {"00", 0},             {"1E+3", 1000},
        {"0.1", 0.1},    {"0.3", 0.3},         {"1.3", 1.3},     {"-12.5e-1", -1.25},   {"1.", 1},
        {"1e-400", 0},   {"9007199254740993", 9007199254740992.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.30000000000000004", 0.30000000000000004},
    };
    for (const auto& c : cases) {
        auto v = Parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->GetValueType(), jvtNumber) << c.text;
        EXPECT_EQ(v->Value()->GetAsNumber(), c.expected) << c.text;
    }
    // -0.0 compares equal to 0.0, so the sign has to be checked on its own. It must also survive
    // underflow, as in -1e-999.
    double negZero = Parse(u"-0")->Value()->GetAsNumber();
    EXPECT_EQ(negZero, 0.0);
    EXPECT_TRUE(std::signbit(negZero));
    EXPECT_TRUE(std::signbit(Parse(u"-1e-999")->Value()->GetAsNumber()));
    // A number ends at the first character outside its set; the container goes on from there.
    EXPECT_EQ(Compact(Parse(u"[1,2.5]")), "[1,2.5]");
    EXPECT_EQ(Compact(Parse(u"{\"a\":12}")), "{\"a\":12}");
}

TEST(zodJSONParse, Errors) {
    struct Case {
        const char16_t* text;
        const char* message;
    } cases[] = {
        {u"{\"a\":1,}", "Invalid object pair name start character \"}\", at line 1, col 8"},
        {u"{\"a\" 1}", "Invalid object pair name separator character \"1\", at line 1, col 6"},
        {u"[1,\n2,\n  x]", "Invalid value start character \"x\", at line 3, col 3 (offset 10)"},
        {u"\"\\x\"", "Invalid character \"x\" after escape, at line 1, col 3"},
        {u"\"a\tb\"", "Invalid string character 9, at line 1, col 3"},
        {u"[\"a\nb\"]", "Invalid string character 10, at line 2, col 0 (offset 4)"},
        {u"  \"abc", "Unterminated string, at line 1, col 3"},
        {u"\"\\u12G4\"", "Invalid unicode hex character \"G\", at line 1, col 6"},
        {u"\"\\u12", "Invalid unicode hex character \"0\", at line 1, col 6"},
        {u"[1 2]", "Invalid array termination character \"2\", at line 1, col 4"},
        {u"[1,2}", "Invalid array termination character \"}\", at line 1, col 5"},
        {u"[", "Invalid array termination character \"0\", at line 1, col 2"},
        {u"[,1]", "Invalid value start character \",\", at line 1, col 2"},
        {u"{\"a\":}", "Missing element value, at line 1, col 6"},
        {u"{\"a\":", "Missing element value, at line 1, col 6"},
        {u"{\"a\":1]", "Invalid object termination character \"]\", at line 1, col 7"},
        {u"{\"a\":1", "Invalid object termination character \"0\", at line 1, col 7"},
        {u"{1:2}", "Invalid object termination character \"1\", at line 1, col 2"},
        {u"@", "Invalid value start character \"@\", at line 1, col 1"},
        {u"\u00e9", "Invalid value start character \"U+00E9\", at line 1, col 1"},
        {u"\u0001", "Invalid value start character \"1\", at line 1, col 1"},
        {u"tru", "Invalid immediate value, at line 1, col 4"},
        {u"[nul]", "Invalid immediate value, at line 1, col 5"},
        {u"falsy", "Invalid immediate value, at line 1, col 5"},
        {u"1-2", "Invalid number \"1-2\", at line 1, col 4"},
        {u"-", "Invalid number \"-\", at line 1, col 2"},
        {u"[1e]", "Invalid number \"1e\", at line 1, col 4"},
        {u"1e400", "Invalid number \"1e400\", at line 1, col 6"},
        {u"-1e400", "Invalid number \"-1e400\", at line 1, col 7"},
        {u"1.2.3", "Invalid number \"1.2.3\", at line 1, col 6"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseError(c.text), c.message) << UnicodeString(c.text);

    // Long number texts are cut in the message.
    std::string longBad(200, '1');
    // The trailing minus is what makes the text invalid, as 200 digits alone still fit a double.
    // It brings the length to 201, so the error lies at column 202, while the message shows the
    // first 50 characters.
    longBad += "-";
    std::string m = ParseError(UnicodeString(longBad));
    EXPECT_EQ(m, "Invalid number \"" + std::string(50, '1') + "...\", at line 1, col 202");
}

TEST(zodJSONParse, DeepNestingIsAParseError) {
    // 512 brackets may be open at once, so the 513th is the one refused, and its column is
    // reported. The missing closing brackets are never reached.
    EXPECT_EQ(ParseError(UnicodeString(std::string(10000, '['))), "Nesting deeper than 512 levels, at line 1, col 513");
    std::string objects;
    for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
    // The first 30 characters cover the message up to "levels". Objects count towards the same
    // limit as arrays.
    EXPECT_EQ(ParseError(UnicodeString(objects)).substr(0, 30), "Nesting deeper than 512 levels");
    // The limit itself is fine.
    std::string ok = std::string(512, '[') + std::string(512, ']');
    // Nested empty arrays are already in compact form, so the text must come back unchanged.
    EXPECT_EQ(Compact(Parse(UnicodeString(ok))), ok);
}

TEST(zodJSONParse, MalformedTextsNeverCrash) {
    // Mutations of a valid document: each parses or fails with a parse error.
    const std::u16string seed =
        u"{\"a\":[1,-2.5e3,true,false,null,\"x\\u00e9\\n\"],\"b\":{\"c\":{}, \"d\":[[]]},\"e\":\"\u20ac\"}";
    // Mostly characters that have a meaning in JSON, so that random edits hit the structure, the
    // numbers and the escapes rather than just the string contents.
    std::u16string alphabet = u"{}[]:,\"\\-+.eE0123456789tfnul \n\tx\u00e9";
    alphabet += char16_t(0xD800);
    // The fixed seed makes the sequence of texts repeatable, so a failing iteration fails again on
    // the next run.
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 5000; ++iter) {
        std::u16string t = seed;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            // The position may equal the length. Inserting there appends, while erasing and
            // replacing need an existing character and skip that case.
            std::size_t at = rng() % (t.size() + 1);
            char16_t c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
            case 0: t.insert(at, 1, c); break;
            case 1: if (at < t.size()) t.erase(at, 1); break;
            default: if (at < t.size()) t[at] = c; break;
            }
        }
        // About a quarter of the texts are also cut at a random length, possibly to nothing, to
        // end them in the middle of a token.
        if (rng() % 4 == 0) t.resize(rng() % (t.size() + 1));
        // A parse error is an accepted outcome, and so is a null value. Another exception type
        // would leave the loop and fail the test.
        try {
            auto v = Parse(t, (iter & 1) ? jdoOverwrite : jdoKeep);
            if (v) {
                // What parses writes out and reads back the same.
                UnicodeString out = v->ToJSONString();
                // The first output is the baseline, not the mutated input, because writing
                // normalizes: -2.5e3 becomes -2500 and whitespace goes. Duplicate names that were
                // kept survive the second parse too, since it runs with the default jdoKeep.
                EXPECT_EQ(Parse(out)->ToJSONString(), out);
            }
        } catch (const EzodJSONParseError&) {
        }
    }
}

// A parser or writer that asked the locale would fail here in two ways: "3.5" would stop at the
// point, and 3.5 would be written as "3,5", which reads as two array elements.
TEST(zodJSONParse, NumbersIgnoreTheLocale) {
    // A C++ global locale with a decimal comma, and a C locale with one when
    // the system has it.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the facet, so it is not deleted here. The call returns the
    // previous global locale, which is put back at the end.
    std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const char* cSaved = std::setlocale(LC_NUMERIC, nullptr);
    // The returned text may be overwritten by the next setlocale call, so it is copied before the
    // loop below makes one.
    std::string cSavedCopy = cSaved ? cSaved : "C";
    // The first name the system knows wins. If none is installed, the C locale stays as it was and
    // just the C++ one has a decimal comma.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) break;
    auto v = Parse(u"[3.5,1e-7,0.25]");
    // EXPECT rather than ASSERT, since a failed ASSERT would return before the locales are
    // restored and so affect later tests.
    EXPECT_EQ(v->GetElement(0)->Value()->GetAsNumber(), 3.5);
    EXPECT_EQ(Compact(v), "[3.5,1E-7,0.25]");
    std::setlocale(LC_NUMERIC, cSavedCopy.c_str());
    std::locale::global(saved);
}

// ---------------------------------------------------------------------------
// Navigation and editing

TEST(zodJSONModel, NilSafeNavigation) {
    // Reading through a nil reference gives nil again, so a chain of subscripts needs no checks in
    // between. The conversions have fixed results for it: "undefined", false and NaN.
    TzodJSONRef nil;
    EXPECT_EQ(nil[u"x"].Value(), nullptr);
    EXPECT_EQ(nil[u"x"].GetAsString().toUtf8(), "undefined");
    EXPECT_EQ(nil[u"x"][3].GetElementCount(), 0);
    EXPECT_FALSE(nil.GetAsBoolean());
    EXPECT_TRUE(std::isnan(nil.GetAsNumber()));
    EXPECT_EQ(nil.GetName(0).toUtf8(), "");
    EXPECT_EQ(nil.Clone(), nullptr);
    EXPECT_EQ(nil.ToJSONString().toUtf8(), "");
    // Writing is not forgiving like reading. It throws even for a null value, and the message
    // names the element or member.
    EXPECT_EQ(JSONErrorOf([&] { nil.SetElement(2, nullptr); }), "EzodJSONException: Can't set element \"2\" of Undefined");
    EXPECT_EQ(JSONErrorOf([&] { nil.SetItem(u"x", nullptr); }), "EzodJSONException: Can't set member \"x\" of Undefined");

    auto doc = Parse(u"{\"app\":{\"name\":\"demo\",\"list\":[10,20]},\"Name\":1}");
    TzodJSONRef d(doc);
    EXPECT_EQ(d[u"app"][u"name"].GetAsString().toUtf8(), "demo");
    EXPECT_EQ(d[u"app"][u"list"][1].GetAsInteger(), 20);
    EXPECT_EQ(d[u"app"][u"list"][u"1"].GetAsInteger(), 20); // array member by index text
    EXPECT_EQ(d[u"app"][u"list"][u"x"].get(), nullptr);
    EXPECT_EQ(d[u"app"][u"list"][-1].get(), nullptr);
    EXPECT_EQ(d[u"name"].get(), nullptr); // case-sensitive
    EXPECT_EQ(d[u"app"][u"list"].GetName(1).toUtf8(), "1");
    EXPECT_EQ(d[u"app"][u"list"].GetName(2).toUtf8(), "");
    EXPECT_EQ(d.GetName(1).toUtf8(), "Name");
    EXPECT_EQ(d[u"app"][u"name"][u"x"].get(), nullptr); // immediates have no members
    // A container is not the same as a missing value: reading it as a plain value throws, where a
    // nil reference would have given "undefined".
    EXPECT_EQ(JSONErrorOf([&] { d[u"app"].Value(); }), "EzodJSONException: Not a value");
    EXPECT_EQ(JSONErrorOf([&] { d[u"app"].GetAsString(); }), "EzodJSONException: Not a value");

    int sum = 0, n = 0;
    for (TzodJSONValue* e : *d[u"app"][u"list"].get()) sum += static_cast<int>(TzodJSONRef(e).GetAsInteger());
    // The enumerator starts before the first member, so MoveNext has to succeed before Current is
    // read.
    for (auto en = d.GetEnumerator(); en.MoveNext();) n += en.Current() != nullptr;
    EXPECT_EQ(sum, 30);
    EXPECT_EQ(n, 2);
}

// The type of the variant decides the lookup: an integer is a position and a string is a name. The
// document has a member named "2" that is not at position 2, so a mix-up gives "two" instead of
// true.
TEST(zodJSONModel, VariantIndexes) {
    auto doc = Parse(u"{\"a\":[10,20],\"2\":\"two\",\"x\":true}");
    EXPECT_EQ(TzodJSONRef(doc->GetValue(Variant(u"a"))).GetValue(Variant(int64_t(1))).GetAsInteger(), 20);
    EXPECT_EQ(TzodJSONRef(doc->GetValue(Variant(int64_t(2)))).GetAsString().toUtf8(), "true"); // by position
    EXPECT_EQ(TzodJSONRef(doc->GetValue(Variant(u"2"))).GetAsString().toUtf8(), "two");       // by name
    // The low 32 bits of 2^40 are zero, so an index cut to 32 bits would wrongly return the first
    // member instead of nil.
    EXPECT_EQ(doc->GetValue(Variant(int64_t(1) << 40)), nullptr);
    EXPECT_EQ(TzodJSONRef().GetValue(Variant(u"a")).get(), nullptr);

    TzodJSONValue* a = doc->GetItem(u"a");
    // Setting index 3 of a two-element array fills index 2 with an undefined value. The new value
    // is undefined as well, so both are written as null. The array's own reference keeps it alive
    // once the temporary is gone.
    a->SetValue(Variant(int64_t(3)), TzodJSONImmediate::Create().get());
    EXPECT_EQ(Compact(doc), "{\"a\":[10,20,null,null],\"2\":\"two\",\"x\":true}");
    // Assigning null deletes the member.
    doc->SetValue(Variant(u"x"), nullptr);
    EXPECT_EQ(doc->GetElementCount(), 2);
    // An index out of range gives nil when read but throws when written.
    EXPECT_EQ(JSONErrorOf([&] { a->SetValue(Variant(int64_t(1) << 40), nullptr); }),
              "EzodJSONException: Invalid array member \"1099511627776\"");
    // Setting through a variant on a nil reference fails an assertion, unlike SetItem and
    // SetElement, which throw EzodJSONException.
    EXPECT_EQ(JSONErrorOf([] { TzodJSONRef().SetValue(Variant(u"a"), nullptr); }).substr(0, 16), "EAssertionFailed");
}

TEST(zodJSONModel, ArrayEditing) {
    auto a = TzodJSONArray::Create();
    auto num = TzodJSONImmediate::Create();
    num->SetAsNumber(5);
    // The array grows to four elements. The gap is filled with values of type jvtUndefined, which
    // have no JSON form of their own and are written as null.
    a->SetElement(3, num.get());
    EXPECT_EQ(Compact(a), "[null,null,null,5]");
    EXPECT_EQ(a->GetElement(0)->GetValueType(), jvtUndefined);
    EXPECT_EQ(num->Owner(), a.get());

    a->SetElement(1, nullptr); // not the last: an undefined value takes its place
    EXPECT_EQ(a->GetElementCount(), 4);
    a->SetElement(3, nullptr); // the last one goes
    EXPECT_EQ(a->GetElementCount(), 3);
    EXPECT_EQ(num->Owner(), nullptr); // num still held here, no longer owned
    a->SetElement(10, nullptr);       // beyond the end: nothing
    EXPECT_EQ(a->GetElementCount(), 3);
    // An array takes an index as text too. num can be put back because removing it above cleared
    // its owner.
    a->SetItem(u"0", num.get());
    EXPECT_EQ(Compact(a), "[5,null,null]");

    // The three refused calls must leave the array as it was, which the last comparison checks.
    EXPECT_EQ(JSONErrorOf([&] { a->SetElement(-1, num.get()); }), "EzodJSONException: Invalid array index \"-1\"");
    EXPECT_EQ(JSONErrorOf([&] { a->SetItem(u"x", num.get()); }), "EzodJSONException: Invalid array member \"x\"");
    EXPECT_EQ(JSONErrorOf([&] { a->Extend(a.get()); }), "EzodJSONException: Cannot extend arrays (yet)");
    EXPECT_EQ(Compact(a), "[5,null,null]");
}

TEST(zodJSONModel, MovingValuesBetweenContainers) {
    auto src = Parse(u"[1,2,3]");
    auto dst = TzodJSONArray::Create();
    // Borrowed from src. It stays valid across the move, because dst holds a reference to it by
    // the time src has let go.
    TzodJSONValue* two = src->GetElement(1);
    static_cast<TzodJSONArray*>(dst.get())->Add(two);
    EXPECT_EQ(Compact(src), "[1,3]");
    EXPECT_EQ(Compact(dst), "[2]");
    EXPECT_EQ(two->Owner(), dst.get());

    // Within one array the target is the element that was at the index.
    auto a = Parse(u"[\"a\",\"b\",\"c\"]");
    // "c" is the value replaced, although taking "a" out first shifts it from index 2 to 1.
    // Applying the index after the removal would append instead and give b, c, a.
    a->SetElement(2, a->GetElement(0));
    EXPECT_EQ(Compact(a), "[\"b\",\"a\"]");
    // Within one object likewise.
    auto o = Parse(u"{\"x\":1,\"y\":2,\"z\":3}");
    o->SetItem(u"z", o->GetItem(u"x"));
    EXPECT_EQ(Compact(o), "{\"y\":2,\"z\":1}");
    // Setting a member to the value it already holds must change nothing; in particular it must
    // not release that value first.
    o->SetItem(u"y", o->GetItem(u"y"));
    EXPECT_EQ(Compact(o), "{\"y\":2,\"z\":1}");

    // Detach hands over the owner's reference.
    RefPtr<TzodJSONValue> y = o->GetItem(u"y")->Detach();
    EXPECT_EQ(Compact(o), "{\"z\":1}");
    EXPECT_EQ(y->Owner(), nullptr);
    EXPECT_EQ(Compact(y), "2");
    // y is the sole holder here and the count reads 0, so it counts the references beyond the
    // first.
    EXPECT_EQ(y->GetRefCount(), 0);
    // A value released behind its owner's back leaves the owner sound.
    auto held = Parse(u"[1,2]");
    TzodJSONValue* first = held->GetElement(0);
    // This extra reference keeps the element alive when Clear drops the array's own one. The
    // element's owner must be reset at that point, or it would go on pointing at a container that
    // no longer holds it. Free then gives up the extra reference.
    first->IncRefCount();
    static_cast<TzodJSONArray*>(held.get())->Clear();
    EXPECT_EQ(first->Owner(), nullptr);
    TRefCountedObject::Free(first);
}

TEST(zodJSONModel, ObjectEditing) {
    auto o = TzodJSONObject::Create();
    o->AddStringValue(u"s", u"text");
    o->AddNumberValue(u"n", 2.5);
    o->AddBooleanValue(u"b", true);
    o->AddValue(u"u");
    // AddObject, AddArray and AddValue return the value they have just created, so the chain
    // builds {"a":[1]} from the outside in.
    o->AddObject(u"o")->AddArray(u"a")->AddValue()->SetAsNumber(1);
    o->Add(u"s", TzodJSONImmediate::Create().get()); // no duplicate check
    EXPECT_EQ(Compact(o), "{\"s\":\"text\",\"n\":2.5,\"b\":true,\"u\":null,\"o\":{\"a\":[1]},\"s\":null}");
    // The name now occurs twice, and the lookup returns the first position.
    EXPECT_EQ(o->IndexOfName(u"s"), 0);

    auto v = TzodJSONImmediate::Create();
    v->SetAsString(u"new");
    o->SetItem(u"n", v.get()); // replaces the first member of that name
    // Deletion by position removes the first "s" and leaves the later one, which is why "s":null
    // is still in the text below.
    o->SetElement(0, nullptr); // deletes
    // Unlike an array, an object is not padded up to the index; it gains one member, named "7".
    o->SetElement(7, TzodJSONImmediate::Create().get()); // beyond: added under the index text
    o->SetItem(u"absent", nullptr);                     // nothing to delete, nothing added
    EXPECT_EQ(Compact(o), "{\"n\":\"new\",\"b\":true,\"u\":null,\"o\":{\"a\":[1]},\"s\":null,\"7\":null}");

    EXPECT_EQ(JSONErrorOf([&] { o->GetItem(u"b")->SetItem(u"x", nullptr); }),
              "EzodJSONException: Can't set member \"x\" of immediate value");
    EXPECT_EQ(JSONErrorOf([&] { o->GetItem(u"b")->SetElement(2, nullptr); }),
              "EzodJSONException: Can't set element \"2\" of immediate value");
    EXPECT_EQ(JSONErrorOf([&] { o->GetItem(u"b")->Extend(o.get()); }),
              "EzodJSONException: Cannot extend immediate values");
    EXPECT_EQ(JSONErrorOf([&] { o->Extend(Parse(u"[]").get()); }),
              "EzodJSONException: Can only extend Object with Object");

    // Owned values cannot be added again, and no value can hold its own container.
    EXPECT_EQ(JSONErrorOf([&] { o->Add(u"x", o->GetItem(u"b")); }).substr(0, 16), "EAssertionFailed");
    EXPECT_EQ(JSONErrorOf([&] { o->Add(u"self", o.get()); }).substr(0, 16), "EAssertionFailed");
    // Both calls below would close a loop: o inside its own member, and inner inside an array that
    // it holds. Reference counts could not free such a loop, and writing it out would not end.
    TzodJSONValue* inner = o->GetItem(u"o");
    EXPECT_EQ(JSONErrorOf([&] { inner->SetItem(u"up", o.get()); }).substr(0, 16), "EAssertionFailed");
    EXPECT_EQ(JSONErrorOf([&] { static_cast<TzodJSONArray*>(inner->GetItem(u"a"))->Add(inner); }).substr(0, 16),
              "EAssertionFailed");
    // Still the six members from before the refused calls, so none of them left a trace.
    EXPECT_EQ(o->GetElementCount(), 6);
}

TEST(zodJSONModel, ExtendAndClone) {
    auto base = Parse(u"{\"a\":1,\"b\":{\"c\":2}}");
    auto more = Parse(u"{\"b\":[3],\"d\":true}");
    base->Extend(more.get());
    EXPECT_EQ(Compact(base), "{\"a\":1,\"b\":[3],\"d\":true}");
    EXPECT_NE(base->GetItem(u"b"), more->GetItem(u"b")); // cloned, not moved
    EXPECT_EQ(Compact(more), "{\"b\":[3],\"d\":true}");
    // Extending an object with itself must leave it unchanged, without looping over members it is
    // adding. A null argument is accepted and does nothing.
    base->Extend(base.get());
    EXPECT_EQ(Compact(base), "{\"a\":1,\"b\":[3],\"d\":true}");
    base->Extend(nullptr);

    auto src = Parse(u"[{\"k\":\"v\"},[1,2],\"s\",1.5,false,null]");
    RefPtr<TzodJSONValue> clone = src->Clone();
    // Dropping the source before reading the clone shows that the copy shares no nodes with it.
    // The owner checks below do the same for the back pointers, which must lead into the clone at
    // both levels.
    src.reset();
    EXPECT_EQ(Compact(clone), "[{\"k\":\"v\"},[1,2],\"s\",1.5,false,null]");
    EXPECT_EQ(clone->Owner(), nullptr);
    for (TzodJSONValue* e : *clone) EXPECT_EQ(e->Owner(), clone.get());
    EXPECT_EQ(clone->GetElement(0)->GetElement(0)->Owner(), clone->GetElement(0));
    // Names and hashes survive cloning: lookups still work.
    EXPECT_EQ(TzodJSONRef(clone)[0][u"k"].GetAsString().toUtf8(), "v");
}

TEST(zodJSONModel, Immediates) {
    auto v = TzodJSONImmediate::Create();
    // Puts the text, number and boolean readings of v side by side. It captures v by reference, so
    // each call shows the value as last set.
    auto row = [&] {
        return v->GetAsString().toUtf8() + "|" + std::to_string(v->GetAsNumber()) + "|" +
               (v->GetAsBoolean() ? "T" : "F");
    };
    EXPECT_EQ(v->GetValueType(), jvtUndefined);
    // An undefined immediate reads as the number 0, whereas a nil reference reads as NaN.
    EXPECT_EQ(row(), "undefined|0.000000|F");
    v->SetIsNull(true);
    EXPECT_EQ(row(), "Null|0.000000|F");
    // Leaving the null state turns the value into an empty string rather than back into undefined.
    v->SetIsNull(false);
    EXPECT_EQ(v->GetValueType(), jvtString);
    EXPECT_EQ(row(), "|0.000000|F");
    v->SetIsNull(false); // not null: unchanged
    EXPECT_EQ(v->GetValueType(), jvtString);
    // For a string, the boolean reading follows the text: "true" is true, while "2.5" is false
    // although it has a nonzero number reading. A real number is true when it is not zero, as 0.5
    // shows further down.
    v->SetAsString(u"true");
    EXPECT_EQ(row(), "true|0.000000|T");
    v->SetAsString(u"2.5");
    EXPECT_EQ(row(), "2.5|2.500000|F");
    v->SetAsString(u"abc");
    EXPECT_EQ(row(), "abc|0.000000|F");
    // True reads as the number -1, not 1.
    v->SetAsBoolean(true);
    EXPECT_EQ(row(), "true|-1.000000|T");
    v->SetAsBoolean(false);
    EXPECT_EQ(row(), "false|0.000000|F");
    v->SetAsNumber(0.5);
    EXPECT_EQ(row(), "0.5|0.500000|T");
    EXPECT_EQ(v->GetAsInteger(), 0); // halves to even
    v->SetAsNumber(1.5);
    EXPECT_EQ(v->GetAsInteger(), 2);
    v->SetAsNumber(2.5);
    EXPECT_EQ(v->GetAsInteger(), 2);
    v->SetAsNumber(-2.5);
    EXPECT_EQ(v->GetAsInteger(), -2);
    // Far beyond a 64-bit integer, so the conversion throws instead of returning some cut-off
    // value. The NaN of a nil reference is refused the same way.
    v->SetAsNumber(1e300);
    EXPECT_EQ(JSONErrorOf([&] { v->GetAsInteger(); }), "EMathError: Invalid floating point operation");
    EXPECT_EQ(JSONErrorOf([] { TzodJSONRef().GetAsInteger(); }), "EMathError: Invalid floating point operation");
    EXPECT_TRUE(v->IsImmediateValue());
    EXPECT_TRUE(v->IsExactly<TzodJSONImmediate>());
    EXPECT_TRUE(Is<TzodJSONValue>(v.get()));
}

// ---------------------------------------------------------------------------
// Writers

TEST(zodJSONWriter, BeautifiedSample) {
    auto o = TzodJSONObject::Create();
    o->AddNumberValue(u"a", 1);
    TzodJSONArray* b = o->AddArray(u"b");
    b->AddValue()->SetAsNumber(1);
    b->AddValue()->SetAsNumber(2);
    o->AddObject(u"c");
    // The arguments are the starting indent and the step, in tabs. The opening bracket gets no
    // indent of its own. With start 1 and step 2, elements sit at 3 tabs, their children at 5, and
    // the outer bracket closes at 1. Empty containers stay on one line with a space inside.
    EXPECT_EQ(o->ToBeautifiedJSONString(0, 1).toUtf8(),
              "{\r\n\t\"a\" : 1,\r\n\t\"b\" : [\r\n\t\t1,\r\n\t\t2\r\n\t],\r\n\t\"c\" : { }\r\n}");
    EXPECT_EQ(o->ToJSONString().toUtf8(), "{\"a\":1,\"b\":[1,2],\"c\":{}}");
    // Another start and step; nested containers close at their own level.
    EXPECT_EQ(Parse(u"[[1],{\"x\":[]}]")->ToBeautifiedJSONString(1, 2).toUtf8(),
              "[\r\n\t\t\t[\r\n\t\t\t\t\t1\r\n\t\t\t],\r\n\t\t\t{\r\n\t\t\t\t\t\"x\" : [ ]\r\n\t\t\t}\r\n\t]");
    EXPECT_EQ(Parse(u"[]")->ToBeautifiedJSONString().toUtf8(), "[ ]");
    EXPECT_EQ(Parse(u"{}")->ToBeautifiedJSONString().toUtf8(), "{ }");
    EXPECT_EQ(Parse(u"\"s\"")->ToBeautifiedJSONString().toUtf8(), "\"s\"");
}

TEST(zodJSONWriter, Strings) {
    struct Case {
        std::u16string text;
        const char16_t* written;
    } cases[] = {
        {u"", u"\"\""},
        {u"a\"b\\c\td\u0001e\u00e9f\u20ac/", u"\"a\\\"b\\\\c\\td\\u0001e\u00e9f\\u20AC/\""},
        {u"\b\f\n\r\u001f\u007f\u00ff\u0100", u"\"\\b\\f\\n\\r\\u001F\u007f\u00ff\\u0100\""},
        {std::u16string(u"ab\0cd", 5), u"\"ab\""},
        {u"\U0001F600", u"\"\\uD83D\\uDE00\""},
    };
    for (const auto& c : cases) {
        TWriteOnlyBlockStream s;
        WriteJSONString(s, UnicodeString(c.text));
        EXPECT_EQ(s.ToString().toU16(), std::u16string(c.written)) << UnicodeString(c.text);
    }
}

// The text has just enough digits to read back as the same double. Plain notation runs from
// 0.00001 to below 1E15: 123456789012345 is written out, while 1e15 and 0.0000099 switch to an
// exponent. JSON has no NaN or infinity, so these become null.
TEST(zodJSONWriter, Numbers) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1, "1"},
        {-42, "-42"},
        {3.5, "3.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {0.00001, "0.00001"},
        {0.0000099, "9.9E-6"},
        {123456789012345, "123456789012345"},
        {1e15, "1E15"},
        {9007199254740992.0, "9.007199254740992E15"},
        {1.7976931348623157e308, "1.7976931348623157E308"},
        {5e-324, "5E-324"},
        {std::nan(""), "null"},
        {HUGE_VAL, "null"},
        {-HUGE_VAL, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(JSONNumberText(c.value).toUtf8(), c.text) << c.value;

    TzodJSONWriter w;
    w.BeginArray();
    // The smallest 64-bit value has no positive counterpart, so a writer that negated it before
    // printing the digits would overflow.
    w.WriteInteger(INT64_MIN);
    w.WriteInteger(0);
    w.WriteNumber(2.5);
    w.WriteBoolean(false);
    w.WriteNull();
    w.EndArray();
    EXPECT_EQ(w.ToString().toUtf8(), "[-9223372036854775808,0,2.5,false,null]");
}

TEST(zodJSONWriter, CompactRoundTrip) {
    const char16_t* doc =
        u"{\"n\":[0,-0,1,-1.5,0.1,1E20,1.5E-7,5E-324,1.7976931348623157E308,0.30000000000000004,"
        u"9.007199254740993E15],\"s\":\"\\\"\\\\\\t\\u0001\u00e9\\u20AC\\uD83D\\uDE00\",\"o\":{\"\":{},\"a\":[[]]},"
        u"\"b\":[true,false,null]}";
    auto v = Parse(doc);
    // The output is not compared with doc itself, because 9.007199254740993E15 rounds to the even
    // neighbour ending in 992 when parsed. From then on the text must stay the same.
    UnicodeString out = v->ToJSONString();
    EXPECT_EQ(Parse(out)->ToJSONString(), out);
    // Doubles come back bit for bit.
    auto back = Parse(out);
    for (int i = 0; i < v->GetItem(u"n")->GetElementCount(); ++i) {
        double a = TzodJSONRef(v)[u"n"][i].GetAsNumber(), b = TzodJSONRef(back)[u"n"][i].GetAsNumber();
        // 0 and -0 compare equal, so the sign bit is compared separately.
        EXPECT_EQ(std::signbit(a), std::signbit(b));
        EXPECT_EQ(a, b) << i;
    }
    EXPECT_EQ(TzodJSONRef(back)[u"s"].GetAsString(), TzodJSONRef(v)[u"s"].GetAsString());
    // The beautified form reads back to the same document too.
    EXPECT_EQ(Parse(v->ToBeautifiedJSONString(0, 1))->ToJSONString(), out);
}

TEST(zodJSONWriter, OutOfOrderCalls) {
    // A fresh writer for each sequence, so the state left by one refused call cannot affect the
    // next.
    auto err = [](auto f) {
        TzodJSONWriter w;
        return JSONErrorOf([&] { f(w); });
    };
    EXPECT_EQ(err([](TzodJSONWriter& w) { w.BeginObject(); w.WriteNumber(1); }), "EzodJSONWriterError: Name expected");
    // After a complete member the object wants a name again. WriteString does not stand in for
    // WriteName, even though both take a string.
    EXPECT_EQ(err([](TzodJSONWriter& w) {
                  w.BeginObject();
                  w.WriteName(u"a");
                  w.WriteNull();
                  w.WriteString(u"b");
              }),
              "EzodJSONWriterError: Name expected");
    EXPECT_EQ(err([](TzodJSONWriter& w) { w.BeginObject(); w.WriteName(u"a"); w.EndObject(); }),
              "EzodJSONWriterError: Value expected");
    // Closing an object that is not open is a writer error, whereas EndArray with no array open
    // fails an assertion. So do a name inside an array and a second value at the top level.
    EXPECT_EQ(err([](TzodJSONWriter& w) { w.EndObject(); }), "EzodJSONWriterError: Value expected");
    EXPECT_EQ(err([](TzodJSONWriter& w) { w.BeginArray(); w.EndObject(); }), "EzodJSONWriterError: Value expected");
    EXPECT_EQ(err([](TzodJSONWriter& w) { w.EndArray(); }).substr(0, 16), "EAssertionFailed");
    EXPECT_EQ(err([](TzodJSONWriter& w) { w.BeginArray(); w.WriteName(u"x"); }).substr(0, 16), "EAssertionFailed");
    EXPECT_EQ(err([](TzodJSONWriter& w) { w.WriteNull(); w.WriteNull(); }).substr(0, 16), "EAssertionFailed");
    // The beautified writer refuses before writing any layout.
    TzodJSONBeautifiedWriter b(nullptr, 0, 1);
    b.BeginObject();
    b.WriteName(u"a");
    EXPECT_EQ(JSONErrorOf([&] { b.EndObject(); }), "EzodJSONWriterError: Value expected");
    // The text still ends right after the name and its separator, so the refused EndObject added
    // neither a line break nor a brace.
    EXPECT_EQ(b.ToString().toUtf8(), "{\r\n\t\"a\" : ");
}

TEST(zodJSONWriter, StreamsAndStringLists) {
    TWriteOnlyBlockStream own;
    own.WriteString(u"x=");
    {
        // The writer appends after the text already in the stream. It is destroyed at the end of
        // this block, before the stream is read, to show that the stream outlives it.
        TzodJSONWriter w(&own);
        TStringList empty;
        w.WriteStrings(empty);
    }
    EXPECT_EQ(own.ToString().toUtf8(), "x=[]"); // the caller's stream stays the caller's
    TStringList lines;
    lines.Add(u"a");
    lines.Add(u"b\"c");
    TzodJSONWriter w;
    w.BeginObject();
    w.WriteName(u"lines");
    // The list is written as one array value, so inside an object it needs a name first, like any
    // other value.
    w.WriteStrings(lines);
    w.EndObject();
    EXPECT_EQ(w.ToString().toUtf8(), "{\"lines\":[\"a\",\"b\\\"c\"]}");
    // With a null stream the writer collects its own text, which ToString returns.
    TzodJSONBeautifiedWriter bw(nullptr, 0, 1);
    bw.WriteStrings(lines);
    EXPECT_EQ(bw.ToString().toUtf8(), "[\r\n\t\"a\",\r\n\t\"b\\\"c\"\r\n]");
}
