#pragma once
// The value of one motion-detection region parameter (MD1.Config to MD3.Config):
// an enable flag, the rectangle in editor pixels and the sensitivity.
//
// The viewer writes it with single commas ("1,150,60,300,200,70"). The camera
// lists it as "1, 150, 60, 300, 200, 70" (the enable flag as one digit and every
// number in its shortest decimal form), or with --md-list compact as stored.
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::camera {

struct RegionValue {
    bool enabled = false;
    int enableField = 0; // the first field as sent
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int sensitivity = 10; // 10 to 100 from the viewer; any integer is kept

    // Six comma-separated decimal integers (blanks around each allowed, an
    // optional minus sign, each within 32 bits); a nonzero first one enables.
    static std::optional<RegionValue> Parse(std::string_view text);
    // "E, L, T, R, B, S" (spaced), or "E,L,T,R,B,S" (compact) as the
    // viewer writes it.
    std::string Format(bool compact = false) const;
    // What the editor can send: enable 0/1 (any nonzero parses as 1, so the
    // flag is checked on the text), 0 <= left < right <= 640, 0 <= top <
    // bottom <= 480, sides of 8 or more, sensitivity 10, 20, ... 100.
    bool InRange() const;
};

} // namespace tavrel::camera
