#include "present/BlitBackend.h"

#include "present/VideoPresenter.h"

#include <cstring>

namespace tavrel::present {

int32_t BlitBackend::PaintingMode() const {
    return kPaintingBlit;
}

BackendInit BlitBackend::Init(VideoPresenter& presenter) {
    // No device, primary surface or clipper: the window draws for us. What
    // is left can fail only for want of memory, or for the display's depth.
    for (std::size_t i = 0; i < kCameraSurfaces.size(); ++i) {
        const CameraSurfaceSize& size = kCameraSurfaces[i];
        m_camera[i] = presenter.AllocateSurface(size.width, size.height, Buffering::Triple);
        if (!m_camera[i])
            return {false, size.failure, std::nullopt};
    }
    // Written and read on the decoding thread only, so one buffer.
    m_snapshot = presenter.AllocateSurface(kSnapshotWidth, kSnapshotHeight, Buffering::Single);
    if (!m_snapshot)
        return {false, "DirectX: Can't create Snapshot surface.\n", std::nullopt};

    const DisplayInfo display = presenter.Display();
    DisplayFormat format{display.width, display.height, static_cast<uint32_t>(display.bitsPerPixel),
                         display.bitsPerPixel / 8, kCspUnsupported};
    if (display.bitsPerPixel == 16 && display.rgb565)
        format.csp = kCspRgb565;
    else if (display.bitsPerPixel == 24)
        format.csp = kCspBgr;
    else if (display.bitsPerPixel == 32)
        format.csp = kCspBgra;
    else
        return {false, "DirectX: Color depth must be 16bit, 24bit or 32bit.", format};
    return {true, {}, format};
}

void BlitBackend::Release() {
    m_snapshot.reset();
    for (auto it = m_camera.rbegin(); it != m_camera.rend(); ++it)
        it->reset();
}

const std::shared_ptr<FrameSurface>& BlitBackend::CameraSurface(int32_t width) const {
    static const std::shared_ptr<FrameSurface> none;
    for (std::size_t i = 0; i < kCameraSurfaces.size(); ++i) {
        if (kCameraSurfaces[i].width == width)
            return m_camera[i];
    }
    return none;
}

bool BlitBackend::Shows(int32_t width, int32_t height) const {
    return height > 0 && VideoPresenter::CameraSurfaceHeight(width) > 0;
}

SurfaceLock BlitBackend::LockSurface(VideoPresenter&, int32_t width, int32_t) {
    FrameSurface* surface = CameraSurface(width).get();
    if (!surface)
        return {};
    return {surface->Back(), surface->Pitch(), surface->Height()};
}

void BlitBackend::PresentSurface(VideoPresenter& presenter, int32_t width, int32_t height) {
    const std::shared_ptr<FrameSurface>& surface = CameraSurface(width);
    if (!surface || presenter.bltFailed || height < 1)
        return;
    // The snapshot is the whole surface reduced, and the zoom selection maps
    // the preview onto surface rows, as the rectangles below do.
    StretchIntoSnapshot(*surface);
    // Surfaces have fixed heights: a taller picture was cut at the surface's
    // last row, so the source must not reach below it.
    if (!presenter.ComputeRects(width, height) || !presenter.ClampSource(width, surface->Height()))
        return;
    // dstRect is on the screen; the window draws relative to its client origin.
    const IntRect client = presenter.ClientRect();
    const IntRect& dst = presenter.dstRect;
    const IntRect windowRect{dst.left - client.left, dst.top - client.top, dst.right - client.left,
                             dst.bottom - client.top};
    presenter.HandOver(surface, width, surface->Height(), windowRect, false);
}

void BlitBackend::StretchIntoSnapshot(const FrameSurface& camera) {
    FrameSurface* snapshot = m_snapshot.get();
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

} // namespace tavrel::present
