/*
 * Chooses, sets up and releases the presenter's back ends, and carries each decoded picture from
 * the decoding thread to the window. The constructor fills the ordered list. InitPresenter or
 * InitWithFallback then makes one back end active. LockSurface and PresentSurface pass a picture
 * through that back end, or through the last one when it can't show the size; the back end in turn
 * calls ComputeRects, ClampSource and HandOver to publish a frame. YUV pictures skip the surfaces
 * through HandOverPlanes, and AcquireFrameForPaint gives the GUI thread whichever of the two kinds
 * has the newer sequence number.
 */
#include "present/VideoPresenter.h"

#include "platform/Trace.h"
#include "present/GpuBackend.h"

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
    // A NaN would survive the clamp, and casting it would be undefined, so it becomes 0.
    if (std::isnan(value))
        return 0;
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    // For example, 3.7 gives 3, -3.7 gives -3 and 1e12 gives 2147483647.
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
    // The order matters: automatic mode and the fallback walk the list in this order, and the last
    // entry, the painter, takes the pictures the active back end can't show.
    m_backends.push_back(std::make_unique<GpuBackend>());
    m_backends.push_back(std::make_unique<BlitBackend>());
    m_backends.push_back(std::make_unique<PainterBackend>());
    // An out-of-range mode from the caller is stored as automatic.
    paintingMode = ValidMode(mode) ? mode : kPaintingAutomatic;
    // The fit area is the whole display until its owner stores another.
    fitArea.Store({display.width, display.height});
}

VideoPresenter::~VideoPresenter() {
    ReleasePresenter();
}

