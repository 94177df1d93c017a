/*
 * Implements the painter back end: set-up only checks that the display depth is usable, and each
 * picture goes into one triple-buffered surface kept at the current picture size. LockSurface
 * returns that surface's back buffer. PresentSurface, for the size last locked only, computes
 * unclipped rectangles and hands the surface to the window, which draws it at its client origin.
 */
#include "present/PainterBackend.h"

#include "present/VideoPresenter.h"

namespace tavrel::present {

int32_t PainterBackend::PaintingMode() const {
    return kPaintingPainter;
}

BackendInit PainterBackend::Init(VideoPresenter& presenter) {
    if (!presenter.QueryDisplayDepth())
        return {false, "Get BPP and CSP failed.", std::nullopt};
    return {true, {}, std::nullopt};
}

void PainterBackend::Release() {
    m_picture.reset();
}

const std::shared_ptr<FrameSurface>& PainterBackend::PictureSurface(VideoPresenter& presenter,
                                                                    int32_t width, int32_t height) {
    // A new size, or an earlier allocation that gave null, makes a new surface. The reset drops
    // this reference before the new allocation, so the old surface lives on only while the window
    // still holds it.
    if (!m_picture || m_picture->Width() != width || m_picture->Height() != height) {
        m_picture.reset();
        m_picture = presenter.AllocateSurface(width, height, Buffering::Triple);
    }
    return m_picture;
}

SurfaceLock PainterBackend::LockSurface(VideoPresenter& presenter, int32_t width, int32_t height) {
    FrameSurface* surface = PictureSurface(presenter, width, height).get();
    if (!surface)
        return {};
    return {surface->Back(), surface->Pitch(), surface->Height()};
}

void PainterBackend::PresentSurface(VideoPresenter& presenter, int32_t width, int32_t height) {
    if (!m_picture || m_picture->Width() != width || m_picture->Height() != height)
        return;
    // Set before ComputeRects, which then returns before the clipping steps.
    presenter.gdiPicture = true;
    if (!presenter.ComputeRects(width, height) || !presenter.ClampSource(width, height))
        return;
    const IntRect& dst = presenter.dstRect;
    // The window rectangle keeps only dstRect's size: for example, dstRect {100, 50, 740, 530}
    // gives {0, 0, 640, 480}.
    presenter.HandOver(m_picture, width, height, IntRect{0, 0, dst.Width(), dst.Height()}, true);
}

} // namespace tavrel::present
