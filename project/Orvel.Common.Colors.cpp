/*
 * Converts colours and font styles to text and back. Both directions read the same two constant
 * tables, so a name that is written can also be read again. Colours go through the name table
 * first and fall back to a number; font styles are a comma-separated list of names, one per set
 * bit. The reading functions return false on bad text and change the caller's variable only on
 * success.
 */
#include "Orvel.Common.Colors.h"

#include <cstdio>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.XML.h"

namespace orvel {

namespace {

struct TNamedColor {
    const char* name;
    TColor color;
};

// The first name of a colour is the one written; later ones are only read.
const TNamedColor cColorNames[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clScrollBar", SystemColor(0)},
    {"clBackground", SystemColor(1)},
    {"clActiveCaption", SystemColor(2)},
    {"clInactiveCaption", SystemColor(3)},
    {"clMenu", SystemColor(4)},
    {"clWindow", clWindow},
    {"clWindowFrame", SystemColor(6)},
    {"clMenuText", SystemColor(7)},
    {"clWindowText", clWindowText},
    {"clCaptionText", SystemColor(9)},
    {"clActiveBorder", SystemColor(10)},
    {"clInactiveBorder", SystemColor(11)},
    {"clAppWorkSpace", SystemColor(12)},
    {"clHighlight", SystemColor(13)},
    {"clHighlightText", SystemColor(14)},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", SystemColor(16)},
    {"clGrayText", SystemColor(17)},
    {"clBtnText", SystemColor(18)},
    {"clInactiveCaptionText", SystemColor(19)},
    {"clBtnHighlight", SystemColor(20)},
    {"cl3DDkShadow", SystemColor(21)},
    {"cl3DLight", SystemColor(22)},
    {"clInfoText", SystemColor(23)},
    {"clInfoBk", SystemColor(24)},
    {"clHotLight", SystemColor(26)},
    {"clGradientActiveCaption", SystemColor(27)},
    {"clGradientInactiveCaption", SystemColor(28)},
    {"clMenuHighlight", SystemColor(29)},
    {"clMenuBar", SystemColor(30)},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clLtGray", clSilver},
    {"clDkGray", clGray},
};

// The position in this array is the bit number in TFontStyles, so reordering the names changes
// what both style functions mean.
const char* const cStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// Takes an optional sign, then "$" or "0x" for hexadecimal, else decimal; "-$10" gives -16.
bool parseNumber(std::string_view s, int64_t& value) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // The digit limit counts leading zeros too and keeps the sum below far inside int64_t; the
    // caller checks the 32-bit range.
    if (s.empty() || s.size() > (base == 16 ? 8u : 10u)) return false;
    int64_t v = 0;
    for (char c : s) {
        // 99 marks a character that is no digit, so it fails the base test, as "a" does in
        // decimal.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        if (d >= base) return false;
        v = v * base + d;
    }
    value = negative ? -v : v;
    return true;
}

} // namespace

// The first match wins, so clSilver is never written as clLtGray. An unnamed 0x123456 becomes
// "$00123456", whose eight digits parseNumber still accepts.
std::string ColorToString(TColor color) {
    for (const TNamedColor& n : cColorNames)
        if (n.color == color) return n.name;
    char text[16];
    std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(color));
    return text;
}

bool TryStringToColor(std::string_view text, TColor& color) {
    std::string t = TrimBlanks(text);
    for (const TNamedColor& n : cColorNames)
        if (SameText(t, n.name)) {
            color = n.color;
            return true;
        }
    int64_t v;
    // Signed and unsigned spellings of 32 bits both pass: "-1" and "$FFFFFFFF" give the same
    // colour.
    if (!parseNumber(t, v) || v < INT32_MIN || v > UINT32_MAX) return false;
    color = static_cast<TColor>(static_cast<uint32_t>(v));
    return true;
}

// Names come out in bit order without brackets: 5 gives "fsBold,fsUnderline", and 0 gives an empty
// string.
std::string FontStyleToString(TFontStyles style) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        if (style & (1 << i)) {
            if (!out.empty()) out += ',';
            out += cStyleNames[i];
        }
    return out;
}

// Brackets are optional, and blank text or "[]" is the empty style. Repeated names do no harm,
// since bits are combined with OR.
bool TryStringToFontStyle(std::string_view text, TFontStyles& style) {
    std::string t = TrimBlanks(text);
    if (!t.empty() && t.front() == '[') {
        if (t.back() != ']') return false;
        t = TrimBlanks(std::string_view(t).substr(1, t.size() - 2));
    }
    TFontStyles result = 0;
    std::size_t start = 0;
    // With <=, a trailing comma yields one more, empty name, so "fsBold," is rejected.
    while (start <= t.size() && !t.empty()) {
        std::size_t end = t.find(',', start);
        if (end == std::string::npos) end = t.size();
        std::string name = TrimBlanks(std::string_view(t).substr(start, end - start));
        int bit = -1;
        for (int i = 0; i < 4; ++i)
            if (SameText(name, cStyleNames[i])) bit = i;
        if (bit < 0) return false;
        result |= static_cast<TFontStyles>(1 << bit);
        start = end + 1;
    }
    style = result;
    return true;
}

} // namespace orvel
