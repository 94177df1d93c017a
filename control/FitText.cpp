/*
 * Finds the first "w=" and the first "h=" in the text and reads the number after each.
 */
#include "control/FitText.h"

#include "platform/Numbers.h"

namespace tavrel::control {

FitText ReadFitText(std::string_view text) {
    // Cutting at the first zero byte first means a "w=" or "h=" after that byte is never found.
    text = text.substr(0, text.find('\0'));
    FitText fit;
    if (const std::size_t w = text.find("w="); w != std::string_view::npos)
        fit.width = platform::ParseAtoi(text.substr(w + 2));
    if (const std::size_t h = text.find("h="); h != std::string_view::npos)
        fit.height = platform::ParseAtoi(text.substr(h + 2));
    return fit;
}

} // namespace tavrel::control
