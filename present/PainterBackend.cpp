#include "present/PainterBackend.h"

#include "present/VideoPresenter.h"

namespace tavrel::present {

int32_t PainterBackend::PaintingMode() const {
    return kPaintingPainter;
}

BackendInit PainterBackend::Init(VideoPresenter& presenter) {
    if (!presenter.QueryDisplayDepth())
        return {false, "Get BPP and CSP failed."};
    return {true, {}};
}

void PainterBackend::Release() {
    m_picture.reset();
}

const std::shared_ptr<FrameSurface>& PainterBackend::PictureSurface(VideoPresenter& presenter,
                                                                    int32_t width, int32_t height) {
    if (!m_picture || m_picture->Width() != width || m_picture->Height() != height) {
        m_picture.reset();
        m_picture = presenter.AllocateSurface(width, height, Buffering::Triple);
    }
    return m_picture;
}

} // namespace tavrel::present
