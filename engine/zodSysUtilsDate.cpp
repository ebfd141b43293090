// Date-time values: encoding, decoding, formatting and reading.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "zodSysUtils.h"
#include "zodSysUtilsInternal.h"

namespace zod {

using namespace sysutils_detail;

namespace {

// 86400000 is an int64_t so that products with day counts stay 64-bit; the largest accepted day
// times this is about 1.9e17, well inside the type.
constexpr int64_t MSecsPerDay = 86400000;
constexpr int64_t MaxDecodableDays = 2146790052;

// Row 0 is a common year and row 1 a leap year, so the bool from isLeap picks the row; months
// count from 0 here.
constexpr int monthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                  {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// The remainder tests work for year 0 and negative years too. 1900 gives false (divisible by 100,
// not by 400), 2000 gives true.
bool isLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The whole value rounded to the millisecond: the day (whole part, toward
// zero) and the time of day in milliseconds.
bool splitDateTime(double value, int64_t& days, int64_t& msOfDay) {
    // Bounds the double before the cast below, since converting an out-of-range double to int64_t
    // is undefined. The spare day at both ends lets fractions through; the exact limits are tested
    // once the value is rounded.
    if (!(value >= MinDateTimeDays - 1.0 && value <= MaxDecodableDays + 1.0)) return false; // NaN fails too
    // Rounding the total, not the time alone, lets a late time carry into the day: 1.999999999
    // gives 172799999.91, which rounds to 172800000, so day 2 at 00:00 and not day 1 at 24:00.
    int64_t total = static_cast<int64_t>(std::round(value * static_cast<double>(MSecsPerDay)));
    days = total / MSecsPerDay;
    // The sign belongs to the day alone and the time counts forward from midnight: -1.25 gives
    // total -108000000, so day -1 and 21600000 ms, which is 06:00.
    msOfDay = (total < 0 ? -total : total) % MSecsPerDay;
    // Tested after rounding because the carry can move the value into a neighbouring day.
    return days >= MinDateTimeDays && days <= MaxDecodableDays;
}

// Peels off 400-year, 100-year, 4-year and single-year blocks in turn, leaving a zero-based day of
// the year. The caller must have checked days with splitDateTime, as the divisions expect t to be
// at least 1.
void decodeDays(int64_t days, int& year, int& month, int& day, int& dayOfWeek) {
    int64_t t = days + DateDelta; // 1 is 0001-01-01, a Monday
    // Gives 1 for Sunday up to 7 for Saturday: t = 1, a Monday, becomes 2, and t = 7 becomes 1.
    dayOfWeek = static_cast<int>(t % 7) + 1;
    // From here t counts from 0, so that a quotient is the number of whole blocks already passed.
    t -= 1;
    int64_t y = (t / 146097) * 400 + 1;
    t %= 146097;
    int64_t c = t / 36524;
    t %= 36524;
    // A 400-year block is one day longer than four blocks of 36524. On its last day t is 146096,
    // the quotient is 4 with nothing left, and the day must go back to the fourth century as its
    // day 36524.
    if (c == 4) {
        c = 3;
        t += 36524;
    }
    y += c * 100;
    y += (t / 1461) * 4;
    t %= 1461;
    int64_t n = t / 365;
    t %= 365;
    // Same correction for the leap day that ends a 4-year block: t = 1460 gives n = 4, which would
    // name the next 1 January instead of 31 December.
    if (n == 4) {
        n = 3;
        t += 365;
    }
    y += n;
    // The leap row must be chosen from the finished year. The remaining t is then less than the
    // length of that year, so the month loop below stops inside the table.
    const int* md = monthDays[isLeap(y)];
    int m = 0;
    while (t >= md[m]) t -= md[m++];
    year = static_cast<int>(y);
    month = m + 1;
    day = static_cast<int>(t) + 1;
}

// Shared failure for callers of splitDateTime that have no other way to report an undecodable
// value.
[[noreturn]] void invalidDateTime() { throw EConvertError(u"Invalid date/time"); }

} // namespace

bool IsLeapYear(int year) noexcept { return isLeap(year); }

// Returns 0 for a month outside 1 to 12, so a day number of 1 or more compared with the result
// fails instead of reading past the table.
int DaysInMonth(int year, int month) noexcept {
    if (month < 1 || month > 12) return 0;
    return monthDays[isLeap(year)][month - 1];
}

// Inverse of decodeDays for years 1 to 9999. On failure it returns false and leaves date as it
// was, so callers must test the result or preset the variable.
bool TryEncodeDate(int year, int month, int day, TDateTime& date) noexcept {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    const int* md = monthDays[isLeap(year)];
    int dayOfYear = day;
    for (int m = 0; m < month - 1; ++m) dayOfYear += md[m];
    int64_t i = year - 1;
    // Days of the whole years before this one, with their leap days, plus the day of the year. For
    // 1 January 2000, i is 1999: 729635 + 499 - 19 + 4 + 1 = 730120, then DateDelta moves the
    // origin.
    date = static_cast<double>(i * 365 + i / 4 - i / 100 + i / 400 + dayOfYear - DateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime d;
    if (!TryEncodeDate(year, month, day, d)) throw EConvertError(u"Invalid argument to date encode");
    return d;
}

// Rejects 24:00 and second 60; time is written on success only.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time) noexcept {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // The sum is at most 86399999 and so fits an int. It becomes a double before the division,
    // which makes 18:00 64800000 / 86400000 = 0.75.
    time = static_cast<double>(hour * 3600000 + minute * 60000 + second * 1000 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime t;
    if (!TryEncodeTime(hour, minute, second, msec, t)) throw EConvertError(u"Invalid argument to time encode");
    return t;
}

// Takes the fraction of time without its sign and moves it away from zero, as splitDateTime
// expects. Date -1 with time 0.25 gives -1.25, day -1 at 06:00; adding would give -0.75, which
// reads as day 0 at 18:00. The date should be a whole number.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept {
    double fraction = std::fabs(time - std::trunc(time));
    return date < 0 ? date - fraction : date + fraction;
}

// Zeroes the four outputs on failure, so month 0 tells callers that ignore the result, such as
// DecodeDate, that nothing was decoded.
bool DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& dayOfWeek) noexcept {
    int64_t days, ms;
    if (!splitDateTime(value, days, ms)) {
        year = month = day = dayOfWeek = 0;
        return false;
    }
    decodeDays(days, year, month, day, dayOfWeek);
    return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) noexcept {
    int dow;
    DecodeDateFully(value, year, month, day, dow);
}

// Uses the same rounded split as DecodeDate, so date and time of one value agree even when
// rounding carries past midnight. A value that cannot be decoded reads as 00:00:00.000, the same
// as midnight.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) noexcept {
    int64_t days, ms;
    if (!splitDateTime(value, days, ms)) {
        hour = minute = second = msec = 0;
        return;
    }
    // For ms = 45296789 the four divisions give 12, 34, 56 and 789.
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

// 1 is Sunday and 7 is Saturday; 0 means the value was out of range or NaN.
int DayOfWeek(TDateTime value) noexcept {
    int y, m, d, dow;
    DecodeDateFully(value, y, m, d, dow);
    return dow;
}

// ---------------------------------------------------------------------------
// FormatDateTime.

namespace {

// Folds ASCII letters alone, which is enough for pattern letters; other characters come back
// unchanged.
inline char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// i must not exceed s.size(), because the unsigned subtraction would wrap and the length test
// would then pass.
bool startsWithNoCase(std::u16string_view s, size_t i, std::u16string_view what) {
    if (s.size() - i < what.size()) return false;
    for (size_t k = 0; k < what.size(); ++k)
        if (upper(s[i + k]) != upper(what[k])) return false;
    return true;
}

// Decodes the value once, then Append walks a pattern and adds to out_, calling itself for the
// patterns held in the settings; Result converts what has gathered. The settings are held by
// reference and must outlive the formatter.
class DateFormatter {
public:
    DateFormatter(TDateTime value, const TFormatSettings& s) : s_(s) {
        int64_t days, ms;
        // An undecodable value throws here, so the append code can index the month and day name
        // tables without checks.
        if (!splitDateTime(value, days, ms)) invalidDateTime();
        int dow;
        decodeDays(days, year_, month_, day_, dow);
        dayOfWeek_ = dow;
        hour_ = static_cast<int>(ms / 3600000);
        minute_ = static_cast<int>(ms / 60000 % 60);
        second_ = static_cast<int>(ms / 1000 % 60);
        msec_ = static_cast<int>(ms % 1000);
    }

