#pragma once
// The one check of a camera's host, as the page gives it, before the viewer
// puts it into a request or asks the resolver about it. Pure: no resolver
// call, no Qt. The RTSP start uses it (and the region exchange will).
//
// Accepted:
//   - a name of 1 to 253 characters, each a letter, a digit, '.' or '-'
//     ("camera.example.com", "cam-7", "localhost"): the longest name DNS can
//     carry, in the characters a host name may have;
//   - a dotted IPv4 address ("192.168.0.90"): a name of those characters too,
//     so it needs no rule of its own.
// Refused: the empty text, 254 characters or more, and any other character
// (a blank, '/', ':', '@', '_', a control or non-ASCII byte): none of them
// belongs in "rtsp://host:port/" or in an HTTP request line.
#include <cstddef>
#include <string_view>

namespace tavrel::net {

inline constexpr std::size_t kCameraHostMaxChars = 253;

bool IsValidCameraHost(std::string_view host);

} // namespace tavrel::net
