#pragma once
// The value a scripting method takes or gives: empty, a 32-bit integer or a text.
#include <cstdint>
#include <string>

namespace tavrel::platform {

struct Variant {
    enum class Kind { Empty, Integer, Text };

    Kind kind = Kind::Empty;
    int32_t integer = 0;
    std::u16string text;

    static Variant FromInt(int32_t value) { return {Kind::Integer, value, {}}; }
    static Variant FromText(std::u16string value) { return {Kind::Text, 0, std::move(value)}; }

    bool IsEmpty() const { return kind == Kind::Empty; }
    // The text a script sees: a number as its decimal text, empty as "".
    std::u16string ToText() const;

    bool operator==(const Variant&) const = default;
};

} // namespace tavrel::platform
