#pragma once
// The camera's sound: a steady test tone as 16-bit samples, and as G.711
// A-law for RTSP (8 kHz samples, one byte each, sent in blocks of 160, 20 ms).
// The A-law coding itself is the viewer's (platform/G711.h), so both ends use
// one table.
#include "platform/G711.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrel::camera {

using platform::LinearToAlaw;

constexpr std::size_t kAlawBlockBytes = 160;

// The camera's sound: 440 Hz at about -12 dBFS, the same on RTSP and on the
// HTTP audio connection.
inline constexpr double kToneHz = 440.0;
inline constexpr double kToneAmplitude = 8000.0;

// A steady tone, block after block without a break between them.
class Tone {
  public:
    explicit Tone(double frequencyHz = kToneHz, double amplitude = kToneAmplitude)
        : m_frequencyHz(frequencyHz), m_amplitude(amplitude) {}

    void Next(std::span<int16_t> samples);

  private:
    double m_frequencyHz;
    double m_amplitude;
    uint64_t m_sample = 0; // samples produced so far
};

// The tone as A-law blocks.
class AlawTone {
  public:
    explicit AlawTone(double frequencyHz = kToneHz, double amplitude = kToneAmplitude)
        : m_tone(frequencyHz, amplitude) {}

    std::array<uint8_t, kAlawBlockBytes> NextBlock();

  private:
    Tone m_tone;
};

} // namespace tavrel::camera
