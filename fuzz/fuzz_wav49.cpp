// The WAV49 packer against libgsm: any two 33-byte frames (the signature
// forced) are re-packed into one 65-byte block, and libgsm's WAV49 decoder
// must hear in the block exactly what its standard decoder hears in the two
// frames. AddressSanitizer watches the block in a buffer of exactly 65 bytes.
//
// Input: 66 bytes, two frames; shorter inputs are padded with zeros.
#include "audio/Wav49Packer.h"
#include "fuzz/FuzzCheck.h"

#include <gsm.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace tavrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::array<uint8_t, 33> frames[2] = {};
    for (int f = 0; f < 2; ++f) {
        const size_t at = static_cast<size_t>(f) * 33;
        if (at < size)
            std::memcpy(frames[f].data(), data + at, std::min<size_t>(33, size - at));
        frames[f][0] = static_cast<uint8_t>(0xD0 | (frames[f][0] & 0x0F));
    }
    const auto block = std::make_unique<uint8_t[]>(audio::kWav49BlockBytes);
    const std::span<uint8_t, audio::kWav49BlockBytes> view(block.get(), audio::kWav49BlockBytes);
    FUZZ_CHECK(audio::PackWav49Frame(frames[0], 0, view));
    FUZZ_CHECK(audio::PackWav49Frame(frames[1], 1, view));

    gsm standard = gsm_create();
    gsm wav49 = gsm_create();
    int one = 1;
    gsm_option(wav49, GSM_OPT_WAV49, &one);
    gsm_signal expected[320] = {};
    gsm_signal heard[320] = {};
    gsm_decode(standard, frames[0].data(), expected);
    gsm_decode(standard, frames[1].data(), expected + 160);
    // libgsm's WAV49 decoder reads the second frame from byte 33, having kept
    // the four bits of byte 32 from the first.
    gsm_decode(wav49, block.get(), heard);
    gsm_decode(wav49, block.get() + 33, heard + 160);
    FUZZ_CHECK(std::memcmp(expected, heard, sizeof heard) == 0);
    gsm_destroy(standard);
    gsm_destroy(wav49);
    return 0;
}
