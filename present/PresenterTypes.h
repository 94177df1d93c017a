#pragma once
// Plain types shared by the presenter, its back ends and the windows that
// paint what it hands over. Qt-free.
#include <cstdint>
#include <memory>

namespace tavrel::present {

// Painting modes, as the page's PaintingMode gives them.
inline constexpr int32_t kPaintingAutomatic = 0;
inline constexpr int32_t kPaintingBlit = 1; // system-memory surfaces drawn into the window
inline constexpr int32_t kPaintingGpu = 2;  // OpenGL (present_ui; Qt-free builds fail its set-up)
inline constexpr int32_t kPaintingPainter = 3; // pictures of any size, smooth scaling

// Decoder output colour-space codes (xvidcore's, also understood by our H.264
// colour conversion) for each display depth.
inline constexpr int32_t kCspRgb565 = 2048;
inline constexpr int32_t kCspBgr = 512;
inline constexpr int32_t kCspBgra = 64;
inline constexpr int32_t kCspUnsupported = -1;

// Pixel layout of every surface: the display's. In Qt terms: Rgb565 is
// QImage::Format_RGB16, Bgr24 is Format_BGR888, Bgrx32 is Format_RGB32 (bytes
// B, G, R and an ignored fourth byte, little-endian).
enum class PixelFormat { None, Rgb565, Bgr24, Bgrx32 };

// The format a display of `bitsPerPixel` gives its surfaces; None for depths
// other than 16, 24 and 32.
PixelFormat PixelFormatForDepth(int32_t bitsPerPixel);

// The primary screen as the presenter's owner reads it. bitsPerPixel counts
// the bits of a pixel in memory: an X screen of depth 24 stores 32-bit pixels,
// so it is 32 here. rgb565 tells whether a 16-bit display is laid out 5-6-5
// (false for 5-5-5).
struct DisplayInfo {
    int bitsPerPixel = 32;
    int width = 0;
    int height = 0;
    bool rgb565 = true;
};

struct IntRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const IntRect&) const = default;
};

// The zoom window's selection in its client coordinates, kept in the order
// bottom, left, right, top. The preview it refers to lies at x 180 to 340,
// y 20 to 140 of the zoom window.
struct ZoomRect {
    int32_t bottom = 0;
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    bool operator==(const ZoomRect&) const = default;
};

// The whole preview: selects the whole picture.
inline constexpr ZoomRect kFullPreview{140, 180, 340, 20};

struct FitArea {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const FitArea&) const = default;
};

// A decoded YUV 4:2:0 picture's planes where the decoder left them: the Y
// plane holds height rows of width samples, U and V (height + 1) / 2 rows of
// (width + 1) / 2 samples; strides in bytes. `hold` keeps the decoder's
// buffers alive (a reference to its frame) for as long as this lives.
struct PlanarPicture {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int32_t yStride = 0;
    int32_t uStride = 0;
    int32_t vStride = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::shared_ptr<const void> hold;
};

// One presented frame, as the GUI thread receives it to paint (see
// VideoPresenter::AcquireFrameForPaint). The pixels belong to a buffer that
// only the GUI thread uses until its next acquire, so it draws them with no
// lock held. `hold` keeps that buffer alive even past ReleasePresenter.
struct PaintFrame {
    const uint8_t* pixels = nullptr; // row 0 of the picture
    int32_t width = 0;               // of the buffer: the picture's width
    int32_t height = 0;              // of the buffer: the surface's rows
    int32_t pitch = 0;               // bytes from one row to the next
    int32_t bytesPerPixel = 0;
    PixelFormat format = PixelFormat::None;
    IntRect srcRect;     // part of the picture to show, in picture pixels, inside width x height
    IntRect dstRect;     // destination as computed: screen coordinates (blit), size only (painter)
    IntRect windowRect;  // where to draw it, in the window's client coordinates
    bool smooth = false; // smooth scaling (painter) or nearest pixel (blit)
    uint64_t sequence = 0; // 1 for the first frame presented, +1 for each later one
    std::shared_ptr<const void> hold;
    // A YUV picture the GPU converts, in place of pixels (which are then null).
    std::shared_ptr<const PlanarPicture> planes;
};

} // namespace tavrel::present
