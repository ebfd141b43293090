/*
 * Exercises a shared store of named variables and queues through its free functions and, at the
 * end, through scripts that call the same functions. The store outlives each test, so the fixture
 * empties it around every case and tests can reuse short names. Expiry runs against the real
 * clock: a test writes a value with a lifetime in seconds, polls until it disappears or a deadline
 * passes, and then checks what is left. The save and load tests go through a string, and feed
 * damaged strings back in to see that the old contents stay.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "zodGlobalVarsFunctions.h"
#include "zodLibTestUtils.h"
#include "zodScriptObjects.h"
#include "zodXPlatform.h"

using namespace zod;
namespace GV = zod::GlobalVars;

namespace {

class GlobalVarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The filter "*" matches every name, live or expired, so no test sees what an earlier one
        // left behind.
        GV::CleanupGlobalVars(u"*");
        GV::CleanupGlobalQueues(u"*");
    }
    // Emptying again afterwards keeps the values from reaching tests of other suites in the same
    // process.
    void TearDown() override { SetUp(); }
};

TEST_F(GlobalVarsTest, WriteReportsChangesByTypeAndValue) {
    EXPECT_TRUE(GV::WriteGlobalVar(u"a", Variant(int64_t(1))));
    EXPECT_FALSE(GV::WriteGlobalVar(u"a", Variant(int64_t(1))));
    EXPECT_TRUE(GV::WriteGlobalVar(u"a", Variant(1.0))); // same value, other type
    // Going back from the double 1.0 to the integer 1 changes the type once more, so this write
    // counts as a change too.
    EXPECT_TRUE(GV::WriteGlobalVar(u"a", Variant(int64_t(1))));
    EXPECT_EQ(GV::ReadGlobalVar(u"a").ToInt64(), 1);
    EXPECT_TRUE(GV::ReadGlobalVar(u"A").IsEmpty()); // names are case-sensitive
    EXPECT_EQ(GV::ReadGlobalVarDef(u"missing", Variant(int64_t(7))).ToInt64(), 7);
}

TEST_F(GlobalVarsTest, ExpiryHidesTheValueButDeleteStillFindsIt) {
    // The lifetime is in seconds: 0.05 is 50 ms, long enough for the read just below to still see
    // the value.
    GV::WriteGlobalVar(u"e", Variant(u"x"), 0.05);
    EXPECT_EQ(VarToStr(GV::ReadGlobalVar(u"e")), u"x");
    // The deadline ends the polling after 200 ms, so a variable that fails to expire makes the
    // checks below fail instead of hanging the test.
    int64_t until = MillisecondClock() + 200;
    while (!GV::ReadGlobalVar(u"e").IsEmpty() && MillisecondClock() < until) std::this_thread::yield();
    // The preset 5 shows that a failed read leaves the caller's variant alone.
    Variant v(int64_t(5));
    EXPECT_FALSE(GV::TryReadGlobalVar(u"e", v));
    EXPECT_EQ(v.ToInt64(), 5); // untouched
    // An expired variable restarts its count and stays expired.
    EXPECT_EQ(GV::IncrementGlobalVar(u"e", 3), 3);
    // Without expiry this would give 6. The increment does not renew the lifetime, so the second
    // call also starts from nothing and returns 3.
    EXPECT_EQ(GV::IncrementGlobalVar(u"e", 3), 3);
    // Reads treat the expired entry as absent, but it still occupies the store until something
    // removes it, so the first delete succeeds and the second finds nothing.
    EXPECT_TRUE(GV::DeleteGlobalVar(u"e"));
    EXPECT_FALSE(GV::DeleteGlobalVar(u"e"));
}

TEST_F(GlobalVarsTest, CleanupWithEmptyFilterDropsOnlyExpired) {
    GV::WriteGlobalVar(u"keep", Variant(int64_t(1)));
    GV::WriteGlobalVar(u"gone", Variant(int64_t(1)), 0.001);
    int64_t until = MillisecondClock() + 200;
    while (!GV::ReadGlobalVar(u"gone").IsEmpty() && MillisecondClock() < until) std::this_thread::yield();
    GV::CleanupGlobalVars(u"");
    EXPECT_EQ(GV::GlobalVarsNamesCommaText(), u"keep");
    GV::WriteGlobalVar(u"kx", Variant(int64_t(1)));
    // The question mark stands for exactly one character, so "k?" matches "kx" but not "keep".
    GV::CleanupGlobalVars(u"k?");
    EXPECT_EQ(GV::GlobalVarsNamesCommaText(), u"keep");
    GV::CleanupGlobalVars(u"*");
    EXPECT_EQ(GV::GlobalVarsNamesCommaText(), u"");
}

// The names v0 to v3999 are removed by their last digit in three passes. Only those ending in 9
// stay, and each must still be found with its own value after the large removals.
TEST_F(GlobalVarsTest, CleanupShrinksALargeStoreAndKeepsTheRest) {
    for (int i = 0; i < 4000; ++i) GV::WriteGlobalVar(UnicodeString("v" + std::to_string(i)), Variant(int64_t(i)));
    GV::CleanupGlobalVars(u"v*0");
    GV::CleanupGlobalVars(u"v*1");
    GV::CleanupGlobalVars(u"v*[2-8]");
    for (int i = 0; i < 4000; ++i) {
        Variant v = GV::ReadGlobalVar(UnicodeString("v" + std::to_string(i)));
        if (i % 10 == 9) EXPECT_EQ(v.ToInt64(), i);
        else EXPECT_TRUE(v.IsEmpty()) << i;
    }
    // One name in ten ends in 9, which leaves 4000 / 10 = 400.
    EXPECT_EQ(GV::GlobalVarsNames(u"*").size(), 400u);
}

TEST_F(GlobalVarsTest, CleanupAtEveryFillLevelRemovesExactlyTheMatches) {
    // Clearing an entry of a table at its growth point must not disturb the walk.
    for (int n = 1; n <= 100; ++n) {
        GV::CleanupGlobalVars(u"*");
        // Even numbers get the prefix k and odd ones x. For n = 5 the store holds k0, x1, k2, x3
        // and k4; removing x* leaves 3, which is (5 + 1) / 2.
        for (int i = 0; i < n; ++i)
            GV::WriteGlobalVar(UnicodeString((i % 2 ? "x" : "k") + std::to_string(i)), Variant(int64_t(i)));
        GV::CleanupGlobalVars(u"x*");
        ASSERT_EQ(GV::GlobalVarsNames(u"*").size(), size_t((n + 1) / 2)) << n;
        ASSERT_TRUE(GV::GlobalVarsNames(u"x*").empty()) << n;
    }
}

TEST_F(GlobalVarsTest, NamesWithSpacesSurviveTheCommaText) {
    GV::WriteGlobalVar(u"a b", Variant(int64_t(1)));
    GV::WriteGlobalVar(u"c", Variant(int64_t(1)));
    std::vector<UnicodeString> names = GV::GlobalVarsNames(u"*");
    // Sorting first keeps the index checks below independent of the order in which the store
    // returns its names.
    std::sort(names.begin(), names.end(), [](auto& x, auto& y) { return x.view() < y.view(); });
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], u"a b");
    EXPECT_EQ(names[1], u"c");
    EXPECT_EQ(GV::GlobalVarsNames(u"a*").size(), 1u);
}

TEST_F(GlobalVarsTest, SaveAndLoadKeepEveryKind) {
    struct Case {
        const char16_t* Name;
        Variant Value;
    };
    // The integers need different widths: -5 fits in one byte, -30000 in two, 100000 in four and 1
    // << 40 in more than four. The strings cover text outside Latin-1, a surrogate pair, and 300
    // characters, a length that one byte cannot hold.
    const Case cases[] = {
        {u"i8", Variant(int64_t(-5))},       {u"i32", Variant(int64_t(100000))},
        {u"i64", Variant(int64_t(1) << 40)}, {u"i16", Variant(int64_t(-30000))},
        {u"f", Variant(1.5)},                {u"third", Variant(1.0 / 3.0)},
        {u"t", Variant(true)},               {u"fl", Variant(false)},
        {u"null", Variant::Null()},          {u"empty", Variant()},
        {u"greek", Variant(u"\u03b1\u03b2\u03b3 \U0001F600")},
        {u"long", Variant(UnicodeString(std::string(300, 'x')))},
        {u"short", Variant(u"abc")},         {u"cur", Variant(Currency::FromScaled(123456))},
        {u"date", Variant::FromDate(45000.25)}, {u"single", Variant::FromSingle(2.5f)},
        {u"\u00e9t\u00e9", Variant(u"")},
    };
    for (const Case& c : cases) GV::WriteGlobalVar(c.Name, c.Value);
    UnicodeString saved = GV::SaveGlobalVarsToString();
    // The saved form carries one byte per character, so even the Greek text must come out as code
    // units below 256.
    for (char16_t ch : saved.view()) ASSERT_LT(ch, 256);
    GV::CleanupGlobalVars(u"*");
    // Written after the save, this variable must be gone after the load, which shows that loading
    // replaces the store and does not merge into it.
    GV::WriteGlobalVar(u"other", Variant(int64_t(1)));
    GV::LoadGlobalVarsFromString(saved);
    EXPECT_TRUE(GV::ReadGlobalVar(u"other").IsEmpty());
    for (const Case& c : cases) {
        Variant v;
        // A plain read returns an empty variant for a missing name as well, so only the try form
        // can tell a stored empty value from a lost one.
        ASSERT_TRUE(GV::TryReadGlobalVar(c.Name, v)) << UnicodeString(c.Name).toUtf8();
        EXPECT_EQ(v.VarType(), c.Value.VarType()) << UnicodeString(c.Name).toUtf8();
        // For empty and null the type check above already says everything, so the value comparison
        // is left out.
        if (!c.Value.IsEmpty() && !c.Value.IsNull()) {
            EXPECT_TRUE(VarEquals(v, c.Value)) << UnicodeString(c.Name).toUtf8();
        }
    }
    EXPECT_EQ(GV::SaveGlobalVarsToString(), GV::SaveGlobalVarsToString());
}

// Saving keeps the expiry of a live variable and drops an expired one.
TEST_F(GlobalVarsTest, SaveAndLoadKeepExpiryTimes) {
    GV::WriteGlobalVar(u"forever", Variant(int64_t(1)));
    GV::WriteGlobalVar(u"hour", Variant(u"h"), 3600);
    GV::WriteGlobalVar(u"brief", Variant(int64_t(3)), 0.05);
    GV::WriteGlobalVar(u"gone", Variant(int64_t(4)), 0.001);
    int64_t until = MillisecondClock() + 200;
    while (!GV::ReadGlobalVar(u"gone").IsEmpty() && MillisecondClock() < until) std::this_thread::yield();
    // The save must come after this expiry, otherwise the variable would still be live and would
    // be written out.
    ASSERT_TRUE(GV::ReadGlobalVar(u"gone").IsEmpty());
    UnicodeString saved = GV::SaveGlobalVarsToString();
    GV::CleanupGlobalVars(u"*");
    GV::LoadGlobalVarsFromString(saved);
    EXPECT_EQ(GV::ReadGlobalVar(u"forever").ToInt64(), 1);
    EXPECT_EQ(VarToStr(GV::ReadGlobalVar(u"hour")), u"h");
    Variant v;
    EXPECT_FALSE(GV::TryReadGlobalVar(u"gone", v));
    EXPECT_FALSE(GV::DeleteGlobalVar(u"gone")); // not brought back at all
    // The loaded variables still expire.
    until = MillisecondClock() + 1000;
    while (!GV::ReadGlobalVar(u"brief").IsEmpty() && MillisecondClock() < until) std::this_thread::yield();
    EXPECT_TRUE(GV::ReadGlobalVar(u"brief").IsEmpty());
    EXPECT_EQ(VarToStr(GV::ReadGlobalVar(u"hour")), u"h");
    // Data from a writer of the first list alone loads as before; the list
    // of expiring variables must end like the first one.
    GV::LoadGlobalVarsFromString(UnicodeString(u"GBF 2.0\x01\x06\x01n\x02\x07\x00", 14));
    EXPECT_EQ(GV::ReadGlobalVar(u"n").ToInt64(), 7);
    // The length is passed explicitly because the literal contains a zero character, where a
    // null-terminated read would stop.
    EXPECT_THROW(GV::LoadGlobalVarsFromString(UnicodeString(u"GBF 2.0\x01\x00\x02\x06\x01p\x02\x07", 15)),
                 EGlobalVarError);
    // The 7 from the load before is still there, so the refused data changed nothing.
    EXPECT_EQ(GV::ReadGlobalVar(u"n").ToInt64(), 7);
}

TEST_F(GlobalVarsTest, BadSavedDataIsRefusedAndTheStoreKept) {
    GV::WriteGlobalVar(u"n", Variant(u"\u03b1 long enough value"));
    GV::WriteGlobalVar(u"m", Variant(int64_t(1) << 40));
    UnicodeString saved = GV::SaveGlobalVarsToString();
    // Added after the save, so it is in the store but not in the saved string. A load that went
    // through would drop it, and reading 42 after each refusal proves that the store was kept.
    GV::WriteGlobalVar(u"old", Variant(int64_t(42)));
    auto expectRefused = [&](const UnicodeString& data, const char16_t* message) {
        try {
            GV::LoadGlobalVarsFromString(data);
            ADD_FAILURE() << "accepted " << data.length() << " characters";
        } catch (const EGlobalVarError& e) {
            EXPECT_EQ(e.Message(), message);
        }
        EXPECT_EQ(GV::ReadGlobalVar(u"old").ToInt64(), 42);
    };
    expectRefused(u"G", u"Invalid file tag");
    expectRefused(u"GBF 2.1\x01\x00", u"Invalid file tag");
    // The tag "GBF 2.0" is 7 characters long, so the loop runs from the bare tag to a string one
    // character short, and each cut must be reported as truncation.
    for (int32_t n = 7; n < saved.length(); ++n) expectRefused(saved.substr(0, n), u"Global variables data is truncated");
    expectRefused(saved + UnicodeString::fromChar(0), u"Unexpected data after the end of the global variables");
    // A length beyond the data left.
    UnicodeString huge = UnicodeString(u"GBF 2.0\x01\x06\x01n\x14", 12) + UnicodeString(u"\xff\xff\xff\x7f", 4) + u"ab";
    expectRefused(huge, u"Global variables data is truncated");
    expectRefused(UnicodeString(u"GBF 2.0\x01\x06\x01n\x63", 12), u"Invalid variant stream");
    GV::LoadGlobalVarsFromString(u"");
    EXPECT_EQ(GV::GlobalVarsNamesCommaText(), u"");
}

TEST_F(GlobalVarsTest, ObjectsAreRefused) {
    RefPtr<TScriptDynamicArray> arr = TScriptDynamicArray::CreateNewArray(nullptr);
    // The cast picks the interface pointer as the value to wrap, giving a variant that holds an
    // object.
    Variant v(static_cast<IScriptDynArray*>(arr.get()));
    EXPECT_THROW(GV::WriteGlobalVar(u"o", v), EGlobalVarError);
    EXPECT_THROW(GV::GlobalQueuePush(u"q", v), EGlobalVarError);
    EXPECT_THROW(GV::GlobalQueueInsert(u"q", v), EGlobalVarError);
    EXPECT_TRUE(GV::ReadGlobalVar(u"o").IsEmpty());
    EXPECT_EQ(GV::GlobalQueueLength(u"q"), 0);
}

// Push adds at the back and Insert at the front; Pull takes from the front and Pop from the back.
// Two pushes and an insert give 0, 1, 2; Pull returns 0, Pop returns 2, and 1 remains.
TEST_F(GlobalVarsTest, QueuesAreFifoAtOneEndLifoAtTheOther) {
    Variant v;
    EXPECT_FALSE(GV::GlobalQueuePull(u"q", v));
    EXPECT_EQ(GV::GlobalQueuePush(u"q", Variant(int64_t(1))), 1);
    EXPECT_EQ(GV::GlobalQueuePush(u"q", Variant(int64_t(2))), 2);
    EXPECT_EQ(GV::GlobalQueueInsert(u"q", Variant(int64_t(0))), 3);
    ASSERT_TRUE(GV::GlobalQueuePull(u"q", v));
    EXPECT_EQ(v.ToInt64(), 0);
    ASSERT_TRUE(GV::GlobalQueuePop(u"q", v));
    EXPECT_EQ(v.ToInt64(), 2);
    EXPECT_EQ(GV::GlobalQueueLength(u"q"), 1);
    GV::GlobalQueuePush(u"r", Variant(int64_t(1)));
    GV::CleanupGlobalQueues(u"q");
    EXPECT_EQ(GV::GlobalQueueLength(u"q"), 0);
    EXPECT_EQ(GV::GlobalQueueLength(u"r"), 1);
    EXPECT_FALSE(GV::GlobalQueuePop(u"q", v));
}

// The exact sum needs each increment to read and write back as one step; if two threads could read
// the same old value, the total would fall below 20000.
TEST_F(GlobalVarsTest, TwoThreadsIncrementToTheExactSum) {
    auto work = [] {
        for (int i = 0; i < 10000; ++i) GV::IncrementGlobalVar(u"counter");
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(GV::ReadGlobalVar(u"counter").ToInt64(), 20000);
}

TEST_F(GlobalVarsTest, TwoScriptsIncrementToTheExactSum) {
    RegisterInternalFunctions(); // before the threads race to it
    const std::string script = "var i: Integer; for i := 1 to 10000 do IncrementGlobalVar('s');";
    std::string outA, outB;
    // Each thread writes only its own string, and both are read after the joins, so they need no
    // lock.
    std::thread a([&] { outA = libtest::RunScript(script); }), b([&] { outB = libtest::RunScript(script); });
    a.join();
    b.join();
    EXPECT_EQ(outA, "");
    EXPECT_EQ(outB, "");
    EXPECT_EQ(GV::ReadGlobalVar(u"s").ToInt64(), 20000);
}

} // namespace

TEST_F(GlobalVarsTest, ComponentLinksTheLibraryIn) {
    // Declared before the component, the owner is destroyed after it.
    TObject owner;
    TzodGlobalVarsFunctions component(&owner);
    EXPECT_EQ(component.Owner(), &owner);
    EXPECT_EQ(std::string(component.ClassName()), "TzodGlobalVarsFunctions");
    EXPECT_EQ(libtest::RunScript("WriteGlobalVar('k', 5); PrintLn(ReadGlobalVar('k'));"), "5\n");
}
