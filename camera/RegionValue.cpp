/*
 * Converts the six-field motion-region text to numbers and back, and checks it against the
 * editor's limits. Parse keeps the first field twice: as the flag, and as the raw number in
 * enableField. InRange can therefore refuse "2,..." even though it enables, while Format always
 * writes the flag as 0 or 1.
 */
#include "camera/RegionValue.h"

#include <charconv>

namespace tavrel::camera {
namespace {

// Only spaces are trimmed, not tabs. from_chars takes no '+' sign and reports a value beyond 32
// bits as an error, and the whole field must be consumed. So " 70 " gives 70, and "7a" or "" give
// nothing.
std::optional<int> ParseField(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<RegionValue> RegionValue::Parse(std::string_view text) {
    int fields[6] = {};
    for (int i = 0; i < 6; ++i) {
        const std::size_t comma = text.find(',');
        // Fields 0 to 4 must end in a comma, and field 5 must not. With "1,2,3,4,5", field 4 finds
        // no comma; with seven fields, field 5 finds one. Either way the text is refused.
        if ((i < 5) == (comma == std::string_view::npos))
            return std::nullopt; // too few or too many fields
        // For the sixth field the comma is npos, so substr takes the rest of the text.
        const std::optional<int> field = ParseField(text.substr(0, comma));
        if (!field)
            return std::nullopt;
        fields[i] = *field;
        text = i < 5 ? text.substr(comma + 1) : std::string_view();
    }
    RegionValue value;
    value.enabled = fields[0] != 0;
    value.enableField = fields[0];
    value.left = fields[1];
    value.top = fields[2];
    value.right = fields[3];
    value.bottom = fields[4];
    value.sensitivity = fields[5];
    return value;
}

std::string RegionValue::Format(bool compact) const {
    const std::string sep = compact ? "," : ", ";
    return std::string(enabled ? "1" : "0") + sep + std::to_string(left) + sep +
           std::to_string(top) + sep + std::to_string(right) + sep + std::to_string(bottom) + sep +
           std::to_string(sensitivity);
}

bool RegionValue::InRange() const {
    // The checks run left to right, so right - left and bottom - top are computed only once both
    // values are within 0 to 640 or 0 to 480. "1,150,60,300,200,70" passes: its sides are 150 and
    // 140, and 70 is a multiple of 10.
    return (enableField == 0 || enableField == 1) && left >= 0 && left < right && right <= 640 &&
           top >= 0 && top < bottom && bottom <= 480 && right - left >= 8 && bottom - top >= 8 &&
           sensitivity >= 10 && sensitivity <= 100 && sensitivity % 10 == 0;
}

} // namespace tavrel::camera
