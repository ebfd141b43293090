// The run-time library's text conversions: format settings, Format, float
// and integer text, and date-time values. Everything that the scripts see
// goes through the process's default format settings; JSON and ISO 8601 text
// never does.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "zodBase.h"
#include "zodString.h"
#include "zodVariant.h"

namespace zod {

// ---------------------------------------------------------------------------
// Format settings.

struct TFormatSettings {
    char16_t DecimalSeparator = u'.';
    char16_t ThousandSeparator = u','; // 0: no grouping
    UnicodeString CurrencyString;
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    uint8_t CurrencyFormat = 0;
    // 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-",
    // 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $",
    // 14 "($ 1)", 15 "(1 $)".
    uint8_t NegCurrFormat = 0;
    uint8_t CurrencyDecimals = 2;
    char16_t DateSeparator = u'-';
    char16_t TimeSeparator = u':';
    UnicodeString ShortDateFormat;
    UnicodeString LongDateFormat;
    UnicodeString ShortTimeFormat;
    UnicodeString LongTimeFormat;
    UnicodeString TimeAMString;
    UnicodeString TimePMString;
    UnicodeString ShortMonthNames[12]; // [0] is January
    UnicodeString LongMonthNames[12];
    UnicodeString ShortDayNames[7]; // [0] is Sunday
    UnicodeString LongDayNames[7];
    // Two-digit years are read within this many years before the current one.
    int TwoDigitYearCenturyWindow = 50;
    char16_t ListSeparator = u',';

    // '.' and ',', "$" with formats 0 and 0 and 2 decimals, '-' and ':',
    // "yyyy-mm-dd", "dddd, d mmmm yyyy", "hh:nn", "hh:nn:ss", "AM"/"PM" and
    // English month and day names.
    static TFormatSettings Invariant();
};

// The process's default settings (Invariant until a host sets others). The
// reference stays valid for the life of the process; a later
// SetDefaultFormatSettings publishes a new object and never changes one that
// a running script may be reading, so setting is safe at any time (readers
// simply keep the settings they already hold).
const TFormatSettings& DefaultFormatSettings() noexcept;
void SetDefaultFormatSettings(const TFormatSettings& settings);

// ---------------------------------------------------------------------------
// Format: "%" [index ":"] ["-"] [width] ["." precision] type, where index,
// width and precision may be "*" (the next argument, an integer); "%%" is a
// percent sign. Types (either case): d u x (integer kinds), e f g n m (Single,
// Double, Currency, Date), s (text), p (interface, nil or integer). A wrong
// kind or an unknown type raises EConvertError "Format '%s' invalid or
// incompatible with argument"; a missing argument "No argument for format
// '%s'" (both with the whole format text).
// d: precision is the minimum number of digits; x: upper case, negative
// values as 64-bit two's complement; e: 15 significant digits by default,
// "1.00000000000000E+000"; g: FloatToStr's form with precision significant
// digits (15); f, n, m: precision decimals (2, 2, CurrencyDecimals), up to 18
// integer digits before the general form takes over; p: at least 8
// hexadecimal digits; s: precision is the maximum length. A width pads with
// blanks on the left, with "-" on the right. Widths and precisions above 2^24
// are refused as invalid.

UnicodeString Format(const UnicodeString& fmt, std::span<const Variant> args);
UnicodeString Format(const UnicodeString& fmt, std::span<const Variant> args, const TFormatSettings& settings);
UnicodeString Format(const UnicodeString& fmt, std::initializer_list<Variant> args);
UnicodeString Format(const UnicodeString& fmt, std::initializer_list<Variant> args,
                     const TFormatSettings& settings);

// ---------------------------------------------------------------------------
// Floating point to text. Digits are exact decimal digits of the double,
// rounded half away from zero; NaN is "NAN", infinities "INF" and "-INF";
// negative zero has no sign.

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// General format, 15 significant digits: "0.1", "1E15", "100000000000000",
// "1E-5", "0.0001", "0.333333333333333".
UnicodeString FloatToStr(double value);
UnicodeString FloatToStr(double value, const TFormatSettings& settings);
// precision: significant digits (1..18). digits: ffGeneral and ffExponent the
// minimum exponent digits (0..4); ffFixed, ffNumber and ffCurrency the
// decimals (0..18). Fixed forms round to the precision too, and a value with
// more integer digits than the precision is written in the general format.
UnicodeString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
UnicodeString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& settings);
// Sections "positive;negative;zero" of '0' and '#' placeholders, '.', ','
// (grouping), "E+0"/"E-0" exponents and quoted literals; an empty format is
// the general format.
UnicodeString FormatFloat(const UnicodeString& format, double value);
UnicodeString FormatFloat(const UnicodeString& format, double value, const TFormatSettings& settings);
// Up to four decimals, no trailing zeros: "1.5", "-0.0001", "100".
UnicodeString CurrToStr(Currency value);
UnicodeString CurrToStr(Currency value, const TFormatSettings& settings);

