// The H.264 path's colour converter: the arithmetic on known values, the
// layout of the planes and the output, and every vector path against the
// scalar reference (exhaustively over the sample values, and on random
// pictures of awkward sizes and strides).
#include "video/ColourConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using tavrel::video::ConverterIsa;
using tavrel::video::ConvertYuv420;
using tavrel::video::IsaName;
using tavrel::video::IsaSupported;
using tavrel::video::PixelFormat;
using tavrel::video::YuvPlanes;

namespace {

constexpr PixelFormat kFormats[] = {PixelFormat::Rgb565, PixelFormat::Bgr24, PixelFormat::Bgrx32};

int Bpp(PixelFormat format) {
    return format == PixelFormat::Rgb565 ? 2 : format == PixelFormat::Bgr24 ? 3 : 4;
}

const char* FormatName(PixelFormat format) {
    return format == PixelFormat::Rgb565  ? "rgb565"
           : format == PixelFormat::Bgr24 ? "bgr24"
                                          : "bgrx32";
}

// A picture's three planes, each in a buffer of exactly the bytes it spans
// (the last row without its padding), so that a read past a plane's end is an
// AddressSanitizer error.
struct Picture {
    int width = 0, height = 0;
    int yStride = 0, cStride = 0;
    std::vector<uint8_t> y, u, v;

    Picture(int w, int h, int lumaPad = 0, int chromaPad = 0)
        : width(w), height(h), yStride(w + lumaPad), cStride((w + 1) / 2 + chromaPad) {
        y.resize(static_cast<size_t>(yStride) * (h - 1) + w);
        u.resize(static_cast<size_t>(cStride) * (ChromaHeight() - 1) + ChromaWidth());
        v.resize(u.size());
    }
    int ChromaWidth() const { return (width + 1) / 2; }
    int ChromaHeight() const { return (height + 1) / 2; }
    uint8_t& Y(int x, int row) { return y[static_cast<size_t>(row) * yStride + x]; }
    uint8_t& U(int cx, int crow) { return u[static_cast<size_t>(crow) * cStride + cx]; }
    uint8_t& V(int cx, int crow) { return v[static_cast<size_t>(crow) * cStride + cx]; }
    YuvPlanes Planes() const { return {y.data(), yStride, u.data(), cStride, v.data(), cStride}; }
};

// Converts into a buffer of exactly the bytes the rows span, at `pitch`
// (row bytes when 0), every byte first set to `fill`.
std::vector<uint8_t> Convert(const Picture& p, PixelFormat format, ConverterIsa isa, int pitch = 0,
                             uint8_t fill = 0xA5) {
    const int rowBytes = p.width * Bpp(format);
    if (pitch == 0)
        pitch = rowBytes;
    std::vector<uint8_t> out(static_cast<size_t>(pitch) * (p.height - 1) + rowBytes, fill);
    ConvertYuv420(p.Planes(), p.width, p.height, format, out.data(), pitch, isa);
    return out;
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The colour of the pixel at `p` as stored: 5-6-5 keeps the top 5 bits of each.
Rgb ReadPixel(const uint8_t* p, PixelFormat format) {
    if (format == PixelFormat::Rgb565) {
        const int word = p[0] | (p[1] << 8);
        return {(word >> 8) & 0xF8, (word >> 3) & 0xF8, (word << 3) & 0xF8};
    }
    return {p[2], p[1], p[0]};
}

Rgb Stored(Rgb c, PixelFormat format) {
    if (format == PixelFormat::Rgb565)
        return {c.r & 0xF8, c.g & 0xF8, c.b & 0xF8};
    return c;
}

// Index of the first byte where a and b differ, as a pixel position, for the
// failure message.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int pitch,
                            int bpp) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "row " + std::to_string(i / pitch) + " pixel " +
                   std::to_string(i % pitch / bpp) + " byte " + std::to_string(i % pitch % bpp);
    return a.size() == b.size() ? "none" : "sizes differ";
}

std::string IsaParamName(const testing::TestParamInfo<ConverterIsa>& info) {
    return IsaName(info.param);
}

