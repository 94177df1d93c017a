#pragma once
// The OpenGL back end (painting mode 2). Not built yet: its set-up fails as it
// will where no OpenGL context can be made, so the presenter moves on to the
// blit back end, and automatic mode never chooses it. The Qt library of
// present/ registers the real one in its place.
#include "present/PresenterBackend.h"

namespace tavrel::present {

class GpuBackend final : public PresenterBackend {
  public:
    std::string_view Name() const override { return "gpu"; }
    int32_t PaintingMode() const override;
    bool AutoSelectable() const override { return false; }
    std::string_view FallbackText() const override { return "Can't initialize Direct3D."; }
    BackendInit Init(VideoPresenter& presenter) override;
    void Release() override {}
    SurfaceLock LockSurface(VideoPresenter&, int32_t, int32_t) override { return {}; }
    void PresentSurface(VideoPresenter&, int32_t, int32_t) override {}
};

} // namespace tavrel::present
