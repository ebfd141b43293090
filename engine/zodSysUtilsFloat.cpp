// Floating point to text: exact decimal digits of the double (std::to_chars
// is exact at any precision), rounded half away from zero as the platform's
// formatting does, then laid out in the general, exponent, fixed, number and
// currency forms or by a FormatFloat pattern.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zodSysUtils.h"
#include "zodSysUtilsInternal.h"

namespace zod {
namespace sysutils_detail {

namespace {

// Significant digits of value (> 0, finite) printed with `precision` digits
// after the first one; returns their count.
int sciDigits(double value, int precision, char* out, int& exp10) {
    // The longest request here is 766 digits after the point, which fits along with the point and
    // exponent. out needs room for precision + 1 characters and gets no terminator.
    char tmp[1100];
    auto res = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::scientific, precision);
    const char* p = tmp;
    int n = 0;
    out[n++] = *p++;
    // With precision 0 there is no point and the exponent follows the first digit directly.
    if (*p == '.') {
        ++p;
        while (*p != 'e') out[n++] = *p++;
    }
    ++p; // 'e'
    bool negExp = *p == '-';
    ++p;
    int e = 0;
    while (p < res.ptr) e = e * 10 + (*p++ - '0');
    exp10 = negExp ? -e : e;
    return n;
}

// Upper bound on kept digits; RoundDouble sizes its working buffer from it.
constexpr int kMaxKeep = 40;

// Number of leading digits that survive both limits. 1234.5678 has exp10 3, so two decimals allow
// 3 + 1 + 2 = 6 digits. The result may be 0, when the first digit is the one that decides
// rounding, or negative, when the value is too small to matter.
int keepFor(int exp10, int sigLimit, int decLimit) {
    long k = std::min<long>(sigLimit, static_cast<long>(exp10) + 1 + decLimit);
    return static_cast<int>(std::min<long>(k, kMaxKeep));
}

// Takes the first `keep` digits of src, adds one unit in the last place when
// up, strips trailing zeros.
void finish(const char* src, int keep, int exp10, bool up, Decimal& out) {
    std::memcpy(out.digits, src, keep);
    out.count = keep;
    out.exp10 = exp10;
    // The carry runs left over the nines. If it leaves the front, the result is a single 1 one
    // power higher: 999 becomes 1 with exp10 3. With keep 0 the same path turns 0.006 at two
    // decimals into 0.01.
    if (up) {
        int i = keep - 1;
        while (i >= 0 && out.digits[i] == '9') out.digits[i--] = '0';
        if (i >= 0) {
            ++out.digits[i];
        } else {
            out.digits[0] = '1';
            out.count = 1;
            out.exp10 = exp10 + 1;
            return;
        }
    }
    while (out.count > 0 && out.digits[out.count - 1] == '0') --out.count;
    // After stripping, count 0 is the one form of zero, and the layout functions test count for
    // it.
    if (out.count == 0) out.exp10 = 0;
}

// Same form of zero that finish produces.
void setZero(Decimal& out) {
    out.count = 0;
    out.exp10 = 0;
}

// Takes the exponent without its sign. minDigits pads on the left and does not cut a longer
// exponent.
void appendExponentDigits(std::u16string& out, int e, int minDigits) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, e);
    int n = static_cast<int>(res.ptr - buf);
    for (int i = n; i < minDigits; ++i) out.push_back(u'0');
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(buf[i]));
}

} // namespace

