// Interface identities: the 16-byte GUIDs through which tool windows and
// services are found, written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvel {

struct TGUID {
    std::array<uint8_t, 16> Bytes{};

    // Throws std::invalid_argument for text that is no GUID; constexpr so
    // constants are checked when the program is built.
    static constexpr TGUID Parse(std::string_view text) {
        TGUID g;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (text.size() != 38 || text.front() != '{' || text.back() != '}') throw std::invalid_argument("not a GUID");
        size_t b = 0;
        for (size_t i = 1; i < 37;) {
            if (i == 9 || i == 14 || i == 19 || i == 24) {
                if (text[i] != '-') throw std::invalid_argument("not a GUID");
                ++i;
                continue;
            }
            int hi = hex(text[i]), lo = hex(text[i + 1]);
            if (hi < 0 || lo < 0) throw std::invalid_argument("not a GUID");
            g.Bytes[b++] = static_cast<uint8_t>(hi * 16 + lo);
            i += 2;
        }
        return g;
    }
    std::string ToString() const;
    bool IsEmpty() const noexcept { return *this == TGUID{}; }
    friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

} // namespace orvel
