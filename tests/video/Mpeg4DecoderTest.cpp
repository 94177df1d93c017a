// The MPEG-4 decoder wrapper on streams from our camera's encoder: a VOL and
// its picture in two calls, the three output formats, size changes (including
// ones that keep the pixel count and ones past the least buffer), and damaged
// input. Under AddressSanitizer our copies out of the decode buffer are
// checked; xvidcore itself is not instrumented, so its writes stay inside the
// buffer by the wrapper's sizing alone.
#include "video/Mpeg4Decoder.h"

#include "camera/VideoEncoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using tavrel::camera::VideoCodec;
using tavrel::camera::VideoEncoder;
using tavrel::camera::YuvPicture;
using tavrel::present::PixelFormat;
using tavrel::video::Mpeg4Decoder;

namespace {

using Bytes = std::vector<uint8_t>;

// `count` frames of a flat full-range colour, as the camera sends them: the
// VOS and VOL headers in front of every key frame.
std::vector<Bytes> EncodeFlat(int width, int height, int count, uint8_t y, uint8_t cb, uint8_t cr,
                              int keyInterval = 30) {
    VideoEncoder encoder;
    std::string error;
    EXPECT_TRUE(encoder.Open(VideoCodec::Mpeg4, width, height, 25, keyInterval, error)) << error;
    YuvPicture picture;
    picture.Resize(width, height);
    const uint8_t values[3] = {y, cb, cr};
    for (int plane = 0; plane < 3; ++plane)
        std::fill(picture.planes[plane].begin(), picture.planes[plane].end(), values[plane]);
    std::vector<Bytes> frames;
    for (int i = 0; i < count; ++i) {
        const std::string_view coded = encoder.Encode(picture, error);
        EXPECT_FALSE(coded.empty()) << error;
        frames.emplace_back(coded.begin(), coded.end());
    }
    return frames;
}

// Decodes one entry as the decoding thread does: call after call while bytes
// are used. The entry gets the padding the decoder may read. Returns the
// statistics types met, in order.
std::vector<int> DecodeEntry(Mpeg4Decoder& decoder, Bytes entry) {
    const int length = static_cast<int>(entry.size());
    entry.resize(entry.size() + Mpeg4Decoder::kInputPadding, 0);
    std::vector<int> types;
    int offset = 0;
    int used = decoder.Decode(entry.data(), length);
    while (used > 0) {
        types.push_back(decoder.LastType());
        offset += used;
        if (offset >= length)
            break;
        used = decoder.Decode(entry.data() + offset, length - offset);
    }
    return types;
}

// The colour of pixel (x, y) of a picture copied out in `format`.
struct Rgb {
    int r, g, b;
};
Rgb PixelAt(const Bytes& pixels, int pitch, PixelFormat format, int x, int y) {
    const uint8_t* p = pixels.data() + static_cast<size_t>(y) * pitch;
    switch (format) {
    case PixelFormat::Rgb565: {
        const int word = p[x * 2] | p[x * 2 + 1] << 8;
        return {(word >> 11) << 3, ((word >> 5) & 0x3F) << 2, (word & 0x1F) << 3};
    }
    case PixelFormat::Bgr24:
        return {p[x * 3 + 2], p[x * 3 + 1], p[x * 3]};
    default:
        return {p[x * 4 + 2], p[x * 4 + 1], p[x * 4]};
    }
}

bool Near(Rgb c, Rgb expected, int tolerance = 8) {
    return std::abs(c.r - expected.r) <= tolerance && std::abs(c.g - expected.g) <= tolerance &&
           std::abs(c.b - expected.b) <= tolerance;
}

constexpr uint8_t kGuard = 0xA5;

// Copies the decoder's picture into a buffer whose rows are `extra` bytes
// longer than the picture's, filled with a guard byte, and checks that only
// the picture's bytes of each row changed.
Bytes CopyOut(const Mpeg4Decoder& decoder, int bytesPerPixel, int extra, int* pitch) {
    *pitch = decoder.Width() * bytesPerPixel + extra;
    Bytes pixels(static_cast<size_t>(*pitch) * decoder.Height(), kGuard);
    decoder.CopyTo(pixels.data(), *pitch, decoder.Width(), decoder.Height());
    for (int y = 0; y < decoder.Height(); ++y)
        for (int i = decoder.Width() * bytesPerPixel; i < *pitch; ++i)
            EXPECT_EQ(pixels[static_cast<size_t>(y) * *pitch + i], kGuard) << "row " << y;
    return pixels;
}

} // namespace

