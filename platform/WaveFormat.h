#pragma once
// The wave format record the audio devices are opened with, field for field as
// the system's formats are written down (WAVEFORMATEX).
#include <cstdint>

namespace tavrel::platform {

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatAlaw = 6;

struct WaveFormat {
    uint16_t formatTag = kWaveFormatPcm;
    uint16_t channels = 1;
    uint32_t samplesPerSec = 8000;
    uint32_t avgBytesPerSec = 16000;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint16_t cbSize = 0;
};

} // namespace tavrel::platform
