#pragma once
// The painter back end (painting mode 3): pictures of any size, drawn by the
// window with smooth scaling and not clipped to the display. It keeps one
// triple-buffered picture surface of the current picture size, made again
// only when the size changes.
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
