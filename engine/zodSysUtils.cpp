// Format settings, Format, and integer and float text reading.
#include "zodSysUtils.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zodSysUtilsInternal.h"

namespace zod {

using namespace sysutils_detail;

// ---------------------------------------------------------------------------
// Format settings.

TFormatSettings TFormatSettings::Invariant() {
    // The tables are in index order: January at 0 here, Sunday at 0 in the day tables below, which
    // is the order the arrays of TFormatSettings use.
    static const char16_t* const shortMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                   u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    static const char16_t* const longMonths[12] = {u"January", u"February", u"March",     u"April",
                                                  u"May",     u"June",     u"July",      u"August",
                                                  u"September", u"October", u"November", u"December"};
    static const char16_t* const shortDays[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    static const char16_t* const longDays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                               u"Thursday", u"Friday", u"Saturday"};
    TFormatSettings s;
    s.DecimalSeparator = u'.';
    s.ThousandSeparator = u',';
    s.CurrencyString = u"$";
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.CurrencyDecimals = 2;
    s.DateSeparator = u'-';
    s.TimeSeparator = u':';
    s.ShortDateFormat = u"yyyy-mm-dd";
    s.LongDateFormat = u"dddd, d mmmm yyyy";
    // Minutes are written "nn" because "mm" on its own is the month.
    s.ShortTimeFormat = u"hh:nn";
    s.LongTimeFormat = u"hh:nn:ss";
    s.TimeAMString = u"AM";
    s.TimePMString = u"PM";
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = shortMonths[i];
        s.LongMonthNames[i] = longMonths[i];
    }
    for (int i = 0; i < 7; ++i) {
        s.ShortDayNames[i] = shortDays[i];
        s.LongDayNames[i] = longDays[i];
    }
    s.TwoDigitYearCenturyWindow = 50;
    s.ListSeparator = u',';
    return s;
}

namespace {

// Published settings are immutable and kept for the life of the process, so
// a reference handed out stays valid whatever is set later.
std::atomic<const TFormatSettings*> currentSettings{nullptr};
// Serialises the writers in SetDefaultFormatSettings; DefaultFormatSettings reads the atomic
// pointer without taking it.
std::mutex settingsMutex;

// Owns each settings object ever published. Entries are only added, since a reader may still hold
// a reference to an old one. As a function-local static, the list is built on first use, whatever
// the order of static initialisation.
std::vector<std::unique_ptr<TFormatSettings>>& keptSettings() {
    static std::vector<std::unique_ptr<TFormatSettings>> kept;
    return kept;
}

// The fallback while nothing has been published. It is built once, on first use, and later calls
// return the same object.
const TFormatSettings& invariantSettings() {
    static const TFormatSettings invariant = TFormatSettings::Invariant();
    return invariant;
}

} // namespace

// Takes no lock. The acquire load pairs with the release store in SetDefaultFormatSettings, so a
// reader that sees the new pointer also sees a fully built object. A null pointer means that no
// settings have been set yet.
const TFormatSettings& DefaultFormatSettings() noexcept {
    const TFormatSettings* p = currentSettings.load(std::memory_order_acquire);
    return p ? *p : invariantSettings();
}

// Publishes a private copy, so the caller may change or destroy its own object afterwards. The
// copy is made before the lock is taken, which keeps the locked section short.
void SetDefaultFormatSettings(const TFormatSettings& settings) {
    auto copy = std::make_unique<TFormatSettings>(settings);
    std::lock_guard<std::mutex> lock(settingsMutex);
    currentSettings.store(copy.get(), std::memory_order_release);
    keptSettings().push_back(std::move(copy));
}

// ---------------------------------------------------------------------------
// Integer text.

