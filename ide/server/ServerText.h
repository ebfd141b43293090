// ASCII text helpers for protocol text: header names, values, extensions.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace orvel {

// Unlike std::isspace, the result does not depend on the locale, and a negative char is simply not
// a space.
inline bool IsAsciiSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

inline std::string TrimAscii(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Bytes outside A to Z pass through unchanged, so UTF-8 sequences survive: "\xC3\x89T" gives
// "\xC3\x89t".
inline std::string LowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

} // namespace orvel