// value must be finite and above 0, since sciDigits reads the text without expecting a sign;
// callers pass the absolute value and handle zero themselves. The result has no trailing zeros.
void RoundDouble(double value, int sigLimit, int decLimit, Decimal& out) {
    char est[4];
    int e0;
    // One digit is enough to estimate the exponent, but it can come out one too high: 9.7 reads as
    // 1e+01.
    sciDigits(value, 0, est, e0);
    int keep = keepFor(e0, sigLimit, decLimit);
    // 18 digits beyond the rounding place decide it, except when they read
    // exactly as a half: then the exact expansion (at most 767 digits) does.
    char buf[kMaxKeep + 24];
    int e;
    int n = sciDigits(value, std::max(keep, 0) + 17, buf, e);
    // Recomputed from the better exponent. For 9.7 with no decimals the estimate allowed 2 digits
    // and this gives 1, so the 7 decides and the result is 10.
    keep = keepFor(e, sigLimit, decLimit);
    // A negative count means the value is below a tenth of the last place, so it cannot round up.
    if (keep < 0) return setZero(out);
    char t = buf[keep];
    // For 1.005 at two decimals the double is 1.00499999999999989..., so this digit is 4 and the
    // result is 1.00.
    if (t != '5') return finish(buf, keep, e, t > '5', out);
    // A nonzero digit after the 5 puts the value above the half. If they read as zeros, this
    // expansion may itself have been rounded up from just below the half, so the exact digits must
    // settle it.
    for (int i = keep + 1; i < n; ++i)
        if (buf[i] != '0') return finish(buf, keep, e, true, out);
    char exact[800];
    sciDigits(value, 766, exact, e);
    // The exponent can drop once more, if the shorter expansion had rounded up to a power of ten.
    keep = keepFor(e, sigLimit, decLimit);
    if (keep < 0) return setZero(out);
    // These digits are not rounded, so the first dropped one decides alone, and an exact half goes
    // up.
    finish(exact, keep, e, exact[keep] >= '5', out);
}

void RoundCurrency(Currency value, int sigLimit, int decLimit, Decimal& out) {
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose absolute value
    // does not fit the signed type.
    uint64_t m = value.scaled < 0 ? 0 - static_cast<uint64_t>(value.scaled) : static_cast<uint64_t>(value.scaled);
    if (m == 0) return setZero(out);
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, m);
    int n = static_cast<int>(res.ptr - buf);
    // The stored integer has four implied decimals: 12345 has n = 5, so e = 0 and the value is
    // 1.2345.
    int e = n - 1 - 4;
    int keep = keepFor(e, sigLimit, decLimit);
    if (keep < 0) return setZero(out);
    // There is no digit at the rounding place, so the digits are taken whole; reading buf[keep]
    // would go past them.
    if (keep >= n) return finish(buf, n, e, false, out);
    // The digits are exact, so a single one decides and no second pass as in RoundDouble is
    // needed.
    finish(buf, keep, e, buf[keep] >= '5', out);
}

// Writes the absolute value; the caller has already put the minus sign. precision does not cut
// digits here, it sets where the exponent form begins.
void AppendGeneral(std::u16string& out, const Decimal& d, int precision, int expDigits, char16_t sep) {
    if (d.count == 0) {
        out.push_back(u'0');
        return;
    }
    int intDigits = d.exp10 + 1;
    // Exponent form starts when the integer part needs more than precision digits or the number is
    // below 0.0001: 0.0001 has intDigits -3 and stays plain, 0.00001 has -4 and prints as 1E-5
    // with a point as separator unused. A positive exponent gets no plus sign.
    if (intDigits > precision || intDigits < -3) {
        out.push_back(static_cast<char16_t>(d.digits[0]));
        if (d.count > 1) {
            out.push_back(sep);
            for (int i = 1; i < d.count; ++i) out.push_back(static_cast<char16_t>(d.digits[i]));
        }
        out.push_back(u'E');
        if (d.exp10 < 0) out.push_back(u'-');
        appendExponentDigits(out, d.exp10 < 0 ? -d.exp10 : d.exp10, expDigits);
    } else if (intDigits <= 0) {
        out.push_back(u'0');
        out.push_back(sep);
        // Zeros between the separator and the first digit: for 0.0012, intDigits is -2 and two of
        // them are written.
        for (int i = intDigits; i < 0; ++i) out.push_back(u'0');
        for (int i = 0; i < d.count; ++i) out.push_back(static_cast<char16_t>(d.digits[i]));
    } else {
        // Trailing zeros were stripped from the digits and are put back here: 1200 is held as 12
        // with exp10 3.
        for (int i = 0; i < intDigits; ++i) out.push_back(i < d.count ? static_cast<char16_t>(d.digits[i]) : u'0');
        if (d.count > intDigits) {
            out.push_back(sep);
            for (int i = intDigits; i < d.count; ++i) out.push_back(static_cast<char16_t>(d.digits[i]));
        }
    }
}

