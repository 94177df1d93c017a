#pragma once
// The blit back end (painting mode 1): five triple-buffered camera surfaces in
// system memory, one per supported picture width, and the 160 x 120 snapshot
// surface, all in the display's pixel format. The decoding thread writes a
// camera surface; the window draws the presented part of it. Pictures of any
// other width are not this back end's: the presenter sends them through the
// painter.
#include "present/FrameSurface.h"
#include "present/PresenterBackend.h"

#include <array>
#include <memory>

namespace tavrel::present {

struct CameraSurfaceSize {
    int32_t width;
    int32_t height;
    const char* failure; // traced when the surface can't be made
};

// In set-up order.
inline constexpr std::array<CameraSurfaceSize, 5> kCameraSurfaces{{
    {160, 120, "DirectX: Can't create camera surface (QQVGA)\n"},
    {320, 240, "DirectX: Can't create camera surface (QVGA)\n"},
    {640, 480, "DirectX: Can't create camera surface (VGA)\n"},
    {1024, 768, "DirectX: Can't create camera surface (XVGA)\n"},
    {1280, 1024, "DirectX: Can't create camera surface (XVGA)\n"},
}};
inline constexpr int32_t kSnapshotWidth = 160;
inline constexpr int32_t kSnapshotHeight = 120;

class BlitBackend final : public PresenterBackend {
  public:
    std::string_view Name() const override { return "blit"; }
    int32_t PaintingMode() const override;
    bool AutoSelectable() const override { return true; }
    std::string_view FallbackText() const override { return "Can't initialize DirectX."; }
    BackendInit Init(VideoPresenter& presenter) override;
    void Release() override;

    bool Shows(int32_t width, int32_t height) const override;
    SurfaceLock LockSurface(VideoPresenter& presenter, int32_t width, int32_t height) override;
    // Reduces the whole surface into the snapshot surface, computes the
    // rectangles and hands the frame over. The source is kept inside the
    // surface, so the rows of a taller picture that did not fit are never read.
    void PresentSurface(VideoPresenter& presenter, int32_t width, int32_t height) override;

    // The camera surface for pictures `width` pixels wide, or null for other
    // widths and before set-up.
    const std::shared_ptr<FrameSurface>& CameraSurface(int32_t width) const;
    FrameSurface* Snapshot() const { return m_snapshot.get(); }

  private:
    void StretchIntoSnapshot(const FrameSurface& camera);

    std::array<std::shared_ptr<FrameSurface>, kCameraSurfaces.size()> m_camera;
    std::shared_ptr<FrameSurface> m_snapshot;
};

} // namespace tavrel::present
