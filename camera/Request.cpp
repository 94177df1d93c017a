/*
 * Turns the bytes of a request head into a Request. NextLine cuts the head into lines, and
 * ParseRequestLine checks the first line and splits it into method, target, version, path and
 * query. The loop then reads header lines up to the empty line. Any failed check returns nothing
 * at once, so a half-filled Request never leaves the parser. EqualsNoCase serves Header lookups,
 * and PrintableFirstLine turns raw bytes into log text.
 */
#include "camera/Request.h"

namespace tavrel::camera {
namespace {

// RFC 9110 token characters, for methods and header names.
bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    // OR-ing 0x20 folds 'A' to 'Z' onto 'a' to 'z'. Only bytes 0x41 to 0x5A and 0x61 to 0x7A land
    // in that range, so only letters pass here.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        if (!IsTokenChar(c))
            return false;
    }
    return true;
}

// Control bytes other than HTAB; bytes of 0x80 and above (obs-text) pass.
bool HasControlByte(std::string_view text) {
    for (unsigned char c : text) {
        // HTAB may appear inside a header value, so it is the one control byte allowed.
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return true;
    }
    return false;
}

bool IsValidTarget(std::string_view target) {
    if (target.empty() || target.front() != '/')
        return false;
    for (unsigned char c : target) {
        // This refuses space, every control byte and DEL; bytes from 0x80 up pass.
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool IsValidVersion(std::string_view version) {
    // Exactly eight bytes, so "HTTP/1.1" passes while "HTTP/2" and "HTTP/1.10" fail.
    return version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[5] >= '0' &&
           version[5] <= '9' && version[6] == '.' && version[7] >= '0' && version[7] <= '9';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Splits off the next line; false when no LF is left, so an unterminated line is
// never taken as complete.
bool NextLine(std::string_view& rest, std::string_view& line) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos)
        return false;
    line = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
    // Only one CR is removed, so a bare LF ending also works, and a line ending in "\r\r" keeps
    // one CR.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return true;
}

bool ParseRequestLine(std::string_view line, Request& request) {
    // Exactly one space must separate each part. "GET  / HTTP/1.1" yields an empty target, and
    // "GET / HTTP/1.1 x" a version that is too long; both are refused by the checks below.
    const std::size_t firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos)
        return false;
    const std::size_t secondSpace = line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos)
        return false;
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view version = line.substr(secondSpace + 1);
    if (!IsToken(method) || method.size() > 32 || !IsValidTarget(target) ||
        !IsValidVersion(version))
        return false;
    request.method = method;
    request.target = target;
    request.version = version;
    // With "/a?b?c" the path is "/a" and the query "b?c". Without a '?', substr(0, npos) keeps the
    // whole target and the query stays empty.
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string_view::npos)
        request.query = target.substr(question + 1);
    return true;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters are folded; every other byte, 0x80 and above included, must match
        // exactly.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x | 0x20);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y | 0x20);
        if (x != y)
            return false;
    }
    return true;
}

std::optional<std::string_view> Request::Header(std::string_view name) const {
    for (const auto& [headerName, value] : headers) {
        // The first header with the name wins, and later duplicates are ignored.
        if (EqualsNoCase(headerName, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

std::optional<Request> ParseRequestHead(std::string_view head) {
    // The size is checked before any parsing, so an oversized head costs no work.
    if (head.size() > kMaxHeadBytes)
        return std::nullopt;
    std::string_view rest = head;
    std::string_view line;
    if (!NextLine(rest, line) || line.size() > kMaxLineBytes)
        return std::nullopt;
    Request request;
    if (!ParseRequestLine(line, request))
        return std::nullopt;
    for (;;) {
        if (!NextLine(rest, line) || line.size() > kMaxLineBytes)
            return std::nullopt;
        // The empty line ends the head; whatever follows it is left alone.
        if (line.empty())
            return request;
        // A line starting with a blank would continue the previous header (obsolete
        // folding); refusing it is what RFC 9112 allows a server to do.
        if (line.front() == ' ' || line.front() == '\t')
            return std::nullopt;
        // With kMaxHeaderCount at 64, a 65th header line refuses the whole head.
        if (request.headers.size() == kMaxHeaderCount)
            return std::nullopt;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = line.substr(0, colon);
        // Only the value is trimmed of blanks. The name is not, so "Host :" fails IsToken because
        // of its space.
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (!IsToken(name) || HasControlByte(value))
            return std::nullopt;
        request.headers.emplace_back(std::string(name), std::string(value));
    }
}

std::string PrintableFirstLine(std::string_view bytes, std::size_t maxBytes) {
    // Without an LF, find gives npos and the whole input is the line.
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // The cut counts input bytes. Since each escaped byte becomes four characters, the output can
    // be up to four times maxBytes plus "...".
    const bool cut = line.size() > maxBytes;
    if (cut)
        line = line.substr(0, maxBytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(line.size());
    for (unsigned char c : line) {
        // Escaping the backslash too means a "\x" in the output always stands for an escaped byte.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    if (cut)
        out += "...";
    return out;
}

} // namespace tavrel::camera