    // Reads the pattern as runs of one identical character, where the run length picks the form.
    // Case splits a run: "yY" is two tokens. lastToken is local, so a nested pattern starts with
    // no memory of an hour before it.
    void Append(std::u16string_view f, int depth) {
        char16_t lastToken = 0;
        size_t i = 0;
        while (i < f.size()) {
            char16_t c = f[i];
            char16_t token = upper(c);
            size_t count = 1;
            while (i + count < f.size() && f[i + count] == c) ++count;
            if (token >= u'A' && token <= u'Z') {
                // An m whose last preceding letter token is h means minutes. Separators and quoted
                // text do not reset lastToken, so "hh:mm" works; the token is then remembered as
                // N, so in "h:m m" the second m is the month.
                if (token == u'M' && lastToken == u'H') token = u'N';
                lastToken = token;
            }
            switch (token) {
            case u'Y':
                // One or two letters give two digits, so 2005 prints 05; three or more give at
                // least four digits.
                if (count <= 2) number(year_ % 100, 2);
                else number(year_, 4);
                break;
            case u'M':
                if (count == 1) number(month_, 1);
                else if (count == 2) number(month_, 2);
                else if (count == 3) text(s_.ShortMonthNames[month_ - 1]);
                else text(s_.LongMonthNames[month_ - 1]);
                break;
            case u'D':
                if (count <= 2) number(day_, static_cast<int>(count));
                else if (count == 3) text(s_.ShortDayNames[dayOfWeek_ - 1]);
                else if (count == 4) text(s_.LongDayNames[dayOfWeek_ - 1]);
                else if (count == 5) nested(s_.ShortDateFormat, depth);
                else nested(s_.LongDateFormat, depth);
                break;
            case u'H': {
                int h = hour_;
                // The scan starts after this run of h, since the clock to use depends on a marker
                // that comes later. Hour 0 then prints as 12 and hour 13 as 1.
                if (use12HourClock(f, i + count)) {
                    h %= 12;
                    if (h == 0) h = 12;
                }
                number(h, count == 1 ? 1 : 2);
                break;
            }
            case u'N':
                number(minute_, count == 1 ? 1 : 2);
                break;
            case u'S':
                number(second_, count == 1 ? 1 : 2);
                break;
            case u'Z':
                // With one or two letters 7 ms prints as 7; from three letters on it prints as
                // 007.
                number(msec_, count <= 2 ? 1 : 3);
                break;
            case u'T':
                nested(count == 1 ? s_.ShortTimeFormat : s_.LongTimeFormat, depth);
                break;
            case u'C':
                nested(s_.ShortDateFormat, depth);
                // The time part is left out when the value falls exactly on midnight after
                // rounding to the millisecond.
                if (hour_ || minute_ || second_ || msec_) {
                    out_.push_back(u' ');
                    nested(s_.LongTimeFormat, depth);
                }
                // The run length has no meaning for this token, so one character is consumed and
                // the next c of a run is expanded again.
                count = 1;
                break;
            case u'A':
                // The marker spans several different characters, so the helper reports how much of
                // the pattern it used in place of the run length.
                count = amPm(f, i);
                break;
            case u'/':
                // A zero separator means print nothing; the pattern character is still consumed.
                if (s_.DateSeparator) out_.push_back(s_.DateSeparator);
                count = 1;
                break;
            case u':':
                if (s_.TimeSeparator) out_.push_back(s_.TimeSeparator);
                count = 1;
                break;
            case u'\'':
            case u'"': {
                // Literal text runs to the next quote of the same kind, so the other kind may
                // stand inside it. Without a closing quote it runs to the end of the pattern, and
                // the count is cut back to stop there.
                size_t end = f.find(c, i + 1);
                if (end == std::u16string_view::npos) end = f.size();
                out_.append(f.substr(i + 1, end - i - 1));
                count = end + 1 - i;
                if (i + count > f.size()) count = f.size() - i;
                break;
            }
            default:
                out_.push_back(c);
                count = 1;
                break;
            }
            i += count;
        }
    }

