// The scripts' built-in date and time functions. Values are Float days since
// 1899-12-30 with the time of day as fraction; texts use the process's
// default format settings except the ISO 8601 ones. The calendar bodies are
// plain functions here, for host code and tests.
#pragma once

#include <cstdint>
#include <functional>

#include "zodString.h"

namespace zod {

// Declares the library in the internal unit (called once at start-up by
// RegisterInternalFunctions).
void RegisterTimeFunctions();

namespace TimeLib {

// Values below -693592, above 2146790052 or NaN raise EConvertError
// "Invalid date/time".
UnicodeString DateTimeToStr(double dt);
// yyyy-mm-dd whatever the locale; a value that does not decode raises
// EConvertError "Invalid date/time".
UnicodeString DateToISO8601(double dt);
// Gregorian rule, for any 64-bit year.
bool IsLeapYear(int64_t year) noexcept;
// Out-of-range arguments raise the encoders' EConvertError.
double EncodeDate(int64_t y, int64_t m, int64_t d);
double EncodeTime(int64_t h, int64_t m, int64_t s, int64_t ms);
// The day is kept or clipped to the target month's last day; the time of day
// is kept. A year leaving 1..9999 raises the date encoder's EConvertError.
double IncMonth(double dt, int64_t nb);

// The calendar functions below raise EConvertError "Invalid date/time" for a
// value that does not decode (infinities, out of range).
// 1 for Sunday to 7 for Saturday.
int64_t DayOfWeek(double dt);
// 1 for Monday to 7 for Sunday.
int64_t DayOfTheWeek(double dt);

// These take the current local date and time when dt is 0 or NaN.
double FirstDayOfYear(double dt);
double FirstDayOfNextYear(double dt);
double FirstDayOfMonth(double dt);
double FirstDayOfNextMonth(double dt);
double FirstDayOfWeek(double dt);
int64_t DayOfYear(double dt);
int64_t MonthOfYear(double dt);
int64_t DayOfMonth(double dt);
int64_t YearOf(double dt);
// ISO 8601 week and the year it belongs to.
int64_t WeekNumber(double dt);
int64_t YearOfWeek(double dt);

// Waits msec milliseconds in slices of at most 200 ms, returning early once
// running answers false; a negative msec returns at once.
void Sleep(int64_t msec, const std::function<bool()>& running);

} // namespace TimeLib

} // namespace zod
