/*
 * Splits an RTSP request head into lines, checks each against size and control-byte limits, then
 * cuts the request line into method, URL and version and the remaining lines into trimmed name and
 * value pairs. Trim, HasControlBytes and Channel are helpers local to this file; Channel also
 * serves InterleavedChannels, which reads the channel pair out of a Transport header value. All
 * results are built from the input bytes alone, with no state kept between calls.
 */
#include "camera/RtspRequest.h"

#include "camera/Request.h"

#include <charconv>

namespace tavrel::camera {
namespace {

constexpr std::size_t kMaxLine = 2048;
constexpr std::size_t kMaxHeaders = 64;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Tab is allowed because header values may be padded with it; every other C0 byte and DEL rejects
// the line, which also keeps a lone CR inside a line out.
bool HasControlBytes(std::string_view text) {
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return true;
    }
    return false;
}

// Only a whole decimal number from 0 to 255 passes: "7" gives 7, "7x" fails because the parse
// stops short of the end, "" fails, and "-1" parses but fails the range check.
std::optional<int> Channel(std::string_view text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > 255)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string_view> RtspRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

std::optional<RtspRequest> ParseRtspRequest(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const std::size_t lf = head.find('\n');
        // No LF left means the head never reached its empty line.
        if (lf == std::string_view::npos)
            return std::nullopt; // no empty line
        std::string_view line = head.substr(0, lf);
        head.remove_prefix(lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        // The count is checked before the push, so the request line plus 64 headers get in and a
        // 65th header fails.
        if (line.size() > kMaxLine || HasControlBytes(line) || lines.size() > kMaxHeaders)
            return std::nullopt;
        lines.push_back(line);
        // A line that used up the input with no empty line after it leaves the head incomplete.
        if (head.empty())
            return std::nullopt;
    }
    if (lines.empty())
        return std::nullopt;

    RtspRequest request;
    const std::string_view first = lines.front();
    const std::size_t sp1 = first.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : first.find(' ', sp1 + 1);
    if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1 ||
        first.find(' ', sp2 + 1) != std::string_view::npos || sp2 + 1 == first.size())
        return std::nullopt;
    request.method = first.substr(0, sp1);
    request.url = first.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = first.substr(sp2 + 1);
    if (request.url != "*") {
        constexpr std::string_view kScheme = "rtsp://";
        if (request.url.size() <= kScheme.size() ||
            !EqualsNoCase(std::string_view(request.url).substr(0, kScheme.size()), kScheme))
            return std::nullopt;
        const std::size_t slash = request.url.find('/', kScheme.size());
        if (slash == kScheme.size())
            return std::nullopt; // no host
        if (slash != std::string::npos)
            request.path = request.url.substr(slash + 1);
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        // Lines that start with space or tab (continuation lines) and lines with an empty name are
        // refused rather than folded.
        if (colon == std::string_view::npos || colon == 0 || lines[i][0] == ' ' ||
            lines[i][0] == '\t')
            return std::nullopt;
        request.headers.emplace_back(Trim(lines[i].substr(0, colon)),
                                     Trim(lines[i].substr(colon + 1)));
    }
    return request;
}

std::optional<std::pair<int, int>> InterleavedChannels(std::string_view transport) {
    constexpr std::string_view kKey = "interleaved=";
    std::size_t at = 0;
    // The key must start a parameter, not end another one's name.
    for (;;) {
        at = transport.find(kKey, at);
        if (at == std::string_view::npos)
            return std::nullopt;
        if (at == 0 || transport[at - 1] == ';' || transport[at - 1] == ' ')
            break;
        // Skips past a match that ends another name, so "foointerleaved=5;interleaved=2-3" goes on
        // to the second match and gives (2, 3).
        at += kKey.size();
    }
    std::string_view value = transport.substr(at + kKey.size());
    // The value ends at the next ';', ',' or space, so "interleaved=0-1;ssrc=1" reads "0-1".
    value = value.substr(0, value.find_first_of(";, "));
    const std::size_t dash = value.find('-');
    const auto first = Channel(value.substr(0, dash));
    if (!first)
        return std::nullopt;
    if (dash == std::string_view::npos)
        return *first < 255 ? std::optional(std::pair(*first, *first + 1)) : std::nullopt;
    const auto second = Channel(value.substr(dash + 1));
    if (!second)
        return std::nullopt;
    return std::pair(*first, *second);
}

} // namespace tavrel::camera
