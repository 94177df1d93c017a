/*
 * Encodes the tone into GSM 06.10 frames through a libgsm state that each GsmTone owns and
 * GsmDeleter frees.
 */
#include "camera/GsmTone.h"

#include <gsm.h>

namespace tavrel::camera {

void GsmDeleter::operator()(gsm_state* state) const {
    gsm_destroy(state);
}

GsmHandle MakeGsm() {
    return GsmHandle(gsm_create());
}

std::array<uint8_t, kGsmFrameBytes> GsmTone::NextFrame() {
    gsm_signal samples[kGsmFrameSamples];
    m_tone.Next(samples);
    std::array<uint8_t, kGsmFrameBytes> frame{};
    // Without a libgsm state the frame stays all zeros.
    if (m_encoder)
        gsm_encode(m_encoder.get(), samples, frame.data());
    return frame;
}

} // namespace tavrel::camera
