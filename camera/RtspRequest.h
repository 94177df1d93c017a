#pragma once
// One RTSP request head, and its parser: a pure function over bytes, with every
// size bounded, for tests and fuzzers.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::camera {

constexpr std::size_t kMaxRtspHeadBytes = 8 * 1024;

struct RtspRequest {
    std::string method;  // "SETUP", as sent
    std::string url;     // "rtsp://127.0.0.1:8554/h264/media.amp/track0", or "*"
    std::string path;    // the URL after its host and port, without the leading '/'
    std::string version; // "RTSP/1.0"
    std::vector<std::pair<std::string, std::string>> headers; // in order; values trimmed

    // The value of the first header of that name (names compare without case).
    std::optional<std::string_view> Header(std::string_view name) const;
};

// Parses a head up to and including its empty line (lines end in CR LF or LF).
// Nothing for a malformed head: not three parts in the request line, a URL that is
// neither "*" nor "rtsp://host[:port][/path]", control bytes, a header line
// without a colon, more than 64 headers, or a line over 2 KiB.
std::optional<RtspRequest> ParseRtspRequest(std::string_view head);

// The interleaved channels of a Transport header: "interleaved=a-b" (or "=a",
// taken as a and a + 1). Nothing without one, or with channels over 255.
std::optional<std::pair<int, int>> InterleavedChannels(std::string_view transport);

} // namespace tavrel::camera
