// The camera's HTTP request-head parser: whatever the bytes, a head it accepts
// keeps the shape and the limits that the rest of the camera relies on.
#include "camera/Request.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string_view>

using namespace tavrel::camera;

namespace {

// Accepts exactly eight bytes of the form "HTTP/d.d": "HTTP/1.1" passes, while "HTTP/10.1" fails
// on its length of nine.
bool IsHttpVersion(std::string_view v) {
    return v.size() == 8 && v.substr(0, 5) == "HTTP/" && v[5] >= '0' && v[5] <= '9' &&
           v[6] == '.' && v[7] >= '0' && v[7] <= '9';
}

// Tab is the one byte below 0x20 allowed through, so header values that contain tabs still pass.
bool HasControlByte(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The bound allows four output characters for each of 64 input bytes, plus three more,
    // whatever the input holds.
    const std::string line = PrintableFirstLine(bytes, 64);
    FUZZ_CHECK(line.size() <= 64 * 4 + 3);
    for (const char c : line)
        FUZZ_CHECK(c >= 0x20 && c < 0x7F);

    const auto request = ParseRequestHead(bytes);
    if (!request)
        return 0;
    // A head the parser accepts implies the whole input fit within kMaxHeadBytes.
    FUZZ_CHECK(size <= kMaxHeadBytes);
    FUZZ_CHECK(!request->method.empty());
    FUZZ_CHECK(!request->target.empty() && request->target[0] == '/');
    FUZZ_CHECK(IsHttpVersion(request->version));
    // With no query, a trailing '?' may stay in the target alone: "/a?" gives path "/a" and an
    // empty query, and "/a?x" gives query "x".
    FUZZ_CHECK(request->query.empty()
                   ? request->target == request->path || request->target == request->path + "?"
                   : request->target == request->path + "?" + request->query);
    FUZZ_CHECK(request->path.find('?') == std::string::npos);
    FUZZ_CHECK(request->target.size() <= kMaxLineBytes);
    FUZZ_CHECK(request->headers.size() <= kMaxHeaderCount);
    FUZZ_CHECK(!HasControlByte(request->method) && !HasControlByte(request->target));
    for (const auto& [name, value] : request->headers) {
        FUZZ_CHECK(!name.empty() && name.size() <= kMaxLineBytes && value.size() <= kMaxLineBytes);
        FUZZ_CHECK(name.find(':') == std::string::npos);
        FUZZ_CHECK(!HasControlByte(name) && !HasControlByte(value));
        // Lookup without case finds the first header of that name.
        const auto found = request->Header(name);
        FUZZ_CHECK(found.has_value());
        // When a name repeats, the first match in header order sets the value that Header must
        // return.
        for (const auto& [other, otherValue] : request->headers) {
            if (EqualsNoCase(other, name)) {
                FUZZ_CHECK(*found == otherValue);
                break;
            }
        }
    }
    return 0;
}
