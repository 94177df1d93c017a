#include "present/VideoPresenter.h"

#include "platform/Trace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavrel::present {

namespace {

constexpr std::string_view kTraceObject = "presenter";

// Conversion of a computed coordinate: toward zero, saturated so that no
// value, however odd the inputs, is undefined behaviour.
int32_t Trunc(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(value), kMin, kMax));
}

// All rectangle arithmetic is done in double, as the values may come from a
// page or a mouse and no sum of them may overflow.
double D(int32_t value) {
    return static_cast<double>(value);
}

bool ValidMode(int32_t mode) {
    return mode >= kPaintingAutomatic && mode <= kPaintingPainter;
}

} // namespace

PixelFormat PixelFormatForDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 16:
        return PixelFormat::Rgb565;
    case 24:
        return PixelFormat::Bgr24;
    case 32:
        return PixelFormat::Bgrx32;
    default:
        return PixelFormat::None;
    }
}

VideoPresenter::VideoPresenter(const DisplayInfo& display, int32_t mode)
    : displayWidth(display.width), displayHeight(display.height), backWidth(display.width),
      backHeight(display.height), m_display(display) {
    paintingMode = ValidMode(mode) ? mode : kPaintingAutomatic;
    fitArea.Store({display.width, display.height});
}

VideoPresenter::~VideoPresenter() {
    ReleasePresenter();
}

bool VideoPresenter::QueryDisplayDepth() {
    bpp = static_cast<uint32_t>(m_display.bitsPerPixel);
    bytesPerPixel = static_cast<int32_t>(bpp / 8);
    switch (bpp) {
    case 16:
        csp = kCspRgb565;
        return true;
    case 24:
        csp = kCspBgr;
        return true;
    case 32:
        csp = kCspBgra;
        return true;
    default:
        csp = kCspUnsupported;
        platform::Trace(kTraceObject, "DirectX: Color depth must be 16bit, 24bit or 32bit.");
        return false;
    }
}

PresenterBackend* VideoPresenter::BackendForMode(int32_t mode) const {
    for (PresenterBackend* backend : m_backends) {
        if (backend->PaintingMode() == mode)
            return backend;
    }
    return nullptr;
}

bool VideoPresenter::InitPresenter(PresenterTarget* target) {
    // A second set-up without a release in between must not leak the first.
    if (m_active.load())
        ReleasePresenter();
    m_target = target;

    int32_t mode = paintingMode;
    if (!ValidMode(mode) || mode == kPaintingAutomatic) {
        mode = kPaintingAutomatic;
        for (PresenterBackend* backend : m_backends) {
            if (backend->AutoSelectable()) {
                mode = backend->PaintingMode();
                break;
            }
        }
        paintingMode = mode;
    }
    PresenterBackend* backend = BackendForMode(mode);
    if (!backend)
        return false;

    const BackendInit result = backend->Init(*this);
    if (!result.ok) {
        platform::Trace(kTraceObject, result.failure);
        return false;
    }
    m_active = backend;
    platform::TraceF(kTraceObject, "painting mode %d (%.*s)", mode,
                     static_cast<int>(backend->Name().size()), backend->Name().data());
    return true;
}

void VideoPresenter::ReleasePresenter() {
    m_handOver.Reset();
    m_currentCamera = nullptr;
    m_active = nullptr;
    // Blit surfaces first (snapshot, then the camera surfaces from the widest
    // down), then the painter's picture, then the GPU's objects.
    m_blit.Release();
    m_painter.Release();
    m_gpu.Release();
}

std::string_view VideoPresenter::ActiveBackend() const {
    const PresenterBackend* backend = m_active.load();
    return backend ? backend->Name() : std::string_view();
}

std::shared_ptr<FrameSurface> VideoPresenter::AllocateSurface(int32_t width, int32_t height,
                                                              Buffering buffering) {
    const int32_t failIn = m_failAllocationIn.load();
    if (failIn >= 0) {
        m_failAllocationIn = failIn - 1;
        if (failIn == 0)
            return nullptr;
    }
    // The display's layout; for an unsupported depth the set-up fails after
    // the surfaces, so any size will do for them.
    const int32_t surfaceBytesPerPixel = std::clamp(m_display.bitsPerPixel / 8, 1, 4);
    return FrameSurface::Create(width, height, PixelFormatForDepth(m_display.bitsPerPixel),
                                surfaceBytesPerPixel, buffering);
}

// --- blit mode ---

FrameSurface* VideoPresenter::CameraSurfaceFor(int32_t width) {
    if (m_active.load() != &m_blit)
        return nullptr;
    FrameSurface* surface = m_blit.CameraSurface(width).get();
    if (surface)
        m_currentCamera = surface;
    return surface;
}

int32_t VideoPresenter::CameraSurfaceHeight(int32_t width) {
    for (const CameraSurfaceSize& size : kCameraSurfaces) {
        if (size.width == width)
            return size.height;
    }
    return 0;
}

