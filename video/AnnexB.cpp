/*
 * Prefixes one NAL unit with a four-byte start code for the decoder. For an FU-A entry, it first
 * rebuilds the NAL header from the indicator and header bytes, then skips the indicator.
 */
#include "video/AnnexB.h"

#include <cstring>

namespace tavrel::video {

int BuildAnnexBUnit(uint8_t* entry, int length, uint8_t* unit, int capacity) {
    static constexpr uint8_t kStartCode[kStartCodeBytes] = {0, 0, 0, 1};
    if (!entry || !unit || length <= 0)
        return 0;
    // A single-byte entry is never treated as FU-A, since it has no FU header to rebuild.
    const bool fragmented = length >= 2 && (entry[0] & 0x1F) == 28;
    const int nalBytes = fragmented ? length - 1 : length;
    if (nalBytes > capacity - kStartCodeBytes)
        return 0;
    if (fragmented)
        entry[1] = static_cast<uint8_t>((entry[1] & 0x1F) | (entry[0] & 0x60));
    std::memcpy(unit, kStartCode, kStartCodeBytes);
    std::memcpy(unit + kStartCodeBytes, fragmented ? entry + 1 : entry,
                static_cast<size_t>(nalBytes));
    return nalBytes + kStartCodeBytes;
}

} // namespace tavrel::video