class ColourConverterIsa : public testing::TestWithParam<ConverterIsa> {
  protected:
    void SetUp() override {
        if (!IsaSupported(GetParam()))
            GTEST_SKIP() << IsaName(GetParam()) << " is not available on this CPU";
    }
};

// The vector paths, each checked against the scalar reference.
class ColourConverterVsReference : public ColourConverterIsa {};

} // namespace

// Uniform pictures whose colours were worked out by hand from the arithmetic.
// Width 59 = 32 + 16 + 8 + 3 runs every step of every path, the 3 pixels after
// the last group of 8 included. The cases pin the rounding: a product's high
// half rounds towards minus infinity (V = 255 gives G = 130 - 104, where
// truncation would give 27), and the clamps at both ends.
TEST_P(ColourConverterIsa, UniformPicturesGiveTheColoursWorkedOutByHand) {
    struct Case {
        int y, u, v;
        Rgb rgb;
    } cases[] = {
        {128, 128, 128, {130, 130, 130}}, // mid-grey
        {16, 128, 128, {0, 0, 0}},        // studio black
        {0, 128, 128, {0, 0, 0}},         // below black: max(Y - 16, 0)
        {17, 128, 128, {1, 1, 1}},
        {235, 128, 128, {255, 255, 255}}, // (219 * 8 * 9576) >> 16 = 255
        {255, 128, 128, {255, 255, 255}}, // 279, clamped
        {128, 128, 255, {255, 26, 130}},  // R 130 + 203; G 130 - 104 (-103.65 floored)
        {128, 128, 0, {0, 234, 130}},     // R 130 - 206; G 130 + 104
        {128, 0, 128, {130, 180, 0}},     // G 130 + 50; B 130 - 260
        {128, 255, 128, {130, 80, 255}},  // G 130 - 50 (-49.89 floored); B 130 + 257
        {90, 60, 200, {201, 53, 0}},
    };
    for (const Case& c : cases)
        for (PixelFormat format : kFormats) {
            SCOPED_TRACE(testing::Message() << "Y " << c.y << " U " << c.u << " V " << c.v << " "
                                            << FormatName(format));
            Picture p(59, 3);
            std::fill(p.y.begin(), p.y.end(), c.y);
            std::fill(p.u.begin(), p.u.end(), c.u);
            std::fill(p.v.begin(), p.v.end(), c.v);
            const std::vector<uint8_t> out = Convert(p, format, GetParam());
            const int bpp = Bpp(format);
            for (int i = 0; i < 59 * 3; ++i) {
                ASSERT_EQ(ReadPixel(&out[i * bpp], format).r, Stored(c.rgb, format).r) << i;
                ASSERT_EQ(ReadPixel(&out[i * bpp], format).g, Stored(c.rgb, format).g) << i;
                ASSERT_EQ(ReadPixel(&out[i * bpp], format).b, Stored(c.rgb, format).b) << i;
                if (format == PixelFormat::Bgrx32) {
                    ASSERT_EQ(out[i * bpp + 3], 0) << i;
                }
                if (format == PixelFormat::Rgb565) {
                    ASSERT_EQ(out[i * bpp] & 0x20, 0) << "bit 5 is always clear, pixel " << i;
                }
            }
        }
}

