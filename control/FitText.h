#pragma once
// The text of the FitWindow method: "w=" and "h=" anywhere in it, each
// followed by a number read as atoi reads it ("w=1024&h=768", "h=768,w=1024"
// and "w=1024 h=768" all name 1024 x 768). Qt-free.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrel::control {

struct FitText {
    std::optional<int32_t> width;  // after the first "w=", when there is one
    std::optional<int32_t> height; // after the first "h=", when there is one
};

// A zero byte ends the text, as it ends the 8-bit buffer it comes from.
FitText ReadFitText(std::string_view text);

} // namespace tavrel::control
