#include "camera/TestPattern.h"

#include <algorithm>
#include <cmath>

namespace tavrel::camera {
namespace {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

struct Yuv {
    uint8_t y = 0;
    uint8_t cb = 128;
    uint8_t cr = 128;
};

constexpr Yuv kBlack{0, 128, 128};
constexpr Yuv kWhite{255, 128, 128};

uint8_t ClampSample(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The JFIF conversion: BT.601 weights, full range.
Yuv ToYuv(Rgb c) {
    return {ClampSample(0.299 * c.r + 0.587 * c.g + 0.114 * c.b),
            ClampSample(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b),
            ClampSample(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b)};
}

// Seven bars at 75 % over the top two thirds, a grey ramp below.
Rgb BackgroundAt(int x, int y, int width, int height) {
    static constexpr Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                    {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    if (y < height * 2 / 3)
        return kBars[x * 7 / width];
    const int level = width > 1 ? x * 255 / (width - 1) : 0;
    return {level, level, level};
}

// Fills [x0, x1) x [y0, y1), clipped. A chroma sample is set when its 2 x 2 block
// touches the rectangle.
void FillRect(YuvPicture& picture, int x0, int y0, int x1, int y1, Yuv colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, picture.width);
    y1 = std::min(y1, picture.height);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = picture.planes[0].data() + static_cast<std::size_t>(y) * picture.strides[0];
        std::fill(row + x0, row + x1, colour.y);
    }
    for (int cy = y0 / 2; cy <= (y1 - 1) / 2; ++cy) {
        const std::size_t offset = static_cast<std::size_t>(cy) * picture.strides[1];
        std::fill(picture.planes[1].data() + offset + x0 / 2,
                  picture.planes[1].data() + offset + (x1 - 1) / 2 + 1, colour.cb);
        std::fill(picture.planes[2].data() + offset + x0 / 2,
                  picture.planes[2].data() + offset + (x1 - 1) / 2 + 1, colour.cr);
    }
}

// Position on a path of `travel` pixels walked back and forth.
int Bounce(int64_t distance, int travel) {
    if (travel <= 0)
        return 0;
    const int64_t t = distance % (2 * static_cast<int64_t>(travel));
    return static_cast<int>(t <= travel ? t : 2 * travel - t);
}

// 5 x 7 glyphs, one byte per row, the leftmost pixel in bit 4.
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}},
    {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}},
    {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}},
    {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}},
    {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}},
    {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}},
    {'#', {0x0a, 0x0a, 0x1f, 0x0a, 0x1f, 0x0a, 0x0a}},
    {'x', {0x00, 0x00, 0x11, 0x0a, 0x04, 0x0a, 0x11}},
};

const Glyph* FindGlyph(char c) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.c == c)
            return &glyph;
    }
    return nullptr;
}

// White text on a black box at the bottom left, scaled with the picture height.
void DrawText(YuvPicture& picture, std::string_view text) {
    if (text.empty())
        return;
    const int scale = std::max(1, picture.height / 120);
    const int margin = 2 * scale;
    const int cellWidth = 6 * scale;
    const int top = picture.height - 7 * scale - 2 * margin;
    FillRect(picture, 0, top, 2 * margin + static_cast<int>(text.size()) * cellWidth - scale,
             picture.height, kBlack);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = FindGlyph(text[i]);
        if (!glyph)
            continue;
        const int left = margin + static_cast<int>(i) * cellWidth;
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (glyph->rows[row] & (0x10 >> column)) {
                    const int x = left + column * scale;
                    const int y = top + margin + row * scale;
                    FillRect(picture, x, y, x + scale, y + scale, kWhite);
                }
            }
        }
    }
}

} // namespace

TestPattern::TestPattern(int width, int height) {
    m_background.Resize(std::max(width, 1), std::max(height, 1));
    const int w = m_background.width;
    const int h = m_background.height;
    // The padding past the last column and row repeats them.
    for (int y = 0; y < m_background.rows[0]; ++y) {
        for (int x = 0; x < m_background.strides[0]; ++x)
            m_background.planes[0][static_cast<std::size_t>(y) * m_background.strides[0] + x] =
                ToYuv(BackgroundAt(std::min(x, w - 1), std::min(y, h - 1), w, h)).y;
    }
    // Each chroma sample takes the colour of the top left pixel of its block; bar
    // edges fall on even columns or blur by one sample, which JPEG does anyway.
    for (int cy = 0; cy < m_background.rows[1]; ++cy) {
        for (int cx = 0; cx < m_background.strides[1]; ++cx) {
            const Yuv colour = ToYuv(BackgroundAt(2 * cx, 2 * cy, w, h));
            const std::size_t offset = static_cast<std::size_t>(cy) * m_background.strides[1] + cx;
            m_background.planes[1][offset] = colour.cb;
            m_background.planes[2][offset] = colour.cr;
        }
    }
}

void TestPattern::Render(int64_t number, std::string_view text, YuvPicture& picture) const {
    const int w = m_background.width;
    const int h = m_background.height;
    picture.Resize(w, h);
    for (int plane = 0; plane < 3; ++plane)
        std::copy(m_background.planes[plane].begin(), m_background.planes[plane].end(),
                  picture.planes[plane].begin());

    // A white square with a black rim, crossing the picture in a few seconds at
    // the usual rates whatever its size.
    const int side = std::max(2, std::min(w, h) / 5);
    const int rim = std::max(1, side / 16);
    const int x = Bounce(number * std::max(1, w / 64), w - side);
    const int y = Bounce(number * std::max(1, h / 96), h - side);
    FillRect(picture, x, y, x + side, y + side, kBlack);
    FillRect(picture, x + rim, y + rim, x + side - rim, y + side - rim, kWhite);

    DrawText(picture, text);
}

namespace {

// A small deterministic generator, so every run makes the same bytes.
uint32_t NextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Triangular noise in [-amplitude, amplitude], closer to a sensor's than flat noise.
int Noise(uint32_t& state, int amplitude) {
    const uint32_t r = NextRandom(state);
    return static_cast<int>(r & 0xFF) * amplitude / 255 +
           static_cast<int>((r >> 8) & 0xFF) * amplitude / 255 - amplitude;
}

uint8_t Clamp8(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

void Roughen(YuvPicture& picture, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < picture.rows[0]; ++y) {
        uint8_t* row = picture.planes[0].data() + static_cast<size_t>(y) * picture.strides[0];
        for (int x = 0; x < picture.strides[0]; ++x) {
            const int weave =
                ((x / 3 + y / 5) % 4 == 0 ? 10 : 0) - ((x / 7 + y / 2) % 5 == 0 ? 8 : 0);
            row[x] = Clamp8(row[x] + weave + Noise(state, 7));
        }
    }
    for (int plane = 1; plane < 3; ++plane) {
        for (uint8_t& sample : picture.planes[plane])
            sample = Clamp8(sample + Noise(state, 3));
    }
}

} // namespace tavrel::camera