    UnicodeString Result() const { return ToUnicode(out_); }

private:
    // Pads on the left and does not cut: 5 with two digits is 05, while year 12345 keeps its five
    // digits under yyyy. Expects v not to be negative.
    void number(int v, int minDigits) {
        std::string d = std::to_string(v);
        for (int k = static_cast<int>(d.size()); k < minDigits; ++k) out_.push_back(u'0');
        for (char ch : d) out_.push_back(static_cast<char16_t>(ch));
    }
    void text(const UnicodeString& t) { AppendText(out_, t); }
    // Stops expanding at depth 2, because a settings pattern may itself contain c, ddddd or t and
    // would otherwise call itself without end.
    void nested(const UnicodeString& f, int depth) {
        if (depth < 2) Append(f.view(), depth + 1);
    }

    // An am/pm token further on (before the next hour) makes the hour 12-hour.
    static bool use12HourClock(std::u16string_view f, size_t i) {
        bool quoted = false;
        for (; i < f.size(); ++i) {
            char16_t c = f[i];
            if (c == u'\'' || c == u'"') {
                quoted = !quoted;
            } else if (!quoted && (c == u'a' || c == u'A')) {
                // The first unquoted a settles the question, whether or not it starts a marker.
                return startsWithNoCase(f, i, u"am/pm") || startsWithNoCase(f, i, u"a/p") ||
                       startsWithNoCase(f, i, u"ampm");
            } else if (!quoted && (c == u'h' || c == u'H')) {
                // The marker belongs to the nearest hour before it: in "h h am/pm" the first hour
                // stays on the 24-hour clock.
                return false;
            }
        }
        return false;
    }

