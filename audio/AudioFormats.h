#pragma once
// The sizes and wave formats of the camera's audio and of talk.
#include "platform/WaveFormat.h"

#include <cstddef>

namespace tavrel::audio {

enum class AudioMode {
    Rtsp,       // EncodingMode 1 or 2: G.711 A-law blocks from the RTP receiver
    MotionJpeg, // any other EncodingMode: GSM 06.10 frames over HTTP, decoded to PCM
};

inline constexpr std::size_t kAlawBlockBytes = 160; // 20 ms of A-law
inline constexpr std::size_t kGsmFrameBytes = 33;   // one GSM 06.10 frame
inline constexpr std::size_t kGsmFrameSamples = 160;
inline constexpr std::size_t kPcmBlockBytes = kGsmFrameSamples * 2; // one decoded frame
// 20 ms of the microphone: 160 sample frames of 16-bit stereo.
inline constexpr std::size_t kCaptureBlockBytes = 640;

// The playback format of the mode: one channel, 8000 samples per second, A-law
// in RTSP mode and 16-bit PCM in Motion JPEG mode.
constexpr platform::WaveFormat PlaybackFormat(AudioMode mode) {
    platform::WaveFormat format;
    if (mode == AudioMode::Rtsp) {
        format.formatTag = platform::kWaveFormatAlaw;
        format.bitsPerSample = 8;
        format.blockAlign = 1;
        format.avgBytesPerSec = 8000;
    } else {
        format.formatTag = platform::kWaveFormatPcm;
        format.bitsPerSample = 16;
        format.blockAlign = 2;
        format.avgBytesPerSec = 16000;
    }
    return format;
}

// The microphone: 16-bit PCM stereo at 8000 samples per second, although only
// the right channel is sent.
constexpr platform::WaveFormat CaptureFormat() {
    platform::WaveFormat format;
    format.formatTag = platform::kWaveFormatPcm;
    format.channels = 2;
    format.samplesPerSec = 8000;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.avgBytesPerSec = 32000;
    return format;
}

static_assert(CaptureFormat().avgBytesPerSec / 50 == kCaptureBlockBytes);

} // namespace tavrel::audio
