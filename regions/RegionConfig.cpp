/*
 * Parses and builds the camera's MDn.Config parameter strings, and runs the list and update
 * requests through a caller-supplied ParamRequest. LoadRegionValues sends one list request per
 * region and stops at the first one that is refused. SaveRegionValues sends all three regions in
 * one URL built by RegionUpdateTail. A reply that lacks its key or garbles it leaves that region
 * without a value but does not fail the load.
 */
#include "regions/RegionConfig.h"

#include "platform/Trace.h"

#include <charconv>

namespace tavrel::regions {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Strips only spaces and tabs; CR and LF never reach it, because ReadRegionValue cuts the value at
// the line end.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One field: optional sign, then decimal digits only, within int32_t.
std::optional<int32_t> ReadField(std::string_view field) {
    field = Trim(field);
    bool negative = false;
    if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    // The sign is taken off first and a digit must follow it, so "+-5" and "- 5" both fail.
    // from_chars would otherwise accept a '-' of its own.
    if (field.empty() || field.front() < '0' || field.front() > '9')
        return std::nullopt;
    // The number is read into 64 bits so that values just outside 32 bits are caught below. For
    // example, "2147483648" reads here and then fails the range check, while "-2147483648" passes
    // as INT32_MIN. A value too large even for 64 bits fails here through ec.
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The end check rejects trailing characters, so "12a" or "12 3" give no value.
    if (ec != std::errc{} || end != field.data() + field.size())
        return std::nullopt;
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// Widens each byte to one char16_t, which gives the same text only for ASCII, such as the group
// names built here.
std::u16string Ascii(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace

std::optional<RegionValue> ReadRegionValue(std::string_view reply, int n) {
    const std::string key = "MD" + std::to_string(n) + ".Config=";
    const auto at = reply.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view value = reply.substr(at + key.size());
    // The value runs from the key to the first CR or LF, or to the end of the reply if there is
    // none.
    value = value.substr(0, value.find_first_of("\r\n"));

    std::array<int32_t, 6> fields{};
    std::size_t count = 0;
    // Each pass reads the text up to the next comma; when no comma remains, substr takes the rest.
    // "1,2,3,4,5,6,7" and a trailing comma such as "1,2,3,4,5,6," both reach a seventh pass and
    // fail, and an empty value fails in ReadField.
    while (true) {
        const auto comma = value.find(',');
        if (count == fields.size())
            return std::nullopt; // a seventh field
        const auto field = ReadField(value.substr(0, comma));
        if (!field)
            return std::nullopt;
        fields[count++] = *field;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    if (count != fields.size())
        return std::nullopt;
    // The fields go in order: enable, left, top, right, bottom, sensitivity. None of them is
    // range-checked here.
    return RegionValue{fields[0], {fields[1], fields[2], fields[3], fields[4]}, fields[5]};
}

std::string RegionUpdateTail(const std::array<RegionValue, kRegionCount>& values) {
    std::string tail;
    for (int i = 0; i < kRegionCount; ++i) {
        const RegionValue& v = values[i];
        // The rectangle and sensitivity are written as stored, while the switch is written only as
        // 1 or 0.
        tail += "&MD" + std::to_string(i + 1) + ".Config=" + (v.enable ? "1," : "0,") +
                std::to_string(v.rect.left) + "," + std::to_string(v.rect.top) + "," +
                std::to_string(v.rect.right) + "," + std::to_string(v.rect.bottom) + "," +
                std::to_string(v.sensitivity);
    }
    return tail;
}

bool RegionReplyOk(const control::ParamCgiReply& reply) {
    // A transport failure (`ok` false) and a non-2xx status both count as refused.
    return reply.ok && reply.status >= 200 && reply.status <= 299;
}

RegionLoad LoadRegionValues(std::u16string_view listUrl, const ParamRequest& request) {
    RegionLoad load;
    for (int i = 0; i < kRegionCount; ++i) {
        const std::string group = "MD" + std::to_string(i + 1) + ".Config";
        const control::ParamCgiReply reply = request(std::u16string(listUrl) + Ascii(group));
        if (!RegionReplyOk(reply)) {
            platform::Trace("regions",
                            "listing " + group + " failed, status " + std::to_string(reply.status));
            load.failed = true;
            return load;
        }
        // An unreadable value leaves this entry empty without setting `failed`, so the load goes
        // on to the next region.
        load.values[i] = ReadRegionValue(reply.text, i + 1);
    }
    return load;
}

bool SaveRegionValues(std::u16string_view updateUrl,
                      const std::array<RegionValue, kRegionCount>& values,
                      const ParamRequest& request) {
    const control::ParamCgiReply reply =
        request(std::u16string(updateUrl) + Ascii(RegionUpdateTail(values)));
    if (!RegionReplyOk(reply)) {
        platform::Trace("regions", "update failed, status " + std::to_string(reply.status));
        return false;
    }
    return true;
}

} // namespace tavrel::regions