    // The first two forms copy their letters from the pattern and so keep its case: "AM/PM" prints
    // PM, "am/pm" prints pm. The form without a slash uses the settings' strings. Hour 12 counts
    // as PM. A plain a is copied, and returning 1 keeps Append moving.
    size_t amPm(std::u16string_view f, size_t i) {
        bool pm = hour_ >= 12;
        if (startsWithNoCase(f, i, u"am/pm")) {
            out_.append(f.substr(pm ? i + 3 : i, 2));
            return 5;
        }
        if (startsWithNoCase(f, i, u"a/p")) {
            out_.push_back(f[pm ? i + 2 : i]);
            return 3;
        }
        if (startsWithNoCase(f, i, u"ampm")) {
            text(pm ? s_.TimePMString : s_.TimeAMString);
            return 4;
        }
        out_.push_back(f[i]);
        return 1;
    }

    const TFormatSettings& s_;
    std::u16string out_;
    // dayOfWeek_ runs from 1 for Sunday and month_ from 1, hence the - 1 where they index the name
    // tables.
    int year_ = 0, month_ = 0, day_ = 0, dayOfWeek_ = 0;
    int hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
};

} // namespace

// An empty pattern means "c". Throws EConvertError when the value cannot be decoded, as do the
// ToStr functions built on it.
UnicodeString FormatDateTime(const UnicodeString& format, TDateTime value, const TFormatSettings& s) {
    DateFormatter f(value, s);
    f.Append(format.empty() ? std::u16string_view(u"c") : format.view(), 0);
    return f.Result();
}

UnicodeString FormatDateTime(const UnicodeString& format, TDateTime value) {
    return FormatDateTime(format, value, DefaultFormatSettings());
}

UnicodeString DateTimeToStr(TDateTime value, const TFormatSettings& s) { return FormatDateTime(u"c", value, s); }
UnicodeString DateTimeToStr(TDateTime value) { return DateTimeToStr(value, DefaultFormatSettings()); }
UnicodeString DateToStr(TDateTime value, const TFormatSettings& s) { return FormatDateTime(u"ddddd", value, s); }
UnicodeString DateToStr(TDateTime value) { return DateToStr(value, DefaultFormatSettings()); }
UnicodeString TimeToStr(TDateTime value, const TFormatSettings& s) { return FormatDateTime(u"tt", value, s); }
UnicodeString TimeToStr(TDateTime value) { return TimeToStr(value, DefaultFormatSettings()); }

// ---------------------------------------------------------------------------
// Reading dates and times.

namespace {

enum DateOrder { doMDY, doDMY, doYMD };

// The first d, m or y outside quotes decides the whole order: "yyyy-mm-dd" gives doYMD, "d.m.yy"
// gives doDMY. Without one of these letters the order is month first.
DateOrder dateOrder(const UnicodeString& shortDateFormat) {
    std::u16string_view f = shortDateFormat.view();
    char16_t quote = 0;
    for (char16_t c : f) {
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == u'\'' || c == u'"') quote = c;
        switch (upper(c)) {
        case u'D': return doDMY;
        case u'M': return doMDY;
        case u'Y': return doYMD;
        default: break;
        }
    }
    return doMDY;
}

// A cursor over the text. Date and Time advance it past what they read and may leave it moved on
// failure, so a caller that wants another try must save Pos and restore it. Text and settings are
// referenced, not owned.
class DateScanner {
public:
    DateScanner(const UnicodeString& text, const TFormatSettings& s) : t_(text.view()), s_(s) {}

