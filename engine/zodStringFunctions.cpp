/*
 * Implements the text built-ins that scripts call, as plain functions on UnicodeString, thin magic
 * bodies over them, and a registration routine that gives each body its script name, parameter
 * types and flags. A script call enters a magic body, which reads its arguments through Str, Int,
 * Float or Bool and forwards them to StrLib or to a shared helper of the outer namespace. Script
 * positions are 64-bit and 1-based while UnicodeString indexes from 0 with 32 bits, so positions
 * are tested or clipped before they are narrowed. Where a script's count sets the length of a new
 * string, CheckStringLength runs before the allocation. RegisterStringFunctions has to run before
 * scripts can find these names.
 */
#include "zodStringFunctions.h"

#include <algorithm>
#include <cmath>

#include "zodConstExprs.h"
#include "zodFunctions.h"
#include "zodLibFunctionsInternal.h"
#include "zodMagicExprs.h"
#include "zodScriptObjects.h"
#include "zodSysUtils.h"
#include "zodUtils.h"
#include "zodXPlatform.h"

namespace zod {

namespace StrLib {

namespace {

// A 1-based script position or count narrowed to the string's index range:
// values beyond it clip to it, so no conversion can overflow.
int32_t Clip(int64_t v) noexcept {
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The trimming rule: space and every control code below it, so tabs and line breaks count, but a
// no-break space (U+00A0) does not.
bool IsBlank(char16_t c) noexcept { return c <= 32; }

} // namespace

// Returns one UTF-16 unit for code points below 0x10000 and a surrogate pair above, so the
// result's length is 1 or 2.
UnicodeString Chr(int64_t codePoint) {
    if (codePoint < 0 || codePoint > 0x10FFFF) throw EChrConvertError(Format(u"Invalid codepoint: %d", {codePoint}));
    if (codePoint < 0x10000) return UnicodeString::fromChar(static_cast<char16_t>(codePoint));
    // Surrogate arithmetic: the 20 bits left after subtracting 0x10000 are split 10 and 10. For
    // 0x1F600, c is 0xF600, its high part 0x3D gives 0xD83D and its low part 0x200 gives 0xDE00.
    uint32_t c = static_cast<uint32_t>(codePoint) - 0x10000;
    char16_t pair[2] = {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
    return UnicodeString(pair, 2);
}

// Binary text padded with zeros on the left to at least the given digits; a longer number is not
// cut. Value 5 with 8 digits gives 00000101, and a negative value shows all 64 bits of its two's
// complement.
UnicodeString IntToBin(int64_t value, int64_t digits) {
    char16_t buf[64];
    int n = 0;
    // Fills the buffer from its end, since the lowest bit comes out first. The unsigned type makes
    // the shift bring in zeros, so the loop also ends for negative values, after at most 64 steps,
    // which is the buffer's size.
    for (uint64_t u = static_cast<uint64_t>(value); u != 0; u >>= 1) buf[63 - n++] = u'0' + static_cast<char16_t>(u & 1);
    CheckStringLength(digits);
    // The cast relies on the length check above it. With value 0 the loop wrote nothing, so n is 0
    // and the padding alone makes up the text: 0 with 4 digits gives 0000, and 0 with 0 digits
    // gives an empty string.
    int32_t pad = digits > n ? static_cast<int32_t>(digits - n) : 0;
    UnicodeString r = UnicodeString::ofLength(pad + n);
    if (r.empty()) return r;
    char16_t* d = r.uniqueData();
    std::fill(d, d + pad, u'0');
    std::copy(buf + 64 - n, buf + 64, d + pad);
    return r;
}

// Puts the $ prefix in front so that the general integer parser reads the digits as hexadecimal;
// the error message quotes the text without that prefix.
int64_t HexToInt(const UnicodeString& hexa) {
    int64_t v = 0;
    if (!TryStrToInt64(u"$" + hexa, v))
        throw EConvertError(Format(u"''%s'' is not a valid hexadecimal value", {hexa}));
    return v;
}

// Accepts the five listed words whatever their case. Other text, including an empty string, gives
// false instead of an error, so a caller cannot tell "no" from unreadable input.
bool StrToBool(const UnicodeString& text) {
    for (const char16_t* s : {u"True", u"T", u"Yes", u"Y", u"1"})
        if (FastSameText(text.view(), std::u16string_view(s))) return true;
    return false;
}

UnicodeString FloatToStrPrec(double value, int64_t p) {
    // Has to be tested before the branch for p >= 0, which would otherwise take 99 as a number of
    // decimals.
    if (p == 99) return FloatToStr(value);
    if (p >= 0) {
        // Format refuses precisions beyond its own limit with a clear error.
        return Format(u"%.*f", {Clip(p), value});
    }
    // For p = -2 the factor is 100, so 1250 becomes 12.5, then 12 by rounding the half to even,
    // then 1200. Exponents are capped at 400, which is already past the Double range and gives an
    // infinite factor; the division then yields 0, and 0 times infinity yields the NaN handled
    // below.
    double factor = std::pow(10.0, -static_cast<double>(std::max<int64_t>(p, -400)));
    double rounded = std::nearbyint(value / factor) * factor; // halves to even, as the platform rounds
    // A factor beyond the Double range rounds every finite value to 0.
    if (std::isnan(rounded) && std::isfinite(value)) rounded = 0;
    // Infinity and NaN have no digits to round, and infinity divided by an infinite factor would
    // turn into NaN, so the input is put back unchanged.
    if (!std::isfinite(value)) rounded = value;
    return Format(u"%.0f", {rounded});
}

UnicodeString StrToHtml(const UnicodeString& text) {
    // indexOf gives a negative number when there is no character 0, in which case the whole text
    // is escaped.
    int32_t nul = text.indexOf(u'\0');
    return EscapeHtml(nul < 0 ? text : text.substr(0, nul));
}

UnicodeString FormatArgs(const UnicodeString& fmt, std::span<const Variant> args) { return FormatText(fmt, args); }

// Yields a single UTF-16 unit, so a character outside the basic plane comes back as one half of
// its pair. A position outside 1 to the length gives an empty string.
UnicodeString CharAt(const UnicodeString& s, int64_t x) {
    if (x < 1 || x > s.length()) return {};
    return UnicodeString::fromChar(s[static_cast<int32_t>(x - 1)]);
}

// Edits s in place; an index outside the text or a count below 1 leaves it unchanged. Delete on
// abcdef with index 3 and count 2 keeps ab and ef.
void Delete(UnicodeString& s, int64_t index, int64_t count) {
    int32_t len = s.length();
    if (index < 1 || index > len || count <= 0) return;
    int32_t start = static_cast<int32_t>(index - 1);
    // The minimum is taken in 64 bits, so a huge count means "to the end" and the result fits the
    // narrower type.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, len - start));
    s = s.substr(0, start) + s.substr(start + n);
}

// Edits s in place. An index below 1 inserts at the front and one past the end appends: X into abc
// at 2 gives aXbc, at 99 gives abcX.
void Insert(const UnicodeString& src, UnicodeString& s, int64_t index) {
    if (src.empty()) return;
    int32_t len = s.length();
    // The sum is formed in 64 bits, because two lengths that each fit 32 bits may not fit when
    // added.
    CheckStringLength(int64_t(len) + src.length());
    int32_t at = index < 1 ? 0 : (index > len ? len : static_cast<int32_t>(index - 1));
    s = s.substr(0, at) + src + s.substr(at);
}

// Shortens or lengthens s in place, keeping the characters that fit in the new length.
void SetLength(UnicodeString& s, int64_t newLength) {
    if (newLength <= 0) {
        s.clear();
        return;
    }
    CheckStringLength(newLength);
    // The old length must be saved before the resize, as it marks where the blanks start. Only the
    // added tail is filled, so ab set to length 4 keeps its two letters and gains two blanks.
    int32_t old = s.length(), n = static_cast<int32_t>(newLength);
    s.setLength(n);
    if (n > old) std::fill(s.uniqueData() + old, s.uniqueData() + n, u' ');
}

// The common base of LeftStr, SubStr and SubString. An index below 1 counts as 1 without
// shortening the count: hello with index -3 and count 2 gives he.
UnicodeString Copy(const UnicodeString& s, int64_t index, int64_t count) {
    int64_t len = s.length();
    int64_t start = index < 1 ? 0 : index - 1;
    if (start >= len || count <= 0) return {};
    // Comparing with the remaining length avoids computing start + count, which could overflow
    // when SubStr passes INT64_MAX as the count.
    int64_t n = std::min(count, len - start);
    if (start == 0 && n == len) return s;
    return s.substr(static_cast<int32_t>(start), static_cast<int32_t>(n));
}

UnicodeString LeftStr(const UnicodeString& s, int64_t count) { return Copy(s, 1, count); }

// Returning early for counts at or above the length keeps the cast below in range and the start
// index from going negative.
UnicodeString RightStr(const UnicodeString& s, int64_t count) {
    int32_t len = s.length();
    if (count <= 0) return {};
    if (count >= len) return s;
    return s.substr(len - static_cast<int32_t>(count));
}

UnicodeString SubStr(const UnicodeString& s, int64_t start) { return Copy(s, start, INT64_MAX); }

// Once start is raised to at least 1 and end is known to be larger, the difference cannot
// overflow. hello from 2 to 4 becomes a Copy of 2 characters, el.
UnicodeString SubString(const UnicodeString& s, int64_t start, int64_t end) {
    if (start < 1) start = 1;
    if (end <= start) return {};
    return Copy(s, start, end - start);
}

// A count of 0 or less returns the text unchanged, and a larger one is clipped to 32 bits. The
// zod:: qualifier selects the outer namespace's function of the same name, not this one.
UnicodeString StrDeleteLeft(const UnicodeString& s, int64_t count) {
    return count <= 0 ? s : zod::StrDeleteLeft(s, Clip(count));
}

UnicodeString StrDeleteRight(const UnicodeString& s, int64_t count) {
    return count <= 0 ? s : zod::StrDeleteRight(s, Clip(count));
}

// Works on a copy, so s stays as it was. An empty sub matches nothing and returns the text
// unchanged.
UnicodeString StrReplace(const UnicodeString& s, const UnicodeString& sub, const UnicodeString& newSub) {
    UnicodeString r = s;
    if (sub.empty() || r.empty()) return r;
    if (newSub.length() > sub.length()) {
        // Bound the growth before building: a script controls both texts.
        int64_t count = 0;
        // Counts matches from left to right without overlap by resuming after each one. Replacing
        // a by bb in aaa counts 3, so the length tested is 3 + 3 * 1 = 6. Replacements that do not
        // grow the text skip this extra pass.
        for (int32_t i = r.indexOf(sub.view()); i >= 0; i = r.indexOf(sub.view(), i + sub.length())) ++count;
        CheckStringLength(int64_t(r.length()) + count * (newSub.length() - sub.length()));
    }
    FastStringReplace(r, sub, newSub);
    return r;
}

// Cuts at the first occurrence: a=b=c with delimiter = gives b=c. A missing or empty delimiter
// gives an empty string, whereas StrBefore returns the whole text in those cases.
UnicodeString StrAfter(const UnicodeString& s, const UnicodeString& delimiter) {
    if (delimiter.empty()) return {};
    int32_t p = s.indexOf(delimiter.view());
    return p < 0 ? UnicodeString() : s.substr(p + delimiter.length());
}

// Counterpart of StrAfter, cutting at the same first occurrence: a=b=c gives a.
UnicodeString StrBefore(const UnicodeString& s, const UnicodeString& delimiter) {
    if (delimiter.empty()) return s;
    int32_t p = s.indexOf(delimiter.view());
    return p < 0 ? s : s.substr(0, p);
}

// Reverses UTF-16 units, not characters, so the two halves of a surrogate pair change places.
UnicodeString ReverseString(const UnicodeString& s) {
    if (s.length() < 2) return s;
    UnicodeString r = s;
    char16_t* d = r.uniqueData();
    std::reverse(d, d + r.length());
    return r;
}

namespace {
// Shifts the 26 letters starting at From to those starting at To and leaves other units alone. The
// text is first searched for a letter to change: if there is none, s is returned without asking
// for a writable buffer, otherwise the loop starts at the first hit.
template <char16_t From, char16_t To> UnicodeString MapAscii(const UnicodeString& s) {
    std::u16string_view v = s.view();
    auto it = std::find_if(v.begin(), v.end(), [](char16_t c) { return c >= From && c <= From + 25; });
    if (it == v.end()) return s;
    UnicodeString r = s;
    char16_t* d = r.uniqueData();
    for (int32_t i = static_cast<int32_t>(it - v.begin()); i < r.length(); ++i)
        if (d[i] >= From && d[i] <= From + 25) d[i] = static_cast<char16_t>(d[i] - From + To);
    return r;
}
} // namespace

UnicodeString LowerCase(const UnicodeString& s) { return MapAscii<u'A', u'a'>(s); }
UnicodeString UpperCase(const UnicodeString& s) { return MapAscii<u'a', u'A'>(s); }

UnicodeString TrimLeft(const UnicodeString& s) {
    int32_t i = 0, n = s.length();
    while (i < n && IsBlank(s[i])) ++i;
    return i == 0 ? s : s.substr(i);
}

UnicodeString TrimRight(const UnicodeString& s) {
    int32_t n = s.length();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return n == s.length() ? s : s.substr(0, n);
}

// The order of the two cuts does not affect the result; for an all-blank text TrimLeft already
// returns an empty string.
UnicodeString Trim(const UnicodeString& s) { return TrimRight(TrimLeft(s)); }

// Drops a fixed number of characters from each end, whatever they are: abcdef with 1 and 2 gives
// bcd. Negative counts are taken as 0.
UnicodeString TrimCount(const UnicodeString& s, int64_t nbLeft, int64_t nbRight) {
    int64_t len = s.length();
    nbLeft = std::max<int64_t>(nbLeft, 0);
    nbRight = std::max<int64_t>(nbRight, 0);
    // Written as a subtraction because nbLeft + nbRight could overflow; the first test guarantees
    // that len - nbLeft is positive when the second is reached.
    if (nbLeft >= len || nbRight >= len - nbLeft) return {};
    return s.substr(static_cast<int32_t>(nbLeft), static_cast<int32_t>(len - nbLeft - nbRight));
}

int64_t Pos(const UnicodeString& sub, const UnicodeString& s) { return PosEx(sub, s, 1); }

// The search starts at the 1-based offset but the result is counted from the start of s: b in abcb
// from offset 3 gives 4. Finding nothing, an empty sub or an offset outside the text gives 0.
int64_t PosEx(const UnicodeString& sub, const UnicodeString& s, int64_t offset) {
    if (sub.empty() || offset < 1 || offset > s.length()) return 0;
    // Adding 1 turns the 0-based index into a script position and the -1 for "not found" into 0.
    return s.indexOf(sub.view(), static_cast<int32_t>(offset - 1)) + 1;
}

// Position of the last occurrence, 1-based: bc in abcabc gives 5. It returns 0 when nothing is
// found or either text is empty.
int64_t RevPos(const UnicodeString& sub, const UnicodeString& s) {
    if (sub.empty() || s.empty()) return 0;
    size_t p = s.view().rfind(sub.view());
    return p == std::u16string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
}

namespace {
// Compares unit by unit after applying map and returns the first difference, so callers may rely
// on the sign but not on -1, 0 or 1. If the common part is equal, the shorter text sorts first: ab
// against abcd gives -2.
template <class Map> int64_t CompareUnits(const UnicodeString& a, const UnicodeString& b, Map map) {
    int32_t n = std::min(a.length(), b.length());
    for (int32_t i = 0; i < n; ++i) {
        // Both units are widened to signed 32 bits before subtracting, so the difference can be
        // negative and cannot overflow.
        int32_t d = int32_t(map(a[i])) - int32_t(map(b[i]));
        if (d != 0) return d;
    }
    return int64_t(a.length()) - b.length();
}
} // namespace

int64_t CompareText(const UnicodeString& a, const UnicodeString& b) {
    // Folds to upper case, which decides how letters rank against the signs between Z and a: an
    // underscore (95) sorts after every letter here, while CompareStr puts it before the
    // lower-case ones.
    return CompareUnits(a, b, [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; });
}

int64_t CompareStr(const UnicodeString& a, const UnicodeString& b) {
    return CompareUnits(a, b, [](char16_t c) { return c; });
}

// Tells whether the character at a 1-based position is one of those in delims, which is a set of
// single characters and not a separator string. A position outside the text gives false.
bool IsDelimiter(const UnicodeString& delims, const UnicodeString& s, int64_t index) {
    if (index < 1 || index > s.length()) return false;
    return delims.indexOf(s[static_cast<int32_t>(index - 1)]) >= 0;
}

// Scans backwards for a character of the delims set, so the first hit is the last one in the text:
// with delims ./ the text a/b.c gives 4. Returns 0 if there is none.
int64_t LastDelimiter(const UnicodeString& delims, const UnicodeString& s) {
    for (int32_t i = s.length() - 1; i >= 0; --i)
        if (delims.indexOf(s[i]) >= 0) return i + 1;
    return 0;
}

int64_t FindDelimiter(const UnicodeString& delims, const UnicodeString& s, int64_t startIndex) {
    // A start below 1 is raised to 1, and a start past the end skips the loop and gives 0. The
    // counter is 64-bit so that a large start from a script is compared without narrowing.
    for (int64_t i = std::max<int64_t>(startIndex, 1); i <= s.length(); ++i)
        if (delims.indexOf(s[static_cast<int32_t>(i - 1)]) >= 0) return i;
    return 0;
}

// Case-sensitive, and an empty beginStr matches every text, as an empty endStr does in
// StrEndsWith; Pos, by contrast, reports an empty sub as not found.
bool StrBeginsWith(const UnicodeString& s, const UnicodeString& beginStr) { return s.view().starts_with(beginStr.view()); }
bool StrEndsWith(const UnicodeString& s, const UnicodeString& endStr) { return s.view().ends_with(endStr.view()); }

// Encloses the text in quotes and doubles each quote inside it: it's becomes 'it''s'. Only the
// first character of quoteChar is used, and an empty one selects the apostrophe.
UnicodeString QuotedStr(const UnicodeString& s, const UnicodeString& quoteChar) {
    char16_t q = quoteChar.empty() ? u'\'' : quoteChar[0];
    UnicodeString r;
    r += q;
    for (char16_t c : s.view()) {
        if (c == q) r += q;
        r += c;
    }
    r += q;
    return r;
}

// Repeats the first character of ch; an empty ch gives blanks, and a count below 1 an empty
// string.
UnicodeString StringOfChar(const UnicodeString& ch, int64_t count) {
    if (count <= 0) return {};
    CheckStringLength(count);
    UnicodeString r = UnicodeString::ofLength(static_cast<int32_t>(count));
    char16_t* d = r.uniqueData();
    std::fill(d, d + count, ch.empty() ? u' ' : ch[0]);
    return r;
}

UnicodeString StringOfString(const UnicodeString& s, int64_t count) {
    if (count <= 0 || s.empty()) return {};
    // len is at least 1 here because empty texts have returned already; the division in the next
    // check depends on that.
    int32_t len = s.length();
    // The product saturates rather than overflow.
    CheckStringLength(count > INT64_MAX / len ? INT64_MAX : count * len);
    UnicodeString r = UnicodeString::ofLength(static_cast<int32_t>(count * len));
    char16_t* d = r.uniqueData();
    // The counter is 64-bit, so the offset i * len is computed in 64 bits as well.
    for (int64_t i = 0; i < count; ++i) std::copy(s.data(), s.data() + len, d + i * len);
    return r;
}

// Returns one piece more than there are delimiters, keeping empty ones: a,b, gives a, b and an
// empty string, and an empty text gives one empty piece. An empty delimiter instead splits into
// single UTF-16 units, and then an empty text gives no pieces at all.
std::vector<UnicodeString> StrSplit(const UnicodeString& s, const UnicodeString& delimiter) {
    std::vector<UnicodeString> r;
    int32_t dl = delimiter.length();
    if (dl == 0) {
        r.reserve(static_cast<size_t>(s.length()));
        for (char16_t c : s.view()) r.push_back(UnicodeString::fromChar(c));
        return r;
    }
    // For a one-character delimiter the number of pieces is found by counting, so the vector is
    // sized once. Longer delimiters let it grow as needed.
    if (dl == 1) r.reserve(static_cast<size_t>(StrCountChar(s, delimiter[0])) + 1);
    int32_t start = 0;
    for (int32_t p = s.indexOf(delimiter.view()); p >= 0; p = s.indexOf(delimiter.view(), start)) {
        r.push_back(s.substr(start, p - start));
        start = p + dl;
    }
    // The rest after the last delimiter is always added, even when empty. start is still 0 only if
    // no delimiter was found, and then the whole text is the single piece.
    r.push_back(start == 0 ? s : s.substr(start));
    return r;
}

// Delimiters go between items only, so no items give an empty string and one item gives just its
// text. Items that are not strings are converted by ToString.
UnicodeString StrJoin(std::span<const Variant> items, const UnicodeString& delimiter) {
    auto text = [](const Variant& v) { return v.IsString() ? v.AsStringUnchecked() : v.ToString(); };
    // Up to five items are simply appended to one string; longer lists go through a pooled block
    // stream, which collects the pieces and builds the string once at the end.
    if (items.size() <= 5) {
        UnicodeString r;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) r += delimiter;
            r += text(items[i]);
        }
        return r;
    }
    std::unique_ptr<TWriteOnlyBlockStream> out = TWriteOnlyBlockStream::AllocFromPool();
    int64_t total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        UnicodeString t = text(items[i]);
        // The running total is checked before each item is written, so a list that would grow too
        // long stops early instead of after the whole text has been collected.
        total += t.length() + (i > 0 ? delimiter.length() : 0);
        CheckStringLength(total);
        if (i > 0) out->WriteString(delimiter);
        out->WriteString(t);
    }
    // The text has to be taken out before the stream goes back to the pool, because ownership
    // moves away with it.
    UnicodeString r = out->ToString();
    TWriteOnlyBlockStream::ReturnToPool(std::move(out));
    return r;
}

} // namespace StrLib

