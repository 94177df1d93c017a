#pragma once
// The value of one motion-detection region parameter (MD1.Config to MD3.Config):
// an enable flag, the rectangle in editor pixels and the sensitivity.
//
// The viewer writes it with single commas ("1,150,60,300,200,70") and reads it by
// position: the enable digit is one character, every later field starts two
// characters after the previous number as it would be written in decimal. So the
// camera lists it as "1, 150, 60, 300, 200, 70": the enable flag as one digit and
// every number in its shortest decimal form.
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::camera {

struct RegionValue {
    bool enabled = false;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int sensitivity = 10; // 10 to 100 from the viewer; any integer is kept

    // Six comma-separated decimal integers (blanks around each allowed, an
    // optional minus sign, each within 32 bits); a nonzero first one enables.
    static std::optional<RegionValue> Parse(std::string_view text);
    // "E, L, T, R, B, S" as the viewer reads it.
    std::string Format() const;
};

} // namespace tavrel::camera