    void SkipBlanks() {
        while (i_ < t_.size() && (t_[i_] == u' ' || t_[i_] == u'\t')) ++i_;
    }
    bool AtEnd() const { return i_ >= t_.size(); }
    size_t Pos() const { return i_; }
    void SetPos(size_t p) { i_ = p; }

    bool Date(TDateTime& date) {
        int n[3], len[3], count = 0;
        if (!number(n[0], len[0])) return false;
        count = 1;
        while (count < 3) {
            // Restoring the cursor leaves a separator without a number unread: "1/2/" yields two
            // numbers, and the callers' end test then rejects the remaining slash.
            size_t save = i_;
            if (!dateSeparator() || !number(n[count], len[count])) {
                i_ = save;
                break;
            }
            ++count;
        }
        // One number is not a date, which lets TryStrToDateTime go on to read "10:30" as a time.
        if (count < 2) return false;
        DateOrder order = dateOrder(s_.ShortDateFormat);
        // The preset 4 keeps the century rule below away from a year taken from the clock.
        int y, m, d, yLen = 4;
        // Two numbers are day and month of the current year. A year-first order has no year to
        // read here, so it is treated as month, then day.
        if (count == 2) {
            int cy, cm, cd;
            DecodeDate(Now(), cy, cm, cd);
            y = cy;
            if (order == doDMY) {
                d = n[0];
                m = n[1];
            } else {
                m = n[0];
                d = n[1];
            }
        } else if (order == doYMD) {
            y = n[0], yLen = len[0], m = n[1], d = n[2];
        } else if (order == doDMY) {
            d = n[0], m = n[1], y = n[2], yLen = len[2];
        } else {
            m = n[0], d = n[1], y = n[2], yLen = len[2];
        }
        // Places a short year in the hundred years that start at base. With current year 2030 and
        // window 50, base is 1980: 80 becomes 1980, while 79 becomes 1979, falls below base and
        // moves to 2079. Window 0 takes the current century with no shift.
        if (yLen <= 2) {
            int cy, cm, cd;
            DecodeDate(Now(), cy, cm, cd);
            int window = std::clamp(s_.TwoDigitYearCenturyWindow, 0, 9999);
            int base = cy - window;
            y += base / 100 * 100;
            if (window > 0 && y < base) y += 100;
        }
        // Month and day ranges are checked here, so 30 February fails.
        return TryEncodeDate(y, m, d, date);
    }

