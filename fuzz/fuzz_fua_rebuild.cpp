// The H.264 decoding thread's unit rebuild over any ring entry: the unit fits
// the buffer it is given, starts with a start code, and carries the entry's
// NAL unit, an FU-A entry with the FU header turned into the NAL header.
//
// Input: byte 0 picks the unit buffer's spare room beyond the entry (0 to
// 255 bytes, where below 4 the unit must not fit); the rest is the entry.
#include "fuzz/FuzzCheck.h"
#include "video/AnnexB.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavrel::video;
    if (size < 1)
        return 0;
    const int spare = data[0];
    std::vector<uint8_t> entry(data + 1, data + size);
    const std::vector<uint8_t> original = entry;
    const int length = static_cast<int>(entry.size());
    const bool fragmented = length >= 2 && (original[0] & 0x1F) == 28;
    const int nalBytes = fragmented ? length - 1 : length;
    // Exactly the capacity: ASan sees a write past it.
    const int capacity = nalBytes + spare;
    std::vector<uint8_t> unit(static_cast<size_t>(capacity));

    const int unitLength = BuildAnnexBUnit(entry.data(), length, unit.data(), capacity);
    if (length == 0 || spare < kStartCodeBytes) {
        FUZZ_CHECK(unitLength == 0);
        return 0;
    }
    FUZZ_CHECK(unitLength == nalBytes + kStartCodeBytes);
    FUZZ_CHECK(unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1);
    if (fragmented) {
        const uint8_t header = static_cast<uint8_t>((original[1] & 0x1F) | (original[0] & 0x60));
        FUZZ_CHECK(unit[4] == header && entry[1] == header);
        FUZZ_CHECK(std::memcmp(unit.data() + 5, original.data() + 2,
                               static_cast<size_t>(length - 2)) == 0);
    } else {
        FUZZ_CHECK(std::memcmp(unit.data() + 4, original.data(), static_cast<size_t>(length)) == 0);
        FUZZ_CHECK(entry == original);
    }
    return 0;
}
