#include "audio/Wav49Packer.h"

#include <algorithm>
#include <array>

namespace tavrel::audio {
namespace {

// The widths of the 76 parameters of a frame: eight LAR coefficients, then
// per sub-frame the LTP lag, LTP gain, grid position, block maximum and the
// thirteen RPE pulses.
constexpr std::array<uint8_t, 76> kParameterBits = [] {
    std::array<uint8_t, 76> bits{6, 6, 5, 5, 4, 4, 3, 3};
    std::size_t at = 8;
    for (int sub = 0; sub < 4; ++sub) {
        for (uint8_t width : {7, 2, 2, 6})
            bits[at++] = width;
        for (int pulse = 0; pulse < 13; ++pulse)
            bits[at++] = 3;
    }
    return bits;
}();

} // namespace

bool PackWav49Frame(std::span<const uint8_t, 33> frame, int half,
                    std::span<uint8_t, kWav49BlockBytes> block) {
    if ((frame[0] >> 4) != 0xD)
        return false;
    if (half == 0)
        std::fill(block.begin(), block.end(), uint8_t{0});
    else
        block[32] &= 0x0F;
    std::size_t in = 4; // bit position in the standard frame, after the signature
    std::size_t out = half == 0 ? 0 : kWav49FrameBits;
    for (const uint8_t width : kParameterBits) {
        uint32_t value = 0;
        for (uint8_t i = 0; i < width; ++i, ++in)
            value = value << 1 | ((frame[in / 8] >> (7 - in % 8)) & 1u);
        for (uint8_t i = 0; i < width; ++i, ++out)
            block[out / 8] |= static_cast<uint8_t>(((value >> i) & 1u) << (out % 8));
    }
    return true;
}

} // namespace tavrel::audio
