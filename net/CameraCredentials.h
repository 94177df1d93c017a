#pragma once
// The camera user name and password as the connections hold them: 8-bit texts
// of at most 63 bytes, zero-terminated in 64-byte fields.
#include <cstddef>

namespace tavrel::net {

inline constexpr std::size_t kCredentialFieldBytes = 64;
inline constexpr std::size_t kCredentialMaxBytes = kCredentialFieldBytes - 1;

struct CameraCredentials {
    char login[kCredentialFieldBytes] = {};
    char password[kCredentialFieldBytes] = {};
};

} // namespace tavrel::net
