// The Motion JPEG audio playback path on any frames: one decoder state takes
// 33-byte frame after frame, as the playback thread's does. A frame is played
// exactly when it carries the GSM signature, and the decoded samples encode
// again into a frame with the signature (the talk path). AddressSanitizer
// watches each frame in a buffer of exactly 33 bytes.
//
// Input: the frames back to back; a last piece shorter than a frame is left
// out, as the frame reader never hands one on.
#include "audio/GsmState.h"
#include "fuzz/FuzzCheck.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace tavrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    audio::GsmState decoder;
    audio::GsmState encoder;
    FUZZ_CHECK(decoder.Valid() && encoder.Valid());
    for (size_t at = 0; at + audio::kGsmFrameBytes <= size; at += audio::kGsmFrameBytes) {
        const auto frame = std::make_unique<uint8_t[]>(audio::kGsmFrameBytes);
        std::memcpy(frame.get(), data + at, audio::kGsmFrameBytes);
        std::array<int16_t, audio::kGsmFrameSamples> samples{};
        const bool played = decoder.Decode(
            std::span<const uint8_t, audio::kGsmFrameBytes>(frame.get(), audio::kGsmFrameBytes),
            samples);
        FUZZ_CHECK(played == ((frame[0] >> 4) == 0xD));
        if (!played)
            continue;
        std::array<uint8_t, audio::kGsmFrameBytes> again{};
        FUZZ_CHECK(encoder.Encode(samples, again));
        FUZZ_CHECK((again[0] >> 4) == 0xD);
    }
    return 0;
}