TEST(Mpeg4Decoder, DecodesVolThenPictureIntoEachFormat) {
    const std::vector<Bytes> frames = EncodeFlat(176, 144, 1, 128, 128, 128);
    const struct {
        PixelFormat format;
        int bytesPerPixel;
    } cases[] = {{PixelFormat::Rgb565, 2}, {PixelFormat::Bgr24, 3}, {PixelFormat::Bgrx32, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytesPerPixel);
        Mpeg4Decoder decoder;
        ASSERT_EQ(decoder.SetUp(c.format), 0);
        const std::vector<int> types = DecodeEntry(decoder, frames[0]);
        // The key frame's VOL header in one call, its picture in the next.
        ASSERT_GE(types.size(), 2u);
        EXPECT_EQ(types[0], Mpeg4Decoder::kTypeVol);
        EXPECT_GT(types.back(), 0);
        EXPECT_EQ(decoder.Width(), 176);
        EXPECT_EQ(decoder.Height(), 144);
        ASSERT_TRUE(decoder.HasPicture());
        // Mid grey comes back grey; rows are 3 bytes longer than the picture's
        // so that the 24-bit rows are not 4-byte aligned.
        int pitch = 0;
        const Bytes pixels = CopyOut(decoder, c.bytesPerPixel, 3, &pitch);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{175, 143}, std::pair{88, 72}})
            EXPECT_TRUE(Near(PixelAt(pixels, pitch, c.format, x, y), {128, 128, 128}))
                << x << "," << y;
    }
}

TEST(Mpeg4Decoder, FollowsEverySizeChange) {
    Mpeg4Decoder decoder;
    ASSERT_EQ(decoder.SetUp(PixelFormat::Bgrx32), 0);
    // 320x240, then 240x320 (the same pixel count, a different shape), then a
    // picture larger than the least buffer, then back: each a new size, each
    // shown in its own colour.
    const struct {
        int width, height;
        uint8_t y, cb, cr;
        Rgb rgb;
    } steps[] = {
        {320, 240, 128, 128, 128, {128, 128, 128}},
        {240, 320, 76, 85, 255, {255, 0, 0}},
        {1920, 1080, 150, 44, 21, {0, 255, 0}},
        {320, 240, 29, 255, 107, {0, 0, 255}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height));
        for (const Bytes& frame : EncodeFlat(step.width, step.height, 3, step.y, step.cb, step.cr))
            DecodeEntry(decoder, frame);
        EXPECT_EQ(decoder.Width(), step.width);
        EXPECT_EQ(decoder.Height(), step.height);
        ASSERT_TRUE(decoder.HasPicture());
        int pitch = 0;
        const Bytes pixels = CopyOut(decoder, 4, 0, &pitch);
        EXPECT_TRUE(
            Near(PixelAt(pixels, pitch, PixelFormat::Bgrx32, step.width - 1, step.height - 1),
                 step.rgb, 12));
        EXPECT_TRUE(Near(PixelAt(pixels, pitch, PixelFormat::Bgrx32, 0, 0), step.rgb, 12));
    }
}

TEST(Mpeg4Decoder, OutputsNothingBeforeTheFirstVol) {
    const std::vector<Bytes> frames = EncodeFlat(160, 120, 3, 128, 128, 128);
    Mpeg4Decoder decoder;
    ASSERT_EQ(decoder.SetUp(PixelFormat::Bgr24), 0);
    // Predicted frames without the stream's headers: no size, no picture.
    DecodeEntry(decoder, frames[1]);
    DecodeEntry(decoder, frames[2]);
    EXPECT_FALSE(decoder.HasPicture());
    EXPECT_EQ(decoder.Width(), 0);
    DecodeEntry(decoder, frames[0]);
    EXPECT_TRUE(decoder.HasPicture());
    EXPECT_EQ(decoder.Width(), 160);
}

TEST(Mpeg4Decoder, SurvivesDamagedEntries) {
    const std::vector<Bytes> frames = EncodeFlat(320, 240, 4, 90, 100, 200, 2);
    std::mt19937 random(7);
    Mpeg4Decoder decoder;
    ASSERT_EQ(decoder.SetUp(PixelFormat::Rgb565), 0);
    for (int round = 0; round < 40; ++round) {
        Bytes entry = frames[static_cast<size_t>(round) % frames.size()];
        switch (round % 4) {
        case 0: // cut short
            entry.resize(random() % entry.size());
            break;
        case 1: // bytes flipped
            for (int i = 0; i < 8; ++i)
                entry[random() % entry.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            break;
        case 2: // noise behind a VOS start code
            entry.assign(200 + random() % 2000, 0);
            for (auto& byte : entry)
                byte = static_cast<uint8_t>(random());
            entry[0] = entry[1] = 0, entry[2] = 1, entry[3] = 0xB0;
            break;
        default: // intact
            break;
        }
        DecodeEntry(decoder, entry);
        if (decoder.HasPicture()) {
            int pitch = 0;
            CopyOut(decoder, 2, 2, &pitch);
        }
    }
    // A clean key frame afterwards decodes as usual.
    DecodeEntry(decoder, frames[0]);
    EXPECT_EQ(decoder.Width(), 320);
    EXPECT_TRUE(decoder.HasPicture());
}