namespace {

const char hexDigits[] = "0123456789ABCDEF";

// The largest uint64_t has 20 digits, so the buffer suffices and the result of to_chars needs no
// check. The digits are plain ASCII and widen one by one.
void appendUnsigned(std::u16string& out, uint64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    for (const char* p = buf; p < res.ptr; ++p) out.push_back(static_cast<char16_t>(*p));
}

// Collects the digits lowest first and then writes them out backwards, after any zero padding.
// With v = 0x1A and minDigits = 4, buf holds "A1", two zeros go out, and the result is "001A".
// Sixteen places hold any 64-bit value, and the do-while gives "0" for zero. A value longer than
// minDigits is not cut.
void appendHex(std::u16string& out, uint64_t v, int minDigits) {
    char buf[16];
    int n = 0;
    do {
        buf[n++] = hexDigits[v & 15];
        v >>= 4;
    } while (v);
    for (int i = n; i < minDigits; ++i) out.push_back(u'0');
    while (n) out.push_back(static_cast<char16_t>(buf[--n]));
}

inline bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Accepts either case; -1 tells the caller that the character is no hexadecimal digit.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

} // namespace

UnicodeString IntToStr(int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::u16string out(buf, res.ptr);
    return ToUnicode(out);
}

// A digits value below 1 counts as 1 and one above 64 as 64. The cast to unsigned makes a negative
// value show its two's complement, so -1 gives sixteen "F" whatever the padding.
UnicodeString IntToHex(int64_t value, int digits) {
    std::u16string out;
    appendHex(out, static_cast<uint64_t>(value), std::clamp(digits, 1, 64));
    return ToUnicode(out);
}

// Reads blanks, sign, prefix and digits in that order, and anything left over fails, including
// trailing blanks. value is written only on success.
bool TryStrToInt64(const UnicodeString& text, int64_t& value) noexcept {
    std::u16string_view s = text.view();
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    bool hex = false;
    if (i < s.size() && s[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    } else if (i < s.size() && (s[i] == u'x' || s[i] == u'X')) {
        hex = true;
        ++i;
    }
    // Refuses an empty text, a lone sign and a prefix without digits, such as "$" or "0x".
    if (i >= s.size()) return false;
    uint64_t acc = 0;
    if (hex) {
        for (; i < s.size(); ++i) {
            int d = hexValue(s[i]);
            // Once the top four bits are in use, another shift would push them out. Leading zeros
            // leave acc at 0, so they do not count towards the 16 digits.
            if (d < 0 || (acc >> 60) != 0) return false;
            acc = (acc << 4) | static_cast<uint64_t>(d);
        }
        // The negation is done in unsigned arithmetic, where wrapping is defined: "-$1" gives -1,
        // and "$FFFFFFFFFFFFFFFF" without a sign gives -1 as well.
        value = static_cast<int64_t>(negative ? 0 - acc : acc);
        return true;
    }
    // The negative range reaches one further than the positive one, so the limit on the magnitude
    // depends on the sign.
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c < u'0' || c > u'9') return false;
        uint64_t d = c - u'0';
        // Tests for overflow before multiplying. For a positive number with acc =
        // 922337203685477580, the digit 7 still fits, since (limit - 7) / 10 equals acc; the digit
        // 8 makes the quotient one smaller and is refused.
        if (acc > (limit - d) / 10) return false;
        acc = acc * 10 + d;
    }
    // For the lowest Int64, acc is 2^63 and negating it gives the same bits, which the cast turns
    // into the right value.
    value = static_cast<int64_t>(negative ? 0 - acc : acc);
    return true;
}

int64_t StrToInt64(const UnicodeString& text) {
    int64_t v;
    if (!TryStrToInt64(text, v)) throw EConvertError(u"'" + text + u"' is not a valid integer value");
    return v;
}

