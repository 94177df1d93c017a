#pragma once
// Numbers in texts, read the way the C library reads them, bounded to 32 bits.
#include <cstdint>
#include <string_view>

namespace tavrel::platform {

// strtol: leading white space, an optional sign, digits of the base up to the
// first other character (base 16 also takes a leading "0x"); no digits gives 0;
// a value outside the 32-bit range saturates. A zero byte ends the text, as it
// ends a C string. `consumed`, when given, receives the characters read (0 when
// no digit was found).
int32_t ParseLong(std::string_view text, int base = 10, std::size_t* consumed = nullptr);

// atoi: ParseLong in base 10.
inline int32_t ParseAtoi(std::string_view text) {
    return ParseLong(text, 10);
}

} // namespace tavrel::platform
