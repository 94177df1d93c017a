#pragma once
// The enciphered credentials of the page's "Code" parameter: hexadecimal text
// whose bytes, XOR the 129-byte key, are the login, one zero byte and the
// password.
#include "net/CameraCredentials.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::control {

inline constexpr std::size_t kCredentialKeyBytes = 129;

// The key shared with the pages that produce Code texts.
const unsigned char* CredentialKey();

// Deciphers `code` into login and password (both cleared first). Pairs past the
// 129th are ignored, and a segment longer than 63 bytes keeps its first 63.
void DecodeCredentialCode(std::u16string_view code, net::CameraCredentials& out);

// The inverse, for page authors: the Code text (upper-case hex) that deciphers
// to this login and password. Nothing when either is longer than 63 bytes or
// holds a zero byte, since no Code text could carry it.
std::optional<std::string> EncodeCredentialCode(std::string_view login, std::string_view password);

} // namespace tavrel::control
