#pragma once
// The line the camera logs for each video frame it sends, so that a test can
// match a viewer's recordings and snapshots to what was sent:
//   "video: frame N of PATH bytes B crc32 XXXXXXXX"
// where B and the CRC-32 (IEEE 802.3, as zlib's crc32) cover the frame's
// bytes as the viewer reads them: a Motion JPEG part's body, or the coded RTSP
// frame (Annex B units or an MPEG-4 frame) without the transport's padding.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tavrel::camera {

inline uint32_t Crc32(std::string_view bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (const char b : bytes)
        crc = table[(crc ^ static_cast<uint8_t>(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

inline std::string FrameLogLine(int number, std::string_view path, std::string_view bytes) {
    char crc[16] = {};
    std::snprintf(crc, sizeof crc, "%08x", Crc32(bytes));
    return "video: frame " + std::to_string(number) + " of " + std::string(path) + " bytes " +
           std::to_string(bytes.size()) + " crc32 " + crc;
}

} // namespace tavrel::camera
