// The WAV49 packer against libgsm's own WAV49 option: the same tone encoded
// by two encoders, one writing standard frames and one WAV49 blocks, must give
// the same 65-byte blocks once the standard frames are re-packed in pairs.
#include "audio/Wav49Packer.h"

#include <gsm.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace tavrel;

namespace {

// 160 samples of a chirp with a little noise, so every parameter varies.
std::array<gsm_signal, 160> Samples(int frame) {
    std::array<gsm_signal, 160> pcm{};
    for (int i = 0; i < 160; ++i) {
        const double t = (frame * 160 + i) / 8000.0;
        pcm[static_cast<size_t>(i)] = static_cast<gsm_signal>(
            9000 * std::sin(2 * M_PI * (200 + 600 * t) * t) + (std::rand() % 512) - 256);
    }
    return pcm;
}

} // namespace

TEST(Wav49Packer, MatchesLibgsmWav49Blocks) {
    gsm standard = gsm_create();
    gsm wav49 = gsm_create();
    int one = 1;
    gsm_option(wav49, GSM_OPT_WAV49, &one);
    std::srand(7);
    for (int pair = 0; pair < 50; ++pair) {
        SCOPED_TRACE(pair);
        std::array<uint8_t, 33> frames[2];
        std::array<uint8_t, 65> expected{};
        for (int half = 0; half < 2; ++half) {
            auto pcm = Samples(pair * 2 + half);
            auto copy = pcm;
            gsm_encode(standard, pcm.data(), frames[half].data());
            // libgsm's WAV49 encoder writes the first frame at 0 (33 bytes,
            // the last one half used) and the second at 32, completing it.
            gsm_encode(wav49, copy.data(), expected.data() + (half ? 32 : 0));
        }
        std::array<uint8_t, 65> block{};
        block.fill(0xAA); // half 0 must clear what was there
        ASSERT_TRUE(audio::PackWav49Frame(frames[0], 0, block));
        ASSERT_TRUE(audio::PackWav49Frame(frames[1], 1, block));
        EXPECT_EQ(block, expected);
    }
    gsm_destroy(standard);
    gsm_destroy(wav49);
}

TEST(Wav49Packer, RefusesAFrameWithoutTheSignature) {
    std::array<uint8_t, 33> frame{};
    std::array<uint8_t, 65> block{};
    block.fill(0x11);
    EXPECT_FALSE(audio::PackWav49Frame(frame, 0, block));
    EXPECT_EQ(block[0], 0x11);
}
