#pragma once
// Turns 20 ms of the microphone into one GSM 06.10 frame for the camera: the
// right channel of a 640-byte block of 16-bit stereo (samples 1, 3, ... 319)
// becomes 160 mono samples, which the window's encoder state encodes. The
// talk thread owns it.
#include "audio/AudioFormats.h"
#include "audio/GsmState.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrel::audio {

// The right channel of one 640-byte stereo block (little-endian samples).
void RightChannel(const uint8_t* stereoBlock, std::span<int16_t, kGsmFrameSamples> mono);

class TalkEncoder {
  public:
    // `encoder` must outlive this object and be used by no other thread meanwhile.
    explicit TalkEncoder(GsmState& encoder) : m_encoder(encoder) {}

    // One frame from a recorded block. False when the block is not exactly 640
    // bytes (it is not sent) or the encoder is invalid; `frame` is then untouched.
    bool Encode(const uint8_t* block, std::size_t length, std::span<uint8_t, kGsmFrameBytes> frame);

  private:
    GsmState& m_encoder;
    int16_t m_mono[kGsmFrameSamples] = {}; // the mono block
};

} // namespace tavrel::audio
