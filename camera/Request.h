#pragma once
// The head of one HTTP request, and its parser. The parser is a pure function over
// bytes so that a fuzzer and the unit tests can drive it without a socket; every
// size it accepts is bounded below.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::camera {

// A head larger than this is refused before it is parsed (the connection stops
// reading there). The viewer's longest request is well under 1 KiB.
constexpr std::size_t kMaxHeadBytes = 16 * 1024;
// One line of the head: the request line or one header line, without its CR LF.
constexpr std::size_t kMaxLineBytes = 4096;
constexpr std::size_t kMaxHeaderCount = 64;

struct Request {
    std::string method;  // "GET", as sent (methods are case-sensitive)
    std::string target;  // origin form, as sent: "/camera-cgi/admin/param.cgi?action=list"
    std::string path;    // target up to the first '?'
    std::string query;   // target after the first '?', not decoded; empty without one
    std::string version; // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; // in order; values trimmed

    // The value of the first header of that name (names compare without case).
    std::optional<std::string_view> Header(std::string_view name) const;
};

// Parses a complete head: the request line, header lines, and the empty line that
// ends the head (lines end in CR LF or a bare LF). Bytes after the empty line are
// not looked at. Returns nothing for anything malformed or over the limits above:
// a missing or extra part in the request line, a target that does not start with
// '/', a version other than HTTP/<digit>.<digit>, control bytes, a header without a
// name or colon, folded header lines, or no empty line at all.
std::optional<Request> ParseRequestHead(std::string_view head);

// The first line of `bytes` (without CR LF) as one printable line for a log:
// bytes outside printable ASCII are written as \xNN, and the line is cut at
// `maxBytes` input bytes with "..." added.
std::string PrintableFirstLine(std::string_view bytes, std::size_t maxBytes = 256);

// Compares ASCII texts without case.
bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace tavrel::camera
