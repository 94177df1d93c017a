#pragma once
// The camera's tone as GSM 06.10 frames (libgsm), for the HTTP audio
// connection: 33 bytes for each 160 samples, 20 ms. One per connection.
#include "camera/Tone.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct gsm_state;

namespace tavrel::camera {

// GSM 06.10 frame: 33 bytes for 160 samples, one every 20 ms.
inline constexpr std::size_t kGsmFrameBytes = 33;
inline constexpr std::size_t kGsmFrameSamples = 160;

struct GsmDeleter {
    void operator()(gsm_state* state) const;
};
using GsmHandle = std::unique_ptr<gsm_state, GsmDeleter>;

// A new libgsm state (standard frames); null when libgsm has no memory.
GsmHandle MakeGsm();

class GsmTone {
  public:
    GsmTone() : m_encoder(MakeGsm()) {}

    // The next 20 ms of the tone; a frame of zeros if libgsm had no memory.
    std::array<uint8_t, kGsmFrameBytes> NextFrame();

  private:
    Tone m_tone;
    GsmHandle m_encoder;
};

} // namespace tavrel::camera