// Writes precision digits in total, with stripped zeros restored, and a sign on the exponent in
// both directions: 15000 with precision 3 and three exponent digits gives 1.50E+004.
void AppendExponent(std::u16string& out, const Decimal& d, int precision, int expDigits, char16_t sep) {
    auto digit = [&](int i) { return i < d.count ? static_cast<char16_t>(d.digits[i]) : u'0'; };
    out.push_back(digit(0));
    if (precision > 1) {
        out.push_back(sep);
        for (int i = 1; i < precision; ++i) out.push_back(digit(i));
    }
    int e = d.count ? d.exp10 : 0;
    out.push_back(u'E');
    out.push_back(e < 0 ? u'-' : u'+');
    appendExponentDigits(out, e < 0 ? -e : e, expDigits);
}

// Writes exactly digits decimals. The value should already be rounded to that many, because
// further digits are simply not written. A zero thousands character turns grouping off.
void AppendFixed(std::u16string& out, const Decimal& d, int digits, char16_t sep, char16_t thousands) {
    // Positions before the first digit read as 0 as well, which supplies the zeros after the
    // point: 0.05 has intDigits -1, so its decimals are positions -1 and 0, giving 0 and 5.
    auto digit = [&](int i) { return i >= 0 && i < d.count ? static_cast<char16_t>(d.digits[i]) : u'0'; };
    int intDigits = d.count ? d.exp10 + 1 : 0;
    if (intDigits <= 0) {
        out.push_back(u'0');
    } else {
        for (int i = 0; i < intDigits; ++i) {
            out.push_back(digit(i));
            // Counts the integer digits still to come, so a separator lands after the 1 and the 4
            // of 1234567 and not after the last digit.
            int fromRight = intDigits - 1 - i;
            if (thousands && fromRight > 0 && fromRight % 3 == 0) out.push_back(thousands);
        }
    }
    if (digits > 0) {
        out.push_back(sep);
        for (int j = 0; j < digits; ++j) out.push_back(digit(intDigits + j));
    }
}

namespace {

// number arrives without a sign, because the negative layouts place the minus or the brackets
// differently around the amount and the currency string.
void appendCurrency(std::u16string& out, const std::u16string& number, bool negative, const TFormatSettings& s) {
    const UnicodeString& c = s.CurrencyString;
    auto cur = [&] { AppendText(out, c); };
    auto num = [&] { out += number; };
    if (!negative) {
        // Value 0 and values without a case use the default, currency string directly before the
        // number.
        switch (s.CurrencyFormat) {
        case 1: num(); cur(); break;
        case 2: cur(); out += u' '; num(); break;
        case 3: num(); out += u' '; cur(); break;
        default: cur(); num(); break;
        }
        return;
    }
    // Value 0 and values outside 1 to 15 use the default, brackets around currency string and
    // number.
    switch (s.NegCurrFormat) {
    case 1: out += u'-'; cur(); num(); break;
    case 2: cur(); out += u'-'; num(); break;
    case 3: cur(); num(); out += u'-'; break;
    case 4: out += u'('; num(); cur(); out += u')'; break;
    case 5: out += u'-'; num(); cur(); break;
    case 6: num(); out += u'-'; cur(); break;
    case 7: num(); cur(); out += u'-'; break;
    case 8: out += u'-'; num(); out += u' '; cur(); break;
    case 9: out += u'-'; cur(); out += u' '; num(); break;
    case 10: num(); out += u' '; cur(); out += u'-'; break;
    case 11: cur(); out += u' '; num(); out += u'-'; break;
    case 12: cur(); out += u' '; out += u'-'; num(); break;
    case 13: num(); out += u'-'; out += u' '; cur(); break;
    case 14: out += u'('; cur(); out += u' '; num(); out += u')'; break;
    case 15: out += u'('; num(); out += u' '; cur(); out += u')'; break;
    default: out += u'('; cur(); num(); out += u')'; break;
    }
}

// Fixed, number and currency forms of rounded digits.
UnicodeString layoutFixedForms(const Decimal& d, bool negative, TFloatFormat format, int digits,
                               const TFormatSettings& s) {
    std::u16string out;
    // The amount is built in a string of its own first, since the currency string may have to go
    // before it.
    if (format == ffCurrency) {
        std::u16string number;
        AppendFixed(number, d, digits, s.DecimalSeparator, s.ThousandSeparator);
        appendCurrency(out, number, negative, s);
    } else {
        if (negative) out.push_back(u'-');
        AppendFixed(out, d, digits, s.DecimalSeparator, format == ffNumber ? s.ThousandSeparator : char16_t(0));
    }
    return ToUnicode(out);
}

} // namespace