    bool Time(TDateTime& time) {
        int hour, minute = 0, second = 0, msec = 0, len;
        if (!number(hour, len)) return false;
        bool haveMinutes = false;
        if (timeSeparator()) {
            if (!number(minute, len)) return false;
            haveMinutes = true;
            if (timeSeparator()) {
                if (!number(second, len)) return false;
                // A point is accepted whatever the settings say; the digits after it are a decimal
                // fraction of a second.
                if (i_ < t_.size() && (t_[i_] == u'.' || t_[i_] == s_.DecimalSeparator)) {
                    ++i_;
                    int digits = 0;
                    while (i_ < t_.size() && t_[i_] >= u'0' && t_[i_] <= u'9') {
                        // Digits past the third are read but dropped without rounding: .1239 is
                        // 123 ms. Shorter fractions are scaled up below, so .5 is 500 ms.
                        if (digits < 3) msec = msec * 10 + (t_[i_] - u'0');
                        ++digits;
                        ++i_;
                    }
                    if (digits == 0) return false;
                    for (int k = digits; k < 3; ++k) msec *= 10;
                }
            }
        }
        size_t save = i_;
        SkipBlanks();
        int ampm = amPm(); // 0 none, 1 AM, 2 PM
        if (ampm == 0) i_ = save;
        // A bare number is not a time: "5" fails, while "5 pm" is 17:00.
        if (!haveMinutes && ampm == 0) return false;
        if (ampm) {
            // With a marker the hour must be at most 12. Turning 12 into 0 first makes 12 AM
            // midnight, and adding 12 then makes 12 PM noon.
            if (hour < 0 || hour > 12) return false;
            if (hour == 12) hour = 0;
            if (ampm == 2) hour += 12;
        }
        return TryEncodeTime(hour, minute, second, msec, time);
    }

private:
    // Stops with failure at a tenth digit, since nine digits fit an int and ten may not. len
    // counts typed digits with leading zeros, so Date can tell 05 from 0005.
    bool number(int& v, int& len) {
        v = 0;
        len = 0;
        while (i_ < t_.size() && t_[i_] >= u'0' && t_[i_] <= u'9') {
            if (len == 9) return false;
            v = v * 10 + (t_[i_++] - u'0');
            ++len;
        }
        return len > 0;
    }
    bool dateSeparator() {
        if (i_ >= t_.size()) return false;
        char16_t c = t_[i_];
        if (c == s_.DateSeparator || c == u'/' || c == u'-' || c == u'.') {
            ++i_;
            return true;
        }
        return false;
    }
    bool timeSeparator() {
        if (i_ < t_.size() && (t_[i_] == s_.TimeSeparator || t_[i_] == u':')) {
            ++i_;
            return true;
        }
        return false;
    }
    // An empty settings string must not match, or it would match at every position and be taken
    // for a marker.
    bool word(const UnicodeString& w) {
        if (w.empty() || !startsWithNoCase(t_, i_, w.view())) return false;
        i_ += static_cast<size_t>(w.length());
        return true;
    }
    int amPm() {
        // "AM" is tried before "A", which would otherwise take one letter and leave the M as
        // trailing text.
        if (word(s_.TimeAMString) || word(u"AM") || word(u"A")) return 1;
        if (word(s_.TimePMString) || word(u"PM") || word(u"P")) return 2;
        return 0;
    }

    std::u16string_view t_;
    const TFormatSettings& s_;
    size_t i_ = 0;
};

} // namespace

// The scanner stops at what it cannot read, so the end test is what rejects trailing text; value
// is written only after that.
bool TryStrToDate(const UnicodeString& text, TDateTime& value, const TFormatSettings& s) noexcept {
    DateScanner sc(text, s);
    sc.SkipBlanks();
    TDateTime d;
    if (!sc.Date(d)) return false;
    sc.SkipBlanks();
    if (!sc.AtEnd()) return false;
    value = d;
    return true;
}

bool TryStrToTime(const UnicodeString& text, TDateTime& value, const TFormatSettings& s) noexcept {
    DateScanner sc(text, s);
    sc.SkipBlanks();
    TDateTime t;
    if (!sc.Time(t)) return false;
    sc.SkipBlanks();
    if (!sc.AtEnd()) return false;
    value = t;
    return true;
}

bool TryStrToDateTime(const UnicodeString& text, TDateTime& value, const TFormatSettings& s) noexcept {
    DateScanner sc(text, s);
    sc.SkipBlanks();
    // Date may consume digits before it fails, so the time-only attempt has to restart from here.
    // Once a date has been read there is no second attempt: what follows it must be a time.
    size_t start = sc.Pos();
    TDateTime d, t = 0;
    if (sc.Date(d)) {
        sc.SkipBlanks();
        if (!sc.AtEnd()) {
            if (!sc.Time(t)) return false;
            sc.SkipBlanks();
            if (!sc.AtEnd()) return false;
        }
        // Composing instead of adding keeps the time right for dates before day 0.
        value = ComposeDateTime(d, t);
        return true;
    }
    sc.SetPos(start);
    if (!sc.Time(t)) return false;
    sc.SkipBlanks();
    if (!sc.AtEnd()) return false;
    value = t;
    return true;
}

bool TryStrToDate(const UnicodeString& text, TDateTime& value) noexcept {
    return TryStrToDate(text, value, DefaultFormatSettings());
}
bool TryStrToTime(const UnicodeString& text, TDateTime& value) noexcept {
    return TryStrToTime(text, value, DefaultFormatSettings());
}
bool TryStrToDateTime(const UnicodeString& text, TDateTime& value) noexcept {
    return TryStrToDateTime(text, value, DefaultFormatSettings());
}

TDateTime StrToDate(const UnicodeString& text, const TFormatSettings& s) {
    TDateTime v;
    if (!TryStrToDate(text, v, s)) throw EConvertError(u"'" + text + u"' is not a valid date");
    return v;
}
TDateTime StrToTime(const UnicodeString& text, const TFormatSettings& s) {
    TDateTime v;
    if (!TryStrToTime(text, v, s)) throw EConvertError(u"'" + text + u"' is not a valid time");
    return v;
}
TDateTime StrToDateTime(const UnicodeString& text, const TFormatSettings& s) {
    TDateTime v;
    if (!TryStrToDateTime(text, v, s)) throw EConvertError(u"'" + text + u"' is not a valid date and time");
    return v;
}
TDateTime StrToDate(const UnicodeString& text) { return StrToDate(text, DefaultFormatSettings()); }
TDateTime StrToTime(const UnicodeString& text) { return StrToTime(text, DefaultFormatSettings()); }
TDateTime StrToDateTime(const UnicodeString& text) { return StrToDateTime(text, DefaultFormatSettings()); }

// ---------------------------------------------------------------------------
// Clock and Unix time.

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm lt{};
    localtime_r(&secs, &lt);
    TDateTime d = 0, t = 0;
    TryEncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, d);
    // The C library may report second 60, which TryEncodeTime rejects; t would then stay 0 and the
    // clock would jump to midnight.
    TryEncodeTime(lt.tm_hour, lt.tm_min, lt.tm_sec > 59 ? 59 : lt.tm_sec, static_cast<int>(ts.tv_nsec / 1000000), t);
    return ComposeDateTime(d, t);
}

