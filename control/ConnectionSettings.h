#pragma once
// The page parameters and the values derived from them. Read once when the page
// loads the control, never changed afterwards.
#include "net/CameraCredentials.h"

#include <cstdint>
#include <string>

namespace tavrel::control {

struct ConnectionSettings {
    std::u16string host;                // "IP": camera host, used verbatim in URLs
    std::u16string portText;            // "Port": must be present; not used
    std::u16string codeText;            // "Code": enciphered credentials (hex)
    std::u16string webPortText = u"0";  // "WebPort"; "80" when empty or "0"
    int32_t webPort = 0;                // its value; the low 16 bits are the TCP port
    int32_t encodingMode = 0;           // 1 MPEG-4, 2 H.264, other Motion JPEG
    int32_t encryption = 1;             // non-zero: credentials from Code
    int32_t paintingMode = 0;           // 0 automatic, 1 blit, 2 GPU, 3 GDI
    int32_t lang = 0;                   // language of the interface texts
    int32_t anonymMode = 0;             // 1: parameter queries without credentials
    int32_t mdMode = 0;                 // non-zero: region editor instead of video
    net::CameraCredentials credentials; // login and password, 8-bit, <= 63 bytes
};

inline constexpr int32_t kEncodingMpeg4 = 1;
inline constexpr int32_t kEncodingH264 = 2;

} // namespace tavrel::control
