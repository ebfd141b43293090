/*
 * Checks the date and time functions of TimeLib at two levels: direct C++ calls, and scripts whose
 * printed output is compared as a whole. Results that depend on the format settings or the local
 * time zone are tested under guard objects, which change that process-wide state and have to be
 * created before the code that relies on it. The sleep tests measure elapsed time with a steady
 * clock against generous upper bounds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <limits>
#include <thread>

#include "zodLibTestUtils.h"
#include "zodSysUtils.h"
#include "zodTimeFunctions.h"
#include "zodXPlatform.h"

using namespace zod;
using namespace zod::libtest;

namespace {

// NaN has two roles below: functions that read a calendar part take it as the present moment,
// while DateTimeToStr reports it as invalid.
constexpr double cNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double cInf = std::numeric_limits<double>::infinity();

// Builds expected values with the general encoder instead of TimeLib's own, so they do not come
// from the functions under test.
double D(int y, int m, int d) { return zod::EncodeDate(y, m, d); }

// The local time zone for one test, as a POSIX rule (no zone files needed).
class TPinnedTimeZone {
public:
    explicit TPinnedTimeZone(const char* rule) {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid afterwards.
        if (const char* old = std::getenv("TZ")) FOld = old, FHadOld = true;
        setenv("TZ", rule, 1);
        // Makes the C library read the changed variable; without it, conversions could go on using
        // the zone loaded earlier.
        tzset();
    }
    // A variable that did not exist is removed again rather than set to an empty text, which would
    // be a setting of its own. The zone is then reloaded, as in the constructor.
    ~TPinnedTimeZone() {
        if (FHadOld) setenv("TZ", FOld.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string FOld;
    bool FHadOld = false;
};

using libtest::ConvertErrorOf;

} // namespace

TEST(ZodTimeFunctions, IsoWeeksAroundTheYearEnd) {
    // An ISO week starts on Monday and belongs to the year that contains its Thursday. 2014-12-29
    // is a Monday whose Thursday is 2015-01-01, so it lies in week 1 of 2015; 2016-01-01 is a
    // Friday whose Thursday is 2015-12-31, so it is still in week 53 of 2015.
    struct TCase {
        int y, m, d;
        int64_t week, yearOfWeek;
    } cases[] = {
        {2014, 12, 29, 1, 2015},  // Monday in the first week of 2015
        {2016, 1, 1, 53, 2015},   // Friday in the last week of 2015
        {2015, 1, 1, 1, 2015},    // Thursday: the week is 2015's
        {2020, 12, 31, 53, 2020}, // Thursday of a 53-week year
        {2021, 1, 3, 53, 2020},   // Sunday closing that week
        {2021, 1, 4, 1, 2021},
        {2008, 12, 29, 1, 2009},
        {2014, 6, 15, 24, 2014},
    };
    for (const auto& c : cases) {
        // The time of day must not affect the week.
        double dt = D(c.y, c.m, c.d) + 0.75;
        EXPECT_EQ(TimeLib::WeekNumber(dt), c.week) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(TimeLib::YearOfWeek(dt), c.yearOfWeek) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(ZodTimeFunctions, CalendarParts) {
    double sunday = D(2014, 3, 9) + 0.5;
    // The two day numbers differ: DayOfWeek starts with Sunday as 1, DayOfTheWeek with Monday as 1
    // and ends with Sunday as 7.
    EXPECT_EQ(TimeLib::DayOfWeek(sunday), 1);
    EXPECT_EQ(TimeLib::DayOfTheWeek(sunday), 7);
    EXPECT_EQ(TimeLib::DayOfTheWeek(D(2014, 3, 10)), 1);
    // Weeks start on Monday, so a Sunday goes back six days, from 9 to 3 March. A Monday stays
    // where it is and only loses its time.
    EXPECT_EQ(TimeLib::FirstDayOfWeek(sunday), D(2014, 3, 3));
    EXPECT_EQ(TimeLib::FirstDayOfWeek(D(2014, 3, 3) + 0.9), D(2014, 3, 3));
    EXPECT_EQ(TimeLib::FirstDayOfNextMonth(D(2014, 12, 15) + 0.4), D(2015, 1, 1));
    EXPECT_EQ(TimeLib::FirstDayOfNextMonth(D(2014, 2, 15)), D(2014, 3, 1));
    EXPECT_EQ(TimeLib::FirstDayOfMonth(D(2014, 2, 15) + 0.4), D(2014, 2, 1));
    EXPECT_EQ(TimeLib::FirstDayOfYear(D(2014, 7, 4)), D(2014, 1, 1));
    EXPECT_EQ(TimeLib::FirstDayOfNextYear(D(2014, 7, 4)), D(2015, 1, 1));
    EXPECT_EQ(TimeLib::DayOfYear(D(2016, 12, 31) + 0.2), 366);
    EXPECT_EQ(TimeLib::DayOfYear(D(2015, 1, 1)), 1);
    // The whole part -1 is the day. Rounding down would give -2, which is 28 December and day 362.
    EXPECT_EQ(TimeLib::DayOfYear(-1.25), 363); // 1899-12-29
    EXPECT_EQ(TimeLib::YearOf(D(1, 1, 1)), 1);
    EXPECT_EQ(TimeLib::DayOfMonth(D(2014, 3, 31)), 31);
    // Day numbers beyond year 9999 still decode and count.
    double jan1 = TimeLib::FirstDayOfYear(3000000);
    EXPECT_EQ(TimeLib::YearOf(jan1), TimeLib::YearOf(3000000));
    EXPECT_EQ(TimeLib::DayOfYear(jan1), 1);
    EXPECT_EQ(TimeLib::DayOfYear(3000000), 3000000 - jan1 + 1);
    EXPECT_EQ(TimeLib::DateToISO8601(jan1), u"10113-01-01");
    for (int64_t y : {int64_t(1900), int64_t(2100), int64_t(2023), int64_t(-1)})
        EXPECT_FALSE(TimeLib::IsLeapYear(y)) << y;
    // The leap rule also holds for zero and negative years. INT64_MIN is a multiple of 4 but not
    // of 100, so it counts as a leap year.
    for (int64_t y : {int64_t(2000), int64_t(2024), int64_t(0), int64_t(-4), INT64_MIN})
        EXPECT_TRUE(TimeLib::IsLeapYear(y)) << y;
}

TEST(ZodTimeFunctions, ZeroAndNaNMeanNow) {
    for (double dt : {0.0, cNaN}) {
        int y0, m0, d0, y1, m1, d1;
        // The clock is read before and after the calls, and either result is accepted, so the test
        // holds even if a month or year ends in between. The zero passed in would otherwise mean
        // 1899-12-30.
        DecodeDate(Now(), y0, m0, d0);
        int64_t month = TimeLib::MonthOfYear(dt), year = TimeLib::YearOf(dt);
        DecodeDate(Now(), y1, m1, d1);
        EXPECT_TRUE(month == m0 || month == m1);
        EXPECT_TRUE(year == y0 || year == y1);
    }
}

TEST(ZodTimeFunctions, IncMonthClipsTheDayAndKeepsTheTime) {
    // The day is clipped to the length of the target month, so 31 January plus one month is 29
    // February in 2016. Going back counts across years: March 2016 less 27 months is December
    // 2013.
    struct TCase {
        double dt;
        int64_t nb;
        double expected;
    } cases[] = {
        {D(2016, 1, 31), 1, D(2016, 2, 29)},
        {D(2015, 1, 31), 1, D(2015, 2, 28)},
        {D(2016, 1, 31), -1, D(2015, 12, 31)},
        {D(2016, 3, 15) + 0.25, 12, D(2017, 3, 15) + 0.25},
        {D(2016, 3, 15), -27, D(2013, 12, 15)},
        {-1.25, 1, -30.25}, // 1899-12-29 06:00 -> 1900-01-29 06:00 is +31 days
    };
    // Index 5 is the row starting at -1.25, so the order of the table matters. The result is day
    // 30 at 06:00, which is 30.25. Just adding 31 days to -1.25 would give 29.75, because the time
    // fraction changes direction at day 0.
    cases[5].expected = ComposeDateTime(D(1900, 1, 29), 0.25);
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TimeLib::IncMonth(c.dt, c.nb), c.expected) << c.dt << " " << c.nb;
    // 120000 months are 10000 years, past the last year that can be encoded. The two extreme
    // counts must end in the same error and not wrap around to some valid date.
    for (int64_t nb : {int64_t(120000), INT64_MAX, INT64_MIN})
        EXPECT_EQ(ConvertErrorOf([&] { TimeLib::IncMonth(D(2016, 1, 1), nb); }), "Invalid argument to date encode")
            << nb;
}

TEST(ZodTimeFunctions, InvalidValuesRaiseConversionErrors) {
    const std::string invalid = "Invalid date/time";
    for (double dt : {cNaN, cInf, -cInf, 1e300, -693593.0, 2146790053.0})
        EXPECT_EQ(ConvertErrorOf([&] { TimeLib::DateTimeToStr(dt); }), invalid) << dt;
    // No day number can hold these values. They have to be refused before any conversion to an
    // integer, which C++ leaves undefined for a double out of range.
    for (double dt : {cInf, -cInf, 1e300, -1e300}) {
        EXPECT_EQ(ConvertErrorOf([&] { TimeLib::WeekNumber(dt); }), invalid) << dt;
        EXPECT_EQ(ConvertErrorOf([&] { TimeLib::YearOfWeek(dt); }), invalid) << dt;
        EXPECT_EQ(ConvertErrorOf([&] { TimeLib::FirstDayOfWeek(dt); }), invalid) << dt;
        EXPECT_EQ(ConvertErrorOf([&] { TimeLib::DayOfWeek(dt); }), invalid) << dt;
        EXPECT_EQ(ConvertErrorOf([&] { TimeLib::DateToISO8601(dt); }), invalid) << dt;
        EXPECT_EQ(ConvertErrorOf([&] { TimeLib::IncMonth(dt, 1); }), invalid) << dt;
    }
    const std::string badDate = "Invalid argument to date encode", badTime = "Invalid argument to time encode";
    EXPECT_EQ(ConvertErrorOf([] { TimeLib::EncodeDate(2015, 2, 29); }), badDate);
    EXPECT_EQ(ConvertErrorOf([] { TimeLib::EncodeDate(int64_t(1) << 40, 1, 1); }), badDate);
    EXPECT_EQ(ConvertErrorOf([] { TimeLib::EncodeDate(2015, INT64_MIN, 1); }), badDate);
    EXPECT_EQ(ConvertErrorOf([] { TimeLib::EncodeTime(24, 0, 0, 0); }), badTime);
    // Cut to 32 bits, this number would be 0, a valid millisecond, so the range must be judged on
    // the full 64-bit argument.
    EXPECT_EQ(ConvertErrorOf([] { TimeLib::EncodeTime(0, 0, 0, int64_t(1) << 33); }), badTime);
    EXPECT_DOUBLE_EQ(TimeLib::EncodeTime(6, 0, 0, 0), 0.25);
}

TEST(ZodTimeFunctions, IsoDateIgnoresTheLocale) {
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.DateSeparator = u'/';
    fs.ShortDateFormat = u"dd/mm/yyyy";
    TPinnedFormatSettings pin(fs);
    EXPECT_EQ(TimeLib::DateToISO8601(D(2014, 3, 5) + 0.99), u"2014-03-05");
    EXPECT_EQ(TimeLib::DateToISO8601(D(5, 11, 30)), u"0005-11-30");
    // Shows that the pinned settings are really in force: the ordinary text follows them, while
    // the ISO text above keeps its hyphens and puts the year first, padded to four digits.
    EXPECT_EQ(TimeLib::DateTimeToStr(D(2014, 3, 5) + 0.5), u"05/03/2014 12:00:00");
}

TEST(ZodTimeFunctions, SleepEndsEarlyWhenTheExecutionStops) {
    auto start = std::chrono::steady_clock::now();
    // A negative duration returns at once even though the callback says that the execution is
    // still running.
    TimeLib::Sleep(-1, [] { return true; });
    TimeLib::Sleep(INT64_MIN, [] { return true; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    // Atomic because one thread writes it while the sleeping one reads it through the callback.
    std::atomic<bool> running{true};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        running = false;
    });
    start = std::chrono::steady_clock::now();
    TimeLib::Sleep(1000, [&] { return running.load(); });
    // Taken before the join, so waiting for the other thread is not counted. The join itself is
    // required: destroying a thread that can still be joined ends the program.
    auto waited = std::chrono::steady_clock::now() - start;
    stopper.join();
    // Well short of the full second: the wait checks at least every 200 ms.
    EXPECT_LT(waited, std::chrono::milliseconds(700));
    EXPECT_GE(waited, std::chrono::milliseconds(100));
}

TEST(ZodTimeFunctions, ScriptsCallTheLibrary) {
    TPinnedFormatSettings pin;
    // With local time equal to UTC, the ISO texts show the same hours as the local ones.
    TPinnedTimeZone utc("UTC0");
    // The last statement fails on purpose, so the expected output ends with the error and its
    // position. Adding or removing a script line above it changes the 16 in that message. 29
    // December plus two months is clipped to 28 February, and the Def functions return their
    // second argument when the text cannot be read.
    EXPECT_EQ(RunScript("var y, m, d, h, n, s, ms: Integer;\n"
                        "var dt := EncodeDate(2014, 12, 29) + EncodeTime(13, 45, 30, 250);\n"
                        "DecodeDate(dt, y, m, d); DecodeTime(dt, h, n, s, ms);\n"
                        "PrintLn(IntToStr(y) + ' ' + IntToStr(m) + ' ' + IntToStr(d));\n"
                        "PrintLn(IntToStr(h) + ' ' + IntToStr(n) + ' ' + IntToStr(s) + ' ' + IntToStr(ms));\n"
                        "PrintLn(WeekNumber(dt)); PrintLn(DateToYearOfWeek(dt)); PrintLn(DayOfTheWeek(dt));\n"
                        "PrintLn(DateTimeToStr(dt)); PrintLn(DateToStr(dt)); PrintLn(TimeToStr(dt));\n"
                        "PrintLn(DateToISO8601(dt)); PrintLn(DateTimeToISO8601(dt));\n"
                        "PrintLn(FormatDateTime('dd mmm yyyy', dt));\n"
                        "PrintLn(ISO8601ToDateTime('2014-12-29T13:45:30Z') = EncodeDate(2014, 12, 29) + "
                        "EncodeTime(13, 45, 30, 0));\n"
                        "PrintLn(StrToDate('2015-02-01') = EncodeDate(2015, 2, 1));\n"
                        "PrintLn(StrToDateDef('2015-02-30', -1)); PrintLn(StrToTimeDef('xx', 2));\n"
                        "PrintLn(StrToDateTimeDef('', 3)); PrintLn(StrToTime('06:00'));\n"
                        "PrintLn(IsLeapYear(2000)); PrintLn(DateToISO8601(IncMonth(dt, 2)));\n"
                        "Sleep(-5); Sleep(1);\n"
                        "PrintLn(StrToDateTime('2015-13-01'));\n"),
              "2014 12 29\n13 45 30 250\n1\n2015\n1\n2014-12-29 13:45:30\n2014-12-29\n13:45:30\n2014-12-29\n"
              "2014-12-29T13:45:30Z\n29 Dec 2014\nTrue\nTrue\n-1\n2\n3\n0.25\nTrue\n2015-02-28\n"
              "Runtime Error: '2015-13-01' is not a valid date and time [line: 16, column: 9]\n");
}

// Script dates are local: the ISO 8601 texts, which end in "Z", are in UTC.
TEST(ZodTimeFunctions, Iso8601TextsAreInUtc) {
    TPinnedFormatSettings pin;
    // A POSIX rule gives the offset with the sign reversed: "XYZ-2" is two hours ahead of UTC.
    // There 13:45:30 local time is written as 11:45:30Z, reads back as 13:45:30, and 10:00Z is
    // read as 12:00. "XYZ+5" is five hours behind, which gives 18:45:30Z and 05:00.
    struct Case {
        const char* zone;
        const char* expected;
    } cases[] = {
        {"UTC0", "2014-12-29T13:45:30Z\n2014-12-29 13:45:30\n2014-12-29 10:00:00\n"},
        {"XYZ-2", "2014-12-29T11:45:30Z\n2014-12-29 13:45:30\n2014-12-29 12:00:00\n"},
        {"XYZ+5", "2014-12-29T18:45:30Z\n2014-12-29 13:45:30\n2014-12-29 05:00:00\n"},
        // Summer time from March to October: each date gets its own offset.
        {"XST-1XDT,M3.5.0,M10.5.0/3", "2014-12-29T12:45:30Z\n2014-12-29 13:45:30\n2014-12-29 11:00:00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // Lives for one round of the loop, so the earlier zone is back before the next one is set.
        TPinnedTimeZone zone(c.zone);
        EXPECT_EQ(RunScript("var dt := EncodeDate(2014, 12, 29) + EncodeTime(13, 45, 30, 0);\n"
                            "PrintLn(DateTimeToISO8601(dt));\n"
                            "PrintLn(DateTimeToStr(ISO8601ToDateTime(DateTimeToISO8601(dt))));\n"
                            "PrintLn(DateTimeToStr(ISO8601ToDateTime('2014-12-29T10:00Z')));\n"),
                  c.expected);
    }
    TPinnedTimeZone summer("XST-1XDT,M3.5.0,M10.5.0/3");
    // In July this zone is two hours ahead, so local noon is 10:00Z, with seconds of zero left
    // out. The second text has no "Z" and is taken as local time, so it stays at 10:00.
    EXPECT_EQ(RunScript("PrintLn(DateTimeToISO8601(EncodeDate(2014, 7, 1) + EncodeTime(12, 0, 0, 0)));\n"
                        "PrintLn(DateTimeToStr(ISO8601ToDateTime('2014-07-01T10:00')));\n"),
              "2014-07-01T10:00Z\n2014-07-01 10:00:00\n");
}

TEST(ZodTimeFunctions, ScriptSleepLeavesOnTimeout) {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString("Sleep(1000); PrintLn('after');"));
    // Stops the test here when the script does not compile, since there would be no usable program
    // to execute.
    ASSERT_FALSE(prog->Msgs().HasErrors());
    auto start = std::chrono::steady_clock::now();
    // The limit of 100 is far below the script's sleep of 1000, so the sleep itself has to notice
    // the stop. The bound of 700 ms leaves room for the interval at which it checks.
    RefPtr<IzodProgramExecution> exec = prog->Execute(100);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
    // The run has to end as well, not just the sleep: a script that went on would have printed
    // "after".
    EXPECT_NE(exec->Result()->ToUTF8String(), "after\n");
}
