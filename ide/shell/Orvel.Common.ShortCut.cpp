/*
 * Translates between the 16-bit shortcut value and its display text, and keeps lists of such
 * texts. KeyName is the one source of key names for both directions: ShortCutToText looks a code
 * up, while TextToShortCut tries the codes in turn until a name matches. A name added to the table
 * is therefore written and read alike. TShortCutList uses TextToShortCut as its gatekeeper and
 * stores only texts that it can read.
 */
#include "Orvel.Common.ShortCut.h"

#include <array>

#include "Orvel.Common.FileUtils.h"

namespace orvel {

namespace {

struct TNamedKey {
    uint8_t key;
    const char* name;
};

constexpr TNamedKey cNamedKeys[] = {
    {vkBack, "BkSp"},      {vkTab, "Tab"},         {vkReturn, "Enter"},  {vkEscape, "Esc"},   {vkSpace, "Space"},
    {vkPrior, "PgUp"},     {vkNext, "PgDn"},       {vkEnd, "End"},       {vkHome, "Home"},    {vkLeft, "Left"},
    {vkUp, "Up"},          {vkRight, "Right"},     {vkDown, "Down"},     {vkInsert, "Ins"},   {vkDelete, "Del"},
    {vkMultiply, "Num *"}, {vkAdd, "Num +"},       {vkSubtract, "Num -"}, {vkDecimal, "Num Del"},
    {vkDivide, "Num /"},   {0xBA, ";"},            {0xBB, "="},          {0xBC, ","},         {0xBD, "-"},
    {0xBE, "."},           {0xBF, "/"},            {0xC0, "`"},          {0xDB, "["},         {0xDC, "\\"},
    {0xDD, "]"},           {0xDE, "'"},
};

struct TModifier {
    TShortCut bit;
    const char* prefix;
};
// This order is the order of the prefixes in the display text; reading does not depend on it.
constexpr std::array<TModifier, 3> cModifiers{{{scShift, "Shift+"}, {scCtrl, "Ctrl+"}, {scAlt, "Alt+"}}};

} // namespace

std::string KeyName(uint8_t key) {
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
    // The keypad digits show as digits.
    if (key >= vkNumpad0 && key <= vkNumpad0 + 9) return std::string(1, static_cast<char>('0' + key - vkNumpad0));
    if (key >= vkF1 && key <= vkF24) return "F" + std::to_string(key - vkF1 + 1);
    for (const TNamedKey& k : cNamedKeys)
        if (k.key == key) return k.name;
    return {};
}

std::string ShortCutToText(TShortCut shortCut) {
    // Only the low byte names the key. A value with modifiers but an unnamed key gives an empty
    // text, not a bare "Ctrl+".
    std::string name = KeyName(static_cast<uint8_t>(shortCut & 0xFF));
    if (name.empty()) return {};
    std::string text;
    for (const TModifier& m : cModifiers)
        if (shortCut & m.bit) text += m.prefix;
    return text + name;
}

TShortCut TextToShortCut(std::string_view text) {
    TShortCut modifiers = 0;
    // A "+" that is the key itself ("Ctrl++") is no separator: modifiers are
    // only taken while more than the prefix remains.
    for (bool found = true; found;) {
        // Passes repeat until one takes nothing, which allows any order: "ctrl+shift+s" loses
        // "ctrl+" in the first pass and "shift+" in the second.
        found = false;
        for (const TModifier& m : cModifiers) {
            std::string_view p = m.prefix;
            if (text.size() > p.size() && SameText(text.substr(0, p.size()), p)) {
                modifiers |= m.bit;
                text.remove_prefix(p.size());
                found = true;
            }
        }
    }
    if (text.empty()) return 0;
    // The lowest code with a matching name wins, so "5" gives 0x35 and not the keypad's 0x65.
    for (int key = 1; key < 256; ++key) {
        std::string name = KeyName(static_cast<uint8_t>(key));
        // Keypad digits read as the digit keys, which show the same.
        if (!name.empty() && SameText(name, text)) return static_cast<TShortCut>(key | modifiers);
    }
    return 0;
}

int TShortCutList::Add(std::string_view text) {
    if (TextToShortCut(text) == 0) return -1;
    // The text is kept as given, not normalised, so lists holding "ctrl+s" and "Ctrl+S" compare as
    // different.
    lines_.emplace_back(text);
    return Count() - 1;
}

void TShortCutList::SetLines(const std::vector<std::string>& lines) {
    lines_.clear();
    for (const std::string& line : lines) Add(line);
}

std::string TShortCutList::Text() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\r\n";
    return text;
}

} // namespace orvel
