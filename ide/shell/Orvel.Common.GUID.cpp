/*
 * Writes the bytes in stored order as upper-case hex within braces, with dashes before bytes 4, 6,
 * 8 and 10.
 */
#include "Orvel.Common.GUID.h"

namespace orvel {

std::string TGUID::ToString() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "{";
    for (size_t i = 0; i < Bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[Bytes[i] >> 4];
        text += digits[Bytes[i] & 15];
    }
    return text + "}";
}

} // namespace orvel