bool VideoPresenter::QueryDisplayDepth() {
    bpp = static_cast<uint32_t>(m_display.bitsPerPixel);
    // 16 gives 2, 24 gives 3 and 32 gives 4. An unsupported depth still sets bpp and
    // bytesPerPixel, and sets csp to unsupported, before the call returns false.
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

// Returns the first back end whose mode matches. RegisterBackend replaces an entry of the same
// mode, so each mode has at most one entry.
PresenterBackend* VideoPresenter::Backend(int32_t mode) const {
    for (const auto& backend : m_backends) {
        if (backend->PaintingMode() == mode)
            return backend.get();
    }
    return nullptr;
}

BlitBackend* VideoPresenter::Blit() const {
    return dynamic_cast<BlitBackend*>(Backend(kPaintingBlit));
}

PainterBackend* VideoPresenter::Painter() const {
    return dynamic_cast<PainterBackend*>(Backend(kPaintingPainter));
}

PresenterBackend* VideoPresenter::LastResort() const {
    return m_backends.empty() ? nullptr : m_backends.back().get();
}

void VideoPresenter::RegisterBackend(std::unique_ptr<PresenterBackend> backend) {
    if (!backend)
        return;
    // Released first, because the entry about to be replaced may own surfaces or be the active
    // one, and m_active must not point at a destroyed object.
    ReleasePresenter();
    for (auto& entry : m_backends) {
        if (entry->PaintingMode() == backend->PaintingMode()) {
            entry = std::move(backend);
            return;
        }
    }
    // A new mode goes just before the last entry, so the painter stays last: for example gpu,
    // blit, new, painter.
    const auto at = m_backends.empty() ? m_backends.end() : std::prev(m_backends.end());
    m_backends.insert(at, std::move(backend));
}

bool VideoPresenter::InitPresenter(PresenterTarget* target) {
    // A second set-up without a release in between must not leak the first.
    if (m_active.load())
        ReleasePresenter();
    m_target = target;
    m_sizeFallbackTraced = false;

    int32_t mode = paintingMode;
    // Automatic mode, or an invalid stored mode, takes the first AutoSelectable back end in list
    // order and stores its mode. When none allows it, mode stays 0; no built-in back end has that
    // mode, so the set-up fails.
    if (!ValidMode(mode) || mode == kPaintingAutomatic) {
        mode = kPaintingAutomatic;
        for (const auto& backend : m_backends) {
            if (backend->AutoSelectable()) {
                mode = backend->PaintingMode();
                break;
            }
        }
        paintingMode = mode;
    }
    PresenterBackend* backend = Backend(mode);
    if (!backend)
        return false;

    const BackendInit result = backend->Init(*this);
    // The format is taken even when ok is false, so the values from a failed depth check remain.
    if (result.format) {
        displayWidth = result.format->width;
        displayHeight = result.format->height;
        bpp = result.format->bpp;
        bytesPerPixel = result.format->bytesPerPixel;
        csp = result.format->csp;
    }
    if (!result.ok) {
        platform::Trace(kTraceObject, result.failure);
        return false;
    }
    // Set only on success. The decoding-thread calls read it to decide what they may do.
    m_active = backend;
    platform::TraceF(kTraceObject, "painting mode %d (%.*s)", mode,
                     static_cast<int>(backend->Name().size()), backend->Name().data());
    return true;
}

bool VideoPresenter::InitWithFallback(PresenterTarget* target) {
    if (InitPresenter(target))
        return true;
    // The chosen back end failed: the others in list order, the painter last,
    // each tried once. Only the first failure traces its fallback text.
    PresenterBackend* chosen = Backend(paintingMode);
    // With gpu chosen the order is blit, then painter. With painter chosen it is gpu, then blit,
    // and the painter is not tried again.
    std::vector<PresenterBackend*> order;
    for (const auto& backend : m_backends)
        if (backend.get() != chosen && backend.get() != LastResort())
            order.push_back(backend.get());
    if (LastResort() != chosen)
        order.push_back(LastResort());
    // Init leaves whatever it made until Release, so each failed try is released before the next
    // one.
    ReleasePresenter();
    if (chosen && !chosen->FallbackText().empty())
        platform::Trace(kTraceObject, chosen->FallbackText());
    for (PresenterBackend* backend : order) {
        // Rewriting paintingMode makes InitPresenter take exactly this back end instead of
        // choosing again. When every try fails, the last tried mode stays stored.
        paintingMode = backend->PaintingMode();
        if (InitPresenter(target))
            return true;
        ReleasePresenter();
    }
    return false;
}

void VideoPresenter::ReleasePresenter() {
    // The hand-over and planes are dropped first, so the GUI thread gets no new frames from
    // surfaces about to be freed. A frame it already holds stays alive through its hold.
    m_handOver.Reset();
    {
        std::lock_guard lock(m_planesMutex);
        m_planes.reset();
    }
    m_locked = nullptr;
    m_active = nullptr;
    // Blit surfaces first (snapshot, then the camera surfaces from the widest
    // down), then the painter's picture, then the GPU's objects, then any
    // other registered back end.
    for (int32_t mode : {kPaintingBlit, kPaintingPainter, kPaintingGpu})
        if (PresenterBackend* backend = Backend(mode))
            backend->Release();
    for (const auto& backend : m_backends) {
        const int32_t mode = backend->PaintingMode();
        if (mode != kPaintingBlit && mode != kPaintingPainter && mode != kPaintingGpu)
            backend->Release();
    }
}

std::string_view VideoPresenter::ActiveBackend() const {
    const PresenterBackend* backend = m_active.load();
    return backend ? backend->Name() : std::string_view();
}

std::shared_ptr<FrameSurface> VideoPresenter::AllocateSurface(int32_t width, int32_t height,
                                                              Buffering buffering) {
    // A non-negative m_failAllocationIn counts the allocations still allowed. For example, 1 lets
    // the next allocation through and fails the one after; the counter then becomes -1, and no
    // later allocation is affected.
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

// --- whatever the back end ---

SurfaceLock VideoPresenter::LockSurface(int32_t width, int32_t height) {
    // Cleared first, so that after a failed lock PresentSurface has nothing to present.
    m_locked = nullptr;
    PresenterBackend* backend = m_active.load();
    if (!backend)
        return {};
    if (!backend->Shows(width, height)) {
        // The active back end has no way to show this picture (blit: its
        // width has no surface); the last resort shows it rather than a
        // blank window.
        PresenterBackend* fallback = LastResort();
        if (fallback == backend || !fallback->Shows(width, height))
            return {};
        if (!m_sizeFallbackTraced) {
            m_sizeFallbackTraced = true;
            platform::TraceF(kTraceObject, "%.*s can't show %dx%d pictures: the %.*s draws them",
                             static_cast<int>(backend->Name().size()), backend->Name().data(),
                             width, height, static_cast<int>(fallback->Name().size()),
                             fallback->Name().data());
        }
        backend = fallback;
    }
    const SurfaceLock lock = backend->LockSurface(*this, width, height);
    // Only a lock that got pixels records its back end. PresentSurface then goes to the back end
    // that was locked, which may be the fallback.
    if (lock.pixels)
        m_locked = backend;
    return lock;
}

void VideoPresenter::PresentSurface(int32_t width, int32_t height) {
    // Taking and clearing m_locked presents each lock at most once. After ReleasePresenter has
    // cleared m_active, nothing is presented.
    PresenterBackend* backend = m_locked;
    m_locked = nullptr;
    if (backend && m_active.load())
        backend->PresentSurface(*this, width, height);
}

// --- blit mode ---

FrameSurface* VideoPresenter::CameraSurfaceFor(int32_t width) {
    BlitBackend* blit = Blit();
    // Camera surfaces are handed out only while blit is the active back end.
    if (!blit || m_active.load() != blit)
        return nullptr;
    return blit->CameraSurface(width).get();
}

int32_t VideoPresenter::CameraSurfaceHeight(int32_t width) {
    // A width that is not in the fixed table gives height 0.
    for (const CameraSurfaceSize& size : kCameraSurfaces) {
        if (size.width == width)
            return size.height;
    }
    return 0;
}

uint8_t* VideoPresenter::LockCameraSurface(int32_t width, int32_t* pitch, int32_t* rows) {
    FrameSurface* surface = CameraSurfaceFor(width);
    // Either pointer may be null; both values are 0 when there is no surface.
    if (pitch)
        *pitch = surface ? surface->Pitch() : 0;
    if (rows)
        *rows = surface ? surface->Height() : 0;
    return surface ? surface->Back() : nullptr;
}

void VideoPresenter::PresentCameraSurface(int32_t width, int32_t height) {
    if (CameraSurfaceFor(width))
        Blit()->PresentSurface(*this, width, height);
}

const uint8_t* VideoPresenter::SnapshotSurface(int32_t* pitch) const {
    BlitBackend* blit = Blit();
    // As with the camera surfaces, the snapshot is offered only while blit is active.
    const FrameSurface* snapshot = blit && m_active.load() == blit ? blit->Snapshot() : nullptr;
    if (pitch)
        *pitch = snapshot ? snapshot->Pitch() : 0;
    return snapshot ? snapshot->Back() : nullptr;
}

// --- painter mode ---

uint8_t* VideoPresenter::LockPictureSurface(int32_t width, int32_t height, int32_t* pitch) {
    PainterBackend* painter = Painter();
    SurfaceLock lock;
    // Without an active painter the lock stays empty: null pixels and pitch 0.
    if (painter && m_active.load() == painter)
        lock = painter->LockSurface(*this, width, height);
    if (pitch)
        *pitch = lock.pitch;
    return lock.pixels;
}

void VideoPresenter::PresentPictureSurface(int32_t width, int32_t height) {
    PainterBackend* painter = Painter();
    if (painter && m_active.load() == painter)
        painter->PresentSurface(*this, width, height);
}

// --- both ---

bool VideoPresenter::ClampSource(int32_t width, int32_t rows) {
    // Each edge is clamped on its own, and an inverted or emptied rectangle fails the check. For
    // example, {-10, 0, 700, 500} on a 640 x 480 buffer becomes {0, 0, 640, 480}.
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
    // One counter numbers both surface frames and YUV pictures, which lets AcquireFrameForPaint
    // tell which one is newer.
    info.sequence = ++m_sequence;
    m_handOver.Publish(surface, info);
    if (PresenterTarget* target = m_target.load())
        target->RequestPaint();
}

bool VideoPresenter::AcquireFrameForPaint(PaintFrame& frame) {
    // In blit mode, a failed blit stops all painting.
    if (bltFailed && paintingMode == kPaintingBlit)
        return false;
    const bool got = m_handOver.Acquire(frame);
    std::lock_guard lock(m_planesMutex);
    // The surface frame wins when there is no YUV picture or the frame is newer. For example,
    // surface frame 7 against planes 5 returns the surface frame, while surface frame 5 against
    // planes 7, or no surface frame at all, gives the planes.
    if (!m_planes || (got && frame.sequence > m_planesInfo.sequence))
        return got;
    // The newest frame is a YUV picture: the window converts it.
    frame = PaintFrame{};
    frame.width = m_planesInfo.width;
    frame.height = m_planesInfo.height;
    frame.srcRect = m_planesInfo.srcRect;
    frame.dstRect = m_planesInfo.dstRect;
    frame.windowRect = m_planesInfo.windowRect;
    frame.smooth = m_planesInfo.smooth;
    frame.sequence = m_planesInfo.sequence;
    frame.planes = m_planes;
    // hold keeps the shared picture alive while it is painted, and that picture's own hold keeps
    // the decoder's buffers alive.
    frame.hold = m_planes;
    return true;
}

bool VideoPresenter::TakesPlanes() const {
    const PresenterBackend* backend = m_active.load();
    return backend && backend->TakesPlanes();
}

void VideoPresenter::PresentPlanes(const PlanarPicture& picture) {
    if (PresenterBackend* backend = m_active.load(); backend && backend->TakesPlanes())
        backend->PresentPlanes(*this, picture);
}

void VideoPresenter::HandOverPlanes(const PlanarPicture& picture, const IntRect& windowRect) {
    // The planes are copied into one shared, const object that the GUI thread may keep past the
    // next picture.
    auto shared = std::make_shared<const PlanarPicture>(picture);
    FrameInfo info;
    info.width = picture.width;
    info.height = picture.height;
    info.srcRect = srcRect;
    info.dstRect = dstRect;
    info.windowRect = windowRect;
    info.smooth = true;
    {
        // The sequence is taken under the lock, so the GUI thread never sees
        // a newer number with an older picture.
        std::lock_guard lock(m_planesMutex);
        info.sequence = ++m_sequence;
        m_planes = std::move(shared);
        m_planesInfo = info;
    }
    if (PresenterTarget* target = m_target.load())
        target->RequestPaint();
}

bool VideoPresenter::ComputeRects(int32_t width, int32_t height) {
    const PresenterTarget* target = m_target.load();
    // Without a target the client rectangle is empty, so the clipped path below returns false.
    m_clientRect = target ? target->ClientRectOnScreen() : IntRect{};
    dstRect = m_clientRect;

    if (fitEnabled != 0 && fullScreenHidden != 0) {
        const FitArea area = fitArea.Load();
        // Fit mode keeps the window's top-left corner and sizes the destination to a 4:3 box (5:4
        // for 1280-wide pictures) inside the fit area less 23 x 115. For example, area 1024 x 768
        // gives W 1001 and H 653; in a 1200 x 900 client H/3 < W/4, so the box is 870 x 653.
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
        // When the fit area leaves less than 160 x 120, the destination is set to 160 x 120
        // regardless.
        if (W < 160 || H < 120) {
            dstRect.right = Trunc(L + 160);
            dstRect.bottom = Trunc(T + 120);
        }
        fitRect = dstRect;
    }

    // The zoom preview is the whole picture reduced to 160 x 120 at (180, 20),
    // so each axis scales by its own factor: a picture of any aspect is
    // whole at the full preview.
    const ZoomRect zoom = zoomRect.Load();
    // With the full preview on a 640 x 480 picture, s and t are 4 and srcRect is {0, 0, 640, 480}.
    // A selection from x 200 to 260 gives source columns 80 to 320.
    const double s = width / 160.0;
    const double t = height / 120.0;
    srcRect.left = Trunc(s * (D(zoom.left) - 180));
    srcRect.top = Trunc(t * (D(zoom.top) - 20));
    srcRect.right = Trunc(s * (D(zoom.right) - 180));
    srcRect.bottom = Trunc(t * (D(zoom.bottom) - 20));

    // The painter and OpenGL draw inside their own window: no clipping.
    if (paintingMode == kPaintingPainter || paintingMode == kPaintingGpu || gdiPicture)
        return true;

    // An empty destination shows nothing, and the clipping below would
    // divide by its width or height.
    if (dstRect.left == dstRect.right || dstRect.top == dstRect.bottom)
        return false;

    // Clip to the target's visible area (the display when it names none),
    // shrinking the source in proportion; each step uses what the steps
    // before it left. The window draws inside itself, so a window on a
    // screen that does not start at the desktop's origin keeps its picture.
    IntRect bounds = target ? target->VisibleRectOnScreen() : IntRect{};
    // A visible area with no width or height falls back to the display size from the origin.
    if (bounds.Width() <= 0 || bounds.Height() <= 0)
        bounds = {0, 0, displayWidth, displayHeight};
    IntRect& src = srcRect;
    IntRect& dst = dstRect;
    // For example, dst from -100 to 540 with src from 0 to 640 gives src.left = 0 - 640 / 640 *
    // (-100 - 0) = 100, and dst.left becomes 0.
    if (dst.left < bounds.left) {
        src.left = Trunc(D(src.left) - (D(src.right) - src.left) / (D(dst.right) - dst.left) *
                                           (D(dst.left) - bounds.left));
        dst.left = bounds.left;
    }
    if (dst.top < bounds.top) {
        src.top = Trunc(D(src.top) - (D(src.bottom) - src.top) / (D(dst.bottom) - dst.top) *
                                         (D(dst.top) - bounds.top));
        dst.top = bounds.top;
    }
    if (dst.right > bounds.right) {
        src.right = Trunc(D(src.right) - (D(src.right) - src.left) / (D(dst.right) - dst.left) *
                                             (D(dst.right) - bounds.right));
        dst.right = bounds.right;
    }
    if (dst.bottom > bounds.bottom) {
        src.bottom = Trunc(D(src.bottom) - (D(src.bottom) - src.top) / (D(dst.bottom) - dst.top) *
                                               (D(dst.bottom) - bounds.bottom));
        dst.bottom = bounds.bottom;
    }

    // Fails when the rectangle lies wholly outside the bounds or clipping left it with no width or
    // height.
    return !(dst.bottom < bounds.top || dst.top > bounds.bottom || dst.right < bounds.left ||
             dst.left > bounds.right || dst.left == dst.right || dst.top == dst.bottom);
}

IntRect HandleRect(int32_t index, const VideoPresenter& presenter, HandleScale scale, int32_t left,
                   int32_t top, int32_t right, int32_t bottom) {
    // The handle is a square whose side is a fortieth of the back buffer's width (1024 gives 25),
    // or a fixed 4.
    const int32_t s = scale == HandleScale::BySize ? presenter.backWidth / 40 : 4;
    const int32_t w = right - left;
    const int32_t h = bottom - top;
    int32_t x = 0;
    int32_t y = 0;
    // Indices 0 to 3 are the corners, clockwise from top-left. Indices 4 to 7 are the middles of
    // the top, right, bottom and left edges. Any other index gives an empty rectangle.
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
        // The square is centred on the edge: for example, left 0, right 100 and s 4 give x = 48.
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