// Works on the stored integer, so no binary fraction enters the result. Decimals past the fourth
// print as zeros.
UnicodeString CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& s) {
    digits = std::clamp(digits, 0, 18);
    Decimal d;
    RoundCurrency(value, NoLimit, digits, d);
    return layoutFixedForms(d, value.scaled < 0, format, digits, s);
}

} // namespace sysutils_detail

using namespace sysutils_detail;

namespace {

// Callers handle these values first, as they have no digits for the rounding code to read. The
// sign of a NaN is not shown.
bool specialText(double value, UnicodeString& out) {
    if (std::isnan(value)) {
        out = u"NAN";
        return true;
    }
    if (std::isinf(value)) {
        out = value > 0 ? u"INF" : u"-INF";
        return true;
    }
    return false;
}

} // namespace

UnicodeString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& s) {
    UnicodeString special;
    if (specialText(value, special)) return special;
    precision = std::clamp(precision, 1, 18);
    bool negative = value < 0;
    double a = std::fabs(value);
    Decimal d;
    std::u16string out;
    switch (format) {
    case ffGeneral:
    case ffExponent:
        // In the general and exponent forms digits is the least number of exponent digits, while
        // in the fixed forms below it is the number of decimals; hence the two different clamps.
        digits = std::clamp(digits, 0, 4);
        // RoundDouble does not take zero, so d is left as constructed and must then stand for
        // zero, with count 0.
        if (a != 0) RoundDouble(a, precision, NoLimit, d);
        if (negative) out.push_back(u'-');
        if (format == ffGeneral) AppendGeneral(out, d, precision, digits, s.DecimalSeparator);
        else AppendExponent(out, d, precision, digits, s.DecimalSeparator);
        return ToUnicode(out);
    case ffFixed:
    case ffNumber:
    case ffCurrency:
    default:
        digits = std::clamp(digits, 0, 18);
        if (a != 0) RoundDouble(a, precision, digits, d);
        // The integer part has more digits than were asked for, so fixed layout would show made-up
        // zeros. 1234567 with precision 5 prints as 1.2346E6 with a point separator. The call goes
        // one level deep, since ffGeneral returns above.
        if (d.count && d.exp10 + 1 > precision) return FloatToStrF(value, ffGeneral, precision, 0, s);
        return layoutFixedForms(d, negative, format, digits, s);
    }
}

UnicodeString FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(value, format, precision, digits, DefaultFormatSettings());
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3. FloatToStrShortest is the
// one that keeps the digits needed to read the same double back.
UnicodeString FloatToStr(double value, const TFormatSettings& s) { return FloatToStrF(value, ffGeneral, 15, 0, s); }

UnicodeString FloatToStr(double value) { return FloatToStr(value, DefaultFormatSettings()); }

UnicodeString CurrToStr(Currency value, const TFormatSettings& s) {
    Decimal d;
    RoundCurrency(value, NoLimit, NoLimit, d);
    std::u16string out;
    if (value.scaled < 0) out.push_back(u'-');
    // Precision 19 keeps the exponent form away: a 64-bit amount has at most 15 integer digits,
    // and the smallest step, 0.0001, is still written plainly.
    AppendGeneral(out, d, 19, 0, s.DecimalSeparator);
    return ToUnicode(out);
}

UnicodeString CurrToStr(Currency value) { return CurrToStr(value, DefaultFormatSettings()); }

// ---------------------------------------------------------------------------
// Shortest round trip.

