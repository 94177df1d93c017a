#pragma once
// G.711 A-law: the viewer decodes the camera's RTSP audio with it before the
// output device plays it, and our camera encodes its test tone with it. Header
// only, so the camera uses it without linking the platform library.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrel::platform {

namespace g711_detail {

constexpr int16_t ComputeAlawToLinear(uint8_t code) {
    code ^= 0x55; // the even bits travel inverted
    const int exponent = (code >> 4) & 0x07;
    const int mantissa = code & 0x0F;
    // The middle of the quantisation step, in the 16-bit scale (13 bits << 3).
    int magnitude = (mantissa << 4) + 8;
    if (exponent > 0)
        magnitude = (magnitude + 0x100) << (exponent - 1);
    return static_cast<int16_t>((code & 0x80) ? magnitude : -magnitude);
}

constexpr std::array<int16_t, 256> MakeAlawTable() {
    std::array<int16_t, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[static_cast<std::size_t>(code)] = ComputeAlawToLinear(static_cast<uint8_t>(code));
    return table;
}

} // namespace g711_detail

// Every A-law byte's 16-bit sample, worked out at compile time.
inline constexpr std::array<int16_t, 256> kAlawToLinear = g711_detail::MakeAlawTable();

inline int16_t AlawToLinear(uint8_t code) {
    return kAlawToLinear[code];
}

// Decodes `count` A-law bytes into as many samples.
inline void DecodeAlaw(const uint8_t* codes, std::size_t count, int16_t* samples) {
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = kAlawToLinear[codes[i]];
}

// One 16-bit sample as A-law (its top 13 bits, as G.711 takes them), with the
// even bits inverted as sent.
constexpr uint8_t LinearToAlaw(int16_t sample) {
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

} // namespace tavrel::platform
