/*
 * Gives scripts their date and time functions. A date is a floating number of days whose whole
 * part counts from 1899-12-30 and whose fraction is the time of day. The TimeLib functions decode
 * such a value into year, month and day and do most of the calendar work on whole day numbers.
 * Small wrapper classes read the script arguments and pass them to TimeLib or straight to the
 * system routines, and RegisterTimeFunctions binds those wrappers to script names.
 */
#include "zodTimeFunctions.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "zodFunctions.h"
#include "zodLibFunctionsInternal.h"
#include "zodSysUtils.h"
#include "zodUtils.h"
#include "zodXPlatform.h"

namespace zod {

namespace TimeLib {

namespace {

[[noreturn]] void InvalidDateTime() { throw EConvertError(u"Invalid date/time"); }

// Script integers are 64-bit; anything outside int fails the encoders anyway,
// so clamping only keeps the narrowing defined.
int Narrow(int64_t v) noexcept {
    // A plain cast would typically wrap, so month 4294967298 would arrive as 2 and pass for
    // February; clamped to 2147483647 it stays out of range.
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// Day number (days since 1899-12-30) of a proleptic Gregorian date, for any
// year the decoder yields, so that results are not limited to year 9999.
int64_t DayNumber(int64_t y, int64_t m, int64_t d) noexcept {
    // January and February count as months 10 and 11 of the previous year, which puts the leap day
    // at the year's end. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe 135080;
    // 4 * 146097 + 135080 - 719468 is 0, leaving just UnixDateDelta.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: y = -1 gives era -1 and
    // yoe 399, where plain division would give era 0 and a negative yoe.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + UnixDateDelta;
}

struct TDecoded {
    int year, month, day, dayOfWeek;
    int64_t dayNumber;
};

// The day number is rebuilt from the decoded parts and not cut from dt, so that it names the same
// day even where the decoder rounds a time close to midnight.
TDecoded DecodeChecked(double dt) {
    TDecoded r{};
    if (!DecodeDateFully(dt, r.year, r.month, r.day, r.dayOfWeek)) InvalidDateTime();
    r.dayNumber = DayNumber(r.year, r.month, r.day);
    return r;
}

// Zero and NaN stand for the current moment, so callers going through here cannot ask about
// midnight on 1899-12-30, whose value is 0.
double OrNow(double dt) { return dt == 0 || std::isnan(dt) ? Now() : dt; }

// Turns a week counted from Sunday = 1 into one counted from Monday = 1: 1 becomes 7, 2 becomes 1
// and 7 becomes 6.
int64_t IsoDayOfWeek(int dayOfWeek) noexcept { return (dayOfWeek + 5) % 7 + 1; }

// For Friday 2021-01-01 the Thursday is 2020-12-31, which lies 365 days after 2020-01-01; 365 / 7
// + 1 makes it week 53. The Thursday is decoded again because, as here, it can fall in another
// year than v.
int64_t WeekNumberOf(const TDecoded& v) {
    // The Thursday of the week decides its year.
    int64_t thursday = v.dayNumber - IsoDayOfWeek(v.dayOfWeek) + 4;
    TDecoded t = DecodeChecked(static_cast<double>(thursday));
    return (thursday - DayNumber(t.year, 1, 1)) / 7 + 1;
}

} // namespace

UnicodeString DateTimeToStr(double dt) {
    // Written as a negated range test because comparisons with NaN are false, so NaN is rejected
    // along with values out of range.
    if (!(dt >= -693592 && dt <= 2146790052)) InvalidDateTime();
    return zod::DateTimeToStr(dt);
}

UnicodeString DateToISO8601(double dt) {
    TDecoded v = DecodeChecked(dt);
    std::string text = std::to_string(v.year);
    if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
    char buf[8];
    std::snprintf(buf, sizeof buf, "-%02d-%02d", v.month, v.day);
    return UnicodeString(text + buf);
}

bool IsLeapYear(int64_t year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

double EncodeDate(int64_t y, int64_t m, int64_t d) { return zod::EncodeDate(Narrow(y), Narrow(m), Narrow(d)); }

double EncodeTime(int64_t h, int64_t m, int64_t s, int64_t ms) {
    return zod::EncodeTime(Narrow(h), Narrow(m), Narrow(s), Narrow(ms));
}

// Keeps the time of day and pulls the day back to the end of a shorter month: 2024-01-31 plus 1
// gives month count 24289, so year 2024, month 2, and day 31 becomes 29.
double IncMonth(double dt, int64_t nb) {
    TDecoded v = DecodeChecked(dt);
    // Months counted from year 0, in unsigned arithmetic so that a huge nb
    // wraps instead of overflowing; such a year fails the encoder.
    int64_t months = static_cast<int64_t>(static_cast<uint64_t>(v.year) * 12u + static_cast<uint64_t>(v.month - 1) +
                                          static_cast<uint64_t>(nb));
    // Rounds down for negative counts, which keeps month within 1 to 12: a count of -1 gives year
    // -1 and month 12.
    int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
    int month = static_cast<int>(months - year * 12) + 1;
    int y = Narrow(year);
    int day = v.day;
    if (int last = DaysInMonth(y, month); last != 0 && day > last) day = last;
    double date = zod::EncodeDate(y, month, day);
    // The time as the decoder rounds it, to agree with the decoded day.
    int h, n, sec, ms;
    DecodeTime(dt, h, n, sec, ms);
    return ComposeDateTime(date, zod::EncodeTime(h, n, sec, ms));
}

// These two take dt as it stands, unlike the FirstDay functions: 0 is Saturday 1899-12-30, so it
// gives 7 here and 6 from DayOfTheWeek.
int64_t DayOfWeek(double dt) { return DecodeChecked(dt).dayOfWeek; }
int64_t DayOfTheWeek(double dt) { return IsoDayOfWeek(DecodeChecked(dt).dayOfWeek); }

// The result comes from DayNumber and so is a whole number, midnight at the start of the day, with
// no call to the encoder. The other FirstDay functions work the same way.
double FirstDayOfYear(double dt) {
    TDecoded v = DecodeChecked(OrNow(dt));
    return static_cast<double>(DayNumber(v.year, 1, 1));
}

double FirstDayOfNextYear(double dt) {
    TDecoded v = DecodeChecked(OrNow(dt));
    return static_cast<double>(DayNumber(int64_t(v.year) + 1, 1, 1));
}

double FirstDayOfMonth(double dt) {
    TDecoded v = DecodeChecked(OrNow(dt));
    return static_cast<double>(DayNumber(v.year, v.month, 1));
}

double FirstDayOfNextMonth(double dt) {
    TDecoded v = DecodeChecked(OrNow(dt));
    if (v.month == 12) return static_cast<double>(DayNumber(int64_t(v.year) + 1, 1, 1));
    return static_cast<double>(DayNumber(v.year, v.month + 1, 1));
}

double FirstDayOfWeek(double dt) {
    TDecoded v = DecodeChecked(OrNow(dt));
    return static_cast<double>(v.dayNumber - IsoDayOfWeek(v.dayOfWeek) + 1);
}

int64_t DayOfYear(double dt) {
    TDecoded v = DecodeChecked(OrNow(dt));
    return v.dayNumber - DayNumber(v.year, 1, 1) + 1;
}

int64_t MonthOfYear(double dt) { return DecodeChecked(OrNow(dt)).month; }
int64_t DayOfMonth(double dt) { return DecodeChecked(OrNow(dt)).day; }
int64_t YearOf(double dt) { return DecodeChecked(OrNow(dt)).year; }

int64_t WeekNumber(double dt) { return WeekNumberOf(DecodeChecked(OrNow(dt))); }

int64_t YearOfWeek(double dt) {
    TDecoded v = DecodeChecked(OrNow(dt));
    int64_t week = WeekNumberOf(v);
    // Only 1 to 3 January can belong to the last week of the year before, and only 29 to 31
    // December to week 1 of the next. 2021-01-01 has week 53 and so counts to 2020; 2024-12-30 has
    // week 1 and counts to 2025.
    if (v.month == 1 && v.day < 4 && week != 1) return int64_t(v.year) - 1;
    if (v.month == 12 && v.day > 28 && week == 1) return int64_t(v.year) + 1;
    return v.year;
}

// Waits in slices of at most 200 ms and calls running after each, so a stop is noticed within
// about one slice. The time left is measured against one fixed deadline, so slices that overrun do
// not add up.
void Sleep(int64_t msec, const std::function<bool()>& running) {
    if (msec < 0) return;
    // A year is plenty and keeps the deadline from overflowing.
    constexpr int64_t cMaxWait = int64_t(366) * 24 * 3600 * 1000;
    int64_t deadline = MillisecondClock() + (msec < cMaxWait ? msec : cMaxWait);
    for (;;) {
        int64_t remaining = deadline - MillisecondClock();
        if (remaining < 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(remaining < 200 ? remaining : 200));
        if (!running()) return;
    }
}

} // namespace TimeLib

namespace {

using namespace LibFunctions;

ZOD_LIB_FLOAT_FUNC(TNowFunc) { result = Now(); }
ZOD_LIB_FLOAT_FUNC(TDateFunc) { result = Date(); }
ZOD_LIB_FLOAT_FUNC(TTimeFunc) { result = Time(); }
ZOD_LIB_PROC(TSleepFunc) {
    TzodExecution* exec = args.Execution;
    TimeLib::Sleep(Int(args, 0), [exec] { return exec->GetProgramState() == psRunning; });
}
ZOD_LIB_FLOAT_FUNC(TUTCDateTimeFunc) { result = CurrentUTCDateTime(); }
ZOD_LIB_STRING_FUNC(TDateTimeToStrFunc) { result = TimeLib::DateTimeToStr(Float(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TStrToDateTimeFunc) { result = StrToDateTime(Str(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TStrToDateTimeDefFunc) {
    // The default is read only after parsing has failed, and replaces whatever the attempt left in
    // result.
    if (!TryStrToDateTime(Str(args, 0), result)) result = Float(args, 1);
}
ZOD_LIB_STRING_FUNC(TDateToStrFunc) { result = DateToStr(Float(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TStrToDateFunc) { result = StrToDate(Str(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TStrToDateDefFunc) {
    if (!TryStrToDate(Str(args, 0), result)) result = Float(args, 1);
}
ZOD_LIB_STRING_FUNC(TDateToISO8601Func) { result = TimeLib::DateToISO8601(Float(args, 0)); }
// Script dates are local times; the texts with "Z" are in UTC.
ZOD_LIB_STRING_FUNC(TDateTimeToISO8601Func) {
    result = DateTimeToISO8601Text(true, LocalDateTimeToUTC(Float(args, 0)));
}
ZOD_LIB_FLOAT_FUNC(TISO8601ToDateTimeFunc) {
    UnicodeString text = Str(args, 0);
    result = ISO8601ToDateTime(text);
    // The emptiness test guards the index, since an empty text has no last character. Only a
    // capital Z at the very end asks for the change to local time.
    if (!text.empty() && text[text.length() - 1] == u'Z') result = UTCToLocalDateTime(result);
}
ZOD_LIB_STRING_FUNC(TTimeToStrFunc) { result = TimeToStr(Float(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TStrToTimeFunc) { result = StrToTime(Str(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TStrToTimeDefFunc) {
    if (!TryStrToTime(Str(args, 0), result)) result = Float(args, 1);
}
ZOD_LIB_INT_FUNC(TDayOfWeekFunc) { return TimeLib::DayOfWeek(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TDayOfTheWeekFunc) { return TimeLib::DayOfTheWeek(Float(args, 0)); }
ZOD_LIB_STRING_FUNC(TFormatDateTimeFunc) {
    UnicodeString frm = Str(args, 0);
    result = FormatDateTime(frm, Float(args, 1));
}
ZOD_LIB_BOOL_FUNC(TIsLeapYearFunc) { return TimeLib::IsLeapYear(Int(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TIncMonthFunc) {
    // C++ does not fix the order in which call arguments are evaluated; reading dt into a local
    // first ensures that argument 0 is read before argument 1.
    double dt = Float(args, 0);
    result = TimeLib::IncMonth(dt, Int(args, 1));
}
ZOD_LIB_PROC(TDecodeDateFunc) {
    int y, m, d;
    // dt is read before any output is written, and positions 1 to 3 must match the @ parameters in
    // the registration.
    DecodeDate(Float(args, 0), y, m, d);
    args.AsInteger(1, y);
    args.AsInteger(2, m);
    args.AsInteger(3, d);
}
ZOD_LIB_FLOAT_FUNC(TEncodeDateFunc) {
    int64_t y = Int(args, 0), m = Int(args, 1);
    result = TimeLib::EncodeDate(y, m, Int(args, 2));
}
ZOD_LIB_PROC(TDecodeTimeFunc) {
    int h, m, s, ms;
    DecodeTime(Float(args, 0), h, m, s, ms);
    args.AsInteger(1, h);
    args.AsInteger(2, m);
    args.AsInteger(3, s);
    args.AsInteger(4, ms);
}
ZOD_LIB_FLOAT_FUNC(TEncodeTimeFunc) {
    int64_t h = Int(args, 0), m = Int(args, 1), s = Int(args, 2);
    result = TimeLib::EncodeTime(h, m, s, Int(args, 3));
}
ZOD_LIB_FLOAT_FUNC(TFirstDayOfYearFunc) { result = TimeLib::FirstDayOfYear(Float(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TFirstDayOfNextYearFunc) { result = TimeLib::FirstDayOfNextYear(Float(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TFirstDayOfMonthFunc) { result = TimeLib::FirstDayOfMonth(Float(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TFirstDayOfNextMonthFunc) { result = TimeLib::FirstDayOfNextMonth(Float(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TFirstDayOfWeekFunc) { result = TimeLib::FirstDayOfWeek(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TDayOfYearFunc) { return TimeLib::DayOfYear(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TMonthOfYearFunc) { return TimeLib::MonthOfYear(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TDayOfMonthFunc) { return TimeLib::DayOfMonth(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TYearOfFunc) { return TimeLib::YearOf(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TDateToWeekNumberFunc) { return TimeLib::WeekNumber(Float(args, 0)); }
ZOD_LIB_INT_FUNC(TDateToYearOfWeekFunc) { return TimeLib::YearOfWeek(Float(args, 0)); }

} // namespace

void RegisterTimeFunctions() {
    // Functions that read the clock must stay at N, and so must those going through OrNow: with 0
    // as argument the same call gives another result at another time.
    const TRegistrationFlags S = rfStateless, N = {};
    const UnicodeString I = u"Integer", F = u"Float", B = u"Boolean", Str = u"String";

    // Parameter lists alternate name and type, an @ marks a parameter the body writes back, and an
    // empty result type goes with a procedure.
    RegisterInternalFunction<TNowFunc>(u"Now", {}, F, N);
    RegisterInternalFunction<TDateFunc>(u"Date", {}, F, N);
    RegisterInternalFunction<TTimeFunc>(u"Time", {}, F, N);
    RegisterInternalFunction<TSleepFunc>(u"Sleep", {u"msec", I}, {}, N);
    RegisterInternalFunction<TUTCDateTimeFunc>(u"UTCDateTime", {}, F, N);
    RegisterInternalFunction<TDateTimeToStrFunc>(u"DateTimeToStr", {u"dt", F}, Str, S);
    RegisterInternalFunction<TStrToDateTimeFunc>(u"StrToDateTime", {u"str", Str}, F, N);
    RegisterInternalFunction<TStrToDateTimeDefFunc>(u"StrToDateTimeDef", {u"str", Str, u"def", F}, F, N);
    RegisterInternalFunction<TDateToStrFunc>(u"DateToStr", {u"dt", F}, Str, N);
    RegisterInternalFunction<TStrToDateFunc>(u"StrToDate", {u"str", Str}, F, S);
    RegisterInternalFunction<TStrToDateDefFunc>(u"StrToDateDef", {u"str", Str, u"def", F}, F, N);
    RegisterInternalFunction<TDateToISO8601Func>(u"DateToISO8601", {u"dt", F}, Str, N);
    RegisterInternalFunction<TDateTimeToISO8601Func>(u"DateTimeToISO8601", {u"dt", F}, Str, N);
    RegisterInternalFunction<TISO8601ToDateTimeFunc>(u"ISO8601ToDateTime", {u"s", Str}, F, N);
    RegisterInternalFunction<TTimeToStrFunc>(u"TimeToStr", {u"dt", F}, Str, N);
    RegisterInternalFunction<TStrToTimeFunc>(u"StrToTime", {u"str", Str}, F, S);
    RegisterInternalFunction<TStrToTimeDefFunc>(u"StrToTimeDef", {u"str", Str, u"def", F}, F, N);
    RegisterInternalFunction<TDayOfWeekFunc>(u"DayOfWeek", {u"dt", F}, I, N);
    RegisterInternalFunction<TDayOfTheWeekFunc>(u"DayOfTheWeek", {u"dt", F}, I, N);
    RegisterInternalFunction<TFormatDateTimeFunc>(u"FormatDateTime", {u"frm", Str, u"dt", F}, Str, N);
    RegisterInternalFunction<TIsLeapYearFunc>(u"IsLeapYear", {u"year", I}, B, N);
    RegisterInternalFunction<TIncMonthFunc>(u"IncMonth", {u"dt", F, u"nb", I}, F, N);
    RegisterInternalFunction<TDecodeDateFunc>(u"DecodeDate", {u"dt", F, u"@y", I, u"@m", I, u"@d", I}, {}, N);
    RegisterInternalFunction<TEncodeDateFunc>(u"EncodeDate", {u"y", I, u"m", I, u"d", I}, F, S);
    RegisterInternalFunction<TDecodeTimeFunc>(u"DecodeTime", {u"dt", F, u"@h", I, u"@m", I, u"@s", I, u"@ms", I}, {},
                                              N);
    RegisterInternalFunction<TEncodeTimeFunc>(u"EncodeTime", {u"h", I, u"m", I, u"s", I, u"ms", I}, F, S);
    RegisterInternalFunction<TFirstDayOfYearFunc>(u"FirstDayOfYear", {u"dt", F}, F, N);
    RegisterInternalFunction<TFirstDayOfNextYearFunc>(u"FirstDayOfNextYear", {u"dt", F}, F, N);
    RegisterInternalFunction<TFirstDayOfMonthFunc>(u"FirstDayOfMonth", {u"dt", F}, F, N);
    RegisterInternalFunction<TFirstDayOfNextMonthFunc>(u"FirstDayOfNextMonth", {u"dt", F}, F, N);
    RegisterInternalFunction<TFirstDayOfWeekFunc>(u"FirstDayOfWeek", {u"dt", F}, F, N);
    RegisterInternalFunction<TDayOfYearFunc>(u"DayOfYear", {u"dt", F}, I, N);
    RegisterInternalFunction<TMonthOfYearFunc>(u"MonthOfYear", {u"dt", F}, I, N);
    RegisterInternalFunction<TDayOfMonthFunc>(u"DayOfMonth", {u"dt", F}, I, N);
    RegisterInternalFunction<TYearOfFunc>(u"YearOf", {u"dt", F}, I, N);
    RegisterInternalFunction<TDateToWeekNumberFunc>(u"DateToWeekNumber", {u"dt", F}, I, N);
    RegisterInternalFunction<TDateToWeekNumberFunc>(u"WeekNumber", {u"dt", F}, I, N);
    RegisterInternalFunction<TDateToYearOfWeekFunc>(u"DateToYearOfWeek", {u"dt", F}, I, N);
    RegisterInternalFunction<TDateToYearOfWeekFunc>(u"YearOfWeek", {u"dt", F}, I, N);
}

} // namespace zod
