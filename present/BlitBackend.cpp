#include "present/BlitBackend.h"

#include "present/VideoPresenter.h"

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
            return {false, size.failure};
    }
    // Written and read on the decoding thread only, so one buffer.
    m_snapshot = presenter.AllocateSurface(kSnapshotWidth, kSnapshotHeight, Buffering::Single);
    if (!m_snapshot)
        return {false, "DirectX: Can't create Snapshot surface.\n"};

    const DisplayInfo display = presenter.Display();
    presenter.displayWidth = display.width;
    presenter.displayHeight = display.height;
    presenter.bpp = static_cast<uint32_t>(display.bitsPerPixel);
    presenter.bytesPerPixel = static_cast<int32_t>(presenter.bpp / 8);
    if (display.bitsPerPixel == 16 && display.rgb565)
        presenter.csp = kCspRgb565;
    else if (display.bitsPerPixel == 24)
        presenter.csp = kCspBgr;
    else if (display.bitsPerPixel == 32)
        presenter.csp = kCspBgra;
    else {
        presenter.csp = kCspUnsupported;
        return {false, "DirectX: Color depth must be 16bit, 24bit or 32bit."};
    }
    return {true, {}};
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

} // namespace tavrel::present
