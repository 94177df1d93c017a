/*
 * Checks the length bound first, so an empty or overlong host is refused before any character is
 * scanned.
 */
#include "net/CameraHost.h"

#include <algorithm>

namespace tavrel::net {

bool IsValidCameraHost(std::string_view host) {
    if (host.empty() || host.size() > kCameraHostMaxChars)
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-';
    });
}

} // namespace tavrel::net