uint8_t* VideoPresenter::LockCameraSurface(int32_t width, int32_t* pitch, int32_t* rows) {
    FrameSurface* surface = CameraSurfaceFor(width);
    if (pitch)
        *pitch = surface ? surface->Pitch() : 0;
    if (rows)
        *rows = surface ? surface->Height() : 0;
    return surface ? surface->Back() : nullptr;
}

void VideoPresenter::PresentCameraSurface(int32_t width, int32_t height) {
    if (!CameraSurfaceFor(width))
        return;
    const std::shared_ptr<FrameSurface>& surface = m_blit.CameraSurface(width);
    if (bltFailed || height < 1)
        return;
    // The snapshot is the whole surface reduced, and the zoom selection maps
    // the preview onto surface rows, as the rectangles below do.
    StretchIntoSnapshot(*surface);
    // Surfaces have fixed heights: a taller picture was cut at the surface's
    // last row, so the source must not reach below it.
    if (!ComputeRects(width, height) || !ClampSource(width, surface->Height()))
        return;
    // dstRect is on the screen; the window draws relative to its client origin.
    const IntRect windowRect{dstRect.left - m_clientRect.left, dstRect.top - m_clientRect.top,
                             dstRect.right - m_clientRect.left, dstRect.bottom - m_clientRect.top};
    HandOver(surface, width, surface->Height(), windowRect, false);
}

void VideoPresenter::StretchIntoSnapshot(const FrameSurface& camera) {
    FrameSurface* snapshot = m_blit.Snapshot();
    if (!snapshot)
        return;
    const int32_t pixelBytes = camera.BytesPerPixel();
    const uint8_t* source = camera.Back();
    uint8_t* target = snapshot->Back();
    // Nearest pixel: the preview is small and redrawn with every frame. The
    // source columns are worked out once per picture, not per pixel.
    std::array<int32_t, kSnapshotWidth> columns{};
    for (int32_t x = 0; x < kSnapshotWidth; ++x)
        columns[x] = x * camera.Width() / kSnapshotWidth * pixelBytes;
    for (int32_t y = 0; y < kSnapshotHeight; ++y) {
        const uint8_t* sourceRow =
            source +
            static_cast<std::size_t>(y * camera.Height() / kSnapshotHeight) * camera.Pitch();
        uint8_t* targetRow = target + static_cast<std::size_t>(y) * snapshot->Pitch();
        switch (pixelBytes) {
        case 2:
            for (int32_t x = 0; x < kSnapshotWidth; ++x)
                std::memcpy(targetRow + x * 2, sourceRow + columns[x], 2);
            break;
        case 3:
            for (int32_t x = 0; x < kSnapshotWidth; ++x)
                std::memcpy(targetRow + x * 3, sourceRow + columns[x], 3);
            break;
        default:
            for (int32_t x = 0; x < kSnapshotWidth; ++x)
                std::memcpy(targetRow + x * 4, sourceRow + columns[x], 4);
            break;
        }
    }
}

const uint8_t* VideoPresenter::SnapshotSurface(int32_t* pitch) const {
    const FrameSurface* snapshot = m_active.load() == &m_blit ? m_blit.Snapshot() : nullptr;
    if (pitch)
        *pitch = snapshot ? snapshot->Pitch() : 0;
    return snapshot ? snapshot->Back() : nullptr;
}

// --- painter mode ---

uint8_t* VideoPresenter::LockPictureSurface(int32_t width, int32_t height, int32_t* pitch) {
    FrameSurface* surface = nullptr;
    if (m_active.load() == &m_painter)
        surface = m_painter.PictureSurface(*this, width, height).get();
    if (pitch)
        *pitch = surface ? surface->Pitch() : 0;
    return surface ? surface->Back() : nullptr;
}

void VideoPresenter::PresentPictureSurface(int32_t width, int32_t height) {
    if (m_active.load() != &m_painter)
        return;
    const std::shared_ptr<FrameSurface>& surface = m_painter.Current();
    if (!surface || surface->Width() != width || surface->Height() != height)
        return;
    gdiPicture = true;
    if (!ComputeRects(width, height) || !ClampSource(width, height))
        return;
    HandOver(surface, width, height, IntRect{0, 0, dstRect.Width(), dstRect.Height()}, true);
}

// --- both ---

bool VideoPresenter::ClampSource(int32_t width, int32_t rows) {
    srcRect.left = std::clamp(srcRect.left, 0, width);
    srcRect.right = std::clamp(srcRect.right, 0, width);
    srcRect.top = std::clamp(srcRect.top, 0, rows);
    srcRect.bottom = std::clamp(srcRect.bottom, 0, rows);
    return srcRect.Width() > 0 && srcRect.Height() > 0;
}

void VideoPresenter::HandOver(const std::shared_ptr<FrameSurface>& surface, int32_t width,
                              int32_t rows, const IntRect& windowRect, bool smooth) {
    FrameInfo info;
    info.width = width;
    info.height = rows;
    info.srcRect = srcRect;
    info.dstRect = dstRect;
    info.windowRect = windowRect;
    info.smooth = smooth;
    info.sequence = ++m_sequence;
    m_handOver.Publish(surface, info);
    if (PresenterTarget* target = m_target.load())
        target->RequestPaint();
}

