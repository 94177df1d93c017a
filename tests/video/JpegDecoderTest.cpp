// Decoding camera pictures into the display's formats, cut to the destination.
#include "video/JpegDecoder.h"

#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <vector>

using tavrel::video::BytesPerPixel;
using tavrel::video::JpegDecoder;
using tavrel::video::PixelFormat;

namespace {

// A width x height JPEG, left half pure red and right half pure blue, made
// with TurboJPEG at quality 95 without chroma subsampling so the colours stay
// clean at the halves' centres.
std::vector<uint8_t> MakeJpeg(int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = x < width / 2 ? 255 : 0;
            p[1] = 0;
            p[2] = x < width / 2 ? 0 : 255;
        }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

// Red and blue of a decoded pixel, 0..255, whatever the format.
std::pair<int, int> RedBlue(const uint8_t* p, PixelFormat format) {
    if (format == PixelFormat::Rgb565) {
        const int v = p[0] | (p[1] << 8);
        return {((v >> 11) & 31) * 255 / 31, (v & 31) * 255 / 31};
    }
    return {p[2], p[0]}; // B, G, R order
}

} // namespace

TEST(JpegDecoder, EachFormatAndTheCutToTheDestination) {
    const std::vector<uint8_t> jpeg = MakeJpeg(64, 48);
    JpegDecoder decoder;
    int w = 0, h = 0;
    ASSERT_TRUE(decoder.ReadSize(jpeg.data(), static_cast<int>(jpeg.size()), w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);

    struct Case {
        int maxWidth, maxRows;
    } cuts[] = {{64, 48}, {64, 20}, {40, 48}, {10, 1}};
    for (PixelFormat format : {PixelFormat::Rgb565, PixelFormat::Bgr24, PixelFormat::Bgrx32}) {
        const int bpp = BytesPerPixel(format);
        for (const Case& cut : cuts) {
            // The destination is exactly maxWidth x maxRows, then guard bytes.
            const int pitch = cut.maxWidth * bpp;
            std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * cut.maxRows + 64, 0xAB);
            ASSERT_TRUE(decoder.Decode(jpeg.data(), static_cast<int>(jpeg.size()), format,
                                       pixels.data(), pitch, cut.maxWidth, cut.maxRows));
            for (size_t i = static_cast<size_t>(pitch) * cut.maxRows; i < pixels.size(); ++i)
                ASSERT_EQ(pixels[i], 0xAB) << "written past the destination";
            const auto [red, blue] =
                RedBlue(&pixels[static_cast<size_t>(cut.maxRows / 2) * pitch + 4 * bpp], format);
            EXPECT_GT(red, 200);
            EXPECT_LT(blue, 60);
        }
        // The right half, where the destination holds it.
        std::vector<uint8_t> full(static_cast<size_t>(64) * bpp * 48);
        decoder.Decode(jpeg.data(), static_cast<int>(jpeg.size()), format, full.data(), 64 * bpp,
                       64, 48);
        const auto [red, blue] = RedBlue(&full[24 * 64 * bpp + 56 * bpp], format);
        EXPECT_LT(red, 60);
        EXPECT_GT(blue, 200);
    }
}

TEST(JpegDecoder, BrokenPicturesAreResultsNotCrashes) {
    const std::vector<uint8_t> jpeg = MakeJpeg(32, 32);
    std::vector<uint8_t> pixels(32 * 32 * 4);
    JpegDecoder decoder;
    const std::vector<uint8_t> garbage(500, 0x5A);
    int w = 0, h = 0;
    EXPECT_FALSE(decoder.ReadSize(garbage.data(), static_cast<int>(garbage.size()), w, h));
    EXPECT_FALSE(decoder.Decode(garbage.data(), static_cast<int>(garbage.size()),
                                PixelFormat::Bgrx32, pixels.data(), 128, 32, 32));
    EXPECT_FALSE(decoder.Decode(jpeg.data(), static_cast<int>(jpeg.size()), PixelFormat::None,
                                pixels.data(), 128, 32, 32));
    // A picture cut short decodes what is there; the decoder stays usable.
    decoder.Decode(jpeg.data(), static_cast<int>(jpeg.size() / 2), PixelFormat::Bgrx32,
                   pixels.data(), 128, 32, 32);
    EXPECT_TRUE(decoder.Decode(jpeg.data(), static_cast<int>(jpeg.size()), PixelFormat::Bgrx32,
                               pixels.data(), 128, 32, 32));
}