// Each 2 x 2 block of pixels takes the chroma sample at (x / 2, row / 2): the
// chroma row advances after every second luma row, an odd last row and column
// included. Each pixel is checked against the same samples converted alone.
TEST_P(ColourConverterIsa, ChromaSamplesAreSharedByTwoByTwoBlocks) {
    Picture p(37, 5);
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x)
            p.Y(x, row) = static_cast<uint8_t>(40 + 3 * x + 11 * row);
    for (int cr = 0; cr < p.ChromaHeight(); ++cr)
        for (int cx = 0; cx < p.ChromaWidth(); ++cx) {
            p.U(cx, cr) = static_cast<uint8_t>(cx * 7 + cr * 50 + 3);
            p.V(cx, cr) = static_cast<uint8_t>(cx * 11 + cr * 29 + 200);
        }
    for (PixelFormat format : kFormats) {
        const std::vector<uint8_t> out = Convert(p, format, GetParam());
        const int bpp = Bpp(format);
        for (int row = 0; row < p.height; ++row)
            for (int x = 0; x < p.width; ++x) {
                Picture alone(1, 1);
                alone.y[0] = p.Y(x, row);
                alone.u[0] = p.U(x / 2, row / 2);
                alone.v[0] = p.V(x / 2, row / 2);
                const std::vector<uint8_t> expected = Convert(alone, format, ConverterIsa::Scalar);
                ASSERT_EQ(0, std::memcmp(&out[(row * p.width + x) * bpp], expected.data(), bpp))
                    << FormatName(format) << " row " << row << " pixel " << x;
            }
    }
}

// The reference output for one fixed picture, 35 x 5 (a tail of 3 pixels after
// the last group of 8, an odd last row), in RGB 5-6-5, then B,G,R, then
// B,G,R,0, rows packed. It was written once from the scalar path with
//   TAVREL_WRITE_GOLDEN=1 video_tests --gtest_filter='*GoldenFile*scalar'
// and checked against the arithmetic computed independently in Python. A
// change to it is a change of the arithmetic or the layout.
TEST_P(ColourConverterIsa, FixedPictureMatchesTheGoldenFile) {
    Picture p(35, 5);
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x)
            p.Y(x, row) = static_cast<uint8_t>(x * 37 + row * 91);
    for (int cr = 0; cr < p.ChromaHeight(); ++cr)
        for (int cx = 0; cx < p.ChromaWidth(); ++cx) {
            p.U(cx, cr) = static_cast<uint8_t>(cx * 53 + cr * 17 + 7);
            p.V(cx, cr) = static_cast<uint8_t>(255 - cx * 29 - cr * 71);
        }
    std::vector<uint8_t> out;
    for (PixelFormat format : kFormats) {
        const std::vector<uint8_t> one = Convert(p, format, GetParam());
        out.insert(out.end(), one.begin(), one.end());
    }

    const std::string path = std::string(TAVREL_VIDEO_GOLDEN_DIR) + "/colour-35x5.bin";
    if (std::getenv("TAVREL_WRITE_GOLDEN") && GetParam() == ConverterIsa::Scalar) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()),
                   static_cast<std::streamsize>(out.size()));
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    const std::vector<uint8_t> golden{std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>()};
    ASSERT_EQ(golden.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], golden[i]) << "byte " << i;
}

// Random pictures at sizes around the group widths (8, 16, 32), with plane
// strides wider than the rows and a destination pitch wider than the row
// bytes. Each row's bytes are all written, pixels after the last group of 8
// included (two runs over different fills agree), the pitch's padding is left
// alone, and the bytes are the reference's.
TEST_P(ColourConverterIsa, RandomPicturesMatchTheReferenceAtAnySizeAndStride) {
    struct Size {
        int width, height, lumaPad, chromaPad, pitchPad;
    } sizes[] = {
        {1, 1, 0, 0, 0},     {2, 2, 3, 1, 1},   {3, 1, 0, 0, 5},    {7, 3, 1, 0, 0},
        {8, 1, 0, 0, 0},     {9, 2, 7, 2, 3},   {15, 7, 0, 5, 0},   {16, 4, 16, 8, 16},
        {17, 3, 1, 1, 1},    {23, 5, 0, 0, 7},  {24, 2, 9, 0, 0},   {31, 9, 33, 17, 2},
        {32, 2, 0, 0, 0},    {33, 3, 2, 3, 4},  {40, 4, 0, 0, 0},   {47, 5, 1, 0, 9},
        {48, 2, 0, 1, 0},    {63, 3, 0, 0, 0},  {64, 4, 64, 32, 0}, {65, 5, 3, 3, 3},
        {100, 6, 28, 14, 0}, {101, 7, 0, 0, 1}, {127, 3, 1, 0, 0},  {703, 5, 65, 31, 11},
    };
    std::mt19937 random(20240611);
    for (const Size& s : sizes) {
        Picture p(s.width, s.height, s.lumaPad, s.chromaPad);
        for (auto* plane : {&p.y, &p.u, &p.v})
            for (uint8_t& sample : *plane)
                sample = static_cast<uint8_t>(random());
        for (PixelFormat format : kFormats) {
            SCOPED_TRACE(testing::Message()
                         << s.width << "x" << s.height << " " << FormatName(format));
            const int rowBytes = s.width * Bpp(format);
            const int pitch = rowBytes + s.pitchPad;
            const std::vector<uint8_t> zeros = Convert(p, format, GetParam(), pitch, 0x00);
            const std::vector<uint8_t> ones = Convert(p, format, GetParam(), pitch, 0xFF);
            const std::vector<uint8_t> reference =
                Convert(p, format, ConverterIsa::Scalar, pitch, 0x00);
            for (size_t i = 0; i < zeros.size(); ++i) {
                if (static_cast<int>(i % pitch) < rowBytes) {
                    ASSERT_EQ(zeros[i], ones[i]) << "byte left unwritten at " << i;
                } else {
                    ASSERT_EQ(zeros[i], 0x00) << "padding byte " << i << " written";
                    ASSERT_EQ(ones[i], 0xFF) << "padding byte " << i << " written";
                }
            }
            ASSERT_EQ(zeros, reference)
                << "first difference at " << FirstDifference(zeros, reference, pitch, Bpp(format));
        }
    }
}

