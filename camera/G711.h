#pragma once
// G.711 A-law, the camera's RTSP audio: 8 kHz samples, one byte each, sent in
// blocks of 160 (20 ms).
#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrel::camera {

constexpr std::size_t kAlawBlockBytes = 160;

// One 16-bit linear sample as A-law (its top 13 bits, as G.711 takes them),
// with the even bits inverted as sent.
uint8_t LinearToAlaw(int16_t sample);

// A steady tone, block after block without a break between them.
class AlawTone {
  public:
    explicit AlawTone(double frequencyHz = 440.0, double amplitude = 8000.0)
        : m_frequencyHz(frequencyHz), m_amplitude(amplitude) {}

    std::array<uint8_t, kAlawBlockBytes> NextBlock();

  private:
    double m_frequencyHz;
    double m_amplitude;
    uint64_t m_sample = 0; // samples produced so far
};

} // namespace tavrel::camera
