// The scripts' built-in text functions: conversions between numbers,
// Booleans and text, searching, case mapping, trimming, comparison,
// extraction, building and splitting. Each is a magic function (evaluated
// inline by its call node); the bodies below are plain functions so that
// host code and tests can use them directly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zodBase.h"
#include "zodString.h"
#include "zodVariant.h"

namespace zod {

// Chr of a value that is no Unicode code point.
ZOD_EXCEPTION(EChrConvertError, EConvertError);

// Declares the library in the internal unit (called once at start-up by
// RegisterInternalFunctions).
void RegisterStringFunctions();

namespace StrLib {

// Positions and counts are 1-based script integers; out-of-range values
// clip, they never fail.

UnicodeString Chr(int64_t codePoint);
UnicodeString IntToBin(int64_t value, int64_t digits);
int64_t HexToInt(const UnicodeString& hexa);
bool StrToBool(const UnicodeString& text);
// p = 99: general; p >= 0: p decimals; p < 0: rounded to 10^-p, no decimals.
UnicodeString FloatToStrPrec(double value, int64_t p);
// Stops at an embedded character 0.
UnicodeString StrToHtml(const UnicodeString& text);
UnicodeString FormatArgs(const UnicodeString& fmt, std::span<const Variant> args);

UnicodeString CharAt(const UnicodeString& s, int64_t x);
void Delete(UnicodeString& s, int64_t index, int64_t count);
void Insert(const UnicodeString& src, UnicodeString& s, int64_t index);
// New characters are blanks; a negative length empties.
void SetLength(UnicodeString& s, int64_t newLength);
UnicodeString Copy(const UnicodeString& s, int64_t index, int64_t count);
UnicodeString LeftStr(const UnicodeString& s, int64_t count);
UnicodeString RightStr(const UnicodeString& s, int64_t count);
UnicodeString SubStr(const UnicodeString& s, int64_t start);
// From start (below 1 counts as 1) up to but not including end.
UnicodeString SubString(const UnicodeString& s, int64_t start, int64_t end);
UnicodeString StrDeleteLeft(const UnicodeString& s, int64_t count);
UnicodeString StrDeleteRight(const UnicodeString& s, int64_t count);
UnicodeString StrReplace(const UnicodeString& s, const UnicodeString& sub, const UnicodeString& newSub);
UnicodeString StrAfter(const UnicodeString& s, const UnicodeString& delimiter);
UnicodeString StrBefore(const UnicodeString& s, const UnicodeString& delimiter);
UnicodeString ReverseString(const UnicodeString& s);

// ASCII letters only.
UnicodeString LowerCase(const UnicodeString& s);
UnicodeString UpperCase(const UnicodeString& s);
// Characters of codes 0 to 32.
UnicodeString TrimLeft(const UnicodeString& s);
UnicodeString TrimRight(const UnicodeString& s);
UnicodeString Trim(const UnicodeString& s);
UnicodeString TrimCount(const UnicodeString& s, int64_t nbLeft, int64_t nbRight);

int64_t Pos(const UnicodeString& sub, const UnicodeString& s);
int64_t PosEx(const UnicodeString& sub, const UnicodeString& s, int64_t offset);
int64_t RevPos(const UnicodeString& sub, const UnicodeString& s);
// Ordinal; CompareText folds ASCII letters.
int64_t CompareText(const UnicodeString& a, const UnicodeString& b);
int64_t CompareStr(const UnicodeString& a, const UnicodeString& b);
bool IsDelimiter(const UnicodeString& delims, const UnicodeString& s, int64_t index);
int64_t LastDelimiter(const UnicodeString& delims, const UnicodeString& s);
int64_t FindDelimiter(const UnicodeString& delims, const UnicodeString& s, int64_t startIndex);
bool StrBeginsWith(const UnicodeString& s, const UnicodeString& beginStr);
bool StrEndsWith(const UnicodeString& s, const UnicodeString& endStr);

UnicodeString QuotedStr(const UnicodeString& s, const UnicodeString& quoteChar);
UnicodeString StringOfChar(const UnicodeString& ch, int64_t count);
UnicodeString StringOfString(const UnicodeString& s, int64_t count);
std::vector<UnicodeString> StrSplit(const UnicodeString& s, const UnicodeString& delimiter);
UnicodeString StrJoin(std::span<const Variant> items, const UnicodeString& delimiter);

} // namespace StrLib

} // namespace zod