void FloatToShortestDigits(double value, std::string& digits, int& exponent) {
    // The value is digits with a point after the first one, times ten to exponent. The sign is
    // dropped and left to the caller, and zero gives "0" with exponent 0.
    ZOD_ASSERT(std::isfinite(value));
    digits.clear();
    exponent = 0;
    double a = std::fabs(value);
    if (a == 0) {
        digits.push_back('0');
        return;
    }
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double.
    auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    const char* p = buf;
    digits.push_back(*p++);
    if (*p == '.') {
        ++p;
        while (*p != 'e') digits.push_back(*p++);
    }
    ++p;
    bool negExp = *p == '-';
    ++p;
    int e = 0;
    while (p < res.ptr) e = e * 10 + (*p++ - '0');
    exponent = negExp ? -e : e;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

UnicodeString FloatToStrShortest(double value, const TFormatSettings& s) {
    UnicodeString special;
    if (specialText(value, special)) return special;
    std::string digits;
    int exponent;
    FloatToShortestDigits(value, digits, exponent);
    Decimal d;
    // For zero d stays empty, because AppendGeneral recognises zero by count 0 and not by a digit
    // 0.
    if (digits != "0") {
        d.count = static_cast<int>(digits.size());
        std::memcpy(d.digits, digits.data(), digits.size());
        d.exp10 = exponent;
    }
    std::u16string out;
    if (value < 0) out.push_back(u'-');
    // The 15 sets where the exponent form starts and cuts nothing: 0.1 + 0.2 prints as
    // 0.30000000000000004, and 1e15, with 16 integer digits, prints as 1E15.
    AppendGeneral(out, d, 15, 0, s.DecimalSeparator);
    return ToUnicode(out);
}

UnicodeString FloatToStrShortest(double value) { return FloatToStrShortest(value, DefaultFormatSettings()); }

// ---------------------------------------------------------------------------
// FormatFloat.

namespace {

// One piece of a parsed pattern. text is a view into the pattern string, which must therefore live
// until formatSection is done.
struct FmtItem {
    enum Kind { Digit0, DigitHash, Point, Literal, Exponent };
    explicit FmtItem(Kind k, std::u16string_view t = {}) : kind(k), text(t) {}
    Kind kind;
    std::u16string_view text; // Literal
    char16_t expChar = u'E';
    bool expPlus = false;
    int expDigits = 0;
};

// A parsed section: its pieces in order, and the counts that fix the rounding and padding before
// output begins.
struct FmtSection {
    std::vector<FmtItem> items;
    bool grouping = false;
    bool scientific = false;
    // Placeholders before and after the point, of both kinds. fracCount is the most decimals
    // shown.
    int intCount = 0;
    int fracCount = 0;
    // Least digits to show on either side; zeros are filled in or kept up to these counts.
    int minInt = 0;
    int minFrac = 0;
};

FmtSection parseSection(std::u16string_view f) {
    FmtSection sec;
    bool sawPoint = false;
    int firstZeroInt = -1, lastZeroFrac = -1;
    size_t i = 0;
    while (i < f.size()) {
        char16_t c = f[i];
        // After the exponent a 0 or # falls through to the last branch and is copied as text.
        if ((c == u'0' || c == u'#') && !sec.scientific) {
            sec.items.emplace_back(c == u'0' ? FmtItem::Digit0 : FmtItem::DigitHash);
            if (sawPoint) {
                if (c == u'0') lastZeroFrac = sec.fracCount;
                ++sec.fracCount;
            } else {
                if (c == u'0' && firstZeroInt < 0) firstZeroInt = sec.intCount;
                ++sec.intCount;
            }
            ++i;
        } else if (c == u'.') {
            // The first point counts; a later one, or one after the exponent, is dropped without
            // output.
            if (!sawPoint && !sec.scientific) {
                sec.items.emplace_back(FmtItem::Point);
                sawPoint = true;
            }
            ++i;
        } else if (c == u',') {
            // A comma in any unquoted place turns grouping on for the whole section and is not
            // printed itself.
            sec.grouping = true;
            ++i;
        } else if (c == u'\'' || c == u'"') {
            size_t end = f.find(c, i + 1);
            if (end == std::u16string_view::npos) end = f.size();
            sec.items.emplace_back(FmtItem::Literal, f.substr(i + 1, end - i - 1));
            // With no closing quote i ends up one past the size, which the loop condition still
            // stops.
            i = end + 1;
        } else if ((c == u'E' || c == u'e') && !sec.scientific && i + 1 < f.size() &&
                   (f[i + 1] == u'+' || f[i + 1] == u'-')) {
            FmtItem item(FmtItem::Exponent);
            item.expChar = c;
            item.expPlus = f[i + 1] == u'+';
            i += 2;
            while (i < f.size() && f[i] == u'0') {
                ++item.expDigits;
                ++i;
            }
            // Zeros beyond four are consumed but add no padding.
            item.expDigits = std::min(item.expDigits, 4);
            sec.items.push_back(item);
            sec.scientific = true;
        } else {
            sec.items.emplace_back(FmtItem::Literal, f.substr(i, 1));
            ++i;
        }
    }
    // A # to the right of the first 0 counts as a 0: "#0#0" has 4 places with the first 0 at index
    // 1, so at least 3 digits. Decimals mirror this up to their last 0: ".0#0#" keeps at least 3.
    sec.minInt = firstZeroInt >= 0 ? sec.intCount - firstZeroInt : 0;
    sec.minFrac = lastZeroFrac + 1;
    return sec;
}

// First makes the integer, fraction and exponent texts, then walks the pieces and drops the digits
// into their places. a is the absolute value; minus says whether to write a sign.
UnicodeString formatSection(const FmtSection& sec, double a, bool minus, const TFormatSettings& s) {
    std::string intText, fracText, expText;
    Decimal d;
    auto digit = [&](int i) { return i >= 0 && i < d.count ? d.digits[i] : '0'; };
    if (sec.scientific) {
        // The integer placeholders set how many digits stand before the point, and the exponent is
        // lowered to match: 1234.5 under "00.0E+0" has three digits, e = 3 - 1 = 2, giving
        // 12.3E+2.
        int intCount = std::max(sec.intCount, 1);
        if (a != 0) RoundDouble(a, intCount + sec.fracCount, NoLimit, d);
        int e = d.count ? d.exp10 - (intCount - 1) : 0;
        for (int i = 0; i < intCount; ++i) intText.push_back(digit(i));
        for (int i = 0; i < sec.fracCount; ++i) fracText.push_back(digit(intCount + i));
        if (e < 0) expText.push_back('-');
        int ae = e < 0 ? -e : e;
        std::string ed = std::to_string(ae);
        for (const FmtItem& it : sec.items)
            if (it.kind == FmtItem::Exponent) {
                // A negative exponent shows its minus with both signs in the pattern, a plus
                // appears for "E+" alone. The padding zeros go between sign and digits, so the
                // digits are added after the loop.
                if (e >= 0 && it.expPlus) expText.push_back('+');
                for (int k = static_cast<int>(ed.size()); k < it.expDigits; ++k) expText.push_back('0');
            }
        expText += ed;
    } else {
        if (a != 0) RoundDouble(a, 18, sec.fracCount, d);
        // Below 1 the integer text is empty, so 0.5 prints as .5 under "#.0"; the padding to
        // minInt supplies the 0 under "0.0".
        int intDigits = d.count ? d.exp10 + 1 : 0;
        for (int i = 0; i < intDigits; ++i) intText.push_back(digit(i));
        // Decimals are made to the full count, then zeros past minFrac are removed: 1.5 under
        // "0.0#" goes from 50 to 5.
        for (int i = 0; i < sec.fracCount; ++i) fracText.push_back(digit(intDigits + i));
        if (static_cast<int>(intText.size()) < sec.minInt) intText.insert(0, sec.minInt - intText.size(), '0');
    }
    while (static_cast<int>(fracText.size()) > sec.minFrac && fracText.back() == '0') fracText.pop_back();

    std::u16string out;
    if (minus) out.push_back(u'-');
    const int n = sec.intCount, len = static_cast<int>(intText.size());
    bool intWritten = false;
    int nextInt = 0; // next integer digit to write
    auto writeIntDigit = [&](int t) {
        out.push_back(static_cast<char16_t>(intText[t]));
        int fromRight = len - 1 - t;
        // The place of a separator depends on the digit's distance from the right end, not on
        // where the comma or literals stand in the pattern.
        if (sec.grouping && s.ThousandSeparator && fromRight > 0 && fromRight % 3 == 0)
            out.push_back(s.ThousandSeparator);
    };
    // For patterns with no integer placeholder: the integer digits still have to appear before the
    // point or the exponent.
    auto writeAllInt = [&] {
        while (nextInt < len) writeIntDigit(nextInt++);
        intWritten = true;
    };
    int k = 0, m = 0;
    bool afterPoint = false;
    for (const FmtItem& it : sec.items) {
        switch (it.kind) {
        case FmtItem::Digit0:
        case FmtItem::DigitHash:
            if (!afterPoint) {
                // Digits are aligned to the right, and the first placeholder takes the surplus.
                // 12345 under "#-##" has j = 2, 3, 4, so it prints 123-45. With fewer digits than
                // placeholders j starts negative and nothing is written.
                int j = len - n + k; // the digit this placeholder holds
                while (nextInt <= j && nextInt < len) writeIntDigit(nextInt++);
                ++k;
                if (k == n) intWritten = true;
            } else {
                if (!intWritten) writeAllInt();
                if (m < static_cast<int>(fracText.size())) out.push_back(static_cast<char16_t>(fracText[m]));
                ++m;
            }
            break;
        case FmtItem::Point:
            if (!intWritten) writeAllInt();
            afterPoint = true;
            // The separator is left out when trimming has removed the decimals, so 5 under "0.##"
            // is plain 5.
            if (!fracText.empty()) out.push_back(s.DecimalSeparator);
            break;
        case FmtItem::Literal:
            out.append(it.text);
            break;
        case FmtItem::Exponent:
            if (!intWritten) writeAllInt();
            out.push_back(it.expChar);
            for (char c : expText) out.push_back(static_cast<char16_t>(c));
            break;
        }
    }
    // A section of literal text alone has had no place for the number yet, so the integer digits
    // follow the text.
    if (!intWritten && n == 0) writeAllInt();
    return ToUnicode(out);
}

} // namespace

// Splits the pattern at semicolons into sections for positive, negative and zero values, then
// formats with the one that fits.
UnicodeString FormatFloat(const UnicodeString& format, double value, const TFormatSettings& s) {
    UnicodeString special;
    if (specialText(value, special)) return special;
    std::u16string_view f = format.view();
    std::u16string_view sections[3];
    int count = 0;
    size_t start = 0;
    char16_t quote = 0;
    // Runs one step past the last character to close the final section. Semicolons inside quotes
    // do not split, and text after a third section is ignored.
    for (size_t i = 0; i <= f.size() && count < 3; ++i) {
        if (i == f.size()) {
            sections[count++] = f.substr(start);
            break;
        }
        char16_t c = f[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            sections[count++] = f.substr(start, i - start);
            start = i + 1;
        }
    }
    int index = value > 0 ? 0 : value < 0 ? 1 : 2;
    bool minus = false;
    // Without a negative section the first one is used and a minus is added. A section given for
    // negative values must bring its own sign.
    if (index == 1 && (count < 2 || sections[1].empty())) {
        index = 0;
        minus = true;
    }
    if (index == 2 && (count < 3 || sections[2].empty())) index = 0;
    // An empty section falls back to the general form of FloatToStr.
    if (sections[index].empty()) return FloatToStr(value, s);
    FmtSection sec = parseSection(sections[index]);
    double a = std::fabs(value);
    // From 1e18 on the integer part has more than the 18 digits formatSection rounds to, so the
    // placeholders cannot show it in full. Scientific sections have no such limit.
    if (!sec.scientific && a >= 1e18) return FloatToStr(value, s);
    return formatSection(sec, a, minus, s);
}

UnicodeString FormatFloat(const UnicodeString& format, double value) {
    return FormatFloat(format, value, DefaultFormatSettings());
}

} // namespace zod
