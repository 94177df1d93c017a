#pragma once
// One libgsm state: the window keeps a decoder for the camera's frames and an
// encoder for talk. Standard 33-byte GSM 06.10 frames (no options set). A
// state belongs to one thread at a time.
#include "audio/AudioFormats.h"

#include <cstdint>
#include <memory>
#include <span>

struct gsm_state;

namespace tavrel::audio {

class GsmState {
  public:
    GsmState(); // gsm_create
    // False when libgsm could not allocate the state; Decode and Encode then fail.
    bool Valid() const { return m_state != nullptr; }

    // 160 samples from one frame. False, with `samples` unspecified, for a
    // frame without the GSM signature (its first four bits are not 0xD), which
    // is not to be played.
    bool Decode(std::span<const uint8_t, kGsmFrameBytes> frame,
                std::span<int16_t, kGsmFrameSamples> samples);
    // One frame from 160 samples; false only on an invalid state.
    bool Encode(std::span<const int16_t, kGsmFrameSamples> samples,
                std::span<uint8_t, kGsmFrameBytes> frame);

  private:
    struct Deleter {
        void operator()(gsm_state* state) const;
    };
    std::unique_ptr<gsm_state, Deleter> m_state;
};

} // namespace tavrel::audio
