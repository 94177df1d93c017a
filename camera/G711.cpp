#include "camera/G711.h"

#include <cmath>
#include <numbers>

namespace tavrel::camera {

uint8_t LinearToAlaw(int16_t sample) {
    // Work on the 13-bit magnitude; negative values are stored as -x - 1, so that
    // the two halves of the scale meet without a gap.
    int value = sample >> 3;
    uint8_t mask = 0xD5; // sign bit set for positive values, even bits inverted
    if (value < 0) {
        mask = 0x55;
        value = -value - 1;
    }
    // Segment: the position of the highest bit above the 5-bit first segment.
    int segment = 0;
    for (int end = 0x1F; segment < 8 && value > end; end = end * 2 + 1)
        ++segment;
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    const int mantissa = (segment < 2 ? value >> 1 : value >> segment) & 0x0F;
    return static_cast<uint8_t>(((segment << 4) | mantissa) ^ mask);
}

std::array<uint8_t, kAlawBlockBytes> AlawTone::NextBlock() {
    std::array<uint8_t, kAlawBlockBytes> block{};
    for (uint8_t& byte : block) {
        const double phase = 2.0 * std::numbers::pi * m_frequencyHz *
                             static_cast<double>(m_sample % 8000) / 8000.0;
        byte = LinearToAlaw(static_cast<int16_t>(std::lround(m_amplitude * std::sin(phase))));
        ++m_sample;
    }
    return block;
}

} // namespace tavrel::camera
