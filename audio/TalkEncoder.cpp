/*
 * Picks the right channel out of a stereo microphone block and encodes it with the shared GSM
 * state.
 */
#include "audio/TalkEncoder.h"

namespace tavrel::audio {

void RightChannel(const uint8_t* stereoBlock, std::span<int16_t, kGsmFrameSamples> mono) {
    for (std::size_t i = 0; i < kGsmFrameSamples; ++i) {
        // Each 4-byte stereo frame is left then right, so offset 2 picks right. For example,
        // sample 1 is bytes 6 and 7.
        const uint8_t* right = stereoBlock + i * 4 + 2;
        // Little-endian: low byte first, with values above 32767 becoming negative through the
        // cast.
        mono[i] = static_cast<int16_t>(right[0] | (right[1] << 8));
    }
}

bool TalkEncoder::Encode(const uint8_t* block, std::size_t length,
                         std::span<uint8_t, kGsmFrameBytes> frame) {
    if (block == nullptr || length != kCaptureBlockBytes || !m_encoder.Valid())
        return false;
    RightChannel(block, m_mono);
    return m_encoder.Encode(m_mono, frame);
}

} // namespace tavrel::audio
