/*
 * Wraps one libgsm state, made by gsm_create and freed by the deleter. Decode and Encode copy
 * through local arrays of libgsm's own types, whose sizes the asserts match to 16-bit samples and
 * 33-byte frames.
 */
#include "audio/GsmState.h"

#include <gsm.h>

#include <algorithm>

namespace tavrel::audio {

static_assert(sizeof(gsm_signal) == sizeof(int16_t));
static_assert(sizeof(gsm_frame) == kGsmFrameBytes);

void GsmState::Deleter::operator()(gsm_state* state) const {
    gsm_destroy(state);
}

GsmState::GsmState() : m_state(gsm_create()) {}

bool GsmState::Decode(std::span<const uint8_t, kGsmFrameBytes> frame,
                      std::span<int16_t, kGsmFrameSamples> samples) {
    if (!m_state)
        return false;
    // libgsm takes the frame through a non-const pointer but only reads it.
    gsm_byte bytes[kGsmFrameBytes];
    std::copy(frame.begin(), frame.end(), bytes);
    // gsm_decode returns 0 on success; any other result, such as a frame lacking the signature,
    // becomes false.
    return gsm_decode(m_state.get(), bytes, samples.data()) == 0;
}

bool GsmState::Encode(std::span<const int16_t, kGsmFrameSamples> samples,
                      std::span<uint8_t, kGsmFrameBytes> frame) {
    if (!m_state)
        return false;
    gsm_signal input[kGsmFrameSamples];
    std::copy(samples.begin(), samples.end(), input);
    // gsm_encode reports no failure, so a valid state always yields true.
    gsm_encode(m_state.get(), input, frame.data());
    return true;
}

} // namespace tavrel::audio
