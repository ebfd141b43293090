// Pieces shared by the zodSysUtils sources; not for use elsewhere.
#pragma once

#include <cstdint>
#include <string>

#include "zodSysUtils.h"

namespace zod::sysutils_detail {

// A rounded decimal: value = d0.d1d2... × 10^exp10; no trailing zeros;
// count 0 is zero.
struct Decimal {
    char digits[48];
    int count = 0;
    int exp10 = 0;
};

// |value| (finite, not zero) rounded half away from zero to at most
// sigLimit significant digits and to decLimit decimals (pass NoLimit for
// none); the result may be zero.
inline constexpr int NoLimit = 100000;
void RoundDouble(double value, int sigLimit, int decLimit, Decimal& out);
// The exact digits of a Currency's magnitude, rounded like RoundDouble.
void RoundCurrency(Currency value, int sigLimit, int decLimit, Decimal& out);

// Layout of rounded digits (sign not included).
void AppendGeneral(std::u16string& out, const Decimal& d, int precision, int expDigits, char16_t decimalSeparator);
void AppendExponent(std::u16string& out, const Decimal& d, int precision, int expDigits, char16_t decimalSeparator);
// digits decimals; thousandSeparator 0 for none.
void AppendFixed(std::u16string& out, const Decimal& d, int digits, char16_t decimalSeparator,
                 char16_t thousandSeparator);

// Currency, number and fixed formats of a Currency value, exact.
UnicodeString CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings);

inline UnicodeString ToUnicode(const std::u16string& s) { return UnicodeString(s.data(), s.size()); }
inline void AppendAscii(std::u16string& out, const char* s) {
    while (*s) out.push_back(static_cast<char16_t>(*s++));
}
inline void AppendText(std::u16string& out, const UnicodeString& s) { out.append(s.data(), s.length()); }

} // namespace zod::sysutils_detail