namespace {
// Seconds east of UTC of the local zone at the instant utc; 0 when unknown.
double LocalOffsetDays(TDateTime utc) noexcept {
    double seconds = (utc - UnixDateDelta) * 86400.0;
    // Keeps the cast to time_t in range, and NaN fails the test as well.
    if (!(seconds > -1e15 && seconds < 1e15)) return 0;
    // Rounds down, so an instant before 1970 with a fraction still belongs to the second it lies
    // in.
    auto t = static_cast<time_t>(std::floor(seconds));
    tm lt{};
    if (!localtime_r(&t, &lt)) return 0;
    // tm_gmtoff is in seconds; the result is a fraction of a day that can be added to a date-time.
    return static_cast<double>(lt.tm_gmtoff) / 86400.0;
}
} // namespace

TDateTime UTCToLocalDateTime(TDateTime utc) noexcept { return utc + LocalOffsetDays(utc); }

TDateTime LocalDateTimeToUTC(TDateTime local) noexcept {
    // The offset is that of the instant itself: guessed once, then taken at
    // the guess (right on both sides of a daylight-saving change).
    TDateTime guess = local - LocalOffsetDays(local);
    return local - LocalOffsetDays(guess);
}

TDateTime Date() { return std::trunc(Now()); }

// Works from a single clock reading, because two readings on either side of midnight would give a
// wrong difference.
TDateTime Time() {
    TDateTime n = Now();
    return n - std::trunc(n);
}

TDateTime UnixToDateTime(int64_t unixSeconds) noexcept {
    int64_t days = unixSeconds / 86400, rem = unixSeconds % 86400;
    // Division rounds toward zero, but the time must count forward within its day: -1 gives day 0
    // and rem -1, which becomes day -1 and 86399.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    double day = static_cast<double>(days) + UnixDateDelta;
    double time = static_cast<double>(rem) / 86400.0;
    // Same sign rule as ComposeDateTime: day -2 with time 0.25 is stored as -2.25.
    return day < 0 ? day - time : day + time;
}

int64_t DateTimeToUnix(TDateTime value) {
    int64_t days, ms;
    if (!splitDateTime(value, days, ms)) invalidDateTime();
    // Under the date-time convention a negative day counts its time forward.
    int64_t linearMs = (days - UnixDateDelta) * MSecsPerDay + ms;
    int64_t secs = linearMs / 1000;
    // Rounds down, not toward zero: -1500 ms divides to -1 with remainder -500, and the second it
    // lies in is -2.
    if (linearMs % 1000 < 0) --secs;
    return secs;
}

} // namespace zod
