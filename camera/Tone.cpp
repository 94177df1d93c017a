/*
 * Makes the test tone sample by sample from a running sample count, and turns blocks of it into
 * A-law bytes.
 */
#include "camera/Tone.h"

#include <cmath>
#include <numbers>

namespace tavrel::camera {

void Tone::Next(std::span<int16_t> samples) {
    for (int16_t& sample : samples) {
        // The count wraps every 8000 samples (one second), which keeps the phase small; a
        // whole-number frequency such as 440 Hz fits whole cycles into that second, so the wrap
        // leaves no jump.
        const double phase =
            2.0 * std::numbers::pi * m_frequencyHz * static_cast<double>(m_sample % 8000) / 8000.0;
        sample = static_cast<int16_t>(std::lround(m_amplitude * std::sin(phase)));
        ++m_sample;
    }
}

std::array<uint8_t, kAlawBlockBytes> AlawTone::NextBlock() {
    int16_t samples[kAlawBlockBytes];
    m_tone.Next(samples);
    std::array<uint8_t, kAlawBlockBytes> block{};
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = LinearToAlaw(samples[i]);
    return block;
}

} // namespace tavrel::camera
