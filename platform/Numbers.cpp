/*
 * Reads a strtol-style integer by hand, accumulating in 64 bits and saturating the result to 32
 * bits.
 */
#include "platform/Numbers.h"

#include <limits>

namespace tavrel::platform {
namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Above any base up to 36, so any other character ends the digits.
    return 99;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int32_t ParseLong(std::string_view text, int base, std::size_t* consumed) {
    if (consumed)
        *consumed = 0;
    // Stop at an embedded zero byte.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 with one
    // character consumed.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2]) < 16)
        i += 2;
    const std::size_t firstDigit = i;
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    while (i < text.size() && DigitValue(text[i]) < base) {
        // Once past the 32-bit range, further digits are still consumed but no longer added, so
        // the 64-bit value cannot overflow.
        if (value <= kLimit)
            value = value * base + DigitValue(text[i]);
        ++i;
    }
    if (i == firstDigit)
        return 0;
    if (consumed)
        *consumed = i;
    // Example: "  -12ab" consumes 5 characters and gives -12; "-2147483648" lands exactly on the
    // 32-bit minimum, while "2147483648" saturates to the maximum.
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace tavrel::platform