// Shortest round trip: the fewest digits that read back to the same double.
// For finite values: digits of |value| without leading or trailing zeros
// ("0" for zero) and exponent such that |value| = d.ddd × 10^exponent
// (0.1 gives "1", -1; 1234.5 gives "12345", 3).
void FloatToShortestDigits(double value, std::string& digits, int& exponent);
// FloatToStr's shape with the shortest digits: 0.1 "0.1", 1/3
// "0.3333333333333333", 1E15 "1E15".
UnicodeString FloatToStrShortest(double value);
UnicodeString FloatToStrShortest(double value, const TFormatSettings& settings);

// ---------------------------------------------------------------------------
// Integer text.

UnicodeString IntToStr(int64_t value);
// Upper-case hexadecimal of the 64-bit two's complement, left-padded with "0"
// to digits (at most 64).
UnicodeString IntToHex(int64_t value, int digits);
// Optional leading blanks and sign; decimal in the Int64 range, or
// hexadecimal after "$", "0x" or "x" (up to 16 digits, read as 64-bit two's
// complement). StrToInt64 raises EConvertError "'%s' is not a valid integer
// value".
bool TryStrToInt64(const UnicodeString& text, int64_t& value) noexcept;
int64_t StrToInt64(const UnicodeString& text);
// Blanks around; sign, digits with the settings' decimal separator, optional
// exponent. No INF/NAN; a value beyond the Double range is refused, one too
// small becomes 0. StrToFloat raises EConvertError "'%s' is not a valid
// floating point value".
bool TryStrToFloat(const UnicodeString& text, double& value) noexcept;
bool TryStrToFloat(const UnicodeString& text, double& value, const TFormatSettings& settings) noexcept;
double StrToFloat(const UnicodeString& text);
double StrToFloat(const UnicodeString& text, const TFormatSettings& settings);

// ---------------------------------------------------------------------------
// Date and time: days since 1899-12-30, the fraction being the time of day.
// For negative values the whole part is the day and the time is the absolute
// fraction (-1.25 is 1899-12-29 06:00). Years 1 to 9999 encode; decoding
// rounds to the millisecond over the whole value, so a time never decodes as
// 1000 milliseconds or 24 hours.

using TDateTime = double;

inline constexpr int32_t DateDelta = 693594;  // days from 0001-01-01 to 1899-12-31
inline constexpr int32_t UnixDateDelta = 25569; // 1970-01-01
inline constexpr int32_t MinDateTimeDays = -693593; // 0001-01-01
inline constexpr int32_t MaxDateTimeDays = 2958465; // 9999-12-31

bool IsLeapYear(int year) noexcept;
// 0 for a month outside 1..12.
int DaysInMonth(int year, int month) noexcept;

