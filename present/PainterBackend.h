#pragma once
// The painter back end (painting mode 3): pictures of any size, drawn by the
// window with smooth scaling and not clipped to the display. It keeps one
// triple-buffered picture surface of the current picture size, made again
// only when the size changes. As the last entry of the presenter's list it
// also takes the pictures another back end can't show.
#include "present/FrameSurface.h"
#include "present/PresenterBackend.h"

#include <memory>

namespace tavrel::present {

class PainterBackend final : public PresenterBackend {
  public:
    std::string_view Name() const override { return "painter"; }
    int32_t PaintingMode() const override;
    bool AutoSelectable() const override { return false; }
    BackendInit Init(VideoPresenter& presenter) override;
    void Release() override;

    // A surface of this size (1 to 16384 each way), or null when memory is
    // short.
    SurfaceLock LockSurface(VideoPresenter& presenter, int32_t width, int32_t height) override;
    // Sets gdiPicture, so the rectangles are not clipped; the window draws
    // srcRect into a dstRect-sized rectangle at its origin, smoothly scaled.
    // Nothing happens unless the size is the one last locked.
    void PresentSurface(VideoPresenter& presenter, int32_t width, int32_t height) override;

    // Decoding thread: the surface for a width x height picture, made (again)
    // when the size differs from the last one; null when it can't be made. A
    // replaced surface lives on while the window still paints from it.
    const std::shared_ptr<FrameSurface>& PictureSurface(VideoPresenter& presenter, int32_t width,
                                                        int32_t height);
    // Decoding thread: the current picture surface, or null.
    const std::shared_ptr<FrameSurface>& Current() const { return m_picture; }

  private:
    std::shared_ptr<FrameSurface> m_picture; // decoding thread, or GUI thread while none runs
};

} // namespace tavrel::present