// ---------------------------------------------------------------------------
// The magic bodies

namespace {

using namespace LibFunctions;

// In these bodies the string, float and variant kinds assign to result, the integer and Boolean
// kinds return their value, and the procedures write back through args. The numbers passed to Str,
// Int, Float and Bool are 0-based argument positions and must agree with the parameter order given
// at registration.
ZOD_LIB_STRING_FUNC(TChrFunc) { result = StrLib::Chr(Int(args, 0)); }
ZOD_LIB_STRING_FUNC(TIntToStrFunc) { result = FastInt64ToStr(Int(args, 0)); }
ZOD_LIB_INT_FUNC(TStrToIntFunc) { return StrToInt64(Str(args, 0)); }
ZOD_LIB_INT_FUNC(TStrToIntDefFunc) {
    int64_t v = 0;
    // The default argument is read only when the text does not parse, so side effects of its
    // expression do not occur otherwise.
    return TryStrToInt64(Str(args, 0), v) ? v : Int(args, 1);
}
ZOD_LIB_STRING_FUNC(TIntToHexFunc) { result = FastIntToHex(Int(args, 0), StrLib::Clip(Int(args, 1))); }
ZOD_LIB_INT_FUNC(THexToIntFunc) { return StrLib::HexToInt(Str(args, 0)); }
ZOD_LIB_STRING_FUNC(TIntToBinFunc) { result = StrLib::IntToBin(Int(args, 0), Int(args, 1)); }
ZOD_LIB_STRING_FUNC(TBoolToStrFunc) { result = Bool(args, 0) ? u"True" : u"False"; }
ZOD_LIB_BOOL_FUNC(TStrToBoolFunc) { return StrLib::StrToBool(Str(args, 0)); }
ZOD_LIB_STRING_FUNC(TFloatToStrFunc) { result = FloatToStr(Float(args, 0)); }
ZOD_LIB_STRING_FUNC(TFloatToStrPFunc) { result = StrLib::FloatToStrPrec(Float(args, 0), Int(args, 1)); }
ZOD_LIB_FLOAT_FUNC(TStrToFloatFunc) { result = StrToFloat(Str(args, 0)); }
ZOD_LIB_FLOAT_FUNC(TStrToFloatDefFunc) {
    // result doubles as the parser's output; on failure the default replaces whatever the parser
    // left there.
    if (!TryStrToFloat(Str(args, 0), result)) result = Float(args, 1);
}
ZOD_LIB_STRING_FUNC(TStrToHtmlFunc) { result = StrLib::StrToHtml(Str(args, 0)); }

// Looks at the second argument as an expression instead of reading a value, because the way the
// list is obtained depends on its form: an array literal, an open-array parameter or a constant
// static array. Other forms raise the script error at the end.
ZOD_LIB_STRING_FUNC(TFormatFunc) {
    UnicodeString fmt = Str(args, 0);
    TExprBase* arg = args.ExprBase(1);
    if (auto* arr = As<TArrayConstantExpr>(arg)) {
        // FormatArgs takes a span that owns nothing, so the evaluated array must outlive the call.
        // As a temporary it lasts until the end of this full expression, which is why both belong
        // in one statement.
        result = StrLib::FormatArgs(fmt, arr->EvalAsVarRecArray(args.Execution)->VarRecArray());
        return;
    }
    // An open-array parameter passed on (its cells are the arguments), or a
    // constant array of one-cell elements.
    auto* data = As<TDataExpr>(arg);
    TTypeSymbol* argType = data ? TTypeSymbol::SafeUnAliasedType(data->Typ()) : nullptr;
    bool openArray = zod::Is<TOpenArraySymbol>(argType);
    auto* constArray = zod::Is<TConstExpr>(data) && !openArray ? As<TStaticArraySymbol>(argType) : nullptr;
    // The loop below reads cell i as argument i, which holds only when an element takes exactly
    // one cell; arrays of wider elements are therefore turned down.
    if (constArray && constArray->ElementCells() != 1) constArray = nullptr;
    if (openArray || constArray) {
        RefPtr<IDataContext> ctx = data->GetDataPtr(args.Execution);
        // An open array's length is not part of its type, so it is worked out from the context as
        // the cells from its start address to the end. A static array carries its element count.
        int32_t count = openArray ? ctx->CellCount() - ctx->StartAddr() : constArray->ElementCount;
        // Keeps the collected arguments alive while FormatArgs works on a span of them.
        TVarRecArrayContainer list;
        for (int32_t i = 0; i < count; ++i) list.AddVariant(ctx->GetAsVariant(i));
        result = StrLib::FormatArgs(fmt, list.VarRecArray());
        return;
    }
    throw EScriptError(u"Constant expression or open array expected");
}

ZOD_LIB_STRING_FUNC(TCharAtFunc) { result = StrLib::CharAt(Str(args, 0), Int(args, 1)); }
// Reads the variable into a local string, edits that, then assigns it back to the same argument.
// Without the last step the script's variable would keep its old text; Insert and SetLength follow
// the same pattern.
ZOD_LIB_PROC(TDeleteFunc) {
    UnicodeString s = Str(args, 0);
    StrLib::Delete(s, Int(args, 1), Int(args, 2));
    args.AsString(0, s);
}
ZOD_LIB_PROC(TInsertFunc) {
    UnicodeString src = Str(args, 0), s = Str(args, 1);
    StrLib::Insert(src, s, Int(args, 2));
    // The target is the second argument here, unlike in Delete and SetLength, where it is the
    // first.
    args.AsString(1, s);
}
ZOD_LIB_PROC(TSetLengthFunc) {
    UnicodeString s = Str(args, 0);
    StrLib::SetLength(s, Int(args, 1));
    args.AsString(0, s);
}
ZOD_LIB_STRING_FUNC(TCopyFunc) { result = StrLib::Copy(Str(args, 0), Int(args, 1), Int(args, 2)); }
ZOD_LIB_STRING_FUNC(TLeftStrFunc) { result = StrLib::LeftStr(Str(args, 0), Int(args, 1)); }
ZOD_LIB_STRING_FUNC(TRightStrFunc) { result = StrLib::RightStr(Str(args, 0), Int(args, 1)); }
ZOD_LIB_STRING_FUNC(TSubStrFunc) { result = StrLib::SubStr(Str(args, 0), Int(args, 1)); }
ZOD_LIB_STRING_FUNC(TSubStringFunc) { result = StrLib::SubString(Str(args, 0), Int(args, 1), Int(args, 2)); }
ZOD_LIB_STRING_FUNC(TStrDeleteLeftFunc) { result = StrLib::StrDeleteLeft(Str(args, 0), Int(args, 1)); }
ZOD_LIB_STRING_FUNC(TStrDeleteRightFunc) { result = StrLib::StrDeleteRight(Str(args, 0), Int(args, 1)); }
ZOD_LIB_STRING_FUNC(TStrReplaceFunc) { result = StrLib::StrReplace(Str(args, 0), Str(args, 1), Str(args, 2)); }
ZOD_LIB_STRING_FUNC(TStrAfterFunc) { result = StrLib::StrAfter(Str(args, 0), Str(args, 1)); }
ZOD_LIB_STRING_FUNC(TStrBeforeFunc) { result = StrLib::StrBefore(Str(args, 0), Str(args, 1)); }
ZOD_LIB_STRING_FUNC(TReverseStringFunc) { result = StrLib::ReverseString(Str(args, 0)); }

ZOD_LIB_STRING_FUNC(TLowerCaseFunc) { result = StrLib::LowerCase(Str(args, 0)); }
// Takes a different route from LowerCase: the mapping is left to LowerCaseText instead of the
// ASCII-only one in StrLib. UpperCase and AnsiUpperCase are split in the same way.
ZOD_LIB_STRING_FUNC(TAnsiLowerCaseFunc) { result = LowerCaseText(Str(args, 0)); }
ZOD_LIB_STRING_FUNC(TUpperCaseFunc) { result = StrLib::UpperCase(Str(args, 0)); }
ZOD_LIB_STRING_FUNC(TAnsiUpperCaseFunc) { result = UpperCaseText(Str(args, 0)); }
ZOD_LIB_STRING_FUNC(TTrimLeftFunc) { result = StrLib::TrimLeft(Str(args, 0)); }
ZOD_LIB_STRING_FUNC(TTrimRightFunc) { result = StrLib::TrimRight(Str(args, 0)); }
ZOD_LIB_STRING_FUNC(TTrimFunc) { result = StrLib::Trim(Str(args, 0)); }
ZOD_LIB_STRING_FUNC(TTrimCountFunc) { result = StrLib::TrimCount(Str(args, 0), Int(args, 1), Int(args, 2)); }
ZOD_LIB_INT_FUNC(TPosFunc) { return StrLib::Pos(Str(args, 0), Str(args, 1)); }
ZOD_LIB_INT_FUNC(TPosExFunc) { return StrLib::PosEx(Str(args, 0), Str(args, 1), Int(args, 2)); }
ZOD_LIB_INT_FUNC(TRevPosFunc) { return StrLib::RevPos(Str(args, 0), Str(args, 1)); }
ZOD_LIB_BOOL_FUNC(TSameTextFunc) { return FastSameText(Str(args, 0), Str(args, 1)); }
ZOD_LIB_INT_FUNC(TCompareTextFunc) { return StrLib::CompareText(Str(args, 0), Str(args, 1)); }
// The Ansi comparisons use the shared helpers FastCompareText and LocaleCompareStr, not the
// ordinal loop in StrLib, so the order they give need not agree with CompareText and CompareStr.
ZOD_LIB_INT_FUNC(TAnsiCompareTextFunc) { return FastCompareText(Str(args, 0), Str(args, 1)); }
ZOD_LIB_INT_FUNC(TCompareStrFunc) { return StrLib::CompareStr(Str(args, 0), Str(args, 1)); }
ZOD_LIB_INT_FUNC(TAnsiCompareStrFunc) { return LocaleCompareStr(Str(args, 0), Str(args, 1)); }
ZOD_LIB_BOOL_FUNC(TStrMatchesFunc) { return StrMatches(Str(args, 0), Str(args, 1)); }
ZOD_LIB_BOOL_FUNC(TIsDelimiterFunc) { return StrLib::IsDelimiter(Str(args, 0), Str(args, 1), Int(args, 2)); }
ZOD_LIB_INT_FUNC(TLastDelimiterFunc) { return StrLib::LastDelimiter(Str(args, 0), Str(args, 1)); }
ZOD_LIB_INT_FUNC(TFindDelimiterFunc) { return StrLib::FindDelimiter(Str(args, 0), Str(args, 1), Int(args, 2)); }
ZOD_LIB_BOOL_FUNC(TStrBeginsWithFunc) { return StrLib::StrBeginsWith(Str(args, 0), Str(args, 1)); }
ZOD_LIB_BOOL_FUNC(TStrEndsWithFunc) { return StrLib::StrEndsWith(Str(args, 0), Str(args, 1)); }
ZOD_LIB_BOOL_FUNC(TStrContainsFunc) { return StrContains(Str(args, 0), Str(args, 1)); }

ZOD_LIB_STRING_FUNC(TQuotedStrFunc) { result = StrLib::QuotedStr(Str(args, 0), Str(args, 1)); }
ZOD_LIB_STRING_FUNC(TStringOfCharFunc) { result = StrLib::StringOfChar(Str(args, 0), Int(args, 1)); }
ZOD_LIB_STRING_FUNC(TStringOfStringFunc) { result = StrLib::StringOfString(Str(args, 0), Int(args, 1)); }
ZOD_LIB_VARIANT_FUNC(TStrSplitFunc) {
    UnicodeString str = Str(args, 0);
    std::vector<UnicodeString> parts = StrLib::StrSplit(str, Str(args, 1));
    // The result type is "array of string": its element type is String.
    TTypeSymbol* elementType = FuncSym && FuncSym->Typ ? FuncSym->Typ->Typ : nullptr;
    RefPtr<TScriptDynamicArray> arr = TScriptDynamicArray::CreateNewArray(elementType);
    arr->SetArrayLength(static_cast<int32_t>(parts.size())); // at most one more than the text's length
    for (size_t i = 0; i < parts.size(); ++i) arr->SetAsString(static_cast<int32_t>(i), parts[i]);
    result = Variant(static_cast<IScriptDynArray*>(arr.get()));
}

// Has a direct path for the engine's own dynamic arrays and a general one for other
// implementations of the interface. A null array gives no items and so an empty string.
ZOD_LIB_STRING_FUNC(TStrJoinFunc) {
    RefPtr<IScriptDynArray> arr;
    args.ExprBase(0)->EvalAsScriptDynArray(args.Execution, arr);
    // Evaluated before the cells are looked at, so an expression here that changes the array
    // cannot invalidate the span taken below.
    UnicodeString delimiter = Str(args, 1);
    if (TScriptDynamicArray* dyn = arr ? TScriptDynamicArray::From(arr.get()) : nullptr) {
        const TData& cells = dyn->Cells();
        // Limits the span to both the logical length and the cells that exist, with a negative
        // length taken as 0. The cells are then joined in place, without copying them into a
        // vector.
        size_t n = std::min(static_cast<size_t>(std::max(dyn->ArrayLength, 0)), cells.size());
        result = StrLib::StrJoin(std::span<const Variant>(cells.data(), n), delimiter);
        return;
    }
    std::vector<Variant> items;
    // Other implementations expose no cells, so each element is fetched through the interface into
    // a local vector that lives until the join is done.
    for (int32_t i = 0, n = arr ? arr->GetArrayLength() : 0; i < n; ++i) items.push_back(arr->GetAsVariant(i));
    result = StrLib::StrJoin(items, delimiter);
}

// The answer comes from the running execution and not from the text alone, which fits its
// registration without rfStateless.
ZOD_LIB_STRING_FUNC(TLocalizeFunc) { result = args.Execution->LocalizeString(Str(args, 0)); }

} // namespace