// EConvertError "Invalid argument to date encode" / "Invalid argument to time
// encode"; hours 0..23, minutes and seconds 0..59, milliseconds 0..999.
bool TryEncodeDate(int year, int month, int day, TDateTime& date) noexcept;
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time) noexcept;
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// Date plus time, also for dates before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept;

// Values that no valid day decodes to (NaN, infinities, beyond the day range
// -693593..2146790052) give zeros; DecodeDateFully then answers false.
void DecodeDate(TDateTime value, int& year, int& month, int& day) noexcept;
bool DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& dayOfWeek) noexcept;
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) noexcept;
// 1 for Sunday to 7 for Saturday; 0 for a value that does not decode.
int DayOfWeek(TDateTime value) noexcept;

// Text with the settings; a value that does not decode raises EConvertError
// "Invalid date/time".
// ShortDateFormat, then a blank and LongTimeFormat unless the time is 0.
UnicodeString DateTimeToStr(TDateTime value);
UnicodeString DateTimeToStr(TDateTime value, const TFormatSettings& settings);
UnicodeString DateToStr(TDateTime value);
UnicodeString DateToStr(TDateTime value, const TFormatSettings& settings);
UnicodeString TimeToStr(TDateTime value);
UnicodeString TimeToStr(TDateTime value, const TFormatSettings& settings);
// Tokens (either case): c d dd ddd dddd ddddd dddddd m mm mmm mmmm y yy yyyy
// h hh n nn s ss z zzz t tt am/pm a/p ampm, "/" and ":" for the separators,
// '...' and "..." literals; m after h is the minute. An empty format is "c".
UnicodeString FormatDateTime(const UnicodeString& format, TDateTime value);
UnicodeString FormatDateTime(const UnicodeString& format, TDateTime value, const TFormatSettings& settings);

// Reading: a date of two or three numbers in the order of ShortDateFormat
// (separated by DateSeparator, "/", "-" or "."; two numbers are in the
// current year; years of one or two digits fall in the century window), a
// time hh:nn[:ss[.fraction]] with optional AM/PM, or a date and a time
// separated by blanks. Failures raise EConvertError "'%s' is not a valid date
// and time" / "'%s' is not a valid date" / "'%s' is not a valid time".
bool TryStrToDateTime(const UnicodeString& text, TDateTime& value) noexcept;
bool TryStrToDateTime(const UnicodeString& text, TDateTime& value, const TFormatSettings& settings) noexcept;
TDateTime StrToDateTime(const UnicodeString& text);
TDateTime StrToDateTime(const UnicodeString& text, const TFormatSettings& settings);
bool TryStrToDate(const UnicodeString& text, TDateTime& value) noexcept;
bool TryStrToDate(const UnicodeString& text, TDateTime& value, const TFormatSettings& settings) noexcept;
TDateTime StrToDate(const UnicodeString& text);
TDateTime StrToDate(const UnicodeString& text, const TFormatSettings& settings);
bool TryStrToTime(const UnicodeString& text, TDateTime& value) noexcept;
bool TryStrToTime(const UnicodeString& text, TDateTime& value, const TFormatSettings& settings) noexcept;
TDateTime StrToTime(const UnicodeString& text);
TDateTime StrToTime(const UnicodeString& text, const TFormatSettings& settings);

// The local clock, with milliseconds.
TDateTime Now();
TDateTime Date();
TDateTime Time();
// Between local wall time and UTC, by the offset of the local time zone at
// that moment; a value outside the system's range is left as it is.
TDateTime LocalDateTimeToUTC(TDateTime local) noexcept;
TDateTime UTCToLocalDateTime(TDateTime utc) noexcept;

// Seconds since 1970-01-01 (taken as the same time zone as the value).
TDateTime UnixToDateTime(int64_t unixSeconds) noexcept;
// Whole seconds, rounded down after rounding to the millisecond; a value
// that does not decode raises EConvertError "Invalid date/time".
int64_t DateTimeToUnix(TDateTime value);

} // namespace zod
