// Keyboard shortcuts as the settings files store them: a 16-bit value, the
// virtual-key code in the low byte plus 8192 for Shift, 16384 for Ctrl and
// 32768 for Alt (0 is none), and its display text ("Ctrl+F4",
// "Shift+Ctrl+S"). The texts are those of the settings files written by
// earlier versions, so files stay readable both ways.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

using TShortCut = uint16_t;

inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

// Virtual-key codes the program names directly.
enum TVirtualKey : uint8_t {
    vkBack = 0x08, vkTab = 0x09, vkReturn = 0x0D, vkEscape = 0x1B, vkSpace = 0x20, vkPrior = 0x21,
    vkNext = 0x22, vkEnd = 0x23, vkHome = 0x24, vkLeft = 0x25, vkUp = 0x26, vkRight = 0x27, vkDown = 0x28,
    vkInsert = 0x2D, vkDelete = 0x2E, vkNumpad0 = 0x60, vkMultiply = 0x6A, vkAdd = 0x6B, vkSubtract = 0x6D,
    vkDecimal = 0x6E, vkDivide = 0x6F, vkF1 = 0x70, vkF24 = 0x87
};

constexpr TShortCut ShortCut(uint8_t key, TShortCut modifiers = 0) { return static_cast<TShortCut>(key | modifiers); }
// A letter or digit key: ShortCutOf('S', scCtrl).
constexpr TShortCut ShortCutOf(char key, TShortCut modifiers = 0) {
    return ShortCut(static_cast<uint8_t>(key >= 'a' && key <= 'z' ? key - 32 : key), modifiers);
}
constexpr TShortCut FKey(int n, TShortCut modifiers = 0) {
    return ShortCut(static_cast<uint8_t>(vkF1 + n - 1), modifiers);
}

// The key's name ("F4", "Del", "A"); empty for a key without one.
std::string KeyName(uint8_t key);
// "Shift+", "Ctrl+", "Alt+" (in that order) and the key name; empty for 0
// and for a key without a name.
std::string ShortCutToText(TShortCut shortCut);
// The inverse; modifiers in any order and case ("ctrl+shift+s" reads too).
// 0 for a text that names no shortcut.
TShortCut TextToShortCut(std::string_view text);

// A list of shortcuts kept as their display texts. Adding a text that is no
// shortcut adds nothing.
class TShortCutList {
public:
    // Index of the new line, or -1 when the text is no shortcut.
    int Add(std::string_view text);
    int AddShortCut(TShortCut shortCut) { return Add(ShortCutToText(shortCut)); }
    void Clear() { lines_.clear(); }
    // Replaces the lines (what an edit box holds); invalid lines are dropped.
    void SetLines(const std::vector<std::string>& lines);
    int Count() const noexcept { return static_cast<int>(lines_.size()); }
    const std::string& operator[](int index) const { return lines_.at(static_cast<size_t>(index)); }
    TShortCut ShortCuts(int index) const { return TextToShortCut((*this)[index]); }
    const std::vector<std::string>& Lines() const noexcept { return lines_; }
    // Every line followed by a line break.
    std::string Text() const;
    friend bool operator==(const TShortCutList&, const TShortCutList&) = default;

private:
    std::vector<std::string> lines_;
};

} // namespace orvel
