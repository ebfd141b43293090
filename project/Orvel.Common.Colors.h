// Colours and font styles as the settings files store them. A colour is a
// 32-bit value 0x00BBGGRR, or a system colour (0xFF0000nn, the index of a
// user-interface colour), or clNone 0x1FFFFFFF. As text a colour is its name
// where it has one ("clWindow", "clNone", ...) and otherwise "$" with eight
// hexadecimal digits. A font style is a set of bold 1, italic 2, underline 4
// and strike-out 8, as text the member names joined by ",".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvel {

using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// System colours: the user interface's own colours by index.
inline constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | unsigned(index)); }
inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clBtnFace = SystemColor(15);

// The name, else "$" and eight hexadecimal digits ("$00E6FFFA").
std::string ColorToString(TColor color);
// A name (ignoring case) or a number: decimal, or hexadecimal after "$" or
// "0x". False for anything else.
bool TryStringToColor(std::string_view text, TColor& color);

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

// "fsBold,fsItalic"; the empty set is "".
std::string FontStyleToString(TFontStyles style);
// The same form; brackets and blanks around the names are accepted.
bool TryStringToFontStyle(std::string_view text, TFontStyles& style);
inline int FontStyleToInt(TFontStyles style) { return style & 0x0F; }
inline TFontStyles IntToFontStyle(int value) { return static_cast<TFontStyles>(value & 0x0F); }

} // namespace orvel
