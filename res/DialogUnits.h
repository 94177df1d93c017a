#pragma once
// Dialog units to pixels. The dialog templates are laid out in dialog units of
// their font, "Arial" 9 points, which is Liberation Sans (metric-compatible) at
// 12 pixels here. Its base units, measured once with Qt's font metrics on
// Liberation Sans 12 px: the 52 letters A-Z a-z are 364 px wide, giving
// (364 / 26 + 1) / 2 = 7; the line height (ascent 11 + descent 3) is 14.
// The property page's "MS Shell Dlg" 9 points maps to the same font and size:
// the shell dialog font is a sans serif with Arial's widths, and one font
// keeps every template on one set of base units.
#include <cstdint>

namespace tavrel::res {

inline constexpr int kDialogFontPixels = 12;
inline constexpr const char* kDialogFontFamily = "Liberation Sans";
inline constexpr int kBaseUnitX = 7;
inline constexpr int kBaseUnitY = 14;

// value * numerator / denominator rounded half away from zero.
constexpr int MulDiv(int value, int numerator, int denominator) {
    const int64_t product = int64_t{value} * numerator;
    const int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

constexpr int DluToPixelsX(int dlu) {
    return MulDiv(dlu, kBaseUnitX, 4);
}
constexpr int DluToPixelsY(int dlu) {
    return MulDiv(dlu, kBaseUnitY, 8);
}

} // namespace tavrel::res