TEST_P(ColourConverterIsa, NothingIsWrittenWithoutAFormatOrAPicture) {
    Picture p(16, 2);
    std::vector<uint8_t> out(16 * 2 * 4, 0x5A);
    ConvertYuv420(p.Planes(), 16, 2, PixelFormat::None, out.data(), 64, GetParam());
    ConvertYuv420(p.Planes(), 0, 2, PixelFormat::Bgrx32, out.data(), 64, GetParam());
    ConvertYuv420(p.Planes(), 16, 0, PixelFormat::Bgrx32, out.data(), 64, GetParam());
    EXPECT_EQ(out, std::vector<uint8_t>(16 * 2 * 4, 0x5A));
}

// Every (Y, U, V) triple, once each: for each V a 536 x 128 picture whose
// chroma column cx has U = cx mod 256 and whose 64 chroma rows give the 4
// pixels of each block Y = 4 * chroma row + 2 * (row & 1) + (x & 1). The width,
// 512 + 16 + 8, also runs each path's narrower steps.
TEST_P(ColourConverterVsReference, EveryYuvTripleMatchesTheReference) {
    Picture p(536, 128);
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x)
            p.Y(x, row) = static_cast<uint8_t>(4 * (row / 2) + 2 * (row & 1) + (x & 1));
    for (int cr = 0; cr < p.ChromaHeight(); ++cr)
        for (int cx = 0; cx < p.ChromaWidth(); ++cx)
            p.U(cx, cr) = static_cast<uint8_t>(cx);
    for (int v = 0; v < 256; ++v) {
        std::fill(p.v.begin(), p.v.end(), static_cast<uint8_t>(v));
        for (PixelFormat format : kFormats) {
            const std::vector<uint8_t> out = Convert(p, format, GetParam());
            const std::vector<uint8_t> reference = Convert(p, format, ConverterIsa::Scalar);
            ASSERT_EQ(out, reference)
                << "V " << v << " " << FormatName(format) << ": first difference at "
                << FirstDifference(out, reference, p.width * Bpp(format), Bpp(format));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachIsa, ColourConverterIsa,
                         testing::Values(ConverterIsa::Scalar, ConverterIsa::Sse2,
                                         ConverterIsa::Ssse3, ConverterIsa::Avx2),
                         IsaParamName);
INSTANTIATE_TEST_SUITE_P(EachIsa, ColourConverterVsReference,
                         testing::Values(ConverterIsa::Sse2, ConverterIsa::Ssse3,
                                         ConverterIsa::Avx2),
                         IsaParamName);