bool VideoPresenter::AcquireFrameForPaint(PaintFrame& frame) {
    if (bltFailed && paintingMode == kPaintingBlit)
        return false;
    return m_handOver.Acquire(frame);
}

bool VideoPresenter::ComputeRects(int32_t width, int32_t height) {
    const PresenterTarget* target = m_target.load();
    m_clientRect = target ? target->ClientRectOnScreen() : IntRect{};
    dstRect = m_clientRect;

    if (fitEnabled != 0 && fullScreenHidden != 0) {
        const FitArea area = fitArea.Load();
        const double W = D(area.width) - 23;
        const double H = D(area.height) - 115;
        const double b = width == 1280 ? 5 : 4;
        const double a = width == 1280 ? 4 : 3;
        const double L = dstRect.left;
        const double T = dstRect.top;
        const double cw = D(dstRect.right) - dstRect.left;
        const double ch = D(dstRect.bottom) - dstRect.top;
        auto heightLimits = [&] {
            dstRect.right = Trunc(L + b * H / a);
            dstRect.bottom = Trunc(T + H);
        };
        auto widthLimits = [&] {
            dstRect.right = Trunc(L + W);
            dstRect.bottom = Trunc(T + a * W / b);
        };
        if (W < cw && H < ch) {
            if (H / a < W / b)
                heightLimits();
            else
                widthLimits();
        } else if (W < cw) {
            widthLimits();
        } else if (H < ch) {
            heightLimits();
        }
        if (W < 160 || H < 120) {
            dstRect.right = Trunc(L + 160);
            dstRect.bottom = Trunc(T + 120);
        }
        fitRect = dstRect;
    }

    // The zoom preview is the whole picture reduced to 160 x 120 at (180, 20).
    const ZoomRect zoom = zoomRect.Load();
    const double s = width / 160.0;
    const double t = width == 1280 ? height / 120.0 : s;
    srcRect.left = Trunc(s * (D(zoom.left) - 180));
    srcRect.top = Trunc(t * (D(zoom.top) - 20));
    srcRect.right = Trunc(s * (D(zoom.right) - 180));
    srcRect.bottom = Trunc(t * (D(zoom.bottom) - 20));

    if (paintingMode == kPaintingPainter || gdiPicture)
        return true;

    // An empty destination shows nothing, and the clipping below would
    // divide by its width or height.
    if (dstRect.left == dstRect.right || dstRect.top == dstRect.bottom)
        return false;

    // Clip to the display, shrinking the source in proportion; each step uses
    // what the steps before it left.
    IntRect& src = srcRect;
    IntRect& dst = dstRect;
    if (dst.left < 0) {
        src.left =
            Trunc(D(src.left) - (D(src.right) - src.left) / (D(dst.right) - dst.left) * dst.left);
        dst.left = 0;
    }
    if (dst.top < 0) {
        src.top =
            Trunc(D(src.top) - (D(src.bottom) - src.top) / (D(dst.bottom) - dst.top) * dst.top);
        dst.top = 0;
    }
    if (dst.right > displayWidth) {
        src.right = Trunc(D(src.right) - (D(src.right) - src.left) / (D(dst.right) - dst.left) *
                                             (D(dst.right) - displayWidth));
        dst.right = displayWidth;
    }
    if (dst.bottom > displayHeight) {
        src.bottom = Trunc(D(src.bottom) - (D(src.bottom) - src.top) / (D(dst.bottom) - dst.top) *
                                               (D(dst.bottom) - displayHeight));
        dst.bottom = displayHeight;
    }

    return !(dst.bottom < 0 || dst.top > displayHeight || dst.right < 0 ||
             dst.left > displayWidth || dst.left == dst.right || dst.top == dst.bottom);
}

IntRect HandleRect(int32_t index, const VideoPresenter& presenter, HandleScale scale, int32_t left,
                   int32_t top, int32_t right, int32_t bottom) {
    const int32_t s = scale == HandleScale::BySize ? presenter.backWidth / 40 : 4;
    const int32_t w = right - left;
    const int32_t h = bottom - top;
    int32_t x = 0;
    int32_t y = 0;
    switch (index) {
    case 0:
        x = left, y = top;
        break;
    case 1:
        x = right - s, y = top;
        break;
    case 2:
        x = right - s, y = bottom - s;
        break;
    case 3:
        x = left, y = bottom - s;
        break;
    case 4:
        x = left + (w - s) / 2, y = top;
        break;
    case 5:
        x = right - s, y = top + (h - s) / 2;
        break;
    case 6:
        x = left + (w - s) / 2, y = bottom - s;
        break;
    case 7:
        x = left, y = top + (h - s) / 2;
        break;
    default:
        return {};
    }
    return {x, y, x + s, y + s};
}

} // namespace tavrel::present