namespace {
// The named array type of StrSplit's result and StrJoin's parameter.
void AddStringArrayType(TSystemSymbolTable* systemTable, TUnitMainSymbols*, TSymbolTable* table) {
    // The registrations of StrSplit and StrJoin refer to this type only by its name, so the text
    // here and there must stay identical. Elements are of type String, indexed by Integer.
    table->AddNew<TDynamicArraySymbol>(UnicodeString(u"array of string"), systemTable->TypString,
                                       systemTable->TypInteger);
}
} // namespace

// Binds each magic body to its script name. Parameters are listed as name and type in turn,
// followed by the result type, the flags and, for many, a further name such as ToString, which
// recurs for Integer, Boolean and Float.
void RegisterStringFunctions() {
    RegisterInternalSymbolsProc(&AddStringArrayType);
    const TRegistrationFlags S = rfStateless, SO = rfStateless | rfOverloaded, SD = rfStateless | rfDeprecated;
    // Short names for the type texts used below. Inside this function Str is this string and hides
    // the argument reader of the same name that the bodies use.
    const UnicodeString I = u"Integer", Str = u"String", F = u"Float", B = u"Boolean", V = u"Variant";

    RegisterInternalFunction<TChrFunc>(u"Chr", {u"i", I}, Str, S);
    RegisterInternalFunction<TIntToStrFunc>(u"IntToStr", {u"i", I}, Str, S, u"ToString");
    RegisterInternalFunction<TStrToIntFunc>(u"StrToInt", {u"str", Str}, I, S, u"ToInteger");
    RegisterInternalFunction<TStrToIntDefFunc>(u"StrToIntDef", {u"str", Str, u"def", I}, I, S, u"ToIntegerDef");
    // Shares its body with StrToIntDef: a Variant parameter is read as text and parsed in the same
    // way. VarToFloatDef is paired with StrToFloatDef likewise.
    RegisterInternalFunction<TStrToIntDefFunc>(u"VarToIntDef", {u"val", V, u"def", I}, I, S);
    RegisterInternalFunction<TIntToHexFunc>(u"IntToHex", {u"v", I, u"digits", I}, Str, S, u"ToHexString");
    RegisterInternalFunction<THexToIntFunc>(u"HexToInt", {u"hexa", Str}, I, S, u"HexToInteger");
    RegisterInternalFunction<TIntToBinFunc>(u"IntToBin", {u"v", I, u"digits", I}, Str, S, u"ToBin");
    RegisterInternalFunction<TBoolToStrFunc>(u"BoolToStr", {u"b", B}, Str, S, u"ToString");
    RegisterInternalFunction<TStrToBoolFunc>(u"StrToBool", {u"str", Str}, B, S, u"ToBoolean");
    // Both forms of FloatToStr carry the overload flag, as they share one name and differ only in
    // their parameters; the two forms of Trim do the same.
    RegisterInternalFunction<TFloatToStrFunc>(u"FloatToStr", {u"f", F}, Str, SO, u"ToString");
    RegisterInternalFunction<TFloatToStrPFunc>(u"FloatToStr", {u"f", F, u"p", I}, Str, SO, u"ToString");
    RegisterInternalFunction<TStrToFloatFunc>(u"StrToFloat", {u"str", Str}, F, S, u"ToFloat");
    RegisterInternalFunction<TStrToFloatDefFunc>(u"StrToFloatDef", {u"str", Str, u"def", F}, F, S, u"ToFloatDef");
    RegisterInternalFunction<TStrToFloatDefFunc>(u"VarToFloatDef", {u"val", V, u"def", F}, F, S);
    RegisterInternalFunction<TStrToHtmlFunc>(u"StrToHtml", {u"str", Str}, Str, S, u"ToHtml");
    RegisterInternalFunction<TFormatFunc>(u"Format", {u"fmt", Str, u"args", u"array of const"}, Str, S, u"Format");

    RegisterInternalFunction<TCharAtFunc>(u"CharAt", {u"s", Str, u"x", I}, Str, SD);
    // The @ marks the parameter that the body assigns back to, here and in Insert and SetLength.
    // These three change a script variable and have no result type, and they are not flagged
    // stateless.
    RegisterInternalFunction<TDeleteFunc>(u"Delete", {u"@S", Str, u"index", I, u"Len", I}, {});
    RegisterInternalFunction<TInsertFunc>(u"Insert", {u"src", Str, u"@S", Str, u"index", I}, {});
    RegisterInternalFunction<TSetLengthFunc>(u"SetLength", {u"@S", Str, u"NewLength", I}, {});
    RegisterInternalFunction<TCopyFunc>(u"Copy", {u"str", Str, u"index", I, u"Len", I}, Str, S);
    // A second name for the body of Copy; only the parameter names differ, so a change to that
    // body affects both.
    RegisterInternalFunction<TCopyFunc>(u"MidStr", {u"str", Str, u"start", I, u"count", I}, Str, S);
    RegisterInternalFunction<TLeftStrFunc>(u"LeftStr", {u"str", Str, u"count", I}, Str, S, u"Left");
    RegisterInternalFunction<TRightStrFunc>(u"RightStr", {u"str", Str, u"count", I}, Str, S, u"Right");
    RegisterInternalFunction<TSubStrFunc>(u"SubStr", {u"str", Str, u"start", I}, Str, S);
    RegisterInternalFunction<TSubStringFunc>(u"SubString", {u"str", Str, u"start", I, u"end", I}, Str, S);
    RegisterInternalFunction<TStrDeleteLeftFunc>(u"StrDeleteLeft", {u"str", Str, u"count", I}, Str, S, u"DeleteLeft");
    RegisterInternalFunction<TStrDeleteRightFunc>(u"StrDeleteRight", {u"str", Str, u"count", I}, Str, S,
                                                  u"DeleteRight");
    RegisterInternalFunction<TStrReplaceFunc>(u"StrReplace", {u"str", Str, u"sub", Str, u"newSub", Str}, Str, S,
                                              u"Replace");
    RegisterInternalFunction<TStrAfterFunc>(u"StrAfter", {u"str", Str, u"delimiter", Str}, Str, S, u"After");
    RegisterInternalFunction<TStrBeforeFunc>(u"StrBefore", {u"str", Str, u"delimiter", Str}, Str, S, u"Before");
    RegisterInternalFunction<TReverseStringFunc>(u"ReverseString", {u"str", Str}, Str, S, u"Reverse");

    RegisterInternalFunction<TLowerCaseFunc>(u"LowerCase", {u"str", Str}, Str, S, u"LowerCase");
    RegisterInternalFunction<TAnsiLowerCaseFunc>(u"AnsiLowerCase", {u"str", Str}, Str, S, u"ToLower");
    RegisterInternalFunction<TUpperCaseFunc>(u"UpperCase", {u"str", Str}, Str, S, u"UpperCase");
    RegisterInternalFunction<TAnsiUpperCaseFunc>(u"AnsiUpperCase", {u"str", Str}, Str, S, u"ToUpper");
    RegisterInternalFunction<TTrimLeftFunc>(u"TrimLeft", {u"str", Str}, Str, S, u"TrimLeft");
    RegisterInternalFunction<TTrimRightFunc>(u"TrimRight", {u"str", Str}, Str, S, u"TrimRight");
    RegisterInternalFunction<TTrimFunc>(u"Trim", {u"str", Str}, Str, SO, u"Trim");
    RegisterInternalFunction<TTrimCountFunc>(u"Trim", {u"str", Str, u"nbLeft", I, u"nbRight", I}, Str, SO, u"Trim");
    RegisterInternalFunction<TPosFunc>(u"Pos", {u"subStr", Str, u"str", Str}, I, S);
    RegisterInternalFunction<TPosExFunc>(u"PosEx", {u"subStr", Str, u"str", Str, u"offset", I}, I, S);
    RegisterInternalFunction<TRevPosFunc>(u"RevPos", {u"subStr", Str, u"str", Str}, I, S);
    RegisterInternalFunction<TSameTextFunc>(u"SameText", {u"str1", Str, u"str2", Str}, B, S, u"EqualsText");
    RegisterInternalFunction<TCompareTextFunc>(u"CompareText", {u"str1", Str, u"str2", Str}, I, S, u"CompareText");
    RegisterInternalFunction<TAnsiCompareTextFunc>(u"AnsiCompareText", {u"str1", Str, u"str2", Str}, I, S);
    RegisterInternalFunction<TCompareStrFunc>(u"CompareStr", {u"str1", Str, u"str2", Str}, I, S, u"CompareTo");
    RegisterInternalFunction<TAnsiCompareStrFunc>(u"AnsiCompareStr", {u"str1", Str, u"str2", Str}, I, S);
    RegisterInternalFunction<TStrMatchesFunc>(u"StrMatches", {u"str", Str, u"mask", Str}, B, S, u"Matches");
    RegisterInternalFunction<TIsDelimiterFunc>(u"IsDelimiter", {u"delims", Str, u"str", Str, u"index", I}, B, S);
    RegisterInternalFunction<TLastDelimiterFunc>(u"LastDelimiter", {u"delims", Str, u"str", Str}, I, S);
    // The =1 after the parameter name supplies a default, so a script may leave out startIndex and
    // search from the beginning.
    RegisterInternalFunction<TFindDelimiterFunc>(u"FindDelimiter",
                                                 {u"delims", Str, u"str", Str, u"startIndex=1", I}, I, S);
    RegisterInternalFunction<TStrBeginsWithFunc>(u"StrBeginsWith", {u"str", Str, u"beginStr", Str}, B, S,
                                                 u"StartsWith");
    RegisterInternalFunction<TStrEndsWithFunc>(u"StrEndsWith", {u"str", Str, u"endStr", Str}, B, S, u"EndsWith");
    RegisterInternalFunction<TStrContainsFunc>(u"StrContains", {u"str", Str, u"subStr", Str}, B, S, u"Contains");

    RegisterInternalFunction<TQuotedStrFunc>(u"QuotedStr", {u"str", Str, u"quoteChar=", Str}, Str, S,
                                             u"QuotedString");
    RegisterInternalFunction<TStringOfCharFunc>(u"StringOfChar", {u"ch", Str, u"count", I}, Str);
    RegisterInternalFunction<TStringOfStringFunc>(u"StringOfString", {u"str", Str, u"count", I}, Str);
    // Another name for StringOfString, with the flags written out as 0 because the further name
    // comes after them in the argument list.
    RegisterInternalFunction<TStringOfStringFunc>(u"DupeString", {u"str", Str, u"count", I}, Str, 0, u"Dupe");
    RegisterInternalFunction<TStrSplitFunc>(u"StrSplit", {u"str", Str, u"delimiter", Str}, u"array of string", 0,
                                            u"Split");
    RegisterInternalFunction<TStrJoinFunc>(u"StrJoin", {u"strs", u"array of string", u"delimiter", Str}, Str, 0,
                                           u"Join");
    RegisterInternalFunction<TLocalizeFunc>(u"_", {u"str", Str}, Str);
}

} // namespace zod