// Checks the text itself and copies it into an ASCII form with "." as separator, which from_chars
// reads independently of any locale. The leading sign is kept out of the copy, because from_chars
// refuses a "+" there, and is applied at the end. value is unchanged on failure.
bool TryStrToFloat(const UnicodeString& text, double& value, const TFormatSettings& settings) noexcept {
    std::u16string_view s = text.view();
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    std::string ascii;
    ascii.reserve(e - b);
    size_t i = b;
    bool negative = false;
    if (i < e && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    int mantissaDigits = 0;
    // With the exponent added, the value is 0.d... × 10^(magnitude + exp), d being the first
    // significant digit: "123.4" gives 3, "0.001" gives -2. It is needed only to tell overflow
    // from underflow when from_chars reports out of range.
    long magnitude = 0; // decimal exponent of the first significant digit, roughly
    bool significant = false;
    for (; i < e && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        ascii.push_back(static_cast<char>(s[i]));
        ++mantissaDigits;
        if (significant || s[i] != u'0') {
            significant = true;
            ++magnitude;
        }
    }
    if (i < e && s[i] == settings.DecimalSeparator) {
        ascii.push_back('.');
        for (++i; i < e && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            ascii.push_back(static_cast<char>(s[i]));
            ++mantissaDigits;
            if (!significant) {
                if (s[i] != u'0') significant = true;
                else --magnitude;
            }
        }
    }
    // One digit on either side of the separator is enough, so ".5" and "5." pass this test and "."
    // does not.
    if (mantissaDigits == 0) return false;
    long exp = 0;
    if (i < e && (s[i] == u'e' || s[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        bool expNegative = false;
        if (i < e && (s[i] == u'+' || s[i] == u'-')) {
            expNegative = s[i] == u'-';
            ascii.push_back(static_cast<char>(s[i++]));
        }
        size_t digitsStart = i;
        for (; i < e && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            ascii.push_back(static_cast<char>(s[i]));
            // Stops growing at six digits, so a long run of exponent digits cannot overflow exp.
            // All the digits still go into the copy.
            if (exp < 100000) exp = exp * 10 + (s[i] - u'0');
        }
        if (i == digitsStart) return false;
        if (expNegative) exp = -exp;
    }
    // Refuses whatever the scan did not take, such as inner blanks, or a thousand separator that
    // is not also the decimal separator.
    if (i != e) return false;
    double v = 0;
    auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (res.ptr != ascii.data() + ascii.size()) return false;
    // from_chars gives this one error for both directions, and the estimate decides: "1e400" has 1
    // + 400 > 0 and is refused, "1e-400" has 1 - 400 < 0 and becomes zero.
    if (res.ec == std::errc::result_out_of_range) {
        if (!significant || magnitude + exp > 0) return false; // too large
        v = 0;                                                   // too small: zero
    } else if (res.ec != std::errc()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

bool TryStrToFloat(const UnicodeString& text, double& value) noexcept {
    return TryStrToFloat(text, value, DefaultFormatSettings());
}

double StrToFloat(const UnicodeString& text, const TFormatSettings& settings) {
    double v;
    if (!TryStrToFloat(text, v, settings))
        throw EConvertError(u"'" + text + u"' is not a valid floating point value");
    return v;
}

double StrToFloat(const UnicodeString& text) { return StrToFloat(text, DefaultFormatSettings()); }

// ---------------------------------------------------------------------------
// Format.

namespace {

// Bounds the padding that one specifier can ask for, and keeps width and precision within int.
constexpr int64_t kMaxFormatWidth = int64_t(1) << 24;

// Formats one text in a single pass: Run copies literal characters, specifier parses what follows
// a "%", and convert produces the unpadded text. The two cursors and the output are never reset,
// so an object serves for one Run. It keeps references to the format, arguments and settings,
// which must outlive it.
class Formatter {
public:
    Formatter(const UnicodeString& fmt, std::span<const Variant> args, const TFormatSettings& s)
        : fmt_(fmt), f_(fmt.view()), args_(args), s_(s) {}

    UnicodeString Run() {
        while (i_ < f_.size()) {
            char16_t c = f_[i_++];
            if (c != u'%') {
                out_.push_back(c);
                continue;
            }
            // A "%" as the last character has nothing to introduce and is an error.
            if (i_ >= f_.size()) invalid();
            if (f_[i_] == u'%') {
                out_.push_back(u'%');
                ++i_;
                continue;
            }
            specifier();
        }
        return ToUnicode(out_);
    }

private:
    [[noreturn]] void invalid() const {
        throw EConvertError(u"Format '" + fmt_ + u"' invalid or incompatible with argument");
    }
    [[noreturn]] void noArgument() const { throw EConvertError(u"No argument for format '" + fmt_ + u"'"); }

    // The single way to take an argument. Values and "*" share the cursor, so "%*.*f" takes width,
    // precision and value in that order.
    const Variant& nextArg() {
        if (argIndex_ >= args_.size()) noArgument();
        return args_[argIndex_++];
    }

    // Digits or "*" (the next argument); false when neither stands here.
    bool number(int64_t& v) {
        if (i_ < f_.size() && f_[i_] == u'*') {
            ++i_;
            const Variant& a = nextArg();
            if (!a.IsOrdinal()) invalid();
            v = a.VarType() == varUInt64 ? static_cast<int64_t>(a.AsUInt64Unchecked()) : a.ToInt64();
            return true;
        }
        if (i_ >= f_.size() || f_[i_] < u'0' || f_[i_] > u'9') return false;
        v = 0;
        while (i_ < f_.size() && f_[i_] >= u'0' && f_[i_] <= u'9') {
            // Further digits are skipped once v is past the limit. That prevents overflow, while v
            // stays large enough for specifier to refuse it as a width or precision.
            if (v <= kMaxFormatWidth) v = v * 10 + (f_[i_] - u'0');
            ++i_;
        }
        return true;
    }

    // A leading number may be an index or a width, and only the ":" after it tells. In "%2:5d" the
    // 2 becomes the argument index and 5 is read as the width; in "%5d" the first number is
    // already the width.
    void specifier() {
        int64_t n = 0;
        bool has = number(n);
        if (has && i_ < f_.size() && f_[i_] == u':') {
            ++i_;
            // Only a "*" can give a negative number here, as number reads no sign.
            if (n < 0) invalid();
            // An index moves the cursor for good: after "%1:d", a plain "%d" takes argument 2. One
            // beyond the end is stored as a position past the list, so the next nextArg reports
            // the missing argument.
            argIndex_ = n > static_cast<int64_t>(args_.size()) ? args_.size() + 1 : static_cast<size_t>(n);
            has = false;
        }
        bool left = false;
        if (!has) {
            if (i_ < f_.size() && f_[i_] == u'-') {
                left = true;
                ++i_;
            }
            has = number(n);
        }
        int64_t width = has ? n : 0;
        // A negative width from "*" means left alignment: -8 acts like "-8" written in the format.
        // INT64_MIN has no positive counterpart, so a value just over the limit stands in and is
        // refused below.
        if (width < 0) {
            left = true;
            width = width == INT64_MIN ? kMaxFormatWidth + 1 : -width;
        }
        int64_t precision = -1;
        if (i_ < f_.size() && f_[i_] == u'.') {
            ++i_;
            // A "." without a number means precision 0, whereas a negative one from "*" counts as
            // not given and leaves the default of the type.
            if (!number(precision)) precision = 0;
            if (precision < 0) precision = -1;
        }
        // Also catches a format that ends before its type letter.
        if (width > kMaxFormatWidth || precision > kMaxFormatWidth || i_ >= f_.size()) invalid();
        char16_t type = f_[i_++];
        if (type >= u'A' && type <= u'Z') type = static_cast<char16_t>(type + 32);
        // Tested before an argument is taken, so an unknown type is reported as invalid even when
        // no arguments are left.
        if (std::u16string_view(u"duxefgnmps").find(type) == std::u16string_view::npos) invalid();
        const Variant& arg = nextArg();
        std::u16string text;
        convert(type, arg, static_cast<int>(precision), text);
        size_t w = static_cast<size_t>(width);
        // The width is a minimum: longer text is written whole.
        if (text.size() < w && !left) out_.append(w - text.size(), u' ');
        out_ += text;
        if (text.size() < w && left) out_.append(w - text.size(), u' ');
    }

    // Appends the text of one argument, without width padding. precision is -1 when none was
    // given, and each type then uses its own default. An argument of the wrong kind raises the
    // error through invalid.
    void convert(char16_t type, const Variant& arg, int precision, std::u16string& text) {
        switch (type) {
        case u'd':
        case u'u':
        case u'x': {
            if (!arg.IsOrdinal()) invalid();
            uint64_t bits = arg.VarType() == varUInt64 ? arg.AsUInt64Unchecked()
                                                       : static_cast<uint64_t>(arg.ToInt64());
            int minDigits = std::max(precision, 0);
            if (type == u'x') {
                appendHex(text, bits, minDigits);
                return;
            }
            // Only "d" shows a sign. With "u", a signed -1 appears as 18446744073709551615, and a
            // varUInt64 value is never taken as negative.
            bool negative = type == u'd' && arg.VarType() != varUInt64 && static_cast<int64_t>(bits) < 0;
            // Unsigned negation also gives the right magnitude, 2^63, for the lowest Int64.
            uint64_t mag = negative ? 0 - bits : bits;
            if (negative) text.push_back(u'-');
            std::u16string digits;
            appendUnsigned(digits, mag);
            // The zeros go between the sign and the digits, and the sign is not counted: -5 with
            // "%.3d" gives "-005".
            if (static_cast<int>(digits.size()) < minDigits) text.append(minDigits - digits.size(), u'0');
            text += digits;
            return;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            if (!arg.IsFloat()) invalid();
            if (arg.VarType() == varCurrency && (type == u'f' || type == u'n' || type == u'm')) {
                int digits = precision >= 0 ? precision : type == u'm' ? s_.CurrencyDecimals : 2;
                TFloatFormat ff = type == u'f' ? ffFixed : type == u'n' ? ffNumber : ffCurrency;
                AppendText(text, CurrToStrF(arg.AsCurrencyUnchecked(), ff, digits, s_));
                return;
            }
            double v = arg.ToDouble();
            UnicodeString r;
            switch (type) {
            // The two numbers change meaning with the form. For "e" and "g" the precision is the
            // count of significant digits, followed by the minimum exponent digits; for the others
            // the significant digits are fixed at 18 and the precision gives the decimals.
            case u'e': r = FloatToStrF(v, ffExponent, precision >= 0 ? precision : 15, 3, s_); break;
            case u'g': r = FloatToStrF(v, ffGeneral, precision >= 0 ? precision : 15, 0, s_); break;
            case u'f': r = FloatToStrF(v, ffFixed, 18, precision >= 0 ? precision : 2, s_); break;
            case u'n': r = FloatToStrF(v, ffNumber, 18, precision >= 0 ? precision : 2, s_); break;
            default: r = FloatToStrF(v, ffCurrency, 18, precision >= 0 ? precision : s_.CurrencyDecimals, s_); break;
            }
            AppendText(text, r);
            return;
        }
        case u'p': {
            uint64_t bits;
            if (arg.IsInterface()) bits = reinterpret_cast<uintptr_t>(arg.AsInterfaceUnchecked());
            else if (arg.IsEmpty() || arg.IsNull()) bits = 0;
            else if (arg.IsOrdinal())
                bits = arg.VarType() == varUInt64 ? arg.AsUInt64Unchecked() : static_cast<uint64_t>(arg.ToInt64());
            else invalid();
            appendHex(text, bits, 8);
            return;
        }
        // Reached only for "s", since specifier has already refused letters outside its list.
        default: { // 's'
            if (!arg.IsString()) invalid();
            const UnicodeString& str = arg.AsStringUnchecked();
            size_t len = static_cast<size_t>(str.length());
            if (precision >= 0 && static_cast<size_t>(precision) < len) len = static_cast<size_t>(precision);
            // Copies by length, so the text does not end at an embedded zero character.
            text.append(str.data(), len);
            return;
        }
        }
    }

    const UnicodeString& fmt_;
    std::u16string_view f_;
    std::span<const Variant> args_;
    const TFormatSettings& s_;
    // Position of the next unread character in f_.
    size_t i_ = 0;
    // Index of the argument that nextArg hands out next; it may lie past the end, which is noticed
    // only when an argument is asked for.
    size_t argIndex_ = 0;
    std::u16string out_;
};

} // namespace

UnicodeString Format(const UnicodeString& fmt, std::span<const Variant> args, const TFormatSettings& settings) {
    return Formatter(fmt, args, settings).Run();
}

UnicodeString Format(const UnicodeString& fmt, std::span<const Variant> args) {
    return Format(fmt, args, DefaultFormatSettings());
}

UnicodeString Format(const UnicodeString& fmt, std::initializer_list<Variant> args) {
    // The span only views the list's array, which lives until the caller's full expression ends;
    // the returned text is built separately from it.
    return Format(fmt, std::span<const Variant>(args.begin(), args.size()), DefaultFormatSettings());
}

UnicodeString Format(const UnicodeString& fmt, std::initializer_list<Variant> args, const TFormatSettings& settings) {
    return Format(fmt, std::span<const Variant>(args.begin(), args.size()), settings);
}

} // namespace zod
